// The SHA-256 hashed on its own thread: for every way of feeding a stream (nothing, small pieces,
// pieces that cross chunk boundaries, far more chunks than may wait at once) the digest is the one of
// the whole text, and Start() begins a fresh digest whatever was fed before.
#include "KivoPatcher/Trust/BackgroundSha256.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using Trust::BackgroundSha256;

std::string Pattern(std::size_t size)
{
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        text[i] = static_cast<char>((i * 2654435761u) >> 11);
    return text;
}

std::string Digest(BackgroundSha256& hasher)
{
    Trust::Sha256Digest digest{};
    EXPECT_TRUE(hasher.Final(digest));
    return Trust::ToHex(digest);
}

TEST(BackgroundSha256, DigestEqualsTheWholeOneForEveryFeeding)
{
    constexpr std::size_t chunk = BackgroundSha256::kChunkBytes;
    struct Case
    {
        const char* name;
        std::size_t size;
        std::size_t piece;
    };
    const Case cases[] = {
        {"nothing", 0, 1},
        {"one byte", 1, 1},
        {"small pieces", 100000, 7},
        {"exactly one chunk", chunk, chunk},
        {"pieces across chunk ends", 3 * chunk + 5, chunk / 3 + 1},
        {"more chunks than may wait", (BackgroundSha256::kChunksInFlight + 5) * chunk + 17, 65536},
        {"one piece of many chunks", 6 * chunk + 1, 6 * chunk + 1},
    };
    BackgroundSha256 hasher;
    for (const Case& c : cases)
    {
        const std::string text = Pattern(c.size);
        hasher.Start();
        for (std::size_t at = 0; at < text.size(); at += c.piece)
            hasher.Update(text.data() + at, std::min(c.piece, text.size() - at));
        EXPECT_EQ(Digest(hasher), Trust::ToHex(Trust::Sha256(text))) << c.name;
    }
}

TEST(BackgroundSha256, StartBeginsAgainAndFinalNeedsAStart)
{
    BackgroundSha256 hasher;
    Trust::Sha256Digest digest{};
    EXPECT_FALSE(hasher.Final(digest));

    const std::string text = Pattern(2 * BackgroundSha256::kChunkBytes + 3);
    hasher.Start();
    hasher.Update(text.data(), text.size()); // abandoned: the next Start() drops it
    hasher.Start();
    hasher.Update("abc", 3);
    EXPECT_EQ(Digest(hasher), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_FALSE(hasher.Final(digest)); // ended: a new Start() is needed
}
} // namespace
