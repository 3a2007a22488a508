/*
 * Computes SHA-256 of a stream on a worker thread. The feeding thread copies bytes into m_filling;
 * each full chunk moves under the mutex into m_queued, and the Hash loop pops it, hashes it
 * outside the lock and returns the buffer to m_spare. m_inFlight and one condition variable bound
 * the queue and wake both sides. Final hands over the partial chunk, stops the worker once the
 * queue is drained, then reads the digest.
 */
#include "KivoPatcher/Trust/BackgroundSha256.h"

#include <algorithm>

namespace Trust
{

BackgroundSha256::~BackgroundSha256()
{
    Stop();
}

void BackgroundSha256::Start()
{
    // The previous worker is stopped before m_stream is reset, so no thread is still hashing into
    // it.
    Stop();
    m_stream.Reset();
    m_filling.clear();
    m_ending = false;
    m_worker = std::thread([this] { Hash(); });
}

void BackgroundSha256::Update(const void* data, std::size_t size)
{
    const char* bytes = static_cast<const char*>(data);
    while (size > 0)
    {
        if (m_filling.capacity() < kChunkBytes)
            m_filling.reserve(kChunkBytes);
        // Starting with 1,048,000 bytes in the chunk, a call with 1000 bytes takes 576 to fill it,
        // hands it over, and starts the next chunk with the remaining 424.
        const std::size_t take = std::min(size, kChunkBytes - m_filling.size());
        m_filling.insert(m_filling.end(), bytes, bytes + take);
        bytes += take;
        size -= take;
        if (m_filling.size() == kChunkBytes)
            HandOver();
    }
}

void BackgroundSha256::HandOver()
{
    std::unique_lock lock(m_mutex);
    // The feeder blocks here while all four chunks are queued or being hashed.
    m_changed.wait(lock, [this] { return m_inFlight < kChunksInFlight; });
    ++m_inFlight;
    m_queued.push_back(std::move(m_filling));
    m_filling.clear();
    if (!m_spare.empty())
    {
        // A hashed chunk's capacity is reused, so no new buffer is allocated.
        m_filling = std::move(m_spare.back());
        m_spare.pop_back();
        m_filling.clear();
    }
    lock.unlock();
    m_changed.notify_all();
}

void BackgroundSha256::Hash()
{
    std::unique_lock lock(m_mutex);
    for (;;)
    {
        m_changed.wait(lock, [this] { return !m_queued.empty() || m_ending; });
        // The loop exits only when the queue is empty and ending is set, so every queued chunk is
        // hashed first.
        if (m_queued.empty())
            return;
        Chunk chunk = std::move(m_queued.front());
        m_queued.pop_front();
        // The lock is released while hashing, so the feeder can queue more chunks meanwhile.
        lock.unlock();
        m_stream.Update(chunk.data(), chunk.size());
        lock.lock();
        m_spare.push_back(std::move(chunk));
        --m_inFlight;
        m_changed.notify_all();
    }
}

void BackgroundSha256::Stop()
{
    if (!m_worker.joinable())
        return;
    {
        std::lock_guard lock(m_mutex);
        m_ending = true;
    }
    m_changed.notify_all();
    m_worker.join();
}

bool BackgroundSha256::Final(Sha256Digest& digest)
{
    // With no worker running, because Start was never called or Final already ran, there is no
    // digest to give.
    if (!m_worker.joinable())
        return false;
    if (!m_filling.empty())
        HandOver();
    Stop();
    return m_stream.Final(digest);
}

} // namespace Trust
