// End to end: KivoPatcherCLI patches a sample installation from the loopback servers and starts the
// sample game, which records the proxies it finds in "Config/ipconfig.ini". The sample installation
// and the server content come from scripts/demo (prepare); every case runs in its own copy.
#include "ConsoleFixture.h"

#include <gtest/gtest.h>

#include <csignal>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace ConsoleTest;

TEST_F(Cli, ListsZonesAndServers)
{
    EXPECT_EQ(Run("--list"), 0) << m_err;
    EXPECT_NE(m_out.find("server 4 Orion status 1"), std::string::npos) << m_out;
    EXPECT_NE(m_out.find("zone 1 "), std::string::npos) << m_out;
    EXPECT_FALSE(fs::exists(m_install / "game/started.txt"));
}

TEST_F(Cli, PatchesToTheServerVersionAndStartsTheGame)
{
    ASSERT_EQ(Run("--server Orion"), 0) << m_out << m_err;
    const std::string started = AwaitText(m_install / "game/started.txt", "proxyPort1");
    EXPECT_NE(started.find("Kivo Online started"), std::string::npos) << started;
    EXPECT_NE(started.find("9031"), std::string::npos) << started; // Orion's first proxy
    EXPECT_NE(ReadFile(m_install / "Config/patch.ini").find("patcherversion=4"), std::string::npos);
    EXPECT_NE(m_out.find("server: "), std::string::npos) << m_out;
    // Standard output is no terminal here: plain progress lines.
    EXPECT_NE(m_out.find("\nkivo-000"), std::string::npos) << m_out;
    EXPECT_NE(m_out.find(" KB/s  "), std::string::npos) << m_out;
    EXPECT_EQ(m_out.find('\r'), std::string::npos) << m_out;
    // Without --verbose no transfer trace drowns the messages.
    EXPECT_EQ(m_err, "");
    // The choice is remembered for the next start.
    EXPECT_NE(ReadFile(m_install / "Config/patchsav.ini").find("Orion"), std::string::npos);
}

TEST_F(Cli, UpToDateInstallationStartsTheGameAtOnce)
{
    ASSERT_EQ(Run(""), 0) << m_err;
    AwaitText(m_install / "game/started.txt", "proxyPort1");
    fs::remove(m_install / "game/started.txt");
    ASSERT_EQ(Run(""), 0) << m_err;
    EXPECT_NE(m_out.find("installed version: 1.4b, server version: 1.4b"), std::string::npos) << m_out;
    EXPECT_NE(AwaitText(m_install / "game/started.txt", "Kivo Online started").find("Kivo Online started"),
              std::string::npos);
}

TEST_F(Cli, UnknownServerIsAnError)
{
    EXPECT_EQ(Run("--server Nobody"), 8);
    EXPECT_NE(m_err.find("Nobody"), std::string::npos) << m_err;
    EXPECT_FALSE(fs::exists(m_install / "game/started.txt"));
}

TEST_F(Cli, ListsAsJsonForScripts)
{
    EXPECT_EQ(Run("--list --json"), 0) << m_err;
    EXPECT_EQ(m_out.rfind("{\"zones\":[{\"id\":1,\"name\":", 0), 0u) << m_out;
    EXPECT_NE(m_out.find("{\"id\":2,\"name\":\"Borealis\",\"servers\":[{\"id\":4,\"name\":\"Orion\","
                         "\"status\":1},"),
              std::string::npos)
        << m_out;
    EXPECT_TRUE(m_out.ends_with("]}]}\n")) << m_out;
    EXPECT_EQ(std::count(m_out.begin(), m_out.end(), '\n'), 1) << m_out;
}

TEST_F(Cli, VerboseWritesTheTransferTrace)
{
    EXPECT_EQ(Run("--verbose --list"), 0) << m_err;
    EXPECT_NE(m_err.find("* Connected to 127.0.0."), std::string::npos) << m_err;
}

