/*
 * Exposes the application object to the dialog. Page, UI and launch state are forwarded to m_app,
 * counters and selections are read from its atomics, and the directory model's servers and zones
 * are turned into ServerItem and ZoneItem values. The model's lists are shared pointers that each
 * accessor copies under m_app.m_modelMutex. The methods then use them without the lock, and each
 * accessor call reads the pointer afresh. Methods that need a list do nothing, or answer empty or
 * false, while that list is null.
 */
#include "KivoPatcher/App/AppDialogHost.h"

#include "KivoPatcher/Repair/RepairProcedure.h"

#include "KivoPatcher/App/KivoPatcherApp.h"
#include "KivoPatcher/Directory/ServerDirectory.h"
#include "Vollum/Platform/FileSystem.h"

using Vollum::String;

namespace
{
// Copies the id, name, status, zone id and display name.
ServerItem ToItem(const ServerEntry& s)
{
    return ServerItem{s.id, s.name, s.status, s.zoneId, s.displayName};
}

// The server ids follow the zone's own order; null entries are skipped.
ZoneItem ToItem(std::int32_t id, const ZoneEntry& z)
{
    ZoneItem item{id, z.name, {}};
    for (const ServerEntry* s : z.servers)
        if (s != nullptr)
            item.serverIds.push_back(s->id);
    return item;
}
} // namespace

// The model's parts as the directory worker handed them over (read under the application's lock).
std::shared_ptr<CZonePageList> AppDialogHost::ZoneList() const
{
    // Only the pointer copy is locked; the returned shared_ptr keeps the list alive while the
    // caller uses it.
    std::lock_guard lock(m_app.m_modelMutex);
    return m_app.m_zonePageList;
}
std::shared_ptr<CServerPageList> AppDialogHost::ServerList() const
{
    std::lock_guard lock(m_app.m_modelMutex);
    return m_app.m_serverPageList;
}
std::shared_ptr<CRankedServerList> AppDialogHost::RankedList() const
{
    std::lock_guard lock(m_app.m_modelMutex);
    return m_app.m_rankedServerList;
}
std::shared_ptr<CConfigureServerList> AppDialogHost::Servers() const
{
    std::lock_guard lock(m_app.m_modelMutex);
    return m_app.m_configureServerList;
}

DialogPage AppDialogHost::CurrentPage() const
{
    return m_app.GetCurrentPage();
}
void AppDialogHost::SetCurrentPage(DialogPage page)
{
    m_app.SetCurrentPage(page);
}
UiState AppDialogHost::GetUiState() const
{
    return m_app.GetUiState();
}
void AppDialogHost::SetUiState(UiState state)
{
    m_app.SetUiState(state);
}
int AppDialogHost::SelectedServer() const
{
    return m_app.m_selectedServer.load();
}
void AppDialogHost::SetSelectedServer(int id)
{
    m_app.m_selectedServer.store(id);
}
LaunchState AppDialogHost::GetLaunchState() const
{
    return m_app.GetLaunchState();
}
void AppDialogHost::SetLaunchState(LaunchState state)
{
    m_app.SetLaunchState(state);
}
bool AppDialogHost::DirectoryReady() const
{
    // The flag is an integer, and any nonzero value means ready.
    return m_app.m_directoryReady.load() != 0;
}
std::uint32_t AppDialogHost::LocalVersion() const
{
    return m_app.m_localVersion.load();
}
std::uint32_t AppDialogHost::ServerVersion() const
{
    return m_app.m_serverVersion.load();
}
String AppDialogHost::LocalVersionLabel() const
{
    return m_app.LocalVersionLabel();
}
String AppDialogHost::ServerVersionLabel() const
{
    return m_app.ServerVersionLabel();
}
std::uint32_t AppDialogHost::VersionCrcSetting() const
{
    return m_app.m_configureApp.VersionCRC();
}
std::uint32_t AppDialogHost::ServerVersionCrc() const
{
    return m_app.m_serverVersionCRC.load();
}
bool AppDialogHost::DebugUi() const
{
    return m_app.m_configureApp.DebugUi() != 0;
}
String AppDialogHost::LastZoneName() const
{
    return m_app.m_configureApp.LastZoneName();
}
String AppDialogHost::LastServerName() const
{
    return m_app.m_configureApp.LastServerName();
}

