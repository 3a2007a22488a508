// The directory worker (the main dialog's, over the application) against the loopback servers: trackers tried
// in turn, the four files, stale files, incomplete files, the pause between failed cycles and the debug mode.
#include "Dialog/FakeDialog.h"
#include "KivoPatcher/App/AppDialogHost.h"
#include "KivoPatcher/App/AppSeams.h"
#include "KivoPatcher/App/KivoPatcherApp.h"
#include "KivoPatcher/Dialog/ControlIds.h"
#include "KivoPatcher/Dialog/KivoPatcherDlg.h"
#include "KivoPatcher/Directory/ConfigureServerList.h"
#include "KivoPatcher/Directory/ConfigureZoneList.h"
#include "KivoPatcher/Directory/ServerDirectory.h"
#include "Support/LoopbackServers.h"
#include "Support/RecordingSeams.h"
#include "Vollum/Platform/Profile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using Vollum::String;
namespace fs = std::filesystem;

namespace
{
// Thrown by the sleep seam to leave a worker that would otherwise keep trying for ever.
struct StopRetrieval
{
};

using Seams = KivoTest::RecordingSeams;

// The main dialog's view: the start button's image states, message boxes and the waiting window are
// recorded, in order, into the seams' event list.
class View : public RecordingView
{
public:
    explicit View(Seams& seams) : m_seams(seams) {}
    void SetImageState(int id, ImageState state) override
    {
        RecordingView::SetImageState(id, state);
        if (id == ControlId::kNewsStart)
            m_seams.Record("button " + std::to_string(id) + "=" + std::to_string(static_cast<int>(state)));
    }
    void MessageBox(const String& caption, const String& text) override
    {
        RecordingView::MessageBox(caption, text);
        m_seams.Record("dialogbox " + Seams::Join(caption, text));
    }
    void ShowWaitingWindow() override
    {
        RecordingView::ShowWaitingWindow();
        m_seams.Record("show");
    }
    void HideWaitingWindow() override
    {
        RecordingView::HideWaitingWindow();
        m_seams.Record("hide");
    }

private:
    Seams& m_seams;
};

// The application's main dialog as the program builds it (over the application's dialog host), made
// the main dialog while it exists. Its directory worker body is the one the program runs.
struct MainDialog
{
    MainDialog(CKivoPatcherApp& app, Seams& seams) : app(app), view(seams), host(app), dialog(host, view)
    {
        app.SetMainDialog(&dialog);
    }
    ~MainDialog() { app.SetMainDialog(nullptr); }
    CKivoPatcherApp& app;
    View view;
    AppDialogHost host;
    CKivoPatcherDlg dialog;
};

const char kServerList[] =
    "[First]\nname=Alpha\nzone=1,2\nstatus=1\nrank=3\nproxy_count=1\nproxy_1=10.0.0.1:7000\n"
    "[Second]\nname=Beta\nzone=2\nstatus=0\nrank=5\n"
    "[Third]\nname=Gamma\nzone=1\nstatus=1\n"
    "[FINISH]\nFINISH=1\n";
const char kZoneList[] = "[ZONELIST]\ncount=2\nname1=East\nname2=West\n[FINISH]\nFINISH=1\n";
const char kFileVersion[] = "[VERSION]\n1=1\n100=2\n[SUFFIX]\n1=b\n[FINISH]\nFINISH=1\n";

class DirectoryRetrievalTest : public testing::Test
{
protected:
    void SetUp() override
    {
        seams.onSleep = [this](int)
        {
            if (seams.Sleeps().size() > sleepLimit)
                throw StopRetrieval{};
        };
        fs::create_directories(m_root / "patch");
        ASSERT_LOOPBACK_SERVERS(m_root);
        m_current.emplace(m_root);
        Vollum::Platform::ClearProfileCache();
        m_folder = Loopback::UniqueName("kivo-retrieval");
        Write("Config/patchcfg.ini", "[KivoPatcher]\nLogFile=KivoPatcher.log\nLogDateTime=0\nLogLevel=4\n");
        Write("Config/patch.ini", "[APP]\npatcherversion=37\n");
        Write("res/localization.csv", "\xEF\xBB\xBFMSG_KEY,MSG_CONTENT\nERR_GENERAL,Error\n"
                                      "MSG_TRACKER_DOWNLOAD_FAILED,The server list could not be loaded.\n");
        Write("res/patcherui.ini",
              "[ServerPage]\nZone1_RowNum=1\nZone1_ColNum=2\nZone2_RowNum=1\nZone2_ColNum=1\n"
              "Zone3_RowNum=1\nZone3_ColNum=1\n");
    }
    void TearDown() override
    {
        m_current.reset();
        std::error_code ignored;
        for (const char* root : {"http", "ftp"})
            fs::remove_all(Loopback::Root() / root / m_folder, ignored);
        Vollum::Platform::ClearProfileCache();
    }

