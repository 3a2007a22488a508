// Library start-up and shutdown (paths, values, closing lines, log failures) and the system facts.
#include "Support/StringPrinter.h"
#include "Support/TempFolder.h"

#include "Vollum/Diagnostics/Logger.h"
#include "Vollum/Platform/MiniVersion.h"
#include "Vollum/Platform/Process.h"
#include "Vollum/Platform/SystemInfo.h"
#include "Vollum/System/Exception.h"
#include "Vollum/System/Vollum.h"
#include "Vollum/Utility/ObjectManager.h"

#include <gtest/gtest.h>

#include <regex>

using namespace Vollum;
using KivoTest::CurrentFolder;
using KivoTest::TempFolder;

// Each case checks how the library splits an executable path. Only a trailing lowercase ".exe" is
// dropped from the application name: "PATCH.EXE", "tool.exe.bak" and a bare ".exe" keep their full
// names. A ".exe" inside the folder name ("/a.exe.d") does not change the split.
TEST(Startup, PathsDeriveFromTheExecutablePath)
{
    const struct
    {
        const wchar_t* path;
        const wchar_t* fileName;
        const wchar_t* application;
        const wchar_t* folder;
    } cases[] = {
        {L"/games/kivo/KivoPatcherU.exe", L"KivoPatcherU.exe", L"KivoPatcherU", L"/games/kivo"},
        {L"/games/kivo/KivoPatcherU", L"KivoPatcherU", L"KivoPatcherU", L"/games/kivo"},
        {L"/games/PATCH.EXE", L"PATCH.EXE", L"PATCH.EXE", L"/games"},
        {L"/a.exe.d/tool.exe.bak", L"tool.exe.bak", L"tool.exe.bak", L"/a.exe.d"},
        {L"/g/.exe", L".exe", L".exe", L"/g"},
        {L"/KivoPatcherU", L"KivoPatcherU", L"KivoPatcherU", L""},
    };
    for (const auto& c : cases)
    {
        const ExecutablePaths paths = DeriveExecutablePaths(c.path);
        EXPECT_EQ(paths.fileName, String(c.fileName)) << ToUtf8(c.path);
        EXPECT_EQ(paths.applicationName, String(c.application)) << ToUtf8(c.path);
        EXPECT_EQ(paths.folder, String(c.folder)) << ToUtf8(c.path);
        // The error and config folders are always built by appending to the folder, never from the
        // application name.
        EXPECT_EQ(paths.errorFolder, String(c.folder) + L"/Error") << ToUtf8(c.path);
        EXPECT_EQ(paths.configFolder, String(c.folder) + L"/Config") << ToUtf8(c.path);
    }
}

// The test runs two rounds to show that Shutdown returns every value to its empty state, so the
// library can be started again in the same process.
TEST(Startup, StartupAndShutdownFillAndEmptyTheValuesAgainAndAgain)
{
    TempFolder scratch;
    // Running from a fresh scratch folder keeps the Vollum.log written below out of the build
    // tree, and lets the test check that the file exists.
    CurrentFolder here(scratch.Native());
    const String executable = Platform::GetExecutablePath();
    for (int round = 0; round < 2; ++round)
    {
        // Before Startup, and after each Shutdown, the path is empty and there is no library
        // logger.
        EXPECT_EQ(GetExecutablePath(), String());
        EXPECT_EQ(GetLibraryLogger(), nullptr);
        ASSERT_TRUE(Startup());
        EXPECT_TRUE(Startup()); // a second start changes nothing
        EXPECT_EQ(GetExecutablePath(), executable);
        EXPECT_EQ(GetExecutableFileName(), String(L"test_Vollum"));
        EXPECT_EQ(GetApplicationBaseName(), String(L"test_Vollum"));
        EXPECT_EQ(GetErrorFolder(), GetExecutableFolder() + L"/Error");
        ASSERT_NE(GetLibraryLogger(), nullptr);
        // No Vollum.ini beside the test program: the defaults, and Vollum.log in the current folder.
        EXPECT_EQ(GetLibraryLogger()->GetFileName(), String(L"Vollum.log"));
        // The log file is created by Startup itself, not on the first write.
        EXPECT_TRUE(std::filesystem::exists(scratch.Native("Vollum.log")));
        EXPECT_TRUE(Simulation::ObjectManager::Exists());
        EXPECT_TRUE(Simulation::ScheduleManager::Exists());
        Shutdown();
        // A second Shutdown must be harmless, in the same way as the second Startup above.
        Shutdown();
        EXPECT_EQ(GetApplicationBaseName(), String());
        // Setting a null logger after Shutdown must not bring the managers back into existence.
        Simulation::ObjectManager::SetLogger(nullptr);
        EXPECT_FALSE(Simulation::ObjectManager::Exists());
        EXPECT_FALSE(Simulation::ScheduleManager::Exists());
    }
}

