/*
 * Answers the memory questions of Memory.h without touching the memory. Reading is probed with
 * process_vm_readv on our own process, one byte from each page the range touches, in batches of
 * kBatch pages; the kernel reports an unreadable page by a short count, not by a fault. When that
 * call is absent or refused, and always for writing, MappedWith parses /proc/self/maps and checks
 * one permission letter across the range. RangeEnd turns start and size into an inclusive last
 * address and refuses ranges that wrap.
 */
#include "Vollum/Platform/Memory.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

namespace Vollum::Platform
{
namespace
{

constexpr std::size_t kBatch = 256;

std::uintptr_t PageSize()
{
    static const std::uintptr_t size = []
    {
        const long value = sysconf(_SC_PAGESIZE);
        // A failing sysconf falls back to 4096-byte pages.
        return static_cast<std::uintptr_t>(value > 0 ? value : 4096);
    }();
    return size;
}

bool RangeEnd(std::uintptr_t begin, std::size_t size, std::uintptr_t& last)
{
    // E.g. begin UINTPTR_MAX - 1 with size 3 needs begin + 2, which wraps: 2 > 1 refuses it.
    if (size - 1 > UINTPTR_MAX - begin)
        return false; // wraps around the address space
    last = begin + (size - 1);
    return true;
}

// Walks /proc/self/maps and answers whether [begin, last] is covered by mappings whose permission
// text has `permission` at position `index` ('r' at 0, 'w' at 1).
bool MappedWith(std::uintptr_t begin, std::uintptr_t last, int index, char permission)
{
    const int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    std::uintptr_t need = begin; // the first address not yet known to be covered
    bool covered = false;
    char buffer[8192];
    std::size_t held = 0;
    bool end = false;
    while (!covered && !end)
    {
        const ssize_t got = read(fd, buffer + held, sizeof buffer - held - 1);
        if (got <= 0)
            end = true;
        else
            held += static_cast<std::size_t>(got);
        buffer[held] = '\0';
        char* line = buffer;
        char* newline = nullptr;
        while (!covered && (newline = std::strchr(line, '\n')) != nullptr)
        {
            *newline = '\0';
            char* cursor = line;
            const std::uintptr_t from = std::strtoull(cursor, &cursor, 16);
            const std::uintptr_t to = *cursor == '-' ? std::strtoull(cursor + 1, &cursor, 16) : 0;
            const bool allowed = *cursor == ' ' && std::strlen(cursor) > 4 && cursor[1 + index] == permission;
            // Lines come sorted by address, so the range is covered only when consecutive mappings
            // each contain need; a gap leaves need unmatched until the end of the file, which
            // answers false.
            if (from <= need && need < to)
            {
                if (!allowed)
                {
                    close(fd);
                    return false;
                }
                if (last < to)
                    covered = true;
                else
                    need = to;
            }
            line = newline + 1;
        }
        // The unfinished last line moves to the front of the buffer so that the next read
        // completes it.
        held = static_cast<std::size_t>(buffer + held - line);
        std::memmove(buffer, line, held);
        if (held == sizeof buffer - 1)
            held = 0; // a line this long is no mapping line
    }
    close(fd);
    return covered;
}

} // namespace

bool CanReadMemory(const void* address, std::size_t size)
{
    if (size == 0)
        return true;
    const auto begin = reinterpret_cast<std::uintptr_t>(address);
    std::uintptr_t last = 0;
    if (!RangeEnd(begin, size, last))
        return false;
    // Permissions are per page: one byte of every page the range touches tells for the whole range.
    const std::uintptr_t page = PageSize();
    char sink[kBatch];
    iovec local{sink, 0};
    iovec remote[kBatch];
    std::uintptr_t probe = begin;
    for (;;)
    {
        std::size_t count = 0;
        while (count < kBatch)
        {
            remote[count++] = iovec{reinterpret_cast<void*>(probe), 1};
            // Start of the next page: with 4096-byte pages, probe 0x1234 gives 0x1FFF + 1 =
            // 0x2000; a result of 0 means the top of the address space was passed.
            const std::uintptr_t next = (probe | (page - 1)) + 1;
            if (next == 0 || next > last)
            {
                // probe 0 marks that this batch holds the last page of the range.
                probe = 0;
                break;
            }
            probe = next;
        }
        local.iov_len = count;
        const ssize_t read = process_vm_readv(getpid(), &local, 1, remote, count, 0);
        if (read < 0 && (errno == ENOSYS || errno == EPERM))
            return MappedWith(begin, last, 0, 'r');
        // A short count means the kernel stopped at an unreadable page.
        if (read != static_cast<ssize_t>(count))
            return false;
        if (probe == 0)
            return true;
    }
}

bool CanWriteMemory(const void* address, std::size_t size)
{
    if (size == 0)
        return true;
    const auto begin = reinterpret_cast<std::uintptr_t>(address);
    std::uintptr_t last = 0;
    if (!RangeEnd(begin, size, last))
        return false;
    // Writing is answered from the mapping table alone, by the second permission letter.
    return MappedWith(begin, last, 1, 'w');
}

} // namespace Vollum::Platform
