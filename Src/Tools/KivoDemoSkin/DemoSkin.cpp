/*
 * Builds a demo installation for the patcher and the matching server-side directory: pictures
 * drawn with Canvas, profile files built by Ini, a CSV of texts, two shell scripts and some HTML
 * pages. Every control's box is a single constant used both to draw its background panel and to
 * write its keys into patcherui.ini, so pictures and layout agree. All files go through Writer,
 * which reports each failed write on standard error and carries on; the public functions answer
 * its ok flag.
 */
#include "DemoSkin.h"

#include "Canvas.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;

namespace
{
// A control's rectangle in page pixels: the top-left corner and size, written to the profile as W,
// H, X and Y.
struct Box
{
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
};

// --- The layout: one place for the controls' boxes, used by the pictures and by patcherui.ini ----
constexpr int kWidth = 800;
// Together with kWidth, the size of each page picture. The InitPage text box covers it whole.
constexpr int kHeight = 532;

// News page.
constexpr Box kNewsBrowser{30, 96, 500, 340};
constexpr Box kNewsStart{560, 424, 210, 56};
constexpr Box kNewsLeave{30, 458, 140, 40};
// Link button n sits at y = 96 + (n - 1) * 52, so the sixth is at 356. That leaves 10 pixels
// between the 42-pixel-high buttons.
constexpr int kLinkX = 560, kLinkY = 96, kLinkW = 210, kLinkH = 42, kLinkStep = 52;
const char* const kLinkNames[6] = {"NEWS", "EVENTS", "GUIDE", "FORUM", "SHOP", "SUPPORT"};

// Server page.
constexpr int kSmallW = 180, kSmallH = 32, kBigW = 160, kBigH = 44;
constexpr int kRankedX = 30, kServersX = 590;
// The rows are 38 apart, so the 32-pixel-high small buttons of grids 1 and 3 leave 6-pixel gaps.
constexpr int kListRows[6] = {116, 154, 192, 230, 268, 306};
constexpr int kZoneCols[2] = {225, 395};
// Zone rows are 52 apart for the 44-pixel-high big buttons; kZoneCols places the two columns 170
// apart for 160-pixel-wide ones.
constexpr int kZoneRows[4] = {116, 168, 220, 272};
constexpr Box kZoneUp{225, 330, 80, 32};
constexpr Box kZoneDown{475, 330, 80, 32};
constexpr Box kServerUp{590, 352, 85, 32};
constexpr Box kServerDown{685, 352, 85, 32};
constexpr Box kDefaultContent{30, 402, 360, 30};
constexpr Box kDefault{30, 442, 180, 40};
constexpr Box kBack{420, 472, 160, 44};
constexpr Box kNext{600, 472, 170, 44};

// Patch page.
constexpr Box kPatchBrowser{30, 96, 480, 260};
constexpr Box kEventBrowser{530, 96, 240, 260};
constexpr Box kCurVersion{140, 368, 120, 26};
constexpr Box kTarVersion{400, 368, 120, 26};
constexpr Box kProgress1{30, 410, 500, 18};
constexpr Box kProgress2{30, 440, 500, 18};
constexpr Box kProgressText1{540, 406, 230, 26};
constexpr Box kProgressText2{540, 436, 230, 26};
constexpr Box kPatchDL{30, 472, 160, 44};
constexpr Box kPatchCancel{420, 472, 160, 44};
constexpr Box kPatchOk{600, 472, 170, 44};

// --- Colours --------------------------------------------------------------------------------------
constexpr Rgb kGold{236, 196, 98};
constexpr Rgb kGoldDark{150, 110, 40};
constexpr Rgb kInk{12, 12, 24};
constexpr Rgb kWhite{250, 250, 250};
constexpr Rgb kPanelEdge{96, 110, 180};

// --- Pictures -------------------------------------------------------------------------------------
void Stars(Canvas& c, int seed)
{
    // An xorshift generator with shifts 13, 17 and 5, seeded from a fixed value plus seed. Each
    // page gets its own stars, and they are the same on every run.
    unsigned state = 2463534242u + static_cast<unsigned>(seed);
    for (int i = 0; i < 260; ++i)
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        const int x = static_cast<int>(state % kWidth);
        // Stars land at x 0..799 and y 84..525, below the header's gold rule, with alpha 60..209.
        const int y = 84 + static_cast<int>((state / kWidth) % (kHeight - 90));
        const int a = 60 + static_cast<int>((state >> 20) % 150);
        c.Blend(x, y, Rgb{220, 225, 255}, a);
    }
}

