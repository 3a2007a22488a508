/*
 * Reads settings from one profile file named by an absolute path. String values lose a trailing
 * ';' comment and the white space around them; integers pass straight to the platform reader.
 */
#include "Vollum/Diagnostics/Config.h"

#include "Vollum/Platform/Profile.h"

#include <cwctype>
#include <filesystem>
#include <system_error>

namespace Vollum::Diagnostics
{
namespace
{
constexpr std::size_t kValueCapacity = 8192;

bool IsBlank(wchar_t c)
{
    // The white space of the classic locale.
    return c == L' ' || c == L'\t' || c == L'\n' || c == L'\v' || c == L'\f' || c == L'\r';
}

// An empty name stays empty, and a name that cannot be made absolute is kept as given. Otherwise
// "." and ".." parts are removed, so "cfg/../app.ini" becomes the current folder plus "/app.ini".
String MakeAbsolute(const String& fileName)
{
    if (fileName.empty())
        return fileName;
    std::error_code error;
    std::filesystem::path absolute =
        std::filesystem::absolute(std::filesystem::path(ToUtf8(fileName)), error);
    if (error)
        return fileName;
    return FromUtf8(absolute.lexically_normal().string());
}
} // namespace

Config::Config(const String& fileName) : m_fullPath(MakeAbsolute(fileName)) {}

String Config::ReadString(const String& section, const String& key, const String& defaultValue) const
{
    String value = Platform::GetProfileString(section, key, defaultValue, kValueCapacity, m_fullPath);
    // Example: "  42 ; note " is cut to "  42 " and then trimmed to "42".
    const std::size_t comment = value.find(L';');
    if (comment != String::npos)
        value.resize(comment);
    std::size_t begin = 0;
    std::size_t end = value.size();
    while (begin < end && IsBlank(value[begin]))
        ++begin;
    while (end > begin && IsBlank(value[end - 1]))
        --end;
    return String(value.substr(begin, end - begin));
}

int Config::ReadInt(const String& section, const String& key, int defaultValue) const
{
    return Platform::GetProfileInt(section, key, defaultValue, m_fullPath);
}

} // namespace Vollum::Diagnostics
