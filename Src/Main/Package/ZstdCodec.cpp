/*
 * Compresses a file into one zstd frame, on its own or against an old file as prefix, and
 * decompresses one stored frame while checking it. MakeCompressor sets up the encoder that
 * CompressFile streams the file through, stopping once the frame passes a limit. DecompressEntry
 * builds the matching decoder with a capped window and the same prefix, and writes and hashes the
 * output as it comes. MappedFile provides the prefix memory. Failures become PackageError: Io for
 * system and encoder faults, Damaged for bad stored data.
 */
#include "Package/ZstdCodec.h"

#include "Vollum/Platform/DescriptorIo.h"

#include <zstd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace KivoPackage
{

namespace
{

constexpr std::size_t kChunk = 1 << 20;

// Reads errno when called, so it must come straight after the failing system call, before anything
// else can change errno.
[[noreturn]] void IoFailure(const std::string& text)
{
    throw PackageError(Failure::Io, text + ": " + std::strerror(errno));
}

struct CCtxFree
{
    void operator()(ZSTD_CCtx* context) const { ZSTD_freeCCtx(context); }
};
struct DCtxFree
{
    void operator()(ZSTD_DCtx* context) const { ZSTD_freeDCtx(context); }
};

class FileHandle
{
public:
    // O_CLOEXEC keeps the descriptor out of programs started by exec. A failed open throws, so a
    // constructed handle always holds a descriptor for the destructor to close.
    FileHandle(const std::string& path, int flags) : m_fd(::open(path.c_str(), flags | O_CLOEXEC))
    {
        if (m_fd < 0)
            IoFailure("cannot open " + path);
    }
    ~FileHandle() { ::close(m_fd); }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    int Fd() const { return m_fd; }

private:
    int m_fd;
};

void Check(std::size_t code, const char* what)
{
    if (ZSTD_isError(code))
        throw PackageError(Failure::Io, std::string(what) + ": " + ZSTD_getErrorName(code));
}

std::unique_ptr<ZSTD_CCtx, CCtxFree> MakeCompressor(std::uint64_t size, int level, const Prefix& prefix)
{
    std::unique_ptr<ZSTD_CCtx, CCtxFree> context(ZSTD_createCCtx());
    if (!context)
        throw PackageError(Failure::Io, "zstd: out of memory");
    ZSTD_CCtx* c = context.get();
    Check(ZSTD_CCtx_setParameter(c, ZSTD_c_compressionLevel, level), "zstd level");
    Check(ZSTD_CCtx_setParameter(c, ZSTD_c_checksumFlag, 0), "zstd checksum");
    // Recorded in the frame header; zstd fails the stream when the input's length differs from it.
    Check(ZSTD_CCtx_setPledgedSrcSize(c, size), "zstd size");
    if (prefix.data != nullptr)
    {
        // As "zstd --patch-from": a window over the larger of the two files, long-distance matching.
        Check(ZSTD_CCtx_setParameter(c, ZSTD_c_windowLog, WindowLogFor(prefix.size, size)), "zstd window");
        Check(ZSTD_CCtx_setParameter(c, ZSTD_c_enableLongDistanceMatching, 1), "zstd long mode");
        // The prefix is referenced, not copied, so prefix.data must stay valid until the frame is
        // finished.
        Check(ZSTD_CCtx_refPrefix(c, prefix.data, prefix.size), "zstd prefix");
    }
    return context;
}

} // namespace

void WriteAll(int fd, const void* data, std::size_t size, const std::string& what)
{
    if (!Vollum::Platform::WriteAll(fd, data, size))
        IoFailure("cannot write " + what);
}

MappedFile::MappedFile(const std::string& path)
{
    FileHandle file(path, O_RDONLY);
    struct stat facts{};
    if (::fstat(file.Fd(), &facts) != 0)
        IoFailure("cannot read " + path);
    m_size = static_cast<std::size_t>(facts.st_size);
    // mmap rejects a length of 0, so an empty file keeps m_data null and nothing is mapped.
    if (m_size == 0)
        return;
    m_data = ::mmap(nullptr, m_size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, file.Fd(), 0);
    if (m_data == MAP_FAILED)
    {
        m_data = nullptr;
        IoFailure("cannot map " + path);
    }
}

MappedFile::~MappedFile()
{
    if (m_data != nullptr)
        ::munmap(m_data, m_size);
}

int WindowLogFor(std::uint64_t prefixSize, std::uint64_t size)
{
    const std::uint64_t larger = std::max<std::uint64_t>({prefixSize, size, 1});
    int highBit = 0;
    // highBit ends as floor(log2(larger)) and the answer is one more, so the window exceeds
    // larger. Example: 3,000,000 lies between 2^21 and 2^22, so highBit is 21 and the answer is 22
    // (4 MiB); exactly 2^20 gives 21. The result is clamped to libzstd's bounds.
    while ((larger >> highBit) > 1)
        ++highBit;
    const ZSTD_bounds bounds = ZSTD_cParam_getBounds(ZSTD_c_windowLog);
    return std::clamp(highBit + 1, bounds.lowerBound, bounds.upperBound);
}

std::uint64_t CompressFile(const std::string& path, std::uint64_t size, int level, const Prefix& prefix, int outFd,
                           std::uint64_t limit)
{
    auto context = MakeCompressor(size, level, prefix);
    FileHandle in(path, O_RDONLY);
    std::vector<char> input(kChunk);
    std::vector<char> output(ZSTD_CStreamOutSize());
    std::uint64_t readTotal = 0;
    std::uint64_t written = 0;
    bool done = false;
    while (!done)
    {
        const ssize_t got = ::read(in.Fd(), input.data(), input.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            IoFailure("cannot read " + path);
        readTotal += static_cast<std::uint64_t>(got);
        // The total must reach size exactly at end of file: more fails at once, and less fails
        // when read returns 0. An empty file reads 0 at once and becomes an empty frame.
        if (readTotal > size)
            throw PackageError(Failure::Io, path + " grew while it was read");
        const bool last = got == 0;
        if (last && readTotal != size)
            throw PackageError(Failure::Io, path + " shrank while it was read");
        ZSTD_inBuffer source{input.data(), static_cast<std::size_t>(got), 0};
        const ZSTD_EndDirective mode = last ? ZSTD_e_end : ZSTD_e_continue;
        for (;;)
        {
            ZSTD_outBuffer sink{output.data(), output.size(), 0};
            const std::size_t left = ZSTD_compressStream2(context.get(), &sink, &source, mode);
            Check(left, "zstd compression");
            // The limit is tested before writing, so the chunk that crosses it never reaches
            // outFd; earlier chunks stay there, and 0 tells the caller to drop them.
            written += sink.pos;
            if (written > limit)
                return 0;
            WriteAll(outFd, output.data(), sink.pos, "the package");
            // With ZSTD_e_end the loop runs until zstd has nothing left to flush (left 0).
            // Otherwise it runs until this chunk's input is used up, and any pending output stays
            // in the encoder for later calls.
            if (last ? left == 0 : source.pos == source.size)
                break;
        }
        done = last;
    }
    return written;
}

Trust::Sha256Digest DecompressEntry(const ReadAt& read, std::uint64_t offset, std::uint64_t storedSize,
                                    std::uint64_t size, const Prefix& prefix, int outFd)
{
    std::unique_ptr<ZSTD_DCtx, DCtxFree> context(ZSTD_createDCtx());
    if (!context)
        throw PackageError(Failure::Io, "zstd: out of memory");
    // A frame may not ask for a window beyond what its prefix and result need (1 MiB at least), so a
    // damaged header cannot make the decoder reserve much more memory than the entry promises.
    const int windowLog = std::max(WindowLogFor(prefix.size, size), 20);
    Check(ZSTD_DCtx_setParameter(context.get(), ZSTD_d_windowLogMax, windowLog), "zstd window");
    if (prefix.data != nullptr)
        Check(ZSTD_DCtx_refPrefix(context.get(), prefix.data, prefix.size), "zstd prefix");

    Trust::Sha256Stream digest;
    std::vector<char> input(kChunk);
    std::vector<char> output(4 * kChunk);
    std::uint64_t consumed = 0;
    std::uint64_t produced = 0;
    // Starts nonzero so the inner loop runs for the first piece. After each decoder call it holds
    // zstd's hint, which is 0 only once a frame is complete; storedSize 0 leaves it at 1 and ends
    // in "ends early".
    std::size_t frameLeft = 1;
    while (consumed < storedSize)
    {
        const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(input.size(), storedSize - consumed));
        if (!read(offset + consumed, input.data(), piece))
            throw PackageError(Failure::Damaged, "damaged package: truncated data");
        consumed += piece;
        ZSTD_inBuffer source{input.data(), piece, 0};
        // Calls continue while input remains or the frame is open. A finished frame with input
        // still left means trailing bytes, which are rejected.
        while (source.pos < source.size || frameLeft != 0)
        {
            if (frameLeft == 0)
                throw PackageError(Failure::Damaged, "damaged package: bytes after the end of a frame");
            ZSTD_outBuffer sink{output.data(), output.size(), 0};
            frameLeft = ZSTD_decompressStream(context.get(), &sink, &source);
            if (ZSTD_isError(frameLeft))
                throw PackageError(Failure::Damaged,
                                   std::string("damaged package: ") + ZSTD_getErrorName(frameLeft));
            produced += sink.pos;
            if (produced > size)
                throw PackageError(Failure::Damaged, "damaged package: an entry gives more bytes than it promises");
            digest.Update(output.data(), sink.pos);
            WriteAll(outFd, output.data(), sink.pos, "an unpacked file");
            // A sink that is not full, with the input used up, means the decoder needs the next
            // piece. A full sink may leave buffered output, so the loop calls again.
            if (sink.pos < sink.size && source.pos == source.size)
                break; // needs more input
        }
    }
    if (frameLeft != 0 || produced != size)
        throw PackageError(Failure::Damaged, "damaged package: an entry ends early");
    Trust::Sha256Digest value{};
    if (!digest.Final(value))
        throw PackageError(Failure::Io, "SHA-256 failed");
    return value;
}

} // namespace KivoPackage
