// Starting programs (waiting or not, argument words as given) and the single-instance lock.
#include "Vollum/Platform/Process.h"
#include "Support/TempFolder.h"
#include "Support/WaitForFile.h"
#include "Vollum/Platform/FileSystem.h"
#include "Vollum/Platform/InstanceLock.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <sys/wait.h>
#include <sys/resource.h>

using namespace Vollum;
using namespace Vollum::Platform;
namespace fs = std::filesystem;

using KivoTest::TempFolder;
using KivoTest::WaitForFile;

namespace
{

// The helper program is built into KIVO_BIN_DIR; its first argument selects exit, lock,
// crash-lock, wait or descriptors.
const String kHelper = FromUtf8(KIVO_BIN_DIR "/platform_helper");

std::string ReadWholeFile(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(Process, StartsAndWaitsForAProgram)
{
    const struct
    {
        const wchar_t* code;
        int expected;
    } cases[] = {{L"0", 0}, {L"7", 7}, {L"255", 255}};
    for (const auto& c : cases)
    {
        int code = -1;
        // The exit codes 0, 7 and 255 come back unchanged; 255 is the largest exit status.
        ASSERT_TRUE(StartProgram(kHelper, {L"exit", c.code}, true, &code));
        EXPECT_EQ(code, c.expected);
    }
    int code = -1;
    // A program killed by a signal reports 128 plus the signal number: 128 + 9 = 137.
    ASSERT_TRUE(StartProgram(L"/bin/sh", {L"-c", L"kill -9 $$"}, true, &code));
    EXPECT_EQ(code, 128 + 9);
}

TEST(Process, BareCommandNamesAreFoundOnThePath)
{
    TempFolder a, b;
    a.Write("plain", "not executable");
    // The first PATH folder holds a non-executable "plain" and a folder named "tool-dir"; both
    // must be skipped in favour of the executable scripts in b.
    std::filesystem::create_directories(a.Native("tool-dir"));
    for (const char* name : {"tool", "plain", "tool-dir"})
    {
        b.Write(name, "#!/bin/sh\n");
        std::filesystem::permissions(b.Native(name), std::filesystem::perms::owner_all);
    }
    // PATH is changed for ResolveCommand and restored at the end of the test.
    const std::string oldPath = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    ::setenv("PATH", (a.Native("").string() + ":" + b.Native("").string()).c_str(), 1);
    // A name containing a slash, a name found nowhere and the empty name all come back unchanged.
    const struct
    {
        String name;
        String expected;
    } cases[] = {
        {L"tool", b.Path("tool")},
        {L"plain", b.Path("plain")},       // the first one is not executable
        {L"tool-dir", b.Path("tool-dir")}, // the first one is a folder
        {L"missing", L"missing"},
        {L"./tool", L"./tool"},
        {L"/bin/sh", L"/bin/sh"},
        {L"", L""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ToUtf8(ResolveCommand(c.name)), ToUtf8(c.expected)) << ToUtf8(c.name);
    ::setenv("PATH", oldPath.c_str(), 1);
}

TEST(Process, PassesArgumentWordsUnchanged)
{
    TempFolder folder;
    String out = folder.Path("args.txt");
    Vector<String> args = {
        L"-c", L"printf '%s|' \"$@\" > \"$0\"", out, L"two words", L"\"quoted\"", L"\u8A2D", L""};
    int code = -1;
    ASSERT_TRUE(StartProgram(L"/bin/sh", args, true, &code));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(folder.Read("args.txt"), "two words|\"quoted\"|\xE8\xA8\xAD||");
}

TEST(Process, RefusesWhatCannotStart)
{
    TempFolder folder;
    folder.Write("plain.txt", "not a program");
    int code = 42;
    // StartProgram is also expected to refuse the bare name "sh", so it does not search PATH for
    // bare names.
    const String cases[] = {L"", folder.Path("missing"), folder.Path("plain.txt"), folder.Path(), L"sh"};
    for (const String& path : cases)
    {
        EXPECT_FALSE(StartProgram(path, {}, true, &code)) << ToUtf8(path);
        // The exit code variable is left at 42 when starting fails.
        EXPECT_EQ(code, 42);
    }
}

TEST(Process, RunsWithoutWaiting)
{
    TempFolder folder;
    // Without waiting, StartProgram returns before the helper writes "ready", so the test polls
    // for the file and then writes "release" to let the helper exit.
    ASSERT_TRUE(StartProgram(kHelper, {L"wait", folder.Path("ready"), folder.Path("release")}, false));
    ASSERT_TRUE(WaitForFile(folder.Native("ready")));
    folder.Write("release", "");
}

// The session id of a /proc/<pid>/stat line (the fourth number after the command's closing bracket).
long SessionOf(const std::string& stat)
{
    // rfind finds the command's closing bracket even if the command name itself contains ")".
    std::istringstream fields(stat.substr(stat.rfind(')') + 1));
    std::string state;
    long parent = 0, group = 0, session = 0;
    fields >> state >> parent >> group >> session;
    return session;
}

TEST(Process, ProgramRunningOnHasItsOwnSessionAndNoneOfOurFiles)
{
    TempFolder folder;
    // A file of ours opened without close-on-exec: the program must not get it all the same.
    std::FILE* ours = std::fopen(folder.Native("ours.txt").c_str(), "w");
    ASSERT_NE(ours, nullptr);
    // Both starting modes are checked against the same file, which was opened without
    // close-on-exec.
    for (bool wait : {false, true})
    {
        const std::string name = wait ? "waited" : "running-on";
        ASSERT_TRUE(StartProgram(kHelper, {L"descriptors", folder.Path(name)}, wait));
        ASSERT_TRUE(WaitForFile(folder.Native(name)));
        std::istringstream lines(folder.Read(name));
        std::string descriptors, standard, stat;
        std::getline(lines, descriptors);
        std::getline(lines, standard);
        std::getline(lines, stat);
        // Only descriptors 0, 1 and 2 exist in the helper, so neither our fopen'ed file nor any
        // other descriptor of ours reaches it.
        EXPECT_EQ(descriptors, "0 1 2") << name;
        // One that runs on is detached from our terminal and pipes as well: its standard input,
        // output and error are the null device. One we wait for shares ours.
        EXPECT_EQ(standard == "/dev/null /dev/null /dev/null ", !wait) << name << ": " << standard;
        // Only a program that runs on leads a session of its own; one we wait for stays in ours.
        const long pid = std::stol(stat);
        // The stat line begins with the helper's own pid. A process leads its own session when the
        // session id equals its pid.
        EXPECT_EQ(SessionOf(stat) == pid, !wait) << name;
        EXPECT_EQ(SessionOf(stat) == SessionOf(ReadWholeFile("/proc/self/stat")), wait) << name;
    }
    std::fclose(ours);
}

TEST(Process, KnowsItsOwnPath)
{
    String path = GetExecutablePath();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path[0], L'/');
    // The path is absolute and names the test binary.
    EXPECT_NE(path.find(L"test_Platform"), String::npos);
}

String UniqueLockName()
{
    // Two random numbers make the lock name unlikely to clash with another run or test.
    return FromUtf8("platform-test-" + std::to_string(std::random_device{}()) + "-" +
                    std::to_string(std::random_device{}()));
}

TEST(InstanceLock, OnlyOneHolderAtATime)
{
    using Outcome = InstanceLock::Outcome;
    String name = UniqueLockName();
    InstanceLock first;
    InstanceLock second;
    // An empty name cannot be locked at all, which is reported as Unavailable rather than as
    // another holder.
    EXPECT_EQ(first.Acquire(L""), Outcome::Unavailable);
    ASSERT_EQ(first.Acquire(name), Outcome::Acquired);
    // Acquiring again through the same holder succeeds, while a second object in the same process
    // counts as another holder.
    EXPECT_EQ(first.Acquire(name), Outcome::Acquired);
    EXPECT_EQ(second.Acquire(name), Outcome::HeldByAnother);
    InstanceLock other;
    EXPECT_EQ(other.Acquire(name + L"-other"), Outcome::Acquired);
    // A name far longer than a socket address still locks.
    String longName(500, L'x');
    InstanceLock longFirst;
    InstanceLock longSecond;
    EXPECT_EQ(longFirst.Acquire(longName), Outcome::Acquired);
    EXPECT_EQ(longSecond.Acquire(longName), Outcome::HeldByAnother);
    first.Release();
    EXPECT_FALSE(first.IsHeld());
    // After Release, the name is free for the second object.
    EXPECT_EQ(second.Acquire(name), Outcome::Acquired);
}

TEST(InstanceLock, NoSocketLeftIsNotAnotherHolder)
{
    // In a child whose descriptors are used up, the lock cannot be made; that is not a second instance.
    const String name = UniqueLockName();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        // A limit of 3 together with the closes below leaves no descriptor free for the lock.
        const rlimit none{3, 3}; // standard input, output and error only
        ::setrlimit(RLIMIT_NOFILE, &none);
        for (int fd = 3; fd < 1024; ++fd)
            ::close(fd);
        InstanceLock lock;
        ::_exit(lock.Acquire(name) == InstanceLock::Outcome::Unavailable ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Exit 0 means Acquire reported Unavailable, not HeldByAnother.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(InstanceLock, HeldBySecondProcess)
{
    TempFolder folder;
    String name = UniqueLockName();
    ASSERT_TRUE(StartProgram(kHelper, {L"lock", name, folder.Path("ready"), folder.Path("release")}, false));
    ASSERT_TRUE(WaitForFile(folder.Native("ready")));
    // "1" means the helper took the lock; it keeps it until "release" is written.
    ASSERT_EQ(folder.Read("ready"), "1");
    InstanceLock lock;
    EXPECT_EQ(lock.Acquire(name), InstanceLock::Outcome::HeldByAnother);
    folder.Write("release", "");
}

TEST(InstanceLock, NotInheritedByProgramsWeStart)
{
    TempFolder folder;
    String name = UniqueLockName();
    InstanceLock mine;
    ASSERT_EQ(mine.Acquire(name), InstanceLock::Outcome::Acquired);
    int code = -1;
    ASSERT_TRUE(
        StartProgram(kHelper, {L"lock", name, folder.Path("ready"), folder.Path("release")}, true, &code));
    // "0" shows the waited helper found the lock held by us.
    EXPECT_EQ(folder.Read("ready"), "0");
    ASSERT_TRUE(StartProgram(kHelper, {L"wait", folder.Path("waiting"), folder.Path("release")}, false));
    // This helper is still running when we release the lock, so succeeding afterwards shows it did
    // not inherit the lock.
    ASSERT_TRUE(WaitForFile(folder.Native("waiting")));
    mine.Release();
    InstanceLock again;
    EXPECT_EQ(again.Acquire(name), InstanceLock::Outcome::Acquired);
    folder.Write("release", "");
}

TEST(InstanceLock, FreedWhenTheHolderCrashes)
{
    TempFolder folder;
    String name = UniqueLockName();
    int code = -1;
    ASSERT_TRUE(StartProgram(kHelper, {L"crash-lock", name, folder.Path("ready")}, true, &code));
    EXPECT_EQ(folder.Read("ready"), "1");
    // The helper aborted after taking the lock, so it exited with a nonzero code.
    EXPECT_NE(code, 0);
    InstanceLock lock;
    // The lock is free again because the holder's process ended.
    EXPECT_EQ(lock.Acquire(name), InstanceLock::Outcome::Acquired);
}

} // namespace
