// The patch procedure: fetches the chosen server's plan files, compares the installation with what the
// server offers and leaves a revert plan and a forward plan behind. It changes no game file.
#include "Common/GDXFile.h"
#include "KivoPatcher/App/KivoPatcherApp.h"
#include "KivoPatcher/App/RandomGenerator.h"
#include "KivoPatcher/Dialog/ControlIds.h"
#include "KivoPatcher/Dialog/DialogView.h"
#include "KivoPatcher/Directory/ConfigureServerList.h"
#include "KivoPatcher/Patch/PatchDownload.h"
#include "KivoPatcher/Trust/PlanSignature.h"
#include "Vollum/Platform/FileSystem.h"
#include "Vollum/Platform/Profile.h"

#include <cwctype>
#include <set>

using Vollum::String;
using namespace Vollum::Platform;

namespace
{

// A failing plan-file download is tried this often from one address, with a pause in between, before
// the next address is taken.
constexpr int kPlanFileTries = 3;
constexpr int kPlanFileRetryPauseMs = 1000;

// Whether the "%x" conversion finds a number in the text (after leading blanks and a sign, a hexadecimal
// digit); when it does not, the conversion leaves its target as it was.
bool HasHexNumber(const String& text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == L' ' || text[i] == L'\t' || text[i] == L'\n' || text[i] == L'\r'))
        ++i;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-'))
        ++i;
    return i < text.size() && std::iswxdigit(static_cast<wint_t>(text[i]));
}

// Fetches summary.txt and then filelist.txt from one address; both are deleted first because the
// clients append.
bool FetchSummaryAndFileList(const DownloadLocation& summary, const DownloadLocation& fileList)
{
    DeleteFile(kSummaryFile);
    if (DownloadByType(summary.type, summary.ip, summary.port, summary.path, summary.file, kSummaryFile) != 1)
        return false;
    DeleteFile(kFileListFile);
    return DownloadByType(summary.type, summary.ip, summary.port, fileList.path, fileList.file,
                          kFileListFile) == 1;
}

bool IsKnownType(std::int32_t type)
{
    return type == kLocationHttp || type == kLocationFtp || type == kLocationHttps;
}

// The version checksum the server expects at the installed version: "vcrc" of its forward package, or
// "version" where "vcrc" is missing or empty (0 when neither holds a number).
std::uint32_t ExpectedVersionCrc(std::uint32_t localVersion)
{
    std::uint32_t expected = 0;
    const String package = ReadPackageName(static_cast<std::int32_t>(localVersion), kSummaryFile);
    String text = GetProfileString(package, L"version", String(), 100, kFileListFile);
    if (HasHexNumber(text))
        expected = ParseHex(text);
    text = GetProfileString(package, L"vcrc", String(), 100, kFileListFile);
    if (HasHexNumber(text))
        expected = ParseHex(text);
    return expected;
}

using RevertItem = RevertMap::value_type;

// The first revert entry not used yet that leads from this version and checksum towards the table's
// target, or nullptr.
const RevertItem* NextRevert(const RevertMap& reverts, const std::set<String>& used, std::uint32_t version,
                             std::uint32_t crc, std::uint32_t target)
{
    for (const RevertItem& entry : reverts)
    {
        const auto& [name, revert] = entry;
        if (used.count(name) == 0 && static_cast<std::uint32_t>(revert.from) == version &&
            revert.vcrcf == crc && static_cast<std::uint32_t>(revert.to) == target)
            return &entry;
    }
    return nullptr;
}

// The revert plan entry of a revert package, from its section of the revert list.
PatchFileEntry RevertStep(const String& name)
{
    PatchFileEntry step;
    step.crc = ReadHexValue(name, L"crc", 10, kRevertListFile);
    step.size = GetProfileInt(name, L"size", 0, kRevertListFile);
    step.number = GetProfileInt(name, L"from", 0, kRevertListFile);
    step.name = name;
    step.vcrc = 0;
    step.sha256 = GetProfileString(name, L"sha256", String(), 80, kRevertListFile);
    return step;
}

// Fetches one plan file into localPath (deleted first: the clients append), with the retries of the
// other plan files. False when every try failed.
bool FetchPlanFile(CKivoPatcherApp& app, std::int32_t type, const DownloadLocation& location,
                   const String& localPath, std::int64_t maxSize)
{
    for (int attempt = 1; attempt <= kPlanFileTries; ++attempt)
    {
        if (attempt > 1)
            app.Seams().SleepMs(kPlanFileRetryPauseMs);
        DeleteFile(localPath);
        if (DownloadByType(type, location.ip, location.port, location.path, location.file, localPath, nullptr,
                           maxSize) == 1)
            return true;
        app.Log(2,
                L"CKivoPatcherApp::PatchProcedure Warning (5) [signed plan file download failed] "
                L"host=%ls, file=%ls, try=%d, reason=%ls",
                location.ip.c_str(), location.file.c_str(), attempt, LastDownloadError().c_str());
    }
    return false;
}