    void Write(const std::string& relative, std::string_view bytes)
    {
        Loopback::WriteFile(m_root / relative, bytes);
        Vollum::Platform::ClearProfileCache();
    }
    // Puts the directory files on both servers, below this test's folder.
    void Publish(const char* serverList = kServerList, bool withServerList = true)
    {
        for (const char* root : {"http", "ftp"})
        {
            const fs::path folder = Loopback::Root() / root / m_folder;
            Loopback::WriteFile(folder / "trackerip.txt", "127.0.0.2\n");
            if (withServerList)
                Loopback::WriteFile(folder / "srvlistf2.txt", serverList);
            Loopback::WriteFile(folder / "zonelist.txt", kZoneList);
            Loopback::WriteFile(folder / "fileversion.txt", kFileVersion);
        }
    }
    void Trackers(const std::vector<std::string>& texts)
    {
        std::string ini = "[TRACKERIP]\ncount=" + std::to_string(texts.size()) + "\n";
        for (std::size_t i = 0; i < texts.size(); ++i)
            ini += "server" + std::to_string(i + 1) + "=" + texts[i] + "\n";
        Write("Config/patchsav.ini", ini);
    }
    std::string Http() const { return "http://127.0.0.2/" + m_folder + "/trackerip.txt"; }
    std::string Ftp() const { return "ftp://127.0.0.3/" + m_folder + "/trackerip.txt"; }

    // A fresh application object with this test's seams, its tracker list loaded.
    std::unique_ptr<CKivoPatcherApp> MakeApp()
    {
        CKivoPatcherApp::Options options;
        options.executablePath = Vollum::FromUtf8((m_root / "KivoPatcherU").string());
        options.seams = &seams;
        auto app = std::make_unique<CKivoPatcherApp>(options);
        app->ResetState();
        app->LoadGeneralConfig();
        app->LoadTrackerConfig();
        return app;
    }
    std::string Log() const { return Loopback::ReadFile(m_root / "KivoPatcher.log"); }
    static int Count(const std::string& text, const std::string& part)
    {
        int n = 0;
        for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++n;
        return n;
    }

