/*
 * Turns the server directory file into a list of ServerEntry values. LoadConfigure first checks
 * the file's FINISH marker through the DirectoryFile member. It then walks the file's section
 * names and passes each one, with the next id, to ReadServer, which reads that section's keys and
 * parses them with ParseProxy, ParseZoneIds and ReadDecimal. Each load replaces the list, and Find
 * and GetList read it until the next load.
 */
#include "KivoPatcher/Directory/ConfigureServerList.h"

#include "Vollum/Diagnostics/Logger.h"
#include "Vollum/Platform/Profile.h"

using Vollum::String;
using Vollum::Vector;

namespace
{
constexpr std::size_t kSectionNamesBuffer = 8192;
constexpr std::uint16_t kDefaultProxyPort = 9000;
} // namespace

std::int32_t ReadDecimal(std::wstring_view text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == L' ' || text[i] == L'\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-'))
        negative = text[i++] == L'-';
    // Kept in 64 bits and clamped to 2^31 inside the loop so a long digit run cannot overflow; the
    // bound is one above INT32_MAX so that the negated value can reach INT32_MIN.
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i)
    {
        value = value * 10 + (text[i] - L'0');
        if (value > 0x80000000LL)
            value = 0x80000000LL;
    }
    // Example: "-3000000000" clamps to 2147483648 and returns -2147483648, "3000000000" returns
    // 2147483647, and " 12abc" returns 12.
    if (negative)
        return static_cast<std::int32_t>(-value);
    return static_cast<std::int32_t>(value > 0x7fffffffLL ? 0x7fffffffLL : value);
}

bool ParseProxy(const String& text, ProxyAddress& proxy)
{
    const std::wstring_view view(text);
    std::size_t dots[3];
    std::size_t from = 0;
    // Finds three dots from left to right; with fewer the value is rejected before proxy is
    // written, so a false result leaves it untouched.
    for (std::size_t& dot : dots)
    {
        dot = view.find(L'.', from);
        if (dot == std::wstring_view::npos)
            return false;
        from = dot + 1;
    }
    // The colon is searched only after the third dot, so the fourth part ends at it or runs to the
    // end; "1.2.3.4.5" gives the fourth part "4.5", which reads as 4.
    const std::size_t colon = view.find(L':', from);
    const std::wstring_view parts[4] = {
        view.substr(0, dots[0]), view.substr(dots[0] + 1, dots[1] - dots[0] - 1),
        view.substr(dots[1] + 1, dots[2] - dots[1] - 1),
        view.substr(dots[2] + 1,
                    colon == std::wstring_view::npos ? std::wstring_view::npos : colon - dots[2] - 1)};
    // Each part keeps its low 8 bits, so "300" becomes 44.
    proxy.a = static_cast<std::uint8_t>(ReadDecimal(parts[0]));
    proxy.b = static_cast<std::uint8_t>(ReadDecimal(parts[1]));
    proxy.c = static_cast<std::uint8_t>(ReadDecimal(parts[2]));
    proxy.d = static_cast<std::uint8_t>(ReadDecimal(parts[3]));
    const std::wstring_view port =
        colon == std::wstring_view::npos ? std::wstring_view() : view.substr(colon + 1);
    // The port keeps its low 16 bits, so "70000" becomes 4464.
    proxy.port = port.empty() ? kDefaultProxyPort : static_cast<std::uint16_t>(ReadDecimal(port));
    return true;
}

Vector<std::int32_t> ParseZoneIds(const String& text)
{
    Vector<std::int32_t> zones;
    const std::wstring_view view(text);
    std::size_t start = 0;
    for (;;)
    {
        // Example: "3,,5,x" yields 3 and 5, because the empty item and "x" read as 0; an empty
        // text gives an empty list.
        const std::size_t comma = view.find(L',', start);
        const std::int32_t id =
            ReadDecimal(view.substr(start, comma == std::wstring_view::npos ? comma : comma - start));
        if (id != 0)
            zones.push_back(id);
        if (comma == std::wstring_view::npos)
            break;
        start = comma + 1;
    }
    return zones;
}

