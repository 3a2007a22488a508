// The layout file reader: defaults, records, grids, counts, the log of every key, and hostile files.
#include "KivoPatcher/Settings/Configure.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

using KivoTest::TempFolder;

namespace
{
using Vollum::String;

// The bytes of a literal, embedded zeros included, without its terminator.
template <std::size_t N> std::string Bytes(const char (&literal)[N])
{
    // N counts the terminator, so N - 1 keeps every character but that one.
    return std::string(literal, N - 1);
}

// Holds the loaded layout together with the log lines it produced, in order.
struct Loaded
{
    CConfigure layout;
    std::vector<std::string> log;
};

void Load(Loaded& out, const TempFolder& folder, const std::string& text)
{
    const String path = folder.Write("patcherui.ini", text);
    // The sink is set before loading so that every key read is captured. It requires each line at
    // level 4 and captures out by reference.
    out.layout.SetLogSink(
        [&out](int level, const String& line)
        {
            EXPECT_EQ(level, 4);
            out.log.push_back(Vollum::ToUtf8(line));
        });
    out.layout.LoadConfigure(path);
}

// Every key read from a file without any key, in reading order, counted by the key formats.
constexpr std::size_t kKeysOfEmptyFile =
    1 + 5 + 2 * 9 + 6 + 7 * 9 + 5 + 16 + 2 + 4 + 2 + 3 * 2 + 2 * 6 + 2 * 9 + 2 * 5 + 9 + 8 * 5;
} // namespace

TEST(Configure, EmptyFileGivesDefaultsAndLogsEveryKeyInOrder)
{
    TempFolder folder;
    Loaded loaded;
    Load(loaded, folder, "");
    const CConfigure& c = loaded.layout;
    // With no file content every field holds its default, and page images default to "res/", which
    // is the prefix applied to an empty value.
    EXPECT_EQ(c.m_goLinkCount, 0);
    EXPECT_TRUE(c.m_goLinks.empty());
    EXPECT_EQ(c.m_newsOk.x, 0);
    EXPECT_EQ(c.m_newsOk.w, 0);
    EXPECT_EQ(c.m_newsOk.images[0], String(L"res/"));
    for (int g = 1; g <= 3; ++g)
        EXPECT_EQ(c.Grid(g).Capacity(), 0u);
    EXPECT_EQ(c.Grid(2).kind, GridKind::Big);
    EXPECT_EQ(c.Grid(1).kind, GridKind::Small);

    // Every key is logged even when it is absent, so an empty file yields exactly the full key
    // count; ASSERT also guards the indexing below.
    ASSERT_EQ(loaded.log.size(), kKeysOfEmptyFile);
    // The head shows the reading order: the link count first, then the first page's name and
    // position numbers, then its OK button name and images.
    const std::vector<std::string> head = {
        "CConfigure::LoadConfigureInt() Verbose [load] count=0",
        "CConfigure::LoadConfigureString() Verbose [load] InitPageName=",
        "CConfigure::LoadConfigureInt() Verbose [load] InitPageW=0",
        "CConfigure::LoadConfigureInt() Verbose [load] InitPageH=0",
        "CConfigure::LoadConfigureInt() Verbose [load] InitPageX=0",
        "CConfigure::LoadConfigureInt() Verbose [load] InitPageY=0",
        "CConfigure::LoadConfigureString() Verbose [load] OKName=",
        "CConfigure::LoadConfigureString() Verbose [load] OKButton1=",
    };
    for (std::size_t i = 0; i < head.size(); ++i)
        EXPECT_EQ(loaded.log[i], head[i]) << i;
    EXPECT_EQ(loaded.log.back(), "CConfigure::LoadConfigureInt() Verbose [load] ProgressText2Y=0");
}

TEST(Configure, ReadsRecordsAndLogsValuesAsRead)
{
    TempFolder folder;
    Loaded loaded;
    Load(
        loaded, folder,
        "[UI]\ncount=2\nGoLink_URL1=http://127.0.0.1/a\nGoLink_Button1_1=go1.bmp\nGoLink_X2=17\n"
        "[NewsPage]\nOKButton1=start.bmp\nOKX=10\nOKY=20\nOKW=30\nOKH=40\nExplorerURL=http://127.0.0.1/news\n"
        "[ServerPage]\nSmallS2_Button3=s2p.bmp\nBig_Button1=big1.bmp\nSmall_W=90\n"
        "[PatchPage]\nOKX=5\nPatchDL_Button2=dl\\hover.bmp\nProgressText1W=300\n");
    const CConfigure& c = loaded.layout;
    ASSERT_EQ(c.m_goLinks.size(), 2u);
    EXPECT_EQ(c.m_goLinks[0].url, String(L"http://127.0.0.1/a"));
    // Link images are stored as read, while page images (below) get "res/" put in front and have
    // '\\' turned into '/'.
    EXPECT_EQ(c.m_goLinks[0].images[0], String(L"go1.bmp")); // stored as read
    EXPECT_EQ(c.m_goLinks[1].x, 17);
    EXPECT_EQ(c.m_newsOk.images[0], String(L"res/start.bmp"));
    EXPECT_EQ((std::vector<int>{c.m_newsOk.x, c.m_newsOk.y, c.m_newsOk.w, c.m_newsOk.h}),
              (std::vector<int>{10, 20, 30, 40}));
    EXPECT_EQ(c.m_newsExplorer.url, String(L"http://127.0.0.1/news"));
    EXPECT_EQ(c.m_smallImages[2][1], String(L"res/s2p.bmp")); // image 3 of state 2
    EXPECT_EQ(c.m_bigImages[0], String(L"res/big1.bmp"));
    EXPECT_EQ(c.m_smallW, 90);
    EXPECT_EQ(c.m_patchOk.x, 5); // [PatchPage] "OK" is not [NewsPage] "OK"
    EXPECT_EQ(c.m_patchDL.images[1], String(L"res/dl/hover.bmp"));
    EXPECT_EQ(c.m_progressText1.w, 300);

    // The log shows the value before "res/" is put in front.
    EXPECT_NE(std::find(loaded.log.begin(), loaded.log.end(),
                        "CConfigure::LoadConfigureString() Verbose [load] OKButton1=start.bmp"),
              loaded.log.end());
    // With count=2, each link record logs 9 keys, which an empty file (count 0) never reads.
    EXPECT_EQ(loaded.log.size(), kKeysOfEmptyFile + 2 * 9);
}

