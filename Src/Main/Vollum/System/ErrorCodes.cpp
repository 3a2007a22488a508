/*
 * Turns an error code into its constant name by a linear search, first of the library's own codes
 * and then of structured-exception fault codes.
 */
#include "Vollum/System/ErrorCodes.h"

namespace Vollum::System
{
namespace
{
struct CodeName
{
    std::uint32_t code;
    const wchar_t* name;
};

// Stringizing the enumerator makes each name its exact spelling: VOLLUM_CODE(EC_MEM_BAD_POINTER)
// yields {0xE0020003, L"EC_MEM_BAD_POINTER"}.
#define VOLLUM_CODE(name) {name, L"" #name}
constexpr CodeName kLibraryCodes[] = {
    VOLLUM_CODE(EC_UNKNOWN),
    VOLLUM_CODE(EC_CHECK_INVALID),
    VOLLUM_CODE(EC_ENSURE_INVALID),
    VOLLUM_CODE(EC_READ_INVALID),
    VOLLUM_CODE(EC_WRITE_INVALID),
    VOLLUM_CODE(EC_NOT_IMPLEMENTED),
    VOLLUM_CODE(EC_MEM_ALLOC_FAILED),
    VOLLUM_CODE(EC_MEM_POOL_ALLOC_FAILED),
    VOLLUM_CODE(EC_MEM_BAD_POINTER),
    VOLLUM_CODE(EC_MEM_FLAG_INVALID),
    VOLLUM_CODE(EC_MEM_WRITEOVER),
    VOLLUM_CODE(EC_NET_BUFFER_NULL_DATA),
    VOLLUM_CODE(EC_NET_BUFFER_READ_OVERFLOW),
    VOLLUM_CODE(EC_NET_BUFFER_WRITE_OVERFLOW),
    VOLLUM_CODE(EC_NET_BUFFER_EXPAND_FAILED),
    VOLLUM_CODE(EC_NET_NOT_IMPLEMENTED),
    VOLLUM_CODE(EC_ARRAY_READ_OVERFLOW),
};
#undef VOLLUM_CODE

constexpr CodeName kFaultCodes[] = {
    {0xC0000005, L"EXCEPTION_ACCESS_VIOLATION"},
};
} // namespace

const wchar_t* GetErrorName(std::uint32_t code)
{
    for (const CodeName& entry : kLibraryCodes)
        if (entry.code == code)
            return entry.name;
    for (const CodeName& entry : kFaultCodes)
        if (entry.code == code)
            return entry.name;
    // An unmatched code yields an empty name rather than null, so Describe can pass the result
    // straight to %ls.
    return L"";
}

} // namespace Vollum::System
