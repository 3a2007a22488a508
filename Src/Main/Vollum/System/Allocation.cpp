#include "Vollum/System/Allocation.h"

#include "Vollum/Platform/Memory.h"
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
    SizeClassPool pools[SizeClassPool::kClassCount] = {SizeClassPool(0), SizeClassPool(1), SizeClassPool(2),
                                                       SizeClassPool(3), SizeClassPool(4), SizeClassPool(5),
                                                       SizeClassPool(6)};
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

PoolSet* GetPoolSet()
{
    PoolSet* set = g_poolSet.load(std::memory_order_acquire);
    if (set != nullptr || g_poolSetReleased.load(std::memory_order_acquire))
        return set;
    std::lock_guard lock(g_poolSetLock);
    set = g_poolSet.load(std::memory_order_acquire);
    if (set == nullptr && !g_poolSetReleased.load(std::memory_order_acquire))
    {
        set = new PoolSet;
        // Registered now, so the pools outlive every static object created after this point.
        std::atexit(ReleasePoolSet);
        g_poolSet.store(set, std::memory_order_release);
    }
    return set;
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
        throw MemoryException(EC_MEM_ALLOC_FAILED, MakeLocation(location));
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
    void* block = set->table[sizeClass]->Take();
    if (block == nullptr)
        throw MemoryException(EC_MEM_POOL_ALLOC_FAILED, MakeLocation(location));
    return Tag(block, kPoolBlockTag + static_cast<std::uint32_t>(sizeClass));
}

void Deallocate(void* pointer, std::size_t, SourceLocation location)
{
    if (pointer == nullptr || g_poolSetReleased.load(std::memory_order_acquire))
        return;
    auto* user = static_cast<unsigned char*>(pointer);
    if (reinterpret_cast<std::uintptr_t>(pointer) < kHeaderSize)
        throw MemoryException(EC_MEM_BAD_POINTER, MakeLocation(location));
    unsigned char* tagAddress = user - sizeof(std::uint32_t);
    unsigned char* block = user - kHeaderSize;
    // Pool memory is known to be readable; anything else is asked of the system first.
    PoolSet* set = g_poolSet.load(std::memory_order_acquire);
    SizeClassPool* pool = nullptr;
    bool inPool = false;
    for (int n = 0; set != nullptr && n < SizeClassPool::kClassCount && !inPool; ++n)
    {
        inPool = set->table[n]->Owns(tagAddress);
        if (inPool && set->table[n]->IsBlock(block))
            pool = set->table[n];
    }
    if (!inPool && !Platform::CanReadMemory(tagAddress, sizeof(std::uint32_t)))
        throw MemoryException(EC_MEM_BAD_POINTER, MakeLocation(location));
    std::uint32_t tag;
    std::memcpy(&tag, tagAddress, sizeof tag);
    // A released block no longer carries a tag, so releasing it again is refused.
    const std::uint32_t released = 0;
    if (pool != nullptr &&
        (tag & 0xFFFF) == kPoolBlockTag + static_cast<std::uint32_t>(pool->GetClassIndex()))
    {
        std::memcpy(tagAddress, &released, sizeof released);
        pool->Give(block);
    }
    else if (!inPool && (tag & 0xFFFF) == kHeapBlockTag)
    {
        std::memcpy(tagAddress, &released, sizeof released);
        std::free(block);
    }
    else
        throw MemoryException(EC_MEM_FLAG_INVALID, MakeLocation(location));
}

std::uint32_t GetBlockTag(const void* pointer)
{
    std::uint32_t tag;
    std::memcpy(&tag, static_cast<const unsigned char*>(pointer) - sizeof tag, sizeof tag);
    return tag & 0xFFFF;
}

} // namespace Vollum::System