// The page chrome: a rounded body below a title tab, everything else a pure-green hole.
Canvas PageChrome(const char* subtitle, Rgb top, Rgb bottom, int seed)
{
    // Everything starts as the hole colour. What is not painted later stays a hole: the top 20
    // rows beside the tab and the cut corners.
    Canvas c(kWidth, kHeight, kHoleColour);
    c.VerticalGradient(0, 20, kWidth, kHeight - 20, top, bottom);
    // A soft light band across the middle, and stars.
    for (int j = 0; j < 120; ++j)
        c.BlendRect(0, 200 + j, kWidth, 1, Rgb{120, 90, 200}, 40 - std::abs(60 - j) * 40 / 60);
    Stars(c, seed);
    // Header band and its gold rule.
    c.VerticalGradient(0, 20, kWidth, 62, Rgb{44, 40, 104}, Rgb{22, 22, 56});
    c.FillRect(0, 82, kWidth, 2, kGoldDark);
    c.FillRect(0, 84, kWidth, 1, kGold);
    c.ShadowText(30, 44, subtitle, 2, Rgb{200, 205, 240}, kInk);
    // Right-aligned: "VER 1.0" is 7 * 6 - 1 = 41 wide, so it starts at 800 - 30 - 41 = 729.
    c.Text(kWidth - 30 - Canvas::TextWidth("VER 1.0", 1), 52, "VER 1.0", 1, Rgb{150, 150, 190});
    // Border of the body, then its rounded corners.
    c.Frame(0, 20, kWidth, kHeight - 20, kGoldDark, 2);
    // The corners are cut after the frame, so the frame's own corner pixels also become holes.
    c.CutRoundedCorners(0, 20, kWidth, kHeight - 20, 26, kHoleColour);
    // The title tab.
    const Box tab{240, 0, 320, 46};
    c.VerticalGradient(tab.x, tab.y, tab.w, tab.h, Rgb{70, 46, 120}, Rgb{40, 30, 90});
    // The frame is 2 pixels taller than the tab, so its bottom edge lands on rows 46..47 over the
    // body.
    c.Frame(tab.x, tab.y, tab.w, tab.h + 2, kGold, 2);
    c.CentredText(tab.x, tab.y + 2, tab.w, tab.h, "KIVO ONLINE", 4, kGold, kInk);
    // Round only the tab's top corners: its lower half joins the body.
    for (int j = 0; j < 16; ++j)
        for (int i = 0; i < 16; ++i)
        {
            const int dx = 16 - i;
            const int dy = 16 - j;
            // The same outside-the-circle test as CutRoundedCorners with radius 16, applied only
            // to the tab's two top corners.
            if (dx * dx + dy * dy > 16 * 16)
            {
                c.Set(tab.x + i, tab.y + j, kHoleColour);
                c.Set(tab.x + tab.w - 1 - i, tab.y + j, kHoleColour);
            }
        }
    return c;
}

// A sunken panel where a browser or text sits, with an optional caption above it.
void Panel(Canvas& c, const Box& b, const char* caption, Rgb fill = Rgb{10, 12, 30})
{
    // Layers from the outside in: a 4-pixel dark surround, a frame at 4 pixels, a second frame at
    // 2 pixels, then the fill inside the box itself.
    c.FillRect(b.x - 4, b.y - 4, b.w + 8, b.h + 8, Rgb{8, 8, 20});
    c.Frame(b.x - 4, b.y - 4, b.w + 8, b.h + 8, kPanelEdge, 1);
    c.Frame(b.x - 2, b.y - 2, b.w + 4, b.h + 4, Rgb{40, 44, 90}, 1);
    c.FillRect(b.x, b.y, b.w, b.h, fill);
    if (caption)
        c.ShadowText(b.x, b.y - 18, caption, 1, Rgb{190, 195, 235}, kInk);
}

void Label(Canvas& c, int x, int y, const char* text, int scale = 2)
{
    c.ShadowText(x, y, text, scale, kGold, kInk);
}

Canvas NewsBackground()
{
    Canvas c = PageChrome("NEWS", Rgb{26, 24, 70}, Rgb{12, 10, 32}, 1);
    Panel(c, kNewsBrowser, "LATEST NEWS");
    // Frames behind the link buttons and the start button.
    c.BlendRect(kLinkX - 10, kLinkY - 10, kLinkW + 20, 6 * kLinkStep + 8, Rgb{0, 0, 0}, 90);
    c.Frame(kLinkX - 10, kLinkY - 10, kLinkW + 20, 6 * kLinkStep + 8, kPanelEdge, 1);
    c.BlendRect(kNewsStart.x - 10, kNewsStart.y - 10, kNewsStart.w + 20, kNewsStart.h + 20, Rgb{0, 0, 0}, 90);
    // Scale 1 so the whole greeting fits between the exit button and the start button.
    Label(c, 200, 468, "WELCOME BACK, ADVENTURER!", 1);
    return c;
}

Canvas ServerBackground()
{
    Canvas c = PageChrome("SERVER SELECT", Rgb{18, 30, 66}, Rgb{10, 12, 30}, 2);
    // From the first row's top to the last row's bottom: 306 + 32 - 116 = 222.
    const int listH = kListRows[5] + kSmallH - kListRows[0];
    Panel(c, Box{kRankedX, kListRows[0], kSmallW, listH}, "RECOMMENDED", Rgb{16, 20, 44});
    // Spans both zone columns and all four rows: 395 + 160 - 225 = 330 wide and 272 + 44 - 116 =
    // 200 high.
    Panel(c,
          Box{kZoneCols[0], kZoneRows[0], kZoneCols[1] + kBigW - kZoneCols[0],
              kZoneRows[3] + kBigH - kZoneRows[0]},
          "ZONES", Rgb{16, 20, 44});
    Panel(c, Box{kServersX, kListRows[0], kSmallW, listH}, "SERVERS", Rgb{16, 20, 44});
    // A light fill, unlike the dark panels elsewhere on the page.
    Panel(c, kDefaultContent, "LAST PLAYED", Rgb{226, 228, 242});
    return c;
}