TEST_F(Cli, ProgressIsRedrawnInPlaceOnATerminal)
{
    // script(1) gives the program a terminal and copies what it shows into out.txt.
    ASSERT_EQ(RunCommand("script -qec './KivoPatcherCLI --server Orion' /dev/null"), 0) << m_out << m_err;
    const std::size_t first = m_out.find("\rkivo-000");
    ASSERT_NE(first, std::string::npos) << m_out;
    const std::size_t last = m_out.rfind("\033[K");
    ASSERT_NE(last, std::string::npos) << m_out;
    // Every redraw stays on the one line.
    EXPECT_EQ(m_out.find('\n', first), m_out.find('\n', last)) << m_out;
    // The next output starts on a line of its own.
    EXPECT_NE(m_out.find("\nstarted game/KivoGame", last), std::string::npos) << m_out;
}

TEST_F(Cli, SupportBundleHoldsTheInstallationsSettingsAndLogs)
{
    ASSERT_EQ(Run("--support-bundle support.tar.gz"), 0) << m_err;
    EXPECT_EQ(m_out, "support bundle written: support.tar.gz\n");
    ASSERT_EQ(RunCommand("tar -tzf support.tar.gz"), 0) << m_err;
    for (const char* member :
         {"kivo-support/about.txt\n", "kivo-support/listing.txt\n", "kivo-support/files/Config/patch.ini\n"})
        EXPECT_NE(m_out.find(member), std::string::npos) << member << "\n" << m_out;
    // Nothing but the bundle was asked for: no patch run.
    EXPECT_EQ(ReadFile(m_install / "Config/patch.ini").find("patcherversion=4"), std::string::npos);
}

namespace
{
// A command line that ends before any patching, and what it prints.
struct CommandLineCase
{
    const char* name;
    const char* arguments;
    int exitCode;
    const char* out; // part of standard output
    const char* err; // part of standard error
};

void PrintTo(const CommandLineCase& c, std::ostream* out)
{
    *out << c.name;
}

class CliCommandLine : public Cli, public ::testing::WithParamInterface<CommandLineCase>
{
};
} // namespace

