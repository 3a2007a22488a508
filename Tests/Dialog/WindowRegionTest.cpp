// The window shape: the region scanned from a bitmap's opaque pixels, and its cache file (hostile ones too).
#include "KivoPatcher/Dialog/WindowRegion.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <set>
#include <utility>

using KivoTest::TempFolder;

namespace
{
constexpr std::uint32_t kGreen = 0x00FF00;

RgbImage Filled(int width, int height, std::uint32_t colour)
{
    RgbImage image;
    image.width = width;
    image.height = height;
    image.pixels.assign(static_cast<std::size_t>(width) * height, colour);
    return image;
}

void Set(RgbImage& image, int x, int y, std::uint32_t colour)
{
    image.pixels[static_cast<std::size_t>(y) * image.width + x] = colour;
}

// The set of covered pixels of a region (rectangles may not overlap).
long long Area(const std::vector<ViewRect>& rects)
{
    long long area = 0;
    for (const ViewRect& r : rects)
        area += static_cast<long long>(r.right - r.left) * (r.bottom - r.top);
    return area;
}

bool Covers(const std::vector<ViewRect>& rects, int x, int y)
{
    for (const ViewRect& r : rects)
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom)
            return true;
    return false;
}

struct ScanCase
{
    const char* name;
    std::function<RgbImage()> image;
    long long area;
    std::vector<std::pair<int, int>> holes;  // points outside the region
    std::vector<std::pair<int, int>> inside; // points inside the region
};

// Test names and failure reports show the case by its name.
void PrintTo(const ScanCase& c, std::ostream* out)
{
    *out << c.name;
}

class RegionScan : public ::testing::TestWithParam<ScanCase>
{
};
} // namespace

TEST_P(RegionScan, CoversExactlyTheOpaquePixels)
{
    const ScanCase& sc = GetParam();
    const std::vector<ViewRect> rects = ScanRegion(sc.image());
    EXPECT_EQ(Area(rects), sc.area);
    for (auto [x, y] : sc.holes)
        EXPECT_FALSE(Covers(rects, x, y)) << x << "," << y;
    for (auto [x, y] : sc.inside)
        EXPECT_TRUE(Covers(rects, x, y)) << x << "," << y;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RegionScan,
    ::testing::Values(ScanCase{"NoGreenIsOneFullRectangle",
                               [] { return Filled(800, 532, 0x123456); },
                               801LL * 532,
                               {},
                               {{800, 531}}},
                      ScanCase{"EmptyImageIsOpaque", [] { return RgbImage{}; }, 801LL * 532, {}, {{0, 0}}},
                      ScanCase{"SmallBitmapOpaqueOutside",
                               [] { return Filled(10, 10, kGreen); },
                               801LL * 532 - 100,
                               {{0, 0}, {9, 9}},
                               {{10, 0}, {0, 10}, {800, 531}}},
                      ScanCase{"GreenHoleAndNearGreenOpaque",
                               []
                               {
                                   RgbImage image = Filled(800, 532, 0xFFFFFF);
                                   Set(image, 5, 7, kGreen);
                                   Set(image, 6, 7, kGreen);
                                   Set(image, 9, 7, 0x00FE00);
                                   return image;
                               },
                               801LL * 532 - 2,
                               {{5, 7}, {6, 7}},
                               {{4, 7}, {7, 7}, {9, 7}}},
                      ScanCase{"AllGreenFullSizeLeavesOnlyColumn800",
                               [] { return Filled(800, 532, kGreen); },
                               532,
                               {{0, 0}, {799, 531}},
                               {{800, 0}, {800, 531}}},
                      ScanCase{"GreenEdgesOfWiderBitmap",
                               []
                               {
                                   RgbImage image = Filled(900, 600, 0x000000);
                                   for (int y = 0; y < 600; ++y)
                                   {
                                       Set(image, 0, y, kGreen);
                                       Set(image, 800, y, kGreen);
                                   }
                                   return image;
                               },
                               799LL * 532,
                               {{0, 0}, {800, 100}},
                               {{1, 0}, {799, 531}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RegionScan, RowsWithEqualRunsAreMerged)
{
    const std::vector<ViewRect> rects = ScanRegion(Filled(800, 532, 0));
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0], (ViewRect{0, 0, 801, 532}));
}

TEST(RegionCache, RoundTripAndStaleness)
{
    const std::vector<ViewRect> rects = {{0, 0, 801, 10}, {0, 10, 5, 11}, {7, 10, 801, 11}};
    const FileStamp stamp{123456, 1700000000};
    const std::vector<std::uint8_t> bytes = EncodeRegionCache(rects, stamp);
    ASSERT_EQ(bytes.size(), 32u + 32u + 3u * 16u);
    EXPECT_EQ(std::memcmp(bytes.data(), ".BLK", 4), 0);
    auto decoded = DecodeRegionCache(bytes, stamp);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, rects);
    EXPECT_FALSE(DecodeRegionCache(bytes, FileStamp{123457, 1700000000}));
    EXPECT_FALSE(DecodeRegionCache(bytes, FileStamp{123456, 1700000001}));
}

