#pragma once
// The loopback servers of scripts/test-servers as the integration tests see them: where to put files
// so that the HTTP and FTP servers serve them, the servers' logs, and a check that both answer
// (starting them through the script once when they do not). A test that needs them fails with a
// clear message when they cannot be reached.
#include "KivoPatcher/Net/Download.h"
#include "Support/TempFolder.h"
#include "Vollum/System/String.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

namespace Loopback
{
inline const wchar_t kHttpHost[] = L"127.0.0.2";
inline const wchar_t kHttp2Host[] = L"127.0.0.4";
inline const wchar_t kFtpHost[] = L"127.0.0.3";
// The FTP server's account is the one every FTP location of the program uses.
using ::kFtpPassword;
using ::kFtpUser;
// scripts/fault-server: "<scheme>://127.0.0.5/<mode>/<folder>/<file>" serves FaultRoot()/<folder>/<file>
// with the fault the mode names.
inline const wchar_t kFaultHost[] = L"127.0.0.5";
// Nothing listens here.
inline const wchar_t kDeadHost[] = L"127.0.0.9";
// The HTTPS nginx (document root: the HTTP server's, Root() / "http"): a certificate for its own
// address, and one for another host; both from the test CA of TestCaFile().
inline const wchar_t kHttpsHost[] = L"127.0.0.6";
inline const wchar_t kHttpsWrongHost[] = L"127.0.0.7";

inline std::filesystem::path Root()
{
    const char* root = std::getenv("KIVO_SERVER_ROOT");
    return root && *root ? std::filesystem::path(root) : std::filesystem::path("/tmp/kivo-servers");
}

using KivoTest::ReadFile;
using KivoTest::UniqueName;
using KivoTest::WriteFile;

inline std::string RandomBytes(std::size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random());
    return bytes;
}

