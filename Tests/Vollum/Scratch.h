#pragma once
// Printing of library strings in test failures; a fresh folder for one test, removed with everything in it
// when the test ends, and small file helpers for the tests of the foundation library.
#include "Vollum/System/String.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <random>
#include <string>
#include <string_view>

// Test failures show library strings as text.
namespace Vollum
{
inline void PrintTo(const String& text, std::ostream* out)
{
    *out << '"' << ToUtf8(text) << '"';
}
} // namespace Vollum

class Scratch
{
public:
    Scratch()
    {
        std::random_device random;
        m_path = std::filesystem::temp_directory_path() /
                 ("kivo-vollum-" + std::to_string(random()) + "-" + std::to_string(random()));
        std::filesystem::create_directories(m_path);
    }
    ~Scratch()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    std::filesystem::path Native(std::string_view name = {}) const
    {
        return name.empty() ? m_path : m_path / name;
    }
    Vollum::String Path(std::string_view name = {}) const { return Vollum::FromUtf8(Native(name).string()); }
    Vollum::String Write(std::string_view name, std::string_view bytes) const
    {
        std::ofstream out(Native(name), std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return Path(name);
    }
    std::string Read(std::string_view name) const { return ReadFile(Native(name)); }
    static std::string ReadFile(const std::filesystem::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    std::filesystem::path m_path;
};

// Runs the test body in another current folder and restores the previous one.
class CurrentFolder
{
public:
    explicit CurrentFolder(const std::filesystem::path& path) : m_previous(std::filesystem::current_path())
    {
        std::filesystem::current_path(path);
    }
    ~CurrentFolder() { std::filesystem::current_path(m_previous); }
    CurrentFolder(const CurrentFolder&) = delete;
    CurrentFolder& operator=(const CurrentFolder&) = delete;

private:
    std::filesystem::path m_previous;
};
