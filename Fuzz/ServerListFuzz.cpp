// The server list, patch/srvlistf2.txt from the tracker: every server with its zones, proxies and
// download locations, then linked to the zones of a small fixed zone list as the directory model does.
#include "FuzzSupport.h"
#include "KivoPatcher/Directory/ConfigureServerList.h"
#include "KivoPatcher/Directory/ConfigureZoneList.h"
#include "KivoPatcher/Directory/ServerDirectory.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CConfigureServerList servers(nullptr, KivoFuzz::WriteInput("srvlistf2.txt", data, size));
    const int complete = servers.LoadConfigure();
    // LoadConfigure must answer 0 or 1, and an incomplete read (0) must leave the list empty, so
    // the later checks only see whole lists.
    KIVO_FUZZ_CHECK(complete == 0 || complete == 1);
    if (!complete)
        KIVO_FUZZ_CHECK(servers.GetList().empty());
    // Ids must run 1, 2, 3 and so on in list order; the pre-increment makes the first server
    // compare with 1.
    std::int32_t id = 0;
    for (const ServerEntry& server : servers.GetList())
    {
        KIVO_FUZZ_CHECK(server.id == ++id);
        KIVO_FUZZ_CHECK(server.name.size() < 260);
        KIVO_FUZZ_CHECK(server.proxies.size() <= static_cast<std::size_t>(kMaxDirectoryItems));
        KIVO_FUZZ_CHECK(server.downloads.size() <= static_cast<std::size_t>(kMaxDirectoryItems));
        for (std::int32_t zone : server.zones)
            KIVO_FUZZ_CHECK(zone != 0);
        // Find must hand back the element of the list itself, so addresses are compared rather
        // than values.
        KIVO_FUZZ_CHECK(servers.Find(server.id) == &server);
    }

    CConfigureZoneList zones(nullptr, KivoFuzz::WriteInput("zonelist.txt",
                                                           "[ZONELIST]\ncount=3\nname1=East\nname2=West\n"
                                                           "name3=North\n[FINISH]\nFINISH=1\n"));
    // The fixed list has three zones and a FINISH section, so it must load complete.
    KIVO_FUZZ_CHECK(zones.LoadConfigure() == 1);
    LinkZones(servers.GetList(), zones.GetZones());
    // After linking, every server a zone holds must be found by that zone's HasServer through its
    // id.
    for (const auto& [zoneId, zone] : zones.GetZones())
        for (const ServerEntry* server : zone.servers)
            KIVO_FUZZ_CHECK(zone.HasServer(server->id));
    return 0;
}
