// The download clients against the real loopback servers and the fault server: URL forms and escaped
// names, credentials, resume, failures, error statuses, servers that ignore a resume request, and the
// bounds of a transfer (stalls, size limits, redirects, ranges that do not continue the file, schemes).
#include "KivoPatcher/Net/Download.h"
#include "KivoPatcher/Net/FTPClient.h"
#include "KivoPatcher/Net/HTTPClient.h"
#include "Support/LoopbackServers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

using Vollum::String;
namespace fs = std::filesystem;

namespace
{
// Selects which client Fetch drives; each test that loops over both kinds runs the same steps once
// for HTTP and once for FTP.
enum class Kind
{
    Http,
    Ftp
};

// Used both as a label in failure messages and to build distinct local file names per kind, so the
// HTTP and FTP runs of a loop never share an output file.
const char* KindName(Kind kind)
{
    return kind == Kind::Http ? "http" : "ftp";
}

// Observer that records every transfer start and the bytes delivered after it; the resume tests
// compare its offsets and bytes with the part of the file that should have travelled.
class RecordingObserver : public DownloadObserver
{
public:
    void OnStart(std::int64_t offset) override
    {
        starts.push_back(offset);
        // Dropping the bytes on each start keeps only what followed the last start, so a transfer
        // restarted from offset 0 ends with the whole content rather than a duplicated prefix.
        bytes.clear();
    }
    void OnData(const void* data, std::size_t size) override
    {
        bytes.append(static_cast<const char*>(data), size);
    }

    std::vector<std::int64_t> starts;
    std::string bytes;
};

class DownloadClientTest : public testing::Test
{
protected:
    // The content is 64 * 1024 + 123 = 65659 pseudo-random bytes from seed 7, written under the
    // same folder name for the HTTP, FTP and fault servers so any case can point at any server.
    void SetUp() override
    {
        ASSERT_LOOPBACK_SERVERS(m_local);
        m_folder = Loopback::UniqueName("kivo-download");
        m_content = Loopback::RandomBytes(64 * 1024 + 123, 7);
        for (const char* root : {"http", "ftp", "fault"})
            Loopback::WriteFile(Loopback::Root() / root / m_folder / "big.bin", m_content);
    }
    void TearDown() override
    {
        std::error_code ignored;
        // http/norange is listed because some tests create a copy there; errors are ignored so a
        // root a test never touched does not fail the teardown.
        for (const char* root : {"http", "ftp", "http/norange", "fault"})
            fs::remove_all(Loopback::Root() / root / m_folder, ignored);
        // Removed in insertion order, so a test that wants a folder deleted pushes it after the
        // files inside it, since fs::remove leaves a non-empty folder in place.
        for (const fs::path& extra : m_extraFiles)
            fs::remove(extra, ignored);
    }

    // Zero port and null host fall back to 80 or 21 and the loopback host of that kind; HTTP gets
    // empty credentials, FTP the loopback account. The tests read a result of 1 as success and 0
    // as failure.
    int Fetch(Kind kind, const String& path, const String& file, const fs::path& local, std::int32_t port = 0,
              DownloadObserver* observer = nullptr, const wchar_t* host = nullptr,
              std::int64_t maxSize = kSmallFileLimit)
    {
        const String target = Vollum::FromUtf8(local.string());
        if (kind == Kind::Http)
            return DownloadByHttp(host ? host : Loopback::kHttpHost, port ? port : 80, L"", L"", path, file,
                                  target, observer, maxSize);
        return DownloadByFtp(host ? host : Loopback::kFtpHost, port ? port : 21, Loopback::kFtpUser,
                             Loopback::kFtpPassword, path, file, target, observer, maxSize);
    }
    String Folder() const { return Vollum::FromUtf8(m_folder); }