Canvas PatchBackground()
{
    Canvas c = PageChrome("UPDATE", Rgb{30, 20, 60}, Rgb{12, 8, 28}, 3);
    Panel(c, kPatchBrowser, "PATCH NOTES");
    Panel(c, kEventBrowser, "EVENTS");
    Panel(c, kCurVersion, nullptr, Rgb{20, 16, 40});
    Panel(c, kTarVersion, nullptr, Rgb{20, 16, 40});
    Label(c, 30, kCurVersion.y + 6, "INSTALLED", 2);
    Label(c, 300, kTarVersion.y + 6, "LATEST", 2);
    Panel(c, kProgress1, nullptr, Rgb{30, 30, 60});
    Panel(c, kProgress2, nullptr, Rgb{30, 30, 60});
    Panel(c, kProgressText1, nullptr, Rgb{232, 234, 246});
    Panel(c, kProgressText2, nullptr, Rgb{232, 234, 246});
    return c;
}

Canvas WaitingPicture()
{
    Canvas c(320, 100);
    c.VerticalGradient(0, 0, 320, 100, Rgb{48, 40, 110}, Rgb{16, 14, 40});
    c.Frame(0, 0, 320, 100, kGold, 2);
    c.Frame(4, 4, 312, 92, kGoldDark, 1);
    c.CentredText(0, 14, 320, 30, "CONNECTING", 3, kGold, kInk);
    c.CentredText(0, 48, 320, 20, "LOADING THE SERVER LIST...", 1, kWhite, kInk);
    // Eight 8-pixel squares 14 pixels apart from x 104, with the first five gold.
    for (int i = 0; i < 8; ++i)
        c.FillRect(104 + i * 14, 76, 8, 8, i < 5 ? kGold : Rgb{70, 70, 110});
    return c;
}

// One look of a button: body gradient, edges and label colour.
struct Look
{
    Rgb top, bottom, light, dark, text, shadow;
};

// Each picture is exactly the button's size. textShift moves the centred label right and down by
// that many pixels.
Canvas ButtonPicture(int w, int h, const char* label, int scale, const Look& look, int textShift)
{
    Canvas c(w, h);
    c.Bevel(0, 0, w, h, look.top, look.bottom, look.light, look.dark);
    c.Frame(0, 0, w, h, look.dark, 1);
    // Grid buttons pass an empty label and get no text.
    if (label && *label)
        c.CentredText(textShift, textShift, w, h, label, scale, look.text, look.shadow);
    return c;
}

// The three looks (normal, hover, pressed) and a fourth for the unused fourth image.
struct Style
{
    Look normal, hover, pressed, extra;
};

Style GoldStyle()
{
    return {
        {Rgb{250, 214, 120}, Rgb{196, 138, 40}, Rgb{255, 240, 190}, Rgb{110, 70, 10}, kInk,
         Rgb{255, 236, 170}},
        {Rgb{255, 232, 160}, Rgb{226, 170, 60}, Rgb{255, 250, 220}, Rgb{130, 84, 14}, kInk,
         Rgb{255, 244, 200}},
        {Rgb{140, 90, 20}, Rgb{190, 130, 40}, Rgb{90, 56, 8}, Rgb{230, 190, 110}, kWhite, kInk},
        {Rgb{120, 110, 100}, Rgb{90, 84, 80}, Rgb{150, 140, 130}, Rgb{50, 46, 40}, Rgb{200, 200, 200}, kInk}};
}

Style BlueStyle()
{
    return {
        {Rgb{86, 104, 200}, Rgb{44, 54, 130}, Rgb{150, 170, 240}, Rgb{20, 24, 70}, kWhite, kInk},
        {Rgb{116, 136, 230}, Rgb{64, 80, 170}, Rgb{180, 196, 255}, Rgb{24, 30, 90}, kWhite, kInk},
        {Rgb{28, 34, 90}, Rgb{50, 60, 140}, Rgb{14, 16, 50}, Rgb{120, 140, 220}, kGold, kInk},
        {Rgb{90, 90, 100}, Rgb{60, 60, 70}, Rgb{120, 120, 130}, Rgb{30, 30, 36}, Rgb{170, 170, 170}, kInk}};
}

// Pictures of a grid button (the dialog draws the entry's name over them: black, white when pressed).
Style GridStyle(Rgb pale, Rgb deep)
{
    // The helpers clamp each channel to 0..255: 250 lightened by 40 gives 255, and 30 darkened by
    // 40 gives 0.
    auto lighter = [](Rgb c, int d)
    {
        auto up = [d](std::uint8_t v) { return static_cast<std::uint8_t>(std::min(255, v + d)); };
        return Rgb{up(c.r), up(c.g), up(c.b)};
    };
    auto darker = [](Rgb c, int d)
    {
        auto down = [d](std::uint8_t v) { return static_cast<std::uint8_t>(std::max(0, v - d)); };
        return Rgb{down(c.r), down(c.g), down(c.b)};
    };
    return {{pale, darker(pale, 40), lighter(pale, 40), darker(pale, 110), kInk, kInk},
            {lighter(pale, 30), darker(pale, 10), kWhite, darker(pale, 100), kInk, kInk},
            {deep, darker(deep, 30), darker(deep, 50), lighter(deep, 60), kWhite, kInk},
            {darker(pale, 60), darker(pale, 90), pale, darker(pale, 130), kInk, kInk}};
}