void DeletePlanFiles()
{
    for (const wchar_t* file : {kSummaryFile, kFileListFile, kRevertListFile, kPlanSignatureFile})
        DeleteFile(file);
}

} // namespace

String CKivoPatcherApp::NotTrustedText() const
{
    String text = Text("MSG_PATCH_NOT_TRUSTED");
    if (text.empty())
        text = L"The update could not be verified: the server's patch plan is not signed by a trusted key, "
               L"was changed after signing, has expired or is older than the one already accepted. "
               L"Nothing was downloaded or installed.";
    return text;
}

bool CKivoPatcherApp::AcceptSignedPlan(std::size_t i)
{
    const DownloadLocation& summary = m_summaryLocations[i];
    DownloadLocation signature = m_revertListLocations[i];
    signature.file = kPlanSignatureName;
    FetchPlanFile(*this, summary.type, m_revertListLocations[i], kRevertListFile, kSmallFileLimit);
    const bool haveSignature = FetchPlanFile(*this, summary.type, signature, kPlanSignatureFile,
                                             static_cast<std::int64_t>(Trust::kMaxPlanSignatureSize));
    return CheckSignedPlan(summary.ip, haveSignature ? nullptr : "no plan.sig could be fetched");
}

bool CKivoPatcherApp::CheckSignedPlan(const String& host, const char* fetchFailure)
{
    std::string summaryBytes;
    std::string fileListBytes;
    std::string revertBytes;
    std::string signatureBytes;
    ReadFileBytes(kSummaryFile, static_cast<std::size_t>(kSmallFileLimit), summaryBytes);
    ReadFileBytes(kFileListFile, static_cast<std::size_t>(kSmallFileLimit), fileListBytes);
    ReadFileBytes(kRevertListFile, static_cast<std::size_t>(kSmallFileLimit), revertBytes);
    ReadFileBytes(kPlanSignatureFile, Trust::kMaxPlanSignatureSize, signatureBytes);

    const std::int64_t newest = ReadLastPlanSigned(kPatchSavIni);
    Trust::PlanCheckResult result =
        Trust::CheckPlan(signatureBytes, m_trust.keys, summaryBytes, fileListBytes, revertBytes,
                         Seams().UnixSeconds(), newest);
    if (fetchFailure != nullptr)
        result.reason = fetchFailure;
    if (result.verdict == Trust::PlanVerdict::Accepted &&
        static_cast<std::uint32_t>(GetProfileInt(L"FILESUMMARY", L"version", 0, kSummaryFile)) !=
            result.fields.version)
    {
        result.verdict = Trust::PlanVerdict::DigestMismatch;
        result.reason = "the signed version is not the summary's";
    }
    if (result.verdict != Trust::PlanVerdict::Accepted)
    {
        Log(1,
            L"CKivoPatcherApp::PatchProcedure Error (6) [plan not trusted] host=%ls, verdict=%s, reason=%s",
            host.c_str(), Trust::VerdictName(result.verdict), result.reason.c_str());
        DeletePlanFiles();
        m_planNotTrusted.store(true);
        return false;
    }
    m_planNotTrusted.store(false);
    Log(3, L"CKivoPatcherApp::PatchProcedure Info [plan trusted] host=%ls, %s", host.c_str(),
        result.reason.c_str());
    if (result.fields.signedAt > newest && !WriteLastPlanSigned(result.fields.signedAt, kPatchSavIni))
        Log(2, L"CKivoPatcherApp::PatchProcedure Warning (7) [signing time not remembered] file=%ls",
            kPatchSavIni);
    return true;
}

int CKivoPatcherApp::BuildPlanFileLocations(int serverId)
{
    m_summaryLocations.clear();
    m_fileListLocations.clear();
    m_revertListLocations.clear();
    for (const String& text : ServerDownloadLocations(serverId))
    {
        DownloadLocation location = ParseLocation(text);
        location.file = L"summary.txt";
        m_summaryLocations.push_back(location);
        location.file = L"filelist.txt";
        m_fileListLocations.push_back(location);
        location.file = L"revertlst.txt";
        m_revertListLocations.push_back(location);
    }
    return 1;
}

