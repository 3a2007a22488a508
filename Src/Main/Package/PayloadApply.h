#pragma once
// Unpacks a package payload (PayloadFormat.h) below an unpack folder, and applies the delta entries
// against the installation folder. The order keeps every file whole:
//   1. the index is read and checked (PayloadReader.h);
//   2. while the old files that Replace and Patch entries apply to are checked (size and SHA-256) on
//      a second thread, every result is decoded into a temporary file of a work folder beside the
//      unpack folder ("<unpack folder>.kivo-part") and must give its size and SHA-256. A file that is
//      already the entry's result (the package runs again after a run that was stopped once the
//      patcher had moved its results in) is accepted and left as it is;
//   3. only when all of that holds are the results renamed into the unpack folder (the install command
//      file last, as the writer puts it last) and the removed files deleted from the installation.
// A failure in 1 or 2 (a wrong old file, a damaged payload, a full disk) leaves the installation and
// the unpack folder as they were and throws PackageError; the work folder is removed.
#include "Package/PayloadFormat.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace KivoPackage
{

struct ApplyRequest
{
    std::filesystem::path package;
    std::uint64_t payloadOffset = 0;
    std::filesystem::path unpackFolder;
    std::filesystem::path installFolder; // where delta entries find their old files; may be empty
    // Called after each step with its name ("decoded <name>", "placed <name>", "removed <name>"); for
    // tests that stop the process at a chosen step.
    std::function<void(const std::string& step)> afterStep;
};

void ApplyPackage(const ApplyRequest& request);

} // namespace KivoPackage
