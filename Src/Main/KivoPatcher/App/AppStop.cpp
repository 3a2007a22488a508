// Stopping for the end of the process: transfers end, an installation step under way is waited for.
#include "KivoPatcher/App/KivoPatcherApp.h"
#include "KivoPatcher/Net/Download.h"

std::unique_lock<std::mutex> CKivoPatcherApp::LockInstallStep()
{
    std::unique_lock lock(m_installStepMutex);
    if (!m_stopping.load())
        return lock;
    lock.unlock();
    // The stop ends the process; the run never begins a step it could not finish.
    for (;;)
        m_seams->SleepMs(1000);
}

void CKivoPatcherApp::StopForExit()
{
    if (m_stopping.exchange(true))
        return;
    Log(1, L"CKivoPatcherApp::StopForExit() [stopping]");
    RequestTransferStop();
    // A transfer notices the stop within about a second; give it a little more.
    for (int waited = 0; TransfersInFlight() > 0 && waited < 3000; waited += 20)
        m_seams->SleepMs(20);
    // Waits for an installation step under way; none begins after this.
    std::lock_guard lock(m_installStepMutex);
}