    KivoTest::TempFolder m_localFolder{"kivo-download-local"};
    // Initialised from m_localFolder, which is declared first and therefore constructed first;
    // swapping the two declarations would read an unconstructed folder.
    const fs::path m_local = m_localFolder.Root();
    std::string m_folder;
    std::string m_content;
    std::vector<fs::path> m_extraFiles;
};

TEST_F(DownloadClientTest, FetchesFromAFolderAndFromTheRootOnAnyGivenPort)
{
    // A file at the servers' roots for the empty folder (URL "scheme://host//file").
    const std::string rootName = m_folder + "-root.bin";
    for (const char* root : {"http", "ftp"})
    {
        Loopback::WriteFile(Loopback::Root() / root / rootName, m_content);
        m_extraFiles.push_back(Loopback::Root() / root / rootName);
    }
    const struct
    {
        Kind kind;
        bool inFolder;
        std::int32_t port;
    } cases[] = {
        {Kind::Http, true, 80}, {Kind::Http, false, 80},  {Kind::Ftp, true, 21},
        {Kind::Ftp, false, 21}, {Kind::Http, true, 8080}, {Kind::Ftp, true, 2121},
    };
    int n = 0;
    for (const auto& c : cases)
    {
        // Each case writes a fresh file, so no case sees an earlier case's complete file and skips
        // or resumes instead of fetching.
        const fs::path local = m_local / ("out" + std::to_string(n++));
        // An empty path selects the server root; the file name then carries the test's unique
        // prefix, since the root is shared between tests.
        const String path = c.inFolder ? Folder() : String();
        const String file = c.inFolder ? String(L"big.bin") : Vollum::FromUtf8(rootName);
        EXPECT_EQ(Fetch(c.kind, path, file, local, c.port), 1) << KindName(c.kind) << " port " << c.port;
        EXPECT_EQ(Loopback::ReadFile(local), m_content) << KindName(c.kind) << " folder " << c.inFolder;
        EXPECT_TRUE(LastDownloadError().empty());
    }
    // The empty folder shows as two adjacent slashes in the request.
    EXPECT_TRUE(Loopback::LogHasLine(Loopback::AccessLog(), {"\"GET //" + rootName + " HTTP/1.1\" 200"}));
}

TEST_F(DownloadClientTest, HttpRequestCarriesTheEmptyCredentials)
{
    ASSERT_EQ(Fetch(Kind::Http, Folder(), L"big.bin", m_local / "out"), 1);
    // Basic authentication of user "" and password "": base64 of ":".
    EXPECT_TRUE(Loopback::LogHasLine(
        Loopback::AccessLog(), {"GET /" + m_folder + "/big.bin ", "auth=\"Basic Og==\"", "range=\"-\""}));
}

// A 500-byte prefix on disk must lead to exactly one start at offset 500 and delivery of only the
// remaining 65159 bytes, both over HTTP (206 with bytes=500-) and FTP.
TEST_F(DownloadClientTest, PartialFileAsksForTheRestAndAppends)
{
    for (Kind kind : {Kind::Http, Kind::Ftp})
    {
        const fs::path local = m_local / (std::string("part-") + KindName(kind));
        Loopback::WriteFile(local, m_content.substr(0, 500));
        RecordingObserver observer;
        ASSERT_EQ(Fetch(kind, Folder(), L"big.bin", local, 0, &observer), 1) << KindName(kind);
        EXPECT_EQ(Loopback::ReadFile(local), m_content) << KindName(kind);
        EXPECT_EQ(observer.starts, (std::vector<std::int64_t>{500})) << KindName(kind);
        EXPECT_EQ(observer.bytes, m_content.substr(500)) << KindName(kind);
    }
    EXPECT_TRUE(Loopback::LogHasLine(Loopback::AccessLog(),
                                     {"GET /" + m_folder + "/big.bin ", "\" 206 ", "range=\"bytes=500-\""}));
    // The FTP server sent only what follows byte 500.
    EXPECT_TRUE(Loopback::LogHasLine(Loopback::FtpLog(), {m_folder + "/big.bin completed=1 bytes=" +
                                                          std::to_string(m_content.size() - 500)}));
}

// A local file of exactly the remote size counts as done; one that is 4 bytes longer cannot be a
// prefix of the remote file, so the call answers 0 and leaves it byte for byte as it was.
TEST_F(DownloadClientTest, CompleteFileStaysAsItIsAndALongerOneFails)
{
    for (Kind kind : {Kind::Http, Kind::Ftp})
    {
        const fs::path local = m_local / (std::string("whole-") + KindName(kind));
        Loopback::WriteFile(local, m_content);
        EXPECT_EQ(Fetch(kind, Folder(), L"big.bin", local), 1) << KindName(kind);
        EXPECT_EQ(Loopback::ReadFile(local), m_content) << KindName(kind);
        const std::string longer = m_content + "tail";
        Loopback::WriteFile(local, longer);
        EXPECT_EQ(Fetch(kind, Folder(), L"big.bin", local), 0) << KindName(kind);
        EXPECT_EQ(Loopback::ReadFile(local), longer) << KindName(kind);
    }
    // A server that ignores ranges announces the whole file, of the size the local one already has.
    Loopback::WriteFile(Loopback::Root() / "http" / "norange" / m_folder / "big.bin", m_content);
    const fs::path local = m_local / "whole-norange";
    Loopback::WriteFile(local, m_content);
    EXPECT_EQ(Fetch(Kind::Http, Vollum::FromUtf8("norange/" + m_folder), L"big.bin", local), 1);
    EXPECT_EQ(Loopback::ReadFile(local), m_content);
}

// Each failure must answer 0, set a non-empty error, and either keep the 7-byte "partial" file
// untouched or, when the local folder is missing, not create that folder.
TEST_F(DownloadClientTest, FailuresAnswerZeroAndLeaveThePartialFileAlone)
{
    const struct
    {
        const char* what;
        Kind kind;
        const wchar_t* host;
        const char* file;
        bool missingFolder;
    } cases[] = {
        {"nothing listens", Kind::Http, Loopback::kDeadHost, "big.bin", false},
        {"nothing listens", Kind::Ftp, Loopback::kDeadHost, "big.bin", false},
        {"missing local folder", Kind::Http, nullptr, "big.bin", true},
        {"missing local folder", Kind::Ftp, nullptr, "big.bin", true},
        {"missing remote file", Kind::Http, nullptr, "absent.bin", false},
        {"missing remote file", Kind::Ftp, nullptr, "absent.bin", false},
    };
    int n = 0;
    for (const auto& c : cases)
    {
        const fs::path local =
            c.missingFolder ? m_local / "no-such-folder" / "out" : m_local / ("fail" + std::to_string(n++));
        if (!c.missingFolder)
            Loopback::WriteFile(local, "partial");
        EXPECT_EQ(Fetch(c.kind, Folder(), Vollum::FromUtf8(c.file), local, 0, nullptr, c.host), 0)
            << c.what << " " << KindName(c.kind);
        EXPECT_FALSE(LastDownloadError().empty()) << c.what;
        if (c.missingFolder)
            EXPECT_FALSE(fs::exists(local.parent_path())) << c.what;
        else
            EXPECT_EQ(Loopback::ReadFile(local), "partial") << c.what << " " << KindName(c.kind);
    }
    // The error page of the 404 never reached the file (checked above) and the request was made.
    EXPECT_TRUE(
        Loopback::LogHasLine(Loopback::AccessLog(), {"GET /" + m_folder + "/absent.bin ", "\" 404 "}));
}

// The local 500 bytes of 'x' are not the file's prefix; the norange server answers with the whole
// file, so the observer sees a start at 500, then a restart at 0, and the 'x' bytes end up
// overwritten.
TEST_F(DownloadClientTest, ServerIgnoringTheResumeRequestRestartsTheFile)
{
    Loopback::WriteFile(Loopback::Root() / "http" / "norange" / m_folder / "big.bin", m_content);
    const fs::path local = m_local / "restart";
    Loopback::WriteFile(local, std::string(500, 'x'));
    RecordingObserver observer;
    ASSERT_EQ(Fetch(Kind::Http, Vollum::FromUtf8("norange/" + m_folder), L"big.bin", local, 0, &observer), 1);
    EXPECT_EQ(Loopback::ReadFile(local), m_content);
    EXPECT_EQ(observer.starts, (std::vector<std::int64_t>{500, 0}));
    EXPECT_EQ(observer.bytes, m_content);
}

// Passing null user and password to the HTTP client still downloads, logged as auth="-"; the FTP
// client answers 0 when either the local path or the URL is null.
TEST_F(DownloadClientTest, ClientsTakeAbsentCredentialsAndRefuseAbsentPaths)
{
    const String url = Vollum::FromUtf8("http://127.0.0.2/" + m_folder + "/big.bin");
    const String local = Vollum::FromUtf8((m_local / "direct").string());
    HTTPClient http;
    EXPECT_EQ(http.DownloadFile(local.c(), url.c(), nullptr, nullptr), 1);
    EXPECT_EQ(Loopback::ReadFile(m_local / "direct"), m_content);
    EXPECT_TRUE(
        Loopback::LogHasLine(Loopback::AccessLog(), {"GET /" + m_folder + "/big.bin ", "auth=\"-\""}));
    FTPClient ftp;
    EXPECT_EQ(ftp.DownloadFile(nullptr, url.c(), nullptr, nullptr), 0);
    EXPECT_EQ(ftp.DownloadFile(local.c(), nullptr, nullptr, nullptr), 0);
}
TEST_F(DownloadClientTest, StalledTransfersFailWithinTheStallLimitAndKeepWhatArrived)
{
    ASSERT_FAULT_SERVER(m_local);
    const Loopback::StallLimit limit(1);
    const struct
    {
        const char* what;
        Kind kind;
        // HTTP sends its headers and no body, so nothing is written; FTP sends 1024 bytes first,
        // which must stay on disk as a prefix.
        std::size_t kept; // bytes that arrived before the server fell silent
    } cases[] = {
        {"HTTP headers, then silence", Kind::Http, 0},
        {"FTP data connection falls silent after 1 KiB", Kind::Ftp, 1024},
    };
    for (const auto& c : cases)
    {
        const fs::path local = m_local / (std::string("stall-") + KindName(c.kind));
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(Fetch(c.kind, Vollum::FromUtf8("stall/" + m_folder), L"big.bin", local, 0, nullptr,
                        Loopback::kFaultHost),
                  0)
            << c.what;
        // The server holds the connection for two minutes; the transfer gives up long before.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)) << c.what;
        EXPECT_FALSE(LastDownloadError().empty()) << c.what;
        EXPECT_EQ(Loopback::ReadFile(local), m_content.substr(0, c.kept)) << c.what;
    }
}

TEST_F(DownloadClientTest, AnswersBeyondTheBoundsFailAndNeverReachTheFile)
{
    ASSERT_FAULT_SERVER(m_local);
    const Loopback::StallLimit limit(2); // nothing here may wait on a silent server for long
    // The redirect points at the healthy second server, which holds the file: following it would succeed.
    Loopback::WriteFile(Loopback::Root() / "http2" / m_folder / "big.bin", m_content);
    m_extraFiles.push_back(Loopback::Root() / "http2" / m_folder / "big.bin");
    // The limit is inclusive: a limit of 65659 accepts the file, while 65658 refuses it, even when
    // 500 bytes are already on disk.
    const std::int64_t size = static_cast<std::int64_t>(m_content.size());
    // npos marks the endless cases, where the client may stop at any point, so only the prefix
    // check below applies to them.
    constexpr std::size_t kAnyPrefix = std::string::npos;
    const struct
    {
        const char* what;
        Kind kind;
        const wchar_t* host;
        const char* mode;    // first path segment on the fault server; "" on the real servers
        std::size_t already; // bytes of the file on disk before the call
        std::int64_t limit;
        int result;
        std::size_t kept; // bytes of the file afterwards (a prefix of the content); kAnyPrefix: any
    } cases[] = {
        {"limit equal to the size", Kind::Http, Loopback::kHttpHost, "", 0, size, 1, m_content.size()},
        {"limit equal to the size", Kind::Ftp, Loopback::kFtpHost, "", 0, size, 1, m_content.size()},
        {"file larger than the limit", Kind::Http, Loopback::kHttpHost, "", 0, size - 1, 0, 0},
        {"file larger than the limit", Kind::Ftp, Loopback::kFtpHost, "", 0, size - 1, 0, 0},
        {"resumed file larger than the limit", Kind::Http, Loopback::kHttpHost, "", 500, size - 1, 0, 500},
        {"endless body", Kind::Http, Loopback::kFaultHost, "endless", 0, size, 0, kAnyPrefix},
        {"endless data connection", Kind::Ftp, Loopback::kFaultHost, "endless", 0, size, 0, kAnyPrefix},
        {"2 GiB announced", Kind::Http, Loopback::kFaultHost, "oversize", 0, size, 0, 0},
        {"302 redirect", Kind::Http, Loopback::kFaultHost, "redirect", 0, size, 0, 0},
        {"206 with bytes */N and the whole file", Kind::Http, Loopback::kFaultHost, "badrange", 500, size, 0,
         500},
        {"connection closed after 60 %", Kind::Http, Loopback::kFaultHost, "short", 0, size, 0,
         m_content.size() * 6 / 10},
    };
    int n = 0;
    for (const auto& c : cases)
    {
        const fs::path local = m_local / ("bounds" + std::to_string(n++));
        Loopback::WriteFile(local, m_content.substr(0, c.already));
        // An empty mode means the plain folder on a real server; otherwise the first segment tells
        // the fault server which misbehaviour to play.
        const std::string folder = *c.mode ? std::string(c.mode) + "/" + m_folder : m_folder;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(Fetch(c.kind, Vollum::FromUtf8(folder), L"big.bin", local, 0, nullptr, c.host, c.limit),
                  c.result)
            << c.what << " " << KindName(c.kind);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)) << c.what;
        // The error text is empty exactly when the call succeeded, so a success must not leave a
        // stale error behind.
        EXPECT_EQ(LastDownloadError().empty(), c.result == 1) << c.what;
        const std::string kept = Loopback::ReadFile(local);
        if (c.kept == kAnyPrefix)
            EXPECT_LE(kept.size(), m_content.size()) << c.what;
        else
            EXPECT_EQ(kept.size(), c.kept) << c.what << " " << KindName(c.kind);
        // Whatever remains must be a true prefix of the content, so no error page, padding or
        // misplaced range reached the file.
        EXPECT_EQ(kept, m_content.substr(0, kept.size())) << c.what << " " << KindName(c.kind);
    }
}

