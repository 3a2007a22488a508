/*
 * Writes an ELF64 little-endian x86-64 core file of the current process to a descriptor,
 * describing one thread's registers and signal. BuildNotes runs first because the size of the
 * notes fixes where memory contents begin: the layout is the ELF header, one PT_NOTE header, one
 * PT_LOAD header per dumped mapping, the notes, and then page-aligned contents. The working
 * storage lives in static buffers, and g_chunk serves first as space for the NT_FILE table and
 * later as the memory copy buffer, so only one dump can be in progress at a time. Pages that
 * cannot be read and pages that are all zero are skipped with a seek, leaving holes, and a final
 * ftruncate sets the file's length.
 */
#include "Vollum/Platform/CoreDump.h"

#include "Vollum/Platform/DescriptorIo.h"

#include <asm/prctl.h>
#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/procfs.h>
#include <sys/syscall.h>
#include <sys/ucontext.h>
#include <sys/user.h>
#include <unistd.h>

namespace Vollum::Platform
{
namespace
{

constexpr std::size_t kPageSize = 4096;
// Any note that would push the total past this capacity is dropped whole.
constexpr std::size_t kNoteCapacity = 512 * 1024;
constexpr std::size_t kChunkSize = 64 * 1024;
constexpr std::size_t kHeaderBatch = 64;
constexpr std::uint32_t kNoteSignalInfo = 0x53494749; // NT_SIGINFO
constexpr std::uint32_t kNoteFile = 0x46494c45;       // NT_FILE

// Storage of the one dump being written.
alignas(16) unsigned char g_notes[kNoteCapacity];
alignas(16) unsigned char g_chunk[kChunkSize];
// Program headers are written in groups of this size, so the number of mappings never needs a
// buffer of matching size.
Elf64_Phdr g_headers[kHeaderBatch];

std::size_t AlignUp(std::size_t value, std::size_t alignment)
{
    // For example, AlignUp(5, 4) is 8 and AlignUp(8, 4) is 8.
    return (value + alignment - 1) / alignment * alignment;
}

// Collects notes in g_notes; drops a note that does not fit.
class NoteWriter
{
public:
    void Add(const char* name, std::uint32_t type, const void* desc, std::size_t descSize)
    {
        const std::size_t nameSize = std::strlen(name) + 1;
        // The layout is a 12-byte header, the name including its NUL padded to 4, and the
        // descriptor padded to 4. For "CORE", nameSize 5 pads to 8.
        const std::size_t total = sizeof(Elf64_Nhdr) + AlignUp(nameSize, 4) + AlignUp(descSize, 4);
        if (m_size + total > kNoteCapacity)
            return;
        Elf64_Nhdr header{static_cast<Elf64_Word>(nameSize), static_cast<Elf64_Word>(descSize), type};
        unsigned char* at = g_notes + m_size;
        // Clearing the whole record first makes the padding bytes zero.
        std::memset(at, 0, total);
        std::memcpy(at, &header, sizeof header);
        std::memcpy(at + sizeof header, name, nameSize);
        std::memcpy(at + sizeof header + AlignUp(nameSize, 4), desc, descSize);
        m_size += total;
    }
    std::size_t Size() const { return m_size; }

private:
    std::size_t m_size = 0;
};

// Writes the whole buffer at the file offset; the gap before it stays a hole.
bool WriteAllAt(int fd, const void* data, std::size_t size, off_t offset)
{
    // Seeking past the end and then writing leaves the skipped range unwritten, so it reads back
    // as zeros.
    return lseek(fd, offset, SEEK_SET) == offset && WriteAll(fd, data, size);
}

bool IsZero(const unsigned char* data, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i)
        if (data[i] != 0)
            return false;
    return true;
}

// Stores size bytes of memory at address at file offset; unreadable or all-zero pages stay holes.
bool StoreMemory(int fd, const ProcessMap& map, std::uintptr_t address, std::size_t size, off_t offset)
{
    while (size > 0)
    {
        const std::size_t chunk = size < kChunkSize ? size : kChunkSize;
        // The whole chunk is tried first; if that read fails, each page is retried on its own so
        // that one unreadable page does not cost its neighbours.
        if (ReadMemory(g_chunk, address, chunk, &map))
        {
            for (std::size_t page = 0; page < chunk; page += kPageSize)
            {
                const std::size_t length = chunk - page < kPageSize ? chunk - page : kPageSize;
                if (!IsZero(g_chunk + page, length) &&
                    !WriteAllAt(fd, g_chunk + page, length, offset + static_cast<off_t>(page)))
                    return false;
            }
        }
        else
        {
            for (std::size_t page = 0; page < chunk; page += kPageSize)
            {
                const std::size_t length = chunk - page < kPageSize ? chunk - page : kPageSize;
                // Each page is read into the start of g_chunk and written from there at its own
                // file offset.
                if (ReadMemory(g_chunk, address + page, length, &map) && !IsZero(g_chunk, length) &&
                    !WriteAllAt(fd, g_chunk, length, offset + static_cast<off_t>(page)))
                    return false;
            }
        }
        address += chunk;
        offset += static_cast<off_t>(chunk);
        size -= chunk;
    }
    return true;
}

void FillRegisters(const ucontext_t* context, user_regs_struct& regs)
{
    // With no context, every register is reported as zero.
    std::memset(&regs, 0, sizeof regs);
    if (context == nullptr)
        return;
    const greg_t* g = context->uc_mcontext.gregs;
    regs.r15 = static_cast<unsigned long>(g[REG_R15]);
    regs.r14 = static_cast<unsigned long>(g[REG_R14]);
    regs.r13 = static_cast<unsigned long>(g[REG_R13]);
    regs.r12 = static_cast<unsigned long>(g[REG_R12]);
    regs.rbp = static_cast<unsigned long>(g[REG_RBP]);
    regs.rbx = static_cast<unsigned long>(g[REG_RBX]);
    regs.r11 = static_cast<unsigned long>(g[REG_R11]);
    regs.r10 = static_cast<unsigned long>(g[REG_R10]);
    regs.r9 = static_cast<unsigned long>(g[REG_R9]);
    regs.r8 = static_cast<unsigned long>(g[REG_R8]);
    regs.rax = static_cast<unsigned long>(g[REG_RAX]);
    regs.rcx = static_cast<unsigned long>(g[REG_RCX]);
    regs.rdx = static_cast<unsigned long>(g[REG_RDX]);
    regs.rsi = static_cast<unsigned long>(g[REG_RSI]);
    regs.rdi = static_cast<unsigned long>(g[REG_RDI]);
    // orig_rax is set to -1, which marks the thread as not being inside a system call.
    regs.orig_rax = ~0ul;
    regs.rip = static_cast<unsigned long>(g[REG_RIP]);
    regs.eflags = static_cast<unsigned long>(g[REG_EFL]);
    regs.rsp = static_cast<unsigned long>(g[REG_RSP]);
    // The four segment selectors are packed 16 bits each, from low to high: cs, gs, fs, ss.
    const auto segments = static_cast<unsigned long>(g[REG_CSGSFS]);
    regs.cs = segments & 0xFFFF;
    regs.gs = (segments >> 16) & 0xFFFF;
    regs.fs = (segments >> 32) & 0xFFFF;
    regs.ss = (segments >> 48) & 0xFFFF;
    if (regs.ss == 0)
        regs.ss = 0x2B; // the user data segment; older kernels do not save it
    unsigned long fsBase = 0;
    // The FS base is read from the thread running this code rather than from the saved context.
    if (syscall(SYS_arch_prctl, ARCH_GET_FS, &fsBase) == 0)
        regs.fs_base = fsBase;
}

// The notes: the thread's status, the process's status, the signal, the auxiliary vector, the
// mapped files, the thread's floating-point registers.
std::size_t BuildNotes(const ProcessMap& map, const CoreDumpThread& thread)
{
    NoteWriter notes;
    const auto* context = static_cast<const ucontext_t*>(thread.context);

    elf_prstatus status;
    std::memset(&status, 0, sizeof status);
    status.pr_info.si_signo = thread.signal;
    status.pr_cursig = static_cast<short>(thread.signal);
    status.pr_pid = thread.threadId;
    status.pr_ppid = getppid();
    status.pr_pgrp = getpgrp();
    status.pr_sid = getsid(0);
    user_regs_struct regs;
    FillRegisters(context, regs);
    static_assert(sizeof regs == sizeof status.pr_reg);
    std::memcpy(&status.pr_reg, &regs, sizeof regs);
    // FP registers are reported only when the context carries a pointer to its saved
    // floating-point state; the NT_FPREGSET note at the end depends on this flag.
    status.pr_fpvalid = context != nullptr && context->uc_mcontext.fpregs != nullptr ? 1 : 0;
    notes.Add("CORE", NT_PRSTATUS, &status, sizeof status);

    elf_prpsinfo process;
    std::memset(&process, 0, sizeof process);
    process.pr_sname = 'R';
    process.pr_uid = getuid();
    process.pr_gid = getgid();
    process.pr_pid = getpid();
    process.pr_ppid = getppid();
    process.pr_pgrp = getpgrp();
    process.pr_sid = getsid(0);
    char commandLine[sizeof process.pr_psargs + 1];
    const std::size_t commandSize = ReadSmallFile("/proc/self/cmdline", commandLine, sizeof commandLine);
    for (std::size_t i = 0; i < commandSize; ++i)
        process.pr_psargs[i] = commandLine[i] == '\0' ? ' ' : commandLine[i];
    // This trims trailing spaces, so "prog\0-v\0" ends as "prog -v" rather than "prog -v ".
    while (commandSize > 0 && process.pr_psargs[0] != '\0')
    {
        std::size_t last = std::strlen(process.pr_psargs);
        if (last == 0 || process.pr_psargs[last - 1] != ' ')
            break;
        process.pr_psargs[last - 1] = '\0';
    }
    char name[sizeof process.pr_fname + 1];
    ReadSmallFile("/proc/self/comm", name, sizeof name);
    // The comm file ends with a newline, and copying stops there so the newline is not kept.
    for (std::size_t i = 0; i < sizeof process.pr_fname && name[i] != '\0' && name[i] != '\n'; ++i)
        process.pr_fname[i] = name[i];
    notes.Add("CORE", NT_PRPSINFO, &process, sizeof process);

    if (thread.signalInfo != nullptr)
        notes.Add("CORE", kNoteSignalInfo, thread.signalInfo, sizeof(siginfo_t));

    char auxv[4096];
    const int fd = open("/proc/self/auxv", O_RDONLY | O_CLOEXEC);
    if (fd >= 0)
    {
        // The auxiliary vector is limited to what fits in 4096 bytes.
        const std::size_t size = ReadFull(fd, auxv, sizeof auxv);
        close(fd);
        if (size > 0)
            notes.Add("CORE", NT_AUXV, auxv, size);
    }

    // The file table: count, page size, (start, end, offset in pages) per mapping, then the names.
    // Built in g_chunk (the memory copy buffer is not in use yet); cut when it would not fit.
    std::size_t files = 0;
    std::size_t namesSize = 0;
    for (std::size_t i = 0; i < map.Count(); ++i)
    {
        if (!map.IsFile(i))
            continue;
        const std::size_t nameLength = std::strlen(map[i].path) + 1;
        // The table needs 16 bytes of head, 24 per entry and the names, all within g_chunk. For
        // example, 100 files with 5000 bytes of names take 16 + 2400 + 5000 = 7416.
        if (2 * 8 + (files + 1) * 24 + namesSize + nameLength > kChunkSize)
            break;
        ++files;
        namesSize += nameLength;
    }
    if (files > 0)
    {
        std::uint64_t head[2] = {files, kPageSize};
        std::memcpy(g_chunk, head, sizeof head);
        std::size_t entry = sizeof head;
        std::size_t text = sizeof head + files * 24;
        std::size_t taken = 0;
        // This pass walks the mappings in the same order as the counting pass and stops after the
        // same number of files, so entries and names match the count in the head.
        for (std::size_t i = 0; i < map.Count() && taken < files; ++i)
        {
            if (!map.IsFile(i))
                continue;
            // The file offset is given in pages, so an offset of 8192 is stored as 2.
            const std::uint64_t values[3] = {map[i].start, map[i].end, map[i].offset / kPageSize};
            std::memcpy(g_chunk + entry, values, sizeof values);
            entry += sizeof values;
            const std::size_t nameLength = std::strlen(map[i].path) + 1;
            std::memcpy(g_chunk + text, map[i].path, nameLength);
            text += nameLength;
            ++taken;
        }
        // The descriptor ends where the last name ends.
        notes.Add("CORE", kNoteFile, g_chunk, text);
    }

    if (status.pr_fpvalid)
        notes.Add("CORE", NT_FPREGSET, context->uc_mcontext.fpregs, sizeof(user_fpregs_struct));
    return notes.Size();
}

} // namespace

