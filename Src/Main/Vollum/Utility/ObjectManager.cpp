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
    if (m_logger != nullptr)
    {
        m_logger->Log(4, L"Vollum::Simulation::ObjectManager::~ObjectManager : ended");
        m_logger->Log(4, L"Vollum::Simulation::ObjectManager::DeleteAll : remain objects %d", m_objectCount);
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
    if (logger == nullptr && !Exists())
        return; // taking the logger back from no instance creates none
    ObjectManager& instance = Instance();
    std::lock_guard lock(instance.m_mutex);
    instance.m_logger = logger;
}

void ObjectManager::RegisterFactory(int classId, Factory factory)
{
    std::lock_guard lock(m_mutex);
    for (int i = 0; i < m_factoryCount; ++i)
    {
        if (m_factories[i].classId == classId)
        {
            m_factories[i].factory = factory;
            return;
        }
    }
    if (m_factoryCount < static_cast<int>(std::size(m_factories)))
        m_factories[m_factoryCount++] = Registration{classId, factory};
}

bool ObjectManager::HasFactory(int classId) const
{
    std::lock_guard lock(m_mutex);
    for (int i = 0; i < m_factoryCount; ++i)
        if (m_factories[i].classId == classId)
            return true;
    return false;
}

int ObjectManager::GetObjectCount() const
{
    std::lock_guard lock(m_mutex);
    return m_objectCount;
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
