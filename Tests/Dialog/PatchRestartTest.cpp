// Leaving the patch page while the patch procedure is still finishing its work (it reports the page
// ready before it has ended), and entering it again: the click must return at once, and the two
// procedures must still run one after the other.
#include "FakeDialog.h"
#include "KivoPatcher/Dialog/ControlIds.h"
#include "KivoPatcher/Dialog/KivoPatcherDlg.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

using namespace ControlId;

TEST(PatchRestart, NextWhileTheEarlierProcedureFinishesDoesNotBlockTheClick)
{
    FakeHost host;
    RecordingView view;
    host.SetGrid(1, 2, 2);
    host.SetGrid(2, 5, 1);
    host.SetGrid(3, 2, 2);
    host.AddServer(1, L"S1");
    host.AddZone(1, L"Z1", {1});

    std::promise<void> firstReady;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> calls{0};
    std::atomic<int> running{0};
    std::atomic<int> mostRunning{0};
    std::atomic<bool> firstSawRelease{false};
    host.patch = [&]
    {
        const int now = ++running;
        mostRunning = std::max(mostRunning.load(), now);
        if (++calls == 1)
        {
            // Ready for the player while the procedure still has work to do (as on the revert path).
            host.uiState = UiState::Ready;
            firstReady.set_value();
            // A guard only: a dialog that blocks in the click never releases this procedure.
            firstSawRelease = released.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        }
        --running;
        return 1;
    };

    CKivoPatcherDlg dlg(host, view);
    dlg.OnInitDialog();
    dlg.JoinWorkers();
    dlg.GoToPage(DialogPage::News, DialogPage::Server);
    host.selectedServer = 1;

    dlg.OnCommand(kServerNext);
    firstReady.get_future().wait();
    ASSERT_EQ(host.page.load(), DialogPage::Patch);
    dlg.OnCommand(kBack);
    ASSERT_EQ(host.page.load(), DialogPage::Server);
    dlg.OnCommand(kServerNext); // must come back while the first procedure still runs
    EXPECT_EQ(host.page.load(), DialogPage::Patch);
    release.set_value();
    dlg.JoinWorkers();

    EXPECT_TRUE(firstSawRelease.load());
    EXPECT_EQ(calls.load(), 2);
    EXPECT_EQ(mostRunning.load(), 1); // never two procedures at once
}

TEST(PatchRestart, StartIsRefusedUntilTheProcedureHasEndedAfterReportingReady)
{
    FakeHost host;
    RecordingView view;
    host.SetGrid(1, 2, 2);
    host.SetGrid(2, 5, 1);
    host.SetGrid(3, 2, 2);
    host.AddServer(1, L"S1");
    host.AddZone(1, L"Z1", {1});
    host.localVersion = 11; // something to patch
    host.serverVersion = 12;

    std::promise<void> ready;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    host.patch = [&]
    {
        host.uiState = UiState::Ready; // reported ready; the plan is still being built
        ready.set_value();
        released.wait();
        return 1;
    };
    std::atomic<int> launches{0};
    host.launch = [&]
    {
        ++launches;
        host.launchState = LaunchState::Idle;
        return 1;
    };

    CKivoPatcherDlg dlg(host, view);
    dlg.OnInitDialog();
    dlg.JoinWorkers();
    dlg.GoToPage(DialogPage::News, DialogPage::Server);
    host.selectedServer = 1;
    dlg.OnCommand(kServerNext);
    ready.get_future().wait();

    const auto boxesBefore = view.boxes.size();
    dlg.OnCommand(kPatchStart);
    const int launchesWhileRunning = launches.load();
    const UiState stateWhileRunning = host.uiState.load();
    release.set_value();
    dlg.JoinWorkers();

    EXPECT_EQ(launchesWhileRunning, 0);
    EXPECT_EQ(stateWhileRunning, UiState::Ready);
    ASSERT_EQ(view.boxes.size(), boxesBefore + 1);
    EXPECT_EQ(view.boxes.back().first, L"INFO_GENERAL");
    EXPECT_EQ(view.boxes.back().second, L"MSG_SERVERLIST_DOWNLOADING");
    dlg.OnCommand(kPatchStart);
    dlg.JoinWorkers();
    EXPECT_EQ(launches.load(), 1);
    EXPECT_EQ(host.uiState.load(), UiState::Launching);
}
