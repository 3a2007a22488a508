/*
 * Builds the application object and runs its start-up. Construction reads the logger, texts,
 * settings, trust keys, rate cap, layout and page capacities. InitInstance then starts the
 * library, resets state, reads the general settings and trackers, and moves the files left in the
 * trash folder into the installation folder. Only a move with no failure and nothing held back
 * reaches the dialog runner: a held-back file starts the patcher program instead, and failures end
 * in a message. Alongside are the version label rule, the log formatter, the client settings
 * written before the game starts and the tracker rotation.
 */
#include "KivoPatcher/App/KivoPatcherApp.h"

#include "KivoPatcher/Directory/ConfigureServerList.h"
#include "KivoPatcher/Directory/ConfigureZoneList.h"
#include "KivoPatcher/Net/Download.h"
#include "KivoPatcher/Net/TransferText.h"
#include "KivoPatcher/Settings/LocalizationTable.h"

#include "Vollum/Diagnostics/Config.h"
#include "Vollum/Diagnostics/Logger.h"
#include "Vollum/Platform/FileSystem.h"
#include "Vollum/Platform/InstanceLock.h"
#include "Vollum/Platform/Process.h"
#include "Vollum/Platform/Profile.h"
#include "Vollum/System/Vollum.h"
#include "Vollum/Utility/ObjectManager.h"

#include <cassert>
#include <cstdarg>
#include <cwchar>
#include <vector>

namespace
{
using Vollum::String;

constexpr const wchar_t* kTrackerSection = L"TRACKERIP";
// A tracker count above this is taken as damaged: only this many entries are read.
constexpr int kMaxTrackers = 1024;

} // namespace

// --- PatchProgress ---------------------------------------------------------------------------------

String PatchProgress::CurrentName() const
{
    std::lock_guard lock(m_mutex);
    return m_currentName;
}

String PatchProgress::CurrentPath() const
{
    std::lock_guard lock(m_mutex);
    return m_currentPath;
}

void PatchProgress::SetCurrent(const String& name, const String& path)
{
    std::lock_guard lock(m_mutex);
    m_currentName = name;
    m_currentPath = path;
}

// The numbers are cleared one store at a time, so a reader between the stores can see a mix of old
// and new values.
void PatchProgress::Clear()
{
    totalBytes = 0;
    doneBytes = 0;
    currentSize = 0;
    currentBytes = 0;
    SetCurrent(String(), String());
}

// --- Version label ---------------------------------------------------------------------------------

String FormatVersionLabel(std::uint32_t version, const std::map<std::int32_t, String>& majors,
                          const std::map<std::int32_t, String>& suffixes)
{
    // For each map this keeps the entry with the largest key above zero and at most version, read
    // unsigned. A negative key casts to a huge value and is never taken, and key 0 never beats the
    // starting 0.
    auto pick = [version](const std::map<std::int32_t, String>& names, String& text, std::uint32_t& number)
    {
        text.clear();
        number = 0;
        for (const auto& [n, name] : names)
        {
            const auto un = static_cast<std::uint32_t>(n);
            if (un <= version && un > number)
            {
                number = un;
                text = name;
            }
        }
    };
    String major, suffix;
    std::uint32_t majorNumber = 0, suffixNumber = 0;
    pick(majors, major, majorNumber);
    pick(suffixes, suffix, suffixNumber);
    // Example: majors {100: "2"} and version 105 give "2.6" (105 - 100 + 1). With no major the
    // number is version + 1, so 105 gives ".106".
    return Vollum::Format(L"%ls.%i%ls", major.c_str(), static_cast<int>(version - majorNumber + 1),
                          suffix.c_str());
}

// --- Construction ----------------------------------------------------------------------------------

CKivoPatcherApp::CKivoPatcherApp() : CKivoPatcherApp(Options{}) {}

CKivoPatcherApp::CKivoPatcherApp(const Options& options)
    : m_allowMissingVersion(options.allowMissingVersion), m_executablePath(options.executablePath),
      m_seams(options.seams)
{
    // The defaults are put in before Construct, so every later call through m_seams has an object.
    if (m_seams == nullptr)
        m_seams = &DefaultAppSeams::Instance();
    if (m_executablePath.empty())
        m_executablePath = Vollum::Platform::GetExecutablePath();
    Construct();
}

