// The server page: first selection, zone paging, grid clicks and images, remembered choices, grid places.
#include "FakeDialog.h"
#include "KivoPatcher/Dialog/ControlIds.h"
#include "KivoPatcher/Dialog/KivoPatcherDlg.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace ControlId;

namespace
{
// Twelve zones (ids 1 ... 12, zone page size 5); zone z has servers 10z + 1 ... 10z + 6 (page size 4).
// Server 31 is unavailable. Ranked: 52 (zone 5), 11, 99 (no zone).
struct World
{
    FakeHost host;
    RecordingView view;
    CKivoPatcherDlg dlg{host, view};

    explicit World(int zoneCount = 12, int rankedCapacityCols = 3)
    {
        host.SetGrid(1, rankedCapacityCols, 1);
        host.SetGrid(2, 5, 1);
        host.SetGrid(3, 2, 2);
        host.layout.m_smallImages[0] = {L"n1", L"n2", L"n3", L"n4"};
        host.layout.m_smallImages[1] = {L"h1", L"h2", L"h3", L"h4"};
        host.layout.m_smallImages[2] = {L"p1", L"p2", L"p3", L"p4"};
        host.layout.m_bigImages = {L"B1", L"B2", L"B3", L"B4"};
        for (int z = 1; z <= zoneCount; ++z)
        {
            std::vector<int> ids;
            for (int s = 1; s <= 6; ++s)
            {
                const int id = 10 * z + s;
                host.AddServer(id, L"S" + std::to_wstring(id), id == 31 ? 0 : 1);
                ids.push_back(id);
            }
            host.AddZone(z, L"Zone" + std::to_wstring(z), ids);
        }
        host.AddServer(99, L"Lonely", 2);
        for (int id : {52, 11, 99})
        {
            if (host.servers.count(id) == 0)
                continue;
            ServerItem s = host.servers[id];
            s.zoneId = id == 99 ? -1 : id / 10;
            s.displayName = id == 99 ? s.name : Vollum::Format(L"Zone%d-%ls", id / 10, s.name.c());
            if (rankedCapacityCols > static_cast<int>(host.ranked.size()))
                host.ranked.push_back(s);
        }
        host.directoryReady = true;
        dlg.OnInitDialog();
        dlg.JoinWorkers();
        dlg.ShowPage();
        host.uiState = UiState::Ready;
        dlg.OnCommand(kNewsStart); // to page 2
    }
    int Zone() const { return host.selectedZone ? host.selectedZone->id : -1; }
};
} // namespace

TEST(ServerPage, FirstSelectionWithoutRememberedChoice)
{
    World w;
    EXPECT_EQ(w.host.page.load(), DialogPage::Server);
    EXPECT_EQ(w.host.selectedServer.load(), 11);
    EXPECT_EQ(w.Zone(), 1);
    EXPECT_EQ(w.view.Text(GridButtonId(20)), L"Zone1");
    EXPECT_EQ(w.view.State(GridButtonId(20)), ImageState::Pressed); // selected zone
    EXPECT_EQ(w.view.State(GridButtonId(40)), ImageState::Pressed); // selected server 11
    EXPECT_EQ(w.view.State(GridButtonId(41)), ImageState::Auto);
    EXPECT_EQ(w.view.State(GridButtonId(1)), ImageState::Pressed); // ranked 11 is selected
    EXPECT_EQ(w.view.Text(GridButtonId(0)), L"Zone5-S52");
    EXPECT_EQ(w.view.images[GridButtonId(0)], (std::vector<std::wstring>{L"n1", L"h1", L"p1"}));
    EXPECT_EQ(w.view.images[GridButtonId(2)], (std::vector<std::wstring>{L"n2", L"h2", L"p2"}));
    EXPECT_EQ(w.view.images[GridButtonId(20)], (std::vector<std::wstring>{L"B1", L"B2", L"B3"}));
    EXPECT_EQ(w.view.State(kZoneUp), ImageState::Pressed);
    EXPECT_EQ(w.view.State(kZoneDown), ImageState::Auto);
}