    Seams seams;
    // Sleeps allowed before the sleep seam throws StopRetrieval.
    std::size_t sleepLimit = 1000;
    KivoTest::TempFolder m_rootFolder{"kivo-retrieval"};
    const fs::path m_root = m_rootFolder.Root();
    std::optional<KivoTest::CurrentFolder> m_current;
    std::string m_folder;
};

TEST_F(DirectoryRetrievalTest, OneReachableTrackerDeliversTheDirectoryAndTheModel)
{
    Publish();
    for (bool ftp : {false, true})
    {
        SCOPED_TRACE(ftp ? "ftp" : "http");
        Trackers({ftp ? Ftp() : Http()});
        auto app = MakeApp();
        MainDialog main(*app, seams);
        main.dialog.ShowWaitingWindowWhileLoading();

        // The user-interface thread reads the model under its lock while the worker builds it.
        std::atomic<bool> done{false};
        std::thread reader(
            [&]
            {
                while (!done)
                {
                    std::lock_guard lock(app->m_modelMutex);
                    if (app->m_rankedServerList)
                        (void)app->m_rankedServerList->GetServers().size();
                }
            });
        std::thread worker([&] { main.dialog.DirectoryThread(); });
        worker.join();
        done = true;
        reader.join();

        EXPECT_EQ(seams.Events(),
                  (std::vector<std::string>{"show", "button 1007=3", "button 1007=0", "hide"}));
        EXPECT_EQ(app->m_directoryReady.load(), 1);
        // The page fill settled the first selection: the first zone's first server.
        EXPECT_EQ(app->m_selectedServer.load(), 1);
        EXPECT_EQ(app->GetUiState(), UiState::Ready);
        EXPECT_TRUE(app->m_triedTrackers.empty());
        EXPECT_EQ(Loopback::ReadFile(m_root / "patch/trackerip.txt"), "127.0.0.2\n");
        EXPECT_EQ(Loopback::ReadFile(m_root / "patch/srvlistf2.txt"), kServerList);
        EXPECT_EQ(Loopback::ReadFile(m_root / "patch/zonelist.txt"), kZoneList);
        EXPECT_EQ(Loopback::ReadFile(m_root / "patch/fileversion.txt"), kFileVersion);

        std::lock_guard lock(app->m_modelMutex);
        ASSERT_TRUE(app->m_configureServerList && app->m_zonePageList && app->m_rankedServerList &&
                    app->m_serverPageList && app->m_selectedZone);
        EXPECT_EQ(app->m_configureServerList->GetList().size(), 3u);
        // Ranked: Beta (5) then Alpha (3) within a capacity of 2; Gamma has rank 0.
        const auto& ranked = app->m_rankedServerList->GetServers();
        ASSERT_EQ(ranked.size(), 2u);
        EXPECT_EQ(ranked[0].displayName, String(L"West-Beta"));
        EXPECT_EQ(ranked[1].displayName, String(L"East-Alpha"));
        EXPECT_EQ(app->m_zonePageList->GetZones().size(), 2u);
        EXPECT_EQ(app->m_zonePageList->GetCapacity(), 1u);
        EXPECT_EQ(app->m_zonePageList->HasNextPage(), 1);
        // Zone 1 is selected and the server list holds its servers in file order.
        EXPECT_EQ(app->m_selectedZone->name, String(L"East"));
        std::vector<std::int32_t> ids;
        for (const ServerEntry& server : app->m_serverPageList->GetServers())
            ids.push_back(server.id);
        EXPECT_EQ(ids, (std::vector<std::int32_t>{1, 3}));
        EXPECT_EQ(app->LocalVersionLabel(), String(L"1.37b"));
        seams.Reset();
    }
}

// A tracker text "https://..." is location kind 3: the directory comes over HTTPS, its certificate
// verified with the test CA that [Trust] CAFile= names.
TEST_F(DirectoryRetrievalTest, HttpsTrackerDeliversTheDirectoryThroughTheTestCa)
{
    ASSERT_HTTPS_SERVER(m_root);
    Publish();
    Write("Config/patchcfg.ini", Loopback::ReadFile(m_root / "Config/patchcfg.ini") +
                                     "\n[Trust]\nCAFile=" + Loopback::TestCaFile().string() + "\n");
    Trackers({"https://127.0.0.6/" + m_folder + "/trackerip.txt"});
    auto app = MakeApp();
    ASSERT_EQ(app->m_trackerList.size(), 1u);
    EXPECT_EQ(app->m_trackerList[0].type, kLocationHttps);
    EXPECT_EQ(app->m_trackerList[0].port, 443);
    MainDialog main(*app, seams);
    std::thread worker([&] { main.dialog.DirectoryThread(); });
    worker.join();
    SetTransferCaFile(String());
    EXPECT_EQ(app->m_directoryReady.load(), 1);
    EXPECT_EQ(Loopback::ReadFile(m_root / "patch/srvlistf2.txt"), kServerList);
    EXPECT_TRUE(
        Loopback::LogHasLine(Loopback::AccessLog(), {"127.0.0.6 ", "GET /" + m_folder + "/srvlistf2.txt"}));
}

TEST_F(DirectoryRetrievalTest, UnreachableFirstTrackerIsPassedOver)
{
    Publish();
    Trackers({"http://127.0.0.9/" + m_folder + "/trackerip.txt", Http()});
    const std::string failure = "CKivoPatcherApp::RetrieveDirectory Warning (1) [tracker failed] type=1 "
                                "ip=127.0.0.9 path=" +
                                m_folder +
                                " file=trackerip.txt failed=trackerip.txt error=Couldn't connect to server";
    // Different clocks make different random starts; each run must end with the directory, after at
    // most one failed attempt (which names the tracker and libcurl's reason).
    int runsWithFailure = 0;
    for (std::uint32_t clock : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u})
    {
        seams.clock = clock;
        seams.Reset();
        auto app = MakeApp();
        ASSERT_EQ(app->RetrieveDirectory(), 1);
        EXPECT_EQ(app->m_configureServerList->GetList().size(), 3u);
        for (const std::string& event : seams.Events())
            EXPECT_EQ(event.rfind("sleep", 0), std::string::npos) << "no cycle may fail";
        const int failures = Count(Log(), "[tracker failed]");
        EXPECT_LE(failures, 1);
        EXPECT_EQ(Count(Log(), failure), failures);
        runsWithFailure += failures;
    }
    EXPECT_GT(runsWithFailure, 0);
    EXPECT_LT(runsWithFailure, 8);
}

