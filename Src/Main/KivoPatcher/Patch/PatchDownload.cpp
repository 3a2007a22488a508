// The patch download: carries out the plan of the patch procedure, package by package, from sources
// drawn by priority, checks each package by size and CRC-32, installs it, and at the end starts the
// game or the restart program (or reports the failure).
#include "KivoPatcher/Patch/PatchDownload.h"

#include "KivoPatcher/App/KivoPatcherApp.h"
#include "KivoPatcher/Patch/PatchInstall.h"
#include "Vollum/Math/CRC.h"
#include "Vollum/Platform/FileSystem.h"
#include "Vollum/Platform/Profile.h"

#include <cwctype>
#include <fstream>
#include <string>
#include <vector>

using Vollum::String;
using namespace Vollum::Platform;

namespace
{

// The CRC-32 of a whole file; 0 when it cannot be read.
std::uint32_t FileCrc(const String& path)
{
    std::uint32_t crc = 0;
    return path.empty() ? 0 : Vollum::Math::ComputeFileCRC(path, crc);
}

// CRC-32 and SHA-256 (lower-case hex) of a whole file, read once; false when it cannot be read.
bool FileCrcAndSha256(const String& path, std::uint32_t& crc, std::string& sha256)
{
    crc = 0;
    sha256.clear();
    std::ifstream in(Vollum::ToUtf8(path), std::ios::binary);
    if (!in)
        return false;
    Trust::Sha256Stream digest;
    std::vector<char> buffer(1 << 20);
    while (in)
    {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const auto got = static_cast<std::size_t>(in.gcount());
        crc = Vollum::Math::UpdateCRC(crc, buffer.data(), got);
        digest.Update(buffer.data(), got);
    }
    Trust::Sha256Digest value{};
    if (in.bad() || !digest.Final(value))
        return false;
    sha256 = Trust::ToHex(value);
    return true;
}

bool SameSha256(const std::string& actual, const String& expected)
{
    if (actual.size() != expected.size())
        return false;
    for (std::size_t i = 0; i < actual.size(); ++i)
        if (static_cast<wint_t>(static_cast<unsigned char>(actual[i])) !=
            std::towlower(static_cast<wint_t>(expected[i])))
            return false;
    return true;
}

String LocalPackagePath(const String& name)
{
    return L"patch/" + name;
}

void LogFetchFailure(CKivoPatcherApp& app, const PatchFileEntry& entry, const PatchSource& source,
                     const String& reason)
{
    app.Log(1,
            L"CKivoPatcherApp::PatchDownloadRun Error (2) [download failed] name=%ls, host=%ls, reason=%ls",
            entry.name.c_str(), source.sourceip.c_str(), reason.c_str());
}

// Brings the local file of an entry to its planned size and CRC from source S: a complete file is
// kept, a shorter one continued, a longer or damaged one deleted and fetched again. No transfer lets
// the file grow beyond its planned size. Every file a
// download leaves is checked; one that still does not match after a second download fails the entry
// (a damaged file is deleted, a short one kept for the next source to continue). True when the file
// matches the plan.
bool FetchCheckedPackage(CKivoPatcherApp& app, const PatchFileEntry& entry, const PatchSource& source,
                         const String& localPath)
{
    const std::uint32_t size = static_cast<std::uint32_t>(entry.size);
    // With a signed plan every package must match its signed SHA-256 as well.
    const bool signedPlan = app.m_trust.enabled;
    const String sha256 = signedPlan ? entry.sha256 : String();
    if (signedPlan && !IsSha256Text(sha256))
    {
        LogFetchFailure(app, entry, source, L"the signed plan gives no SHA-256 for the package");
        return false;
    }
    PackageCheck check = CheckPackage(localPath, size, entry.crc, nullptr, sha256);
    if (check.needDelete)
        DeleteFile(localPath);
    for (int attempt = 0; check.needDownload && attempt < 2; ++attempt)
    {
        StreamingCrc streamed(localPath, signedPlan);
        if (DownloadByType(source.protocol, source.sourceip, source.port, source.path, entry.name, localPath,
                           &streamed, size) != 1)
        {
            LogFetchFailure(app, entry, source, LastDownloadError());
            return false;
        }
        check = CheckPackage(localPath, size, entry.crc, &streamed, sha256);
        if (check.needDelete)
            DeleteFile(localPath);
        if (check.digestMismatch)
        {
            // Size and CRC-32 match, the content is not the signed one: this source fails at once.
            LogFetchFailure(app, entry, source, L"the package does not match its signed SHA-256");
            return false;
        }
    }
    if (check.needDownload)
        LogFetchFailure(app, entry, source, L"the package does not match its planned size and CRC");
    return check.needDownload == 0;
}

// Fetches and installs one planned entry from source S. 1 when the package was fetched (or was already
// complete) and handed to the installation; 0 when it could not be fetched.
int HandleEntry(CKivoPatcherApp& app, const PatchFileEntry& entry, const PatchSource& source)
{
    const String localPath = LocalPackagePath(entry.name);
    const std::uint32_t size = static_cast<std::uint32_t>(entry.size);
    app.SetLaunchState(LaunchState::Downloading);
    app.m_patchProgress.SetCurrent(entry.name, localPath);
    app.m_patchProgress.currentBytes.store(0);
    app.m_patchProgress.currentSize.store(size);

    bool fetched = false;
    if (!IsPlainFileName(entry.name))
    {
        // A name with a folder part could reach outside the patch folder: the entry fails like a
        // failed download.
        app.Log(1, L"CKivoPatcherApp::PatchDownloadRun Error (1) [package name refused] name=%ls, version=%i",
                entry.name.c_str(), entry.number);
    }
    else
    {
        fetched = FetchCheckedPackage(app, entry, source, localPath);
    }

    if (!fetched)
    {
        app.m_downloadFailed.store(1);
        app.m_restartNeeded.store(1);
        return 0;
    }
    app.SetLaunchState(LaunchState::Installing);
    std::int64_t onDisk = GetFileSize(localPath);
    if (app.DecompressPatchFile(entry) == 0)
        app.m_restartNeeded.store(1);
    app.m_patchProgress.doneBytes.fetch_add(onDisk > 0 ? static_cast<std::uint32_t>(onDisk) : 0);
    app.m_patchProgress.currentBytes.store(0);
    return 1;
}

bool IsPlanned(const CKivoPatcherApp& app, const String& name)
{
    for (const auto* plan : {&app.m_forwardPlan, &app.m_revertPlan})
        for (const PatchFileEntry& entry : *plan)
            if (entry.name == name)
                return true;
    return false;
}

// A run that ended between an install command and the deletions after it (killed, or the power went)
// leaves the package whose installation advanced the version, the command file in the installation
// folder and the updater in the current folder; killed while it wrote a settings file, it leaves that
// file's temporary. Before a run starts they go: every package of summary.txt below the installed
// version that the plan does not need, both helpers and the temporaries in "Config".
void RemoveLeftoversOfEarlierRuns(CKivoPatcherApp& app)
{
    const std::uint32_t installed = app.m_localVersion.load();
    for (const std::int32_t version : ReadPackageVersions(kSummaryFile))
    {
        if (static_cast<std::uint32_t>(version) >= installed)
            continue;
        const String name = ReadPackageName(version, kSummaryFile);
        if (IsPlainFileName(name) && !IsPlanned(app, name))
            DeleteFile(LocalPackagePath(name));
    }
    if (!app.m_installFolder.empty())
        DeleteFile(app.m_installFolder + L"/_instcmd.txt");
    DeleteUpdaterProgram(L".");
    RemoveStaleTemporaries(L"Config");
}

void RelabelLocalVersion(CKivoPatcherApp& app)
{
    app.SetLocalVersion(app.m_localVersion.load());
    if (IDialogHooks* dialog = app.MainDialog())
        dialog->RedrawLocalVersion();
}

} // namespace

