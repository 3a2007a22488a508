// manifest.txt from the chosen server's plan location, read before the repair trusts any path in it:
// a manifest that reads holds only paths the path rules allow, in strictly ascending order, each
// within the size limits, and writes back to exactly the bytes it was read from.
#include "FuzzSupport.h"
#include "KivoPatcher/Repair/Manifest.h"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    Repair::Manifest manifest;
    std::string reason;
    const bool ok = Repair::ParseManifest(bytes, manifest, reason);
    KIVO_FUZZ_CHECK(ok == reason.empty());
    if (!ok)
    {
        KIVO_FUZZ_CHECK(manifest.files.empty() || manifest.files.size() <= Repair::kMaxManifestFiles);
        return 0;
    }
    for (std::size_t i = 0; i < manifest.files.size(); ++i)
    {
        const Repair::ManifestEntry& entry = manifest.files[i];
        KIVO_FUZZ_CHECK(Repair::ManifestPathProblem(entry.path) == nullptr);
        KIVO_FUZZ_CHECK(entry.size <= Repair::kMaxManifestFileSize);
        KIVO_FUZZ_CHECK(i == 0 || manifest.files[i - 1].path < entry.path);
    }
    KIVO_FUZZ_CHECK(Repair::ManifestText(manifest) == bytes);
    return 0;
}
