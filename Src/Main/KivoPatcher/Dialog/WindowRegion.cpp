/*
 * Derives the window's shape from a page bitmap as a list of rectangles and caches that list in a
 * file beside the bitmap. ScanRegion turns each row's runs of non-transparent pixels into
 * rectangles and stretches identical consecutive rows into one band. PageRegion first tries the
 * cache, which is accepted only while the bitmap's size and modification second match the ones it
 * was written with; otherwise it scans and writes a new cache. The cache is little-endian: a
 * 32-byte file header, a 32-byte region header holding the count and the bounding rectangle, then
 * 16 bytes per rectangle.
 */
#include "KivoPatcher/Dialog/WindowRegion.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>

namespace
{
// File header: the 4-byte magic, the version, the data size and a zero word, then the bitmap's
// size and modification time as 64-bit values, 32 bytes in all.
constexpr std::size_t kHeaderBytes = 32;
constexpr std::size_t kRectBytes = 16;
// More rectangles than pixels of the scanned area cannot come from a scan.
constexpr std::uint64_t kMaxRects = static_cast<std::uint64_t>(kRegionRows) * kRegionColumns;

bool Transparent(const RgbImage& image, int x, int y)
{
    // Pixels outside the image, and every pixel of an image whose pixel buffer is too short, count
    // as opaque, so a bitmap narrower than the scanned area makes its extra columns part of the
    // shape.
    if (x < 0 || y < 0 || x >= image.width || y >= image.height)
        return false;
    if (image.pixels.size() < static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height))
        return false;
    // Only the low 24 bits are compared, so any top byte is ignored.
    return (image.At(x, y) & 0xFFFFFF) == kTransparentColour;
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void Put64(std::vector<std::uint8_t>& out, std::uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

std::uint32_t Get32(const std::vector<std::uint8_t>& in, std::size_t at)
{
    std::uint32_t v = 0;
    // Reads from the highest byte down, matching Put32's least-significant-first order; the caller
    // keeps at + 3 inside the buffer.
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | in[at + static_cast<std::size_t>(i)];
    return v;
}

std::uint64_t Get64(const std::vector<std::uint8_t>& in, std::size_t at)
{
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | in[at + static_cast<std::size_t>(i)];
    return v;
}

// The smallest rectangle holding all of them (all zero for none).
ViewRect BoundingRect(const std::vector<ViewRect>& rectangles)
{
    ViewRect bound{};
    if (rectangles.empty())
        return bound;
    bound = rectangles.front();
    for (const ViewRect& r : rectangles)
    {
        bound.left = std::min(bound.left, r.left);
        bound.top = std::min(bound.top, r.top);
        bound.right = std::max(bound.right, r.right);
        bound.bottom = std::max(bound.bottom, r.bottom);
    }
    return bound;
}

} // namespace

std::vector<ViewRect> ScanRegion(const RgbImage& image)
{
    std::vector<ViewRect> result;
    std::vector<ViewRect> band;     // rectangles of the band being grown
    std::vector<ViewRect> previous; // runs of the previous row
    std::vector<ViewRect> runs;
    auto flush = [&]()
    {
        result.insert(result.end(), band.begin(), band.end());
        band.clear();
    };
    // Example: a row that is transparent except for columns 10 to 19 yields one run {10, y, 20, y
    // + 1}; if rows 0 to 4 all look like that, the band grows into the single rectangle {10, 0,
    // 20, 5}.
    for (int y = 0; y < kRegionRows; ++y)
    {
        runs.clear();
        int x = 0;
        while (true)
        {
            while (x <= kRegionColumns - 1 && Transparent(image, x, y))
                ++x;
            const int start = x;
            while (x <= kRegionColumns - 1 && !Transparent(image, x, y))
                ++x;
            if (x > start)
                runs.push_back(ViewRect{start, y, x, y + 1});
            // At this point x is either past the row's end or on a transparent pixel in the last
            // column that closed a run, so no run is left in the row.
            if (x >= kRegionColumns - 1)
                break;
        }
        const bool same =
            runs.size() == previous.size() && std::equal(runs.begin(), runs.end(), previous.begin(),
                                                         [](const ViewRect& a, const ViewRect& b)
                                                         { return a.left == b.left && a.right == b.right; });
        // A row whose runs match the previous row's in left and right only lowers the band's
        // bottom; any other row closes the band and starts a new one, so result holds bands top to
        // bottom and each band's runs left to right.
        if (same && !band.empty())
        {
            for (ViewRect& r : band)
                r.bottom = y + 1;
        }
        else
        {
            flush();
            band = runs;
        }
        previous = runs;
    }
    flush();
    return result;
}

bool IsScanShaped(const std::vector<ViewRect>& rectangles)
{
    // An empty list is rejected, so the cache of a fully transparent scan is never accepted and
    // such a bitmap is scanned on every call.
    if (rectangles.empty())
        return false;
    const ViewRect* previous = nullptr;
    for (const ViewRect& r : rectangles)
    {
        if (r.left < 0 || r.left >= r.right || r.right > kRegionColumns || r.top < 0 || r.top >= r.bottom ||
            r.bottom > kRegionRows)
            return false;
        if (previous != nullptr)
        {
            const bool sameBand = r.top == previous->top && r.bottom == previous->bottom;
            // Within a band, a rectangle must start right of the previous one's right edge, since
            // scan runs are always separated by a transparent pixel; a new band must begin at or
            // below the previous band's bottom.
            if (sameBand ? r.left <= previous->right : r.top < previous->bottom)
                return false;
        }
        previous = &r;
    }
    return true;
}

std::optional<FileStamp> GetFileStamp(const Vollum::String& path)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path p(Vollum::ToUtf8(path));
    const auto size = fs::file_size(p, error);
    if (error)
        return std::nullopt;
    const auto time = fs::last_write_time(p, error);
    if (error)
        return std::nullopt;
    // The time is turned into whole seconds since the system clock's epoch, the unit the cache
    // stores.
    const auto system = std::chrono::file_clock::to_sys(time);
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(system.time_since_epoch()).count();
    return FileStamp{static_cast<std::int64_t>(size), static_cast<std::int64_t>(seconds)};
}

