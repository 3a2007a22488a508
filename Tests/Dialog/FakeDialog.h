/*
 * Test doubles for the patcher dialog. RecordingView stands in for the view: it stores most calls
 * in public maps and lists under one mutex, so a test can drive the dialog and then read back what
 * it showed, placed, drew or asked. FakeHost stands in for the host: it answers from public fields
 * that a test sets beforehand, and std::function hooks replace retrieval, patching, launching and
 * repair. Zone and server paging uses zero-based page numbers whose capacities come from grids 2
 * and 3. SetGrid must therefore run for those grids before paging can return anything.
 */
#pragma once
// A recording DialogView and an in-memory DialogHost for the dialog logic's tests.
#include "KivoPatcher/Dialog/DialogHost.h"
#include "KivoPatcher/Dialog/DialogView.h"
#include "KivoPatcher/Settings/Configure.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// Copies size() characters starting at c_str(), so the length comes from size() rather than the
// first null; every recorded string passes through here to become a comparable std::wstring.
inline std::wstring W(const Vollum::String& s)
{
    return std::wstring(s.c_str(), s.size());
}

// Rectangle as x, y, width, height, the form in which PlaceControl and PlaceWindow are recorded;
// the defaulted equality lets a test check a placement with one EXPECT_EQ.
struct Placement
{
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const Placement&) const = default;
};

// Each recording override takes the single mutex first, because the dialog can call the view from
// worker threads while the test thread reads; a later call for the same id overwrites its map
// entry, so the maps keep only the latest state per control.
class RecordingView : public DialogView
{
public:
    // Mutable so the const readers Shown, State and Text can lock it too.
    mutable std::mutex mutex;
    std::map<int, bool> shown;
    std::map<int, ImageState> imageState;
    std::map<int, std::wstring> text;
    std::map<int, Placement> placed;
    std::map<int, std::vector<std::wstring>> images; // last pictures loaded per button
    std::map<int, int> progress;
    // Count of RedrawControl calls per id; an id starts at zero on its first redraw.
    std::map<int, int> redraws;
    std::vector<std::pair<int, std::wstring>> navigations; // browser id, url + " " + target
    std::vector<std::pair<std::wstring, std::wstring>> boxes;
    std::vector<std::pair<std::wstring, std::wstring>> questions;
    // What AskYesNo returns for every question; set it to false to take the no branch.
    bool answerYes = true;
    // One entry per SetWindowRegion call, in call order.
    std::vector<std::vector<ViewRect>> regions;
    std::vector<ViewRect> redrawnAreas;
    std::wstring caption;
    Placement window;
    int screenWidth = 1920, screenHeight = 1080;
    int pageShapeRequests = 0;
    int windowRedraws = 0;
    bool waitingShown = false;
    int waitingHides = 0;
    // Empty until EndDialog is called; after several calls it holds the last result.
    std::optional<DialogResult> ended;
    // Answers DecodeImage; by default every decode fails, and a test replaces it to supply pixels.
    std::function<bool(const Vollum::String&, RgbImage&)> decode = [](const Vollum::String&, RgbImage&)
    { return false; };

