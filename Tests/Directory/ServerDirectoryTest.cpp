// The directory model: zone links, the ranked order and its capacity, paging arithmetic and the
// selection helpers.
#include "KivoPatcher/Directory/ServerDirectory.h"

#include <gtest/gtest.h>

#include <vector>

using Vollum::String;
using Vollum::Vector;

namespace
{
// `*name` tests for an empty name, which becomes "S<id>"; for example, Server(4, 0) is named "S4".
ServerEntry Server(std::int32_t id, std::int32_t rank, std::vector<std::int32_t> zones = {},
                   const wchar_t* name = L"")
{
    ServerEntry server;
    server.id = id;
    server.rank = rank;
    server.zones.assign(zones.begin(), zones.end());
    server.name = *name ? String(name) : Vollum::Format(L"S%d", id);
    return server;
}

// Only the name is set; map[id] creates the entry.
ZoneMap Zones(std::initializer_list<std::pair<std::int32_t, const wchar_t*>> zones)
{
    ZoneMap map;
    for (const auto& [id, name] : zones)
        map[id].name = name;
    return map;
}

std::vector<std::int32_t> Ids(const Vector<ServerEntry>& servers)
{
    std::vector<std::int32_t> ids;
    for (const ServerEntry& server : servers)
        ids.push_back(server.id);
    return ids;
}

// Zone lists hold pointers into a server vector, so this overload reads ids through them.
std::vector<std::int32_t> Ids(const Vector<const ServerEntry*>& servers)
{
    std::vector<std::int32_t> ids;
    for (const ServerEntry* server : servers)
        ids.push_back(server->id);
    return ids;
}

// Ids are collected in the map's own iteration order.
std::vector<std::int32_t> Keys(const ZoneMap& zones)
{
    std::vector<std::int32_t> ids;
    for (const auto& entry : zones)
        ids.push_back(entry.first);
    return ids;
}

TEST(LinkZones, EachServerOnceInFileOrderAndUnknownZonesIgnored)
{
    // Server 1 names zone 2 twice plus zone 9, which is not in the map. Server 3 names no zone at
    // all.
    const Vector<ServerEntry> servers = {Server(1, 0, {2, 2, 9}), Server(2, 0, {1, 2}), Server(3, 0, {}),
                                         Server(4, 0, {2})};
    ZoneMap zones = Zones({{1, L"One"}, {2, L"Two"}, {3, L"Three"}});
    LinkZones(servers, zones);
    EXPECT_EQ(Ids(zones[1].servers), (std::vector<std::int32_t>{2}));
    EXPECT_EQ(Ids(zones[2].servers), (std::vector<std::int32_t>{1, 2, 4}));
    EXPECT_TRUE(zones[3].servers.empty());
    // The zone links to the element of `servers` itself, so `servers` must outlive `zones`.
    EXPECT_EQ(zones[2].servers[0], &servers[0]);
    EXPECT_TRUE(zones[2].HasServer(4));
    EXPECT_FALSE(zones[2].HasServer(3));
    // Linking again adds nothing: the zones already hold those same entries.
    LinkZones(servers, zones);
    EXPECT_EQ(Ids(zones[2].servers), (std::vector<std::int32_t>{1, 2, 4}));
}

TEST(RankedList, OrderCapacityAndRankZero)
{
    const Vector<ServerEntry> servers = {Server(1, 5), Server(2, 0), Server(3, 9), Server(4, 5)};
    const struct
    {
        std::uint32_t capacity;
        std::vector<std::int32_t> ids;
    } cases[] = {{3, {3, 4, 1}}, {4, {3, 4, 1}}, {10, {3, 4, 1}}, {2, {3, 4}}, {0, {}}};
    for (const auto& c : cases)
    {
        CRankedServerList ranked(c.capacity);
        ranked.BuildRankedList(servers, ZoneMap());
        EXPECT_EQ(Ids(ranked.GetServers()), c.ids) << c.capacity;
    }
}

TEST(RankedList, RanksCompareUnsignedAndTiesPutTheLargerIdFirst)
{
    // Rank -1 compares as the largest unsigned value, so server 2 comes first. Of the two rank-7
    // servers, 4 comes before 3, then 6 (rank 2) and 1 (rank 1); server 5, with rank 0, is
    // dropped.
    const Vector<ServerEntry> servers = {Server(1, 1), Server(2, -1), Server(3, 7),
                                         Server(4, 7), Server(5, 0),  Server(6, 2)};
    CRankedServerList ranked(6);
    ranked.BuildRankedList(servers, ZoneMap());
    // The capacity counts the rank-0 server that is then left out.
    EXPECT_EQ(Ids(ranked.GetServers()), (std::vector<std::int32_t>{2, 4, 3, 6, 1}));
    // Building again replaces the list.
    ranked.BuildRankedList(servers, ZoneMap());
    EXPECT_EQ(ranked.GetServers().size(), 5u);
}

TEST(RankedList, DisplayNameFromTheFirstZoneOnly)
{
    const ZoneMap zones = Zones({{1, L"East"}, {2, L"West"}});
    // The ranks put the order as Alpha, Beta, Gamma.
    const Vector<ServerEntry> servers = {Server(1, 3, {2, 1}, L"Alpha"), Server(2, 2, {7, 1}, L"Beta"),
                                         Server(3, 1, {}, L"Gamma")};
    CRankedServerList ranked(20);
    ranked.BuildRankedList(servers, zones);
    ServerEntry entry;
    // Alpha's first zone, 2, is named "West", so its display name becomes "West-Alpha".
    ASSERT_EQ(ranked.GetEntry(0, entry), 1);
    EXPECT_EQ(entry.zoneId, 2);
    EXPECT_EQ(entry.displayName, String(L"West-Alpha"));
    // Beta's first zone, 7, is not in the map, so it gets zone -1 and its bare name, even though
    // its second zone, 1, is known.
    ASSERT_EQ(ranked.GetEntry(1, entry), 1);
    EXPECT_EQ(entry.zoneId, -1);
    EXPECT_EQ(entry.displayName, String(L"Beta"));
    ASSERT_EQ(ranked.GetEntry(2, entry), 1);
    EXPECT_EQ(entry.zoneId, -1);
    EXPECT_EQ(entry.displayName, String(L"Gamma"));
    // Index 3 is past the three ranked entries.
    EXPECT_EQ(ranked.GetEntry(3, entry), 0);
    EXPECT_EQ(ranked.GetAll().size(), 3u);
    // The source list is untouched.
    EXPECT_EQ(servers[0].zoneId, 0);
}

TEST(Paging, PageCount)
{
    const struct
    {
        std::size_t size;
        std::uint32_t capacity;
        std::uint32_t pages;
    } cases[] = {{0, 3, 0}, {5, 0, 0}, {1, 1, 1}, {6, 3, 2}, {7, 3, 3}, {12, 5, 3}, {20, 20, 1}, {21, 20, 2}};
    for (const auto& c : cases)
        EXPECT_EQ(PageCount(c.size, c.capacity), c.pages) << c.size << "/" << c.capacity;
}

TEST(ZonePageList, WalksSevenZonesInPagesOfThree)
{
    ZoneMap zones;
    // Seven zones in pages of three form three pages: {2, 4, 6}, {8, 10, 12} and {14}.
    for (std::int32_t id : {2, 4, 6, 8, 10, 12, 14})
        zones[id].name = Vollum::Format(L"Z%d", id);
    CZonePageList list(3);
    ASSERT_EQ(list.Set(&zones), 1);
    const std::vector<std::vector<std::int32_t>> pages = {{2, 4, 6}, {8, 10, 12}, {14}};
    ZoneMap page;
    // On page 0 there is no previous page, and PreviousPage answers 0 without moving.
    EXPECT_EQ(list.HasPreviousPage(), 0);
    EXPECT_EQ(list.PreviousPage(), 0);
    for (std::size_t i = 0; i < pages.size(); ++i)
    {
        EXPECT_EQ(list.GetPage(), i);
        ASSERT_EQ(list.GetCurrentPage(page), 1);
        EXPECT_EQ(Keys(page), pages[i]);
        EXPECT_EQ(list.HasNextPage(), i + 1 < pages.size() ? 1 : 0);
        // NextPage answers 1 only when it moves; on the last page it answers 0 and stays, so the
        // page is 2 after the loop.
        EXPECT_EQ(list.NextPage(), i + 1 < pages.size() ? 1 : 0);
    }
    EXPECT_EQ(list.GetPage(), 2u);
    EXPECT_EQ(list.HasPreviousPage(), 1);
    EXPECT_EQ(list.PreviousPage(), 1);
    EXPECT_EQ(list.GetPage(), 1u);

    // Select by name is exact, then go to selected turns to the zone's page.
    ZoneEntry wanted;
    wanted.name = L"z14";
    // Name matching here is case-sensitive, so "z14" finds nothing.
    EXPECT_EQ(list.SelectByName(wanted), 0);
    wanted.name = L"Z14";
    ASSERT_EQ(list.SelectByName(wanted), 1);
    EXPECT_EQ(list.GetSelectedZoneId(), 14);
    // Selecting does not turn the page. GoToSelected turns to the page of Z14's position 6, which
    // is 6/3 = page 2, and only then does GetMoved read 1.
    EXPECT_EQ(list.GetMoved(), 0);
    ASSERT_EQ(list.GoToSelected(), 1);
    EXPECT_EQ(list.GetPage(), 2u);
    EXPECT_EQ(list.GetMoved(), 1);

    // Clear drops the selection, the page and the linked map, and a null map is refused
    // afterwards.
    list.Clear();
    EXPECT_EQ(list.GetSelectedZoneId(), 0);
    EXPECT_EQ(list.GetPage(), 0u);
    EXPECT_EQ(list.GetCurrentPage(page), 0);
    EXPECT_TRUE(page.empty());
    EXPECT_EQ(list.HasNextPage(), 0);
    EXPECT_EQ(list.GoToSelected(), 0);
    EXPECT_EQ(list.Set(nullptr), 0);
}

TEST(ZonePageList, CapacityZeroDisablesPaging)
{
    const ZoneMap zones = Zones({{1, L"A"}, {2, L"B"}});
    // With capacity 0 there are no pages, so a zone can still be selected but GoToSelected cannot
    // move.
    CZonePageList list(0);
    list.Set(&zones);
    ZoneMap page;
    EXPECT_EQ(list.GetCurrentPage(page), 0);
    EXPECT_EQ(list.HasNextPage(), 0);
    EXPECT_EQ(list.NextPage(), 0);
    ZoneEntry wanted;
    wanted.name = L"B";
    ASSERT_EQ(list.SelectByName(wanted), 1);
    EXPECT_EQ(list.GoToSelected(), 0);
    EXPECT_EQ(list.GetMoved(), 0);
}

TEST(ServerPageList, GoToSelectedTurnsToTheSelectedIndexPage)
{
    Vector<ServerEntry> servers;
    for (std::int32_t id = 1; id <= 8; ++id)
        servers.push_back(Server(id, 0));
    // The page is the selected index divided by the capacity: 5/4 and 7/4 give page 1. Index 0
    // still counts as moved, to page 0. Index 8 on eight entries and index -1 cannot be selected.
    // Capacity 0 selects without moving, and an empty list selects nothing.
    const struct
    {
        std::size_t size;
        std::uint32_t capacity;
        std::int32_t select;
        int selected;
        int moved;
        std::uint32_t page;
    } cases[] = {
        {8, 4, 5, 1, 1, 1},  {8, 4, 7, 1, 1, 1}, {8, 4, 0, 1, 1, 0}, {8, 4, 8, 0, 0, 0},
        {8, 4, -1, 0, 0, 0}, {8, 0, 5, 1, 0, 0}, {0, 4, 0, 0, 0, 0}, {5, 4, 4, 1, 1, 1},
    };
    for (const auto& c : cases)
    {
        const Vector<ServerEntry> some(servers.begin(),
                                       servers.begin() + static_cast<std::ptrdiff_t>(c.size));
        CServerPageList list(c.capacity);
        list.Set(&some);
        EXPECT_EQ(list.Select(c.select), c.selected) << c.select;
        EXPECT_EQ(list.GoToSelected(), c.moved) << c.select << "/" << c.capacity;
        EXPECT_EQ(list.GetPage(), c.page);
        EXPECT_EQ(list.GetMoved(), c.moved);
    }
}

TEST(ServerPageList, PagesAndEntriesOnAPage)
{
    Vector<ServerEntry> servers;
    for (std::int32_t id = 1; id <= 6; ++id)
        servers.push_back(Server(id, 0));
    CServerPageList list(4);
    // Six entries in pages of four form a page of 4 and a page of 2.
    ASSERT_EQ(list.Set(&servers), 1);
    Vector<ServerEntry> page;
    ASSERT_EQ(list.GetCurrentPage(page), 1);
    EXPECT_EQ(Ids(page), (std::vector<std::int32_t>{1, 2, 3, 4}));
    ServerEntry entry;
    // The index counts from the start of the current page: index 3 on page 0 is id 4, and index 1
    // on page 1 is id 6.
    ASSERT_EQ(list.GetEntryOnPage(3, entry), 1);
    EXPECT_EQ(entry.id, 4);
    ASSERT_EQ(list.NextPage(), 1);
    EXPECT_EQ(list.NextPage(), 0);
    ASSERT_EQ(list.GetCurrentPage(page), 1);
    EXPECT_EQ(Ids(page), (std::vector<std::int32_t>{5, 6}));
    ASSERT_EQ(list.GetEntryOnPage(1, entry), 1);
    EXPECT_EQ(entry.id, 6);
    // Index 2 is beyond the two entries on the last page, and 0xffffffff is refused as well.
    EXPECT_EQ(list.GetEntryOnPage(2, entry), 0);
    EXPECT_EQ(list.GetEntryOnPage(0xffffffffu, entry), 0);

    list.Clear();
    EXPECT_EQ(list.GetSelectedIndex(), -1);
    // Unlike after Select, the list reads as moved after Clear, with no selection (-1).
    EXPECT_EQ(list.GetMoved(), 1);
    EXPECT_EQ(list.GetPage(), 0u);
    EXPECT_EQ(list.GetCurrentPage(page), 0);
    // The cast fixes which Set overload takes the null pointer.
    EXPECT_EQ(list.Set(static_cast<const Vector<ServerEntry>*>(nullptr)), 0);
}

TEST(ServerPageList, SetFromAZoneCopiesItsServersInZoneOrder)
{
    // All three servers link to zone 1, in file order; server 3 lists zone 2 first.
    Vector<ServerEntry> servers = {Server(1, 0, {1}), Server(2, 0, {1}), Server(3, 0, {2, 1})};
    ZoneMap zones = Zones({{1, L"One"}, {2, L"Two"}});
    LinkZones(servers, zones);
    CServerPageList list(20);
    // Setting from a zone copies the entries, so renaming servers[0] afterwards is not seen in the
    // list.
    list.Set(zones[1]);
    EXPECT_EQ(Ids(list.GetServers()), (std::vector<std::int32_t>{1, 2, 3}));
    servers[0].name = L"changed";
    EXPECT_EQ(list.GetServers()[0].name, String(L"S1"));
}

TEST(Selection, RememberedNamesCompareWithoutCase)
{
    // Names compare without case. "beta" (id 2) and "BETA" (id 3) both match, and id 2 is
    // returned. For zones, "North" (5) and "north" (2) both match "NORTH", and 2 is returned.
    const Vector<ServerEntry> servers = {Server(1, 0, {}, L"Alpha"), Server(2, 0, {}, L"beta"),
                                         Server(3, 0, {}, L"BETA")};
    const ZoneMap zones = Zones({{5, L"North"}, {2, L"north"}, {9, L"South"}});
    const struct
    {
        const wchar_t* name;
        std::int32_t server;
        std::int32_t zone;
    } cases[] = {{L"BETA", 2, -1},  {L"alpha", 1, -1}, {L"NORTH", -1, 2},
                 {L"south", -1, 9}, {L"", -1, -1},     {L"nobody", -1, -1}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(FindRememberedServer(servers, c.name, -1), c.server) << Vollum::ToUtf8(c.name);
        EXPECT_EQ(FindRememberedZone(zones, c.name, -1), c.zone) << Vollum::ToUtf8(c.name);
    }
    // When no name matches, the last argument comes back unchanged.
    EXPECT_EQ(FindRememberedServer(servers, L"nobody", 7), 7);
    EXPECT_EQ(FindRememberedZone(zones, L"nobody", 7), 7);
}

TEST(Selection, SelectedZoneIsAnIndependentCopy)
{
    ZoneEntry zone;
    zone.name = L"East";
    std::shared_ptr<ZoneEntry> selected;
    // The pointer gets its own copy, so renaming `zone` afterwards leaves it as "East". A second
    // call replaces it with the new value.
    SetSelectedZone(selected, zone);
    ASSERT_TRUE(selected);
    zone.name = L"West";
    EXPECT_EQ(selected->name, String(L"East"));
    const ZoneEntry* first = selected.get();
    SetSelectedZone(selected, zone);
    EXPECT_EQ(selected->name, String(L"West"));
    EXPECT_NE(selected.get(), nullptr);
    (void)first;
}
} // namespace
