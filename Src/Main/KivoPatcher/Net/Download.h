#pragma once
// Fetching one remote file into one local file: the two application functions that build the URL
// from the parts of a download location, the observer through which a caller may watch the bytes as
// they arrive, and the text of the last failure.
//
// Every transfer appends to the local file and resumes from its current size; callers that want a
// fresh copy delete the local file first. A transfer answers 1 on success and 0 on failure (never
// throws). Transfers of different threads must not overlap in time (the callers run one after the
// other); the failure text is kept per thread.
//
// Transfers are bounded: a local file never grows beyond the size limit of its call (a file announced
// larger is not started, and a body that would grow it further stops the transfer, which fails); only
// http, https and ftp URLs are fetched; an HTTP redirect is not followed (its answer is a failed transfer
// and never reaches the file); a 206 answer is appended only when its range starts at the end of the
// local file; and a transfer that stalls fails (see the stall limit below).
//
// HTTPS transfers verify the server's certificate chain against the system's CA store plus the CA
// file set with SetTransferCaFile, and the certificate must name the host: a failed verification
// fails the transfer. There is never a fall back to plain HTTP.
#include "Vollum/System/String.h"

#include <cstddef>
#include <cstdint>

// Watches a transfer as its bytes land in the local file (for instance to compute a checksum on the
// fly). Called on the transferring thread.
class DownloadObserver
{
public:
    virtual ~DownloadObserver() = default;
    // Before the first byte of a transfer: the local file holds `offset` bytes that the transfer
    // continues. Called again with 0 when a server ignored the resume request and the file was
    // started again from its first byte.
    virtual void OnStart(std::int64_t offset) = 0;
    // Bytes just appended to the local file, in file order.
    virtual void OnData(const void* data, std::size_t size) = 0;
};

// The size limit of a transfer whose caller names none: enough for any directory, tracker or plan
// file. Package downloads pass their planned size.
inline constexpr std::int64_t kSmallFileLimit = std::int64_t{4} << 20;

// The FTP user and password of every FTP location: trackers, plan files and package sources.
inline constexpr const wchar_t* kFtpUser = L"hlckskcpff";
inline constexpr const wchar_t* kFtpPassword = L"plumtreeoak";

// Fetches "ftp://<ip>/<path>/<file>" into localPath with FTPClient. The path and the file name are
// escaped for the URL (MakeDownloadUrl: blanks and other characters as UTF-8 percent escapes; an empty
// path gives two adjacent slashes); the port is accepted and not used, so the transfer goes to the
// scheme's default port. Callers pass the FTP user and password. The local file never grows beyond
// maxSize bytes.
int DownloadByFtp(const Vollum::String& ip, std::int32_t port, const Vollum::String& user,
                  const Vollum::String& password, const Vollum::String& path, const Vollum::String& file,
                  const Vollum::String& localPath, DownloadObserver* observer = nullptr,
                  std::int64_t maxSize = kSmallFileLimit);

// Fetches "https://<ip>/<path>/<file>" (port 443) into localPath, with the rules of DownloadByHttp and
// a verified certificate (see above). No user or password is sent.
int DownloadByHttps(const Vollum::String& ip, std::int32_t port, const Vollum::String& path,
                    const Vollum::String& file, const Vollum::String& localPath,
                    DownloadObserver* observer = nullptr, std::int64_t maxSize = kSmallFileLimit);

// The same with "http://<ip>/<path>/<file>" and HTTPClient. Callers pass two empty strings as the
// user and the password.
int DownloadByHttp(const Vollum::String& ip, std::int32_t port, const Vollum::String& user,
                   const Vollum::String& password, const Vollum::String& path, const Vollum::String& file,
                   const Vollum::String& localPath, DownloadObserver* observer = nullptr,
                   std::int64_t maxSize = kSmallFileLimit);

// A transfer that receives less than kStallBytesPerSecond, measured over the stall limit, fails like
// any other failed download, and so does an FTP server that leaves a command unanswered for that long.
// The limit holds for every transfer of the process that starts after it was set; limits outside 1 to
// 3600 seconds give the default.
inline constexpr int kDefaultTransferStallSeconds = 30;
inline constexpr long kStallBytesPerSecond = 1024;
void SetTransferStallLimit(int seconds);
int TransferStallLimit();

// A PEM file of CA certificates that HTTPS transfers trust in addition to the system's store ([Trust]
// CAFile= of the installation; a relative path is taken from the current folder). Empty: the system's
// store alone. Holds for every transfer of the process that starts after it was set; a file that
// cannot be read fails every HTTPS transfer.
void SetTransferCaFile(const Vollum::String& path);
// The download cap: no transfer receives more than this many bytes per second on average, over HTTP
// and FTP alike (libcurl's receive speed limit, and the body held back while it runs ahead of the
// cap); 0 or less means no cap. A cap below kMinimumRateCap is
// raised to it, so that a capped transfer is never taken for a stalled one. Holds for every transfer
// of the process that starts after it was set.
inline constexpr std::int64_t kMinimumRateCap = 4 * kStallBytesPerSecond;
void SetDownloadRateLimit(std::int64_t bytesPerSecond);
std::int64_t DownloadRateLimit();

// Stopping every transfer for the end of the process: once asked for, a running transfer ends within
// about a second as a failed one (its local file keeps the bytes that arrived, so a later call resumes
// it) and every later transfer fails at once. There is no way back. Any thread.
void RequestTransferStop();
bool TransferStopRequested();
// How many transfers run at this moment (any thread).
int TransfersInFlight();

// The reason of the calling thread's last failed transfer (libcurl's error text, or the C library's
// text when the local file could not be opened); empty after a successful one.
Vollum::String LastDownloadError();

// Whether transfers write libcurl's verbose trace to standard error. On unless a program turns it off
// (the console front end does, unless asked for it); takes effect from the next transfer on, on every
// thread.
void SetDownloadTrace(bool on);

// The transfer behind both clients (see FTPClient and HTTPClient).
int DownloadFileWithCurl(const wchar_t* localPath, const wchar_t* url, const wchar_t* user,
                         const wchar_t* password, DownloadObserver* observer, std::int64_t maxSize);
