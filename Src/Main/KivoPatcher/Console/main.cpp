// KivoPatcherCLI: the patcher and launcher without a window. Started from an installation folder like
// the window program, it runs the same start-up and the same dialog logic through a console view and
// walks the pages by itself: it waits for the server directory, takes the server named on the command
// line (or the remembered or default choice), waits for the patch plan, starts the patch run and ends
// as the window program would: with the game or the restart program started, or with the error.
//
//   KivoPatcherCLI [--server NAME] [--zone NAME]   patch and start the game
//   KivoPatcherCLI --list [--json]                 print the zones and servers and end
//   KivoPatcherCLI --repair [--server NAME] [--zone NAME]
//                                                  check and repair the installation, then end
//   KivoPatcherCLI --support-bundle FILE           pack what support needs into FILE (.tar.gz)
//
// Message boxes go to standard error as "caption: text"; libcurl's transfer trace only with --verbose.
// The options and exit codes are in ConsoleOptions.h.
#include "ConsoleOptions.h"
#include "ConsoleProgress.h"
#include "ConsoleView.h"

#include "KivoPatcher/App/AppDialogHost.h"
#include "KivoPatcher/App/AppSeams.h"
#include "KivoPatcher/App/KivoPatcherApp.h"
#include "KivoPatcher/App/SupportBundle.h"
#include "KivoPatcher/Dialog/ControlIds.h"
#include "KivoPatcher/Dialog/KivoPatcherDlg.h"
#include "KivoPatcher/Net/Download.h"
#include "Vollum/Diagnostics/ExceptionManager.h"
#include "Vollum/Platform/StopSignals.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unistd.h>

namespace
{
using Vollum::String;

// The texts one after the other, appended one by one (GCC 12 at -O3 warns wrongly about chains of
// concatenations that start with a literal).
std::string Join(std::initializer_list<std::string_view> parts)
{
    std::string out;
    for (const std::string_view part : parts)
        out += part;
    return out;
}

// What the driver is waiting for; decides which failure an error box stands for.
enum Phase : int
{
    kPhaseStartup = 0,
    kPhaseDirectory = 1,
    kPhasePlan = 2,
    kPhaseLaunch = 3,
};

// The real seams with message boxes on standard error and exit codes that tell the failures apart.
class ConsoleSeams : public DefaultAppSeams
{
public:
    std::atomic<int> phase{kPhaseStartup};
    std::atomic<int> boxes{0};
    std::atomic<int> boxPhase{-1}; // the phase of the first message box
    // Runs before the line that says which program was started; set before the patch run starts.
    std::function<void()> beforeLaunchLine;

    // 128 + the stop signal once one has arrived (see Stop), else 0.
    std::atomic<int> stopCode{0};

    void MessageBox(const String& caption, const String& text) override
    {
        if (stopCode.load() != 0)
            return; // what a stopped transfer leads to is no failure to report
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
            if (beforeLaunchLine)
                beforeLaunchLine();
            PrintLine(Join({started ? "started " : "could not start ", Vollum::ToUtf8(path)}));
        }
        return started;
    }

    [[noreturn]] void EndProcess(int code) override
    {
        // Once stopping, only Stop ends the process, after the run is safe to leave.
        while (stopCode.load() != 0)
            SleepMs(1000);
        DefaultAppSeams::EndProcess(Translate(code));
    }

    // A stop signal has arrived: the transfer stops, an installation step under way ends first, and
    // the process ends with 128 + the signal's number.
    [[noreturn]] void Stop(CKivoPatcherApp& app, int signal)
    {
        stopCode.store(128 + signal);
        std::fprintf(stderr, "KivoPatcherCLI: %s: stopping; the next run continues the download\n",
                     Vollum::Platform::StopSignalName(signal));
        app.StopForExit();
        DefaultAppSeams::EndProcess(stopCode.load());
    }
};

// Feeds the download's byte counters (or a repair's) to the progress report.
class ProgressLine
{
public:
    ProgressLine(CKivoPatcherApp& app, bool inPlace, bool repair)
        : m_app(app), m_repair(repair), m_report(inPlace), m_start(std::chrono::steady_clock::now())
    {
    }

    // A report while the download runs (the launch monitor's thread).
    void Print()
    {
        std::lock_guard lock(m_mutex);
        const std::string text = m_report.Next(Sample());
        if (!text.empty())
            PrintProgress(text, m_report.InPlace());
    }

