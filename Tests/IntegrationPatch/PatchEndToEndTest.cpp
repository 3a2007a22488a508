// The patch path end to end against the loopback servers: plan files fetched from a server's download
// locations, packages built by KivoPublish fetched from weighted sources, checked, installed by running
// them, and at the end the game or the restart program started (observed through the seams).
#include "KivoPatcher/App/KivoPatcherApp.h"
#include "KivoPatcher/Directory/ConfigureServerList.h"
#include "Support/LoopbackServers.h"
#include "Support/RecordingSeams.h"
#include "Vollum/Platform/FileSystem.h"
#include "Vollum/Platform/Process.h"
#include "Vollum/Platform/Profile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using KivoTest::ReadFile;
using KivoTest::RecordingSeams;
using KivoTest::WriteFile;
using Vollum::String;

namespace
{

const fs::path kBinDir = KIVO_BIN_DIR;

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
    void SetButtonState(int id, int imageState) override { buttons.emplace_back(id, imageState); }
    void MessageBox(const String& caption, const String& text) override { m_seams.MessageBox(caption, text); }
    void HideWaitingWindow() override {}

    int ready = 0;
    int serverVersionRedraws = 0;
    int localVersionRedraws = 0;
    int progressTextRedraws = 0;
    std::vector<std::pair<int, int>> buttons;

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
std::string InstallCommand(int version, const std::string& crc = "")
{
    return "KivoInstallCmd " + std::to_string(version) + (crc.empty() ? "" : " " + crc) + "\r\n";
}

class PatchEndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Programs that wait (packages, install commands) really run; programs started without waiting
        // (the game, the restart program) are only recorded.
        m_seams.playProgram =
            [](const String& path, const Vollum::Vector<String>& args, bool wait, int* exitCode)
        { return !wait || Vollum::Platform::StartProgram(path, args, true, exitCode); };
        m_seams.clock = 4242;
        m_id = Loopback::UniqueName("engine");
        m_install = fs::temp_directory_path() / ("kivo-install-" + m_id);
        m_installRoot = m_install;
        m_build = fs::temp_directory_path() / ("kivo-build-" + m_id);
        for (const char* server : {"http", "http2", "ftp"})
            fs::create_directories(Loopback::Root() / server / m_id);
        fs::create_directories(m_install / "Config");
        fs::create_directories(m_build);
        fs::copy_file(kBinDir / "KivoInstallCmd", m_install / "KivoInstallCmd");
        WriteFile(m_install / "Config/patchcfg.ini",
                  "[APP]\nstartgame=game\nstartpatcher=restart\nstartrestart=KivoPatcherU\n"
                  "[KivoPatcher]\nLogFile=KivoPatcher.log\nLogLevel=4\n");
        WriteFile(m_install / "Config/ipconfig.ini", "[Client]\nProxyIP1=9.9.9.9\nproxyPort1=99\n");
        WriteFile(m_install / "res/localization.csv",
                  "\xEF\xBB\xBFMSG_KEY,MSG_CONTENT\r\nERR_GENERAL,Error\r\n"
                  "MSG_DOWNLOAD_FILE_ERR,download failed\r\nMSG_SERVERLIST_LOAD_FAILED,plan failed\r\n");
        m_previousFolder = fs::current_path();
        fs::current_path(m_install);
        ASSERT_LOOPBACK_SERVERS(m_build);
    }

    void TearDown() override
    {
        m_app.reset();
        fs::current_path(m_previousFolder);
        std::error_code ignored;
        fs::remove_all(m_installRoot, ignored);
        fs::remove_all(m_build, ignored);
        for (const char* server : {"http", "http2", "ftp"})
            fs::remove_all(Loopback::Root() / server / m_id, ignored);
    }

    void SetInstalledVersion(int version, const std::string& crc = "")
    {
        WriteFile(m_install / "Config/patch.ini",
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
            WriteFile(folder / path, text);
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

    // Copies a package onto a server ("http", "http2" or "ftp") below the test's folder.
    void Publish(const fs::path& package, const std::string& server)
    {
        fs::copy_file(package, Loopback::Root() / server / m_id / package.filename(),
                      fs::copy_options::overwrite_existing);
    }

    // Writes the plan files onto the HTTP server (the plan's home).
    void WritePlan(const std::vector<std::string>& options)
    {
        Vollum::Vector<String> args = {L"plan", L"--out",
                                       Vollum::FromUtf8((Loopback::Root() / "http" / m_id).string())};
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

    // The application with a directory of one server (id 1) whose plan files are on the HTTP server.
    CKivoPatcherApp& MakeApp(const std::string& extraDownloads = "")
    {
        std::string list = "[Alpha]\nname=Alpha\nzone=1\nstatus=1\nproxy_count=2\nproxy_1=10.1.2.3:7000\n"
                           "proxy_2=10.1.2.4\ndl_count=" +
                           std::string(extraDownloads.empty() ? "1" : "2") + "\ndl_1=http://127.0.0.2/" +
                           m_id + "/summary.txt\n" +
                           (extraDownloads.empty() ? "" : "dl_2=" + extraDownloads + "\n") +
                           "rank=1\n[FINISH]\nFINISH=1\n";
        WriteFile(m_install / "patch/srvlistf2.txt", list);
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
        std::ifstream in(Loopback::AccessLog());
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

// --- Plans --------------------------------------------------------------------------------------------

TEST_F(PatchEndToEnd, UpToDateMakesNoPlanAndStartsTheGame)
{
    SetInstalledVersion(12);
    WritePlan({"--version=12", HttpSource(1)});
    CKivoPatcherApp& app = MakeApp();
    ASSERT_EQ(app.PatchProcedure(), 1);
    EXPECT_TRUE(app.m_forwardPlan.empty());
    EXPECT_TRUE(app.m_revertPlan.empty());
    // The start-patch button shows its pressed image while the plan files are fetched.
    EXPECT_EQ(m_dialog.buttons, (std::vector<std::pair<int, int>>{{1082, 3}, {1082, 0}}));
    EXPECT_GE(m_dialog.serverVersionRedraws, 1);
    EXPECT_GE(m_dialog.progressTextRedraws, 1);
    app.PatchAndLaunch();
    EXPECT_EQ(m_seams.Launched(), std::vector<std::string>{"game"});
    EXPECT_TRUE(m_seams.Messages().empty());
    EXPECT_EQ(m_dialog.ready, 0);
}

TEST_F(PatchEndToEnd, NoReachablePlanAddressEndsWithTheServerListMessage)
{
    SetInstalledVersion(10);
    // Address 1 has no plan files (tried three times, with a pause before each repetition); address 2
    // is of an unknown kind (not tried at all).
    CKivoPatcherApp& app = MakeApp("zzz://127.0.0.2/x/summary.txt");
    EXPECT_EQ(app.PatchProcedure(), 0);
    EXPECT_EQ(app.m_planLocationAttempts.load(), 2u);
    EXPECT_EQ(m_seams.Sleeps().size(), 2u);
    EXPECT_EQ(m_seams.Messages(), std::vector<std::string>{"Error|plan failed"});
    EXPECT_EQ(app.m_uiState.load(), kUiReady);
}

// Forward chain 10 -> 12 from each kind of source.
class ForwardChain : public PatchEndToEnd, public ::testing::WithParamInterface<const char*>
{
};

TEST_P(ForwardChain, InstallsBothPackagesInOrderAndStartsTheGame)
{
    const std::string server = GetParam();
    SetInstalledVersion(10);
    fs::path p10 = BuildPackage({"p10.bin", {{"Data/a.txt", "ten"}}, InstallCommand(11, "B")});
    fs::path p11 =
        BuildPackage({"p11.bin", {{"Data/a.txt", "eleven"}, {"Data/b.txt", "b"}}, InstallCommand(12, "C")});
    Publish(p10, server);
    Publish(p11, server);
    WritePlan({"--version=12", "--versioncrc=C", server == "ftp" ? FtpSource(5) : HttpSource(5),
               "--forward=10," + p10.string() + ",A", "--forward=11," + p11.string() + ",B"});
    CKivoPatcherApp& app = MakeApp();
    ASSERT_EQ(app.PatchProcedure(), 1);
    EXPECT_EQ(Numbers(app.m_forwardPlan), (std::vector<int>{10, 11}));
    EXPECT_TRUE(app.m_revertPlan.empty());
    app.m_launchState.store(kLaunchRequested);
    app.PatchAndLaunch();
    EXPECT_TRUE(m_seams.Messages().empty()) << m_seams.Messages()[0];
    EXPECT_EQ(m_seams.Launched(), std::vector<std::string>{"game"});
    EXPECT_EQ(InstalledVersion(), 12);
    EXPECT_EQ(app.m_localVersion.load(), 12u);
    EXPECT_EQ(ReadFile(m_install / "Data/a.txt"), "eleven");
    EXPECT_EQ(ReadFile(m_install / "Data/b.txt"), "b");
    EXPECT_FALSE(fs::exists(m_install / "patch/p10.bin")); // deleted once installed
    EXPECT_FALSE(fs::exists(m_install / "_instcmd.txt"));
    EXPECT_FALSE(fs::exists(m_install / "patch/trash"));
    EXPECT_EQ(app.m_launchState.load(), kLaunchIdle);
    EXPECT_EQ(app.m_patchProgress.doneBytes.load(), app.m_patchProgress.totalBytes.load());
    EXPECT_EQ(app.m_patchProgress.totalBytes.load(), fs::file_size(p10) + fs::file_size(p11));
    EXPECT_EQ(Vollum::ToUtf8(app.m_patchProgress.CurrentName()), "p11.bin");
    EXPECT_EQ(m_dialog.localVersionRedraws, 2); // once per entry of the walk
    EXPECT_EQ(m_dialog.ready, 0);
}

INSTANTIATE_TEST_SUITE_P(Sources, ForwardChain, ::testing::Values("http", "ftp"));

// Revert: installed 13 (CRC D) is above the server's 12 (CRC C); the revert package leads 13 -> 12.
TEST_F(PatchEndToEnd, RevertPathFollowsTheVersionTable)
{
    struct Case
    {
        const char* name;
        bool table;               // Config/VersionTable.GDX says 13 reverts to 12
        std::vector<int> reverts; // revert plan
        int versionAfter;
        std::vector<std::string> started;
    };
    const Case cases[] = {
        {"with table", true, {13}, 12, {"game"}},
        // Without the table the revert target reads 0, no entry matches, and the walk ends empty.
        {"without table", false, {}, 13, {"game"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SetInstalledVersion(13, "D");
        fs::remove(m_install / "Config/VersionTable.GDX");
        if (c.table)
        {
            std::string gdx(".GDX", 4);
            auto u32 = [&gdx](std::uint32_t v)
            {
                for (int i = 0; i < 4; ++i)
                    gdx += static_cast<char>((v >> (8 * i)) & 0xFF);
            };
            u32(1), u32(20), u32(1), u32(0);
            u32(12), u32(13), u32(0), u32(0); // revert target 12 for key 13
            WriteFile(m_install / "Config/VersionTable.GDX", gdx);
        }
        fs::path r13 = BuildPackage({"r13.bin", {{"Data/a.txt", "back"}}, InstallCommand(12, "C")});
        fs::path p12 = BuildPackage({"p12.bin", {{"Data/a.txt", "twelve"}}, InstallCommand(13, "E")});
        Publish(r13, "http");
        WritePlan({"--version=12", "--versioncrc=C", HttpSource(5), "--forward=12," + p12.string() + ",C",
                   "--revert=" + r13.string() + ",13,12,D,C"});
        m_seams.Reset();
        CKivoPatcherApp& app = MakeApp();
        ASSERT_EQ(app.PatchProcedure(), 1);
        EXPECT_EQ(Numbers(app.m_revertPlan), c.reverts);
        EXPECT_TRUE(app.m_forwardPlan.empty());
        app.PatchAndLaunch();
        EXPECT_EQ(InstalledVersion(), c.versionAfter);
        EXPECT_EQ(m_seams.Launched(), c.started);
    }
}

TEST_F(PatchEndToEnd, RevertWalkWithoutAMatchingEntryKeepsWhatItFound)
{
    // 13 -> 12 matches; from 12 (CRC X) nothing leads on and the line's CRC differs: the walk ends with
    // the one entry and the forward list is loaded from 12.
    SetInstalledVersion(13, "D");
    std::string gdx(".GDX", 4);
    for (std::uint32_t v : {1u, 20u, 1u, 0u, 12u, 13u, 0u, 0u})
        for (int i = 0; i < 4; ++i)
            gdx += static_cast<char>((v >> (8 * i)) & 0xFF);
    WriteFile(m_install / "Config/VersionTable.GDX", gdx);
    fs::path r13 = BuildPackage({"r13.bin", {}, InstallCommand(12, "9")});
    fs::path p12 = BuildPackage({"p12.bin", {}, InstallCommand(13, "E")});
    WritePlan({"--version=13", "--versioncrc=E", HttpSource(5), "--forward=12," + p12.string() + ",C",
               "--revert=" + r13.string() + ",13,12,D,9"});
    CKivoPatcherApp& app = MakeApp();
    ASSERT_EQ(app.PatchProcedure(), 1);
    EXPECT_EQ(Numbers(app.m_revertPlan), std::vector<int>{13});
    EXPECT_EQ(Numbers(app.m_forwardPlan), std::vector<int>{12});
}

// --- Packages on disk -----------------------------------------------------------------------------

TEST_F(PatchEndToEnd, LocalPackageIsUsedResumedOrFetchedAgain)
{
    struct Case
    {
        const char* name;
        int localBytes;   // -1: none; otherwise that many bytes of the package (beyond its size: junk)
        bool onServer;    // the package is published
        bool expectRange; // a resume request reached the server
        bool installed;
    };
    const Case cases[] = {
        {"complete on disk, no download", 0x7FFFFFFF, false, false, true},
        {"ten bytes too many: fetched again", 10, true, false, true},
        {"partial file resumed", -2, true, true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SetInstalledVersion(10);
        fs::path p10 =
            BuildPackage({"p10.bin", {{"Data/a.txt", std::string(50000, 'x')}}, InstallCommand(11)});
        std::string bytes = ReadFile(p10);
        fs::remove(Loopback::Root() / "http" / m_id / "p10.bin");
        if (c.onServer)
            Publish(p10, "http");
        WritePlan({"--version=11", HttpSource(5), "--forward=10," + p10.string() + ",0"});
        m_seams.Reset();
        CKivoPatcherApp& app = MakeApp();
        ASSERT_EQ(app.PatchProcedure(), 1);
        std::string local = c.localBytes == 0x7FFFFFFF ? bytes
                            : c.localBytes == -2
                                ? bytes.substr(0, bytes.size() / 2)
                                : bytes + std::string(static_cast<std::size_t>(c.localBytes), 'j');
        WriteFile(m_install / "patch/p10.bin", local);
        std::size_t before = AccessLines().size();
        app.PatchAndLaunch();
        EXPECT_EQ(InstalledVersion(), c.installed ? 11 : 10);
        EXPECT_TRUE(m_seams.Messages().empty());
        std::vector<std::string> lines = AccessLines();
        bool range = false;
        bool fetched = false;
        for (std::size_t i = before; i < lines.size(); ++i)
        {
            if (lines[i].find("p10.bin") == std::string::npos)
                continue;
            fetched = true;
            range = range || lines[i].find("range=\"bytes=" + std::to_string(bytes.size() / 2) + "-\"") !=
                                 std::string::npos;
        }
        EXPECT_EQ(fetched, c.onServer);
        EXPECT_EQ(range, c.expectRange);
    }
}

// --- Sources --------------------------------------------------------------------------------------

TEST_F(PatchEndToEnd, FirstSourceFailsSecondDeliversButTheRunReportsTheFailure)
{
    SetInstalledVersion(10);
    fs::path p10 = BuildPackage({"p10.bin", {{"a.txt", "a"}}, InstallCommand(11)});
    fs::path p11 = BuildPackage({"p11.bin", {{"b.txt", "b"}}, InstallCommand(12)});
    Publish(p10, "http2");
    Publish(p11, "http2");
    // The heavy source (nothing published there) is drawn first; the second has the packages.
    WritePlan({"--version=12", "--source=1,127.0.0.2,80," + m_id + "-empty,1000000",
               HttpSource(1, "127.0.0.4"), "--forward=10," + p10.string() + ",0",
               "--forward=11," + p11.string() + ",0"});
    CKivoPatcherApp& app = MakeApp();
    ASSERT_EQ(app.PatchProcedure(), 1);
    app.PatchAndLaunch();
    // Entry 10 came from the second source; the walk stopped after it because the failure had set the
    // restart flag, and the run ends with the error.
    EXPECT_EQ(InstalledVersion(), 11);
    EXPECT_EQ(m_seams.Messages(), std::vector<std::string>{"Error|download failed"});
    EXPECT_TRUE(m_seams.Launched().empty());
    EXPECT_EQ(m_dialog.ready, 1);
    EXPECT_EQ(app.m_downloadFailed.load(), 0); // cleared after the message
    EXPECT_EQ(app.m_restartNeeded.load(), 0);
}

TEST_F(PatchEndToEnd, RunsWithoutUsableSourcesFail)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> sources;
    };
    const Case cases[] = {
        {"protocol 0 only", {"--source=0,127.0.0.2,80,x,5", "--source=3,127.0.0.2,80,x,5"}},
        {"priorities 0 only", {"--source=1,127.0.0.2,80,x,0"}},
        {"no source at all", {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SetInstalledVersion(10);
        fs::path p10 = BuildPackage({"p10.bin", {}, InstallCommand(11)});
        std::vector<std::string> options = c.sources;
        options.push_back("--version=11");
        options.push_back("--forward=10," + p10.string() + ",0");
        WritePlan(options);
        m_seams.Reset();
        CKivoPatcherApp& app = MakeApp();
        ASSERT_EQ(app.PatchProcedure(), 1);
        ASSERT_EQ(app.m_forwardPlan.size(), 1u);
        app.PatchAndLaunch();
        EXPECT_EQ(m_seams.Messages(), std::vector<std::string>{"Error|download failed"});
        EXPECT_TRUE(m_seams.Launched().empty());
        EXPECT_EQ(InstalledVersion(), 10);
    }
}

// --- Installation -----------------------------------------------------------------------------------

TEST_F(PatchEndToEnd, NewPatcherStartsTheRestartProgramAndLeavesTheProxiesAlone)
{
    struct Case
    {
        const char* name;
        std::string heldBack; // the file the package brings that the running patcher cannot take
    };
    const Case cases[] = {{"new patcher executable", "KivoPatcherU"},
                          {"new interface resources", "res/skin.bmp"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SetInstalledVersion(10);
        fs::remove_all(m_install / "patch");
        fs::path p10 =
            BuildPackage({"p10.bin", {{c.heldBack, "new"}, {"Data/x.txt", "x"}}, InstallCommand(11)});
        fs::path p11 = BuildPackage({"p11.bin", {{"Data/x.txt", "eleven"}}, InstallCommand(12)});
        Publish(p10, "http");
        Publish(p11, "http");
        WritePlan({"--version=12", HttpSource(5), "--forward=10," + p10.string() + ",0",
                   "--forward=11," + p11.string() + ",0"});
        m_seams.Reset();
        CKivoPatcherApp& app = MakeApp();
        ASSERT_EQ(app.PatchProcedure(), 1);
        const std::string proxiesBefore = ReadFile(m_install / "Config/ipconfig.ini");
        app.PatchAndLaunch();
        EXPECT_TRUE(m_seams.Messages().empty());
        EXPECT_EQ(m_seams.Launched(), std::vector<std::string>{"restart"});
        EXPECT_EQ(ReadFile(m_install / "Config/ipconfig.ini"), proxiesBefore);
        // The walk stopped after the package that brought the new patcher: 11 is left for the next start.
        EXPECT_EQ(InstalledVersion(), 11);
        EXPECT_FALSE(fs::exists(m_install / "patch/p11.bin"));
        // What the running patcher cannot take waits in the trash folder for the restart program.
        EXPECT_EQ(ReadFile(m_install / "patch/trash" / c.heldBack), "new");
        EXPECT_EQ(ReadFile(m_install / "Data/x.txt"), "x");
    }
}

TEST_F(PatchEndToEnd, GameStartGetsTheChosenServersProxies)
{
    SetInstalledVersion(10);
    fs::path p10 = BuildPackage({"p10.bin", {}, InstallCommand(11)});
    Publish(p10, "http");
    WritePlan({"--version=11", HttpSource(5), "--forward=10," + p10.string() + ",0"});
    CKivoPatcherApp& app = MakeApp();
    ASSERT_EQ(app.PatchProcedure(), 1);
    app.PatchAndLaunch();
    EXPECT_EQ(m_seams.Launched(), std::vector<std::string>{"game"});
    const String ini = L"Config/ipconfig.ini";
    EXPECT_EQ(Vollum::ToUtf8(Vollum::Platform::GetProfileString(L"Client", L"ProxyIP1", L"", 100, ini)),
              "10.1.2.3");
    EXPECT_EQ(Vollum::Platform::GetProfileInt(L"Client", L"ProxyPort1", 0, ini), 7000);
    EXPECT_EQ(Vollum::ToUtf8(Vollum::Platform::GetProfileString(L"Client", L"ProxyIP2", L"", 100, ini)),
              "10.1.2.4");
    EXPECT_EQ(Vollum::Platform::GetProfileInt(L"Client", L"ProxyPort2", 0, ini), 9000);
}

TEST_F(PatchEndToEnd, FailedInstallationsEndWithTheDownloadMessage)
{
    struct Case
    {
        const char* name;
        std::string command; // empty: no _instcmd.txt in the package
        bool blockTarget;    // a non-empty folder stands where the package's file must go
        const char* logged;  // expected in the log ("" nothing in particular)
    };
    const Case cases[] = {
        {"install command does not advance the version", InstallCommand(10), false, ""},
        {"missing _instcmd.txt", "", false,
         "CKivoPatcherApp::DecompressPatchFile Error (3) [_instcmd.txt not found, probably disk full] "
         "File=p10.bin, version=10"},
        {"file cannot be moved", InstallCommand(11), true,
         "CKivoPatcherApp::DecompressPatchFile Error (2) [recursive move failed] File=p10.bin, version=10"},
        {"install program missing", "NoSuchProgram 11\r\n", false, "[install command failed]"},
        {"garbage bytes as install command", "\xff\xfe\x01 \x80\x80 junk", false, "[install command failed]"},
        {"blank install command", " \r\n", false, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SetInstalledVersion(10);
        fs::remove_all(m_install / "Data");
        if (c.blockTarget)
            WriteFile(m_install / "Data/y.txt/inside", "blocks the move");
        fs::path p10 = BuildPackage({"p10.bin", {{"Data/y.txt", "y"}}, c.command});
        Publish(p10, "http");
        WritePlan({"--version=11", HttpSource(5), "--forward=10," + p10.string() + ",0"});
        m_seams.Reset();
        CKivoPatcherApp& app = MakeApp();
        ASSERT_EQ(app.PatchProcedure(), 1);
        app.PatchAndLaunch();
        EXPECT_EQ(m_seams.Messages(), std::vector<std::string>{"Error|download failed"});
        EXPECT_TRUE(m_seams.Launched().empty());
        EXPECT_EQ(InstalledVersion(), 10);
        EXPECT_TRUE(fs::exists(m_install / "patch/p10.bin")); // kept until a command advances the version
        EXPECT_NE(ReadFile(m_install / "KivoPatcher.log").find(c.logged), std::string::npos);
        fs::remove_all(m_install / "patch/trash");
    }
}

TEST_F(PatchEndToEnd, HostilePackageNameIsRefusedAndNothingIsWrittenOutsideThePatchFolder)
{
    SetInstalledVersion(10);
    fs::path p10 = BuildPackage({"p10.bin", {}, InstallCommand(11)});
    Publish(p10, "http");
    WritePlan({"--version=11", HttpSource(5)});
    // The server names the package with a path that climbs out of the patch folder (and out of the
    // test's folder on the server, where a file of that name waits).
    const std::string evil = m_id + "-evil.bin";
    std::ofstream(Loopback::Root() / "http" / m_id / "summary.txt", std::ios::app)
        << "patch00000010=../" << evil << "\n";
    std::ofstream(Loopback::Root() / "http" / m_id / "filelist.txt", std::ios::app)
        << "[../" << evil << "]\ncrc=0\nsize=" << fs::file_size(p10) << "\n";
    fs::copy_file(p10, Loopback::Root() / "http" / evil);
    CKivoPatcherApp& app = MakeApp();
    ASSERT_EQ(app.PatchProcedure(), 1);
    ASSERT_EQ(app.m_forwardPlan.size(), 1u);
    app.PatchAndLaunch();
    fs::remove(Loopback::Root() / "http" / evil);
    EXPECT_EQ(m_seams.Messages(), std::vector<std::string>{"Error|download failed"});
    EXPECT_FALSE(fs::exists(m_install / evil));
    EXPECT_EQ(InstalledVersion(), 10);
    EXPECT_NE(ReadFile(m_install / "KivoPatcher.log").find("[package name refused] name=../" + evil),
              std::string::npos);
}

TEST_F(PatchEndToEnd, LinksInAPackageStayLinks)
{
    SetInstalledVersion(10);
    fs::path content = m_build / "linked";
    WriteFile(content / "Data/real.txt", "real");
    fs::create_symlink("real.txt", content / "Data/link");
    fs::create_symlink("/etc/hostname", content / "Data/outside");
    fs::path p10 = m_build / "p10.bin";
    RunTool({L"package", L"--from", Vollum::FromUtf8(content.string()), L"--out",
             Vollum::FromUtf8(p10.string()), L"--cmd", Vollum::FromUtf8(InstallCommand(11))});
    Publish(p10, "http");
    WritePlan({"--version=11", HttpSource(5), "--forward=10," + p10.string() + ",0"});
    CKivoPatcherApp& app = MakeApp();
    ASSERT_EQ(app.PatchProcedure(), 1);
    app.PatchAndLaunch();
    EXPECT_TRUE(m_seams.Messages().empty());
    EXPECT_EQ(InstalledVersion(), 11);
    ASSERT_TRUE(fs::is_symlink(m_install / "Data/link"));
    EXPECT_EQ(fs::read_symlink(m_install / "Data/link"), "real.txt");
    ASSERT_TRUE(fs::is_symlink(m_install / "Data/outside"));
    EXPECT_EQ(fs::read_symlink(m_install / "Data/outside"), "/etc/hostname");
}

TEST_F(PatchEndToEnd, DebugModeUsesThePlanFilesOnDisk)
{
    SetInstalledVersion(10);
    WriteFile(m_install / "Config/patchcfg.ini", "[APP]\nstartgame=game\ndebug_ui=1\n");
    // Nothing is published: the plan comes from the patch folder as it stands.
    WriteFile(m_install / "patch/summary.txt", "[PROTOCOL]\ncount=0\n[FILESUMMARY]\nversion=12\n"
                                               "patch00000010=a.bin\npatch00000011=b.bin\n");
    WriteFile(m_install / "patch/filelist.txt", "[a.bin]\nsize=5\n[b.bin]\nsize=6\n");
    CKivoPatcherApp& app = MakeApp();
    ASSERT_EQ(app.PatchProcedure(), 1);
    EXPECT_EQ(app.m_planLocationAttempts.load(), 0u);
    EXPECT_EQ(Numbers(app.m_forwardPlan), (std::vector<int>{10, 11}));
    EXPECT_EQ(app.m_serverVersion.load(), 12u);
    // Without sources the run fails with the message instead of crashing.
    app.PatchAndLaunch();
    EXPECT_EQ(m_seams.Messages(), std::vector<std::string>{"Error|download failed"});
}

TEST_F(PatchEndToEnd, LongInstallationPathWorks)
{
    // A path far beyond 260 characters: the package's command lines are not limited.
    fs::path deep = m_install;
    for (int i = 0; i < 12; ++i)
        deep /= std::string(30, static_cast<char>('a' + i));
    fs::create_directories(deep / "Config");
    fs::copy(m_install / "Config", deep / "Config", fs::copy_options::recursive);
    fs::copy_file(m_install / "KivoInstallCmd", deep / "KivoInstallCmd");
    fs::create_directories(deep / "res");
    fs::copy_file(m_install / "res/localization.csv", deep / "res/localization.csv");
    fs::current_path(deep);
    m_install = deep;
    SetInstalledVersion(10);
    fs::path p10 = BuildPackage({"p10.bin", {{"Data/deep.txt", "deep"}}, InstallCommand(11)});
    Publish(p10, "http");
    WritePlan({"--version=11", HttpSource(5), "--forward=10," + p10.string() + ",0"});
    CKivoPatcherApp& app = MakeApp();
    ASSERT_GT(app.InstallFolder().size(), 300u);
    ASSERT_EQ(app.PatchProcedure(), 1);
    app.PatchAndLaunch();
    EXPECT_TRUE(m_seams.Messages().empty());
    EXPECT_EQ(ReadFile(deep / "Data/deep.txt"), "deep");
    EXPECT_EQ(InstalledVersion(), 11);
}

} // namespace
