#pragma once
// CKivoPatcherApp: the application object. It owns every piece of program-wide state — settings,
// layout, texts, the server directory and its model, the tracker list, folders, version numbers and
// labels, the patch plan, the download progress and the values the dialog shares with the worker
// threads — and runs start-up (construction, then InitInstance) up to and around the main dialog.
//
// Threads. Construction and InitInstance run on the user-interface thread before any worker exists.
// Once the dialog is up, the directory, patch, launch and monitor workers share this object with the
// user-interface thread: every scalar they share is a std::atomic; every text or list that one thread
// replaces while another may read it is a Guarded value (labels, program names, version names), under
// the progress lock (progress names) or m_modelMutex (the directory model hand-over), read through the small
// accessors below. The plan state is written by the patch worker and read by the launch worker only
// after the dialog has seen the UI state return to ready, so it needs no lock of its own.
//
// Every way out of the process, every message box shown without a dialog, every program start and
// every wait goes through AppSeams; the main dialog is reached through IDialogHooks. Tests construct
// the object as often as they like (in a temporary installation folder made the current folder, with
// an explicit executable path and a recording AppSeams).
//
// Operations of the directory retrieval (DirectoryRetrieval.cpp), the patch procedure
// (PatchProcedure.cpp), the patch download (PatchDownload.cpp) and the installation (PatchInstall.cpp)
// are declared here and defined in those files.
#include "KivoPatcher/App/AppSeams.h"
#include "KivoPatcher/App/AppStates.h"
#include "KivoPatcher/App/Guarded.h"
#include "KivoPatcher/App/SelectionList.h"
#include "KivoPatcher/Dialog/DialogView.h"
#include "KivoPatcher/Directory/ConfigureServerList.h"
#include "KivoPatcher/Directory/DownloadLocation.h"
#include "KivoPatcher/Patch/PatchSummary.h"
#include "KivoPatcher/Repair/RepairOutcome.h"
#include "KivoPatcher/Settings/Configure.h"
#include "KivoPatcher/Settings/ConfigureApp.h"
#include "KivoPatcher/Settings/LocalizationTable.h"
#include "KivoPatcher/Trust/TrustSettings.h"
#include "Vollum/System/ManagedAllocator.h"
#include "Vollum/System/String.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace Vollum::Diagnostics
{
class Logger;
}
namespace Vollum::Platform
{
class InstanceLock;
}

// The server directory readers and model (defined with the directory code).
class CConfigureServerList;
class CConfigureZoneList;
class CConfigureVersion;
class CZonePageList;
class CServerPageList;
class CRankedServerList;
struct ZoneEntry;

// The download counters shown by the progress page. The numbers are atomics; the two texts are
// replaced together under a lock. currentBytes is written by the launch monitor, everything else by
// the launch worker.
class PatchProgress
{
public:
    std::atomic<std::uint32_t> totalBytes{0};
    std::atomic<std::uint32_t> doneBytes{0};
    std::atomic<std::uint32_t> currentSize{0};
    std::atomic<std::uint32_t> currentBytes{0};

    Vollum::String CurrentName() const;
    Vollum::String CurrentPath() const;
    void SetCurrent(const Vollum::String& name, const Vollum::String& path);
    // All numbers 0, texts empty.
    void Clear();

private:
    mutable std::mutex m_mutex;
    Vollum::String m_currentName;
    Vollum::String m_currentPath;
};

// A file below the trash folder that could not be moved, and the folder it was meant for.
struct MoveFailure
{
    Vollum::String source;
    Vollum::String targetFolder;
    bool operator==(const MoveFailure&) const = default;
};

// What SaveClientSettings needs of the chosen server: its id and name, the selected zone's name and
// its proxies (four address bytes and a port each).
struct ClientServerChoice
{
    int id = 0;
    Vollum::String serverName;
    Vollum::String zoneName;
    Vollum::Vector<ProxyAddress> proxies;
};

class CKivoPatcherApp
{
public:
    struct Options
    {
        // The executable whose folder is the installation folder; empty: the running executable.
        Vollum::String executablePath;
        // Null: DefaultAppSeams::Instance().
        AppSeams* seams = nullptr;
        // Start-up goes on without an installed version (local version 0), so that a repair can make
        // a fresh installation out of a folder that holds only the patcher and its settings.
        bool allowMissingVersion = false;
    };

