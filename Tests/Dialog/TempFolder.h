/*
 * Creates a randomly named folder under the system temporary directory and deletes it with all its
 * contents on destruction. Copying is disabled, so only one object ever removes the folder, and
 * Write creates files inside it together with any parent folders.
 */
#pragma once
// A fresh folder below the system's temporary folder, removed with everything in it at the end.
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
        std::random_device device;
        // A random_device number in the name keeps the folders of separate tests apart.
        m_path = std::filesystem::temp_directory_path() / ("kivo-dialog-" + std::to_string(device()));
        std::filesystem::create_directories(m_path);
    }
    ~TempFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    std::string File(std::string_view name) const { return (m_path / name).string(); }
    std::string Write(std::string_view name, std::string_view bytes) const
    {
        const std::filesystem::path p = m_path / name;
        // Parent folders are made first so nested names such as res/NewsBg.bmp work, and trunc
        // replaces any earlier file of the same name.
        std::filesystem::create_directories(p.parent_path());
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return p.string();
    }

private:
    std::filesystem::path m_path;
};
