#pragma once
// The unwinder's walk over the stack of interrupted code, for the crash report. Walking is safe
// inside a signal handler once WarmUpStackWalk has run (its storage is static; one walk at a time).
#include <cstdint>

namespace Vollum::Platform
{

// One frame: its program counter, the return address into its caller (0 for the last frame), its
// frame pointer and stack pointer.
struct StackFrame
{
    std::uint64_t pc;
    std::uint64_t returnAddress;
    std::uint64_t framePointer;
    std::uint64_t stackPointer;
};

enum class StackWalkResult
{
    NoUnwinder,  // the library was built without one
    CannotStart, // the unwinder refused the context
    Walked,
};

// Calls visit for each frame of the code interrupted in context (a ucontext_t), from the innermost
// out, until a frame has no caller or maxFrames frames have been visited.
StackWalkResult WalkStack(const void* context, int maxFrames, void (*visit)(const StackFrame&, void*),
                          void* argument);
template <class Visit> StackWalkResult WalkStack(const void* context, int maxFrames, Visit& visit)
{
    return WalkStack(
        context, maxFrames, [](const StackFrame& frame, void* v) { (*static_cast<Visit*>(v))(frame); },
        &visit);
}

// A first walk that sets up the unwinder's caches, so that a walk in a report does not have to.
void WarmUpStackWalk();

} // namespace Vollum::Platform
