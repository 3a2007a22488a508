/*
 * Holds the library's process-wide state: the paths derived from the executable, the library
 * configuration and the library logger. Startup derives the paths first, builds the configuration
 * and logger outside the value lock, and publishes them only once everything has succeeded.
 * Accessors therefore see either no logger or a fully opened one. Shutdown destroys the managers
 * before the logger and configuration. One mutex orders Startup and Shutdown against each other;
 * the other guards only the values, so accessors never wait for a whole start-up.
 */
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

// Returns the selected member by value under the lock, so the caller's string stays valid even if
// Shutdown resets the values right after.
String ReadValue(const String ExecutablePaths::*member)
{
    std::lock_guard lock(g_valuesLock);
    return g_paths.*member;
}

// Declared here because Startup's failure path calls it before its definition below.
void ReleaseLibraryLog();
} // namespace

// Start-up: the executable's path and its names, the library's configuration and logger, the managers.
bool Startup()
{
    std::lock_guard start(g_startLock);
    String configFile;
    {
        std::lock_guard lock(g_valuesLock);
        // A published logger means an earlier Startup finished, which is how a second call changes
        // nothing.
        if (g_logger != nullptr)
            return true;
        // The paths are set before the configuration exists, so GetConfigFolder and the other
        // accessors already answer during the rest of start-up.
        g_paths = DeriveExecutablePaths(Platform::GetExecutablePath());
        configFile = g_paths.configFolder + L"/Vollum.ini";
    }
    Diagnostics::Config* pConfig = nullptr;
    Diagnostics::Logger* pLogger = nullptr;
    try
    {
        // The configuration handle, the library logger "Vollum" opened on it (its section "Vollum"),
        // then the managers.
        pConfig = System::New<Diagnostics::Config>(VOLLUM_HERE, configFile);
        pLogger = System::New<Diagnostics::Logger>(VOLLUM_HERE, L"Vollum");
        ENSURE(pLogger->Open(*pConfig));
        Simulation::ScheduleManager::Create();
        Simulation::ObjectManager::Create();
    }
    catch (...)
    {
        // On any failure both objects are destroyed and the paths are cleared. g_logger stays
        // nullptr, so a later Startup starts over from the beginning.
        System::Delete(pLogger, VOLLUM_HERE);
        System::Delete(pConfig, VOLLUM_HERE);
        ReleaseLibraryLog();
        throw;
    }
    // The configuration and logger are published together under one lock, so no reader sees one
    // without the other.
    std::lock_guard lock(g_valuesLock);
    g_config = pConfig;
    g_logger = pLogger;
    return true;
}

namespace
{
// Takes the path values, the configuration and the logger out of the process-wide values and
// destroys them.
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

void Shutdown()
{
    std::lock_guard start(g_startLock);
    // The managers go first because the object manager's destructor may write to a logger that
    // ReleaseLibraryLog destroys next.
    Simulation::ScheduleManager::Destroy();
    Simulation::ObjectManager::Destroy();
    ReleaseLibraryLog();
}

ExecutablePaths DeriveExecutablePaths(const String& executablePath)
{
    ExecutablePaths paths;
    paths.path = executablePath;
    // For "/opt/kivo/KivoPatcherU" the slash is at 9, giving file name "KivoPatcherU", folder
    // "/opt/kivo" and error folder "/opt/kivo/Error". Without any slash the folder is empty and
    // the error folder becomes "/Error".
    const std::size_t slash = executablePath.rfind(L'/');
    paths.fileName = slash == String::npos ? executablePath : String(executablePath.substr(slash + 1));
    paths.folder = slash == String::npos ? String() : String(executablePath.substr(0, slash));
    constexpr std::wstring_view kExe = L".exe";
    const std::wstring_view name = paths.fileName;
    // The suffix is removed only when the name is longer than it, so a file named just ".exe"
    // keeps its whole name.
    paths.applicationName = name.size() > kExe.size() && name.substr(name.size() - kExe.size()) == kExe
                                ? String(name.substr(0, name.size() - kExe.size()))
                                : paths.fileName;
    paths.errorFolder = paths.folder + L"/Error";
    paths.configFolder = paths.folder + L"/Config";
    return paths;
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
