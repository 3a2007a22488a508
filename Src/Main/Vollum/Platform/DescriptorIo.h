#pragma once
// Whole-buffer reads and writes on an open file descriptor, for the platform layer and the crash
// reporter: a call interrupted by a signal is repeated. Nothing here allocates or locks, so the crash
// report may use it inside its signal handler.
#include <cerrno>
#include <cstddef>
#include <unistd.h>

namespace Vollum::Platform
{

// Writes all `size` bytes. False as soon as the descriptor takes no more (the rest stays unwritten).
inline bool WriteAll(int fd, const void* data, std::size_t size)
{
    const auto* at = static_cast<const unsigned char*>(data);
    while (size > 0)
    {
        const ssize_t written = ::write(fd, at, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        at += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// Reads until `capacity` bytes are in or the file ends; answers how many bytes were read. A read
// error ends the reading as the end of the file would.
inline std::size_t ReadFull(int fd, void* buffer, std::size_t capacity)
{
    auto* at = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < capacity)
    {
        const ssize_t got = ::read(fd, at + done, capacity - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

} // namespace Vollum::Platform
