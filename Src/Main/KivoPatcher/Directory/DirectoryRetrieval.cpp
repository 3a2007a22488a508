// The directory worker: tracker attempts, the four directory files, the model hand-over.
#include "KivoPatcher/App/KivoPatcherApp.h"
#include "KivoPatcher/Dialog/ControlIds.h"
#include "KivoPatcher/Dialog/DialogView.h"
#include "KivoPatcher/Directory/ConfigureServerList.h"
#include "KivoPatcher/Directory/ConfigureVersion.h"
#include "KivoPatcher/Directory/ConfigureZoneList.h"
#include "KivoPatcher/Directory/KeptDirectory.h"
#include "KivoPatcher/Directory/ServerDirectory.h"
#include "KivoPatcher/Net/Download.h"
#include "Vollum/Platform/FileSystem.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <memory>
#include <vector>

using Vollum::String;

namespace
{
// Local file and remote file name of the four directory files; the first takes the tracker's own
// file name.
struct DirectoryFile
{
    // Where the fetched file is written. DirectoryPaths turns these into the paths that are kept
    // and restored.
    const wchar_t* local;
    // The name asked of the tracker. It is nullptr in the first entry, where FetchDirectory uses
    // the tracker's own file name instead.
    const wchar_t* remote;
};

// The order matters: FetchDirectory fetches the files in this order and stops at the first
// failure, so the tracker's own file always comes first.
const DirectoryFile kDirectoryFiles[] = {
    {L"patch/trackerip.txt", nullptr},
    {L"patch/srvlistf2.txt", L"srvlistf2.txt"},
    {L"patch/zonelist.txt", L"zonelist.txt"},
    {L"patch/fileversion.txt", L"fileversion.txt"},
};

// The four local files as paths.
std::vector<std::filesystem::path> DirectoryPaths()
{
    std::vector<std::filesystem::path> paths;
    // Same order as kDirectoryFiles. The kept copy matches files by file name alone, so the local
    // file names must all differ.
    for (const DirectoryFile& file : kDirectoryFiles)
        paths.emplace_back(Vollum::ToUtf8(file.local));
    return paths;
}

// The pauses, in milliseconds, between cycles in which no tracker answered.
constexpr int kFirstPauseMs = 1000;
constexpr int kLongestPauseMs = 30000;

void SetStartButton(CKivoPatcherApp& app, ImageState imageState)
{
    // Without a main dialog the button state is not set.
    if (IDialogHooks* dialog = app.MainDialog())
        dialog->SetButtonState(ControlId::kNewsStart, imageState);
}

// One attempt with one tracker: deletes the four local files, then fetches them in order, stopping at
// the first failure. On failure `failed` names the remote file and `error` the reason.
bool FetchDirectory(const DownloadLocation& tracker, String& failed, String& error)
{
    // All four files are deleted before any is fetched, so that after a failed attempt no file of
    // an earlier fetch is left beside the new ones.
    for (const DirectoryFile& file : kDirectoryFiles)
        Vollum::Platform::DeleteFile(file.local);
    for (const DirectoryFile& file : kDirectoryFiles)
    {
        const String remote = file.remote ? String(file.remote) : tracker.file;
        // The transfer follows the tracker's type; every type other than HTTP and HTTPS goes by
        // FTP with the fixed account. FetchDirectoryFiles calls this only for the three known
        // types.
        const int fetched = tracker.type == kLocationHttp ? DownloadByHttp(tracker.ip, tracker.port, L"", L"",
                                                                           tracker.path, remote, file.local)
                            : tracker.type == kLocationHttps
                                ? DownloadByHttps(tracker.ip, tracker.port, tracker.path, remote, file.local)
                                : DownloadByFtp(tracker.ip, tracker.port, kFtpUser, kFtpPassword,
                                                tracker.path, remote, file.local);
        // A zero result means the fetch failed. The remaining files are not fetched, and the
        // caller moves on to the next tracker.
        if (!fetched)
        {
            failed = remote;
            error = LastDownloadError();
            return false;
        }
    }
    return true;
}
} // namespace

int CKivoPatcherApp::RetrieveDirectory()
{
    SetUiState(UiState::Directory);
    SetStartButton(*this, ImageState::Pressed);

    bool fetched = false;
    // With the debug UI setting on, nothing is fetched. The files already on disk are read as they
    // are, and the kept copy is not refreshed.
    if (m_configureApp.DebugUi() == 0)
        fetched = FetchDirectoryFiles();
    // Reads whatever files are on disk: freshly fetched, restored from the kept copy, or already
    // present. A failure shows the message and ends the process.
    if (!LoadDirectoryModel())
    {
        ShowMessage(Text("MSG_TRACKER_DOWNLOAD_FAILED"));
        EndProcess(0);
        return 0;
    }
    // A directory fetched whole is kept for a start at which no tracker answers.
    if (fetched && !KeepDirectoryFiles(DirectoryPaths(), kKeptDirectoryFolder, std::time(nullptr)))
        Log(2, L"CKivoPatcherApp::RetrieveDirectory Warning (4) [directory not kept]");

    SetUiState(UiState::Ready);
    SetStartButton(*this, ImageState::Auto);
    if (IDialogHooks* dialog = MainDialog())
        dialog->ShowPage();
    // Set last, after the model and the page are in place.
    m_directoryReady = 1;
    return 1;
}