CConfigureServerList::CConfigureServerList(Vollum::Diagnostics::Logger* logger, const String& fileName)
    : m_logger(logger), m_file(logger, L"CConfigureServerList", L"srvlistf2.txt", fileName)
{
}

ServerEntry CConfigureServerList::ReadServer(const String& section, std::int32_t id)
{
    ServerEntry server;
    server.id = id;
    server.name = m_file.LoadString(section, L"name", L"");
    server.zones = ParseZoneIds(m_file.LoadString(section, L"zone", L""));
    server.status = m_file.LoadInt(section, L"status", 0);
    // LoadCount already limits the count to 0 ... kMaxDirectoryItems; keys are numbered from 1, as
    // proxy_1 ... proxy_N.
    const int proxyCount = m_file.LoadCount(section, L"proxy_count");
    for (int i = 1; i <= proxyCount; ++i)
    {
        const String value = m_file.LoadString(section, Vollum::Format(L"proxy_%d", i), L"");
        ProxyAddress proxy;
        // Empty or missing keys are skipped silently; only non-empty values that ParseProxy
        // rejects are logged at level 2.
        if (value.empty())
            continue;
        if (ParseProxy(value, proxy))
            server.proxies.push_back(proxy);
        else if (m_logger)
            m_logger->Log(2, L"CConfigureServerList::LoadConfigure Warning (1) [proxy skipped] value=%ls",
                          value.c());
    }
    const int downloadCount = m_file.LoadCount(section, L"dl_count");
    for (int i = 1; i <= downloadCount; ++i)
    {
        String value = m_file.LoadString(section, Vollum::Format(L"dl_%d", i), L"");
        if (!value.empty())
            server.downloads.push_back(std::move(value));
    }
    server.rank = m_file.LoadInt(section, L"rank", 0);
    return server;
}

int CConfigureServerList::LoadConfigure()
{
    m_list.clear();
    if (!m_file.CheckComplete())
    {
        // Logs the now empty list, so level 4 output still shows size=0.
        LogList();
        return 0;
    }
    // Ids count only the sections that are kept, and "FINISH" is matched without regard to case;
    // with sections A, FINISH, B the servers get ids 1 and 2.
    std::int32_t id = 1;
    for (const String& section : Vollum::Platform::GetProfileSectionNames(kSectionNamesBuffer, m_file.Name()))
    {
        if (Vollum::EqualsNoCase(section, L"FINISH"))
            continue;
        m_list.push_back(ReadServer(section, id));
        ++id;
    }
    LogList();
    return 1;
}

void CConfigureServerList::LogList()
{
    if (!m_logger || m_logger->level < 4)
        return;
    m_logger->Log(4, L"CConfigureServerList::LoadConfigure() Verbose (1) size=%d",
                  static_cast<int>(m_list.size()));
    for (const ServerEntry& server : m_list)
    {
        m_logger->Log(4, L"CConfigureServerList::LoadConfigure() Verbose (2) name=%ls", server.name.c());
        for (std::int32_t zone : server.zones)
            m_logger->Log(4, L"CConfigureServerList::LoadConfigure() Verbose (3) zoneid=%d", zone);
        m_logger->Log(4, L"CConfigureServerList::LoadConfigure() Verbose (4) status=%d", server.status);
        for (const ProxyAddress& proxy : server.proxies)
            m_logger->Log(4, L"CConfigureServerList::LoadConfigure() Verbose (5) proxy=%d.%d.%d.%d:%d",
                          proxy.a, proxy.b, proxy.c, proxy.d, proxy.port);
        for (const String& download : server.downloads)
            m_logger->Log(4, L"CConfigureServerList::LoadConfigure() Verbose (6) name=%ls", download.c());
        m_logger->Log(4, L"CConfigureServerList::LoadConfigure() Verbose (7) rank=%d", server.rank);
    }
}

// Linear scan returning a pointer into m_list, valid until the next LoadConfigure clears it; 0 or
// any id above the server count gives null.
const ServerEntry* CConfigureServerList::Find(std::int32_t id) const
{
    for (const ServerEntry& server : m_list)
        if (server.id == id)
            return &server;
    return nullptr;
}
