// The application's plan state without a network: plan-file locations, their rotation, the summary
// turned into sources and a selection list, and runs that cannot reach any source.
#include "KivoPatcher/App/KivoPatcherApp.h"
#include "KivoPatcher/Directory/ConfigureServerList.h"
#include "Support/RecordingSeams.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace
{

// Each test runs with the temp folder as the working directory, because the app and the server
// list are given relative paths such as Config/patch.ini and patch/srvlistf2.txt.
class PlanState : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Saved so that TearDown can restore it; otherwise later tests would start in a folder
        // that has been removed.
        m_previous = std::filesystem::current_path();
        std::filesystem::current_path(m_folder.Native());
        m_folder.Write("Config/patch.ini", "[APP]\npatcherversion=10\n");
        // The localization file starts with a UTF-8 byte-order mark and uses CRLF line endings.
        // Its Error, download failed and plan failed texts are what the recorded messages are
        // compared against, in the form title|text.
        m_folder.Write("res/localization.csv", "\xEF\xBB\xBFMSG_KEY,MSG_CONTENT\r\n"
                                               "ERR_GENERAL,Error\r\n"
                                               "MSG_DOWNLOAD_FILE_ERR,download failed\r\n"
                                               "MSG_SERVERLIST_LOAD_FAILED,plan failed\r\n");
    }
    void TearDown() override
    {
        // The app is destroyed first, while the temp folder is still the current directory.
        m_app.reset();
        std::filesystem::current_path(m_previous);
    }

    // Writes a one-server list (server A, zone 1) that holds the caller's dl_ lines and ends with
    // its FINISH section. Each call replaces the previous app. The app gets the recording seams,
    // loads patch.ini, creates its folders and then receives the loaded server list with selection
    // 1.
    CKivoPatcherApp& MakeApp(const std::string& downloads)
    {
        m_folder.Write("patch/srvlistf2.txt",
                       "[A]\nname=A\nzone=1\nstatus=1\n" + downloads + "[FINISH]\nFINISH=1\n");
        CKivoPatcherApp::Options options;
        options.executablePath = m_folder.Path("KivoPatcherU");
        options.seams = &m_seams;
        m_app = std::make_unique<CKivoPatcherApp>(options);
        m_app->LoadGeneralConfig();
        m_app->MakeFolders();
        auto servers = std::make_shared<CConfigureServerList>(nullptr, L"patch/srvlistf2.txt");
        servers->LoadConfigure();
        m_app->m_configureServerList = servers;
        m_app->m_selectedServer.store(1);
        return *m_app;
    }

    KivoTest::TempFolder m_folder;
    std::filesystem::path m_previous;
    KivoTest::RecordingSeams m_seams;
    std::unique_ptr<CKivoPatcherApp> m_app;
};

TEST_F(PlanState, LocationsAreRotatedFromARandomStart)
{
    CKivoPatcherApp& app = MakeApp("dl_count=3\ndl_1=http://h1/a/x.txt\ndl_2=ftp://h2:2121/b/c/y.txt\n"
                                   "dl_3=http://h3/z.txt\n");
    app.BuildPlanFileLocations(1);
    ASSERT_EQ(app.m_summaryLocations.size(), 3u);
    EXPECT_EQ(Vollum::ToUtf8(app.m_summaryLocations[1].ip), "h2");
    EXPECT_EQ(app.m_summaryLocations[1].type, kLocationFtp);
    EXPECT_EQ(Vollum::ToUtf8(app.m_summaryLocations[1].path), "b/c");
    EXPECT_EQ(Vollum::ToUtf8(app.m_summaryLocations[1].file), "summary.txt");
    EXPECT_EQ(Vollum::ToUtf8(app.m_fileListLocations[1].file), "filelist.txt");
    EXPECT_EQ(Vollum::ToUtf8(app.m_revertListLocations[1].file), "revertlst.txt");

    std::set<int> starts;
    // Start is reset to -1 and attempts to 0 so that each clock value draws a new start.
    // NextLocationIndex reads the attempt count but does not advance it, so the loop advances it.
    // After three attempts it returns -1, and the order wraps, so start 2 gives 2, 0, 1.
    for (std::uint32_t clock : {1u, 2u, 3u, 1000u, 77777u, 123456789u})
    {
        m_seams.clock = clock;
        app.m_planLocationAttempts.store(0);
        app.m_planLocationStart.store(-1);
        std::vector<int> order;
        for (std::int32_t i = app.NextLocationIndex(); i >= 0; i = app.NextLocationIndex())
        {
            order.push_back(i);
            app.m_planLocationAttempts.fetch_add(1);
        }
        ASSERT_EQ(order.size(), 3u);
        starts.insert(order[0]);
        EXPECT_EQ(order[1], (order[0] + 1) % 3);
        EXPECT_EQ(order[2], (order[0] + 2) % 3);
    }
    EXPECT_GT(starts.size(), 1u); // the start is drawn, not fixed

    // Vectors of different lengths, or an unknown server: no entry.
    app.m_planLocationAttempts.store(0);
    // Dropping one revert location makes the vectors unequal in length; building for server 99
    // empties them.
    app.m_revertListLocations.pop_back();
    EXPECT_EQ(app.NextLocationIndex(), -1);
    app.BuildPlanFileLocations(99);
    EXPECT_TRUE(app.m_summaryLocations.empty());
    EXPECT_EQ(app.NextLocationIndex(), -1);
}

