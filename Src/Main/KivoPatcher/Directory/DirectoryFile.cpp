/*
 * Wraps the profile reads of one directory file. Each read uses the platform profile calls on the
 * stored file name and is logged at level 4 under the reader's name. CheckComplete tests the
 * FINISH marker, which the Configure readers check before they load anything.
 */
#include "KivoPatcher/Directory/DirectoryFile.h"

#include "Vollum/Diagnostics/Logger.h"
#include "Vollum/Platform/Profile.h"

using Vollum::String;

namespace
{
constexpr std::size_t kStringBuffer = 260;
}

DirectoryFile::DirectoryFile(Vollum::Diagnostics::Logger* logger, const wchar_t* readerName,
                             const wchar_t* shownName, const String& fileName)
    : m_logger(logger), m_readerName(readerName), m_shownName(shownName), m_fileName(fileName)
{
}

int DirectoryFile::LoadInt(const String& section, const String& key, int defaultValue) const
{
    const int value = Vollum::Platform::GetProfileInt(section, key, defaultValue, m_fileName);
    if (m_logger)
        m_logger->Log(4, L"%ls::LoadConfigureInt() Verbose [load] %ls=%d", m_readerName, key.c(), value);
    return value;
}

int DirectoryFile::LoadCount(const String& section, const String& key) const
{
    const int count = LoadInt(section, key, 0);
    // Example: a count of -2 gives 0, and any count above kMaxDirectoryItems gives
    // kMaxDirectoryItems, so callers' loops over 1 ... count stay bounded.
    if (count < 0)
        return 0;
    return count > kMaxDirectoryItems ? kMaxDirectoryItems : count;
}

String DirectoryFile::LoadString(const String& section, const String& key, const String& defaultValue) const
{
    String value = Vollum::Platform::GetProfileString(section, key, defaultValue, kStringBuffer, m_fileName);
    if (m_logger)
        m_logger->Log(4, L"%ls::LoadConfigureString() Verbose [load] %ls=%ls", m_readerName, key.c(),
                      value.c());
    return value;
}

int DirectoryFile::CheckComplete() const
{
    // A missing section or key reads as the default 0, so an absent marker counts the same as
    // FINISH=0.
    if (LoadInt(L"FINISH", L"FINISH", 0) != 0)
        return 1;
    if (m_logger)
        m_logger->Log(2, L"%ls::CheckFileValid Warning : %ls is not valid, program exit", m_readerName,
                      m_shownName);
    return 0;
}
