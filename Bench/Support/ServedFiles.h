#pragma once
// The loopback servers' content as the benchmarks see it: the servers' root folder and files of a
// fixed, poorly compressible pattern written below it.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

namespace BenchSupport
{

// $KIVO_SERVER_ROOT, or the folder scripts/test-servers uses by default.
inline std::filesystem::path ServerRoot()
{
    const char* root = std::getenv("KIVO_SERVER_ROOT");
    return root != nullptr && *root != '\0' ? std::filesystem::path(root)
                                            : std::filesystem::path("/tmp/kivo-servers");
}

// Writes `size` bytes of the pattern to `path` (its folders made as needed).
inline void WritePattern(const std::filesystem::path& path, std::uint64_t size)
{
    std::filesystem::create_directories(path.parent_path());
    std::vector<char> block(1 << 20);
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>((i * 2654435761u) >> 13);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (std::uint64_t written = 0; written < size; written += block.size())
        out.write(block.data(),
                  static_cast<std::streamsize>(std::min<std::uint64_t>(block.size(), size - written)));
}

} // namespace BenchSupport