void CKivoPatcherApp::Construct()
{
    m_logger = std::make_unique<Vollum::Diagnostics::Logger>(L"KivoPatcher");
    m_logger->Open(Vollum::Diagnostics::Config(kPatchCfgIni));
    // The library's object manager logs through this logger, and the destructor unsets it before
    // the logger is destroyed.
    Vollum::Simulation::ObjectManager::SetLogger(m_logger.get());

    m_localization.Load(L"res/localization.csv");

    auto sink = [this](int level, const String& line) { Log(level, L"%ls", line.c_str()); };
    m_configureApp.SetLogSink(sink);
    // The settings must be loaded before the stall limit and the rate cap are read from them.
    m_configureApp.LoadConfigure();
    SetTransferStallLimit(m_configureApp.TransferStallSeconds());
    m_trust = ReadTrustSettings(kPatchCfgIni);
    SetTransferCaFile(m_trust.caFile);
    // A missing key logs at level 2. Keys that could not be used log at level 1, with the count of
    // keys still used.
    if (!m_trust.enabled)
        Log(2,
            L"CKivoPatcherApp Warning [packages are not signed] no [Trust] PublicKey in %ls: patch plans "
            L"and packages are not verified",
            kPatchCfgIni);
    else if (m_trust.malformedKeys > 0)
        Log(1,
            L"CKivoPatcherApp Error [Trust PublicKey] %d item(s) are not a base64 Ed25519 key; %d key(s) "
            L"used",
            m_trust.malformedKeys, static_cast<int>(m_trust.keys.size()));
    // A cap that cannot be read leaves the downloads uncapped.
    std::int64_t rateCap = 0;
    ParseTransferRate(Vollum::ToUtf8(m_configureApp.MaxDownloadRate()), rateCap);
    SetDownloadRateLimit(rateCap);

    m_configure.SetLogSink(sink);
    if (!m_configure.LoadConfigure(L"res/patcherui.ini"))
        Log(1, L"CKivoPatcherApp::CKivoPatcherApp() Err [Configure LoadConfigure failed]");

    // Grid 1 carries the ranked list, grid 2 the zone page, grid 3 the server page.
    m_rankedCapacity = static_cast<std::uint32_t>(m_configure.Grid(1).Capacity());
    m_zonePageCapacity = static_cast<std::uint32_t>(m_configure.Grid(2).Capacity());
    m_serverPageCapacity = static_cast<std::uint32_t>(m_configure.Grid(3).Capacity());
}

CKivoPatcherApp::~CKivoPatcherApp()
{
    // InitInstance clears m_libraryStarted after its own Shutdown, so the library is shut down at
    // most once.
    if (m_libraryStarted)
        Vollum::Shutdown();
    Vollum::Simulation::ObjectManager::SetLogger(nullptr);
}

// --- Start-up --------------------------------------------------------------------------------------

int CKivoPatcherApp::InitInstance()
{
    // A start-up that fails by throwing (the library log cannot be opened, memory runs out) is not
    // caught: it ends in the crash reporter, which writes its report.
    if (!Vollum::Startup())
        return 0;
    // This is set right after Startup, so every later early return still leaves the shutdown to
    // the destructor.
    m_libraryStarted = true;

    ResetState();
    if (!LoadGeneralConfig())
        return 0;
    MakeFolders();
    if (!LoadTrackerConfig())
        Log(1, L"KivoPatcher::Init Error (1) [Tracker not found.  Default is used instead.]");

    m_moveFailures.clear();
    int kept = 0;
    // The files below patch/trash are moved into the installation folder. moved is 1 only when
    // every file to move was moved, and kept is set when a file was held back.
    const int moved = MoveTree(m_trashFolder, m_installFolder, String(), kept);
    if (moved)
    {
        // When a file was held back, the start-patcher program is run and this instance returns
        // without showing the dialog.
        if (kept)
        {
            RunProgram(GetStartPatcher());
            m_moveFailures.clear();
            return 0;
        }
        // With everything moved, the trash folder is removed and the dialog opens on the news
        // page, taking commands. The runner returns once the dialog has closed.
        DeleteFolder(m_trashFolder);
        SetCurrentPage(DialogPage::News);
        SetUiState(UiState::Ready);
        if (m_dialogRunner)
            m_dialogRunner(*this);
        // Once the runner returns the dialog pointer is cleared, so later messages go through the
        // seams. The flag reset keeps the destructor from shutting the library down a second time.
        SetMainDialog(nullptr);
        Vollum::Shutdown();
        m_libraryStarted = false;
        m_moveFailures.clear();
        return 0;
    }

    // A failed move builds one message: one line per failed file from "MSG_FILEMOVE_ERR", with
    // source and target filled in, then the texts of the two advice keys.
    String message;
    const String moveFormat = Text("MSG_FILEMOVE_ERR");
    for (const MoveFailure& failure : m_moveFailures)
    {
        Log(1, L"CKivoPatcherApp::InitInstance (1) [cannot move file from %ls to %ls]",
            failure.source.c_str(), failure.targetFolder.c_str());
        message += FillTextFormat(moveFormat, {&failure.source, &failure.targetFolder});
        message += L"\n";
    }
    message += Text("MSG_CHECK_OPENAPP_PROCESS");
    message += L"\n";
    message += Text("MSG_ASK_RESTART_SYS");
    message += L"\n";
    ShowMessage(message);
    m_moveFailures.clear();
    return 0;
}

