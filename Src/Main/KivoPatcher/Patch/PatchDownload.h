#pragma once
// Helpers of the patch procedure and the patch download that stand on their own: fetching one file by
// transfer kind, and a CRC-32 (with a signed plan also a SHA-256) kept up to date while a package
// arrives.
#include "KivoPatcher/Net/Download.h"
#include "KivoPatcher/Trust/BackgroundSha256.h"
#include "Vollum/System/String.h"

#include <cstdint>

// Fetches "<folder>/<file>" from a host into localPath (appending and resuming, as the clients do,
// never beyond maxSize bytes): kLocationHttp with an empty user and password, kLocationFtp with the
// FTP credentials, kLocationHttps with verified certificates. Any other kind fails at once without
// network traffic. 1 on success, 0 on failure.
int DownloadByType(std::int32_t type, const Vollum::String& host, std::int32_t port,
                   const Vollum::String& folder, const Vollum::String& file, const Vollum::String& localPath,
                   DownloadObserver* observer = nullptr, std::int64_t maxSize = kSmallFileLimit);

// What the check of a package file on disk decides.
struct PackageCheck
{
    int needDownload = 1;
    int needDelete = 0;
    int digestMismatch = 0; // size and CRC match, the signed SHA-256 does not (needDelete is set too)
};

class StreamingCrc;

// The check of a package file against its planned size and CRC: a missing or shorter file is
// downloaded (continued from its end), a longer one or one of the right size with the wrong CRC is
// deleted and fetched again, one of the right size and CRC needs nothing. With a SHA-256 (64
// hexadecimal digits; empty: not checked), a file of the right size and CRC must also have it; one
// that does not is deleted (digestMismatch). When `known` computed the checksums of the whole file as
// it stands, they are taken instead of reading the file again.
PackageCheck CheckPackage(const Vollum::String& localPath, std::uint32_t size, std::uint32_t crc,
                          const StreamingCrc* known, const Vollum::String& sha256 = Vollum::String());

// Whether a text is a SHA-256 as plans write it: 64 hexadecimal digits.
bool IsSha256Text(const Vollum::String& text);

// Computes the CRC-32 of a package file while it is being downloaded, so that the check after the
// download needs no second read of the file; with withSha256 also its SHA-256, from the same bytes.
// Before a transfer resumes a partial file, the checksums of the bytes already there are read once
// (only those bytes, in one pass); a transfer that starts the file again resets them. Valid() tells
// whether Crc() and Size() (and, when computed, Sha256()) describe the whole file as it now stands.
class StreamingCrc : public DownloadObserver
{
public:
    explicit StreamingCrc(const Vollum::String& localPath, bool withSha256 = false)
        : m_localPath(localPath), m_withSha256(withSha256)
    {
    }

    void OnStart(std::int64_t offset) override;
    void OnData(const void* data, std::size_t size) override;

    bool Valid() const { return m_valid; }
    std::uint32_t Crc() const { return m_crc; }
    std::int64_t Size() const { return m_size; }
    bool HasSha256() const { return m_withSha256; }
    // The SHA-256 of the bytes so far (lower-case hex); empty when it is not computed or failed. Ends
    // the digest: call it once the transfer is over.
    std::string Sha256() const;

private:
    Vollum::String m_localPath;
    bool m_withSha256 = false;
    std::uint32_t m_crc = 0;
    std::int64_t m_size = 0;
    bool m_valid = false;
    mutable Trust::BackgroundSha256 m_sha256; // hashed beside the transfer, on a thread of its own
    mutable std::string m_sha256Text;
    mutable bool m_sha256Done = false;
};
