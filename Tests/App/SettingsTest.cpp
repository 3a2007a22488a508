// Settings: the reads of CConfigureApp, the remembered server and the proxy list for the game client.
#include "AppFixture.h"

#include "KivoPatcher/Directory/ConfigureServerList.h"
#include "KivoPatcher/Directory/ConfigureZoneList.h"
#include "KivoPatcher/Directory/ServerDirectory.h"
#include "KivoPatcher/Net/Download.h"
#include "Vollum/Platform/Profile.h"

#include <map>

namespace
{
using Vollum::Platform::GetProfileString;

class SettingsTest : public AppFixture
{
protected:
    std::string Ip(const wchar_t* key)
    {
        // Cleared so the read sees what the app has just written.
        Vollum::Platform::ClearProfileCache();
        // A buffer of 260 keeps at most 259 characters, as the long server name test shows.
        return Utf8(GetProfileString(L"Client", key, L"<none>", 260, L"Config/ipconfig.ini"));
    }
};

struct CrcCase
{
    const char* patchIni;
    std::uint32_t version;
    std::uint32_t crc;
};

TEST_F(SettingsTest, VersionAndChecksumReads)
{
    // Section and key names match in any letter case, the hex checksum accepts either case, a
    // missing or non-hex checksum reads 0, trailing text after digits is dropped (9x gives 9), and
    // an empty file gives version 0.
    const CrcCase cases[] = {
        {"[APP]\npatcherversion=5\nversioncrc=1a2b3c4d\n", 5, 0x1a2b3c4d},
        {"[APP]\npatcherversion=5\nversioncrc=1A2B3C4D\n", 5, 0x1a2b3c4d},
        {"[APP]\npatcherversion=5\n", 5, 0},
        {"[APP]\npatcherversion=5\nversioncrc=zz\n", 5, 0},
        {"[app]\nPATCHERVERSION=9x\nVersionCrc=ffffffff\n", 9, 0xffffffff},
        {"", 0, 0},
    };
    for (const CrcCase& c : cases)
    {
        Write("Config/patch.ini", c.patchIni);
        CConfigureApp settings;
        // ReadVersion gives 1 exactly when a nonzero version was read.
        EXPECT_EQ(settings.ReadVersion(), c.version != 0 ? 1 : 0) << c.patchIni;
        EXPECT_EQ(settings.PatcherVersion(), c.version) << c.patchIni;
        EXPECT_EQ(settings.VersionCRC(), c.crc) << c.patchIni;
    }
}

TEST_F(SettingsTest, LoadConfigureReadsEveryKeyAndLogsIt)
{
    // 300 characters, longer than the 260-character buffer, so the read keeps the first 259.
    const std::string longName(300, 'n');
    Write("Config/patch.ini", "[APP]\npatcherversion=3\nversioncrc=10\n");
    Write("Config/patchsav.ini",
          "[APP]\nlastservername=" + longName + "\nlastzonename=Zone A\nlastmodifieddate=today\n");
    // Replaces the fixture's patchcfg.ini, so the start programs come from this text.
    Write("Config/patchcfg.ini",
          "[APP]\nstartgame=g\nstartpatcher=p\nstartrestart=r\ndebug_ui=2\ndebug_exportblock=1\n");
    std::vector<std::pair<int, std::string>> lines;
    CConfigureApp settings;
    // The sink receives the level and text of each line LoadConfigure logs, in the order it reads
    // the keys.
    settings.SetLogSink([&](int level, const Vollum::String& line)
                        { lines.emplace_back(level, Utf8(line)); });
    EXPECT_EQ(settings.LoadConfigure(), 1);

    EXPECT_EQ(Utf8(settings.LastServerName()), longName.substr(0, 259));
    EXPECT_EQ(Utf8(settings.LastZoneName()), "Zone A");
    EXPECT_EQ(Utf8(settings.LastModifiedDate()), "today");
    EXPECT_EQ(Utf8(settings.StartGame()), "g");
    EXPECT_EQ(Utf8(settings.StartPatcher()), "p");
    EXPECT_EQ(Utf8(settings.StartRestart()), "r");
    EXPECT_EQ(settings.DebugUi(), 2);
    EXPECT_EQ(settings.DebugExportBlock(), 1);

    // The lines follow the read order: version and checksum from patch.ini, the three patchsav.ini
    // strings, then the patchcfg.ini strings and integers. Only the checksum line is level 3, and
    // it shows the value as written (10).
    const std::vector<std::pair<int, std::string>> expected = {
        {4, "CConfigureApp::LoadConfigureInt() Verbose [load] patcherversion=3"},
        {3, "CConfigureApp::LoadConfigureCRC Info (1) [load] out=10, family=APP variable=versioncrc"},
        {4, "CConfigureApp::LoadConfigureString() Verbose [load] lastservername=" + longName.substr(0, 259)},
        {4, "CConfigureApp::LoadConfigureString() Verbose [load] lastzonename=Zone A"},
        {4, "CConfigureApp::LoadConfigureString() Verbose [load] lastmodifieddate=today"},
        {4, "CConfigureApp::LoadConfigureString() Verbose [load] startgame=g"},
        {4, "CConfigureApp::LoadConfigureString() Verbose [load] startpatcher=p"},
        {4, "CConfigureApp::LoadConfigureString() Verbose [load] startrestart=r"},
        {4, "CConfigureApp::LoadConfigureInt() Verbose [load] debug_ui=2"},
        {4, "CConfigureApp::LoadConfigureInt() Verbose [load] debug_exportblock=1"},
    };
    EXPECT_EQ(lines, expected);
}

TEST_F(SettingsTest, TransferStallLimitComesFromPatchcfgWithinItsBounds)
{
    // Limits of 2 and 3600 are kept, key case does not matter, and 0, -5, 3601, an overflowing
    // number or text all fall back to kDefaultTransferStallSeconds.
    const struct
    {
        const char* line;
        int limit;
    } cases[] = {
        {"", kDefaultTransferStallSeconds},
        {"transfer_stall_seconds=2\n", 2},
        {"TRANSFER_STALL_SECONDS=3600\n", 3600},
        {"transfer_stall_seconds=0\n", kDefaultTransferStallSeconds},
        {"transfer_stall_seconds=-5\n", kDefaultTransferStallSeconds},
        {"transfer_stall_seconds=3601\n", kDefaultTransferStallSeconds},
        {"transfer_stall_seconds=99999999999999999999\n", kDefaultTransferStallSeconds},
        {"transfer_stall_seconds=soon\n", kDefaultTransferStallSeconds},
    };
    for (const auto& c : cases)
    {
        Write("Config/patchcfg.ini", std::string("[APP]\nstartgame=g\n") + c.line);
        // Set to 7, which no case expects, so each result shows the app constructor set the limit.
        SetTransferStallLimit(7);
        CKivoPatcherApp app(Options());
        EXPECT_EQ(TransferStallLimit(), c.limit) << c.line;
    }
    // Restores the process-wide default so later tests start from it.
    SetTransferStallLimit(kDefaultTransferStallSeconds);
}

TEST_F(SettingsTest, DownloadCapComesFromPatchcfg)
{
    // k multiplies by 1024 and M by 1048576 (2M gives 2097152); 10 becomes kMinimumRateCap; a
    // missing, zero, non-numeric or negative value gives 0, no cap.
    const struct
    {
        const char* line;
        std::int64_t cap;
    } cases[] = {
        {"", 0},
        {"MaxDownloadRate=2M\n", 2 << 20},
        {"maxdownloadrate=500k\n", 500 << 10},
        {"MaxDownloadRate=100000\n", 100000},
        {"MaxDownloadRate=10\n", kMinimumRateCap},
        {"MaxDownloadRate=0\n", 0},
        {"MaxDownloadRate=fast\n", 0},
        {"MaxDownloadRate=-1M\n", 0},
    };
    for (const auto& c : cases)
    {
        Write("Config/patchcfg.ini", std::string("[APP]\nstartgame=g\n") + c.line);
        // Same sentinel approach as the stall limit: 12345 is never expected.
        SetDownloadRateLimit(12345);
        CKivoPatcherApp app(Options());
        EXPECT_EQ(DownloadRateLimit(), c.cap) << c.line;
    }
    // Back to 0, the value a patchcfg.ini without the key gives.
    SetDownloadRateLimit(0);
}

TEST_F(SettingsTest, SaveLastServerNeedsAnIdAndBothNames)
{
    struct Case
    {
        int id;
        const wchar_t* server;
        const wchar_t* zone;
        int result;
    };
    // An id of 0 or an empty name returns 0 and writes none of the three keys; a full set writes
    // all three; lastmodifieddate keeps its value in every case.
    const Case cases[] = {
        {0, L"S", L"Z", 0}, {4, L"", L"Z", 0}, {4, L"S", L"", 0}, {4, L"Server 4", L"Zone 1", 1}};
    for (const Case& c : cases)
    {
        Write("Config/patchsav.ini", "[APP]\nlastmodifieddate=keep\n");
        CConfigureApp settings;
        EXPECT_EQ(settings.SaveLastServer(c.id, c.server, c.zone), c.result);
        // Cleared before reading back what SaveLastServer wrote.
        Vollum::Platform::ClearProfileCache();
        auto read = [](const wchar_t* key)
        { return Utf8(GetProfileString(L"APP", key, L"<none>", 260, L"Config/patchsav.ini")); };
        EXPECT_EQ(read(L"lastservername"), c.result ? "Server 4" : "<none>");
        EXPECT_EQ(read(L"lastzonename"), c.result ? "Zone 1" : "<none>");
        EXPECT_EQ(read(L"lastserverid"), c.result ? "4" : "<none>");
        EXPECT_EQ(read(L"lastmodifieddate"), "keep");
    }
}

struct ProxyCase
{
    const char* name;
    const char* oldIni;
    bool chosen; // a server with one proxy 10.0.0.7:7001 is chosen
    std::map<std::wstring, std::string> expected;
};

// Test names and failure reports show the case by its name.
void PrintTo(const ProxyCase& c, std::ostream* out)
{
    *out << c.name;
}

class ProxyListTest : public SettingsTest, public ::testing::WithParamInterface<ProxyCase>
{
};

TEST_P(ProxyListTest, OldListClearedUpToTheFirstZeroPortThenNewListWritten)
{
    const ProxyCase& c = GetParam();
    Write("Config/patch.ini", "[APP]\npatcherversion=1\n");
    // nullptr means there is no ipconfig.ini before the save.
    if (c.oldIni != nullptr)
        Write("Config/ipconfig.ini", c.oldIni);
    CKivoPatcherApp app(Options());
    ClientServerChoice choice;
    choice.id = 3;
    choice.serverName = L"Server 3";
    choice.zoneName = L"Zone 1";
    // The proxy is given as four address bytes and a port.
    choice.proxies.push_back({10, 0, 0, 7, 7001});
    // Without a choice the old list is still cleared, but no proxy is written and lastserverid is
    // not saved.
    app.SaveClientSettings(c.chosen ? &choice : nullptr);

    for (const auto& [key, value] : c.expected)
        EXPECT_EQ(Ip(key.c_str()), value) << Utf8(Vollum::String(key.c_str()));
    Vollum::Platform::ClearProfileCache();
    EXPECT_EQ(Utf8(GetProfileString(L"APP", L"lastserverid", L"<none>", 260, L"Config/patchsav.ini")),
              c.chosen ? "3" : "<none>");
}

// threeOldOneNew: the new proxy takes slot 1, slots 2 and 3 are zeroed and slot 4 is never made.
// clearingStopsAtZeroPort: slot 1 is zeroed, slot 2 already has port 0 so clearing stops and slot
// 3 keeps its values. The differing key letter cases show keys match without regard to case.
INSTANTIATE_TEST_SUITE_P(
    Proxies, ProxyListTest,
    ::testing::Values(ProxyCase{"threeOldOneNew",
                                "[Client]\nProxyIP1=1.1.1.1\nproxyPort1=11\nProxyIP2=2.2.2.2\nproxyPort2=22\n"
                                "ProxyIP3=3.3.3.3\nproxyPort3=33\n",
                                true,
                                {{L"ProxyIP1", "10.0.0.7"},
                                 {L"ProxyPort1", "7001"},
                                 {L"ProxyIP2", "0.0.0.0"},
                                 {L"ProxyPort2", "0"},
                                 {L"ProxyIP3", "0.0.0.0"},
                                 {L"ProxyPort3", "0"},
                                 {L"ProxyIP4", "<none>"}}},
                      ProxyCase{"clearingStopsAtZeroPort",
                                "[Client]\nProxyIP1=1.1.1.1\nProxyPort1=11\nProxyIP2=2.2.2.2\nProxyPort2=0\n"
                                "ProxyIP3=3.3.3.3\nProxyPort3=33\n",
                                false,
                                {{L"ProxyIP1", "0.0.0.0"},
                                 {L"ProxyPort1", "0"},
                                 {L"ProxyIP2", "2.2.2.2"},
                                 {L"ProxyPort2", "0"},
                                 {L"ProxyIP3", "3.3.3.3"},
                                 {L"ProxyPort3", "33"}}},
                      ProxyCase{"noServerChosen",
                                "[Client]\nProxyIP1=1.1.1.1\nProxyPort1=11\n",
                                false,
                                {{L"ProxyIP1", "0.0.0.0"}, {L"ProxyPort1", "0"}, {L"ProxyIP2", "<none>"}}},
                      ProxyCase{
                          "noOldFile", nullptr, true, {{L"ProxyIP1", "10.0.0.7"}, {L"proxyPort1", "7001"}}}),
    [](const auto& info) { return std::string(info.param.name); });
} // namespace