bool IsDumped(const MemoryMapping& mapping)
{
    // Only readable mappings are dumped, and the [vvar...] and [vsyscall] regions are left out.
    return mapping.read && std::strncmp(mapping.path, "[vvar", 5) != 0 &&
           std::strcmp(mapping.path, "[vsyscall]") != 0;
}

bool IsDumpedWithContents(const ProcessMap& map, std::size_t index)
{
    const MemoryMapping& mapping = map[index];
    if (!IsDumped(mapping))
        return false;
    if (std::strncmp(mapping.path, "/dev/", 5) == 0 && std::strncmp(mapping.path, "/dev/zero", 9) != 0)
        return false; // device memory: reading it may have effects
    if (mapping.write || !map.IsFile(index))
        return true;
    // Executable or shared file mappings are stored without contents.
    if (mapping.execute || mapping.shared)
        return false;
    // A read-only part of a module: stored when it holds the module's relocated read-only data.
    static std::size_t cachedFirst = ~std::size_t{0};
    static std::uintptr_t cachedBase = 0;
    static ElfModuleInfo cachedInfo;
    const std::size_t first = map.ModuleFirst(index);
    if (first != cachedFirst || map[first].start != cachedBase)
    {
        cachedFirst = first;
        cachedBase = map[first].start;
        if (!ReadElfModuleInfo(cachedBase, map, cachedInfo))
            cachedInfo = ElfModuleInfo();
    }
    // The result is true when the half-open ranges [relroStart, relroEnd) and [start, end)
    // overlap.
    return cachedInfo.relroStart < mapping.end && mapping.start < cachedInfo.relroEnd;
}

