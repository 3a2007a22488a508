// The signed SHA-256 of a package: computed with the CRC while the bytes arrive (also across a resume
// and a restart), and the check that refuses a file whose size and CRC match but whose digest does not.
#include "KivoPatcher/Patch/PatchDownload.h"
#include "KivoPatcher/Trust/TrustCrypto.h"
#include "Support/TempFolder.h"
#include "Vollum/Math/CRC.h"

#include <gtest/gtest.h>

#include <cwctype>
#include <string>

namespace
{

std::uint32_t Crc(const std::string& bytes)
{
    return Vollum::Math::UpdateCRC(0, bytes.data(), bytes.size());
}

Vollum::String Sha(const std::string& bytes)
{
    return Vollum::FromUtf8(Trust::ToHex(Trust::Sha256(bytes)));
}

TEST(PackageDigest, StreamedDigestCoversResumedAndRestartedTransfers)
{
    std::string bytes(200000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((i * 131) ^ (i >> 7));
    for (const std::size_t already : {std::size_t{0}, std::size_t{33333}})
    {
        for (const bool restart : {false, true})
        {
            KivoTest::TempFolder folder;
            const Vollum::String path = folder.Write("p.bin", bytes.substr(0, already));
            StreamingCrc streamed(path, true);
            streamed.OnStart(static_cast<std::int64_t>(already));
            std::size_t from = already;
            if (restart)
            {
                folder.Write("p.bin", "");
                streamed.OnStart(0);
                from = 0;
            }
            std::string file = bytes.substr(0, from);
            for (std::size_t at = from; at < bytes.size(); at += 4096)
            {
                const std::string piece = bytes.substr(at, 4096);
                file += piece;
                streamed.OnData(piece.data(), piece.size());
            }
            folder.Write("p.bin", file);
            ASSERT_TRUE(streamed.Valid());
            EXPECT_EQ(streamed.Crc(), Crc(bytes));
            EXPECT_EQ(Vollum::FromUtf8(streamed.Sha256()), Sha(bytes));
            const auto size = static_cast<std::uint32_t>(bytes.size());
            EXPECT_EQ(CheckPackage(path, size, Crc(bytes), &streamed, Sha(bytes)).needDownload, 0);
        }
    }
}

TEST(PackageDigest, SameSizeAndCrcWithAnotherDigestIsDeleted)
{
    KivoTest::TempFolder folder;
    const Vollum::String path = folder.Write("p.bin", "abcdef");
    const std::uint32_t crc = Crc("abcdef");
    PackageCheck check = CheckPackage(path, 6, crc, nullptr, Sha("abcdeg"));
    EXPECT_EQ(check.needDownload, 1);
    EXPECT_EQ(check.needDelete, 1);
    EXPECT_EQ(check.digestMismatch, 1);
    // Upper-case digits name the same digest.
    Vollum::String upper = Sha("abcdef");
    for (wchar_t& c : upper)
        c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
    check = CheckPackage(path, 6, crc, nullptr, upper);
    EXPECT_EQ(check.needDownload, 0);
    EXPECT_EQ(check.digestMismatch, 0);
    // A wrong CRC is a damaged file as before, not a digest mismatch.
    check = CheckPackage(path, 6, crc ^ 1u, nullptr, Sha("abcdef"));
    EXPECT_EQ(check.needDelete, 1);
    EXPECT_EQ(check.digestMismatch, 0);
    // Without a digest the check is the old one.
    check = CheckPackage(path, 6, crc, nullptr, Vollum::String());
    EXPECT_EQ(check.needDownload, 0);
}

TEST(PackageDigest, DigestTextIsSixtyFourHexDigits)
{
    EXPECT_TRUE(IsSha256Text(Sha("x")));
    EXPECT_FALSE(IsSha256Text(Sha("x").substr(1)));
    EXPECT_FALSE(IsSha256Text(Sha("x").substr(1) + L"g"));
    EXPECT_FALSE(IsSha256Text(L""));
}

} // namespace
