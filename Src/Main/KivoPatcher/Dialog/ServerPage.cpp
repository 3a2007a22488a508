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

constexpr int kEmpty = 4; // state value of a grid button without an entry
} // namespace

void CKivoPatcherDlg::PlaceGrids()
{
    const CConfigure& layout = m_host.Layout();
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
                const int position = static_cast<int>(r) * cols + static_cast<int>(c);
                if (position >= ControlId::kButtonsPerGrid)
                    continue; // a grid uses its first 20 positions
                const int n = (g - 1) * ControlId::kButtonsPerGrid + position;
                m_view.PlaceControl(ControlId::GridButtonId(n), grid.columns[c], grid.rows[r], w, h);
            }
    }
}

void CKivoPatcherDlg::LayoutLocked()
{
    const CConfigure& layout = m_host.Layout();
    const int selected = m_host.SelectedServer();
    int values[ControlId::kGridButtons];
    std::fill(std::begin(values), std::end(values), -1); // -1: beyond the grid's capacity, untouched

    auto fill = [this, &values](int n, const String& text, int imageState, int value)
    {
        m_view.SetControlText(ControlId::GridButtonId(n), text);
        m_view.SetImageState(ControlId::GridButtonId(n), imageState);
        values[n] = value;
    };

    // 1. Ranked servers.
    const auto c1 = static_cast<int>(layout.Grid(1).Capacity());
    const std::vector<ServerItem> ranked = m_host.RankedServers();
    for (int i = 0; i < c1; ++i)
    {
        if (i < static_cast<int>(ranked.size()))
        {
            const ServerItem& s = ranked[static_cast<std::size_t>(i)];
            const int image = s.status == 0 || s.id == selected ? kImagePressed : kImageAuto;
            fill(i, s.displayName, image, s.status);
        }
        else
            fill(i, L"", kImageAuto, kEmpty);
    }

    // 2. Zones of the current page.
    const auto c2 = static_cast<int>(layout.Grid(2).Capacity());
    const std::vector<ZoneItem> zones = m_host.ZonePage();
    ZoneItem selectedZone;
    const bool haveZone = m_host.SelectedZone(selectedZone);
    for (int i = 0; i < c2; ++i)
    {
        const int n = 20 + i;
        if (i < static_cast<int>(zones.size()))
        {
            const ZoneItem& z = zones[static_cast<std::size_t>(i)];
            const bool marked = haveZone && EqualsClassicNoCase(z.name, selectedZone.name);
            fill(n, z.name, marked ? kImagePressed : kImageAuto, 0);
        }
        else
            fill(n, L"", kImageAuto, kEmpty);
    }

    // 3. Servers of the current page.
    const auto c3 = static_cast<int>(layout.Grid(3).Capacity());
    const std::vector<ServerItem> servers = m_host.ServerPage();
    for (int i = 0; i < c3; ++i)
    {
        const int n = 40 + i;
        if (i < static_cast<int>(servers.size()))
        {
            const ServerItem& s = servers[static_cast<std::size_t>(i)];
            const int image = s.status == 0 || s.id == selected ? kImagePressed : kImageAuto;
            fill(n, s.name, image, s.status);
        }
        else
            fill(n, L"", kImageAuto, kEmpty);
    }

    // 4., 5. Images and visibility of every button within its grid's capacity.
    for (int n = 0; n < ControlId::kGridButtons; ++n)
    {
        const int v = values[n];
        if (v == -1)
            continue;
        const int id = ControlId::GridButtonId(n);
        if (n >= 20 && n < 40)
        {
            const auto& big = layout.m_bigImages;
            if (v >= 0 && v <= 2)
                m_view.LoadButtonImages(id, big[0], big[1], big[2]);
            else
                m_view.LoadButtonImages(id, big[2], big[2], big[2]);
        }
        else
        {
            const std::size_t state = v >= 1 && v <= 3 ? static_cast<std::size_t>(v - 1) : 3;
            const auto& small = layout.m_smallImages;
            m_view.LoadButtonImages(id, small[0][state], small[1][state], small[2][state]);
        }
        m_view.ShowControl(id, v != kEmpty);
    }

    // 6. Redraw all 60.
    for (int n = 0; n < ControlId::kGridButtons; ++n)
        m_view.RedrawControl(ControlId::GridButtonId(n));

    // 7., 8. The default button and the paging buttons.
    SetButtonState(ControlId::kDefaultServer, kImageAuto);
    m_view.SetImageState(ControlId::kZoneUp, m_host.ZoneHasPrevious() ? kImageAuto : kImagePressed);
    m_view.SetImageState(ControlId::kZoneDown, m_host.ZoneHasNext() ? kImageAuto : kImagePressed);
    m_view.SetImageState(ControlId::kServerUp, m_host.ServerHasPrevious() ? kImageAuto : kImagePressed);
    m_view.SetImageState(ControlId::kServerDown, m_host.ServerHasNext() ? kImageAuto : kImagePressed);
    for (int id : {ControlId::kZoneUp, ControlId::kZoneDown, ControlId::kServerUp, ControlId::kServerDown})
        m_view.RedrawControl(id);
}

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
    if (found != zone.serverIds.end())
    {
        m_host.ServerSelect(static_cast<int>(found - zone.serverIds.begin()));
        m_host.ServerGoToSelected();
    }
}