TEST_F(DirectoryRetrievalTest, FailedServerListLeavesNoStaleFiles)
{
    Publish(kServerList, /*withServerList=*/false);
    Trackers({Http()});
    for (const char* stale : {"patch/srvlistf2.txt", "patch/zonelist.txt", "patch/fileversion.txt"})
        Write(stale, "stale");
    sleepLimit = 0;
    auto app = MakeApp();
    EXPECT_THROW(app->RetrieveDirectory(), StopRetrieval);
    EXPECT_EQ(Loopback::ReadFile(m_root / "patch/trackerip.txt"), "127.0.0.2\n");
    // The failed download leaves its file empty (the error page never lands in it); the later files
    // are gone.
    EXPECT_EQ(Loopback::ReadFile(m_root / "patch/srvlistf2.txt"), "");
    for (const char* gone : {"patch/zonelist.txt", "patch/fileversion.txt"})
        EXPECT_FALSE(fs::exists(m_root / gone)) << gone;
    // The attempt stopped at the server list: the later files were not asked for.
    EXPECT_TRUE(
        Loopback::LogHasLine(Loopback::AccessLog(), {"GET /" + m_folder + "/srvlistf2.txt ", "\" 404 "}));
    EXPECT_EQ(Count(Loopback::ReadFile(Loopback::AccessLog()), "GET /" + m_folder + "/zonelist.txt"), 0);
    EXPECT_EQ(app->m_directoryReady.load(), 0);
    EXPECT_EQ(app->GetUiState(), UiState::Directory);
}

TEST_F(DirectoryRetrievalTest, UncontactableTrackersPauseLongerAfterEachCycleWithoutTraffic)
{
    Trackers({"gopher://127.0.0.2/" + m_folder + "/trackerip.txt", "", "sftp://127.0.0.2/x/y"});
    Write("patch/srvlistf2.txt", "kept");
    sleepLimit = 7;
    auto app = MakeApp();
    EXPECT_THROW(app->RetrieveDirectory(), StopRetrieval);
    std::vector<std::string> sleeps;
    for (const std::string& event : seams.Events())
        if (event.rfind("sleep", 0) == 0)
            sleeps.push_back(event);
    EXPECT_EQ(sleeps, (std::vector<std::string>{"sleep 1000", "sleep 2000", "sleep 4000", "sleep 8000",
                                                "sleep 16000", "sleep 30000", "sleep 30000", "sleep 30000"}));
    // Nothing deleted, nothing asked for.
    EXPECT_EQ(Loopback::ReadFile(m_root / "patch/srvlistf2.txt"), "kept");
    EXPECT_EQ(Count(Loopback::ReadFile(Loopback::AccessLog()), m_folder), 0);
    // Three attempts per cycle, each logged.
    EXPECT_EQ(Count(Log(), "[tracker failed] type=0"), 3 * 8);
}

TEST_F(DirectoryRetrievalTest, IncompleteDirectoryFileShowsTheMessageAndEndsTheProgram)
{
    const char* const serverLists[] = {"[S]\nname=A\n", "[S]\nname=A\n[FINISH]\nFINISH=0\n"};
    for (const char* serverList : serverLists)
    {
        Publish(serverList);
        Trackers({Http()});
        auto app = MakeApp();
        MainDialog main(*app, seams);
        main.dialog.DirectoryThread();
        // The retrieval ends the process; the worker ends it again should that return (only a recording
        // seam returns).
        EXPECT_EQ(seams.Events(), (std::vector<std::string>{
                                      "button 1007=3", "dialogbox Error|The server list could not be loaded.",
                                      "end 0", "end 0"}));
        EXPECT_EQ(app->m_directoryReady.load(), 0);
        EXPECT_NE(
            Log().find(
                "CConfigureServerList::CheckFileValid Warning : srvlistf2.txt is not valid, program exit"),
            std::string::npos);
        seams.Reset();
    }
}

