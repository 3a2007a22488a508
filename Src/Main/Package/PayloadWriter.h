#pragma once
// Writes a package payload (PayloadFormat.h): a full one with every file, folder and link of a folder,
// or a delta one that turns the files of an old folder into those of a new one (a zstd delta against
// the old file when that is smaller than the compressed new file, else the compressed file; new files
// whole; files gone from the new folder listed for removal; unchanged ones left out). Files keep their
// permission bits (run bits included); links stay links.
#include "Package/PayloadFormat.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace KivoPackage
{

// A file the publisher adds that is not in the folder (the install command text).
struct ExtraFile
{
    std::string name;
    std::string bytes;
};

struct PayloadRequest
{
    std::filesystem::path from;
    std::filesystem::path base; // empty: a full payload
    std::vector<ExtraFile> extras;
    int level = kDefaultLevel;
    std::filesystem::path scratch; // a folder for the writer's temporary files (made and removed)
};

struct PayloadSummary
{
    std::size_t wholeFiles = 0; // File and Replace entries
    std::size_t patches = 0;
    std::size_t removals = 0;
    std::size_t unchanged = 0;
    std::uint64_t payloadSize = 0;
};

// Appends the payload to the open file outFd. Throws PackageError (Io) when a file cannot be read or
// written, or (Damaged) when a name could not stand in a package.
PayloadSummary WritePayload(const PayloadRequest& request, int outFd);

} // namespace KivoPackage
