// The window shape: the region scanned from a bitmap's opaque pixels, and its cache file (hostile ones too).
#include "KivoPatcher/Dialog/WindowRegion.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <ostream>
#include <set>
#include <utility>

using KivoTest::TempFolder;

namespace
{
// Exactly this colour marks a transparent pixel: the cases below cut kGreen pixels out of the
// region but keep the near value 0x00FE00 covered.
constexpr std::uint32_t kGreen = 0x00FF00;

// Builds a row-major image of one colour; the pixel count is computed in size_t so width times
// height cannot overflow int.
RgbImage Filled(int width, int height, std::uint32_t colour)
{
    RgbImage image;
    image.width = width;
    image.height = height;
    image.pixels.assign(static_cast<std::size_t>(width) * height, colour);
    return image;
}

// Writes one pixel at index y * width + x, so (5, 7) in an 800-wide image is element 5605; callers
// keep x and y inside the image.
void Set(RgbImage& image, int x, int y, std::uint32_t colour)
{
    image.pixels[static_cast<std::size_t>(y) * image.width + x] = colour;
}

// The set of covered pixels of a region (rectangles may not overlap).
long long Area(const std::vector<ViewRect>& rects)
{
    // Sums width times height in long long; because a scan's rectangles do not overlap, the sum
    // equals the number of covered pixels.
    long long area = 0;
    for (const ViewRect& r : rects)
        area += static_cast<long long>(r.right - r.left) * (r.bottom - r.top);
    return area;
}

// Rectangles are half-open: {0, 0, 801, 532} covers x = 800 and y = 531 but not x = 801 or y =
// 532.
bool Covers(const std::vector<ViewRect>& rects, int x, int y)
{
    for (const ViewRect& r : rects)
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom)
            return true;
    return false;
}

// The image is built by a function so each run makes its own, and area plus the hole and inside
// points pin down the region.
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

// The total area is checked first, then sample points outside and inside, so a region of the right
// size in the wrong place still fails.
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

// The cases show the region always spans a window 801 wide and 532 high: a bitmap smaller than
// that is opaque outside itself, a larger one is cut, and column 800 stays covered even when the
// bitmap is all green, so an all-green 800 by 532 bitmap leaves only 532 pixels.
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
                                   // Two green pixels become holes, giving 801 * 532 - 2; the
                                   // near-green pixel at (9, 7) stays inside.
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
                                   // In a 900 by 600 bitmap only columns 1 to 799 of rows 0 to 531
                                   // count, so green at columns 0 and 800 leaves 799 * 532 pixels
                                   // and everything beyond the window is ignored.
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

// Every row of an all-opaque bitmap has the same single run from 0 to 801, so all 532 rows merge
// into one rectangle.
TEST(RegionScan, RowsWithEqualRunsAreMerged)
{
    const std::vector<ViewRect> rects = ScanRegion(Filled(800, 532, 0));
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0], (ViewRect{0, 0, 801, 532}));
}

// Three rectangles encode to 32 + 32 + 3 * 16 bytes starting with .BLK; decoding succeeds only
// with the stamp the cache was written with, and changing either field of the stamp by one makes
// it stale.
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
// A named way of damaging a valid encoding in place.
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

// Stores v little-endian at byte offset at, so 0x7FFFFFFF becomes FF FF FF 7F; the caller keeps at
// + 3 inside the buffer.
void Poke32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

class RegionCacheHostile : public ::testing::TestWithParam<HostileCase>
{
};

// A region as a scan writes it: a full-width band, then a row of two runs.
const std::vector<ViewRect> kValidRects = {{0, 0, 801, 10}, {0, 10, 5, 11}, {7, 10, 801, 11}};
} // namespace

// The undamaged encoding is checked first, so each refusal comes from the damage alone; the same
// bytes are then written to a file so ReadRegionCache must refuse them too.
TEST_P(RegionCacheHostile, IsRejected)
{
    const FileStamp stamp{1000, 2000};
    std::vector<std::uint8_t> bytes = EncodeRegionCache(kValidRects, stamp);
    ASSERT_TRUE(DecodeRegionCache(bytes, stamp)) << "the undamaged cache is valid";
    GetParam().damage(bytes);
    EXPECT_FALSE(DecodeRegionCache(bytes, stamp));

    TempFolder folder;
    const Vollum::String path = folder.Write("x.bmp.blk", std::string(bytes.begin(), bytes.end()));
    EXPECT_FALSE(ReadRegionCache(path, stamp));
}

