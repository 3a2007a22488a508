#pragma once
// Facts about the running process that the crash report reads while the process is failing: its
// memory mappings, guarded reads of its memory, its memory figures, the headers of its loaded ELF
// modules, and a calendar breakdown of time that needs no time-zone database.
//
// Every function here is safe inside a signal handler: none allocates, locks or uses stdio; they use
// system calls on caller-owned or fixed storage only. errno may change.
#include <cstddef>
#include <cstdint>

namespace Vollum::Platform
{

// One line of the process's mapping table.
struct MemoryMapping
{
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;
    std::uint64_t offset = 0;
    std::uint64_t inode = 0;
    bool read = false;
    bool write = false;
    bool execute = false;
    bool shared = false;
    // The mapped file's path, a bracketed name such as "[stack]", or "" for anonymous memory. Points
    // into the table's own storage.
    const char* path = "";
};

// A snapshot of the process's mappings in fixed storage (about 1.4 MB of address space, touched only
// as far as the table needs). One object serves one reader at a time.
class ProcessMap
{
public:
    static constexpr std::size_t kTextCapacity = 1 << 20;
    static constexpr std::size_t kMaxMappings = 8192;

    ProcessMap() = default;
    ProcessMap(const ProcessMap&) = delete;
    ProcessMap& operator=(const ProcessMap&) = delete;

    // Reads the table afresh. False when it cannot be read; the snapshot is then empty. A table
    // larger than the storage is cut at a line end.
    bool Read();

    std::size_t Count() const { return m_count; }
    const MemoryMapping& operator[](std::size_t index) const { return m_mappings[index]; }
    // The index of the mapping that holds address, or Count() when none does.
    std::size_t Find(std::uintptr_t address) const;
    // Whether mapping index belongs to a file (its path starts with '/').
    bool IsFile(std::size_t index) const { return m_mappings[index].path[0] == '/'; }
    // The first mapping of the same file run that holds mapping index (the module's base mapping);
    // index itself for memory that is not a file.
    std::size_t ModuleFirst(std::size_t index) const;
    // The last mapping of the file run that starts at first.
    std::size_t ModuleLast(std::size_t first) const;
    // Whether every byte of [address, address + size) lies in readable mappings (the fallback test of
    // ReadMemory).
    bool IsReadable(std::uintptr_t address, std::size_t size) const;

private:
    char m_text[kTextCapacity];
    MemoryMapping m_mappings[kMaxMappings];
    std::size_t m_count = 0;
};

// Copies size bytes of the process's own memory at source to destination without ever faulting.
// False (and destination partly undefined) when any byte cannot be read. The map is consulted only
// when the system refuses the direct copy; it may be nullptr.
bool ReadMemory(void* destination, std::uintptr_t source, std::size_t size, const ProcessMap* map);

// Reads a whole (small) file into buffer with a NUL after it; answers the bytes read (0 on failure).
std::size_t ReadSmallFile(const char* path, char* buffer, std::size_t capacity);

// The value in kB of a "/proc/meminfo"-style key ("MemAvailable:"), or -1 when the key is missing.
std::int64_t FindKilobytes(const char* text, const char* key);

// Memory figures in bytes.
struct MemoryFacts
{
    int loadPercent = 0;
    std::uint64_t physicalTotal = 0;
    std::uint64_t physicalFree = 0;
    std::uint64_t pagingTotal = 0; // memory plus swap: what may be committed
    std::uint64_t pagingFree = 0;
    std::uint64_t addressSpaceTotal = 0; // the user half of the address space
    std::uint64_t addressSpaceFree = 0;  // minus the process's own size
};

// Fills the figures from the system; scratch holds the text of the files read.
MemoryFacts ReadMemoryFacts(char* scratch, std::size_t scratchSize);

// A calendar breakdown; months and days count from 1.
struct CivilTime
{
    int year;
    int month;
    int day;
    int hour;
    int minute;
    int second;
    int milliseconds;
};

// The calendar time of seconds since 1970-01-01 00:00:00 plus offsetSeconds (a zone's offset).
CivilTime BreakDownTime(std::int64_t seconds, int milliseconds, std::int64_t offsetSeconds);
// Seconds since 1970 now, and the milliseconds within that second.
std::int64_t CurrentSeconds(int* milliseconds);

// What the loaded headers of an ELF module tell.
struct ElfModuleInfo
{
    std::uint32_t imageSize = 0; // from the lowest to the highest loaded address
    char buildId[41] = {};       // hexadecimal, at most 20 bytes; empty when the module has none
    // The part made read-only after relocation (GOT, dynamic section ...): it differs from the file.
    std::uintptr_t relroStart = 0;
    std::uintptr_t relroEnd = 0;
    // The version note of our own programs (see VersionNote.h), when the module carries one.
    bool hasVersion = false;
    std::uint16_t fileVersion[4] = {};
    std::uint16_t productVersion[4] = {};
    char companyName[128] = {};
    char productName[128] = {};
    char fileDescription[128] = {};
};

// Reads the ELF header, program headers and build-id note of the module loaded at base. False when
// base holds no readable 64-bit ELF header.
bool ReadElfModuleInfo(std::uintptr_t base, const ProcessMap& map, ElfModuleInfo& info);

// The calling thread's id.
int CurrentThreadId();

// The report's files: a new (or emptied) file for writing, -1 when it cannot be created; the whole
// buffer written (false when the file takes no more); the descriptor closed.
int CreateReportFile(const char* path);
bool WriteReportBytes(int fd, const void* data, std::size_t size);
void CloseReportFile(int fd);
// Creates one folder level (an existing folder is left alone).
void CreateReportFolder(const char* path);

// A file's size and modification time (seconds since 1970); known is false when it cannot be read.
struct FileStamp
{
    bool known = false;
    std::int64_t size = 0;
    std::int64_t modified = 0;
};
FileStamp ReadFileStamp(const char* path);

// Facts read when the report is prepared, outside any signal handler: the executable's path into
// buffer (answers its length, 0 when unknown; always NUL-terminated), the processors online (at
// least 1), and the local time zone's offset now in seconds east of UTC.
std::size_t ReadExecutablePath(char* buffer, std::size_t capacity);
int CountOnlineProcessors();
long ReadLocalZoneOffset();

} // namespace Vollum::Platform
