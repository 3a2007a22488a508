#include "Vollum/System/Allocation.h"

#include "Vollum/Platform/Memory.h"
#include "Vollum/System/BlockCache.h"
#include "Vollum/System/ChunkMap.h"
#include "Vollum/System/Exception.h"
#include "Vollum/System/SizeClassPool.h"

#include <atomic>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace Vollum::Platform
{
extern const unsigned char* const g_versionNoteAnchor;
}

namespace Vollum::System
{
namespace
{

// Every program that allocates through the library carries the library's version note.
[[gnu::used]] const void* const kVersionNote = &Platform::g_versionNoteAnchor;

constexpr std::size_t kHeaderSize = SizeClassPool::kHeaderSize;
constexpr std::size_t kLargestPoolRequest = 512;
// Requests above this never reach the heap: no heap can serve them.
constexpr std::size_t kLargestRequest = static_cast<std::size_t>(PTRDIFF_MAX) - kHeaderSize;

struct PoolSet
{
    ChunkMap chunks;
    SizeClassPool pools[SizeClassPool::kClassCount] = {SizeClassPool(0, &chunks), SizeClassPool(1, &chunks),
                                                       SizeClassPool(2, &chunks), SizeClassPool(3, &chunks),
                                                       SizeClassPool(4, &chunks), SizeClassPool(5, &chunks),
                                                       SizeClassPool(6, &chunks)};
    SizeClassPool* table[SizeClassPool::kClassCount] = {&pools[0], &pools[1], &pools[2], &pools[3],
                                                        &pools[4], &pools[5], &pools[6]};
};

std::mutex g_poolSetLock;
std::atomic<PoolSet*> g_poolSet{nullptr};
// Set once the pool set has been released at process exit. Blocks released after that point (by
// objects destroyed later) are dropped: their memory is gone with the pools.
std::atomic<bool> g_poolSetReleased{false};

void ReleasePoolSet()
{
    g_poolSetReleased.store(true, std::memory_order_release);
    delete g_poolSet.exchange(nullptr, std::memory_order_acq_rel);
}

// Creates the pool set unless it exists or has been released already.
[[gnu::noinline]] PoolSet* CreatePoolSet()
{
    std::lock_guard lock(g_poolSetLock);
    PoolSet* set = g_poolSet.load(std::memory_order_acquire);
    if (set == nullptr && !g_poolSetReleased.load(std::memory_order_acquire))
    {
        set = new PoolSet;
        // Registered now, so the pools outlive every static object created after this point.
        std::atexit(ReleasePoolSet);
        g_poolSet.store(set, std::memory_order_release);
    }
    return set;
}

PoolSet* GetPoolSet()
{
    PoolSet* set = g_poolSet.load(std::memory_order_acquire);
    if (set != nullptr || g_poolSetReleased.load(std::memory_order_acquire)) [[likely]]
        return set;
    return CreatePoolSet();
}

[[noreturn, gnu::noinline, gnu::cold]] void Refuse(std::uint32_t code, SourceLocation location)
{
    throw MemoryException(code, MakeLocation(location));
}

// The calling thread's block cache: unused until the thread's first pool block, then active, and
// retired once the thread has given its blocks back at its exit (later requests of that thread, from
// the destructors of other thread-local objects, go straight to the pools).
enum class CacheState : unsigned char
{
    Unused,
    Active,
    Retired
};

constinit thread_local BlockCache t_cache;
constinit thread_local CacheState t_cacheState = CacheState::Unused;

// Gives the thread's cached blocks back to the pools when the thread ends (the main thread's before
// the pools are released at process exit); after the pools are gone they are dropped with them.
struct CacheReturn
{
    bool armed = false;
    ~CacheReturn()
    {
        t_cacheState = CacheState::Retired;
        if (PoolSet* set = g_poolSet.load(std::memory_order_acquire))
            t_cache.ReturnAll(set->table);
    }
};
thread_local CacheReturn t_cacheReturn;

// The first use of the calling thread's cache, or a use after it has been retired.
[[gnu::noinline]] BlockCache* ThreadCacheOutsideItsLife()
{
    if (t_cacheState == CacheState::Retired)
        return nullptr;
    t_cacheReturn.armed = true; // the first use registers the return at thread exit
    t_cacheState = CacheState::Active;
    return &t_cache;
}

// The calling thread's cache, or nullptr once it is retired.
BlockCache* ThreadCache()
{
    if (t_cacheState == CacheState::Active) [[likely]]
        return &t_cache;
    return ThreadCacheOutsideItsLife();
}

void* TakeBlock(PoolSet& set, int sizeClass)
{
    BlockCache* cache = ThreadCache();
    SizeClassPool& pool = set.pools[sizeClass];
    return cache != nullptr ? cache->Take(pool, sizeClass) : pool.Take();
}

void GiveBlock(PoolSet& set, int sizeClass, void* block)
{
    if (BlockCache* cache = ThreadCache())
        cache->Give(set.pools[sizeClass], sizeClass, block);
    else
        set.pools[sizeClass].Give(block);
}

// The pool of which block is a block, given the chunk that holds its tag; nullptr when it is none.
SizeClassPool* PoolOfBlock(PoolSet& set, const ChunkMap::Hit& tagChunk, const unsigned char* block)
{
    const auto address = reinterpret_cast<std::uintptr_t>(block);
    SizeClassPool& pool = set.pools[tagChunk.owner];
    return address >= tagChunk.begin && pool.IsBlockOffset(address - tagChunk.begin) ? &pool : nullptr;
}

void* Tag(void* block, std::uint32_t tag)
{
    auto* bytes = static_cast<unsigned char*>(block);
    std::memcpy(bytes + kHeaderSize - sizeof tag, &tag, sizeof tag);
    return bytes + kHeaderSize;
}

void* AllocateFromHeap(std::size_t size, SourceLocation location)
{
    void* block = size <= kLargestRequest ? std::malloc(size + kHeaderSize) : nullptr;
    if (block == nullptr)
        Refuse(EC_MEM_ALLOC_FAILED, location);
    return Tag(block, kHeapBlockTag);
}

} // namespace

int GetSizeClass(std::size_t size)
{
    if (size <= 8)
        return 0;
    if (size > kLargestPoolRequest)
        return -1;
    return static_cast<int>(std::bit_width(size - 1)) - 3;
}

void* Allocate(std::size_t size, SourceLocation location)
{
    if (size == 0)
        return nullptr;
    PoolSet* set = GetPoolSet();
    const int sizeClass = GetSizeClass(size);
    if (sizeClass < 0 || set == nullptr)
        return AllocateFromHeap(size, location);
    void* block = TakeBlock(*set, sizeClass);
    if (block == nullptr) [[unlikely]]
        Refuse(EC_MEM_POOL_ALLOC_FAILED, location);
    return Tag(block, kPoolBlockTag + static_cast<std::uint32_t>(sizeClass));
}

void Deallocate(void* pointer, std::size_t, SourceLocation location)
{
    if (pointer == nullptr || g_poolSetReleased.load(std::memory_order_acquire))
        return;
    auto* user = static_cast<unsigned char*>(pointer);
    if (reinterpret_cast<std::uintptr_t>(pointer) < kHeaderSize)
        Refuse(EC_MEM_BAD_POINTER, location);
    unsigned char* tagAddress = user - sizeof(std::uint32_t);
    unsigned char* block = user - kHeaderSize;
    // Pool memory is known to be readable; anything else is asked of the system first.
    PoolSet* set = g_poolSet.load(std::memory_order_acquire);
    const ChunkMap::Hit tagChunk =
        set != nullptr ? set->chunks.Find(reinterpret_cast<std::uintptr_t>(tagAddress)) : ChunkMap::Hit{};
    const bool inPool = tagChunk.owner >= 0;
    SizeClassPool* pool = inPool ? PoolOfBlock(*set, tagChunk, block) : nullptr;
    if (!inPool && !Platform::CanReadMemory(tagAddress, sizeof(std::uint32_t)))
        Refuse(EC_MEM_BAD_POINTER, location);
    std::uint32_t tag;
    std::memcpy(&tag, tagAddress, sizeof tag);
    // A released block no longer carries a tag, so releasing it again is refused.
    const std::uint32_t released = 0;
    if (pool != nullptr && (tag & 0xFFFF) == kPoolBlockTag + static_cast<std::uint32_t>(tagChunk.owner))
    {
        std::memcpy(tagAddress, &released, sizeof released);
        GiveBlock(*set, tagChunk.owner, block);
    }
    else if (!inPool && (tag & 0xFFFF) == kHeapBlockTag)
    {
        std::memcpy(tagAddress, &released, sizeof released);
        std::free(block);
    }
    else
        Refuse(EC_MEM_FLAG_INVALID, location);
}

PoolFigures GetPoolFigures(int sizeClass)
{
    const PoolSet* set = g_poolSet.load(std::memory_order_acquire);
    if (set == nullptr || sizeClass < 0 || sizeClass >= SizeClassPool::kClassCount)
        return {};
    const SizeClassPool& pool = set->pools[sizeClass];
    return PoolFigures{pool.GetChunkCount(), pool.GetFreeBlockCount()};
}

std::uint32_t GetBlockTag(const void* pointer)
{
    std::uint32_t tag;
    std::memcpy(&tag, static_cast<const unsigned char*>(pointer) - sizeof tag, sizeof tag);
    return tag & 0xFFFF;
}

} // namespace Vollum::System
