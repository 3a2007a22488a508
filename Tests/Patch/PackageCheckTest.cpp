// The check of a package on disk, and the CRC kept while a package arrives: it must give the same
// answer as reading the finished file.
#include "KivoPatcher/Patch/PatchDownload.h"
#include "Support/TempFolder.h"
#include "Vollum/Math/CRC.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

std::uint32_t FileCrc(const Vollum::String& path)
{
    std::uint32_t crc = 0;
    return Vollum::Math::ComputeFileCRC(path, crc);
}

TEST(PackageCheck, DecidesByLengthAndCrc)
{
    const std::string package = "0123456789abcdef";
    const std::uint32_t crc = 0x68C4F033u; // CRC-32 of the package
    struct Case
    {
        const char* name;
        const char* onDisk; // null: no file
        int needDownload;
        int needDelete;
    };
    const Case cases[] = {
        {"missing", nullptr, 1, 0},
        {"empty", "", 1, 0},
        {"shorter: continued", "0123", 1, 0},
        {"ten bytes too many", "0123456789abcdef0123456789", 1, 1},
        {"right size, wrong bytes", "0123456789abcdeF", 1, 1},
        {"complete", "0123456789abcdef", 0, 0},
    };
    for (const Case& c : cases)
    {
        KivoTest::TempFolder folder;
        Vollum::String path = c.onDisk ? folder.Write("p.bin", c.onDisk) : folder.Path("p.bin");
        PackageCheck check = CheckPackage(path, static_cast<std::uint32_t>(package.size()), crc, nullptr);
        EXPECT_EQ(check.needDownload, c.needDownload) << c.name;
        EXPECT_EQ(check.needDelete, c.needDelete) << c.name;
    }
}

TEST(PackageCheck, StreamedCrcEqualsTheFileRead)
{
    // The observer sees the transfer as a client reports it: the start offset (the bytes already on
    // disk), then the bytes as they are appended; a restart from byte 0 resets it.
    const std::string package(100000, 'k');
    std::string bytes = package;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((i * 131) ^ (i >> 7));
    struct Case
    {
        const char* name;
        std::size_t already; // bytes on disk before the transfer
        bool restart;        // the server ignored the resume: the file starts again
    };
    const Case cases[] = {{"fresh", 0, false}, {"resumed", 33333, false}, {"restarted", 5000, true}};
    for (const Case& c : cases)
    {
        KivoTest::TempFolder folder;
        Vollum::String path = folder.Write("p.bin", bytes.substr(0, c.already));
        StreamingCrc streamed(path);
        streamed.OnStart(static_cast<std::int64_t>(c.already));
        std::size_t from = c.already;
        if (c.restart)
        {
            folder.Write("p.bin", "");
            streamed.OnStart(0);
            from = 0;
        }
        std::string file = bytes.substr(0, from);
        for (std::size_t at = from; at < bytes.size(); at += 4096)
        {
            std::string piece = bytes.substr(at, 4096);
            file += piece;
            streamed.OnData(piece.data(), piece.size());
        }
        folder.Write("p.bin", file);
        ASSERT_TRUE(streamed.Valid()) << c.name;
        EXPECT_EQ(streamed.Size(), static_cast<std::int64_t>(bytes.size())) << c.name;
        EXPECT_EQ(streamed.Crc(), FileCrc(path)) << c.name;
        // The check with the streamed value answers as the one that reads the file.
        const std::uint32_t size = static_cast<std::uint32_t>(bytes.size());
        for (std::uint32_t expected : {FileCrc(path), FileCrc(path) ^ 1u})
        {
            PackageCheck fast = CheckPackage(path, size, expected, &streamed);
            PackageCheck slow = CheckPackage(path, size, expected, nullptr);
            EXPECT_EQ(fast.needDownload, slow.needDownload) << c.name;
            EXPECT_EQ(fast.needDelete, slow.needDelete) << c.name;
        }
    }
}

TEST(PackageCheck, StreamedValueIsIgnoredWhenTheFileChangedSize)
{
    KivoTest::TempFolder folder;
    Vollum::String path = folder.Write("p.bin", "abcdef");
    StreamingCrc streamed(path);
    streamed.OnStart(0);
    streamed.OnData("abc", 3);             // the observer saw only half of what is on disk
    const std::uint32_t crc = 0x4B8E39EFu; // CRC-32 of "abcdef"
    PackageCheck check = CheckPackage(path, 6, crc, &streamed);
    EXPECT_EQ(check.needDownload, 0);
    EXPECT_EQ(check.needDelete, 0);
}

} // namespace
