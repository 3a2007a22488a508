#pragma once
// The console front end's test fixture: a sample installation prepared once per test program by
// scripts/demo (prepare), a fresh copy of it for every test, and the program run in that copy with its
// outputs and exit code kept.
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

namespace ConsoleTest
{
namespace fs = std::filesystem;
using KivoTest::ReadFile;

// The sample game runs on after the patcher has ended: waits (bounded) until the file it writes holds
// `text`, and returns the file's content.
inline std::string AwaitText(const fs::path& path, const std::string& text)
{
    std::string content;
    for (int i = 0; i < 600; ++i)
    {
        content = ReadFile(path);
        if (content.find(text) != std::string::npos)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return content;
}

inline std::string Quote(const std::string& s)
{
    return "'" + s + "'";
}

class Cli : public ::testing::Test
{
protected:
    inline static std::optional<KivoTest::TempFolder> s_scratch;
    inline static fs::path s_root;     // this run's scratch folder
    inline static fs::path s_template; // the prepared sample installation
    inline static bool s_prepared = false;

    static void SetUpTestSuite()
    {
        s_scratch.emplace("kivo-cli");
        s_root = s_scratch->Root();
        s_template = s_root / "template";
        const std::string command = "KIVO_BIN=" + Quote(KIVO_BIN_DIR) +
                                    " KIVO_DEMO_DIR=" + Quote(s_template.string()) + " " +
                                    Quote(std::string(KIVO_SOURCE_DIR) + "/scripts/demo") + " prepare > " +
                                    Quote((s_root / "prepare.log").string()) + " 2>&1";
        s_prepared = std::system(command.c_str()) == 0 && fs::exists(s_template / "KivoPatcherCLI");
    }

    static void TearDownTestSuite() { s_scratch.reset(); }

    void SetUp() override
    {
        ASSERT_TRUE(s_prepared) << ReadFile(s_root / "prepare.log");
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '_');
        m_install = s_root / name;
        fs::copy(s_template, m_install, fs::copy_options::recursive);
    }

    // Runs the program in the installation folder; the exit code (0 ... 255).
    int Run(const std::string& arguments) { return RunCommand("./KivoPatcherCLI " + arguments); }

    // Runs a shell command line in the installation folder, with the outputs kept; its exit code.
    int RunCommand(const std::string& commandLine)
    {
        const std::string command = "cd " + Quote(m_install.string()) + " && timeout 300 " + commandLine +
                                    " > out.txt 2> err.txt; echo $? > code.txt";
        std::system(command.c_str());
        m_out = ReadFile(m_install / "out.txt");
        m_err = ReadFile(m_install / "err.txt");
        return std::atoi(ReadFile(m_install / "code.txt").c_str());
    }

    // The public key line of the demo's signing key, which the sample installation carries.
    std::string DemoKey() const
    {
        std::string key = ReadFile(m_install / "tools/plan-signing.pub");
        if (!key.empty() && key.back() == '\n')
            key.pop_back();
        return key;
    }

    // Names `key` in the installation's [Trust] section (the demo's names its CA there already).
    void TrustKey(const std::string& key)
    {
        const fs::path config = m_install / "Config/patchcfg.ini";
        std::string text = ReadFile(config);
        const std::size_t section = text.find("[Trust]\n");
        const std::string line = "PublicKey=" + key + "\n";
        if (section == std::string::npos)
            text += "[Trust]\n" + line;
        else
            text.insert(section + 8, line);
        std::ofstream(config, std::ios::trunc) << text;
    }

    fs::path m_install;
    std::string m_out;
    std::string m_err;
};
} // namespace ConsoleTest
