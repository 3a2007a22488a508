/*
 * Writes the sections of a crash report into a CrashLog: the header facts, the error, registers,
 * two stack traces, loaded modules, a memory dump and module details. It draws on the prepared
 * CrashFacts, the faulting CPU registers and the process map. Every memory read goes through
 * Platform::ReadMemory with that map, and a failed read is printed as such or ends a walk rather
 * than stopping the report. Mappings are grouped into modules through the map's ModuleFirst and
 * ModuleLast, and only mappings that IsElfModule accepts are listed. Each method writes one
 * section, so the report follows the order of the calls.
 */
#include "Vollum/Diagnostics/CrashSections.h"

#include "Vollum/Diagnostics/CrashText.h"
#include "Vollum/Platform/StackWalk.h"
#include "Vollum/System/ErrorCodes.h"

#include <cstring>

namespace Vollum::Diagnostics
{
namespace
{

using Platform::CpuRegisters;
using Platform::MemoryMapping;

constexpr int kProcessorType = 8664; // the platform's number for an x86-64 processor
constexpr int kMaxManualFrames = 100;
constexpr int kMaxUnwoundFrames = 256;

// Bytes 0x20 to 0x7E show as themselves and all others as '.', as in the dump's text columns.
char Printable(unsigned char c)
{
    return c >= 0x20 && c <= 0x7E ? static_cast<char>(c) : '.';
}

} // namespace

// Keeps references only: the log, the facts and the map must outlive this object.
CrashSections::CrashSections(CrashLog& log, const CrashFacts& facts, const Platform::ProcessMap& map)
    : m_log(log), m_facts(facts), m_map(map)
{
}

bool CrashSections::ReadWord(std::uintptr_t address, std::uint64_t& value) const
{
    // Reads one 8-byte word; false when the read fails, and callers then use 0 or print
    // BadReadPtr.
    return Platform::ReadMemory(&value, address, sizeof value, &m_map);
}

// The name of the module (mapping) that holds address: its file, a bracketed name, "" for
// anonymous memory, "Unknown Module" when nothing is mapped there.
const char* CrashSections::ModuleName(std::uintptr_t address) const
{
    // Find answers Count() when no mapping holds the address.
    const std::size_t index = m_map.Find(address);
    return index == m_map.Count() ? "Unknown Module" : m_map[index].path;
}

// Whether the mapping at index starts an ELF module (its first bytes are the ELF magic).
bool CrashSections::IsElfModule(std::size_t index) const
{
    // Only a file-backed mapping at file offset 0 that is its module's first mapping can start a
    // module. The four-byte check then reads its first bytes in memory.
    if (!m_map.IsFile(index) || m_map[index].offset != 0 || m_map.ModuleFirst(index) != index)
        return false;
    char magic[4];
    return Platform::ReadMemory(magic, m_map[index].start, sizeof magic, &m_map) &&
           std::memcmp(magic, "\177ELF", 4) == 0;
}

void CrashSections::Header(const Platform::MemoryFacts& memory)
{
    m_log.WriteLine("==============================================================================");
    m_log.Empty();
    m_log.WriteLine("Vollum Engine (Version : 0.1.0.300.0)");
    m_log.WriteLine("Build:\t\t0");
    m_log.PrintLine("Build Config Flags:\t0x%08X", 0x0000002Fu);
    m_log.Divider();
    m_log.PrintLine("%s (Version : %s)", m_facts.applicationName, m_facts.applicationVersion);
    m_log.PrintLine("Build:\t\t%d", m_facts.buildNumber);
    m_log.Divider();
    char now[64];
    FormatCrashTime(now, sizeof now, LocalTimeNow(m_facts));
    m_log.PrintLine("Execute File:\t\t%s", m_facts.executablePath);
    m_log.PrintLine("Occurs Time:\t\t%s", now);
    m_log.PrintLine("User Name:\t\t%s", m_facts.userName);
    m_log.PrintLine("Computer Name:\t\t%s", m_facts.computerName);
    m_log.PrintLine("Operating system:\t%s", m_facts.systemName);
    m_log.PrintLine("%d processor(s), type %d", m_facts.processorCount, kProcessorType);
    m_log.PrintLine("%d%% memory in use", memory.loadPercent);
    // Rounds up to whole MiB: 1 byte gives 1, 1,048,576 gives 1, and 1,048,577 gives 2.
    auto megabytes = [](std::uint64_t bytes) { return static_cast<long>((bytes + 1048575) / 1048576); };
    m_log.PrintLine("%ld MBytes physical memory", megabytes(memory.physicalTotal));
    m_log.PrintLine("%ld MBytes physical memory free", megabytes(memory.physicalFree));
    m_log.PrintLine("%ld MBytes paging file", megabytes(memory.pagingTotal));
    m_log.PrintLine("%ld MBytes paging file free", megabytes(memory.pagingFree));
    m_log.PrintLine("%ld MBytes user address space", megabytes(memory.addressSpaceTotal));
    m_log.PrintLine("%ld MBytes user address space free", megabytes(memory.addressSpaceFree));
    m_log.Divider();
}

void CrashSections::Error(const ExceptionPointers& pointers, const CpuRegisters& r, const char* uncaughtText)
{
    char name[128];
    CrashText nameText(name, sizeof name);
    // The error name, a wide string, is converted into the 128-byte buffer through CrashText.
    AppendWide(nameText, System::GetErrorName(pointers.code));
    m_log.PrintLine("ERROR: [%s 0x%08X]", name, pointers.code);
    m_log.PrintLine("Module:\t\t%s", ModuleName(r.rip));
    m_log.PrintLine("Occurs at:\t%04X:%016lX", r.cs, r.rip);
    m_log.Empty();
    // For this code, parameters[1] is printed as the referenced address, and a nonzero
    // parameters[0] is printed as a write.
    if (pointers.code == 0xC0000005)
    {
        m_log.PrintLine("The instruction at \"0x%016lX\" referenced memory at \"0x%016lX\"", r.rip,
                        static_cast<std::uint64_t>(pointers.parameters[1]));
        m_log.PrintLine("The memory could not be \"%s\"", pointers.parameters[0] != 0 ? "Write" : "Read");
    }
    if (uncaughtText != nullptr)
        m_log.PrintLine("Exception:\t%s", uncaughtText);
    m_log.Divider();
}

void CrashSections::Registers(const CpuRegisters& r)
{
    m_log.Section("\tx86-64 Registers", false);
    m_log.PrintLine("RAX=%016lX  RBX=%016lX  RCX=%016lX  RDX=%016lX", r.rax, r.rbx, r.rcx, r.rdx);
    m_log.PrintLine("RSI=%016lX  RDI=%016lX  RBP=%016lX  RSP=%016lX", r.rsi, r.rdi, r.rbp, r.rsp);
    m_log.PrintLine("R8 =%016lX  R9 =%016lX  R10=%016lX  R11=%016lX", r.r8, r.r9, r.r10, r.r11);
    m_log.PrintLine("R12=%016lX  R13=%016lX  R14=%016lX  R15=%016lX", r.r12, r.r13, r.r14, r.r15);
    m_log.PrintLine("RIP=%016lX  FLG=%08X", r.rip, r.flags);
    m_log.PrintLine("CS =%04X      DS =%04X      ES =%04X      SS =%04X      FS =%04X      GS =%04X", r.cs,
                    r.ds, r.es, r.ss, r.fs, r.gs);
}

// Follows the frame pointers from the faulting frame.
void CrashSections::ManualStackTrace(const CpuRegisters& r)
{
    m_log.Section("\tStack Trace (Manual)");
    // Takes the usual frame layout: the word at frame holds the caller's frame pointer and the
    // next word the return address. The words after those are printed as Param1 to Param10, five
    // per line.
    std::uint64_t frame = r.rbp;
    for (int count = 0; count < kMaxManualFrames; ++count)
    {
        std::uint64_t next = 0;
        std::uint64_t returnAddress = 0;
        // An unreadable word counts as 0, so that frame is printed and then the walk ends; the
        // walk also ends after 100 frames.
        if (!ReadWord(frame, next))
            next = 0;
        if (!ReadWord(frame + 8, returnAddress))
            returnAddress = 0;
        // The logical address: the number of the module's mapping that holds the return address
        // (1 for the first) and the offset from the module's base, which is what addr2line takes.
        unsigned section = 0;
        std::uint64_t offset = returnAddress;
        const std::size_t index = m_map.Find(returnAddress);
        if (index != m_map.Count())
        {
            const std::size_t first = m_map.ModuleFirst(index);
            section = static_cast<unsigned>(index - first + 1);
            offset = returnAddress - m_map[first].start;
        }
        m_log.PrintLine("RBP=0x%016lX Frame=0x%016lX Return=0x%016lX Logical_Addr=%04X:%016lX ", frame, next,
                        returnAddress, section, offset);
        m_log.PrintLine("Module=%s", ModuleName(returnAddress));
        m_log.Print("\t");
        for (int n = 1; n <= 10; ++n)
        {
            std::uint64_t value = 0;
            if (ReadWord(frame + 16 + 8 * static_cast<std::uint64_t>(n - 1), value))
                m_log.Print("Param%d=0x%016lX ", n, value);
            else
                m_log.Print("Param%d=BadReadPtr ", n);
            if (n == 5)
            {
                m_log.PrintLine("%s", "");
                m_log.Print("\t");
            }
        }
        m_log.PrintLine("%s", "");
        if (next == 0 || returnAddress == 0)
            break;
        frame = next;
    }
}

// The unwinder's view of the stack: program counter, return address, frame and stack pointer.
void CrashSections::UnwoundStackTrace(const void* context)
{
    m_log.Section("\tStack Trace (Using libunwind)");
    // WalkStack calls this for each frame it reaches, up to 256.
    auto write = [this](const Platform::StackFrame& frame)
    {
        m_log.PrintLine("%016lX %016lX %016lX %016lX", frame.pc, frame.returnAddress, frame.framePointer,
                        frame.stackPointer);
    };
    // NoUnwinder and CannotStart add a line naming the failure; Walked adds nothing after the
    // frames.
    switch (Platform::WalkStack(context, kMaxUnwoundFrames, write))
    {
    case Platform::StackWalkResult::NoUnwinder:
        m_log.WriteLine("Can't Get the libunwind Stack Walker");
        break;
    case Platform::StackWalkResult::CannotStart:
        m_log.WriteLine("Can't Start the libunwind Stack Walk");
        break;
    case Platform::StackWalkResult::Walked:
        break;
    }
}

void CrashSections::LoadedModules()
{
    m_log.Section("\tLoaded Modules");
    for (std::size_t i = 0; i < m_map.Count(); ++i)
    {
        // Skips all but the first mapping of each ELF module. The line spans from that mapping's
        // start to the end of the module's last mapping.
        if (!IsElfModule(i))
            continue;
        const std::size_t last = m_map.ModuleLast(i);
        m_log.PrintLine("0x%016lX - 0x%016lX  %s", m_map[i].start, m_map[last].end, m_map[i].path);
    }
}

void CrashSections::MemoryDump(const CpuRegisters& r)
{
    m_log.Section("\tMemory Dump");
    m_log.PrintLine("Code: 16 bytes starting at (RIP = %016lX)", r.rip);
    m_log.Empty();
    unsigned char b[16];
    // The 16 code bytes at RIP print as two groups of eight hex values and then as text. An
    // unreadable RIP gives one "Bad Read Pointer" line.
    if (!Platform::ReadMemory(b, r.rip, sizeof b, &m_map))
        m_log.PrintLine("%016lX: Bad Read Pointer", r.rip);
    else
    {
        m_log.Print("%016lX: %02X %02X %02X %02X  %02X %02X %02X %02X  ", r.rip, b[0], b[1], b[2], b[3], b[4],
                    b[5], b[6], b[7]);
        m_log.Print("%02X %02X %02X %02X  %02X %02X %02X %02X  ", b[8], b[9], b[10], b[11], b[12], b[13],
                    b[14], b[15]);
        m_log.Print("%c%c%c%c%c%c%c%c", Printable(b[0]), Printable(b[1]), Printable(b[2]), Printable(b[3]),
                    Printable(b[4]), Printable(b[5]), Printable(b[6]), Printable(b[7]));
        m_log.PrintLine("%c%c%c%c%c%c%c%c", Printable(b[8]), Printable(b[9]), Printable(b[10]),
                        Printable(b[11]), Printable(b[12]), Printable(b[13]), Printable(b[14]),
                        Printable(b[15]));
    }
    m_log.Empty();
    m_log.PrintLine("Stack: 4096 bytes starting at (RSP = %016lX)", r.rsp);
    m_log.Empty();
    m_log.WriteLine(
        "| Address          | 0| 1| 2| 3| 4| 5| 6| 7| 8| 9| A| B| C| D| E| F| **************** |");
    // Rows start at RSP rounded down to 16: RSP 0x7ffd1238 starts at 0x7ffd1230. The 256 rows of
    // 16 bytes make the 4096 of the title, and the first unreadable row ends the dump.
    std::uint64_t row = r.rsp & ~std::uint64_t{15};
    for (int count = 0; count < 256; ++count, row += 16)
    {
        if (!Platform::ReadMemory(b, row, sizeof b, &m_map))
        {
            m_log.PrintLine(" 0x%016lX Bad Read Pointer", row);
            break;
        }
        m_log.Print(" 0x%016lX %02X %02X %02X %02X %02X %02X %02X %02X ", row, b[0], b[1], b[2], b[3], b[4],
                    b[5], b[6], b[7]);
        m_log.Print("%02X %02X %02X %02X %02X %02X %02X %02X ", b[8], b[9], b[10], b[11], b[12], b[13], b[14],
                    b[15]);
        m_log.Print(" %c%c%c%c%c%c%c%c", Printable(b[0]), Printable(b[1]), Printable(b[2]), Printable(b[3]),
                    Printable(b[4]), Printable(b[5]), Printable(b[6]), Printable(b[7]));
        m_log.PrintLine("%c%c%c%c%c%c%c%c ", Printable(b[8]), Printable(b[9]), Printable(b[10]),
                        Printable(b[11]), Printable(b[12]), Printable(b[13]), Printable(b[14]),
                        Printable(b[15]));
    }
}

// The details of one ELF module from its loaded headers and its file.
void CrashSections::ModuleDetails(std::size_t index, int number)
{
    const MemoryMapping& mapping = m_map[index];
    Platform::ElfModuleInfo info;
    Platform::ReadElfModuleInfo(mapping.start, m_map, info);
    // These stay 0 and empty when the file's stamp is unknown.
    long fileSize = 0;
    char fileTime[64] = "";
    std::uint32_t timeStamp = 0;
    const Platform::FileStamp stamp = Platform::ReadFileStamp(mapping.path);
    if (stamp.known)
    {
        // Only the low 32 bits of the size and of the modification seconds are kept.
        fileSize = static_cast<long>(stamp.size & 0xFFFFFFFF);
        timeStamp = static_cast<std::uint32_t>(stamp.modified);
        // Broken down with zone offset 0, so the file time is UTC, printed as day/month/year.
        const Platform::CivilTime t = Platform::BreakDownTime(stamp.modified, 0, 0);
        FormatText(fileTime, sizeof fileTime, "%d/%d/%d %02d:%02d:%02d", t.day, t.month, t.year, t.hour,
                   t.minute, t.second);
    }
    m_log.PrintLine("Module %d", number);
    m_log.WriteLine(mapping.path);
    m_log.PrintLine("Image Base: 0x%016lX Image Size: 0x%08X", mapping.start, info.imageSize);
    // An empty build ID prints as "none".
    m_log.PrintLine("Build ID:   %s Time Stamp: 0x%08X", info.buildId[0] != '\0' ? info.buildId : "none",
                    timeStamp);
    m_log.Print("File Size:  %-10ld ", fileSize);
    m_log.PrintLine("File Time:  %s", fileTime);
    m_log.WriteLine("Version Information:");
    // The version fields come from ReadElfModuleInfo; without them, one failure line replaces the
    // five.
    if (info.hasVersion)
    {
        m_log.PrintLine("\tCompany:\t%s", info.companyName);
        m_log.PrintLine("\tProduct:\t%s", info.productName);
        m_log.PrintLine("\tFileDesc:\t%s", info.fileDescription);
        m_log.PrintLine("\tFileVer:\t%d.%d.%d.%d", info.fileVersion[0], info.fileVersion[1],
                        info.fileVersion[2], info.fileVersion[3]);
        m_log.PrintLine("\tProdVer:\t%d.%d.%d.%d", info.productVersion[0], info.productVersion[1],
                        info.productVersion[2], info.productVersion[3]);
    }
    else
        m_log.WriteLine("Retrieve Version Information Failed!!!!");
    m_log.Empty();
}

void CrashSections::ModuleDetailsSection()
{
    m_log.Section("\tLoaded Modules Details");
    // Uses the same order and filter as LoadedModules, so Module n is the n-th entry of that list,
    // counting from 1.
    int number = 1;
    for (std::size_t i = 0; i < m_map.Count(); ++i)
        if (IsElfModule(i))
            ModuleDetails(i, number++);
}

} // namespace Vollum::Diagnostics
