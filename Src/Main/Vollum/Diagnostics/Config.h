#pragma once
// A handle on one configuration (profile) file, as loggers and the library read their settings
// from it. The file itself is read on every lookup, so edits made while the program runs are seen.
// A missing file or section is no failure: every lookup then gives its default.
#include "Vollum/System/String.h"

namespace Vollum::Diagnostics
{

class Config
{
public:
    // fileName may be relative to the current folder; it is made absolute here.
    explicit Config(const String& fileName);

    const String& GetFullPath() const { return m_fullPath; }

    // The value of section/key (defaultValue when missing), read with room for 8191 characters,
    // cut at its first ';' (a trailing comment) and with white space removed from both ends.
    String ReadString(const String& section, const String& key, const String& defaultValue = String()) const;

    // The integer value of section/key by the profile rules: leading digits only, text without
    // digits reads 0, a missing key reads defaultValue.
    int ReadInt(const String& section, const String& key, int defaultValue) const;

private:
    String m_fullPath;
};

} // namespace Vollum::Diagnostics