TEST(ServerPage, ZonePagingTwelveZonesByFive)
{
    World w;
    const std::vector<std::size_t> zonesOnPage = {5, 5, 2};
    for (std::size_t page = 0; page < 3; ++page)
    {
        std::size_t shown = 0;
        for (int i = 0; i < 5; ++i)
            shown += w.view.Shown(GridButtonId(20 + i)) ? 1 : 0;
        EXPECT_EQ(shown, zonesOnPage[page]) << page;
        EXPECT_EQ(w.view.State(kZoneDown), page == 2 ? ImageState::Pressed : ImageState::Auto) << page;
        w.dlg.OnCommand(kZoneDown);
    }
    EXPECT_EQ(w.host.zonePage, 2u); // does nothing on the last page
    EXPECT_EQ(w.view.Text(GridButtonId(21)), L"Zone12");
    EXPECT_EQ(w.view.Text(GridButtonId(22)), L"");
    EXPECT_EQ(w.view.images[GridButtonId(22)], (std::vector<std::wstring>{L"B3", L"B3", L"B3"}));
    w.dlg.OnCommand(kZoneUp);
    EXPECT_EQ(w.host.zonePage, 1u);
}

struct ClickCase
{
    const char* name;
    std::vector<int> buttons; // grid button numbers clicked in order
    int selectedServer;
    int selectedZone;
    std::size_t zonePage;
    std::size_t serverPage;
};

// Test names and failure reports show the case by its name.
void PrintTo(const ClickCase& c, std::ostream* out)
{
    *out << c.name;
}

class ServerPageClicks : public ::testing::TestWithParam<ClickCase>
{
};