TEST_F(PlanState, NoAddressOrOnlyUnknownKindsEndWithTheMessageWithoutWaiting)
{
    struct Case
    {
        const char* name;
        std::string downloads;
        std::uint32_t attempts;
    };
    // With no address nothing is attempted. The gopher address and the scheme-less address each
    // count as an attempt but cause no sleep. Both cases end with one plan failed message and the
    // UI back at Ready.
    const Case cases[] = {
        {"no address", "dl_count=0\n", 0},
        {"unknown kinds", "dl_count=2\ndl_1=gopher://127.0.0.1/a/s.txt\ndl_2=127.0.0.1/s.txt\n", 2},
    };
    for (const Case& c : cases)
    {
        // The recorder is shared by the cases, so its calls are cleared first.
        m_seams.Reset();
        CKivoPatcherApp& app = MakeApp(c.downloads);
        EXPECT_EQ(app.PatchProcedure(), 0) << c.name;
        EXPECT_EQ(app.m_planLocationAttempts.load(), c.attempts) << c.name;
        EXPECT_TRUE(m_seams.Sleeps().empty()) << c.name;
        EXPECT_EQ(m_seams.Messages(), std::vector<std::string>{"Error|plan failed"}) << c.name;
        EXPECT_EQ(app.GetUiState(), UiState::Ready) << c.name;
    }
}

TEST_F(PlanState, SummaryBecomesSourcesSelectionListAndServerVersion)
{
    CKivoPatcherApp& app = MakeApp("dl_count=0\n");
    m_folder.Write("patch/summary.txt",
                   "[PROTOCOL]\ncount=2\nprotocol1=1\npriority1=5\nprotocol2=2\npriority2=9\n"
                   "[FILESUMMARY]\nversion=12\nversionCRC=abc\n");
    // The plans are non-empty before loading, which shows that LoadSummary clears both.
    app.m_forwardPlan.resize(3);
    app.m_revertPlan.resize(2);
    app.LoadSummary();
    EXPECT_TRUE(app.m_forwardPlan.empty());
    EXPECT_TRUE(app.m_revertPlan.empty());
    ASSERT_EQ(app.m_patchSources.size(), 2u);
    ASSERT_TRUE(app.m_patchFileSelectionList);
    EXPECT_EQ(app.m_serverVersion.load(), 12u);
    EXPECT_EQ(app.m_serverVersionCRC.load(), 0xABCu);
    std::set<int> drawn;
    // Peek yields a source index until the list is spent and then returns a negative value; each
    // of the two sources is drawn once.
    for (std::int32_t v = app.m_patchFileSelectionList->Peek(); v >= 0;
         v = app.m_patchFileSelectionList->Peek())
        drawn.insert(v);
    EXPECT_EQ(drawn, (std::set<int>{0, 1}));

    // Missing summary: 9999 unusable sources, version 0 shown as "--".
    std::filesystem::remove(m_folder.Native("patch/summary.txt"));
    app.LoadSummary();
    EXPECT_EQ(app.m_patchSources.size(), 9999u);
    EXPECT_EQ(app.m_serverVersion.load(), 0u);
    EXPECT_EQ(Vollum::ToUtf8(app.ServerVersionLabel()), "--");

    // count 0: no list at all, and a run over a plan fails with the message instead of a check failure.
    m_folder.Write("patch/summary.txt", "[PROTOCOL]\ncount=0\n[FILESUMMARY]\nversion=11\n");
    app.LoadSummary();
    EXPECT_FALSE(app.m_patchFileSelectionList);
    // One forward entry whose 5 becomes totalBytes. With no selection list, the run returns 0 and
    // sets the launch state back to Idle, and the launch shows download failed without starting
    // anything.
    app.m_forwardPlan.push_back(PatchFileEntry{10, L"p.bin", 0, 5, 0});
    app.SetLaunchState(LaunchState::Requested);
    EXPECT_EQ(app.PatchDownloadRun(), 0);
    EXPECT_EQ(app.GetLaunchState(), LaunchState::Idle);
    EXPECT_EQ(app.m_patchProgress.totalBytes.load(), 5u);
    app.PatchAndLaunch();
    EXPECT_EQ(m_seams.Messages(), std::vector<std::string>{"Error|download failed"});
    EXPECT_TRUE(m_seams.Starts().empty());
}