struct Writer
{
    fs::path root;
    bool ok = true;

    void Bmp(const fs::path& relative, const Canvas& c)
    {
        const fs::path path = root / relative;
        if (!c.SaveBmp(path.string()))
            Fail(path);
    }

    void Text(const fs::path& relative, const std::string& text)
    {
        const fs::path path = root / relative;
        // A file that cannot be opened leaves the stream failed, so the check after the write
        // catches both a failed open and a failed write.
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file << text;
        if (!file)
            Fail(path);
    }

    void Fail(const fs::path& path)
    {
        std::cerr << "KivoDemoSkin: cannot write " << path.string() << "\n";
        // ok never turns true again, so the result covers every file written through this writer.
        ok = false;
    }

    // Writes <base>_n.bmp, _h.bmp, _p.bmp and _x.bmp; returns the base.
    std::string Button(const std::string& base, int w, int h, const char* label, int scale, const Style& s)
    {
        Bmp("res/" + base + "_n.bmp", ButtonPicture(w, h, label, scale, s.normal, 0));
        Bmp("res/" + base + "_h.bmp", ButtonPicture(w, h, label, scale, s.hover, 0));
        // Only the pressed picture shifts its label by one pixel.
        Bmp("res/" + base + "_p.bmp", ButtonPicture(w, h, label, scale, s.pressed, 1));
        Bmp("res/" + base + "_x.bmp", ButtonPicture(w, h, label, scale, s.extra, 0));
        return base;
    }
};

// Profile-file text built key by key.
class Ini
{
public:
    // tellp is positive once anything has been written, so every section but the first is preceded
    // by a blank line.
    void Section(const std::string& name) { m_text << (m_text.tellp() > 0 ? "\n[" : "[") << name << "]\n"; }
    void Key(const std::string& key, const std::string& value) { m_text << key << "=" << value << "\n"; }
    void Key(const std::string& key, int value) { Key(key, std::to_string(value)); }
    // The letters are joined directly to the prefix: "OK" gives OKW, OKH, OKX and OKY, written in
    // that order.
    void Place(const std::string& prefix, const Box& b)
    {
        Key(prefix + "W", b.w);
        Key(prefix + "H", b.h);
        Key(prefix + "X", b.x);
        Key(prefix + "Y", b.y);
    }
    void Button(const std::string& prefix, const std::string& name, const std::string& images, const Box& b)
    {
        Key(prefix + "Name", name);
        Key(prefix + "Button1", images + "_n.bmp");
        Key(prefix + "Button2", images + "_h.bmp");
        Key(prefix + "Button3", images + "_p.bmp");
        Key(prefix + "Button4", images + "_x.bmp");
        Place(prefix, b);
    }
    void Browser(const std::string& prefix, const std::string& name, const std::string& url, const Box& b)
    {
        Key(prefix + "Name", name);
        Key(prefix + "URL", url);
        Place(prefix, b);
    }
    void TextBox(const std::string& prefix, const std::string& name, const Box& b)
    {
        Key(prefix + "Name", name);
        Place(prefix, b);
    }
    std::string Str() const { return m_text.str(); }

private:
    std::ostringstream m_text;
};

std::string HttpUrl(const DemoServers& s, const std::string& rest)
{
    return "http://" + s.httpHost + "/" + s.folder + "/" + rest;
}

std::string FtpUrl(const DemoServers& s, const std::string& rest)
{
    return "ftp://" + s.ftpHost + "/" + s.folder + "/" + rest;
}

