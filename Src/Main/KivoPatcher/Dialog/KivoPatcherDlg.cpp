/*
 * Drives the main dialog through DialogView, using the host's layout records, page state, UI state
 * and launch state. OnInitDialog places the controls, starts the directory worker, loads the
 * button pictures, centres the window and may show the waiting window. After that, commands move
 * the dialog between the News, Server and Patch pages and start workers for patching, launching
 * and repairing. Each worker sits in its own slot under m_threadMutex, and a new worker in a slot
 * first joins the one it replaces. A launch or a repair also starts a monitor that polls the
 * launch state and redraws the progress until the state is Idle.
 */
#include "KivoPatcher/Dialog/KivoPatcherDlg.h"

#include "KivoPatcher/Dialog/ControlIds.h"
#include "KivoPatcher/Dialog/ProgressPage.h"
#include "KivoPatcher/Dialog/WindowRegion.h"
#include "KivoPatcher/Settings/Configure.h"
#include "KivoPatcher/Settings/LocalizationTable.h"

#include <algorithm>
#include <array>

using Vollum::String;

namespace
{
// How often the launch monitor polls the launch state and redraws the progress: 200 ms gives five
// refreshes a second.
constexpr int kPollMs = 200;
// How long the directory worker keeps the waiting window up after a successful directory fetch
// when the host's DebugUi is set.
constexpr int kDebugWaitMs = 10000;

// The pages with a background picture, in loading order.
constexpr DialogPage kPages[] = {DialogPage::News, DialogPage::Server, DialogPage::Patch};

// A key's text, or the English one when the skin has none.
String TextOr(const DialogHost& host, const char* key, const wchar_t* english)
{
    const String text = host.Text(key);
    // An empty text counts as missing, so a skin cannot blank one of these keys by setting it to
    // an empty string.
    return text.empty() ? String(english) : text;
}

// "N files checked, M repaired" (and how many could not be repaired).
String RepairSummary(const DialogHost& host, const RepairOutcome& outcome)
{
    // The casts make each count match %llu whatever integer type the outcome fields have.
    const String checked = Vollum::Format(L"%llu", static_cast<unsigned long long>(outcome.checked));
    const String repaired = Vollum::Format(L"%llu", static_cast<unsigned long long>(outcome.repaired));
    const String failed = Vollum::Format(L"%llu", static_cast<unsigned long long>(outcome.failed));
    // Only a Matched end uses the two-number text. For example, checked 120 and repaired 3 give
    // "120 files checked, 3 repaired". Every other end also reports the failed count.
    if (outcome.end == RepairEnd::Matched)
        return FillTextFormat(TextOr(host, "MSG_REPAIR_DONE", L"%s files checked, %s repaired"),
                              {&checked, &repaired});
    return FillTextFormat(
        TextOr(host, "MSG_REPAIR_INCOMPLETE", L"%s files checked, %s repaired, %s could not be repaired"),
        {&checked, &repaired, &failed});
}

// Answers nullptr for any page other than the three with a background. LoadSkin passes only
// kPages, and OnPageShape checks for null.
const wchar_t* BackgroundPath(DialogPage page)
{
    switch (page)
    {
    case DialogPage::News:
        return L"res/NewsBg.bmp";
    case DialogPage::Server:
        return L"res/ServerBg.bmp";
    case DialogPage::Patch:
        return L"res/PatchBg.bmp";
    default:
        return nullptr;
    }
}

// The three overloads let ShowPageLayout's generic lambda place a button, a text or a link record
// with the same call.
void Place(DialogView& view, int id, const ButtonLayout& b)
{
    view.PlaceControl(id, b.x, b.y, b.w, b.h);
}

void Place(DialogView& view, int id, const TextLayout& t)
{
    view.PlaceControl(id, t.x, t.y, t.w, t.h);
}

void Place(DialogView& view, int id, const LinkLayout& l)
{
    view.PlaceControl(id, l.x, l.y, l.w, l.h);
}

// A command is carried out only when its control belongs to the page shown. kBack belongs to both
// the Server and the Patch page. Unknown ids, and every id while the page is None, give false.
bool IsOnPage(int id, DialogPage page)
{
    using namespace ControlId;
    if (id == kNewsStart || id == kNewsLeave ||
        std::find(kGoLinks.begin(), kGoLinks.end(), id) != kGoLinks.end())
        return page == DialogPage::News;
    if (id == kBack)
        return page == DialogPage::Server || page == DialogPage::Patch;
    if (id == kServerNext || id == kDefaultServer || id == kServerUp || id == kServerDown || id == kZoneUp ||
        id == kZoneDown || GridButtonNumber(id) >= 0)
        return page == DialogPage::Server;
    if (id == kPatchStart || id == kPatchDownload)
        return page == DialogPage::Patch;
    return false;
}
} // namespace