    void PlaceControl(int id, int x, int y, int w, int h) override
    {
        std::lock_guard l(mutex);
        placed[id] = {x, y, w, h};
    }
    void ShowControl(int id, bool show) override
    {
        std::lock_guard l(mutex);
        shown[id] = show;
    }
    void SetImageState(int id, ImageState state) override
    {
        std::lock_guard l(mutex);
        imageState[id] = state;
    }
    void SetControlText(int id, const Vollum::String& t) override
    {
        std::lock_guard l(mutex);
        text[id] = W(t);
    }
    // Always returns 0 and keeps the three paths in argument order, replacing any earlier set for
    // the id.
    int LoadButtonImages(int id, const Vollum::String& a, const Vollum::String& b,
                         const Vollum::String& c) override
    {
        std::lock_guard l(mutex);
        images[id] = {W(a), W(b), W(c)};
        return 0;
    }
    void RedrawControl(int id) override
    {
        std::lock_guard l(mutex);
        ++redraws[id];
    }
    // Ranges are not recorded, only the latest position per bar.
    void SetProgressRange(int, int, int) override {}
    void SetProgressPosition(int id, int position) override
    {
        std::lock_guard l(mutex);
        progress[id] = position;
    }
    void Navigate(int id, const Vollum::String& url, const Vollum::String& target) override
    {
        std::lock_guard l(mutex);
        navigations.emplace_back(id, W(url) + L" " + W(target));
    }
    void SetCaption(const Vollum::String& c) override
    {
        std::lock_guard l(mutex);
        caption = W(c);
    }
    // Answers from the two public fields, 1920 by 1080 unless a test changes them before the
    // dialog asks.
    void ScreenSize(int& w, int& h) override
    {
        w = screenWidth;
        h = screenHeight;
    }
    void PlaceWindow(int x, int y, int w, int h) override
    {
        std::lock_guard l(mutex);
        window = {x, y, w, h};
    }
    void SetWindowRegion(const std::vector<ViewRect>& r) override
    {
        std::lock_guard l(mutex);
        regions.push_back(r);
    }
    // Every page background reports success without touching any file.
    bool LoadPageBackground(DialogPage, const Vollum::String&) override { return true; }
    bool DecodeImage(const Vollum::String& path, RgbImage& image) override { return decode(path, image); }
    void RedrawWindow() override
    {
        std::lock_guard l(mutex);
        ++windowRedraws;
    }
    void RedrawArea(const ViewRect& area) override
    {
        std::lock_guard l(mutex);
        redrawnAreas.push_back(area);
    }
    void PostPageShape() override
    {
        std::lock_guard l(mutex);
        ++pageShapeRequests;
    }
    void MessageBox(const Vollum::String& c, const Vollum::String& t) override
    {
        std::lock_guard l(mutex);
        boxes.emplace_back(W(c), W(t));
    }
    // Each ShowNotice call with its text and lasting flag, in call order.
    std::vector<std::pair<std::wstring, bool>> notices;
    void ShowNotice(const Vollum::String& t, bool lasting) override
    {
        std::lock_guard l(mutex);
        notices.emplace_back(W(t), lasting);
    }
    bool AskYesNo(const Vollum::String& c, const Vollum::String& t) override
    {
        std::lock_guard l(mutex);
        questions.emplace_back(W(c), W(t));
        return answerYes;
    }
    void ShowWaitingWindow() override
    {
        std::lock_guard l(mutex);
        waitingShown = true;
    }
    void HideWaitingWindow() override
    {
        std::lock_guard l(mutex);
        // Hides are counted apart from waitingShown, which is never cleared, so a test can check
        // both that the window appeared and how often it was hidden.
        ++waitingHides;
    }
    void EndDialog(DialogResult result) override
    {
        std::lock_guard l(mutex);
        ended = result;
    }

    // An id never passed to ShowControl counts as hidden.
    bool Shown(int id) const
    {
        std::lock_guard l(mutex);
        auto f = shown.find(id);
        return f != shown.end() && f->second;
    }
    // nullopt separates a control whose state was never set from one set to any value.
    std::optional<ImageState> State(int id) const
    {
        std::lock_guard l(mutex);
        auto f = imageState.find(id);
        return f == imageState.end() ? std::nullopt : std::optional(f->second);
    }
    // Empty when no text was ever set for the id.
    std::wstring Text(int id) const
    {
        std::lock_guard l(mutex);
        auto f = text.find(id);
        return f == text.end() ? L"" : f->second;
    }
};

