#pragma once
// The crash log: the "Exception" log of a report. It keeps the logger's line formats (UTF-8 text, one
// line feed per line, no time prefix on report lines) but writes each line with one system call, so
// it may be used inside a signal handler: nothing here allocates or locks. A log that is not open
// writes nothing. One writer at a time.
#include <cstdarg>
#include <cstddef>

namespace Vollum::Diagnostics
{

class CrashLog
{
public:
    // The longest line; longer ones are cut.
    static constexpr std::size_t kLineCapacity = 16 * 1024;
    static constexpr const char* kHyphens40 = "----------------------------------------";
    static constexpr const char* kHyphens78 =
        "------------------------------------------------------------------------------";

    CrashLog() = default;
    CrashLog(const CrashLog&) = delete;
    CrashLog& operator=(const CrashLog&) = delete;

    // Creates (or empties) the file; false when it cannot.
    bool Open(const char* path);
    void Close();

    // Formatted text without a line end.
    void Print(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Formatted text and a line end.
    void PrintLine(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void WriteLine(const char* text) { PrintLine("%s", text); }
    void Empty() { PrintLine("%s", ""); }
    // The head of a section: an empty line (unless left out), 40 hyphens, the title, 40 hyphens, an
    // empty line.
    void Section(const char* title, bool leadingEmptyLine = true);
    // An empty line, 78 hyphens, an empty line.
    void Divider();

private:
    void Emit(const char* format, va_list args, bool lineEnd);

    int m_fd = -1;
    char m_text[kLineCapacity];
};

} // namespace Vollum::Diagnostics
