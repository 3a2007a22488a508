#pragma once
// The library's object manager: a registry of object factories by class identifier and the count of
// the objects it holds. The patcher registers no factory and keeps no object in it; it only hands it
// the application logger, so that its destruction at library shutdown writes two closing lines to that
// logger when the logger's level is at least 4. The current instance is process-wide; every
// operation may be called from any thread.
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
    using Factory = void* (*)();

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

    void RegisterFactory(int classId, Factory factory);
    bool HasFactory(int classId) const;
    int GetObjectCount() const;

private:
    struct Registration
    {
        int classId;
        Factory factory;
    };
    mutable std::mutex m_mutex;
    Diagnostics::Logger* m_logger = nullptr;
    Registration m_factories[8] = {};
    int m_factoryCount = 0;
    int m_objectCount = 0;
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
