#include "Vollum/Diagnostics/ExceptionManager.h"

#include "Vollum/Diagnostics/CrashText.h"
#include "Vollum/Platform/CoreDump.h"
#include "Vollum/Platform/CrashProcess.h"
#include "Vollum/Platform/DescriptorIo.h"
#include "Vollum/Platform/SystemInfo.h"
#include "Vollum/System/ErrorCodes.h"
#include "Vollum/System/Vollum.h"

#include <atomic>
#include <cerrno>
#include <csetjmp>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <exception>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/ucontext.h>
#include <unistd.h>

#ifdef VOLLUM_HAVE_LIBUNWIND
#define UNW_LOCAL_ONLY
#include <libunwind.h>
#endif

namespace Vollum::Diagnostics
{
namespace
{

using Platform::MemoryMapping;
using Platform::ProcessMap;

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr std::size_t kAlternateStackSize = 256 * 1024;
constexpr unsigned kShutdownWatchdogSeconds = 5;
constexpr std::size_t kPathCapacity = 4096;
constexpr int kProcessorType = 8664; // the platform's number for an x86-64 processor
constexpr int kMaxManualFrames = 100;
constexpr int kMaxUnwoundFrames = 256;

// What a report needs, prepared beforehand (Prepare) so that the report itself neither allocates
// nor locks.
struct Facts
{
    char executablePath[kPathCapacity];
    char errorFolder[kPathCapacity];
    char userName[256];
    char computerName[256];
    char systemName[512];
    char applicationName[256];
    char applicationVersion[256];
    int buildNumber;
    int processorCount;
    long zoneOffset; // seconds east of UTC
};

Facts g_facts;
ProcessMap g_map;
char g_line[16 * 1024];
char g_scratch[64 * 1024];
alignas(16) char g_mainAlternateStack[kAlternateStackSize];
std::atomic<ExceptionManager*> g_instance{nullptr};
// The thread that is reporting (0: none). Other faulting threads wait for it.
std::atomic<int> g_reportingThread{0};
// The signal being reported; the shutdown watchdog ends the process with it.
volatile sig_atomic_t g_currentSignal = SIGABRT;
// A fault inside a section of the report jumps back here and the report goes on with the next one.
sigjmp_buf g_sectionJump;
volatile sig_atomic_t g_inSection = 0;
// Set by the terminate handler for the abort that follows it.
std::atomic<bool> g_terminatePending{false};
std::uint32_t g_terminateCode = ExceptionManager::kCodeUncaughtException;
char g_terminateText[2048];
ExceptionPointers g_lastPointers;
ucontext_t g_ownContext;
thread_local void* t_translation = nullptr;

void CopyText(char* target, std::size_t capacity, const char* text)
{
    std::size_t i = 0;
    for (; text != nullptr && text[i] != '\0' && i + 1 < capacity; ++i)
        target[i] = text[i];
    target[i] = '\0';
}

void CopyText(char* target, std::size_t capacity, const String& text)
{
    CopyText(target, capacity, ToUtf8(text).c_str());
}

// Wide text (UTF-32) to UTF-8 into a fixed buffer, without allocating.
void AppendWide(CrashText& out, const wchar_t* text)
{
    for (; text != nullptr && *text != L'\0'; ++text)
    {
        const auto c = static_cast<std::uint32_t>(*text);
        char bytes[4];
        std::size_t count = 0;
        if (c < 0x80)
            bytes[count++] = static_cast<char>(c);
        else if (c < 0x800)
        {
            bytes[count++] = static_cast<char>(0xC0 | (c >> 6));
            bytes[count++] = static_cast<char>(0x80 | (c & 0x3F));
        }
        else if (c < 0x10000)
        {
            bytes[count++] = static_cast<char>(0xE0 | (c >> 12));
            bytes[count++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            bytes[count++] = static_cast<char>(0x80 | (c & 0x3F));
        }
        else if (c < 0x110000)
        {
            bytes[count++] = static_cast<char>(0xF0 | (c >> 18));
            bytes[count++] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            bytes[count++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            bytes[count++] = static_cast<char>(0x80 | (c & 0x3F));
        }
        else
            bytes[count++] = '?';
        out.Append(bytes, count);
    }
}

// ---------------------------------------------------------------------------------------------
// The crash log: the "Exception" log of a report. It keeps the logger's line formats (UTF-8 text,
// one line feed per line, no time prefix on report lines) but writes each line with one write(2).

class CrashLog
{
public:
    bool Open(const char* path)
    {
        m_fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        return m_fd >= 0;
    }
    void Close()
    {
        if (m_fd >= 0)
            close(m_fd);
        m_fd = -1;
    }
    // Formatted text without a line end.
    void Print(const char* format, ...) __attribute__((format(printf, 2, 3)))
    {
        va_list args;
        va_start(args, format);
        Emit(format, args, false);
        va_end(args);
    }
    // Formatted text and a line end.
    void PrintLine(const char* format, ...) __attribute__((format(printf, 2, 3)))
    {
        va_list args;
        va_start(args, format);
        Emit(format, args, true);
        va_end(args);
    }
    void WriteLine(const char* text) { PrintLine("%s", text); }
    void Empty() { PrintLine("%s", ""); }
    // The head of a section: an empty line (unless left out), 40 hyphens, the title, 40 hyphens, an
    // empty line.
    void Section(const char* title, bool leadingEmptyLine = true)
    {
        if (leadingEmptyLine)
            Empty();
        WriteLine(kHyphens40);
        WriteLine(title);
        WriteLine(kHyphens40);
        Empty();
    }
    // An empty line, 78 hyphens, an empty line.
    void Divider()
    {
        Empty();
        WriteLine(kHyphens78);
        Empty();
    }

    static constexpr const char* kHyphens40 = "----------------------------------------";
    static constexpr const char* kHyphens78 =
        "------------------------------------------------------------------------------";

private:
    void Emit(const char* format, va_list args, bool lineEnd)
    {
        if (m_fd < 0)
            return;
        std::size_t size = FormatText(m_text, sizeof m_text - 1, format, args);
        if (lineEnd)
            m_text[size++] = '\n';
        Platform::WriteAll(m_fd, m_text, size);
    }

    int m_fd = -1;
    char m_text[sizeof g_line];
};

CrashLog g_log;

// ---------------------------------------------------------------------------------------------
// Reading the faulting state.

struct Registers
{
    std::uint64_t rax, rbx, rcx, rdx, rsi, rdi, rbp, rsp, r8, r9, r10, r11, r12, r13, r14, r15, rip;
    std::uint32_t flags;
    std::uint32_t cs, ds, es, ss, fs, gs;
};

Registers ReadRegisters(const ucontext_t* context)
{
    Registers r{};
    const greg_t* g = context->uc_mcontext.gregs;
    r.rax = static_cast<std::uint64_t>(g[REG_RAX]);
    r.rbx = static_cast<std::uint64_t>(g[REG_RBX]);
    r.rcx = static_cast<std::uint64_t>(g[REG_RCX]);
    r.rdx = static_cast<std::uint64_t>(g[REG_RDX]);
    r.rsi = static_cast<std::uint64_t>(g[REG_RSI]);
    r.rdi = static_cast<std::uint64_t>(g[REG_RDI]);
    r.rbp = static_cast<std::uint64_t>(g[REG_RBP]);
    r.rsp = static_cast<std::uint64_t>(g[REG_RSP]);
    r.r8 = static_cast<std::uint64_t>(g[REG_R8]);
    r.r9 = static_cast<std::uint64_t>(g[REG_R9]);
    r.r10 = static_cast<std::uint64_t>(g[REG_R10]);
    r.r11 = static_cast<std::uint64_t>(g[REG_R11]);
    r.r12 = static_cast<std::uint64_t>(g[REG_R12]);
    r.r13 = static_cast<std::uint64_t>(g[REG_R13]);
    r.r14 = static_cast<std::uint64_t>(g[REG_R14]);
    r.r15 = static_cast<std::uint64_t>(g[REG_R15]);
    r.rip = static_cast<std::uint64_t>(g[REG_RIP]);
    r.flags = static_cast<std::uint32_t>(g[REG_EFL]);
    const auto segments = static_cast<std::uint64_t>(g[REG_CSGSFS]);
    r.cs = static_cast<std::uint32_t>(segments & 0xFFFF);
    r.gs = static_cast<std::uint32_t>((segments >> 16) & 0xFFFF);
    r.fs = static_cast<std::uint32_t>((segments >> 32) & 0xFFFF);
    r.ss = static_cast<std::uint32_t>((segments >> 48) & 0xFFFF);
    unsigned short ds = 0;
    unsigned short es = 0;
    asm volatile("mov %%ds, %0" : "=r"(ds));
    asm volatile("mov %%es, %0" : "=r"(es));
    r.ds = ds;
    r.es = es;
    if (r.ss == 0)
    {
        unsigned short ss = 0;
        asm volatile("mov %%ss, %0" : "=r"(ss));
        r.ss = ss;
    }
    return r;
}

bool ReadWord(std::uintptr_t address, std::uint64_t& value)
{
    return Platform::ReadMemory(&value, address, sizeof value, &g_map);
}

// The name of the module (mapping) that holds address: its file, a bracketed name, "" for
// anonymous memory, "Unknown Module" when nothing is mapped there.
const char* ModuleName(std::uintptr_t address)
{
    const std::size_t index = g_map.Find(address);
    return index == g_map.Count() ? "Unknown Module" : g_map[index].path;
}

// Whether the mapping at index starts an ELF module (its first bytes are the ELF magic).
bool IsElfModule(std::size_t index)
{
    if (!g_map.IsFile(index) || g_map[index].offset != 0 || g_map.ModuleFirst(index) != index)
        return false;
    char magic[4];
    return Platform::ReadMemory(magic, g_map[index].start, sizeof magic, &g_map) &&
           std::memcmp(magic, "\177ELF", 4) == 0;
}

char Printable(unsigned char c)
{
    return c >= 0x20 && c <= 0x7E ? static_cast<char>(c) : '.';
}

void FormatTime(char* out, std::size_t capacity, const Platform::CivilTime& t)
{
    FormatText(out, capacity, "%04d-%02d-%02d %02d.%02d.%02d.%04d", t.year, t.month, t.day, t.hour, t.minute,
               t.second, t.milliseconds);
}

Platform::CivilTime LocalTimeNow()
{
    int milliseconds = 0;
    const std::int64_t seconds = Platform::CurrentSeconds(&milliseconds);
    return Platform::BreakDownTime(seconds, milliseconds, g_facts.zoneOffset);
}

// ---------------------------------------------------------------------------------------------
// The sections of the crash log body.

void WriteHeader(const Platform::MemoryFacts& memory)
{
    g_log.WriteLine("==============================================================================");
    g_log.Empty();
    g_log.WriteLine("Vollum Engine (Version : 0.1.0.300.0)");
    g_log.WriteLine("Build:\t\t0");
    g_log.PrintLine("Build Config Flags:\t0x%08X", 0x0000002Fu);
    g_log.Divider();
    g_log.PrintLine("%s (Version : %s)", g_facts.applicationName, g_facts.applicationVersion);
    g_log.PrintLine("Build:\t\t%d", g_facts.buildNumber);
    g_log.Divider();
    char now[64];
    FormatTime(now, sizeof now, LocalTimeNow());
    g_log.PrintLine("Execute File:\t\t%s", g_facts.executablePath);
    g_log.PrintLine("Occurs Time:\t\t%s", now);
    g_log.PrintLine("User Name:\t\t%s", g_facts.userName);
    g_log.PrintLine("Computer Name:\t\t%s", g_facts.computerName);
    g_log.PrintLine("Operating system:\t%s", g_facts.systemName);
    g_log.PrintLine("%d processor(s), type %d", g_facts.processorCount, kProcessorType);
    g_log.PrintLine("%d%% memory in use", memory.loadPercent);
    auto megabytes = [](std::uint64_t bytes) { return static_cast<long>((bytes + 1048575) / 1048576); };
    g_log.PrintLine("%ld MBytes physical memory", megabytes(memory.physicalTotal));
    g_log.PrintLine("%ld MBytes physical memory free", megabytes(memory.physicalFree));
    g_log.PrintLine("%ld MBytes paging file", megabytes(memory.pagingTotal));
    g_log.PrintLine("%ld MBytes paging file free", megabytes(memory.pagingFree));
    g_log.PrintLine("%ld MBytes user address space", megabytes(memory.addressSpaceTotal));
    g_log.PrintLine("%ld MBytes user address space free", megabytes(memory.addressSpaceFree));
    g_log.Divider();
}

void WriteError(const ExceptionPointers& pointers, const Registers& r)
{
    char name[128];
    CrashText nameText(name, sizeof name);
    AppendWide(nameText, System::GetErrorName(pointers.code));
    g_log.PrintLine("ERROR: [%s 0x%08X]", name, pointers.code);
    g_log.PrintLine("Module:\t\t%s", ModuleName(r.rip));
    g_log.PrintLine("Occurs at:\t%04X:%016lX", r.cs, r.rip);
    g_log.Empty();
    if (pointers.code == 0xC0000005)
    {
        g_log.PrintLine("The instruction at \"0x%016lX\" referenced memory at \"0x%016lX\"", r.rip,
                        static_cast<std::uint64_t>(pointers.parameters[1]));
        g_log.PrintLine("The memory could not be \"%s\"", pointers.parameters[0] != 0 ? "Write" : "Read");
    }
    if (g_terminatePending.load() && pointers.signal == SIGABRT && g_terminateText[0] != '\0')
        g_log.PrintLine("Exception:\t%s", g_terminateText);
    g_log.Divider();
}

void WriteRegisters(const Registers& r)
{
    g_log.Section("\tx86-64 Registers", false);
    g_log.PrintLine("RAX=%016lX  RBX=%016lX  RCX=%016lX  RDX=%016lX", r.rax, r.rbx, r.rcx, r.rdx);
    g_log.PrintLine("RSI=%016lX  RDI=%016lX  RBP=%016lX  RSP=%016lX", r.rsi, r.rdi, r.rbp, r.rsp);
    g_log.PrintLine("R8 =%016lX  R9 =%016lX  R10=%016lX  R11=%016lX", r.r8, r.r9, r.r10, r.r11);
    g_log.PrintLine("R12=%016lX  R13=%016lX  R14=%016lX  R15=%016lX", r.r12, r.r13, r.r14, r.r15);
    g_log.PrintLine("RIP=%016lX  FLG=%08X", r.rip, r.flags);
    g_log.PrintLine("CS =%04X      DS =%04X      ES =%04X      SS =%04X      FS =%04X      GS =%04X", r.cs,
                    r.ds, r.es, r.ss, r.fs, r.gs);
}

// Follows the frame pointers from the faulting frame.
void WriteManualStackTrace(const Registers& r)
{
    g_log.Section("\tStack Trace (Manual)");
    std::uint64_t frame = r.rbp;
    for (int count = 0; count < kMaxManualFrames; ++count)
    {
        std::uint64_t next = 0;
        std::uint64_t returnAddress = 0;
        if (!ReadWord(frame, next))
            next = 0;
        if (!ReadWord(frame + 8, returnAddress))
            returnAddress = 0;
        // The logical address: the number of the module's mapping that holds the return address
        // (1 for the first) and the offset from the module's base, which is what addr2line takes.
        unsigned section = 0;
        std::uint64_t offset = returnAddress;
        const std::size_t index = g_map.Find(returnAddress);
        if (index != g_map.Count())
        {
            const std::size_t first = g_map.ModuleFirst(index);
            section = static_cast<unsigned>(index - first + 1);
            offset = returnAddress - g_map[first].start;
        }
        g_log.PrintLine("RBP=0x%016lX Frame=0x%016lX Return=0x%016lX Logical_Addr=%04X:%016lX ", frame, next,
                        returnAddress, section, offset);
        g_log.PrintLine("Module=%s", ModuleName(returnAddress));
        g_log.Print("\t");
        for (int n = 1; n <= 10; ++n)
        {
            std::uint64_t value = 0;
            if (ReadWord(frame + 16 + 8 * static_cast<std::uint64_t>(n - 1), value))
                g_log.Print("Param%d=0x%016lX ", n, value);
            else
                g_log.Print("Param%d=BadReadPtr ", n);
            if (n == 5)
            {
                g_log.PrintLine("%s", "");
                g_log.Print("\t");
            }
        }
        g_log.PrintLine("%s", "");
        if (next == 0 || returnAddress == 0)
            break;
        frame = next;
    }
}

// The unwinder's view of the stack: program counter, return address, frame and stack pointer.
void WriteUnwoundStackTrace(const ucontext_t* context)
{
    g_log.Section("\tStack Trace (Using libunwind)");
#ifdef VOLLUM_HAVE_LIBUNWIND
    static unw_context_t unwindContext;
    static unw_cursor_t cursor;
    std::memcpy(&unwindContext, context,
                sizeof unwindContext < sizeof *context ? sizeof unwindContext : sizeof *context);
    if (unw_init_local2(&cursor, &unwindContext, UNW_INIT_SIGNAL_FRAME) != 0)
    {
        g_log.WriteLine("Can't Start the libunwind Stack Walk");
        return;
    }
    for (int count = 0; count < kMaxUnwoundFrames; ++count)
    {
        unw_word_t pc = 0;
        unw_word_t sp = 0;
        unw_word_t bp = 0;
        unw_get_reg(&cursor, UNW_REG_IP, &pc);
        unw_get_reg(&cursor, UNW_REG_SP, &sp);
        unw_get_reg(&cursor, UNW_X86_64_RBP, &bp);
        unw_word_t returnAddress = 0;
        const int stepped = unw_step(&cursor);
        if (stepped > 0)
            unw_get_reg(&cursor, UNW_REG_IP, &returnAddress);
        g_log.PrintLine("%016lX %016lX %016lX %016lX", pc, returnAddress, bp, sp);
        if (stepped <= 0 || returnAddress == 0)
            break;
    }
#else
    (void)context;
    g_log.WriteLine("Can't Get the libunwind Stack Walker");
#endif
}

void WriteLoadedModules()
{
    g_log.Section("\tLoaded Modules");
    for (std::size_t i = 0; i < g_map.Count(); ++i)
    {
        if (!IsElfModule(i))
            continue;
        const std::size_t last = g_map.ModuleLast(i);
        g_log.PrintLine("0x%016lX - 0x%016lX  %s", g_map[i].start, g_map[last].end, g_map[i].path);
    }
}

void WriteMemoryDump(const Registers& r)
{
    g_log.Section("\tMemory Dump");
    g_log.PrintLine("Code: 16 bytes starting at (RIP = %016lX)", r.rip);
    g_log.Empty();
    unsigned char b[16];
    if (!Platform::ReadMemory(b, r.rip, sizeof b, &g_map))
        g_log.PrintLine("%016lX: Bad Read Pointer", r.rip);
    else
    {
        g_log.Print("%016lX: %02X %02X %02X %02X  %02X %02X %02X %02X  ", r.rip, b[0], b[1], b[2], b[3], b[4],
                    b[5], b[6], b[7]);
        g_log.Print("%02X %02X %02X %02X  %02X %02X %02X %02X  ", b[8], b[9], b[10], b[11], b[12], b[13],
                    b[14], b[15]);
        g_log.Print("%c%c%c%c%c%c%c%c", Printable(b[0]), Printable(b[1]), Printable(b[2]), Printable(b[3]),
                    Printable(b[4]), Printable(b[5]), Printable(b[6]), Printable(b[7]));
        g_log.PrintLine("%c%c%c%c%c%c%c%c", Printable(b[8]), Printable(b[9]), Printable(b[10]),
                        Printable(b[11]), Printable(b[12]), Printable(b[13]), Printable(b[14]),
                        Printable(b[15]));
    }
    g_log.Empty();
    g_log.PrintLine("Stack: 4096 bytes starting at (RSP = %016lX)", r.rsp);
    g_log.Empty();
    g_log.WriteLine(
        "| Address          | 0| 1| 2| 3| 4| 5| 6| 7| 8| 9| A| B| C| D| E| F| **************** |");
    std::uint64_t row = r.rsp & ~std::uint64_t{15};
    for (int count = 0; count < 256; ++count, row += 16)
    {
        if (!Platform::ReadMemory(b, row, sizeof b, &g_map))
        {
            g_log.PrintLine(" 0x%016lX Bad Read Pointer", row);
            break;
        }
        g_log.Print(" 0x%016lX %02X %02X %02X %02X %02X %02X %02X %02X ", row, b[0], b[1], b[2], b[3], b[4],
                    b[5], b[6], b[7]);
        g_log.Print("%02X %02X %02X %02X %02X %02X %02X %02X ", b[8], b[9], b[10], b[11], b[12], b[13], b[14],
                    b[15]);
        g_log.Print(" %c%c%c%c%c%c%c%c", Printable(b[0]), Printable(b[1]), Printable(b[2]), Printable(b[3]),
                    Printable(b[4]), Printable(b[5]), Printable(b[6]), Printable(b[7]));
        g_log.PrintLine("%c%c%c%c%c%c%c%c ", Printable(b[8]), Printable(b[9]), Printable(b[10]),
                        Printable(b[11]), Printable(b[12]), Printable(b[13]), Printable(b[14]),
                        Printable(b[15]));
    }
}

// The details of one ELF module from its loaded headers and its file.
void WriteModuleDetails(std::size_t index, int number)
{
    const MemoryMapping& mapping = g_map[index];
    Platform::ElfModuleInfo info;
    Platform::ReadElfModuleInfo(mapping.start, g_map, info);
    long fileSize = 0;
    char fileTime[64] = "";
    std::uint32_t timeStamp = 0;
    const int fd = open(mapping.path, O_RDONLY | O_CLOEXEC);
    if (fd >= 0)
    {
        struct stat status
        {
        };
        if (fstat(fd, &status) == 0)
        {
            fileSize = static_cast<long>(status.st_size & 0xFFFFFFFF);
            timeStamp = static_cast<std::uint32_t>(status.st_mtime);
            const Platform::CivilTime t = Platform::BreakDownTime(status.st_mtime, 0, 0);
            FormatText(fileTime, sizeof fileTime, "%d/%d/%d %02d:%02d:%02d", t.day, t.month, t.year, t.hour,
                       t.minute, t.second);
        }
        close(fd);
    }
    g_log.PrintLine("Module %d", number);
    g_log.WriteLine(mapping.path);
    g_log.PrintLine("Image Base: 0x%016lX Image Size: 0x%08X", mapping.start, info.imageSize);
    g_log.PrintLine("Build ID:   %s Time Stamp: 0x%08X", info.buildId[0] != '\0' ? info.buildId : "none",
                    timeStamp);
    g_log.Print("File Size:  %-10ld ", fileSize);
    g_log.PrintLine("File Time:  %s", fileTime);
    g_log.WriteLine("Version Information:");
    if (info.hasVersion)
    {
        g_log.PrintLine("\tCompany:\t%s", info.companyName);
        g_log.PrintLine("\tProduct:\t%s", info.productName);
        g_log.PrintLine("\tFileDesc:\t%s", info.fileDescription);
        g_log.PrintLine("\tFileVer:\t%d.%d.%d.%d", info.fileVersion[0], info.fileVersion[1],
                        info.fileVersion[2], info.fileVersion[3]);
        g_log.PrintLine("\tProdVer:\t%d.%d.%d.%d", info.productVersion[0], info.productVersion[1],
                        info.productVersion[2], info.productVersion[3]);
    }
    else
        g_log.WriteLine("Retrieve Version Information Failed!!!!");
    g_log.Empty();
}

void WriteModuleDetailsSection()
{
    g_log.Section("\tLoaded Modules Details");
    int number = 1;
    for (std::size_t i = 0; i < g_map.Count(); ++i)
        if (IsElfModule(i))
            WriteModuleDetails(i, number++);
}

// Runs one section; a fault inside it ends the section with a note instead of ending the report.
template <class Section> void RunSection(Section&& section)
{
    if (sigsetjmp(g_sectionJump, 1) == 0)
    {
        g_inSection = 1;
        section();
        g_inSection = 0;
    }
    else
    {
        g_inSection = 0;
        g_log.Empty();
        g_log.WriteLine("(this section was cut short by a fault while it was written)");
    }
}

// ---------------------------------------------------------------------------------------------
// Ending the process.

[[noreturn]] void EndWithSignal(int signal)
{
    struct sigaction action
    {
    };
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal);
    _exit(128 + signal);
}

void WatchdogHandler(int)
{
    EndWithSignal(g_currentSignal);
}

// The library shutdown that ends every report. It is the one step that uses the library's locks,
// so a watchdog ends the process should it hang.
void ShutDownLibrary()
{
    struct sigaction watchdog
    {
    };
    struct sigaction previous
    {
    };
    watchdog.sa_handler = WatchdogHandler;
    sigemptyset(&watchdog.sa_mask);
    watchdog.sa_flags = SA_ONSTACK;
    sigaction(SIGALRM, &watchdog, &previous);
    alarm(kShutdownWatchdogSeconds);
    try
    {
        Vollum::Shutdown();
    }
    catch (...)
    {
    }
    alarm(0);
    sigaction(SIGALRM, &previous, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Signal and terminate handlers.

void WaitBriefly()
{
    timespec pause{0, 10 * 1000 * 1000};
    nanosleep(&pause, nullptr);
}

ExceptionPointers DescribeSignal(int signal, const siginfo_t* info, const ucontext_t* context)
{
    ExceptionPointers pointers;
    pointers.signal = signal;
    pointers.signalInfo = info;
    pointers.context = context;
    const auto address = info ? reinterpret_cast<std::uintptr_t>(info->si_addr) : 0;
    const auto stack = context ? static_cast<std::uintptr_t>(context->uc_mcontext.gregs[REG_RSP]) : 0;
    pointers.code = GetSignalCode(signal, info ? info->si_code : 0, address, stack);
    if (signal == SIGABRT && g_terminatePending.load())
        pointers.code = g_terminateCode;
    if (signal == SIGSEGV && context)
        pointers.parameters[0] = (context->uc_mcontext.gregs[REG_ERR] & 2) != 0 ? 1 : 0; // a write
    pointers.parameters[1] = address;
    return pointers;
}

void FaultHandler(int signal, siginfo_t* info, void* rawContext)
{
    const int savedErrno = errno;
    const int self = Platform::CurrentThreadId();
    if (g_reportingThread.load() == self)
    {
        // A fault inside the report itself.
        if (g_inSection)
        {
            g_inSection = 0;
            siglongjmp(g_sectionJump, 1);
        }
        EndWithSignal(signal);
    }
    int expected = 0;
    while (!g_reportingThread.compare_exchange_strong(expected, self))
    {
        expected = 0;
        WaitBriefly(); // another thread reports; the process ends when it is done
    }
    g_currentSignal = signal;
    const auto* context = static_cast<const ucontext_t*>(rawContext);
    g_lastPointers = DescribeSignal(signal, info, context);
    ExceptionManager::GetInstance().Report(g_lastPointers);

    auto* translation = static_cast<std::jmp_buf*>(t_translation);
    if (translation != nullptr && signal != SIGABRT)
    {
        g_reportingThread.store(0);
        errno = savedErrno;
        std::longjmp(*translation, 1);
    }
    EndWithSignal(signal);
}

// An exception nobody caught: remember what it was, then abort, which brings the report.
void TerminateHandler()
{
    CrashText text(g_terminateText, sizeof g_terminateText);
    std::uint32_t code = ExceptionManager::kCodeUncaughtException;
    if (std::current_exception() != nullptr)
    {
        try
        {
            throw;
        }
        catch (const TraceException& e)
        {
            code = e.GetCode();
            AppendWide(text, e.GetLocation().c_str());
            text.Append("[");
            AppendWide(text, System::GetErrorName(code));
            text.Format(" 0x%08X] Statement = (", code);
            AppendWide(text, e.GetStatement().c_str());
            text.Append(") ");
            AppendWide(text, e.GetMessage().c_str());
        }
        catch (const System::Exception& e)
        {
            code = e.GetCode();
            AppendWide(text, e.GetLocation().c_str());
            text.Append("[");
            AppendWide(text, System::GetErrorName(code));
            text.Format(" 0x%08X] ", code);
            AppendWide(text, e.GetMessage().c_str());
        }
        catch (const std::exception& e)
        {
            text.Append(e.what());
        }
        catch (...)
        {
            text.Append("unknown exception");
        }
    }
    else
        text.Append("std::terminate called without an exception");
    g_terminateCode = code;
    g_terminatePending.store(true);
    std::abort();
}

// ---------------------------------------------------------------------------------------------
// Alternate signal stacks.

void InstallMainAlternateStack()
{
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0)
        return; // somebody (a sanitizer runtime) already gave this thread one
    stack_t stack{};
    stack.ss_sp = g_mainAlternateStack;
    stack.ss_size = sizeof g_mainAlternateStack;
    sigaltstack(&stack, nullptr);
}

// Gives the thread that creates it an alternate signal stack of its own, unless it has one, and
// takes it away again when the thread's start routine is left (also through pthread_exit).
class ThreadAlternateStack
{
public:
    ThreadAlternateStack()
    {
        stack_t current{};
        if (sigaltstack(nullptr, &current) != 0 || (current.ss_flags & SS_DISABLE) == 0)
            return;
        const std::size_t guard = 4096;
        void* memory = mmap(nullptr, kAlternateStackSize + guard, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (memory == MAP_FAILED)
            return;
        mprotect(memory, guard, PROT_NONE);
        stack_t stack{};
        stack.ss_sp = static_cast<char*>(memory) + guard;
        stack.ss_size = kAlternateStackSize;
        if (sigaltstack(&stack, nullptr) != 0)
        {
            munmap(memory, kAlternateStackSize + guard);
            return;
        }
        m_memory = memory;
    }
    ~ThreadAlternateStack()
    {
        if (m_memory == nullptr)
            return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
        munmap(m_memory, kAlternateStackSize + 4096);
    }
    ThreadAlternateStack(const ThreadAlternateStack&) = delete;
    ThreadAlternateStack& operator=(const ThreadAlternateStack&) = delete;

private:
    void* m_memory = nullptr;
};

struct ThreadStart
{
    void* (*routine)(void*);
    void* argument;
};

void* StartThread(void* raw)
{
    const ThreadStart start = *static_cast<ThreadStart*>(raw);
    std::free(raw);
    ThreadAlternateStack stack;
    return start.routine(start.argument);
}

// ---------------------------------------------------------------------------------------------
// Installation.

void PrepareFacts(const ExceptionManager& manager)
{
    Facts& f = g_facts;
    const ssize_t length = readlink("/proc/self/exe", f.executablePath, sizeof f.executablePath - 1);
    f.executablePath[length > 0 ? length : 0] = '\0';
    // The Error folder beside the executable; "Error" in the current folder when the path is unknown.
    CopyText(f.errorFolder, sizeof f.errorFolder, "Error");
    if (const char* slash = std::strrchr(f.executablePath, '/'))
    {
        CrashText folder(f.errorFolder, sizeof f.errorFolder);
        folder.Append(f.executablePath, static_cast<std::size_t>(slash - f.executablePath));
        folder.Append("/Error");
    }
    try
    {
        CopyText(f.userName, sizeof f.userName, Platform::QueryUserName());
        CopyText(f.computerName, sizeof f.computerName, Platform::QueryComputerName());
        CopyText(f.systemName, sizeof f.systemName, Platform::GetOperatingSystemName());
        CopyText(f.applicationName, sizeof f.applicationName, manager.GetApplicationName());
        CopyText(f.applicationVersion, sizeof f.applicationVersion, manager.GetApplicationVersion());
        f.buildNumber = manager.GetBuildNumber();
    }
    catch (...)
    {
        // Out of memory this early: the report shows what is known.
    }
    const long processors = sysconf(_SC_NPROCESSORS_ONLN);
    f.processorCount = processors > 0 ? static_cast<int>(processors) : 1;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    f.zoneOffset = localtime_r(&now, &local) ? local.tm_gmtoff : 0;
}

void WarmUpUnwinder()
{
#ifdef VOLLUM_HAVE_LIBUNWIND
    // The first walk sets up the unwinder's caches; doing it now keeps that work out of a report.
    unw_context_t context;
    unw_cursor_t cursor;
    unw_getcontext(&context);
    if (unw_init_local(&cursor, &context) == 0)
        for (int i = 0; i < 4 && unw_step(&cursor) > 0; ++i)
        {
        }
#endif
}

void InstallHandlers()
{
    InstallMainAlternateStack();
    struct sigaction action
    {
    };
    action.sa_sigaction = FaultHandler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    for (int signal : kFaultSignals)
    {
#if defined(__SANITIZE_ADDRESS__)
        // An address-sanitizer build reports memory faults itself, with more detail than we can.
        if (signal != SIGABRT)
            continue;
#endif
        sigaction(signal, &action, nullptr);
    }
    std::set_terminate(TerminateHandler);
    WarmUpUnwinder();
}

// The default reporter lives in static storage and is never destroyed: a fault during the
// process's exit is reported too.
alignas(ExceptionManager) unsigned char g_defaultStorage[sizeof(void*) * 2];

} // namespace

// ---------------------------------------------------------------------------------------------

std::uint32_t GetSignalCode(int signal, int signalCode, std::uintptr_t faultAddress,
                            std::uintptr_t stackPointer)
{
    switch (signal)
    {
    case SIGSEGV:
    {
        const std::uintptr_t distance =
            faultAddress > stackPointer ? faultAddress - stackPointer : stackPointer - faultAddress;
        return stackPointer != 0 && distance <= 64 * 1024 ? 0xC00000FD : 0xC0000005;
    }
    case SIGBUS:
        return signalCode == BUS_ADRALN ? 0x80000002 : 0xC0000006;
    case SIGFPE:
        switch (signalCode)
        {
        case FPE_INTDIV:
            return 0xC0000094;
        case FPE_INTOVF:
            return 0xC0000095;
        case FPE_FLTDIV:
            return 0xC000008E;
        case FPE_FLTOVF:
            return 0xC0000091;
        case FPE_FLTUND:
            return 0xC0000093;
        case FPE_FLTRES:
            return 0xC000008F;
        case FPE_FLTSUB:
            return 0xC000008C;
        default:
            return 0xC0000090;
        }
    case SIGILL:
        return signalCode == ILL_PRVOPC || signalCode == ILL_PRVREG ? 0xC0000096 : 0xC000001D;
    case SIGABRT:
        return ExceptionManager::kCodeAbort;
    default:
        return 0;
    }
}

ExceptionManager& ExceptionManager::GetInstance()
{
    static std::once_flag once;
    std::call_once(once,
                   []
                   {
                       static_assert(sizeof(ExceptionManager) <= sizeof g_defaultStorage);
                       auto* manager = ::new (g_defaultStorage) ExceptionManager();
                       PrepareFacts(*manager);
                       g_instance.store(manager);
                       InstallHandlers();
                   });
    return *g_instance.load();
}

void ExceptionManager::SetInstance(ExceptionManager& manager)
{
    GetInstance();
    g_instance.store(&manager);
    manager.Prepare();
}

String ExceptionManager::GetApplicationName() const
{
    return L"Drovik Service";
}
String ExceptionManager::GetApplicationVersion() const
{
    return L"0.2.0.263.0";
}
std::uint32_t ExceptionManager::GetVersionNumber() const
{
    return 0x00200107;
}
int ExceptionManager::GetBuildNumber() const
{
    return 0;
}

void ExceptionManager::Prepare()
{
    PrepareFacts(*this);
}

void ExceptionManager::Report(const ExceptionPointers& pointers)
{
    // A direct call takes the reporter for itself; from a handler the thread holds it already.
    const int self = Platform::CurrentThreadId();
    bool taken = false;
    if (g_reportingThread.load() != self)
    {
        int expected = 0;
        while (!g_reportingThread.compare_exchange_strong(expected, self))
        {
            expected = 0;
            WaitBriefly();
        }
        taken = true;
    }
    const ucontext_t* context = static_cast<const ucontext_t*>(pointers.context);
    if (context == nullptr)
    {
        getcontext(&g_ownContext);
        context = &g_ownContext;
    }
    const Registers registers = ReadRegisters(context);

    // 1. System and memory figures, the mapping table.
    const Platform::MemoryFacts memory = Platform::ReadMemoryFacts(g_scratch, sizeof g_scratch);
    g_map.Read();
    // 2. The Error folder (one level).
    mkdir(g_facts.errorFolder, 0755);
    // 3. The crash log, named with the time now.
    char stamp[64];
    FormatTime(stamp, sizeof stamp, LocalTimeNow());
    char logName[kPathCapacity + 128];
    FormatText(logName, sizeof logName, "%s/%s Crash.log", g_facts.errorFolder, stamp);
    g_log.Open(logName);
    // 4, 5. The dump.
    char dumpName[kPathCapacity + 128];
    FormatText(dumpName, sizeof dumpName, "%s/%s Crash.dmp", g_facts.errorFolder, stamp);
    const int dump = open(dumpName, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (dump < 0)
        g_log.PrintLine("Can't Open File : %s", dumpName);
    else
    {
        Platform::CoreDumpThread thread;
        thread.threadId = self;
        thread.signal = pointers.signal != 0 ? pointers.signal : SIGABRT;
        thread.signalInfo = pointers.signalInfo;
        thread.context = context;
        RunSection(
            [&]
            {
                if (!Platform::WriteCoreDump(dump, g_map, thread))
                    g_log.PrintLine("Can't Write File : %s", dumpName);
            });
        close(dump);
    }
    // 6. The body.
    RunSection([&] { WriteHeader(memory); });
    RunSection([&] { WriteError(pointers, registers); });
    RunSection([&] { WriteRegisters(registers); });
    RunSection([&] { WriteManualStackTrace(registers); });
    RunSection([&] { WriteUnwoundStackTrace(context); });
    RunSection([&] { WriteLoadedModules(); });
    RunSection([&] { WriteMemoryDump(registers); });
    RunSection([&] { WriteModuleDetailsSection(); });
    // 7, 8. The closing line.
    g_log.PrintLine("=========[End of %s]=========", logName);
    g_log.Close();
    // 9. The library shutdown.
    ShutDownLibrary();
    if (taken)
        g_reportingThread.store(0);
}

void ExceptionManager::PushTranslation(TranslationFrame* frame)
{
    frame->outer = static_cast<TranslationFrame*>(t_translation);
    t_translation = frame;
}

void ExceptionManager::PopTranslation(TranslationFrame* frame)
{
    if (t_translation == frame)
        t_translation = frame->outer;
}

void ExceptionManager::ThrowTranslated(const TranslationFrame& frame)
{
    throw SEException(g_lastPointers.code, VOLLUM_LOCATION, &g_lastPointers);
    (void)frame;
}

} // namespace Vollum::Diagnostics

// Every thread started while the crash reporter is linked in runs on through StartThread, which gives
// it an alternate signal stack so that a stack overflow on that thread is reported as well.
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*routine)(void*),
                              void* argument) noexcept
{
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static std::atomic<Create> real{nullptr};
    Create create = real.load();
    if (create == nullptr)
    {
        create = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
        if (create == nullptr)
            return EAGAIN;
        real.store(create);
    }
    auto* start =
        static_cast<Vollum::Diagnostics::ThreadStart*>(std::malloc(sizeof(Vollum::Diagnostics::ThreadStart)));
    if (start == nullptr)
        return create(thread, attributes, routine, argument);
    start->routine = routine;
    start->argument = argument;
    const int result = create(thread, attributes, Vollum::Diagnostics::StartThread, start);
    if (result != 0)
        std::free(start);
    return result;
}
