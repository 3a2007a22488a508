#pragma once
// What a crash report tells about the process and the application, prepared beforehand (outside any
// signal handler) so that the report itself neither allocates nor locks.
#include "Vollum/Platform/CrashProcess.h"

#include <cstddef>

namespace Vollum::Diagnostics
{

class ExceptionManager;

struct CrashFacts
{
    static constexpr std::size_t kPathCapacity = 4096;

    char executablePath[kPathCapacity];
    char errorFolder[kPathCapacity]; // "Error" beside the executable
    char userName[256];
    char computerName[256];
    char systemName[512];
    char applicationName[256];
    char applicationVersion[256];
    int buildNumber;
    int processorCount;
    long zoneOffset; // seconds east of UTC
};

// Reads the facts afresh from the system and the manager's texts. Texts that cannot be had (no
// memory left this early) keep what they held.
void PrepareCrashFacts(CrashFacts& facts, const ExceptionManager& manager);

// The local time now in the facts' time zone.
Platform::CivilTime LocalTimeNow(const CrashFacts& facts);
// A time as the report's file names and header show it: "2024-05-01 13.07.09.0042".
void FormatCrashTime(char* out, std::size_t capacity, const Platform::CivilTime& time);

} // namespace Vollum::Diagnostics
