#pragma once
// Waiting for a file that another process creates: the tests that start helper programs use it to
// learn that the helper has reached a given point.
#include <chrono>
#include <filesystem>
#include <thread>

namespace KivoTest
{

// True as soon as the file exists; false when it has not shown up within a minute.
inline bool WaitForFile(const std::filesystem::path& path)
{
    for (int i = 0; i < 6000; ++i)
    {
        if (std::filesystem::exists(path))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

} // namespace KivoTest
