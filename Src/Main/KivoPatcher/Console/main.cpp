// KivoPatcherCLI: the patcher and launcher without a window. Started from an installation folder like
// the window program, it runs the same start-up and the same dialog logic through a console view and
// walks the pages by itself: it waits for the server directory, takes the server named on the command
// line (or the remembered or default choice), waits for the patch plan, starts the patch run and ends
// as the window program would: with the game or the restart program started, or with the error.
//
//   KivoPatcherCLI [--server NAME] [--zone NAME]   patch and start the game
//   KivoPatcherCLI --list                          print the zones and servers and end
//
// Message boxes go to standard error as "caption: text". Exit codes are listed in ExitCode below.
#include "ConsoleView.h"

#include "KivoPatcher/App/AppDialogHost.h"
#include "KivoPatcher/App/AppSeams.h"
#include "KivoPatcher/App/KivoPatcherApp.h"
#include "KivoPatcher/Dialog/ControlIds.h"
#include "KivoPatcher/Dialog/KivoPatcherDlg.h"
#include "Vollum/Diagnostics/ExceptionManager.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
using Vollum::String;

// The program's exit codes.
enum ExitCode : int
{
    kExitOk = 0,              // the game or the restart program was started (or --list printed)
    kExitSecondInstance = -1, // another instance runs
    kExitConfiguration = 2,   // "MSG_CONFIGURATION_ERR": the installed version is missing
    kExitDirectory = 3,       // "MSG_TRACKER_DOWNLOAD_FAILED": no complete server directory
    kExitDownload = 4,        // "MSG_DOWNLOAD_FILE_ERR": packages could not be downloaded or installed
    kExitPlan = 5,            // "MSG_SERVERLIST_LOAD_FAILED": the patch plan could not be loaded
    kExitFileMove = 6,        // files below patch/trash could not be moved at start
    kExitEnvironment = 7,     // "Invalid patching environment": a program in the way of patching
    kExitNoServer = 8,        // no server to choose, or none of the given name
    kExitUsage = 9,           // bad command line
};

// What the driver is waiting for; decides which failure an error box stands for.
enum Phase : int
{
    kPhaseStartup = 0,
    kPhaseDirectory = 1,
    kPhasePlan = 2,
    kPhaseLaunch = 3,
};

struct Arguments
{
    String server;
    String zone;
    bool list = false;
};

void Usage()
{
    std::fputs("usage: KivoPatcherCLI [--server NAME] [--zone NAME] | --list\n", stderr);
}

bool ParseArguments(int argc, char** argv, Arguments& args)
{
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        if ((a == "--server" || a == "--zone") && i + 1 < argc)
            (a == "--server" ? args.server : args.zone) = Vollum::FromUtf8(argv[++i]);
        else if (a == "--list")
            args.list = true;
        else
            return false;
    }
    return true;
}

// The real seams with message boxes on standard error and exit codes that tell the failures apart.
class ConsoleSeams : public DefaultAppSeams
{
public:
    std::atomic<int> phase{kPhaseStartup};
    std::atomic<int> boxes{0};
    std::atomic<int> boxPhase{-1}; // the phase of the first message box

    void MessageBox(const String& caption, const String& text) override
    {
        PrintMessageBox(caption, text);
        int none = -1;
        boxPhase.compare_exchange_strong(none, phase.load());
        ++boxes;
    }

    // The code the process ends with when the application asks for `code`.
    int Translate(int code) const
    {
        if (code != 0 || boxes.load() == 0)
            return code;
        switch (boxPhase.load())
        {
        case kPhaseDirectory:
            return kExitDirectory;
        case kPhasePlan:
            return kExitPlan;
        case kPhaseLaunch:
            return kExitDownload;
        default:
            return code;
        }
    }

    // Programs started without waiting are the game or the restart program (packages and their
    // install commands are waited for): say which, so the console shows how the run ended.
    bool StartProgram(const String& path, const Vollum::Vector<String>& args, bool wait,
                      int* exitCode) override
    {
        bool started = DefaultAppSeams::StartProgram(path, args, wait, exitCode);
        if (!wait)
        {
            std::printf("%s %s\n", started ? "started" : "could not start", Vollum::ToUtf8(path).c_str());
            std::fflush(stdout);
        }
        return started;
    }

    [[noreturn]] void EndProcess(int code) override { DefaultAppSeams::EndProcess(Translate(code)); }
};

class ProgressLine
{
public:
    explicit ProgressLine(CKivoPatcherApp& app) : m_app(app), m_start(std::chrono::steady_clock::now()) {}

    void Print()
    {
        const PatchProgress& p = m_app.m_patchProgress;
        const std::uint64_t total = p.totalBytes.load();
        const std::uint64_t done = std::uint64_t{p.doneBytes.load()} + p.currentBytes.load();
        if (total == 0 || done == m_lastDone)
            return;
        m_lastDone = done;
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
        const double speed = seconds > 0 ? static_cast<double>(done) / seconds : 0.0;
        const double left = speed > 0 && total > done ? static_cast<double>(total - done) / speed : 0.0;
        std::printf("%s %llu/%llu KB  %.1f KB/s  %.0f s left\n", Vollum::ToUtf8(p.CurrentName()).c_str(),
                    static_cast<unsigned long long>(done / 1024),
                    static_cast<unsigned long long>(total / 1024), speed / 1024.0, left);
        std::fflush(stdout);
    }

private:
    CKivoPatcherApp& m_app;
    std::chrono::steady_clock::time_point m_start;
    std::uint64_t m_lastDone = 0;
};

