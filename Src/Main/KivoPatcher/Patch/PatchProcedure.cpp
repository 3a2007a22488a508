// The patch procedure: fetches the chosen server's plan files, compares the installation with what the
// server offers and leaves a revert plan and a forward plan behind. It changes no game file.
#include "Common/GDXFile.h"
#include "KivoPatcher/App/KivoPatcherApp.h"
#include "KivoPatcher/App/RandomGenerator.h"
#include "KivoPatcher/Dialog/ControlIds.h"
#include "KivoPatcher/Dialog/DialogView.h"
#include "KivoPatcher/Directory/ConfigureServerList.h"
#include "KivoPatcher/Patch/PatchDownload.h"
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
    return type == kLocationHttp || type == kLocationFtp;
}

} // namespace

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
    BuildPlanFileLocations(serverId);
    m_planLocationAttempts.store(0);
    m_planLocationStart.store(-1);

    const bool debugUi = m_configureApp.DebugUi() != 0;
    bool fetched = debugUi;
    while (!fetched)
    {
        std::int32_t i = NextLocationIndex();
        if (i < 0)
            break;
        m_planLocationAttempts.fetch_add(1);
        const DownloadLocation& summary = m_summaryLocations[static_cast<std::size_t>(i)];
        if (!IsKnownType(summary.type))
        {
            Log(2, L"CKivoPatcherApp::PatchProcedure Warning (1) [unknown transfer kind] host=%ls, type=%d",
                summary.ip.c_str(), summary.type);
            continue;
        }
        for (int attempt = 1; attempt <= kPlanFileTries && !fetched; ++attempt)
        {
            if (attempt > 1)
                Seams().SleepMs(kPlanFileRetryPauseMs);
            fetched = FetchSummaryAndFileList(summary, m_fileListLocations[static_cast<std::size_t>(i)]);
            if (!fetched)
                Log(2,
                    L"CKivoPatcherApp::PatchProcedure Warning (2) [plan file download failed] "
                    L"host=%ls, try=%d, reason=%ls",
                    summary.ip.c_str(), attempt, LastDownloadError().c_str());
        }
    }

    SetUiState(UiState::Ready);
    if (dialog != nullptr)
        dialog->SetButtonState(ControlId::kPatchStart, ImageState::Auto);

    if (!fetched)
    {
        ShowMessage(Text("MSG_SERVERLIST_LOAD_FAILED"));
        return 0;
    }

    auto repaint = [this]
    {
        if (IDialogHooks* d = MainDialog())
        {
            d->RedrawServerVersion();
            d->RedrawProgressTexts();
        }
    };

    LoadSummary();
    repaint();

    const std::uint32_t patcherVersion = m_configureApp.PatcherVersion();
    const std::uint32_t versionCrc = m_configureApp.VersionCRC();
    const std::uint32_t serverVersion = m_serverVersion.load();
    const std::uint32_t serverCrc = m_serverVersionCRC.load();

    // Up to date.
    if ((versionCrc == serverCrc || versionCrc == 0) && patcherVersion == serverVersion)
    {
        LoadFileList(m_localVersion.load(), serverVersion);
        BuildPlanFileLocations(serverId);
        repaint();
        return 1;
    }

    // The version CRC the server expects at the installed version: "vcrc" of its forward package, or
    // "version" where "vcrc" is missing or empty.
    std::uint32_t expectedCrc = 0;
    {
        String package = ReadPackageName(static_cast<std::int32_t>(m_localVersion.load()), kSummaryFile);
        String text = GetProfileString(package, L"version", String(), 100, kFileListFile);
        if (HasHexNumber(text))
            expectedCrc = ParseHex(text);
        text = GetProfileString(package, L"vcrc", String(), 100, kFileListFile);
        if (HasHexNumber(text))
            expectedCrc = ParseHex(text);
    }

    // Forward only.
    if ((versionCrc == expectedCrc || versionCrc == 0) && patcherVersion <= serverVersion)
    {
        LoadFileList(m_localVersion.load(), serverVersion);
        BuildPlanFileLocations(serverId);
        repaint();
        return 1;
    }

    // Revert first: fetch the revert list from one address.
    m_planLocationAttempts.store(0);
    m_planLocationStart.store(-1);
    if (!debugUi)
    {
        std::int32_t i = NextLocationIndex();
        if (i >= 0)
        {
            m_planLocationAttempts.fetch_add(1);
            const DownloadLocation& summary = m_summaryLocations[static_cast<std::size_t>(i)];
            const DownloadLocation& revert = m_revertListLocations[static_cast<std::size_t>(i)];
            bool done = false;
            for (int attempt = 1; attempt <= kPlanFileTries && !done && IsKnownType(summary.type); ++attempt)
            {
                if (attempt > 1)
                    Seams().SleepMs(kPlanFileRetryPauseMs);
                DeleteFile(kRevertListFile);
                done = DownloadByType(summary.type, revert.ip, revert.port, revert.path, revert.file,
                                      kRevertListFile) == 1;
                if (!done)
                    Log(2,
                        L"CKivoPatcherApp::PatchProcedure Warning (3) [revert list download failed] "
                        L"host=%ls, "
                        L"try=%d, reason=%ls",
                        revert.ip.c_str(), attempt, LastDownloadError().c_str());
            }
        }
    }

    RevertMap reverts = LoadRevertList();
    // A missing or unreadable table gives 0 for every target.
    auto table = std::make_unique<CGDXFile>(&AppLogger());
    table->Open(L"Config/VersionTable.GDX");

    std::uint32_t y = patcherVersion;
    std::uint32_t c = versionCrc;
    std::uint32_t t = table->GetRevertTarget(y);
    (void)table->GetSecondValue(y);
    // Each revert entry is taken at most once, so the walk ends even when the entries form a loop;
    // when no entry leads on, the walk ends with what it found.
    std::set<String> used;
    while (!(y == serverVersion && c == serverCrc))
    {
        bool found = false;
        for (const auto& [name, entry] : reverts)
        {
            if (used.count(name) == 0 && static_cast<std::uint32_t>(entry.from) == y && entry.vcrcf == c &&
                static_cast<std::uint32_t>(entry.to) == t)
            {
                PatchFileEntry step;
                step.crc = ReadHexValue(name, L"crc", 10, kRevertListFile);
                step.size = GetProfileInt(name, L"size", 0, kRevertListFile);
                step.number = GetProfileInt(name, L"from", 0, kRevertListFile);
                step.name = name;
                step.vcrc = 0;
                m_revertPlan.push_back(std::move(step));
                used.insert(name);
                y = static_cast<std::uint32_t>(entry.to);
                c = entry.vcrct;
                t = table->GetRevertTarget(y);
                found = true;
                break;
            }
        }
        String package = ReadPackageName(static_cast<std::int32_t>(y), kSummaryFile);
        std::uint32_t lineCrc = ParseHex(GetProfileString(package, L"vcrc", L"00000000", 10, kFileListFile));
        if (lineCrc == c)
            break;
        if (!found)
        {
            Log(2,
                L"CKivoPatcherApp::PatchProcedure Warning (4) [no revert entry leads on] version=%u, "
                L"vcrc=%08X",
                y, c);
            break;
        }
    }
    LoadFileList(y, serverVersion);
    table->Close();
    table.reset();
    repaint();
    return 1;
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
