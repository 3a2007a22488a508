/*
 * Provides printf-style formatting into String, narrow-to-wide conversion through the current
 * locale, UTF-8 encoding and decoding, and case-insensitive comparison. Format and FormatString
 * retry with growing buffers up to 43008 characters, while AppendFormat uses a single
 * 1024-character buffer and drops longer output.
 */
#include "Vollum/System/String.h"

#include <cstdarg>
#include <cwchar>
#include <cwctype>
#include <locale>
#include <vector>

namespace Vollum
{
namespace
{

constexpr std::size_t kFormatCapacities[] = {2048, 6144, 12288, 20480, 30720, 43008};

void FormatInto(String& target, const wchar_t* format, va_list args)
{
    std::vector<wchar_t> buffer;
    for (std::size_t capacity : kFormatCapacities)
    {
        buffer.assign(capacity + 1, L'\0');
        va_list copy;
        va_copy(copy, args);
        // vswprintf consumes its va_list, so each attempt formats from a fresh copy. A negative
        // result means the text did not fit or could not be encoded, and the next capacity is
        // tried.
        int written = std::vswprintf(buffer.data(), capacity + 1, format, copy);
        va_end(copy);
        if (written >= 0)
        {
            target.assign(buffer.data(), static_cast<std::size_t>(written));
            return;
        }
    }
    // Still too long: keep what fits, cut to the largest capacity.
    buffer[kFormatCapacities[5]] = L'\0';
    target.assign(buffer.data(), std::wcslen(buffer.data()));
}

// Appends the decoded text to any wide string type. A byte that does not begin a complete,
// shortest-form sequence of a Unicode scalar value becomes one U+FFFD; decoding goes on at the next byte.
template <typename Wide> void DecodeUtf8(Wide& out, std::string_view text)
{
    // Reserving one wide character per byte is enough, since each byte produces at most one output
    // character.
    out.reserve(out.size() + text.size());
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n)
    {
        auto b0 = static_cast<unsigned char>(text[i]);
        std::uint32_t c = 0;
        std::size_t extra = 0;
        std::uint32_t minimum = 0;
        if (b0 < 0x80)
        {
            out.push_back(static_cast<wchar_t>(b0));
            ++i;
            continue;
        }
        else if ((b0 & 0xE0) == 0xC0)
        {
            c = b0 & 0x1F;
            extra = 1;
            minimum = 0x80;
        }
        else if ((b0 & 0xF0) == 0xE0)
        {
            c = b0 & 0x0F;
            extra = 2;
            minimum = 0x800;
        }
        else if ((b0 & 0xF8) == 0xF0)
        {
            c = b0 & 0x07;
            extra = 3;
            minimum = 0x10000;
        }
        else
        {
            out.push_back(L'\uFFFD');
            ++i;
            continue;
        }
        // The continuation bytes must all lie inside the text. A trailing "\xE2\x82" fails here
        // and yields two U+FFFD, one for the lead byte and one for the stray continuation byte
        // after it.
        bool ok = i + extra < n;
        for (std::size_t k = 1; ok && k <= extra; ++k)
        {
            auto b = static_cast<unsigned char>(text[i + k]);
            if ((b & 0xC0) != 0x80)
                ok = false;
            else
                c = (c << 6) | (b & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are rejected: "\xC0\x80" decodes to
        // 0, below the 0x80 minimum, and gives two U+FFFD.
        if (!ok || c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        {
            out.push_back(L'\uFFFD');
            ++i;
            continue;
        }
        out.push_back(static_cast<wchar_t>(c));
        i += extra + 1;
    }
}

} // namespace

void FormatString(String& target, const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    FormatInto(target, format, args);
    va_end(args);
}

String Format(const wchar_t* format, ...)
{
    String result;
    va_list args;
    va_start(args, format);
    FormatInto(result, format, args);
    va_end(args);
    return result;
}

void AppendFormat(String& target, const wchar_t* format, ...)
{
    wchar_t buffer[1024];
    va_list args;
    va_start(args, format);
    int written = std::vswprintf(buffer, 1024, format, args);
    va_end(args);
    // A result of 1024 or more characters makes vswprintf fail, and then nothing at all is
    // appended rather than a cut-off prefix.
    if (written > 0 && written <= 1023)
        target.append(buffer, static_cast<std::size_t>(written));
}

void ToWide(String& target, const char* narrowText)
{
    target.clear();
    // Null and empty input both leave target empty.
    if (narrowText == nullptr || *narrowText == '\0')
        return;
    std::size_t length = std::char_traits<char>::length(narrowText);
    String result(length + 1, L'\0');
    using Facet = std::codecvt<wchar_t, char, std::mbstate_t>;
    const Facet& facet = std::use_facet<Facet>(std::locale());
    std::mbstate_t state{};
    const char* fromNext = nullptr;
    wchar_t* toNext = nullptr;
    // Whatever in() converted before stopping is kept, so the text ends at the first byte the
    // locale cannot convert.
    facet.in(state, narrowText, narrowText + length, fromNext, result.data(), result.data() + result.size(),
             toNext);
    std::size_t produced = static_cast<std::size_t>(toNext - result.data());
    result.resize(produced);
    std::size_t zero = result.find(L'\0');
    if (zero != String::npos)
        result.resize(zero);
    target = std::move(result);
}

std::string ToUtf8(std::wstring_view text)
{
    std::string out;
    out.reserve(text.size());
    for (wchar_t wc : text)
    {
        auto c = static_cast<std::uint32_t>(wc);
        // Surrogates and out-of-range values become U+FFFD, so the output is always valid UTF-8.
        // For example, U+00E9 gives 0xC0 | (0xE9 >> 6) = 0xC3, then 0x80 | 0x29 = 0xA9.
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            c = 0xFFFD;
        if (c < 0x80)
            out.push_back(static_cast<char>(c));
        else if (c < 0x800)
        {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
        else if (c < 0x10000)
        {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
        else
        {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

String FromUtf8(std::string_view text)
{
    String out;
    DecodeUtf8(out, text);
    return out;
}

void AppendFromUtf8(std::wstring& out, std::string_view text)
{
    DecodeUtf8(out, text);
}

bool EqualsNoCase(std::wstring_view a, std::wstring_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
    {
        // The exact comparison lets equal characters skip towlower, which follows the current C
        // locale. Lengths must match first, so no case mapping that changes a string's length is
        // honoured.
        if (a[i] != b[i] &&
            std::towlower(static_cast<wint_t>(a[i])) != std::towlower(static_cast<wint_t>(b[i])))
            return false;
    }
    return true;
}

} // namespace Vollum
