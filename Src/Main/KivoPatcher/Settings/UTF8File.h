#pragma once
// UTF8File: a text file read one character at a time from UTF-8. Reading requires the byte-order
// mark EF BB BF at the start of the file; a file without it is not opened.
//
// One owner, one thread. Not copyable (it owns the open stream).
#include "Vollum/System/String.h"

#include <cstdio>

class UTF8File
{
public:
    UTF8File() = default;
    ~UTF8File();
    UTF8File(const UTF8File&) = delete;
    UTF8File& operator=(const UTF8File&) = delete;

    // mode "rt": opens for reading and checks the byte-order mark; false when the file cannot be
    // opened, is shorter than three bytes or starts differently. mode "wt": creates or truncates the
    // file for writing (no byte-order mark is written). Any other mode, or a file already open: false.
    bool Open(const Vollum::String& path, const char* mode);

    // Reads one character. The lead byte decides the length (0xxxxxxx one byte, 110xxxxx two,
    // 1110xxxx three, 11110xxx four); every continuation byte must be 10xxxxxx. A character beyond the
    // Basic Multilingual Plane is delivered whole. A well-formed sequence that encodes no valid
    // character (overlong, a surrogate, above U+10FFFF) gives U+FFFD. Returns false at the end of the
    // file, on a sequence cut short, a bad continuation byte, or a lead byte 10xxxxxx or 11111xxx;
    // after the first false every further call answers false (a decoding error ends the file).
    bool ReadChar(wchar_t& out);

    void Close();
    bool IsOpen() const { return m_mode != 0; }

private:
    int m_mode = 0; // 0 closed, 1 reading, 2 writing
    bool m_ended = false;
    std::FILE* m_stream = nullptr;
    unsigned char m_sequence[4] = {};
};
