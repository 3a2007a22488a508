// A program that fails in the way its one argument names, for the crash reporter's tests. Each way
// fails in a function of its own whose name the tests look for in the dump's backtrace.
#include "Vollum/Diagnostics/ExceptionManager.h"
#include "Vollum/System/Check.h"
#include "Vollum/System/Vollum.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace
{

// Volatile, so the compiler cannot know the value and fold the division or the check away.
volatile int g_zero = 0;
// Volatile for the same reason: the end of the recursion cannot be proven unreachable.
volatile int g_deepest = 1 << 30;

// noinline keeps each failing function a frame of its own, so its name stays in the backtrace.
__attribute__((noinline)) void CrashNullWrite()
{
    // Writing through a volatile pointer keeps the null store from being removed.
    volatile int* target = nullptr;
    *target = 42;
}

__attribute__((noinline)) int CrashStackOverflow(int depth)
{
    // A 4096-byte frame per call uses up the stack quickly. Reading pad after the recursive call
    // keeps that call from becoming a jump that reuses the frame.
    volatile char pad[4096];
    pad[depth % sizeof pad] = static_cast<char>(depth);
    if (depth == g_deepest) // never: the stack ends long before
        return 0;
    return CrashStackOverflow(depth + 1) + pad[(depth * 7) % sizeof pad];
}

__attribute__((noinline)) void CrashAbort()
{
    std::abort();
}

__attribute__((noinline)) void CrashThrow()
{
    // Fails because g_zero is 0; this is the failure the uncaught mode uses.
    CHECK(g_zero == 1);
}

__attribute__((noinline)) int CrashDivide()
{
    return 7 / g_zero;
}

} // namespace

int main(int argc, char** argv)
{
    // Exit code 2 marks wrong usage, apart from the 1 and 3 used below.
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: crash_child null-main|null-worker|overflow|overflow-worker|abort|"
                             "uncaught|divide|translate\n");
        return 2;
    }
    Vollum::Startup();
    const char* mode = argv[1];
    // Worker modes join their thread, so main waits while the failure happens on the worker.
    // Divide returns its result, so an exit status appears only if dividing by zero did not stop
    // the process.
    if (std::strcmp(mode, "null-main") == 0)
        CrashNullWrite();
    else if (std::strcmp(mode, "null-worker") == 0)
        std::thread(CrashNullWrite).join();
    else if (std::strcmp(mode, "overflow") == 0)
        CrashStackOverflow(0);
    else if (std::strcmp(mode, "overflow-worker") == 0)
        std::thread([] { CrashStackOverflow(0); }).join();
    else if (std::strcmp(mode, "abort") == 0)
        CrashAbort();
    else if (std::strcmp(mode, "uncaught") == 0)
        CrashThrow();
    else if (std::strcmp(mode, "divide") == 0)
        return CrashDivide();
    else if (std::strcmp(mode, "translate") == 0)
    {
        try
        {
            // Translate runs the null write so that it arrives here as an SEException. Exit code
            // 3, with the printed code, tells the test that translation worked.
            Vollum::Diagnostics::ExceptionManager::GetInstance().Translate([] { CrashNullWrite(); });
        }
        catch (const Vollum::Diagnostics::SEException& e)
        {
            std::printf("translated 0x%08X\n", e.GetCode());
            return 3;
        }
    }
    // Reaching this line means the mode did not fail or was not a known mode.
    std::fprintf(stderr, "crash_child: %s did not fail\n", mode);
    return 1;
}
