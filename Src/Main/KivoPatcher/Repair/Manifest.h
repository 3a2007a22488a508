#pragma once
// manifest.txt: the list of every file of a complete installation at one version, written by
// KivoPublish plan --full beside the plan files and read by the repair (format: docs/MANIFEST.md).
// Each entry names a file by its path relative to the installation folder, with its size, its
// SHA-256 and whether it carries the run bit; the content itself lies on every source as
// "files/<first two hex digits>/<sha256>".
//
// The reader is strict and never trusts its input: anything but the documented form (other bytes,
// invalid UTF-8, a line without its line end, a count that does not match, paths out of order or
// twice, a path that leaves the installation or names what the patcher keeps for itself, a file
// beyond kMaxManifestSize) is refused with a reason. Nothing here keeps state; every function may run
// on any thread.
#include "KivoPatcher/Trust/TrustCrypto.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Repair
{

// The largest manifest.txt the reader takes (and the download limit of the file): 64 MiB.
inline constexpr std::size_t kMaxManifestSize = std::size_t{64} << 20;
// The most entries one manifest may list.
inline constexpr std::uint64_t kMaxManifestFiles = 1000000;
// The largest file one entry may describe: 1 TiB.
inline constexpr std::uint64_t kMaxManifestFileSize = std::uint64_t{1} << 40;
// The longest path of an entry, in bytes of UTF-8, and the longest name of one of its parts.
inline constexpr std::size_t kMaxManifestPath = 4096;
inline constexpr std::size_t kMaxManifestName = 255;
// The first line of every manifest.
inline constexpr std::string_view kManifestMagic = "KivoManifest 1";
// The manifest's name at the plan's location and below the patch folder.
inline constexpr const wchar_t* kManifestName = L"manifest.txt";
inline constexpr const wchar_t* kManifestFile = L"patch/manifest.txt";

struct ManifestEntry
{
    std::string path; // UTF-8, "/" between its parts, relative to the installation folder
    std::uint64_t size = 0;
    Trust::Sha256Digest sha256{};
    bool executable = false; // the run bit
};

struct Manifest
{
    std::uint32_t version = 0;        // the version the listed files make up ("patcherversion")
    std::uint32_t versionCrc = 0;     // its version checksum ("versioncrc"; 0: none)
    std::vector<ManifestEntry> files; // in ascending byte order of their paths
};

// Reads a manifest. False with a short reason when the bytes are not exactly the documented form.
bool ParseManifest(std::string_view bytes, Manifest& out, std::string& reason);

// The file's text for a manifest whose entries are valid (ManifestPathProblem empty) and sorted.
std::string ManifestText(const Manifest& manifest);

// Why a path may not be an entry of a manifest, or nullptr when it may: not valid UTF-8, a control
// character or "\", an empty, "." or ".." part, a leading "/", too long, the patcher's own folder
// "patch" or anything below it (any letter case), or one of the installation's settings files
// Config/patch.ini, Config/patchcfg.ini, Config/patchsav.ini, Config/ipconfig.ini (any letter case).
const char* ManifestPathProblem(std::string_view path);

// "files/<first two hex digits>": the folder of a content file below a source's path.
std::string ContentFolder(const Trust::Sha256Digest& sha256);

} // namespace Repair
