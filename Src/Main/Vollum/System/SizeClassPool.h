#pragma once
// One size-class pool of the tracked allocator: fixed-size blocks carved from chunks taken from the
// heap. The first chunk holds 32 blocks and every further chunk twice as many as the one before; a
// chunk is never given back while the pool lives, and the pool's destruction returns every chunk to
// the heap (blocks still in use go with them). Each chunk ends in a trailer naming the previous chunk
// and its size, so the chunks form a list from the newest to the oldest.
//
// Take and Give are safe from any thread (one lock per pool, held only for one block or one growth).
// Owns may be called from any thread without the lock and never touches pool memory.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace Vollum::System
{

class SizeClassPool
{
public:
    // The bytes in front of every block's usable area; the block's 32-bit tag sits in its last four.
    static constexpr std::size_t kHeaderSize = 16;
    static constexpr std::size_t kInitialBlockCount = 32;
    static constexpr int kClassCount = 7;

    // Class n serves requests of up to 8 * 2^n bytes; its blocks are that plus the header.
    explicit SizeClassPool(int classIndex);
    ~SizeClassPool();
    SizeClassPool(const SizeClassPool&) = delete;
    SizeClassPool& operator=(const SizeClassPool&) = delete;

    // A free block (its first byte; the usable area starts kHeaderSize bytes later), growing the pool
    // when none is free. nullptr when the heap gives no memory for the growth.
    void* Take();
    // Puts a block of this pool back on the free list.
    void Give(void* block);
    // Whether the address lies inside one of the pool's chunks.
    bool Owns(const void* address) const;
    // Whether the address is the first byte of one of the pool's blocks (free or in use).
    bool IsBlock(const void* address) const;

    int GetClassIndex() const { return m_classIndex; }
    std::size_t GetBlockSize() const { return m_blockSize; }
    std::size_t GetLargestRequest() const { return m_blockSize - kHeaderSize; }
    std::size_t GetChunkCount() const;
    std::size_t GetNextBlockCount() const;
    std::size_t GetNewestChunkBlockCount() const;
    std::size_t GetFreeBlockCount() const;

private:
    struct Trailer
    {
        unsigned char* previousChunk;
        std::size_t previousChunkSize;
    };
    struct Range
    {
        std::uintptr_t begin;
        std::uintptr_t end;
    };
    static constexpr std::size_t kMaxChunks = 48;

    bool Grow();

    // In the order of the pool's description: free list, newest chunk and its size, block size,
    // next chunk's block count, initial block count, lock.
    void* m_freeHead = nullptr;
    unsigned char* m_newestChunk = nullptr;
    std::size_t m_newestChunkSize = 0;
    const std::size_t m_blockSize;
    std::size_t m_nextBlockCount = kInitialBlockCount;
    const std::size_t m_initialBlockCount = kInitialBlockCount;
    mutable std::mutex m_lock;

    const int m_classIndex;
    std::size_t m_freeCount = 0;
    // The chunks' address ranges for Owns, published through m_rangeCount.
    Range m_ranges[kMaxChunks] = {};
    std::atomic<std::size_t> m_rangeCount{0};
};

} // namespace Vollum::System