Vollum::String RegionCachePath(const Vollum::String& bitmapPath)
{
    // The suffix is appended to the whole name: "page.bmp" becomes "page.bmp.blk".
    return Vollum::Format(L"%ls.blk", bitmapPath.c());
}

std::vector<std::uint8_t> EncodeRegionCache(const std::vector<ViewRect>& rectangles, const FileStamp& bitmap)
{
    const ViewRect bound = BoundingRect(rectangles);
    const auto count = static_cast<std::uint32_t>(rectangles.size());
    // dataSize counts the region header and the rectangles but not the file header: three
    // rectangles give 32 + 48 = 80, in a file of 112 bytes.
    const std::uint32_t dataSize = static_cast<std::uint32_t>(kHeaderBytes + kRectBytes * rectangles.size());
    std::vector<std::uint8_t> out;
    out.reserve(kHeaderBytes + dataSize);
    for (char c : {'.', 'B', 'L', 'K'})
        out.push_back(static_cast<std::uint8_t>(c));
    Put32(out, 1);
    Put32(out, dataSize);
    Put32(out, 0);
    Put64(out, static_cast<std::uint64_t>(bitmap.size));
    Put64(out, static_cast<std::uint64_t>(bitmap.modified));
    // Region data header.
    Put32(out, 32);
    Put32(out, 1);
    Put32(out, count);
    Put32(out, count * static_cast<std::uint32_t>(kRectBytes));
    for (int v : {bound.left, bound.top, bound.right, bound.bottom})
        Put32(out, static_cast<std::uint32_t>(v));
    for (const ViewRect& r : rectangles)
        for (int v : {r.left, r.top, r.right, r.bottom})
            Put32(out, static_cast<std::uint32_t>(v));
    return out;
}