// Only references are kept, so the host and the view must outlive the dialog and its workers.
CKivoPatcherDlg::CKivoPatcherDlg(DialogHost& host, DialogView& view) : m_host(host), m_view(view) {}

CKivoPatcherDlg::~CKivoPatcherDlg()
{
    // Joins every worker before the members go, because each worker runs member functions through
    // this.
    JoinWorkers();
}

void CKivoPatcherDlg::JoinWorkers()
{
    // Joined one by one without holding the lock: a worker may start no thread, but the UI may.
    for (std::thread* slot :
         {&m_directoryThread, &m_patchThread, &m_launchThread, &m_repairThread, &m_monitorThread})
    {
        // Moving the thread out empties its slot, so a StartWorker on that slot afterwards finds
        // no predecessor to wait for.
        std::thread worker;
        {
            std::lock_guard lock(m_threadMutex);
            worker = std::move(*slot);
        }
        if (worker.joinable())
            worker.join();
    }
}

void CKivoPatcherDlg::StartWorker(std::thread& slot, void (CKivoPatcherDlg::*body)())
{
    // Taking the old thread out under the lock hands it to the new worker, and the UI thread never
    // joins it.
    std::thread previous;
    {
        std::lock_guard lock(m_threadMutex);
        previous = std::move(slot);
    }
    // The new worker waits for the one it replaces, so that the UI thread never blocks here (the earlier
    // worker may still be busy, or waiting for a message box on the UI thread, after it reported ready).
    std::thread worker(
        [this, body, previous = std::move(previous)]() mutable
        {
            // Joining here makes the workers of one slot run one after another, in the order they
            // were started.
            if (previous.joinable())
                previous.join();
            (this->*body)();
        });
    // The slot takes the new worker only after it has started. RepairThread reads the monitor's
    // slot under this same lock.
    std::lock_guard lock(m_threadMutex);
    slot = std::move(worker);
}

// --- Initialisation -----------------------------------------------------------------------------------

bool CKivoPatcherDlg::OnInitDialog()
{
    const CConfigure& layout = m_host.Layout();

    // A second instance reports the clash and ends the process with -1. None of the set-up below
    // runs, and true is returned as the DialogController rule requires.
    if (!m_host.CheckSingleInstance())
    {
        m_view.MessageBox(m_host.ApplicationName(), kSecondInstanceText);
        m_host.EndProcess(-1);
        return true;
    }

    m_view.SetCaption(m_host.Text("APP_KIVO_PATCHER_CAPTION"));

    // Each browser starts loading its layout URL into itself before it is placed.
    const std::array<std::pair<int, const BrowserLayout*>, 3> browsers = {{
        {ControlId::kNewsBrowser, &layout.m_newsExplorer},
        {ControlId::kPatchBrowser, &layout.m_patchExplorer},
        {ControlId::kEventBrowser, &layout.m_patchEvent},
    }};
    for (const auto& [id, browser] : browsers)
    {
        m_view.Navigate(id, browser->url, L"");
        m_view.PlaceControl(id, browser->x, browser->y, browser->w, browser->h);
    }

    Place(m_view, ControlId::kNewsStart, layout.m_newsOk);
    Place(m_view, ControlId::kPatchStart, layout.m_patchOk);

    // Only as many links as both lists hold are placed. For example, 5 layout links and 4 link ids
    // place 4.
    const std::size_t links = std::min<std::size_t>(layout.m_goLinks.size(), ControlId::kGoLinks.size());
    for (std::size_t i = 0; i < links; ++i)
        Place(m_view, ControlId::kGoLinks[i], layout.m_goLinks[i]);

    PlaceGrids();
    Place(m_view, ControlId::kDefaultServer, layout.m_serverDefault);
    Place(m_view, ControlId::kServerUp, layout.m_serverUp);
    Place(m_view, ControlId::kServerDown, layout.m_serverDown);
    Place(m_view, ControlId::kZoneUp, layout.m_zoneUp);
    Place(m_view, ControlId::kZoneDown, layout.m_zoneDown);

    // The same 0 to 255 range that UpdateProgress sets again before each position.
    for (int id : ControlId::kProgressBars)
        m_view.SetProgressRange(id, 0, 255);

    // The News page is the first page shown, so the other two pages are hidden before it is laid
    // out.
    HidePage(DialogPage::Server);
    HidePage(DialogPage::Patch);
    ShowPageLayout(DialogPage::News);

    // Started before the skin loads, so the directory fetch runs while the pictures load.
    StartWorker(m_directoryThread, &CKivoPatcherDlg::DirectoryThread);

    LoadSkin();

    int screenWidth = 0;
    int screenHeight = 0;
    m_view.ScreenSize(screenWidth, screenHeight);
    // Centres the window with halves that are truncated. On a screen smaller than the dialog, x or
    // y becomes negative, which PlaceWindow accepts.
    m_view.PlaceWindow(screenWidth / 2 - kDialogWidth / 2, screenHeight / 2 - kDialogHeight / 2, kDialogWidth,
                       kDialogHeight);

    // Comes last, once the directory worker may already have finished.
    ShowWaitingWindowWhileLoading();
    return true;
}

