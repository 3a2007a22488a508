/*
 * Streams a tar archive through zlib into one file. Each entry is a 512-byte header block, then
 * its data, then zero padding up to the next block boundary. Every byte passes through Write,
 * which feeds the gzip stream, and Deflate, which drains compressed output to the descriptor.
 * Header fits a long name into ustar's prefix and name fields, or first emits a pax 'x' entry that
 * carries the full path. Open must succeed before any Add call; the first error sticks in m_error,
 * and Close then skips the end blocks.
 */
#include "KivoPatcher/App/TarGzWriter.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace
{
// Tar's unit: each header is one block and all data is padded to whole blocks.
constexpr std::size_t kBlock = 512;
constexpr std::size_t kNameField = 100;
constexpr std::size_t kPrefixField = 155;

// A number as zero-padded octal digits ended by a zero byte, filling the field (callers keep the value
// within its digits).
void Octal(char* field, std::size_t width, std::uint64_t value)
{
    // Digits fill from the right, low three bits first: width 8 and 0644 give "0000644" followed
    // by the zero byte.
    field[width - 1] = '\0';
    for (std::size_t i = width - 1; i-- > 0; value >>= 3)
        field[i] = static_cast<char>('0' + (value & 7));
}

// Splits a name into ustar's prefix and name fields; false when it does not fit them.
bool SplitName(std::string_view name, std::string_view& prefix, std::string_view& rest)
{
    // Exactly 100 bytes still fits, because the copy into the zeroed block leaves the name field
    // without a terminator, which ustar allows.
    if (name.size() <= kNameField)
    {
        prefix = {};
        rest = name;
        return true;
    }
    // The split falls on a slash, with at most 155 bytes before it and at most 100 after.
    for (std::size_t slash = name.rfind('/', kPrefixField); slash != std::string_view::npos && slash > 0;
         slash = name.rfind('/', slash - 1))
    {
        // rfind starts at byte 155, so the prefix never exceeds 155 bytes. Each earlier slash only
        // lengthens the rest, so once the rest passes 100 no split can work. The slash > 0 test
        // keeps the prefix non-empty, and a name ending in a slash is refused.
        if (name.size() - slash - 1 > kNameField)
            break;
        prefix = name.substr(0, slash);
        rest = name.substr(slash + 1);
        return !rest.empty();
    }
    return false;
}

// One pax record: "<length> path=<name>\n", the length counting the whole record.
std::string PaxPathRecord(std::string_view name)
{
    const std::string body = " path=" + std::string(name) + "\n";
    std::size_t length = body.size() + 1;
    // The length counts its own digits, so it is raised until digits plus body match: a 98-byte
    // body tries 99 (2+98=100), then 100 (3+98=101), and stops at 101.
    while (std::to_string(length).size() + body.size() != length)
        ++length;
    return std::to_string(length) + body;
}
} // namespace

TarGzWriter::~TarGzWriter()
{
    // Without Close the file keeps only what Deflate already wrote, with no end blocks and no gzip
    // trailer.
    if (m_streamReady)
        deflateEnd(&m_stream);
    if (m_fd >= 0)
        ::close(m_fd);
}