std::string Lower(std::string text)
{
    // Only ASCII capitals are changed, which is enough for the link names.
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string LayoutFile(Writer& w, const std::string& web)
{
    const Style gold = GoldStyle();
    const Style blue = BlueStyle();
    Ini ini;
    ini.Section("UI");
    // The count matches the six link entries written below.
    ini.Key("count", 6);
    for (int n = 1; n <= 6; ++n)
    {
        const std::string name = kLinkNames[n - 1];
        const std::string images =
            w.Button("link" + std::to_string(n), kLinkW, kLinkH, name.c_str(), 2, blue);
        const std::string k = std::to_string(n);
        ini.Key("GoLink_Name" + k, name);
        // "EVENTS" becomes web + "events.html". WriteWebPages writes a page for each of the six
        // names.
        ini.Key("GoLink_URL" + k, web + Lower(name) + ".html");
        // Only the first three of the four pictures written for each link are listed.
        ini.Key("GoLink_Button1_" + k, images + "_n.bmp");
        ini.Key("GoLink_Button2_" + k, images + "_h.bmp");
        ini.Key("GoLink_Button3_" + k, images + "_p.bmp");
        ini.Key("GoLink_W" + k, kLinkW);
        ini.Key("GoLink_H" + k, kLinkH);
        ini.Key("GoLink_X" + k, kLinkX);
        ini.Key("GoLink_Y" + k, kLinkY + (n - 1) * kLinkStep);
    }

    ini.Section("InitPage");
    ini.TextBox("InitPage", "init", Box{0, 0, kWidth, kHeight});

    ini.Section("NewsPage");
    // Writer::Button draws the pictures and returns their base name, so the keys and the files
    // always share it.
    ini.Button("OK", "start", w.Button("start", kNewsStart.w, kNewsStart.h, "START", 3, gold), kNewsStart);
    ini.Button("Cancel", "leave", w.Button("leave", kNewsLeave.w, kNewsLeave.h, "EXIT", 2, blue), kNewsLeave);
    ini.Browser("Explorer", "news", web + "news.html", kNewsBrowser);

    ini.Section("ServerPage");
    ini.Button("Back", "back", w.Button("back", kBack.w, kBack.h, "BACK", 2, blue), kBack);
    ini.Button("Default", "default", w.Button("default", kDefault.w, kDefault.h, "LAST SERVER", 2, blue),
               kDefault);
    ini.Button("Next", "next", w.Button("next", kNext.w, kNext.h, "NEXT", 3, gold), kNext);
    ini.Button("ZoneUp", "zoneup", w.Button("zoneup", kZoneUp.w, kZoneUp.h, "<", 2, blue), kZoneUp);
    ini.Button("ZoneDown", "zonedown", w.Button("zonedown", kZoneDown.w, kZoneDown.h, ">", 2, blue),
               kZoneDown);
    ini.Button("ServerUp", "serverup", w.Button("serverup", kServerUp.w, kServerUp.h, "<", 2, blue),
               kServerUp);
    ini.Button("ServerDown", "serverdown", w.Button("serverdown", kServerDown.w, kServerDown.h, ">", 2, blue),
               kServerDown);
    ini.TextBox("DefaultContent", "lastplayed", kDefaultContent);
    // Small grid pictures by server state: 1 quiet, 2 busy, 3 full, 4 anything else (unavailable).
    const Style small[4] = {
        GridStyle(Rgb{176, 232, 206}, Rgb{24, 110, 80}), GridStyle(Rgb{250, 232, 150}, Rgb{150, 110, 20}),
        GridStyle(Rgb{250, 186, 150}, Rgb{160, 60, 30}), GridStyle(Rgb{176, 176, 184}, Rgb{70, 70, 80})};
    // small1..small4 follow the state numbers listed above, and their labels are empty.
    for (int s = 1; s <= 4; ++s)
        w.Button("small" + std::to_string(s), kSmallW, kSmallH, "", 1, small[s - 1]);
    const char* suffix[4] = {"_n.bmp", "_h.bmp", "_p.bmp", "_x.bmp"};
    for (int image = 1; image <= 4; ++image)
        for (int s = 1; s <= 4; ++s)
            ini.Key("SmallS" + std::to_string(s) + "_Button" + std::to_string(image),
                    "small" + std::to_string(s) + suffix[image - 1]);
    ini.Key("Small_W", kSmallW);
    ini.Key("Small_H", kSmallH);
    w.Button("big", kBigW, kBigH, "", 1, GridStyle(Rgb{196, 208, 252}, Rgb{40, 50, 140}));
    for (int image = 1; image <= 4; ++image)
        ini.Key("Big_Button" + std::to_string(image), std::string("big") + suffix[image - 1]);
    ini.Key("Big_W", kBigW);
    ini.Key("Big_H", kBigH);
    // Grid 1: ranked servers (1 x 6); grid 2: zones (2 x 4); grid 3: servers of the zone (1 x 6).
    auto grid = [&ini](int g, const std::vector<int>& xs, const std::vector<int>& ys)
    {
        // Grid 2, for example, gets Zone2_RowNum=4, Zone2_ColNum=2, Zone2_X1=225, Zone2_X2=395 and
        // Zone2_Y1..Zone2_Y4.
        const std::string k = "Zone" + std::to_string(g) + "_";
        ini.Key(k + "RowNum", static_cast<int>(ys.size()));
        ini.Key(k + "ColNum", static_cast<int>(xs.size()));
        for (std::size_t i = 0; i < xs.size(); ++i)
            ini.Key(k + "X" + std::to_string(i + 1), xs[i]);
        for (std::size_t i = 0; i < ys.size(); ++i)
            ini.Key(k + "Y" + std::to_string(i + 1), ys[i]);
    };
    // Grids 1 and 3 share the same six rows and differ only in their column.
    const std::vector<int> rows(std::begin(kListRows), std::end(kListRows));
    grid(1, {kRankedX}, rows);
    grid(2, {kZoneCols[0], kZoneCols[1]}, std::vector<int>(std::begin(kZoneRows), std::end(kZoneRows)));
    grid(3, {kServersX}, rows);

    ini.Section("PatchPage");
    ini.Browser("Explorer", "notes", web + "notes.html", kPatchBrowser);
    ini.Browser("Event", "event", web + "event.html", kEventBrowser);
    ini.Button("OK", "play", w.Button("play", kPatchOk.w, kPatchOk.h, "PLAY", 3, gold), kPatchOk);
    // Reuses the "back" pictures already written for the server page; no new file is drawn.
    ini.Button("Cancel", "back", "back", kPatchCancel);
    ini.TextBox("Progress1", "total", kProgress1);
    ini.TextBox("Progress2", "file", kProgress2);
    const std::string dl = w.Button("patchdl", kPatchDL.w, kPatchDL.h, "PATCH FILES", 2, blue);
    // Written key by key rather than through Ini::Button: no fourth picture and a URL. The prefix
    // given to Place ends in an underscore, giving PatchDL_W and the like.
    ini.Key("PatchDL_Name", "patchfiles");
    ini.Key("PatchDL_URL", web + "downloads.html");
    ini.Key("PatchDL_Button1", dl + "_n.bmp");
    ini.Key("PatchDL_Button2", dl + "_h.bmp");
    ini.Key("PatchDL_Button3", dl + "_p.bmp");
    ini.Place("PatchDL_", kPatchDL);
    ini.TextBox("CurVersion", "installed", kCurVersion);
    ini.TextBox("TarVersion", "latest", kTarVersion);
    // The calendar boxes get all-zero places.
    ini.TextBox("CalenderYYYY", "year", Box{});
    ini.TextBox("CalenderMM", "month", Box{});
    ini.TextBox("CalenderDD", "day", Box{});
    ini.TextBox("CalenderW", "weekday", Box{});
    ini.TextBox("ProgressText1", "status1", kProgressText1);
    ini.TextBox("ProgressText2", "status2", kProgressText2);
    return ini.Str();
}

std::string QuoteCsv(const std::string& text)
{
    // Quoting is needed for empty text, for text starting with '#' (the header's comment
    // character), and for text containing a quote, comma or newline.
    bool quote = text.empty() || text[0] == '#';
    std::string out;
    for (char c : text)
    {
        if (c == '"' || c == ',' || c == '\n')
            quote = true;
        out += c;
        // Embedded quotes are doubled: a"b becomes "a""b".
        if (c == '"')
            out += '"';
    }
    return quote ? "\"" + out + "\"" : out;
}

std::string LocalizationFile()
{
    const std::pair<const char*, const char*> texts[] = {
        {"APP_KIVO_PATCHER_CAPTION", "Kivo Online Launcher"},
        {"ERR_GENERAL", "Error"},
        {"INFO_GENERAL", "Information"},
        {"MSG_CONFIGURATION_ERR",
         "The installation is damaged: its version is unknown. Please reinstall the game."},
        {"MSG_TRACKER_DOWNLOAD_FAILED", "The server list could not be downloaded.\nPlease check your "
                                        "connection and start the launcher again."},
        {"MSG_SERVERLIST_LOAD_FAILED", "The update information of this server could not be loaded."},
        {"MSG_DOWNLOAD_FILE_ERR",
         "The update could not be downloaded and installed. Please try again later."},
        {"MSG_FILEMOVE_ERR", "Cannot move %s to %s."},
        {"MSG_CHECK_OPENAPP_PROCESS", "Please close the game and every other copy of the launcher."},
        {"MSG_ASK_RESTART_SYS", "If this keeps happening, restart your computer."},
        {"MSG_PATCH_VERSION_LATEST", "Your game is up to date."},
        {"MSG_PATCH_VERSION_NEEDREVERT", "Your game will be restored to the server's version."},
        {"MSG_UPDATE_PROGRESS_INSTALL", "Installing the update..."},
        {"MSG_SERVERLIST_DOWNLOADING", "The update information is still being downloaded, please wait."},
        {"MSG_TRACKER_DOWNLOADING", "The server list is still being downloaded, please wait."},
        {"MSG_PATCH_NOT_TRUSTED",
         "The update could not be verified: it is not signed by Kivo Online, was changed after signing, "
         "has expired or is older than the one already installed. Nothing was downloaded or installed."},
        {"MSG_KEPT_DIRECTORY", "No tracker answered. The server list used is the one fetched"},
        {"MSG_LEAVE_DOWNLOAD", "A download is running. Stop it and leave? The next start continues it."},
        {"MSG_REPAIR_MENU", "Repair the game"},
        {"MSG_REPAIR_DONE", "%s files checked, %s repaired"},
        {"MSG_REPAIR_INCOMPLETE", "%s files checked, %s repaired, %s could not be repaired"},
        {"MSG_REPAIR_MANIFEST_FAILED",
         "The list of the game's files could not be loaded from this server. Nothing was changed."},
        {"MSG_REPAIR_CHOOSE_SERVER",
         "Choose a server and press NEXT first: the repair checks the game's files "
         "against that server."},
    };
    // Leading bytes, a '#' comment line, then the column header. Every line ends in CR LF.
    std::string out = "\xEF\xBB\xBF# Kivo Online launcher texts (English)\r\nMSG_KEY,MSG_CONTENT,NOTE\r\n";
    for (const auto& [key, text] : texts)
        out += std::string(key) + "," + QuoteCsv(text) + ",\r\n";
    return out;
}

// The script moves to the folder above its own (the installation) and writes the folder and every
// line starting with "proxy", any case, from Config/ipconfig.ini. grep errors are discarded and
// the script still exits 0.
const char* const kGameScript = R"SH(#!/bin/sh
# Kivo Online (demo game): records that it was started and with which proxies.
cd "$(dirname "$0")/.." || exit 1
{
  echo "Kivo Online started"
  echo "folder=$(pwd)"
  grep -i '^proxy' Config/ipconfig.ini 2>/dev/null
} > game/started.txt
exit 0
)SH";

