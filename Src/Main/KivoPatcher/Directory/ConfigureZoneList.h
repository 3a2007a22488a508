#pragma once
// CConfigureZoneList: the zones of the directory file "patch/zonelist.txt".
//
// Section "ZONELIST" holds count and the names name1 ... nameN; the zone of key "name<i>" has the id
// i, and an empty name means there is no such zone; a count beyond kMaxDirectoryItems is cut to it
// (DirectoryFile.h). The file counts only when its section "FINISH" holds a non-zero key "FINISH".
// LoadConfigure answers 1 for a complete file and 0 otherwise (the map is then empty). The zones'
// server lists are filled by the directory model (LinkZones). One thread at a time.
#include "KivoPatcher/Directory/ConfigureServerList.h"
#include "KivoPatcher/Directory/DirectoryFile.h"
#include "Vollum/System/ManagedAllocator.h"
#include "Vollum/System/String.h"

#include <cstdint>

// One zone: the servers that belong to it (entries of CConfigureServerList's list, which must not
// change while a zone refers to them), then its name.
struct ZoneEntry
{
    Vollum::Vector<const ServerEntry*> servers;
    Vollum::String name;

    // Whether the server with that id belongs to the zone.
    bool HasServer(std::int32_t serverId) const;
};

// Zones by id, in ascending id order.
using ZoneMap = Vollum::Map<std::int32_t, ZoneEntry>;

class CConfigureZoneList
{
public:
    // The logger may be null (nothing is logged); it must outlive the reader.
    explicit CConfigureZoneList(Vollum::Diagnostics::Logger* logger = nullptr,
                                const Vollum::String& fileName = L"patch/zonelist.txt");

    // Empties the map and loads the file. 1 when it is complete, else 0 (map empty).
    int LoadConfigure();

    // The zone with that id, or null.
    const ZoneEntry* Find(std::int32_t id) const;
    ZoneEntry* Find(std::int32_t id);
    std::size_t Count() const { return m_zones.size(); }
    const ZoneMap& GetZones() const { return m_zones; }
    ZoneMap& GetZones() { return m_zones; }

private:
    Vollum::Diagnostics::Logger* m_logger;
    DirectoryFile m_file;
    ZoneMap m_zones;
};