void CKivoPatcherDlg::ShowWaitingWindowWhileLoading()
{
    // Under the lock, so that a directory worker finishing right now either sees the window shown (and
    // hides it) or has already set the ready flag (and no window is shown).
    std::lock_guard lock(m_waitingMutex);
    // The waiting window is shown only while the directory is not ready, and m_waitingShown
    // records that it was shown.
    if (!m_host.DirectoryReady())
    {
        m_view.ShowWaitingWindow();
        m_waitingShown = true;
    }
}

void CKivoPatcherDlg::LoadSkin()
{
    const CConfigure& layout = m_host.Layout();
    // A failed load is not checked; that page is then painted without a background.
    for (DialogPage page : kPages)
        m_view.LoadPageBackground(page, BackgroundPath(page));

    const std::array<std::pair<int, const ButtonLayout*>, 10> buttons = {{
        {ControlId::kNewsLeave, &layout.m_newsCancel},
        {ControlId::kNewsStart, &layout.m_newsOk},
        {ControlId::kPatchStart, &layout.m_patchOk},
        {ControlId::kDefaultServer, &layout.m_serverDefault},
        {ControlId::kServerNext, &layout.m_serverNext},
        {ControlId::kBack, &layout.m_serverBack},
        {ControlId::kServerUp, &layout.m_serverUp},
        {ControlId::kServerDown, &layout.m_serverDown},
        {ControlId::kZoneUp, &layout.m_zoneUp},
        {ControlId::kZoneDown, &layout.m_zoneDown},
    }};
    // LoadButtonImages answers 1 or 0, so each 1 - result adds one per control whose three
    // pictures did not all load.
    int failures = 0;
    for (const auto& [id, button] : buttons)
        failures += 1 - m_view.LoadButtonImages(id, button->images[0], button->images[1], button->images[2]);
    // The download button is loaded on its own, from the m_patchDL record.
    failures += 1 - m_view.LoadButtonImages(ControlId::kPatchDownload, layout.m_patchDL.images[0],
                                            layout.m_patchDL.images[1], layout.m_patchDL.images[2]);
    const std::size_t links = std::min<std::size_t>(layout.m_goLinks.size(), ControlId::kGoLinks.size());
    for (std::size_t i = 0; i < links; ++i)
    {
        const LinkLayout& link = layout.m_goLinks[i];
        // Link pictures go through MakeResourcePath, while the button records above pass their
        // paths as they are.
        failures +=
            1 - m_view.LoadButtonImages(ControlId::kGoLinks[i], MakeResourcePath(link.images[0]),
                                        MakeResourcePath(link.images[1]), MakeResourcePath(link.images[2]));
    }
    // Missing pictures are only logged, at level 3, with their count. The dialog carries on and
    // draws nothing for a missing picture.
    if (failures > 0)
        m_host.Log(3, Vollum::Format(L"CKivoPatcherDlg::LoadSkin Info (1) [button images missing] count=%d",
                                     failures));
}

