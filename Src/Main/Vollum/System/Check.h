/*
 * Defines the always-active assertion macros and the two range queries behind CHECK_READ and
 * CHECK_WRITE. CHECK and ENSURE differ only in the error code they throw, and the _AT forms differ
 * only in where their location text comes from. The condition is evaluated once, and the location,
 * statement and message are built only after it fails, so a passing check costs one test. The
 * do-while(0) wrapper makes each macro a single statement that can follow an unbraced if and still
 * take its semicolon.
 */
#pragma once
// Always-active checks. A failed check throws a TraceException carrying the check's code, the
// location of the check and the source text of its condition. Checks never log.
#include "Vollum/System/Exception.h"

#include <cstddef>
#include <cstdint>

namespace Vollum::System
{
// Whether the calling process may read (or write) every byte of the range, as the operating system
// answers at the moment of the call. Null pointers and empty ranges are never valid.
bool IsReadableRange(const void* pointer, std::size_t size);
bool IsWritableRange(void* pointer, std::size_t size);
} // namespace Vollum::System

// Putting L"" in front of the stringized condition makes the statement text a wide literal:
// CHECK(a < b) records L"a < b" as the statement.
#define VOLLUM_CHECK_1(expression)                                                                           \
    do                                                                                                       \
    {                                                                                                        \
        if (!(expression))                                                                                   \
            throw ::Vollum::Diagnostics::TraceException(::Vollum::System::EC_CHECK_INVALID, VOLLUM_LOCATION, \
                                                        L"" #expression);                                    \
    } while (0)
// The message is evaluated only when the check fails, so an expensive Format call in it costs
// nothing on the passing path.
#define VOLLUM_CHECK_2(expression, message)                                                                  \
    do                                                                                                       \
    {                                                                                                        \
        if (!(expression))                                                                                   \
            throw ::Vollum::Diagnostics::TraceException(::Vollum::System::EC_CHECK_INVALID, VOLLUM_LOCATION, \
                                                        L"" #expression, (message));                         \
    } while (0)
// Returns its third argument, and CHECK's argument list makes that the right form: CHECK(x)
// expands to PICK(x, VOLLUM_CHECK_2, VOLLUM_CHECK_1, unused), which gives VOLLUM_CHECK_1, while
// CHECK(x, m) shifts every name one place and gives VOLLUM_CHECK_2.
#define VOLLUM_CHECK_PICK(_1, _2, NAME, ...) NAME
#define CHECK(...) VOLLUM_CHECK_PICK(__VA_ARGS__, VOLLUM_CHECK_2, VOLLUM_CHECK_1, unused)(__VA_ARGS__)

// Throws EC_ENSURE_INVALID instead of EC_CHECK_INVALID, so a handler can tell the two kinds of
// failure apart by code; it has no message form.
#define ENSURE(expression)                                                                                   \
    do                                                                                                       \
    {                                                                                                        \
        if (!(expression))                                                                                   \
            throw ::Vollum::Diagnostics::TraceException(::Vollum::System::EC_ENSURE_INVALID,                 \
                                                        VOLLUM_LOCATION, L"" #expression);                   \
    } while (0)

// A check whose location text is part of the program's documented output: it names the given file and
// line, whatever file and line hold the check now.
#define CHECK_AT(expression, file, line)                                                                     \
    do                                                                                                       \
    {                                                                                                        \
        if (!(expression))                                                                                   \
            throw ::Vollum::Diagnostics::TraceException(::Vollum::System::EC_CHECK_INVALID,                  \
                                                        ::Vollum::System::MakeLocation(file, line),          \
                                                        L"" #expression);                                    \
    } while (0)
// The ENSURE counterpart of CHECK_AT: the same fixed file and line, but with error code
// EC_ENSURE_INVALID.
#define ENSURE_AT(expression, file, line)                                                                    \
    do                                                                                                       \
    {                                                                                                        \
        if (!(expression))                                                                                   \
            throw ::Vollum::Diagnostics::TraceException(::Vollum::System::EC_ENSURE_INVALID,                 \
                                                        ::Vollum::System::MakeLocation(file, line),          \
                                                        L"" #expression);                                    \
    } while (0)

// On failure the statement text is the two argument spellings joined by a space, and both
// arguments are evaluated a second time to build the message, so they must have no side effects.
// The pointer prints as at least eight upper-case hex digits, padded with zeros: pointer 0x1A0 and
// size 16 give "Pointer = 0x000001A0, Size = 16 is not a valid read area".
#define CHECK_READ(pointer, size)                                                                            \
    do                                                                                                       \
    {                                                                                                        \
        if (!::Vollum::System::IsReadableRange((pointer), (size)))                                           \
            throw ::Vollum::Diagnostics::TraceException(                                                     \
                ::Vollum::System::EC_READ_INVALID, VOLLUM_LOCATION, L"" #pointer L" " #size,                 \
                ::Vollum::Format(L"Pointer = 0x%08llX, Size = %d is not a valid read area",                  \
                                 static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(pointer)), \
                                 static_cast<int>(size)));                                                   \
    } while (0)

// Works like CHECK_READ but tests write access and throws EC_WRITE_INVALID; it also evaluates its
// arguments a second time on failure.
#define CHECK_WRITE(pointer, size)                                                                           \
    do                                                                                                       \
    {                                                                                                        \
        if (!::Vollum::System::IsWritableRange((pointer), (size)))                                           \
            throw ::Vollum::Diagnostics::TraceException(                                                     \
                ::Vollum::System::EC_WRITE_INVALID, VOLLUM_LOCATION, L"" #pointer L" " #size,                \
                ::Vollum::Format(L"Pointer = 0x%08llX, Size = %d is not a valid write area",                 \
                                 static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(pointer)), \
                                 static_cast<int>(size)));                                                   \
    } while (0)
