#pragma once
// CConfigure: the skin's layout file "res/patcherui.ini" read once into fixed records that the dialog
// reads for the rest of the run: positions and sizes of every control, button images, browser start
// pages, link buttons, the three button grids of the server page and the text areas of the patch page.
//
// LoadConfigure reads the keys in one fixed order and, through the log sink, writes one verbose line
// per key read. It never fails: a missing file, section or key reads as an empty text or 0. A count
// (GoLink "count", a grid's RowNum or ColNum) that is negative or absurdly large reads as none.
// Image paths are stored as "res/" followed by the value read.
//
// Written by LoadConfigure only (before any window exists); afterwards only read, from any thread.
#include "Vollum/System/String.h"

#include <array>
#include <cstddef>
#include <functional>
#include <vector>

struct ButtonLayout
{
    Vollum::String name;
    std::array<Vollum::String, 4> images; // normal, hover, pressed, unused; each "res/" + value
    int w = 0, h = 0, x = 0, y = 0;
};

struct BrowserLayout
{
    Vollum::String name;
    int w = 0, h = 0, x = 0, y = 0;
    Vollum::String url;
};

struct TextLayout
{
    Vollum::String name;
    int x = 0, y = 0, w = 0, h = 0;
};

struct LinkLayout
{
    Vollum::String name;
    Vollum::String url;
    // GoLink images are stored as read (the dialog puts "res/" in front); PatchDL's as "res/" + value.
    std::array<Vollum::String, 3> images;
    int w = 0, h = 0, x = 0, y = 0;
};

enum class GridKind
{
    Small,
    Big,
};

struct GridLayout
{
    GridKind kind = GridKind::Small;
    std::vector<int> columns; // X of each column
    std::vector<int> rows;    // Y of each row
    // Columns times rows, at most the 20 buttons a grid has (a larger grid uses its first 20 positions).
    std::size_t Capacity() const;
};

class CConfigure
{
public:
    // Receives every log line with its level (4 = verbose). May be empty: nothing is logged.
    using LogSink = std::function<void(int level, const Vollum::String& line)>;

    static constexpr int kButtonsPerGrid = 20;
    // Counts above this are taken as a damaged file and read as none.
    static constexpr int kMaxCount = 1000;

    void SetLogSink(LogSink sink) { m_log = std::move(sink); }

    // Reads the layout file (normally "res/patcherui.ini") into the records. Always returns 1.
    int LoadConfigure(const Vollum::String& file = L"res/patcherui.ini");

    // --- Records, in reading order -----------------------------------------------------------------
    TextLayout m_initPage;
    int m_goLinkCount = 0;
    std::vector<LinkLayout> m_goLinks; // GoLink 1 ... count at index 0 ... count - 1

    ButtonLayout m_newsOk, m_newsCancel;
    BrowserLayout m_newsExplorer;

    ButtonLayout m_serverBack, m_serverDefault, m_serverNext, m_zoneUp, m_zoneDown, m_serverUp, m_serverDown;
    TextLayout m_defaultContent;
    // m_smallImages[image 0..3][state 0..3]: "SmallS<state>_Button<image>"; m_bigImages[image 0..3].
    std::array<std::array<Vollum::String, 4>, 4> m_smallImages;
    std::array<Vollum::String, 4> m_bigImages;
    int m_smallW = 0, m_smallH = 0, m_bigW = 0, m_bigH = 0;
    std::array<GridLayout, 3> m_grids; // grid 1, 2, 3 at index 0, 1, 2

    BrowserLayout m_patchExplorer, m_patchEvent;
    ButtonLayout m_patchOk, m_patchCancel;
    TextLayout m_progress1, m_progress2;
    LinkLayout m_patchDL;
    TextLayout m_curVersion, m_tarVersion, m_calenderYYYY, m_calenderMM, m_calenderDD, m_calenderW;
    TextLayout m_progressText1, m_progressText2;

    // Grid g = 1 ... 3.
    const GridLayout& Grid(int g) const { return m_grids[static_cast<std::size_t>(g - 1)]; }

private:
    int LoadConfigureInt(int& target, const wchar_t* section, const Vollum::String& key, int defaultValue);
    void LoadConfigureString(Vollum::String& target, const wchar_t* section, const Vollum::String& key,
                             const Vollum::String& defaultValue);
    void LoadImagePath(Vollum::String& target, const wchar_t* section, const Vollum::String& key);
    void LoadButton(ButtonLayout& record, const wchar_t* section, const wchar_t* prefix);
    void LoadBrowser(BrowserLayout& record, const wchar_t* section, const wchar_t* prefix);
    void LoadText(TextLayout& record, const wchar_t* section, const wchar_t* prefix);
    void LoadGrid(int g);
    // A count as read, or 0 when it is negative or above kMaxCount.
    static int SaneCount(int value);

    Vollum::String m_file;
    LogSink m_log;
};

// "res/" followed by an image value from the layout file ("\" separators become "/").
Vollum::String MakeResourcePath(const Vollum::String& value);
