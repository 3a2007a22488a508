#pragma once
// The numeric ids of the main dialog's controls and the fixed facts about them that every front end
// shares: which ids are hover buttons (in binding order), which are browsers and progress bars, how the
// 60 server-page grid buttons map to ids, and the window's fixed size.
#include <array>

namespace ControlId
{
// Browsers.
constexpr int kNewsBrowser = 1004;  // news page, [NewsPage] "Explorer"
constexpr int kPatchBrowser = 1032; // patch page, [PatchPage] "Explorer"
constexpr int kEventBrowser = 1005; // patch page, [PatchPage] "Event"

// Buttons of the news page.
constexpr int kNewsStart = 1007; // "進行遊戲", [NewsPage] "OK"
constexpr int kNewsLeave = 1006; // "離開遊戲", [NewsPage] "Cancel"
// Link buttons GO1 ... GO6 in link order (GoLink 1 ... 6): the ids 1001 and 1002 are crossed.
constexpr std::array<int, 6> kGoLinks = {1000, 1002, 1001, 1003, 1039, 1040};

// Buttons of the server page.
constexpr int kServerNext = 1028;    // "下一頁", [ServerPage] "Next"
constexpr int kBack = 1029;          // "上一頁", [ServerPage] "Back"; on the patch page at "Cancel"
constexpr int kDefaultServer = 1031; // "預設伺服器", [ServerPage] "Default"
constexpr int kServerUp = 1034;      // "PAGEUP"
constexpr int kServerDown = 1035;    // "PAGEDOWN"
constexpr int kZoneUp = 1080;        // "ZPAGEUP"
constexpr int kZoneDown = 1081;      // "ZPAGEDOWN"

// Buttons of the patch page.
constexpr int kPatchStart = 1082;    // "進行遊戲patch", [PatchPage] "OK"
constexpr int kPatchDownload = 1030; // "補丁下載", [PatchPage] "PatchDL"

// Progress bars (range 0 ... 255).
constexpr int kProgressFile = 1036;  // current file, placed at [PatchPage] "Progress2"
constexpr int kProgressTotal = 1037; // whole download, placed at [PatchPage] "Progress1"

// A drop-down list of the template that the dialog never uses: the window program creates it visible
// and empty at its template place, the top-left strip above the pages' title band (which the skins'
// window regions normally cut away); nothing fills, moves or hides it, and the controller never
// addresses it.
constexpr int kUnusedDropDown = 1033;
struct TemplatePlace
{
    int x, y, width, height;
};
constexpr TemplatePlace kUnusedDropDownPlace{0, 0, 100, 20};

// Server-page grids: buttons 0 ... 19 (ranked), 20 ... 39 (zones), 40 ... 59 (servers of a zone).
constexpr int kButtonsPerGrid = 20;
constexpr int kRankedGridFirst = 0;
constexpr int kZoneGridFirst = kButtonsPerGrid;
constexpr int kServerGridFirst = 2 * kButtonsPerGrid;
constexpr int kGridButtons = 3 * kButtonsPerGrid;

// Control id of grid button n (0 ... 59): 1008 + n for the ranked grid, 1038 for button 20 and
// 1041 + (n - 21) for the rest of the zone grid, 1060 + (n - 40) for the server grid.
constexpr int GridButtonId(int n)
{
    if (n < kZoneGridFirst)
        return 1008 + n;
    if (n == kZoneGridFirst)
        return 1038;
    if (n < kServerGridFirst)
        return 1041 + (n - (kZoneGridFirst + 1));
    return 1060 + (n - kServerGridFirst);
}

// Grid button number of a control id, or -1 when the id is no grid button.
constexpr int GridButtonNumber(int id)
{
    if (id >= 1008 && id <= 1027)
        return id - 1008;
    if (id == 1038)
        return kZoneGridFirst;
    if (id >= 1041 && id <= 1059)
        return kZoneGridFirst + 1 + (id - 1041);
    if (id >= 1060 && id <= 1079)
        return kServerGridFirst + (id - 1060);
    return -1;
}

// Every hover button of the dialog, in binding order (77 ids).
constexpr std::array<int, 77> HoverButtonIds()
{
    std::array<int, 77> ids{};
    int k = 0;
    for (int id : {1006, 1007, 1082, 1030, 1000, 1002, 1001, 1003, 1039, 1040})
        ids[k++] = id;
    for (int n = 0; n < kGridButtons; ++n)
        ids[k++] = GridButtonId(n);
    for (int id : {1031, 1028, 1029, 1034, 1035, 1080, 1081})
        ids[k++] = id;
    return ids;
}

constexpr std::array<int, 3> kBrowsers = {kNewsBrowser, kPatchBrowser, kEventBrowser};
constexpr std::array<int, 2> kProgressBars = {kProgressFile, kProgressTotal};
} // namespace ControlId

// The window: borderless, 800 x 532 client pixels.
constexpr int kDialogWidth = 800;
constexpr int kDialogHeight = 532;
