#include "Vollum/System/Vollum.h"

#include "Vollum/Diagnostics/Config.h"
#include "Vollum/Diagnostics/Logger.h"
#include "Vollum/Platform/Process.h"
#include "Vollum/System/Allocation.h"
#include "Vollum/System/Check.h"
#include "Vollum/Utility/ObjectManager.h"

#include <mutex>

namespace Vollum
{
namespace
{
// Serialises Startup and Shutdown.
std::mutex g_startLock;
// Guards the values below.
std::mutex g_valuesLock;
ExecutablePaths g_paths;
Diagnostics::Config* g_config = nullptr;
Diagnostics::Logger* g_logger = nullptr;

String ReadValue(const String ExecutablePaths::*member)
{
    std::lock_guard lock(g_valuesLock);
    return g_paths.*member;
}

// Takes the configuration and the logger out of the process-wide values and destroys them.
void ReleaseLibraryLog()
{
    Diagnostics::Logger* logger = nullptr;
    Diagnostics::Config* config = nullptr;
    {
        std::lock_guard lock(g_valuesLock);
        g_paths = ExecutablePaths();
        logger = g_logger;
        config = g_config;
        g_logger = nullptr;
        g_config = nullptr;
    }
    System::Delete(logger, VOLLUM_HERE);
    System::Delete(config, VOLLUM_HERE);
}
} // namespace

ExecutablePaths DeriveExecutablePaths(const String& executablePath)
{
    ExecutablePaths paths;
    paths.path = executablePath;
    const std::size_t slash = executablePath.rfind(L'/');
    paths.fileName = slash == String::npos ? executablePath : String(executablePath.substr(slash + 1));
    paths.folder = slash == String::npos ? String() : String(executablePath.substr(0, slash));
    constexpr std::wstring_view kExe = L".exe";
    const std::wstring_view name = paths.fileName;
    paths.applicationName = name.size() > kExe.size() && name.substr(name.size() - kExe.size()) == kExe
                                ? String(name.substr(0, name.size() - kExe.size()))
                                : paths.fileName;
    paths.errorFolder = paths.folder + L"/Error";
    paths.configFolder = paths.folder + L"/Config";
    return paths;
}

bool Startup()
{
    std::lock_guard start(g_startLock);
    {
        std::lock_guard lock(g_valuesLock);
        if (g_logger != nullptr)
            return true;
        g_paths = DeriveExecutablePaths(Platform::GetExecutablePath());
    }
    try
    {
        auto* pConfig = System::New<Diagnostics::Config>(
            VOLLUM_HERE, ReadValue(&ExecutablePaths::configFolder) + L"/Vollum.ini");
        {
            std::lock_guard lock(g_valuesLock);
            g_config = pConfig;
        }
        auto* pLogger = System::New<Diagnostics::Logger>(VOLLUM_HERE, L"Vollum");
        {
            std::lock_guard lock(g_valuesLock);
            g_logger = pLogger;
        }
        ENSURE(pLogger->Open(*pConfig));
        Simulation::ScheduleManager::Create();
        Simulation::ObjectManager::Create();
    }
    catch (...)
    {
        ReleaseLibraryLog();
        throw;
    }
    return true;
}

void Shutdown()
{
    std::lock_guard start(g_startLock);
    Simulation::ScheduleManager::Destroy();
    Simulation::ObjectManager::Destroy();
    ReleaseLibraryLog();
}

String GetExecutablePath()
{
    return ReadValue(&ExecutablePaths::path);
}
String GetExecutableFileName()
{
    return ReadValue(&ExecutablePaths::fileName);
}
String GetApplicationBaseName()
{
    return ReadValue(&ExecutablePaths::applicationName);
}
String GetExecutableFolder()
{
    return ReadValue(&ExecutablePaths::folder);
}
String GetErrorFolder()
{
    return ReadValue(&ExecutablePaths::errorFolder);
}
String GetConfigFolder()
{
    return ReadValue(&ExecutablePaths::configFolder);
}

Diagnostics::Logger* GetLibraryLogger()
{
    std::lock_guard lock(g_valuesLock);
    return g_logger;
}

} // namespace Vollum
