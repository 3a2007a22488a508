/*
 * Answers whether a memory range may be read or written, rejecting null pointers and empty ranges
 * before asking the platform.
 */
#include "Vollum/System/Check.h"

#include "Vollum/Platform/Memory.h"

namespace Vollum::System
{

bool IsReadableRange(const void* pointer, std::size_t size)
{
    return pointer != nullptr && size != 0 && Platform::CanReadMemory(pointer, size);
}

bool IsWritableRange(void* pointer, std::size_t size)
{
    return pointer != nullptr && size != 0 && Platform::CanWriteMemory(pointer, size);
}

} // namespace Vollum::System
