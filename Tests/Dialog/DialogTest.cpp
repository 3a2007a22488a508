// The dialog logic over a recording view: page machine, start-up, placement, launch, page shape, end keys.
#include "FakeDialog.h"
#include "KivoPatcher/Dialog/ControlIds.h"
#include "KivoPatcher/Dialog/KivoPatcherDlg.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace ControlId;

namespace
{
// The dialog is declared after host and view, so both already exist when it is constructed with
// references to them.
struct Fixture
{
    FakeHost host;
    RecordingView view;
    CKivoPatcherDlg dlg{host, view};

    Fixture()
    {
        // The grids are set in the constructor, so every test's dialog initialises with the same
        // ones.
        host.SetGrid(1, 2, 2);
        host.SetGrid(2, 5, 1);
        host.SetGrid(3, 2, 2);
    }
    void Init()
    {
        // OnInitDialog may start worker threads, such as the directory retrieval; joining them
        // means every later check sees their finished effects.
        dlg.OnInitDialog();
        dlg.JoinWorkers();
    }
    // Puts the dialog on a page without walking there.
    void OnPage(DialogPage page, UiState uiState)
    {
        Init();
        // GoToPage is called only when the target differs from the starting News page. The state
        // is set afterwards, so it overrides whatever state initialisation left.
        if (page != DialogPage::News)
            dlg.GoToPage(DialogPage::News, page);
        host.uiState = uiState;
    }
};

// One command sent to the dialog from a given page and state, with the page, message box, patch
// run and page-shape requests it must lead to.
struct PageCase
{
    const char* name;
    DialogPage page;
    UiState uiState;
    // Copied into the host's selectedServer before the command; -1 means no server is chosen.
    int selected;
    int command;
    DialogPage expectedPage;
    const char* box; // expected message text, or nullptr for none
    // True when "PatchProcedure" appears among the host's recorded calls after the workers are
    // joined.
    bool patchRuns;
    int shapeRebuilds; // page shapes asked for: one per page change, and "next" asks even without a server
};

// Test names and failure reports show the case by its name.
void PrintTo(const PageCase& c, std::ostream* out)
{
    *out << c.name;
}

class PageMachine : public ::testing::TestWithParam<PageCase>
{
};
} // namespace

// One server and one zone are always present, so only the page, state and selection differ between
// cases.
TEST_P(PageMachine, Transition)
{
    const PageCase& pc = GetParam();
    Fixture f;
    f.host.AddServer(1, L"S1");
    f.host.AddZone(1, L"Z1", {1});
    f.OnPage(pc.page, pc.uiState);
    f.host.selectedServer = pc.selected;
    // Both counts are taken after OnPage, so only what the command itself causes is compared.
    const auto boxesBefore = f.view.boxes.size();
    const int shapesBefore = f.view.pageShapeRequests;
    f.dlg.OnCommand(pc.command);
    // The patch run may happen on a worker, so it is joined before the calls are inspected.
    f.dlg.JoinWorkers();
    EXPECT_EQ(f.host.page.load(), pc.expectedPage);
    EXPECT_EQ(f.view.pageShapeRequests - shapesBefore, pc.shapeRebuilds);
    if (pc.box == nullptr)
        EXPECT_EQ(f.view.boxes.size(), boxesBefore);
    else
    {
        // A box must be exactly one new box with the INFO_GENERAL caption, and its text must be
        // the case's key widened from UTF-8.
        ASSERT_EQ(f.view.boxes.size(), boxesBefore + 1);
        EXPECT_EQ(f.view.boxes.back().first, L"INFO_GENERAL");
        EXPECT_EQ(f.view.boxes.back().second, W(Vollum::FromUtf8(pc.box)));
    }
    const bool patched =
        std::find(f.host.calls.begin(), f.host.calls.end(), "PatchProcedure") != f.host.calls.end();
    EXPECT_EQ(patched, pc.patchRuns);
}

