// KivoInstallCmd: the install command that test and demo packages name in their _instcmd.txt.
//
//   KivoInstallCmd <patcherversion> [<versioncrc hex>]
//
// Writes the new installed version into "Config/patch.ini" below the current folder (section "APP",
// keys "patcherversion" and, when given, "versioncrc" as eight hexadecimal digits), which is what the
// patcher reads back to judge an installation. Exit code 0 when written, 2 for wrong arguments, 1 when
// the file cannot be written.
#include "Vollum/Platform/Profile.h"
#include "Vollum/System/String.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{

bool ParseUnsigned(const char* text, int base, unsigned long& value)
{
    if (text == nullptr || *text == '\0')
        return false;
    char* end = nullptr;
    value = std::strtoul(text, &end, base);
    return *end == '\0' && value <= 0xFFFFFFFFul;
}

} // namespace

int main(int argc, char** argv)
{
    unsigned long version = 0;
    unsigned long crc = 0;
    if (argc < 2 || argc > 3 || !ParseUnsigned(argv[1], 10, version) ||
        (argc == 3 && !ParseUnsigned(argv[2], 16, crc)))
    {
        std::fprintf(stderr, "usage: KivoInstallCmd <patcherversion> [<versioncrc hex>]\n");
        return 2;
    }
    const Vollum::String file = L"Config/patch.ini";
    bool written = Vollum::Platform::WriteProfileString(L"APP", L"patcherversion",
                                                        Vollum::Format(L"%lu", version), file);
    if (written && argc == 3)
        written =
            Vollum::Platform::WriteProfileString(L"APP", L"versioncrc", Vollum::Format(L"%08lX", crc), file);
    if (!written)
    {
        std::fprintf(stderr, "KivoInstallCmd: cannot write Config/patch.ini\n");
        return 1;
    }
    return 0;
}