// Writes game/restart.txt in the installation and exits 0.
const char* const kRestartScript = R"SH(#!/bin/sh
# Kivo Online restart helper (demo): records that a self-update asked for it.
cd "$(dirname "$0")/.." || exit 1
echo "restart requested" > game/restart.txt
exit 0
)SH";
} // namespace

bool WriteInstallation(const std::string& folder, const DemoServers& servers)
{
    std::error_code error;
    // The empty entry creates the installation folder itself. Errors are not checked here; they
    // show up as write failures through Writer.
    for (const char* sub : {"", "Config", "res", "Data", "game", "patch"})
        fs::create_directories(fs::path(folder) / sub, error);
    Writer w{fs::path(folder)};

    Ini cfg;
    cfg.Section("APP");
    cfg.Key("startgame", "game/KivoGame");
    cfg.Key("startpatcher", "game/KivoRestart");
    cfg.Key("startrestart", "KivoPatcherU");
    cfg.Key("debug_ui", 0);
    cfg.Key("debug_exportblock", 0);
    cfg.Section("KivoPatcher");
    cfg.Key("LogFile", "KivoPatcher.log");
    cfg.Key("LogConsole", 0);
    cfg.Key("LogDateTime", 1);
    cfg.Key("LogAppend", 1);
    cfg.Key("LogLevel", 3);
    cfg.Key("LogSize", 1);
    w.Text("Config/patchcfg.ini", cfg.Str());

    Ini patch;
    patch.Section("APP");
    patch.Key("patcherversion", 1);
    patch.Key("versioncrc", "00000000");
    w.Text("Config/patch.ini", patch.Str());

    Ini sav;
    sav.Section("APP");
    // Vega is SERVER2 in zone 1, and zonelist.txt names zone 1 Aurora, so these values match the
    // directory WriteDirectory writes.
    sav.Key("lastservername", "Vega");
    sav.Key("lastzonename", "Aurora");
    sav.Key("lastserverid", 2);
    sav.Key("lastmodifieddate", "2026-01-01");
    sav.Section("TRACKERIP");
    sav.Key("count", 2);
    // Both tracker entries name the same file, once over HTTP and once over FTP.
    sav.Key("server1", HttpUrl(servers, "tracker/trackerip.txt"));
    sav.Key("server2", FtpUrl(servers, "tracker/trackerip.txt"));
    w.Text("Config/patchsav.ini", sav.Str());

    Ini ip;
    ip.Section("Client");
    // Both keys start with "proxy" in some case, so the game script copies both into started.txt.
    ip.Key("ProxyIP1", "0.0.0.0");
    ip.Key("proxyPort1", 0);
    w.Text("Config/ipconfig.ini", ip.Str());

    // The browsers' pages ship with the installation and load from its "web" folder.
    const std::string web =
        "file://" + fs::absolute(fs::path(folder) / "web").lexically_normal().string() + "/";
    // LayoutFile writes the button pictures while it builds the text, so those pictures exist
    // before patcherui.ini is written.
    w.Text("res/patcherui.ini", LayoutFile(w, web));
    w.Text("res/localization.csv", LocalizationFile());
    w.Bmp("res/NewsBg.bmp", NewsBackground());
    w.Bmp("res/ServerBg.bmp", ServerBackground());
    w.Bmp("res/PatchBg.bmp", PatchBackground());
    w.Bmp("res/waiting.bmp", WaitingPicture());

    // Written empty.
    w.Text("Data/Data.gdf", "");
    w.Text("game/KivoGame", kGameScript);
    w.Text("game/KivoRestart", kRestartScript);
    // Owner read, write and execute; group and others read and execute. Permission errors are
    // ignored.
    for (const char* script : {"game/KivoGame", "game/KivoRestart"})
        fs::permissions(fs::path(folder) / script,
                        fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec,
                        error);
    // The web pages are written first; the result is true only when they and every file above were
    // written.
    return WriteWebPages((fs::path(folder) / "web").string()) && w.ok;
}

