/*
 * Provides the real process seams: message boxes become standard-error lines, program starts go to
 * the platform layer, and time comes from the standard clocks, with one shared instance built on
 * first use.
 */
#include "KivoPatcher/App/AppSeams.h"

#include "Vollum/Platform/Process.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

void DefaultAppSeams::MessageBox(const Vollum::String& caption, const Vollum::String& text)
{
    std::fprintf(stderr, "%s: %s\n", Vollum::ToUtf8(caption).c_str(), Vollum::ToUtf8(text).c_str());
    std::fflush(stderr);
}

bool DefaultAppSeams::StartProgram(const Vollum::String& path, const Vollum::Vector<Vollum::String>& args,
                                   bool wait, int* exitCode)
{
    return Vollum::Platform::StartProgram(path, args, wait, exitCode);
}

void DefaultAppSeams::EndProcess(int code)
{
    std::fflush(nullptr);
    // Every open output stream is flushed first, because std::_Exit need not flush buffered
    // output.
    std::_Exit(code);
}

std::int64_t AppSeams::UnixSeconds()
{
    return static_cast<std::int64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
}

void DefaultAppSeams::SleepMs(int milliseconds)
{
    // A zero or negative duration returns at once, without sleeping.
    if (milliseconds > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

std::uint32_t DefaultAppSeams::Milliseconds()
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    // Only the low 32 bits of the steady count survive the cast, so the value wraps about every
    // 49.7 days.
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

DefaultAppSeams& DefaultAppSeams::Instance()
{
    static DefaultAppSeams seams;
    return seams;
}