// The directory model and shared values in memory, with the paging rules of the application's lists.
class FakeHost : public DialogHost
{
public:
    // Returned by Layout(); SetGrid fills its grids.
    CConfigure layout;
    // Atomic because procedures started by the dialog read and change these on other threads while
    // the test thread checks them.
    std::atomic<int> selectedServer{-1};
    std::atomic<DialogPage> page{DialogPage::News};
    std::atomic<UiState> uiState{UiState::Ready};
    std::atomic<LaunchState> launchState{LaunchState::Idle};
    std::atomic<bool> directoryReady{false};
    // Equal by default; a test sets localVersion below serverVersion when it needs a version
    // difference.
    std::uint32_t localVersion = 12, serverVersion = 12;
    std::wstring lastZone, lastServer;
    bool singleInstance = true;
    // Answers CheckPatcherValid; the reason text is written whether the check passes or not.
    bool patcherValid = true;
    ProgressValues progress;
    // Guards calls, log and endCodes, which procedures and the test thread both append to.
    std::mutex mutex;
    std::vector<int> endCodes;
    std::vector<std::string> calls;
    std::vector<std::wstring> log;
    // Run by RetrieveDirectory, PatchProcedure and PatchAndLaunch after the call is recorded; each
    // returns 1 unless replaced, and a test can block inside one to hold a procedure open.
    std::function<int()> retrieve = [] { return 1; };
    std::function<int()> patch = [] { return 1; };
    std::function<int()> launch = [] { return 1; };

    // Model.
    std::map<int, ServerItem> servers;
    std::vector<ZoneItem> zones; // ascending ids
    // Returned unchanged by RankedServers; no ordering is applied here.
    std::vector<ServerItem> ranked;
    std::optional<ZoneItem> selectedZone;
    int rememberedServer = -1, rememberedZone = -1;
    // Items per page, copied from grids 2 and 3 by SetGrid; they stay 0 until then, which makes
    // Pages report 0 and stops paging.
    std::size_t zoneCapacity = 0, serverCapacity = 0;
    std::size_t zonePage = 0, serverPage = 0;
    // zoneSelected holds a zone id, while serverSelected holds an index into serverList.
    int zoneSelected = -1, serverSelected = -1;
    // Server ids; paging reads servers.at for each one, so every listed id needs an AddServer
    // entry or at throws std::out_of_range.
    std::vector<int> serverList;

    // Grid g gets cols x rows positions.
    void SetGrid(int g, int cols, int rows)
    {
        // g counts from 1, so grid 1 is m_grids[0].
        GridLayout& grid = layout.m_grids[static_cast<std::size_t>(g - 1)];
        grid.columns.assign(static_cast<std::size_t>(cols), 0);
        grid.rows.assign(static_cast<std::size_t>(rows), 0);
        for (int c = 0; c < cols; ++c)
            grid.columns[static_cast<std::size_t>(c)] = 10 + 100 * c;
        for (int r = 0; r < rows; ++r)
            grid.rows[static_cast<std::size_t>(r)] = 20 + 30 * r;
        // Only grids 2 and 3 set the zone and server capacities; grid 1 only goes into the layout.
        if (g == 2)
            zoneCapacity = grid.Capacity();
        if (g == 3)
            serverCapacity = grid.Capacity();
    }
    void AddZone(int id, const std::wstring& name, std::vector<int> ids)
    {
        // Re-sorts after each add, so zones stay in ascending id order whatever order a test adds
        // them in; equal ids end up in unspecified order.
        zones.push_back({id, name.c_str(), ids});
        std::sort(zones.begin(), zones.end(), [](auto& a, auto& b) { return a.id < b.id; });
    }
    void AddServer(int id, const std::wstring& name, int status = 1)
    {
        // Replaces any server with the same id; status defaults to 1 and the name fills both
        // string fields.
        servers[id] = ServerItem{id, name.c_str(), status, -1, name.c_str()};
    }