std::int32_t CKivoPatcherApp::NextLocationIndex()
{
    if (m_summaryLocations.empty() || m_fileListLocations.empty() || m_revertListLocations.empty() ||
        m_summaryLocations.size() != m_fileListLocations.size() ||
        m_revertListLocations.size() != m_fileListLocations.size())
        return -1;
    const std::uint32_t n = static_cast<std::uint32_t>(m_summaryLocations.size());
    if (m_planLocationAttempts.load() >= n)
        return -1;
    if (m_planLocationStart.load() == -1)
    {
        RandomGenerator generator;
        generator.Seed(Seams().Milliseconds());
        m_planLocationStart.store(static_cast<std::int32_t>(generator.NextBelow(n)));
    }
    return static_cast<std::int32_t>(
        (static_cast<std::uint32_t>(m_planLocationStart.load()) + m_planLocationAttempts.load()) % n);
}

void CKivoPatcherApp::LoadSummary()
{
    m_patchSources.clear();
    m_forwardPlan.clear();
    m_revertPlan.clear();
    SetServerVersion(0);

    SummaryData data = ReadSummary(kSummaryFile);
    m_patchSources = std::move(data.sources);
    m_patchFileSelectionList.reset();
    if (!data.selectionOrder.empty())
    {
        std::vector<std::int32_t> values(data.selectionOrder.begin(), data.selectionOrder.end());
        std::vector<std::uint32_t> weights(data.weights.begin(), data.weights.end());
        m_patchFileSelectionList = std::make_unique<CSelectionList>(values, weights, Seams().Milliseconds(),
                                                                    [this](int level, const wchar_t* line)
                                                                    { Log(level, L"%ls", line); });
    }
    // No source at all: no list can be built; the download run then fails like one whose sources
    // all failed.
    m_serverVersionCRC.store(data.versionCRC);
    SetServerVersion(static_cast<std::uint32_t>(data.version));
}

void CKivoPatcherApp::LoadFileList(std::uint32_t from, std::uint32_t to)
{
    ReadFileList(from, to, kSummaryFile, kFileListFile, m_forwardPlan);
}

RevertMap CKivoPatcherApp::LoadRevertList()
{
    return ReadRevertList(kRevertListFile);
}

int CKivoPatcherApp::PatchProcedure()
{
    IDialogHooks* dialog = MainDialog();
    SetUiState(UiState::PatchProcedure);
    if (dialog != nullptr)
        dialog->SetButtonState(ControlId::kPatchStart, ImageState::Pressed);

    const int serverId = m_selectedServer.load();
    m_planNotTrusted.store(false);
    const bool fetched = FetchPlanFiles(serverId);

    if (!fetched && m_planNotTrusted.load())
    {
        // Nothing of an earlier plan may be run either: no plan, no sources.
        m_patchSources.clear();
        m_patchFileSelectionList.reset();
        m_forwardPlan.clear();
        m_revertPlan.clear();
    }
    SetUiState(UiState::Ready);
    if (dialog != nullptr)
        dialog->SetButtonState(ControlId::kPatchStart, ImageState::Auto);

    if (!fetched)
    {
        ShowMessage(m_planNotTrusted.load() ? NotTrustedText() : Text("MSG_SERVERLIST_LOAD_FAILED"));
        return 0;
    }

    LoadSummary();
    RepaintPlanTexts();

    const std::uint32_t patcherVersion = m_configureApp.PatcherVersion();
    const std::uint32_t versionCrc = m_configureApp.VersionCRC();
    const std::uint32_t serverVersion = m_serverVersion.load();
    const std::uint32_t serverCrc = m_serverVersionCRC.load();

    // Up to date, or behind on the line the server offers: forward packages only. (The expected
    // checksum is read only when the installation is not up to date.)
    const bool upToDate = (versionCrc == serverCrc || versionCrc == 0) && patcherVersion == serverVersion;
    if (upToDate || ((versionCrc == ExpectedVersionCrc(m_localVersion.load()) || versionCrc == 0) &&
                     patcherVersion <= serverVersion))
    {
        LoadFileList(m_localVersion.load(), serverVersion);
        BuildPlanFileLocations(serverId);
        RepaintPlanTexts();
        return 1;
    }

    // Revert first, then forward from where the reverts lead.
    FetchRevertList();
    const std::uint32_t reached =
        WalkReverts(LoadRevertList(), patcherVersion, versionCrc, serverVersion, serverCrc);
    LoadFileList(reached, serverVersion);
    RepaintPlanTexts();
    return 1;
}

