#pragma once
// LocalizationTable: every user-visible text of the program by key, read once from
// "res/localization.csv" (columns "MSG_KEY" and "MSG_CONTENT", any order, other columns ignored).
//
// Keys are ASCII, compared exactly; the first record of a key wins. A record without "MSG_KEY" or
// "MSG_CONTENT" is skipped. Keys and texts are cut to 511 characters. A missing or unreadable file, or
// one without the UTF-8 byte-order mark, leaves the table empty; a decoding error ends the reading
// and keeps what was read before it.
//
// Filled by Load before any worker thread exists; afterwards read-only, so any thread may Lookup.
#include "Vollum/System/String.h"

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>

class LocalizationTable
{
public:
    static constexpr std::size_t kMaxUnits = 511;

    // Reads the file into the table (keeping entries already there). False when it could not be opened.
    bool Load(const Vollum::String& path = L"res/localization.csv");
    // The text of a key, or an empty text when the key is absent.
    Vollum::String Lookup(std::string_view key) const;
    Vollum::String Lookup(const wchar_t* key) const;
    std::size_t Size() const { return m_texts.size(); }

private:
    std::map<std::string, Vollum::String, std::less<>> m_texts;
};

// Fills the "%s" (or "%ls") places of a localized text with the arguments in order (places beyond
// them stay empty), and turns "%%" into "%". Anything else after a "%" is kept as it is: a text from
// the skin is never handed to a printf-style formatter.
Vollum::String FillTextFormat(const Vollum::String& format,
                              std::initializer_list<const Vollum::String*> arguments);
