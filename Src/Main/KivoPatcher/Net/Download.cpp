#include "KivoPatcher/Net/Download.h"

#include "KivoPatcher/Net/FTPClient.h"
#include "KivoPatcher/Net/HTTPClient.h"
#include "KivoPatcher/Net/TransferText.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

namespace
{

thread_local std::string t_lastError;
std::atomic<int> g_stallSeconds{kDefaultTransferStallSeconds};
std::atomic<bool> g_trace{true}; // see SetDownloadTrace
// The extra CA file of HTTPS transfers (SetTransferCaFile), as UTF-8; empty: none.
std::mutex g_caFileMutex;
std::string g_caFile;
std::atomic<std::int64_t> g_rateCap{0}; // see SetDownloadRateLimit
std::atomic<bool> g_stop{false};        // see RequestTransferStop
std::atomic<int> g_inFlight{0};

// libcurl's global set-up and tear-down are reference counted; the lock keeps older library
// versions, whose counting is not thread-safe, out of trouble as well.
std::mutex g_curlGlobalMutex;

// The protocols a transfer may use.
constexpr const char kTransferProtocols[] = "http,https,ftp";

// The size of an existing local file, 0 when there is none.
std::int64_t ResumeOffset(const std::string& path)
{
    std::error_code error;
    const auto size = std::filesystem::file_size(std::filesystem::path(path), error);
    return error ? 0 : static_cast<std::int64_t>(size);
}

bool HasScheme(const std::string& url, std::string_view scheme)
{
    if (url.size() < scheme.size())
        return false;
    for (std::size_t i = 0; i < scheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i])
            return false;
    return true;
}

// HTTP and HTTPS answers are judged by their status and ranges alike.
bool IsHttpUrl(const std::string& url)
{
    return HasScheme(url, "http://") || HasScheme(url, "https://");
}

std::string CaFile()
{
    std::lock_guard lock(g_caFileMutex);
    return g_caFile;
}

// Adds the extra CA file to the certificates that libcurl's OpenSSL context already trusts (the
// system's store), before the handshake.
CURLcode AddCaFile(CURL* /*curl*/, void* sslContext, void* userdata)
{
    const auto* path = static_cast<const std::string*>(userdata);
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
    if (store == nullptr || X509_STORE_load_file(store, path->c_str()) != 1)
        return CURLE_SSL_CACERT_BADFILE;
    return CURLE_OK;
}

// libcurl's global state and one easy handle, held for the length of one call: set up in this order,
// released in the reverse order on every path.
class CurlSession
{
public:
    CurlSession()
    {
        {
            std::lock_guard<std::mutex> lock(g_curlGlobalMutex);
            curl_global_init(CURL_GLOBAL_ALL);
        }
        m_curl = curl_easy_init();
    }
    ~CurlSession()
    {
        if (m_curl)
            curl_easy_cleanup(m_curl);
        std::lock_guard<std::mutex> lock(g_curlGlobalMutex);
        curl_global_cleanup();
    }
    CurlSession(const CurlSession&) = delete;
    CurlSession& operator=(const CurlSession&) = delete;

    CURL* Handle() const { return m_curl; }

private:
    CURL* m_curl = nullptr;
};

// What the caller asked for: the same in every round of one call.
struct TransferRequest
{
    const std::string& url;
    const char* credentials; // "user:password", or null to send none
    DownloadObserver* observer;
    std::int64_t maxSize;
    bool http;
    std::string caFile; // HTTPS: the extra CA file; empty: none
};

// One round of a call: the local file as it was opened, what the server's headers said, and what
// became of the body. The body goes to the file only while the answer continues the file and the file
// stays within its size limit; otherwise `refusal` says why it was refused.
struct TransferRound
{
    CURL* curl = nullptr;
    const TransferRequest* request = nullptr;
    std::FILE* file = nullptr;
    std::int64_t offset = 0; // bytes in the file before this round
    std::int64_t received = 0;
    std::chrono::steady_clock::time_point began = std::chrono::steady_clock::now();
    ContentRange range;
    bool bodyChecked = false;
    std::string refusal;
};

