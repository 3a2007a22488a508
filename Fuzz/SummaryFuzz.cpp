// The plan summary, patch/summary.txt from the server: the sources and their order by priority, the
// version, and the package keys.
#include "FuzzSupport.h"
#include "KivoPatcher/Patch/PatchSummary.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const Vollum::String file = KivoFuzz::WriteInput("summary.txt", data, size);
    // Sources are read key by key, five lookups each: a count beyond 64 (the default 9999 of a summary
    // without one, and a negative count cut to 65536, included) would make one execution take most of
    // a second under the sanitizers. Such counts run through the same code as small ones; the unit
    // tests and bench_Profile read them.
    const int count = Vollum::Platform::GetProfileInt(L"PROTOCOL", L"count", 9999, file);
    if (count < 0 || count > 64)
        return 0;
    const SummaryData summary = ReadSummary(file);
    KIVO_FUZZ_CHECK(summary.sources.size() == static_cast<std::size_t>(count));
    KIVO_FUZZ_CHECK(summary.selectionOrder.size() == summary.sources.size() &&
                    summary.weights.size() == summary.sources.size());
    // The order is a permutation, highest priority first, file order among equal priorities.
    std::vector<bool> seen(summary.sources.size(), false);
    for (std::size_t i = 0; i < seen.size(); ++i)
    {
        const int position = summary.selectionOrder[i];
        KIVO_FUZZ_CHECK(position >= 0 && static_cast<std::size_t>(position) < seen.size() && !seen[position]);
        seen[position] = true;
        KIVO_FUZZ_CHECK(summary.weights[i] == summary.sources[position].priority);
        if (i > 0)
        {
            KIVO_FUZZ_CHECK(summary.weights[i - 1] >= summary.weights[i]);
            if (summary.weights[i - 1] == summary.weights[i])
                KIVO_FUZZ_CHECK(summary.selectionOrder[i - 1] < position);
        }
    }
    for (std::int32_t version : ReadPackageVersions(file))
    {
        KIVO_FUZZ_CHECK(version >= 0);
        static_cast<void>(ReadPackageName(version, file));
    }
    KIVO_FUZZ_CHECK(ReadPackageName(summary.version, file).size() < 100);
    return 0;
}
