/*
 * Reads a payload's header and index through a caller's ReadAt and checks every field, then places
 * the entries' data end to end after the index. A Cursor pulls bytes through a 64 KiB buffer and
 * counts its position. That position both bounds the index at kMaxIndexBytes and gives the offset
 * where the data section starts. ReadEntry decodes one entry and CheckSizes checks its sizes by
 * kind. CheckNames runs only once every entry is read, since uniqueness and the rule against names
 * below a file need the whole list. Each breach throws PackageError with Failure::Damaged.
 */
#include "Package/PayloadReader.h"

#include <zstd.h>

#include <array>
#include <cstring>
#include <set>
#include <string>

namespace KivoPackage
{

namespace
{

[[noreturn]] void Damaged(const std::string& text)
{
    throw PackageError(Failure::Damaged, "damaged package: " + text);
}

// Valid UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF) and no control characters.
bool IsCleanUtf8(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size())
    {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80)
        {
            // C0 control characters and DEL are refused even though they are valid one-byte UTF-8.
            if (c < 0x20 || c == 0x7F)
                return false;
            ++i;
            continue;
        }
        std::size_t length = 0;
        std::uint32_t code = 0;
        // The lead byte's high bits give the sequence length and its low bits start the code
        // point; a stray continuation byte (10xxxxxx) or a lead of five or more bytes falls
        // through to false.
        if ((c & 0xE0) == 0xC0)
            length = 2, code = c & 0x1F;
        else if ((c & 0xF0) == 0xE0)
            length = 3, code = c & 0x0F;
        else if ((c & 0xF8) == 0xF0)
            length = 4, code = c & 0x07;
        else
            return false;
        // A sequence cut off by the end of the text is refused before any continuation byte is
        // read.
        if (i + length > text.size())
            return false;
        for (std::size_t k = 1; k < length; ++k)
        {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            // Each continuation byte adds six bits; for example C3 A9 gives (0x03 << 6) | 0x29 =
            // 0xE9.
            code = (code << 6) | (next & 0x3F);
        }
        // Indexed by length: the smallest code point that needs that many bytes, so a shorter form
        // is overlong. For example C0 80 decodes to 0, below 0x80, and is refused.
        static constexpr std::uint32_t kSmallest[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

// Each "/"-separated part is neither empty, ".", nor ".."; no backslash.
bool HasOnlyPlainParts(std::string_view path)
{
    if (path.find('\\') != std::string_view::npos)
        return false;
    std::size_t start = 0;
    for (;;)
    {
        const std::size_t slash = path.find('/', start);
        // With no slash left, the part runs to the end of the text; a leading, trailing or doubled
        // slash yields an empty part, so "/a", "a/" and "a//b" are refused.
        const std::string_view part = path.substr(start, slash == std::string_view::npos ? path.npos : slash - start);
        if (part.empty() || part == "." || part == "..")
            return false;
        if (slash == std::string_view::npos)
            return true;
        start = slash + 1;
    }
}

// Sequential reading of the index through a buffer.
class Cursor
{
public:
    Cursor(const ReadAt& read, std::uint64_t end) : m_read(read), m_end(end) {}

    void Take(void* out, std::size_t size)
    {
        auto* bytes = static_cast<unsigned char*>(out);
        while (size > 0)
        {
            if (m_used == m_filled)
                Refill();
            const std::size_t piece = std::min(size, m_filled - m_used);
            std::memcpy(bytes, m_buffer.data() + m_used, piece);
            m_used += piece;
            bytes += piece;
            size -= piece;
            m_position += piece;
        }
        // The bound is checked after the copy, so it fires on the first Take that carries the
        // position past kMaxIndexBytes.
        if (m_position > kMaxIndexBytes)
            Damaged("the index is larger than " + std::to_string(kMaxIndexBytes) + " bytes");
    }
    template <typename T> T Number()
    {
        unsigned char bytes[sizeof(T)];
        Take(bytes, sizeof bytes);
        T value = 0;
        // Little-endian: the loop goes from the last byte down, so byte 0 ends in the lowest
        // place; bytes 34 12 read as a u16 give 0x1234.
        for (std::size_t i = sizeof(T); i-- > 0;)
            value = static_cast<T>((value << 8) | bytes[i]);
        return value;
    }
    std::uint64_t Position() const { return m_position; }

private:
    void Refill()
    {
        // m_end is the payload size, so the index can never be read past the payload; reaching it
        // while bytes are still wanted means the index claims more than the payload holds.
        const std::uint64_t left = m_end - m_position;
        if (left == 0)
            Damaged("truncated index");
        m_filled = static_cast<std::size_t>(std::min<std::uint64_t>(left, m_buffer.size()));
        m_used = 0;
        if (!m_read(m_position, m_buffer.data(), m_filled))
            Damaged("truncated index");
    }

    // Held by reference: the ReadAt must outlive the Cursor, as it does inside ReadPayloadIndex.
    const ReadAt& m_read;
    const std::uint64_t m_end;
    std::uint64_t m_position = 0;
    std::array<unsigned char, 65536> m_buffer{};
    std::size_t m_filled = 0;
    std::size_t m_used = 0;
};

void CheckSizes(const Entry& entry)
{
    if (entry.size > kMaxFileSize || entry.baseSize > kMaxFileSize)
        Damaged(entry.name + ": size over the limit");
    switch (entry.kind)
    {
    case EntryKind::File:
    case EntryKind::Replace:
    case EntryKind::Patch:
        // ZSTD_compressBound is the largest output zstd can give for that input size, so a larger
        // stored size cannot be real; a zero stored size is refused too.
        if (entry.storedSize == 0 || entry.storedSize > ZSTD_compressBound(static_cast<std::size_t>(entry.size)))
            Damaged(entry.name + ": stored size does not fit its size");
        break;
    case EntryKind::Remove:
    case EntryKind::Folder:
        if (entry.size != 0 || entry.storedSize != 0)
            Damaged(entry.name + ": a folder or removal carries no data");
        break;
    case EntryKind::Link:
        // A link's stored bytes are its raw target, so stored size must equal size.
        if (entry.size == 0 || entry.size > kMaxLinkTarget || entry.storedSize != entry.size)
            Damaged(entry.name + ": bad link target length");
        break;
    }
}

Entry ReadEntry(Cursor& cursor)
{
    Entry entry;
    const auto kind = cursor.Number<std::uint8_t>();
    // The range is exactly the six EntryKind values, so the cast below always gives a named kind.
    if (kind < 1 || kind > 6)
        Damaged("unknown entry kind " + std::to_string(kind));
    entry.kind = static_cast<EntryKind>(kind);
    if (cursor.Number<std::uint8_t>() != 0)
        Damaged("reserved entry byte is not zero");
    entry.mode = cursor.Number<std::uint16_t>();
    // 0777 is 511, so setuid, setgid and sticky bits are refused.
    if (entry.mode > 0777)
        Damaged("entry mode beyond the permission bits");
    const auto nameLength = cursor.Number<std::uint16_t>();
    if (nameLength == 0 || nameLength > kMaxNameBytes)
        Damaged("entry name length " + std::to_string(nameLength));
    entry.name.resize(nameLength);
    cursor.Take(entry.name.data(), nameLength);
    if (!IsSafeEntryName(entry.name))
        Damaged("refused entry name (absolute, \"..\", empty part or bad encoding)");
    entry.size = cursor.Number<std::uint64_t>();
    entry.storedSize = cursor.Number<std::uint64_t>();
    // Digest fields are read only for the kinds whose layout carries them; reading them for other
    // kinds would shift every later field.
    if (HasResult(entry.kind))
        cursor.Take(entry.resultSha256.data(), entry.resultSha256.size());
    if (HasBase(entry.kind))
    {
        entry.baseSize = cursor.Number<std::uint64_t>();
        cursor.Take(entry.baseSha256.data(), entry.baseSha256.size());
    }
    CheckSizes(entry);
    return entry;
}

// Names are unique, and no name lies below a file or a link of the package (a removed file may
// become a folder).
void CheckNames(const std::vector<Entry>& entries)
{
    // The string_views point into the entries' names; the vector is not changed while the sets
    // live.
    std::set<std::string_view> all;
    std::set<std::string_view> notFolders;
    for (const Entry& entry : entries)
    {
        if (!all.insert(entry.name).second)
            Damaged("entry name given twice: " + entry.name);
        // Folder and Remove entries do not block names below them. Remove "a" with File "a/b"
        // passes, since a removed file may become a folder, while File "a" with File "a/b" throws.
        if (entry.kind != EntryKind::Folder && entry.kind != EntryKind::Remove)
            notFolders.insert(entry.name);
    }
    for (const Entry& entry : entries)
    {
        const std::string_view name = entry.name;
        // Every prefix ending before a slash is checked: for "x/y/z" these are "x" and "x/y".
        for (std::size_t slash = name.find('/'); slash != std::string_view::npos; slash = name.find('/', slash + 1))
            if (notFolders.count(name.substr(0, slash)) != 0)
                Damaged("entry below a name that is not a folder: " + entry.name);
    }
}

} // namespace

bool IsSafeEntryName(std::string_view name)
{
    return !name.empty() && name.size() <= kMaxNameBytes && IsCleanUtf8(name) && HasOnlyPlainParts(name);
}

bool IsSafeLinkTarget(std::string_view target)
{
    // Unlike entry names, parts are not checked, so a target may be absolute or hold "..".
    return !target.empty() && target.size() <= kMaxLinkTarget && IsCleanUtf8(target);
}

PayloadIndex ReadPayloadIndex(const ReadAt& read, std::uint64_t payloadSize)
{
    Cursor cursor(read, payloadSize);
    char magic[sizeof kMagic];
    cursor.Take(magic, sizeof magic);
    if (std::memcmp(magic, kMagic, sizeof kMagic) != 0)
        Damaged("not a package payload (magic)");
    const auto version = cursor.Number<std::uint16_t>();
    if (version != kFormatVersion)
        Damaged("payload format version " + std::to_string(version) + " is not known");
    if (cursor.Number<std::uint16_t>() != 0)
        Damaged("reserved header field is not zero");
    const auto count = cursor.Number<std::uint32_t>();
    if (count > kMaxEntries)
        Damaged("entry count " + std::to_string(count) + " over the limit");

    PayloadIndex index;
    index.payloadSize = payloadSize;
    // The reserve is capped at 4096 so a forged count cannot force a large allocation before any
    // entry is read; the vector grows past it as needed.
    index.entries.reserve(std::min<std::uint32_t>(count, 4096));
    for (std::uint32_t i = 0; i < count; ++i)
        index.entries.push_back(ReadEntry(cursor));
    CheckNames(index.entries);

    // The data section starts right after the last index byte.
    std::uint64_t offset = cursor.Position();
    for (Entry& entry : index.entries)
    {
        // Comparing against the bytes left, instead of adding, keeps offset + storedSize from
        // overflowing. For example, a payload of 100 with offset 90 and stored size 20 gives 20 >
        // 10 and throws.
        if (entry.storedSize > payloadSize - offset)
            Damaged("truncated data: " + entry.name);
        entry.dataOffset = offset;
        offset += entry.storedSize;
    }
    // The loop keeps offset at most payloadSize, so any difference is trailing bytes.
    if (offset != payloadSize)
        Damaged(std::to_string(payloadSize - offset) + " bytes after the last entry");
    return index;
}

} // namespace KivoPackage
