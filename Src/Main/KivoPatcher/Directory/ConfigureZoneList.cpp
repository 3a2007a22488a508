/*
 * Reads the zone names of the zone directory file into a map keyed by zone id, once DirectoryFile
 * confirms that the file is complete; each zone's server pointer list is left empty here.
 */
#include "KivoPatcher/Directory/ConfigureZoneList.h"

#include "Vollum/Diagnostics/Logger.h"

using Vollum::String;

bool ZoneEntry::HasServer(std::int32_t serverId) const
{
    // Dereferences every stored pointer, so the server list they point into must still be alive.
    for (const ServerEntry* server : servers)
        if (server->id == serverId)
            return true;
    return false;
}

CConfigureZoneList::CConfigureZoneList(Vollum::Diagnostics::Logger* logger, const String& fileName)
    : m_logger(logger), m_file(logger, L"CConfigureZoneList", L"zonelist.txt", fileName)
{
}

int CConfigureZoneList::LoadConfigure()
{
    m_zones.clear();
    const int complete = m_file.CheckComplete();
    if (complete)
    {
        const int count = m_file.LoadCount(L"ZONELIST", L"count");
        for (int i = 1; i <= count; ++i)
        {
            String name = m_file.LoadString(L"ZONELIST", Vollum::Format(L"name%d", i), L"");
            // Only non-empty names create an entry, so ids can have gaps: a count of 3 with name2
            // empty gives zones 1 and 3.
            if (!name.empty())
                m_zones[i].name = std::move(name);
        }
    }
    if (m_logger && m_logger->level >= 4)
    {
        m_logger->Log(4, L"CConfigureZoneList::LoadConfigure() Verbose (1) size=%d",
                      static_cast<int>(m_zones.size()));
        for (const auto& [id, zone] : m_zones)
            m_logger->Log(4, L"CConfigureZoneList::LoadConfigure() Verbose (2) zoneId=%d, name=%ls", id,
                          zone.name.c());
    }
    return complete;
}

const ZoneEntry* CConfigureZoneList::Find(std::int32_t id) const
{
    const auto found = m_zones.find(id);
    return found == m_zones.end() ? nullptr : &found->second;
}

// Non-const overload, through which a caller can fill a zone's server list.
ZoneEntry* CConfigureZoneList::Find(std::int32_t id)
{
    const auto found = m_zones.find(id);
    return found == m_zones.end() ? nullptr : &found->second;
}