void CKivoPatcherDlg::OnGridButton(int n)
{
    std::lock_guard lock(m_pageMutex);
    if (n >= 0 && n < 20)
    {
        const std::vector<ServerItem> ranked = m_host.RankedServers();
        if (n >= static_cast<int>(ranked.size()))
            return;
        const ServerItem& entry = ranked[static_cast<std::size_t>(n)];
        m_host.SetSelectedServer(entry.id);
        ZoneItem zone;
        if (entry.zoneId == -1 || (m_host.SelectedZone(zone) && Contains(zone.serverIds, entry.id)))
        {
            LayoutLocked();
            return;
        }
        m_host.SetSelectedZone(entry.zoneId);
        TurnListsToSelection();
        LayoutLocked();
    }
    else if (n >= 20 && n < 40)
    {
        const std::vector<ZoneItem> page = m_host.ZonePage();
        const auto m = static_cast<std::size_t>(n - 20);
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
        LayoutLocked();
    }
    else if (n >= 40 && n < 60)
    {
        ServerItem entry;
        if (!m_host.ServerEntryOnPage(n - 40, entry))
            return;
        m_host.SetSelectedServer(entry.id);
        LayoutLocked();
    }
}

void CKivoPatcherDlg::OnDefaultServer()
{
    std::lock_guard lock(m_pageMutex);
    m_host.SetSelectedServer(-1);
    m_host.FindRememberedZone(m_host.LastZoneName());
    m_host.FindRememberedServer(m_host.LastServerName());
    ShowPageLocked();
    TurnListsToSelection();
    LayoutLocked();
}

void CKivoPatcherDlg::ChooseServer(int zoneId, int serverId)
{
    std::lock_guard lock(m_pageMutex);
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
    if (m_host.SelectedServer() != -1)
        return;
    m_host.FindRememberedServer(m_host.LastServerName());
    m_host.FindRememberedZone(m_host.LastZoneName());
    const int remembered = m_host.RememberedServer();
    const std::vector<ZoneItem> zones = m_host.Zones();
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
    if (std::any_of(zones.begin(), zones.end(), [&](const ZoneItem& z) { return z.id == rememberedZone; }))
        m_host.SetSelectedZone(rememberedZone);
    ZoneItem zone;
    if (m_host.SelectedZone(zone) && Contains(zone.serverIds, remembered))
        return;
    for (const ZoneItem& z : zones)
        if (Contains(z.serverIds, remembered))
        {
            m_host.SetSelectedZone(z.id);
            return;
        }
}
