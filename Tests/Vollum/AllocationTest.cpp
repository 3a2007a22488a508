// The tracked allocator: size classes, pool growth, refused pointers, failures, and threads.
#include "Support/StringPrinter.h"

#include "Vollum/System/Allocation.h"
#include "Vollum/System/BlockCache.h"
#include "Vollum/System/ChunkMap.h"
#include "Vollum/System/Exception.h"
#include "Vollum/System/ManagedAllocator.h"
#include "Vollum/System/SizeClassPool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

using namespace Vollum;
using namespace Vollum::System;

namespace
{

std::uint32_t CodeOfDeallocate(void* pointer)
{
    try
    {
        Deallocate(pointer, 0, VOLLUM_HERE);
    }
    catch (const MemoryException& e)
    {
        return e.GetCode();
    }
    return 0;
}

} // namespace

TEST(Allocation, RequestsGoToTheSmallestClassThatHoldsThem)
{
    const struct
    {
        std::size_t size;
        int sizeClass; // -1: straight from the heap
    } cases[] = {{1, 0},  {8, 0},   {9, 1},   {16, 1},  {17, 2},  {32, 2},  {33, 3},   {64, 3},
                 {65, 4}, {128, 4}, {129, 5}, {256, 5}, {257, 6}, {512, 6}, {513, -1}, {100000, -1}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(GetSizeClass(c.size), c.sizeClass) << c.size;
        auto* block = static_cast<unsigned char*>(Allocate(c.size, VOLLUM_HERE));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(GetBlockTag(block), c.sizeClass < 0 ? 0xB200u : 0xC500u + c.sizeClass) << c.size;
        const std::uintptr_t alignment = c.sizeClass == 0 ? 8 : 16;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % alignment, 0u) << c.size;
        std::memset(block, 0xA5, c.size); // the whole request is usable
        Deallocate(block, c.size, VOLLUM_HERE);
    }
    EXPECT_EQ(Allocate(0, VOLLUM_HERE), nullptr);
    EXPECT_NO_THROW(Deallocate(nullptr, 0, VOLLUM_HERE));
}

TEST(Allocation, PoolsGrowByDoublingChunks)
{
    SizeClassPool pool(2);
    EXPECT_EQ(pool.GetBlockSize(), 48u);
    EXPECT_EQ(pool.GetLargestRequest(), 32u);
    EXPECT_EQ(pool.GetChunkCount(), 0u);
    std::vector<void*> blocks;
    const struct
    {
        std::size_t taken; // blocks in use after this step
        std::size_t chunks;
        std::size_t newestChunkBlocks;
        std::size_t nextBlocks;
        std::size_t free;
    } steps[] = {
        {1, 1, 32, 64, 31},  {32, 1, 32, 64, 0},     {33, 2, 64, 128, 63},
        {96, 2, 64, 128, 0}, {97, 3, 128, 256, 127},
    };
    for (const auto& step : steps)
    {
        while (blocks.size() < step.taken)
        {
            void* block = pool.Take();
            ASSERT_NE(block, nullptr);
            EXPECT_TRUE(pool.IsBlock(block));
            EXPECT_FALSE(pool.IsBlock(static_cast<unsigned char*>(block) + 8));
            blocks.push_back(block);
        }
        EXPECT_EQ(pool.GetChunkCount(), step.chunks) << step.taken;
        EXPECT_EQ(pool.GetNewestChunkBlockCount(), step.newestChunkBlocks) << step.taken;
        EXPECT_EQ(pool.GetNextBlockCount(), step.nextBlocks) << step.taken;
        EXPECT_EQ(pool.GetFreeBlockCount(), step.free) << step.taken;
    }
    for (void* block : blocks)
        pool.Give(block);
    EXPECT_EQ(pool.GetFreeBlockCount(), 32u + 64u + 128u);
    // Released blocks are handed out again before the pool grows.
    void* again = pool.Take();
    EXPECT_EQ(again, blocks.back());
    EXPECT_EQ(pool.GetChunkCount(), 3u);
    EXPECT_FALSE(pool.Owns(&again));
}