    // Construction: the application logger "KivoPatcher" from "Config/patchcfg.ini", the texts from
    // "res/localization.csv", the settings, the layout "res/patcherui.ini" and the page capacities.
    explicit CKivoPatcherApp(const Options& options);
    CKivoPatcherApp();
    ~CKivoPatcherApp();
    CKivoPatcherApp(const CKivoPatcherApp&) = delete;
    CKivoPatcherApp& operator=(const CKivoPatcherApp&) = delete;

    // --- Start-up (KivoPatcherApp.cpp) -------------------------------------------------------------
    // Library start-up, state reset, general settings, folders, trackers, the start-up file move and
    // (when nothing was held back) the main dialog through the runner. Always 0 in the end: the
    // program ends when it returns.
    int InitInstance();
    // 1 when patcherversion is non-zero, or the options allow a missing version (folders set, version
    // and program names taken over); else logs, shows "MSG_CONFIGURATION_ERR" and returns 0.
    int LoadGeneralConfig();
    void ResetState();
    // Installation folder = executable's folder; patch and patch/trash below it (absolute paths).
    void SetupFolders();
    // Creates the patch folder and the trash folder (results ignored).
    void MakeFolders();
    // Deletes a folder with everything below it, never following links. Errors are ignored.
    static void DeleteFolder(const Vollum::String& folder);
    void SetLocalVersion(std::uint32_t version);
    void SetServerVersion(std::uint32_t version);
    // Re-reads patcherversion and versioncrc; when patcherversion is non-zero, SetLocalVersion with it.
    // Returns what the version read returns (1: non-zero).
    int ReloadLocalVersion();
    // The version names of "patch/fileversion.txt" that the labels are built from; rebuilds both labels.
    void SetVersionNames(std::map<std::int32_t, Vollum::String> majors,
                         std::map<std::int32_t, Vollum::String> suffixes);

    Vollum::String GetStartGame() const { return m_startGame.Get(); }
    Vollum::String GetStartPatcher() const { return m_startPatcher.Get(); }
    Vollum::String GetStartRestart() const { return m_startRestart.Get(); }
    void SetStartGame(const Vollum::String& program) { m_startGame.Set(program); }
    void SetStartPatcher(const Vollum::String& program) { m_startPatcher.Set(program); }
    void SetStartRestart(const Vollum::String& program) { m_startRestart.Set(program); }
    Vollum::String LocalVersionLabel() const { return m_localVersionLabel.Get(); }
    Vollum::String ServerVersionLabel() const { return m_serverVersionLabel.Get(); }
    void SetServerVersionLabel(const Vollum::String& label) { m_serverVersionLabel.Set(label); }
    void SetLocalVersionLabel(const Vollum::String& label) { m_localVersionLabel.Set(label); }

    const Vollum::String& InstallFolder() const { return m_installFolder; }
    const Vollum::String& PatchFolder() const { return m_patchFolder; }
    const Vollum::String& TrashFolder() const { return m_trashFolder; }
    const Vollum::String& ExecutablePath() const { return m_executablePath; }
    // The executable's file name (the single-instance name), and without ".exe" (message box title).
    Vollum::String ExecutableFileName() const;
    Vollum::String ApplicationName() const;

