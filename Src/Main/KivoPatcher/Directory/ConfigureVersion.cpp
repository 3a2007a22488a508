/*
 * Loads the version label tables from the version directory file and answers lookups on them.
 * LoadConfigure checks the FINISH marker through the DirectoryFile member, then LoadSection fills
 * one map per section. GetMajor and GetSuffix share Lookup, which picks the entry that applies to
 * a version.
 */
#include "KivoPatcher/Directory/ConfigureVersion.h"

#include "KivoPatcher/Directory/ConfigureServerList.h"
#include "Vollum/Diagnostics/Logger.h"
#include "Vollum/Platform/Profile.h"

using Vollum::String;

namespace
{
constexpr std::size_t kSectionBuffer = 1024;
constexpr std::size_t kLineLimit = 63;

// The entry with the largest number n, 0 < n <= version, both compared unsigned.
const CConfigureVersion::NameMap::value_type* FindEntry(const CConfigureVersion::NameMap& map,
                                                        std::uint32_t version)
{
    // keptNumber starts at 0, so an entry numbered 0 is never chosen; the unsigned cast turns a
    // negative number into a large one. Example: with entries 100 and 200, version 150 gives 100
    // and version 50 gives null.
    const CConfigureVersion::NameMap::value_type* kept = nullptr;
    std::uint32_t keptNumber = 0;
    for (const auto& entry : map)
    {
        const auto number = static_cast<std::uint32_t>(entry.first);
        if (number <= version && number > keptNumber)
        {
            kept = &entry;
            keptNumber = number;
        }
    }
    return kept;
}

String Lookup(const CConfigureVersion::NameMap& map, std::uint32_t version, std::int32_t* number)
{
    const auto* entry = FindEntry(map, version);
    if (number)
        *number = entry ? entry->first : 0;
    return entry ? entry->second : String();
}
} // namespace

CConfigureVersion::CConfigureVersion(Vollum::Diagnostics::Logger* logger, const String& fileName)
    : m_logger(logger), m_file(logger, L"CConfigureVersion", L"fileversion.txt", fileName)
{
}

void CConfigureVersion::LoadSection(const String& section, NameMap& target)
{
    for (const String& whole : Vollum::Platform::GetProfileSection(section, kSectionBuffer, m_file.Name()))
    {
        // The line is cut to 63 characters before '=' is searched, so a line whose '=' lies beyond
        // the cut is skipped.
        const std::wstring_view line = std::wstring_view(whole).substr(0, kLineLimit);
        const std::size_t equals = line.find(L'=');
        if (equals == std::wstring_view::npos)
            continue;
        // The number is read by ReadDecimal, so a non-numeric key becomes 0, which FindEntry never
        // returns; emplace keeps the first of two equal numbers.
        target.emplace(ReadDecimal(line.substr(0, equals)), String(line.substr(equals + 1)));
    }
}

int CConfigureVersion::LoadConfigure()
{
    m_majors.clear();
    m_suffixes.clear();
    // When the file is incomplete the maps stay empty, yet the dump below still runs and reports
    // both sizes as 0.
    const int complete = m_file.CheckComplete();
    if (complete)
    {
        LoadSection(L"VERSION", m_majors);
        LoadSection(L"SUFFIX", m_suffixes);
    }
    if (m_logger && m_logger->level >= 4)
    {
        m_logger->Log(4, L"CConfigureVersion::LoadConfigure() Verbose (1) major size=%d",
                      static_cast<int>(m_majors.size()));
        for (const auto& [version, text] : m_majors)
            m_logger->Log(4, L"CConfigureVersion::LoadConfigure() Verbose (2) version=%d major=%ls", version,
                          text.c());
        m_logger->Log(4, L"CConfigureVersion::LoadConfigure() Verbose (3) suffix size=%d",
                      static_cast<int>(m_suffixes.size()));
        for (const auto& [version, text] : m_suffixes)
            m_logger->Log(4, L"CConfigureVersion::LoadConfigure() Verbose (2) version=%d suffix=%ls", version,
                          text.c());
    }
    return complete;
}

String CConfigureVersion::GetMajor(std::uint32_t version, std::int32_t* number) const
{
    return Lookup(m_majors, version, number);
}

String CConfigureVersion::GetSuffix(std::uint32_t version, std::int32_t* number) const
{
    return Lookup(m_suffixes, version, number);
}