TEST_F(DownloadClientTest, NamesWithBlanksAndOtherLettersAreEscapedInTheUrl)
{
    const std::string folder = m_folder + " my folder";
    // The second name mixes non-ASCII UTF-8 bytes with '#' and '%', characters that would break a
    // URL unless escaped; the folder itself contains blanks.
    for (const char* name : {"my patch.pkg", "\xe4\xb8\xad\xe6\x96\x87 #1%.pkg"})
    {
        for (const char* root : {"http", "ftp"})
        {
            Loopback::WriteFile(Loopback::Root() / root / folder / name, m_content);
            m_extraFiles.push_back(Loopback::Root() / root / folder / name);
        }
        for (Kind kind : {Kind::Http, Kind::Ftp})
        {
            const fs::path local = m_local / (std::string("escaped-") + KindName(kind));
            // Each name starts from no local file, so the second name is fetched whole instead of
            // being taken as complete from the first.
            fs::remove(local);
            EXPECT_EQ(Fetch(kind, Vollum::FromUtf8(folder), Vollum::FromUtf8(name), local), 1)
                << name << " " << KindName(kind);
            EXPECT_EQ(Loopback::ReadFile(local), m_content) << name << " " << KindName(kind);
        }
    }
    // Pushed after the files they contain, so TearDown deletes the files first and the folders are
    // empty by the time they are removed.
    for (const char* root : {"http", "ftp"})
        m_extraFiles.push_back(Loopback::Root() / root / folder);
}

TEST_F(DownloadClientTest, OnlyHttpAndFtpUrlsAreFetched)
{
    const fs::path local = m_local / "scheme";
    // Each URL names a scheme other than http or ftp; the client must answer 0 and nothing may be
    // written to the local file.
    for (const wchar_t* url : {L"file:///etc/hostname", L"dict://127.0.0.2/x", L"gopher://127.0.0.2/x"})
    {
        HTTPClient http;
        EXPECT_EQ(http.DownloadFile(Vollum::FromUtf8(local.string()).c(), url, nullptr, nullptr), 0)
            << Vollum::ToUtf8(url);
        EXPECT_EQ(Loopback::ReadFile(local), "") << Vollum::ToUtf8(url);
    }
}

} // namespace
