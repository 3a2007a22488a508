// KivoUnpack: the installation helper of compressed patch packages. It ships beside the patcher; the
// script at the front of a package (see docs/PACKAGE-FORMAT.md) finds it and runs
//
//   KivoUnpack --package <package> --offset <payload offset> --dest <unpack folder> [--base <folder>]
//
// which unpacks the payload below the unpack folder and applies its delta entries against the
// installation folder given by --base (Package/PayloadApply.h). A failure is printed on standard error
// and appended as one line to KivoUnpack.log in the installation folder (when one is given).
//
// Exit codes: 0 done, 2 wrong arguments, 11 damaged payload, 12 wrong base (an installed file is not
// the version a delta package applies to), 13 a file could not be read or written.
#include "Package/PayloadApply.h"

#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <string>

namespace
{

enum ExitCode
{
    kDone = 0,
    kUsage = 2,
    kDamaged = 11,
    kWrongBase = 12,
    kIoFailure = 13,
};

struct Arguments
{
    KivoPackage::ApplyRequest request;
    bool valid = false;
};

Arguments ParseArguments(int argc, char** argv)
{
    Arguments arguments;
    bool havePackage = false;
    bool haveOffset = false;
    bool haveDest = false;
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const std::string name = argv[i];
        const std::string value = argv[i + 1];
        if (name == "--package")
            arguments.request.package = value, havePackage = true;
        else if (name == "--dest")
            arguments.request.unpackFolder = value, haveDest = !value.empty();
        else if (name == "--base")
            arguments.request.installFolder = value;
        else if (name == "--offset")
        {
            char* end = nullptr;
            arguments.request.payloadOffset = std::strtoull(value.c_str(), &end, 10);
            haveOffset = !value.empty() && *end == '\0';
        }
        else
            return arguments;
    }
    arguments.valid = argc % 2 == 1 && havePackage && haveOffset && haveDest;
    return arguments;
}

void Report(const KivoPackage::ApplyRequest& request, const std::string& text)
{
    std::cerr << "KivoUnpack: " << text << "\n";
    if (request.installFolder.empty())
        return;
    std::ofstream log(request.installFolder / "KivoUnpack.log", std::ios::app);
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", std::localtime(&now));
    log << stamp << " " << request.package.filename().string() << ": " << text << "\n";
}

int ExitCodeFor(KivoPackage::Failure failure)
{
    switch (failure)
    {
    case KivoPackage::Failure::Damaged:
        return kDamaged;
    case KivoPackage::Failure::BaseMismatch:
        return kWrongBase;
    case KivoPackage::Failure::Io:
        break;
    }
    return kIoFailure;
}

} // namespace

int main(int argc, char** argv)
{
    const Arguments arguments = ParseArguments(argc, argv);
    if (!arguments.valid)
    {
        std::cerr << "usage: KivoUnpack --package <file> --offset <bytes> --dest <folder> [--base <folder>]\n";
        return kUsage;
    }
    try
    {
        KivoPackage::ApplyPackage(arguments.request);
        return kDone;
    }
    catch (const KivoPackage::PackageError& error)
    {
        Report(arguments.request, error.what());
        return ExitCodeFor(error.Kind());
    }
    catch (const std::exception& error)
    {
        Report(arguments.request, error.what());
        return kIoFailure;
    }
}
