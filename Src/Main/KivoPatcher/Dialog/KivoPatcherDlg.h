#pragma once
// CKivoPatcherDlg: the main dialog's logic, independent of any toolkit. It owns the page state
// machine (DialogPage: news, server, patch), the commands of every button, the server page's grids, the
// patch page's texts and progress bars, the window shape of each page, and the four worker threads
// (directory, patch, launch, launch monitor) and the repair worker. It draws nothing itself: it drives a
// DialogView and reads and writes the application's shared values through a DialogHost.
//
// Threads: the DialogController operations and the commands run on the UI thread. ShowPage,
// SetReady, UpdateProgress, SetButtonState and the Redraw* requests may be called from workers.
// The server page's model is only touched under the dialog's page lock, so the directory worker's
// ShowPage never overlaps a click on page 2.
//
// The destructor waits for the dialog's worker threads; a front end ends the process (DialogHost::
// EndProcess) rather than destroying a dialog whose workers still block.
#include "KivoPatcher/App/AppSeams.h"
#include "KivoPatcher/Dialog/DialogHost.h"
#include "KivoPatcher/Dialog/DialogView.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

class CKivoPatcherDlg : public DialogController, public IDialogHooks
{
public:
    static constexpr const wchar_t* kSecondInstanceText =
        L"Invalid patching environment.\nProgram terminated abnormally.\nAnother instance is running.";
    static constexpr const wchar_t* kBitmapErrorText = L"Error loading bitmap";
    // The question before leaving while the patch run downloads or installs, when the skin's texts
    // have no "MSG_LEAVE_DOWNLOAD".
    static constexpr const wchar_t* kLeaveDownloadText =
        L"A download is running. Stop it and leave?\nThe next start continues it where it stopped.";

    CKivoPatcherDlg(DialogHost& host, DialogView& view);
    ~CKivoPatcherDlg() override;
    CKivoPatcherDlg(const CKivoPatcherDlg&) = delete;
    CKivoPatcherDlg& operator=(const CKivoPatcherDlg&) = delete;

    // --- DialogController ------------------------------------------------------------------------
    bool OnInitDialog() override;
    void OnCommand(int id) override;
    void OnEnterKey() override;
    void OnCancelKey() override;
    void OnRepair() override;
    Vollum::String RepairCommandText() const override;
    void OnPageShape() override;
    DialogPage CurrentPage() const override;
    std::vector<TextItem> PageTexts() const override;

    // --- Pages -------------------------------------------------------------------------------------
    void HidePage(DialogPage page);
    void ShowPageLayout(DialogPage page);
    void GoToPage(DialogPage from, DialogPage to);
    void StartGame();
    // Whether a patch procedure started by NEXT has not ended yet: it reports ready before it has
    // built the plan and shown its message. Any thread.
    bool PatchProcedureRunning() const { return m_patchRuns.load() > 0; }
    // Whether a repair started by OnRepair has not ended yet (its summary shown). Any thread.
    bool RepairRunning() const { return m_repairRuns.load() > 0; }
    // What the last repair ended with (valid once RepairRunning() is false after one started).
    RepairOutcome LastRepair() const;
    // Ends the dialog with `result`. While the patch run downloads or installs, asks first; on Yes the
    // run is stopped safely (DialogHost::StopForExit) before the dialog ends, on No nothing happens.
    void Leave(DialogResult result);

    // --- IDialogHooks: called by the application and its workers (any thread) ----------------------
    // Settles the first selection of the server page once the directory is loaded.
    void ShowPage() override;
    // Back to ready after a failed download: UI state ready, buttons 1082 and 1029 automatic again.
    void SetReady() override;
    // Both progress bars and their texts from the download counters.
    void UpdateProgress() override;
    void RedrawServerVersion() override;
    void RedrawLocalVersion() override;
    void RedrawProgressTexts() override;
    // Sets a button's image state and redraws it at once.
    void SetButtonState(int id, ImageState imageState) override;
    // A message box owned by the dialog (blocks until answered).
    void MessageBox(const Vollum::String& caption, const Vollum::String& text) override;
    // Hides the tracker waiting window if the dialog showed one.
    void HideWaitingWindow() override;
    // "no tracker answered; next try in 8 s" as a passing notice.
    void TrackerCycleFailed(int pauseMs) override;
    // "no tracker answered; server list from <date>" as a lasting notice (the skin's
    // "MSG_KEPT_DIRECTORY" text, when it has one, before the date).
    void KeptDirectoryUsed(const Vollum::String& fetched) override;

    // --- The directory worker ------------------------------------------------------------------------
    // Shows the tracker waiting window unless the directory is ready already (OnInitDialog, after
    // starting the directory worker).
    void ShowWaitingWindowWhileLoading();
    // The directory worker's body (OnInitDialog runs it on its own thread): the retrieval, the 10-second
    // wait when debug_ui is set, then the waiting window is hidden. A retrieval that answers 0 ends the
    // process with 0.
    void DirectoryThread();

    // --- Server page ---------------------------------------------------------------------------------
    void PlaceGrids();
    void OnGridButton(int n);
    void OnDefaultServer();
    // Chooses a server of a zone directly (as clicking the zone and then the server would) and lays
    // the page out. For front ends that pick the server without clicks.
    void ChooseServer(int zoneId, int serverId);

    // Waits for the worker threads started so far (tests; the destructor does it too).
    void JoinWorkers();

    DialogView& View() { return m_view; }

private:
    void OnStart();
    void OnBack();
    void OnNext();
    void OnPrevious();
    void OnStartPatched();
    void OnPaging(int id);
    void OpenLink(const Vollum::String& url);
    void LoadSkin();
    void InformationBox(const char* key);

    void ShowPageLocked();
    void TurnListsToSelection();
    // The server page's layout in its steps: the three grids' texts and image states, their
    // pictures and visibility, and the default and paging buttons.
    void LayoutLocked();
    void FillGrids(int* values);
    void LoadGridPictures(const int* values);
    void SetPagingButtons();

    void PatchThread();
    void LaunchThread();
    void LaunchMonitorThread();
    void RepairThread();
    void StartWorker(std::thread& slot, void (CKivoPatcherDlg::*body)());

    DialogHost& m_host;
    DialogView& m_view;

    std::mutex m_pageMutex;    // the server page's model and selection
    std::mutex m_waitingMutex; // the waiting window's shown flag
    bool m_waitingShown = false;

    std::atomic<int> m_patchRuns{0}; // patch procedures started and not yet ended
    std::atomic<int> m_repairRuns{0}; // repairs started and not yet ended
    mutable std::mutex m_repairMutex;
    RepairOutcome m_lastRepair;

    std::mutex m_threadMutex;
    std::thread m_directoryThread;
    std::thread m_patchThread;
    std::thread m_launchThread;
    std::thread m_monitorThread;
    std::thread m_repairThread;
};