void CKivoPatcherApp::ResetState()
{
    // Every selection goes back to -1 (none), and the server label shows "--" until a server
    // version is known.
    m_rememberedServer = -1;
    m_rememberedZone = -1;
    m_selectedServer = -1;
    SetLocalVersionLabel(String());
    SetServerVersionLabel(L"--");
    SetLocalVersion(0);
    m_restartNeeded = 0;
    m_downloadFailed = 0;
    {
        std::lock_guard lock(m_modelMutex);
        // The selected zone belongs to the model hand-over, so it is reset under the model lock.
        m_selectedZone.reset();
    }
    SetLaunchState(LaunchState::Idle);
    m_patchFileSelectionList.reset();
    m_directoryReady = 0;
    m_trackerList.clear();
}

// The one place m_uiState changes. Nothing leads back to None once start-up has left it.
void CKivoPatcherApp::SetUiState(UiState state)
{
    // Only Ready through Repairing may be stored; the assert checks this in debug builds only.
    assert(state >= UiState::Ready && state <= UiState::Repairing);
    m_uiState.store(state);
}

// The one place m_launchState changes.
void CKivoPatcherApp::SetLaunchState(LaunchState state)
{
    assert(state >= LaunchState::Requested && state <= LaunchState::Idle);
    m_launchState.store(state);
}

// The one place m_currentPage changes.
void CKivoPatcherApp::SetCurrentPage(DialogPage page)
{
    assert(page >= DialogPage::News && page <= DialogPage::Patch);
    m_currentPage.store(page);
}

int CKivoPatcherApp::LoadGeneralConfig()
{
    SetupFolders();
    // A zero patcherversion passes only when the options allow a missing version, and the local
    // version is then 0.
    if (m_configureApp.HasPatcherVersion() || m_allowMissingVersion)
    {
        SetLocalVersion(m_configureApp.PatcherVersion());
        SetStartGame(m_configureApp.StartGame());
        SetStartPatcher(m_configureApp.StartPatcher());
        SetStartRestart(m_configureApp.StartRestart());
        return 1;
    }
    Log(1, L"KivoPatcher::LoadGeneralConfig Error (1) [patchcfg.ini, APP[patcherversion] reading error]");
    ShowMessage(Text("MSG_CONFIGURATION_ERR"));
    return 0;
}

void CKivoPatcherApp::SetupFolders()
{
    // The installation folder is everything before the last slash. An executable directly under
    // the root, such as "/patcher", gives "/". base is then empty, so the subfolders become
    // "/patch" and "/patch/trash" rather than "//patch".
    const std::size_t slash = m_executablePath.find_last_of(L'/');
    m_installFolder = slash == String::npos ? String() : String(m_executablePath.substr(0, slash));
    if (m_installFolder.empty() && slash != String::npos)
        m_installFolder = L"/";
    const String base = m_installFolder == L"/" ? String() : m_installFolder;
    m_trashFolder = Vollum::Format(L"%ls/%ls", base.c_str(), L"patch/trash");
    m_patchFolder = Vollum::Format(L"%ls/%ls", base.c_str(), L"patch");
}

void CKivoPatcherApp::MakeFolders()
{
    Vollum::Platform::CreateFolder(m_patchFolder);
    Vollum::Platform::CreateFolder(m_trashFolder);
}

void CKivoPatcherApp::DeleteFolder(const String& folder)
{
    if (!folder.empty())
        Vollum::Platform::DeleteTree(folder);
}

String CKivoPatcherApp::MakeLabel(std::uint32_t version) const
{
    // The label is built while the names are held under their lock, so a concurrent
    // SetVersionNames cannot swap them in the middle of the build.
    return m_versionNames.Read([version](const VersionNames& names)
                               { return FormatVersionLabel(version, names.majors, names.suffixes); });
}

