/*
 * Builds a compressed package: a POSIX shell script followed directly by a payload. Both are
 * written through one descriptor into "<out>.part", which is renamed over the output only after
 * every write, the mode change and the close succeed. The script passes its own payload offset to
 * KivoUnpack. That offset is the script's length, which is known in advance because the number has
 * a fixed width.
 */
#include "PackageWriter.h"

#include "Package/ZstdCodec.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{

// The message uses errno, so this must be called right after the failing system call, before
// anything else can change errno.
[[noreturn]] void IoFailure(const std::string& text)
{
    throw KivoPackage::PackageError(KivoPackage::Failure::Io, text + ": " + std::strerror(errno));
}

} // namespace

std::string CompressedPackageScript(std::uint64_t payloadOffset)
{
    // The offset has a fixed width, so the script's length does not depend on it.
    char offset[32];
    // The offset is zero-padded to 12 digits, so 437 becomes "000000000437". The script length
    // stays the same for any offset below 10^12.
    std::snprintf(offset, sizeof offset, "%012llu", static_cast<unsigned long long>(payloadOffset));
    std::string script =
        "#!/bin/sh\n"
        "# Patch package (compressed, see KivoPatcher's docs/PACKAGE-FORMAT.md): started as\n"
        "# \"<package> /S /D=<folder> [/B=<installation folder>]\", the installation helper KivoUnpack\n"
        "# unpacks it below <folder>, together with _instcmd.txt. The installation folder, where a delta\n"
        "# package finds the files it changes, is /B=, else <installation> when <folder> is\n"
        "# <installation>/patch/trash, the patcher's unpack folder.\n"
        "dest= base=\n"
        "for a in \"$@\"; do\n"
        "  case \"$a\" in\n"
        "    /D=*) dest=${a#/D=} ;;\n"
        "    /B=*) base=${a#/B=} ;;\n"
        "  esac\n"
        "done\n"
        "if [ -z \"$dest\" ]; then echo \"usage: $0 /S /D=<folder> [/B=<installation folder>]\" >&2; exit 2; fi\n"
        "if [ -z \"$base\" ]; then\n"
        "  case \"${dest%/}\" in\n"
        "    patch/trash) base=. ;;\n"
        "    */patch/trash) base=${dest%/}; base=${base%/patch/trash}; base=${base:-/} ;;\n"
        "  esac\n"
        "fi\n"
        "unpack=${KIVO_UNPACK:-}\n"
        "if [ -z \"$unpack\" ] && [ -n \"$base\" ] && [ -x \"$base/KivoUnpack\" ]; then unpack=$base/KivoUnpack; fi\n"
        "if [ -z \"$unpack\" ]; then\n"
        "  parent=$(readlink \"/proc/$PPID/exe\" 2>/dev/null) || parent=\n"
        "  if [ -n \"$parent\" ] && [ -x \"${parent%/*}/KivoUnpack\" ]; then unpack=${parent%/*}/KivoUnpack; fi\n"
        "fi\n"
        "if [ -z \"$unpack\" ]; then unpack=$(command -v KivoUnpack 2>/dev/null) || unpack=; fi\n"
        "if [ -z \"$unpack\" ] || [ ! -x \"$unpack\" ]; then\n"
        "  echo \"$0: the installation helper KivoUnpack was not found (beside the patcher, on PATH or as \\$KIVO_UNPACK)\" >&2\n"
        "  exit 10\n"
        "fi\n"
        "exec \"$unpack\" --package \"$0\" --offset ";
    script += offset;
    script += " --dest \"$dest\" --base \"$base\"\n";
    return script;
}

KivoPackage::PayloadSummary WriteCompressedPackage(const CompressedPackageRequest& request)
{
    fs::path temporary = request.out;
    temporary += ".part";
    KivoPackage::PayloadRequest payload;
    payload.from = request.from;
    payload.base = request.base;
    payload.level = request.level;
    // The scratch path sits beside the output and is handed to the payload writer.
    payload.scratch = request.out;
    payload.scratch += ".scratch";
    if (request.installCommand)
        payload.extras.push_back({"_instcmd.txt", *request.installCommand});

    // The file is created executable and truncated, so a leftover ".part" from an earlier run is
    // overwritten.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
    if (fd < 0)
        IoFailure("cannot write " + temporary.string());
    KivoPackage::PayloadSummary summary;
    try
    {
        // The script built with offset 0 has the same length as the real one. If that length is N
        // bytes, the payload starts at byte N and the script names N.
        const std::string script = CompressedPackageScript(CompressedPackageScript(0).size());
        KivoPackage::WriteAll(fd, script.data(), script.size(), temporary.string());
        summary = KivoPackage::WritePayload(payload, fd);
        // The mode given to open is reduced by the umask, so fchmod sets 0755 explicitly. A failed
        // close is also treated as a failed write.
        if (::fchmod(fd, 0755) != 0 || ::close(fd) != 0)
            IoFailure("cannot write " + temporary.string());
    }
    catch (...)
    {
        ::close(fd);
        std::error_code ignored;
        // On any failure the partial file is removed and the original exception is rethrown, so no
        // half-written package remains under either name.
        fs::remove(temporary, ignored);
        throw;
    }
    fs::rename(temporary, request.out);
    return summary;
}