bool WriteDirectory(const std::string& folder, const DemoServers& servers)
{
    std::error_code error;
    fs::create_directories(folder, error);
    Writer w{fs::path(folder)};

    Ini tracker;
    tracker.Section("TRACKER");
    tracker.Key("name", "Kivo Online demo tracker");
    // The tracker sends clients to the HTTP host.
    tracker.Key("ip", servers.httpHost);
    tracker.Section("FINISH");
    tracker.Key("FINISH", 1);
    w.Text("trackerip.txt", tracker.Str());

    struct Server
    {
        const char* name;
        const char* zones;
        int status;
        int rank;
        const char* proxies[2];
    };
    // Status 1..3 map to the quiet, busy and full pictures; Draco's 0 falls under "anything else".
    // A null second proxy means the server has only one.
    const Server list[] = {
        {"Lyra", "1", 1, 1, {"127.0.0.1:9001", "127.0.0.1:9002"}},
        {"Vega", "1", 2, 2, {"127.0.0.1:9011", nullptr}},
        {"Pyxis", "1", 3, 0, {"127.0.0.1:9021", nullptr}},
        {"Orion", "2", 1, 3, {"127.0.0.1:9031", "127.0.0.1"}},
        {"Draco", "2", 0, 0, {"127.0.0.1:9041", nullptr}},
        {"Cygnus", "3", 2, 4, {"127.0.0.1:9051", nullptr}},
        {"Lupus", "3", 1, 0, {"127.0.0.1:9061", nullptr}},
    };
    Ini srv;
    int section = 1;
    for (const Server& s : list)
    {
        // The sections run SERVER1..SERVER7 in list order.
        srv.Section("SERVER" + std::to_string(section++));
        srv.Key("name", s.name);
        srv.Key("zone", s.zones);
        srv.Key("status", s.status);
        // proxy_count is 2 only when the second entry is present, and only that many proxy_n keys
        // are written.
        const int proxies = s.proxies[1] ? 2 : 1;
        srv.Key("proxy_count", proxies);
        for (int p = 0; p < proxies; ++p)
            srv.Key("proxy_" + std::to_string(p + 1), s.proxies[p]);
        srv.Key("dl_count", 2);
        // Every server points at the same summary file, over HTTP and FTP.
        srv.Key("dl_1", HttpUrl(servers, "patch/summary.txt"));
        srv.Key("dl_2", FtpUrl(servers, "patch/summary.txt"));
        srv.Key("rank", s.rank);
    }
    // A closing FINISH section ends each of these files.
    srv.Section("FINISH");
    srv.Key("FINISH", 1);
    w.Text("srvlistf2.txt", srv.Str());

    Ini zones;
    zones.Section("ZONELIST");
    // Three zones: ids 1..3 match the servers' zone keys.
    zones.Key("count", 3);
    zones.Key("name1", "Aurora");
    zones.Key("name2", "Borealis");
    zones.Key("name3", "Cinder");
    zones.Section("FINISH");
    zones.Key("FINISH", 1);
    w.Text("zonelist.txt", zones.Str());

    Ini versions;
    versions.Section("VERSION");
    versions.Key("1", "1");
    versions.Section("SUFFIX");
    versions.Key("1", "b");
    versions.Section("FINISH");
    versions.Key("FINISH", 1);
    w.Text("fileversion.txt", versions.Str());
    return w.ok;
}