// Rectangles start at byte 64, 16 bytes each, so 64 + 16 + 4 is the second 32-bit field of the
// second rectangle; CountZero zeroes the fields at 40 and 44 together so they still agree, showing
// an empty list is refused by itself, and 47 is not a multiple of the 16 bytes a rectangle takes.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegionCacheHostile,
    ::testing::Values(HostileCase{"Empty", [](auto& b) { b.clear(); }},
                      HostileCase{"HeaderOnly", [](auto& b) { b.resize(32); }},
                      HostileCase{"SizeZero", [](auto& b) { Poke32(b, 8, 0); }},
                      HostileCase{"SizeBeyondFile", [](auto& b) { Poke32(b, 8, 0x7FFFFFFF); }},
                      HostileCase{"Truncated", [](auto& b) { b.resize(b.size() - 5); }},
                      HostileCase{"CountBeyondSize", [](auto& b) { Poke32(b, 40, 4); }},
                      HostileCase{"CountHuge", [](auto& b) { Poke32(b, 40, 0xFFFFFFFF); }},
                      HostileCase{"WrongHeaderSize", [](auto& b) { Poke32(b, 32, 31); }},
                      HostileCase{"NotRectangles", [](auto& b) { Poke32(b, 36, 2); }},
                      HostileCase{"InvertedRectangle", [](auto& b) { Poke32(b, 64, 900); }},
                      HostileCase{"NotBlk", [](auto& b) { b[1] = 'X'; }},
                      HostileCase{"OtherVersion", [](auto& b) { Poke32(b, 4, 2); }},
                      HostileCase{"CountZero",
                                  [](auto& b)
                                  {
                                      Poke32(b, 40, 0);
                                      Poke32(b, 44, 0);
                                  }},
                      HostileCase{"ByteCountDisagrees", [](auto& b) { Poke32(b, 44, 47); }},
                      HostileCase{"BoundDisagrees", [](auto& b) { Poke32(b, 56, 800); }},
                      HostileCase{"RectangleMovedBelowTheWindow",
                                  [](auto& b) { Poke32(b, 64 + 16 + 4, 600); }}),
    [](const auto& info) { return std::string(info.param.name); });

namespace
{
struct ShapeCase
{
    const char* name;
    std::vector<ViewRect> rects;
};

// Test names and failure reports show the case by its name.
void PrintTo(const ShapeCase& c, std::ostream* out)
{
    *out << c.name;
}

class RegionCacheNoScanShape : public ::testing::TestWithParam<ShapeCase>
{
};

// These extremes make a rectangle whose width, right minus left, does not fit in int.
constexpr int kMin = std::numeric_limits<int>::min();
constexpr int kMax = std::numeric_limits<int>::max();
} // namespace

// Well-formed caches (right header, byte counts and bounding rectangle) whose rectangles no scan could
// have written: each is refused, and PageRegion scans the bitmap as if there were no cache.
TEST_P(RegionCacheNoScanShape, IsRejectedAndTheBitmapScanned)
{
    // Each shape is first refused as data; then a cache carrying the bitmap's real stamp is
    // written beside it, so the shape is the only reason PageRegion can refuse it.
    const std::vector<ViewRect>& rects = GetParam().rects;
    EXPECT_FALSE(IsScanShaped(rects));
    const FileStamp stamp{1000, 2000};
    EXPECT_FALSE(DecodeRegionCache(EncodeRegionCache(rects, stamp), stamp));

    TempFolder folder;
    const Vollum::String bitmap = folder.Write("res/NewsBg.bmp", "a bitmap's bytes");
    const std::optional<FileStamp> real = GetFileStamp(bitmap);
    ASSERT_TRUE(real);
    const std::vector<std::uint8_t> bytes = EncodeRegionCache(rects, *real);
    folder.Write("res/NewsBg.bmp.blk", std::string(bytes.begin(), bytes.end()));
    RgbImage image = Filled(800, 532, 0);
    Set(image, 3, 3, kGreen);
    bool scanned = false;
    // The result equals a fresh scan of image, and scanned reports that the refused cache was not
    // used.
    EXPECT_EQ(PageRegion(bitmap, image, &scanned), ScanRegion(image));
    EXPECT_TRUE(scanned);
    // The scan rewrote the cache with a valid shape, so this call reads it instead of scanning.
    PageRegion(bitmap, image, &scanned);
    EXPECT_FALSE(scanned) << "the rewritten cache is used";
}

