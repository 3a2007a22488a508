#pragma once
// Questions to the operating system about the calling process's own memory. Both answers are exact at
// the moment of the call: every page of the range is mapped with the needed permission. Neither call
// touches the memory, so asking about an unmapped or protected range never faults. Any thread may
// call them.
#include <cstddef>

namespace Vollum::Platform
{

// Whether the process may read every byte of [address, address + size). An empty range is readable.
bool CanReadMemory(const void* address, std::size_t size);

// Whether the process may write every byte of [address, address + size). An empty range is writable.
bool CanWriteMemory(const void* address, std::size_t size);

} // namespace Vollum::Platform
