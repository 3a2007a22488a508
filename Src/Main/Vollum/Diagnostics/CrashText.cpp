/*
 * Formats printf-style text into a caller's fixed buffer without allocating. FormatText walks the
 * format string and, for each conversion, parses its flags, width and length modifiers. It turns
 * numbers into digits with Digits and lays out each field with PutField, all through a Sink that
 * drops bytes past capacity minus one. CrashText keeps a running size over one buffer and appends
 * through Append or FormatText, so a line grows piece by piece and stays NUL-terminated whenever
 * its capacity is nonzero. AppendWide encodes each wide character as UTF-8 before appending it.
 */
#include "Vollum/Diagnostics/CrashText.h"

#include <cstdint>

namespace Vollum::Diagnostics
{
namespace
{

// Appends to a fixed buffer, dropping what does not fit (one byte is kept for the NUL).
struct Sink
{
    char* out;
    std::size_t capacity;
    std::size_t size = 0;

    void Put(char c)
    {
        // The comparison keeps the last byte for the NUL, and a capacity of 0 stores nothing: with
        // capacity 4, at most 3 characters land.
        if (size + 1 < capacity)
            out[size++] = c;
    }
    void Repeat(char c, int count)
    {
        for (int i = 0; i < count; ++i)
            Put(c);
    }
};

std::size_t Length(const char* text)
{
    std::size_t n = 0;
    while (text[n] != '\0')
        ++n;
    return n;
}

// Writes a field: sign/prefix, then the digits, padded to width on the left (blanks or zeros) or on
// the right (blanks) when leftAlign.
void PutField(Sink& sink, const char* prefix, const char* digits, std::size_t count, int width,
              bool leftAlign, bool zeroPad)
{
    const int prefixLength = static_cast<int>(Length(prefix));
    // When the text is wider than width, padding is negative and no padding is written, so a field
    // is never truncated to its width. Example: width 8, prefix "0x" and 4 digits give padding 2.
    const int padding = width - prefixLength - static_cast<int>(count);
    if (!leftAlign && !zeroPad && padding > 0)
        sink.Repeat(' ', padding);
    for (int i = 0; i < prefixLength; ++i)
        sink.Put(prefix[i]);
    // Zeros go after the prefix so the sign stays in front: %05d of -42 gives "-" then padding
    // 5-1-2=2 zeros, so "-0042".
    if (!leftAlign && zeroPad && padding > 0)
        sink.Repeat('0', padding);
    for (std::size_t i = 0; i < count; ++i)
        sink.Put(digits[i]);
    // Left alignment overrides zero padding, which always pads with blanks on the right.
    if (leftAlign && padding > 0)
        sink.Repeat(' ', padding);
}

// The digits of value in the given base, most significant first, into the end of buffer; answers
// where they start.
char* Digits(std::uint64_t value, unsigned base, bool upper, char* end)
{
    const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char* at = end;
    // The do-while emits one digit even for 0, so zero prints as "0". The largest 64-bit value
    // needs 20 decimal digits, which fits the caller's 32-byte buffer. Example: 255 in base 16
    // writes 'f' then 'f', giving "ff".
    do
    {
        *--at = set[value % base];
        value /= base;
    } while (value != 0);
    return at;
}

} // namespace

std::size_t FormatText(char* out, std::size_t capacity, const char* format, va_list args)
{
    Sink sink{out, capacity};
    for (const char* at = format; *at != '\0'; ++at)
    {
        if (*at != '%')
        {
            sink.Put(*at);
            continue;
        }
        ++at;
        bool leftAlign = false;
        bool zeroPad = false;
        for (;; ++at)
        {
            if (*at == '-')
                leftAlign = true;
            else if (*at == '0')
                zeroPad = true;
            else
                break;
        }
        int width = 0;
        while (*at >= '0' && *at <= '9')
            width = width * 10 + (*at++ - '0');
        // Any count of 'l', or a 'z', selects a 64-bit argument, and 'h' is consumed without
        // effect.
        int longs = 0;
        bool sizeType = false;
        for (;; ++at)
        {
            if (*at == 'l')
                ++longs;
            else if (*at == 'z')
                sizeType = true;
            else if (*at != 'h')
                break;
        }
        char buffer[32];
        char* end = buffer + sizeof buffer;
        switch (*at)
        {
        case 'd':
        case 'i':
        {
            // Without a long or size modifier the argument is read as int and sign-extended to 64
            // bits.
            std::int64_t value = (longs > 0 || sizeType) ? va_arg(args, std::int64_t) : va_arg(args, int);
            const bool negative = value < 0;
            // The magnitude is negated in unsigned arithmetic, so the most negative 64-bit value
            // yields 2^63 instead of overflowing.
            const std::uint64_t magnitude =
                negative ? static_cast<std::uint64_t>(0) - static_cast<std::uint64_t>(value)
                         : static_cast<std::uint64_t>(value);
            char* start = Digits(magnitude, 10, false, end);
            PutField(sink, negative ? "-" : "", start, static_cast<std::size_t>(end - start), width,
                     leftAlign, zeroPad);
            break;
        }
        case 'u':
        case 'x':
        case 'X':
        {
            std::uint64_t value =
                (longs > 0 || sizeType) ? va_arg(args, std::uint64_t) : va_arg(args, unsigned int);
            char* start = Digits(value, *at == 'u' ? 10 : 16, *at == 'X', end);
            PutField(sink, "", start, static_cast<std::size_t>(end - start), width, leftAlign, zeroPad);
            break;
        }
        case 'p':
        {
            const auto value = reinterpret_cast<std::uintptr_t>(va_arg(args, void*));
            char* start = Digits(value, 16, false, end);
            // %p always carries the "0x" prefix and ignores the '0' flag, so a null pointer prints
            // "0x0".
            PutField(sink, "0x", start, static_cast<std::size_t>(end - start), width, leftAlign, false);
            break;
        }
        case 'c':
        {
            const char c = static_cast<char>(va_arg(args, int));
            PutField(sink, "", &c, 1, width, leftAlign, false);
            break;
        }
        case 's':
        {
            const char* text = va_arg(args, const char*);
            // A null string prints as "(null)".
            if (text == nullptr)
                text = "(null)";
            PutField(sink, "", text, Length(text), width, leftAlign, false);
            break;
        }
        case '%':
            sink.Put('%');
            break;
        case '\0':
            --at; // a lone '%' at the end: the loop's increment then stops at the NUL
            break;
        // An unknown conversion is echoed as '%' and its letter and consumes no argument, so "%5q"
        // prints "%q".
        default:
            sink.Put('%');
            sink.Put(*at);
            break;
        }
    }
    // sink.size never exceeds capacity minus one, so this index stays inside the buffer.
    if (capacity > 0)
        out[sink.size] = '\0';
    return sink.size;
}

std::size_t FormatText(char* out, std::size_t capacity, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::size_t size = FormatText(out, capacity, format, args);
    va_end(args);
    return size;
}

void CrashText::Clear()
{
    m_size = 0;
    if (m_capacity > 0)
        m_buffer[0] = '\0';
}

void CrashText::Append(const char* text)
{
    Append(text, Length(text));
}

void CrashText::Append(const char* text, std::size_t length)
{
    for (std::size_t i = 0; i < length && m_size + 1 < m_capacity; ++i)
        m_buffer[m_size++] = text[i];
    if (m_capacity > 0)
        m_buffer[m_size] = '\0';
}

void CrashText::Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    FormatArgs(format, args);
    va_end(args);
}

