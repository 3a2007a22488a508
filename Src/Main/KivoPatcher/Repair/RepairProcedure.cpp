/*
 * Repairs the installation against the server's manifest. Run first loads the plan and then the
 * manifest, which must match the plan's signature when trust is on and the plan's version. It then
 * checks every listed file in list order, fixing a wrong run bit on the spot and collecting files
 * whose content differs. Those files are fetched source by source into content-named partial files
 * below kRepairFolder, verified, and renamed into place. Only when nothing failed and no stop came
 * is the manifest's version written to Config/patch.ini. Progress runs in two byte phases through
 * m_phaseDone, StartPhase, Advance and PublishProgress.
 */
#include "KivoPatcher/Repair/RepairProcedure.h"

#include "KivoPatcher/App/KivoPatcherApp.h"
#include "KivoPatcher/Net/Download.h"
#include "KivoPatcher/Patch/PatchDownload.h"
#include "KivoPatcher/Trust/PlanSignature.h"
#include "Vollum/Platform/FileSystem.h"
#include "Vollum/Platform/Profile.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>

namespace fs = std::filesystem;
using Vollum::String;

namespace Repair
{
namespace
{

// FetchManifestBytes makes at most this many downloads, pausing this long before each retry.
constexpr int kManifestTries = 3;
constexpr int kManifestRetryPauseMs = 1000;

String Wide(const std::string& utf8)
{
    return Vollum::FromUtf8(utf8);
}

String ManifestFailedText(const CKivoPatcherApp& app)
{
    // The application's text for this message is preferred; the built-in English only fills in
    // when it is empty.
    String text = app.Text("MSG_REPAIR_MANIFEST_FAILED");
    if (text.empty())
        text = L"The list of the game's files could not be loaded from the server, so the installation "
               L"could not be checked. Nothing was changed.";
    return text;
}

// Watches a content file as it arrives: its SHA-256 (and CRC-32) through StreamingCrc, and the
// bytes for the progress counters.
class ContentObserver : public StreamingCrc
{
public:
    // m_progress receives the bytes of this file that are done so far: first the resume offset,
    // then StreamingCrc's Size() after each block.
    ContentObserver(const String& path, std::function<void(std::uint64_t)> progress)
        : StreamingCrc(path, true), m_progress(std::move(progress))
    {
    }
    void OnStart(std::int64_t offset) override
    {
        StreamingCrc::OnStart(offset);
        // When a partial file is continued, the bytes already on disk count as done at once.
        m_progress(static_cast<std::uint64_t>(offset));
    }
    void OnData(const void* data, std::size_t size) override
    {
        StreamingCrc::OnData(data, size);
        // This is the same Size() that FetchFile later compares with the file's size on disk.
        m_progress(static_cast<std::uint64_t>(Size()));
    }

private:
    std::function<void(std::uint64_t)> m_progress;
};

// Whether every folder on the way to `path` is a real folder or still missing: never a link (which
// could lead out of the installation) and never a file.
bool ParentsAreFolders(const fs::path& path)
{
    fs::path prefix;
    // The last component is the file itself and is skipped: "a/b/c.dat" checks "a" and then "a/b".
    // symlink_status does not follow links, so a link shows as a link and is refused. The first
    // missing folder ends the walk with true, since nothing below it can exist.
    for (auto part = path.begin(); part != path.end(); ++part)
    {
        if (std::next(part) == path.end())
            break;
        prefix /= *part;
        std::error_code ec;
        const fs::file_status status = fs::symlink_status(prefix, ec);
        if (status.type() == fs::file_type::not_found)
            return true;
        if (status.type() != fs::file_type::directory)
            return false;
    }
    return true;
}

bool HasRunBit(const fs::path& path)
{
    std::error_code ec;
    // fs::status follows links. Any error counts as no run bit, and only the owner's bit is looked
    // at.
    const fs::perms perms = fs::status(path, ec).permissions();
    return !ec && (perms & fs::perms::owner_exec) != fs::perms::none;
}

std::string SourceFolder(const PatchSource& source, const Trust::Sha256Digest& sha256)
{
    std::string path = Vollum::ToUtf8(source.path);
    // Trailing slashes are dropped so exactly one joins the parts: "/pub/" becomes
    // "/pub/files/<xx>", and an empty path gives just "files/<xx>".
    while (!path.empty() && path.back() == '/')
        path.pop_back();
    return path.empty() ? ContentFolder(sha256) : path + "/" + ContentFolder(sha256);
}

} // namespace

RepairOutcome RepairProcedure::Run(int serverId)
{
    RepairOutcome outcome;
    // The launch state stays Downloading for the whole repair; every return sets it back to Idle.
    m_app.SetLaunchState(LaunchState::Downloading);
    m_app.m_patchProgress.Clear();
    Manifest manifest;
    // Matched here only means the manifest loaded; any other value ends the repair with that code.
    outcome.end = LoadManifest(serverId, manifest);
    if (outcome.end != RepairEnd::Matched)
    {
        m_app.SetLaunchState(LaunchState::Idle);
        return outcome;
    }

    // The sum of all listed sizes is the checking phase's total. Each outcome of CheckFile
    // advances by the file's bytes, so the bar can reach it.
    std::uint64_t totalBytes = 0;
    for (const ManifestEntry& entry : manifest.files)
        totalBytes += entry.size;
    StartPhase(false, totalBytes, L"checking files");
    std::vector<const ManifestEntry*> pending;
    for (const ManifestEntry& entry : manifest.files)
    {
        const FileState state = CheckFile(entry);
        // On a stop the loop ends; the files not yet checked are counted nowhere.
        if (state == FileState::Stopped)
            break;
        ++outcome.checked;
        if (state == FileState::NeedsContent)
            pending.push_back(&entry);
        else if (state == FileState::NeedsRunBit && SetRunBit(entry, entry.path))
            ++outcome.repaired;
        else if (state != FileState::Matches)
            ++outcome.failed;
    }
    if (!m_app.Stopping())
    {
        const std::size_t toFetch = pending.size();
        FetchPending(pending);
        // FetchPending removes every entry it delivered and put in place. With 5 pending and 2
        // left, repaired grows by 3 and failed by 2.
        outcome.repaired += toFetch - pending.size();
        outcome.failed += pending.size();
    }

    // A stop outranks failures, and the version is written only when nothing failed.
    if (m_app.Stopping())
        outcome.end = RepairEnd::Stopped;
    else if (outcome.failed > 0 || !WriteInstalledVersion(manifest))
        outcome.end = RepairEnd::Unrepaired;
    else
    {
        // At the manifest's version, which is the plan's: no package is left to install.
        m_app.m_forwardPlan.clear();
        m_app.m_revertPlan.clear();
        // The partial files are removed only after full success; otherwise they stay so the next
        // run can continue them.
        Vollum::Platform::RemoveFolder(kRepairFolder);
    }
    // The log level is 3 for a match and 1 for any other end.
    m_app.Log(outcome.end == RepairEnd::Matched ? 3 : 1,
              L"RepairProcedure::Run [repair ended] end=%d, checked=%llu, repaired=%llu, failed=%llu",
              static_cast<int>(outcome.end), static_cast<unsigned long long>(outcome.checked),
              static_cast<unsigned long long>(outcome.repaired),
              static_cast<unsigned long long>(outcome.failed));
    m_app.SetLaunchState(LaunchState::Idle);
    return outcome;
}

// --- The manifest ------------------------------------------------------------------------------------

RepairEnd RepairProcedure::LoadManifest(int serverId, Manifest& manifest)
{
    // The flag is cleared first, so a refusal seen below belongs to this fetch.
    m_app.m_planNotTrusted.store(false);
    // A negative index means no plan location delivered; FetchManifestBytes relies on this check
    // to index m_summaryLocations.
    if (!m_app.FetchPlanFiles(serverId) || m_app.m_planLocationUsed.load() < 0)
    {
        const bool refused = m_app.m_planNotTrusted.load();
        m_app.ShowMessage(refused ? m_app.NotTrustedText() : m_app.Text("MSG_SERVERLIST_LOAD_FAILED"));
        return refused ? RepairEnd::NotTrusted : RepairEnd::PlanFailed;
    }
    // The sources and the server version come from the summary; the plan the patch procedure left
    // stays what START runs, unless the repair brings the installation to the server's version.
    const auto forwardPlan = m_app.m_forwardPlan;
    const auto revertPlan = m_app.m_revertPlan;
    m_app.LoadSummary();
    m_app.m_forwardPlan = forwardPlan;
    m_app.m_revertPlan = revertPlan;

    std::string bytes;
    // A failed download or a stop during the tries both end here.
    if (!FetchManifestBytes(bytes))
    {
        m_app.ShowMessage(ManifestFailedText(m_app));
        return RepairEnd::ManifestFailed;
    }
    // With trust on, the bytes must match the signed digest before they are parsed at all.
    if (m_app.m_trust.enabled && !ManifestIsSigned(bytes))
    {
        m_app.ShowMessage(m_app.NotTrustedText());
        return RepairEnd::NotTrusted;
    }
    std::string reason;
    // A manifest that parses but is of another version is refused by filling `reason`. This relies
    // on ParseManifest leaving `reason` empty on success.
    if (ParseManifest(bytes, manifest, reason) && manifest.version != m_app.m_serverVersion.load())
        reason = "the manifest is of version " + std::to_string(manifest.version) + ", the plan of " +
                 std::to_string(m_app.m_serverVersion.load());
    if (!reason.empty())
    {
        m_app.Log(1, L"RepairProcedure::LoadManifest Error (1) [manifest refused] reason=%s", reason.c_str());
        m_app.ShowMessage(ManifestFailedText(m_app));
        return RepairEnd::ManifestFailed;
    }
    m_app.Log(3, L"RepairProcedure::LoadManifest Info [manifest] version=%u, files=%llu", manifest.version,
              static_cast<unsigned long long>(manifest.files.size()));
    return RepairEnd::Matched;
}

bool RepairProcedure::FetchManifestBytes(std::string& bytes)
{
    // The manifest is fetched from the same location that delivered the plan files, with only the
    // file name swapped.
    DownloadLocation location =
        m_app.m_summaryLocations[static_cast<std::size_t>(m_app.m_planLocationUsed.load())];
    location.file = kManifestName;
    for (int attempt = 1; attempt <= kManifestTries && !m_app.Stopping(); ++attempt)
    {
        if (attempt > 1)
            m_app.Seams().SleepMs(kManifestRetryPauseMs);
        // The old file is deleted before each try, so a stale or partial copy from an earlier try
        // is never read.
        Vollum::Platform::DeleteFile(kManifestFile);
        // The download and the read share one size limit. A read failure after a successful
        // download ends without further tries.
        if (DownloadByType(location.type, location.ip, location.port, location.path, location.file,
                           kManifestFile, nullptr, static_cast<std::int64_t>(kMaxManifestSize)) == 1)
            return ReadFileBytes(kManifestFile, kMaxManifestSize, bytes);
        m_app.Log(2,
                  L"RepairProcedure::LoadManifest Warning (2) [manifest download failed] host=%ls, try=%d, "
                  L"reason=%ls",
                  location.ip.c_str(), attempt, LastDownloadError().c_str());
    }
    return false;
}

// With a key, the accepted plan's plan.sig (still below the patch folder) must state the manifest's
// SHA-256.
bool RepairProcedure::ManifestIsSigned(const std::string& bytes)
{
    std::string signatureBytes;
    std::string reason;
    Trust::PlanSignature fields;
    // Each of these cases sets a reason: plan.sig cannot be reread or parsed, it names no
    // manifest, or the digest differs. An empty reason means the manifest is accepted.
    if (!ReadFileBytes(kPlanSignatureFile, Trust::kMaxPlanSignatureSize, signatureBytes) ||
        !Trust::ParsePlanSignature(signatureBytes, fields, reason))
        reason = "plan.sig could not be read again";
    else if (!fields.hasManifest)
        reason = "the signed plan names no manifest";
    else if (Trust::Sha256(bytes) != fields.manifest)
        reason = "manifest.txt is not the signed one";
    if (reason.empty())
        return true;
    m_app.Log(1, L"RepairProcedure::LoadManifest Error (3) [manifest not trusted] reason=%s", reason.c_str());
    // The refused manifest is not left on disk.
    Vollum::Platform::DeleteFile(kManifestFile);
    return false;
}

// --- Checking ----------------------------------------------------------------------------------------

RepairProcedure::FileState RepairProcedure::CheckFile(const ManifestEntry& entry)
{
    if (m_app.Stopping())
        return FileState::Stopped;
    const fs::path path(entry.path);
    // The progress display names the file being checked.
    m_app.m_patchProgress.SetCurrent(Wide(entry.path), String());
    if (!ParentsAreFolders(path))
    {
        m_app.Log(1, L"RepairProcedure::CheckFile Error (4) [no folder] path=%s", entry.path.c_str());
        // Blocked files still advance the phase by their full size.
        Advance(entry.size);
        return FileState::Blocked;
    }
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(path, ec);
    // A link at the path itself is not regular, so it is treated as needing content below.
    if (status.type() == fs::file_type::directory)
    {
        m_app.Log(1, L"RepairProcedure::CheckFile Error (5) [folder in the way] path=%s", entry.path.c_str());
        Advance(entry.size);
        return FileState::Blocked;
    }
    // A missing file, a non-regular one or a wrong size needs content without being read.
    // fs::file_size reports its own failure through `ec`.
    if (status.type() != fs::file_type::regular || fs::file_size(path, ec) != entry.size || ec)
    {
        Advance(entry.size);
        return FileState::NeedsContent;
    }
    // SameContent advances the progress itself while reading. A stop during that read is told
    // apart from a mismatch.
    if (!SameContent(entry.path, entry, true))
        return m_app.Stopping() ? FileState::Stopped : FileState::NeedsContent;
    // The content matches, so only the run bit can still differ.
    return HasRunBit(path) == entry.executable ? FileState::Matches : FileState::NeedsRunBit;
}

// Whether the file holds the entry's content (read once, the stop request heeded between blocks).
bool RepairProcedure::SameContent(const std::string& path, const ManifestEntry& entry, bool countProgress)
{
    // The relative path is opened against the process's current folder.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    Trust::Sha256Stream digest;
    std::vector<char> buffer(1 << 20);
    // The file is read in 1 MiB blocks, with the stop request checked between them. A 2.5 MiB file
    // is read as 1, 1 and 0.5 MiB, with gcount giving the short last block.
    while (in && !m_app.Stopping())
    {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const auto got = static_cast<std::size_t>(in.gcount());
        digest.Update(buffer.data(), got);
        if (countProgress)
            Advance(got);
    }
    Trust::Sha256Digest value{};
    // End of file is the normal way out; only bad() marks a read error. A stop always gives false.
    return !in.bad() && !m_app.Stopping() && digest.Final(value) && value == entry.sha256;
}

bool RepairProcedure::SetRunBit(const ManifestEntry& entry, const std::string& path)
{
    // All three run bits are added or removed together, while HasRunBit looks only at the owner's.
    // The other permission bits are kept.
    const fs::perms runBits = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
    std::error_code ec;
    fs::permissions(path, runBits, entry.executable ? fs::perm_options::add : fs::perm_options::remove, ec);
    if (ec)
        m_app.Log(1, L"RepairProcedure::SetRunBit Error (6) [run bit not set] path=%s, reason=%s",
                  path.c_str(), ec.message().c_str());
    return !ec;
}

// --- Fetching ----------------------------------------------------------------------------------------

void RepairProcedure::FetchPending(std::vector<const ManifestEntry*>& pending)
{
    // With nothing pending, no fetch phase starts and the counters keep the checking phase.
    if (pending.empty())
        return;
    std::uint64_t totalBytes = 0;
    for (const ManifestEntry* entry : pending)
        totalBytes += entry->size;
    StartPhase(true, totalBytes, String());
    Vollum::Platform::CreateFolders(kRepairFolder);
    if (!m_app.m_patchFileSelectionList)
    {
        m_app.Log(1, L"RepairProcedure::FetchPending Error (7) [no patch source] count=0");
        return;
    }
    // Reset and then Peek visit the sources in the selection list's order; a negative position
    // ends the walk.
    m_app.m_patchFileSelectionList->Reset();
    while (!pending.empty() && !m_app.Stopping())
    {
        const std::int32_t position = m_app.m_patchFileSelectionList->Peek();
        if (position < 0)
            break;
        // Positions outside the source list are skipped, and so are sources of other protocols.
        if (static_cast<std::size_t>(position) >= m_app.m_patchSources.size())
            continue;
        const PatchSource source = m_app.m_patchSources[static_cast<std::size_t>(position)];
        if (source.protocol != kLocationHttp && source.protocol != kLocationFtp &&
            source.protocol != kLocationHttps)
            continue;
        std::vector<const ManifestEntry*> left;
        // Each pending file is tried from this source. Files it did not deliver, and all files
        // after a stop, stay pending for the next source.
        for (const ManifestEntry* entry : pending)
            if (m_app.Stopping() || !FetchFile(*entry, source))
                left.push_back(entry);
        pending = std::move(left);
    }
}

// Brings one file from one source: its partial content file continued (or started), checked against
// the listed size and SHA-256, and put in place. False when this source did not deliver it.
bool RepairProcedure::FetchFile(const ManifestEntry& entry, const PatchSource& source)
{
    // The partial file is named by the full digest, so a later run finds and continues it whatever
    // path the entry has.
    const std::string hex = Trust::ToHex(entry.sha256);
    const String partPath = String(kRepairFolder) + L"/" + Wide(hex);
    const std::string part = Vollum::ToUtf8(partPath);
    m_app.m_patchProgress.SetCurrent(Wide(entry.path), String());
    // This is the phase counter before this file, restored when this source fails.
    const std::uint64_t doneBefore = m_phaseDone;
    m_app.m_patchProgress.currentSize.store(0);

    std::int64_t onDisk = Vollum::Platform::GetFileSize(partPath);
    // A partial file longer than the listed size is deleted. onDisk keeps the old value, so
    // `complete` is then false and the download restarts the file.
    if (onDisk >= 0 && static_cast<std::uint64_t>(onDisk) > entry.size)
        Vollum::Platform::DeleteFile(partPath);
    // A partial file that is already complete and correct is put in place without downloading.
    bool complete =
        onDisk >= 0 && static_cast<std::uint64_t>(onDisk) == entry.size && SameContent(part, entry, false);
    if (!complete)
    {
        ContentObserver observer(partPath,
                                 [this, doneBefore](std::uint64_t bytes)
                                 {
                                     m_phaseDone = doneBefore + bytes;
                                     PublishProgress();
                                 });
        // The listed size is passed as the download's limit.
        if (DownloadByType(source.protocol, source.sourceip, source.port,
                           Wide(SourceFolder(source, entry.sha256)), Wide(hex), partPath, &observer,
                           static_cast<std::int64_t>(entry.size)) != 1)
        {
            m_app.Log(1,
                      L"RepairProcedure::FetchFile Error (8) [download failed] path=%s, host=%ls, reason=%ls",
                      entry.path.c_str(), source.sourceip.c_str(), LastDownloadError().c_str());
            m_phaseDone = doneBefore;
            return false;
        }
        onDisk = Vollum::Platform::GetFileSize(partPath);
        // The SHA-256 computed while streaming is used only when the observer saw the whole file
        // on disk; otherwise the file is read again.
        const bool streamed = observer.Valid() && observer.Size() == onDisk;
        complete = onDisk >= 0 && static_cast<std::uint64_t>(onDisk) == entry.size &&
                   (streamed ? observer.Sha256() == hex : SameContent(part, entry, false));
        if (!complete)
        {
            m_app.Log(1, L"RepairProcedure::FetchFile Error (9) [content does not match] path=%s, host=%ls",
                      entry.path.c_str(), source.sourceip.c_str());
            // A wrong file is deleted, so the next source starts it afresh.
            Vollum::Platform::DeleteFile(partPath);
            m_phaseDone = doneBefore;
            return false;
        }
    }
    // Whatever was streamed, the file now counts with exactly its listed size.
    m_phaseDone = doneBefore + entry.size;
    PublishProgress();
    return PutInPlace(entry, part);
}

// Gives the complete content file its run bit and renames it to the listed path; an installation step,
// so a stop waits for it.
bool RepairProcedure::PutInPlace(const ManifestEntry& entry, const std::string& partPath)
{
    // The install-step lock is held until the function returns, so a stop waits for the rename to
    // finish.
    const auto step = m_app.LockInstallStep();
    const fs::path target(entry.path);
    std::error_code ec;
    // create_directories returns false when the folders already exist; only a set error counts as
    // a failure.
    if (!ParentsAreFolders(target) ||
        (target.has_parent_path() && !fs::create_directories(target.parent_path(), ec) && ec))
    {
        m_app.Log(1, L"RepairProcedure::PutInPlace Error (10) [no folder] path=%s", entry.path.c_str());
        return false;
    }
    // The run bit is set on the partial file, so the target appears with its final mode at the
    // rename.
    if (!SetRunBit(entry, partPath))
        return false;
    fs::rename(partPath, target, ec);
    if (ec == std::errc::cross_device_link)
    {
        // The patch folder lies on another file system: a copy beside the target, then the rename.
        fs::path beside = target;
        // The copy lands beside the target, on its file system, and is then renamed over it. The
        // partial file is removed only when both steps worked.
        beside += ".kivo-new";
        ec.clear();
        if (fs::copy_file(partPath, beside, fs::copy_options::overwrite_existing, ec))
            fs::rename(beside, target, ec);
        std::error_code removed;
        if (!ec)
            fs::remove(partPath, removed);
    }
    if (ec)
    {
        m_app.Log(1, L"RepairProcedure::PutInPlace Error (11) [not renamed] path=%s, reason=%s",
                  entry.path.c_str(), ec.message().c_str());
        return false;
    }
    return true;
}

// patcherversion and versioncrc of Config/patch.ini, as an install command writes them.
bool RepairProcedure::WriteInstalledVersion(const Manifest& manifest)
{
    using Vollum::Platform::WriteProfileString;
    const auto step = m_app.LockInstallStep();
    // For example, version 42 with checksum 0x1A2B writes "42" and "00001A2B".
    if (!WriteProfileString(L"APP", L"patcherversion", Vollum::Format(L"%u", manifest.version), kPatchIni) ||
        !WriteProfileString(L"APP", L"versioncrc", Vollum::Format(L"%08X", manifest.versionCrc), kPatchIni))
    {
        m_app.Log(1, L"RepairProcedure::Run Error (12) [version not written] file=%ls", kPatchIni);
        return false;
    }
    // The application rereads the version, and the dialog, when there is one, redraws it.
    m_app.ReloadLocalVersion();
    if (IDialogHooks* dialog = m_app.MainDialog())
        dialog->RedrawLocalVersion();
    return true;
}

// --- Progress ----------------------------------------------------------------------------------------

void RepairProcedure::StartPhase(bool fetching, std::uint64_t totalBytes, const String& name)
{
    // Each phase restarts its done count at zero.
    m_phaseDone = 0;
    m_app.m_repairProgress.fetching.store(fetching);
    m_app.m_repairProgress.totalBytes.store(totalBytes);
    m_app.m_patchProgress.SetCurrent(name, String());
    PublishProgress();
}

void RepairProcedure::Advance(std::uint64_t bytes)
{
    m_phaseDone += bytes;
    PublishProgress();
}

// The exact counters, and the package counters of the bars: both bars show the phase, in bytes, or
// in units of 2^n bytes where the phase's bytes do not fit 32 bits.
void RepairProcedure::PublishProgress()
{
    const std::uint64_t total = m_app.m_repairProgress.totalBytes.load();
    m_app.m_repairProgress.doneBytes.store(m_phaseDone);
    int shift = 0;
    // The shift grows until the total fits 32 bits. For 6 GiB, 6442450944 exceeds 4294967295, so
    // the shift becomes 1 and the unit is 2 bytes.
    while ((total >> shift) > std::numeric_limits<std::uint32_t>::max())
        ++shift;
    const auto scaledTotal = static_cast<std::uint32_t>(total >> shift);
    // Done is clamped to the total before scaling, so a bar never passes its end.
    const auto scaledDone = static_cast<std::uint32_t>(std::min(m_phaseDone, total) >> shift);
    PatchProgress& bars = m_app.m_patchProgress;
    bars.totalBytes.store(scaledTotal);
    // The overall counters get the phase's total with nothing done, and the current-file counters
    // get the phase's total and its done part.
    bars.doneBytes.store(0);
    bars.currentSize.store(scaledTotal);
    bars.currentBytes.store(scaledDone);
}

} // namespace Repair