PackageCheck CheckPackage(const String& localPath, std::uint32_t size, std::uint32_t crc,
                          const StreamingCrc* known, const String& sha256)
{
    PackageCheck check;
    const std::int64_t onDisk = GetFileSize(localPath);
    if (onDisk < 0)
        return check;
    if (static_cast<std::uint64_t>(onDisk) > size)
    {
        check.needDelete = 1;
        return check;
    }
    if (static_cast<std::uint64_t>(onDisk) < size)
        return check;
    const bool withSha256 = !sha256.empty();
    const bool knownWhole = known != nullptr && known->Valid() && known->Size() == onDisk &&
                            (!withSha256 || known->HasSha256());
    std::uint32_t actualCrc = 0;
    std::string actualSha256;
    if (knownWhole)
    {
        actualCrc = known->Crc();
        if (withSha256)
            actualSha256 = known->Sha256();
    }
    else if (withSha256)
        FileCrcAndSha256(localPath, actualCrc, actualSha256);
    else
        actualCrc = FileCrc(localPath);
    if (actualCrc != crc)
    {
        check.needDelete = 1;
        return check;
    }
    if (withSha256 && !SameSha256(actualSha256, sha256))
    {
        check.needDelete = 1;
        check.digestMismatch = 1;
        return check;
    }
    check.needDownload = 0;
    return check;
}

bool IsSha256Text(const String& text)
{
    if (text.size() != 64)
        return false;
    for (const wchar_t c : text)
        if (!std::iswxdigit(static_cast<wint_t>(c)))
            return false;
    return true;
}

int DownloadByType(std::int32_t type, const String& host, std::int32_t port, const String& folder,
                   const String& file, const String& localPath, DownloadObserver* observer,
                   std::int64_t maxSize)
{
    if (type == kLocationHttp)
        return DownloadByHttp(host, port, L"", L"", folder, file, localPath, observer, maxSize);
    if (type == kLocationFtp)
        return DownloadByFtp(host, port, kFtpUser, kFtpPassword, folder, file, localPath, observer, maxSize);
    if (type == kLocationHttps)
        return DownloadByHttps(host, port, folder, file, localPath, observer, maxSize);
    return 0;
}

