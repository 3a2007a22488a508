/*
 * Routes the fault signals to one process-wide handler and supplies the helpers that handler uses.
 * InstallFaultHandler stores the handler in g_handler and points the signals of kFaultSignals at
 * OnFaultSignal, which wraps the raw siginfo and ucontext into a FaultSignal through
 * DescribeSignal and GetSignalCode before calling it. RunGuarded and LeaveGuardedSection share
 * g_sectionJump and g_inSection, so the handler can jump back out of a section instead of
 * returning. ArmWatchdog saves the SIGALRM action that DisarmWatchdog puts back, so each disarm
 * must follow an arm.
 */
#include "Vollum/Platform/FaultSignals.h"

#include "Vollum/Platform/AlternateStack.h"

#include <csignal>
#include <ctime>
#include <pthread.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/ucontext.h>
#include <ucontext.h>
#include <unistd.h>

namespace Vollum::Platform
{
namespace
{

// kAbortSignal is a plain number in the header so that it needs no signal header; this keeps it
// equal to the platform's SIGABRT.
static_assert(kAbortSignal == SIGABRT);

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

FaultHandler g_handler = nullptr;
// Static storage so that a capture inside a handler allocates nothing; each capture overwrites the
// previous one.
ucontext_t g_ownContext;
// A fault inside a guarded section jumps back here.
sigjmp_buf g_sectionJump;
// Volatile sig_atomic_t so that a handler reading it through InGuardedSection sees the value
// RunGuarded set around body.
volatile sig_atomic_t g_inSection = 0;
// The signal the watchdog ends the process with, and the handler it replaced.
volatile sig_atomic_t g_watchdogSignal = SIGABRT;
struct sigaction g_previousAlarm
{
};

FaultSignal DescribeSignal(int signal, const siginfo_t* info, const ucontext_t* context)
{
    FaultSignal fault;
    fault.signal = signal;
    fault.signalInfo = info;
    fault.context = context;
    // With no siginfo the address is 0.
    fault.address = info ? reinterpret_cast<std::uintptr_t>(info->si_addr) : 0;
    // With no context the stack pointer is 0, and GetSignalCode then never chooses the
    // stack-overflow code for SIGSEGV.
    const auto stack = context ? static_cast<std::uintptr_t>(context->uc_mcontext.gregs[REG_RSP]) : 0;
    fault.code = GetSignalCode(signal, info ? info->si_code : 0, fault.address, stack);
    // Bit 1 of the saved page-fault error code is set when the faulting access was a write.
    if (signal == SIGSEGV && context)
        fault.write = (context->uc_mcontext.gregs[REG_ERR] & 2) != 0;
    return fault;
}

void OnFaultSignal(int signal, siginfo_t* info, void* context)
{
    // Runs on the faulting thread, on its alternate stack because of SA_ONSTACK.
    g_handler(DescribeSignal(signal, info, static_cast<const ucontext_t*>(context)));
}

void OnWatchdog(int)
{
    EndWithSignal(g_watchdogSignal);
}

// Maps the SIGFPE si_code; any code not listed, such as FPE_FLTINV, takes the default value.
std::uint32_t GetFloatingPointCode(int signalCode)
{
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
}

} // namespace

void InstallFaultHandler(FaultHandler handler)
{
    // The alternate stack comes first, so a fault caused by an exhausted thread stack still has a
    // stack to run the handler on.
    InstallMainAlternateStack();
    g_handler = handler;
    struct sigaction action
    {
    };
    action.sa_sigaction = OnFaultSignal;
    sigemptyset(&action.sa_mask);
    // SA_NODEFER leaves the signal unblocked while the handler runs, so a fault inside the handler
    // enters it again.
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
}

std::uint32_t GetSignalCode(int signal, int signalCode, std::uintptr_t faultAddress,
                            std::uintptr_t stackPointer)
{
    switch (signal)
    {
    case SIGSEGV:
    {
        const std::uintptr_t distance =
            faultAddress > stackPointer ? faultAddress - stackPointer : stackPointer - faultAddress;
        // Example: stack pointer 0x70000000 and fault at 0x6FFFF000 give a distance of 4096,
        // within 65536, so the stack-overflow code; a fault at address 0 with that stack pointer
        // is far away and gives the access-violation code.
        return stackPointer != 0 && distance <= 64 * 1024 ? 0xC00000FD : 0xC0000005;
    }
    case SIGBUS:
        return signalCode == BUS_ADRALN ? 0x80000002 : 0xC0000006;
    case SIGFPE:
        return GetFloatingPointCode(signalCode);
    case SIGILL:
        return signalCode == ILL_PRVOPC || signalCode == ILL_PRVREG ? 0xC0000096 : 0xC000001D;
    case SIGABRT:
        return kAbortFaultCode;
    default:
        return 0;
    }
}

CpuRegisters ReadRegisters(const void* rawContext)
{
    const auto* context = static_cast<const ucontext_t*>(rawContext);
    CpuRegisters r{};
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
    // The saved word packs four 16-bit selectors: cs in bits 0-15, gs in 16-31, fs in 32-47, ss in
    // 48-63.
    const auto segments = static_cast<std::uint64_t>(g[REG_CSGSFS]);
    r.cs = static_cast<std::uint32_t>(segments & 0xFFFF);
    r.gs = static_cast<std::uint32_t>((segments >> 16) & 0xFFFF);
    r.fs = static_cast<std::uint32_t>((segments >> 32) & 0xFFFF);
    r.ss = static_cast<std::uint32_t>((segments >> 48) & 0xFFFF);
    unsigned short ds = 0;
    unsigned short es = 0;
    // ds and es are not saved in the context, so the values current in the handler are reported.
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

const void* CaptureCallerContext()
{
    getcontext(&g_ownContext);
    // The caller's state at the call, as if it had called getcontext itself: its return address,
    // its frame pointer, its stack pointer before the call.
    const auto* frame = static_cast<const std::uintptr_t*>(__builtin_frame_address(0));
    greg_t* g = g_ownContext.uc_mcontext.gregs;
    g[REG_RIP] = reinterpret_cast<greg_t>(__builtin_return_address(0));
    g[REG_RBP] = static_cast<greg_t>(frame[0]);
    g[REG_RSP] = reinterpret_cast<greg_t>(frame + 2);
    return &g_ownContext;
}

bool RunGuarded(void (*body)(void*), void* argument)
{
    // Savemask 1 makes the jump back from a handler also restore the signal mask; the nonzero
    // return arrives only through LeaveGuardedSection.
    if (sigsetjmp(g_sectionJump, 1) == 0)
    {
        g_inSection = 1;
        body(argument);
        g_inSection = 0;
        return true;
    }
    g_inSection = 0;
    return false;
}

bool InGuardedSection()
{
    return g_inSection != 0;
}

void LeaveGuardedSection()
{
    // Cleared before the jump, so a later fault outside any section is not taken for one inside.
    g_inSection = 0;
    siglongjmp(g_sectionJump, 1);
}

void EndWithSignal(int signal)
{
    struct sigaction action
    {
    };
    // The default action goes in first, so the raise ends the process instead of entering this
    // file's handler.
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal);
    // Reached only when the default action does not end the process; SIGABRT (6) would give status
    // 134.
    _exit(128 + signal);
}

void ArmWatchdog(unsigned seconds, int signal)
{
    g_watchdogSignal = signal;
    struct sigaction watchdog
    {
    };
    watchdog.sa_handler = OnWatchdog;
    sigemptyset(&watchdog.sa_mask);
    watchdog.sa_flags = SA_ONSTACK;
    sigaction(SIGALRM, &watchdog, &g_previousAlarm);
    // Replaces any alarm still pending.
    alarm(seconds);
}

void DisarmWatchdog()
{
    alarm(0);
    sigaction(SIGALRM, &g_previousAlarm, nullptr);
}

void WaitBriefly()
{
    // 10,000,000 nanoseconds, 10 ms; a sleep cut short by a signal is not resumed.
    timespec pause{0, 10 * 1000 * 1000};
    nanosleep(&pause, nullptr);
}

} // namespace Vollum::Platform
