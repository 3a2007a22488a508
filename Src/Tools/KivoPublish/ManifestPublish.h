#pragma once
// KivoPublish plan --full: the manifest of a complete installation and the content store beside the
// plan files (docs/MANIFEST.md).
#include "KivoPatcher/Trust/TrustCrypto.h"

#include <cstdint>
#include <filesystem>
#include <ostream>

// Walks `folder`, the complete game folder at the plan's version, and writes `out`/manifest.txt with
// every regular file below it (path, size, SHA-256, run bit), and each file's content once, named by
// its digest, as `out`/files/<first two hex digits>/<sha256> (kept when already there; each written
// to a temporary file and renamed). Symbolic links, the patcher's own folder "patch" and the
// installation's settings files (Config/patch.ini, patchcfg.ini, patchsav.ini, ipconfig.ini) are left
// out, each with a note on `notes`. Answers the manifest's SHA-256. Throws std::runtime_error when
// the folder cannot be read, a file name cannot be listed (a control character, a backslash, not
// UTF-8) or a file cannot be written.
Trust::Sha256Digest PublishFullFolder(const std::filesystem::path& folder, const std::filesystem::path& out,
                                      std::uint32_t version, std::uint32_t versionCrc, std::ostream& notes);