    // --- Texts, messages, log, seams ---------------------------------------------------------------
    // The text of a message key; empty when the key is missing.
    Vollum::String Text(const char* key) const;
    // A message box with the text of "ERR_GENERAL" as caption, owned by the main dialog when there is
    // one (else shown through the seams). Blocks until answered.
    void ShowMessage(const Vollum::String& text);
    // Any caption; same owner rule.
    void ShowMessage(const Vollum::String& caption, const Vollum::String& text);
    // One log statement to the application logger, written when level <= the logger's level.
    void Log(int level, const wchar_t* format, ...);
    int LogLevel() const;
    Vollum::Diagnostics::Logger& AppLogger() { return *m_logger; }
    AppSeams& Seams() { return *m_seams; }
    // The two shared states (AppStates.h). Any thread; the setters are the only places that change
    // them.
    UiState GetUiState() const { return m_uiState.load(); }
    void SetUiState(UiState state);
    LaunchState GetLaunchState() const { return m_launchState.load(); }
    void SetLaunchState(LaunchState state);
    // The dialog page shown (the dialog's page machine keeps it here); the setter is the only place
    // that changes it.
    DialogPage GetCurrentPage() const { return m_currentPage.load(); }
    void SetCurrentPage(DialogPage page);
    // Ends the process through the seams with this code.
    void EndProcess(int code) { m_seams->EndProcess(code); }
    // Held for the installation of one package (unpacking, install command, moves), so that a stop
    // never cuts it in half. Once StopForExit has begun it never returns: the process is about to
    // end. The worker thread that installs (AppStop.cpp).
    std::unique_lock<std::mutex> LockInstallStep();
    // Makes the process safe to end: every transfer stops within about a second (its partial file
    // stays for the next run to resume), an installation step under way runs to its end, and no
    // further one starts. Returns once nothing is half-done; the caller then ends the process. Any
    // thread but the installing one; calling it again returns at once.
    void StopForExit();
    bool Stopping() const { return m_stopping.load(); }
    IDialogHooks* MainDialog() const { return m_pMainDialog.load(); }
    void SetMainDialog(IDialogHooks* dialog) { m_pMainDialog.store(dialog); }
    // What InitInstance runs for the main dialog; none: nothing is shown and InitInstance goes on.
    void SetDialogRunner(MainDialogRunner runner) { m_dialogRunner = std::move(runner); }

    // --- Settings written on the way to the game (KivoPatcherApp.cpp) ------------------------------
    // Remembers the chosen server, clears the old proxy list of "Config/ipconfig.ini" and writes the
    // chosen server's proxies. Write errors are ignored.
    void SaveClientSettings();
    // The same for a choice given directly (null: no server chosen: only the clearing happens).
    void SaveClientSettings(const ClientServerChoice* choice);
    // Finds the chosen server (m_selectedServer) in the directory and the selected zone's name; false
    // when no server is selected or it is not in the directory.
    bool FindClientServerChoice(ClientServerChoice& choice) const;

    // --- Trackers (KivoPatcherApp.cpp) -------------------------------------------------------------
    // 1 when the list came from "Config/patchsav.ini", 0 when the built-in default was used.
    int LoadTrackerConfig();
    // The tracker to try next (first of a cycle at random, then in turn); records its index.
    DownloadLocation NextTracker();
    static DownloadLocation DefaultTracker();

    // --- Environment checks and programs (PatcherCheck.cpp) ----------------------------------------
    // 1 when this is the only instance of that name (the lock is then held until the process ends).
    int CheckSingleInstance(const Vollum::String& name);
    // 1 when the file can be opened for appending (a missing file is created empty); an empty path is
    // a check failure (throws EC_CHECK_INVALID).
    static int IsFileWritable(const Vollum::String& path);
    // 1 when none of the four probed files is in the way; otherwise 0 with the reason.
    int CheckPatcherValid(Vollum::String& reason);
    // Starts a program (path relative to the current folder), no arguments, no wait. Its result.
    int RunProgram(const Vollum::String& program);

    // --- Tree move (TreeMove.cpp) ------------------------------------------------------------------
    // Moves every file below source to the same relative place below target, except the "res" folder
    // and the startrestart file (kept set then). 1 when every file to move was moved; failures are
    // appended to m_moveFailures. Emptied folders are removed. Links are moved as links, never followed.
    // A folder that is there but cannot be listed shows the "list search error" box; the walk goes on
    // with what could be listed.
    int MoveTree(const Vollum::String& source, const Vollum::String& target, const Vollum::String& relative,
                 int& kept);
    static bool MoveFileToFolder(const Vollum::String& sourceFile, const Vollum::String& targetFolder);
    // Deletes the installation folder's "_*.gdf.patch" files (the same box when it cannot be listed).
    void DeleteOldPatchData();
    void ShowListSearchError();

    // --- Directory retrieval (DirectoryRetrieval.cpp) ----------------------------------------------
    // Fetches the four directory files from the trackers (trying them until one delivers all four,
    // pausing 1 s, doubling up to 30 s, after each cycle in which none did), loads them, builds the
    // model, refreshes the version labels and fills the server page. 1 when the directory is shown;
    // when a file is incomplete it shows "MSG_TRACKER_DOWNLOAD_FAILED", ends the process with 0 and
    // (if the seam returns) answers 0. Runs on the directory worker.
    int RetrieveDirectory();

