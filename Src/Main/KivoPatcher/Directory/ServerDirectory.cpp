/*
 * Builds and pages the server directory model. LinkZones first stores, in each zone, pointers to
 * the entries of the server list. CZonePageList::Set then copies those pointers, and
 * CServerPageList::Set(zone) reads through them, so the server list must stay alive as long as
 * these lists are used. Both page lists count their pages with PageCount and turn pages through
 * TurnBack and TurnForward. CRankedServerList sorts copies of all servers by rank and names each
 * one after its first zone.
 */
#include "KivoPatcher/Directory/ServerDirectory.h"

#include <algorithm>
#include <utility>

using Vollum::String;
using Vollum::Vector;

namespace
{
// Whether `page` is one of the pages of a list.
bool IsPage(std::uint64_t page, std::size_t size, std::uint32_t capacity)
{
    return page < PageCount(size, capacity);
}

// Page turning of the paged lists: 1 when there is a page after `page` (or the page was turned).
int HasPageAfter(std::uint32_t page, std::size_t size, std::uint32_t capacity)
{
    // The page number is widened to 64 bits so that page 0xffffffff plus 1 cannot wrap. Example:
    // size 10, capacity 4 gives 3 pages, so page 1 has one after it and page 2 has none.
    return capacity > 0 && size > 0 && std::uint64_t{page} + 1 < PageCount(size, capacity) ? 1 : 0;
}

int TurnBack(std::uint32_t& page)
{
    if (page == 0)
        return 0;
    --page;
    return 1;
}

int TurnForward(std::uint32_t& page, std::size_t size, std::uint32_t capacity)
{
    if (!HasPageAfter(page, size, capacity))
        return 0;
    ++page;
    return 1;
}

// Whether entry a goes after entry b in the ranked order.
bool RanksBelow(const ServerEntry& a, const ServerEntry& b)
{
    // Compared unsigned, a rank of -1 is 0xffffffff and beats every other rank; equal ranks are
    // decided by id, also unsigned.
    const auto rankA = static_cast<std::uint32_t>(a.rank);
    const auto rankB = static_cast<std::uint32_t>(b.rank);
    return rankA < rankB ||
           (rankA == rankB && static_cast<std::uint32_t>(a.id) < static_cast<std::uint32_t>(b.id));
}
} // namespace

std::uint32_t PageCount(std::size_t size, std::uint32_t capacity)
{
    if (size == 0 || capacity == 0)
        return 0;
    // Example: 10 entries at 4 per page give (10 - 1) / 4 + 1 = 3 pages. The form avoids the
    // overflow that size + capacity - 1 could cause.
    return static_cast<std::uint32_t>((size - 1) / capacity + 1);
}

void LinkZones(const Vector<ServerEntry>& servers, ZoneMap& zones)
{
    for (const ServerEntry& server : servers)
        for (std::int32_t zoneId : server.zones)
        {
            const auto zone = zones.find(zoneId);
            if (zone == zones.end())
                continue;
            auto& linked = zone->second.servers;
            // A server that lists the same zone id twice is added to that zone only once. The
            // stored pointer is to the caller's entry, not to a copy.
            if (std::find(linked.begin(), linked.end(), &server) == linked.end())
                linked.push_back(&server);
        }
}

// --- CZonePageList -------------------------------------------------------------------------------

int CZonePageList::Set(const ZoneMap* zones)
{
    if (!zones)
        return 0;
    m_zones = *zones;
    return 1;
}

void CZonePageList::Clear()
{
    m_zones.clear();
    m_page = 0;
    m_selectedZoneId = 0;
    m_moved = 1;
}

int CZonePageList::GetCurrentPage(ZoneMap& page) const
{
    page.clear();
    if (m_capacity == 0 || m_zones.empty())
        return 0;
    // The map has no index, so the page is found by counting entries in map order. Example: page 1
    // with capacity 4 takes positions 4 to 7.
    const std::uint64_t first = std::uint64_t{m_page} * m_capacity;
    const std::uint64_t end = first + m_capacity;
    std::uint64_t position = 0;
    for (const auto& entry : m_zones)
    {
        if (position >= end)
            break;
        if (position >= first)
            page.insert(entry);
        ++position;
    }
    return 1;
}

int CZonePageList::HasPreviousPage() const
{
    return m_page != 0 ? 1 : 0;
}

int CZonePageList::PreviousPage()
{
    return TurnBack(m_page);
}

int CZonePageList::HasNextPage() const
{
    return HasPageAfter(m_page, m_zones.size(), m_capacity);
}

int CZonePageList::NextPage()
{
    return TurnForward(m_page, m_zones.size(), m_capacity);
}

int CZonePageList::SelectByName(const ZoneEntry& zone)
{
    for (const auto& [id, entry] : m_zones)
        if (entry.name == zone.name)
        {
            m_selectedZoneId = id;
            return 1;
        }
    return 0;
}

int CZonePageList::GoToSelected()
{
    std::uint64_t position = 0;
    for (const auto& entry : m_zones)
    {
        if (entry.first == m_selectedZoneId)
        {
            // For an id that is found, the position is below the size, so its page is always one
            // of the list's pages.
            if (m_capacity == 0 || !IsPage(position / m_capacity, m_zones.size(), m_capacity))
                return 0;
            m_page = static_cast<std::uint32_t>(position / m_capacity);
            m_moved = 1;
            return 1;
        }
        ++position;
    }
    return 0;
}

// --- CServerPageList -----------------------------------------------------------------------------

int CServerPageList::Set(const Vector<ServerEntry>* servers)
{
    if (!servers)
        return 0;
    m_servers = *servers;
    return 1;
}

