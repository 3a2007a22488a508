#pragma once
// AppDialogHost: the main dialog's DialogHost over the application object. Shared values are the
// application's atomics; texts, layout, log, checks, workers and process seams are the application's
// own operations; the server page's model operations work on the application's directory readers,
// paged lists and selection.
//
// The model operations are called by the dialog under its page lock only, after the directory worker
// has handed the model over. The hand-over itself (the list objects and the selected zone) is read
// and written under the application's model lock; the lists are then used by one thread at a time.
#include "KivoPatcher/Dialog/DialogHost.h"

#include <memory>

class CKivoPatcherApp;
class CZonePageList;
class CServerPageList;
class CRankedServerList;
class CConfigureServerList;

class AppDialogHost : public DialogHost
{
public:
    explicit AppDialogHost(CKivoPatcherApp& app) : m_app(app) {}

    DialogPage CurrentPage() const override;
    void SetCurrentPage(DialogPage page) override;
    UiState GetUiState() const override;
    void SetUiState(UiState state) override;
    int SelectedServer() const override;
    void SetSelectedServer(int id) override;
    LaunchState GetLaunchState() const override;
    void SetLaunchState(LaunchState state) override;
    bool DirectoryReady() const override;
    std::uint32_t LocalVersion() const override;
    std::uint32_t ServerVersion() const override;
    Vollum::String LocalVersionLabel() const override;
    Vollum::String ServerVersionLabel() const override;
    std::uint32_t VersionCrcSetting() const override;
    std::uint32_t ServerVersionCrc() const override;
    bool DebugUi() const override;
    Vollum::String LastZoneName() const override;
    Vollum::String LastServerName() const override;
    ProgressValues Progress() const override;
    void RefreshCurrentBytes() override;

    Vollum::String Text(const char* key) const override;
    const CConfigure& Layout() const override;
    void Log(int level, const Vollum::String& line) override;
    Vollum::String ApplicationName() const override;

    bool CheckSingleInstance() override;
    bool CheckPatcherValid(Vollum::String& reason) override;
    int RetrieveDirectory() override;
    int PatchProcedure() override;
    int PatchAndLaunch() override;
    RepairOutcome Repair() override;
    void EndProcess(int code) override;
    void StopForExit() override;
    void SleepMs(int milliseconds) override;

    std::vector<ServerItem> RankedServers() const override;
    std::vector<ZoneItem> Zones() const override;
    bool Server(int id, ServerItem& server) const override;
    void SetSelectedZone(int zoneId) override;
    bool SelectedZone(ZoneItem& zone) const override;
    void FindRememberedServer(const Vollum::String& name) override;
    void FindRememberedZone(const Vollum::String& name) override;
    int RememberedServer() const override;
    int RememberedZone() const override;

    std::vector<ZoneItem> ZonePage() const override;
    bool ZoneHasPrevious() const override;
    bool ZoneHasNext() const override;
    void ZonePrevious() override;
    void ZoneNext() override;
    void ZoneSelectByName(const Vollum::String& name) override;
    void ZoneGoToSelected() override;

    void SetServerList(const std::vector<int>& serverIds) override;
    std::vector<ServerItem> ServerPage() const override;
    bool ServerEntryOnPage(int i, ServerItem& server) const override;
    void ServerSelect(int index) override;
    void ServerGoToSelected() override;
    bool ServerHasPrevious() const override;
    bool ServerHasNext() const override;
    void ServerPrevious() override;
    void ServerNext() override;

private:
    std::shared_ptr<CZonePageList> ZoneList() const;
    std::shared_ptr<CServerPageList> ServerList() const;
    std::shared_ptr<CRankedServerList> RankedList() const;
    std::shared_ptr<CConfigureServerList> Servers() const;

    CKivoPatcherApp& m_app;
};