// --- Pages -------------------------------------------------------------------------------------------

void CKivoPatcherDlg::HidePage(DialogPage page)
{
    using namespace ControlId;
    // kBack appears on both the Server and the Patch lists, so hiding either page hides it.
    switch (page)
    {
    case DialogPage::News:
        for (int id : {kNewsLeave, kNewsStart, kNewsBrowser})
            m_view.ShowControl(id, false);
        for (int id : kGoLinks)
            m_view.ShowControl(id, false);
        break;
    case DialogPage::Server:
        for (int id : {kBack, kServerNext, kServerUp, kServerDown, kZoneUp, kZoneDown, kDefaultServer})
            m_view.ShowControl(id, false);
        for (int n = 0; n < kGridButtons; ++n)
            m_view.ShowControl(GridButtonId(n), false);
        break;
    case DialogPage::Patch:
        for (int id : {kPatchBrowser, kEventBrowser, kPatchDownload, kBack, kPatchStart, kProgressTotal,
                       kProgressFile})
            m_view.ShowControl(id, false);
        break;
    default:
        break;
    }
}

void CKivoPatcherDlg::ShowPageLayout(DialogPage page)
{
    using namespace ControlId;
    const CConfigure& layout = m_host.Layout();
    // The record's type selects the Place overload, so each control is moved to its record before
    // it is shown.
    auto placeAndShow = [this](int id, const auto& record)
    {
        Place(m_view, id, record);
        m_view.ShowControl(id, true);
    };
    switch (page)
    {
    case DialogPage::News:
        placeAndShow(kNewsLeave, layout.m_newsCancel);
        placeAndShow(kNewsStart, layout.m_newsOk);
        // The go links and the news browser are shown where OnInitDialog placed them.
        for (int id : kGoLinks)
            m_view.ShowControl(id, true);
        m_view.ShowControl(kNewsBrowser, true);
        break;
    case DialogPage::Server:
    {
        // kBack takes the server-back position here and the patch-cancel position on the Patch
        // page.
        placeAndShow(kBack, layout.m_serverBack);
        placeAndShow(kServerNext, layout.m_serverNext);
        placeAndShow(kServerUp, layout.m_serverUp);
        placeAndShow(kServerDown, layout.m_serverDown);
        placeAndShow(kZoneUp, layout.m_zoneUp);
        placeAndShow(kZoneDown, layout.m_zoneDown);
        // kDefaultServer keeps the position set in OnInitDialog.
        m_view.ShowControl(kDefaultServer, true);
        // These two calls run under m_pageMutex, and the lock lasts until the end of this case's
        // block.
        std::lock_guard lock(m_pageMutex);
        TurnListsToSelection();
        LayoutLocked();
        break;
    }
    case DialogPage::Patch:
        m_view.ShowControl(kPatchBrowser, true);
        m_view.ShowControl(kEventBrowser, true);
        placeAndShow(kPatchDownload, layout.m_patchDL);
        placeAndShow(kBack, layout.m_patchCancel);
        placeAndShow(kPatchStart, layout.m_patchOk);
        placeAndShow(kProgressTotal, layout.m_progress1);
        placeAndShow(kProgressFile, layout.m_progress2);
        break;
    default:
        break;
    }
}

void CKivoPatcherDlg::GoToPage(DialogPage from, DialogPage to)
{
    // Hides the old controls, records the new page so that painting and commands see it, shows the
    // new controls, redraws, and then asks for the window shape, which is rebuilt after this
    // event.
    HidePage(from);
    m_host.SetCurrentPage(to);
    ShowPageLayout(to);
    m_view.RedrawWindow();
    m_view.PostPageShape();
}

DialogPage CKivoPatcherDlg::CurrentPage() const
{
    return m_host.CurrentPage();
}

// --- Commands ------------------------------------------------------------------------------------------

