#pragma once
// Scratch space for tests: a fresh folder below the system's temporary folder that is removed with
// everything in it when its owner ends, byte-exact file reads and writes, and a guard that makes a
// folder the current one for a while. Header-only: every test program includes it from here.
#include "Vollum/System/String.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>

namespace KivoTest
{

// The file's bytes as they stand; empty when it cannot be read.
inline std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes the bytes as they stand, replacing the file; missing parent folders are made first.
inline void WriteFile(const std::filesystem::path& path, std::string_view bytes)
{
    if (path.has_parent_path())
        std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file or folder name that no other test run picks: the prefix and two random numbers.
inline std::string UniqueName(std::string_view prefix)
{
    std::random_device random;
    return std::string(prefix) + "-" + std::to_string(random()) + "-" + std::to_string(random());
}

// A fresh, empty folder for one test (or one suite), removed with everything in it by the destructor.
// Names below it are relative ("sub/file.txt"); an empty name stands for the folder itself.
class TempFolder
{
public:
    explicit TempFolder(std::string_view prefix = "kivo-test")
        : m_path(std::filesystem::temp_directory_path() / UniqueName(prefix))
    {
        std::filesystem::create_directories(m_path);
        m_path = std::filesystem::canonical(m_path);
    }
    ~TempFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& Root() const { return m_path; }
    std::filesystem::path Native(std::string_view name = {}) const
    {
        return name.empty() ? m_path : m_path / name;
    }
    // The full path as the library's string.
    Vollum::String Path(std::string_view name = {}) const { return Vollum::FromUtf8(Native(name).string()); }
    // Writes the bytes (parent folders made as needed) and answers the file's full path.
    Vollum::String Write(std::string_view name, std::string_view bytes) const
    {
        WriteFile(Native(name), bytes);
        return Path(name);
    }
    std::string Read(std::string_view name) const { return ReadFile(Native(name)); }

private:
    std::filesystem::path m_path;
};

// Makes a folder the current one for its lifetime and restores the previous one at the end.
class CurrentFolder
{
public:
    explicit CurrentFolder(const std::filesystem::path& path) : m_previous(std::filesystem::current_path())
    {
        std::filesystem::current_path(path);
    }
    ~CurrentFolder()
    {
        std::error_code ignored;
        std::filesystem::current_path(m_previous, ignored);
    }
    CurrentFolder(const CurrentFolder&) = delete;
    CurrentFolder& operator=(const CurrentFolder&) = delete;

private:
    std::filesystem::path m_previous;
};

} // namespace KivoTest
