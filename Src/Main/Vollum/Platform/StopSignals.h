#pragma once
// SIGINT and SIGTERM caught instead of ending the process at once, so that a program can stop
// cleanly: it polls for the signal and ends itself once nothing is half-done.
namespace Vollum::Platform
{
// From now on SIGINT and SIGTERM no longer end the process; the first one that arrives is recorded.
// Call once, on the main thread, before other threads start.
void CatchStopSignals();
// The number of the first stop signal caught, 0 while none has arrived. Any thread.
int CaughtStopSignal();
// The usual name of a stop signal ("SIGINT", "SIGTERM"), else "signal".
const char* StopSignalName(int signal);
} // namespace Vollum::Platform
