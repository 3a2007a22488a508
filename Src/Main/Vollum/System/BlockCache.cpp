/*
 * Moves blocks between a thread's per-class stocks and their pools in batches.
 */
#include "Vollum/System/BlockCache.h"

#include <algorithm>

namespace Vollum::System
{

static_assert(BlockCache::kBatch <= BlockCache::kCapacity);

void* BlockCache::TakeRefilled(SizeClassPool& pool, Stock& stock)
{
    stock.count = pool.TakeBatch(stock.blocks, kBatch);
    // Hands out the last block of the new batch; an empty batch yields nullptr.
    return stock.count == 0 ? nullptr : stock.blocks[--stock.count];
}

void BlockCache::GiveOlderHalf(SizeClassPool& pool, Stock& stock)
{
    pool.GiveBatch(stock.blocks, kBatch);
    // Called only on a full stock: the oldest kBatch blocks at the bottom leave, and the rest
    // slide down.
    std::copy(stock.blocks + kBatch, stock.blocks + stock.count, stock.blocks);
    stock.count -= kBatch;
}

void BlockCache::ReturnAll(SizeClassPool* const* pools)
{
    for (int n = 0; n < SizeClassPool::kClassCount; ++n)
    {
        pools[n]->GiveBatch(m_stocks[n].blocks, m_stocks[n].count);
        m_stocks[n].count = 0;
    }
}

} // namespace Vollum::System
