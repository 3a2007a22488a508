/*
 * Writes crash-report text to one file descriptor. Each call is formatted into the fixed m_text
 * buffer and handed to the system in a single write.
 */
#include "Vollum/Diagnostics/CrashLog.h"

#include "Vollum/Diagnostics/CrashText.h"
#include "Vollum/Platform/CrashProcess.h"

namespace Vollum::Diagnostics
{

bool CrashLog::Open(const char* path)
{
    m_fd = Platform::CreateReportFile(path);
    return m_fd >= 0;
}

void CrashLog::Close()
{
    if (m_fd >= 0)
        Platform::CloseReportFile(m_fd);
    // Reset so that a second Close does nothing and later prints are dropped.
    m_fd = -1;
}

void CrashLog::Print(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Emit(format, args, false);
    va_end(args);
}

void CrashLog::PrintLine(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Emit(format, args, true);
    va_end(args);
}

void CrashLog::Section(const char* title, bool leadingEmptyLine)
{
    if (leadingEmptyLine)
        Empty();
    WriteLine(kHyphens40);
    WriteLine(title);
    WriteLine(kHyphens40);
    Empty();
}

void CrashLog::Divider()
{
    Empty();
    WriteLine(kHyphens78);
    Empty();
}

void CrashLog::Emit(const char* format, va_list args, bool lineEnd)
{
    if (m_fd < 0)
        return;
    // Formatting gets one byte less than the buffer, which leaves the last byte for the line feed.
    // No terminating '\0' is written.
    std::size_t size = FormatText(m_text, sizeof m_text - 1, format, args);
    if (lineEnd)
        m_text[size++] = '\n';
    Platform::WriteReportBytes(m_fd, m_text, size);
}

} // namespace Vollum::Diagnostics