// Reads the headers of the answer (a status line starts a new answer): only its Content-Range counts.
std::size_t ReadHeader(char* line, std::size_t size, std::size_t count, void* userdata)
{
    const std::size_t length = size * count;
    auto* round = static_cast<TransferRound*>(userdata);
    const std::string_view text(line, length);
    if (text.substr(0, 5) == "HTTP/")
        round->range = ContentRange{};
    else
        ParseContentRange(text, round->range);
    return length;
}

// Why an HTTP answer's body must not be appended to the file; empty when it may. Only a 200 to a
// request from byte 0 and a 206 whose range starts at the file's end continue the file: a redirect
// page, a range that starts elsewhere ("bytes */N" included) or any other status is never the file;
// nor is a range of a file that is larger than the limit as a whole.
std::string RefuseAnswer(const TransferRound& round)
{
    long status = 0;
    curl_easy_getinfo(round.curl, CURLINFO_RESPONSE_CODE, &status);
    if (status == 206 && round.range.total > round.request->maxSize)
        return "the server's file is larger than the limit of " + std::to_string(round.request->maxSize) +
               " bytes";
    if ((status == 200 && round.offset == 0) || (status == 206 && round.range.start == round.offset))
        return {};
    if (status == 206)
        return "the server's range does not start at the end of the local file";
    if (status >= 300 && status < 400)
        return "the server answered " + std::to_string(status) + ", a redirect, which is not followed";
    return "the server answered " + std::to_string(status) + " instead of the file";
}

// Keeps a capped round's average at the cap: libcurl's own limit lets bursts through when the socket
// holds much more than the cap (on a fast link), so the body waits while more has arrived than the cap
// allows for the time gone by. It waits in short slices, so the round stays quick to stop.
void HoldToCap(const TransferRound& round)
{
    const std::int64_t cap = g_rateCap.load();
    if (cap <= 0)
        return;
    const auto due =
        round.began +
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(static_cast<double>(round.received) / static_cast<double>(cap)));
    for (auto now = std::chrono::steady_clock::now(); now < due && !g_stop.load();
         now = std::chrono::steady_clock::now())
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(due - now, std::chrono::milliseconds(50)));
}

// Appends the body to the file (then shows the bytes to the observer) as long as it may: a refused
// answer or bytes beyond the size limit stop the transfer, which then fails.
std::size_t WriteBody(char* data, std::size_t size, std::size_t count, void* userdata)
{
    auto* round = static_cast<TransferRound*>(userdata);
    const std::size_t length = size * count;
    // Stopped: not a byte more (what the socket still holds would otherwise land at once).
    if (g_stop.load())
    {
        round->refusal = "transfers are stopped";
        return 0;
    }
    if (!round->bodyChecked && round->request->http)
        round->refusal = RefuseAnswer(*round);
    round->bodyChecked = true;
    if (round->refusal.empty() &&
        round->offset + round->received + static_cast<std::int64_t>(length) > round->request->maxSize)
        round->refusal =
            "the file would grow beyond its limit of " + std::to_string(round->request->maxSize) + " bytes";
    if (!round->refusal.empty())
        return 0;
    const std::size_t written = std::fwrite(data, 1, length, round->file);
    round->received += static_cast<std::int64_t>(written);
    if (written > 0 && round->request->observer)
        round->request->observer->OnData(data, written);
    HoldToCap(*round);
    return written;
}

// libcurl calls it at least once a second while a transfer runs, data or not: a non-zero answer ends
// the transfer (CURLE_ABORTED_BY_CALLBACK).
int CheckStop(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return g_stop.load() ? 1 : 0;
}

// Counts a running transfer for as long as it lives.
class InFlight
{
public:
    InFlight() { ++g_inFlight; }
    ~InFlight() { --g_inFlight; }
    InFlight(const InFlight&) = delete;
    InFlight& operator=(const InFlight&) = delete;
};

// Opens the local file for appending; on failure reports the C library's reason and answers null.
std::FILE* OpenLocalFile(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "ab+");
    if (!file)
    {
        const int error = errno;
        std::perror("");
        t_lastError = std::strerror(error);
    }
    return file;
}

