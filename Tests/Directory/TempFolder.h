#pragma once
// A fresh folder below the system's temporary folder for one test, removed with everything in it at
// the end; files are written byte for byte.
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
                 ("kivo-directory-" + std::to_string(random()) + "-" + std::to_string(random()));
        std::filesystem::create_directories(m_path);
    }
    ~TempFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // Writes the bytes to the file name below the folder and answers its full path.
    Vollum::String Write(const std::string& name, std::string_view bytes) const
    {
        std::ofstream(m_path / name, std::ios::binary | std::ios::trunc).write(bytes.data(), bytes.size());
        return Path(name);
    }
    Vollum::String Path(const std::string& name) const { return Vollum::FromUtf8((m_path / name).string()); }
    const std::filesystem::path& Root() const { return m_path; }

private:
    std::filesystem::path m_path;
};