    // The last state, once the run has ended (the launch worker's thread).
    void Finish()
    {
        std::lock_guard lock(m_mutex);
        const std::string text = m_report.Last(Sample());
        if (!text.empty())
            PrintProgress(text, m_report.InPlace());
    }

private:
    ProgressSample Sample() const
    {
        const PatchProgress& p = m_app.m_patchProgress;
        ProgressSample sample;
        sample.totalBytes = p.totalBytes.load();
        sample.doneBytes = std::uint64_t{p.doneBytes.load()} + p.currentBytes.load();
        if (m_repair)
        {
            sample.totalBytes = m_app.m_repairProgress.totalBytes.load();
            sample.doneBytes = m_app.m_repairProgress.doneBytes.load();
        }
        sample.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
        sample.package = Vollum::ToUtf8(p.CurrentName());
        return sample;
    }

    CKivoPatcherApp& m_app;
    bool m_repair;
    std::mutex m_mutex; // the report is shared by the monitor and the launch worker
    ProgressReport m_report;
    std::chrono::steady_clock::time_point m_start;
};

// A JSON string literal of a UTF-8 text.
std::string JsonString(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text)
    {
        if (c == '"' || c == '\\')
            out += {'\\', c};
        else if (static_cast<unsigned char>(c) < 0x20)
        {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
            out += escaped;
        }
        else
            out += c;
    }
    return out + "\"";
}

// The zones with their servers as one JSON object on one line:
// {"zones":[{"id":1,"name":"...","servers":[{"id":4,"name":"...","status":1}]}]}.
void PrintDirectoryJson(DialogHost& host)
{
    std::string json = "{\"zones\":[";
    const char* zoneSeparator = "";
    for (const ZoneItem& zone : host.Zones())
    {
        json += Join({zoneSeparator, "{\"id\":", std::to_string(zone.id),
                      ",\"name\":", JsonString(Vollum::ToUtf8(zone.name)), ",\"servers\":["});
        const char* serverSeparator = "";
        for (int id : zone.serverIds)
        {
            ServerItem server;
            if (!host.Server(id, server))
                continue;
            json += Join({serverSeparator, "{\"id\":", std::to_string(server.id),
                          ",\"name\":", JsonString(Vollum::ToUtf8(server.name)),
                          ",\"status\":", std::to_string(server.status), "}"});
            serverSeparator = ",";
        }
        json += "]}";
        zoneSeparator = ",";
    }
    json += "]}";
    PrintLine(json);
}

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
bool FindChoice(DialogHost& host, const ConsoleOptions& args, int& zoneId, int& serverId)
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

// --repair, on the patch page: the repair runs and its summary is written; the exit code says how it
// ended.
int Repair(CKivoPatcherDlg& dialog, ConsoleSeams& seams)
{
    dialog.OnRepair();
    while (dialog.RepairRunning())
        seams.SleepMs(50);
    switch (dialog.LastRepair().end)
    {
    case RepairEnd::Matched:
        return kExitOk;
    case RepairEnd::Unrepaired:
        return kExitUnrepaired;
    case RepairEnd::NotTrusted:
        return kExitNotTrusted;
    case RepairEnd::PlanFailed:
    case RepairEnd::ManifestFailed:
        return kExitPlan;
    case RepairEnd::Stopped:
        break;
    }
    // Stopped: the stop ends the process.
    while (true)
        seams.SleepMs(1000);
}

