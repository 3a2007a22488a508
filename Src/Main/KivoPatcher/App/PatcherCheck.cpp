// The environment checks before patching, the single-instance check and the start of other programs.
#include "KivoPatcher/App/KivoPatcherApp.h"

#include "Vollum/Platform/FileSystem.h"
#include "Vollum/Platform/InstanceLock.h"
#include "Vollum/System/Check.h"

namespace
{
using Vollum::String;

// The files that patching would disturb, probed in this order.
struct Obstacle
{
    const wchar_t* file;
    const wchar_t* reason;
    const wchar_t* logLine;
};

const Obstacle kObstacles[] = {
    {L"KivoPU.bin", L"KivoPU.bin is running.", L"CheckPatcherValid (1) [obstacle] errString=%ls"},
    {L"UpdatePatchU.exe", nullptr, L"CheckPatcherValid (2) [obstacle] errString=%ls"},
    {L"UpdateU.bin", L"UpdateU.bin is running.", L"CheckPatcherValid (3) [obstacle] errString=%ls"},
    {L"./Data/Data.gdf", L"Data.gdf cannot be written.", L"CheckPatcherValid (4) [obstacle] errString=%ls"},
};
} // namespace

int CKivoPatcherApp::CheckSingleInstance(const String& name)
{
    if (!m_instanceLock)
        m_instanceLock = std::make_unique<Vollum::Platform::InstanceLock>();
    // Only another instance holding the lock is the second-instance outcome; a lock that cannot be
    // made at all stops nobody.
    return m_instanceLock->Acquire(name) == Vollum::Platform::InstanceLock::Outcome::HeldByAnother ? 0 : 1;
}

int CKivoPatcherApp::IsFileWritable(const String& path)
{
    const wchar_t* pName = path.empty() ? nullptr : path.c_str();
    // The failure report names this fixed location.
    CHECK_AT(pName, "Src/Main/KivoPatcher/KivoPatcher.cpp", 2028);
    return Vollum::Platform::CanAppendToFile(path) ? 1 : 0;
}

int CKivoPatcherApp::CheckPatcherValid(String& reason)
{
    reason.clear();
    for (const Obstacle& obstacle : kObstacles)
    {
        if (IsFileWritable(obstacle.file))
            continue;
        reason = obstacle.reason != nullptr ? String(obstacle.reason)
                                            : Vollum::Format(L"%ls is running", obstacle.file);
        if (LogLevel() >= 3)
            Log(3, obstacle.logLine, reason.c_str());
        return 0;
    }
    return 1;
}

int CKivoPatcherApp::RunProgram(const String& program)
{
    return m_seams->StartProgram(program, Vollum::Vector<String>(), false, nullptr) ? 1 : 0;
}
