#pragma once
// Writing a gzip-compressed tar archive entry by entry: POSIX ustar headers, with a pax extended
// header for a name too long for them; regular files only (the reader creates their folders). The
// archive holds exactly the entries added: nothing is read from the file system but the descriptors
// handed in. One object belongs to one thread at a time.
#include <cstdint>
#include <string>
#include <string_view>
#include <zlib.h>

class TarGzWriter
{
public:
    TarGzWriter() = default;
    ~TarGzWriter();
    TarGzWriter(const TarGzWriter&) = delete;
    TarGzWriter& operator=(const TarGzWriter&) = delete;

    // Creates (or empties) the archive file, readable by its owner only; never through a symbolic
    // link. False with Error() set when it cannot.
    bool Open(const std::string& path);
    // The open archive's descriptor (-1 when closed), to tell it apart from files to be added.
    int Descriptor() const { return m_fd; }

    // A file with the given content.
    bool AddFile(std::string_view name, std::string_view content, std::int64_t mtime);
    // A file of `size` bytes read from the descriptor's current position; a file that turns out
    // shorter is padded with zero bytes, one that grew is cut at `size`.
    bool AddFileFrom(std::string_view name, int fd, std::uint64_t size, std::int64_t mtime);

    // Writes the end-of-archive blocks and the gzip trailer and closes the file. True when every
    // entry reached the file.
    bool Close();
    const std::string& Error() const { return m_error; }

    // The largest file an entry holds (eleven octal digits of size field).
    static constexpr std::uint64_t kMaxFileSize = (std::uint64_t{1} << 33) - 1;

private:
    bool Header(std::string_view name, std::uint64_t size, std::int64_t mtime, char type);
    bool Write(const void* data, std::size_t size);
    bool Pad(std::uint64_t size);
    bool Deflate(int flush);
    bool Fail(std::string text);

    int m_fd = -1;
    bool m_streamReady = false;
    z_stream m_stream{};
    std::string m_error;
};
