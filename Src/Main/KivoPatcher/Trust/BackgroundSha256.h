#pragma once
// SHA-256 of a byte stream computed on a thread of its own, so that a download's receiving thread only
// copies its bytes into a chunk and goes on. At most kChunksInFlight chunks of kChunkBytes wait for the
// hashing thread (the receiver waits when they are all taken), so memory stays bounded whatever the
// stream's length. Start() begins a digest, Update() feeds it, Final() waits for every byte fed and
// answers the digest; Start() again begins the next. Used by one feeding thread at a time.
#include "KivoPatcher/Trust/TrustCrypto.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace Trust
{

class BackgroundSha256
{
public:
    static constexpr std::size_t kChunkBytes = 1 << 20;
    static constexpr std::size_t kChunksInFlight = 4;

    BackgroundSha256() = default;
    ~BackgroundSha256();
    BackgroundSha256(const BackgroundSha256&) = delete;
    BackgroundSha256& operator=(const BackgroundSha256&) = delete;

    void Start();
    void Update(const void* data, std::size_t size);
    // False when the library failed or Start() was not called.
    bool Final(Sha256Digest& digest);

private:
    using Chunk = std::vector<char>;

    void Hash();              // the hashing thread's loop
    void HandOver();          // queues the chunk being filled
    void Stop();              // ends the hashing thread after what is queued

    Sha256Stream m_stream;    // touched by the hashing thread only while it runs
    Chunk m_filling;          // the feeding thread's chunk
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Chunk> m_queued;      // full chunks, oldest first
    std::vector<Chunk> m_spare;      // hashed chunks, kept for reuse
    std::size_t m_inFlight = 0;      // chunks queued or being hashed
    bool m_ending = false;
    std::thread m_worker;
};

} // namespace Trust
