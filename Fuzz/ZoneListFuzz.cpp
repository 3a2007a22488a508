// The zone list, patch/zonelist.txt from the tracker: the zone names up to the zone count.
#include "FuzzSupport.h"
#include "KivoPatcher/Directory/ConfigureZoneList.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CConfigureZoneList zones(nullptr, KivoFuzz::WriteInput("zonelist.txt", data, size));
    const int complete = zones.LoadConfigure();
    KIVO_FUZZ_CHECK(complete == 0 || complete == 1);
    KIVO_FUZZ_CHECK(zones.Count() <= static_cast<std::size_t>(kMaxDirectoryItems));
    for (const auto& [id, zone] : zones.GetZones())
    {
        KIVO_FUZZ_CHECK(id >= 1 && id <= kMaxDirectoryItems);
        KIVO_FUZZ_CHECK(!zone.name.empty() && zone.name.size() < 260);
        KIVO_FUZZ_CHECK(zones.Find(id) == &zone);
    }
    return 0;
}
