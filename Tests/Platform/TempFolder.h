#pragma once
// A fresh folder below the system's temporary folder for one test, removed with everything in it
// when the test ends. Paths are handed out as the library's strings.
#include "Vollum/System/String.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

class TempFolder
{
public:
    TempFolder()
    {
        std::random_device random;
        m_path = std::filesystem::temp_directory_path() /
                 ("kivo-platform-" + std::to_string(random()) + "-" + std::to_string(random()));
        std::filesystem::create_directories(m_path);
    }
    ~TempFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::filesystem::path Native(std::string_view name) const { return m_path / name; }
    Vollum::String Path(std::string_view name = {}) const
    {
        return Vollum::FromUtf8((name.empty() ? m_path : m_path / name).string());
    }
    // Writes the bytes as they stand and answers the file's path.
    Vollum::String Write(std::string_view name, std::string_view bytes) const
    {
        std::ofstream out(Native(name), std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return Path(name);
    }
    std::string Read(std::string_view name) const
    {
        std::ifstream in(Native(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    std::filesystem::path m_path;
};