bool WriteWebPages(const std::string& folder)
{
    std::error_code error;
    fs::create_directories(folder, error);
    Writer w{fs::path(folder)};
    const std::string style =
        "<style>body{margin:0;padding:14px;background:#0a0c1e;color:#dde;font:14px sans-serif}"
        "h1{color:#ecc462;font-size:20px;margin:0 0 10px}h2{color:#9ab;font-size:15px;margin:14px 0 4px}"
        "p{margin:4px 0;line-height:1.4}.tag{color:#0a0c1e;background:#ecc462;padding:1px 6px;"
        "border-radius:3px;font-size:11px}</style>";
    // The title serves as both the page title and its h1, and every page shares one style block.
    auto page = [&](const std::string& name, const std::string& title, const std::string& body)
    {
        w.Text(name, "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + title + "</title>" +
                         style + "</head><body><h1>" + title + "</h1>" + body + "</body></html>\n");
    };
    page("news.html", "Kivo Online News",
         "<h2><span class=\"tag\">UPDATE</span> The Cinder zone opens</h2><p>Explore the volcanic "
         "islands of the third zone with your guild. New quests await from level 30.</p>"
         "<h2><span class=\"tag\">EVENT</span> Festival of Lights</h2><p>Light the lanterns in "
         "every capital before the end of the month and earn the Starlit Cloak.</p>"
         "<h2><span class=\"tag\">NOTICE</span> Maintenance</h2><p>Servers restart every Tuesday "
         "at 06:00. The launcher brings your game up to date automatically.</p>");
    page("notes.html", "Patch Notes",
         "<h2>Version 1.4b</h2><p>New zone Cinder, balance changes for archers, faster loading.</p>"
         "<h2>Version 1.3b</h2><p>Guild halls and trading posts.</p>"
         "<h2>Version 1.2b</h2><p>Fixes for the quest journal.</p>");
    page("event.html", "Events",
         "<p>Festival of Lights: collect lanterns for rewards.</p>"
         "<p>Double experience this weekend!</p>");
    // Five pages match the lower-cased link names other than news, and "downloads" is the target
    // of PatchDL_URL.
    for (const char* name : {"events", "guide", "forum", "shop", "support", "downloads"})
        page(std::string(name) + ".html", std::string("Kivo Online - ") + name,
             "<p>This page of the demo opens in its own browser window.</p>");
    return w.ok;
}