// Waits up to 5 s for a line of the log that holds every one of the texts; the servers write their
// log lines when a request has ended, which may be a moment after the client is done.
inline bool LogHasLine(const std::filesystem::path& log, std::initializer_list<std::string_view> texts)
{
    for (int round = 0; round < 50; ++round)
    {
        std::istringstream lines(ReadFile(log));
        for (std::string line; std::getline(lines, line);)
        {
            bool all = true;
            for (std::string_view text : texts)
                all = all && line.find(text) != std::string::npos;
            if (all)
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

inline std::filesystem::path FaultRoot()
{
    return Root() / "fault";
}

inline std::filesystem::path AccessLog()
{
    return Root() / "run" / "access.log";
}

inline std::filesystem::path FtpLog()
{
    return Root() / "run" / "ftp.log";
}

// One line per request: "<http|ftp> <mode> <folder>/<file> <what happened>".
inline std::filesystem::path FaultLog()
{
    return Root() / "run" / "fault.log";
}

// True when the HTTP and FTP servers of the given hosts deliver a probe file (placed below the given
// roots, and fetched below the given folder); otherwise tries scripts/test-servers start once.
inline bool ProbesArrive(const std::filesystem::path& localFolder, const wchar_t* httpHost,
                         const wchar_t* ftpHost, const std::filesystem::path& httpRoot,
                         const std::filesystem::path& ftpRoot, const Vollum::String& folder)
{
    const std::string probe = UniqueName("probe") + ".txt";
    WriteFile(httpRoot / probe, "probe");
    WriteFile(ftpRoot / probe, "probe");
    const auto fetch = [&](int round)
    {
        const auto local = localFolder / (probe + std::to_string(round));
        const Vollum::String file = Vollum::FromUtf8(probe);
        const Vollum::String target = Vollum::FromUtf8(local.string());
        std::filesystem::remove(local);
        const bool http = DownloadByHttp(httpHost, 80, L"", L"", folder, file, target) == 1;
        std::filesystem::remove(local);
        const bool ftp = DownloadByFtp(ftpHost, 21, kFtpUser, kFtpPassword, folder, file, target) == 1;
        std::filesystem::remove(local);
        return http && ftp;
    };
    bool ok = fetch(0);
    if (!ok)
    {
        const std::string command = std::string(KIVO_SOURCE_DIR) + "/scripts/test-servers start";
        ok = std::system(command.c_str()) == 0 && fetch(1);
    }
    std::filesystem::remove(httpRoot / probe);
    std::filesystem::remove(ftpRoot / probe);
    return ok;
}

// The real servers: nginx on 127.0.0.2 and pyftpdlib on 127.0.0.3.
inline bool Reachable(const std::filesystem::path& localFolder)
{
    return ProbesArrive(localFolder, kHttpHost, kFtpHost, Root() / "http", Root() / "ftp", L"");
}

// The fault server, in its well-behaved mode.
inline bool FaultServerReachable(const std::filesystem::path& localFolder)
{
    return ProbesArrive(localFolder, kFaultHost, kFaultHost, FaultRoot(), FaultRoot(), L"ok");
}

// The test CA that scripts/test-servers made for the HTTPS servers.
inline std::filesystem::path TestCaFile()
{
    return Root() / "run" / "tls" / "ca.pem";
}

// Sets the extra CA file of HTTPS transfers for the length of a scope, then restores none.
class CaFile
{
public:
    explicit CaFile(const std::filesystem::path& path) { SetTransferCaFile(Vollum::FromUtf8(path.string())); }
    ~CaFile() { SetTransferCaFile(Vollum::String()); }
    CaFile(const CaFile&) = delete;
    CaFile& operator=(const CaFile&) = delete;
};

// True when the HTTPS server delivers a probe through the test CA; otherwise tries
// scripts/test-servers start once.
inline bool HttpsReachable(const std::filesystem::path& localFolder)
{
    const std::string probe = UniqueName("probe") + ".txt";
    WriteFile(Root() / "http" / probe, "probe");
    const auto fetch = [&]
    {
        CaFile ca(TestCaFile());
        const auto local = localFolder / probe;
        std::filesystem::remove(local);
        const bool ok = DownloadByHttps(kHttpsHost, 443, L"", Vollum::FromUtf8(probe),
                                        Vollum::FromUtf8(local.string())) == 1;
        std::filesystem::remove(local);
        return ok;
    };
    bool ok = fetch();
    if (!ok)
    {
        const std::string command = std::string(KIVO_SOURCE_DIR) + "/scripts/test-servers start";
        ok = std::system(command.c_str()) == 0 && fetch();
    }
    std::filesystem::remove(Root() / "http" / probe);
    return ok;
}

// Sets the stall limit of transfers for the length of a scope, then restores the default.
class StallLimit
{
public:
    explicit StallLimit(int seconds) { SetTransferStallLimit(seconds); }
    ~StallLimit() { SetTransferStallLimit(kDefaultTransferStallSeconds); }
    StallLimit(const StallLimit&) = delete;
    StallLimit& operator=(const StallLimit&) = delete;
};

} // namespace Loopback

#define ASSERT_LOOPBACK_SERVERS(localFolder)                                                                 \
    ASSERT_TRUE(Loopback::Reachable(localFolder))                                                            \
        << "The loopback HTTP (127.0.0.2:80) and FTP (127.0.0.3:21) servers do not answer; "                 \
           "scripts/test-servers start could not bring them up."

#define ASSERT_HTTPS_SERVER(localFolder)                                                                     \
    ASSERT_TRUE(Loopback::HttpsReachable(localFolder))                                                       \
        << "The loopback HTTPS server (127.0.0.6:443, test CA run/tls/ca.pem) does not answer; "             \
           "scripts/test-servers start could not bring it up."

#define ASSERT_FAULT_SERVER(localFolder)                                                                     \
    ASSERT_TRUE(Loopback::FaultServerReachable(localFolder))                                                 \
        << "The fault server (127.0.0.5, HTTP and FTP) does not answer; scripts/test-servers start could "   \
           "not bring it up."