void StreamingCrc::OnStart(std::int64_t offset)
{
    m_crc = 0;
    m_size = 0;
    m_valid = true;
    if (m_withSha256)
    {
        m_sha256.Start();
        m_sha256Text.clear();
        m_sha256Done = false;
    }
    if (offset > 0)
    {
        // The bytes already on disk, read once; the file holds exactly them at this point.
        if (m_withSha256)
        {
            std::ifstream in(Vollum::ToUtf8(m_localPath), std::ios::binary);
            std::vector<char> buffer(1 << 20);
            std::int64_t read = 0;
            while (in)
            {
                in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
                const auto got = static_cast<std::size_t>(in.gcount());
                m_crc = Vollum::Math::UpdateCRC(m_crc, buffer.data(), got);
                m_sha256.Update(buffer.data(), got);
                read += static_cast<std::int64_t>(got);
            }
            m_valid = !in.bad() && read == offset;
        }
        else
        {
            m_crc = FileCrc(m_localPath);
            m_valid = GetFileSize(m_localPath) == offset;
        }
        m_size = offset;
    }
}

void StreamingCrc::OnData(const void* data, std::size_t size)
{
    m_crc = Vollum::Math::UpdateCRC(m_crc, data, size);
    if (m_withSha256)
        m_sha256.Update(data, size);
    m_size += static_cast<std::int64_t>(size);
}

std::string StreamingCrc::Sha256() const
{
    if (!m_withSha256)
        return std::string();
    if (!m_sha256Done)
    {
        Trust::Sha256Digest digest{};
        m_sha256Text = m_sha256.Final(digest) ? Trust::ToHex(digest) : std::string();
        m_sha256Done = true;
    }
    return m_sha256Text;
}

int CKivoPatcherApp::PatchDownloadRun()
{
    RemoveLeftoversOfEarlierRuns(*this);
    if (m_revertPlan.empty() && m_forwardPlan.empty())
        return 1;

    std::uint32_t total = 0;
    for (const PatchFileEntry& entry : m_revertPlan)
        total += static_cast<std::uint32_t>(entry.size);
    for (const PatchFileEntry& entry : m_forwardPlan)
        total += static_cast<std::uint32_t>(entry.size);
    m_patchProgress.totalBytes.store(total);

    int result = 0;
    if (!m_patchFileSelectionList)
    {
        // The summary listed no source at all: nothing can deliver.
        Log(1, L"CKivoPatcherApp::PatchDownloadRun Error (3) [no patch source] count=0");
        SetLaunchState(LaunchState::Idle);
        return 0;
    }
    m_patchFileSelectionList->Reset();

    for (;;)
    {
        std::int32_t position = m_patchFileSelectionList->Peek();
        if (position < 0)
            break;
        if (static_cast<std::size_t>(position) >= m_patchSources.size())
            continue;
        const PatchSource source = m_patchSources[static_cast<std::size_t>(position)];
        if (source.protocol != kLocationHttp && source.protocol != kLocationFtp &&
            source.protocol != kLocationHttps)
            continue;
        int sourceResult = 1;

        bool revertStopped = false;
        for (const PatchFileEntry& entry : m_revertPlan)
        {
            if (static_cast<std::uint32_t>(entry.number) == m_localVersion.load())
            {
                if (HandleEntry(*this, entry, source) == 0)
                    sourceResult = 0;
            }
            RelabelLocalVersion(*this);
            if (m_restartNeeded.load())
            {
                revertStopped = true;
                break;
            }
        }
        // A revert package that brought a new patcher (or failed) ends the walk as a forward package
        // does: no forward package follows, and the run ends with this source's result.
        for (std::size_t i = 0; !revertStopped && i < m_forwardPlan.size(); ++i)
        {
            const PatchFileEntry& entry = m_forwardPlan[i];
            const std::uint32_t versionCrc = m_configureApp.VersionCRC();
            if (static_cast<std::uint32_t>(entry.number) == m_localVersion.load() &&
                (entry.vcrc == versionCrc || versionCrc == 0))
            {
                if (HandleEntry(*this, entry, source) == 0)
                    sourceResult = 0;
            }
            RelabelLocalVersion(*this);
            if (m_restartNeeded.load())
                break;
        }

        m_moveFailures.clear();
        if (sourceResult == 1)
        {
            result = 1;
            break;
        }
    }
    SetLaunchState(LaunchState::Idle);
    return result;
}

void CKivoPatcherApp::PatchAndLaunch()
{
    if (m_planNotTrusted.load())
    {
        // The refused plan was never loaded: nothing to download, install or start.
        ShowMessage(NotTrustedText());
        if (IDialogHooks* dialog = MainDialog())
            dialog->SetReady();
        return;
    }
    int result = PatchDownloadRun();
    if (result == 1 && m_downloadFailed.load() == 0)
    {
        if (m_restartNeeded.load())
        {
            RunProgram(GetStartPatcher());
        }
        else
        {
            SaveClientSettings();
            RunProgram(GetStartGame());
        }
        return;
    }
    ShowMessage(Text("MSG_DOWNLOAD_FILE_ERR"));
    if (IDialogHooks* dialog = MainDialog())
        dialog->SetReady();
    m_downloadFailed.store(0);
    m_restartNeeded.store(0);
}
