// Interrupted runs: the console front end, with everything it started, killed at moments spread over a
// whole multi-package run (directory fetch, downloads, installations, between packages); the next run
// must end exactly where an uninterrupted run ends: same files, same settings, exit 0.
#include "ConsoleFixture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <map>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace ConsoleTest;

namespace
{
// The installation as the player keeps it: every file below the folder with its content, leaving out
// what differs between any two runs (logs, crash reports, this test's output files, the time the
// server list was fetched); the folder's own
// path, which the sample game writes down, reads as "<folder>".
std::map<std::string, std::string> Snapshot(const fs::path& root)
{
    std::map<std::string, std::string> files;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
    {
        const std::string name = fs::relative(it->path(), root).string();
        if (name == "Error" || name == "out.txt" || name == "err.txt" || name == "code.txt")
        {
            if (it->is_directory())
                it.disable_recursion_pending();
            continue;
        }
        if (it->path().extension() == ".log" || name == "patch/keptdirectory/fetched.txt")
            continue;
        std::string content = it->is_regular_file() ? ReadFile(it->path()) : std::string("<folder>");
        for (auto at = content.find(root.string()); at != std::string::npos; at = content.find(root.string()))
            content.replace(at, root.string().size(), "<folder>");
        files[name] = content;
    }
    return files;
}

// Starts "./KivoPatcherCLI --server Orion <extra>" in `folder` as the leader of a process group of its
// own; answers its process id (-1 when it could not start).
pid_t StartInGroup(const fs::path& folder, const char* extra1 = nullptr, const char* extra2 = nullptr,
                   const char* extra3 = nullptr)
{
    const pid_t pid = fork();
    if (pid == 0)
    {
        setpgid(0, 0);
        if (chdir(folder.c_str()) != 0)
            _exit(127);
        const int out = open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open("err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(err, 2);
        execl("./KivoPatcherCLI", "./KivoPatcherCLI", "--server", "Orion", extra1, extra2, extra3,
              static_cast<char*>(nullptr));
        _exit(127);
    }
    if (pid > 0)
        setpgid(pid, pid);
    return pid;
}

// Waits up to 30 s for the run started by StartInGroup to end and reaps it; false (after killing its
// whole group) when it did not end.
bool AwaitEnd(pid_t pid, int& status)
{
    pid_t ended = 0;
    for (int i = 0; i < 600 && ended == 0; ++i)
    {
        ended = waitpid(pid, &status, WNOHANG);
        if (ended == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (ended != 0)
        return true;
    kill(-pid, SIGKILL);
    waitpid(pid, &status, 0);
    return false;
}

// Starts the run as StartInGroup does, kills the whole group after `delay` (as a closed terminal or a
// power cut would end it) and reaps it.
void RunAndKill(const fs::path& folder, std::chrono::milliseconds delay)
{
    const pid_t pid = StartInGroup(folder);
    ASSERT_GE(pid, 0);
    std::this_thread::sleep_for(delay);
    kill(-pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
}

std::string Diff(const std::map<std::string, std::string>& expected,
                 const std::map<std::string, std::string>& actual)
{
    std::string text;
    for (const auto& [name, content] : expected)
        if (actual.count(name) == 0)
            text += "missing: " + name + "\n";
        else if (actual.at(name) != content)
            text += "differs: " + name + "\n";
    for (const auto& [name, content] : actual)
        if (expected.count(name) == 0)
            text += "extra: " + name + "\n";
    return text;
}
} // namespace

TEST_F(Cli, KilledAtAnyMomentTheNextRunEndsAsAnUninterruptedRun)
{
    const auto begin = std::chrono::steady_clock::now();
    ASSERT_EQ(Run("--server Orion"), 0) << m_err;
    const auto duration =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin);
    AwaitText(m_install / "game/started.txt", "proxyPort1");
    const auto expected = Snapshot(m_install);

    // On loopback most of a run is start-up (directory fetch, plan files); the downloads, installations
    // and the steps between packages take about its last fifth, so most kill moments fall there.
    std::vector<std::chrono::milliseconds> moments;
    for (int k = 0; k < 8; ++k)
        moments.push_back(duration * k * 10 / 100 + std::chrono::milliseconds(2));
    for (int k = 0; k < 24; ++k)
        moments.push_back(duration * (80 + k) / 100);
    const fs::path reference = m_install;
    for (std::size_t k = 0; k < moments.size(); ++k)
    {
        m_install = reference.string() + "-kill" + std::to_string(k);
        fs::copy(s_template, m_install, fs::copy_options::recursive);
        const auto delay = moments[k];
        RunAndKill(m_install, delay);
        const std::string atKill = ReadFile(m_install / "Config/patch.ini");
        ASSERT_EQ(Run("--server Orion"), 0) << "killed after " << delay.count() << " ms\n" << m_err;
        AwaitText(m_install / "game/started.txt", "proxyPort1");
        EXPECT_EQ(Diff(expected, Snapshot(m_install)), "")
            << "killed after " << delay.count() << " ms of " << duration.count() << " ms; patch.ini then:\n"
            << atKill;
    }
}

// SIGINT (Ctrl-C, sent to the whole process group as a terminal does) or SIGTERM during a download:
// the run ends with 128 + the signal's number and keeps the partial package; the next run continues
// it with a range request (HTTP) or a restart offset (FTP) and ends as an uninterrupted run. The cap
// keeps the download slow enough to be caught in the middle.
TEST_F(Cli, StoppedBySignalDuringADownloadTheNextRunResumesIt)
{
    ASSERT_EQ(Run("--server Orion"), 0) << m_err;
    AwaitText(m_install / "game/started.txt", "proxyPort1");
    const auto expected = Snapshot(m_install);
    const fs::path reference = m_install;
    const fs::path logs =
        fs::path(std::getenv("KIVO_SERVER_ROOT") ? std::getenv("KIVO_SERVER_ROOT") : "/tmp/kivo-servers") /
        "run";
    const struct
    {
        int signal;
        int code;
    } cases[] = {{SIGINT, 130}, {SIGTERM, 143}};
    for (const auto& c : cases)
    {
        m_install = reference.string() + "-signal" + std::to_string(c.signal);
        fs::copy(s_template, m_install, fs::copy_options::recursive);
        const fs::path package = m_install / "patch/kivo-0001.pkg";
        const pid_t pid = StartInGroup(m_install, "--limit-rate", "16k");
        ASSERT_GT(pid, 0);
        std::error_code error;
        for (int i = 0; i < 1200; ++i)
        {
            const auto size = fs::file_size(package, error);
            if (!error && size >= 20000)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        kill(c.signal == SIGINT ? -pid : pid, c.signal);
        int status = 0;
        if (!AwaitEnd(pid, status))
            FAIL() << "the run did not stop after signal " << c.signal;
        ASSERT_TRUE(WIFEXITED(status)) << c.signal;
        EXPECT_EQ(WEXITSTATUS(status), c.code) << ReadFile(m_install / "err.txt");
        const auto partial = fs::file_size(package, error);
        ASSERT_FALSE(error) << "the partial package is gone";
        EXPECT_GT(partial, 0u);
        EXPECT_LT(partial, fs::file_size(logs.parent_path() / "http/demo/packages/kivo-0001.pkg"));

        ASSERT_EQ(Run("--server Orion"), 0) << m_err;
        AwaitText(m_install / "game/started.txt", "proxyPort1");
        EXPECT_EQ(Diff(expected, Snapshot(m_install)), "") << "stopped by signal " << c.signal;
        const std::string offset = std::to_string(partial);
        const std::string http = ReadFile(logs / "access.log");
        const std::string ftp = ReadFile(logs / "ftp.log");
        EXPECT_TRUE(http.find("range=\"bytes=" + offset + "-\"") != std::string::npos ||
                    ftp.find("REST " + offset + " ") != std::string::npos)
            << "no request continued the package at byte " << offset;
    }
}

// SIGINT during a repair's download: exit code 130, the partial content file stays below
// patch/repair and nothing half-written stands at the listed path; the next repair continues it and
// ends with the folder matching the manifest.
TEST_F(Cli, RepairStoppedBySignalIsContinuedByTheNextRepair)
{
    const fs::path parts = m_install / "patch/repair";
    const pid_t pid = StartInGroup(m_install, "--repair", "--limit-rate", "16k");
    ASSERT_GT(pid, 0);
    std::uintmax_t partial = 0;
    for (int i = 0; i < 1200 && partial < 20000; ++i)
    {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(parts, error))
            partial = std::max(partial, entry.file_size(error));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(-pid, SIGINT);
    int status = 0;
    if (!AwaitEnd(pid, status))
        FAIL() << "the repair did not stop";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 130) << ReadFile(m_install / "err.txt");
    EXPECT_GE(partial, 20000u);
    EXPECT_FALSE(fs::is_empty(parts));
    // The first content fetched (200,000 bytes at 16 KiB/s) was cut: nothing stands at its path yet.
    EXPECT_FALSE(fs::exists(m_install / "Data/music-2.ogg"));
    EXPECT_NE(ReadFile(m_install / "Config/patch.ini").find("patcherversion=1"), std::string::npos);

    // The second repair ends with every listed file checked against its SHA-256 (exit code 0).
    ASSERT_EQ(Run("--repair --server Orion"), 0) << m_out << m_err;
    EXPECT_EQ(fs::file_size(m_install / "Data/music-2.ogg"), 200000u);
    EXPECT_NE(ReadFile(m_install / "Config/patch.ini").find("patcherversion=4"), std::string::npos);
}
