/*
 * Fills CrashFacts ahead of a crash. Paths, system names and the application's texts are copied
 * into fixed buffers, and the zone offset is stored so that times can later be formatted without
 * asking the system.
 */
#include "Vollum/Diagnostics/CrashFacts.h"

#include "Vollum/Diagnostics/CrashText.h"
#include "Vollum/Diagnostics/ExceptionManager.h"
#include "Vollum/Platform/SystemInfo.h"

#include <cstring>

namespace Vollum::Diagnostics
{
namespace
{

// Copies at most capacity-1 characters and always ends with '\0'; a null text gives an empty
// string. Example: capacity 4 and "Error" give "Err". capacity must be at least 1.
void CopyText(char* target, std::size_t capacity, const char* text)
{
    std::size_t i = 0;
    for (; text != nullptr && text[i] != '\0' && i + 1 < capacity; ++i)
        target[i] = text[i];
    target[i] = '\0';
}

void CopyText(char* target, std::size_t capacity, const String& text)
{
    CopyText(target, capacity, ToUtf8(text).c_str());
}

} // namespace

void PrepareCrashFacts(CrashFacts& f, const ExceptionManager& manager)
{
    Platform::ReadExecutablePath(f.executablePath, sizeof f.executablePath);
    // The Error folder beside the executable; "Error" in the current folder when the path is unknown.
    CopyText(f.errorFolder, sizeof f.errorFolder, "Error");
    // Example: "/opt/app/bin/game" gives "/opt/app/bin/Error"; a path without '/' keeps "Error".
    if (const char* slash = std::strrchr(f.executablePath, '/'))
    {
        CrashText folder(f.errorFolder, sizeof f.errorFolder);
        folder.Append(f.executablePath, static_cast<std::size_t>(slash - f.executablePath));
        folder.Append("/Error");
    }
    // The conversions from String to UTF-8 allocate. A failure stops the copying there and leaves
    // the later texts as they were.
    try
    {
        CopyText(f.userName, sizeof f.userName, Platform::QueryUserName());
        CopyText(f.computerName, sizeof f.computerName, Platform::QueryComputerName());
        CopyText(f.systemName, sizeof f.systemName, Platform::GetOperatingSystemName());
        CopyText(f.applicationName, sizeof f.applicationName, manager.GetApplicationName());
        CopyText(f.applicationVersion, sizeof f.applicationVersion, manager.GetApplicationVersion());
        f.buildNumber = manager.GetBuildNumber();
    }
    catch (...)
    {
        // Out of memory this early: the report shows what is known.
    }
    // Outside the try block, so these are set even when a text failed.
    f.processorCount = Platform::CountOnlineProcessors();
    f.zoneOffset = Platform::ReadLocalZoneOffset();
}

void FormatCrashTime(char* out, std::size_t capacity, const Platform::CivilTime& t)
{
    FormatText(out, capacity, "%04d-%02d-%02d %02d.%02d.%02d.%04d", t.year, t.month, t.day, t.hour, t.minute,
               t.second, t.milliseconds);
}

Platform::CivilTime LocalTimeNow(const CrashFacts& facts)
{
    // Uses the offset stored by PrepareCrashFacts rather than asking the system for the zone
    // again.
    int milliseconds = 0;
    const std::int64_t seconds = Platform::CurrentSeconds(&milliseconds);
    return Platform::BreakDownTime(seconds, milliseconds, facts.zoneOffset);
}

} // namespace Vollum::Diagnostics
