/*
 * Splits a command line into words and tests single file names. Blanks separate words, double
 * quotes group blanks into a word, and backslashes escape only before a quote. IsPlainFileName
 * accepts a name only when it is one path component with no control characters.
 */
#include "KivoPatcher/PatchInstall.h"

using Vollum::String;

namespace
{

bool IsBlank(wchar_t c)
{
    return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n';
}

} // namespace

Vollum::Vector<String> SplitCommandLine(const String& text)
{
    Vollum::Vector<String> words;
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n)
    {
        while (i < n && IsBlank(text[i]))
            ++i;
        if (i >= n)
            break;
        String word;
        bool quoted = false;
        while (i < n && (quoted || !IsBlank(text[i])))
        {
            wchar_t c = text[i];
            // A run of backslashes counts only before a quote: two and a quote give one backslash
            // and toggle quoting, while three and a quote give a backslash and a literal quote.
            // Elsewhere every backslash is kept, so a\b stays a\b.
            if (c == L'\\')
            {
                std::size_t backslashes = 0;
                while (i < n && text[i] == L'\\')
                {
                    ++backslashes;
                    ++i;
                }
                if (i < n && text[i] == L'"')
                {
                    word.append(backslashes / 2, L'\\');
                    if (backslashes % 2 == 1)
                    {
                        word += L'"';
                        ++i;
                    }
                }
                else
                {
                    word.append(backslashes, L'\\');
                }
                continue;
            }
            if (c == L'"')
            {
                // Inside quotes a doubled quote is a literal one: "a""b" gives a"b.
                if (quoted && i + 1 < n && text[i + 1] == L'"')
                {
                    word += L'"';
                    i += 2;
                    continue;
                }
                quoted = !quoted;
                ++i;
                continue;
            }
            if (c == L'\r' || c == L'\n')
            {
                // A line end ends the word even inside quotes.
                ++i;
                break;
            }
            word += c;
            ++i;
        }
        // An empty pair of quotes still yields an empty word.
        words.push_back(std::move(word));
    }
    return words;
}

bool IsPlainFileName(const String& name)
{
    // Any "..", also inside a longer name such as "a..b", is refused.
    if (name.empty() || name == L"." || name.find(L"..") != String::npos)
        return false;
    for (wchar_t c : name)
    {
        if (c == L'/' || c == L'\\' || c < 0x20 || c == 0x7F)
            return false;
    }
    return true;
}
