#pragma once
// Test failures show the library's strings as UTF-8 text instead of a dump of wide characters.
// Include it in every source file of a test program or in none: the printer must be the same in all.
#include "Vollum/System/String.h"

#include <ostream>

namespace Vollum
{
inline void PrintTo(const String& text, std::ostream* out)
{
    *out << '"' << ToUtf8(text) << '"';
}
} // namespace Vollum