ProgressValues AppDialogHost::Progress() const
{
    // Each counter is loaded on its own, so the four values may come from different moments.
    const PatchProgress& p = m_app.m_patchProgress;
    return ProgressValues{p.totalBytes.load(), p.doneBytes.load(), p.currentSize.load(),
                          p.currentBytes.load()};
}

void AppDialogHost::RefreshCurrentBytes()
{
    // The current file's size on disk becomes currentBytes. With no current path, or a negative
    // size from GetFileSize, the stored value is kept.
    const String path = m_app.m_patchProgress.CurrentPath();
    if (path.empty())
        return;
    const std::int64_t size = Vollum::Platform::GetFileSize(path);
    if (size >= 0)
        m_app.m_patchProgress.currentBytes.store(static_cast<std::uint32_t>(size));
}

String AppDialogHost::Text(const char* key) const
{
    return m_app.Text(key);
}
const CConfigure& AppDialogHost::Layout() const
{
    return m_app.m_configure;
}
void AppDialogHost::Log(int level, const String& line)
{
    // The line goes through a "%ls" format, so any percent signs in it are printed as they are.
    m_app.Log(level, L"%ls", line.c_str());
}
String AppDialogHost::ApplicationName() const
{
    return m_app.ApplicationName();
}

bool AppDialogHost::CheckSingleInstance()
{
    // The application answers 1 for success; any other value gives false.
    return m_app.CheckSingleInstance(m_app.ExecutableFileName()) == 1;
}
bool AppDialogHost::CheckPatcherValid(String& reason)
{
    return m_app.CheckPatcherValid(reason) == 1;
}
int AppDialogHost::RetrieveDirectory()
{
    return m_app.RetrieveDirectory();
}
int AppDialogHost::PatchProcedure()
{
    return m_app.PatchProcedure();
}
RepairOutcome AppDialogHost::Repair()
{
    // Runs a new RepairProcedure on the application for the server id that is selected at this
    // moment.
    return Repair::RepairProcedure(m_app).Run(m_app.m_selectedServer.load());
}

int AppDialogHost::PatchAndLaunch()
{
    // The result is always 1, whatever PatchAndLaunch does.
    m_app.PatchAndLaunch();
    return 1;
}
void AppDialogHost::EndProcess(int code)
{
    m_app.EndProcess(code);
}
void AppDialogHost::StopForExit()
{
    m_app.StopForExit();
}
void AppDialogHost::SleepMs(int milliseconds)
{
    // Waits through the application's Seams() rather than sleeping directly.
    m_app.Seams().SleepMs(milliseconds);
}

// --- The directory model ---------------------------------------------------------------------------

std::vector<ServerItem> AppDialogHost::RankedServers() const
{
    std::vector<ServerItem> out;
    // Empty while the ranked list is not set.
    if (RankedList())
        for (const ServerEntry& s : RankedList()->GetServers())
            out.push_back(ToItem(s));
    return out;
}

std::vector<ZoneItem> AppDialogHost::Zones() const
{
    std::vector<ZoneItem> out;
    if (ZoneList())
        for (const auto& [id, zone] : ZoneList()->GetZones())
            out.push_back(ToItem(id, zone));
    return out;
}

bool AppDialogHost::Server(int id, ServerItem& server) const
{
    // False, with server left untouched, when there is no server list or no server with that id.
    if (!Servers())
        return false;
    const ServerEntry* entry = Servers()->Find(id);
    if (entry == nullptr)
        return false;
    server = ToItem(*entry);
    return true;
}

void AppDialogHost::SetSelectedZone(int zoneId)
{
    if (!ZoneList())
        return;
    // A zone id that is not in the list is ignored; the lock is taken only to store the selection.
    const ZoneMap& zones = ZoneList()->GetZones();
    const auto found = zones.find(zoneId);
    if (found != zones.end())
    {
        std::lock_guard lock(m_app.m_modelMutex);
        ::SetSelectedZone(m_app.m_selectedZone, found->second);
    }
}