void CKivoPatcherDlg::OnCommand(int id)
{
    using namespace ControlId;
    // A click that arrives for a control not on the current page is dropped.
    if (!IsOnPage(id, m_host.CurrentPage()))
        return;
    switch (id)
    {
    case kNewsStart:
        OnStart();
        return;
    case kNewsLeave:
        OnBack();
        return;
    case kServerNext:
        OnNext();
        return;
    case kBack:
        OnPrevious();
        return;
    case kPatchStart:
        OnStartPatched();
        return;
    case kPatchDownload:
        // The download button's URL opens in a new browser window through OpenLink.
        OpenLink(m_host.Layout().m_patchDL.url);
        return;
    case kDefaultServer:
        OnDefaultServer();
        return;
    case kServerUp:
    case kServerDown:
    case kZoneUp:
    case kZoneDown:
        OnPaging(id);
        return;
    default:
        break;
    }
    const int grid = GridButtonNumber(id);
    if (grid >= 0)
    {
        OnGridButton(grid);
        return;
    }
    // The position of the id in kGoLinks picks the layout link; an index past the layout's list
    // does nothing.
    const auto link = std::find(kGoLinks.begin(), kGoLinks.end(), id);
    if (link != kGoLinks.end())
    {
        const auto index = static_cast<std::size_t>(link - kGoLinks.begin());
        const CConfigure& layout = m_host.Layout();
        if (index < layout.m_goLinks.size())
            OpenLink(layout.m_goLinks[index].url);
    }
}

void CKivoPatcherDlg::OnEnterKey()
{
    Leave(DialogResult::Ok);
}

void CKivoPatcherDlg::OnCancelKey()
{
    Leave(DialogResult::Cancel);
}

void CKivoPatcherDlg::Leave(DialogResult result)
{
    // The user is asked only while a launch is requested, downloading or installing. A No answer
    // keeps the dialog open; a Yes answer stops the run before the dialog ends.
    const LaunchState launch = m_host.GetLaunchState();
    if (launch == LaunchState::Requested || launch == LaunchState::Downloading ||
        launch == LaunchState::Installing)
    {
        const String text = m_host.Text("MSG_LEAVE_DOWNLOAD");
        // When the skin has no MSG_LEAVE_DOWNLOAD text, the built-in kLeaveDownloadText is used.
        if (!m_view.AskYesNo(m_host.ApplicationName(), text.empty() ? String(kLeaveDownloadText) : text))
            return;
        m_host.StopForExit();
    }
    m_view.EndDialog(result);
}

void CKivoPatcherDlg::OnRepair()
{
    // The state is read before the page check; it is used only once the Patch page is confirmed.
    const UiState state = m_host.GetUiState();
    if (m_host.CurrentPage() != DialogPage::Patch)
    {
        m_view.MessageBox(m_host.Text("INFO_GENERAL"),
                          TextOr(m_host, "MSG_REPAIR_CHOOSE_SERVER",
                                 L"Choose a server and press NEXT first: the repair checks the game's files "
                                 L"against that server."));
        return;
    }
    // A repair is refused while the patch procedure runs, and also while it reports Ready but its
    // worker has not ended.
    if (state == UiState::PatchProcedure || (state == UiState::Ready && m_patchRuns.load() > 0))
    {
        InformationBox("MSG_SERVERLIST_DOWNLOADING");
        return;
    }
    // Any other state that is not Ready, such as launching or repairing, ignores the command
    // without a message.
    if (state != UiState::Ready)
        return;
    // The same sequence as StartGame: a busy state, buttons held Pressed, and the launch state
    // Requested, so the monitor waits until the repair moves it on.
    m_host.SetUiState(UiState::Repairing);
    SetButtonState(ControlId::kPatchStart, ImageState::Pressed);
    SetButtonState(ControlId::kBack, ImageState::Pressed);
    m_host.SetLaunchState(LaunchState::Requested);
    // Counts this repair before its worker starts; RepairThread takes it back at its end.
    ++m_repairRuns;
    // The monitor first, so that the repair worker finds it in its slot when it waits for it.
    StartWorker(m_monitorThread, &CKivoPatcherDlg::LaunchMonitorThread);
    StartWorker(m_repairThread, &CKivoPatcherDlg::RepairThread);
}

String CKivoPatcherDlg::RepairCommandText() const
{
    return TextOr(m_host, "MSG_REPAIR_MENU", L"Repair");
}

RepairOutcome CKivoPatcherDlg::LastRepair() const
{
    // A copy is taken under the lock, because the repair worker writes m_lastRepair from its own
    // thread.
    std::lock_guard lock(m_repairMutex);
    return m_lastRepair;
}

