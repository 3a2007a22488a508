#pragma once
// The server directory model that the server page shows: zones linked to their servers, the paged
// zone list, the paged server list (servers of the selected zone), the ranked list of the best
// servers across all zones, and the selection helpers.
//
// Paging arithmetic shared by both paged lists: a list of n entries with capacity c has
// (n - 1) / c + 1 pages (unsigned); with n = 0 or c = 0 it has none, and every paging operation does
// nothing and answers 0. Pages are numbered from 0.
//
// The lists are plain values owned by the application object; they are built on the directory worker
// and afterwards used by one thread at a time (the application guards the hand-over).
#include "KivoPatcher/Directory/ConfigureServerList.h"
#include "KivoPatcher/Directory/ConfigureZoneList.h"
#include "Vollum/System/ManagedAllocator.h"
#include "Vollum/System/String.h"

#include <cstdint>
#include <memory>

// Number of pages of a list with `size` entries and `capacity` entries per page.
std::uint32_t PageCount(std::size_t size, std::uint32_t capacity);

// Adds each server, in list order, to each zone of its zone ids that exists, in the order of its ids;
// a zone holds the same server entry at most once. The zones then refer to entries of `servers`.
void LinkZones(const Vollum::Vector<ServerEntry>& servers, ZoneMap& zones);

// The zones of the directory, paged for the zone grid.
class CZonePageList
{
public:
    explicit CZonePageList(std::uint32_t capacity = 0) : m_capacity(capacity) {}

    // Copies all zones (their server references included). 0 when no map is given.
    int Set(const ZoneMap* zones);
    // Empty, page 0, selected zone id 0, moved set.
    void Clear();
    // The zones of the current page in ascending id order (replacing `page`). 0 when capacity or size is 0.
    int GetCurrentPage(ZoneMap& page) const;
    int HasPreviousPage() const;
    // 1 when it moved back a page.
    int PreviousPage();
    int HasNextPage() const;
    // 1 when it moved on a page.
    int NextPage();
    // Selects the first zone, in ascending id order, whose name equals the given zone's name (letter
    // case counts). 1 when found.
    int SelectByName(const ZoneEntry& zone);
    // Turns to the page that holds the selected zone and sets moved. 1 when done.
    int GoToSelected();

    std::uint32_t GetCapacity() const { return m_capacity; }
    const ZoneMap& GetZones() const { return m_zones; }
    std::uint32_t GetPage() const { return m_page; }
    std::int32_t GetSelectedZoneId() const { return m_selectedZoneId; }
    int GetMoved() const { return m_moved; }
    void ResetMoved() { m_moved = 0; }

private:
    ZoneMap m_zones;
    int m_moved = 0;
    std::uint32_t m_page = 0;
    std::int32_t m_selectedZoneId = -1;
    std::uint32_t m_capacity;
};

// The servers of the selected zone (copies), paged for the server grid.
class CServerPageList
{
public:
    explicit CServerPageList(std::uint32_t capacity = 0) : m_capacity(capacity) {}

    // Copies the list. 0 when no list is given.
    int Set(const Vollum::Vector<ServerEntry>* servers);
    // Copies the servers of a zone, in the zone's order.
    int Set(const ZoneEntry& zone);
    // Empty, page 0, nothing selected, moved set.
    void Clear();
    // Copies of the servers of the current page (replacing `page`). 0 when capacity or size is 0.
    int GetCurrentPage(Vollum::Vector<ServerEntry>& page) const;
    // Copy of the i-th server of the current page. 1 when there is one.
    int GetEntryOnPage(std::uint32_t i, ServerEntry& server) const;
    // Selects the server with index i of the whole list. 1 when i < size.
    int Select(std::int32_t i);
    int HasPreviousPage() const;
    int PreviousPage();
    int HasNextPage() const;
    int NextPage();
    // Turns to page selectedIndex / capacity (unsigned) when that page exists and sets moved. 1 when done.
    int GoToSelected();

    std::uint32_t GetCapacity() const { return m_capacity; }
    const Vollum::Vector<ServerEntry>& GetServers() const { return m_servers; }
    std::uint32_t GetPage() const { return m_page; }
    std::int32_t GetSelectedIndex() const { return m_selectedIndex; }
    int GetMoved() const { return m_moved; }
    void ResetMoved() { m_moved = 0; }

private:
    Vollum::Vector<ServerEntry> m_servers;
    int m_moved = 0;
    std::uint32_t m_page = 0;
    std::int32_t m_selectedIndex = -1;
    std::uint32_t m_capacity;
};

// The best-ranked servers of all zones (copies with zoneId and displayName filled); not paged.
class CRankedServerList
{
public:
    explicit CRankedServerList(std::uint32_t capacity = 0) : m_capacity(capacity) {}

    // Replaces the list: the servers sorted by falling rank, then falling id (both compared unsigned,
    // so a negative rank comes first), the first `capacity` of them, without those of rank 0. Each
    // gets the zone of its first zone id when that zone exists (zoneId, displayName "<zone>-<name>"),
    // else zoneId -1 and its plain name.
    void BuildRankedList(const Vollum::Vector<ServerEntry>& servers, const ZoneMap& zones);
    // Copy of entry i. 1 when i < size.
    int GetEntry(std::uint32_t i, ServerEntry& server) const;
    Vollum::Vector<ServerEntry> GetAll() const { return m_servers; }
    const Vollum::Vector<ServerEntry>& GetServers() const { return m_servers; }
    std::uint32_t GetCapacity() const { return m_capacity; }

private:
    Vollum::Vector<ServerEntry> m_servers;
    std::uint32_t m_capacity;
};

// Replaces the selected zone by a fresh copy (storage from the tracked allocator) of `zone`.
void SetSelectedZone(std::shared_ptr<ZoneEntry>& selected, const ZoneEntry& zone);

// The id of the first server whose name equals `name` without regard to letter case; `current` when
// none does.
std::int32_t FindRememberedServer(const Vollum::Vector<ServerEntry>& servers, const Vollum::String& name,
                                  std::int32_t current);
// The id of the first zone, in ascending id order, whose name equals `name` without regard to letter
// case; `current` when none does.
std::int32_t FindRememberedZone(const ZoneMap& zones, const Vollum::String& name, std::int32_t current);