// Opening levels 4 and 5 produce the two closing lines, while level 3 leaves the file empty. With
// the date-time flag set, each line gets a bracketed time stamp.
TEST(Startup, ShutdownWritesTheObjectManagersClosingLines)
{
    const struct
    {
        int level;
        bool dateTime;
        bool written;
    } cases[] = {{4, true, true}, {4, false, true}, {5, false, true}, {3, false, false}};
    for (const auto& c : cases)
    {
        TempFolder scratch;
        CurrentFolder here(scratch.Native());
        Diagnostics::Logger application(L"KivoPatcher");
        ASSERT_TRUE(application.Open(scratch.Path("app.log"), false, c.dateTime, false, c.level));
        ASSERT_TRUE(Startup());
        // Handing the object manager the application's own logger after Startup sends its closing
        // lines to app.log instead of Vollum.log.
        Simulation::ObjectManager::SetLogger(application);
        Shutdown();
        const std::string text = scratch.Read("app.log");
        if (!c.written)
        {
            EXPECT_EQ(text, "");
            continue;
        }
        const std::string prefix = c.dateTime ? R"(\[\d{4}-\d{2}-\d{2} \d{2}\.\d{2}\.\d{2}\] )" : "";
        // The destructor's "ended" line comes before the DeleteAll count line, and each line
        // carries the same prefix.
        EXPECT_TRUE(std::regex_match(text, std::regex(prefix +
                                                      "Vollum::Simulation::ObjectManager::~ObjectManager : "
                                                      "ended\n" +
                                                      prefix +
                                                      "Vollum::Simulation::ObjectManager::DeleteAll : remain "
                                                      "objects 0\n")))
            << text;
    }
}

// The block scope lets TempFolder delete its folder while the path is kept. The folder is then
// recreated only long enough to become the current folder, and removed again.
TEST(Startup, ALibraryLogThatCannotBeOpenedFailsTheEnsure)
{
    std::filesystem::path gone;
    {
        TempFolder scratch;
        gone = scratch.Native();
    }
    std::filesystem::create_directories(gone);
    CurrentFolder here(gone);
    std::filesystem::remove(gone); // the current folder no longer exists: no file can be created in it
    try
    {
        Startup();
        FAIL() << "Startup succeeded";
    }
    catch (const Diagnostics::TraceException& e)
    {
        const String text = e.Describe();
        EXPECT_EQ(text,
                  String(L"Src/Main/Vollum/System/Vollum (53) : [EC_ENSURE_INVALID 0xE0010003] Statement = "
                         L"(pLogger->Open(*pConfig)) "));
    }
    // A failed Startup leaves nothing half set: there is no logger and no executable path.
    EXPECT_EQ(GetLibraryLogger(), nullptr);
    EXPECT_EQ(GetExecutablePath(), String());
}