TEST_F(PlanState, VersionCrcOfTheInstalledPackageDecidesBetweenForwardAndRevert)
{
    // Installed 10 with checksum AB, the server at 12. The forward line holds only when the checksum
    // of package 10 ("vcrc", or "version" where "vcrc" is missing or empty) is the installed one;
    // otherwise the installation goes back first, along the table's target 9, though 10 is below 12.
    struct Case
    {
        const char* name;
        const char* keys; // of package 10 in filelist.txt
        std::vector<int> reverts;
        std::vector<int> forward;
    };
    const Case cases[] = {
        {"vcrc matches", "vcrc=AB\n", {}, {10, 11}},
        {"vcrc differs", "vcrc=AC\n", {10}, {10, 11}},
        {"version stands in for a missing vcrc", "version=AB\n", {}, {10, 11}},
        {"version stands in for an empty vcrc", "version=AB\nvcrc=\n", {}, {10, 11}},
        {"version differs and no vcrc", "version=AC\n", {10}, {10, 11}},
        {"vcrc wins over version", "version=AC\nvcrc=AB\n", {}, {10, 11}},
    };
    // A four-byte tag, followed by each 32-bit value appended low byte first.
    std::string gdx(".GDX", 4);
    for (std::uint32_t v : {1u, 20u, 1u, 0u, 9u, 10u, 0u, 0u}) // revert target 9 for key 10
        for (int i = 0; i < 4; ++i)
            gdx += static_cast<char>((v >> (8 * i)) & 0xFF);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Every file is rewritten and a new app is built for each case, so no case sees another
        // case's state. Forward packages 10 and 11 cover installed 10 up to server 12. The revert
        // list's single entry, from 10 to 9, is planned only when the checksum of package 10
        // differs from versioncrc AB.
        m_folder.Write("Config/patch.ini", "[APP]\npatcherversion=10\nversioncrc=AB\n");
        m_folder.Write("Config/patchcfg.ini", "[APP]\ndebug_ui=1\n");
        m_folder.Write("Config/VersionTable.GDX", gdx);
        m_folder.Write("patch/summary.txt", "[PROTOCOL]\ncount=0\n[FILESUMMARY]\nversion=12\nversionCRC=CC\n"
                                            "patch00000009=p09.bin\npatch00000010=p10.bin\npatch00000011=p11.bin\n");
        m_folder.Write("patch/filelist.txt", std::string("[p10.bin]\nsize=5\n") + c.keys + "[p11.bin]\nsize=6\n");
        m_folder.Write("patch/revertlst.txt", "[r10.bin]\nfrom=10\nto=9\nvcrcf=AB\nvcrct=99\nsize=4\n[FINISH]\n");
        CKivoPatcherApp& app = MakeApp("dl_count=0\n");
        ASSERT_EQ(app.PatchProcedure(), 1);
        std::vector<int> reverts, forward;
        for (const PatchFileEntry& e : app.m_revertPlan)
            reverts.push_back(e.number);
        for (const PatchFileEntry& e : app.m_forwardPlan)
            forward.push_back(e.number);
        EXPECT_EQ(reverts, c.reverts);
        EXPECT_EQ(forward, c.forward);
    }
}

TEST_F(PlanState, EmptyPlansFinishAtOnceAndStartTheGame)
{
    m_folder.Write("Config/patchcfg.ini", "[APP]\nstartgame=game\nstartpatcher=restart\n");
    CKivoPatcherApp& app = MakeApp("dl_count=0\n");
    app.SetLaunchState(LaunchState::Requested);
    // With nothing to download, the run succeeds at once; the launch then starts game, the program
    // named by startgame, and shows no message.
    EXPECT_EQ(app.PatchDownloadRun(), 1);
    EXPECT_EQ(app.GetLaunchState(), LaunchState::Requested); // left as the dialog set it
    app.PatchAndLaunch();
    EXPECT_EQ(m_seams.Launched(), std::vector<std::string>{"game"});
    EXPECT_TRUE(m_seams.Messages().empty());
}

} // namespace