// Grid keys for one case, and the columns, rows and capacity Grid(2) should end up with.
struct GridCase
{
    const char* name;
    const char* section;
    std::vector<int> columns;
    std::vector<int> rows;
    std::size_t capacity;
};

// Test names and failure reports show the case by its name.
void PrintTo(const GridCase& c, std::ostream* out)
{
    *out << c.name;
}

class ConfigureGrid : public ::testing::TestWithParam<GridCase>
{
};

TEST_P(ConfigureGrid, ReadsOnlyTheDeclaredPositions)
{
    const GridCase& gc = GetParam();
    TempFolder folder;
    Loaded loaded;
    Load(loaded, folder, std::string("[ServerPage]\n") + gc.section);
    // Zone2 keys in [ServerPage] fill Grid(2).
    const GridLayout& grid = loaded.layout.Grid(2);
    EXPECT_EQ(grid.columns, gc.columns);
    EXPECT_EQ(grid.rows, gc.rows);
    EXPECT_EQ(grid.Capacity(), gc.capacity);
}

// TwoByThree reads only X1–X3 and Y1–Y2, ignoring X4 and Y3, for a capacity of 2 × 3 = 6. Without
// a column count, or with a negative or absurd count, nothing is read. 3 × 8 = 24 is capped at 20,
// and positions stay 0 because no X or Y keys are given.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigureGrid,
    ::testing::Values(
        GridCase{"TwoByThree",
                 "Zone2_RowNum=2\nZone2_ColNum=3\nZone2_X1=1\nZone2_X2=2\nZone2_X3=3\nZone2_X4=4\n"
                 "Zone2_Y1=10\nZone2_Y2=20\nZone2_Y3=30\n",
                 {1, 2, 3},
                 {10, 20},
                 6},
        GridCase{"RowsWithoutColumns", "Zone2_RowNum=4\nZone2_Y1=10\n", {}, {}, 0},
        GridCase{"NegativeRows", "Zone2_RowNum=-2\nZone2_ColNum=3\nZone2_X1=1\n", {}, {}, 0},
        GridCase{"AbsurdColumns", "Zone2_RowNum=1\nZone2_ColNum=2000000000\n", {}, {}, 0},
        GridCase{"AboveTwentyUsesTwenty",
                 "Zone2_RowNum=3\nZone2_ColNum=8\n",
                 {0, 0, 0, 0, 0, 0, 0, 0},
                 {0, 0, 0},
                 20}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Configure, NegativeOrAbsurdLinkCountReadsNone)
{
    for (const char* count : {"-1", "99999999"})
    {
        TempFolder folder;
        Loaded loaded;
        Load(loaded, folder, std::string("[UI]\ncount=") + count + "\n");
        EXPECT_EQ(loaded.layout.m_goLinkCount, 0) << count;
        EXPECT_TRUE(loaded.layout.m_goLinks.empty()) << count;
        // The unchanged log size shows that no per-link keys were read for a refused count.
        EXPECT_EQ(loaded.log.size(), kKeysOfEmptyFile) << count;
    }
}

TEST(Configure, HostileFilesReadAsDefaultsOrWhatIsReadable)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        int count;
        int okX;
    };
    // Each case expects the link count and the news OK x that can still be read. A broken count
    // reads as 0, while a later section or a line without a final line end still reads.
    const Case cases[] = {
        {"BinaryGarbage", Bytes("\x00\xFF\xFE\x01[UI\x00]\ncount=\xC3\x28\n"), 0, 0},
        {"TruncatedMidKey", "[NewsPage]\nOKX=4", 0, 4},
        {"HugeNumber", "[UI]\ncount=99999999999999999999\n[NewsPage]\nOKX=-7\n", 0, -7},
        {"Utf16WithMark", Bytes("\xFF\xFE[\0N\0e\0w\0s\0P\0a\0g\0e\0]\0\n\0O\0K\0X\0=\0\x39\0\n\0"), 0, 9},
    };
    for (const Case& c : cases)
    {
        TempFolder folder;
        Loaded loaded;
        Load(loaded, folder, c.bytes);
        EXPECT_EQ(loaded.layout.m_goLinkCount, c.count) << c.name;
        EXPECT_EQ(loaded.layout.m_newsOk.x, c.okX) << c.name;
        // The log size matches the empty file in every case, so none of these files led to link
        // records being read.
        EXPECT_EQ(loaded.log.size(), kKeysOfEmptyFile) << c.name;
    }
}