    // --- Patch procedure (PatchProcedure.cpp) ------------------------------------------------------
    // Runs on the patch worker: fetches the chosen server's plan files and leaves the forward plan (and,
    // when the installation is off the server's line, the revert plan) behind. 1 with a plan; 0 when no
    // address delivered the plan files ("MSG_SERVERLIST_LOAD_FAILED" shown).
    int PatchProcedure();
    int BuildPlanFileLocations(int serverId);
    // The download location texts of a server of the directory, in their order; empty when the id is
    // not in the directory.
    Vollum::Vector<Vollum::String> ServerDownloadLocations(int serverId) const;
    std::int32_t NextLocationIndex();
    void LoadSummary();
    void LoadFileList(std::uint32_t from, std::uint32_t to);
    RevertMap LoadRevertList();

    // Fetches the plan files from the chosen server's addresses (with a key: checked with plan.sig);
    // true when fetched (m_planLocationUsed then names the address), or in debug mode.
    bool FetchPlanFiles(int serverId);

    // --- Patch download (PatchDownload.cpp) --------------------------------------------------------
    int PatchDownloadRun();
    void PatchAndLaunch();

    // --- Installation (PatchInstall.cpp) -----------------------------------------------------------
    int DecompressPatchFile(PatchFileEntry entry);

    // ================================================================================================
    // Data model, in construction order.

    // 1, 2: layout and settings readers (filled at construction, read-only afterwards).
    CConfigure m_configure;
    CConfigureApp m_configureApp;

    // 3, 4: the server directory readers and the paged lists (built by the directory retrieval).
    std::shared_ptr<CConfigureServerList> m_configureServerList;
    std::shared_ptr<CConfigureZoneList> m_configureZoneList;
    std::shared_ptr<CConfigureVersion> m_configureVersion;
    std::shared_ptr<CZonePageList> m_zonePageList;
    std::shared_ptr<CServerPageList> m_serverPageList;
    std::shared_ptr<CRankedServerList> m_rankedServerList;
    // Page capacities from the layout's grids (construction step 7).
    std::uint32_t m_zonePageCapacity = 0;
    std::uint32_t m_serverPageCapacity = 0;
    std::uint32_t m_rankedCapacity = 0;
    // Guards the model while the directory worker hands it over to the dialog.
    mutable std::mutex m_modelMutex;

    // 5: selection state (-1 none). m_selectedZone is an owned copy, under m_modelMutex.
    std::atomic<int> m_rememberedServer{-1};
    std::atomic<int> m_rememberedZone{-1};
    std::atomic<int> m_selectedServer{-1};
    std::shared_ptr<ZoneEntry> m_selectedZone;

    // 6: trackers (filled at start-up, read-only afterwards).
    Vollum::Vector<DownloadLocation> m_trackerList;

    // 7: values shared with the dialog.
    std::atomic<std::uint32_t> m_serverVersion{0};
    std::atomic<std::uint32_t> m_localVersion{0};

    // 8: the main dialog while it exists.
    std::atomic<IDialogHooks*> m_pMainDialog{nullptr};

    // 9: texts.
    LocalizationTable m_localization;

    // 10, 11, 13: program names, folders, labels. Names and labels guarded (accessors above); folders
    // are set by SetupFolders before any worker runs and only read afterwards.
    Guarded<Vollum::String> m_startGame;
    Guarded<Vollum::String> m_startPatcher;
    Guarded<Vollum::String> m_startRestart;
    Vollum::String m_installFolder;
    Vollum::String m_patchFolder;
    Vollum::String m_trashFolder;

    // 12: download progress (a repair also counts here, for the bars), and a repair's exact counters.
    PatchProgress m_patchProgress;
    RepairProgress m_repairProgress;

    // The version names of "patch/fileversion.txt" that the labels are built from.
    struct VersionNames
    {
        std::map<std::int32_t, Vollum::String> majors;
        std::map<std::int32_t, Vollum::String> suffixes;
    };
    Guarded<Vollum::String> m_localVersionLabel;
    Guarded<Vollum::String> m_serverVersionLabel;
    Guarded<VersionNames> m_versionNames;

    // 14, 15: start-up move failures; trackers tried in the current cycle (directory worker only).
    Vollum::Vector<MoveFailure> m_moveFailures;
    Vollum::Vector<std::uint32_t> m_triedTrackers;

    // 16: flags.
    std::atomic<int> m_restartNeeded{0};
    std::atomic<int> m_downloadFailed{0};
    std::atomic<int> m_directoryReady{0};

