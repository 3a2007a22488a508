#pragma once
// One size-class pool of the tracked allocator: fixed-size blocks carved from chunks taken from the
// heap. The first chunk holds 32 blocks and every further chunk twice as many as the one before; a
// chunk is never given back while the pool lives, and the pool's destruction returns every chunk to
// the heap (blocks still in use go with them). Each chunk ends in a trailer naming the previous chunk
// and its size, so the chunks form a list from the newest to the oldest.
//
// Take and Give (and their batch forms) are safe from any thread: one lock per pool, held for one
// call, which moves one block or one batch and grows the pool at most once. Owns may be called from
// any thread without the lock and never touches pool memory.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace Vollum::System
{

class ChunkMap;

class SizeClassPool
{
public:
    // The bytes in front of every block's usable area; the block's 32-bit tag sits in its last four.
    static constexpr std::size_t kHeaderSize = 16;
    static constexpr std::size_t kInitialBlockCount = 32;
    static constexpr int kClassCount = 7;

    // Class n serves requests of up to 8 * 2^n bytes; its blocks are that plus the header. Each chunk
    // is recorded in chunkMap (when given) before any of its blocks is handed out; a chunk the map has
    // no room for is not taken.
    explicit SizeClassPool(int classIndex, ChunkMap* chunkMap = nullptr);
    ~SizeClassPool();
    SizeClassPool(const SizeClassPool&) = delete;
    SizeClassPool& operator=(const SizeClassPool&) = delete;

    // A free block (its first byte; the usable area starts kHeaderSize bytes later), growing the pool
    // when none is free. nullptr when the heap gives no memory for the growth.
    void* Take();
    // Puts a block of this pool back on the free list.
    void Give(void* block);
    // Up to `count` free blocks into `blocks` under one lock, growing the pool once when none is
    // free; answers how many were taken (0 when the heap gives no memory for the growth).
    std::size_t TakeBatch(void** blocks, std::size_t count);
    // Puts `count` blocks of this pool back on the free list under one lock.
    void GiveBatch(void* const* blocks, std::size_t count);
    // Whether the address lies inside one of the pool's chunks.
    bool Owns(const void* address) const;
    // Whether the address is the first byte of one of the pool's blocks (free or in use).
    bool IsBlock(const void* address) const;
    // Whether an address `offset` bytes after the start of one of the pool's chunks, and inside it, is
    // the first byte of a block.
    bool IsBlockOffset(std::uintptr_t offset) const { return m_blockSize.Divides(offset); }

    int GetClassIndex() const { return m_classIndex; }
    std::size_t GetBlockSize() const { return m_blockSize.bytes; }
    std::size_t GetLargestRequest() const { return m_blockSize.bytes - kHeaderSize; }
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
    // The block size with what tells its multiples without a division: the size is an odd number
    // times 2^shift.
    struct BlockSize
    {
        explicit BlockSize(std::size_t size);
        // For an odd divisor d, value is a multiple exactly when value * d^-1 (mod 2^64) is at most
        // (2^64 - 1) / d.
        bool Divides(std::uint64_t value) const
        {
            return (value & ((std::uint64_t{1} << shift) - 1)) == 0 &&
                   (value >> shift) * oddInverse <= oddLimit;
        }

        std::size_t bytes;
        unsigned shift;
        std::uint64_t oddLimit;
        std::uint64_t oddInverse;
    };
    static constexpr std::size_t kMaxChunks = 48;

    bool Grow();

    // In the order of the pool's description: free list, newest chunk and its size, block size,
    // next chunk's block count, lock.
    void* m_freeHead = nullptr;
    unsigned char* m_newestChunk = nullptr;
    std::size_t m_newestChunkSize = 0;
    const BlockSize m_blockSize;
    std::size_t m_nextBlockCount = kInitialBlockCount;
    mutable std::mutex m_lock;

    const int m_classIndex;
    ChunkMap* const m_chunkMap;
    std::size_t m_freeCount = 0;
    // The chunks' address ranges for Owns, published through m_rangeCount.
    Range m_ranges[kMaxChunks] = {};
    std::atomic<std::size_t> m_rangeCount{0};
};

} // namespace Vollum::System
