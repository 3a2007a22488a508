/*
 * Reads the patch server's plan files through profile (INI) lookups and turns them into plain
 * records. ReadSummary yields the download sources and their priority order, ReadFileList the
 * forward plan for a version range, and ReadRevertList the revert entries. A forward package is
 * found in two steps: summary.txt's "FILESUMMARY" maps PackageKey(version) to a package name, and
 * filelist.txt's section of that name gives its checksums and size. VersionOfKeyLine recognises
 * exactly the keys PackageKey forms, so the key-by-key walk and the walk over present keys agree.
 * No state is kept: each call reads the files anew.
 */
#include "KivoPatcher/Patch/PatchSummary.h"

#include "Vollum/Platform/Profile.h"

#include <algorithm>
#include <utility>

using Vollum::String;
using namespace Vollum::Platform;

namespace
{

constexpr std::size_t kNameBuffer = 100;
constexpr std::size_t kSectionNamesBuffer = 65536;
// Up to this many versions the file list is walked key by key; beyond it over the keys present.
constexpr std::uint32_t kDirectWalkLimit = 10000;

// A missing filelist section reads as size 0, so the entry is dropped. A buffer of 9 holds the 8
// hex digits of a 32-bit value.
void AppendIfPlanned(std::int32_t number, const String& name, const String& fileListFile,
                     Vollum::Vector<PatchFileEntry>& plan)
{
    PatchFileEntry entry;
    entry.number = number;
    entry.name = name;
    entry.crc = ReadHexValue(name, L"crc", 9, fileListFile);
    entry.vcrc = ReadHexValue(name, L"vcrc", 9, fileListFile);
    entry.size = GetProfileInt(name, L"size", 0, fileListFile);
    entry.sha256 = GetProfileString(name, L"sha256", String(), 80, fileListFile);
    if (entry.size != 0)
        plan.push_back(std::move(entry));
}

// The version a "FILESUMMARY" line names when its key is exactly PackageKey(version) (letter case
// aside); -1 otherwise.
long long VersionOfKeyLine(const String& line)
{
    String key = line.substr(0, line.find(L'='));
    while (!key.empty() && (key.back() == L' ' || key.back() == L'\t'))
        key.pop_back();
    // "patch" plus 8 to 10 digits: PackageKey pads to 8 digits, and the largest int32, 2147483647,
    // has 10. A minus sign fails the digit test below.
    if (key.size() < 13 || key.size() > 15)
        return -1;
    long long value = 0;
    for (std::size_t i = 5; i < key.size(); ++i)
    {
        if (key[i] < L'0' || key[i] > L'9')
            return -1;
        value = value * 10 + (key[i] - L'0');
    }
    // Comparing with PackageKey rejects extra zero padding. "patch0000000042" has value 42, but
    // PackageKey(42) is "patch00000042", so the line gives -1. At most 10 digits fit in a long
    // long, and the bound keeps the int32 cast exact.
    if (value > 0x7FFFFFFFLL || !Vollum::EqualsNoCase(PackageKey(static_cast<std::int32_t>(value)), key))
        return -1;
    return value;
}

} // namespace

std::uint32_t ReadHexValue(const String& section, const String& key, std::size_t bufferSize,
                           const String& file)
{
    return ParseHex(GetProfileString(section, key, String(), bufferSize, file));
}

String PackageKey(std::int32_t version)
{
    return Vollum::Format(L"patch%08i", version);
}

String ReadPackageName(std::int32_t version, const String& summaryFile)
{
    return GetProfileString(L"FILESUMMARY", PackageKey(version), String(), kNameBuffer, summaryFile);
}