    // 17: patch plan state (patch worker writes, launch worker reads afterwards).
    Vollum::Vector<DownloadLocation> m_summaryLocations;
    Vollum::Vector<DownloadLocation> m_fileListLocations;
    Vollum::Vector<DownloadLocation> m_revertListLocations;
    std::atomic<std::uint32_t> m_planLocationAttempts{0};
    std::atomic<std::int32_t> m_planLocationStart{-1};
    std::atomic<std::int32_t> m_planLocationUsed{-1}; // the address the last plan came from; -1 none
    Vollum::Vector<PatchSource> m_patchSources;
    std::unique_ptr<CSelectionList> m_patchFileSelectionList;
    std::atomic<std::uint32_t> m_serverVersionCRC{0};
    Vollum::Vector<PatchFileEntry> m_forwardPlan;
    Vollum::Vector<PatchFileEntry> m_revertPlan;

    // 18: signed plans (docs/PLAN-SIGNATURE.md): the [Trust] settings read at construction, and
    // whether the last patch procedure refused the plan it fetched (then nothing is downloaded,
    // installed or started until a plan is accepted).
    TrustSettings m_trust;
    std::atomic<bool> m_planNotTrusted{false};
    // The text of "MSG_PATCH_NOT_TRUSTED", or an English one when the localization file lacks it.
    Vollum::String NotTrustedText() const;

private:
    std::atomic<bool> m_stopping{false};
    bool m_allowMissingVersion = false;
    std::mutex m_installStepMutex; // see LockInstallStep

    void Construct();
    Vollum::String MakeLabel(std::uint32_t version) const;

    // Steps of RetrieveDirectory: the four files from the trackers (until one delivers them all), then
    // the readers and the model built from them and handed over (false when a file is incomplete).
    bool FetchDirectoryFiles(); // true when fetched, false when the kept directory was put in place
    // After `failedCycles` cycles without a tracker: puts the kept directory in place, logs and tells
    // the dialog. False when there is no whole kept directory.
    bool UseKeptDirectory(int failedCycles);
    bool LoadDirectoryModel();

    // Steps of PatchProcedure besides FetchPlanFiles: the revert list from one address (failures only
    // logged); the walk
    // from the installed version and checksum along the revert entries, which fills m_revertPlan and
    // answers the version it reached; the repaint of the texts the plan changes.
    // With a key configured: after the summary and file list of address i, also the revert list and
    // plan.sig from there, then the check of all four. True when the plan is accepted (its signing
    // time is then remembered); false when it is refused (logged, the fetched files deleted).
    bool AcceptSignedPlan(std::size_t i);
    // The check of the four plan files in the patch folder (host names where they came from for the
    // log; fetchFailure, when set, is why plan.sig is missing). Also used on the local plan files in
    // debug mode, so that a signed installation never runs an unchecked plan.
    bool CheckSignedPlan(const Vollum::String& host, const char* fetchFailure);
    void FetchRevertList();
    std::uint32_t WalkReverts(const RevertMap& reverts, std::uint32_t version, std::uint32_t crc,
                              std::uint32_t serverVersion, std::uint32_t serverCrc);
    void RepaintPlanTexts();

    Vollum::String m_executablePath;
    AppSeams* m_seams = nullptr;
    MainDialogRunner m_dialogRunner;
    std::unique_ptr<Vollum::Diagnostics::Logger> m_logger;
    std::unique_ptr<Vollum::Platform::InstanceLock> m_instanceLock;
    bool m_libraryStarted = false;
    // 7: the shared states, changed through their setters only.
    std::atomic<UiState> m_uiState{UiState::None};
    std::atomic<LaunchState> m_launchState{LaunchState::None};
    std::atomic<DialogPage> m_currentPage{DialogPage::None};
};

// The version label rule: "<major>.<v - major's number + 1><suffix>", where the major (and suffix) is
// the entry with the largest number n, 0 < n <= v (unsigned comparisons). No entry: an empty text and 0.
Vollum::String FormatVersionLabel(std::uint32_t version, const std::map<std::int32_t, Vollum::String>& majors,
                                  const std::map<std::int32_t, Vollum::String>& suffixes);

// The start-up path shared by the front ends: runs InitInstance with the given dialog runner and
// returns the process exit code (0).
int RunKivoPatcher(CKivoPatcherApp& app, MainDialogRunner runDialog);
