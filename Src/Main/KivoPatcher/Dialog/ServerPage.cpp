// The server page of CKivoPatcherDlg: three grids of buttons (ranked servers, zones, servers of the
// selected zone), the paging buttons, the default button and the first selection.
#include "KivoPatcher/Dialog/ControlIds.h"
#include "KivoPatcher/Dialog/KivoPatcherDlg.h"
#include "KivoPatcher/Settings/Configure.h"

#include <algorithm>

using Vollum::String;

namespace
{
// Letters compared after lower-casing in the classic locale (ASCII letters only).
bool EqualsClassicNoCase(const String& a, const String& b)
{
    // Strings of different length never match; only A to Z are folded, and every other character
    // must be identical.
    if (a.size() != b.size())
        return false;
    auto lower = [](wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; };
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

bool Contains(const std::vector<int>& ids, int id)
{
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

constexpr int kEmpty = 4;           // value of a grid button without an entry
constexpr int kBeyondCapacity = -1; // value of a button past its grid's capacity (left untouched)

// What one grid button shows: its text, its image state and the value that chooses its pictures and
// visibility (a server's status, 0 for a zone, kEmpty without an entry).
struct GridEntry
{
    String text;
    ImageState image = ImageState::Auto;
    int value = kEmpty;
};

// A server's button: pressed when the server is unavailable or the selected one.
GridEntry ServerEntry(const ServerItem& server, const String& text, int selected)
{
    // The button's value is the server's status, which later picks its pictures; a status of 0
    // also presses the button.
    const bool pressed = server.status == 0 || server.id == selected;
    return GridEntry{text, pressed ? ImageState::Pressed : ImageState::Auto, server.status};
}

// Fills the first `capacity` buttons of the grid starting at button `first` from its entries, in
// order; buttons past the last entry are emptied. Records each button's value in values.
void FillGrid(DialogView& view, int first, std::size_t capacity, const std::vector<GridEntry>& entries,
              int* values)
{
    // The loop runs over the grid's capacity, not its entries, so entries past the capacity are
    // never shown and buttons past it keep the values the caller set.
    for (std::size_t i = 0; i < capacity; ++i)
    {
        const int n = first + static_cast<int>(i);
        // A default GridEntry has no text, Auto and kEmpty, which LoadGridPictures turns into a
        // hidden button.
        const GridEntry entry = i < entries.size() ? entries[i] : GridEntry{};
        view.SetControlText(ControlId::GridButtonId(n), entry.text);
        view.SetImageState(ControlId::GridButtonId(n), entry.image);
        values[n] = entry.value;
    }
}
} // namespace

void CKivoPatcherDlg::PlaceGrids()
{
    const CConfigure& layout = m_host.Layout();
    // Every grid button is shown first; LoadGridPictures later hides those without an entry.
    for (int n = 0; n < ControlId::kGridButtons; ++n)
        m_view.ShowControl(ControlId::GridButtonId(n), true);
    for (int g = 1; g <= 3; ++g)
    {
        const GridLayout& grid = layout.Grid(g);
        const bool big = grid.kind == GridKind::Big;
        const int w = big ? layout.m_bigW : layout.m_smallW;
        const int h = big ? layout.m_bigH : layout.m_smallH;
        const auto cols = static_cast<int>(grid.columns.size());
        for (std::size_t r = 0; r < grid.rows.size(); ++r)
            for (std::size_t c = 0; c < grid.columns.size(); ++c)
            {
                // Positions run row by row: with 4 columns, row 1 and column 2 give position 6,
                // which in grid 2 is button kButtonsPerGrid + 6.
                const int position = static_cast<int>(r) * cols + static_cast<int>(c);
                if (position >= ControlId::kButtonsPerGrid)
                    continue; // a grid uses its first kButtonsPerGrid positions
                const int n = (g - 1) * ControlId::kButtonsPerGrid + position;
                m_view.PlaceControl(ControlId::GridButtonId(n), grid.columns[c], grid.rows[r], w, h);
            }
    }
}

// Every shown caller holds m_pageMutex. Values start as kBeyondCapacity so that buttons no grid
// fills keep their pictures and visibility; the pictures depend on the values FillGrids records,
// so the two calls must run in this order.
void CKivoPatcherDlg::LayoutLocked()
{
    int values[ControlId::kGridButtons];
    std::fill(std::begin(values), std::end(values), kBeyondCapacity);
    FillGrids(values);
    LoadGridPictures(values);
    for (int n = 0; n < ControlId::kGridButtons; ++n)
        m_view.RedrawControl(ControlId::GridButtonId(n));
    SetPagingButtons();
}

void CKivoPatcherDlg::FillGrids(int* values)
{
    using namespace ControlId;
    const CConfigure& layout = m_host.Layout();
    // The selection is read once so that the ranked and server grids press the same server.
    const int selected = m_host.SelectedServer();

    std::vector<GridEntry> ranked;
    for (const ServerItem& s : m_host.RankedServers())
        ranked.push_back(ServerEntry(s, s.displayName, selected));
    FillGrid(m_view, kRankedGridFirst, layout.Grid(1).Capacity(), ranked, values);

    const std::vector<ZoneItem> zonePage = m_host.ZonePage();
    ZoneItem selectedZone;
    const bool haveZone = m_host.SelectedZone(selectedZone);
    std::vector<GridEntry> zones;
    for (const ZoneItem& z : zonePage)
    {
        // A zone is marked by a case-insensitive name match rather than by id; its value is always
        // 0.
        const bool marked = haveZone && EqualsClassicNoCase(z.name, selectedZone.name);
        zones.push_back(GridEntry{z.name, marked ? ImageState::Pressed : ImageState::Auto, 0});
    }
    FillGrid(m_view, kZoneGridFirst, layout.Grid(2).Capacity(), zones, values);

    std::vector<GridEntry> servers;
    // The ranked grid shows displayName, while this grid shows the plain name.
    for (const ServerItem& s : m_host.ServerPage())
        servers.push_back(ServerEntry(s, s.name, selected));
    FillGrid(m_view, kServerGridFirst, layout.Grid(3).Capacity(), servers, values);
}

void CKivoPatcherDlg::LoadGridPictures(const int* values)
{
    const CConfigure& layout = m_host.Layout();
    for (int n = 0; n < ControlId::kGridButtons; ++n)
    {
        const int v = values[n];
        if (v == kBeyondCapacity)
            continue;
        const int id = ControlId::GridButtonId(n);
        // Zone buttons use the three big images: values 0 to 2 get them in order, and any other
        // value (kEmpty) gets the third image in all three places.
        if (n >= ControlId::kZoneGridFirst && n < ControlId::kServerGridFirst)
        {
            const auto& big = layout.m_bigImages;
            if (v >= 0 && v <= 2)
                m_view.LoadButtonImages(id, big[0], big[1], big[2]);
            else
                m_view.LoadButtonImages(id, big[2], big[2], big[2]);
        }
        else
        {
            // Other buttons pick a column of the small images by status: 1 to 3 give columns 0 to
            // 2, so status 2 uses column 1, while an unavailable server (0) or an empty button
            // (kEmpty) gets column 3.
            const std::size_t state = v >= 1 && v <= 3 ? static_cast<std::size_t>(v - 1) : 3;
            const auto& small = layout.m_smallImages;
            m_view.LoadButtonImages(id, small[0][state], small[1][state], small[2][state]);
        }
        m_view.ShowControl(id, v != kEmpty);
    }
}

void CKivoPatcherDlg::SetPagingButtons()
{
    // A pressed image marks a paging direction that has nothing further to show.
    auto pressedUnless = [](bool can) { return can ? ImageState::Auto : ImageState::Pressed; };
    // The default button goes through SetButtonState, which redraws it itself; the four paging
    // buttons are redrawn together below.
    SetButtonState(ControlId::kDefaultServer, ImageState::Auto);
    m_view.SetImageState(ControlId::kZoneUp, pressedUnless(m_host.ZoneHasPrevious()));
    m_view.SetImageState(ControlId::kZoneDown, pressedUnless(m_host.ZoneHasNext()));
    m_view.SetImageState(ControlId::kServerUp, pressedUnless(m_host.ServerHasPrevious()));
    m_view.SetImageState(ControlId::kServerDown, pressedUnless(m_host.ServerHasNext()));
    for (int id : {ControlId::kZoneUp, ControlId::kZoneDown, ControlId::kServerUp, ControlId::kServerDown})
        m_view.RedrawControl(id);
}

// Brings both lists to the selection: the zone list pages to the selected zone and the server list
// holds that zone's servers. Without a selected zone, the server list is emptied.
void CKivoPatcherDlg::TurnListsToSelection()
{
    ZoneItem zone;
    if (!m_host.SelectedZone(zone))
    {
        m_host.SetServerList({});
        return;
    }
    m_host.ZoneSelectByName(zone.name);
    m_host.ZoneGoToSelected();
    m_host.SetServerList(zone.serverIds);
    // The selected server's index within the zone's servers, so that its page is shown.
    const auto found = std::find(zone.serverIds.begin(), zone.serverIds.end(), m_host.SelectedServer());
    // If the selected server is not in the zone, the server list's paging stays where
    // SetServerList left it.
    if (found != zone.serverIds.end())
    {
        m_host.ServerSelect(static_cast<int>(found - zone.serverIds.begin()));
        m_host.ServerGoToSelected();
    }
}

// n counts across all three grids; each branch maps it to its own grid and ignores buttons without
// an entry.
void CKivoPatcherDlg::OnGridButton(int n)
{
    std::lock_guard lock(m_pageMutex);
    if (n >= ControlId::kRankedGridFirst && n < ControlId::kZoneGridFirst)
    {
        const std::vector<ServerItem> ranked = m_host.RankedServers();
        if (n >= static_cast<int>(ranked.size()))
            return;
        const ServerItem& entry = ranked[static_cast<std::size_t>(n)];
        m_host.SetSelectedServer(entry.id);
        ZoneItem zone;
        // A ranked server without a zone (-1), or one already in the selected zone, only needs a
        // new layout; otherwise its zone becomes selected and both lists are rebuilt around it.
        if (entry.zoneId == -1 || (m_host.SelectedZone(zone) && Contains(zone.serverIds, entry.id)))
        {
            LayoutLocked();
            return;
        }
        m_host.SetSelectedZone(entry.zoneId);
        TurnListsToSelection();
        LayoutLocked();
    }
    else if (n >= ControlId::kZoneGridFirst && n < ControlId::kServerGridFirst)
    {
        const std::vector<ZoneItem> page = m_host.ZonePage();
        const auto m = static_cast<std::size_t>(n - ControlId::kZoneGridFirst);
        // m is the position within the zone page shown now; the new zone's first server becomes
        // the selected position in the server list, without changing the selected server.
        if (m < page.size())
        {
            m_host.SetSelectedZone(page[m].id);
            ZoneItem zone;
            if (m_host.SelectedZone(zone))
            {
                m_host.SetServerList(zone.serverIds);
                m_host.ServerSelect(0);
                m_host.ServerGoToSelected();
            }
        }
        // A click past the zone page's entries still lays the page out.
        LayoutLocked();
    }
    else if (n >= ControlId::kServerGridFirst && n < ControlId::kGridButtons)
    {
        ServerItem entry;
        // ServerEntryOnPage takes the position within the server grid; false means the button has
        // no server.
        if (!m_host.ServerEntryOnPage(n - ControlId::kServerGridFirst, entry))
            return;
        m_host.SetSelectedServer(entry.id);
        LayoutLocked();
    }
}

void CKivoPatcherDlg::OnDefaultServer()
{
    std::lock_guard lock(m_pageMutex);
    // Clearing the selection to -1 lets ShowPageLocked choose again from the remembered zone and
    // server names.
    m_host.SetSelectedServer(-1);
    m_host.FindRememberedZone(m_host.LastZoneName());
    m_host.FindRememberedServer(m_host.LastServerName());
    // ShowPageLocked is called directly because this function already holds m_pageMutex, which is
    // not recursive.
    ShowPageLocked();
    TurnListsToSelection();
    LayoutLocked();
}

void CKivoPatcherDlg::ChooseServer(int zoneId, int serverId)
{
    std::lock_guard lock(m_pageMutex);
    // No check is made here that the server belongs to the zone; TurnListsToSelection then pages
    // the server list to it only if it does.
    m_host.SetSelectedServer(serverId);
    m_host.SetSelectedZone(zoneId);
    TurnListsToSelection();
    LayoutLocked();
}

void CKivoPatcherDlg::OnPaging(int id)
{
    std::lock_guard lock(m_pageMutex);
    switch (id)
    {
    case ControlId::kServerUp:
        m_host.ServerPrevious();
        break;
    case ControlId::kServerDown:
        m_host.ServerNext();
        break;
    case ControlId::kZoneUp:
        m_host.ZonePrevious();
        break;
    case ControlId::kZoneDown:
        m_host.ZoneNext();
        break;
    default:
        // Unknown ids return before the layout, so nothing is redrawn.
        return;
    }
    LayoutLocked();
}

void CKivoPatcherDlg::ShowPage()
{
    std::lock_guard lock(m_pageMutex);
    ShowPageLocked();
}

void CKivoPatcherDlg::ShowPageLocked()
{
    // A server already chosen is kept, so a late call from the directory worker never overrides a
    // choice made by clicks.
    if (m_host.SelectedServer() != -1)
        return;
    m_host.FindRememberedServer(m_host.LastServerName());
    m_host.FindRememberedZone(m_host.LastZoneName());
    const int remembered = m_host.RememberedServer();
    const std::vector<ZoneItem> zones = m_host.Zones();
    // Without a remembered server, the first zone and its first server are chosen; an empty zone
    // list logs a warning at level 2 and leaves nothing selected.
    if (remembered == -1)
    {
        if (zones.empty())
        {
            m_host.Log(2, L"CKivoPatcherDlg::ShowPage Warning (1) [zonelist null or empty]");
            return;
        }
        m_host.SetSelectedZone(zones.front().id);
        if (!zones.front().serverIds.empty())
            m_host.SetSelectedServer(zones.front().serverIds.front());
        return;
    }
    m_host.SetSelectedServer(remembered);
    const int rememberedZone = m_host.RememberedZone();
    // The remembered zone is taken only if it is in the current zone list; otherwise the earlier
    // selected zone stays.
    if (std::any_of(zones.begin(), zones.end(), [&](const ZoneItem& z) { return z.id == rememberedZone; }))
        m_host.SetSelectedZone(rememberedZone);
    ZoneItem zone;
    // If the selected zone lacks the server, the first zone holding it is selected; when none
    // does, the zone is left as it is.
    if (m_host.SelectedZone(zone) && Contains(zone.serverIds, remembered))
        return;
    for (const ZoneItem& z : zones)
        if (Contains(z.serverIds, remembered))
        {
            m_host.SetSelectedZone(z.id);
            return;
        }
}