int CServerPageList::Set(const ZoneEntry& zone)
{
    m_servers.clear();
    m_servers.reserve(zone.servers.size());
    // Dereferences the zone's server pointers; these must still point into the list that was
    // linked by LinkZones.
    for (const ServerEntry* server : zone.servers)
        m_servers.push_back(*server);
    return 1;
}

void CServerPageList::Clear()
{
    m_servers.clear();
    m_page = 0;
    m_selectedIndex = -1;
    m_moved = 1;
}

int CServerPageList::GetCurrentPage(Vector<ServerEntry>& page) const
{
    page.clear();
    if (m_capacity == 0 || m_servers.empty())
        return 0;
    const std::uint64_t first = std::uint64_t{m_page} * m_capacity;
    for (std::uint64_t i = first; i < first + m_capacity && i < m_servers.size(); ++i)
        page.push_back(m_servers[static_cast<std::size_t>(i)]);
    return 1;
}

int CServerPageList::GetEntryOnPage(std::uint32_t i, ServerEntry& server) const
{
    // Computed in 64 bits, so a large page times the capacity cannot wrap. The index is checked
    // only against the whole list, not against the end of the page.
    const std::uint64_t index = std::uint64_t{i} + std::uint64_t{m_capacity} * m_page;
    if (index >= m_servers.size())
        return 0;
    server = m_servers[static_cast<std::size_t>(index)];
    return 1;
}

int CServerPageList::Select(std::int32_t i)
{
    // The unsigned cast makes every negative i too large, so -1 is rejected like an index past the
    // end.
    if (static_cast<std::uint32_t>(i) >= m_servers.size())
        return 0;
    m_selectedIndex = i;
    return 1;
}

int CServerPageList::HasPreviousPage() const
{
    return m_page != 0 ? 1 : 0;
}

int CServerPageList::PreviousPage()
{
    return TurnBack(m_page);
}

int CServerPageList::HasNextPage() const
{
    return HasPageAfter(m_page, m_servers.size(), m_capacity);
}

int CServerPageList::NextPage()
{
    return TurnForward(m_page, m_servers.size(), m_capacity);
}

int CServerPageList::GoToSelected()
{
    if (m_capacity == 0)
        return 0;
    // With nothing selected (-1), the index becomes 0xffffffff. At capacity 8 that is page
    // 536870911, which is never a page of a real list, so 0 is returned.
    const std::uint32_t page = static_cast<std::uint32_t>(m_selectedIndex) / m_capacity;
    if (!IsPage(page, m_servers.size(), m_capacity))
        return 0;
    m_page = page;
    m_moved = 1;
    return 1;
}

// --- CRankedServerList ---------------------------------------------------------------------------

void CRankedServerList::BuildRankedList(const Vector<ServerEntry>& servers, const ZoneMap& zones)
{
    // For each i, any later entry that ranks above it is swapped in, so position i ends with the
    // highest of the rest. Ranks 3, -1, 5 end as -1, 5, 3.
    Vector<ServerEntry> sorted = servers;
    // A simple exchange sort: the lists are short, and equal keys keep a fixed, known order.
    for (std::size_t i = 0; i < sorted.size(); ++i)
        for (std::size_t j = i + 1; j < sorted.size(); ++j)
            if (RanksBelow(sorted[i], sorted[j]))
                std::swap(sorted[i], sorted[j]);

    m_servers.clear();
    // The cut comes before rank 0 is dropped. Rank 0 sorts last, so dropping it only shortens the
    // list: with capacity 3 and ranks 5, 0, 0, one entry is kept.
    const std::size_t taken = std::min<std::size_t>(m_capacity, sorted.size());
    for (std::size_t i = 0; i < taken; ++i)
        if (sorted[i].rank != 0)
            m_servers.push_back(std::move(sorted[i]));

    for (ServerEntry& server : m_servers)
    {
        // Only the first zone id is looked up, and a server without zone ids gets zone -1.
        const auto zone = server.zones.empty() ? zones.end() : zones.find(server.zones.front());
        if (zone != zones.end())
        {
            server.zoneId = zone->first;
            // Example: zone "East" and server "Ash" show as "East-Ash".
            server.displayName = Vollum::Format(L"%ls-%ls", zone->second.name.c(), server.name.c());
        }
        else
        {
            server.zoneId = -1;
            server.displayName = server.name;
        }
    }
}

int CRankedServerList::GetEntry(std::uint32_t i, ServerEntry& server) const
{
    if (i >= m_servers.size())
        return 0;
    server = m_servers[i];
    return 1;
}

// --- Selection -----------------------------------------------------------------------------------

void SetSelectedZone(std::shared_ptr<ZoneEntry>& selected, const ZoneEntry& zone)
{
    // The previous zone is released before the copy is made; any other holder of the old shared
    // zone keeps its own share.
    selected.reset();
    selected = std::allocate_shared<ZoneEntry>(Vollum::System::ManagedAllocator<ZoneEntry>(), zone);
}

std::int32_t FindRememberedServer(const Vector<ServerEntry>& servers, const String& name,
                                  std::int32_t current)
{
    // The first match in list order wins, and with no match the caller's current id comes back
    // unchanged.
    for (const ServerEntry& server : servers)
        if (Vollum::EqualsNoCase(server.name, name))
            return server.id;
    return current;
}

std::int32_t FindRememberedZone(const ZoneMap& zones, const String& name, std::int32_t current)
{
    for (const auto& [id, zone] : zones)
        if (Vollum::EqualsNoCase(zone.name, name))
            return id;
    return current;
}