void CKivoPatcherDlg::TrackerCycleFailed(int pauseMs)
{
    // The seconds are rounded up: 1500 ms shows 2 s, 1000 ms shows 1 s, and 0 shows 0 s. The
    // notice is a passing one.
    m_view.ShowNotice(Vollum::Format(L"no tracker answered; next try in %d s", (pauseMs + 999) / 1000),
                      false);
}

void CKivoPatcherDlg::KeptDirectoryUsed(const String& fetched)
{
    const String text = m_host.Text("MSG_KEPT_DIRECTORY");
    // A lasting notice. When the skin has a text, the fetched value is appended after a space.
    m_view.ShowNotice(
        text.empty() ? L"no tracker answered; server list from " + fetched : text + L" " + fetched, true);
}

void CKivoPatcherDlg::OpenLink(const String& url)
{
    // The "_blank" target opens a new top-level window, so the news browser keeps its own page.
    m_view.Navigate(ControlId::kNewsBrowser, url, L"_blank");
}

void CKivoPatcherDlg::InformationBox(const char* key)
{
    // The caption and the text both come from the skin, with no English fallback.
    m_view.MessageBox(m_host.Text("INFO_GENERAL"), m_host.Text(key));
}

void CKivoPatcherDlg::OnStart()
{
    const UiState state = m_host.GetUiState();
    // Ready moves on to the Server page, and Directory explains that the directory is still
    // loading. Every other state does nothing.
    if (state == UiState::Ready)
        GoToPage(DialogPage::News, DialogPage::Server);
    else if (state == UiState::Directory)
        InformationBox("MSG_TRACKER_DOWNLOADING");
}

void CKivoPatcherDlg::OnBack()
{
    // The News page's leave button acts like Escape: it ends the dialog with Cancel.
    Leave(DialogResult::Cancel);
}

void CKivoPatcherDlg::OnNext()
{
    // -1 means that no server is selected. The page then stays, and only the shape rebuild below
    // is posted.
    if (m_host.SelectedServer() != -1)
    {
        // Marked busy before the worker starts, so that no command can slip in before it runs.
        m_host.SetUiState(UiState::PatchProcedure);
        // Incremented before the worker exists and decremented when PatchThread ends. A count
        // above 0 therefore marks a patch procedure that has not finished.
        ++m_patchRuns;
        StartWorker(m_patchThread, &CKivoPatcherDlg::PatchThread);
        // The switch is done inline rather than through GoToPage, so that the PostPageShape below
        // is posted once on both paths.
        HidePage(DialogPage::Server);
        m_host.SetCurrentPage(DialogPage::Patch);
        ShowPageLayout(DialogPage::Patch);
        m_view.RedrawWindow();
    }
    m_view.PostPageShape();
}

void CKivoPatcherDlg::OnPrevious()
{
    const DialogPage page = m_host.CurrentPage();
    // Leaving the Server page is always allowed. Leaving the Patch page is allowed only while the
    // UI state is Ready.
    if (page == DialogPage::Server)
        GoToPage(DialogPage::Server, DialogPage::News);
    else if (page == DialogPage::Patch && m_host.GetUiState() == UiState::Ready)
        GoToPage(DialogPage::Patch, DialogPage::Server);
}

void CKivoPatcherDlg::OnStartPatched()
{
    // The patch procedure reports ready before it has built the plan; until it has ended the start is
    // refused as while it runs, so the launch never works on a plan that is still being written.
    const UiState uiState = m_host.GetUiState();
    // A Ready state with a patch worker still counted is treated as PatchProcedure. For example,
    // Ready with m_patchRuns at 1 shows the downloading box.
    const UiState state =
        uiState == UiState::Ready && m_patchRuns.load() > 0 ? UiState::PatchProcedure : uiState;
    if (state == UiState::Ready)
    {
        // Equal versions launch at once, without checking the patching environment.
        if (m_host.LocalVersion() == m_host.ServerVersion())
        {
            StartGame();
            return;
        }
        String reason;
        // CheckPatcherValid fills reason, which is shown under the fixed heading when it fails.
        if (m_host.CheckPatcherValid(reason))
            StartGame();
        else
            m_view.MessageBox(m_host.ApplicationName(),
                              Vollum::Format(L"Invalid patching environment.\n\n%ls", reason.c()));
    }
    else if (state == UiState::PatchProcedure)
        InformationBox("MSG_SERVERLIST_DOWNLOADING");
}