bool CKivoPatcherApp::FetchPlanFiles(int serverId)
{
    BuildPlanFileLocations(serverId);
    m_planLocationAttempts.store(0);
    m_planLocationStart.store(-1);
    m_planLocationUsed.store(-1);
    // The plan files already in the patch folder stand in for the servers' (a developer's setting); a
    // signed installation still checks them against the plan.sig beside them.
    if (m_configureApp.DebugUi() != 0)
        return !m_trust.enabled || CheckSignedPlan(L"(local plan files)", nullptr);
    for (;;)
    {
        const std::int32_t i = NextLocationIndex();
        if (i < 0)
            return false;
        m_planLocationAttempts.fetch_add(1);
        const DownloadLocation& summary = m_summaryLocations[static_cast<std::size_t>(i)];
        if (!IsKnownType(summary.type))
        {
            Log(2, L"CKivoPatcherApp::PatchProcedure Warning (1) [unknown transfer kind] host=%ls, type=%d",
                summary.ip.c_str(), summary.type);
            continue;
        }
        for (int attempt = 1; attempt <= kPlanFileTries; ++attempt)
        {
            if (attempt > 1)
                Seams().SleepMs(kPlanFileRetryPauseMs);
            if (FetchSummaryAndFileList(summary, m_fileListLocations[static_cast<std::size_t>(i)]))
            {
                if (!m_trust.enabled || AcceptSignedPlan(static_cast<std::size_t>(i)))
                {
                    m_planLocationUsed.store(i);
                    return true;
                }
                break; // refused: the next address may serve the signed plan
            }
            Log(2,
                L"CKivoPatcherApp::PatchProcedure Warning (2) [plan file download failed] "
                L"host=%ls, try=%d, reason=%ls",
                summary.ip.c_str(), attempt, LastDownloadError().c_str());
        }
    }
}

void CKivoPatcherApp::FetchRevertList()
{
    m_planLocationAttempts.store(0);
    m_planLocationStart.store(-1);
    // A signed plan's revert list was fetched and checked with it.
    if (m_configureApp.DebugUi() != 0 || m_trust.enabled)
        return;
    const std::int32_t i = NextLocationIndex();
    if (i < 0)
        return;
    m_planLocationAttempts.fetch_add(1);
    const DownloadLocation& summary = m_summaryLocations[static_cast<std::size_t>(i)];
    const DownloadLocation& revert = m_revertListLocations[static_cast<std::size_t>(i)];
    // The list of an earlier run goes first: a location that cannot be fetched leaves no list, so no
    // stale revert is planned.
    DeleteFile(kRevertListFile);
    if (!IsKnownType(summary.type))
        return;
    for (int attempt = 1; attempt <= kPlanFileTries; ++attempt)
    {
        if (attempt > 1)
        {
            Seams().SleepMs(kPlanFileRetryPauseMs);
            DeleteFile(kRevertListFile);
        }
        if (DownloadByType(summary.type, revert.ip, revert.port, revert.path, revert.file, kRevertListFile) ==
            1)
            return;
        Log(2,
            L"CKivoPatcherApp::PatchProcedure Warning (3) [revert list download failed] "
            L"host=%ls, "
            L"try=%d, reason=%ls",
            revert.ip.c_str(), attempt, LastDownloadError().c_str());
    }
}

std::uint32_t CKivoPatcherApp::WalkReverts(const RevertMap& reverts, std::uint32_t version, std::uint32_t crc,
                                           std::uint32_t serverVersion, std::uint32_t serverCrc)
{
    // A missing or unreadable table gives 0 for every target.
    CGDXFile table(&AppLogger());
    table.Open(L"Config/VersionTable.GDX");

    std::uint32_t target = table.GetRevertTarget(version);
    (void)table.GetSecondValue(version);
    // Each revert entry is taken at most once, so the walk ends even when the entries form a loop;
    // when no entry leads on, the walk ends with what it found.
    std::set<String> used;
    while (!(version == serverVersion && crc == serverCrc))
    {
        const RevertItem* step = NextRevert(reverts, used, version, crc, target);
        if (step != nullptr)
        {
            const String& name = step->first;
            m_revertPlan.push_back(RevertStep(name));
            used.insert(name);
            version = static_cast<std::uint32_t>(step->second.to);
            crc = step->second.vcrct;
            target = table.GetRevertTarget(version);
        }
        const String package = ReadPackageName(static_cast<std::int32_t>(version), kSummaryFile);
        const std::uint32_t lineCrc =
            ParseHex(GetProfileString(package, L"vcrc", L"00000000", 10, kFileListFile));
        if (lineCrc == crc)
            break;
        if (step == nullptr)
        {
            Log(2,
                L"CKivoPatcherApp::PatchProcedure Warning (4) [no revert entry leads on] version=%u, "
                L"vcrc=%08X",
                version, crc);
            break;
        }
    }
    table.Close();
    return version;
}

void CKivoPatcherApp::RepaintPlanTexts()
{
    if (IDialogHooks* dialog = MainDialog())
    {
        dialog->RedrawServerVersion();
        dialog->RedrawProgressTexts();
    }
}

Vollum::Vector<String> CKivoPatcherApp::ServerDownloadLocations(int serverId) const
{
    std::lock_guard lock(m_modelMutex);
    if (!m_configureServerList)
        return {};
    const ServerEntry* server = m_configureServerList->Find(serverId);
    if (server == nullptr)
        return {};
    return server->downloads;
}
