#pragma once
// The small readers shared by the strict text formats of signed plans and manifests: every line ends
// with "\n", values are "name=value", numbers are plain decimals. Each answers false for anything else.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace StrictText
{

// One line of the text without its "\n"; false at the end of the text or when the last line has no
// line end.
inline bool NextLine(std::string_view& rest, std::string_view& line)
{
    const std::size_t end = rest.find('\n');
    if (end == std::string_view::npos)
        return false;
    line = rest.substr(0, end);
    rest.remove_prefix(end + 1);
    return true;
}

// The value of a "name=value" line; false when the line has another name.
inline bool Value(std::string_view line, std::string_view name, std::string_view& value)
{
    if (line.size() <= name.size() || line.substr(0, name.size()) != name || line[name.size()] != '=')
        return false;
    value = line.substr(name.size() + 1);
    return true;
}

// A decimal number without sign, blanks or leading zeros, at most `maximum`.
inline bool Decimal(std::string_view text, std::uint64_t maximum, std::uint64_t& value)
{
    if (text.empty() || text.size() > 19 || (text.size() > 1 && text[0] == '0'))
        return false;
    value = 0;
    for (const char c : text)
    {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value <= maximum;
}

// Sets why a text was refused and answers false, so that a reader can end with "return Refuse(...)".
inline bool Refuse(std::string& reason, std::string text)
{
    reason = std::move(text);
    return false;
}

} // namespace StrictText
