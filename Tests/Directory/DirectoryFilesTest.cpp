// The three directory files: completion marks, section order, keys, proxies, zones and version lines,
// and hostile files that must end in an empty reader, never a crash.
#include "KivoPatcher/Directory/ConfigureServerList.h"
#include "KivoPatcher/Directory/ConfigureVersion.h"
#include "KivoPatcher/Directory/ConfigureZoneList.h"
#include "Support/ParamText.h"
#include "Support/TempFolder.h"
#include "Vollum/Diagnostics/Logger.h"

#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <sstream>
#include <string>

using Vollum::String;

using KivoTest::TempFolder;

namespace
{
// --- Values inside a server section --------------------------------------------------------------

struct ProxyCase
{
    // One proxy text, whether ParseProxy accepts it, and the address it must produce.
    const wchar_t* text;
    bool valid;
    ProxyAddress proxy;
};

// Test names and failure reports show the case by its text.
void PrintTo(const ProxyCase& c, std::ostream* out)
{
    *out << KivoTest::ParamText(c.text);
}

// A missing or empty port gives 9000, each address part keeps its low byte (300 becomes 44, -1
// becomes 255), a port keeps its low 16 bits (70000 - 65536 = 4464), a fifth part is ignored,
// non-numeric parts read as 0, and fewer than four parts are refused.
const ProxyCase kProxies[] = {
    {L"10.0.0.1:7000", true, {10, 0, 0, 1, 7000}},
    {L"10.0.0.2", true, {10, 0, 0, 2, 9000}},
    {L"300.1.2.3", true, {44, 1, 2, 3, 9000}},
    {L"1.2.3.4:70000", true, {1, 2, 3, 4, 4464}},
    {L"-1.2.3.4:", true, {255, 2, 3, 4, 9000}},
    {L"1.2.3.4.5:80", true, {1, 2, 3, 4, 80}},
    {L"a.b.c.d", true, {0, 0, 0, 0, 9000}},
    {L"1.2.3", false, {}},
    {L"1.2.3:80", false, {}},
    {L"localhost:9000", false, {}},
    {L"", false, {}},
};

class ProxyTest : public testing::TestWithParam<ProxyCase>
{
};

TEST_P(ProxyTest, ReadsFourPartsAndPort)
{
    const ProxyCase& c = GetParam();
    // The output starts as all sevens, so a refused text is shown to leave it untouched.
    ProxyAddress proxy{7, 7, 7, 7, 7};
    ASSERT_EQ(ParseProxy(c.text, proxy), c.valid);
    if (c.valid)
        EXPECT_EQ(proxy, c.proxy);
    else
        EXPECT_EQ(proxy, (ProxyAddress{7, 7, 7, 7, 7}));
}

INSTANTIATE_TEST_SUITE_P(Values, ProxyTest, testing::ValuesIn(kProxies));

TEST(ZoneIds, DropZerosKeepOrderAndRepeats)
{
    // Zero ids are dropped while order and repeats stay; leading spaces are skipped, 2a keeps its
    // 2, x gives nothing, negatives stay, and a number too large for int32 becomes 2147483647.
    const struct
    {
        const wchar_t* text;
        std::vector<std::int32_t> ids;
    } cases[] = {
        {L"3,0,5,3", {3, 5, 3}},
        {L"", {}},
        {L"7", {7}},
        {L",,1,,", {1}},
        {L" 4, x,-2,2a", {4, -2, 2}},
        {L"0,0", {}},
        {L"99999999999", {2147483647}},
    };
    for (const auto& c : cases)
    {
        const auto ids = ParseZoneIds(c.text);
        EXPECT_EQ(std::vector<std::int32_t>(ids.begin(), ids.end()), c.ids) << Vollum::ToUtf8(c.text);
    }
}

// --- Whole files ---------------------------------------------------------------------------------

class DirectoryFilesTest : public testing::Test
{
protected:
    String Write(const std::string& name, const std::string& bytes) { return m_folder.Write(name, bytes); }
    // One folder per test, removed with its files when the test ends.
    TempFolder m_folder;
};

TEST_F(DirectoryFilesTest, ServersAreNumberedBySectionOrderWhereverFinishStands)
{
    // The completion section may stand first or last, its name may be lower case, and FINISH=2 is
    // accepted as well as 1; server ids come from section order, not from the S1 and S2 names.
    const char* const files[] = {
        "[S1]\nname=Alpha\nzone=3,0,5,3\nstatus=1\nrank=4\n[S2]\nname=Beta\n[FINISH]\nFINISH=1\n",
        "[FINISH]\nFINISH=1\n[S1]\nname=Alpha\nzone=3,0,5,3\nstatus=1\nrank=4\n[S2]\nname=Beta\n",
        "[finish]\nFINISH=2\n[S1]\nname=Alpha\nzone=3,0,5,3\nstatus=1\nrank=4\n[S2]\nname=Beta\n",
    };
    for (const char* file : files)
    {
        CConfigureServerList reader(nullptr, Write("srvlistf2.txt", file));
        ASSERT_EQ(reader.LoadConfigure(), 1) << file;
        const auto& list = reader.GetList();
        ASSERT_EQ(list.size(), 2u) << file;
        EXPECT_EQ(list[0].id, 1);
        EXPECT_EQ(list[0].name, String(L"Alpha"));
        EXPECT_EQ(std::vector<std::int32_t>(list[0].zones.begin(), list[0].zones.end()),
                  (std::vector<std::int32_t>{3, 5, 3}));
        EXPECT_EQ(list[0].status, 1);
        EXPECT_EQ(list[0].rank, 4);
        EXPECT_EQ(list[0].zoneId, 0);
        EXPECT_EQ(list[1].id, 2);
        EXPECT_EQ(list[1].name, String(L"Beta"));
        EXPECT_TRUE(list[1].zones.empty());
        // A section without status gives 0.
        EXPECT_EQ(list[1].status, 0);
        // Find returns a pointer into the list for ids 1 and 2 and null for an unknown id.
        EXPECT_EQ(reader.Find(2), &list[1]);
        EXPECT_EQ(reader.Find(3), nullptr);
    }
}

TEST_F(DirectoryFilesTest, ProxiesAndDownloadsSkipEmptyAndMalformedValues)
{
    // proxy_count=5 reads proxy_1 to proxy_5 only: empty proxy_3 and malformed proxy_4 are skipped
    // and proxy_6 is never read; dl_count=3 likewise skips empty dl_2 and never reads dl_4.
    CConfigureServerList reader(nullptr, Write("srvlistf2.txt", "[S]\nproxy_count=5\nproxy_1=10.0.0.1:7000\n"
                                                                "proxy_2=10.0.0.2\nproxy_3=\nproxy_4=1.2.3\n"
                                                                "proxy_5=300.1.2.3\nproxy_6=9.9.9.9\n"
                                                                "dl_count=3\ndl_1=http://h/a/f\ndl_2=\n"
                                                                "dl_3=ftp://h/b/f\ndl_4=http://extra/x/y\n"
                                                                "[FINISH]\nFINISH=1\n"));
    ASSERT_EQ(reader.LoadConfigure(), 1);
    const ServerEntry& server = reader.GetList().at(0);
    const std::vector<ProxyAddress> proxies(server.proxies.begin(), server.proxies.end());
    EXPECT_EQ(proxies,
              (std::vector<ProxyAddress>{{10, 0, 0, 1, 7000}, {10, 0, 0, 2, 9000}, {44, 1, 2, 3, 9000}}));
    ASSERT_EQ(server.downloads.size(), 2u);
    EXPECT_EQ(server.downloads[0], String(L"http://h/a/f"));
    EXPECT_EQ(server.downloads[1], String(L"ftp://h/b/f"));
}

TEST_F(DirectoryFilesTest, EveryReaderRefusesAFileWithoutItsCompletionMark)
{
    // Incomplete in each way the readers must catch: no completion section, a zero, non-numeric or
    // misnamed mark, a cut-off section header, an empty file and bytes that are not text.
    const char* const bodies[] = {
        "[S1]\nname=A\n[ZONELIST]\ncount=1\nname1=Z\n[VERSION]\n1=1\n",
        "[S1]\nname=A\n[ZONELIST]\ncount=1\nname1=Z\n[VERSION]\n1=1\n[FINISH]\nFINISH=0\n",
        "[S1]\nname=A\n[ZONELIST]\ncount=1\nname1=Z\n[VERSION]\n1=1\n[FINISH]\nFINISH=x\n",
        "[S1]\nname=A\n[ZONELIST]\ncount=1\nname1=Z\n[VERSION]\n1=1\n[FINISH]\nfinished=1\n",
        "[S1]\nname=A\n[ZONELIST]\ncount=1\nname1=Z\n[VERSION]\n1=1\n[FINI",
        "",
        "\xff\xfe\x00\xd8garbage\x80\x81\n[\n=\n]]]\n",
    };
    for (const char* body : bodies)
    {
        const String path = Write("file.txt", body);
        CConfigureServerList servers(nullptr, path);
        CConfigureZoneList zones(nullptr, path);
        CConfigureVersion versions(nullptr, path);
        EXPECT_EQ(servers.LoadConfigure(), 0) << body;
        EXPECT_EQ(zones.LoadConfigure(), 0) << body;
        EXPECT_EQ(versions.LoadConfigure(), 0) << body;
        EXPECT_TRUE(servers.GetList().empty());
        EXPECT_EQ(zones.Count(), 0u);
        EXPECT_TRUE(versions.GetMajors().empty());
        EXPECT_TRUE(versions.GetSuffixes().empty());
    }
    // A file that does not exist is refused in the same way.
    CConfigureServerList missing(nullptr, m_folder.Path("missing.txt"));
    EXPECT_EQ(missing.LoadConfigure(), 0);
}

TEST_F(DirectoryFilesTest, ReloadingAnIncompleteFileEmptiesTheReader)
{
    const String path = Write("srvlistf2.txt", "[S]\nname=A\n[FINISH]\nFINISH=1\n");
    CConfigureServerList reader(nullptr, path);
    ASSERT_EQ(reader.LoadConfigure(), 1);
    ASSERT_EQ(reader.GetList().size(), 1u);
    // A different size makes the profile cache read the file again.
    Write("srvlistf2.txt", "[S]\nname=A\n[FINISH]\nFINISH=0\n\n");
    // A failed reload clears the list loaded before instead of keeping it.
    EXPECT_EQ(reader.LoadConfigure(), 0);
    EXPECT_TRUE(reader.GetList().empty());
}

TEST_F(DirectoryFilesTest, OversizedValuesAreCutAndLongSectionListsEndAtTheBuffer)
{
    std::string file = "[FINISH]\nFINISH=1\n";
    // The 300-character name and the 260-character zone text both exceed the 259 characters a
    // value keeps.
    file += "[First]\nname=" + std::string(300, 'n') + "\nzone=" + std::string(258, '0') + "12\n";
    // 1000 sections of 10-character names: about 11000 characters of names, beyond the 8192 read.
    for (int i = 0; i < 1000; ++i)
    {
        char section[32];
        // Names run from Server0000 to Server0999, ten characters each and eleven with the
        // terminator.
        std::snprintf(section, sizeof section, "[Server%04d]\nname=x\n", i);
        file += section;
    }
    CConfigureServerList reader(nullptr, Write("srvlistf2.txt", file));
    ASSERT_EQ(reader.LoadConfigure(), 1);
    const auto& list = reader.GetList();
    EXPECT_EQ(list.at(0).name.size(), 259u);
    // The zone text is cut at 259 characters, so "12" loses its last digit.
    EXPECT_EQ(std::vector<std::int32_t>(list.at(0).zones.begin(), list.at(0).zones.end()),
              (std::vector<std::int32_t>{1}));
    // Only the names that fit in 8192 characters (each with its terminator) are seen.
    EXPECT_GT(list.size(), 700u);
    // 1 + 8192 / 11 = 745: the First section plus at most 744 eleven-character names.
    EXPECT_LT(list.size(), 1u + 8192u / 11u);
}

TEST_F(DirectoryFilesTest, ZonesComeFromNonEmptyNamesUpToCount)
{
    // count=3 reads name1 to name3: empty name2 adds no zone and name4 is never read; zone ids are
    // the key numbers, so West is zone 3 and there is no zone 2.
    CConfigureZoneList reader(nullptr,
                              Write("zonelist.txt", "[ZONELIST]\ncount=3\nname1=East\nname2=\n"
                                                    "name3=West\nname4=Beyond\n[FINISH]\nFINISH=1\n"));
    ASSERT_EQ(reader.LoadConfigure(), 1);
    ASSERT_EQ(reader.Count(), 2u);
    ASSERT_NE(reader.Find(1), nullptr);
    EXPECT_EQ(reader.Find(1)->name, String(L"East"));
    EXPECT_EQ(reader.Find(2), nullptr);
    EXPECT_EQ(reader.Find(3)->name, String(L"West"));
    EXPECT_EQ(reader.Find(4), nullptr);
    // The zone file lists no servers, so each zone starts with an empty server list.
    EXPECT_TRUE(reader.Find(1)->servers.empty());
}

// A damaged count must not make the reader look up billions of keys (before the cap, 2147483647 kept
// the directory worker busy for an hour): every count is cut to kMaxDirectoryItems, so the item at
// that position is still read and the one after it never is.
TEST_F(DirectoryFilesTest, DamagedCountsAreCutToTheDirectoryItemLimit)
{
    static_assert(kMaxDirectoryItems == 1024, "the file below places items around the limit");
    // Items sit at 1, 1024 and 1025: any count from 1024 up, including 99999999999, reads two;
    // 1023 and 1 read only item 1; zero, empty, negative counts and 4294967295 read none.
    const struct
    {
        const char* count;
        std::size_t items; // read from the items at 1, 1024 and 1025
    } cases[] = {
        {"2147483647", 2}, {"4294967295", 0}, {"99999999999", 2}, {"-2147483648", 0}, {"-5", 0}, {"1025", 2},
        {"1024", 2},       {"1023", 1},       {"1", 1},           {"0", 0},           {"", 0},
    };
    for (const auto& c : cases)
    {
        const std::string count = c.count;
        CConfigureServerList servers(
            nullptr, Write("srvlistf2.txt", "[S]\nname=A\nproxy_count=" + count +
                                                "\nproxy_1=1.1.1.1\nproxy_1024=2.2.2.2\nproxy_1025=3.3.3.3\n"
                                                "dl_count=" +
                                                count +
                                                "\ndl_1=http://h/a/1\ndl_1024=http://h/a/2\n"
                                                "dl_1025=http://h/a/3\n[FINISH]\nFINISH=1\n"));
        ASSERT_EQ(servers.LoadConfigure(), 1) << c.count;
        const ServerEntry& server = servers.GetList().at(0);
        EXPECT_EQ(server.proxies.size(), c.items) << c.count;
        EXPECT_EQ(server.downloads.size(), c.items) << c.count;
        if (c.items == 2)
        {
            // proxy_1024 has no port, so it gets 9000.
            EXPECT_EQ(server.proxies[1], (ProxyAddress{2, 2, 2, 2, 9000})) << c.count;
            EXPECT_EQ(server.downloads[1], String(L"http://h/a/2")) << c.count;
        }

        CConfigureZoneList zones(nullptr, Write("zonelist.txt", "[ZONELIST]\ncount=" + count +
                                                                    "\nname1=East\nname1024=West\n"
                                                                    "name1025=Beyond\n[FINISH]\nFINISH=1\n"));
        ASSERT_EQ(zones.LoadConfigure(), 1) << c.count;
        EXPECT_EQ(zones.Count(), c.items) << c.count;
        // Zone 1025 lies beyond every count once capped, so it is never found.
        EXPECT_EQ(zones.Find(1025), nullptr) << c.count;
        if (c.items == 2)
        {
            EXPECT_NE(zones.Find(1024), nullptr) << c.count;
        }
    }
}

TEST_F(DirectoryFilesTest, VersionNamesKeepTheFirstLineOfANumber)
{
    CConfigureVersion reader(
        nullptr, Write("fileversion.txt", "[VERSION]\n1=1\n100=2\n5=A\n5=B\n0=zero\n-3=neg\nnoequals\n"
                                          "7= spaced text\n[SUFFIX]\n1=b\n200=" +
                                              std::string(70, 's') + "\n[FINISH]\nFINISH=1\n"));
    ASSERT_EQ(reader.LoadConfigure(), 1);
    // GetMajor takes the entry with the largest key not above the version, comparing keys as
    // unsigned: 4 gives key 1, 37 gives key 7, 105 gives key 100, and -3 is 0xfffffffd so only
    // that version reaches it; of two lines for 5 the first wins, the leading space of 7 is kept,
    // and version 0 gives an empty name with number 0.
    const struct
    {
        std::uint32_t version;
        const wchar_t* major;
        std::int32_t number;
    } cases[] = {
        {0, L"", 0},
        {1, L"1", 1},
        {4, L"1", 1},
        {5, L"A", 5},
        {6, L"A", 5},
        {7, L" spaced text", 7},
        {37, L" spaced text", 7},
        {100, L"2", 100},
        {105, L"2", 100},
        {0xfffffffdu, L"neg", -3},
    };
    for (const auto& c : cases)
    {
        // number starts at -99 so each case shows it was written.
        std::int32_t number = -99;
        EXPECT_EQ(reader.GetMajor(c.version, &number), String(c.major)) << c.version;
        EXPECT_EQ(number, c.number) << c.version;
    }
    // Suffixes use the same lookup: 105 falls back to key 1, and 0 has no key at or below it.
    EXPECT_EQ(reader.GetSuffix(105), String(L"b"));
    EXPECT_EQ(reader.GetSuffix(0), String(L""));
    // A line longer than 63 characters is cut: "200=" and 59 letters.
    EXPECT_EQ(reader.GetSuffix(200), String(59, L's'));
}

TEST_F(DirectoryFilesTest, VerboseLinesNameTheReaderAndTheKey)
{
    // The log goes into the test folder; the inner block ends the logger and the readers before
    // the file is read.
    const String log = m_folder.Path("reader.log");
    {
        Vollum::Diagnostics::Logger logger(L"DirectoryTest");
        ASSERT_TRUE(logger.Open(log, false, false, false, 4));
        CConfigureServerList servers(&logger,
                                     Write("srvlistf2.txt", "[S]\nname=A\nproxy_count=1\nproxy_1=1.2.3.4\n"
                                                            "[FINISH]\nFINISH=1\n"));
        // This zone file has no completion section, so its reader logs the not-valid warning and
        // size=0.
        CConfigureZoneList zones(&logger, Write("zonelist.txt", "[ZONELIST]\ncount=1\nname1=Z\n"));
        CConfigureVersion versions(&logger, Write("fileversion.txt", "[VERSION]\n1=1\n[FINISH]\nFINISH=1\n"));
        servers.LoadConfigure();
        zones.LoadConfigure();
        versions.LoadConfigure();
    }
    std::ifstream in(Vollum::ToUtf8(log));
    std::stringstream text;
    text << in.rdbuf();
    // Each expected line must appear somewhere in the log; the order between lines is not checked.
    for (const char* line :
         {"CConfigureServerList::LoadConfigureInt() Verbose [load] FINISH=1\n",
          "CConfigureServerList::LoadConfigureString() Verbose [load] name=A\n",
          "CConfigureServerList::LoadConfigure() Verbose (1) size=1\n",
          "CConfigureServerList::LoadConfigure() Verbose (5) proxy=1.2.3.4:9000\n",
          "CConfigureServerList::LoadConfigure() Verbose (7) rank=0\n",
          "CConfigureZoneList::LoadConfigureInt() Verbose [load] FINISH=0\n",
          "CConfigureZoneList::CheckFileValid Warning : zonelist.txt is not valid, program exit\n",
          "CConfigureZoneList::LoadConfigure() Verbose (1) size=0\n",
          "CConfigureVersion::LoadConfigure() Verbose (2) version=1 major=1\n",
          "CConfigureVersion::LoadConfigure() Verbose (3) suffix size=0\n"})
        EXPECT_NE(text.str().find(line), std::string::npos) << line;
}
} // namespace
