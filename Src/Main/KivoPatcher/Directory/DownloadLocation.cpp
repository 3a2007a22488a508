#include "KivoPatcher/Directory/DownloadLocation.h"

#include <cwctype>
#include <string_view>

namespace
{
using Vollum::String;

bool SchemeIs(const String& scheme, const wchar_t* name)
{
    String lower;
    lower.reserve(scheme.size());
    // Lowers each wide character with towlower, so "HTTP" and "Http" both match "http".
    for (wchar_t c : scheme)
        lower.push_back(static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c))));
    return lower == name;
}

// The decimal value at the start of a text (optional sign, then digits); 0 when there is none.
std::int32_t LeadingInteger(std::wstring_view text)
{
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-'))
    {
        negative = text[i] == L'-';
        ++i;
    }
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i)
    {
        // The value is cut to 0x7fffffff after each digit, so the 64-bit sum never overflows.
        // "99999999999" reads as 2147483647, and "-5x" reads as -5.
        value = value * 10 + (text[i] - L'0');
        if (value > 0x7fffffff)
            value = 0x7fffffff;
    }
    return static_cast<std::int32_t>(negative ? -value : value);
}
} // namespace

void ParseLocation(const String& text, String& host, std::int32_t& port, std::int32_t& type, String& folder,
                   String& file)
{
    const std::size_t schemeEnd = text.find(L"://");
    const String scheme = schemeEnd == String::npos ? text : String(text.substr(0, schemeEnd));
    type = SchemeIs(scheme, L"http")    ? kLocationHttp
           : SchemeIs(scheme, L"ftp")   ? kLocationFtp
           : SchemeIs(scheme, L"https") ? kLocationHttps
                                        : kLocationUnknown;

    // Host part: from the first character after "://" that is not "/", to the next "/".
    std::size_t hostStart = schemeEnd == String::npos ? 2 : schemeEnd + 3;
    // Keeps the start of the host within the text, so that a text shorter than the start still
    // cuts an empty host part.
    if (hostStart > text.size())
        hostStart = text.size();
    while (hostStart < text.size() && text[hostStart] == L'/')
        ++hostStart;
    std::size_t hostEnd = text.find(L'/', hostStart);
    const String hostPart =
        text.substr(hostStart, hostEnd == String::npos ? String::npos : hostEnd - hostStart);

    const std::size_t colon = hostPart.find(L':');
    if (colon != String::npos)
    {
        host = hostPart.substr(0, colon);
        // Only the digits right after ":" count: "h:80abc" gives port 80, and "h:" or "h:x" gives
        // 0.
        port = LeadingInteger(std::wstring_view(hostPart).substr(colon + 1));
    }
    else
    {
        host = hostPart;
        port = type == kLocationHttp ? 80 : type == kLocationFtp ? 21 : type == kLocationHttps ? 443 : 0;
    }

    folder.clear();
    if (hostEnd == String::npos)
    {
        // The file here also keeps any ":port" text of the host part.
        file = hostPart;
        return;
    }
    std::size_t position = hostEnd;
    for (;;)
    {
        while (position < text.size() && text[position] == L'/')
            ++position;
        const std::size_t next = text.find(L'/', position);
        if (next == String::npos)
            break;
        // Each segment is added with a leading "/", which is dropped once after the loop; segments
        // are never empty, because the runs of "/" were skipped before them.
        folder += L'/';
        folder += text.substr(position, next - position);
        position = next;
    }
    if (!folder.empty())
        folder.erase(0, 1);
    file = text.substr(position);
}

DownloadLocation ParseLocation(const String& text)
{
    DownloadLocation location;
    ParseLocation(text, location.ip, location.port, location.type, location.path, location.file);
    return location;
}
