#pragma once
// The window's shape from a page bitmap, and its ".blk" cache beside the bitmap.
//
// ScanRegion: rows 0 ... 531 and columns 0 ... 800 (one beyond the window's width); a pixel is
// transparent when it lies inside the bitmap and is pure green (0x00FF00); everything else, outside
// the bitmap included, is opaque. The opaque runs of each row become rectangles; rows with the same
// runs are merged into taller rectangles, so a bitmap without green gives the single rectangle
// (0, 0, 801, 532).
//
// Cache layout, little-endian: ".BLK", version 1, S (byte size of the region data), an unused word,
// the bitmap file's size (64-bit), its modification time in seconds since 1970 (64-bit), then S bytes
// of region data: a 32-byte header (32, 1 = rectangles, count, count * 16, bounding rectangle) and
// count rectangles (left, top, right, bottom as signed 32-bit, right and bottom exclusive).
//
// ReadRegionCache trusts nothing: a cache that is short, stale, not ".BLK" version 1, whose S or
// rectangle count does not fit the file, or whose rectangles no scan could have written (see
// IsScanShaped; a header whose byte count or bounding rectangle disagrees with them) is rejected, and
// the caller scans and rewrites it as for a missing cache. All functions are free of shared state; any
// thread may call them.
#include "KivoPatcher/Dialog/DialogView.h"
#include "Vollum/System/String.h"

#include <cstdint>
#include <optional>
#include <vector>

constexpr int kRegionRows = 532;    // rows 0 ... 531
constexpr int kRegionColumns = 801; // columns 0 ... 800
constexpr std::uint32_t kTransparentColour = 0x00FF00;

std::vector<ViewRect> ScanRegion(const RgbImage& image);

// Whether rectangles could have been written by ScanRegion: at least one; each non-empty and inside
// the scanned area (0 <= left < right <= 801, 0 <= top < bottom <= 532); in the scan's order, that is
// bands from top to bottom, a band being rectangles of equal top and bottom from left to right with a
// gap between neighbours, and each band starting at or below the bottom of the band before it. (A
// scan of a bitmap wider than the window that is green in every row gives no rectangles; its cache is
// never accepted, so such a bitmap is scanned each time.)
bool IsScanShaped(const std::vector<ViewRect>& rectangles);

// Size and modification time (seconds since 1970) of a file; nullopt when it does not exist.
struct FileStamp
{
    std::int64_t size = 0;
    std::int64_t modified = 0;
    bool operator==(const FileStamp&) const = default;
};
std::optional<FileStamp> GetFileStamp(const Vollum::String& path);

// "<bitmap path>.blk"
Vollum::String RegionCachePath(const Vollum::String& bitmapPath);

// The cache's bytes for a region of a bitmap with the given stamp.
std::vector<std::uint8_t> EncodeRegionCache(const std::vector<ViewRect>& rectangles, const FileStamp& bitmap);
// The rectangles of a cache's bytes when they are valid for a bitmap with the given stamp.
std::optional<std::vector<ViewRect>> DecodeRegionCache(const std::vector<std::uint8_t>& bytes,
                                                       const FileStamp& bitmap);

// Reads and validates the cache file; nullopt when it is missing, unreadable or invalid.
std::optional<std::vector<ViewRect>> ReadRegionCache(const Vollum::String& cachePath,
                                                     const FileStamp& bitmap);
// Writes (replaces) the cache file; false when it cannot be written.
bool WriteRegionCache(const Vollum::String& cachePath, const std::vector<ViewRect>& rectangles,
                      const FileStamp& bitmap);

// The whole rule for one page: the region from a valid cache, else scanned from the decoded bitmap and
// written to the cache. `scanned` tells which happened.
std::vector<ViewRect> PageRegion(const Vollum::String& bitmapPath, const RgbImage& image,
                                 bool* scanned = nullptr);
