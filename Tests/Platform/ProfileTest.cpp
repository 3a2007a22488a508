// Profile files: lookups, numbers, names, sections, atomic writes, the cache, and hostile files.
#include "Vollum/Platform/Profile.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace Vollum;
using namespace Vollum::Platform;

using KivoTest::TempFolder;

namespace
{

// Builds the bytes of a UTF-16 file: a byte-order mark in the chosen order, then each character as
// 16-bit units. A character at or above 0x10000 becomes a surrogate pair; for example, U+1F600
// gives 0xF600 after subtracting 0x10000, so it is written as 0xD83D (0xD800 + 0x3D) and then
// 0xDE00 (0xDC00 + 0x200).
std::string Utf16(std::wstring_view text, bool bigEndian)
{
    // FE FF marks big-endian and FF FE marks little-endian, so the mark alone tells the reader
    // which byte order follows.
    std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (wchar_t wc : text)
    {
        // The surrogate branch below only runs where wchar_t can hold a whole code point above
        // 0xFFFF.
        auto c = static_cast<std::uint32_t>(wc);
        // Writes one 16-bit unit as two bytes, high byte first for big-endian and low byte first
        // otherwise.
        auto put = [&](std::uint32_t u)
        {
            char hi = static_cast<char>(u >> 8);
            char lo = static_cast<char>(u & 0xFF);
            out.push_back(bigEndian ? hi : lo);
            out.push_back(bigEndian ? lo : hi);
        };
        // The upper 10 bits of (c - 0x10000) go into the high surrogate and the lower 10 bits into
        // the low one.
        if (c >= 0x10000)
        {
            put(0xD800 + ((c - 0x10000) >> 10));
            put(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
        else
            put(c);
    }
    return out;
}

// One lookup case: raw file bytes, the section and key asked for, the buffer size in characters,
// and the string the lookup should return.
struct StringCase
{
    const char* name;
    std::string bytes;
    const wchar_t* section;
    const wchar_t* key;
    // The count includes room for the terminator, so a buffer of 4 holds three characters, and 1
    // or 0 holds none.
    std::size_t buffer;
    const wchar_t* expected; // the default is always "dflt"
};

// Test names and failure reports show the case by its name.
void PrintTo(const StringCase& c, std::ostream* out)
{
    *out << c.name;
}

const std::vector<StringCase>& StringCases()
{
    // Several cases pin down duplicate handling. Among repeated keys in a section, the first one
    // wins. Among repeated sections, only the first is searched: a key that appears only in a
    // later same-named section is not found. A header with no closing bracket takes the rest of
    // its line as the name.
    static const std::vector<StringCase> cases = {
        {"Plain", "[Main]\nName=Kivo\n", L"Main", L"Name", 260, L"Kivo"},
        {"NamesIgnoreCase", "[mAiN]\nnAmE=Kivo\n", L"MAIN", L"name", 260, L"Kivo"},
        {"BlanksAroundNames", "  [  Main  ]  \n \t Name \t=  Kivo  Kivo \t\n", L" Main ", L"Name ", 260,
         L"Kivo  Kivo"},
        {"FirstKeyWins", "[Main]\nName=one\nNAME=two\n", L"Main", L"name", 260, L"one"},
        {"FirstSectionWins", "[Main]\nName=one\n[MAIN]\nName=two\n", L"Main", L"Name", 260, L"one"},
        {"KeyOnlyInLaterSameSection", "[Main]\nA=1\n[main]\nName=two\n", L"Main", L"Name", 260, L"dflt"},
        {"MissingKey", "[Main]\nOther=1\n", L"Main", L"Name", 260, L"dflt"},
        {"MissingSection", "[Other]\nName=1\n", L"Main", L"Name", 260, L"dflt"},
        {"KeyInOtherSection", "[Main]\n[Other]\nName=1\n", L"Main", L"Name", 260, L"dflt"},
        {"EmptyValueIsPresent", "[Main]\nName=\n", L"Main", L"Name", 260, L""},
        {"ValueKeepsLaterEquals", "[Main]\nName=a=b\n", L"Main", L"Name", 260, L"a=b"},
        {"CutToBufferMinusOne", "[Main]\nName=abcdef\n", L"Main", L"Name", 4, L"abc"},
        {"BufferOfOneGivesEmpty", "[Main]\nName=abcdef\n", L"Main", L"Name", 1, L""},
        {"BufferOfZeroGivesEmpty", "[Main]\nName=abcdef\n", L"Main", L"Name", 0, L""},
        {"DefaultIsCutToo", "[Main]\n", L"Main", L"Name", 3, L"df"},
        {"CrLfLineEnds", "[Main]\r\nA=1\r\nName=Kivo\r\n", L"Main", L"Name", 260, L"Kivo"},
        {"CrLineEnds", "[Main]\rA=1\rName=Kivo\r", L"Main", L"Name", 260, L"Kivo"},
        {"NoFinalLineEnd", "[Main]\nName=Kivo", L"Main", L"Name", 260, L"Kivo"},
        {"LinesBeforeFirstSectionAreNoEntries", "Name=loose\n[Main]\n", L"Main", L"Name", 260, L"dflt"},
        {"CommentLineIsNoEntry", "[Main]\n;Name=hidden\n", L"Main", L"Name", 260, L"dflt"},
        {"HeaderWithoutBracketUsesRestOfLine", "[Main\nName=Kivo\n", L"Main", L"Name", 260, L"Kivo"},
        {"TextAfterHeaderIgnored", "[Main] ; note\nName=Kivo\n", L"Main", L"Name", 260, L"Kivo"},
        {"LineWithoutEqualsIsNoKey", "[Main]\nName\n", L"Main", L"Name", 260, L"dflt"},
        {"Utf8Bom", "\xEF\xBB\xBF[Main]\nName=\xE8\xA8\xAD\xE5\xAE\x9A\n", L"Main", L"Name", 260,
         L"\u8A2D\u5B9A"},
        {"Utf8BomBeforeHeaderOnly", "\xEF\xBB\xBF[Main]\nName=x\n", L"Main", L"Name", 260, L"x"},
        {"Utf16Le", Utf16(L"[Main]\r\nName=\u8A2D\u5B9A \U0001F600\r\n", false), L"Main", L"Name", 260,
         L"\u8A2D\u5B9A \U0001F600"},
        {"Utf16Be", Utf16(L"[\u8A2D]\nName=v\n", true), L"\u8A2D", L"NAME", 260, L"v"},
        {"Utf16OddTrailingByte", Utf16(L"[Main]\nName=v\n", false) + "\x41", L"Main", L"Name", 260, L"v"},
        {"Utf16LoneSurrogate",
         Utf16(L"[Main]\nName=a", false) + std::string("\x00\xD8", 2) + Utf16(L"b", false).substr(2), L"Main",
         L"Name", 260, L"a\uFFFDb"},
        {"InvalidUtf8BecomesReplacement", "[Main]\nName=a\xFF\xC3(b\xE8\xA8\n", L"Main", L"Name", 260,
         L"a\uFFFD\uFFFD(b\uFFFD\uFFFD"},
        {"OverlongUtf8Refused", "[Main]\nName=\xC0\xAF\n", L"Main", L"Name", 260, L"\uFFFD\uFFFD"},
        {"EmptyFile", "", L"Main", L"Name", 260, L"dflt"},
        {"OnlyBom", "\xFF\xFE", L"Main", L"Name", 260, L"dflt"},
    };
    // The vector is a function-local static, so the Utf16 calls run once; ValuesIn then copies the
    // cases into the suite.
    return cases;
}

// The fixture gives each case its own temporary folder, which is removed once the case ends.
class ProfileString : public ::testing::TestWithParam<StringCase>
{
protected:
    TempFolder m_folder;
};

TEST_P(ProfileString, ReadsTheValueOrTheDefault)
{
    const StringCase& c = GetParam();
    String file = m_folder.Write("test.ini", c.bytes);
    // Every case asks for "dflt" as the default, so a result of "dflt" means the key was not
    // found, and "" means it was present but empty.
    EXPECT_EQ(GetProfileString(c.section, c.key, L"dflt", c.buffer, file), String(c.expected));
}

INSTANTIATE_TEST_SUITE_P(Cases, ProfileString, ::testing::ValuesIn(StringCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ProfileStringNul, NulInsideValueIsKept)
{
    TempFolder folder;
    // The length of 15 keeps the embedded zero and stops before the final line end, so the value
    // runs to the end of the file.
    String file = folder.Write("nul.ini", std::string("[Main]\nName=a\0b\n", 15));
    // The length of 3 puts the NUL inside the expected string, so the comparison sees all three
    // characters.
    EXPECT_EQ(GetProfileString(L"Main", L"Name", L"", 260, file), String(std::wstring_view(L"a\0b", 3)));
}

struct IntCase
{
    const char* name;
    const char* value; // nullptr: the key is missing
    int expected;      // the default is 77
};

// Test names and failure reports show the case by its name.
void PrintTo(const IntCase& c, std::ostream* out)
{
    *out << c.name;
}

class ProfileInt : public ::testing::TestWithParam<IntCase>
{
};

// The lookup spells the section and key in a different case from the file, so every case also
// checks that names ignore case.
TEST_P(ProfileInt, ReadsLeadingDigits)
{
    const IntCase& c = GetParam();
    TempFolder folder;
    std::string text = "[Main]\n";
    // Leaving out the key line is how a missing key is tested, as opposed to a key with an empty
    // value.
    if (c.value != nullptr)
        text += std::string("Count=") + c.value + "\n";
    String file = folder.Write("int.ini", text);
    EXPECT_EQ(GetProfileInt(L"main", L"COUNT", 77, file), c.expected);
}

// An empty or blank value gives the default, while a value with no leading digits gives 0. Digits
// past 32 bits wrap around, so 4294967295 reads as -1.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileInt,
    ::testing::Values(IntCase{"Plain", "42", 42}, IntCase{"Negative", "-7", -7}, IntCase{"PlusSign", "+5", 5},
                      IntCase{"TrailingText", "12abc", 12}, IntCase{"NoDigitsReadsZero", "abc", 0},
                      IntCase{"SignOnlyReadsZero", "-", 0}, IntCase{"BlankAfterSignReadsZero", "- 5", 0},
                      IntCase{"HexPrefixIsNotHex", "0x10", 0}, IntCase{"BlanksTrimmed", "  33  ", 33},
                      IntCase{"EmptyGivesDefault", "", 77}, IntCase{"BlankGivesDefault", "   ", 77},
                      IntCase{"MissingGivesDefault", nullptr, 77}, IntCase{"WrapsTo32Bits", "4294967295", -1},
                      IntCase{"LargestInt", "2147483647", 2147483647},
                      IntCase{"LeadingZeros", "00000012", 12}, IntCase{"DecimalPointStops", "3.9", 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProfileFile, MissingFileGivesDefaults)
{
    TempFolder folder;
    // Path only forms the name; no file is created.
    String file = folder.Path("absent.ini");
    EXPECT_EQ(GetProfileInt(L"A", L"B", 9, file), 9);
    EXPECT_EQ(GetProfileString(L"A", L"B", L"d", 260, file), String(L"d"));
    EXPECT_TRUE(GetProfileSection(L"A", 1024, file).empty());
    EXPECT_TRUE(GetProfileSectionNames(1024, file).empty());
    // An empty file name also gives the default.
    EXPECT_EQ(GetProfileString(L"A", L"B", L"d", 260, L""), String(L"d"));
    // A folder is no profile file.
    EXPECT_EQ(GetProfileInt(L"A", L"B", 9, folder.Path()), 9);
}

struct HexCase
{
    const wchar_t* text;
    std::uint32_t expected;
};

// The cases show what the parser accepts: leading blanks, an optional sign, an optional 0x prefix,
// and reading that stops at the first character that is not a hex digit. Only the low 32 bits are
// kept, so the nine digits of "123456789" lose their top digit, and "-1" becomes 0xffffffff.
TEST(ProfileHex, FollowsTheHexConversion)
{
    const HexCase cases[] = {
        {L"1a2B", 0x1a2b},
        {L"352441C2", 0x352441C2},
        {L"0x1F", 0x1f},
        {L"0XfF", 0xff},
        {L"", 0},
        {L"zz", 0},
        {L"  ff", 0xff},
        {L"\tA", 0xA},
        {L"ffffffff", 0xffffffff},
        {L"123456789", 0x23456789},
        {L"-1", 0xffffffff},
        {L"+10", 0x10},
        {L"0x", 0},
        {L"0xg", 0},
        {L"12 34", 0x12},
        {L"7fg", 0x7f},
        {L"-", 0},
        {L"- 1", 0},
        {L"\uFFFD1", 0},
    };
    // The case text is printed with each failure so the failing input can be identified.
    for (const HexCase& c : cases)
        EXPECT_EQ(ParseHex(c.text), c.expected) << ToUtf8(c.text);
}

TEST(ProfileNames, ComeInFileOrderOnceEach)
{
    TempFolder folder;
    // The line "x=1" comes before any section and is ignored. [b] and [A] repeat [B] and [a] when
    // case is ignored, so they are dropped and the first spelling is kept. "[ C ]" is trimmed to
    // "C".
    String file = folder.Write("n.ini", "x=1\n[B]\n[a]\nk=v\n[b]\n[ C ]\n[A]\n");
    Vector<String> names = GetProfileSectionNames(8192, file);
    // ASSERT stops the test before the indexing below if the count is wrong.
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[0], String(L"B"));
    EXPECT_EQ(names[1], String(L"a"));
    EXPECT_EQ(names[2], String(L"C"));
}

TEST(ProfileNames, AreCutAtTheBuffer)
{
    // Packed as "A\0BB\0CCC\0\0": ten characters.
    TempFolder folder;
    String file = folder.Write("n.ini", "[A]\n[BB]\n[CCC]\n");
    // A name counts only if it, its terminator and the closing terminator all fit. For example, a
    // buffer of 9 holds "A\0BB\0" (5 characters), but "CCC\0" would need 9 plus 1 for the closing
    // terminator, so only 2 names fit. A buffer of 2 cannot hold "A\0" plus the closing
    // terminator, so no names fit.
    const std::pair<std::size_t, std::size_t> cases[] = {{100, 3}, {10, 3}, {9, 2}, {6, 2},
                                                         {5, 1},   {3, 1},  {2, 0}, {0, 0}};
    for (auto [buffer, count] : cases)
        EXPECT_EQ(GetProfileSectionNames(buffer, file).size(), count) << buffer;
}

TEST(ProfileSection, GivesTheLinesAsTheyStand)
{
    TempFolder folder;
    String file = folder.Write(
        "s.ini", "[VERSION]\n  1 = One  \n;comment\n\nplain\n2=Two\n[version]\n3=Three\n[Next]\n4=4\n");
    // Blanks around a line are trimmed but blanks inside it stay. Comment lines and empty lines
    // are dropped, a line without '=' is kept, and "3=Three" is missing because only the first
    // [VERSION]/[version] section is read.
    Vector<String> lines = GetProfileSection(L"Version", 1024, file);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], String(L"1 = One"));
    EXPECT_EQ(lines[1], String(L"plain"));
    EXPECT_EQ(lines[2], String(L"2=Two"));
    EXPECT_TRUE(GetProfileSection(L"Missing", 1024, file).empty());
    // "1 = One\0plain\0" is 14 characters; one more for the closing terminator.
    EXPECT_EQ(GetProfileSection(L"Version", 15, file).size(), 2u);
    // With 14 characters, "1 = One\0plain\0" leaves no room for the closing terminator, so only
    // the first line fits.
    EXPECT_EQ(GetProfileSection(L"Version", 14, file).size(), 1u);
}

class ProfileWrite : public ::testing::Test
{
protected:
    TempFolder m_folder;
};

// A missing file is created as UTF-8 without a byte-order mark and with "\n" line ends. A new key
// is added at the end of its section, and a new section at the end of the file.
TEST_F(ProfileWrite, CreatesFileSectionAndKey)
{
    String file = m_folder.Path("new.ini");
    ASSERT_TRUE(WriteProfileString(L"Main", L"Name", L"Kivo", file));
    EXPECT_EQ(m_folder.Read("new.ini"), "[Main]\nName=Kivo\n");
    ASSERT_TRUE(WriteProfileString(L"Main", L"Zone", L"2", file));
    ASSERT_TRUE(WriteProfileString(L"Other", L"X", L"\u8A2D", file));
    EXPECT_EQ(m_folder.Read("new.ini"), "[Main]\nName=Kivo\nZone=2\n[Other]\nX=\xE8\xA8\xAD\n");
    EXPECT_EQ(GetProfileString(L"other", L"x", L"", 260, file), String(L"\u8A2D"));
}

TEST_F(ProfileWrite, ReplacesTheFirstValueAndKeepsTheRest)
{
    String file = m_folder.Write(
        "w.ini", "; head\r\n[A]\r\nk=1\r\n[Main]\r\n  NAME = old \r\nname=dup\r\nz=9\r\n\r\n[B]\r\nq=1\r\n");
    EXPECT_EQ(GetProfileString(L"Main", L"Name", L"", 260, file), String(L"old"));
    // The first matching key line is rewritten as "Name=new", spelled as the caller gave it and
    // without the old blanks. The duplicate "name=dup" line, the comment, the other sections and
    // the CRLF line ends stay as they were.
    ASSERT_TRUE(WriteProfileString(L"main", L"Name", L"new", file));
    EXPECT_EQ(m_folder.Read("w.ini"),
              "; head\r\n[A]\r\nk=1\r\n[Main]\r\nName=new\r\nname=dup\r\nz=9\r\n\r\n[B]\r\nq=1\r\n");
    EXPECT_EQ(GetProfileString(L"Main", L"Name", L"", 260, file), String(L"new"));
    // The new key goes after the section's last entry and before the blank line that separates it
    // from [B].
    ASSERT_TRUE(WriteProfileString(L"Main", L"Added", L"1", file));
    EXPECT_EQ(
        m_folder.Read("w.ini"),
        "; head\r\n[A]\r\nk=1\r\n[Main]\r\nName=new\r\nname=dup\r\nz=9\r\nAdded=1\r\n\r\n[B]\r\nq=1\r\n");
}

TEST_F(ProfileWrite, KeepsUtf16Encoding)
{
    String file = m_folder.Write("u.ini", Utf16(L"[Main]\r\nName=a\r\n", false));
    // The file stays little-endian UTF-16 with its byte-order mark, and the new character is
    // written as a surrogate pair.
    ASSERT_TRUE(WriteProfileString(L"Main", L"Name", L"\U0001F600", file));
    EXPECT_EQ(m_folder.Read("u.ini"), Utf16(L"[Main]\r\nName=\U0001F600\r\n", false));
    EXPECT_EQ(GetProfileString(L"Main", L"Name", L"", 260, file), String(L"\U0001F600"));
}

TEST_F(ProfileWrite, RefusesWhatWouldBreakTheFile)
{
    String file = m_folder.Write("r.ini", "[Main]\nName=a\n");
    const struct
    {
        const wchar_t* section;
        const wchar_t* key;
        const wchar_t* value;
    } cases[] = {
        {L"", L"k", L"v"},        {L"Main", L"", L"v"},     {L"Ma]in", L"k", L"v"},  {L"Main", L"k=x", L"v"},
        {L"Main", L"k", L"a\nb"}, {L"Main", L"k", L"a\rb"}, {L"Ma\nin", L"k", L"v"}, {L"Main", L";k", L"v"},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(WriteProfileString(c.section, c.key, c.value, file)) << ToUtf8(c.key);
    // After all the refusals the file is byte-for-byte unchanged.
    EXPECT_EQ(m_folder.Read("r.ini"), "[Main]\nName=a\n");
    // A write into a folder that does not exist fails rather than creating the folder, and a
    // folder path cannot be written as a file.
    EXPECT_FALSE(WriteProfileString(L"Main", L"k", L"v", m_folder.Path("no/such/folder.ini")));
    EXPECT_FALSE(WriteProfileString(L"Main", L"k", L"v", m_folder.Path()));
}

TEST_F(ProfileWrite, LeavesNoTemporaryFilesAndSweepsThoseOfKilledWriters)
{
    // Writers killed before their rename left temporaries; pid 2^22+1 is above any pid Linux hands out.
    // The temporary of a live writer (this test's parent) and names of another form stay.
    const std::string parent = std::to_string(::getppid());
    for (const std::string& name : std::vector<std::string>{".t.ini.tmp4194305.0", ".t.ini.tmp" + parent + ".0",
                                                            ".t.ini.tmpx.0", ".u.ini.tmp4194305.0", "v.ini.tmp4194305.0"})
        m_folder.Write(name, "half");
    String file = m_folder.Path("t.ini");
    // Each of the five writes must finish its rename, leaving no temporary file of its own behind.
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(WriteProfileString(L"Main", L"N", std::to_wstring(i).c_str(), file));
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(m_folder.Native("")))
        names.insert(entry.path().filename().string());
    // The dead writer's temporary for u.ini is removed along with t.ini's, so the sweep covers
    // other files' temporaries in the folder. A name without the leading dot, or with a
    // non-numeric pid, is left alone.
    EXPECT_EQ(names, (std::set<std::string>{"t.ini", ".t.ini.tmp" + parent + ".0", ".t.ini.tmpx.0",
                                            "v.ini.tmp4194305.0"}));
}

TEST(ProfileCache, SeesEveryKindOfChange)
{
    TempFolder folder;
    String file = folder.Write("plan.ini", "[Main]\nv=1\n");
    EXPECT_EQ(GetProfileInt(L"Main", L"v", 0, file), 1);
    // Same size, same inode, written at once: only the bytes differ.
    folder.Write("plan.ini", "[Main]\nv=2\n");
    // Size and inode match the earlier file, so this read passes only if the cache notices that
    // the content itself changed.
    EXPECT_EQ(GetProfileInt(L"Main", L"v", 0, file), 2);
    // Deleted and fetched again.
    std::filesystem::remove(folder.Native("plan.ini"));
    // While the file is deleted the read gives the default 0, so the cache must not keep serving
    // the deleted file's value.
    EXPECT_EQ(GetProfileInt(L"Main", L"v", 0, file), 0);
    folder.Write("plan.ini", "[Main]\nv=3\n");
    EXPECT_EQ(GetProfileInt(L"Main", L"v", 0, file), 3);
    // An old file whose stamp changes with its size.
    std::filesystem::last_write_time(folder.Native("plan.ini"),
                                     std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    // Moving the stamp back by an hour without changing the bytes still reads 3; the next write
    // makes the file one byte longer.
    EXPECT_EQ(GetProfileInt(L"Main", L"v", 0, file), 3);
    folder.Write("plan.ini", "[Main]\nv=44\n");
    EXPECT_EQ(GetProfileInt(L"Main", L"v", 0, file), 44);
}

TEST(ProfileCache, ManyThreadsReadAndWrite)
{
    TempFolder folder;
    String file = folder.Write("shared.ini", "[Main]\nfixed=5\n");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&, t]
            {
                for (int i = 0; i < 50; ++i)
                {
                    // Every read, including those made while thread 0 is rewriting the file, must
                    // find the untouched key.
                    EXPECT_EQ(GetProfileInt(L"Main", L"fixed", 0, file), 5);
                    if (t == 0)
                    {
                        EXPECT_TRUE(
                            WriteProfileString(L"Main", L"counter", std::to_wstring(i).c_str(), file));
                    }
                }
            });
    for (std::thread& thread : threads)
        thread.join();
    // Only thread 0 writes, in order from 0 to 49, so the last value written is 49.
    EXPECT_EQ(GetProfileInt(L"Main", L"counter", 0, file), 49);
}

TEST(ProfileHostile, OversizedFileCountsAsMissing)
{
    TempFolder folder;
    {
        // The inner scope closes the stream, so its bytes are written before the file is resized.
        std::ofstream out(folder.Native("big.ini"), std::ios::binary);
        out << "[Main]\nv=1\n";
    }
    // 65 × 1024 × 1024 = 68157440 bytes, with zero bytes filling the space after the text; the
    // reader treats a file this large as missing.
    std::filesystem::resize_file(folder.Native("big.ini"), 65ull * 1024 * 1024);
    EXPECT_EQ(GetProfileInt(L"Main", L"v", 7, folder.Path("big.ini")), 7);
}

TEST(ProfileHostile, RandomBytesNeverCrash)
{
    TempFolder folder;
    // The fixed seed makes all 200 files the same on every run.
    std::mt19937 random(12345);
    for (int round = 0; round < 200; ++round)
    {
        // Files are 0 to 299 bytes long.
        std::string bytes(random() % 300, '\0');
        // The alphabet holds the characters that drive the parser's branches (brackets, '=', ';',
        // line ends), byte-order-mark bytes, surrogate bytes, and NUL.
        static const char kAlphabet[] = {'[',    ']',    '=',    ';',    '\r',   '\n', ' ', '\xFF', '\xFE',
                                         '\xEF', '\xBB', '\xBF', '\xD8', '\xDC', 'a',  'b', '\0'};
        for (char& b : bytes)
            b = kAlphabet[random() % sizeof(kAlphabet)];
        if (round % 3 == 0)
            bytes.insert(0, round % 2 ? "\xFF\xFE" : "\xFE\xFF");
        String file = folder.Write("h.ini", bytes);
        // The results of the reads are ignored; these calls only need to return.
        GetProfileString(L"a", L"b", L"", 260, file);
        GetProfileSectionNames(100, file);
        GetProfileSection(L"a", 100, file);
        GetProfileInt(L"a", L"b", 0, file);
        // Whatever the file held, a write must succeed and be readable right after.
        EXPECT_TRUE(WriteProfileString(L"a", L"b", L"c", file));
        EXPECT_EQ(GetProfileString(L"a", L"b", L"", 260, file), String(L"c"));
    }
}

} // namespace