void CKivoPatcherDlg::StartGame()
{
    // Launching blocks other commands first. The launch state is set to Requested before the
    // workers start, so the monitor waits in its first loop until the launch moves it on.
    m_host.SetUiState(UiState::Launching);
    SetButtonState(ControlId::kPatchStart, ImageState::Pressed);
    SetButtonState(ControlId::kBack, ImageState::Pressed);
    m_host.SetLaunchState(LaunchState::Requested);
    StartWorker(m_launchThread, &CKivoPatcherDlg::LaunchThread);
    StartWorker(m_monitorThread, &CKivoPatcherDlg::LaunchMonitorThread);
}

void CKivoPatcherDlg::SetReady()
{
    // Also called from the repair worker, which DialogView allows from any thread.
    m_host.SetUiState(UiState::Ready);
    SetButtonState(ControlId::kPatchStart, ImageState::Auto);
    SetButtonState(ControlId::kBack, ImageState::Auto);
}

void CKivoPatcherDlg::SetButtonState(int id, ImageState imageState)
{
    // SetImageState acts only at the next redraw, so the redraw is forced here.
    m_view.SetImageState(id, imageState);
    m_view.RedrawControl(id);
}

void CKivoPatcherDlg::MessageBox(const String& caption, const String& text)
{
    m_view.MessageBox(caption, text);
}

void CKivoPatcherDlg::HideWaitingWindow()
{
    std::lock_guard lock(m_waitingMutex);
    // Only a window that ShowWaitingWindowWhileLoading showed is hidden, under the same lock that
    // set the flag.
    if (m_waitingShown)
        m_view.HideWaitingWindow();
}

// --- Patch page texts and progress -----------------------------------------------------------------

std::vector<TextItem> CKivoPatcherDlg::PageTexts() const
{
    const CConfigure& layout = m_host.Layout();
    // The Server page draws the last zone and server names, and the Patch page draws its values.
    // The News and None pages draw no texts.
    switch (m_host.CurrentPage())
    {
    case DialogPage::Server:
        return ServerPageTexts(m_host.LastZoneName(), m_host.LastServerName(),
                               AreaOf(layout.m_defaultContent));
    case DialogPage::Patch:
    {
        PatchPageValues values;
        values.localLabel = m_host.LocalVersionLabel();
        values.serverLabel = m_host.ServerVersionLabel();
        values.launchState = m_host.GetLaunchState();
        const ProgressValues progress = m_host.Progress();
        values.totalBytes = progress.totalBytes;
        values.doneBytes = progress.doneBytes;
        values.currentSize = progress.currentSize;
        values.currentBytes = progress.currentBytes;
        values.localVersion = m_host.LocalVersion();
        values.serverVersion = m_host.ServerVersion();
        values.versionCrc = m_host.VersionCrcSetting();
        values.serverCrc = m_host.ServerVersionCrc();
        const PatchPageAreas areas{AreaOf(layout.m_curVersion), AreaOf(layout.m_tarVersion),
                                   AreaOf(layout.m_progressText1), AreaOf(layout.m_progressText2)};
        // Keys are looked up through the host at the moment the texts are built.
        return PatchPageTexts(values, areas, [this](const char* key) { return m_host.Text(key); });
    }
    default:
        return {};
    }
}

void CKivoPatcherDlg::RedrawServerVersion()
{
    // Repaints the background and the texts inside the server version's area.
    m_view.RedrawArea(AreaOf(m_host.Layout().m_tarVersion));
}

void CKivoPatcherDlg::RedrawLocalVersion()
{
    m_view.RedrawArea(AreaOf(m_host.Layout().m_curVersion));
}

void CKivoPatcherDlg::RedrawProgressTexts()
{
    // Both progress text areas are repainted so that they show the values just read.
    m_view.RedrawArea(AreaOf(m_host.Layout().m_progressText1));
    m_view.RedrawArea(AreaOf(m_host.Layout().m_progressText2));
}

