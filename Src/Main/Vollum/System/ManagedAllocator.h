/*
 * Each allocator instance is stateless and forwards to the same Allocate and Deallocate functions
 * with a byte count. Instances of any element type therefore compare equal, and one container's
 * storage may be released through another's allocator.
 */
#pragma once
// The allocator adapter through which the library's strings and containers draw their storage
// from the tracked pools.
#include "Vollum/System/Allocation.h"

#include <cstddef>
#include <deque>
#include <list>
#include <map>
#include <new>
#include <vector>

namespace Vollum::System
{

template <class T> class ManagedAllocator
{
public:
    using value_type = T;

    ManagedAllocator() noexcept = default;
    // This converting constructor lets List and Map rebind the allocator to their internal node
    // types.
    template <class U> ManagedAllocator(const ManagedAllocator<U>&) noexcept {}

    T* allocate(std::size_t count)
    {
        // The recorded source location is this header's line, not the caller's, because __FILE__
        // and __LINE__ expand here.
        return static_cast<T*>(Allocate(count * sizeof(T), SourceLocation{__FILE__, __LINE__}));
    }
    void deallocate(T* pointer, std::size_t count)
    {
        Deallocate(pointer, count * sizeof(T), SourceLocation{__FILE__, __LINE__});
    }

    template <class U> bool operator==(const ManagedAllocator<U>&) const noexcept { return true; }
};

} // namespace Vollum::System

namespace Vollum
{
template <class T> using Vector = std::vector<T, System::ManagedAllocator<T>>;
template <class T> using List = std::list<T, System::ManagedAllocator<T>>;
template <class T> using Deque = std::deque<T, System::ManagedAllocator<T>>;
template <class K, class V, class Less = std::less<K>>
using Map = std::map<K, V, Less, System::ManagedAllocator<std::pair<const K, V>>>;
} // namespace Vollum
