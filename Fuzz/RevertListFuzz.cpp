// The revert list, patch/revertlst.txt from the server: one entry per section but "FINISH".
#include "FuzzSupport.h"
#include "KivoPatcher/Patch/PatchSummary.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const RevertMap entries = ReadRevertList(KivoFuzz::WriteInput("revertlst.txt", data, size));
    for (const auto& [name, entry] : entries)
        KIVO_FUZZ_CHECK(!Vollum::EqualsNoCase(name, L"FINISH"));
    return 0;
}
