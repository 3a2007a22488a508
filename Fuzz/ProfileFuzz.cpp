// Profile (INI) files: every settings, directory and plan file goes through this reader. The input is
// one file; its sections are listed and read whole, their keys looked up as text, number and
// hexadecimal value, with small buffers too. Then a key is written into the damaged file the way the
// patcher saves its settings, and must read back as written.
#include "FuzzSupport.h"

using Vollum::String;
using namespace Vollum::Platform;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const String file = KivoFuzz::WriteInput("profile.ini", data, size);
    // The first 16 sections and 16 keys of each: a long file (the skin's layout has hundreds of keys)
    // would otherwise spend the run on lookups of the same kind.
    int sections = 0;
    for (const String& section : GetProfileSectionNames(65536, file))
    {
        if (++sections > 16)
            break;
        int keys = 0;
        for (const String& line : GetProfileSection(section, 4096, file))
        {
            if (++keys > 16)
                break;
            const String key = line.substr(0, line.find(L'='));
            const String value = GetProfileString(section, key, L"default", 260, file);
            KIVO_FUZZ_CHECK(value.size() < 260);
            static_cast<void>(GetProfileInt(section, key, -7, file));
            static_cast<void>(ParseHex(value));
            if (keys == 1)
            {
                KIVO_FUZZ_CHECK(GetProfileString(section, key, L"default", 0, file).empty());
                KIVO_FUZZ_CHECK(GetProfileString(section, key, L"default", 1, file).empty());
                KIVO_FUZZ_CHECK(GetProfileString(section, key, L"default", 2, file).size() <= 1);
            }
        }
    }
    static_cast<void>(GetProfileInt(L"APP", L"transfer_stall_seconds", 30, file));
    static_cast<void>(GetProfileString(L"TRACKERIP", L"server1", L"", 260, file));

    // The settings the patcher writes back (Config/patchsav.ini) land in whatever the file holds.
    if (WriteProfileString(L"LASTSERVER", L"lastservername", L"Orion 2", file))
        KIVO_FUZZ_CHECK(GetProfileString(L"LASTSERVER", L"lastservername", L"", 260, file) == L"Orion 2");
    return 0;
}
