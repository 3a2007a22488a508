#pragma once
// HTTPClient: fetches one HTTP URL into one local file.
//
// DownloadFile appends what arrives to the local file and asks for the bytes from the file's current
// size on (a Range request), so a partial file is continued. It sends the user and password (basic
// authentication) when both are given, empty ones included. An error status (404, 500 ...) is a
// failure and its body never reaches the file. A server that answers a resume request with the whole
// file makes the call start the file again from its first byte instead of appending; a 206 answer
// whose range does not start at the file's end ("bytes */<size>" included) is never appended, and a
// redirect is not followed: both fail the call. The file never grows beyond maxSize bytes (a length
// announced beyond it fails at once, more bytes stop the transfer); only http, https and ftp URLs are
// fetched. Connecting may
// take at most 10 seconds; a transfer that stalls for the stall limit fails (TransferStallLimit),
// whether before the headers or in the body. libcurl's trace goes to the standard
// error stream, and so does the reason of a failure. Answers 1 on success, 0 on any failure. The object
// holds no state; calls must not overlap in time, from this or any other client.
#include "KivoPatcher/Net/Download.h"

class HTTPClient
{
public:
    int DownloadFile(const wchar_t* localPath, const wchar_t* url, const wchar_t* user,
                     const wchar_t* password, DownloadObserver* observer = nullptr,
                     std::int64_t maxSize = kSmallFileLimit);
};