void CKivoPatcherApp::SetLocalVersion(std::uint32_t version)
{
    m_localVersion = version;
    m_localVersionLabel.Set(MakeLabel(version));
}

void CKivoPatcherApp::SetServerVersion(std::uint32_t version)
{
    m_serverVersion = version;
    // Version 0 shows "--" instead of a label.
    m_serverVersionLabel.Set(version == 0 ? String(L"--") : MakeLabel(version));
}

int CKivoPatcherApp::ReloadLocalVersion()
{
    const int result = m_configureApp.ReadVersion();
    if (result)
        SetLocalVersion(m_configureApp.PatcherVersion());
    return result;
}

void CKivoPatcherApp::SetVersionNames(std::map<std::int32_t, String> majors,
                                      std::map<std::int32_t, String> suffixes)
{
    m_versionNames.Set({std::move(majors), std::move(suffixes)});
    // Setting both versions again rebuilds their labels from the new names; the version numbers
    // stay the same.
    SetLocalVersion(m_localVersion);
    SetServerVersion(m_serverVersion);
}

String CKivoPatcherApp::ExecutableFileName() const
{
    const std::size_t slash = m_executablePath.find_last_of(L'/');
    return slash == String::npos ? m_executablePath : String(m_executablePath.substr(slash + 1));
}

String CKivoPatcherApp::ApplicationName() const
{
    String name = ExecutableFileName();
    // The cut is case-sensitive and applies only to names longer than four characters, so "X.EXE"
    // and a bare ".exe" keep their ending.
    if (name.size() > 4 && name.compare(name.size() - 4, 4, L".exe") == 0)
        name.erase(name.size() - 4);
    return name;
}

// --- Texts, messages, log ----------------------------------------------------------------------------

String CKivoPatcherApp::Text(const char* key) const
{
    // A null key answers an empty text without consulting the table.
    return key == nullptr ? String() : m_localization.Lookup(std::string_view(key));
}

void CKivoPatcherApp::ShowMessage(const String& text)
{
    ShowMessage(Text("ERR_GENERAL"), text);
}

void CKivoPatcherApp::ShowMessage(const String& caption, const String& text)
{
    // While a dialog is registered it owns the box; otherwise, as during start-up, the seams show
    // it.
    if (IDialogHooks* dialog = MainDialog())
        dialog->MessageBox(caption, text);
    else
        m_seams->MessageBox(caption, text);
}

int CKivoPatcherApp::LogLevel() const
{
    return m_logger ? m_logger->level : 0;
}

void CKivoPatcherApp::Log(int level, const wchar_t* format, ...)
{
    // Levels above the logger's level are dropped before any formatting is done.
    if (!m_logger || level > m_logger->level)
        return;
    // vswprintf answers a negative count when the text does not fit. The buffer then grows
    // fourfold from 1024 (1024, 4096, 16384, 65536, 262144, 1048576) until the text fits or the
    // buffer reaches 1 Mi characters. Each attempt restarts the argument list, because a used
    // va_list cannot be read again.
    std::vector<wchar_t> buffer(1024);
    for (;;)
    {
        va_list arguments;
        va_start(arguments, format);
        const int written = std::vswprintf(buffer.data(), buffer.size(), format, arguments);
        va_end(arguments);
        if (written >= 0 || buffer.size() >= (1u << 20))
            break;
        buffer.assign(buffer.size() * 4, L'\0');
    }
    // A terminator is forced in case the last attempt failed without writing one.
    buffer.back() = L'\0';
    // The text is passed through "%ls" so that a percent sign in it is not read as a format a
    // second time.
    m_logger->Log(level, L"%ls", buffer.data());
}

// --- Settings written on the way to the game ---------------------------------------------------------

bool CKivoPatcherApp::FindClientServerChoice(ClientServerChoice& choice) const
{
    // The id is read before the lock is taken. The server and zone are copied under the model
    // lock, so the hand-over cannot replace the lists during the read.
    const int id = m_selectedServer;
    std::lock_guard lock(m_modelMutex);
    if (id == -1 || !m_configureServerList)
        return false;
    const ServerEntry* server = m_configureServerList->Find(id);
    if (server == nullptr)
        return false;
    choice.id = server->id;
    choice.serverName = server->name;
    choice.zoneName = m_selectedZone ? m_selectedZone->name : String();
    choice.proxies = server->proxies;
    return true;
}

void CKivoPatcherApp::SaveClientSettings()
{
    ClientServerChoice choice;
    const bool found = FindClientServerChoice(choice);
    SaveClientSettings(found ? &choice : nullptr);
}