void CrashText::FormatArgs(const char* format, va_list args)
{
    // FormatText returns the bytes it actually stored, so m_size stays below m_capacity. When the
    // buffer is zero-sized, this guard skips the call entirely.
    if (m_size < m_capacity)
        m_size += FormatText(m_buffer + m_size, m_capacity - m_size, format, args);
}

void AppendWide(CrashText& out, const wchar_t* text)
{
    // A null text appends nothing.
    for (; text != nullptr && *text != L'\0'; ++text)
    {
        const auto c = static_cast<std::uint32_t>(*text);
        char bytes[4];
        std::size_t count = 0;
        // Each range picks the UTF-8 sequence length; for example, 0xE9 becomes 0xC0|3=0xC3 then
        // 0x80|0x29=0xA9.
        if (c < 0x80)
            bytes[count++] = static_cast<char>(c);
        else if (c < 0x800)
        {
            bytes[count++] = static_cast<char>(0xC0 | (c >> 6));
            bytes[count++] = static_cast<char>(0x80 | (c & 0x3F));
        }
        else if (c < 0x10000)
        {
            bytes[count++] = static_cast<char>(0xE0 | (c >> 12));
            bytes[count++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            bytes[count++] = static_cast<char>(0x80 | (c & 0x3F));
        }
        else if (c < 0x110000)
        {
            bytes[count++] = static_cast<char>(0xF0 | (c >> 18));
            bytes[count++] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            bytes[count++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            bytes[count++] = static_cast<char>(0x80 | (c & 0x3F));
        }
        else
            bytes[count++] = '?';
        out.Append(bytes, count);
    }
}

} // namespace Vollum::Diagnostics
