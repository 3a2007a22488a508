#pragma once
// The crash report's memory dump: an ELF core file of the running process that gdb opens together
// with the executable ("gdb <executable> <dump>"). It holds the faulting thread's registers (general
// and floating point), the signal, the process's command line, its auxiliary vector (so that a
// position-independent executable is placed where it ran), the table of mapped files, and the
// contents of the writable and anonymous memory: data segments, heap, stacks. Code and read-only data
// of mapped files are described but left in their files, where the debugger reads them.
//
// Writing is safe inside a signal handler: fixed storage, system calls only, every memory read
// guarded (a page that cannot be read is left as a hole of zeros). One dump at a time.
#include "Vollum/Platform/CrashProcess.h"

namespace Vollum::Platform
{

// The thread the dump is about.
struct CoreDumpThread
{
    int threadId = 0;
    int signal = 0;
    const void* signalInfo = nullptr; // siginfo_t of the signal, or nullptr
    const void* context = nullptr;    // ucontext_t of the interrupted code
};

// Whether a mapping appears in the dump at all, and whether its contents are stored: those of
// writable and anonymous memory, and of the parts of loaded modules that were made read-only after
// relocation (they hold what the debugger needs to find the loaded libraries).
bool IsDumped(const MemoryMapping& mapping);
bool IsDumpedWithContents(const ProcessMap& map, std::size_t index);

// Writes the dump to fd, an empty file open for writing, using the given mapping snapshot. False when
// a write failed; the file is then incomplete.
bool WriteCoreDump(int fd, const ProcessMap& map, const CoreDumpThread& thread);

} // namespace Vollum::Platform
