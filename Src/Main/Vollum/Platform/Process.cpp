#include "Vollum/Platform/Process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace Vollum::Platform
{
namespace
{

int WaitFor(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
    {
        if (errno != EINTR)
            return -1;
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

} // namespace

bool StartProgram(const String& path, const Vector<String>& args, bool wait, int* exitCode)
{
    if (path.empty())
        return false;
    std::vector<std::string> words;
    words.reserve(args.size() + 1);
    words.push_back(ToUtf8(path));
    for (const String& arg : args)
        words.push_back(ToUtf8(arg));
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    // posix_spawn (not posix_spawnp): the path is taken as it stands.
    // The program gets standard input, output and error, nothing else of ours.
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // One that runs on after us holds nothing of ours open: not our terminal, nor a pipe a caller
    // reads our output from (its reader would wait for the end of that program, too).
    if (!wait)
    {
        ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    // A program that runs on after us gets a session of its own: it outlives our terminal.
    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    if (!wait)
        ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    // One that we wait for starts with SIGINT and SIGTERM blocked: a Ctrl-C meant for us (the terminal
    // sends it to the whole process group) never cuts it short; we wait for its end before we stop.
    sigset_t blocked;
    if (wait)
    {
        ::pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
        ::sigaddset(&blocked, SIGINT);
        ::sigaddset(&blocked, SIGTERM);
        ::posix_spawnattr_setsigmask(&attributes, &blocked);
        ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    }
    int error = ::posix_spawn(&pid, words[0].c_str(), &actions, &attributes, argv.data(), environ);
    ::posix_spawnattr_destroy(&attributes);
    ::posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        return false;
    if (wait)
    {
        int code = WaitFor(pid);
        if (exitCode != nullptr)
            *exitCode = code;
        return true;
    }
    std::thread([pid] { WaitFor(pid); }).detach();
    return true;
}

String ResolveCommand(const String& name)
{
    if (name.empty() || name.find(L'/') != String::npos)
        return name;
    const char* path = std::getenv("PATH");
    const std::string file = ToUtf8(name);
    std::string_view folders = path != nullptr ? path : "";
    for (;;)
    {
        const std::size_t colon = folders.find(':');
        // An empty entry is the current folder, as the shell takes it.
        std::string candidate = colon == 0 || folders.empty() ? std::string(".") : std::string(folders.substr(0, colon));
        candidate.append(1, '/').append(file);
        struct stat info;
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return FromUtf8(candidate);
        if (colon == std::string_view::npos)
            return name;
        folders.remove_prefix(colon + 1);
    }
}

String GetExecutablePath()
{
    std::vector<char> buffer(4096);
    for (;;)
    {
        ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0)
            return String();
        if (static_cast<std::size_t>(length) < buffer.size())
            return FromUtf8(std::string_view(buffer.data(), static_cast<std::size_t>(length)));
        buffer.resize(buffer.size() * 2);
    }
}

} // namespace Vollum::Platform
