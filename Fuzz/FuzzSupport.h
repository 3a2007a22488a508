#pragma once
// What the fuzz harnesses share: the process's own scratch folder, where a harness writes its input
// for a reader that takes a path, and a check that ends the run as a finding. Header-only: each
// harness includes it as "FuzzSupport.h".
//
// The scratch folder is made on first use below $TMPDIR (default /dev/shm, else /tmp) as "kivo-fuzz-<random>"
// and removed with everything in it when the process ends normally; a crash leaves it for the crash's input
// to be looked at (./kivo fuzz points TMPDIR at a folder of its own and removes that).
#include "Vollum/Platform/Profile.h"
#include "Vollum/System/String.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

namespace KivoFuzz
{

class ScratchFolder
{
public:
    ScratchFolder()
    {
        const char* base = std::getenv("TMPDIR");
        std::error_code noShm;
        const std::filesystem::path parent(base != nullptr && *base != '\0'                   ? base
                                           : std::filesystem::is_directory("/dev/shm", noShm) ? "/dev/shm"
                                                                                              : "/tmp");
        std::random_device random;
        for (int attempt = 0; attempt < 100 && m_path.empty(); ++attempt)
        {
            const std::filesystem::path candidate =
                parent / ("kivo-fuzz-" + std::to_string(random()) + "-" + std::to_string(random()));
            std::error_code error;
            if (std::filesystem::create_directory(candidate, error))
                m_path = candidate.string();
        }
        if (m_path.empty())
        {
            std::fprintf(stderr, "kivo fuzz: no scratch folder below %s\n", parent.c_str());
            std::abort();
        }
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

inline const std::string& Scratch()
{
    static ScratchFolder folder;
    return folder.Path();
}

// Writes the bytes to <scratch>/<name> (replacing it) and answers the path. The file's time is set an
// hour back, as for a file fetched a while ago, and the profile cache is emptied, so that a reader
// parses the bytes just written once and then trusts its cache (a file younger than two seconds would
// be compared byte for byte at every lookup, which only slows the run down).
inline Vollum::String WriteInput(const char* name, std::string_view bytes)
{
    const std::string path = Scratch() + "/" + name;
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out)
        {
            std::fprintf(stderr, "kivo fuzz: cannot write %s\n", path.c_str());
            std::abort();
        }
    }
    std::error_code ignored;
    std::filesystem::last_write_time(
        path, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1), ignored);
    Vollum::Platform::ClearProfileCache();
    return Vollum::FromUtf8(path);
}

inline Vollum::String WriteInput(const char* name, const std::uint8_t* data, std::size_t size)
{
    return WriteInput(name, std::string_view(reinterpret_cast<const char*>(data), size));
}

// A promise of the reader that the input broke: reported and ended as a crash, so that libFuzzer
// keeps the input.
#define KIVO_FUZZ_CHECK(condition)                                                                           \
    do                                                                                                       \
    {                                                                                                        \
        if (!(condition))                                                                                    \
        {                                                                                                    \
            std::fprintf(stderr, "%s:%d: promise broken: %s\n", __FILE__, __LINE__, #condition);             \
            std::abort();                                                                                    \
        }                                                                                                    \
    } while (false)

} // namespace KivoFuzz