SummaryData ReadSummary(const String& summaryFile)
{
    SummaryData data;
    // A negative count becomes a huge unsigned value and is cut: -1 gives 4294967295, then 65536.
    std::uint32_t count = static_cast<std::uint32_t>(GetProfileInt(L"PROTOCOL", L"count", 9999, summaryFile));
    if (count > kMaxPatchSources)
        count = kMaxPatchSources;
    data.sources.reserve(count);
    for (std::uint32_t i = 1; i <= count; ++i)
    {
        PatchSource source;
        source.protocol = GetProfileInt(L"PROTOCOL", Vollum::Format(L"protocol%u", i), 0, summaryFile);
        source.sourceip = GetProfileString(L"PROTOCOL", Vollum::Format(L"sourceip%u", i), String(),
                                           kNameBuffer, summaryFile);
        source.port = GetProfileInt(L"PROTOCOL", Vollum::Format(L"port%u", i), 0, summaryFile);
        source.path =
            GetProfileString(L"PROTOCOL", Vollum::Format(L"path%u", i), String(), kNameBuffer, summaryFile);
        source.priority = static_cast<std::uint32_t>(
            GetProfileInt(L"PROTOCOL", Vollum::Format(L"priority%u", i), 0, summaryFile));
        data.sources.push_back(std::move(source));
    }

    // Ordering by priority, highest first; a stable sort keeps file order among equal priorities
    // (O(n log n): a damaged summary with the largest source count still sorts at once).
    data.selectionOrder.resize(count);
    for (std::uint32_t i = 0; i < count; ++i)
        data.selectionOrder[i] = static_cast<int>(i);
    // For example, priorities 5, 9, 5 give the order 1, 0, 2 and the weights 9, 5, 5.
    std::stable_sort(data.selectionOrder.begin(), data.selectionOrder.end(),
                     [&sources = data.sources](int a, int b)
                     { return sources[a].priority > sources[b].priority; });
    data.weights.reserve(count);
    for (int position : data.selectionOrder)
        data.weights.push_back(data.sources[position].priority);

    // Buffer 10 holds 9 characters, enough for 8 hex digits.
    data.versionCRC = ReadHexValue(L"FILESUMMARY", L"versionCRC", 10, summaryFile);
    data.version = GetProfileInt(L"FILESUMMARY", L"version", 0, summaryFile);
    return data;
}

void ReadFileList(std::uint32_t from, std::uint32_t to, const String& summaryFile, const String& fileListFile,
                  Vollum::Vector<PatchFileEntry>& plan)
{
    // A range that is empty or runs backwards, such as an installation newer than the server, adds
    // no forward package.
    if (from >= to)
        return;
    // Here from < to holds, so the unsigned difference cannot wrap.
    if (to - from <= kDirectWalkLimit)
    {
        for (std::uint32_t n = from; n < to; ++n)
        {
            std::int32_t number = static_cast<std::int32_t>(n);
            AppendIfPlanned(number, ReadPackageName(number, summaryFile), fileListFile, plan);
        }
        return;
    }
    // A huge range comes from a damaged version number: walking it key by key would take hours.
    // Only the versions whose key is present are taken (a missing key gives no entry here).
    std::map<long long, bool> versions;
    // The map drops duplicate keys and orders the versions ascending, matching the order of the
    // direct walk.
    for (const String& line : GetProfileSection(L"FILESUMMARY", 1 << 20, summaryFile))
    {
        long long version = VersionOfKeyLine(line);
        if (version >= 0 && static_cast<std::uint32_t>(version) >= from &&
            static_cast<std::uint32_t>(version) < to)
            versions[version] = true;
    }
    for (const auto& item : versions)
    {
        std::int32_t number = static_cast<std::int32_t>(item.first);
        AppendIfPlanned(number, ReadPackageName(number, summaryFile), fileListFile, plan);
    }
}

RevertMap ReadRevertList(const String& revertListFile)
{
    RevertMap entries;
    // "FINISH" is skipped in any letter case. Names that differ only in case remain separate
    // entries.
    for (const String& name : GetProfileSectionNames(kSectionNamesBuffer, revertListFile))
    {
        if (!Vollum::EqualsNoCase(name, L"FINISH"))
            entries.emplace(name, RevertEntry{});
    }
    for (auto& [name, entry] : entries)
    {
        entry.from = GetProfileInt(name, L"from", 0, revertListFile);
        entry.to = GetProfileInt(name, L"to", 0, revertListFile);
        entry.vcrcf = ReadHexValue(name, L"vcrcf", 10, revertListFile);
        entry.vcrct = ReadHexValue(name, L"vcrct", 10, revertListFile);
    }
    return entries;
}

Vollum::Vector<std::int32_t> ReadPackageVersions(const String& summaryFile)
{
    Vollum::Vector<std::int32_t> versions;
    // Unlike ReadFileList, duplicates and file order are kept here.
    for (const String& line : GetProfileSection(L"FILESUMMARY", 1 << 20, summaryFile))
    {
        const long long version = VersionOfKeyLine(line);
        if (version >= 0)
            versions.push_back(static_cast<std::int32_t>(version));
    }
    return versions;
}