TEST_F(DirectoryRetrievalTest, DebugModeUsesTheFilesAtHandAndWaitsBeforeHiding)
{
    Write("Config/patchcfg.ini", "[KivoPatcher]\nLogFile=KivoPatcher.log\nLogDateTime=0\nLogLevel=4\n"
                                 "[APP]\ndebug_ui=1\n");
    // Only a dead tracker: any attempt would fail and pause, which the limit turns into a throw.
    Trackers({"http://127.0.0.9/" + m_folder + "/trackerip.txt"});
    sleepLimit = 1;
    Write("patch/srvlistf2.txt", kServerList);
    Write("patch/zonelist.txt", kZoneList);
    Write("patch/fileversion.txt", kFileVersion);
    auto app = MakeApp();
    {
        MainDialog main(*app, seams);
        main.dialog.ShowWaitingWindowWhileLoading();
        main.dialog.DirectoryThread();
    }
    EXPECT_EQ(seams.Events(),
              (std::vector<std::string>{"show", "button 1007=3", "button 1007=0", "sleep 10000", "hide"}));
    EXPECT_EQ(app->m_directoryReady.load(), 1);
    EXPECT_FALSE(fs::exists(m_root / "patch/trackerip.txt"));

    // Without complete files at hand, the same message as for a broken download.
    fs::remove(m_root / "patch/zonelist.txt");
    seams.Reset();
    auto second = MakeApp();
    EXPECT_EQ(second->RetrieveDirectory(), 0);
    EXPECT_EQ(seams.Events(),
              (std::vector<std::string>{"box Error|The server list could not be loaded.", "end 0"}));
}
} // namespace

// A directory fetched whole is kept; when later no tracker delivers for the set number of cycles, the
// kept one is used (said in the log and to the dialog); with none kept the worker waits on.
TEST_F(DirectoryRetrievalTest, TrackerOutageFallsBackToTheKeptDirectory)
{
    Publish();
    Trackers({Http()});
    ASSERT_EQ(MakeApp()->RetrieveDirectory(), 1);
    ASSERT_EQ(Loopback::ReadFile(m_root / "patch/keptdirectory/srvlistf2.txt"), kServerList);
    const std::string fetched = Loopback::ReadFile(m_root / "patch/keptdirectory/fetched.txt");
    ASSERT_NE(fetched.find(" UTC"), std::string::npos);

    const struct
    {
        const char* setting;
        std::size_t pauses; // failed cycles before the kept directory is used, less one
    } cases[] = {{"", 2}, {"kept_directory_after_cycles=1\n", 0}, {"kept_directory_after_cycles=4\n", 3}};
    Trackers({"http://127.0.0.9/" + m_folder + "/trackerip.txt"});
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.setting);
        Write("Config/patchcfg.ini",
              std::string("[KivoPatcher]\nLogFile=KivoPatcher.log\nLogDateTime=0\nLogLevel=4\n[APP]\n") +
                  c.setting);
        seams.Reset();
        auto app = MakeApp();
        MainDialog main(*app, seams);
        ASSERT_EQ(app->RetrieveDirectory(), 1);
        std::size_t pauses = 0;
        for (const std::string& event : seams.Events())
            pauses += event.rfind("sleep", 0) == 0 ? 1 : 0;
        EXPECT_EQ(pauses, c.pauses);
        EXPECT_EQ(app->m_configureServerList->GetList().size(), 3u);
        EXPECT_NE(Log().find("[using kept directory] fetched=" + fetched.substr(0, fetched.size() - 1)),
                  std::string::npos);
        std::lock_guard lock(main.view.mutex);
        ASSERT_EQ(main.view.notices.size(), c.pauses + 1);
        EXPECT_EQ(main.view.notices.back().first, L"no tracker answered; server list from " +
                                                      std::wstring(fetched.begin(), fetched.end() - 1));
        EXPECT_TRUE(main.view.notices.back().second);
        if (c.pauses > 0)
        {
            EXPECT_EQ(main.view.notices.front(),
                      std::make_pair(std::wstring(L"no tracker answered; next try in 1 s"), false));
        }
    }

    fs::remove_all(m_root / "patch/keptdirectory");
    sleepLimit = 5;
    auto app = MakeApp();
    EXPECT_THROW(app->RetrieveDirectory(), StopRetrieval);
    EXPECT_EQ(app->m_directoryReady.load(), 0);
}
