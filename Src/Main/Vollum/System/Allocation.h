#pragma once
// Tracked allocation: almost all dynamic memory of the system comes from seven size-class pools
// (requests up to 512 bytes) or, for larger requests, straight from the heap. Every block carries a
// tag in front of it so that a release can tell pool blocks from heap blocks and reject pointers
// that did not come from here. Any thread may allocate and release.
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

// Returns a block of at least `size` usable bytes, or nullptr when size is 0.
// Throws MemoryException (EC_MEM_ALLOC_FAILED / EC_MEM_POOL_ALLOC_FAILED) when no memory is left.
void* Allocate(std::size_t size, SourceLocation location);

// Takes back a block from Allocate. nullptr is ignored; `size` is not needed.
// Throws MemoryException (EC_MEM_BAD_POINTER / EC_MEM_FLAG_INVALID) for a foreign pointer.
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
