#include "Vollum/Platform/AlternateStack.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>

namespace Vollum::Platform
{
namespace
{

constexpr std::size_t kAlternateStackSize = 256 * 1024;

alignas(16) char g_mainAlternateStack[kAlternateStackSize];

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

} // namespace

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

} // namespace Vollum::Platform

// Every thread started while this is linked in runs on through StartThread, which gives it an
// alternate signal stack so that a stack overflow on that thread is reported as well.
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
        static_cast<Vollum::Platform::ThreadStart*>(std::malloc(sizeof(Vollum::Platform::ThreadStart)));
    if (start == nullptr)
        return create(thread, attributes, routine, argument);
    start->routine = routine;
    start->argument = argument;
    const int result = create(thread, attributes, Vollum::Platform::StartThread, start);
    if (result != 0)
        std::free(start);
    return result;
}
