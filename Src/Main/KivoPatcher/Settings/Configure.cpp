/*
 * Reads the skin layout file through the platform profile reader into CConfigure's public records.
 * LoadConfigure sets the file path, then walks the UI, InitPage, NewsPage, ServerPage and
 * PatchPage sections in one fixed order, handing each record to LoadButton, LoadBrowser, LoadText
 * or LoadGrid. Every read goes through LoadConfigureInt or LoadConfigureString, so each key is
 * logged at level 4 when a sink is set. Counts pass through SaneCount before they drive a loop,
 * and image values pass through MakeResourcePath.
 */
#include "KivoPatcher/Settings/Configure.h"

#include "Vollum/Platform/Profile.h"

#include <algorithm>

using Vollum::Format;
using Vollum::String;

std::size_t GridLayout::Capacity() const
{
    // Example: 5 columns and 6 rows give 30, capped to 20; a grid left empty by LoadGrid gives 0.
    const std::size_t all = columns.size() * rows.size();
    return std::min<std::size_t>(all, CConfigure::kButtonsPerGrid);
}

String MakeResourcePath(const String& value)
{
    // The prefix is added before the replace, so a value "btn\ok.bmp" becomes "res/btn/ok.bmp".
    String path = L"res/";
    path += value;
    std::replace(path.begin(), path.end(), L'\\', L'/');
    return path;
}

int CConfigure::SaneCount(int value)
{
    // Example: -3 and 1001 both give 0, while 1000 is kept as it is.
    return value < 0 || value > kMaxCount ? 0 : value;
}

int CConfigure::LoadConfigureInt(int& target, const wchar_t* section, const String& key, int defaultValue)
{
    // The value is stored in target and also returned, so callers can use either; m_file must
    // already be set.
    target = Vollum::Platform::GetProfileInt(section, key, defaultValue, m_file);
    if (m_log)
        m_log(4, Format(L"CConfigure::LoadConfigureInt() Verbose [load] %ls=%d", key.c(), target));
    return target;
}

void CConfigure::LoadConfigureString(String& target, const wchar_t* section, const String& key,
                                     const String& defaultValue)
{
    target = Vollum::Platform::GetProfileString(section, key, defaultValue, 260, m_file);
    if (m_log)
        m_log(4, Format(L"CConfigure::LoadConfigureString() Verbose [load] %ls=%ls", key.c(), target.c()));
}

void CConfigure::LoadImagePath(String& target, const wchar_t* section, const String& key)
{
    String value;
    LoadConfigureString(value, section, key, L"");
    target = MakeResourcePath(value);
}

void CConfigure::LoadButton(ButtonLayout& record, const wchar_t* section, const wchar_t* prefix)
{
    LoadConfigureString(record.name, section, Format(L"%lsName", prefix), L"");
    // Index i holds key number i + 1: prefix "OK" reads OKButton1 to OKButton4 into images[0] to
    // images[3].
    for (int i = 0; i < 4; ++i)
        LoadImagePath(record.images[static_cast<std::size_t>(i)], section,
                      Format(L"%lsButton%d", prefix, i + 1));
    LoadConfigureInt(record.w, section, Format(L"%lsW", prefix), 0);
    LoadConfigureInt(record.h, section, Format(L"%lsH", prefix), 0);
    LoadConfigureInt(record.x, section, Format(L"%lsX", prefix), 0);
    LoadConfigureInt(record.y, section, Format(L"%lsY", prefix), 0);
}

void CConfigure::LoadBrowser(BrowserLayout& record, const wchar_t* section, const wchar_t* prefix)
{
    LoadConfigureString(record.name, section, Format(L"%lsName", prefix), L"");
    LoadConfigureString(record.url, section, Format(L"%lsURL", prefix), L"");
    LoadConfigureInt(record.w, section, Format(L"%lsW", prefix), 0);
    LoadConfigureInt(record.h, section, Format(L"%lsH", prefix), 0);
    LoadConfigureInt(record.x, section, Format(L"%lsX", prefix), 0);
    LoadConfigureInt(record.y, section, Format(L"%lsY", prefix), 0);
}