TEST(Allocation, ForeignOrReleasedPointersAreRefused)
{
    alignas(16) unsigned char buffer[64] = {};
    unsigned char* user = buffer + 32;
    const struct
    {
        std::uint32_t tag;
        std::uint32_t code;
    } cases[] = {
        {0x0000, EC_MEM_FLAG_INVALID},
        {0xC507, EC_MEM_FLAG_INVALID},
        {0xC5FF, EC_MEM_FLAG_INVALID},
        {0xB201, EC_MEM_FLAG_INVALID},
        {0x1234, EC_MEM_FLAG_INVALID},
        {0xC500, EC_MEM_FLAG_INVALID}, // a pool tag on memory that is no pool block
        {0xC503, EC_MEM_FLAG_INVALID},
    };
    for (const auto& c : cases)
    {
        std::memcpy(user - 4, &c.tag, 4);
        EXPECT_EQ(CodeOfDeallocate(user), c.code) << std::hex << c.tag;
    }
    EXPECT_EQ(CodeOfDeallocate(reinterpret_cast<void*>(std::uintptr_t{8})), EC_MEM_BAD_POINTER);
    EXPECT_EQ(CodeOfDeallocate(reinterpret_cast<void*>(std::uintptr_t{0x2010})), EC_MEM_BAD_POINTER);

    void* block = Allocate(24, VOLLUM_HERE);
    Deallocate(block, 24, VOLLUM_HERE);
    EXPECT_EQ(CodeOfDeallocate(block), EC_MEM_FLAG_INVALID); // released twice
}

// A pointer into the middle of a live pool block, even one with a pool tag in front of it, is no
// block and is refused without harm to the block around it.
TEST(Allocation, PointersInsidePoolBlocksAreRefused)
{
    for (int n = 0; n < SizeClassPool::kClassCount; ++n)
    {
        const std::size_t usable = std::size_t{8} << n;
        auto* block = static_cast<unsigned char*>(Allocate(usable, VOLLUM_HERE));
        const std::uint32_t tag = kPoolBlockTag + static_cast<std::uint32_t>(n);
        for (std::size_t offset = 8; offset < usable; offset += 8)
        {
            std::memcpy(block + offset - 4, &tag, 4);
            EXPECT_EQ(CodeOfDeallocate(block + offset), EC_MEM_FLAG_INVALID) << n << " +" << offset;
        }
        EXPECT_EQ(GetBlockTag(block), tag) << n;
        Deallocate(block, usable, VOLLUM_HERE);
    }
}

TEST(Allocation, AnImpossibleRequestThrowsWithTheCallersLocation)
{
    try
    {
        Allocate(SIZE_MAX - 4, SourceLocation{"Src/Main/Vollum/System/Vollum.cpp", 51});
        FAIL();
    }
    catch (const MemoryException& e)
    {
        EXPECT_EQ(e.GetCode(), EC_MEM_ALLOC_FAILED);
        EXPECT_EQ(e.Describe(),
                  String(L"Src/Main/Vollum/System/Vollum (51) : [EC_MEM_ALLOC_FAILED 0xE0020001] "));
    }
}

TEST(Allocation, ContainersAndThreadsShareThePools)
{
    auto work = [](int seed, bool* intact)
    {
        Vector<Vector<int>> rows;
        for (int round = 0; round < 200; ++round)
        {
            rows.emplace_back();
            for (int i = 0; i < (round * 7 + seed) % 150; ++i)
                rows.back().push_back(round ^ i ^ seed);
            if (round % 3 == 0)
                rows.erase(rows.begin());
        }
        for (const auto& row : rows)
            for (std::size_t i = 0; i < row.size(); ++i)
                if (row.empty() || row[i] != (row[0] ^ static_cast<int>(i)))
                    *intact = false;
    };
    bool intactA = true;
    bool intactB = true;
    std::thread a(work, 1, &intactA), b(work, 2, &intactB);
    a.join();
    b.join();
    EXPECT_TRUE(intactA);
    EXPECT_TRUE(intactB);
}