bool AppDialogHost::SelectedZone(ZoneItem& zone) const
{
    std::shared_ptr<ZoneEntry> selected;
    {
        // The pointer is copied under the lock and read after the lock is released.
        std::lock_guard lock(m_app.m_modelMutex);
        selected = m_app.m_selectedZone;
    }
    if (!selected)
        return false;
    // The selected zone is a copy: its id is the one of the zone of that name in the directory.
    int id = -1;
    // Looked up by name, taking the first match in the map's order; -1 when no zone has that name
    // or there is no zone list.
    if (ZoneList())
        for (const auto& [zoneId, z] : ZoneList()->GetZones())
            if (z.name == selected->name)
            {
                id = zoneId;
                break;
            }
    zone = ToItem(id, *selected);
    return true;
}

void AppDialogHost::FindRememberedServer(const String& name)
{
    // The currently remembered id is passed along with the list and the name, and the answer
    // replaces it.
    if (Servers())
        m_app.m_rememberedServer.store(
            ::FindRememberedServer(Servers()->GetList(), name, m_app.m_rememberedServer.load()));
}

void AppDialogHost::FindRememberedZone(const String& name)
{
    if (ZoneList())
        m_app.m_rememberedZone.store(
            ::FindRememberedZone(ZoneList()->GetZones(), name, m_app.m_rememberedZone.load()));
}

int AppDialogHost::RememberedServer() const
{
    return m_app.m_rememberedServer.load();
}
int AppDialogHost::RememberedZone() const
{
    return m_app.m_rememberedZone.load();
}

std::vector<ZoneItem> AppDialogHost::ZonePage() const
{
    std::vector<ZoneItem> out;
    ZoneMap page;
    // Empty when there is no zone list or GetCurrentPage answers false.
    if (ZoneList() && ZoneList()->GetCurrentPage(page))
        for (const auto& [id, zone] : page)
            out.push_back(ToItem(id, zone));
    return out;
}

bool AppDialogHost::ZoneHasPrevious() const
{
    return ZoneList() && ZoneList()->HasPreviousPage();
}
bool AppDialogHost::ZoneHasNext() const
{
    return ZoneList() && ZoneList()->HasNextPage();
}
void AppDialogHost::ZonePrevious()
{
    if (ZoneList())
        ZoneList()->PreviousPage();
}
void AppDialogHost::ZoneNext()
{
    if (ZoneList())
        ZoneList()->NextPage();
}
void AppDialogHost::ZoneSelectByName(const String& name)
{
    if (!ZoneList())
        return;
    // A probe carrying only the name, for SelectByName to match.
    ZoneEntry probe;
    probe.name = name;
    ZoneList()->SelectByName(probe);
}
void AppDialogHost::ZoneGoToSelected()
{
    if (ZoneList())
        ZoneList()->GoToSelected();
}

void AppDialogHost::SetServerList(const std::vector<int>& serverIds)
{
    if (!ServerList())
        return;
    // Entries are copied in the order of serverIds, and ids the full list lacks are dropped.
    // Without a full list, the page list is cleared and set empty.
    Vollum::Vector<ServerEntry> servers;
    if (Servers())
        for (int id : serverIds)
            if (const ServerEntry* entry = Servers()->Find(id))
                servers.push_back(*entry);
    ServerList()->Clear();
    ServerList()->Set(&servers);
}

std::vector<ServerItem> AppDialogHost::ServerPage() const
{
    std::vector<ServerItem> out;
    Vollum::Vector<ServerEntry> page;
    if (ServerList() && ServerList()->GetCurrentPage(page))
        for (const ServerEntry& s : page)
            out.push_back(ToItem(s));
    return out;
}

bool AppDialogHost::ServerEntryOnPage(int i, ServerItem& server) const
{
    ServerEntry entry;
    // A negative index is refused before it is turned unsigned.
    if (i < 0 || !ServerList() || !ServerList()->GetEntryOnPage(static_cast<std::uint32_t>(i), entry))
        return false;
    server = ToItem(entry);
    return true;
}

void AppDialogHost::ServerSelect(int index)
{
    if (ServerList())
        ServerList()->Select(index);
}
void AppDialogHost::ServerGoToSelected()
{
    if (ServerList())
        ServerList()->GoToSelected();
}
bool AppDialogHost::ServerHasPrevious() const
{
    return ServerList() && ServerList()->HasPreviousPage();
}
bool AppDialogHost::ServerHasNext() const
{
    return ServerList() && ServerList()->HasNextPage();
}
void AppDialogHost::ServerPrevious()
{
    if (ServerList())
        ServerList()->PreviousPage();
}
void AppDialogHost::ServerNext()
{
    if (ServerList())
        ServerList()->NextPage();
}