    DialogPage CurrentPage() const override { return page; }
    void SetCurrentPage(DialogPage p) override { page = p; }
    UiState GetUiState() const override { return uiState; }
    void SetUiState(UiState s) override { uiState = s; }
    int SelectedServer() const override { return selectedServer; }
    void SetSelectedServer(int id) override { selectedServer = id; }
    LaunchState GetLaunchState() const override { return launchState; }
    void SetLaunchState(LaunchState s) override { launchState = s; }
    bool DirectoryReady() const override { return directoryReady; }
    std::uint32_t LocalVersion() const override { return localVersion; }
    std::uint32_t ServerVersion() const override { return serverVersion; }
    Vollum::String LocalVersionLabel() const override { return L"local"; }
    Vollum::String ServerVersionLabel() const override { return L"server"; }
    std::uint32_t VersionCrcSetting() const override { return 0; }
    std::uint32_t ServerVersionCrc() const override { return 0; }
    bool DebugUi() const override { return false; }
    Vollum::String LastZoneName() const override { return lastZone.c_str(); }
    Vollum::String LastServerName() const override { return lastServer.c_str(); }
    ProgressValues Progress() const override { return progress; }
    void RefreshCurrentBytes() override {}
    bool textsMissing = false; // Text answers empty, as for a skin without the key
    Vollum::String Text(const char* key) const override
    {
        // Returns the key itself, so a test can expect key names such as INFO_GENERAL wherever the
        // dialog shows text.
        return textsMissing ? Vollum::String() : Vollum::FromUtf8(key);
    }
    const CConfigure& Layout() const override { return layout; }
    void Log(int, const Vollum::String& line) override
    {
        std::lock_guard l(mutex);
        log.push_back(W(line));
    }
    Vollum::String ApplicationName() const override { return L"KivoPatcherTest"; }
    bool CheckSingleInstance() override { return singleInstance; }
    bool CheckPatcherValid(Vollum::String& reason) override
    {
        reason = L"UpdateU.bin is in use";
        return patcherValid;
    }
    void Record(const char* what)
    {
        std::lock_guard l(mutex);
        calls.push_back(what);
    }
    // Records first, runs the hook, then marks the directory ready whatever the result, so
    // DirectoryReady turns true only after the hook has returned.
    int RetrieveDirectory() override
    {
        Record("RetrieveDirectory");
        const int result = retrieve();
        directoryReady = true;
        return result;
    }
    int PatchProcedure() override
    {
        Record("PatchProcedure");
        return patch();
    }
    int PatchAndLaunch() override
    {
        Record("PatchAndLaunch");
        return launch();
    }
    std::function<RepairOutcome()> repair = [] { return RepairOutcome{}; };
    RepairOutcome Repair() override
    {
        Record("Repair");
        return repair();
    }
    void EndProcess(int code) override
    {
        std::lock_guard l(mutex);
        endCodes.push_back(code);
    }
    // Yields instead of sleeping, so dialog loops that wait by sleeping spin quickly in tests.
    void SleepMs(int) override { std::this_thread::yield(); }
    std::atomic<int> stops{0};
    // Only counts the calls.
    void StopForExit() override { ++stops; }

    std::vector<ServerItem> RankedServers() const override { return ranked; }
    std::vector<ZoneItem> Zones() const override { return zones; }
    bool Server(int id, ServerItem& s) const override
    {
        auto f = servers.find(id);
        if (f == servers.end())
            return false;
        s = f->second;
        return true;
    }
    // A missing id leaves the previous selection; with duplicate ids the last match wins.
    void SetSelectedZone(int id) override
    {
        for (const ZoneItem& z : zones)
            if (z.id == id)
                selectedZone = z;
    }
    bool SelectedZone(ZoneItem& z) const override
    {
        if (!selectedZone)
            return false;
        z = *selectedZone;
        return true;
    }
    static bool SameNoCase(const Vollum::String& a, const Vollum::String& b)
    {
        return Vollum::EqualsNoCase(a, b);
    }
    // Case-insensitive search in ascending id order; the first match wins, and no match leaves the
    // remembered id as it was.
    void FindRememberedServer(const Vollum::String& name) override
    {
        for (const auto& [id, s] : servers)
            if (SameNoCase(s.name, name))
            {
                rememberedServer = id;
                return;
            }
    }
    // Case-insensitive like FindRememberedServer, but in zone order; no match leaves
    // rememberedZone unchanged.
    void FindRememberedZone(const Vollum::String& name) override
    {
        for (const ZoneItem& z : zones)
            if (SameNoCase(z.name, name))
            {
                rememberedZone = z.id;
                return;
            }
    }
    int RememberedServer() const override { return rememberedServer; }
    int RememberedZone() const override { return rememberedZone; }