TEST_P(ServerPageClicks, Select)
{
    const ClickCase& cc = GetParam();
    World w;
    for (int n : cc.buttons)
        w.dlg.OnCommand(GridButtonId(n));
    EXPECT_EQ(w.host.selectedServer.load(), cc.selectedServer);
    EXPECT_EQ(w.Zone(), cc.selectedZone);
    EXPECT_EQ(w.host.zonePage, cc.zonePage);
    EXPECT_EQ(w.host.serverPage, cc.serverPage);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ServerPageClicks,
    ::testing::Values(
        // A zone click keeps the selected server and shows the zone's first page.
        ClickCase{"ZoneKeepsServer", {22}, 11, 3, 0, 0},
        // Zone 3, then its second server page, then a server there.
        ClickCase{"ServerOnSecondPage", {22, 41}, 32, 3, 0, 0},
        // A ranked server of another zone selects that zone, its zone page and the page that holds it.
        ClickCase{"RankedOtherZone", {0}, 52, 5, 0, 0},
        // A ranked server without zone selects only the server.
        ClickCase{"RankedWithoutZone", {2}, 99, 1, 0, 0},
        // Positions without entries do nothing.
        ClickCase{"EmptyPositions", {3, 44 + 16}, 11, 1, 0, 0},
        // An unavailable server (31, status 0) can still be chosen.
        ClickCase{"UnavailableServerClickable", {22, 40}, 31, 3, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ServerPage, UnavailableServerShowsPressedAndStateFourImages)
{
    World w;
    w.dlg.OnCommand(GridButtonId(22)); // zone 3: server 31 has status 0
    EXPECT_EQ(w.view.Text(GridButtonId(40)), L"S31");
    EXPECT_EQ(w.view.State(GridButtonId(40)), ImageState::Pressed);
    EXPECT_EQ(w.view.images[GridButtonId(40)], (std::vector<std::wstring>{L"n4", L"h4", L"p4"}));
    EXPECT_TRUE(w.view.Shown(GridButtonId(40)));
    // No server of zone 3 is the selected one (11): only 31 is marked, by its status.
    EXPECT_EQ(w.view.State(GridButtonId(41)), ImageState::Auto);
}

TEST(ServerPage, RememberedServerOnSecondPageIsTurnedTo)
{
    World w;
    w.host.lastZone = L"zone7";
    w.host.lastServer = L"s76";
    w.dlg.OnCommand(kDefaultServer);
    EXPECT_EQ(w.host.selectedServer.load(), 76);
    EXPECT_EQ(w.Zone(), 7);
    EXPECT_EQ(w.host.zonePage, 1u);   // zone 7 is the second of page 1
    EXPECT_EQ(w.host.serverPage, 1u); // 76 is index 5, page size 4
    EXPECT_EQ(w.view.State(GridButtonId(41)), ImageState::Pressed);
    EXPECT_EQ(w.view.State(GridButtonId(21)), ImageState::Pressed);
}

TEST(ServerPage, LineKeepsTheRememberedNamesWhenAnotherServerIsClicked)
{
    World w;
    w.host.lastZone = L"Zone7";
    w.host.lastServer = L"S76";
    w.dlg.OnCommand(kDefaultServer);
    w.dlg.OnCommand(GridButtonId(22)); // zone 8 (the zone page that holds zone 7)
    w.dlg.OnCommand(GridButtonId(41)); // server 82
    ASSERT_EQ(w.host.selectedServer.load(), 82);
    const std::vector<TextItem> texts = w.dlg.PageTexts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(W(texts[0].text), L"Zone7-S76");
}

TEST(ServerPage, RememberedServerOutsideRememberedZone)
{
    World w;
    w.host.lastZone = L"Zone2";
    w.host.lastServer = L"S45";
    w.dlg.OnCommand(kDefaultServer);
    EXPECT_EQ(w.host.selectedServer.load(), 45);
    EXPECT_EQ(w.Zone(), 4);
}

TEST(ServerPage, DefaultWithoutRememberedChoiceTakesFirstZoneAndServer)
{
    World w;
    w.dlg.OnCommand(GridButtonId(24)); // zone 5
    w.dlg.OnCommand(GridButtonId(41)); // server 52
    w.dlg.OnCommand(kDefaultServer);
    EXPECT_EQ(w.host.selectedServer.load(), 11);
    EXPECT_EQ(w.Zone(), 1);
}

TEST(ServerPage, EmptyZoneListWarnsAndLeavesNothingSelected)
{
    World w(0);
    EXPECT_EQ(w.host.selectedServer.load(), -1);
    ASSERT_FALSE(w.host.log.empty());
    EXPECT_EQ(w.host.log.back(), L"CKivoPatcherDlg::ShowPage Warning (1) [zonelist null or empty]");
    w.dlg.OnCommand(kServerNext);
    EXPECT_EQ(w.host.page.load(), DialogPage::Server);
}

TEST(ServerPage, SmallGridLeavesFurtherButtonsUntouched)
{
    World w(12, 2);
    EXPECT_FALSE(w.view.Shown(GridButtonId(2)));
    EXPECT_EQ(w.view.images.count(GridButtonId(2)), 0u);
    EXPECT_EQ(w.view.images.count(GridButtonId(25)), 0u);
}

TEST(ServerPage, GridPlacementUsesFirstTwentyPositions)
{
    FakeHost host;
    RecordingView view;
    host.SetGrid(1, 7, 4); // 28 positions
    host.layout.m_smallW = 33;
    host.layout.m_smallH = 11;
    CKivoPatcherDlg dlg(host, view);
    dlg.PlaceGrids();
    EXPECT_EQ(view.placed[GridButtonId(19)], (Placement{10 + 100 * 5, 20 + 30 * 2, 33, 11}));
    EXPECT_EQ(view.placed.count(GridButtonId(20)), 0u); // never spills into the zone grid
}

TEST(ServerPage, ChooseServerDirectlyTurnsBothLists)
{
    World w;
    w.dlg.ChooseServer(9, 96);
    EXPECT_EQ(w.host.selectedServer.load(), 96);
    EXPECT_EQ(w.Zone(), 9);
    EXPECT_EQ(w.host.zonePage, 1u);
    EXPECT_EQ(w.host.serverPage, 1u);
    EXPECT_EQ(w.view.State(GridButtonId(41)), ImageState::Pressed);
}

TEST(ServerPage, GridButtonsMapToTheirControlIdsAndBack)
{
    // The edges of the three grids (the zone grid's first button has an id of its own).
    const std::pair<int, int> edges[] = {{kRankedGridFirst, 1008},     {kZoneGridFirst - 1, 1027},
                                         {kZoneGridFirst, 1038},       {kZoneGridFirst + 1, 1041},
                                         {kServerGridFirst - 1, 1059}, {kServerGridFirst, 1060},
                                         {kGridButtons - 1, 1079}};
    for (const auto& [n, id] : edges)
        EXPECT_EQ(GridButtonId(n), id) << n;
    for (int n = 0; n < kGridButtons; ++n)
        EXPECT_EQ(GridButtonNumber(GridButtonId(n)), n) << n;
    for (int id : {1007, 1028, 1039, 1040, 1080})
        EXPECT_EQ(GridButtonNumber(id), -1) << id;
}