// Sets every option of one round on the handle: where to fetch from and with which protocols, where
// the bytes go, where to resume, and the bounds in time and size.
void SetUpHandle(CURL* curl, TransferRound& round)
{
    const TransferRequest& request = *round.request;
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    // Only the protocols of the plan; a redirect is never followed (its answer fails the transfer).
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, kTransferProtocols);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
    // A stalled transfer fails (the data connection of FTP included), and so does a silent FTP server.
    const long stallSeconds = TransferStallLimit();
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, kStallBytesPerSecond);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, stallSeconds);
    curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, stallSeconds);
    curl_easy_setopt(curl, CURLOPT_MAX_RECV_SPEED_LARGE, static_cast<curl_off_t>(DownloadRateLimit()));
    // A file announced larger than the limit is not even started.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.maxSize));
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, ReadHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &round);
    curl_easy_setopt(curl, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(round.offset));
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &round);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteBody);
    // The progress callback only watches for a stop request.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, CheckStop);
    // Receive in blocks as large as the curl command line tool does (fewer, larger writes).
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 100L * 1024L);
    curl_easy_setopt(curl, CURLOPT_VERBOSE, g_trace.load() ? 1L : 0L);
    if (request.credentials)
        curl_easy_setopt(curl, CURLOPT_USERPWD, request.credentials);
    // An HTTP error status fails the transfer before its body could reach the file.
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    // HTTPS: the chain verified against the system's store (plus the extra CA file), the name checked.
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
}

// Hands the extra CA file to the TLS set-up; false when this libcurl cannot (then the transfer fails
// rather than trusting less or more than it was told to).
bool SetUpCaFile(CURL* curl, const TransferRequest& request)
{
    if (request.caFile.empty())
        return true;
    return curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, AddCaFile) == CURLE_OK &&
           curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, &request.caFile) == CURLE_OK;
}

// What one round's end means for the call.
enum class RoundOutcome
{
    Done,       // the local file is complete
    StartAgain, // the server sent the whole file instead of the rest: empty the file, fetch again
    Failed,
};

RoundOutcome ClassifyRound(CURLcode code, TransferRound& round, bool firstRound)
{
    if (!round.refusal.empty())
        return RoundOutcome::Failed;
    long status = 0;
    curl_easy_getinfo(round.curl, CURLINFO_RESPONSE_CODE, &status);
    if (code == CURLE_OK)
    {
        // An answer without a body appended nothing: only its status can still fail the transfer (an
        // empty redirect). A 200 without a body to a resume request is libcurl's "already complete".
        if (round.request->http && !round.bodyChecked && status != 200 && status != 206)
            round.refusal = RefuseAnswer(round);
        return round.refusal.empty() ? RoundOutcome::Done : RoundOutcome::Failed;
    }
    // Nothing lies beyond the end of a file that is already complete.
    if (code == CURLE_HTTP_RETURNED_ERROR && status == 416 && round.offset > 0 &&
        round.range.total == round.offset)
        return RoundOutcome::Done;
    if (firstRound && code == CURLE_RANGE_ERROR && round.offset > 0 && status == 200 && round.request->http)
        return RoundOutcome::StartAgain;
    return RoundOutcome::Failed;
}

// Empties the local file so that a transfer can start it again; false when it cannot be opened.
bool EmptyLocalFile(const std::string& path)
{
    std::FILE* truncated = std::fopen(path.c_str(), "wb");
    if (!truncated)
        return false;
    std::fclose(truncated);
    return true;
}

// Writes the reason of a failed round to the standard error stream and keeps it as the thread's last
// failure: the reason the body was refused, else libcurl's text.
void ReportFailure(CURLcode code, const TransferRound& round)
{
    const std::string reason = round.refusal.empty() ? curl_easy_strerror(code) : round.refusal;
    std::fprintf(stderr, "%s\n", reason.c_str());
    t_lastError = reason;
}

int Download(const std::string& localPath, const TransferRequest& request)
{
    const InFlight running;
    if (g_stop.load())
    {
        t_lastError = "transfers are stopped";
        return 0;
    }
    CurlSession session;
    CURL* curl = session.Handle();
    if (!curl)
    {
        t_lastError = "libcurl could not be set up";
        return 0;
    }
    // A second round only when a server answered the resume request with the whole file.
    for (int round = 0; round < 2; ++round)
    {
        TransferRound current;
        current.curl = curl;
        current.request = &request;
        current.offset = ResumeOffset(localPath);
        current.file = OpenLocalFile(localPath);
        if (!current.file)
            return 0;
        SetUpHandle(curl, current);
        if (!SetUpCaFile(curl, request))
        {
            std::fclose(current.file);
            t_lastError = "this libcurl cannot use the CA file of [Trust] CAFile=";
            return 0;
        }
        if (request.observer)
            request.observer->OnStart(current.offset);
        const CURLcode code = curl_easy_perform(curl);
        std::fclose(current.file);
        const RoundOutcome outcome = ClassifyRound(code, current, round == 0);
        if (outcome == RoundOutcome::Done)
        {
            t_lastError.clear();
            return 1;
        }
        if (outcome == RoundOutcome::StartAgain && EmptyLocalFile(localPath))
            continue;
        ReportFailure(code, current);
        return 0;
    }
    return 0;
}

} // namespace

