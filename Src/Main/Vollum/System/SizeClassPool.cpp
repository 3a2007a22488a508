/*
 * Grow carves a heap chunk into a singly linked free list whose links live in each free block's
 * first bytes. TakeBatch and GiveBatch pop and push that list under the pool lock, and Owns and
 * IsBlock search the published chunk ranges without the lock. Grow runs inside TakeBatch with the
 * lock held.
 */
#include "Vollum/System/SizeClassPool.h"

#include "Vollum/System/ChunkMap.h"

#include <bit>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace Vollum::System
{

// Example: class 0 blocks are 24 bytes, which is 3 * 2^3, so shift is 3, the odd part is 3 and
// oddLimit is (2^64 - 1) / 3. The five Newton steps take the three correct low bits to 6, 12, 24,
// 48 and then 96, past the 64 needed.
SizeClassPool::BlockSize::BlockSize(std::size_t size)
    : bytes(size), shift(static_cast<unsigned>(std::countr_zero(size))),
      oddLimit(~std::uint64_t{0} / (size >> shift))
{
    // The inverse of the odd part modulo 2^64 by Newton's method: each step doubles the correct low
    // bits, starting from the three that an odd number's own inverse has right.
    const std::uint64_t odd = size >> shift;
    oddInverse = odd;
    for (int step = 0; step < 5; ++step)
        oddInverse *= 2 - odd * oddInverse;
}

// Class 6 gives 8 << 6 = 512 usable bytes plus the 16-byte header, a 528-byte block.
SizeClassPool::SizeClassPool(int classIndex, ChunkMap* chunkMap)
    : m_blockSize((std::size_t{8} << classIndex) + kHeaderSize), m_classIndex(classIndex),
      m_chunkMap(chunkMap)
{
}

SizeClassPool::~SizeClassPool()
{
    unsigned char* chunk = m_newestChunk;
    std::size_t size = m_newestChunkSize;
    while (chunk != nullptr)
    {
        Trailer trailer;
        // The trailer is copied out before the chunk is freed, because it lives in the chunk's
        // last bytes; the walk ends at the first chunk, whose trailer holds null.
        std::memcpy(&trailer, chunk + size - sizeof(Trailer), sizeof(Trailer));
        std::free(chunk);
        chunk = trailer.previousChunk;
        size = trailer.previousChunkSize;
    }
}

bool SizeClassPool::Grow()
{
    const std::size_t count = m_nextBlockCount;
    if (m_rangeCount.load(std::memory_order_relaxed) == kMaxChunks ||
        count > (std::numeric_limits<std::size_t>::max() - sizeof(Trailer)) / m_blockSize.bytes)
        return false;
    const std::size_t size = count * m_blockSize.bytes + sizeof(Trailer);
    auto* chunk = static_cast<unsigned char*>(std::malloc(size));
    if (chunk == nullptr)
        return false;
    const auto begin = reinterpret_cast<std::uintptr_t>(chunk);
    // The chunk is recorded in the map before any block is linked. If the map is full, the chunk
    // is freed and the pool is left exactly as it was.
    if (m_chunkMap != nullptr && !m_chunkMap->Add(begin, begin + count * m_blockSize.bytes, m_classIndex))
    {
        std::free(chunk);
        return false;
    }
    // Chain the new blocks in address order in front of the (empty) free list.
    for (std::size_t i = 0; i < count; ++i)
    {
        void* next = i + 1 < count ? chunk + (i + 1) * m_blockSize.bytes : m_freeHead;
        std::memcpy(chunk + i * m_blockSize.bytes, &next, sizeof next);
    }
    m_freeHead = chunk;
    m_freeCount += count;
    const Trailer trailer{m_newestChunk, m_newestChunkSize};
    std::memcpy(chunk + size - sizeof(Trailer), &trailer, sizeof trailer);
    m_newestChunk = chunk;
    m_newestChunkSize = size;
    // Chunk block counts run 32, 64, 128 and so on, doubling on each successful growth.
    m_nextBlockCount = count * 2;
    const std::size_t index = m_rangeCount.load(std::memory_order_relaxed);
    m_ranges[index] = Range{begin, begin + count * m_blockSize.bytes};
    // The range is written before the release store, so Owns and IsBlock, which load the count
    // with acquire, never see a half-written range.
    m_rangeCount.store(index + 1, std::memory_order_release);
    return true;
}

void* SizeClassPool::Take()
{
    void* block = nullptr;
    TakeBatch(&block, 1);
    return block;
}

void SizeClassPool::Give(void* block)
{
    GiveBatch(&block, 1);
}

std::size_t SizeClassPool::TakeBatch(void** blocks, std::size_t count)
{
    std::lock_guard lock(m_lock);
    // The pool grows at most once per call, so fewer than count blocks may come back; with an
    // empty list, even a count of 0 grows the pool.
    if (m_freeHead == nullptr && !Grow())
        return 0;
    std::size_t taken = 0;
    for (; taken < count && m_freeHead != nullptr; ++taken)
    {
        blocks[taken] = m_freeHead;
        std::memcpy(&m_freeHead, m_freeHead, sizeof m_freeHead);
    }
    m_freeCount -= taken;
    return taken;
}

void SizeClassPool::GiveBatch(void* const* blocks, std::size_t count)
{
    std::lock_guard lock(m_lock);
    for (std::size_t i = 0; i < count; ++i)
    {
        // Each block's first pointer-sized bytes are overwritten with the link. Blocks go back in
        // order, so the last one given is the next one taken.
        std::memcpy(blocks[i], &m_freeHead, sizeof m_freeHead);
        m_freeHead = blocks[i];
    }
    m_freeCount += count;
}

bool SizeClassPool::Owns(const void* address) const
{
    const auto value = reinterpret_cast<std::uintptr_t>(address);
    const std::size_t count = m_rangeCount.load(std::memory_order_acquire);
    for (std::size_t i = 0; i < count; ++i)
        if (value >= m_ranges[i].begin && value < m_ranges[i].end)
            return true;
    return false;
}

bool SizeClassPool::IsBlock(const void* address) const
{
    const auto value = reinterpret_cast<std::uintptr_t>(address);
    const std::size_t count = m_rangeCount.load(std::memory_order_acquire);
    for (std::size_t i = 0; i < count; ++i)
        if (value >= m_ranges[i].begin && value < m_ranges[i].end)
            return m_blockSize.Divides(value - m_ranges[i].begin);
    return false;
}

std::size_t SizeClassPool::GetChunkCount() const
{
    return m_rangeCount.load(std::memory_order_acquire);
}

std::size_t SizeClassPool::GetNextBlockCount() const
{
    std::lock_guard lock(m_lock);
    return m_nextBlockCount;
}

std::size_t SizeClassPool::GetNewestChunkBlockCount() const
{
    std::lock_guard lock(m_lock);
    return m_newestChunk == nullptr ? 0 : (m_newestChunkSize - sizeof(Trailer)) / m_blockSize.bytes;
}

std::size_t SizeClassPool::GetFreeBlockCount() const
{
    std::lock_guard lock(m_lock);
    return m_freeCount;
}

} // namespace Vollum::System