// Commands whose controls are not on the current page change nothing. For example, kServerNext on
// the news page and a grid button on the news page leave the page and the shape count as they
// were.
INSTANTIATE_TEST_SUITE_P(
    Cases, PageMachine,
    ::testing::Values(PageCase{"StartWhileDirectoryLoads", DialogPage::News, UiState::Directory, -1,
                               kNewsStart, DialogPage::News, "MSG_TRACKER_DOWNLOADING", false, 0},
                      PageCase{"StartWhenReady", DialogPage::News, UiState::Ready, -1, kNewsStart,
                               DialogPage::Server, nullptr, false, 1},
                      PageCase{"StartWhileLaunching", DialogPage::News, UiState::Launching, -1, kNewsStart,
                               DialogPage::News, nullptr, false, 0},
                      PageCase{"NextWithoutServer", DialogPage::Server, UiState::Ready, -1, kServerNext,
                               DialogPage::Server, nullptr, false, 1},
                      PageCase{"NextWithServer", DialogPage::Server, UiState::Ready, 1, kServerNext,
                               DialogPage::Patch, nullptr, true, 1},
                      PageCase{"BackFromServerPage", DialogPage::Server, UiState::Ready, 1, kBack,
                               DialogPage::News, nullptr, false, 1},
                      PageCase{"BackWhilePatchProcedure", DialogPage::Patch, UiState::PatchProcedure, 1,
                               kBack, DialogPage::Patch, nullptr, false, 0},
                      PageCase{"BackWhileLaunching", DialogPage::Patch, UiState::Launching, 1, kBack,
                               DialogPage::Patch, nullptr, false, 0},
                      PageCase{"BackWhenReady", DialogPage::Patch, UiState::Ready, 1, kBack,
                               DialogPage::Server, nullptr, false, 1},
                      PageCase{"StartPatchWhileProcedure", DialogPage::Patch, UiState::PatchProcedure, 1,
                               kPatchStart, DialogPage::Patch, "MSG_SERVERLIST_DOWNLOADING", false, 0},
                      PageCase{"HiddenCommandIgnored", DialogPage::News, UiState::Ready, 1, kServerNext,
                               DialogPage::News, nullptr, false, 0},
                      PageCase{"GridOnNewsPageIgnored", DialogPage::News, UiState::Ready, -1, GridButtonId(0),
                               DialogPage::News, nullptr, false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// With another instance running, the dialog shows a fixed English text, ends with -1, sets no
// caption and never calls the host.
TEST(Dialog, SecondInstanceShowsFixedMessageAndEndsWithMinusOne)
{
    Fixture f;
    f.host.singleInstance = false;
    f.Init();
    ASSERT_EQ(f.view.boxes.size(), 1u);
    EXPECT_EQ(f.view.boxes[0].first, L"KivoPatcherTest");
    EXPECT_EQ(f.view.boxes[0].second,
              L"Invalid patching environment.\nProgram terminated abnormally.\nAnother instance is running.");
    EXPECT_EQ(f.host.endCodes, std::vector<int>{-1});
    EXPECT_TRUE(f.view.caption.empty());
    EXPECT_TRUE(f.host.calls.empty());
}

TEST(Dialog, InitialisationPlacesPagesAndStartsTheDirectory)
{
    Fixture f;
    // Link i gets x = 100 + i. Control 1001 is therefore placed at 102, index 2, and control 1040
    // at 105, index 5.
    f.host.layout.m_goLinks.resize(8);
    for (std::size_t i = 0; i < 8; ++i)
    {
        f.host.layout.m_goLinks[i].x = static_cast<int>(100 + i);
        f.host.layout.m_goLinks[i].url = Vollum::FromUtf8("http://127.0.0.1/go" + std::to_string(i + 1));
    }
    f.host.layout.m_newsExplorer.url = L"http://127.0.0.1/news";
    f.Init();
    EXPECT_EQ(f.view.caption, L"APP_KIVO_PATCHER_CAPTION");
    EXPECT_EQ(f.host.calls, std::vector<std::string>{"RetrieveDirectory"});
    // The waiting window is either never shown (the directory came first) or shown and hidden again.
    EXPECT_EQ(f.view.waitingHides, f.view.waitingShown ? 1 : 0);
    EXPECT_EQ(f.view.placed[1001].x, 102); // GO3 is control 1001 and link 3
    EXPECT_EQ(f.view.placed[1040].x, 105);
    // A navigation's text is the URL, a space, then a target: empty for the news page itself and
    // "_blank" for the links.
    EXPECT_EQ(f.view.navigations[0], std::make_pair(kNewsBrowser, std::wstring(L"http://127.0.0.1/news ")));
    for (int id : {kNewsStart, kNewsLeave, kNewsBrowser, 1000, 1040})
        EXPECT_TRUE(f.view.Shown(id)) << id;
    for (int id :
         {kServerNext, kPatchStart, kPatchBrowser, kProgressTotal, GridButtonId(0), GridButtonId(59)})
        EXPECT_FALSE(f.view.Shown(id)) << id;

    // GO7 and GO8 have no buttons; a click on GO3 opens link 3 in a new window.
    f.dlg.OnCommand(1001);
    EXPECT_EQ(f.view.navigations.back(),
              std::make_pair(kNewsBrowser, std::wstring(L"http://127.0.0.1/go3 _blank")));
}

// The same control id navigates only when the patch page is shown.
TEST(Dialog, PatchDownloadLinkOpensItsPageInANewWindow)
{
    Fixture f;
    f.host.layout.m_patchDL.url = L"http://127.0.0.1/patches";
    f.OnPage(DialogPage::Patch, UiState::Ready);
    const auto before = f.view.navigations.size();
    f.dlg.OnCommand(kPatchDownload);
    ASSERT_EQ(f.view.navigations.size(), before + 1);
    EXPECT_EQ(f.view.navigations.back(),
              std::make_pair(kNewsBrowser, std::wstring(L"http://127.0.0.1/patches _blank")));
    // Shown on the patch page only: on the news page the same id does nothing.
    Fixture news;
    news.host.layout.m_patchDL.url = L"http://127.0.0.1/patches";
    news.OnPage(DialogPage::News, UiState::Ready);
    const auto newsBefore = news.view.navigations.size();
    news.dlg.OnCommand(kPatchDownload);
    EXPECT_EQ(news.view.navigations.size(), newsBefore);
}

// The window is 800 by 532 and is centred with integer halves. On 1920x1080, (1920-800)/2 = 560
// and (1080-532)/2 = 274. A smaller screen gives negative coordinates, such as -80 and -26. On
// 801x533, 1/2 truncates to 0.
TEST(Dialog, WindowIsCentredOnAnyScreen)
{
    const struct
    {
        int w, h, x, y;
    } cases[] = {{1920, 1080, 560, 274}, {640, 480, -80, -26}, {801, 533, 0, 0}};
    for (const auto& c : cases)
    {
        Fixture f;
        // With the directory already ready, the waiting window is never shown.
        f.host.directoryReady = true;
        f.view.screenWidth = c.w;
        f.view.screenHeight = c.h;
        f.Init();
        EXPECT_EQ(f.view.window, (Placement{c.x, c.y, 800, 532})) << c.w << "x" << c.h;
        EXPECT_FALSE(f.view.waitingShown);
    }
}

TEST(Dialog, LaunchRunsToTheEndAndFreesTheButtons)
{
    Fixture f;
    f.OnPage(DialogPage::Patch, UiState::Ready);
    // The launch callback moves through Downloading back to Idle and leaves the progress figures
    // from which both bars are drawn.
    f.host.launch = [&f]
    {
        f.host.launchState = LaunchState::Downloading;
        f.host.progress = {3000000, 1000000, 49152, 24576};
        f.host.launchState = LaunchState::Idle;
        return 1;
    };
    f.dlg.OnCommand(kPatchStart);
    // Read before the workers are joined: the state is still Launching at this point.
    EXPECT_EQ(f.host.uiState.load(), UiState::Launching);
    f.dlg.JoinWorkers();
    // After the run, the end code is 0 and both the start and back buttons are back in their Auto
    // state.
    EXPECT_EQ(f.host.endCodes, std::vector<int>{0});
    EXPECT_EQ(f.view.State(kPatchStart), ImageState::Auto);
    EXPECT_EQ(f.view.State(kBack), ImageState::Auto);
    EXPECT_EQ(f.view.progress[kProgressTotal], 87);
    EXPECT_EQ(f.view.progress[kProgressFile], 24 * 255 / 49);
}

// When the environment check fails, an English box with its reason appears, the state stays Ready
// and the program is not ended.
TEST(Dialog, StartPatchRefusedByEnvironmentCheck)
{
    Fixture f;
    f.host.serverVersion = 13;
    f.host.patcherValid = false;
    f.OnPage(DialogPage::Patch, UiState::Ready);
    f.dlg.OnCommand(kPatchStart);
    f.dlg.JoinWorkers();
    ASSERT_EQ(f.view.boxes.size(), 1u);
    EXPECT_EQ(f.view.boxes[0].first, L"KivoPatcherTest");
    EXPECT_EQ(f.view.boxes[0].second, L"Invalid patching environment.\n\nUpdateU.bin is in use");
    EXPECT_EQ(f.host.uiState.load(), UiState::Ready);
    EXPECT_TRUE(f.host.endCodes.empty());
}

TEST(Dialog, SetReadyAndProgressWithZeroDivisor)
{
    Fixture f;
    f.OnPage(DialogPage::Patch, UiState::Launching);
    f.dlg.SetReady();
    EXPECT_EQ(f.host.uiState.load(), UiState::Ready);
    EXPECT_EQ(f.view.State(kPatchStart), ImageState::Auto);
    // Zero divisors give both bars 0 instead of dividing by zero.
    f.host.progress = {999, 0, 0, 0};
    f.dlg.UpdateProgress();
    EXPECT_EQ(f.view.progress[kProgressTotal], 0);
    EXPECT_EQ(f.view.progress[kProgressFile], 0);
}

// With this fixture, OnPageShape shows the bitmap error box and sets no region.
TEST(Dialog, PageShapeFromBitmapOrErrorBox)
{
    Fixture f;
    f.Init();
    f.dlg.OnPageShape();
    ASSERT_EQ(f.view.boxes.size(), 1u);
    EXPECT_EQ(f.view.boxes[0].second, L"Error loading bitmap");
    EXPECT_TRUE(f.view.regions.empty());
}

// Enter ends with Ok; Escape and the news page's leave button both end with Cancel. The launch
// state is idle, so nothing is asked.
TEST(Dialog, EndKeys)
{
    Fixture f;
    f.Init();
    f.dlg.OnEnterKey();
    EXPECT_EQ(f.view.ended, DialogResult::Ok);
    f.dlg.OnCancelKey();
    EXPECT_EQ(f.view.ended, DialogResult::Cancel);
    f.dlg.OnCommand(kNewsLeave);
    EXPECT_EQ(f.view.ended, DialogResult::Cancel);
}

// Leaving (Enter, Escape or closing the window, the news page's leave button) while the patch run
// downloads or installs asks first; Yes stops the run safely and then ends, No stays.
TEST(Dialog, LeavingDuringTheRunAsksAndStopsFirst)
{
    const struct
    {
        const char* name;
        LaunchState launch;
        bool yes;
        bool textsMissing;
        bool asked;
        bool ended;
    } cases[] = {
        {"Idle", LaunchState::Idle, false, false, false, true},
        {"DownloadingYes", LaunchState::Downloading, true, false, true, true},
        {"DownloadingNo", LaunchState::Downloading, false, false, true, false},
        {"InstallingYes", LaunchState::Installing, true, false, true, true},
        {"RequestedNo", LaunchState::Requested, false, false, true, false},
        {"EnglishWithoutTheKey", LaunchState::Downloading, true, true, true, true},
    };
    for (const auto& c : cases)
    {
        // The unary plus turns each captureless lambda into a function pointer, so the braced list
        // has a single element type. Every case is run once with Escape and once with Enter.
        for (const auto leave :
             {+[](CKivoPatcherDlg& d) { d.OnCancelKey(); }, +[](CKivoPatcherDlg& d) { d.OnEnterKey(); }})
        {
            Fixture f;
            f.Init();
            f.host.launchState = c.launch;
            f.host.textsMissing = c.textsMissing;
            f.view.answerYes = c.yes;
            leave(f.dlg);
            // An ASSERT here stops the whole test, including the remaining cases.
            ASSERT_EQ(f.view.questions.size(), c.asked ? 1u : 0u) << c.name;
            if (c.asked)
            {
                // When the texts are missing, the question falls back to the dialog's built-in
                // English text instead of the key.
                EXPECT_EQ(f.view.questions[0].second,
                          c.textsMissing ? CKivoPatcherDlg::kLeaveDownloadText : L"MSG_LEAVE_DOWNLOAD")
                    << c.name;
            }
            EXPECT_EQ(f.view.ended.has_value(), c.ended) << c.name;
            // Stop is requested only when the question was asked and answered Yes.
            EXPECT_EQ(f.host.stops.load(), c.asked && c.yes ? 1 : 0) << c.name;
        }
    }
}

TEST(Dialog, WaitingWindowShownWhileTheDirectoryLoads)
{
    Fixture f;
    std::atomic<bool> release{false};
    // The retrieval spins until released, so the waiting window is seen while the directory is
    // still loading.
    f.host.retrieve = [&release]
    {
        while (!release)
            std::this_thread::yield();
        return 1;
    };
    f.dlg.OnInitDialog();
    EXPECT_TRUE(f.view.waitingShown);
    release = true;
    f.dlg.JoinWorkers();
    // Once released and joined, the waiting window is hidden exactly once.
    EXPECT_EQ(f.view.waitingHides, 1);
}

// --- Repair ---------------------------------------------------------------------------------------------

TEST(DialogRepair, RunsOnThePatchPageShowsItsBarsAndEndsWithTheSummary)
{
    Fixture f;
    // Texts are missing, so the summary is produced in English rather than as a key.
    f.host.textsMissing = true;
    f.OnPage(DialogPage::Patch, UiState::Ready);
    f.host.repair = [&f]
    {
        // Checked inside the callback, where the worker runs, to show that the state is Repairing
        // during the repair.
        EXPECT_EQ(f.host.uiState.load(), UiState::Repairing);
        f.host.launchState = LaunchState::Downloading;
        f.host.progress = {3000000, 0, 3000000, 1024576};
        f.host.launchState = LaunchState::Idle;
        return RepairOutcome{RepairEnd::Matched, 116, 3, 0};
    };
    f.dlg.OnRepair();
    // The worker may finish before this line, so either outcome is accepted.
    EXPECT_TRUE(f.dlg.RepairRunning() || f.host.uiState.load() == UiState::Ready);
    f.dlg.JoinWorkers();
    EXPECT_FALSE(f.dlg.RepairRunning());
    EXPECT_EQ(f.dlg.LastRepair().end, RepairEnd::Matched);
    ASSERT_EQ(f.view.notices.size(), 1u);
    // The notice's flag is true for this summary.
    EXPECT_EQ(f.view.notices[0], (std::pair<std::wstring, bool>{L"116 files checked, 3 repaired", true}));
    EXPECT_EQ(f.view.progress[kProgressTotal], 87);
    EXPECT_EQ(f.host.uiState.load(), UiState::Ready);
    EXPECT_EQ(f.view.State(kPatchStart), ImageState::Auto);
    EXPECT_EQ(f.view.State(kBack), ImageState::Auto);
    EXPECT_TRUE(f.host.endCodes.empty()); // a repair never ends the program
    EXPECT_TRUE(f.view.boxes.empty());
}

// Only Unrepaired and Matched produce a summary, and the Unrepaired text also gives the count that
// could not be repaired. Every ending returns the state to Ready.
TEST(DialogRepair, SummaryOrNothingByHowItEnded)
{
    const struct
    {
        RepairOutcome outcome;
        const wchar_t* notice; // nullptr: none (the repair showed its own box)
    } cases[] = {
        {{RepairEnd::Unrepaired, 5, 1, 2}, L"5 files checked, 1 repaired, 2 could not be repaired"},
        {{RepairEnd::Matched, 0, 0, 0}, L"0 files checked, 0 repaired"},
        {{RepairEnd::PlanFailed, 0, 0, 0}, nullptr},
        {{RepairEnd::NotTrusted, 0, 0, 0}, nullptr},
        {{RepairEnd::ManifestFailed, 0, 0, 0}, nullptr},
    };
    for (const auto& c : cases)
    {
        Fixture f;
        f.host.textsMissing = true;
        f.OnPage(DialogPage::Patch, UiState::Ready);
        f.host.repair = [&c] { return c.outcome; };
        f.dlg.OnRepair();
        f.dlg.JoinWorkers();
        if (c.notice == nullptr)
            EXPECT_TRUE(f.view.notices.empty()) << static_cast<int>(c.outcome.end);
        else
            EXPECT_EQ(f.view.notices, (std::vector<std::pair<std::wstring, bool>>{{c.notice, true}}));
        EXPECT_EQ(f.host.uiState.load(), UiState::Ready);
    }
}

// A refused repair never calls the host. Off the patch page the user is told to choose a server;
// during a patch procedure, a box says the list is loading; while launching or repairing, it is
// ignored without a box. In every case the state is left untouched.
TEST(DialogRepair, RefusedOffThePatchPageAndWhileBusy)
{
    const struct
    {
        DialogPage page;
        UiState state;
        const wchar_t* box; // the information box's text, nullptr: none
    } cases[] = {
        {DialogPage::News, UiState::Ready, L"MSG_REPAIR_CHOOSE_SERVER"},
        {DialogPage::Server, UiState::Ready, L"MSG_REPAIR_CHOOSE_SERVER"},
        {DialogPage::Patch, UiState::PatchProcedure, L"MSG_SERVERLIST_DOWNLOADING"},
        {DialogPage::Patch, UiState::Launching, nullptr},
        {DialogPage::Patch, UiState::Repairing, nullptr},
    };
    for (const auto& c : cases)
    {
        Fixture f;
        f.OnPage(c.page, c.state);
        f.dlg.OnRepair();
        f.dlg.JoinWorkers();
        EXPECT_EQ(std::count(f.host.calls.begin(), f.host.calls.end(), "Repair"), 0);
        if (c.box == nullptr)
            EXPECT_TRUE(f.view.boxes.empty());
        else
        {
            ASSERT_EQ(f.view.boxes.size(), 1u);
            EXPECT_EQ(f.view.boxes[0].second, c.box);
        }
        EXPECT_EQ(f.host.uiState.load(), c.state);
    }
}

TEST(DialogRepair, MenuTextFromTheSkinOrEnglish)
{
    Fixture f;
    // The menu text is the skin's key when texts are present and plain English when they are
    // missing.
    EXPECT_EQ(std::wstring(f.dlg.RepairCommandText()), L"MSG_REPAIR_MENU");
    f.host.textsMissing = true;
    EXPECT_EQ(std::wstring(f.dlg.RepairCommandText()), L"Repair");
}
