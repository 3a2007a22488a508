// A second process for the platform tests.
//   platform_helper exit <code>                        ends with that code
//   platform_helper lock <name> <ready> <release>      takes the instance lock, creates <ready> with
//                                                      "1" (or "0" when the lock was taken) and holds
//                                                      the lock until <release> exists (or <ready>
//                                                      is gone)
//   platform_helper crash-lock <name> <ready>          takes the lock, creates <ready>, then aborts
//   platform_helper wait <ready> <release>             creates <ready>, runs until <release> exists
//                                                      (or <ready> is gone)
//   platform_helper descriptors <out>                  creates <out> with the numbers of its open file
//                                                      descriptors (one line, ascending), what its
//                                                      standard input, output and error are (one
//                                                      line) and the line of /proc/self/stat
#include "Vollum/Platform/FileSystem.h"
#include "Vollum/Platform/InstanceLock.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace
{

void Touch(const char* path, const char* text)
{
    std::ofstream out(std::string(path) + ".part");
    out << text;
    out.close();
    Vollum::Platform::MoveFile(Vollum::FromUtf8(std::string(path) + ".part"), Vollum::FromUtf8(path), true);
}

// Waits for the test to create the release file, or to remove its folder with the ready file; gives
// up after a minute so nothing lingers.
void WaitForRelease(const char* ready, const char* release)
{
    for (int i = 0; i < 6000; ++i)
    {
        if (Vollum::Platform::FileExists(Vollum::FromUtf8(release)) ||
            !Vollum::Platform::FileExists(Vollum::FromUtf8(ready)))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// The open descriptors: the entries of /proc/self/fd whose link still resolves once the listing is
// done (the listing's own descriptor is gone by then).
std::string OpenDescriptors()
{
    std::vector<int> numbers;
    for (const Vollum::Platform::FolderEntry& entry : Vollum::Platform::ListFolder(L"/proc/self/fd"))
    {
        std::error_code error;
        const std::filesystem::path target =
            std::filesystem::read_symlink("/proc/self/fd/" + Vollum::ToUtf8(entry.name), error);
        if (!error && !target.empty())
            numbers.push_back(std::stoi(Vollum::ToUtf8(entry.name)));
    }
    std::sort(numbers.begin(), numbers.end());
    std::string text;
    for (int number : numbers)
        text += (text.empty() ? "" : " ") + std::to_string(number);
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    std::string command = argc > 1 ? argv[1] : "";
    if (command == "exit" && argc == 3)
        return std::atoi(argv[2]);
    if (command == "lock" && argc == 5)
    {
        Vollum::Platform::InstanceLock lock;
        bool held = lock.Acquire(Vollum::FromUtf8(argv[2])) == Vollum::Platform::InstanceLock::Outcome::Acquired;
        Touch(argv[3], held ? "1" : "0");
        if (held)
            WaitForRelease(argv[3], argv[4]);
        return held ? 0 : 1;
    }
    if (command == "crash-lock" && argc == 4)
    {
        Vollum::Platform::InstanceLock lock;
        bool held = lock.Acquire(Vollum::FromUtf8(argv[2])) == Vollum::Platform::InstanceLock::Outcome::Acquired;
        Touch(argv[3], held ? "1" : "0");
        std::abort();
    }
    if (command == "wait" && argc == 4)
    {
        Touch(argv[2], "1");
        WaitForRelease(argv[2], argv[3]);
        return 0;
    }
    if (command == "descriptors" && argc == 3)
    {
        const std::string descriptors = OpenDescriptors();
        std::string standard;
        for (const char* fd : {"0", "1", "2"})
        {
            std::error_code error;
            standard += std::filesystem::read_symlink(std::string("/proc/self/fd/") + fd, error).string() + " ";
        }
        std::ifstream stat("/proc/self/stat");
        const std::string line((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        Touch(argv[2], (descriptors + "\n" + standard + "\n" + line).c_str());
        return 0;
    }
    return 2;
}
