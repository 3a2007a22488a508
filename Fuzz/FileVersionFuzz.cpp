// The version labels, patch/fileversion.txt from the tracker: the "VERSION" and "SUFFIX" lines, then
// the label lookups the pages make.
#include "FuzzSupport.h"
#include "KivoPatcher/Directory/ConfigureVersion.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CConfigureVersion versions(nullptr, KivoFuzz::WriteInput("fileversion.txt", data, size));
    const int complete = versions.LoadConfigure();
    KIVO_FUZZ_CHECK(complete == 0 || complete == 1);
    for (const auto* map : {&versions.GetMajors(), &versions.GetSuffixes()})
        for (const auto& [number, text] : *map)
            KIVO_FUZZ_CHECK(text.size() < 63);
    for (std::uint32_t version : {0u, 1u, 2u, 100u, 12345u, 0x7fffffffu, 0x80000000u, 0xffffffffu})
    {
        std::int32_t number = -1;
        versions.GetMajor(version, &number);
        KIVO_FUZZ_CHECK(static_cast<std::uint32_t>(number) <= version);
        versions.GetSuffix(version, &number);
        KIVO_FUZZ_CHECK(static_cast<std::uint32_t>(number) <= version);
    }
    return 0;
}
