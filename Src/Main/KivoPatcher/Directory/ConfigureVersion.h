#pragma once
// CConfigureVersion: how version numbers are shown, from the directory file "patch/fileversion.txt".
//
// Section "VERSION" maps a version number to the major part of the label for versions from that
// number on, section "SUFFIX" likewise to the suffix. Lines are "number=text"; the text is taken as it
// stands; of two lines with the same number the first counts; a line is at most 63 characters (a
// longer one is cut to its first 63) and a section at most 1024 characters (lines that do not fit are
// left out). The file counts only when its section "FINISH" holds a non-zero key "FINISH".
// LoadConfigure answers 1 for a complete file and 0 otherwise (both maps are then empty). One thread
// at a time.
#include "KivoPatcher/Directory/DirectoryFile.h"
#include "Vollum/System/String.h"

#include <cstdint>
#include <map>

namespace Vollum::Diagnostics
{
class Logger;
}

class CConfigureVersion
{
public:
    using NameMap = std::map<std::int32_t, Vollum::String>;

    // The logger may be null (nothing is logged); it must outlive the reader.
    explicit CConfigureVersion(Vollum::Diagnostics::Logger* logger = nullptr,
                               const Vollum::String& fileName = L"patch/fileversion.txt");

    // Empties both maps and loads the file. 1 when it is complete, else 0 (maps empty).
    int LoadConfigure();

    // The entry with the largest number n, 0 < n <= version (unsigned comparisons): its text, and its
    // number in *number. No such entry: an empty text and 0.
    Vollum::String GetMajor(std::uint32_t version, std::int32_t* number = nullptr) const;
    Vollum::String GetSuffix(std::uint32_t version, std::int32_t* number = nullptr) const;

    const NameMap& GetMajors() const { return m_majors; }
    const NameMap& GetSuffixes() const { return m_suffixes; }

private:
    void LoadSection(const Vollum::String& section, NameMap& target);

    Vollum::Diagnostics::Logger* m_logger;
    DirectoryFile m_file;
    NameMap m_majors;
    NameMap m_suffixes;
};
