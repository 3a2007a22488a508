#include "Vollum/System/SizeClassPool.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace Vollum::System
{

SizeClassPool::SizeClassPool(int classIndex)
    : m_blockSize((std::size_t{8} << classIndex) + kHeaderSize), m_classIndex(classIndex)
{
}

SizeClassPool::~SizeClassPool()
{
    unsigned char* chunk = m_newestChunk;
    std::size_t size = m_newestChunkSize;
    while (chunk != nullptr)
    {
        Trailer trailer;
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
        count > (std::numeric_limits<std::size_t>::max() - sizeof(Trailer)) / m_blockSize)
        return false;
    const std::size_t size = count * m_blockSize + sizeof(Trailer);
    auto* chunk = static_cast<unsigned char*>(std::malloc(size));
    if (chunk == nullptr)
        return false;
    // Chain the new blocks in address order in front of the (empty) free list.
    for (std::size_t i = 0; i < count; ++i)
    {
        void* next = i + 1 < count ? chunk + (i + 1) * m_blockSize : m_freeHead;
        std::memcpy(chunk + i * m_blockSize, &next, sizeof next);
    }
    m_freeHead = chunk;
    m_freeCount += count;
    const Trailer trailer{m_newestChunk, m_newestChunkSize};
    std::memcpy(chunk + size - sizeof(Trailer), &trailer, sizeof trailer);
    m_newestChunk = chunk;
    m_newestChunkSize = size;
    m_nextBlockCount = count * 2;
    const std::size_t index = m_rangeCount.load(std::memory_order_relaxed);
    const auto begin = reinterpret_cast<std::uintptr_t>(chunk);
    m_ranges[index] = Range{begin, begin + count * m_blockSize};
    m_rangeCount.store(index + 1, std::memory_order_release);
    return true;
}

void* SizeClassPool::Take()
{
    std::lock_guard lock(m_lock);
    if (m_freeHead == nullptr && !Grow())
        return nullptr;
    void* block = m_freeHead;
    std::memcpy(&m_freeHead, block, sizeof m_freeHead);
    --m_freeCount;
    return block;
}

void SizeClassPool::Give(void* block)
{
    std::lock_guard lock(m_lock);
    std::memcpy(block, &m_freeHead, sizeof m_freeHead);
    m_freeHead = block;
    ++m_freeCount;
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
            return (value - m_ranges[i].begin) % m_blockSize == 0;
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
    return m_newestChunk == nullptr ? 0 : (m_newestChunkSize - sizeof(Trailer)) / m_blockSize;
}

std::size_t SizeClassPool::GetFreeBlockCount() const
{
    std::lock_guard lock(m_lock);
    return m_freeCount;
}

} // namespace Vollum::System