bool TarGzWriter::Open(const std::string& path)
{
    // O_NOFOLLOW makes open fail when the last component is a symbolic link. Mode 0600 applies
    // only to a newly created file, and O_TRUNC empties an existing one.
    m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (m_fd < 0)
        return Fail(path + ": " + std::strerror(errno));
    // windowBits 15 + 16: a gzip wrapper around the deflate stream.
    if (deflateInit2(&m_stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return Fail("zlib could not be set up");
    // Write refuses everything until this is set, so after a failed Open every Add call fails too.
    m_streamReady = true;
    return true;
}

bool TarGzWriter::AddFile(std::string_view name, std::string_view content, std::int64_t mtime)
{
    // Each step runs only if the one before succeeded.
    return Header(name, content.size(), mtime, '0') && Write(content.data(), content.size()) &&
           Pad(content.size());
}

bool TarGzWriter::AddFileFrom(std::string_view name, int fd, std::uint64_t size, std::int64_t mtime)
{
    // Checked before Header, so an oversized file adds no header at all.
    if (size > kMaxFileSize)
        return Fail(std::string(name) + ": too large for the archive");
    if (!Header(name, size, mtime, '0'))
        return false;
    std::array<char, 64 * 1024> buffer{};
    std::uint64_t left = size;
    while (left > 0)
    {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
        ssize_t got = ::read(fd, buffer.data(), want);
        // An interrupted read is retried.
        if (got < 0 && errno == EINTR)
            continue;
        // At end of file the whole request is sent as zeros, so the data still matches the size
        // already in the header. A short positive read is written as it is, and the loop asks for
        // the remainder.
        if (got <= 0) // shorter than it was: the rest reads as zero bytes
        {
            std::fill(buffer.begin(), buffer.end(), '\0');
            got = static_cast<ssize_t>(want);
        }
        if (!Write(buffer.data(), static_cast<std::size_t>(got)))
            return false;
        left -= static_cast<std::uint64_t>(got);
    }
    return Pad(size);
}

bool TarGzWriter::Header(std::string_view name, std::uint64_t size, std::int64_t mtime, char type)
{
    std::string_view prefix;
    std::string_view rest;
    if (!SplitName(name, prefix, rest))
    {
        // The whole name travels in a pax header; the ustar name is a shortened stand-in.
        const std::string record = PaxPathRecord(name);
        const std::string standIn = "PaxHeaders/" + std::string(name.substr(name.size() - 80));
        if (!Header(standIn, record.size(), mtime, 'x') || !Write(record.data(), record.size()) ||
            !Pad(record.size()))
            return false;
        prefix = {};
        // Readers that know pax take the path from the record; others see the name's first 100
        // bytes.
        rest = name.substr(0, kNameField);
    }
    std::array<char, kBlock> block{};
    char* h = block.data();
    std::copy(rest.begin(), rest.end(), h);
    // Every entry gets mode 0644 and owner and group 0, whatever the source file had.
    Octal(h + 100, 8, 0644);
    Octal(h + 108, 8, 0);
    Octal(h + 116, 8, 0);
    Octal(h + 124, 12, size);
    // A negative time is written as 0.
    Octal(h + 136, 12, static_cast<std::uint64_t>(std::max<std::int64_t>(mtime, 0)));
    h[156] = type;
    std::memcpy(h + 257, "ustar", 6);
    std::memcpy(h + 263, "00", 2);
    std::copy(prefix.begin(), prefix.end(), h + 345); // an empty prefix may have no data at all
    // The checksum is taken with its own field as blanks.
    std::memset(h + 148, ' ', 8);
    unsigned sum = 0;
    for (unsigned char c : block)
        sum += c;
    // Six digits, a zero byte and the blank left by the memset. The largest possible sum, 512
    // bytes of 255 (130560), still needs only six octal digits.
    Octal(h + 148, 7, sum);
    return Write(block.data(), block.size());
}

bool TarGzWriter::Pad(std::uint64_t size)
{
    static const std::array<char, kBlock> zeros{};
    // A 700-byte entry leaves rest 188, so 324 zero bytes bring it to 1024.
    const std::size_t rest = static_cast<std::size_t>(size % kBlock);
    return rest == 0 || Write(zeros.data(), kBlock - rest);
}

bool TarGzWriter::Write(const void* data, std::size_t size)
{
    if (!m_streamReady)
        return Fail("the archive is not open");
    m_stream.next_in = static_cast<Bytef*>(const_cast<void*>(data));
    m_stream.avail_in = static_cast<uInt>(size);
    // Deflate loops until an output buffer is left partly empty, which with Z_NO_FLUSH means zlib
    // has taken all of the input.
    return Deflate(Z_NO_FLUSH);
}

bool TarGzWriter::Deflate(int flush)
{
    std::array<unsigned char, 64 * 1024> out{};
    int status = Z_OK;
    // Another round is needed while zlib fills the whole buffer, or while finishing until the
    // stream end has been produced.
    do
    {
        m_stream.next_out = out.data();
        m_stream.avail_out = static_cast<uInt>(out.size());
        status = deflate(&m_stream, flush);
        if (status == Z_STREAM_ERROR)
            return Fail("zlib failed");
        const std::size_t produced = out.size() - m_stream.avail_out;
        for (std::size_t at = 0; at < produced;)
        {
            // Partial and interrupted writes are continued until every produced byte is in the
            // file.
            const ssize_t wrote = ::write(m_fd, out.data() + at, produced - at);
            if (wrote < 0 && errno == EINTR)
                continue;
            if (wrote <= 0)
                return Fail(std::string("cannot write the archive: ") + std::strerror(errno));
            at += static_cast<std::size_t>(wrote);
        }
    } while (m_stream.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
    return true;
}

bool TarGzWriter::Close()
{
    static const std::array<char, 2 * kBlock> end{};
    // After an earlier failure the end blocks and trailer are skipped, but the stream and the file
    // are still released.
    bool ok = m_error.empty() && Write(end.data(), end.size());
    if (ok && m_streamReady)
    {
        m_stream.next_in = nullptr;
        m_stream.avail_in = 0;
        ok = Deflate(Z_FINISH);
    }
    if (m_streamReady)
        deflateEnd(&m_stream);
    m_streamReady = false;
    // A failing close can mean data never reached the file, so it counts as a write error.
    if (m_fd >= 0 && ::close(m_fd) != 0 && ok)
        ok = Fail(std::string("cannot write the archive: ") + std::strerror(errno));
    m_fd = -1;
    return ok;
}

bool TarGzWriter::Fail(std::string text)
{
    // Only the first message is kept; returning false lets callers write return Fail(...).
    if (m_error.empty())
        m_error = std::move(text);
    return false;
}
