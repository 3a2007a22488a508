#pragma once
// printf-style formatting into a caller's fixed buffer, for code that must not allocate or lock:
// the crash report runs inside a signal handler, where the heap and the C library's formatted output
// may be in the middle of an operation on the faulting thread.
//
// Supported conversions: %d %i %u %x %X %c %s %p %%, with the flags '-' and '0', a field width, and
// the length modifiers l, ll, z (and h, hh, which are accepted and ignored). Output is cut to the
// buffer's capacity and always ends in a NUL. No call allocates, locks or touches errno.
#include <cstdarg>
#include <cstddef>

namespace Vollum::Diagnostics
{

// Formats into out (capacity bytes including the NUL) and answers the number of bytes written,
// without the NUL. A capacity of 0 writes nothing.
std::size_t FormatText(char* out, std::size_t capacity, const char* format, va_list args);
std::size_t FormatText(char* out, std::size_t capacity, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// A line under construction in a fixed buffer.
class CrashText
{
public:
    CrashText(char* buffer, std::size_t capacity) : m_buffer(buffer), m_capacity(capacity) { Clear(); }
    CrashText(const CrashText&) = delete;
    CrashText& operator=(const CrashText&) = delete;

    void Clear();
    void Append(const char* text);
    void Append(const char* text, std::size_t length);
    void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void FormatArgs(const char* format, va_list args);

    const char* Data() const { return m_buffer; }
    std::size_t Size() const { return m_size; }

private:
    char* m_buffer;
    std::size_t m_capacity;
    std::size_t m_size = 0;
};

// Appends wide text (UTF-32) as UTF-8, without allocating; a value beyond Unicode becomes '?'.
void AppendWide(CrashText& out, const wchar_t* text);

} // namespace Vollum::Diagnostics
