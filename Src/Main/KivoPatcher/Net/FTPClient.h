#pragma once
// FTPClient: fetches one FTP URL into one local file.
//
// DownloadFile appends what arrives to the local file and asks the server to start at the file's
// current size (REST), so a partial file is continued. It logs in with the given user and password
// when both are given. Connecting may take at most 10 seconds; a transfer (the data connection
// included) or a server answer that stalls for the stall limit fails (TransferStallLimit).
// Only ftp and http URLs are fetched, and the file never grows beyond maxSize bytes (a SIZE answer
// beyond it fails at once, more bytes stop the transfer). libcurl's trace goes to the standard error
// stream, and so does the reason of a failure. Answers 1 on success, 0 on any failure (the local file
// keeps what arrived). The object holds no state; calls
// must not overlap in time, from this or any other client.
#include "KivoPatcher/Net/Download.h"

class FTPClient
{
public:
    int DownloadFile(const wchar_t* localPath, const wchar_t* url, const wchar_t* user,
                     const wchar_t* password, DownloadObserver* observer = nullptr,
                     std::int64_t maxSize = kSmallFileLimit);
};
