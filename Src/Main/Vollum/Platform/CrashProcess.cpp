/*
 * Gathers crash-report facts from the running process using system calls and /proc files, writing
 * only to fixed or caller-supplied storage. ProcessMap::Read parses /proc/self/maps into an
 * address-ordered array, and Find, ModuleFirst, ModuleLast and IsReadable all search that array.
 * ReadMemory first tries a kernel copy of the process's own memory. Once the kernel refuses that
 * copy, it sets g_directReadRefused for the rest of the process and from then on checks addresses
 * against a ProcessMap before copying them. ReadElfModuleInfo uses ReadMemory to walk a loaded
 * module's program headers and notes, including the version note parsed by ParseVersionNote. The
 * remaining functions are thin wrappers over single system calls.
 */
#include "Vollum/Platform/CrashProcess.h"

#include "Vollum/Platform/DescriptorIo.h"
#include "Vollum/Platform/VersionNote.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysinfo.h>
#include <sys/uio.h>
#include <unistd.h>

namespace Vollum::Platform
{
namespace
{

// Set once the system refused a direct copy for a reason other than an unreadable address.
bool g_directReadRefused = false;

bool SamePath(const MemoryMapping& a, const MemoryMapping& b)
{
    // Path pointers come from different lines of the table text, so runs are compared by content
    // rather than by address.
    return std::strcmp(a.path, b.path) == 0;
}

// Stops at the first character that is not a hex digit and leaves at pointing to it, so the caller
// can check the separator. There is no overflow check.
std::uint64_t ParseHex(const char*& at)
{
    std::uint64_t value = 0;
    for (;; ++at)
    {
        const char c = *at;
        if (c >= '0' && c <= '9')
            value = value * 16 + static_cast<std::uint64_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            value = value * 16 + static_cast<std::uint64_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            value = value * 16 + static_cast<std::uint64_t>(c - 'A' + 10);
        else
            return value;
    }
}

std::uint64_t ParseDecimal(const char*& at)
{
    std::uint64_t value = 0;
    while (*at >= '0' && *at <= '9')
        value = value * 10 + static_cast<std::uint64_t>(*at++ - '0');
    return value;
}

void SkipBlanks(const char*& at)
{
    while (*at == ' ' || *at == '\t')
        ++at;
}

// Skips one non-blank field, such as the device "08:01", without checking its form.
void SkipField(const char*& at)
{
    while (*at != '\0' && *at != ' ' && *at != '\t')
        ++at;
}

// Parses one NUL-terminated line of the mapping table. False for a line that is not one.
bool ParseMapping(char* line, MemoryMapping& mapping)
{
    // Example line "7f00-7f10 r-xp 00001000 08:01 1234 /usr/lib/x.so" gives start 0x7f00, end
    // 0x7f10, read and execute set, private, offset 0x1000, inode 1234, and a path pointing into
    // line. Without a path, the pointer rests on the terminating NUL, giving "".
    const char* at = line;
    mapping.start = ParseHex(at);
    if (*at++ != '-')
        return false;
    mapping.end = ParseHex(at);
    // Rejects an empty or reversed range and a line too short for the four permission letters, so
    // at[0..3] are valid to read.
    if (*at++ != ' ' || std::strlen(at) < 4 || mapping.end <= mapping.start)
        return false;
    mapping.read = at[0] == 'r';
    mapping.write = at[1] == 'w';
    mapping.execute = at[2] == 'x';
    mapping.shared = at[3] == 's';
    at += 4;
    SkipBlanks(at);
    mapping.offset = ParseHex(at);
    SkipBlanks(at);
    SkipField(at); // device
    SkipBlanks(at);
    mapping.inode = ParseDecimal(at);
    SkipBlanks(at);
    // The path is the rest of the line, so it depends on Read having replaced the newline with
    // NUL.
    mapping.path = at;
    return true;
}

std::uint32_t Take32(const unsigned char* at)
{
    // Assembles a little-endian word byte by byte, so the host's byte order and the alignment of
    // at do not matter.
    return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
           static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

void CopyBounded(char* target, std::size_t capacity, const char* text, std::size_t length)
{
    // Keeps at most capacity - 1 bytes and always terminates; capacity must be at least 1.
    const std::size_t count = length < capacity - 1 ? length : capacity - 1;
    std::memcpy(target, text, count);
    target[count] = '\0';
}

// Reads a version note's descriptor (see VersionNote.h); a malformed one leaves hasVersion false.
void ParseVersionNote(const unsigned char* desc, std::size_t size, ElfModuleInfo& info)
{
    // Layout read here: the signature word at 0, four version words at 4..19, a translation count
    // at 20, four bytes per translation, then NUL-terminated key and value strings in pairs. Each
    // version word holds two 16-bit parts, high half first.
    if (size < 24 || Take32(desc) != kVersionSignature)
        return;
    const std::uint32_t words[4] = {Take32(desc + 4), Take32(desc + 8), Take32(desc + 12), Take32(desc + 16)};
    info.fileVersion[0] = static_cast<std::uint16_t>(words[0] >> 16);
    info.fileVersion[1] = static_cast<std::uint16_t>(words[0]);
    info.fileVersion[2] = static_cast<std::uint16_t>(words[1] >> 16);
    info.fileVersion[3] = static_cast<std::uint16_t>(words[1]);
    info.productVersion[0] = static_cast<std::uint16_t>(words[2] >> 16);
    info.productVersion[1] = static_cast<std::uint16_t>(words[2]);
    info.productVersion[2] = static_cast<std::uint16_t>(words[3] >> 16);
    info.productVersion[3] = static_cast<std::uint16_t>(words[3]);
    info.hasVersion = true;
    const std::uint32_t translations = Take32(desc + 20);
    // A zero count, or more translations than the remaining bytes can hold, keeps the versions but
    // skips the strings.
    if (translations == 0 || translations > (size - 24) / 4)
        return;
    const unsigned language = static_cast<unsigned>(desc[24] | desc[25] << 8);
    const unsigned codePage = static_cast<unsigned>(desc[26] | desc[27] << 8);
    const char* digits = "0123456789abcdef";
    // Only the first translation is used. Its language and code page become eight hex digits at
    // offsets 16..23, so 0x1234 and 0x00ab give "\StringFileInfo\123400ab\".
    char prefix[] = "\\StringFileInfo\\00000000\\";
    for (int i = 0; i < 4; ++i)
    {
        prefix[16 + i] = digits[(language >> (12 - 4 * i)) & 0xF];
        prefix[20 + i] = digits[(codePage >> (12 - 4 * i)) & 0xF];
    }
    const std::size_t prefixLength = sizeof prefix - 1;
    // Strings begin right after the translation table. Each memchr is bounded by size, so an
    // unterminated key or value ends the scan instead of reading past the descriptor.
    std::size_t at = 24 + 4 * static_cast<std::size_t>(translations);
    while (at < size)
    {
        const char* key = reinterpret_cast<const char*>(desc + at);
        const void* keyEnd = std::memchr(key, '\0', size - at);
        if (keyEnd == nullptr)
            return;
        const std::size_t keyLength = static_cast<std::size_t>(static_cast<const char*>(keyEnd) - key);
        const std::size_t valueAt = at + keyLength + 1;
        if (valueAt >= size)
            return;
        const char* value = reinterpret_cast<const char*>(desc + valueAt);
        const void* valueEnd = std::memchr(value, '\0', size - valueAt);
        if (valueEnd == nullptr)
            return;
        const std::size_t valueLength = static_cast<std::size_t>(static_cast<const char*>(valueEnd) - value);
        // Only keys under the first translation's prefix are considered, and the part after the
        // prefix must match a field name exactly.
        if (keyLength > prefixLength && std::memcmp(key, prefix, prefixLength) == 0)
        {
            const char* name = key + prefixLength;
            if (std::strcmp(name, "CompanyName") == 0)
                CopyBounded(info.companyName, sizeof info.companyName, value, valueLength);
            else if (std::strcmp(name, "ProductName") == 0)
                CopyBounded(info.productName, sizeof info.productName, value, valueLength);
            else if (std::strcmp(name, "FileDescription") == 0)
                CopyBounded(info.fileDescription, sizeof info.fileDescription, value, valueLength);
        }
        at = valueAt + valueLength + 1;
    }
}

} // namespace

bool ProcessMap::Read()
{
    m_count = 0;
    // ReadSmallFile stores at most kTextCapacity - 1 bytes, so a return of that size may mean the
    // table was cut.
    const std::size_t size = ReadSmallFile("/proc/self/maps", m_text, kTextCapacity);
    if (size == 0)
        return false;
    std::size_t usable = size;
    // When the table was cut, this backs up to the last newline so that no half line is parsed. A
    // buffer with no newline leaves usable 0 and no mappings.
    if (size + 1 >= kTextCapacity) // cut: keep whole lines only
    {
        while (usable > 0 && m_text[usable - 1] != '\n')
            --usable;
        m_text[usable] = '\0';
    }
    char* line = m_text;
    char* const end = m_text + usable;
    // Lines beyond kMaxMappings are dropped. A final line without a newline is still parsed,
    // because the text is NUL-terminated at usable.
    while (line < end && m_count < kMaxMappings)
    {
        char* newline = static_cast<char*>(std::memchr(line, '\n', static_cast<std::size_t>(end - line)));
        char* next = newline ? newline + 1 : end;
        if (newline)
            *newline = '\0';
        MemoryMapping mapping;
        // Lines that do not parse are skipped, so indices stay dense and keep the table's order.
        if (ParseMapping(line, mapping))
            m_mappings[m_count++] = mapping;
        line = next;
    }
    return m_count > 0;
}

std::size_t ProcessMap::Find(std::uintptr_t address) const
{
    std::size_t low = 0;
    std::size_t high = m_count;
    // Binary search over half-open ranges. It depends on the kernel listing mappings in ascending
    // address order, which Read preserves.
    while (low < high)
    {
        const std::size_t middle = low + (high - low) / 2;
        if (address < m_mappings[middle].start)
            high = middle;
        else if (address >= m_mappings[middle].end)
            low = middle + 1;
        else
            return middle;
    }
    return m_count;
}

std::size_t ProcessMap::ModuleFirst(std::size_t index) const
{
    if (!IsFile(index))
        return index;
    // Walks back over earlier mappings of the same path until reaching one with file offset 0,
    // where the module's ELF header sits. Mappings at offsets 0, 0x1000 and 0x5000 of one file all
    // lead back to the first.
    while (index > 0 && m_mappings[index].offset != 0 && SamePath(m_mappings[index - 1], m_mappings[index]))
        --index;
    return index;
}

std::size_t ProcessMap::ModuleLast(std::size_t first) const
{
    if (!IsFile(first))
        return first;
    std::size_t last = first;
    // A later mapping of the same path at offset 0 counts as a new load of the file, so the run
    // stops there.
    while (last + 1 < m_count && m_mappings[last + 1].offset != 0 &&
           SamePath(m_mappings[last + 1], m_mappings[first]))
        ++last;
    return last;
}

bool ProcessMap::IsReadable(std::uintptr_t address, std::size_t size) const
{
    if (size == 0)
        return true;
    // last is the inclusive end, so an end of exactly the top of the address space does not
    // overflow; a range that wraps is refused.
    const std::uintptr_t last = address + size - 1;
    if (last < address)
        return false;
    std::uintptr_t at = address;
    for (;;)
    {
        const std::size_t index = Find(at);
        // A gap between mappings makes Find fail at the next address. A [vvar] mapping is treated
        // as unreadable even when it is marked readable.
        if (index == m_count || !m_mappings[index].read || std::strcmp(m_mappings[index].path, "[vvar]") == 0)
            return false;
        if (m_mappings[index].end - 1 >= last)
            return true;
        // Continues into the mapping that starts exactly where this one ends, so a range may span
        // several adjacent readable mappings.
        at = m_mappings[index].end;
    }
}

bool ReadMemory(void* destination, std::uintptr_t source, std::size_t size, const ProcessMap* map)
{
    if (size == 0)
        return true;
    // Refuses a range that wraps past the top of the address space.
    if (source + size < source)
        return false;
    if (!g_directReadRefused)
    {
        iovec local{destination, size};
        iovec remote{reinterpret_cast<void*>(source), size};
        // Copies from this process to itself through the kernel, which reports an unreadable
        // address as an error instead of delivering a signal.
        const ssize_t copied = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
        if (copied == static_cast<ssize_t>(size))
            return true;
        // A short copy or EFAULT means some byte is unmapped, so the result is false without a
        // fallback. Any other error means the call itself is unavailable.
        if (copied >= 0 || errno == EFAULT)
            return false;
        g_directReadRefused = true; // not permitted here: fall back to the mapping table
    }
    // Once refused, every later call takes this path. Without a map nothing can be checked, so the
    // result is false.
    if (map == nullptr || !map->IsReadable(source, size))
        return false;
    std::memcpy(destination, reinterpret_cast<const void*>(source), size);
    return true;
}

std::size_t ReadSmallFile(const char* path, char* buffer, std::size_t capacity)
{
    if (capacity == 0)
        return 0;
    buffer[0] = '\0';
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    // Reads at most capacity - 1 bytes so that the terminating NUL always fits.
    const std::size_t size = ReadFull(fd, buffer, capacity - 1);
    close(fd);
    buffer[size] = '\0';
    return size;
}

std::int64_t FindKilobytes(const char* text, const char* key)
{
    const std::size_t keyLength = std::strlen(key);
    const char* at = text;
    while (*at != '\0')
    {
        // Matches only at the start of a line, because a mismatch skips to the next newline. The
        // key must include its colon to avoid matching a longer key with the same start.
        if (std::strncmp(at, key, keyLength) == 0)
        {
            at += keyLength;
            SkipBlanks(at);
            if (*at < '0' || *at > '9')
                return -1;
            return static_cast<std::int64_t>(ParseDecimal(at));
        }
        while (*at != '\0' && *at != '\n')
            ++at;
        if (*at == '\n')
            ++at;
    }
    return -1;
}

MemoryFacts ReadMemoryFacts(char* scratch, std::size_t scratchSize)
{
    MemoryFacts facts;
    struct sysinfo system
    {
    };
    if (sysinfo(&system) == 0)
    {
        // sysinfo counts in units of mem_unit; a zero unit is taken as bytes.
        const std::uint64_t unit = system.mem_unit == 0 ? 1 : system.mem_unit;
        facts.physicalTotal = system.totalram * unit;
        facts.physicalFree = system.freeram * unit;
        facts.pagingTotal = (system.totalram + system.totalswap) * unit;
        facts.pagingFree = (system.freeram + system.freeswap) * unit;
    }
    if (ReadSmallFile("/proc/meminfo", scratch, scratchSize) > 0)
    {
        // MemAvailable, when present, replaces freeram for the free figures. SwapFree is added
        // only when it is positive.
        const std::int64_t available = FindKilobytes(scratch, "MemAvailable:");
        const std::int64_t swapFree = FindKilobytes(scratch, "SwapFree:");
        if (available >= 0)
        {
            facts.physicalFree = static_cast<std::uint64_t>(available) * 1024;
            facts.pagingFree =
                facts.physicalFree + (swapFree > 0 ? static_cast<std::uint64_t>(swapFree) * 1024 : 0);
        }
    }
    // Example: 16 GiB total with 4 GiB free gives (12 * 100) / 16 = 75.
    if (facts.physicalTotal > 0 && facts.physicalFree <= facts.physicalTotal)
        facts.loadPercent =
            static_cast<int>((facts.physicalTotal - facts.physicalFree) * 100 / facts.physicalTotal);
    // Fixed at 2^47 bytes rather than read from the system.
    facts.addressSpaceTotal = std::uint64_t{1} << 47;
    facts.addressSpaceFree = facts.addressSpaceTotal;
    if (ReadSmallFile("/proc/self/status", scratch, scratchSize) > 0)
    {
        const std::int64_t used = FindKilobytes(scratch, "VmSize:");
        // VmSize is in kB. A missing or oversized value leaves the whole space counted as free.
        if (used > 0 && static_cast<std::uint64_t>(used) * 1024 <= facts.addressSpaceTotal)
            facts.addressSpaceFree = facts.addressSpaceTotal - static_cast<std::uint64_t>(used) * 1024;
    }
    return facts;
}

CivilTime BreakDownTime(std::int64_t seconds, int milliseconds, std::int64_t offsetSeconds)
{
    const std::int64_t local = seconds + offsetSeconds;
    std::int64_t days = local / 86400;
    std::int64_t rest = local % 86400;
    // Division truncates toward zero, so a negative time is moved to the previous day. For
    // example, local -1 gives days -1 and rest 86399, which is 1969-12-31 23:59:59.
    if (rest < 0)
    {
        rest += 86400;
        --days;
    }
    // Days since 1970-01-01 to a civil date (proleptic Gregorian calendar).
    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t dayOfEra = z - era * 146097;
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
    const std::int64_t day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
    const std::int64_t month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
    const std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    CivilTime time{};
    time.year = static_cast<int>(year);
    time.month = static_cast<int>(month);
    time.day = static_cast<int>(day);
    time.hour = static_cast<int>(rest / 3600);
    time.minute = static_cast<int>(rest / 60 % 60);
    time.second = static_cast<int>(rest % 60);
    time.milliseconds = milliseconds;
    return time;
}

std::int64_t CurrentSeconds(int* milliseconds)
{
    timespec now{};
    // The return value is not checked, so on failure now stays zero.
    clock_gettime(CLOCK_REALTIME, &now);
    if (milliseconds)
        *milliseconds = static_cast<int>(now.tv_nsec / 1000000);
    return static_cast<std::int64_t>(now.tv_sec);
}

bool ReadElfModuleInfo(std::uintptr_t base, const ProcessMap& map, ElfModuleInfo& info)
{
    info = ElfModuleInfo();
    Elf64_Ehdr header;
    if (!ReadMemory(&header, base, sizeof header, &map) ||
        std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
        header.e_phentsize != sizeof(Elf64_Phdr))
        return false;
    constexpr std::size_t kMaxHeaders = 64;
    Elf64_Phdr headers[kMaxHeaders];
    // At most 64 program headers are examined; any beyond that are ignored.
    const std::size_t count = header.e_phnum < kMaxHeaders ? header.e_phnum : kMaxHeaders;
    if (!ReadMemory(headers, base + header.e_phoff, count * sizeof(Elf64_Phdr), &map))
        return true; // a module without readable program headers: no size, no build id
    std::uint64_t low = ~std::uint64_t{0};
    std::uint64_t high = 0;
    for (std::size_t i = 0; i < count; ++i)
    {
        if (headers[i].p_type != PT_LOAD)
            continue;
        // The lowest PT_LOAD address is rounded down to a 4 KiB page, matching the page-aligned
        // base mapping, so base - low is the load bias. A PIE whose lowest address is 0 gets bias
        // = base; an executable linked at 0x400000 and loaded there gets bias 0.
        const std::uint64_t pageStart = headers[i].p_vaddr & ~std::uint64_t{0xFFF};
        if (pageStart < low)
            low = pageStart;
        if (headers[i].p_vaddr + headers[i].p_memsz > high)
            high = headers[i].p_vaddr + headers[i].p_memsz;
    }
    if (high <= low)
        return true;
    info.imageSize = static_cast<std::uint32_t>(high - low);
    const std::uintptr_t bias = base - low;
    for (std::size_t i = 0; i < count; ++i)
        if (headers[i].p_type == PT_GNU_RELRO)
        {
            // When there are several PT_GNU_RELRO headers, the last one is kept.
            info.relroStart = bias + headers[i].p_vaddr;
            info.relroEnd = info.relroStart + headers[i].p_memsz;
        }
    for (std::size_t i = 0; i < count; ++i)
    {
        if (headers[i].p_type != PT_NOTE)
            continue;
        unsigned char notes[4096];
        // Only the first 4096 bytes of each note segment are scanned.
        const std::size_t size = headers[i].p_filesz < sizeof notes ? headers[i].p_filesz : sizeof notes;
        if (!ReadMemory(notes, bias + headers[i].p_vaddr, size, &map))
            continue;
        std::size_t at = 0;
        while (at + sizeof(Elf64_Nhdr) <= size)
        {
            Elf64_Nhdr note;
            std::memcpy(&note, notes + at, sizeof note);
            const std::size_t name = at + sizeof note;
            // Name and descriptor are each padded to 4 bytes. A note whose padded end passes the
            // bytes read stops the scan of this segment.
            const std::size_t desc = name + ((note.n_namesz + 3) & ~3u);
            const std::size_t next = desc + ((note.n_descsz + 3) & ~3u);
            if (next > size)
                break;
            // The name length includes the terminating NUL, so the owner must match exactly, not
            // just as a prefix.
            if (note.n_type == kVersionNoteType && note.n_namesz == kVersionNoteOwner.size() + 1 &&
                std::memcmp(notes + name, kVersionNoteOwner.data(), kVersionNoteOwner.size() + 1) == 0)
                ParseVersionNote(notes + desc, note.n_descsz, info);
            if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 &&
                std::memcmp(notes + name, "GNU", 4) == 0)
            {
                const char* digits = "0123456789abcdef";
                // At most 20 bytes are kept: 40 hex digits plus the NUL fill buildId.
                const std::size_t bytes = note.n_descsz < 20 ? note.n_descsz : 20;
                for (std::size_t b = 0; b < bytes; ++b)
                {
                    info.buildId[2 * b] = digits[notes[desc + b] >> 4];
                    info.buildId[2 * b + 1] = digits[notes[desc + b] & 0xF];
                }
                info.buildId[2 * bytes] = '\0';
            }
            at = next;
        }
    }
    return true;
}

int CurrentThreadId()
{
    return static_cast<int>(syscall(SYS_gettid));
}

int CreateReportFile(const char* path)
{
    // Existing files are truncated. Mode 0644 is further reduced by the process umask.
    return open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

bool WriteReportBytes(int fd, const void* data, std::size_t size)
{
    return WriteAll(fd, data, size);
}

void CloseReportFile(int fd)
{
    close(fd);
}

void CreateReportFolder(const char* path)
{
    // The result is ignored, so an existing folder and a failure look the same to the caller.
    mkdir(path, 0755);
}

FileStamp ReadFileStamp(const char* path)
{
    FileStamp stamp;
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return stamp;
    struct stat status
    {
    };
    if (fstat(fd, &status) == 0)
        stamp = FileStamp{true, static_cast<std::int64_t>(status.st_size),
                          static_cast<std::int64_t>(status.st_mtime)};
    close(fd);
    return stamp;
}

std::size_t ReadExecutablePath(char* buffer, std::size_t capacity)
{
    // readlink does not terminate the text it returns, so the NUL is written here. A failure (-1)
    // leaves an empty string.
    const ssize_t length = readlink("/proc/self/exe", buffer, capacity - 1);
    buffer[length > 0 ? length : 0] = '\0';
    return length > 0 ? static_cast<std::size_t>(length) : 0;
}

int CountOnlineProcessors()
{
    const long processors = sysconf(_SC_NPROCESSORS_ONLN);
    return processors > 0 ? static_cast<int>(processors) : 1;
}

long ReadLocalZoneOffset()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // tm_gmtoff is seconds east of UTC; 0 is used when conversion fails.
    return localtime_r(&now, &local) ? local.tm_gmtoff : 0;
}

} // namespace Vollum::Platform
