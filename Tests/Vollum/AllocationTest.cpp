// The tracked allocator: size classes, pool growth, refused pointers, failures, and threads.
#include "Support/StringPrinter.h"

#include "Vollum/System/Allocation.h"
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
