#pragma once
// Text of a test parameter for GoogleTest's printout (and so for the test names CTest builds from the
// test list): quoted, printable ASCII as it stands and every other byte as \xNN, so that a name always
// stays on one line whatever bytes a case holds.
#include "Vollum/System/String.h"

#include <cstdio>
#include <string>
#include <string_view>

namespace KivoTest
{

inline std::string ParamText(std::string_view bytes)
{
    std::string text = "\"";
    for (char c : bytes)
    {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && c != '"' && c != '\\')
            text.push_back(c);
        else
        {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            text += escaped;
        }
    }
    return text + "\"";
}

inline std::string ParamText(std::wstring_view text)
{
    return ParamText(Vollum::ToUtf8(text));
}

} // namespace KivoTest
