// File: mode bits, positions, and the checks and failures it raises with their fixed locations.
#include "Vollum/Platform/File.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Vollum;
using Vollum::Platform::File;
using Vollum::Platform::FileException;

using KivoTest::TempFolder;

namespace
{

// Opening with this mode fails with ENOENT when the file is missing (see
// PlatformRefusalsCarryErrnoAndName). Its translation is the first row of TranslatesModeBits.
constexpr std::uint32_t kReadMode = 0x109;  // read, share read, open existing
// Opening with this mode creates a missing file and keeps the contents of an existing one. A File
// opened this way fails the read-mode check on Read.
constexpr std::uint32_t kWriteMode = 0x08A; // write, share read, open always

// gtest builds the fixture anew for each test, so every test gets its own TempFolder object for
// the files it makes.
class FileTest : public ::testing::Test
{
protected:
    TempFolder m_folder;
};

// TranslateMode only builds text and opens nothing. The same text is the message of every
// FileException raised by Open, so a change to its format breaks both this table and
// PlatformRefusalsCarryErrnoAndName.
TEST_F(FileTest, TranslatesModeBits)
{
    const struct
    {
        std::uint32_t mode;
        std::uint32_t flags;
        const wchar_t* text;
    } cases[] = {
        {0x109, 1,
         L"biAccess = 0x80000000, biShare = 0x00000001, biCreate = 0x00000003, biFlags = 0x00000080"},
        {0x08A, 1,
         L"biAccess = 0x40000000, biShare = 0x00000001, biCreate = 0x00000004, biFlags = 0x00000080"},
        {0x07F, 7,
         L"biAccess = 0xE0000000, biShare = 0x00000007, biCreate = 0x00000002, biFlags = 0x00000083"},
        {0x1C0, 0,
         L"biAccess = 0x00000000, biShare = 0x00000000, biCreate = 0x00000007, biFlags = 0x00000000"},
    };
    // The fourth argument is false in every row, which isolates the effect of mode and flags.
    for (const auto& c : cases)
        EXPECT_EQ(File::TranslateMode(c.mode, c.flags, false), String(c.text));
    // Compared with the first row, passing true changes only biFlags, from 0x00000080 to
    // 0x40000080; access, share and create stay the same.
    EXPECT_EQ(
        File::TranslateMode(0x109, 1, true),
        String(L"biAccess = 0x80000000, biShare = 0x00000001, biCreate = 0x00000003, biFlags = 0x40000080"));
}

TEST_F(FileTest, WriteModeCreatesOrKeepsAndPositionsTrack)
{
    String path = m_folder.Path("f.bin");
    File file;
    // The last argument is the flags value; Open puts it into the mode text of its failures, as
    // TranslateMode(mode, 1, false) shows in the refusal test.
    file.Open(path, kWriteMode, false, 1);
    EXPECT_TRUE(file.IsOpened());
    EXPECT_EQ(file.GetFileName(), path);
    // A file just created by the write mode starts empty.
    EXPECT_EQ(file.GetSize(), 0u);
    // Write returns the number of bytes written, and the position advances by the same amount: 0 +
    // 11 = 11.
    EXPECT_EQ(file.Write("hello world", 11, nullptr, nullptr), 11u);
    EXPECT_EQ(file.GetPosition(), 11u);
    // Close resets the name and the mode as well as the handle, so a closed File reports mode 0.
    file.Close();
    EXPECT_FALSE(file.IsOpened());
    EXPECT_TRUE(file.GetFileName().empty());
    EXPECT_EQ(file.GetMode(), 0u);

    // Open always keeps the contents and starts at 0.
    file.Open(path, kWriteMode, false, 1);
    // Reopening starts at position 0, so the next write overwrites from the start: "J" replaces
    // "h".
    EXPECT_EQ(file.GetPosition(), 0u);
    EXPECT_EQ(file.GetSize(), 11u);
    EXPECT_EQ(file.Write("J", 1, nullptr, nullptr), 1u);
    // Origin 2 counts from the end: 11 - 1 = 10, which is the final "d" that "D" then replaces,
    // giving "Jello worlD".
    EXPECT_EQ(file.Seek(-1, 2), 10u);
    EXPECT_EQ(file.Write("D", 1, nullptr, nullptr), 1u);
    // Origin 0 counts from the start and gives 2; origin 1 counts from the current position, so 2
    // + 3 = 5.
    EXPECT_EQ(file.Seek(2, 0), 2u);
    EXPECT_EQ(file.Seek(3, 1), 5u);
    // Growing the file with SetSize leaves the position at the new end, 20, not at the old 5.
    file.SetSize(20);
    EXPECT_EQ(file.GetPosition(), 20u);
    EXPECT_EQ(file.GetSize(), 20u);
    // Shrinking to 5 keeps only the first five bytes, "Jello".
    file.SetSize(5);
    EXPECT_EQ(file.GetSize(), 5u);
    file.Close();
    EXPECT_EQ(m_folder.Read("f.bin"), "Jello");

    file.Open(path, kReadMode, false, 1);
    char buffer[16] = {};
    // Read asks for 16 bytes but returns the 5 that remain. At the end of the file it returns 0
    // rather than failing.
    EXPECT_EQ(file.Read(buffer, sizeof(buffer), nullptr, nullptr), 5u);
    EXPECT_EQ(std::string(buffer, 5), "Jello");
    EXPECT_EQ(file.GetPosition(), 5u);
    EXPECT_EQ(file.Read(buffer, sizeof(buffer), nullptr, nullptr), 0u);

    // Create always truncates; opening again closes the previous file first.
    file.Open(path, File::MODE_ACCESS_READ | File::MODE_ACCESS_WRITE | File::MODE_CREATE_ALWAYS, false, 1);
    // Open on a File that is still open closes the old one first. MODE_CREATE_ALWAYS then
    // truncates the 5 bytes to 0.
    EXPECT_EQ(file.GetSize(), 0u);
}

// One check case: the call that should trip the check, and the code, statement text and line that
// the TraceException must carry.
struct CheckCase
{
    const char* name;
    // Gets a new, unopened File and the path of an existing file holding "data".
    std::function<void(File&, const String& existing)> call;
    std::uint32_t code;
    const wchar_t* statement;
    // Compared with the number inside the exception's location text, so this table has to match
    // where the checks sit in File's source.
    int line;
};

TEST_F(FileTest, ChecksCarryStatementAndLine)
{
    String existing = m_folder.Write("e.bin", "data");
    char buffer[8];
    // The statement lines show the order of the checks. Read tests its buffer (139), then its size
    // (140), then its mode (141). Write follows the same order at 187 to 189.
    const CheckCase cases[] = {
        {"NoName",
         [](File& f, const String&) { f.Open(static_cast<const wchar_t*>(nullptr), kReadMode, false, 1); },
         System::EC_CHECK_INVALID, L"pFileName != 0", 56},
        {"ModeZero", [](File& f, const String& e) { f.Open(e, 0, false, 1); }, System::EC_CHECK_INVALID,
         L"biMode != 0", 57},
        {"Asynchronous", [](File& f, const String& e) { f.Open(e, kReadMode, true, 1); },
         System::EC_CHECK_INVALID, L"bAsync == false", 58},
        {"ReadNoBuffer",
         [](File& f, const String& e)
         {
             f.Open(e, kReadMode, false, 1);
             // A null buffer fails the first Read check, even with a nonzero size.
             f.Read(nullptr, 4, nullptr, nullptr);
         },
         System::EC_CHECK_INVALID, L"pBuffer != 0", 139},
        {"ReadSizeZero",
         [&](File& f, const String& e)
         {
             f.Open(e, kReadMode, false, 1);
             f.Read(buffer, 0, nullptr, nullptr);
         },
         System::EC_CHECK_INVALID, L"cSize != 0", 140},
        {"ReadWithoutReadMode",
         [&](File& f, const String& e)
         {
             // kWriteMode keeps the existing contents, but the File lacks the read bit, so Read
             // fails at 141.
             f.Open(e, kWriteMode, false, 1);
             f.Read(buffer, 4, nullptr, nullptr);
         },
         System::EC_CHECK_INVALID, L"m_biMode & MODE_ACCESS_READ", 141},
        {"ReadOnClosedFile", [&](File& f, const String&) { f.Read(buffer, 4, nullptr, nullptr); },
         System::EC_CHECK_INVALID, L"m_biMode & MODE_ACCESS_READ", 141},
        {"WriteNoBuffer",
         [](File& f, const String& e)
         {
             f.Open(e, kWriteMode, false, 1);
             f.Write(nullptr, 4, nullptr, nullptr);
         },
         System::EC_CHECK_INVALID, L"pBuffer != 0", 187},
        {"WriteSizeZero",
         [](File& f, const String& e)
         {
             f.Open(e, kWriteMode, false, 1);
             f.Write("x", 0, nullptr, nullptr);
         },
         System::EC_CHECK_INVALID, L"cSize != 0", 188},
        {"WriteWithoutWriteMode",
         [](File& f, const String& e)
         {
             f.Open(e, kReadMode, false, 1);
             f.Write("x", 1, nullptr, nullptr);
         },
         System::EC_CHECK_INVALID, L"m_biMode & MODE_ACCESS_WRITE", 189},
        {"SeekClosed", [](File& f, const String&) { f.Seek(0, 0); }, System::EC_CHECK_INVALID,
         L"m_hFile != 0", 242},
        {"SetSizeClosed", [](File& f, const String&) { f.SetSize(0); }, System::EC_CHECK_INVALID,
         L"m_hFile != 0", 299},
        {"GetSizeClosed", [](File& f, const String&) { f.GetSize(); }, System::EC_CHECK_INVALID,
         L"m_hFile != 0", 312},
    };
    // A new File for every case, so a file opened by one case cannot affect the next.
    for (const CheckCase& c : cases)
    {
        File file;
        try
        {
            c.call(file, existing);
            // Reached only if the call returned instead of throwing.
            ADD_FAILURE() << c.name << ": no failure";
        }
        catch (const Diagnostics::TraceException& e)
        {
            EXPECT_EQ(e.GetCode(), c.code) << c.name;
            EXPECT_EQ(e.GetStatement(), String(c.statement)) << c.name;
            EXPECT_EQ(e.GetLocation(), Format(L"Src/Main/Vollum/Platform/File (%d) : ", c.line)) << c.name;
        }
    }
    // Confirms that none of the cases wrote to the file, including those that opened it with
    // kWriteMode.
    EXPECT_EQ(m_folder.Read("e.bin"), "data");
}

TEST_F(FileTest, UnreadableBufferFailsItsCheck)
{
    String existing = m_folder.Write("e.bin", "data");
    File file;
    // Opened for both read and write, so only the buffer check can fail.
    file.Open(existing, kReadMode | File::MODE_ACCESS_WRITE, false, 1);
    // The first page of the address space is never mapped.
    void* bad = reinterpret_cast<void*>(std::uintptr_t{16});
    // Read fills the buffer, so an unusable address fails as an invalid write area
    // (EC_WRITE_INVALID at 142). Write only reads from the buffer, so it fails as an invalid read
    // area (EC_READ_INVALID at 190).
    const struct
    {
        bool read;
        std::uint32_t code;
        int line;
        const wchar_t* message;
    } cases[] = {
        {true, System::EC_WRITE_INVALID, 142, L"Pointer = 0x00000010, Size = 4 is not a valid write area"},
        {false, System::EC_READ_INVALID, 190, L"Pointer = 0x00000010, Size = 4 is not a valid read area"},
    };
    for (const auto& c : cases)
    {
        try
        {
            if (c.read)
                file.Read(bad, 4, nullptr, nullptr);
            else
                file.Write(bad, 4, nullptr, nullptr);
            ADD_FAILURE();
        }
        catch (const Diagnostics::TraceException& e)
        {
            EXPECT_EQ(e.GetCode(), c.code);
            // Both checks use the same statement text naming the pointer and the size; they differ
            // only in code, line and message.
            EXPECT_EQ(e.GetStatement(), String(L"pBuffer cSize"));
            EXPECT_EQ(e.GetMessage(), String(c.message));
            EXPECT_EQ(e.GetLocation(), Format(L"Src/Main/Vollum/Platform/File (%d) : ", c.line));
        }
    }
}

// Open failures come from the platform, so each FileException carries errno as its code, together
// with the path and the mode text.
TEST_F(FileTest, PlatformRefusalsCarryErrnoAndName)
{
    m_folder.Write("e.bin", "data");
    // The rows are: a missing file; a missing parent folder even with the creating mode; an empty
    // path; a folder; conflicting create bits on an existing file; and MODE_ACCESS_READ alone. The
    // last two are refused with EINVAL.
    const struct
    {
        const char* name;
        std::uint32_t mode;
        int error; // errno
        int line;
    } cases[] = {
        {"missing.bin", kReadMode, 2 /*ENOENT*/, 103},
        {"no/such/folder.bin", kWriteMode, 2 /*ENOENT*/, 103},
        {"", kReadMode, 2 /*ENOENT*/, 103},
        {".", kReadMode, 21 /*EISDIR*/, 103},
        {"e.bin", File::MODE_ACCESS_READ | File::MODE_CREATE_ALWAYS | File::MODE_OPEN_ALWAYS, 22 /*EINVAL*/,
         103},
        {"e.bin", File::MODE_ACCESS_READ, 22 /*EINVAL*/, 103},
    };
    for (const auto& c : cases)
    {
        File file;
        // An empty name becomes an empty String rather than the folder path, so Open gets an empty
        // path and fails with ENOENT.
        String path = *c.name ? m_folder.Path(c.name) : String();
        try
        {
            file.Open(path, c.mode, false, 1);
            ADD_FAILURE() << c.name;
        }
        catch (const FileException& e)
        {
            EXPECT_EQ(e.GetErrno(), c.error) << c.name;
            // The exception's code is the errno value itself.
            EXPECT_EQ(e.GetCode(), static_cast<std::uint32_t>(c.error)) << c.name;
            EXPECT_EQ(e.GetFileName(), path);
            // The message is the mode translated with flags 1, the value passed to Open.
            EXPECT_EQ(e.GetMessage(), File::TranslateMode(c.mode, 1, false));
            // Every Open refusal is raised from the same line, 103.
            EXPECT_EQ(e.GetLocation(), Format(L"Src/Main/Vollum/Platform/File (%d) : ", c.line));
        }
        // A failed Open leaves the File closed.
        EXPECT_FALSE(file.IsOpened());
    }
    // A seek before the start of the file.
    File file;
    file.Open(m_folder.Path("e.bin"), kReadMode, false, 1);
    // The file holds 4 bytes, so -100 falls before the start from any origin: 0 - 100, 0 - 100
    // (the current position is 0) and 4 - 100. Each origin fails at its own line.
    const std::pair<int, int> seeks[] = {{0, 253}, {1, 265}, {2, 278}};
    for (auto [origin, line] : seeks)
    {
        try
        {
            file.Seek(-100, origin);
            ADD_FAILURE() << origin;
        }
        catch (const FileException& e)
        {
            EXPECT_EQ(e.GetErrno(), 22 /*EINVAL*/);
            EXPECT_EQ(e.GetLocation(), Format(L"Src/Main/Vollum/Platform/File (%d) : ", line));
        }
    }
    // Origin 3 is outside the 0 to 2 used above, and it also raises FileException.
    EXPECT_THROW(file.Seek(0, 3), FileException);
    // SetSize on a file opened only for reading raises FileException, not a check TraceException.
    EXPECT_THROW(file.SetSize(1), FileException); // opened for reading only
}

} // namespace