TEST_P(CliCommandLine, EndsWithItsCodeAndText)
{
    const CommandLineCase& c = GetParam();
    EXPECT_EQ(Run(c.arguments), c.exitCode) << m_out << m_err;
    EXPECT_NE(m_out.find(c.out), std::string::npos) << m_out;
    EXPECT_NE(m_err.find(c.err), std::string::npos) << m_err;
    EXPECT_FALSE(fs::exists(m_install / "game/started.txt"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliCommandLine,
    ::testing::Values(
        CommandLineCase{"Help", "--help", 0, "  -v, --verbose ", ""},
        CommandLineCase{"HelpListsExitCodes", "-h", 0, "  255  another instance is running\n", ""},
        CommandLineCase{"Version", "--version", 0, "KivoPatcherCLI " KIVO_PROJECT_VERSION "\n", ""},
        CommandLineCase{"UnknownOption", "--frobnicate", 2, "",
                        "unknown option '--frobnicate'\nusage: KivoPatcherCLI "},
        CommandLineCase{"ValueMissing", "--zone", 9, "", "--zone needs a value\nusage: "},
        CommandLineCase{"JsonWithoutList", "--json", 9, "", "--json goes with --list\nusage: "},
        CommandLineCase{"SupportBundleWithoutFile", "--support-bundle", 9, "", "needs a file name\n"},
        CommandLineCase{
            "SupportBundleNotWritable", "--support-bundle no-such-folder/b.tar.gz", 10, "",
            "KivoPatcherCLI: the support bundle could not be written: no-such-folder/b.tar.gz: "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Cli, MissingInstalledVersionIsAConfigurationError)
{
    std::ofstream(m_install / "Config/patch.ini", std::ios::trunc) << "[APP]\npatcherversion=0\n";
    EXPECT_EQ(Run(""), 2);
    EXPECT_FALSE(m_err.empty());
}

TEST_F(Cli, FailedLibraryStartUpEndsInTheCrashReporter)
{
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the crash reporter does not run under a sanitizer, which owns the fault signals";
#endif
    // The library log cannot be opened: the start-up throws, and nothing catches it on the way.
    std::ofstream(m_install / "Config/Vollum.ini") << "[Vollum]\nLogFile=no/such/folder/Vollum.log\n";
    EXPECT_EQ(Run("--server Orion"), 128 + SIGABRT);
    std::string report;
    for (const auto& entry : fs::directory_iterator(m_install / "Error"))
        if (entry.path().extension() == ".log")
            report = ReadFile(entry.path());
    EXPECT_NE(report.find("[EC_ENSURE_INVALID 0xE0010003] Statement = (pLogger->Open(*pConfig))"), std::string::npos)
        << report.substr(0, 2000);
    EXPECT_FALSE(fs::exists(m_install / "game/started.txt"));
}

namespace
{
// A failure the window program shows in a message box: a server directory of its own on both loopback
// servers (a copy of the demo's, with one file damaged), used as the only tracker.
struct FailureCase
{
    const char* name;
    const char* file;    // "tracker/srvlistf2.txt" or "patch/summary.txt"
    const char* find;    // text replaced in that file (every occurrence) ...
    const char* replace; // ... by this, with "@" standing for the case's own folder
    int exitCode;
    const char* message; // part of the box on standard error
};

// Test names and failure reports show the case by its name.
void PrintTo(const FailureCase& c, std::ostream* out)
{
    *out << c.name;
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

class CliFailure : public Cli, public ::testing::WithParamInterface<FailureCase>
{
protected:
    void SetUp() override
    {
        Cli::SetUp();
        if (HasFatalFailure())
            return;
        const char* root = std::getenv("KIVO_SERVER_ROOT");
        const fs::path servers = root != nullptr ? root : "/tmp/kivo-servers";
        m_folder = "clitest-" + std::to_string(std::random_device{}());
        const FailureCase& fc = GetParam();
        for (const char* kind : {"http", "ftp"})
        {
            const fs::path mine = servers / kind / m_folder;
            m_made.push_back(mine);
            fs::create_directories(mine);
            for (const char* sub : {"tracker", "patch"})
                fs::copy(servers / kind / "demo" / sub, mine / sub, fs::copy_options::recursive);
            // Plan files come from this folder; a damaged file is damaged on both servers.
            const fs::path list = mine / "tracker/srvlistf2.txt";
            const std::string listText = ReplaceAll(ReadFile(list), "demo/patch", m_folder + "/patch");
            std::ofstream(list, std::ios::trunc) << listText;
            const fs::path damaged = mine / fc.file;
            const std::string damagedText =
                ReplaceAll(ReadFile(damaged), fc.find, ReplaceAll(fc.replace, "@", m_folder));
            std::ofstream(damaged, std::ios::trunc) << damagedText;
            fs::permissions(mine, fs::perms::all, fs::perm_options::add);
        }
        std::ofstream(m_install / "Config/patchsav.ini", std::ios::trunc)
            << "[APP]\nlastservername=Orion\nlastzonename=Borealis\n[TRACKERIP]\ncount=1\nserver1=http://"
               "127.0.0.2/"
            << m_folder << "/tracker/trackerip.txt\n";
    }

    void TearDown() override
    {
        std::error_code ignored;
        for (const fs::path& p : m_made)
            fs::remove_all(p, ignored);
    }

    std::string m_folder;
    std::vector<fs::path> m_made;
};
} // namespace

TEST_P(CliFailure, EndsWithItsCodeAndMessage)
{
    const FailureCase& fc = GetParam();
    EXPECT_EQ(Run("--server Orion"), fc.exitCode) << m_out << m_err;
    EXPECT_NE(m_err.find(std::string("Error: ") + fc.message), std::string::npos) << m_err;
    EXPECT_FALSE(fs::exists(m_install / "game/started.txt"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliFailure,
    ::testing::Values(FailureCase{"DirectoryWithoutCompletionMark", "tracker/srvlistf2.txt", "[FINISH]",
                                  "[NOTDONE]", 3, "The server list could not be downloaded."},
                      FailureCase{"PlanFilesMissing", "tracker/srvlistf2.txt", "/patch/summary.txt",
                                  "/nopatch/summary.txt", 5,
                                  "The update information of this server could not"},
                      FailureCase{"PackagesMissing", "patch/summary.txt", "demo/packages", "@/nopackages", 4,
                                  "The update could not be downloaded and installed."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Cli, SecondInstanceIsRefusedWithMinusOne)
{
    // The first instance finds no tracker and keeps trying; it holds the instance lock meanwhile.
    const fs::path first = m_install.string() + "-first";
    fs::copy(s_template, first, fs::copy_options::recursive);
    std::ofstream(first / "Config/patchsav.ini", std::ios::trunc)
        << "[TRACKERIP]\ncount=1\nserver1=http://127.0.0.2/kivo-no-such-folder/trackerip.txt\n";
    const std::string start =
        "cd " + Quote(first.string()) +
        " && { timeout 120 ./KivoPatcherCLI > out.txt 2> err.txt & echo $! > pid.txt; }";
    ASSERT_EQ(std::system(start.c_str()), 0);
    struct Stop
    {
        fs::path folder;
        ~Stop()
        {
            // SIGTERM stops it safely, which takes a moment: wait (bounded) until it is gone, so the
            // next test finds the instance lock free.
            const std::string kill = "pid=$(cat " + Quote((folder / "pid.txt").string()) +
                                     "); kill $pid 2>/dev/null; for i in $(seq 100); do "
                                     "kill -0 $pid 2>/dev/null || break; sleep 0.1; done";
            std::system(kill.c_str());
        }
    } stop{first};
    // The caption is set right after the instance check.
    ASSERT_NE(AwaitText(first / "out.txt", "Kivo Online Launcher").find("Kivo Online Launcher"),
              std::string::npos);

    EXPECT_EQ(Run(""), 255);
    EXPECT_NE(m_err.find("KivoPatcherCLI: Invalid patching environment.\nProgram terminated abnormally.\n"
                         "Another instance is running."),
              std::string::npos)
        << m_err;
    EXPECT_FALSE(fs::exists(m_install / "game/started.txt"));
}

TEST_F(Cli, PatchingRefusedWhenTheGameDataCannotBeWritten)
{
    // A folder where the game's data file should be: the file cannot be opened for writing.
    fs::remove(m_install / "Data/Data.gdf");
    fs::create_directories(m_install / "Data/Data.gdf");
    EXPECT_EQ(Run("--server Orion"), 7) << m_out << m_err;
    EXPECT_NE(m_err.find("KivoPatcherCLI: Invalid patching environment.\n\n"), std::string::npos) << m_err;
    EXPECT_FALSE(fs::exists(m_install / "game/started.txt"));
}

// No tracker answers: one line per failed cycle; --wait gives up with its own code while nothing is
// kept; once a run has kept the directory, the next run lists the kept one and says from when.
TEST_F(Cli, TrackerOutageWaitsOrUsesTheKeptDirectory)
{
    const std::string unreachable =
        "[TRACKERIP]\ncount=1\nserver1=http://127.0.0.9/demo/tracker/trackerip.txt\n";
    const std::string trackers = ReadFile(m_install / "Config/patchsav.ini");
    {
        std::ofstream(m_install / "Config/patchsav.ini", std::ios::binary) << unreachable;
    }
    EXPECT_EQ(Run("--list --wait 2"), 12) << m_err;
    EXPECT_NE(m_out.find("no tracker answered; next try in 1 s\n"), std::string::npos) << m_out;
    EXPECT_NE(m_err.find("no server list after 2 s"), std::string::npos) << m_err;

    {
        std::ofstream(m_install / "Config/patchsav.ini", std::ios::binary) << trackers;
    }
    ASSERT_EQ(Run("--list"), 0) << m_err;
    const std::string fresh = m_out;
    {
        std::ofstream(m_install / "Config/patchsav.ini", std::ios::binary) << unreachable;
    }
    ASSERT_EQ(Run("--list --wait 60"), 0) << m_err;
    // The demo skin has its own text for it, followed by the time of the kept list.
    EXPECT_NE(m_out.find("The server list used is the one fetched "), std::string::npos) << m_out;
    EXPECT_NE(m_out.find("zone 1 "), std::string::npos) << m_out;
}
