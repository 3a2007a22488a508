// The version table record file: missing, hostile and uncreatable files, records (first of a key counts).
#include "Common/GDXFile.h"
#include "Support/TempFolder.h"
#include "Vollum/Diagnostics/Logger.h"
#include "Vollum/System/Exception.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Vollum;

using KivoTest::TempFolder;

namespace
{

// Gives the four bytes of v, least significant first; Word(20), for example, is 0x14 followed by
// three zero bytes.
std::string Word(std::uint32_t v)
{
    return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                       static_cast<char>((v >> 16) & 0xFF), static_cast<char>(v >> 24)};
}

// A 20-byte header: four magic bytes, then the words 1, 20, the record count and 0.
std::string Header(std::uint32_t count, const char* magic = ".GDX")
{
    return std::string(magic, 4) + Word(1) + Word(20) + Word(count) + Word(0);
}

// One 16-byte record, with the revert target in the first word and the key in the second.
std::string Record(std::uint32_t target, std::uint32_t key, std::uint32_t second, std::uint32_t third = 0)
{
    return Word(target) + Word(key) + Word(second) + Word(third);
}

class GDXFile : public ::testing::Test
{
protected:
    TempFolder m_folder;
};

TEST_F(GDXFile, MissingFileBecomesAnEmptyTable)
{
    CGDXFile table;
    String path = m_folder.Path("VersionTable.GDX");
    // A missing file is not a failure: Open creates it with a 20 byte header and no records, as
    // the next check reads back.
    ASSERT_TRUE(table.Open(path));
    EXPECT_EQ(m_folder.Read("VersionTable.GDX"),
              std::string("\x2E\x47\x44\x58\x01\0\0\0\x14\0\0\0\0\0\0\0\0\0\0\0", 20));
    EXPECT_EQ(table.GetRecordCount(), 0u);
    // Keys not in the table read as 0.
    EXPECT_EQ(table.GetRevertTarget(0), 0u);
    EXPECT_EQ(table.GetRevertTarget(7), 0u);
    EXPECT_EQ(table.GetFileName(), path);
}

TEST_F(GDXFile, LoadsRecordsFirstKeyWins)
{
    // The magic is not checked.
    String path = m_folder.Write("t.gdx", Header(4, "XXXX") + Record(5, 7, 70) + Record(6, 7, 71) +
                                              Record(3, 0xFFFFFFFF, 9) + Record(1, 2, 3, 4));
    CGDXFile table;
    ASSERT_TRUE(table.Open(path));
    // Key 7 is stored twice, and the first record, with target 5 and second value 70, is the one
    // looked up. Key 8 is absent and reads as 0.
    const struct
    {
        std::uint32_t key;
        std::uint32_t target;
        std::uint32_t second;
    } cases[] = {{7, 5, 70}, {0xFFFFFFFF, 3, 9}, {2, 1, 3}, {8, 0, 0}, {0, 0, 0}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(table.GetRevertTarget(c.key), c.target) << c.key;
        EXPECT_EQ(table.GetSecondValue(c.key), c.second) << c.key;
    }
    // Four records were stored, but two share key 7, so three keys count.
    EXPECT_EQ(table.GetRecordCount(), 3u);
    table.Close();
    // Close empties the table and forgets the name, and after that Open may be called again.
    EXPECT_EQ(table.GetRevertTarget(7), 0u);
    EXPECT_TRUE(table.GetFileName().empty());
    ASSERT_TRUE(table.Open(path)); // open again after Close
}

TEST_F(GDXFile, RefusesFilesThatCannotHoldTheirRecords)
{
    // Each file is too short for the count in its header. OneRecordShort holds 32 of the 48 bytes
    // that three records need, and CutRecord holds 15 of 16. In CountJustBeyond, 0x10000000
    // records of 16 bytes make exactly 2^32 bytes, which is 0 in 32-bit arithmetic. A size check
    // that wrapped around would therefore find the 64 bytes present enough.
    const struct
    {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"Empty", ""},
        {"ShortHeader", Header(0).substr(0, 12)},
        {"CountWithoutRecords", Header(1)},
        {"OneRecordShort", Header(3) + Record(1, 1, 1) + Record(2, 2, 2)},
        {"CutRecord", Header(1) + Record(1, 1, 1).substr(0, 15)},
        {"AbsurdCount", Header(0xFFFFFFFF) + Record(1, 1, 1)},
        {"CountJustBeyond", Header(0x10000000) + std::string(64, '\x01')},
    };
    for (const auto& c : cases)
    {
        String path = m_folder.Write("bad.gdx", c.bytes);
        CGDXFile table;
        EXPECT_FALSE(table.Open(path)) << c.name;
        EXPECT_EQ(table.GetRevertTarget(1), 0u) << c.name;
        EXPECT_EQ(table.GetRecordCount(), 0u) << c.name;
        EXPECT_TRUE(table.GetFileName().empty()) << c.name;
        EXPECT_EQ(m_folder.Read("bad.gdx"), c.bytes) << c.name; // never rewritten
    }
    // A folder in place of the file cannot be read either.
    CGDXFile table;
    EXPECT_FALSE(table.Open(m_folder.Path()));
}

TEST_F(GDXFile, ChecksNameAndSecondOpen)
{
    String path = m_folder.Path("t.gdx");
    // A null name, and a second Open on a table that already holds a name, each fail a check that
    // throws. The statement and location say which check failed.
    const struct
    {
        bool openFirst;
        const wchar_t* name;
        const wchar_t* statement;
        int line;
    } cases[] = {
        {false, nullptr, L"filename", 23},
        {true, path.c_str(), L"m_filename.IsEmpty()", 26},
    };
    for (const auto& c : cases)
    {
        CGDXFile table;
        if (c.openFirst)
        {
            ASSERT_TRUE(table.Open(path));
        }
        try
        {
            table.Open(c.name);
            // Reaching this line means Open returned instead of throwing.
            ADD_FAILURE();
        }
        catch (const Diagnostics::TraceException& e)
        {
            EXPECT_EQ(e.GetCode(), System::EC_ENSURE_INVALID);
            EXPECT_EQ(e.GetStatement(), String(c.statement));
            EXPECT_EQ(e.GetLocation(), Format(L"Src/Main/Common/GDXFile (%d) : ", c.line));
        }
    }
}

TEST_F(GDXFile, LogsWhenTheFileCannotBeCreated)
{
    Diagnostics::Logger logger(L"GDXTest");
    ASSERT_TRUE(logger.Open(m_folder.Path("gdx.log"), false, false, false, 1));
    // The table writes its errors to this logger, and the test reads the logger's file back.
    CGDXFile table(&logger);
    String path = m_folder.Path("no/such/folder/t.gdx");
    // The missing folders make the file impossible to create, and that failure is logged together
    // with the path.
    EXPECT_FALSE(table.Open(path));
    EXPECT_NE(m_folder.Read("gdx.log").find("CGDXFile::Open Error (3) [file cannot be created] filename=" +
                                            ToUtf8(path)),
              std::string::npos)
        << m_folder.Read("gdx.log");
}

} // namespace
