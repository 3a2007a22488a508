#pragma once
// zstd through libzstd for the package payload: a whole file compressed into a frame, a delta (the new
// file compressed with the old one as its prefix, long-distance matching on and a window that spans the
// larger of the two, as "zstd --patch-from" does), and the strict decompression of one entry's frame.
#include "Package/PayloadReader.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace KivoPackage
{

// A whole file mapped read-only; an empty file maps to nothing. Throws PackageError (Io).
class MappedFile
{
public:
    explicit MappedFile(const std::string& path);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    const void* Data() const { return m_data; }
    std::size_t Size() const { return m_size; }

private:
    void* m_data = nullptr;
    std::size_t m_size = 0;
};

// The old file a delta refers to, or none.
struct Prefix
{
    const void* data = nullptr;
    std::size_t size = 0;
};

// The window a frame may use: enough for the larger of prefix and result.
int WindowLogFor(std::uint64_t prefixSize, std::uint64_t size);

// Compresses the file at path (size bytes) into one frame appended to the open file outFd, with the
// prefix (none for a whole file). Answers the frame's size, or 0 when it would be larger than limit (the
// bytes written so far are left; the caller drops them). Throws PackageError (Io) when a read or write fails.
std::uint64_t CompressFile(const std::string& path, std::uint64_t size, int level, const Prefix& prefix, int outFd,
                           std::uint64_t limit);

// Decompresses the frame of storedSize bytes at offset (through read) into outFd: it must end exactly
// there and give exactly size bytes. Answers the SHA-256 of those bytes. Throws PackageError (Damaged
// for a bad frame, Io when a write fails).
Trust::Sha256Digest DecompressEntry(const ReadAt& read, std::uint64_t offset, std::uint64_t storedSize,
                                    std::uint64_t size, const Prefix& prefix, int outFd);

// Writes all bytes to a file descriptor; throws PackageError (Io) naming what.
void WriteAll(int fd, const void* data, std::size_t size, const std::string& what);

} // namespace KivoPackage