void CConfigure::LoadText(TextLayout& record, const wchar_t* section, const wchar_t* prefix)
{
    LoadConfigureString(record.name, section, Format(L"%lsName", prefix), L"");
    LoadConfigureInt(record.w, section, Format(L"%lsW", prefix), 0);
    LoadConfigureInt(record.h, section, Format(L"%lsH", prefix), 0);
    LoadConfigureInt(record.x, section, Format(L"%lsX", prefix), 0);
    LoadConfigureInt(record.y, section, Format(L"%lsY", prefix), 0);
}

void CConfigure::LoadGrid(int g)
{
    // g is 1-based with no range check; only 1 to 3 map to an element.
    GridLayout& grid = m_grids[static_cast<std::size_t>(g - 1)];
    // The reset keeps a second LoadConfigure from adding to old positions, and leaves the grid
    // empty when the early return below is taken.
    grid = GridLayout{};
    // Only grid 2 is Big; grids 1 and 3 are Small.
    grid.kind = g == 2 ? GridKind::Big : GridKind::Small;
    int rowNum = 0;
    int colNum = 0;
    LoadConfigureInt(rowNum, L"ServerPage", Format(L"Zone%d_RowNum", g), 0);
    LoadConfigureInt(colNum, L"ServerPage", Format(L"Zone%d_ColNum", g), 0);
    rowNum = SaneCount(rowNum);
    colNum = SaneCount(colNum);
    // When either count is 0, both vectors stay empty and Capacity is 0, even if the other count
    // was set.
    if (rowNum == 0 || colNum == 0)
        return;
    // Keys are 1-based: for grid 2 and colNum 3, Zone2_X1 to Zone2_X3 fill columns[0] to
    // columns[2].
    for (int c = 1; c <= colNum; ++c)
    {
        int x = 0;
        LoadConfigureInt(x, L"ServerPage", Format(L"Zone%d_X%d", g, c), 0);
        grid.columns.push_back(x);
    }
    for (int r = 1; r <= rowNum; ++r)
    {
        int y = 0;
        LoadConfigureInt(y, L"ServerPage", Format(L"Zone%d_Y%d", g, r), 0);
        grid.rows.push_back(y);
    }
}

