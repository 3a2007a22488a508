#pragma once
// The single-instance lock: a lock known by name to every process of the same user on this machine.
//
// It is an abstract-namespace local socket bound to a name made of "kivo-instance", the user id and
// the given name. The kernel owns the name only while the socket is open, so the lock is released
// when its owner ends in any way (exit, crash, kill) and never leaves a stale file behind. Programs
// that the owner starts do not inherit it.
#include "Vollum/System/String.h"

namespace Vollum::Platform
{

class InstanceLock
{
public:
    InstanceLock() = default;
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    enum class Outcome
    {
        Acquired,      // this object holds the lock now (also when it held it already)
        HeldByAnother, // another holder has it
        Unavailable,   // no lock could be made (an empty name, no socket left): nobody holds it
    };
    // Takes the lock of that name.
    Outcome Acquire(const String& name);
    // Gives the lock back (nothing happens when it is not held).
    void Release();
    bool IsHeld() const { return m_socket >= 0; }

private:
    int m_socket = -1;
};

} // namespace Vollum::Platform