void CKivoPatcherApp::SaveClientSettings(const ClientServerChoice* choice)
{
    using Vollum::Platform::GetProfileInt;
    using Vollum::Platform::WriteProfileString;
    if (choice != nullptr)
        m_configureApp.SaveLastServer(choice->id, choice->serverName, choice->zoneName);

    // Proxies 1, 2, ... are cleared until the first whose ProxyPort reads 0, so no old proxy in
    // that run survives when the new list is shorter.
    for (int n = 1;; ++n)
    {
        if (GetProfileInt(L"Client", Vollum::Format(L"ProxyPort%d", n), 0, kIpConfigIni) == 0)
            break;
        WriteProfileString(L"Client", Vollum::Format(L"ProxyIP%d", n), L"0.0.0.0", kIpConfigIni);
        WriteProfileString(L"Client", Vollum::Format(L"proxyPort%d", n), L"0", kIpConfigIni);
    }

    if (choice == nullptr)
        return;
    int n = 1;
    for (const ProxyAddress& proxy : choice->proxies)
    {
        WriteProfileString(L"Client", Vollum::Format(L"ProxyIP%d", n),
                           Vollum::Format(L"%d.%d.%d.%d", proxy.a, proxy.b, proxy.c, proxy.d), kIpConfigIni);
        WriteProfileString(L"Client", Vollum::Format(L"proxyPort%d", n), Vollum::Format(L"%d", proxy.port),
                           kIpConfigIni);
        ++n;
    }
}

// --- Trackers ------------------------------------------------------------------------------------------

DownloadLocation CKivoPatcherApp::DefaultTracker()
{
    // The default tracker is used when patchsav.ini lists none, and by NextTracker when the list
    // is empty.
    DownloadLocation location;
    location.type = kLocationHttp;
    location.ip = Vollum::FromUtf8(KIVO_DEFAULT_TRACKER);
    location.port = 80;
    location.path = L"HlckSkcpff";
    location.file = L"trackerip.txt";
    return location;
}

int CKivoPatcherApp::LoadTrackerConfig()
{
    using Vollum::Platform::GetProfileInt;
    using Vollum::Platform::GetProfileString;
    // A missing key or a count of 0 or less means no list. A count above 1024 reads only the first
    // 1024 entries.
    int count = GetProfileInt(kTrackerSection, L"count", 0, kPatchSavIni);
    int result = 0;
    if (count > 0)
    {
        if (count > kMaxTrackers)
            count = kMaxTrackers;
        for (int i = 1; i <= count; ++i)
        {
            const String text = GetProfileString(kTrackerSection, Vollum::Format(L"server%i", i), String(),
                                                 CConfigureApp::kBufferSize, kPatchSavIni);
            // The entries are appended to the list that ResetState emptied.
            m_trackerList.push_back(ParseLocation(text));
        }
        result = 1;
    }
    else
    {
        m_trackerList.clear();
        m_trackerList.push_back(DefaultTracker());
    }
    // The level is checked once, so the per-tracker lines cost nothing below level 3.
    if (LogLevel() >= 3)
    {
        for (const DownloadLocation& record : m_trackerList)
            Log(3,
                L"CKivoPatcherApp::LoadTrackerConfig List (1) [webdata] type=%d ip=%ls port=%d path=%ls "
                L"file=%ls",
                record.type, record.ip.c_str(), record.port, record.path.c_str(), record.file.c_str());
    }
    return result;
}

DownloadLocation CKivoPatcherApp::NextTracker()
{
    if (m_trackerList.empty())
        return DefaultTracker();
    const auto n = static_cast<std::uint32_t>(m_trackerList.size());
    std::uint32_t index = 0;
    // The first draw of a cycle is random, seeded from the millisecond clock. Each later draw
    // takes the next index and wraps around; with 3 trackers and a first draw of 2, the order is
    // 2, 0, 1.
    if (m_triedTrackers.empty())
    {
        RandomGenerator generator;
        generator.Seed(m_seams->Milliseconds());
        index = generator.NextBelow(n);
    }
    else
        index = (m_triedTrackers.back() + 1) % n;
    m_triedTrackers.push_back(index);
    return m_trackerList[index];
}

// --- The shared start-up path ----------------------------------------------------------------------------

int RunKivoPatcher(CKivoPatcherApp& app, MainDialogRunner runDialog)
{
    // The runner must be set before InitInstance, which calls it only when the start-up move
    // succeeds completely.
    app.SetDialogRunner(std::move(runDialog));
    return app.InitInstance();
}
