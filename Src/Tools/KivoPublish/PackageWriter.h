#pragma once
// The compressed package: a short POSIX shell script followed by a payload of Package/PayloadFormat.h
// (docs/PACKAGE-FORMAT.md). Started as "<package> /S /D=<folder> [/B=<installation folder>]", the
// script hands the payload to the installation helper KivoUnpack, found as $KIVO_UNPACK, else beside
// the patcher (in the installation folder, then in the folder of the program that started the package),
// else on PATH; without it the script says so and ends with exit code 10.
#include "Package/PayloadWriter.h"

#include <filesystem>
#include <optional>
#include <string>

struct CompressedPackageRequest
{
    std::filesystem::path from;
    std::filesystem::path base; // empty: a full package
    std::filesystem::path out;
    std::optional<std::string> installCommand; // the text of _instcmd.txt; none with --no-instcmd
    int level = KivoPackage::kDefaultLevel;
};

// Writes the package (through a temporary file renamed into place) and answers what it holds. Throws
// KivoPackage::PackageError.
KivoPackage::PayloadSummary WriteCompressedPackage(const CompressedPackageRequest& request);

// The script in front of a payload that starts at byte payloadOffset of the package.
std::string CompressedPackageScript(std::uint64_t payloadOffset);
