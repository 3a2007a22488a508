#pragma once
// The library's 32-bit error codes and their names.
#include <cstdint>

namespace Vollum::System
{

enum ErrorCode : std::uint32_t
{
    EC_UNKNOWN = 0xE0010001,
    EC_CHECK_INVALID = 0xE0010002,
    EC_ENSURE_INVALID = 0xE0010003,
    EC_READ_INVALID = 0xE0010004,
    EC_WRITE_INVALID = 0xE0010005,
    EC_NOT_IMPLEMENTED = 0xE0010006,
    EC_MEM_ALLOC_FAILED = 0xE0020001,
    EC_MEM_POOL_ALLOC_FAILED = 0xE0020002,
    EC_MEM_BAD_POINTER = 0xE0020003,
    EC_MEM_FLAG_INVALID = 0xE0020004,
    EC_MEM_WRITEOVER = 0xE0020005,
    EC_NET_BUFFER_NULL_DATA = 0xE0040001,
    EC_NET_BUFFER_READ_OVERFLOW = 0xE0040002,
    EC_NET_BUFFER_WRITE_OVERFLOW = 0xE0040003,
    EC_NET_BUFFER_EXPAND_FAILED = 0xE0040004,
    EC_NET_NOT_IMPLEMENTED = 0xE0040005,
    EC_ARRAY_READ_OVERFLOW = 0xE0050001,
};

// The name of a library code, a structured-exception code or a graphics-library result code;
// an empty text for any other code. The text is a constant that lives as long as the process.
const wchar_t* GetErrorName(std::uint32_t code);

} // namespace Vollum::System
