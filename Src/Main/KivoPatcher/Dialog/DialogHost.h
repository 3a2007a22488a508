#pragma once
// DialogHost: everything the main dialog's logic needs from the application object — the values it
// shares with the worker threads, the worker operations it starts, the server directory model that
// the server page pages through, the texts, the layout, the log and the process seams.
//
// The application implements it over its own members (AppDialogHost); tests implement it in memory.
// Getters and setters of shared values may be called from any thread (the implementation keeps them
// in atomics or under a lock). The directory model operations are called by the dialog under its
// own page lock only, never concurrently.
#include "KivoPatcher/App/AppStates.h"
#include "KivoPatcher/Dialog/DialogView.h"
#include "KivoPatcher/Repair/RepairOutcome.h"
#include "Vollum/System/String.h"

#include <cstdint>
#include <vector>

class CConfigure;

// A server as the server page shows it.
struct ServerItem
{
    int id = 0;
    Vollum::String name;
    int status = 0;  // 0: unavailable
    int zoneId = -1; // ranked list only: the zone of its first zone id, -1 none
    Vollum::String displayName;
};

// A zone and the ids of its servers, in the order they were added.
struct ZoneItem
{
    int id = 0;
    Vollum::String name;
    std::vector<int> serverIds;
};

// The byte counters of the package download.
struct ProgressValues
{
    std::uint32_t totalBytes = 0;
    std::uint32_t doneBytes = 0;
    std::uint32_t currentSize = 0;
    std::uint32_t currentBytes = 0;
};

class DialogHost
{
public:
    virtual ~DialogHost() = default;

    // --- Shared values (any thread) ----------------------------------------------------------------
    virtual DialogPage CurrentPage() const = 0;
    virtual void SetCurrentPage(DialogPage page) = 0;
    virtual UiState GetUiState() const = 0;
    virtual void SetUiState(UiState state) = 0;
    virtual int SelectedServer() const = 0;
    virtual void SetSelectedServer(int id) = 0;
    virtual LaunchState GetLaunchState() const = 0;
    virtual void SetLaunchState(LaunchState state) = 0;
    virtual bool DirectoryReady() const = 0;
    virtual std::uint32_t LocalVersion() const = 0;
    virtual std::uint32_t ServerVersion() const = 0;
    virtual Vollum::String LocalVersionLabel() const = 0;
    virtual Vollum::String ServerVersionLabel() const = 0;
    virtual std::uint32_t VersionCrcSetting() const = 0; // "versioncrc"
    virtual std::uint32_t ServerVersionCrc() const = 0;
    virtual bool DebugUi() const = 0; // "debug_ui"
    virtual Vollum::String LastZoneName() const = 0;
    virtual Vollum::String LastServerName() const = 0;
    virtual ProgressValues Progress() const = 0;
    // Sets the current file's byte count from the size of the package file being downloaded.
    virtual void RefreshCurrentBytes() = 0;

    // --- Texts, layout, log, names -----------------------------------------------------------------
    virtual Vollum::String Text(const char* key) const = 0;
    virtual const CConfigure& Layout() const = 0;
    virtual void Log(int level, const Vollum::String& line) = 0;
    // The default title of message boxes: the executable's file name without its extension.
    virtual Vollum::String ApplicationName() const = 0;

    // --- Checks and workers --------------------------------------------------------------------------
    // True when no other instance runs (and this one now holds the instance lock).
    virtual bool CheckSingleInstance() = 0;
    // True when patching may start; otherwise reason describes what is in the way.
    virtual bool CheckPatcherValid(Vollum::String& reason) = 0;
    // Worker bodies, each run on its own thread by the dialog.
    virtual int RetrieveDirectory() = 0;
    virtual int PatchProcedure() = 0;
    virtual int PatchAndLaunch() = 0;
    // The repair of the installation against the chosen server's manifest (Repair/RepairProcedure.h):
    // shows the box of a plan or manifest that could not be loaded itself; the outcome says the rest.
    virtual RepairOutcome Repair() = 0;
    // Ends the process with this code (flushing logs). Tests record the code instead; then it returns.
    virtual void EndProcess(int code) = 0;
    // Makes the process safe to end while the patch run goes on: transfers stop within about a second
    // (partial packages stay for the next start), an installation step under way runs to its end and
    // none begins after it. Returns once nothing is half-done.
    virtual void StopForExit() = 0;
    virtual void SleepMs(int milliseconds) = 0;

    // --- The server directory model (under the dialog's page lock) ---------------------------------
    virtual std::vector<ServerItem> RankedServers() const = 0;
    // All zones in ascending id order.
    virtual std::vector<ZoneItem> Zones() const = 0;
    virtual bool Server(int id, ServerItem& server) const = 0;

    virtual void SetSelectedZone(int zoneId) = 0; // copies that zone into the selected zone
    virtual bool SelectedZone(ZoneItem& zone) const = 0;
    virtual void FindRememberedServer(const Vollum::String& name) = 0;
    virtual void FindRememberedZone(const Vollum::String& name) = 0;
    virtual int RememberedServer() const = 0;
    virtual int RememberedZone() const = 0;

    // Paged zone list.
    virtual std::vector<ZoneItem> ZonePage() const = 0;
    virtual bool ZoneHasPrevious() const = 0;
    virtual bool ZoneHasNext() const = 0;
    virtual void ZonePrevious() = 0;
    virtual void ZoneNext() = 0;
    virtual void ZoneSelectByName(const Vollum::String& name) = 0;
    virtual void ZoneGoToSelected() = 0;

    // Paged server list (the servers of the selected zone).
    virtual void SetServerList(const std::vector<int>& serverIds) = 0;
    virtual std::vector<ServerItem> ServerPage() const = 0;
    virtual bool ServerEntryOnPage(int i, ServerItem& server) const = 0;
    virtual void ServerSelect(int index) = 0;
    virtual void ServerGoToSelected() = 0;
    virtual bool ServerHasPrevious() const = 0;
    virtual bool ServerHasNext() const = 0;
    virtual void ServerPrevious() = 0;
    virtual void ServerNext() = 0;
};
