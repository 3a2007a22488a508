#include "KivoPatcher/Net/Download.h"

#include "KivoPatcher/Net/FTPClient.h"
#include "KivoPatcher/Net/HTTPClient.h"

#include <curl/curl.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>

namespace
{

thread_local std::string t_lastError;
std::atomic<bool> g_trace{true}; // see SetDownloadTrace

// libcurl's global set-up and tear-down are reference counted; the lock keeps older library
// versions, whose counting is not thread-safe, out of trouble as well.
std::mutex g_curlGlobalMutex;

// Accepts every header line. The per-call integer receives the total size a server names in a
// "Content-Range: bytes */<size>" line (its answer to a range beyond the end of the file).
std::size_t AcceptHeader(char* line, std::size_t size, std::size_t count, void* userdata)
{
    const std::size_t length = size * count;
    static const char prefix[] = "content-range: bytes */";
    constexpr std::size_t prefixLength = sizeof prefix - 1;
    if (userdata && length > prefixLength)
    {
        bool matches = true;
        for (std::size_t i = 0; i < prefixLength && matches; ++i)
            matches = std::tolower(static_cast<unsigned char>(line[i])) == prefix[i];
        if (matches)
        {
            std::int64_t total = 0;
            for (std::size_t i = prefixLength; i < length && line[i] >= '0' && line[i] <= '9'; ++i)
                total = total < (INT64_MAX - 9) / 10 ? total * 10 + (line[i] - '0') : total;
            *static_cast<std::int64_t*>(userdata) = total;
        }
    }
    return length;
}

struct ObservedFile
{
    std::FILE* file = nullptr;
    DownloadObserver* observer = nullptr;
};

// Appends to the file like fwrite, then shows the caller the bytes that landed.
std::size_t ObservedWrite(char* data, std::size_t size, std::size_t count, void* userdata)
{
    auto* target = static_cast<ObservedFile*>(userdata);
    const std::size_t written = std::fwrite(data, size, count, target->file);
    if (written > 0)
        target->observer->OnData(data, written * size);
    return written * size;
}

// The size of an existing local file, 0 when there is none.
std::int64_t ResumeOffset(const std::string& path)
{
    std::error_code error;
    const auto size = std::filesystem::file_size(std::filesystem::path(path), error);
    return error ? 0 : static_cast<std::int64_t>(size);
}

bool IsHttpUrl(const std::string& url)
{
    static const char scheme[] = "http://";
    if (url.size() < sizeof scheme - 1)
        return false;
    for (std::size_t i = 0; i + 1 < sizeof scheme; ++i)
        if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i])
            return false;
    return true;
}

int Download(const std::string& localPath, const std::string& url, const std::optional<std::string>& user,
             const std::optional<std::string>& password, DownloadObserver* observer)
{
    char credentials[260] = {};
    const bool haveCredentials = user && password;
    if (haveCredentials)
        std::snprintf(credentials, sizeof credentials, "%s:%s", user->c_str(), password->c_str());

    {
        std::lock_guard<std::mutex> lock(g_curlGlobalMutex);
        curl_global_init(CURL_GLOBAL_ALL);
    }
    CURL* curl = curl_easy_init();
    int result = 0;
    if (!curl)
        t_lastError = "libcurl could not be set up";

    // A second round only when a server answered the resume request with the whole file.
    for (int round = 0; curl && round < 2; ++round)
    {
        const std::int64_t offset = ResumeOffset(localPath);
        std::FILE* file = std::fopen(localPath.c_str(), "ab+");
        if (!file)
        {
            const int error = errno;
            std::perror("");
            t_lastError = std::strerror(error);
            break;
        }
        std::int64_t rangeTotal = -1;
        ObservedFile observed{file, observer};
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
        curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, AcceptHeader);
        curl_easy_setopt(curl, CURLOPT_HEADERDATA, &rangeTotal);
        curl_easy_setopt(curl, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(offset));
        if (observer)
        {
            curl_easy_setopt(curl, CURLOPT_WRITEDATA, &observed);
            curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, ObservedWrite);
        }
        else
        {
            curl_easy_setopt(curl, CURLOPT_WRITEDATA, file);
            curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, std::fwrite);
        }
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 1L);
        // Receive in blocks as large as the curl command line tool does (fewer, larger writes).
        curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 100L * 1024L);
        curl_easy_setopt(curl, CURLOPT_VERBOSE, g_trace.load() ? 1L : 0L);
        if (haveCredentials)
            curl_easy_setopt(curl, CURLOPT_USERPWD, credentials);
        // An HTTP error status fails the transfer before its body could reach the file.
        curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);

        if (observer)
            observer->OnStart(offset);
        const CURLcode code = curl_easy_perform(curl);
        std::fclose(file);
        if (code == CURLE_OK)
        {
            t_lastError.clear();
            result = 1;
            break;
        }
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        if (code == CURLE_HTTP_RETURNED_ERROR && status == 416 && offset > 0 && rangeTotal == offset)
        {
            // Nothing lies beyond the end of a file that is already complete.
            t_lastError.clear();
            result = 1;
            break;
        }
        if (round == 0 && code == CURLE_RANGE_ERROR && offset > 0 && status == 200 && IsHttpUrl(url))
        {
            // The server sends the whole file instead of the rest: start the file again.
            if (std::FILE* truncated = std::fopen(localPath.c_str(), "wb"))
            {
                std::fclose(truncated);
                continue;
            }
        }
        std::fprintf(stderr, "%s\n", curl_easy_strerror(code));
        t_lastError = curl_easy_strerror(code);
        break;
    }

    if (curl)
        curl_easy_cleanup(curl);
    {
        std::lock_guard<std::mutex> lock(g_curlGlobalMutex);
        curl_global_cleanup();
    }
    return result;
}

std::optional<std::string> Utf8OrAbsent(const wchar_t* text)
{
    if (!text)
        return std::nullopt;
    return Vollum::ToUtf8(text);
}

} // namespace

int DownloadFileWithCurl(const wchar_t* localPath, const wchar_t* url, const wchar_t* user,
                         const wchar_t* password, DownloadObserver* observer)
{
    if (!localPath || !url)
    {
        t_lastError = "no local path or URL";
        return 0;
    }
    return Download(Vollum::ToUtf8(localPath), Vollum::ToUtf8(url), Utf8OrAbsent(user),
                    Utf8OrAbsent(password), observer);
}

int DownloadByFtp(const Vollum::String& ip, std::int32_t /*port*/, const Vollum::String& user,
                  const Vollum::String& password, const Vollum::String& path, const Vollum::String& file,
                  const Vollum::String& localPath, DownloadObserver* observer)
{
    const Vollum::String url = Vollum::Format(L"ftp://%ls/%ls/%ls", ip.c(), path.c(), file.c());
    FTPClient client;
    return client.DownloadFile(localPath.c(), url.c(), user.c(), password.c(), observer);
}

int DownloadByHttp(const Vollum::String& ip, std::int32_t /*port*/, const Vollum::String& user,
                   const Vollum::String& password, const Vollum::String& path, const Vollum::String& file,
                   const Vollum::String& localPath, DownloadObserver* observer)
{
    const Vollum::String url = Vollum::Format(L"http://%ls/%ls/%ls", ip.c(), path.c(), file.c());
    HTTPClient client;
    return client.DownloadFile(localPath.c(), url.c(), user.c(), password.c(), observer);
}

void SetDownloadTrace(bool on)
{
    g_trace = on;
}

Vollum::String LastDownloadError()
{
    return Vollum::FromUtf8(t_lastError);
}
