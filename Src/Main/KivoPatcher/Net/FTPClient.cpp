/*
 * Hands every FTPClient download, unchanged, to DownloadFileWithCurl, which does the whole
 * transfer.
 */
#include "KivoPatcher/Net/FTPClient.h"

int FTPClient::DownloadFile(const wchar_t* localPath, const wchar_t* url, const wchar_t* user,
                            const wchar_t* password, DownloadObserver* observer, std::int64_t maxSize)
{
    return DownloadFileWithCurl(localPath, url, user, password, observer, maxSize);
}