bool WriteCoreDump(int fd, const ProcessMap& map, const CoreDumpThread& thread)
{
    std::size_t loads = 0;
    // The cap of 0xFFFE keeps 1 + loads within the 16-bit e_phnum field.
    for (std::size_t i = 0; i < map.Count() && loads < 0xFFFE; ++i)
        if (IsDumped(map[i]))
            ++loads;
    const std::size_t notesSize = BuildNotes(map, thread);
    const std::size_t headerCount = 1 + loads;
    const std::size_t notesOffset = sizeof(Elf64_Ehdr) + headerCount * sizeof(Elf64_Phdr);
    // For example, 10 headers give 64 + 10 * 56 = 624; with 3000 bytes of notes that is 3624,
    // which rounds up to 4096.
    const std::size_t dataOffset = AlignUp(notesOffset + notesSize, kPageSize);

    Elf64_Ehdr header;
    std::memset(&header, 0, sizeof header);
    std::memcpy(header.e_ident, ELFMAG, SELFMAG);
    header.e_ident[EI_CLASS] = ELFCLASS64;
    header.e_ident[EI_DATA] = ELFDATA2LSB;
    header.e_ident[EI_VERSION] = EV_CURRENT;
    header.e_ident[EI_OSABI] = ELFOSABI_NONE;
    header.e_type = ET_CORE;
    header.e_machine = EM_X86_64;
    header.e_version = EV_CURRENT;
    header.e_phoff = sizeof(Elf64_Ehdr);
    header.e_ehsize = sizeof(Elf64_Ehdr);
    header.e_phentsize = sizeof(Elf64_Phdr);
    header.e_phnum = static_cast<Elf64_Half>(headerCount);
    // The header, the program headers and the notes are written at the descriptor's current
    // position, while the contents go to absolute offsets, so the descriptor must start at offset
    // 0.
    if (!WriteAll(fd, &header, sizeof header))
        return false;

    // Program headers, in batches: the notes first, then one load segment per dumped mapping.
    std::size_t batch = 0;
    std::size_t offset = dataOffset;
    std::memset(&g_headers[0], 0, sizeof g_headers[0]);
    g_headers[0].p_type = PT_NOTE;
    g_headers[0].p_offset = notesOffset;
    g_headers[0].p_filesz = notesSize;
    g_headers[0].p_align = 4;
    batch = 1;
    std::size_t written = 0;
    for (std::size_t i = 0; i < map.Count() && written < loads; ++i)
    {
        const MemoryMapping& mapping = map[i];
        if (!IsDumped(mapping))
            continue;
        ++written;
        Elf64_Phdr& load = g_headers[batch++];
        std::memset(&load, 0, sizeof load);
        load.p_type = PT_LOAD;
        load.p_flags = (mapping.read ? PF_R : 0) | (mapping.write ? PF_W : 0) | (mapping.execute ? PF_X : 0);
        load.p_vaddr = mapping.start;
        load.p_memsz = mapping.end - mapping.start;
        load.p_align = kPageSize;
        // A mapping without contents gets a zero file size at the current offset; offset advances
        // only for mappings with contents, and the contents loop below repeats the same advance.
        load.p_offset = offset;
        if (IsDumpedWithContents(map, i))
        {
            load.p_filesz = load.p_memsz;
            offset += load.p_filesz;
        }
        // A full batch is written out and the buffer is reused from its first slot.
        if (batch == kHeaderBatch)
        {
            if (!WriteAll(fd, g_headers, batch * sizeof(Elf64_Phdr)))
                return false;
            batch = 0;
        }
    }
    if (batch > 0 && !WriteAll(fd, g_headers, batch * sizeof(Elf64_Phdr)))
        return false;
    if (!WriteAll(fd, g_notes, notesSize))
        return false;

    // The contents, at the offsets given above.
    std::size_t at = dataOffset;
    written = 0;
    for (std::size_t i = 0; i < map.Count() && written < loads; ++i)
    {
        const MemoryMapping& mapping = map[i];
        if (!IsDumped(mapping))
            continue;
        ++written;
        if (!IsDumpedWithContents(map, i))
            continue;
        const std::size_t size = mapping.end - mapping.start;
        // The contents are placed at the same offsets the header pass gave them, because both
        // loops skip and count mappings in the same way.
        if (!StoreMemory(fd, map, mapping.start, size, static_cast<off_t>(at)))
            return false;
        at += size;
    }
    // Truncating to the end of the last contents gives the file its full length even when the
    // trailing pages were zero holes that were never written.
    return ftruncate(fd, static_cast<off_t>(offset)) == 0;
}

} // namespace Vollum::Platform
