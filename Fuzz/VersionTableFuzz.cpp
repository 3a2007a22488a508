// The version table, Config/VersionTable.GDX: a binary file of 16-byte records that a damaged disk or
// another program may leave short or with a wrong record count.
#include "Common/GDXFile.h"
#include "FuzzSupport.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const Vollum::String file = KivoFuzz::WriteInput("VersionTable.GDX", data, size);
    CGDXFile table;
    const bool opened = table.Open(file);
    if (!opened)
        KIVO_FUZZ_CHECK(table.GetRecordCount() == 0);
    KIVO_FUZZ_CHECK(table.GetRecordCount() <= size / 16);
    // Every key of the file answers, so does one that is not there.
    for (std::size_t at = 20 + 4; at + 4 <= size && at < 20 + 16 * 64; at += 16)
    {
        std::uint32_t key = 0;
        std::memcpy(&key, data + at, sizeof key);
        static_cast<void>(table.GetRevertTarget(key));
        static_cast<void>(table.GetSecondValue(key));
    }
    static_cast<void>(table.GetRevertTarget(0xFFFFFFFFu));
    table.Close();
    return 0;
}
