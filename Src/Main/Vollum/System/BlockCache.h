#pragma once
// A thread's small stock of free blocks per size class, so that most allocations and releases take no
// lock: blocks come from their pool in batches, and when the stock of a class is full its older half
// goes back to the pool in one batch. The blocks in a stock are free blocks of their pool that only
// this cache hands out.
//
// A cache belongs to one thread and is never shared. Its pools must outlive the blocks it holds:
// a cache whose pools are gone is dropped, never returned.
#include "Vollum/System/SizeClassPool.h"

#include <cstddef>

namespace Vollum::System
{

class BlockCache
{
public:
    // Blocks kept per class at most, and blocks moved to or from a pool at once.
    static constexpr std::size_t kCapacity = 32;
    static constexpr std::size_t kBatch = 16;

    constexpr BlockCache() = default;
    BlockCache(const BlockCache&) = delete;
    BlockCache& operator=(const BlockCache&) = delete;

    // A free block of the pool (its first byte), refilling the stock with a batch when it is empty.
    // nullptr when the pool can give none. classIndex is the pool's class.
    void* Take(SizeClassPool& pool, int classIndex)
    {
        Stock& stock = m_stocks[classIndex];
        return stock.count != 0 ? stock.blocks[--stock.count] : TakeRefilled(pool, stock);
    }
    // Keeps a released block of the pool; a full stock first gives its older half back. classIndex
    // is the pool's class.
    void Give(SizeClassPool& pool, int classIndex, void* block)
    {
        Stock& stock = m_stocks[classIndex];
        if (stock.count == kCapacity)
            GiveOlderHalf(pool, stock);
        stock.blocks[stock.count++] = block;
    }
    // Gives every kept block back to its pool; pools[n] is the pool of class n.
    void ReturnAll(SizeClassPool* const* pools);

    // The blocks kept for a class.
    std::size_t GetCount(int classIndex) const { return m_stocks[classIndex].count; }

private:
    struct Stock
    {
        void* blocks[kCapacity] = {};
        std::size_t count = 0;
    };
    static void* TakeRefilled(SizeClassPool& pool, Stock& stock);
    static void GiveOlderHalf(SizeClassPool& pool, Stock& stock);

    Stock m_stocks[SizeClassPool::kClassCount] = {};
};

} // namespace Vollum::System
