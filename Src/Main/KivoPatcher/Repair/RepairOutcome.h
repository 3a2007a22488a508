#pragma once
// What a repair of the installation ended with, and its byte counters while it runs. Plain values:
// the repair worker writes them, the dialog and the console read them (the counters are atomics).
#include <atomic>
#include <cstdint>

// How a repair ended.
enum class RepairEnd : int
{
    Matched = 0,        // every listed file matches the manifest; the installed version is its version
    Unrepaired = 1,     // some listed files could not be checked, fetched or written
    PlanFailed = 2,     // no plan location delivered the plan files ("MSG_SERVERLIST_LOAD_FAILED")
    NotTrusted = 3,     // the signed plan or the manifest was refused ("MSG_PATCH_NOT_TRUSTED")
    ManifestFailed = 4, // no readable manifest of the plan's version ("MSG_REPAIR_MANIFEST_FAILED")
    Stopped = 5,        // a stop request ended it (partial files kept for the next run)
};

struct RepairOutcome
{
    RepairEnd end = RepairEnd::ManifestFailed;
    std::uint64_t checked = 0;  // listed files checked
    std::uint64_t repaired = 0; // listed files fetched again or given their run bit
    std::uint64_t failed = 0;   // listed files that still do not match
};

// The repair's progress in bytes: first the bytes checked of all listed ones, then the bytes fetched
// of all that are to be fetched (`fetching` tells which). 64-bit, unlike the package counters.
struct RepairProgress
{
    std::atomic<bool> fetching{false};
    std::atomic<std::uint64_t> totalBytes{0};
    std::atomic<std::uint64_t> doneBytes{0};
};
