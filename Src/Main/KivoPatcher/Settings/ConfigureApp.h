#pragma once
// CConfigureApp: the application's settings, read once from "Config/patch.ini" (installed version and
// its checksum), "Config/patchcfg.ini" (programs to start, debug switches) and "Config/patchsav.ini"
// (the choice remembered from last time); and the writer of that remembered choice.
//
// Reading never fails: missing files, sections or keys give the defaults (0 or an empty text); every
// key read is logged at level 4 (the checksum at level 3). String values are cut to 259 characters.
// Filled on the user-interface thread before any worker runs; ReadVersion is re-run by the launch
// worker after each installed package, and only it writes the two version values afterwards (they are
// atomics, so the dialog may read them meanwhile).
#include "Vollum/System/String.h"

#include <atomic>
#include <cstdint>
#include <functional>

class CConfigureApp
{
public:
    // Receives each log line with its level. May be empty: nothing is logged.
    using LogSink = std::function<void(int level, const Vollum::String& line)>;

    static constexpr std::size_t kBufferSize = 260;

    void SetLogSink(LogSink sink) { m_log = std::move(sink); }

    // Reads every key in the fixed order: the version (ReadVersion), lastservername, lastzonename,
    // lastmodifieddate, startgame, startpatcher, startrestart, debug_ui, debug_exportblock. Returns 1.
    int LoadConfigure();
    // Reads patcherversion and versioncrc from "Config/patch.ini"; 1 when patcherversion is non-zero.
    int ReadVersion();
    // Remembers the chosen server in "Config/patchsav.ini". 0 (nothing written) when the id is 0 or a
    // name is empty; otherwise writes lastservername, lastzonename, lastserverid and returns 1.
    int SaveLastServer(int serverId, const Vollum::String& serverName, const Vollum::String& zoneName);

    int LoadConfigureInt(int& out, const Vollum::String& section, const Vollum::String& key, int defaultValue,
                         const Vollum::String& file);
    int LoadConfigureString(Vollum::String& out, const Vollum::String& section, const Vollum::String& key,
                            const Vollum::String& defaultValue, const Vollum::String& file);
    int LoadConfigureCRC(std::uint32_t& out, const Vollum::String& section, const Vollum::String& key,
                         const Vollum::String& file);

    // "Config/patch.ini"
    std::uint32_t PatcherVersion() const { return m_patcherVersion.load(); }
    std::uint32_t VersionCRC() const { return m_versionCRC.load(); }
    bool HasPatcherVersion() const { return m_patcherVersion.load() != 0; }
    // "Config/patchsav.ini"
    const Vollum::String& LastServerName() const { return m_lastServerName; }
    const Vollum::String& LastZoneName() const { return m_lastZoneName; }
    const Vollum::String& LastModifiedDate() const { return m_lastModifiedDate; }
    // "Config/patchcfg.ini"
    const Vollum::String& StartGame() const { return m_startGame; }
    const Vollum::String& StartPatcher() const { return m_startPatcher; }
    const Vollum::String& StartRestart() const { return m_startRestart; }
    int DebugUi() const { return m_debugUi; }
    int DebugExportBlock() const { return m_debugExportBlock; }
    // Seconds a transfer may stall before it fails ("transfer_stall_seconds"; 0 when not set).
    int TransferStallSeconds() const { return m_transferStallSeconds; }
    // The download cap as written ("MaxDownloadRate": bytes per second, k/M/G suffixes; empty when
    // not set). The application reads its value.
    const Vollum::String& MaxDownloadRate() const { return m_maxDownloadRate; }
    // Failed tracker cycles before the kept server directory is used ("kept_directory_after_cycles",
    // 1 to 1000; anything else: 3).
    int KeptDirectoryCycles() const { return m_keptDirectoryCycles; }

private:
    void Log(int level, const Vollum::String& line) const;

    std::atomic<std::uint32_t> m_patcherVersion{0};
    std::atomic<std::uint32_t> m_versionCRC{0};
    Vollum::String m_lastServerName;
    Vollum::String m_lastZoneName;
    Vollum::String m_lastModifiedDate;
    Vollum::String m_startGame;
    Vollum::String m_startPatcher;
    Vollum::String m_startRestart;
    int m_debugUi = 0;
    int m_debugExportBlock = 0;
    int m_transferStallSeconds = 0;
    Vollum::String m_maxDownloadRate;
    int m_keptDirectoryCycles = 3;
    LogSink m_log;
};

// The settings files, relative to the current folder.
inline constexpr const wchar_t* kPatchIni = L"Config/patch.ini";
inline constexpr const wchar_t* kPatchCfgIni = L"Config/patchcfg.ini";
inline constexpr const wchar_t* kPatchSavIni = L"Config/patchsav.ini";
inline constexpr const wchar_t* kIpConfigIni = L"Config/ipconfig.ini";
