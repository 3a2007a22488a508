// The CSV reader and the localization table: encodings, buffers, missing files and keys.
#include "KivoPatcher/Settings/KivoCSVTReader.h"
#include "KivoPatcher/Settings/LocalizationTable.h"
#include "KivoPatcher/Settings/UTF8File.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>

using KivoTest::TempFolder;

namespace
{
// UTF-8 byte order mark; the cases without it, or with only its first two bytes, expect an empty
// table.
const std::string kBom = "\xEF\xBB\xBF";

// One CSV file's exact bytes and the table that loading them must produce, named for the test
// list.
struct CsvCase
{
    const char* name;
    std::string bytes;
    std::map<std::string, std::wstring> expected; // every key the table must hold, and nothing else
};

// Test names and failure reports show the case by its name.
void PrintTo(const CsvCase& c, std::ostream* out)
{
    *out << c.name;
}

// An empty fixture whose only job is to carry a CsvCase as the test parameter.
class Localization : public ::testing::TestWithParam<CsvCase>
{
};

// Builds the overlong fields of the buffer cases; for example, 600 'x' is expected back cut to 511
// characters.
std::string Repeat(char c, std::size_t n)
{
    return std::string(n, c);
}
} // namespace

TEST_P(Localization, LoadsTheExpectedTable)
{
    const CsvCase& tc = GetParam();
    TempFolder folder;
    // The bytes are written unchanged into a fresh folder that is removed with the file when the
    // test ends.
    const Vollum::String path = folder.Write("localization.csv", tc.bytes);
    LocalizationTable table;
    table.Load(path);
    // Checking the size first is what catches stray keys; the lookups below would only catch
    // missing or wrong ones.
    EXPECT_EQ(table.Size(), tc.expected.size());
    // The key is streamed into the failure message so a mismatch names the record it came from.
    for (const auto& [key, text] : tc.expected)
        EXPECT_EQ(std::wstring(table.Lookup(key)), text) << key;
}

