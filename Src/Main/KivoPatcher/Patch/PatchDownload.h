#pragma once
// Helpers of the patch procedure and the patch download that stand on their own: fetching one file by
// transfer kind, and a CRC-32 kept up to date while a package arrives.
#include "KivoPatcher/Net/Download.h"
#include "Vollum/System/String.h"

#include <cstdint>

// Fetches "<folder>/<file>" from a host into localPath (appending and resuming, as the clients do,
// never beyond maxSize bytes): kLocationHttp with an empty user and password, kLocationFtp with the
// FTP credentials. Any other kind fails at once without network traffic. 1 on success, 0 on failure.
int DownloadByType(std::int32_t type, const Vollum::String& host, std::int32_t port,
                   const Vollum::String& folder, const Vollum::String& file, const Vollum::String& localPath,
                   DownloadObserver* observer = nullptr, std::int64_t maxSize = kSmallFileLimit);

// What the check of a package file on disk decides.
struct PackageCheck
{
    int needDownload = 1;
    int needDelete = 0;
};

class StreamingCrc;

// The check of a package file against its planned size and CRC: a missing or shorter file is
// downloaded (continued from its end), a longer one or one of the right size with the wrong CRC is
// deleted and fetched again, one of the right size and CRC needs nothing. When `known` describes the
// whole file as it stands, its CRC is taken instead of reading the file again.
PackageCheck CheckPackage(const Vollum::String& localPath, std::uint32_t size, std::uint32_t crc,
                          const StreamingCrc* known);

// Computes the CRC-32 of a package file while it is being downloaded, so that the check after the
// download needs no second read of the file. Before a transfer resumes a partial file, the CRC of the
// bytes already there is read once (only those bytes); a transfer that starts the file again resets
// it. Valid() tells whether Crc() and Size() describe the whole file as it now stands.
class StreamingCrc : public DownloadObserver
{
public:
    explicit StreamingCrc(const Vollum::String& localPath) : m_localPath(localPath) {}

    void OnStart(std::int64_t offset) override;
    void OnData(const void* data, std::size_t size) override;

    bool Valid() const { return m_valid; }
    std::uint32_t Crc() const { return m_crc; }
    std::int64_t Size() const { return m_size; }

private:
    Vollum::String m_localPath;
    std::uint32_t m_crc = 0;
    std::int64_t m_size = 0;
    bool m_valid = false;
};