// Each case maps a version record to a name. A build just below a known one ("4.0.949") is
// unknown, and a matching version under a different first field ("2, 4, 90" or "0, 5, 1") is
// unknown too. The first and third cases show the build number is checked even when other fields
// differ.
TEST(SystemInfo, WindowsVersionTable)
{
    const struct
    {
        Platform::SystemVersion version;
        const wchar_t* name;
    } cases[] = {
        {{1, 4, 0, 949}, L"Unknown Windows Version (4.0.949)"},
        {{1, 4, 0, 950}, L"Windows 95 (4.0.950)"},
        {{1, 4, 3, 951}, L"Windows 95 SP1 (4.3.951)"},
        {{1, 4, 0, 1080}, L"Windows 95 SP1 (4.0.1080)"},
        {{1, 4, 0, 1081}, L"Windows 95 OSR2 (4.0.1081)"},
        {{1, 4, 10, 1997}, L"Unknown Windows Version (4.10.1997)"},
        {{1, 4, 10, 1998}, L"Windows 98 (4.10.1998)"},
        {{1, 4, 10, 2182}, L"Windows 98 SP1 (4.10.2182)"},
        {{1, 4, 10, 2222}, L"Windows 98 SE (4.10.2222)"},
        {{1, 4, 10, 0x40A08AE}, L"Windows 98 SE (4.10.2222)"}, // only the low 16 bits of the build
        {{1, 4, 90, 3000}, L"Windows ME (4.90.3000)"},
        {{1, 4, 50, 3000}, L"Unknown Windows Version (4.50.3000)"},
        {{2, 3, 51, 1057}, L"Windows NT 3.51 (3.51.1057)"},
        {{2, 4, 0, 1381}, L"Windows NT 4 (4.0.1381)"},
        {{2, 5, 0, 2195}, L"Windows 2000 (5.0.2195)"},
        {{2, 5, 1, 2600}, L"Windows XP (5.1.2600)"},
        {{2, 5, 2, 3790}, L"Windows 2003 Server (5.2.3790)"},
        {{2, 6, 1, 7601}, L"Unknown Windows Version (6.1.7601)"},
        {{2, 4, 90, 1}, L"Unknown Windows Version (4.90.1)"},
        {{0, 5, 1, 2600}, L"Unknown Windows Version (5.1.2600)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Platform::NameWindowsVersion(c.version), String(c.name)) << ToUtf8(c.name);
}

// PRETTY_NAME is found only as a whole key at a line start, so "XPRETTY_NAME" does not match.
// Double or single quotes and a trailing "\r" are stripped. A value without a newline is still
// read, and an invalid UTF-8 byte becomes U+FFFD.
TEST(SystemInfo, OsReleaseNameAndKernelVersion)
{
    const struct
    {
        const char* text;
        const wchar_t* name;
    } cases[] = {
        {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n",
         L"Debian GNU/Linux 12 (bookworm)"},
        {"PRETTY_NAME='Single Quoted'\r\n", L"Single Quoted"},
        {"PRETTY_NAME=Bare", L"Bare"},
        {"XPRETTY_NAME=\"no\"\nNAME=x\n", L""},
        {"PRETTY_NAME=\"\xff\"\n", L"\uFFFD"},
        {"", L""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Platform::ParseOsReleasePrettyName(c.text), String(c.name)) << c.text;

    const std::string name = ToUtf8(Platform::GetOperatingSystemName());
    // The live system name must end with a three-part numeric version in parentheses.
    EXPECT_TRUE(std::regex_match(name, std::regex(R"(.+ \(\d+\.\d+\.\d+\))"))) << name;
    EXPECT_FALSE(Platform::QueryUserName().empty());
    EXPECT_FALSE(Platform::QueryComputerName().empty());
    const Platform::LocalTime t{2007, 3, 9, 14, 5, 31, 42};
    // The last field, 42, is printed with "%04d" as "0042", so the fields reach the format in
    // order.
    EXPECT_EQ(Platform::FormatLocalTime(L"%04d-%02d-%02d %02d.%02d.%02d.%04d", t),
              String(L"2007-03-09 14.05.31.0042"));
}