TEST(Allocation, AThreadCacheMovesBlocksInBatches)
{
    SizeClassPool pool(3);
    BlockCache cache;
    std::vector<void*> blocks;
    // The first request takes a batch: one block handed out, the rest kept.
    blocks.push_back(cache.Take(pool, 3));
    EXPECT_EQ(pool.GetFreeBlockCount(), 32u - BlockCache::kBatch);
    EXPECT_EQ(cache.GetCount(3), BlockCache::kBatch - 1);
    while (blocks.size() < 40)
        blocks.push_back(cache.Take(pool, 3));
    EXPECT_EQ(pool.GetChunkCount(), 2u);
    const struct
    {
        std::size_t given; // blocks given back to the cache after this step
        std::size_t kept;
        std::size_t poolFree;
    } steps[] = {
        {1, 9, 64 + 32 - 48},
        {23, 31, 64 + 32 - 48},
        {24, 32, 64 + 32 - 48},
        {25, 17, 64 + 32 - 48 + BlockCache::kBatch}, // a full cache gives its older half back
        {40, 32, 64 + 32 - 48 + BlockCache::kBatch},
    };
    std::size_t given = 0;
    for (const auto& step : steps)
    {
        for (; given < step.given; ++given)
        {
            ASSERT_TRUE(pool.IsBlock(blocks[given]));
            cache.Give(pool, 3, blocks[given]);
        }
        EXPECT_EQ(cache.GetCount(3), step.kept) << step.given;
        EXPECT_EQ(pool.GetFreeBlockCount(), step.poolFree) << step.given;
    }
    // The most recently released block is the next one handed out.
    EXPECT_EQ(cache.Take(pool, 3), blocks.back());
    cache.Give(pool, 3, blocks.back());
    SizeClassPool* pools[SizeClassPool::kClassCount] = {};
    pools[3] = &pool;
    SizeClassPool other[] = {SizeClassPool(0), SizeClassPool(1), SizeClassPool(2),
                             SizeClassPool(4), SizeClassPool(5), SizeClassPool(6)};
    for (int n = 0, k = 0; n < SizeClassPool::kClassCount; ++n)
        if (n != 3)
            pools[n] = &other[k++];
    cache.ReturnAll(pools);
    EXPECT_EQ(cache.GetCount(3), 0u);
    EXPECT_EQ(pool.GetFreeBlockCount(), 32u + 64u);
}

TEST(Allocation, TheChunkMapNamesTheOwnerOfEveryAddressInItsRanges)
{
    ChunkMap map;
    ASSERT_TRUE(map.Add(0x1000, 0x2000, 4));
    ASSERT_TRUE(map.Add(0x3000, 0x3100, 0));
    const struct
    {
        std::uintptr_t address;
        int owner;
        std::uintptr_t begin;
    } cases[] = {
        {0x0FFF, -1, 0},     {0x1000, 4, 0x1000}, {0x1FFF, 4, 0x1000}, {0x2000, -1, 0},
        {0x3000, 0, 0x3000}, {0x30FF, 0, 0x3000}, {0x3100, -1, 0},     {0, -1, 0},
    };
    for (const auto& c : cases)
    {
        const ChunkMap::Hit hit = map.Find(c.address);
        EXPECT_EQ(hit.owner, c.owner) << std::hex << c.address;
        EXPECT_EQ(hit.begin, c.begin) << std::hex << c.address;
    }
    for (std::size_t i = 2; i < ChunkMap::kCapacity; ++i)
        ASSERT_TRUE(map.Add(0x10000 + i * 16, 0x10000 + i * 16 + 8, 1));
    EXPECT_FALSE(map.Add(0x90000000, 0x90000010, 1)); // full
    EXPECT_EQ(map.Find(0x90000000).owner, -1);

    // A pool records each chunk before it hands out a block of it.
    ChunkMap poolMap;
    SizeClassPool pool(5, &poolMap);
    void* block = pool.Take();
    const ChunkMap::Hit hit = poolMap.Find(reinterpret_cast<std::uintptr_t>(block) + 20);
    EXPECT_EQ(hit.owner, 5);
    EXPECT_EQ(hit.begin, reinterpret_cast<std::uintptr_t>(block));
}

// Blocks taken on one thread and released on another end up back in the shared pool once both
// threads have ended, so threads that come and go never make the pools grow.
TEST(Allocation, EndingThreadsGiveTheirCachedBlocksBack)
{
    constexpr std::size_t kSize = 500; // class 6, which nothing else here uses much
    constexpr int kBlocks = 100;
    auto round = []
    {
        std::vector<unsigned char*> blocks(kBlocks);
        std::thread producer(
            [&]
            {
                for (int i = 0; i < kBlocks; ++i)
                {
                    blocks[i] = static_cast<unsigned char*>(Allocate(kSize, VOLLUM_HERE));
                    std::memset(blocks[i], i, kSize);
                }
            });
        producer.join();
        bool intact = true;
        std::thread consumer(
            [&]
            {
                for (int i = 0; i < kBlocks; ++i)
                {
                    intact = intact && blocks[i][0] == i && blocks[i][kSize - 1] == i;
                    Deallocate(blocks[i], kSize, VOLLUM_HERE);
                }
            });
        consumer.join();
        return intact;
    };
    ASSERT_TRUE(round());
    const PoolFigures settled = GetPoolFigures(6);
    ASSERT_GE(settled.freeBlocks, static_cast<std::size_t>(kBlocks));
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(round());
    EXPECT_EQ(GetPoolFigures(6).chunks, settled.chunks);
    EXPECT_EQ(GetPoolFigures(6).freeBlocks, settled.freeBlocks);
    EXPECT_EQ(GetPoolFigures(7).chunks, 0u);
}
