#pragma once
// The support bundle: one .tar.gz with what support needs to help a player, taken from the
// installation folder only:
//   kivo-support/about.txt     the installed version, the operating system, the versions of the
//                              programs in the folder and of the running one, the time it was made
//   kivo-support/listing.txt   every entry of the installation: type, size, modification time, name
//                              (no content)
//   kivo-support/files/...     the logs ("*.log" in the folder), the crash reports (everything below
//                              "Error/") and the settings files ("Config/*.ini"), under their names
//                              relative to the installation folder
// Symbolic links are listed, never followed: neither a linked file nor a linked folder adds anything
// (a file is added only when, once opened, it still lies inside the installation folder). The
// archive itself is left out when it is written into the installation. Names are written into
// listing.txt with backslash escapes ("\\", "\xNN") for the backslash and control bytes, and for
// every byte above 0x7F of a name that is no valid UTF-8.
#include <filesystem>
#include <string>

struct SupportBundleResult
{
    bool written = false;
    std::string error; // why not, when not written
    int files = 0;     // files copied into files/
};

SupportBundleResult WriteSupportBundle(const std::filesystem::path& installation,
                                       const std::filesystem::path& archive);

// A name as listing.txt shows it (see above).
std::string EscapeListedName(const std::string& name);
