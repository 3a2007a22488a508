/*
 * Gathers system facts for reports: the local time split into fields and formatted, and the
 * effective user's and the host's names cut to 255 characters. It also names old Windows versions
 * from a fixed table, and names the running system from os-release plus the kernel's release
 * numbers. Helpers in the anonymous namespace do the cutting, the table lookup and the digit
 * parsing.
 */
#include "Vollum/Platform/SystemInfo.h"

#include <chrono>
#include <climits>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>

#include <limits.h>
#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace Vollum::Platform
{
namespace
{

constexpr std::size_t kNameCapacity = 256;

String CutName(const std::string& utf8)
{
    String name = FromUtf8(utf8);
    // kNameCapacity counts a terminator, so at most 255 characters remain; a 300-character name
    // keeps its first 255.
    if (name.size() > kNameCapacity - 1)
        name.resize(kNameCapacity - 1);
    return name;
}

// The 9x/NT version table: the first matching row names the system.
const wchar_t* LookUpWindowsName(const SystemVersion& v)
{
    // Only the low 16 bits of the build count, so 65536 + 2222 compares as 2222.
    const std::uint32_t build = v.build & 0xFFFF;
    if (v.platform == 1 && v.major == 4)
    {
        if (v.minor < 10)
        {
            if (build == 950)
                return L"Windows 95";
            if (build > 950 && build <= 1080)
                return L"Windows 95 SP1";
            if (build > 1080)
                return L"Windows 95 OSR2";
        }
        else if (v.minor == 10)
        {
            // Example: platform 1, version 4.10 and build 2222 fail the 1998 tests, pass the 2183
            // test and give Windows 98 SE.
            if (build == 1998)
                return L"Windows 98";
            if (build > 1998 && build < 2183)
                return L"Windows 98 SP1";
            if (build >= 2183)
                return L"Windows 98 SE";
        }
        else if (v.minor == 90)
            return L"Windows ME";
    }
    else if (v.platform == 2)
    {
        if (v.major == 3 && v.minor == 51)
            return L"Windows NT 3.51";
        if (v.major == 4 && v.minor == 0)
            return L"Windows NT 4";
        if (v.major == 5 && v.minor == 0)
            return L"Windows 2000";
        if (v.major == 5 && v.minor == 1)
            return L"Windows XP";
        if (v.major == 5 && v.minor == 2)
            return L"Windows 2003 Server";
    }
    return nullptr;
}

// Leading decimal digits of text from position `at`, moving `at` past them.
std::uint32_t TakeNumber(const char* text, std::size_t& at)
{
    std::uint32_t value = 0;
    while (text[at] >= '0' && text[at] <= '9')
        value = value * 10 + static_cast<std::uint32_t>(text[at++] - '0');
    return value;
}

} // namespace

LocalTime GetLocalTime()
{
    const auto now = std::chrono::system_clock::now();
    const auto sinceEpoch = now.time_since_epoch();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm parts{};
    // localtime_r, unlike localtime, gives each caller its own result, so callers on several
    // threads do not share one buffer.
    localtime_r(&seconds, &parts);
    // Seconds and milliseconds come from the same instant, so they agree; a negative remainder,
    // for times before the epoch, is moved into 0..999.
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch).count() % 1000;
    return LocalTime{parts.tm_year + 1900,
                     parts.tm_mon + 1,
                     parts.tm_mday,
                     parts.tm_hour,
                     parts.tm_min,
                     parts.tm_sec,
                     static_cast<int>(millis < 0 ? millis + 1000 : millis)};
}

String FormatLocalTime(const wchar_t* format, const LocalTime& t)
{
    String text;
    FormatString(text, format, t.year, t.month, t.day, t.hour, t.minute, t.second, t.milliseconds);
    return text;
}

String FormatLocalTime(const wchar_t* format)
{
    return FormatLocalTime(format, GetLocalTime());
}

String QueryUserName()
{
    passwd entry{};
    passwd* found = nullptr;
    char buffer[4096];
    // The name comes from the effective user's entry; a failed lookup, no entry or no name gives
    // an empty text.
    if (getpwuid_r(geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr &&
        found->pw_name != nullptr)
        return CutName(found->pw_name);
    return String();
}

String QueryComputerName()
{
    char name[HOST_NAME_MAX + 1] = {};
    // Passing one byte less keeps the zeroed last byte as a terminator even when a long name is
    // truncated.
    if (gethostname(name, sizeof name - 1) != 0)
        return String();
    return CutName(name);
}

String NameWindowsVersion(const SystemVersion& version)
{
    const wchar_t* known = LookUpWindowsName(version);
    String name = known ? known : L"Unknown Windows Version";
    // Example: {2, 5, 1, 2600} gives "Windows XP (5.1.2600)".
    AppendFormat(name, L" (%u.%u.%u)", version.major, version.minor, version.build & 0xFFFF);
    return name;
}

String ParseOsReleasePrettyName(std::string_view text)
{
    std::size_t at = 0;
    while (at < text.size())
    {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        constexpr std::string_view kKey = "PRETTY_NAME=";
        // The key must start the line exactly, and the first such line wins.
        if (line.substr(0, kKey.size()) != kKey)
            continue;
        std::string_view value = line.substr(kKey.size());
        // Trailing carriage returns and spaces go first, so that the closing quote is the last
        // character: PRETTY_NAME="My OS 1" followed by a space and \r gives My OS 1.
        while (!value.empty() && (value.back() == '\r' || value.back() == ' '))
            value.remove_suffix(1);
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        return FromUtf8(value);
    }
    return String();
}

String GetOperatingSystemName()
{
    utsname system{};
    if (uname(&system) != 0)
        return L"Unknown Windows Version";
    String name;
    {
        std::ifstream in("/etc/os-release", std::ios::binary);
        std::string text;
        if (in)
        {
            // The file is a few hundred bytes; a larger one is not an os-release file.
            char chunk[8192];
            in.read(chunk, sizeof chunk);
            text.assign(chunk, static_cast<std::size_t>(in.gcount()));
        }
        name = ParseOsReleasePrettyName(text);
    }
    // Without a PRETTY_NAME, or without the file, the kernel's sysname names the system.
    if (name.empty())
        name = FromUtf8(system.sysname);
    std::size_t at = 0;
    // Release "5.15.0-91" gives 5, then 15 and 0; parsing stops at the first non-digit, and a
    // missing part stays 0.
    const std::uint32_t major = TakeNumber(system.release, at);
    std::uint32_t minor = 0;
    std::uint32_t patch = 0;
    if (system.release[at] == '.')
        minor = TakeNumber(system.release, ++at);
    if (system.release[at] == '.')
        patch = TakeNumber(system.release, ++at);
    AppendFormat(name, L" (%u.%u.%u)", major, minor, patch);
    return name;
}

} // namespace Vollum::Platform
