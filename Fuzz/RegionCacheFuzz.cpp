// The window region's cache, "<bitmap>.blk" beside a skin bitmap: a file another program (or a
// damaged disk) may change. The input is the cache file; its own stamp fields are taken as the
// bitmap's stamp, so that inputs get past the staleness check. Whatever is accepted must be a region
// a scan could have written, and must be written back byte for byte the same.
#include "FuzzSupport.h"
#include "KivoPatcher/Dialog/WindowRegion.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::vector<std::uint8_t> bytes(data, data + size);
    FileStamp stamp;
    if (size >= 32)
    {
        std::uint64_t fileSize = 0;
        std::uint64_t modified = 0;
        for (int i = 7; i >= 0; --i)
        {
            fileSize = (fileSize << 8) | data[16 + i];
            modified = (modified << 8) | data[24 + i];
        }
        stamp = FileStamp{static_cast<std::int64_t>(fileSize), static_cast<std::int64_t>(modified)};
    }
    const auto decoded = DecodeRegionCache(bytes, stamp);
    const auto read = ReadRegionCache(KivoFuzz::WriteInput("NewsBg.bmp.blk", data, size), stamp);
    KIVO_FUZZ_CHECK(decoded.has_value() == read.has_value());
    if (!decoded)
        return 0;
    KIVO_FUZZ_CHECK(*decoded == *read);
    KIVO_FUZZ_CHECK(IsScanShaped(*decoded));
    const std::vector<std::uint8_t> again = EncodeRegionCache(*decoded, stamp);
    KIVO_FUZZ_CHECK(again.size() <= size);
    for (std::size_t i = 0; i < again.size(); ++i)
        KIVO_FUZZ_CHECK(again[i] == bytes[i] || (i >= 8 && i < 16)); // S and the unused word may differ
    return 0;
}