int DownloadFileWithCurl(const wchar_t* localPath, const wchar_t* url, const wchar_t* user,
                         const wchar_t* password, DownloadObserver* observer, std::int64_t maxSize)
{
    if (!localPath || !url)
    {
        t_lastError = "no local path or URL";
        return 0;
    }
    const std::string utf8Url = Vollum::ToUtf8(url);
    char credentials[260] = {};
    const bool haveCredentials = user && password;
    if (haveCredentials)
        std::snprintf(credentials, sizeof credentials, "%s:%s", Vollum::ToUtf8(user).c_str(),
                      Vollum::ToUtf8(password).c_str());
    const TransferRequest request{utf8Url,
                                  haveCredentials ? credentials : nullptr,
                                  observer,
                                  maxSize,
                                  IsHttpUrl(utf8Url),
                                  HasScheme(utf8Url, "https://") ? CaFile() : std::string()};
    return Download(Vollum::ToUtf8(localPath), request);
}

int DownloadByFtp(const Vollum::String& ip, std::int32_t /*port*/, const Vollum::String& user,
                  const Vollum::String& password, const Vollum::String& path, const Vollum::String& file,
                  const Vollum::String& localPath, DownloadObserver* observer, std::int64_t maxSize)
{
    const Vollum::String url = Vollum::FromUtf8(MakeDownloadUrl("ftp", ip, path, file));
    FTPClient client;
    return client.DownloadFile(localPath.c(), url.c(), user.c(), password.c(), observer, maxSize);
}

int DownloadByHttp(const Vollum::String& ip, std::int32_t /*port*/, const Vollum::String& user,
                   const Vollum::String& password, const Vollum::String& path, const Vollum::String& file,
                   const Vollum::String& localPath, DownloadObserver* observer, std::int64_t maxSize)
{
    const Vollum::String url = Vollum::FromUtf8(MakeDownloadUrl("http", ip, path, file));
    HTTPClient client;
    return client.DownloadFile(localPath.c(), url.c(), user.c(), password.c(), observer, maxSize);
}

int DownloadByHttps(const Vollum::String& ip, std::int32_t /*port*/, const Vollum::String& path,
                    const Vollum::String& file, const Vollum::String& localPath, DownloadObserver* observer,
                    std::int64_t maxSize)
{
    const Vollum::String url = Vollum::FromUtf8(MakeDownloadUrl("https", ip, path, file));
    HTTPClient client;
    return client.DownloadFile(localPath.c(), url.c(), nullptr, nullptr, observer, maxSize);
}

void SetTransferCaFile(const Vollum::String& path)
{
    std::lock_guard lock(g_caFileMutex);
    g_caFile = Vollum::ToUtf8(path);
}

void SetTransferStallLimit(int seconds)
{
    g_stallSeconds.store(seconds >= 1 && seconds <= 3600 ? seconds : kDefaultTransferStallSeconds);
}

int TransferStallLimit()
{
    return g_stallSeconds.load();
}

void SetDownloadRateLimit(std::int64_t bytesPerSecond)
{
    g_rateCap.store(bytesPerSecond <= 0 ? 0 : std::max(bytesPerSecond, kMinimumRateCap));
}

std::int64_t DownloadRateLimit()
{
    return g_rateCap.load();
}

void RequestTransferStop()
{
    g_stop.store(true);
}

bool TransferStopRequested()
{
    return g_stop.load();
}

int TransfersInFlight()
{
    return g_inFlight.load();
}

void SetDownloadTrace(bool on)
{
    g_trace = on;
}

Vollum::String LastDownloadError()
{
    return Vollum::FromUtf8(t_lastError);
}