void CKivoPatcherDlg::UpdateProgress()
{
    const CConfigure& layout = m_host.Layout();
    const ProgressValues p = m_host.Progress();
    RedrawProgressTexts();
    // The total bar measures finished bytes plus the current file's bytes against the total. For
    // example, total 1000, done 400 and current 100 pass (500, 1000) to BarPosition.
    m_view.SetProgressRange(ControlId::kProgressTotal, 0, 255);
    m_view.SetProgressPosition(ControlId::kProgressTotal,
                               BarPosition(p.doneBytes + p.currentBytes, p.totalBytes));
    m_view.RedrawArea(AreaOf(layout.m_progress1));
    m_view.SetProgressRange(ControlId::kProgressFile, 0, 255);
    // The file bar measures only the current file's bytes against its size.
    m_view.SetProgressPosition(ControlId::kProgressFile, BarPosition(p.currentBytes, p.currentSize));
    m_view.RedrawArea(AreaOf(layout.m_progress2));
}

// --- Window shape ----------------------------------------------------------------------------------------

void CKivoPatcherDlg::OnPageShape()
{
    // The None page has no background and so no shape.
    const wchar_t* path = BackgroundPath(m_host.CurrentPage());
    if (path == nullptr)
        return;
    RgbImage image;
    // A picture that cannot be decoded is reported, and the window keeps its previous shape.
    if (!m_view.DecodeImage(path, image))
    {
        m_view.MessageBox(m_host.ApplicationName(), kBitmapErrorText);
        return;
    }
    // The path is passed along with the decoded pixels.
    m_view.SetWindowRegion(PageRegion(path, image));
}

// --- Workers ---------------------------------------------------------------------------------------------

void CKivoPatcherDlg::DirectoryThread()
{
    // A result of 0 ends the whole process with 0, and the waiting window is not hidden on that
    // path.
    if (m_host.RetrieveDirectory() == 0)
    {
        m_host.EndProcess(0);
        return;
    }
    // In debug mode the waiting window stays up for kDebugWaitMs longer.
    if (m_host.DebugUi())
        m_host.SleepMs(kDebugWaitMs);
    HideWaitingWindow();
}

void CKivoPatcherDlg::PatchThread()
{
    m_host.PatchProcedure();
    // Decremented only after the procedure has returned. This is the point at which OnStartPatched
    // and OnRepair stop refusing.
    --m_patchRuns;
}

void CKivoPatcherDlg::LaunchThread()
{
    m_host.PatchAndLaunch();
    // The process ends with 0 once PatchAndLaunch returns, however it went.
    m_host.EndProcess(0);
}

void CKivoPatcherDlg::RepairThread()
{
    const RepairOutcome outcome = m_host.Repair();
    m_host.SetLaunchState(LaunchState::Idle); // however it ended, so that the monitor ends too
    {
        std::lock_guard lock(m_repairMutex);
        m_lastRepair = outcome;
    }
    // The bars' last state first, then the summary.
    std::thread monitor;
    {
        // The monitor is taken out of its slot and joined here. Its final progress update and
        // button reset therefore come before the summary and SetReady. This relies on OnRepair
        // having started the monitor first.
        std::lock_guard lock(m_threadMutex);
        monitor = std::move(m_monitorThread);
    }
    if (monitor.joinable())
        monitor.join();
    // A summary is shown only when the repair matched or left files unrepaired. Other ends show
    // none.
    if (outcome.end == RepairEnd::Matched || outcome.end == RepairEnd::Unrepaired)
        m_view.ShowNotice(RepairSummary(m_host, outcome), true);
    // Restores Ready and automatic buttons, then lets OnRepair and OnStartPatched accept commands
    // again.
    SetReady();
    --m_repairRuns;
}

void CKivoPatcherDlg::LaunchMonitorThread()
{
    // Waits while the launch or repair has not yet moved past Requested.
    while (m_host.GetLaunchState() == LaunchState::Requested)
        m_host.SleepMs(kPollMs);
    // Refreshes the byte counts and the bars every kPollMs until the state is Idle. If the state
    // goes straight from Requested to Idle, this loop is skipped.
    while (m_host.GetLaunchState() != LaunchState::Idle)
    {
        m_host.RefreshCurrentBytes();
        UpdateProgress();
        m_host.SleepMs(kPollMs);
    }
    // One last refresh after Idle, so that the bars show the final state before the buttons return
    // to Auto.
    m_host.RefreshCurrentBytes();
    UpdateProgress();
    SetButtonState(ControlId::kPatchStart, ImageState::Auto);
    SetButtonState(ControlId::kBack, ImageState::Auto);
}
