/*
 * Installs one handler for SIGINT and SIGTERM that stores the first signal's number in a lock-free
 * atomic, which CaughtStopSignal reads from any thread.
 */
#include "Vollum/Platform/StopSignals.h"

#include <atomic>
#include <csignal>

namespace Vollum::Platform
{
namespace
{
std::atomic<int> g_caught{0};
static_assert(std::atomic<int>::is_always_lock_free, "read and written in a signal handler");

void RecordStopSignal(int signal)
{
    int none = 0;
    // Succeeds only while the value is still 0, so later signals never overwrite the first.
    g_caught.compare_exchange_strong(none, signal);
}
} // namespace

void CatchStopSignals()
{
    struct sigaction action = {};
    action.sa_handler = RecordStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int CaughtStopSignal()
{
    return g_caught.load();
}

const char* StopSignalName(int signal)
{
    switch (signal)
    {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    default:
        return "signal";
    }
}
} // namespace Vollum::Platform
