#pragma once
// The crash reporter's hold on fault signals: one handler for the faults (SIGSEGV, SIGBUS, SIGFPE,
// SIGILL, SIGABRT) that runs on the thread's alternate signal stack, the fault's code in the
// platform's naming, the faulting thread's registers, sections that a fault inside them leaves
// instead of ending the process, ending the process with a signal's default action, and a watchdog.
//
// Everything here except InstallFaultHandler is safe inside a signal handler:
// no call allocates, locks or uses stdio.
#include <cstddef>
#include <cstdint>

namespace Vollum::Platform
{

// The fault code of an abort, and the signal a report names when it knows none (SIGABRT).
constexpr std::uint32_t kAbortFaultCode = 0x40000015;
constexpr int kAbortSignal = 6;

// A fault as the handler receives it.
struct FaultSignal
{
    int signal = 0;
    std::uint32_t code = 0;           // GetSignalCode of the signal
    bool write = false;               // an access violation by a write (SIGSEGV only)
    std::uintptr_t address = 0;       // the address the signal names (0 when it names none)
    const void* signalInfo = nullptr; // the signal's siginfo_t
    const void* context = nullptr;    // the interrupted thread's ucontext_t
};
using FaultHandler = void (*)(const FaultSignal& fault);

// Installs handler for the fault signals (once per process), after giving the calling thread an
// alternate signal stack unless it has one. The handler runs on the faulting thread and may be
// entered again by a fault inside it. In an address-sanitizer build only the abort is taken: the
// sanitizer reports memory faults itself, with more detail.
void InstallFaultHandler(FaultHandler handler);

// The fault code of a signal (Linux numbering) from its si_code, the fault address and the stack
// pointer at the fault: a fault within 64 KB of the stack pointer counts as a stack overflow.
std::uint32_t GetSignalCode(int signal, int signalCode, std::uintptr_t faultAddress,
                            std::uintptr_t stackPointer);

// The x86-64 registers of a thread as the crash report shows them.
struct CpuRegisters
{
    std::uint64_t rax, rbx, rcx, rdx, rsi, rdi, rbp, rsp, r8, r9, r10, r11, r12, r13, r14, r15, rip;
    std::uint32_t flags;
    std::uint32_t cs, ds, es, ss, fs, gs;
};
// The registers saved in a ucontext_t.
CpuRegisters ReadRegisters(const void* context);
// The caller's own state at the call as a ucontext_t in static storage (one caller at a time).
[[gnu::noinline]] const void* CaptureCallerContext();

// Runs body(argument) as a guarded section: a fault inside it, whose handler calls
// LeaveGuardedSection, ends the section and RunGuarded answers false. One section at a time.
bool RunGuarded(void (*body)(void*), void* argument);
template <class Body> bool RunGuarded(Body& body)
{
    return RunGuarded([](void* b) { (*static_cast<Body*>(b))(); }, &body);
}
bool InGuardedSection();
[[noreturn]] void LeaveGuardedSection();

// Ends the process with the signal's default action (its usual status), or exit status 128 + signal
// should the signal not end it.
[[noreturn]] void EndWithSignal(int signal);
// After `seconds`, unless disarmed, ends the process with `signal` as EndWithSignal does.
void ArmWatchdog(unsigned seconds, int signal);
void DisarmWatchdog();
// Sleeps about 10 ms.
void WaitBriefly();

} // namespace Vollum::Platform
