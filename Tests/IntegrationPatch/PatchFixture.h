#pragma once
// The patch path end to end against the loopback servers, as the tests of this folder share it: a
// temporary installation made the current folder, packages built by KivoPublish and published on the
// servers, plan files written onto the HTTP server, and the application with one server whose plan
// files are there. Programs that wait (packages, install commands) really run; the game and the
// restart program are only recorded.
#include "KivoPatcher/App/KivoPatcherApp.h"
#include "KivoPatcher/Dialog/DialogView.h"
#include "KivoPatcher/Directory/ConfigureServerList.h"
#include "Support/RecordingSeams.h"
#include "Vollum/Platform/FileSystem.h"
#include "Vollum/Platform/Process.h"
#include "Vollum/Platform/Profile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace PatchTest
{

namespace fs = std::filesystem;
using Vollum::String;

inline const fs::path kBinDir = KIVO_BIN_DIR;

inline fs::path ServerRoot()
{
    const char* root = std::getenv("KIVO_SERVER_ROOT");
    return root != nullptr && *root != '\0' ? fs::path(root) : fs::path("/tmp/kivo-servers");
}

inline std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteText(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

using KivoTest::RecordingSeams;

// The main dialog as the engine sees it: button states, repaint requests, going back to ready.
// Message boxes owned by the dialog are recorded with the seams' ones.
class RecordingDialog : public IDialogHooks
{
public:
    explicit RecordingDialog(RecordingSeams& seams) : m_seams(seams) {}
    void ShowPage() override {}
    void SetReady() override { ++ready; }
    void UpdateProgress() override {}
    void RedrawServerVersion() override { ++serverVersionRedraws; }
    void RedrawLocalVersion() override { ++localVersionRedraws; }
    void RedrawProgressTexts() override { ++progressTextRedraws; }
    void SetButtonState(int id, ImageState imageState) override { buttons.emplace_back(id, imageState); }
    void MessageBox(const String& caption, const String& text) override { m_seams.MessageBox(caption, text); }
    void HideWaitingWindow() override {}

    int ready = 0;
    int serverVersionRedraws = 0;
    int localVersionRedraws = 0;
    int progressTextRedraws = 0;
    std::vector<std::pair<int, ImageState>> buttons;

private:
    RecordingSeams& m_seams;
};

// One published package: its files (relative path -> content) and its install command.
struct PackageContent
{
    std::string name;
    std::map<std::string, std::string> files;
    std::string command; // empty: the package brings no _instcmd.txt
};

// The command line that sets the installed version (and its CRC).
inline std::string InstallCommand(int version, const std::string& crc = "")
{
    return "KivoInstallCmd " + std::to_string(version) + (crc.empty() ? "" : " " + crc) + "\r\n";
}

class PatchEndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::random_device random;
        m_id = "engine-" + std::to_string(random()) + "-" + std::to_string(random());
        m_install = fs::temp_directory_path() / ("kivo-install-" + m_id);
        m_installRoot = m_install;
        m_build = fs::temp_directory_path() / ("kivo-build-" + m_id);
        for (const char* server : {"http", "http2", "ftp", "fault"})
            fs::create_directories(ServerRoot() / server / m_id);
        fs::create_directories(m_install / "Config");
        fs::create_directories(m_build);
        fs::copy_file(kBinDir / "KivoInstallCmd", m_install / "KivoInstallCmd");
        WriteText(m_install / "Config/patchcfg.ini",
                  "[APP]\nstartgame=game\nstartpatcher=restart\nstartrestart=KivoPatcherU\n"
                  "[KivoPatcher]\nLogFile=KivoPatcher.log\nLogLevel=4\n");
        WriteText(m_install / "Config/ipconfig.ini", "[Client]\nProxyIP1=9.9.9.9\nproxyPort1=99\n");
        WriteText(m_install / "res/localization.csv",
                  "\xEF\xBB\xBFMSG_KEY,MSG_CONTENT\r\nERR_GENERAL,Error\r\n"
                  "MSG_DOWNLOAD_FILE_ERR,download failed\r\nMSG_SERVERLIST_LOAD_FAILED,plan failed\r\n");
        // Programs that wait (packages, install commands) really run; programs started without waiting
        // (the game, the restart program) are only recorded. The clock seeds the draws of addresses and
        // sources.
        m_seams.playProgram = [](const String& path, const Vollum::Vector<String>& args, bool wait, int* exitCode)
        { return !wait || Vollum::Platform::StartProgram(path, args, true, exitCode); };
        m_seams.clock = 4242;
        m_previousFolder = fs::current_path();
        fs::current_path(m_install);
        ASSERT_TRUE(ServersAnswer())
            << "the loopback servers do not answer: start them with scripts/test-servers "
               "start";
    }

    void TearDown() override
    {
        m_app.reset();
        fs::current_path(m_previousFolder);
        std::error_code ignored;
        fs::remove_all(m_installRoot, ignored);
        fs::remove_all(m_build, ignored);
        for (const char* server : {"http", "http2", "ftp", "fault"})
            fs::remove_all(ServerRoot() / server / m_id, ignored);
    }

    bool ServersAnswer()
    {
        WriteText(ServerRoot() / "http" / m_id / "probe.txt", "probe");
        WriteText(ServerRoot() / "ftp" / m_id / "probe.txt", "probe");
        bool ok = true;
        for (const char* url : {"http://127.0.0.2/", "ftp://hlckskcpff:plumtreeoak@127.0.0.3/"})
        {
            int code = -1;
            Vollum::Vector<String> args = {L"-s", L"-f", L"-o", L"/dev/null",
                                           Vollum::FromUtf8(std::string(url) + m_id + "/probe.txt")};
            ok = ok && Vollum::Platform::StartProgram(L"/usr/bin/curl", args, true, &code) && code == 0;
        }
        return ok;
    }

    void SetInstalledVersion(int version, const std::string& crc = "")
    {
        WriteText(m_install / "Config/patch.ini",
                  "[APP]\npatcherversion=" + std::to_string(version) + "\nversioncrc=" + crc + "\n");
    }

    static void RunTool(const Vollum::Vector<String>& args)
    {
        int code = -1;
        ASSERT_TRUE(Vollum::Platform::StartProgram(Vollum::FromUtf8((kBinDir / "KivoPublish").string()), args,
                                                   true, &code));
        ASSERT_EQ(code, 0);
    }

    // Builds a package into the build folder and answers its path.
    fs::path BuildPackage(const PackageContent& content)
    {
        fs::path folder = m_build / ("content-" + content.name);
        fs::create_directories(folder);
        for (const auto& [path, text] : content.files)
            WriteText(folder / path, text);
        fs::path package = m_build / content.name;
        Vollum::Vector<String> args = {L"package", L"--from", Vollum::FromUtf8(folder.string()), L"--out",
                                       Vollum::FromUtf8(package.string())};
        if (content.command.empty())
            args.push_back(L"--no-instcmd");
        else
        {
            args.push_back(L"--cmd");
            args.push_back(Vollum::FromUtf8(content.command));
        }
        RunTool(args);
        return package;
    }

    // A package that unpacks Data/y.txt and the install command, and then ends with exitCode as a
    // package does whose unpacking failed half-way (a full disk, a damaged payload).
    fs::path FailingPackage(const std::string& name, const std::string& command, int exitCode)
    {
        const fs::path package = m_build / name;
        WriteText(package, "#!/bin/sh\nd=${2#/D=}\nmkdir -p \"$d/Data\"\nprintf y > \"$d/Data/y.txt\"\n"
                           "printf '%s' '" +
                               command + "' > \"$d/_instcmd.txt\"\nexit " + std::to_string(exitCode) + "\n");
        return package;
    }

    // Copies a package onto a server ("http", "http2" or "ftp") below the test's folder.
    void Publish(const fs::path& package, const std::string& server)
    {
        fs::copy_file(package, ServerRoot() / server / m_id / package.filename(),
                      fs::copy_options::overwrite_existing);
    }

    // Writes the plan files onto the HTTP server (the plan's home).
    void WritePlan(const std::vector<std::string>& options)
    {
        Vollum::Vector<String> args = {L"plan", L"--out",
                                       Vollum::FromUtf8((ServerRoot() / "http" / m_id).string())};
        for (const std::string& option : options)
            args.push_back(Vollum::FromUtf8(option));
        RunTool(args);
    }

    std::string HttpSource(int priority, const std::string& server = "127.0.0.2")
    {
        return "--source=1," + server + ",80," + m_id + "," + std::to_string(priority);
    }
    std::string FtpSource(int priority)
    {
        return "--source=2,127.0.0.3,21," + m_id + "," + std::to_string(priority);
    }

    // Plans the package as the entry from 10 to 11 with badSource ("<protocol>,<host>,<port>,<path>")
    // drawn first and, when asked, nginx on 127.0.0.4 (given the package) as the second source; then
    // runs the patch procedure and the patch run with fresh records.
    void RunWithBadSourceFirst(const std::string& badSource, const fs::path& package, bool healthySecond)
    {
        Publish(package, "http2");
        std::vector<std::string> plan = {"--version=11", "--source=" + badSource + ",1000000",
                                         "--forward=10," + package.string() + ",0"};
        if (healthySecond)
            plan.push_back(HttpSource(1, "127.0.0.4"));
        WritePlan(plan);
        m_seams.Reset();
        CKivoPatcherApp& app = MakeApp();
        ASSERT_EQ(app.PatchProcedure(), 1);
        app.PatchAndLaunch();
    }

    // The application with a directory of one server (id 1) whose plan files are on the HTTP server.
    CKivoPatcherApp& MakeApp(const std::string& extraDownloads = "")
    {
        std::string list = "[Alpha]\nname=Alpha\nzone=1\nstatus=1\nproxy_count=2\nproxy_1=10.1.2.3:7000\n"
                           "proxy_2=10.1.2.4\ndl_count=" +
                           std::string(extraDownloads.empty() ? "1" : "2") + "\ndl_1=http://127.0.0.2/" +
                           m_id + "/summary.txt\n" +
                           (extraDownloads.empty() ? "" : "dl_2=" + extraDownloads + "\n") +
                           "rank=1\n[FINISH]\nFINISH=1\n";
        WriteText(m_install / "patch/srvlistf2.txt", list);
        CKivoPatcherApp::Options options;
        options.executablePath = Vollum::FromUtf8((m_install / "KivoPatcherU").string());
        options.seams = &m_seams;
        m_app = std::make_unique<CKivoPatcherApp>(options);
        m_app->SetMainDialog(&m_dialog);
        EXPECT_EQ(m_app->LoadGeneralConfig(), 1);
        m_app->MakeFolders();
        auto servers = std::make_shared<CConfigureServerList>(nullptr, L"patch/srvlistf2.txt");
        EXPECT_EQ(servers->LoadConfigure(), 1);
        m_app->m_configureServerList = servers;
        m_app->m_selectedServer.store(1);
        return *m_app;
    }

    int InstalledVersion()
    {
        return Vollum::Platform::GetProfileInt(L"APP", L"patcherversion", 0, L"Config/patch.ini");
    }

    std::vector<int> Numbers(const Vollum::Vector<PatchFileEntry>& plan)
    {
        std::vector<int> numbers;
        for (const PatchFileEntry& e : plan)
            numbers.push_back(e.number);
        return numbers;
    }

    // The lines of nginx's access log that name this test's folder.
    std::vector<std::string> AccessLines()
    {
        std::vector<std::string> lines;
        std::ifstream in(ServerRoot() / "run/access.log");
        std::string line;
        while (std::getline(in, line))
            if (line.find(m_id) != std::string::npos)
                lines.push_back(line);
        return lines;
    }

    std::string m_id;
    fs::path m_install;
    fs::path m_installRoot;
    fs::path m_build;
    fs::path m_previousFolder;
    RecordingSeams m_seams;
    RecordingDialog m_dialog{m_seams};
    std::unique_ptr<CKivoPatcherApp> m_app;
};

} // namespace PatchTest
