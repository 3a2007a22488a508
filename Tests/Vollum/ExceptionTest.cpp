// The library's error codes, exceptions (descriptions and locations) and checks.
#include "Support/StringPrinter.h"

#include "Vollum/System/Check.h"
#include "Vollum/System/ErrorCodes.h"
#include "Vollum/System/Exception.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

using namespace Vollum;
using namespace Vollum::System;

// Every listed code must map to its symbolic name, and values next to those codes, and 0, must
// give an empty name, so only an exact value is named.
TEST(ErrorCodes, NamesOfLibraryFaultAndGraphicsCodes)
{
    const struct
    {
        std::uint32_t code;
        const wchar_t* name;
    } cases[] = {
        {0xE0010001, L"EC_UNKNOWN"},
        {0xE0010002, L"EC_CHECK_INVALID"},
        {0xE0010003, L"EC_ENSURE_INVALID"},
        {0xE0010004, L"EC_READ_INVALID"},
        {0xE0010005, L"EC_WRITE_INVALID"},
        {0xE0010006, L"EC_NOT_IMPLEMENTED"},
        {0xE0020001, L"EC_MEM_ALLOC_FAILED"},
        {0xE0020002, L"EC_MEM_POOL_ALLOC_FAILED"},
        {0xE0020003, L"EC_MEM_BAD_POINTER"},
        {0xE0020004, L"EC_MEM_FLAG_INVALID"},
        {0xE0020005, L"EC_MEM_WRITEOVER"},
        {0xE0040001, L"EC_NET_BUFFER_NULL_DATA"},
        {0xE0040002, L"EC_NET_BUFFER_READ_OVERFLOW"},
        {0xE0040003, L"EC_NET_BUFFER_WRITE_OVERFLOW"},
        {0xE0040004, L"EC_NET_BUFFER_EXPAND_FAILED"},
        {0xE0040005, L"EC_NET_NOT_IMPLEMENTED"},
        {0xE0050001, L"EC_ARRAY_READ_OVERFLOW"},
        {0xC0000005, L"EXCEPTION_ACCESS_VIOLATION"},
        {0xC000008C, L"EXCEPTION_ARRAY_BOUNDS_EXCEEDED"},
        {0x80000003, L"EXCEPTION_BREAKPOINT"},
        {0x80000002, L"EXCEPTION_DATATYPE_MISALIGNMENT"},
        {0xC0000094, L"EXCEPTION_INT_DIVIDE_BY_ZERO"},
        {0xC0000006, L"EXCEPTION_IN_PAGE_ERROR"},
        {0xC00000FD, L"EXCEPTION_STACK_OVERFLOW"},
        {0x80000004, L"EXCEPTION_SINGLE_STEP"},
        {0x0876086F, L"D3DOK_NOAUTOGEN"},
        {0x8876017C, L"D3DERR_OUTOFVIDEOMEMORY"},
        {0x8876021C, L"D3DERR_WASSTILLDRAWING"},
        {0x88760868, L"D3DERR_DEVICELOST"},
        {0x8876086C, L"D3DERR_INVALIDCALL"},
        {0x88760818, L"D3DERR_WRONGTEXTUREFORMAT"},
        {0x88760B54, L"D3DXERR_CANNOTMODIFYINDEXBUFFER"},
        {0x88760B59, L"D3DXERR_INVALIDDATA"},
        {0x88760B5C, L"D3DXERR_CANNOTREMOVELASTITEM"},
        // Neighbours that are no codes.
        {0xE0010000, L""},
        {0xE0010007, L""},
        {0xC0000000, L""},
        {0x88760B53, L""},
        {0x88760B5D, L""},
        {0x8876086E, L""},
        {0, L""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(String(GetErrorName(c.code)), String(c.name)) << std::hex << c.code;
}

// A description is the location, then "[name 0xCODE] ", then fields of the exception type, then
// the message; an unknown code leaves the name empty, as in "[ 0x12345678] ", and with no message
// the trailing blank stays.
TEST(Exception, EveryDescriptionForm)
{
    // The location has the form MakeLocation builds: the path without its extension, the line in
    // parentheses, then " : ".
    const String where = L"Src/Main/Vollum/System/Vollum (53) : ";
    const struct
    {
        String description;
        const wchar_t* expected;
    } cases[] = {
        {Exception(EC_UNKNOWN, where, L"why").Describe(), L"[EC_UNKNOWN 0xE0010001] why"},
        {Exception(0x12345678, where).Describe(), L"[ 0x12345678] "},
        {MemoryException(EC_MEM_FLAG_INVALID, where).Describe(), L"[EC_MEM_FLAG_INVALID 0xE0020004] "},
        {Network::NetworkException(EC_NET_BUFFER_NULL_DATA, where).Describe(),
         L"[EC_NET_BUFFER_NULL_DATA 0xE0040001] "},
        {Diagnostics::SEException(0xC0000005, where, nullptr).Describe(),
         L"[EXCEPTION_ACCESS_VIOLATION 0xC0000005] "},
        {Diagnostics::TraceException(EC_ENSURE_INVALID, where, L"pLogger->Open(*pConfig)").Describe(),
         L"[EC_ENSURE_INVALID 0xE0010003] Statement = (pLogger->Open(*pConfig)) "},
        {Diagnostics::TraceException(EC_CHECK_INVALID, where, L"a == b", L"note").Describe(),
         L"[EC_CHECK_INVALID 0xE0010002] Statement = (a == b) note"},
        {Platform::FileException(EC_READ_INVALID, where, L"D:\\data.gdf").Describe(),
         L"[EC_READ_INVALID 0xE0010004] File Name = {D:\\data.gdf} "},
        {Platform::FileException(EC_WRITE_INVALID, where, L"a b", L"full").Describe(),
         L"[EC_WRITE_INVALID 0xE0010005] File Name = {a b} full"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.description, where + c.expected);

    // Thrown and caught by value: the copy keeps every field and its own description.
    try
    {
        // Caught through a reference to the base class, the thrown file exception must still give
        // its own form, with file name and message.
        throw Platform::FileException(EC_READ_INVALID, where, L"f", L"m");
    }
    catch (const Exception& e)
    {
        EXPECT_EQ(e.Describe(), where + L"[EC_READ_INVALID 0xE0010004] File Name = {f} m");
    }
}

// Only the extension of the last path element is dropped: the dot in the folder name dir.v2 stays,
// and a name without an extension is kept whole.
TEST(Exception, LocationIsTheRelativePathWithoutExtension)
{
    const struct
    {
        const char* file;
        int line;
        const wchar_t* expected;
    } cases[] = {
        {"Src/Main/Vollum/System/Vollum.cpp", 53, L"Src/Main/Vollum/System/Vollum (53) : "},
        {"Src/Main/Vollum/Diagnostics/ExceptionManager.h", 84,
         L"Src/Main/Vollum/Diagnostics/ExceptionManager (84) : "},
        {"dir.v2/file", 1, L"dir.v2/file (1) : "},
        {"plain", 7, L"plain (7) : "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MakeLocation(c.file, c.line), String(c.expected)) << c.file;
}

namespace
{
// Runs a check and answers the description of what it threw (empty when it did not throw).
template <class Body> std::wstring Thrown(Body body)
{
    // Only trace exceptions are caught, so any other exception ends the test with an error and
    // does not count as a pass.
    try
    {
        body();
    }
    catch (const Diagnostics::TraceException& e)
    {
        const String text = e.Describe();
        return std::wstring(text.begin(), text.end());
    }
    return std::wstring();
}

// Formats the pointer as 0x with at least eight uppercase hex digits, the form the range checks
// print; for example 0x2000 becomes 0x00002000, and a wider address prints all of its digits.
std::wstring Hex(const void* pointer)
{
    wchar_t text[32];
    std::swprintf(text, 32, L"0x%08llX",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(pointer)));
    return text;
}
} // namespace

// The location holds the line of the check inside this file, so only its fixed start (path without
// extension and the opening parenthesis) and the fixed tail are compared.
TEST(Check, ChecksThrowWithTheirStatementText)
{
    int a = 1;
    const std::wstring here = L"Tests/Vollum/ExceptionTest (";
    const struct
    {
        std::wstring thrown;
        std::wstring tail;
    } cases[] = {
        {Thrown([&] { CHECK(a == 2); }), L"[EC_CHECK_INVALID 0xE0010002] Statement = (a == 2) "},
        {Thrown([&] { CHECK(a > 1, L"too small"); }),
         L"[EC_CHECK_INVALID 0xE0010002] Statement = (a > 1) too small"},
        {Thrown([&] { ENSURE(a != 1); }), L"[EC_ENSURE_INVALID 0xE0010003] Statement = (a != 1) "},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.thrown.substr(0, here.size()), here) << ToUtf8(c.thrown);
        EXPECT_EQ(c.thrown.substr(c.thrown.size() - c.tail.size()), c.tail) << ToUtf8(c.thrown);
    }
    // Checks whose conditions hold throw nothing, with or without a note.
    EXPECT_EQ(Thrown(
                  [&]
                  {
                      CHECK(a == 1);
                      CHECK(a == 1, L"x");
                      ENSURE(a == 1);
                  }),
              L"");
}

// CHECK_READ and CHECK_WRITE take a pointer and a size, test whether that area can be read or
// written, and on failure add the pointer and size to the statement, which holds both arguments
// joined by a blank.
TEST(Check, RangeChecksAskTheSystem)
{
    char buffer[16] = {};
    // This area is expected to pass the read check and fail the write check, because string
    // literals are usually placed in read-only memory.
    const char* readOnly = "read-only text of sixteen bytes";
    char* pBuffer = buffer;
    char* pText = const_cast<char*>(readOnly);
    char* pNull = nullptr;
    // The test expects nothing to be mapped at this address, so both checks must refuse it.
    char* pUnmapped = reinterpret_cast<char*>(std::uintptr_t{0x2000});
    const std::size_t cSize = 16;
    // A size of 0 is refused even when the buffer is valid.
    const std::size_t cNone = 0;

    // Valid areas throw nothing, so Thrown returns an empty text.
    EXPECT_EQ(Thrown([&] { CHECK_READ(pBuffer, cSize); }), L"");
    EXPECT_EQ(Thrown([&] { CHECK_WRITE(pBuffer, cSize); }), L"");
    EXPECT_EQ(Thrown([&] { CHECK_READ(pText, cSize); }), L"");

    const struct
    {
        std::wstring thrown;
        std::wstring tail;
    } cases[] = {
        {Thrown([&] { CHECK_WRITE(pText, cSize); }),
         L"[EC_WRITE_INVALID 0xE0010005] Statement = (pText cSize) Pointer = " + Hex(pText) +
             L", Size = 16 is not a valid write area"},
        {Thrown([&] { CHECK_READ(pNull, cSize); }), L"[EC_READ_INVALID 0xE0010004] Statement = (pNull cSize) "
                                                    L"Pointer = 0x00000000, Size = 16 is not a valid "
                                                    L"read area"},
        {Thrown([&] { CHECK_READ(pBuffer, cNone); }),
         L"[EC_READ_INVALID 0xE0010004] Statement = (pBuffer cNone) Pointer = " + Hex(pBuffer) +
             L", Size = 0 is not a valid read area"},
        {Thrown([&] { CHECK_READ(pUnmapped, cSize); }),
         L"[EC_READ_INVALID 0xE0010004] Statement = (pUnmapped cSize) Pointer = 0x00002000, Size = 16 is not "
         L"a "
         L"valid read area"},
        {Thrown([&] { CHECK_WRITE(pUnmapped, 1); }), L"[EC_WRITE_INVALID 0xE0010005] Statement = (pUnmapped "
                                                     L"1) Pointer = 0x00002000, Size = 1 is not a valid "
                                                     L"write area"},
    };
    for (const auto& c : cases)
    {
        // This guard keeps substr below from starting before the beginning when the thrown text is
        // shorter than the tail.
        ASSERT_GE(c.thrown.size(), c.tail.size()) << ToUtf8(c.thrown);
        EXPECT_EQ(c.thrown.substr(c.thrown.size() - c.tail.size()), c.tail) << ToUtf8(c.thrown);
    }
}
