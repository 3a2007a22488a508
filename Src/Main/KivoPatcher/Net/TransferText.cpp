/*
 * Builds the percent-escaped URLs of download locations and parses two kinds of text: a
 * Content-Range header line and a transfer rate with an optional binary suffix. The parsers
 * consume a string_view from the front, each helper taking its piece off or answering false or
 * none, so a parse fails at the first mismatch. Both parsers write their output argument only once
 * the whole text has been accepted.
 */
#include "KivoPatcher/Net/TransferText.h"

#include <cctype>
#include <limits>
#include <optional>

namespace
{

bool IsUnreserved(unsigned char c)
{
    return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

// Every byte outside the unreserved set (and '/' too unless keepSlashes) becomes %XY from its two
// hex digits: a blank, 0x20, gives %20. So a path keeps its slashes as separators, while a file
// name's slashes are escaped.
void AppendEscaped(std::string& url, std::string_view bytes, bool keepSlashes)
{
    static const char hex[] = "0123456789ABCDEF";
    for (const char byte : bytes)
    {
        const auto c = static_cast<unsigned char>(byte);
        if (IsUnreserved(c) || (keepSlashes && c == '/'))
        {
            url += byte;
            continue;
        }
        url += '%';
        url += hex[c >> 4];
        url += hex[c & 0xF];
    }
}

void SkipBlanks(std::string_view& text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
}

// Takes a case-blind prefix off the text.
bool TakePrefix(std::string_view& text, std::string_view prefix)
{
    // The prefix must be given in lower case, since only the text's bytes are lowered before
    // comparing.
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
            return false;
    text.remove_prefix(prefix.size());
    return true;
}

// Takes a decimal number of at least one digit off the text; none on overflow or without digits.
std::optional<std::int64_t> TakeNumber(std::string_view& text)
{
    std::int64_t value = 0;
    std::size_t digits = 0;
    for (; digits < text.size() && text[digits] >= '0' && text[digits] <= '9'; ++digits)
    {
        const int digit = text[digits] - '0';
        // Checked before multiplying, so value * 10 + digit never goes past the int64 maximum.
        if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    if (digits == 0)
        return std::nullopt;
    text.remove_prefix(digits);
    return value;
}

} // namespace

std::string MakeDownloadUrl(std::string_view scheme, const Vollum::String& host, const Vollum::String& path,
                            const Vollum::String& file)
{
    std::string url(scheme);
    url += "://";
    url += Vollum::ToUtf8(host);
    // The host is copied as it is, without escapes.
    url += '/';
    AppendEscaped(url, Vollum::ToUtf8(path), true);
    url += '/';
    AppendEscaped(url, Vollum::ToUtf8(file), false);
    return url;
}

bool ParseContentRange(std::string_view line, ContentRange& range)
{
    if (!TakePrefix(line, "content-range:"))
        return false;
    SkipBlanks(line);
    if (!TakePrefix(line, "bytes"))
        return false;
    SkipBlanks(line);
    ContentRange parsed;
    if (TakePrefix(line, "*"))
    {
        parsed.start = -1;
    }
    else
    {
        const std::optional<std::int64_t> first = TakeNumber(line);
        if (!first || !TakePrefix(line, "-"))
            return false;
        const std::optional<std::int64_t> last = TakeNumber(line);
        // "bytes 100-199/1000" gives start 100 and total 1000; a last byte before the first is
        // rejected, and the last byte itself is not kept.
        if (!last || *last < *first)
            return false;
        parsed.start = *first;
    }
    if (!TakePrefix(line, "/"))
        return false;
    if (!TakePrefix(line, "*"))
    {
        const std::optional<std::int64_t> total = TakeNumber(line);
        if (!total)
            return false;
        parsed.total = *total;
    }
    else if (parsed.start < 0)
    {
        return false; // "*/*" names nothing at all
    }
    SkipBlanks(line);
    // Only trailing blanks and the line end may follow; anything else rejects the whole line.
    while (!line.empty() && (line.front() == '\r' || line.front() == '\n'))
        line.remove_prefix(1);
    if (!line.empty())
        return false;
    range = parsed;
    return true;
}

bool ParseTransferRate(std::string_view text, std::int64_t& bytesPerSecond)
{
    // 2^40 bounds both the digits and the value after the suffix, so neither value * 10 nor the
    // shift can overflow.
    constexpr std::int64_t kLargest = std::int64_t{1} << 40;
    SkipBlanks(text);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    std::int64_t value = 0;
    std::size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9')
    {
        value = value * 10 + (text[digits] - '0');
        if (value > kLargest)
            return false;
        ++digits;
    }
    if (digits == 0)
        return false;
    text.remove_prefix(digits);
    int shift = 0;
    // The suffix must follow the digits directly: "512k" gives 512 << 10 = 524288, while "512 k"
    // or "512kb" is rejected.
    if (text.size() == 1)
    {
        switch (text.front())
        {
        case 'k':
        case 'K':
            shift = 10;
            break;
        case 'm':
        case 'M':
            shift = 20;
            break;
        case 'g':
        case 'G':
            shift = 30;
            break;
        default:
            return false;
        }
    }
    else if (!text.empty())
    {
        return false;
    }
    if (value > (kLargest >> shift))
        return false;
    bytesPerSecond = value << shift;
    return true;
}