// The name lambda turns each case's name into the test name, so every name must be unique and made
// only of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, Localization,
    ::testing::Values(
        CsvCase{"Plain", kBom + "MSG_KEY,MSG_CONTENT\nA,alpha\nB,beta\n", {{"A", L"alpha"}, {"B", L"beta"}}},
        CsvCase{"NoByteOrderMark", "MSG_KEY,MSG_CONTENT\nA,alpha\n", {}},
        CsvCase{"ShorterThanMark", "\xEF\xBB", {}}, CsvCase{"EmptyFile", "", {}},
        CsvCase{"ColumnsSwappedAndExtra", kBom + "NOTE,MSG_CONTENT,MSG_KEY\nx,alpha,A\n", {{"A", L"alpha"}}},
        CsvCase{"QuotedCommaLineFeedQuote",
                kBom + "MSG_KEY,MSG_CONTENT\nA,\"x, y\ny \"\"q\"\"\"\n",
                {{"A", L"x, y\ny \"q\""}}},
        CsvCase{"CrLfLikeLf",
                kBom + "MSG_KEY,MSG_CONTENT\r\nA,alpha\r\nB,\"be\r\nta\"\r\n",
                {{"A", L"alpha"}, {"B", L"be\nta"}}},
        CsvCase{"FirstKeyWins", kBom + "MSG_KEY,MSG_CONTENT\nA,first\nA,second\n", {{"A", L"first"}}},
        CsvCase{"LastFieldWithoutLineFeedDropped",
                kBom + "MSG_KEY,MSG_CONTENT\nA,alpha\nB,beta",
                {{"A", L"alpha"}}},
        CsvCase{"CommentLines",
                kBom + "# comment, \"with\nquoted line feed\"\nMSG_KEY,MSG_CONTENT\n#x\nA,alpha\n",
                {{"A", L"alpha"}}},
        CsvCase{"UnquotedHashContinuesRecordOnNextLine",
                kBom + "MSG_KEY,MSG_CONTENT\nA,#lost, rest\nB,beta\nC,c\n",
                {{"A", L"beta"}, {"C", L"c"}}},
        CsvCase{"QuotedHashKept", kBom + "MSG_KEY,MSG_CONTENT\nA,\"#1\"\n", {{"A", L"#1"}}},
        CsvCase{"StrayQuoteSwallowsTheRest", kBom + "MSG_KEY,MSG_CONTENT\nA,al\"pha\nB,beta\n", {}},
        CsvCase{"RecordWithoutContentSkipped",
                kBom + "MSG_KEY,MSG_CONTENT\nA\nB,beta\n\nC,c\n",
                {{"B", L"beta"}, {"C", L"c"}}},
        CsvCase{"ExtraFieldsDropped", kBom + "MSG_KEY,MSG_CONTENT\nA,alpha,extra,more\n", {{"A", L"alpha"}}},
        CsvCase{"BeyondBasicPlaneKeptWhole",
                kBom + "MSG_KEY,MSG_CONTENT\nA,\xF0\x9F\x98\x80 \xE9\x80\xB2\n",
                {{"A", L"\U0001F600 \u9032"}}},
        CsvCase{"BadContinuationEndsReading",
                kBom + "MSG_KEY,MSG_CONTENT\nA,alpha\nB,b\xC3\x28x\nC,c\n",
                {{"A", L"alpha"}}},
        CsvCase{"BadLeadByteEndsReading", kBom + "MSG_KEY,MSG_CONTENT\nA,alpha\nB,\x80\n", {{"A", L"alpha"}}},
        CsvCase{"OverlongGivesReplacement", kBom + "MSG_KEY,MSG_CONTENT\nA,\xC0\xAF\n", {{"A", L"\uFFFD"}}},
        CsvCase{
            "TruncatedSequenceAtEnd", kBom + "MSG_KEY,MSG_CONTENT\nA,alpha\nB,\xE9\x80", {{"A", L"alpha"}}},
        CsvCase{"LongTextCutTo511",
                kBom + "MSG_KEY,MSG_CONTENT\nA," + Repeat('x', 600) + "\nB,b\n",
                {{"A", std::wstring(511, L'x')}, {"B", L"b"}}},
        CsvCase{"FieldBeyondBufferCutNotOverrun",
                kBom + "MSG_KEY,MSG_CONTENT\nA," + Repeat('y', 5000) + "\nB,b\n",
                {{"A", std::wstring(511, L'y')}, {"B", L"b"}}},
        CsvCase{"LongQuotedFieldStillCloses",
                kBom + "MSG_KEY,MSG_CONTENT\nA,\"" + Repeat('z', 3000) + ",\"\nB,b\n",
                {{"A", std::wstring(511, L'z')}, {"B", L"b"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Loading a path that does not exist returns false, and lookups then give empty text for both
// narrow and wide keys.
TEST(Localization, MissingFileAndUnknownKeyGiveEmptyTexts)
{
    LocalizationTable table;
    EXPECT_FALSE(table.Load(L"/nonexistent/localization.csv"));
    EXPECT_TRUE(table.Lookup("ERR_GENERAL").empty());
    EXPECT_TRUE(table.Lookup(L"ERR_GENERAL").empty());
}

// A field three buffers long must come back as kFieldUnits - 1 characters, and the reader must
// still find the next record.
TEST(Localization, ReaderCutsAFieldAtTheBufferAndKeepsReading)
{
    TempFolder folder;
    const Vollum::String path = folder.Write(
        "long.csv", kBom + "K,V\n" + "k," + Repeat('v', KivoCSVTReader::kFieldUnits * 3) + "\nk2,v2\n");
    KivoCSVTReader reader;
    ASSERT_TRUE(reader.Open(path, true));
    Vollum::String value;
    // The limit of 100000 is far above kFieldUnits, so the expected length comes from the reader's
    // buffer and not from this argument.
    ASSERT_TRUE(reader.GetField(L"V", value, 100000));
    EXPECT_EQ(value.size(), KivoCSVTReader::kFieldUnits - 1);
    // Moves to the second record, "k2,v2"; IsEnd must still be false there.
    reader.Next();
    ASSERT_FALSE(reader.IsEnd());
    ASSERT_TRUE(reader.GetField(L"V", value, 100000));
    EXPECT_EQ(value, Vollum::String(L"v2"));
    // The header holds "V", so asking for "v" must fail.
    EXPECT_FALSE(reader.GetField(L"v", value, 10)); // names are case-sensitive
}

// UTF8File takes "rt" but refuses "r", and it refuses a second Open while a file is open.
TEST(Localization, Utf8FileModes)
{
    TempFolder folder;
    const Vollum::String path = folder.Write("a.txt", kBom + "a");
    UTF8File file;
    EXPECT_FALSE(file.Open(path, "r"));
    ASSERT_TRUE(file.Open(path, "rt"));
    EXPECT_FALSE(file.Open(path, "rt")); // already open
    wchar_t ch = 0;
    // The byte order mark is consumed on open, so the first character read is 'a', and the next
    // read fails at the end of the file.
    EXPECT_TRUE(file.ReadChar(ch));
    EXPECT_EQ(ch, L'a');
    EXPECT_FALSE(file.ReadChar(ch));
}
