#pragma once
// System facts for log files, crash reports and the library's start-up: local time, user and
// computer names and the operating system's name. Every function may
// be called from any thread.
#include "Vollum/System/String.h"

#include <cstdint>

namespace Vollum::Platform
{

// The local wall-clock time, down to the millisecond.
struct LocalTime
{
    int year;
    int month; // 1..12
    int day;   // 1..31
    int hour;
    int minute;
    int second;
    int milliseconds;
};

LocalTime GetLocalTime();

// The given time formatted with a printf-style wide format that takes seven ints in the order year,
// month, day, hour, minute, second, milliseconds (for instance "%04d-%02d-%02d %02d.%02d.%02d.%04d").
String FormatLocalTime(const wchar_t* format, const LocalTime& time);
// The same for the current local time.
String FormatLocalTime(const wchar_t* format);

// The user name of the process and the computer name, each cut to 255 characters. An empty text when
// the system does not know them.
String QueryUserName();
String QueryComputerName();

// The version facts the name of an operating system is chosen from.
struct SystemVersion
{
    std::uint32_t platform; // 1: 9x family, 2: NT family, 0: other
    std::uint32_t major;
    std::uint32_t minor;
    std::uint32_t build;
};

// The name of a system of the 9x or NT family from its version table, followed by " (%u.%u.%u)"
// with major, minor and the low 16 bits of the build; "Unknown Windows Version" (and the numbers)
// when no row matches.
String NameWindowsVersion(const SystemVersion& version);

// The name of the running system: on Linux the distribution's PRETTY_NAME (from "/etc/os-release",
// "Linux" when it has none) followed by " (%u.%u.%u)" with the kernel's version numbers.
String GetOperatingSystemName();

// The PRETTY_NAME value of an os-release text (quotes removed), or an empty text.
String ParseOsReleasePrettyName(std::string_view osReleaseText);

} // namespace Vollum::Platform