namespace
{
struct HostileCase
{
    const char* name;
    std::function<void(std::vector<std::uint8_t>&)> damage;
};

// Test names and failure reports show the case by its name.
void PrintTo(const HostileCase& c, std::ostream* out)
{
    *out << c.name;
}

void Poke32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

class RegionCacheHostile : public ::testing::TestWithParam<HostileCase>
{
};
} // namespace

TEST_P(RegionCacheHostile, IsRejected)
{
    const FileStamp stamp{1000, 2000};
    std::vector<std::uint8_t> bytes = EncodeRegionCache({{0, 0, 801, 532}, {3, 600, 4, 601}}, stamp);
    GetParam().damage(bytes);
    EXPECT_FALSE(DecodeRegionCache(bytes, stamp));

    TempFolder folder;
    const Vollum::String path = folder.Write("x.bmp.blk", std::string(bytes.begin(), bytes.end()));
    EXPECT_FALSE(ReadRegionCache(path, stamp));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RegionCacheHostile,
    ::testing::Values(HostileCase{"Empty", [](auto& b) { b.clear(); }},
                      HostileCase{"HeaderOnly", [](auto& b) { b.resize(32); }},
                      HostileCase{"SizeZero", [](auto& b) { Poke32(b, 8, 0); }},
                      HostileCase{"SizeBeyondFile", [](auto& b) { Poke32(b, 8, 0x7FFFFFFF); }},
                      HostileCase{"Truncated", [](auto& b) { b.resize(b.size() - 5); }},
                      HostileCase{"CountBeyondSize", [](auto& b) { Poke32(b, 40, 3); }},
                      HostileCase{"CountHuge", [](auto& b) { Poke32(b, 40, 0xFFFFFFFF); }},
                      HostileCase{"WrongHeaderSize", [](auto& b) { Poke32(b, 32, 31); }},
                      HostileCase{"NotRectangles", [](auto& b) { Poke32(b, 36, 2); }},
                      HostileCase{"InvertedRectangle", [](auto& b) { Poke32(b, 64, 900); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RegionCache, PageRegionScansOnceThenUsesAndRenewsTheCache)
{
    TempFolder folder;
    const Vollum::String path = folder.Write("res/NewsBg.bmp", "not really a bitmap");
    RgbImage image = Filled(800, 532, 0);
    Set(image, 0, 0, kGreen);

    bool scanned = false;
    const auto first = PageRegion(path, image, &scanned);
    EXPECT_TRUE(scanned);
    const auto second = PageRegion(path, Filled(1, 1, 0), &scanned);
    EXPECT_FALSE(scanned);
    EXPECT_EQ(first, second);

    // A changed bitmap (size differs) invalidates the cache.
    folder.Write("res/NewsBg.bmp", "a longer text than before, so the size changes");
    const auto third = PageRegion(path, Filled(800, 532, 0), &scanned);
    EXPECT_TRUE(scanned);
    EXPECT_EQ(third.size(), 1u);

    // A damaged cache is ignored and rewritten.
    folder.Write("res/NewsBg.bmp.blk", std::string(40, '\xFF'));
    PageRegion(path, image, &scanned);
    EXPECT_TRUE(scanned);
    PageRegion(path, image, &scanned);
    EXPECT_FALSE(scanned);
}
