#pragma once
// The repair: brings every file that the chosen server's manifest lists to the listed content and run
// bit, and then makes the manifest's version the installed one. A folder that holds only the patcher
// and its settings becomes a complete installation this way (the fresh install), without the chain
// of packages.
//
// Steps: the plan files from the chosen server's addresses (with [Trust] PublicKey=, checked with
// plan.sig as for a patch run), manifest.txt from the same address (with a key: its SHA-256 must be
// the one plan.sig states), every listed file checked (size, then SHA-256, then the run bit), each
// missing or different one fetched from the plan's sources as "files/<2 hex>/<sha256>" (weighted
// draw, the next source after a failure, a partial file continued by the next run), its SHA-256
// computed while it arrives, and put in place by a rename, never written in place. Files the manifest
// does not list are never touched; neither are the settings files of Config/ and the patch folder,
// which no manifest may name (Manifest.h). Only when every listed file matches is the installed
// version in Config/patch.ini set, as an install command sets it.
//
// Progress goes to the application's package counters (the dialog's bars; scaled down when the
// bytes exceed them) and to RepairProgress (exact). A stop request (CKivoPatcherApp::StopForExit)
// ends the run between two files or within about a second of a transfer; a rename under way is
// finished first. Runs on the repair worker; the launch state is Downloading while it runs and Idle
// when it returns.
#include "KivoPatcher/Repair/Manifest.h"
#include "KivoPatcher/Repair/RepairOutcome.h"
#include "Vollum/System/String.h"

#include <cstdint>
#include <string>
#include <vector>

class CKivoPatcherApp;
struct PatchSource;

namespace Repair
{

// Where a partial content file waits below the patch folder until it is complete.
inline constexpr const wchar_t* kRepairFolder = L"patch/repair";

class RepairProcedure
{
public:
    explicit RepairProcedure(CKivoPatcherApp& app) : m_app(app) {}
    RepairProcedure(const RepairProcedure&) = delete;
    RepairProcedure& operator=(const RepairProcedure&) = delete;

    // The whole repair for the server of that id. Shows the message box of a failure to load the plan
    // or the manifest (PlanFailed, NotTrusted, ManifestFailed); the outcome says the rest.
    RepairOutcome Run(int serverId);

private:
    // What the check of one listed file found.
    enum class FileState
    {
        Matches,
        NeedsRunBit,  // the content matches, the run bit does not
        NeedsContent, // missing, or other content
        Blocked,      // a folder (or a link or file in place of a parent folder) is in the way
        Stopped,      // the check was cut short by a stop request
    };

    RepairEnd LoadManifest(int serverId, Manifest& manifest);
    bool FetchManifestBytes(std::string& bytes);
    bool ManifestIsSigned(const std::string& bytes);
    FileState CheckFile(const ManifestEntry& entry);
    bool SameContent(const std::string& path, const ManifestEntry& entry, bool countProgress);
    bool SetRunBit(const ManifestEntry& entry, const std::string& path);
    // Fetches the listed files of `pending` from the plan's sources; each one fetched and put in
    // place is removed from the list.
    void FetchPending(std::vector<const ManifestEntry*>& pending);
    bool FetchFile(const ManifestEntry& entry, const PatchSource& source);
    bool PutInPlace(const ManifestEntry& entry, const std::string& partPath);
    bool WriteInstalledVersion(const Manifest& manifest);
    void Advance(std::uint64_t bytes);
    void PublishProgress();
    void StartPhase(bool fetching, std::uint64_t totalBytes, const Vollum::String& name);

    CKivoPatcherApp& m_app;
    std::uint64_t m_phaseDone = 0;
};

} // namespace Repair
