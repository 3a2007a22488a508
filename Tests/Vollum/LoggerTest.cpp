// Configuration texts and the logger: keys, tokens, output, levels, appending, rotation, archives, threads.
#include "Support/StringPrinter.h"
#include "Support/TempFolder.h"

#include "Vollum/Diagnostics/Config.h"
#include "Vollum/Diagnostics/Logger.h"
#include "Vollum/Platform/SystemInfo.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

using namespace Vollum;
using KivoTest::CurrentFolder;
using KivoTest::TempFolder;
using Vollum::Diagnostics::Config;
using Vollum::Diagnostics::Logger;

namespace
{

// Splits at newlines; a last line without a newline is still returned, and a final newline adds no
// empty line.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The prefix "[YYYY-MM-DD hh.mm.ss] " is 22 characters long, which is why the tests compare lines
// from position 22 on.
const std::regex kStamp(R"(\[\d{4}-\d{2}-\d{2} \d{2}\.\d{2}\.\d{2}\] )");

} // namespace

// A value ends at the first ';' and loses the blanks and tabs at both ends; a key that is present
// but empty stays empty, and the default applies only to a missing key.
TEST(Config, ReadStringDropsTheCommentAndTheBlanksAround)
{
    TempFolder scratch;
    const String file = scratch.Write("c.ini", "[S]\n"
                                               "plain=value\n"
                                               "comment=log/$N_$D.txt ; comment\n"
                                               "tabs=\t a b \t;x\n"
                                               "only=;all comment\n"
                                               "twice=a;b;c\n"
                                               "empty=\n");
    const Config config(file);
    const struct
    {
        const wchar_t* key;
        const wchar_t* expected;
    } cases[] = {
        {L"plain", L"value"},  {L"comment", L"log/$N_$D.txt"},
        {L"tabs", L"a b"},     {L"only", L""},
        {L"twice", L"a"},      {L"empty", L""},
        {L"missing", L"dflt"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(config.ReadString(L"S", c.key, L"dflt"), String(c.expected)) << ToUtf8(c.key);
    // Without a default, a missing key reads as an empty String.
    EXPECT_EQ(config.ReadString(L"S", L"missing"), String());
}

// A relative name is resolved against the current folder when the Config is built.
TEST(Config, RelativeNamesBecomeAbsolute)
{
    TempFolder scratch;
    CurrentFolder here(scratch.Native());
    const Config config(L"sub/x.ini");
    EXPECT_EQ(config.GetFullPath(), scratch.Path("sub/x.ini"));
}

// With no keys the logger has console off, date and time on, append off, level 4, no size limit
// and no archive command. A flag is on only for the value 1, so 2 or text turns even the
// default-on date and time off; the size counts MiB from the leading digits ("3x" gives 3 MiB); a
// level that is not a number reads as 0.
TEST(Logger, KeysAndTheirDefaults)
{
    const struct
    {
        const char* section;
        bool console;
        bool dateTime;
        bool append;
        int level;
        std::uint32_t sizeLimit;
        const wchar_t* archive;
    } cases[] = {
        {"", false, true, false, 4, 0, L""},
        {"LogConsole=1\nLogDateTime=0\nLogAppend=1\nLogLevel=2\nLogSize=1\nLogArchive=gzip ; c\n", true,
         false, true, 2, 1048576, L"gzip"},
        {"LogConsole=2\nLogDateTime=2\nLogAppend=2\nLogLevel=-1\nLogSize=3x\n", false, false, false, -1,
         3u << 20, L""},
        {"LogLevel=abc\nLogSize=4096\nLogDateTime=abc\n", false, false, false, 0, 0, L""},
        {"LogSize=4097\n", false, true, false, 4, 1048576, L""},
    };
    for (const auto& c : cases)
    {
        TempFolder scratch;
        // The [Other] section sets a level that must not leak in, so keys are read only from the
        // section that has the logger's name.
        const std::string text = std::string("[Other]\nLogLevel=9\n[KivoPatcher]\nLogFile=") +
                                 scratch.Native("k.log").string() + "\n" + c.section;
        const Config config(scratch.Write("k.ini", text));
        Logger logger(L"KivoPatcher");
        ASSERT_TRUE(logger.Open(config)) << c.section;
        EXPECT_EQ(logger.IsConsole(), c.console) << c.section;
        EXPECT_EQ(logger.dateTime, c.dateTime) << c.section;
        EXPECT_EQ(logger.IsAppend(), c.append) << c.section;
        EXPECT_EQ(logger.level, c.level) << c.section;
        EXPECT_EQ(logger.GetSizeLimit(), c.sizeLimit) << c.section;
        EXPECT_EQ(logger.GetArchiveCommand(), String(c.archive)) << c.section;
    }
}

// With no config file and no LogFile key, the logger writes to its own name plus ".log" in the
// current folder.
TEST(Logger, WithoutFileOrKeyTheNameGivesTheFileInTheCurrentFolder)
{
    TempFolder scratch;
    CurrentFolder here(scratch.Native());
    Logger logger(L"KivoPatcher");
    ASSERT_TRUE(logger.Open(Config(L"Config/missing.ini")));
    EXPECT_EQ(logger.GetFileName(), String(L"KivoPatcher.log"));
    logger.WriteLine(L"x");
    // WriteLine adds a newline but no time prefix, even though date and time are on by default.
    EXPECT_EQ(scratch.Read("KivoPatcher.log"), "x\n");
}

// $N, $P1, $P2, $U, $C, $A and $D are each replaced once and in a fixed order over the whole text,
// so a token in text inserted earlier, like "$P1" in the name, is still replaced, while "$P2" in
// the value of $P2 stays; unknown tokens stay as written.
TEST(Logger, TokensAreReplacedInOrderAndOnlyWhenPresent)
{
    Logger logger(L"N$P1", L"one", L"two$P2");
    const String user = Platform::QueryUserName();
    const String computer = Platform::QueryComputerName();
    const struct
    {
        const wchar_t* pattern;
        String expected;
    } cases[] = {
        {L"plain.log", L"plain.log"},
        {L"$N.log", L"None.log"}, // the name's "$P1" is hit by the later
                                  // token
        {L"$P1-$P1-$P2", L"one-one-two$P2"},
        {L"$U@$C", user + L"@" + computer},
        {L"$A.log", L"test_Vollum.log"}, // also before the library's start-up
        {L"$X$", L"$X$"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(logger.ExpandTokens(c.pattern), c.expected) << ToUtf8(c.pattern);

    // $D gives the date and time with four more digits after the seconds.
    const std::string dated = ToUtf8(logger.ExpandTokens(L"log/K_$D.txt"));
    EXPECT_TRUE(
        std::regex_match(dated, std::regex(R"(log/K_\d{4}-\d{2}-\d{2} \d{2}\.\d{2}\.\d{2}\.\d{4}\.txt)")))
        << dated;
}

// WriteTimestamp writes only the prefix, so the next WriteLine continues that line; Write and
// Print add no newline, PrintLine does, and Log adds the prefix and writes only messages at or
// below the logger's level (4 here, so level 5 is dropped).
TEST(Logger, OutputOperationsWriteUtf8AndTheTimePrefix)
{
    TempFolder scratch;
    Logger logger(L"L");
    ASSERT_TRUE(logger.Open(scratch.Path("l.log")));
    logger.WriteTimestamp();
    logger.WriteLine(L"first \u8A2D\u5B9A");
    logger.Write(L"a");
    logger.Print(L"%ls=%d", L"b", 7);
    logger.PrintLine(L" %s", "narrow");
    logger.Log(4, L"verbose %d", 4);
    logger.Log(5, L"too detailed");
    const auto lines = Lines(scratch.Read("l.log"));
    ASSERT_EQ(lines.size(), 3u);
    std::smatch m;
    EXPECT_TRUE(std::regex_search(lines[0], m, kStamp) && m.position(0) == 0) << lines[0];
    // The two characters are written as their UTF-8 bytes.
    EXPECT_EQ(lines[0].substr(22), "first \xE8\xA8\xAD\xE5\xAE\x9A");
    EXPECT_EQ(lines[1], "ab=7 narrow");
    EXPECT_EQ(lines[2].substr(22), "verbose 4");
}

TEST(Logger, LogWithoutDateTimeHasNoPrefixAndHonoursTheLevel)
{
    TempFolder scratch;
    Logger logger(L"L");
    // The arguments after the path are console, date and time, append and level; at level 0 only
    // level-0 messages are written.
    ASSERT_TRUE(logger.Open(scratch.Path("l.log"), false, false, false, 0));
    logger.Log(0, L"crash line");
    logger.Log(1, L"error");
    EXPECT_EQ(scratch.Read("l.log"), "crash line\n");
}

TEST(Logger, AppendKeepsTheOldTextAndOtherwiseTheFileIsEmptied)
{
    for (const bool append : {false, true})
    {
        TempFolder scratch;
        scratch.Write("l.log", "old\n");
        Logger logger(L"L");
        ASSERT_TRUE(logger.Open(scratch.Path("l.log"), false, true, append));
        logger.WriteLine(L"new");
        EXPECT_EQ(scratch.Read("l.log"), append ? "old\nnew\n" : "new\n");
    }
}

TEST(Logger, AMissingFolderFailsOpenButTheConsoleStillWorks)
{
    TempFolder scratch;
    Logger logger(L"L");
    testing::internal::CaptureStdout();
    // Opening fails because the folder is missing, but with console on the output still reaches
    // stdout.
    EXPECT_FALSE(logger.Open(scratch.Path("none/l.log"), true));
    logger.WriteLine(L"to the console");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "to the console\n");
    EXPECT_FALSE(logger.IsOpen());
}

// Limit 1 MiB: each line is 1023 bytes plus a newline, so 1023 lines fill 1047552 bytes and the
// 1024th reaches exactly 1048576; the next line starts a fresh file. The full file becomes _1.bak,
// backups 1 to 4 move up by one, the old 5 is gone and no _6 appears.
TEST(Logger, RotationShiftsNumberedBackups)
{
    TempFolder scratch;
    for (int n = 1; n <= 5; ++n)
        scratch.Write("l.log_" + std::to_string(n) + ".bak", "backup " + std::to_string(n));
    Logger logger(L"L");
    ASSERT_TRUE(logger.Open(scratch.Path("l.log"), false, false, false, 4, 1));
    const std::string block(1023, 'x');
    for (int i = 0; i < 1023; ++i)
        logger.WriteLine(String(block.begin(), block.end()));
    EXPECT_EQ(scratch.Read("l.log_1.bak"), "backup 1"); // not yet full: 1023 * 1024 bytes
    logger.WriteLine(String(block.begin(), block.end()));
    logger.WriteLine(L"fresh");
    EXPECT_EQ(scratch.Read("l.log"), "fresh\n");
    EXPECT_EQ(scratch.Read("l.log_1.bak").size(), 1048576u);
    for (int n = 2; n <= 5; ++n)
        EXPECT_EQ(scratch.Read("l.log_" + std::to_string(n) + ".bak"), "backup " + std::to_string(n - 1));
    EXPECT_FALSE(std::filesystem::exists(scratch.Native("l.log_6.bak")));
}

TEST(Logger, WithoutSizeLimitTheFileGrows)
{
    TempFolder scratch;
    Logger logger(L"L");
    // The size limit is left at its default here, and 600 lines of 2048 bytes (1228800) pass 1 MiB
    // without rotating.
    ASSERT_TRUE(logger.Open(scratch.Path("l.log"), false, false));
    const String block(2047, L'y');
    for (int i = 0; i < 600; ++i)
        logger.WriteLine(block);
    EXPECT_EQ(std::filesystem::file_size(scratch.Native("l.log")), 600u * 2048u);
    EXPECT_FALSE(std::filesystem::exists(scratch.Native("l.log_1.bak")));
}

// With an archive command the full file is renamed to the log path plus "_" and 18 digits, and the
// command gets that name as its first argument.
TEST(Logger, ArchiveCommandGetsTheTimeStampedFile)
{
    // The command named by its path, and by a bare name found on PATH as the shell finds it.
    for (const bool bareName : {false, true})
    {
        SCOPED_TRACE(bareName ? "bare name" : "path");
        TempFolder scratch;
        const std::string seen = scratch.Native("seen.txt").string();
        // The script writes to a temporary file and then renames it, so the test never reads a
        // half-written answer.
        scratch.Write("kivo-archive", "#!/bin/sh\nprintf '%s' \"$1\" > '" + seen + ".tmp' && mv '" + seen +
                                          ".tmp' '" + seen + "'\n");
        // The owner needs execute permission so the script can run as a command.
        std::filesystem::permissions(scratch.Native("kivo-archive"), std::filesystem::perms::owner_all);
        const std::string oldPath = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
        ::setenv("PATH", (oldPath + ":" + scratch.Native("").string()).c_str(), 1);
        Logger logger(L"L");
        ASSERT_TRUE(logger.Open(scratch.Path("l.log"), false, false, false, 4, 1,
                                bareName ? String(L"kivo-archive") : scratch.Path("kivo-archive")));
        // 1048575 characters plus the newline fill the 1 MiB limit exactly, so the line after it
        // starts a rotation.
        const String line(1048575, L'z');
        logger.WriteLine(line);
        logger.WriteLine(L"fresh");
        ::setenv("PATH", oldPath.c_str(), 1);
        EXPECT_EQ(scratch.Read("l.log"), "fresh\n");
        // The command runs on its own; wait for its answer (bounded, not a measurement).
        for (int i = 0; i < 500 && !std::filesystem::exists(seen); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const std::string archived = KivoTest::ReadFile(seen);
        const std::string prefix = scratch.Native("l.log").string() + "_";
        ASSERT_EQ(archived.substr(0, prefix.size()), prefix);
        EXPECT_TRUE(std::regex_match(archived.substr(prefix.size()), std::regex(R"(\d{18})"))) << archived;
        // The archived file holds exactly the bytes written before the rotation.
        EXPECT_EQ(std::filesystem::file_size(archived), 1048576u);
    }
}

// Two threads each write 700 lines of 22 + 1 + 1 + 1000 characters, 1025 bytes with the newline,
// about 1.37 MiB in total, so the file rotates at least once while both threads are writing.
TEST(Logger, ConcurrentStatementsStayWholeAcrossRotations)
{
    TempFolder scratch;
    Logger logger(L"L");
    ASSERT_TRUE(logger.Open(scratch.Path("l.log"), false, true, false, 4, 1));
    const String payload(1000, L'p');
    auto writer = [&](int id)
    {
        for (int i = 0; i < 700; ++i)
            logger.Log(3, L"%d %ls", id, payload.c_str());
    };
    std::thread a(writer, 1), b(writer, 2);
    a.join();
    b.join();
    std::size_t total = 0;
    for (const char* name : {"l.log", "l.log_1.bak", "l.log_2.bak"})
    {
        for (const std::string& line : Lines(scratch.Read(name)))
        {
            ++total;
            // "[time] " then the writer's number, a blank and the whole payload.
            const std::string tail = line.size() >= 1002 ? line.substr(line.size() - 1002) : line;
            EXPECT_TRUE(line.size() == 22 + 1002 && line[0] == '[' && (tail[0] == '1' || tail[0] == '2') &&
                        tail[1] == ' ' && tail.find_first_not_of('p', 2) == std::string::npos)
                << line.substr(0, 40);
        }
    }
    // The count shows that no line was lost or split across the log and its two backups.
    EXPECT_EQ(total, 1400u);
}
