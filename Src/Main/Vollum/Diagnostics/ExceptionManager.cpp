#include "Vollum/Diagnostics/ExceptionManager.h"

#include "Vollum/Diagnostics/CrashFacts.h"
#include "Vollum/Diagnostics/CrashLog.h"
#include "Vollum/Diagnostics/CrashSections.h"
#include "Vollum/Diagnostics/CrashText.h"
#include "Vollum/Platform/CoreDump.h"
#include "Vollum/Platform/CrashProcess.h"
#include "Vollum/Platform/FaultSignals.h"
#include "Vollum/Platform/StackWalk.h"
#include "Vollum/System/ErrorCodes.h"
#include "Vollum/System/Vollum.h"

#include <atomic>
#include <cerrno>
#include <csetjmp>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <new>

namespace Vollum::Diagnostics
{
namespace
{

static_assert(ExceptionManager::kCodeAbort == Platform::kAbortFaultCode);

constexpr unsigned kShutdownWatchdogSeconds = 5;

// What a report needs, prepared beforehand (PrepareCrashFacts) so that the report itself neither
// allocates nor locks, and its static working storage.
CrashFacts g_facts;
Platform::ProcessMap g_map;
CrashLog g_log;
char g_scratch[64 * 1024];
std::atomic<ExceptionManager*> g_instance{nullptr};
// The thread that is reporting (0: none). Other faulting threads wait for it.
std::atomic<int> g_reportingThread{0};
// The signal being reported; the shutdown watchdog ends the process with it.
std::atomic<int> g_currentSignal{Platform::kAbortSignal};
// Set by the terminate handler for the abort that follows it.
std::atomic<bool> g_terminatePending{false};
std::uint32_t g_terminateCode = ExceptionManager::kCodeUncaughtException;
char g_terminateText[2048];
ExceptionPointers g_lastPointers;
thread_local void* t_translation = nullptr;

// Waits until no other thread reports, then makes the calling thread the reporting one.
void TakeReporter(int self)
{
    int expected = 0;
    while (!g_reportingThread.compare_exchange_strong(expected, self))
    {
        expected = 0;
        Platform::WaitBriefly(); // another thread reports; the process ends when it is done
    }
}

// The description of the exception nobody caught, for the abort it brought; nullptr otherwise.
const char* UncaughtText(const ExceptionPointers& pointers)
{
    const bool uncaught = g_terminatePending.load() && pointers.signal == Platform::kAbortSignal;
    return uncaught && g_terminateText[0] != '\0' ? g_terminateText : nullptr;
}

// Runs one section; a fault inside it ends the section with a note instead of ending the report.
template <class Section> void RunSection(Section&& section)
{
    if (!Platform::RunGuarded(section))
    {
        g_log.Empty();
        g_log.WriteLine("(this section was cut short by a fault while it was written)");
    }
}

// The memory dump beside the log, named with the same time stamp.
void WriteDump(const ExceptionPointers& pointers, const void* context, int threadId, const char* stamp)
{
    char dumpName[CrashFacts::kPathCapacity + 128];
    FormatText(dumpName, sizeof dumpName, "%s/%s Crash.dmp", g_facts.errorFolder, stamp);
    const int dump = Platform::CreateReportFile(dumpName);
    if (dump < 0)
    {
        g_log.PrintLine("Can't Open File : %s", dumpName);
        return;
    }
    Platform::CoreDumpThread thread;
    thread.threadId = threadId;
    thread.signal = pointers.signal != 0 ? pointers.signal : Platform::kAbortSignal;
    thread.signalInfo = pointers.signalInfo;
    thread.context = context;
    RunSection(
        [&]
        {
            if (!Platform::WriteCoreDump(dump, g_map, thread))
                g_log.PrintLine("Can't Write File : %s", dumpName);
        });
    Platform::CloseReportFile(dump);
}

// The library shutdown that ends every report. It is the one step that uses the library's locks,
// so a watchdog ends the process should it hang.
void ShutDownLibrary()
{
    Platform::ArmWatchdog(kShutdownWatchdogSeconds, g_currentSignal.load());
    try
    {
        Vollum::Shutdown();
    }
    catch (...)
    {
    }
    Platform::DisarmWatchdog();
}

ExceptionPointers DescribeFault(const Platform::FaultSignal& fault)
{
    ExceptionPointers pointers;
    pointers.signal = fault.signal;
    pointers.signalInfo = fault.signalInfo;
    pointers.context = fault.context;
    pointers.code = fault.code;
    if (fault.signal == Platform::kAbortSignal && g_terminatePending.load())
        pointers.code = g_terminateCode;
    pointers.parameters[0] = fault.write ? 1 : 0;
    pointers.parameters[1] = fault.address;
    return pointers;
}

// The fault signals' handler: reports the fault, then throws it from the innermost Translate on this
// thread or ends the process with the signal.
void OnFault(const Platform::FaultSignal& fault)
{
    const int savedErrno = errno;
    const int self = Platform::CurrentThreadId();
    if (g_reportingThread.load() == self)
    {
        // A fault inside the report itself.
        if (Platform::InGuardedSection())
            Platform::LeaveGuardedSection();
        Platform::EndWithSignal(fault.signal);
    }
    TakeReporter(self);
    g_currentSignal = fault.signal;
    g_lastPointers = DescribeFault(fault);
    ExceptionManager::GetInstance().Report(g_lastPointers);

    auto* translation = static_cast<std::jmp_buf*>(t_translation);
    if (translation != nullptr && fault.signal != Platform::kAbortSignal)
    {
        g_reportingThread.store(0);
        errno = savedErrno;
        std::longjmp(*translation, 1);
    }
    Platform::EndWithSignal(fault.signal);
}

// Describes the exception being handled (or its absence) into text; answers its code.
std::uint32_t DescribeCurrentException(CrashText& text)
{
    std::uint32_t code = ExceptionManager::kCodeUncaughtException;
    if (std::current_exception() == nullptr)
    {
        text.Append("std::terminate called without an exception");
        return code;
    }
    try
    {
        throw;
    }
    catch (const System::Exception& e)
    {
        code = e.GetCode();
        AppendWide(text, e.GetLocation().c_str());
        text.Append("[");
        AppendWide(text, System::GetErrorName(code));
        text.Format(" 0x%08X] ", code);
        if (const auto* trace = dynamic_cast<const TraceException*>(&e))
        {
            text.Append("Statement = (");
            AppendWide(text, trace->GetStatement().c_str());
            text.Append(") ");
        }
        AppendWide(text, e.GetMessage().c_str());
    }
    catch (const std::exception& e)
    {
        text.Append(e.what());
    }
    catch (...)
    {
        text.Append("unknown exception");
    }
    return code;
}

// An exception nobody caught: remember what it was, then abort, which brings the report.
void OnTerminate()
{
    CrashText text(g_terminateText, sizeof g_terminateText);
    const std::uint32_t code = DescribeCurrentException(text);
    g_terminateCode = code;
    g_terminatePending.store(true);
    std::abort();
}

// The default reporter lives in static storage and is never destroyed: a fault during the
// process's exit is reported too.
alignas(ExceptionManager) unsigned char g_defaultStorage[sizeof(void*) * 2];

} // namespace

ExceptionManager& ExceptionManager::GetInstance()
{
    static std::once_flag once;
    std::call_once(once,
                   []
                   {
                       static_assert(sizeof(ExceptionManager) <= sizeof g_defaultStorage);
                       auto* manager = ::new (g_defaultStorage) ExceptionManager();
                       PrepareCrashFacts(g_facts, *manager);
                       g_instance.store(manager);
                       Platform::InstallFaultHandler(OnFault);
                       std::set_terminate(OnTerminate);
                       Platform::WarmUpStackWalk();
                   });
    return *g_instance.load();
}

void ExceptionManager::SetInstance(ExceptionManager& manager)
{
    GetInstance();
    g_instance.store(&manager);
    manager.Prepare();
}

String ExceptionManager::GetApplicationName() const
{
    return L"Drovik Service";
}
String ExceptionManager::GetApplicationVersion() const
{
    return L"0.2.0.263.0";
}
std::uint32_t ExceptionManager::GetVersionNumber() const
{
    return 0x00200107;
}
int ExceptionManager::GetBuildNumber() const
{
    return 0;
}

void ExceptionManager::Prepare()
{
    PrepareCrashFacts(g_facts, *this);
}

void ExceptionManager::Report(const ExceptionPointers& pointers)
{
    // A direct call takes the reporter for itself; from a handler the thread holds it already.
    const int self = Platform::CurrentThreadId();
    const bool taken = g_reportingThread.load() != self;
    if (taken)
        TakeReporter(self);
    const void* context = pointers.context != nullptr ? pointers.context : Platform::CaptureCallerContext();
    const Platform::CpuRegisters registers = Platform::ReadRegisters(context);

    // 1. System and memory figures, the mapping table.
    const Platform::MemoryFacts memory = Platform::ReadMemoryFacts(g_scratch, sizeof g_scratch);
    g_map.Read();
    // 2. The Error folder (one level).
    Platform::CreateReportFolder(g_facts.errorFolder);
    // 3. The crash log, named with the time now.
    char stamp[64];
    FormatCrashTime(stamp, sizeof stamp, LocalTimeNow(g_facts));
    char logName[CrashFacts::kPathCapacity + 128];
    FormatText(logName, sizeof logName, "%s/%s Crash.log", g_facts.errorFolder, stamp);
    g_log.Open(logName);
    // 4, 5. The dump.
    WriteDump(pointers, context, self, stamp);
    // 6. The body.
    CrashSections body(g_log, g_facts, g_map);
    RunSection([&] { body.Header(memory); });
    RunSection([&] { body.Error(pointers, registers, UncaughtText(pointers)); });
    RunSection([&] { body.Registers(registers); });
    RunSection([&] { body.ManualStackTrace(registers); });
    RunSection([&] { body.UnwoundStackTrace(context); });
    RunSection([&] { body.LoadedModules(); });
    RunSection([&] { body.MemoryDump(registers); });
    RunSection([&] { body.ModuleDetailsSection(); });
    // 7, 8. The closing line.
    g_log.PrintLine("=========[End of %s]=========", logName);
    g_log.Close();
    // 9. The library shutdown.
    ShutDownLibrary();
    if (taken)
        g_reportingThread.store(0);
}

void ExceptionManager::PushTranslation(TranslationFrame* frame)
{
    frame->outer = static_cast<TranslationFrame*>(t_translation);
    t_translation = frame;
}

void ExceptionManager::PopTranslation(TranslationFrame* frame)
{
    if (t_translation == frame)
        t_translation = frame->outer;
}

void ExceptionManager::ThrowTranslated(const TranslationFrame& frame)
{
    throw SEException(g_lastPointers.code, VOLLUM_LOCATION, &g_lastPointers);
    (void)frame;
}

} // namespace Vollum::Diagnostics
