#pragma once
// CConfigureServerList: the game servers of the directory file "patch/srvlistf2.txt".
//
// Every section of the file except "FINISH" is one server; servers get the ids 1, 2, 3 ... in the
// order of their sections. A server's "proxy_count" and "dl_count" beyond kMaxDirectoryItems are cut
// to it (DirectoryFile.h). The file counts only when its section "FINISH" holds a non-zero key
// "FINISH" (a partial download lacks it). LoadConfigure answers 1 for a complete file and 0 otherwise
// (the list is then empty). Every key read is logged at level 4. The list does not change between two
// LoadConfigure calls, so references into it stay valid until the next load; one thread at a time.
#include "KivoPatcher/Directory/DirectoryFile.h"
#include "Vollum/System/ManagedAllocator.h"
#include "Vollum/System/String.h"

#include <cstdint>
#include <string_view>

namespace Vollum::Diagnostics
{
class Logger;
}

// One proxy of a server: four address bytes in the order written, then the port.
struct ProxyAddress
{
    std::uint8_t a = 0;
    std::uint8_t b = 0;
    std::uint8_t c = 0;
    std::uint8_t d = 0;
    std::uint16_t port = 0;

    bool operator==(const ProxyAddress&) const = default;
};

// One game server.
struct ServerEntry
{
    std::int32_t id = 0;                      // position among the servers of the file, from 1
    Vollum::String name;                      // shown to the player
    Vollum::Vector<std::int32_t> zones;       // zone ids, file order, repeats kept, no 0
    std::int32_t status = 0;                  // 0: unavailable
    Vollum::Vector<ProxyAddress> proxies;     // for the game client, file order
    std::int32_t rank = 0;                    // place in the ranked list; 0 keeps it out
    std::int32_t zoneId = 0;                  // set by the model (ranked list), 0 until then
    Vollum::String displayName;               // set by the model (ranked list)
    Vollum::Vector<Vollum::String> downloads; // download locations of the patch plan files
};

// The decimal integer at the start of a text: leading blanks, an optional sign, then digits (reading
// stops at the first other character; values beyond 32 bits are clamped). 0 when there are no digits.
std::int32_t ReadDecimal(std::wstring_view text);

// Reads a proxy value "a.b.c.d" or "a.b.c.d:port": each part as a decimal integer, the address parts
// kept as their low 8 bits, the port as its low 16 bits, 9000 without a port. False (proxy untouched)
// when the value does not have four dotted parts.
bool ParseProxy(const Vollum::String& text, ProxyAddress& proxy);

// The items of a comma-separated zone list read as decimal integers, in order, repeats kept; items
// that read as 0 are dropped.
Vollum::Vector<std::int32_t> ParseZoneIds(const Vollum::String& text);

class CConfigureServerList
{
public:
    // The logger may be null (nothing is logged); it must outlive the reader.
    explicit CConfigureServerList(Vollum::Diagnostics::Logger* logger = nullptr,
                                  const Vollum::String& fileName = L"patch/srvlistf2.txt");

    // Empties the list and loads the file. 1 when it is complete, else 0 (list empty).
    int LoadConfigure();

    const Vollum::Vector<ServerEntry>& GetList() const { return m_list; }
    // The server with that id, or null.
    const ServerEntry* Find(std::int32_t id) const;

private:
    ServerEntry ReadServer(const Vollum::String& section, std::int32_t id);
    void LogList();

    Vollum::Diagnostics::Logger* m_logger;
    DirectoryFile m_file;
    Vollum::Vector<ServerEntry> m_list;
};
