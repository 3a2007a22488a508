#include "Vollum/System/Allocation.h"

#include "Vollum/System/Exception.h"

#include <cstdlib>
#include <cstring>

namespace Vollum::System
{
namespace
{
// Placeholder until the size-class pools land: every block comes from the heap with its tag.
constexpr std::size_t kHeaderSize = 16;
constexpr std::uint32_t kHeapTag = 0xB200;
} // namespace

void* Allocate(std::size_t size, SourceLocation location)
{
    if (size == 0)
        return nullptr;
    auto* block = static_cast<unsigned char*>(std::malloc(size + kHeaderSize));
    if (block == nullptr)
        throw MemoryException(EC_MEM_ALLOC_FAILED, MakeLocation(location));
    std::uint32_t tag = kHeapTag;
    std::memcpy(block + kHeaderSize - 4, &tag, 4);
    return block + kHeaderSize;
}

void Deallocate(void* pointer, std::size_t, SourceLocation location)
{
    if (pointer == nullptr)
        return;
    auto* user = static_cast<unsigned char*>(pointer);
    std::uint32_t tag;
    std::memcpy(&tag, user - 4, 4);
    if ((tag & 0xFFFF) != kHeapTag)
        throw MemoryException(EC_MEM_FLAG_INVALID, MakeLocation(location));
    std::free(user - kHeaderSize);
}

bool IsReadableRange(const void* pointer, std::size_t size) { return pointer != nullptr && size != 0; }
bool IsWritableRange(void* pointer, std::size_t size) { return pointer != nullptr && size != 0; }

} // namespace Vollum::System
