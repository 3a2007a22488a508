/*
 * Converts a signal's saved machine context for libunwind and walks the interrupted stack outward,
 * passing each frame's registers to the callback. WarmUpStackWalk steps through the caller's own
 * stack beforehand. The context and cursor are static, so only one walk may run at a time.
 */
#include "Vollum/Platform/StackWalk.h"

#include <cstring>
#include <sys/ucontext.h>

#ifdef VOLLUM_HAVE_LIBUNWIND
#define UNW_LOCAL_ONLY
#include <libunwind.h>
#endif

namespace Vollum::Platform
{

StackWalkResult WalkStack(const void* rawContext, int maxFrames, void (*visit)(const StackFrame&, void*),
                          void* argument)
{
#ifdef VOLLUM_HAVE_LIBUNWIND
    const auto* context = static_cast<const ucontext_t*>(rawContext);
    static unw_context_t unwindContext;
    static unw_cursor_t cursor;
    // Copies only the smaller of the two sizes, so neither structure is read or written past its
    // end.
    std::memcpy(&unwindContext, context,
                sizeof unwindContext < sizeof *context ? sizeof unwindContext : sizeof *context);
    // The signal-frame flag treats the first pc as the interrupted instruction, not as a return
    // address.
    if (unw_init_local2(&cursor, &unwindContext, UNW_INIT_SIGNAL_FRAME) != 0)
        return StackWalkResult::CannotStart;
    for (int count = 0; count < maxFrames; ++count)
    {
        unw_word_t pc = 0;
        unw_word_t sp = 0;
        unw_word_t bp = 0;
        unw_get_reg(&cursor, UNW_REG_IP, &pc);
        unw_get_reg(&cursor, UNW_REG_SP, &sp);
        unw_get_reg(&cursor, UNW_X86_64_RBP, &bp);
        unw_word_t returnAddress = 0;
        // Stepping before the visit lets the caller's pc serve as this frame's return address; a
        // failed step leaves 0 and ends the walk.
        const int stepped = unw_step(&cursor);
        if (stepped > 0)
            unw_get_reg(&cursor, UNW_REG_IP, &returnAddress);
        visit(StackFrame{pc, returnAddress, bp, sp}, argument);
        if (stepped <= 0 || returnAddress == 0)
            break;
    }
    return StackWalkResult::Walked;
#else
    (void)rawContext;
    (void)maxFrames;
    (void)visit;
    (void)argument;
    return StackWalkResult::NoUnwinder;
#endif
}

void WarmUpStackWalk()
{
#ifdef VOLLUM_HAVE_LIBUNWIND
    unw_context_t context;
    unw_cursor_t cursor;
    unw_getcontext(&context);
    if (unw_init_local(&cursor, &context) == 0)
        for (int i = 0; i < 4 && unw_step(&cursor) > 0; ++i)
        {
        }
#endif
}

} // namespace Vollum::Platform
