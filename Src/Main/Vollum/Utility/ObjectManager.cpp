/*
 * Keeps one process-wide object manager and one schedule manager, each behind its own
 * mutex-guarded pointer. The object manager is created by the first Instance call or by Create.
 * Destroy takes its pointer out under the lock but deletes it after the lock is released, so the
 * destructor's logging never runs while the global lock is held. The schedule manager is only
 * created, tested and destroyed.
 */
#include "Vollum/Utility/ObjectManager.h"

#include "Vollum/Diagnostics/Logger.h"
#include "Vollum/System/Allocation.h"

namespace Vollum::Simulation
{
namespace
{
std::mutex g_objectManagerLock;
ObjectManager* g_objectManager = nullptr;

std::mutex g_scheduleManagerLock;
ScheduleManager* g_scheduleManager = nullptr;
} // namespace

ObjectManager::~ObjectManager()
{
    // The closing lines are written at level 4 only when a logger was handed over; the
    // remaining-object count written is the literal 0.
    if (m_logger != nullptr)
    {
        m_logger->Log(4, L"Vollum::Simulation::ObjectManager::~ObjectManager : ended");
        m_logger->Log(4, L"Vollum::Simulation::ObjectManager::DeleteAll : remain objects %d", 0);
    }
}

ObjectManager& ObjectManager::Instance()
{
    std::lock_guard lock(g_objectManagerLock);
    if (g_objectManager == nullptr)
        g_objectManager = System::New<ObjectManager>(VOLLUM_HERE);
    return *g_objectManager;
}

void ObjectManager::Create()
{
    Instance();
}

void ObjectManager::Destroy()
{
    ObjectManager* instance = nullptr;
    {
        std::lock_guard lock(g_objectManagerLock);
        // The global pointer is cleared before deletion, so Exists answers false while the
        // destructor runs.
        instance = g_objectManager;
        g_objectManager = nullptr;
    }
    System::Delete(instance, VOLLUM_HERE);
}

bool ObjectManager::Exists()
{
    std::lock_guard lock(g_objectManagerLock);
    return g_objectManager != nullptr;
}

void ObjectManager::SetLogger(Diagnostics::Logger* logger)
{
    // Clearing the logger must not bring an instance into being; any other value goes through
    // Instance, which creates one when needed.
    if (logger == nullptr && !Exists())
        return; // taking the logger back from no instance creates none
    ObjectManager& instance = Instance();
    std::lock_guard lock(instance.m_mutex);
    instance.m_logger = logger;
}

void ScheduleManager::Create()
{
    std::lock_guard lock(g_scheduleManagerLock);
    if (g_scheduleManager == nullptr)
        g_scheduleManager = System::New<ScheduleManager>(VOLLUM_HERE);
}

void ScheduleManager::Destroy()
{
    std::lock_guard lock(g_scheduleManagerLock);
    System::Delete(g_scheduleManager, VOLLUM_HERE);
    g_scheduleManager = nullptr;
}

bool ScheduleManager::Exists()
{
    std::lock_guard lock(g_scheduleManagerLock);
    return g_scheduleManager != nullptr;
}

} // namespace Vollum::Simulation
