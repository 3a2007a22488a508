// The bitmap scan that makes the window's shape from a skin bitmap (any size, decoded from a file of
// the skin). The input is the image: two bytes of width and two of height (each cut to 0 ... 1023),
// a flag byte, then the pixels one bit each (set: pure green), repeated over the image; flag bit 0
// puts alpha bits into every colour, flag bit 1 makes one pixel of the colour just beside green,
// flag bit 2 leaves the pixel array one row short. The scan must cover exactly the opaque pixels of
// its 801 x 532 area, in the order a cache accepts.
#include "FuzzSupport.h"
#include "KivoPatcher/Dialog/WindowRegion.h"

#include <vector>

namespace
{
// The harness's own loops go over every pixel of the image and of the scanned area: they carry no
// coverage tracing, so that the run's time goes to the scan itself.
#define KIVO_FUZZ_UNTRACED __attribute__((no_sanitize("coverage")))

KIVO_FUZZ_UNTRACED bool Opaque(const RgbImage& image, int x, int y)
{
    if (x >= image.width || y >= image.height ||
        image.pixels.size() < static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height))
        return true;
    return (image.At(x, y) & 0xFFFFFF) != kTransparentColour;
}

KIVO_FUZZ_UNTRACED RgbImage MakeImage(const std::uint8_t* data, std::size_t size)
{
    RgbImage image;
    image.width = (data[0] | (data[1] << 8)) & 0x3FF;
    image.height = (data[2] | (data[3] << 8)) & 0x3FF;
    const std::uint8_t flags = data[4];
    const std::uint8_t* bits = data + 5;
    const std::size_t bitCount = (size - 5) * 8;
    std::size_t pixels = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
    if ((flags & 4) != 0 && pixels >= static_cast<std::size_t>(image.width))
        pixels -= static_cast<std::size_t>(image.width);
    image.pixels.resize(pixels);
    const std::uint32_t alpha = (flags & 1) != 0 ? 0xFF000000u : 0;
    for (std::size_t i = 0; i < pixels; ++i)
    {
        const bool green = bitCount != 0 && ((bits[(i % bitCount) / 8] >> (i % 8)) & 1) != 0;
        image.pixels[i] = alpha | (green ? kTransparentColour : 0x336699u);
    }
    if ((flags & 2) != 0 && pixels != 0)
        image.pixels[pixels / 2] = alpha | 0x00FE00u;
    return image;
}

// Whether the rectangles cover exactly the opaque pixels of the scanned area (they must not overlap,
// which the scan order that IsScanShaped checks guarantees).
KIVO_FUZZ_UNTRACED bool CoversTheOpaquePixels(const RgbImage& image, const std::vector<ViewRect>& rects)
{
    long long opaque = 0;
    for (int y = 0; y < kRegionRows; ++y)
        for (int x = 0; x < kRegionColumns; ++x)
            opaque += Opaque(image, x, y) ? 1 : 0;
    long long area = 0;
    for (const ViewRect& r : rects)
    {
        area += static_cast<long long>(r.right - r.left) * (r.bottom - r.top);
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                if (!Opaque(image, x, y))
                    return false;
    }
    return area == opaque;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 5)
        return 0;
    const RgbImage image = MakeImage(data, size);
    const std::vector<ViewRect> rects = ScanRegion(image);
    if (rects.empty())
    {
        KIVO_FUZZ_CHECK(CoversTheOpaquePixels(image, rects));
        return 0;
    }
    KIVO_FUZZ_CHECK(IsScanShaped(rects));
    KIVO_FUZZ_CHECK(CoversTheOpaquePixels(image, rects));
    const FileStamp stamp{1234, 5678};
    const auto decoded = DecodeRegionCache(EncodeRegionCache(rects, stamp), stamp);
    KIVO_FUZZ_CHECK(decoded && *decoded == rects);
    return 0;
}