// Together the cases state what a scan can write: at least one rectangle, each non-empty and
// inside x 0 to 801 and y 0 to 532, bands from top to bottom without overlap, and runs within a
// band from left to right with a gap between them, since touching runs would have been one run.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegionCacheNoScanShape,
    ::testing::Values(ShapeCase{"NoRectangles", {}}, ShapeCase{"BeyondTheRightEdge", {{0, 0, 802, 532}}},
                      ShapeCase{"BelowTheBottom", {{0, 0, 801, 533}}},
                      ShapeCase{"LeftOfTheWindow", {{-1, 0, 801, 532}}},
                      ShapeCase{"AboveTheWindow", {{0, -1, 801, 532}}},
                      ShapeCase{"FarOutside", {{0, 0, 801, 532}, {3, 600, 4, 601}}},
                      ShapeCase{"HugeCoordinates", {{kMin, kMin, kMax, kMax}}},
                      ShapeCase{"NoWidth", {{5, 0, 5, 10}}}, ShapeCase{"NoHeight", {{0, 5, 801, 5}}},
                      ShapeCase{"Inverted", {{10, 0, 5, 10}}},
                      ShapeCase{"BandsBottomUp", {{0, 10, 801, 11}, {0, 0, 801, 10}}},
                      ShapeCase{"BandsOverlap", {{0, 0, 801, 10}, {0, 5, 801, 11}}},
                      ShapeCase{"BandRightToLeft", {{7, 10, 801, 11}, {0, 10, 5, 11}}},
                      ShapeCase{"BandRunsTouch", {{0, 10, 5, 11}, {5, 10, 801, 11}}},
                      ShapeCase{"BandRunsOverlap", {{0, 10, 6, 11}, {5, 10, 801, 11}}},
                      ShapeCase{"SameRectangleTwice", {{0, 0, 801, 532}, {0, 0, 801, 532}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Whatever a scan writes is accepted again, gaps between bands (rows without opaque pixels) included.
TEST(RegionCache, EveryScanIsAccepted)
{
    const std::function<RgbImage()> images[] = {
        [] { return Filled(800, 532, 0); },
        [] { return RgbImage{}; },
        [] { return Filled(10, 10, kGreen); },
        [] { return Filled(800, 532, kGreen); },
        []
        {
            // Wider than the window: rows 5 and 6 are green to the end, so they have no runs at all.
            RgbImage image = Filled(900, 600, 0);
            for (int y = 5; y < 7; ++y)
                for (int x = 0; x < 900; ++x)
                    Set(image, x, y, kGreen);
            // Two single holes, one in the middle and one at the last bitmap pixel inside the
            // window, (799, 531).
            Set(image, 3, 100, kGreen);
            Set(image, 799, 531, kGreen);
            return image;
        },
        []
        {
            // A pixel is green when (7x + 3y) mod 11 is below 4: in row 0, x = 0 and x = 2 (14 mod
            // 11 = 3) are green and x = 1 (7) is not, giving many short runs and rows that differ.
            RgbImage image = Filled(800, 532, 0);
            for (int y = 0; y < 532; ++y)
                for (int x = 0; x < 800; ++x)
                    if ((x * 7 + y * 3) % 11 < 4)
                        Set(image, x, y, kGreen);
            return image;
        },
    };
    const FileStamp stamp{1, 2};
    for (std::size_t i = 0; i < std::size(images); ++i)
    {
        const std::vector<ViewRect> rects = ScanRegion(images[i]());
        EXPECT_TRUE(IsScanShaped(rects)) << i;
        const auto decoded = DecodeRegionCache(EncodeRegionCache(rects, stamp), stamp);
        ASSERT_TRUE(decoded) << i;
        EXPECT_EQ(*decoded, rects) << i;
    }
}

// PageRegion reports through its last argument whether it scanned; the first call finds no cache,
// so it scans and writes one.
TEST(RegionCache, PageRegionScansOnceThenUsesAndRenewsTheCache)
{
    TempFolder folder;
    const Vollum::String path = folder.Write("res/NewsBg.bmp", "not really a bitmap");
    RgbImage image = Filled(800, 532, 0);
    Set(image, 0, 0, kGreen);

    bool scanned = false;
    const auto first = PageRegion(path, image, &scanned);
    EXPECT_TRUE(scanned);
    // A 1 by 1 image would scan to a different region, so matching first shows the cache was read.
    const auto second = PageRegion(path, Filled(1, 1, 0), &scanned);
    EXPECT_FALSE(scanned);
    EXPECT_EQ(first, second);

    // A changed bitmap (size differs) invalidates the cache.
    folder.Write("res/NewsBg.bmp", "a longer text than before, so the size changes");
    const auto third = PageRegion(path, Filled(800, 532, 0), &scanned);
    EXPECT_TRUE(scanned);
    // The new all-opaque image scans to a single rectangle, so this result comes from the new
    // scan.
    EXPECT_EQ(third.size(), 1u);

    // A damaged cache is ignored and rewritten.
    folder.Write("res/NewsBg.bmp.blk", std::string(40, '\xFF'));
    // Forty 0xFF bytes fail to decode, so this call scans and rewrites the cache, and the next
    // call reads it.
    PageRegion(path, image, &scanned);
    EXPECT_TRUE(scanned);
    PageRegion(path, image, &scanned);
    EXPECT_FALSE(scanned);
}
