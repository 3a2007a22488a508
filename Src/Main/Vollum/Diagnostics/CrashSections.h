#pragma once
// The sections of the crash log's body, each written as a whole to the crash log: the header with
// the system's and the application's facts, the error, the registers, the stack by frame pointers
// and by the unwinder, the loaded modules, the memory at the fault, and the modules' details. Their
// texts and line formats are the report's; memory is read only through guarded reads, so a section
// never faults on a bad address. Safe inside a signal handler.
#include "Vollum/Diagnostics/CrashFacts.h"
#include "Vollum/Diagnostics/CrashLog.h"
#include "Vollum/Diagnostics/ExceptionManager.h"
#include "Vollum/Platform/CrashProcess.h"
#include "Vollum/Platform/FaultSignals.h"

#include <cstddef>
#include <cstdint>

namespace Vollum::Diagnostics
{

class CrashSections
{
public:
    // Writes to log about the process described by facts and map, all of which outlive this.
    CrashSections(CrashLog& log, const CrashFacts& facts, const Platform::ProcessMap& map);

    void Header(const Platform::MemoryFacts& memory);
    // uncaughtText: the description of the exception nobody caught that brought the fault, or nullptr.
    void Error(const ExceptionPointers& pointers, const Platform::CpuRegisters& r, const char* uncaughtText);
    void Registers(const Platform::CpuRegisters& r);
    // Follows the frame pointers from the faulting frame.
    void ManualStackTrace(const Platform::CpuRegisters& r);
    // The unwinder's view of the stack of context (a ucontext_t).
    void UnwoundStackTrace(const void* context);
    void LoadedModules();
    void MemoryDump(const Platform::CpuRegisters& r);
    void ModuleDetailsSection();

private:
    bool ReadWord(std::uintptr_t address, std::uint64_t& value) const;
    const char* ModuleName(std::uintptr_t address) const;
    bool IsElfModule(std::size_t index) const;
    void ModuleDetails(std::size_t index, int number);

    CrashLog& m_log;
    const CrashFacts& m_facts;
    const Platform::ProcessMap& m_map;
};

} // namespace Vollum::Diagnostics