void PrintDirectory(DialogHost& host)
{
    for (const ZoneItem& zone : host.Zones())
    {
        std::printf("zone %d %s\n", zone.id, Vollum::ToUtf8(zone.name).c_str());
        for (int id : zone.serverIds)
        {
            ServerItem server;
            if (host.Server(id, server))
                std::printf("  server %d %s status %d\n", server.id, Vollum::ToUtf8(server.name).c_str(),
                            server.status);
        }
    }
    std::fflush(stdout);
}

// The zone and server the command line names: the first server of that name (in a zone of the given
// name when one is given), or the first server of the named zone when only a zone is given.
bool FindChoice(DialogHost& host, const Arguments& args, int& zoneId, int& serverId)
{
    for (const ZoneItem& zone : host.Zones())
    {
        if (!args.zone.empty() && !Vollum::EqualsNoCase(zone.name, args.zone))
            continue;
        for (int id : zone.serverIds)
        {
            ServerItem server;
            if (host.Server(id, server) &&
                (args.server.empty() || Vollum::EqualsNoCase(server.name, args.server)))
            {
                zoneId = zone.id;
                serverId = id;
                return true;
            }
        }
    }
    return false;
}

// The player's walk through the pages. Returns the exit code when the run ends here; a launch ends
// the process from its worker instead.
int Drive(CKivoPatcherApp& app, ConsoleSeams& seams, const Arguments& args)
{
    AppDialogHost host(app);
    ConsoleView view;
    ProgressLine progress(app);
    view.onMessage = [&seams](const String& caption, const String& text) { seams.MessageBox(caption, text); };
    view.onProgress = [&progress] { progress.Print(); };
    CKivoPatcherDlg dialog(host, view);
    app.SetMainDialog(&dialog);
    struct Release
    {
        CKivoPatcherApp& app;
        ~Release() { app.SetMainDialog(nullptr); }
    } release{app};

    seams.phase = kPhaseDirectory;
    dialog.OnInitDialog();
    while (!host.DirectoryReady())
        seams.SleepMs(50);

    if (args.list)
    {
        PrintDirectory(host);
        return kExitOk;
    }

    dialog.OnCommand(ControlId::kNewsStart);
    if (!args.server.empty() || !args.zone.empty())
    {
        int zoneId = -1;
        int serverId = -1;
        if (!FindChoice(host, args, zoneId, serverId))
        {
            std::fprintf(stderr, "KivoPatcherCLI: no server \"%s\" in zone \"%s\"\n",
                         Vollum::ToUtf8(args.server).c_str(), Vollum::ToUtf8(args.zone).c_str());
            return kExitNoServer;
        }
        dialog.ChooseServer(zoneId, serverId);
    }
    ServerItem chosen;
    if (host.SelectedServer() == -1 || !host.Server(host.SelectedServer(), chosen))
    {
        std::fputs("KivoPatcherCLI: no server to choose\n", stderr);
        return kExitNoServer;
    }
    ZoneItem zone;
    host.SelectedZone(zone);
    std::printf("server: %s-%s\n", Vollum::ToUtf8(zone.name).c_str(), Vollum::ToUtf8(chosen.name).c_str());
    std::fflush(stdout);

    seams.phase = kPhasePlan;
    const int boxesBefore = seams.boxes.load();
    dialog.OnCommand(ControlId::kServerNext);
    while (host.GetUiState() != UiState::Ready)
        seams.SleepMs(50);
    if (seams.boxes.load() != boxesBefore)
        return kExitPlan;
    std::printf("installed version: %s, server version: %s\n",
                Vollum::ToUtf8(host.LocalVersionLabel()).c_str(),
                Vollum::ToUtf8(host.ServerVersionLabel()).c_str());
    std::fflush(stdout);

    seams.phase = kPhaseLaunch;
    dialog.OnCommand(ControlId::kPatchStart);
    if (host.GetUiState() == UiState::Ready)
        return kExitEnvironment; // refused with "Invalid patching environment"
    // The launch worker ends the process once the game or the restart program has been started, or
    // after the download error.
    while (true)
        seams.SleepMs(1000);
}
} // namespace

int main(int argc, char** argv)
{
    Arguments args;
    if (!ParseArguments(argc, argv, args))
    {
        Usage();
        return kExitUsage;
    }
    static ConsoleSeams seams;
    CKivoPatcherApp::Options options;
    options.seams = &seams;
    // Lives until the process ends: workers may still use it when the process ends from them.
    auto* app = new CKivoPatcherApp(options);
    int code = kExitOk;
    bool dialogRan = false;
    RunKivoPatcher(*app,
                   [&](CKivoPatcherApp& owner)
                   {
                       dialogRan = true;
                       code = Drive(owner, seams, args);
                   });
    if (!dialogRan && seams.boxes.load() > 0)
        code = app->m_localVersion.load() == 0 ? kExitConfiguration : kExitFileMove;
    seams.EndProcess(code);
}