    // Ceiling division: 7 items at 5 per page give (7-1)/5+1 = 2 pages; no items or zero capacity
    // give 0.
    static std::size_t Pages(std::size_t n, std::size_t c) { return n == 0 || c == 0 ? 0 : (n - 1) / c + 1; }
    // Copies the slice from page*capacity up to (page+1)*capacity, clipped to the list: page 1 of
    // 7 zones at 5 per page yields indices 5 and 6.
    std::vector<ZoneItem> ZonePage() const override
    {
        std::vector<ZoneItem> out;
        for (std::size_t i = zonePage * zoneCapacity; i < zones.size() && i < (zonePage + 1) * zoneCapacity;
             ++i)
            out.push_back(zones[i]);
        return out;
    }
    bool ZoneHasPrevious() const override { return zonePage != 0; }
    // On page 0 of 7 zones at 5 per page, 0+1 < 2, so there is a next page; on page 1 there is
    // none.
    bool ZoneHasNext() const override { return zonePage + 1 < Pages(zones.size(), zoneCapacity); }
    void ZonePrevious() override
    {
        if (zonePage > 0)
            --zonePage;
    }
    void ZoneNext() override
    {
        if (ZoneHasNext())
            ++zonePage;
    }
    // Exact, case-sensitive match, unlike the remembered lookups; no match keeps the previous
    // selection.
    void ZoneSelectByName(const Vollum::String& name) override
    {
        for (const ZoneItem& z : zones)
            if (z.name == name)
            {
                zoneSelected = z.id;
                return;
            }
    }
    // Moves to the page that holds the selected zone: at index 6 with 5 per page, 6/5 gives page
    // 1. An unknown id or zero capacity leaves the page unchanged.
    void ZoneGoToSelected() override
    {
        for (std::size_t i = 0; i < zones.size(); ++i)
            if (zones[i].id == zoneSelected && zoneCapacity > 0 &&
                i / zoneCapacity < Pages(zones.size(), zoneCapacity))
                zonePage = i / zoneCapacity;
    }
    // A new list starts on its first page with nothing selected.
    void SetServerList(const std::vector<int>& ids) override
    {
        serverList = ids;
        serverPage = 0;
        serverSelected = -1;
    }
    std::vector<ServerItem> ServerPage() const override
    {
        std::vector<ServerItem> out;
        for (std::size_t i = serverPage * serverCapacity;
             i < serverList.size() && i < (serverPage + 1) * serverCapacity; ++i)
            out.push_back(servers.at(serverList[i]));
        return out;
    }
    // i is a slot on the current page: slot 1 on page 2 at 4 per page reads list index 9, and any
    // index past the end returns false.
    bool ServerEntryOnPage(int i, ServerItem& s) const override
    {
        const std::size_t index = static_cast<std::size_t>(i) + serverCapacity * serverPage;
        if (index >= serverList.size())
            return false;
        s = servers.at(serverList[index]);
        return true;
    }
    // Stores the list index, not the server id; out-of-range indexes are ignored.
    void ServerSelect(int index) override
    {
        if (index >= 0 && static_cast<std::size_t>(index) < serverList.size())
            serverSelected = index;
    }
    // With index 5 selected at 4 per page, the page becomes 1; with nothing selected or zero
    // capacity, the page stays.
    void ServerGoToSelected() override
    {
        if (serverSelected >= 0 && serverCapacity > 0 &&
            static_cast<std::size_t>(serverSelected) / serverCapacity <
                Pages(serverList.size(), serverCapacity))
            serverPage = static_cast<std::size_t>(serverSelected) / serverCapacity;
    }
    bool ServerHasPrevious() const override { return serverPage != 0; }
    bool ServerHasNext() const override { return serverPage + 1 < Pages(serverList.size(), serverCapacity); }
    // The Previous calls stop at page 0 and the Next calls at the last page, so extra clicks
    // change nothing.
    void ServerPrevious() override
    {
        if (serverPage > 0)
            --serverPage;
    }
    void ServerNext() override
    {
        if (ServerHasNext())
            ++serverPage;
    }
};
