// The plan-file readers: defaults, ordering, hexadecimal rules, buffers and hostile files.
#include "KivoPatcher/Patch/PatchSummary.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <string>

using Vollum::String;

namespace
{

// Converts to UTF-8 so expectations can compare against narrow literals and failures print
// readable text.
std::string Utf8(const String& text)
{
    return Vollum::ToUtf8(text);
}

// Builds little-endian UTF-16 with its byte-order mark by following each ASCII byte with a zero
// byte, so "ab" becomes FF FE 61 00 62 00. Only ASCII input gives valid UTF-16.
std::string Utf16Le(const std::string& ascii)
{
    std::string bytes = "\xff\xfe";
    for (char c : ascii)
    {
        bytes += c;
        bytes += '\0';
    }
    return bytes;
}

// Expected order is descending priority, with ties kept in file order. For "5,10,5,10" the two 10s
// (indexes 1 and 3) come first, then the 5s (0 and 2), and weights lists the priorities in that
// same order.
TEST(PatchSummary, SourcesAreOrderedByPriorityKeepingFileOrderForEqualOnes)
{
    struct Case
    {
        std::string priorities; // the priority keys' values, in file order
        std::vector<int> order;
        std::vector<std::uint32_t> weights;
    };
    // Priorities are read as unsigned 32-bit values, so in the fourth case 4294967295 sorts above
    // 1 and does not count as -1.
    const Case cases[] = {
        {"5,10,5,10", {1, 3, 0, 2}, {10, 10, 5, 5}},
        {"1,2,3,4", {3, 2, 1, 0}, {4, 3, 2, 1}},
        {"7,7,7", {0, 1, 2}, {7, 7, 7}},
        {"0,4294967295,1", {1, 2, 0}, {4294967295u, 1, 0}}, // unsigned comparison
        {"3", {0}, {3}},
        // Longer lists, so that the sort merges runs rather than inserting: equal priorities still keep
        // file order.
        {"2,1,2,1,2,1,2,1,2,1,2,1,2,1,2,1,2,1,2,1",
         {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 1, 3, 5, 7, 9, 11, 13, 15, 17, 19},
         {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {"0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0",
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17},
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"3,1,2,3,1,2,3,1,2,3,1,2,3,1,2,3,1,2,3,1,2",
         {0, 3, 6, 9, 12, 15, 18, 2, 5, 8, 11, 14, 17, 20, 1, 4, 7, 10, 13, 16, 19},
         {3, 3, 3, 3, 3, 3, 3, 2, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1}},
        {"1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20",
         {19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0},
         {20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}},
        {"5,5,9,1,9,5,1,1,9,0,5,9,0,1,5,9,5,0,9,1,5",
         {2, 4, 8, 11, 15, 18, 0, 1, 5, 10, 14, 16, 20, 3, 6, 7, 13, 19, 9, 12, 17},
         {9, 9, 9, 9, 9, 9, 5, 5, 5, 5, 5, 5, 5, 1, 1, 1, 1, 1, 0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        KivoTest::TempFolder folder;
        std::string text = "[PROTOCOL]\n";
        int count = 0;
        std::size_t start = 0;
        // Splits the list on commas. When no comma is left, comma - start is huge, substr takes
        // the rest and the break ends the loop. Source n gets protocol 1, address hostn and the
        // nth priority, and count is written after all of them.
        while (start <= c.priorities.size())
        {
            std::size_t comma = c.priorities.find(',', start);
            std::string value = c.priorities.substr(start, comma - start);
            ++count;
            text += "protocol" + std::to_string(count) + "=1\nsourceip" + std::to_string(count) + "=host" +
                    std::to_string(count) + "\npriority" + std::to_string(count) + "=" + value + "\n";
            if (comma == std::string::npos)
                break;
            start = comma + 1;
        }
        text += "count=" + std::to_string(count) + "\n";
        // A fresh folder per case keeps each case from seeing another case's file.
        SummaryData data = ReadSummary(folder.Write("summary.txt", text));
        ASSERT_EQ(data.sources.size(), static_cast<std::size_t>(count)) << c.priorities;
        EXPECT_EQ(std::vector<int>(data.selectionOrder.begin(), data.selectionOrder.end()), c.order)
            << c.priorities;
        EXPECT_EQ(std::vector<std::uint32_t>(data.weights.begin(), data.weights.end()), c.weights)
            << c.priorities;
    }
}

TEST(PatchSummary, ReadsEverySourceFieldAndTheVersion)
{
    KivoTest::TempFolder folder;
    // Section and key names are matched without regard to case ([protocol], COUNT). The
    // expectations show the address trimmed of spaces, port "21x" read as its leading digits 21, a
    // missing priority2 read as 0, and the 150-character address cut to 99.
    String file = folder.Write("summary.txt", "[protocol]\nCOUNT=2\nprotocol1=2\nsourceip1= 127.0.0.3 \n"
                                              "port1=21x\npath1=pkgs/a\npriority1=3\n"
                                              "protocol2=7\nsourceip2=" +
                                                  std::string(150, 'h') +
                                                  "\n[FILESUMMARY]\nversion=12\nversionCRC=1A2b3C4d\n");
    SummaryData data = ReadSummary(file);
    ASSERT_EQ(data.sources.size(), 2u);
    EXPECT_EQ(data.sources[0].protocol, 2);
    EXPECT_EQ(Utf8(data.sources[0].sourceip), "127.0.0.3");
    EXPECT_EQ(data.sources[0].port, 21);
    EXPECT_EQ(Utf8(data.sources[0].path), "pkgs/a");
    EXPECT_EQ(data.sources[0].priority, 3u);
    EXPECT_EQ(data.sources[1].protocol, 7);
    EXPECT_EQ(data.sources[1].sourceip.size(), 99u); // buffer 100
    EXPECT_EQ(data.sources[1].priority, 0u);
    EXPECT_EQ(data.version, 12);
    EXPECT_EQ(data.versionCRC, 0x1A2B3C4Du);
}

TEST(PatchSummary, HexadecimalVersionCrcRules)
{
    struct Case
    {
        const char* text;
        std::uint32_t value;
    };
    // Invalid or empty text gives 0, and a 0x prefix and leading spaces are accepted. For the
    // ten-digit input, the expected 0x2345678F matches keeping nine digits, 12345678F, and losing
    // the leading 1 to 32-bit wraparound.
    const Case cases[] = {
        {"1A2b3C4d", 0x1A2B3C4Du},
        {"zz", 0},
        {"", 0},
        {"0x10", 0x10},
        {"12345678FF", 0x2345678Fu}, // buffer 10, wraps
        {"  ff", 0xFF},
    };
    for (const Case& c : cases)
    {
        KivoTest::TempFolder folder;
        String file = folder.Write(
            "summary.txt", std::string("[PROTOCOL]\ncount=0\n[FILESUMMARY]\nversionCRC=") + c.text + "\n");
        EXPECT_EQ(ReadSummary(file).versionCRC, c.value) << c.text;
    }
}

TEST(PatchSummary, MissingOrHostileSummaryGivesDefaultsNeverACrash)
{
    struct Case
    {
        const char* name;
        std::string bytes; // empty name: no file at all
        std::size_t sources;
        std::int32_t version;
    };
    // With no count key, 9999 sources are expected; this covers the missing file and the UTF-16
    // file, which has no PROTOCOL section. A negative count gives kMaxPatchSources. The truncated
    // header and the undecodable version= leave version at 0, while the source already read
    // survives.
    const Case cases[] = {
        {"missing file", "", 9999, 0},
        {"negative count is cut", "[PROTOCOL]\ncount=-1\n[FILESUMMARY]\nversion=3\n", kMaxPatchSources, 3},
        {"count zero", "[PROTOCOL]\ncount=0\n[FILESUMMARY]\nversion=4\n", 0, 4},
        {"truncated mid-line", "[PROTOCOL]\ncount=1\nprotocol1=1\n[FILESUMM", 1, 0},
        {"invalid UTF-8", "[PROTOCOL]\ncount=1\nsourceip1=\xff\xfe\xc3\n[FILESUMMARY]\nversion=\xff", 1, 0},
        {"UTF-16 with byte-order mark", Utf16Le("[FILESUMMARY]\nversion=9\n"), 9999, 9},
    };
    for (const Case& c : cases)
    {
        KivoTest::TempFolder folder;
        // Empty bytes stand for a missing file: only the path is built and nothing is written.
        String file = c.bytes.empty() ? folder.Path("summary.txt") : folder.Write("summary.txt", c.bytes);
        SummaryData data = ReadSummary(file);
        EXPECT_EQ(data.sources.size(), c.sources) << c.name;
        // selectionOrder is expected to match the source count in every case, even the 9999
        // default.
        EXPECT_EQ(data.selectionOrder.size(), c.sources) << c.name;
        EXPECT_EQ(data.version, c.version) << c.name;
    }
}

struct PlanFiles
{
    // folder is declared first, so it exists before the constructor body writes both files, and
    // both files last as long as the PlanFiles object.
    KivoTest::TempFolder folder;
    String summary;
    String fileList;
    PlanFiles(const std::string& summaryText, const std::string& fileListText)
    {
        summary = folder.Write("summary.txt", summaryText);
        fileList = folder.Write("filelist.txt", fileListText);
    }
};

TEST(PatchSummary, FileListTakesTheVersionsOfItsRangeInOrder)
{
    PlanFiles files("[FILESUMMARY]\npatch00000005=p5\npatch00000006=p6\npatch00000007=p7\npatch00000008=p8\n"
                    "patch00000009=p9\n",
                    "[p5]\ncrc=0000000A\nvcrc=b\nsize=100\n[p6]\ncrc=123456789\nvcrc=zz\nsize=7\n"
                    "[p7]\ncrc=1\nsize=0\n[p8]\ncrc=2\nsize=8\n[p9]\nsize=9\n");
    struct Case
    {
        std::uint32_t from;
        std::uint32_t to;
        std::vector<int> numbers;
    };
    // The range takes from inclusively and to exclusively, in number order. 5..8 yields 5 and 6,
    // because 7 has size 0 and 8 is the end. A from at or above to yields nothing. Entry 9 has no
    // crc and is still taken.
    const Case cases[] = {
        {5, 5, {}},   {5, 8, {5, 6}}, // 7 has size 0
        {8, 5, {}},   {0, 100, {5, 6, 8, 9}},
        {9, 10, {9}}, {6, 0xFFFFFFFFu, {6, 8, 9}}, // a huge range is walked over the keys present
    };
    for (const Case& c : cases)
    {
        Vollum::Vector<PatchFileEntry> plan;
        ReadFileList(c.from, c.to, files.summary, files.fileList, plan);
        std::vector<int> numbers;
        for (const PatchFileEntry& e : plan)
            numbers.push_back(e.number);
        EXPECT_EQ(numbers, c.numbers) << c.from << ".." << c.to;
    }
    Vollum::Vector<PatchFileEntry> plan;
    ReadFileList(5, 7, files.summary, files.fileList, plan);
    ASSERT_EQ(plan.size(), 2u);
    EXPECT_EQ(Utf8(plan[0].name), "p5");
    EXPECT_EQ(plan[0].crc, 0xAu);
    EXPECT_EQ(plan[0].vcrc, 0xBu);
    EXPECT_EQ(plan[0].size, 100);
    // crc keeps eight of the nine digits, while versionCRC and vcrcf keep nine and wrap; a vcrc of
    // "zz" gives 0.
    EXPECT_EQ(plan[1].crc, 0x12345678u); // nine digits cut to eight
    EXPECT_EQ(plan[1].vcrc, 0u);
}

TEST(PatchSummary, FileListAppendsToWhatThePlanHolds)
{
    PlanFiles files("[FILESUMMARY]\npatch00000001=one\n", "[one]\nsize=1\n");
    // The plan starts with one default entry, and ReadFileList appends after it without clearing
    // it.
    Vollum::Vector<PatchFileEntry> plan(1);
    ReadFileList(1, 2, files.summary, files.fileList, plan);
    ASSERT_EQ(plan.size(), 2u);
    EXPECT_EQ(Utf8(plan[1].name), "one");
}

TEST(PatchSummary, PackageKeyHasEightDigits)
{
    // The number is zero-padded to eight digits, and a longer number is written in full.
    EXPECT_EQ(Utf8(PackageKey(5)), "patch00000005");
    EXPECT_EQ(Utf8(PackageKey(123456789)), "patch123456789");
}

TEST(PatchSummary, RevertListSkipsFinishAndOrdersByName)
{
    KivoTest::TempFolder folder;
    // FINISH sections are skipped in any letter case. [B] has the same name as [b] when case is
    // ignored, so only the first, [b], is kept, under its own spelling. Iteration order then puts
    // Bz before a and b, uppercase before lowercase.
    String file =
        folder.Write("revertlst.txt", "[fInIsH]\n[b]\nfrom=13\nto=12\nvcrcf=AA\nvcrct=bb\n"
                                      "[Bz]\nfrom=1\n[B]\nfrom=2\n[a]\nto=x\nvcrcf=123456789AB\n[FINISH]\n");
    RevertMap map = ReadRevertList(file);
    std::vector<std::string> names;
    for (const auto& [name, entry] : map)
        names.push_back(Utf8(name));
    EXPECT_EQ(names, (std::vector<std::string>{"Bz", "a", "b"}));
    EXPECT_EQ(map.at(L"b").from, 13); // the first section of a name wins, whatever its case
    EXPECT_EQ(map.at(L"b").to, 12);
    EXPECT_EQ(map.at(L"b").vcrcf, 0xAAu);
    EXPECT_EQ(map.at(L"b").vcrct, 0xBBu);
    // A non-numeric to gives 0. The eleven-digit vcrcf keeps nine digits, 123456789, which wraps
    // to 0x23456789.
    EXPECT_EQ(map.at(L"a").to, 0);
    EXPECT_EQ(map.at(L"a").vcrcf, 0x23456789u); // buffer 10, wraps
}

TEST(PatchSummary, RevertListOfEmptyMissingOrDamagedFileIsEmptyOrPartial)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        std::size_t entries;
    };
    // An unterminated last header still counts as a section, which gives two entries. The junk
    // case builds its string with an explicit length so that the leading NUL is kept, and it
    // yields no entry.
    const Case cases[] = {
        {"missing", "", 0},
        {"only FINISH", "[FINISH]\n", 0},
        {"truncated header", "[x]\nfrom=1\n[unterminated", 2},
        {"binary junk before any section", std::string("\0\x01\xff[\x80]\n", 7), 0},
    };
    for (const Case& c : cases)
    {
        KivoTest::TempFolder folder;
        String file = c.bytes.empty() ? folder.Path("revertlst.txt") : folder.Write("revertlst.txt", c.bytes);
        EXPECT_EQ(ReadRevertList(file).size(), c.entries) << c.name;
    }
}

} // namespace