// The player's walk through the pages. Returns the exit code when the run ends here; a launch ends
// the process from its worker instead.
int Drive(CKivoPatcherApp& app, ConsoleSeams& seams, const ConsoleOptions& args)
{
    AppDialogHost host(app);
    ConsoleView view;
    ProgressLine progress(app, isatty(STDOUT_FILENO) == 1, args.repair);
    view.onMessage = [&seams](const String& caption, const String& text) { seams.MessageBox(caption, text); };
    view.onProgress = [&progress] { progress.Print(); };
    view.showCaption = !args.json;
    CKivoPatcherDlg dialog(host, view);
    app.SetMainDialog(&dialog);
    struct Release
    {
        CKivoPatcherApp& app;
        ~Release() { app.SetMainDialog(nullptr); }
    } release{app};

    seams.phase = kPhaseDirectory;
    dialog.OnInitDialog();
    const auto waitStart = std::chrono::steady_clock::now();
    while (!host.DirectoryReady())
    {
        if (args.waitSeconds > 0 &&
            std::chrono::steady_clock::now() - waitStart >= std::chrono::seconds(args.waitSeconds))
        {
            std::fprintf(stderr, "KivoPatcherCLI: no server list after %d s\n", args.waitSeconds);
            // Ends here: the directory worker still waits for a tracker and is never joined.
            seams.EndProcess(kExitWaitedInVain);
        }
        seams.SleepMs(50);
    }

    if (args.list)
    {
        if (args.json)
            PrintDirectoryJson(host);
        else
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
    PrintLine(Join({"server: ", Vollum::ToUtf8(zone.name), "-", Vollum::ToUtf8(chosen.name)}));

    seams.phase = kPhasePlan;
    const int boxesBefore = seams.boxes.load();
    dialog.OnCommand(ControlId::kServerNext);
    // Until the procedure has ended: it reports ready before it has built the plan and shown its
    // message, and a start before its end is refused ("still being downloaded").
    while (host.GetUiState() != UiState::Ready || dialog.PatchProcedureRunning())
        seams.SleepMs(50);
    if (seams.boxes.load() != boxesBefore)
        return app.m_planNotTrusted.load() ? kExitNotTrusted : kExitPlan;
    PrintLine(Join({"installed version: ", Vollum::ToUtf8(host.LocalVersionLabel()),
                    ", server version: ", Vollum::ToUtf8(host.ServerVersionLabel())}));
    if (args.repair)
    {
        view.beforeNotice = [&progress] { progress.Finish(); };
        return Repair(dialog, seams);
    }

    seams.phase = kPhaseLaunch;
    // Set before the launch worker exists; this function never returns once it has started one.
    seams.beforeLaunchLine = [&progress] { progress.Finish(); };
    dialog.OnCommand(ControlId::kPatchStart);
    if (host.GetUiState() == UiState::Ready)
    {
        seams.beforeLaunchLine = nullptr; // refused with "Invalid patching environment": no worker
        return kExitEnvironment;
    }
    // The launch worker ends the process once the game or the restart program has been started, or
    // after the download error.
    while (true)
        seams.SleepMs(1000);
}

// --support-bundle: the installation is the current folder, as for a patch run.
int WriteBundle(const std::string& archive)
{
    std::error_code ec;
    const SupportBundleResult result = WriteSupportBundle(std::filesystem::current_path(ec), archive);
    if (!result.written)
    {
        std::fprintf(stderr, "KivoPatcherCLI: the support bundle could not be written: %s\n",
                     result.error.c_str());
        return kExitSupportBundle;
    }
    PrintLine(Join({"support bundle written: ", archive}));
    return kExitOk;
}
} // namespace

int main(int argc, char** argv)
{
    ConsoleOptions args;
    std::string problem;
    switch (ParseConsoleOptions(argc, argv, args, problem))
    {
    case CommandLine::kUnknownOption:
        std::fprintf(stderr, "KivoPatcherCLI: unknown option '%s'\n", problem.c_str());
        PrintUsage(stderr);
        return kExitUnknownOption;
    case CommandLine::kBadUse:
        std::fprintf(stderr, "KivoPatcherCLI: %s\n", problem.c_str());
        PrintUsage(stderr);
        return kExitUsage;
    case CommandLine::kValid:
        break;
    }
    if (args.help)
    {
        PrintHelp(stdout);
        return kExitOk;
    }
    if (args.version)
    {
        std::printf("%s\n", VersionText().c_str());
        return kExitOk;
    }
    if (!args.supportBundle.empty())
        return WriteBundle(args.supportBundle);
    SetDownloadTrace(args.verbose);
    Vollum::Platform::CatchStopSignals();
    static ConsoleSeams seams;
    CKivoPatcherApp::Options options;
    options.seams = &seams;
    options.allowMissingVersion = args.repair; // a fresh install starts without one
    // Lives until the process ends: workers may still use it when the process ends from them.
    auto* app = new CKivoPatcherApp(options);
    if (args.limitRate >= 0)
        SetDownloadRateLimit(args.limitRate); // the command line wins over the settings file
    // Watches for SIGINT and SIGTERM for as long as the process lives.
    std::thread(
        [app]
        {
            for (;;)
            {
                if (const int signal = Vollum::Platform::CaughtStopSignal())
                    seams.Stop(*app, signal);
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        })
        .detach();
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
