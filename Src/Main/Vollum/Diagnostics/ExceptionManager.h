#pragma once
// The crash reporter: turns a fatal fault into two files in the "Error" folder beside the executable,
// a readable crash log "<time> Crash.log" and a memory dump "<time> Crash.dmp" (an ELF core file that
// gdb opens with the executable), then shuts the library down and lets the process end with the
// fault's usual status.
//
// It is a process-wide singleton, created on first use. Every translation unit that includes this
// header asks for it during static initialisation, so it is in place before main() runs. Once
// created it catches, on every thread, the signals SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT on an
// alternate signal stack (so that a stack overflow is reported too), and C++ exceptions that nobody
// catches (std::terminate). Every thread started while the reporter is linked in gets an alternate
// signal stack of its own.
//
// A report never allocates and takes no lock that the faulting code might hold: whatever it needs is
// prepared here beforehand, and it writes with plain system calls. Only the library shutdown at its
// end uses the library itself; should that hang (the fault struck while the allocator or a logger
// was locked), a watchdog ends the process with the fault's status after a few seconds.
#include "Vollum/System/Exception.h"
#include "Vollum/System/String.h"

#include <csetjmp>
#include <cstdint>

namespace Vollum::Diagnostics
{

// A fault as the report sees it.
struct ExceptionPointers
{
    // The fault's code in the library's naming: 0xC0000005 for an access violation, 0xC00000FD for a
    // stack overflow, a library code (EC_...) for an uncaught library exception, and so on.
    std::uint32_t code = 0;
    int signal = 0; // the signal that carried the fault
    // For an access violation: 1 for a write and 0 for a read, then the address accessed.
    std::uintptr_t parameters[2] = {};
    const void* signalInfo = nullptr; // the signal's siginfo_t, or nullptr
    const void* context = nullptr;    // the faulting thread's ucontext_t, or nullptr for "here"
};

class ExceptionManager
{
public:
    // Codes without a name of their own: a C++ exception nobody caught that is not one of the
    // library's, and an abort.
    static constexpr std::uint32_t kCodeUncaughtException = 0xE06D7363;
    static constexpr std::uint32_t kCodeAbort = 0x40000015;

    // The singleton. The first call creates it (thread-safe) and installs, once, the signal handlers,
    // the main thread's alternate signal stack and the terminate handler, and prepares the report.
    static ExceptionManager& GetInstance();
    // Makes manager (which must live until the process ends) the one whose texts describe the
    // application in later reports, and prepares them.
    static void SetInstance(ExceptionManager& manager);

    // The application as the report names it.
    virtual String GetApplicationName() const;      // "Drovik Service"
    virtual String GetApplicationVersion() const;   // "0.2.0.263.0"
    virtual std::uint32_t GetVersionNumber() const; // 0x00200107; not printed
    virtual int GetBuildNumber() const;             // 0

    // Reads again what a report needs beforehand: the executable's path and the Error folder, user,
    // computer and system names, processor count, time zone, and this object's texts.
    void Prepare();

    // Writes the crash log and the dump for the fault, then shuts the library down, and returns.
    // Called by the signal handlers on the faulting thread; may be called directly (context nullptr
    // describes the caller's own state). A log that cannot be created is skipped; the dump is still
    // attempted.
    void Report(const ExceptionPointers& pointers);

    // Runs body; a processor fault (not an abort) on this thread while body runs is reported and then
    // thrown as SEException with the fault's code. The frames between the fault and this call are
    // abandoned without running their destructors, so use it only around code whose leaks do not
    // matter, such as start-up. Nested uses are allowed; the innermost one catches.
    template <class Body> void Translate(Body&& body);

protected:
    ExceptionManager() = default;
    ~ExceptionManager() = default;
    ExceptionManager(const ExceptionManager&) = delete;
    ExceptionManager& operator=(const ExceptionManager&) = delete;

private:
    struct TranslationFrame
    {
        std::jmp_buf jump;
        TranslationFrame* outer = nullptr;
        std::uint32_t code = 0;
        void* pointers = nullptr;
    };
    static void PushTranslation(TranslationFrame* frame);
    static void PopTranslation(TranslationFrame* frame);
    [[noreturn]] static void ThrowTranslated(const TranslationFrame& frame);
};

template <class Body> void ExceptionManager::Translate(Body&& body)
{
    TranslationFrame frame;
    PushTranslation(&frame);
    if (setjmp(frame.jump) == 0)
    {
        try
        {
            body();
        }
        catch (...)
        {
            PopTranslation(&frame);
            throw;
        }
        PopTranslation(&frame);
        return;
    }
    PopTranslation(&frame);
    ThrowTranslated(frame);
}

namespace
{
// Installs the reporter during static initialisation of every translation unit that includes this.
[[maybe_unused]] ExceptionManager& g_vollumCrashReporter = ExceptionManager::GetInstance();
} // namespace

} // namespace Vollum::Diagnostics
