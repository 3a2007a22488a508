#include "KivoPatcher/Directory/ConfigureZoneList.h"

#include "Vollum/Diagnostics/Logger.h"
#include "Vollum/Platform/Profile.h"

using Vollum::String;

namespace
{
constexpr std::size_t kStringBuffer = 260;
}

bool ZoneEntry::HasServer(std::int32_t serverId) const
{
    for (const ServerEntry* server : servers)
        if (server->id == serverId)
            return true;
    return false;
}

CConfigureZoneList::CConfigureZoneList(Vollum::Diagnostics::Logger* logger, const String& fileName)
    : m_logger(logger), m_fileName(fileName)
{
}

int CConfigureZoneList::LoadConfigureInt(const String& section, const String& key, int defaultValue)
{
    const int value = Vollum::Platform::GetProfileInt(section, key, defaultValue, m_fileName);
    if (m_logger)
        m_logger->Log(4, L"CConfigureZoneList::LoadConfigureInt() Verbose [load] %ls=%d", key.c(), value);
    return value;
}

String CConfigureZoneList::LoadConfigureString(const String& section, const String& key,
                                               const String& defaultValue)
{
    String value = Vollum::Platform::GetProfileString(section, key, defaultValue, kStringBuffer, m_fileName);
    if (m_logger)
        m_logger->Log(4, L"CConfigureZoneList::LoadConfigureString() Verbose [load] %ls=%ls", key.c(),
                      value.c());
    return value;
}

int CConfigureZoneList::CheckFileValid()
{
    if (LoadConfigureInt(L"FINISH", L"FINISH", 0) == 0)
    {
        if (m_logger)
            m_logger->Log(
                2, L"CConfigureZoneList::CheckFileValid Warning : zonelist.txt is not valid, program exit");
        return 0;
    }
    return 1;
}

int CConfigureZoneList::LoadConfigure()
{
    m_zones.clear();
    const int complete = CheckFileValid();
    if (complete)
    {
        const int count = LoadConfigureInt(L"ZONELIST", L"count", 0);
        for (int i = 1; i <= count; ++i)
        {
            String name = LoadConfigureString(L"ZONELIST", Vollum::Format(L"name%d", i), L"");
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

ZoneEntry* CConfigureZoneList::Find(std::int32_t id)
{
    const auto found = m_zones.find(id);
    return found == m_zones.end() ? nullptr : &found->second;
}
