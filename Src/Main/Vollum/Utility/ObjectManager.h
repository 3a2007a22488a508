#pragma once
// The library's object manager. The patcher holds no objects in it; it only hands it the application
// logger, and the manager's destruction at library shutdown writes two closing lines to that logger
// (ended, no objects remaining) when the logger's level is at least 4. The current instance is
// process-wide; every operation may be called from any thread.
#include "Vollum/System/String.h"

#include <mutex>

namespace Vollum::Diagnostics
{
class Logger;
}

namespace Vollum::Simulation
{

class ObjectManager
{
public:
    ObjectManager() = default;
    ~ObjectManager();
    ObjectManager(const ObjectManager&) = delete;
    ObjectManager& operator=(const ObjectManager&) = delete;

    // The current instance, created when there is none.
    static ObjectManager& Instance();
    // Creates the instance when there is none (library start-up).
    static void Create();
    // Destroys the current instance, if any (library shutdown).
    static void Destroy();
    static bool Exists();
    // The logger the closing lines go to (nullptr: none), on the current instance (created when there
    // is none, except for nullptr). The logger must outlive the instance or be taken back with
    // SetLogger(nullptr).
    static void SetLogger(Diagnostics::Logger* logger);
    static void SetLogger(Diagnostics::Logger& logger) { SetLogger(&logger); }

private:
    std::mutex m_mutex;
    Diagnostics::Logger* m_logger = nullptr;
};

// The library's schedule manager: nothing of it is used by the patcher beyond its creation at
// start-up and its destruction at shutdown.
class ScheduleManager
{
public:
    static void Create();
    static void Destroy();
    static bool Exists();
};

} // namespace Vollum::Simulation
