/*
 * Loads the application's settings from three INI files through the platform profile calls, logs
 * each value read through an optional sink, and writes back the server the user last chose.
 * LoadConfigure is the single call that fills every field. It runs ReadVersion first, then the
 * LoadConfigure* helpers, which each read one key and log it, and finally reads three keys
 * directly. The helpers always return 1, and missing keys take the defaults given to the profile
 * calls. ReadVersion can also be run on its own to refresh just the two atomic version values.
 */
#include "KivoPatcher/Settings/ConfigureApp.h"

#include "Vollum/Platform/Profile.h"

namespace
{
// The one section name used for every key in all three files.
constexpr const wchar_t* kApp = L"APP";
} // namespace

void CConfigureApp::Log(int level, const Vollum::String& line) const
{
    // An empty std::function would throw if called, so a reader with no sink logs nothing.
    if (m_log)
        m_log(level, line);
}

int CConfigureApp::LoadConfigureInt(int& out, const Vollum::String& section, const Vollum::String& key,
                                    int defaultValue, const Vollum::String& file)
{
    // A key that is absent yields defaultValue; the result is logged at verbose level 4.
    out = Vollum::Platform::GetProfileInt(section, key, defaultValue, file);
    Log(4, Vollum::Format(L"CConfigureApp::LoadConfigureInt() Verbose [load] %ls=%d", key.c_str(), out));
    return 1;
}

int CConfigureApp::LoadConfigureString(Vollum::String& out, const Vollum::String& section,
                                       const Vollum::String& key, const Vollum::String& defaultValue,
                                       const Vollum::String& file)
{
    // The platform call is handed the 260-unit kBufferSize along with the default text.
    out = Vollum::Platform::GetProfileString(section, key, defaultValue, kBufferSize, file);
    Log(4, Vollum::Format(L"CConfigureApp::LoadConfigureString() Verbose [load] %ls=%ls", key.c_str(),
                          out.c_str()));
    return 1;
}

int CConfigureApp::LoadConfigureCRC(std::uint32_t& out, const Vollum::String& section,
                                    const Vollum::String& key, const Vollum::String& file)
{
    // The default text is eight hex zero digits, so an absent key is parsed from zeros.
    const Vollum::String text =
        Vollum::Platform::GetProfileString(section, key, L"00000000", kBufferSize, file);
    out = 0;
    out = Vollum::Platform::ParseHex(text);
    // Logged at level 3 (Info), one level above the other keys.
    Log(3, Vollum::Format(L"CConfigureApp::LoadConfigureCRC Info (1) [load] out=%X, family=%ls variable=%ls",
                          out, section.c_str(), key.c_str()));
    return 1;
}

int CConfigureApp::ReadVersion()
{
    int version = 0;
    LoadConfigureInt(version, kApp, L"patcherversion", 0, kPatchIni);
    std::uint32_t crc = 0;
    LoadConfigureCRC(crc, kApp, L"versioncrc", kPatchIni);
    // Both values are read into locals and only then stored into the atomics; the cast keeps the
    // int's bit pattern.
    m_patcherVersion = static_cast<std::uint32_t>(version);
    m_versionCRC = crc;
    // A version of 1024 returns 1; a version of 0 or an absent key returns 0.
    return version != 0 ? 1 : 0;
}

int CConfigureApp::LoadConfigure()
{
    // The result is not checked; LoadConfigure returns 1 either way.
    ReadVersion();
    // Remembered choices come from patchsav.ini and default to empty text.
    LoadConfigureString(m_lastServerName, kApp, L"lastservername", Vollum::String(), kPatchSavIni);
    LoadConfigureString(m_lastZoneName, kApp, L"lastzonename", Vollum::String(), kPatchSavIni);
    LoadConfigureString(m_lastModifiedDate, kApp, L"lastmodifieddate", Vollum::String(), kPatchSavIni);
    LoadConfigureString(m_startGame, kApp, L"startgame", Vollum::String(), kPatchCfgIni);
    LoadConfigureString(m_startPatcher, kApp, L"startpatcher", Vollum::String(), kPatchCfgIni);
    LoadConfigureString(m_startRestart, kApp, L"startrestart", Vollum::String(), kPatchCfgIni);
    LoadConfigureInt(m_debugUi, kApp, L"debug_ui", 0, kPatchCfgIni);
    LoadConfigureInt(m_debugExportBlock, kApp, L"debug_exportblock", 0, kPatchCfgIni);
    // Read without a log line of its own: the settings log keeps its lines.
    m_transferStallSeconds =
        Vollum::Platform::GetProfileInt(kApp, L"transfer_stall_seconds", 0, kPatchCfgIni);
    m_keptDirectoryCycles =
        Vollum::Platform::GetProfileInt(kApp, L"kept_directory_after_cycles", 3, kPatchCfgIni);
    // Out-of-range values fall back to 3: 0 or 5000 become 3, while 1 and 1000 are kept.
    if (m_keptDirectoryCycles < 1 || m_keptDirectoryCycles > 1000)
        m_keptDirectoryCycles = 3;
    // Kept as the raw text; nothing here parses it.
    m_maxDownloadRate =
        Vollum::Platform::GetProfileString(kApp, L"MaxDownloadRate", L"", kBufferSize, kPatchCfgIni);
    return 1;
}

int CConfigureApp::SaveLastServer(int serverId, const Vollum::String& serverName,
                                  const Vollum::String& zoneName)
{
    // Nothing is written unless all three values are present, so a partial choice never reaches
    // the file.
    if (serverId == 0 || serverName.empty() || zoneName.empty())
        return 0;
    Vollum::Platform::WriteProfileString(kApp, L"lastservername", Vollum::Format(L"%ls", serverName.c_str()),
                                         kPatchSavIni);
    Vollum::Platform::WriteProfileString(kApp, L"lastzonename", Vollum::Format(L"%ls", zoneName.c_str()),
                                         kPatchSavIni);
    // The id is stored as decimal text, after both names.
    Vollum::Platform::WriteProfileString(kApp, L"lastserverid", Vollum::Format(L"%d", serverId),
                                         kPatchSavIni);
    return 1;
}
