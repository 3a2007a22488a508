// Progress figures, bars and texts of the patch page, the server page's line, and the hover buttons' look.
#include "KivoPatcher/Dialog/DialogView.h"
#include "KivoPatcher/Dialog/ProgressPage.h"
#include "KivoPatcher/Dialog/HoverButtonState.h"
#include "KivoPatcher/Settings/LocalizationTable.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>

using KivoTest::TempFolder;

// The expected figures match division by 1024 for the text (1 024 576 / 1024 = 1000, 3 000 000 /
// 1024 = 2929) and (part/1000)*255/(whole/1000) for the bar: 1024*255/3000 = 87.
TEST(ProgressPage, TotalsExample)
{
    // 3 000 000 bytes in total, 1 000 000 done, 24 576 of the current file on disk.
    EXPECT_EQ(std::wstring(KilobyteText(1000000u + 24576u, 3000000u)), L"(1000KB/2929KB)");
    EXPECT_EQ(BarPosition(1000000u + 24576u, 3000000u), 87);
}

TEST(ProgressPage, BarPositions)
{
    struct Case
    {
        std::uint32_t part, whole;
        int position;
    };
    // Each row fits that scaling: 4999/5000 gives 4*255/5 = 204, and a whole below 1000 makes the
    // divisor 0, which gives position 0.
    const Case cases[] = {
        {0, 0, 0},                       // divisor 0: no division
        {999, 999, 0},                   // whole below 1000
        {5000, 5000, 255},               // complete
        {4999, 5000, 204},               // part / 1000 truncates first
        {4000000000u, 4000000000u, 255}, // the largest counts stay within 32 bits
        {1000, 2000000, 0},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(BarPosition(c.part, c.whole), c.position) << c.part << "/" << c.whole;
    }
}

TEST(ProgressPage, BarsClampPositionsOutsideTheirRange)
{
    // A package that grew past the planned total gives a position above the range: the bar shows full
    // instead of keeping its last position.
    const int over = BarPosition(6000, 5000);
    EXPECT_GT(over, 255);
    const struct
    {
        int position, shown;
    } cases[] = {{over, 255}, {256, 255}, {-1, 0}, {-2147483647 - 1, 0}, {0, 0}, {128, 128}, {255, 255}};
    for (const auto& c : cases)
        EXPECT_EQ(ClampProgressPosition(c.position, 0, 255), c.shown) << c.position;
}

TEST(ProgressPage, KilobyteTextShiftsBothValues)
{
    // A right shift by 10 drops the remainder: 1023 gives 0 and 1024 gives 1, while the largest
    // 32-bit count gives 4194303.
    EXPECT_EQ(std::wstring(KilobyteText(1023, 1024)), L"(0KB/1KB)");
    EXPECT_EQ(std::wstring(KilobyteText(0xFFFFFFFFu, 0)), L"(4194303KB/0KB)");
}

TEST(ProgressPage, VersionMessage)
{
    struct Case
    {
        std::uint32_t local, server, versionCrc, serverCrc;
        const char* key;
    };
    // Equal versions give latest when the stored checksum is 0 or matches the server's, and
    // need-revert otherwise; a local version above the server's also needs a revert. A lower local
    // version, or a server version of 0, gives no message.
    const Case cases[] = {
        {12, 12, 0, 0x1234, "MSG_PATCH_VERSION_LATEST"},
        {12, 12, 0x1234, 0x1234, "MSG_PATCH_VERSION_LATEST"},
        {12, 12, 0x1234, 0x9999, "MSG_PATCH_VERSION_NEEDREVERT"},
        {13, 12, 0, 0, "MSG_PATCH_VERSION_NEEDREVERT"},
        {11, 12, 0, 0, nullptr},
        {13, 0, 0, 0, nullptr}, // no offered version yet
    };
    for (const Case& c : cases)
    {
        const char* key = VersionMessageKey(c.local, c.server, c.versionCrc, c.serverCrc);
        if (c.key == nullptr)
            EXPECT_EQ(key, nullptr) << c.local << " " << c.server;
        else
            EXPECT_STREQ(key, c.key) << c.local << " " << c.server;
    }
}