bool CKivoPatcherApp::FetchDirectoryFiles()
{
    int pauseMs = kFirstPauseMs;
    int failedCycles = 0;
    // Leaves only on success, or when the kept copy is used; otherwise it keeps cycling through
    // the trackers.
    for (;;)
    {
        const DownloadLocation tracker = NextTracker();
        String failed;
        String error;
        bool fetched = false;
        // A tracker of unknown type is never contacted, but it is logged and counted like a failed
        // one.
        if (tracker.type == kLocationHttp || tracker.type == kLocationFtp || tracker.type == kLocationHttps)
            fetched = FetchDirectory(tracker, failed, error);
        else
            error = L"unknown transfer type, not contacted";
        if (fetched)
        {
            m_triedTrackers.clear();
            return true;
        }
        Log(2,
            L"CKivoPatcherApp::RetrieveDirectory Warning (1) [tracker failed] type=%d ip=%ls path=%ls "
            L"file=%ls failed=%ls error=%ls",
            tracker.type, tracker.ip.c(), tracker.path.c(), tracker.file.c(), failed.c(), error.c());
        // The cycle check compares m_triedTrackers with m_trackerList. This loop only clears
        // m_triedTrackers, on success and at each cycle end. With an empty tracker list the check
        // holds after every attempt.
        if (m_triedTrackers.size() >= m_trackerList.size())
        {
            // Every tracker failed in this cycle: pause before the next one, so that a list
            // without any reachable tracker never spins.
            m_triedTrackers.clear();
            // The kept copy is tried from the KeptDirectoryCycles-th failed cycle on, and again at
            // each later cycle while restoring fails. Returning false tells RetrieveDirectory that
            // nothing was fetched, so the restored copy is not kept again under a new time.
            if (++failedCycles >= m_configureApp.KeptDirectoryCycles() && UseKeptDirectory(failedCycles))
                return false;
            Log(2, L"CKivoPatcherApp::RetrieveDirectory Warning (2) [no tracker answered] wait=%d", pauseMs);
            if (IDialogHooks* dialog = MainDialog())
                dialog->TrackerCycleFailed(pauseMs);
            Seams().SleepMs(pauseMs);
            // Doubling gives 1000, 2000, 4000, 8000, 16000, then 30000 (32000 cut to 30000), where
            // it stays.
            pauseMs = std::min(pauseMs * 2, kLongestPauseMs);
        }
    }
}

bool CKivoPatcherApp::UseKeptDirectory(int failedCycles)
{
    std::string fetched;
    if (!RestoreKeptDirectory(DirectoryPaths(), kKeptDirectoryFolder, fetched))
        return false;
    // The kept time, already cut to printable ASCII, is read as UTF-8 for the log and the dialog.
    const String when = Vollum::FromUtf8(fetched);
    Log(2, L"CKivoPatcherApp::RetrieveDirectory Warning (3) [using kept directory] fetched=%ls cycles=%d",
        when.c(), failedCycles);
    if (IDialogHooks* dialog = MainDialog())
        dialog->KeptDirectoryUsed(when);
    return true;
}

bool CKivoPatcherApp::LoadDirectoryModel()
{
    Vollum::Diagnostics::Logger* logger = &AppLogger();
    auto serverList = std::make_shared<CConfigureServerList>(logger);
    auto zoneList = std::make_shared<CConfigureZoneList>(logger);
    auto version = std::make_shared<CConfigureVersion>(logger);
    // The && stops at the first reader that fails to load. Returning then leaves the previous
    // model untouched.
    if (!serverList->LoadConfigure() || !zoneList->LoadConfigure() || !version->LoadConfigure())
        return false;

    // The model, built aside and handed over at once.
    LinkZones(serverList->GetList(), zoneList->GetZones());
    auto zonePages = std::make_shared<CZonePageList>(m_zonePageCapacity);
    zonePages->Set(&zoneList->GetZones());
    auto ranked = std::make_shared<CRankedServerList>(m_rankedCapacity);
    ranked->BuildRankedList(serverList->GetList(), zoneList->GetZones());
    auto serverPages = std::make_shared<CServerPageList>(m_serverPageCapacity);
    std::shared_ptr<ZoneEntry> selectedZone;
    // Zone id 1 is selected first. Without it, the zone already held stays selected and the new
    // server page list stays empty.
    if (const ZoneEntry* first = zoneList->Find(1))
    {
        SetSelectedZone(selectedZone, *first);
        serverPages->Set(*selectedZone);
    }
    {
        // All members are replaced under the one lock, so a reader holding the mutex sees either
        // the whole old model or the whole new one.
        std::lock_guard lock(m_modelMutex);
        m_configureServerList = serverList;
        m_configureZoneList = zoneList;
        m_configureVersion = version;
        m_zonePageList = zonePages;
        m_rankedServerList = ranked;
        m_serverPageList = serverPages;
        if (selectedZone)
            m_selectedZone = selectedZone;
    }

    // The version labels follow the fresh "patch/fileversion.txt".
    SetVersionNames(version->GetMajors(), version->GetSuffixes());
    // Applied after the new version names, with the version number already held.
    SetLocalVersion(m_localVersion);
    return true;
}
