#pragma once
// Tracked allocation: almost all dynamic memory of the system comes from seven size-class pools
// (requests up to 512 bytes) or, for larger requests, straight from the heap. Every block carries a
// tag in front of it so that a release can tell pool blocks from heap blocks and reject pointers
// that did not come from here. Any thread may allocate and release. Each thread keeps a few free
// blocks per class of its own (taken from and given back to the pools in batches), so most requests
// take no lock; a thread that ends gives them back.
//
// Block layout: a 16-byte header, its last four bytes the 32-bit tag, then the usable area (aligned
// to 16 bytes, or 8 for the 8-byte class). Pool class n has blocks of 8 * 2^n + 16 bytes; a heap
// block is the request plus 16 bytes. The pools are created by the first allocation and released
// when the process exits, after every static object created later has been destroyed.
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

namespace Vollum::System
{

// Where an allocation or release was asked for; used only for the text of a failure.
struct SourceLocation
{
    const char* file;
    int line;
};

#define VOLLUM_HERE (::Vollum::System::SourceLocation{__FILE__, __LINE__})

// The block tags: pool class n carries kPoolBlockTag + n, a block straight from the heap kHeapBlockTag.
constexpr std::uint32_t kPoolBlockTag = 0xC500;
constexpr std::uint32_t kHeapBlockTag = 0xB200;

// The pool class (0..6) serving a request of `size` bytes: the smallest n with 8 * 2^n >= size;
// -1 when the request goes to the heap (above 512 bytes).
int GetSizeClass(std::size_t size);

// The tag of a live block from Allocate.
std::uint32_t GetBlockTag(const void* pointer);

// The shared pool of a class as it stands: its chunks and its free blocks (blocks kept in threads'
// caches are not counted). Zeros before the first allocation and after the pools' release.
struct PoolFigures
{
    std::size_t chunks = 0;
    std::size_t freeBlocks = 0;
};
PoolFigures GetPoolFigures(int sizeClass);

// Returns a block of at least `size` usable bytes, or nullptr when size is 0.
// Throws MemoryException (EC_MEM_ALLOC_FAILED / EC_MEM_POOL_ALLOC_FAILED) when no memory is left.
void* Allocate(std::size_t size, SourceLocation location);

// Takes back a block from Allocate. nullptr is ignored; `size` is not needed.
// Throws MemoryException with EC_MEM_BAD_POINTER when the block's header cannot be read, and with
// EC_MEM_FLAG_INVALID when it carries no tag of a live block (a foreign pointer, a pool tag on memory
// that is no block of that pool, or a block released before). Blocks released after the pools have
// been torn down at process exit are dropped.
void Deallocate(void* pointer, std::size_t size, SourceLocation location);

// Creates an object in a tracked block; a failed allocation throws MemoryException naming `location`.
template <class T, class... Args> T* New(SourceLocation location, Args&&... args)
{
    void* memory = Allocate(sizeof(T), location);
    try
    {
        return ::new (memory) T(std::forward<Args>(args)...);
    }
    catch (...)
    {
        Deallocate(memory, sizeof(T), location);
        throw;
    }
}

// Destroys an object made by New and takes its block back; nullptr is ignored.
template <class T> void Delete(T* object, SourceLocation location)
{
    if (object == nullptr)
        return;
    object->~T();
    Deallocate(object, sizeof(T), location);
}

} // namespace Vollum::System
