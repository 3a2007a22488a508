#pragma once
// Fetching one remote file into one local file: the two application functions that build the URL
// from the parts of a download location, the observer through which a caller may watch the bytes as
// they arrive, and the text of the last failure.
//
// Every transfer appends to the local file and resumes from its current size; callers that want a
// fresh copy delete the local file first. A transfer answers 1 on success and 0 on failure (never
// throws). Transfers of different threads must not overlap in time (the callers run one after the
// other); the failure text is kept per thread.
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

// The FTP user and password of every FTP location: trackers, plan files and package sources.
inline constexpr const wchar_t* kFtpUser = L"hlckskcpff";
inline constexpr const wchar_t* kFtpPassword = L"plumtreeoak";

// Fetches "ftp://<ip>/<path>/<file>" into localPath with FTPClient. The parts go into the URL as they
// are (an empty path gives two adjacent slashes); the port is accepted and not used, so the transfer
// goes to the scheme's default port. Callers pass the FTP user and password.
int DownloadByFtp(const Vollum::String& ip, std::int32_t port, const Vollum::String& user,
                  const Vollum::String& password, const Vollum::String& path, const Vollum::String& file,
                  const Vollum::String& localPath, DownloadObserver* observer = nullptr);

// The same with "http://<ip>/<path>/<file>" and HTTPClient. Callers pass two empty strings as the
// user and the password.
int DownloadByHttp(const Vollum::String& ip, std::int32_t port, const Vollum::String& user,
                   const Vollum::String& password, const Vollum::String& path, const Vollum::String& file,
                   const Vollum::String& localPath, DownloadObserver* observer = nullptr);

// The reason of the calling thread's last failed transfer (libcurl's error text, or the C library's
// text when the local file could not be opened); empty after a successful one.
Vollum::String LastDownloadError();

// The transfer behind both clients (see FTPClient and HTTPClient).
int DownloadFileWithCurl(const wchar_t* localPath, const wchar_t* url, const wchar_t* user,
                         const wchar_t* password, DownloadObserver* observer);
