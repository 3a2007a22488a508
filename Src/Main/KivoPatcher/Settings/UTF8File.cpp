/*
 * Wraps a C stdio stream opened in binary mode, checks the byte-order mark before reading, and
 * decodes UTF-8 by hand, one code point per ReadChar call. m_mode records how the file was opened,
 * and m_ended latches the first failure so that every later read answers false. Close flushes and
 * closes the stream and resets the mode, so the object can be opened again.
 */
#include "KivoPatcher/Settings/UTF8File.h"

#include <cstring>

UTF8File::~UTF8File()
{
    Close();
}

bool UTF8File::Open(const Vollum::String& path, const char* mode)
{
    // A second Open without a Close in between fails.
    if (m_mode != 0 || mode == nullptr)
        return false;
    const std::string narrow = Vollum::ToUtf8(path);
    if (std::strcmp(mode, "rt") == 0)
    {
        // Binary mode passes every byte to the decoder untranslated; carriage returns are left to
        // the caller.
        m_stream = std::fopen(narrow.c_str(), "rb");
        if (m_stream == nullptr)
            return false;
        unsigned char mark[3] = {};
        // All three bytes must be present and must match the mark.
        if (std::fread(mark, 1, 3, m_stream) != 3 || mark[0] != 0xEF || mark[1] != 0xBB || mark[2] != 0xBF)
        {
            std::fclose(m_stream);
            m_stream = nullptr;
            return false;
        }
        m_mode = 1;
        m_ended = false;
        return true;
    }
    if (std::strcmp(mode, "wt") == 0)
    {
        m_stream = std::fopen(narrow.c_str(), "wb");
        if (m_stream == nullptr)
            return false;
        m_mode = 2;
        return true;
    }
    return false;
}

bool UTF8File::ReadChar(wchar_t& out)
{
    if (m_mode != 1 || m_ended)
        return false;
    // Set before reading, so each early return below leaves the end latched.
    m_ended = true; // until a whole character has been read: every failure is the end
    int lead = std::fgetc(m_stream);
    if (lead == EOF)
        return false;
    m_sequence[0] = static_cast<unsigned char>(lead);
    int length = 0;
    std::uint32_t code = 0;
    if ((lead & 0x80) == 0)
    {
        out = static_cast<wchar_t>(lead);
        m_ended = false;
        return true;
    }
    // The lead byte's mask gives the length and its payload bits: 0xC3 gives length 2 and code
    // 0x03.
    if ((lead & 0xE0) == 0xC0)
    {
        length = 2;
        code = static_cast<std::uint32_t>(lead & 0x1F);
    }
    else if ((lead & 0xF0) == 0xE0)
    {
        length = 3;
        code = static_cast<std::uint32_t>(lead & 0x0F);
    }
    else if ((lead & 0xF8) == 0xF0)
    {
        length = 4;
        code = static_cast<std::uint32_t>(lead & 0x07);
    }
    else
        return false; // 10xxxxxx or 11111xxx
    for (int i = 1; i < length; ++i)
    {
        int next = std::fgetc(m_stream);
        if (next == EOF || (next & 0xC0) != 0x80)
            return false;
        m_sequence[i] = static_cast<unsigned char>(next);
        // Each continuation byte adds six bits: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
        code = (code << 6) | static_cast<std::uint32_t>(next & 0x3F);
    }
    // The per-length minimum rejects overlong forms: C0 80 decodes to 0, below 0x80, and gives
    // U+FFFD.
    static constexpr std::uint32_t kMinimum[5] = {0, 0, 0x80, 0x800, 0x10000};
    const bool valid = code >= kMinimum[length] && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF);
    out = valid ? static_cast<wchar_t>(code) : L'\uFFFD';
    m_ended = false;
    return true;
}

void UTF8File::Close()
{
    if (m_stream != nullptr)
    {
        // Any buffered output is flushed before the stream is closed.
        std::fflush(m_stream);
        std::fclose(m_stream);
        m_stream = nullptr;
    }
    m_mode = 0;
}