TEST(ProgressPage, PatchPageTextsByLaunchState)
{
    TempFolder folder;
    const Vollum::String path =
        folder.Write("l.csv", "\xEF\xBB\xBFMSG_KEY,MSG_CONTENT\nMSG_UPDATE_PROGRESS_"
                              "INSTALL,installing\nMSG_PATCH_VERSION_LATEST,latest\n");
    LocalizationTable texts;
    texts.Load(path);
    const PatchPageAreas areas{{1, 1, 2, 2}, {3, 3, 4, 4}, {5, 5, 6, 6}, {7, 7, 8, 8}};
    PatchPageValues v;
    v.localLabel = L"1.0.12";
    v.serverLabel = L"--";
    v.localVersion = 12;
    v.serverVersion = 12;

    struct Case
    {
        LaunchState launchState;
        std::vector<std::wstring> texts;
    };
    // Idle shows the version message from the table, and Requested and Downloading show two
    // kilobyte pairs (24576/1024 = 24, 49152/1024 = 48). Installing shows its text, while None and
    // an unknown state show only the two version labels.
    const Case cases[] = {
        {LaunchState::Idle, {L"1.0.12", L"--", L"latest"}},
        {LaunchState::Requested, {L"1.0.12", L"--", L"(1000KB/2929KB)", L"(24KB/48KB)"}},
        {LaunchState::Downloading, {L"1.0.12", L"--", L"(1000KB/2929KB)", L"(24KB/48KB)"}},
        {LaunchState::Installing, {L"1.0.12", L"--", L"installing"}},
        {LaunchState::None, {L"1.0.12", L"--"}},
        {static_cast<LaunchState>(7), {L"1.0.12", L"--"}},
    };
    v.totalBytes = 3000000;
    v.doneBytes = 1000000;
    v.currentBytes = 24576;
    v.currentSize = 49152;
    for (const Case& c : cases)
    {
        v.launchState = c.launchState;
        const std::vector<TextItem> items =
            PatchPageTexts(v, areas, [&texts](const char* key) { return texts.Lookup(key); });
        const int state = static_cast<int>(c.launchState);
        ASSERT_EQ(items.size(), c.texts.size()) << state;
        for (std::size_t i = 0; i < items.size(); ++i)
            EXPECT_EQ(std::wstring(items[i].text), c.texts[i]) << state << " " << i;
        EXPECT_EQ(items[0].colour, kYellow);
        EXPECT_EQ(items[0].align, TextAlign::CentreNoClip);
        if (items.size() > 2)
        {
            EXPECT_EQ(items[2].area, areas.progressText1);
            // Only the Idle status line uses red and the status font; the progress lines use blue
            // and the default font.
            const bool idle = c.launchState == LaunchState::Idle;
            EXPECT_EQ(items[2].colour, idle ? kRed : kBlue);
            EXPECT_EQ(items[2].font, idle ? TextFont::Status : TextFont::Default);
        }
    }
}

TEST(ProgressPage, ServerPageLine)
{
    // Zone and server names are joined by a hyphen into a single line.
    const auto items = ServerPageTexts(L"Zone A", L"Server 1", ViewRect{0, 0, 10, 10});
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(std::wstring(items[0].text), L"Zone A-Server 1");
    EXPECT_EQ(items[0].align, TextAlign::CentreClipped);
    EXPECT_EQ(items[0].font, TextFont::ServerPage);
}

TEST(HoverButton, LookByStateAndMouse)
{
    struct Case
    {
        ImageState state;
        bool pressed, hovering;
        ButtonPicture picture;
        bool stretched, white;
    };
    // Auto picks the picture by the mouse, with pressing first and as the only stretched case. In
    // these rows the fixed states keep their picture whatever the mouse does, white text goes with
    // pressing or the Pressed state, and an unknown state has no picture.
    const Case cases[] = {
        {ImageState::Auto, false, false, ButtonPicture::Normal, false, false},
        {ImageState::Auto, false, true, ButtonPicture::Hover, false, false},
        {ImageState::Auto, true, true, ButtonPicture::Pressed, true, true},
        {ImageState::Normal, true, true, ButtonPicture::Normal, false, true},
        {ImageState::Hover, false, false, ButtonPicture::Hover, false, false},
        {ImageState::Pressed, false, true, ButtonPicture::Pressed, false, true},
        {static_cast<ImageState>(9), false, false, ButtonPicture::None, false, false},
    };
    for (const Case& c : cases)
    {
        const ButtonLook look = ChooseButtonLook(c.state, c.pressed, c.hovering);
        EXPECT_EQ(look.picture, c.picture) << static_cast<int>(c.state);
        EXPECT_EQ(look.stretched, c.stretched) << static_cast<int>(c.state);
        EXPECT_EQ(look.textColour, c.white ? (ViewColour{255, 255, 255}) : (ViewColour{0, 0, 0}))
            << static_cast<int>(c.state);
    }
    // Only when all three arguments are true is the result {1, true}; a false second or third
    // argument gives {0, false}.
    EXPECT_EQ(DecideLoadBitmaps(true, true, true), (LoadBitmapsOutcome{1, true}));
    EXPECT_EQ(DecideLoadBitmaps(true, false, true), (LoadBitmapsOutcome{0, false}));
    EXPECT_EQ(DecideLoadBitmaps(true, true, false), (LoadBitmapsOutcome{0, false}));
}