namespace
{
TEST_F(SettingsTest, ChosenServerComesFromTheDirectory)
{
    Write("Config/patch.ini", "[APP]\npatcherversion=1\n");
    Write("Config/ipconfig.ini", "[Client]\nProxyIP1=1.1.1.1\nProxyPort1=5\n");
    // S1 lists two proxies, the second without a port; S2 lists none.
    Write("patch/srvlistf2.txt", "[S1]\nname=Alpha\nzone=1\nproxy_count=2\nproxy_1=10.1.2.3:7000\n"
                                 "proxy_2=10.1.2.4\n[S2]\nname=Beta\nzone=1\n[FINISH]\nFINISH=1\n");
    Write("patch/zonelist.txt", "[ZONELIST]\ncount=1\nname1=Zone One\n[FINISH]\nFINISH=1\n");
    CKivoPatcherApp app(Options());
    auto servers = std::make_shared<CConfigureServerList>();
    auto zones = std::make_shared<CConfigureZoneList>();
    ASSERT_EQ(servers->LoadConfigure(), 1);
    ASSERT_EQ(zones->LoadConfigure(), 1);
    // Set directly, so FindClientServerChoice looks up these lists.
    app.m_configureServerList = servers;
    app.m_configureZoneList = zones;
    SetSelectedZone(app.m_selectedZone, *zones->Find(1));

    ClientServerChoice choice;
    // -1 and an id missing from the list, 9, both find no choice.
    app.m_selectedServer = -1;
    EXPECT_FALSE(app.FindClientServerChoice(choice));
    app.m_selectedServer = 9;
    EXPECT_FALSE(app.FindClientServerChoice(choice));

    app.m_selectedServer = 1;
    app.SaveClientSettings();
    EXPECT_EQ(Ip(L"ProxyIP1"), "10.1.2.3");
    EXPECT_EQ(Ip(L"proxyPort1"), "7000");
    EXPECT_EQ(Ip(L"ProxyIP2"), "10.1.2.4");
    // The proxy written without a port is saved with port 9000.
    EXPECT_EQ(Ip(L"proxyPort2"), "9000");
    auto saved = [](const wchar_t* key)
    { return Utf8(GetProfileString(L"APP", key, L"<none>", 260, L"Config/patchsav.ini")); };
    EXPECT_EQ(saved(L"lastservername"), "Alpha");
    EXPECT_EQ(saved(L"lastzonename"), "Zone One");
    EXPECT_EQ(saved(L"lastserverid"), "1");
}
} // namespace