std::optional<std::vector<ViewRect>> DecodeRegionCache(const std::vector<std::uint8_t>& bytes,
                                                       const FileStamp& bitmap)
{
    // At least one byte must follow the file header; this also keeps bytes.size() - kHeaderBytes
    // below from wrapping.
    if (bytes.size() <= kHeaderBytes)
        return std::nullopt;
    if (std::memcmp(bytes.data(), ".BLK", 4) != 0 || Get32(bytes, 4) != 1)
        return std::nullopt;
    // Any change of the bitmap's size or modification second makes the cache stale.
    if (static_cast<std::int64_t>(Get64(bytes, 16)) != bitmap.size ||
        static_cast<std::int64_t>(Get64(bytes, 24)) != bitmap.modified)
        return std::nullopt;
    const std::uint64_t dataSize = Get32(bytes, 8);
    if (dataSize == 0 || dataSize > bytes.size() - kHeaderBytes || dataSize < kHeaderBytes)
        return std::nullopt;
    const std::size_t data = kHeaderBytes;
    if (Get32(bytes, data) != 32 || Get32(bytes, data + 4) != 1)
        return std::nullopt;
    const std::uint64_t count = Get32(bytes, data + 8);
    // The count must be non-zero, no more than a full scan could produce, fit within dataSize and
    // agree with the stored byte count; the kMaxRects bound also limits the reserve below.
    if (count == 0 || count > kMaxRects || kHeaderBytes + count * kRectBytes > dataSize ||
        Get32(bytes, data + 12) != count * kRectBytes)
        return std::nullopt;
    std::vector<ViewRect> rectangles;
    rectangles.reserve(static_cast<std::size_t>(count));
    for (std::uint64_t i = 0; i < count; ++i)
    {
        // Rectangle i starts at file offset 64 + 16 * i, after both headers.
        const std::size_t at = data + kHeaderBytes + static_cast<std::size_t>(i) * kRectBytes;
        ViewRect r{static_cast<std::int32_t>(Get32(bytes, at)),
                   static_cast<std::int32_t>(Get32(bytes, at + 4)),
                   static_cast<std::int32_t>(Get32(bytes, at + 8)),
                   static_cast<std::int32_t>(Get32(bytes, at + 12))};
        rectangles.push_back(r);
    }
    // Only what a scan writes: its rectangles in its order, and the bounding rectangle of them.
    if (!IsScanShaped(rectangles))
        return std::nullopt;
    const ViewRect bound = BoundingRect(rectangles);
    const ViewRect stored{static_cast<std::int32_t>(Get32(bytes, data + 16)),
                          static_cast<std::int32_t>(Get32(bytes, data + 20)),
                          static_cast<std::int32_t>(Get32(bytes, data + 24)),
                          static_cast<std::int32_t>(Get32(bytes, data + 28))};
    if (stored != bound)
        return std::nullopt;
    return rectangles;
}

std::optional<std::vector<ViewRect>> ReadRegionCache(const Vollum::String& cachePath, const FileStamp& bitmap)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path p(Vollum::ToUtf8(cachePath));
    const auto size = fs::file_size(p, error);
    // A cache can never be larger than its header plus the rectangles of a full scan.
    if (error || size <= kHeaderBytes || size > 2 * kHeaderBytes + kMaxRects * kRectBytes)
        return std::nullopt;
    std::ifstream in(p, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return DecodeRegionCache(bytes, bitmap);
}

bool WriteRegionCache(const Vollum::String& cachePath, const std::vector<ViewRect>& rectangles,
                      const FileStamp& bitmap)
{
    const std::vector<std::uint8_t> bytes = EncodeRegionCache(rectangles, bitmap);
    // Truncating drops any longer old cache; the result reports only whether the stream stayed
    // good, and PageRegion ignores it.
    std::ofstream out(std::filesystem::path(Vollum::ToUtf8(cachePath)), std::ios::binary | std::ios::trunc);
    if (!out)
        return false;
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

std::vector<ViewRect> PageRegion(const Vollum::String& bitmapPath, const RgbImage& image, bool* scanned)
{
    const Vollum::String cachePath = RegionCachePath(bitmapPath);
    const std::optional<FileStamp> stamp = GetFileStamp(bitmapPath);
    // Without a stamp the cache is neither read nor written, since it could not be checked.
    if (stamp)
    {
        if (auto cached = ReadRegionCache(cachePath, *stamp))
        {
            // scanned may be null; otherwise it tells whether the result came from a scan (true)
            // or from the cache (false).
            if (scanned != nullptr)
                *scanned = false;
            return std::move(*cached);
        }
    }
    std::vector<ViewRect> rectangles = ScanRegion(image);
    if (stamp)
        WriteRegionCache(cachePath, rectangles, *stamp);
    if (scanned != nullptr)
        *scanned = true;
    return rectangles;
}
