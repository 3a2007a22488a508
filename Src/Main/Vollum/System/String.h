#pragma once
// The library's wide string (UTF-32 wchar_t on this platform) with storage from the tracked pools,
// and the formatting and conversion operations every part of the system uses.
//
// Formats are printf-style wide formats as glibc reads them: "%ls" for a wide string argument,
// "%s" for a narrow one. Text crosses to the operating system, libcurl and files as UTF-8.
#include "Vollum/System/ManagedAllocator.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace Vollum
{

using StringBase = std::basic_string<wchar_t, std::char_traits<wchar_t>, System::ManagedAllocator<wchar_t>>;

class String : public StringBase
{
public:
    using StringBase::StringBase;
    String() = default;
    String(const StringBase& other) : StringBase(other) {}
    String(StringBase&& other) noexcept : StringBase(std::move(other)) {}
    // A pointer value below 0x10000 names a string resource. This platform has none, so such a
    // string is empty and the pointer is never read.
    String(const wchar_t* text) : StringBase(reinterpret_cast<std::uintptr_t>(text) < 0x10000 ? L"" : text) {}
    String(std::wstring_view text) : StringBase(text.data(), text.size()) {}

    const wchar_t* c() const { return c_str(); }
};

// Replaces target with the formatted text; capacities 2048, 6144, 12288, 20480, 30720, 43008
// characters are tried in turn and a longer result is cut to 43008 characters.
void FormatString(String& target, const wchar_t* format, ...);
// Appends the formatted text when it is not empty and fits in 1023 characters; otherwise nothing.
void AppendFormat(String& target, const wchar_t* format, ...);
// Converts a narrow text in the classic locale; null or empty gives an empty target.
void ToWide(String& target, const char* narrowText);

// Convenience: the formatted text as a new string (same rules as FormatString).
String Format(const wchar_t* format, ...);

// UTF-8 at every boundary with the OS. Invalid UTF-8 never fails: each bad byte becomes U+FFFD.
std::string ToUtf8(std::wstring_view text);
String FromUtf8(std::string_view text);
// FromUtf8 for text that must live outside the tracked pools (caches that outlive them): the same
// decoding, appended to a standard wide string.
void AppendFromUtf8(std::wstring& out, std::string_view text);

// Case-insensitive comparison of wide texts (simple case folding, as profile names compare).
bool EqualsNoCase(std::wstring_view a, std::wstring_view b);

} // namespace Vollum
