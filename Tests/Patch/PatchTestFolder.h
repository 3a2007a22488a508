/*
 * Makes a randomly named folder under the system temp directory, and removes it with all its
 * contents on destruction. Native and Path give the folder, or a name inside it, as a filesystem
 * path or a Vollum string. Write creates missing parents, writes the bytes unchanged and returns
 * the file's Path.
 */
#pragma once
// A fresh folder for one patch test, removed with everything in it when the test ends.
#include "Vollum/System/String.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

class PatchTestFolder
{
public:
    PatchTestFolder()
    {
        std::random_device random;
        m_path = std::filesystem::temp_directory_path() /
                 ("kivo-patch-" + std::to_string(random()) + "-" + std::to_string(random()));
        std::filesystem::create_directories(m_path);
    }
    ~PatchTestFolder()
    {
        std::error_code ignored;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::filesystem::remove_all(m_path, ignored);
    }
    // Copies are refused, since each one would remove the same folder.
    PatchTestFolder(const PatchTestFolder&) = delete;
    PatchTestFolder& operator=(const PatchTestFolder&) = delete;

    std::filesystem::path Native(std::string_view name = {}) const
    {
        return name.empty() ? m_path : m_path / name;
    }
    Vollum::String Path(std::string_view name = {}) const { return Vollum::FromUtf8(Native(name).string()); }
    Vollum::String Write(std::string_view name, std::string_view bytes) const
    {
        std::filesystem::create_directories(Native(name).parent_path());
        std::ofstream out(Native(name), std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return Path(name);
    }

private:
    std::filesystem::path m_path;
};