int CConfigure::LoadConfigure(const String& file)
{
    // Set first because every helper below reads m_file.
    m_file = file;

    // [UI]: the link buttons of the news page.
    LoadConfigureInt(m_goLinkCount, L"UI", L"count", 0);
    // The count is made sane before it bounds the loop, and the list is cleared so a repeated load
    // does not keep earlier links.
    m_goLinkCount = SaneCount(m_goLinkCount);
    m_goLinks.clear();
    for (int n = 1; n <= m_goLinkCount; ++n)
    {
        LinkLayout link;
        LoadConfigureString(link.name, L"UI", Format(L"GoLink_Name%d", n), L"");
        LoadConfigureString(link.url, L"UI", Format(L"GoLink_URL%d", n), L"");
        // These images are stored as read, without MakeResourcePath; the key puts the image number
        // first, so GoLink_Button2_5 is images[1] of link 5.
        for (int i = 0; i < 3; ++i)
            LoadConfigureString(link.images[static_cast<std::size_t>(i)], L"UI",
                                Format(L"GoLink_Button%d_%d", i + 1, n), L"");
        LoadConfigureInt(link.w, L"UI", Format(L"GoLink_W%d", n), 0);
        LoadConfigureInt(link.h, L"UI", Format(L"GoLink_H%d", n), 0);
        LoadConfigureInt(link.x, L"UI", Format(L"GoLink_X%d", n), 0);
        LoadConfigureInt(link.y, L"UI", Format(L"GoLink_Y%d", n), 0);
        m_goLinks.push_back(std::move(link));
    }

    LoadText(m_initPage, L"InitPage", L"InitPage");

    LoadButton(m_newsOk, L"NewsPage", L"OK");
    LoadButton(m_newsCancel, L"NewsPage", L"Cancel");
    LoadBrowser(m_newsExplorer, L"NewsPage", L"Explorer");

    LoadButton(m_serverBack, L"ServerPage", L"Back");
    LoadButton(m_serverDefault, L"ServerPage", L"Default");
    LoadButton(m_serverNext, L"ServerPage", L"Next");
    LoadButton(m_zoneUp, L"ServerPage", L"ZoneUp");
    LoadButton(m_zoneDown, L"ServerPage", L"ZoneDown");
    LoadButton(m_serverUp, L"ServerPage", L"ServerUp");
    LoadButton(m_serverDown, L"ServerPage", L"ServerDown");
    LoadText(m_defaultContent, L"ServerPage", L"DefaultContent");
    // The key puts the state first, so SmallS3_Button2 lands in m_smallImages[1][2].
    for (int image = 1; image <= 4; ++image)
        for (int state = 1; state <= 4; ++state)
            LoadImagePath(
                m_smallImages[static_cast<std::size_t>(image - 1)][static_cast<std::size_t>(state - 1)],
                L"ServerPage", Format(L"SmallS%d_Button%d", state, image));
    LoadConfigureInt(m_smallW, L"ServerPage", L"Small_W", 0);
    LoadConfigureInt(m_smallH, L"ServerPage", L"Small_H", 0);
    for (int image = 1; image <= 4; ++image)
        LoadImagePath(m_bigImages[static_cast<std::size_t>(image - 1)], L"ServerPage",
                      Format(L"Big_Button%d", image));
    LoadConfigureInt(m_bigW, L"ServerPage", L"Big_W", 0);
    LoadConfigureInt(m_bigH, L"ServerPage", L"Big_H", 0);
    // Each grid reads its own Zone keys from ServerPage; the order only affects the order of the
    // log lines.
    for (int g = 1; g <= 3; ++g)
        LoadGrid(g);

    LoadBrowser(m_patchExplorer, L"PatchPage", L"Explorer");
    LoadBrowser(m_patchEvent, L"PatchPage", L"Event");
    LoadButton(m_patchOk, L"PatchPage", L"OK");
    LoadButton(m_patchCancel, L"PatchPage", L"Cancel");
    LoadText(m_progress1, L"PatchPage", L"Progress1");
    LoadText(m_progress2, L"PatchPage", L"Progress2");
    // PatchDL is read here key by key rather than through a helper, and unlike GoLink its three
    // images go through MakeResourcePath.
    LoadConfigureString(m_patchDL.name, L"PatchPage", L"PatchDL_Name", L"");
    LoadConfigureString(m_patchDL.url, L"PatchPage", L"PatchDL_URL", L"");
    for (int i = 0; i < 3; ++i)
        LoadImagePath(m_patchDL.images[static_cast<std::size_t>(i)], L"PatchPage",
                      Format(L"PatchDL_Button%d", i + 1));
    LoadConfigureInt(m_patchDL.w, L"PatchPage", L"PatchDL_W", 0);
    LoadConfigureInt(m_patchDL.h, L"PatchPage", L"PatchDL_H", 0);
    LoadConfigureInt(m_patchDL.x, L"PatchPage", L"PatchDL_X", 0);
    LoadConfigureInt(m_patchDL.y, L"PatchPage", L"PatchDL_Y", 0);
    LoadText(m_curVersion, L"PatchPage", L"CurVersion");
    LoadText(m_tarVersion, L"PatchPage", L"TarVersion");
    LoadText(m_calenderYYYY, L"PatchPage", L"CalenderYYYY");
    LoadText(m_calenderMM, L"PatchPage", L"CalenderMM");
    LoadText(m_calenderDD, L"PatchPage", L"CalenderDD");
    LoadText(m_calenderW, L"PatchPage", L"CalenderW");
    LoadText(m_progressText1, L"PatchPage", L"ProgressText1");
    LoadText(m_progressText2, L"PatchPage", L"ProgressText2");
    // No read can fail here, so the result is always 1.
    return 1;
}
