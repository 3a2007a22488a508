#pragma once
// The payload of a compressed patch package (docs/PACKAGE-FORMAT.md): a header, an index of entries and
// the entries' stored bytes, in index order. Everything is little-endian. The index comes first so
// that a reader can check every entry (names, sizes, the old files a delta applies to) before it
// writes anything.
//
//   header   magic "KIVOPKG" 0x1A (8 bytes), format version (u16, 1), reserved (u16, 0),
//            entry count (u32)
//   entry    kind (u8), reserved (u8, 0), mode (u16, permission bits 0..0777), name length (u16),
//            name (UTF-8, relative, "/" between folders), size (u64), stored size (u64),
//            [File, Replace, Patch: SHA-256 of the result (32 bytes)]
//            [Replace, Patch: size (u64) and SHA-256 (32 bytes) of the old file it applies to]
//   data     the stored bytes of every entry, in index order; nothing may follow them.
#include "KivoPatcher/Trust/TrustCrypto.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace KivoPackage
{

inline constexpr char kMagic[8] = {'K', 'I', 'V', 'O', 'P', 'K', 'G', '\x1A'};
inline constexpr std::uint16_t kFormatVersion = 1;
// The zstd level the publisher uses unless told otherwise: a good size for a moderate time.
inline constexpr int kDefaultLevel = 12;

// Bounds the reader keeps; the writer refuses what would break them.
inline constexpr std::uint32_t kMaxEntries = 1u << 20;
inline constexpr std::size_t kMaxNameBytes = 4096;
inline constexpr std::uint64_t kMaxIndexBytes = 64ull << 20;
inline constexpr std::uint64_t kMaxFileSize = 1ull << 40; // 1 TiB
inline constexpr std::size_t kMaxLinkTarget = 4096;

enum class EntryKind : std::uint8_t
{
    File = 1,    // a whole file, zstd-compressed; written whatever the installation holds
    Replace = 2, // a whole file, zstd-compressed, that replaces an old file of known content
    Patch = 3,   // a zstd delta with the old file as its prefix (as "zstd --patch-from" makes)
    Remove = 4,  // a file, link or (when empty) folder of the installation that the new version lacks
    Folder = 5,  // a folder (possibly empty)
    Link = 6,    // a symbolic link; its stored bytes are the target, uncompressed
};

struct Entry
{
    EntryKind kind = EntryKind::File;
    std::uint16_t mode = 0644;
    std::string name;
    std::uint64_t size = 0;       // of the result (File, Replace, Patch) or of the link target
    std::uint64_t storedSize = 0; // bytes in the data section
    Trust::Sha256Digest resultSha256{};
    std::uint64_t baseSize = 0; // Replace, Patch
    Trust::Sha256Digest baseSha256{};
    std::uint64_t dataOffset = 0; // from the start of the payload; set by the reader and the writer
};

inline bool HasResult(EntryKind kind)
{
    return kind == EntryKind::File || kind == EntryKind::Replace || kind == EntryKind::Patch;
}

inline bool HasBase(EntryKind kind)
{
    return kind == EntryKind::Replace || kind == EntryKind::Patch;
}

// What went wrong, so that the unpack helper can answer a distinct exit code for each.
enum class Failure
{
    Damaged,      // the payload breaks the format or its bounds, or a result is not what it promised
    BaseMismatch, // an old file is missing or not the version a delta applies to
    Io,           // a file could not be read or written
};

class PackageError : public std::runtime_error
{
public:
    PackageError(Failure failure, const std::string& text) : std::runtime_error(text), m_failure(failure) {}
    Failure Kind() const { return m_failure; }

private:
    Failure m_failure;
};

} // namespace KivoPackage
