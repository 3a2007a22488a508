#pragma once
// The patch server's three plan files and the records read from them.
//
// patch/summary.txt says where packages can be fetched (section "PROTOCOL"), which version is current
// and which package leads from each version to the next (section "FILESUMMARY"); patch/filelist.txt
// holds CRC-32, starting version CRC and size of each forward package (one section per package name);
// patch/revertlst.txt describes the packages that lead back from one version state to another (one
// section per package, plus a "FINISH" section without an entry).
//
// The readers never fail: a missing file, section or key gives its default. Hexadecimal values are
// read as text cut to the reader's buffer and converted with the "%x" rule (no leading hexadecimal
// digit gives 0). They hold no state and may run on any thread; the application object keeps what
// they return as its plan state.
#include "Vollum/System/ManagedAllocator.h"
#include "Vollum/System/String.h"

#include <cstdint>
#include <map>

// One download source of packages ("PROTOCOL" entry i).
struct PatchSource
{
    std::int32_t protocol = 0; // LocationType; anything but HTTP, FTP or HTTPS makes the source unusable
    Vollum::String sourceip;
    std::int32_t port = 0; // kept, never used for transfers
    Vollum::String path;
    std::uint32_t priority = 0; // weight in the random choice; 0 = never chosen
};

// One package to fetch and install: it takes an installation from version `number` onwards.
struct PatchFileEntry
{
    std::int32_t number = 0;
    Vollum::String name;
    std::uint32_t crc = 0;
    std::int32_t size = 0;
    std::uint32_t vcrc = 0;  // version CRC at `number`; 0 for revert packages
    Vollum::String sha256{}; // "sha256" of a signed plan (lower-case hex); empty when not given
};

// One revert package as revertlst.txt describes it.
struct RevertEntry
{
    std::int32_t from = 0;
    std::int32_t to = 0;
    std::uint32_t vcrcf = 0;
    std::uint32_t vcrct = 0;
};

// Revert entries by section name, ordered by plain comparison of the character codes (case matters).
using RevertMap = std::map<Vollum::String, RevertEntry>;

// What summary.txt says, before the application turns it into its plan state.
struct SummaryData
{
    Vollum::Vector<PatchSource> sources;   // file order, usable or not
    Vollum::Vector<int> selectionOrder;    // source positions, highest priority first (stable)
    Vollum::Vector<std::uint32_t> weights; // the priorities in selectionOrder's order
    std::int32_t version = 0;              // "FILESUMMARY" "version"
    std::uint32_t versionCRC = 0;          // "FILESUMMARY" "versionCRC"
};

// The largest source count read from "PROTOCOL": a count beyond it (a negative or absurd value) is cut
// to it, so a damaged summary cannot exhaust memory.
constexpr std::uint32_t kMaxPatchSources = 65536;

// The plan files' names below the patch folder.
inline constexpr const wchar_t* kSummaryFile = L"patch/summary.txt";
inline constexpr const wchar_t* kFileListFile = L"patch/filelist.txt";
inline constexpr const wchar_t* kRevertListFile = L"patch/revertlst.txt";

// Reads summary.txt: "count" (default 9999), the five keys of each source, the selection order by
// priority (highest first, a stable O(n log n) sort: equal priorities keep file order), "version" and
// "versionCRC".
SummaryData ReadSummary(const Vollum::String& summaryFile);

// The key of the forward package for version n: "patch" and n as 8 decimal digits.
Vollum::String PackageKey(std::int32_t version);

// The package name of version n in summary.txt (buffer 100, default empty).
Vollum::String ReadPackageName(std::int32_t version, const Vollum::String& summaryFile);

// The versions that have a package key in summary.txt's "FILESUMMARY", in file order (a section
// beyond 1 MiB of text is cut).
Vollum::Vector<std::int32_t> ReadPackageVersions(const Vollum::String& summaryFile);

// Appends to `plan` the forward packages for every version N with from <= N < to (unsigned), in order,
// leaving out those whose filelist section is missing or has size 0. A range of more than 10000
// versions (a damaged version number) is walked over the keys present only.
void ReadFileList(std::uint32_t from, std::uint32_t to, const Vollum::String& summaryFile,
                  const Vollum::String& fileListFile, Vollum::Vector<PatchFileEntry>& plan);

// Reads every section of revertlst.txt except "FINISH" (any letter case): "from", "to", "vcrcf",
// "vcrct". Section names beyond a buffer of 65536 characters are lost.
RevertMap ReadRevertList(const Vollum::String& revertListFile);

// The "%x" value of a key read as text cut to bufferSize - 1 characters (0 when missing).
std::uint32_t ReadHexValue(const Vollum::String& section, const Vollum::String& key, std::size_t bufferSize,
                           const Vollum::String& file);
