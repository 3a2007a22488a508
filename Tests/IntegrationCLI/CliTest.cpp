// End to end: KivoPatcherCLI patches a sample installation from the loopback servers and starts the
// sample game, which records the proxies it finds in "Config/ipconfig.ini". The sample installation
// and the server content come from scripts/demo (prepare); every case runs in its own copy.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace
{
std::string Read(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The sample game runs on after the patcher has ended: waits (bounded) until the file it writes holds
// `text`, and returns the file's content.
std::string AwaitText(const fs::path& path, const std::string& text)
{
    std::string content;
    for (int i = 0; i < 600; ++i)
    {
        content = Read(path);
        if (content.find(text) != std::string::npos)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return content;
}

std::string Quote(const std::string& s)
{
    return "'" + s + "'";
}

class Cli : public ::testing::Test
{
protected:
    static fs::path s_root;     // this run's scratch folder
    static fs::path s_template; // the prepared sample installation
    static bool s_prepared;

    static void SetUpTestSuite()
    {
        std::random_device device;
        s_root = fs::temp_directory_path() / ("kivo-cli-" + std::to_string(device()));
        fs::create_directories(s_root);
        s_template = s_root / "template";
        const std::string command = "KIVO_BIN=" + Quote(KIVO_BIN_DIR) +
                                    " KIVO_DEMO_DIR=" + Quote(s_template.string()) + " " +
                                    Quote(std::string(KIVO_SOURCE_DIR) + "/scripts/demo") + " prepare > " +
                                    Quote((s_root / "prepare.log").string()) + " 2>&1";
        s_prepared = std::system(command.c_str()) == 0 && fs::exists(s_template / "KivoPatcherCLI");
    }

    static void TearDownTestSuite()
    {
        std::error_code ignored;
        fs::remove_all(s_root, ignored);
    }

    void SetUp() override
    {
        ASSERT_TRUE(s_prepared) << Read(s_root / "prepare.log");
        m_install = s_root / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::copy(s_template, m_install, fs::copy_options::recursive);
    }

    // Runs the program in the installation folder; the exit code (0 ... 255).
    int Run(const std::string& arguments)
    {
        const std::string command = "cd " + Quote(m_install.string()) + " && timeout 300 ./KivoPatcherCLI " +
                                    arguments + " > out.txt 2> err.txt; echo $? > code.txt";
        std::system(command.c_str());
        m_out = Read(m_install / "out.txt");
        m_err = Read(m_install / "err.txt");
        return std::atoi(Read(m_install / "code.txt").c_str());
    }

    fs::path m_install;
    std::string m_out;
    std::string m_err;
};

fs::path Cli::s_root;
fs::path Cli::s_template;
bool Cli::s_prepared = false;
} // namespace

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
    EXPECT_NE(Read(m_install / "Config/patch.ini").find("patcherversion=4"), std::string::npos);
    EXPECT_NE(m_out.find("server: "), std::string::npos) << m_out;
    // The choice is remembered for the next start.
    EXPECT_NE(Read(m_install / "Config/patchsav.ini").find("Orion"), std::string::npos);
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

TEST_F(Cli, BadCommandLine)
{
    EXPECT_EQ(Run("--frobnicate"), 9);
    EXPECT_NE(m_err.find("usage"), std::string::npos);
}

TEST_F(Cli, MissingInstalledVersionIsAConfigurationError)
{
    std::ofstream(m_install / "Config/patch.ini", std::ios::trunc) << "[APP]\npatcherversion=0\n";
    EXPECT_EQ(Run(""), 2);
    EXPECT_FALSE(m_err.empty());
}
