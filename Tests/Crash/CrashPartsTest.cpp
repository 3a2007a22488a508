// The crash reporter's building blocks that run inside a signal handler: the formatter, the fault
// codes of signals, the calendar breakdown, the figure lookup, the ELF header reader and the memory
// dump, fed with hostile input where they read data.
#include "Vollum/Diagnostics/CrashLog.h"
#include "Vollum/Diagnostics/CrashSections.h"
#include "Vollum/Diagnostics/CrashText.h"
#include "Vollum/Diagnostics/ExceptionManager.h"
#include "Vollum/Platform/CrashProcess.h"
#include "Vollum/Platform/FaultSignals.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace
{

using Vollum::Diagnostics::FormatText;

std::string Formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Formatted(const char* format, ...)
{
    char out[256];
    va_list args;
    va_start(args, format);
    const std::size_t size = FormatText(out, sizeof out, format, args);
    va_end(args);
    EXPECT_EQ(size, std::strlen(out));
    return out;
}

TEST(CrashText, FormatsTheConversionsOfTheReportLikePrintf)
{
    struct Case
    {
        std::string expected;
        std::string actual;
    };
    const Case cases[] = {
        {"ERROR: [EXCEPTION_ACCESS_VIOLATION 0xC0000005]",
         Formatted("ERROR: [%s 0x%08X]", "EXCEPTION_ACCESS_VIOLATION", 0xC0000005u)},
        {"ERROR: [ 0x40000015]", Formatted("ERROR: [%s 0x%08X]", "", 0x40000015u)},
        {"Occurs at:\t0033:00005555DEADBEEF", Formatted("Occurs at:\t%04X:%016lX", 0x33u, 0x5555deadbeefUL)},
        {"File Size:  1234       |", Formatted("File Size:  %-10ld |", 1234L)},
        {"-42 -9223372036854775808 18446744073709551615",
         Formatted("%d %ld %lu", -42, INT64_MIN, UINT64_MAX)},
        {"99% memory in use", Formatted("%d%% memory in use", 99)},
        {"[  ab] [ab  ] [00ab] [0x1f]", Formatted("[%4s] [%-4s] [%04x] %s", "ab", "ab", 0xabu, "[0x1f]")},
        {"A.c", Formatted("%c.%c", 'A', 'c')},
        {"x|BEEF|7  |", Formatted("%s|%04X|%-3d|", "x", 0xBEEFu, 7)},
        {"0 00000000", Formatted("%x %08X", 0u, 0u)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.actual, c.expected);
}

TEST(CrashText, CutsAtTheBufferAndAlwaysEndsInNul)
{
    char out[8];
    std::memset(out, 'z', sizeof out);
    EXPECT_EQ(FormatText(out, sizeof out, "%s-%d", "abcdef", 12345), 7u);
    EXPECT_STREQ(out, "abcdef-");
    char none[1] = {'z'};
    EXPECT_EQ(FormatText(none, 0, "abc"), 0u);
    EXPECT_EQ(none[0], 'z');

    const char* volatile missing = nullptr;
    EXPECT_EQ(FormatText(out, sizeof out, "%s", missing), 6u);
    EXPECT_STREQ(out, "(null)");

    char line[16];
    Vollum::Diagnostics::CrashText text(line, sizeof line);
    text.Append("0123456789");
    text.Format("%s", "abcdefghij");
    EXPECT_EQ(text.Size(), 15u);
    EXPECT_STREQ(text.Data(), "0123456789abcde");
}

TEST(CrashSignals, NameTheFaultLikeThePlatformCodes)
{
    // Linux x86-64 numbering: SIGILL 4, SIGABRT 6, SIGBUS 7, SIGFPE 8, SIGSEGV 11; si_code values
    // from the kernel's headers.
    struct Case
    {
        int signal;
        int signalCode;
        std::uintptr_t address;
        std::uintptr_t stack;
        std::uint32_t code;
    };
    const Case cases[] = {
        {11, 1, 0, 0x7ffd00000000, 0xC0000005},              // null write
        {11, 2, 0x7ffd00010001, 0x7ffd00000000, 0xC0000005}, // 64 KB + 1 byte away: not the stack
        {11, 2, 0x7ffcfffffff8, 0x7ffd00000000, 0xC00000FD}, // just below the stack pointer
        {11, 1, 0x7ffd0000ffff, 0x7ffd00000000, 0xC00000FD}, // within 64 KB above
        {7, 1, 0x1001, 0x7ffd00000000, 0x80000002},          // misaligned
        {7, 2, 0x1000, 0x7ffd00000000, 0xC0000006},          // past the end of a mapped file
        {8, 1, 0, 0, 0xC0000094},                            // integer divide by zero
        {8, 2, 0, 0, 0xC0000095},                            // integer overflow
        {8, 3, 0, 0, 0xC000008E},                            // floating divide by zero
        {8, 7, 0, 0, 0xC0000090},                            // invalid operation
        {8, 99, 0, 0, 0xC0000090},                           // unknown code
        {4, 1, 0, 0, 0xC000001D},                            // illegal opcode
        {4, 5, 0, 0, 0xC0000096},                            // privileged opcode
        {6, 0, 0, 0, Vollum::Diagnostics::ExceptionManager::kCodeAbort},
        {15, 0, 0, 0, 0}, // not a fault signal
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << c.signal << "/" << c.signalCode << " at " << std::hex << c.address);
        EXPECT_EQ(Vollum::Platform::GetSignalCode(c.signal, c.signalCode, c.address, c.stack), c.code);
    }
}

TEST(CrashTime, BreaksDownSecondsIntoTheCalendar)
{
    struct Case
    {
        std::int64_t seconds;
        std::int64_t offset;
        Vollum::Platform::CivilTime expected;
    };
    const Case cases[] = {
        {0, 0, {1970, 1, 1, 0, 0, 0, 7}},
        {951782400, 0, {2000, 2, 29, 0, 0, 0, 7}}, // leap day of a century leap year
        {1173449131, 0, {2007, 3, 9, 14, 5, 31, 7}},
        {1173449131, -15 * 3600, {2007, 3, 8, 23, 5, 31, 7}}, // the zone offset moves the day back
        {4102444799, 0, {2099, 12, 31, 23, 59, 59, 7}},
        {-1, 0, {1969, 12, 31, 23, 59, 59, 7}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.seconds);
        const Vollum::Platform::CivilTime t = Vollum::Platform::BreakDownTime(c.seconds, 7, c.offset);
        EXPECT_EQ(t.year, c.expected.year);
        EXPECT_EQ(t.month, c.expected.month);
        EXPECT_EQ(t.day, c.expected.day);
        EXPECT_EQ(t.hour, c.expected.hour);
        EXPECT_EQ(t.minute, c.expected.minute);
        EXPECT_EQ(t.second, c.expected.second);
        EXPECT_EQ(t.milliseconds, 7);
    }
}

TEST(CrashProcess, FindsFiguresAndToleratesBrokenText)
{
    const char* meminfo =
        "MemTotal:       16318412 kB\nMemFree:  1 kB\nMemAvailable:   8123456 kB\nSwapFree:";
    EXPECT_EQ(Vollum::Platform::FindKilobytes(meminfo, "MemTotal:"), 16318412);
    EXPECT_EQ(Vollum::Platform::FindKilobytes(meminfo, "MemAvailable:"), 8123456);
    EXPECT_EQ(Vollum::Platform::FindKilobytes(meminfo, "SwapFree:"), -1); // truncated: no value
    EXPECT_EQ(Vollum::Platform::FindKilobytes(meminfo, "Cached:"), -1);
    EXPECT_EQ(Vollum::Platform::FindKilobytes("", "MemTotal:"), -1);
    EXPECT_EQ(Vollum::Platform::FindKilobytes("MemTotal: x 5 kB", "MemTotal:"), -1);
}

TEST(CrashProcess, ReadsMemoryWithoutFaulting)
{
    static Vollum::Platform::ProcessMap map;
    ASSERT_TRUE(map.Read());
    const char text[] = "readable";
    char copy[sizeof text] = {};
    EXPECT_TRUE(
        Vollum::Platform::ReadMemory(copy, reinterpret_cast<std::uintptr_t>(text), sizeof text, &map));
    EXPECT_STREQ(copy, text);
    EXPECT_FALSE(Vollum::Platform::ReadMemory(copy, 0, 8, &map));
    EXPECT_FALSE(Vollum::Platform::ReadMemory(copy, ~std::uintptr_t{0} - 3, 8, &map)); // wraps around
    // The mapping of this very function is found and belongs to this program's file.
    const auto code = reinterpret_cast<std::uintptr_t>(&Vollum::Platform::ReadMemory);
    const std::size_t index = map.Find(code);
    ASSERT_LT(index, map.Count());
    EXPECT_TRUE(map[index].execute);
    EXPECT_TRUE(map.IsFile(index));
    EXPECT_EQ(map.Find(0), map.Count());
}

TEST(CrashSections, StackDumpEndsWithBadReadPointerWhereReadableMemoryEnds)
{
    // Two pages, the second unreadable: a stack pointer three rows before the end of the first.
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    auto* memory = static_cast<unsigned char*>(
        ::mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(memory, MAP_FAILED);
    std::memset(memory, 'k', page);
    ASSERT_EQ(::mprotect(memory + page, page, PROT_NONE), 0);
    static Vollum::Platform::ProcessMap map;
    ASSERT_TRUE(map.Read());
    static Vollum::Diagnostics::CrashFacts facts{};
    Vollum::Platform::CpuRegisters registers{};
    const auto end = reinterpret_cast<std::uint64_t>(memory + page);
    registers.rsp = end - 48 + 8; // rounded down to a row: three whole rows remain
    registers.rip = 0;            // no code there either

    KivoTest::TempFolder folder;
    const std::string path = folder.Native("dump.log").string();
    Vollum::Diagnostics::CrashLog log;
    ASSERT_TRUE(log.Open(path.c_str()));
    Vollum::Diagnostics::CrashSections(log, facts, map).MemoryDump(registers);
    log.Close();
    ::munmap(memory, 2 * page);

    const std::string text = KivoTest::ReadFile(path);
    char expected[64];
    std::snprintf(expected, sizeof expected, " 0x%016lX Bad Read Pointer", static_cast<unsigned long>(end));
    EXPECT_NE(text.find("0000000000000000: Bad Read Pointer"), std::string::npos) << text;
    const std::size_t bad = text.find(expected);
    ASSERT_NE(bad, std::string::npos) << text;
    // Three rows of 'k' before it, nothing after its line.
    const std::string rows = text.substr(text.find("| Address"), bad - text.find("| Address"));
    std::size_t count = 0;
    for (std::size_t at = rows.find("kkkkkkkkkkkkkkkk"); at != std::string::npos; at = rows.find("kkkkkkkkkkkkkkkk", at + 1))
        ++count;
    EXPECT_EQ(count, 3u) << rows;
    EXPECT_EQ(text.find(" 0x", bad + 1), std::string::npos);
}

TEST(CrashProcess, ElfHeaderReaderRejectsOrToleratesHostileHeaders)
{
    static Vollum::Platform::ProcessMap map;
    ASSERT_TRUE(map.Read());
    alignas(8) unsigned char image[768] = {};
    const auto base = reinterpret_cast<std::uintptr_t>(image);
    Vollum::Platform::ElfModuleInfo info;

    EXPECT_FALSE(Vollum::Platform::ReadElfModuleInfo(base, map, info)) << "no magic";
    std::memcpy(image, "\177ELF", 4);
    image[4] = 1; // 32-bit class
    EXPECT_FALSE(Vollum::Platform::ReadElfModuleInfo(base, map, info)) << "wrong class";
    image[4] = 2;
    image[54] = 56;                                      // e_phentsize
    image[56] = 0xFF;                                    // e_phnum: 255 headers
    const std::uint64_t farAway = 0x7FFFFFFFFFF0 - base; // e_phoff into unmapped memory
    std::memcpy(image + 32, &farAway, sizeof farAway);
    EXPECT_TRUE(Vollum::Platform::ReadElfModuleInfo(base, map, info));
    EXPECT_EQ(info.imageSize, 0u);
    EXPECT_STREQ(info.buildId, "");

    // One load header and a note header whose note claims more bytes than it has.
    const std::uint64_t headerOffset = 64;
    std::memcpy(image + 32, &headerOffset, sizeof headerOffset);
    image[56] = 2;
    unsigned char* load = image + 64;
    load[0] = 1; // PT_LOAD
    const std::uint64_t memorySize = 0x2345;
    std::memcpy(load + 40, &memorySize, sizeof memorySize);
    unsigned char* note = image + 120;
    note[0] = 4; // PT_NOTE
    const std::uint64_t noteAddress = 200;
    const std::uint64_t noteSize = 24;
    std::memcpy(note + 16, &noteAddress, sizeof noteAddress);
    std::memcpy(note + 32, &noteSize, sizeof noteSize);
    const std::uint32_t bogus[3] = {4, 0x7FFFFFFF, 3};
    std::memcpy(image + 200, bogus, sizeof bogus);
    std::memcpy(image + 212, "GNU", 4);
    EXPECT_TRUE(Vollum::Platform::ReadElfModuleInfo(base, map, info));
    EXPECT_EQ(info.imageSize, 0x2345u);
    EXPECT_STREQ(info.buildId, "");

    // The same note with an honest size of 4 bytes gives its build id.
    const std::uint32_t honest[3] = {4, 4, 3};
    std::memcpy(image + 200, honest, sizeof honest);
    const unsigned char id[4] = {0xde, 0xad, 0xbe, 0xef};
    std::memcpy(image + 216, id, sizeof id);
    EXPECT_TRUE(Vollum::Platform::ReadElfModuleInfo(base, map, info));
    EXPECT_STREQ(info.buildId, "deadbeef");
    EXPECT_FALSE(info.hasVersion);

    // A version note: the numbers are read; a text whose value runs off the end is ignored.
    const char owner[] = "KivoVersion";
    const char texts[] = "\\StringFileInfo\\040904b0\\CompanyName\0Acme\0"
                         "\\StringFileInfo\\040904b0\\ProductName\0Unterminated";
    const std::uint32_t words[6] = {0xFEEF04BD, 0x00010002, 0x00030004, 0x00050006, 0x00070008, 1};
    const std::uint16_t translation[2] = {0x0409, 0x04B0};
    const std::uint32_t descSize = sizeof words + sizeof translation + sizeof texts - 1;
    const std::uint32_t versionHeader[3] = {sizeof owner, descSize, 1};
    unsigned char* at = image + 220;
    std::memcpy(at, versionHeader, sizeof versionHeader);
    std::memcpy(at + 12, owner, sizeof owner);
    unsigned char* desc = at + 12 + ((sizeof owner + 3) & ~3u);
    std::memcpy(desc, words, sizeof words);
    std::memcpy(desc + sizeof words, translation, sizeof translation);
    std::memcpy(desc + sizeof words + sizeof translation, texts, sizeof texts - 1);
    const std::uint64_t notesSize = (static_cast<std::uint64_t>(desc + descSize - (image + 200)) + 3) & ~3ull;
    ASSERT_LE(200 + notesSize, sizeof image);
    std::memcpy(note + 32, &notesSize, sizeof notesSize);
    EXPECT_TRUE(Vollum::Platform::ReadElfModuleInfo(base, map, info));
    EXPECT_STREQ(info.buildId, "deadbeef");
    ASSERT_TRUE(info.hasVersion);
    EXPECT_EQ(info.fileVersion[0], 1);
    EXPECT_EQ(info.fileVersion[3], 4);
    EXPECT_EQ(info.productVersion[2], 7);
    EXPECT_STREQ(info.companyName, "Acme");
    EXPECT_STREQ(info.productName, "");

    // The same note claiming a million translations gives the numbers and no texts.
    const std::uint32_t many = 1000000;
    std::memcpy(desc + 20, &many, sizeof many);
    EXPECT_TRUE(Vollum::Platform::ReadElfModuleInfo(base, map, info));
    EXPECT_TRUE(info.hasVersion);
    EXPECT_STREQ(info.companyName, "");
}

} // namespace
