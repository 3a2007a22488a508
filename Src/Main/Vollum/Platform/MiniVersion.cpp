/*
 * Reads the version note out of a 64-bit little-endian ELF file and parses it. ReadVersionNote
 * walks the section header table and FindNote scans each small note section for the owner and type
 * of VersionNote.h. Init copies the descriptor into a block with one extra zero byte, decodes the
 * fixed record, then asks Query for three texts under the first translation entry. Query walks
 * zero-terminated key/value texts after the translation table, checking every length against the
 * block.
 */
#include "Vollum/Platform/MiniVersion.h"

#include "Vollum/Platform/VersionNote.h"
#include "Vollum/System/Allocation.h"

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace Vollum::Platform
{
namespace
{

constexpr std::uint32_t kSectionNote = 7;
constexpr std::size_t kSectionHeaderSize = 64;
// A note section larger than this is no version note of ours.
constexpr std::uint64_t kLargestNoteSection = 1 << 20;

// Little-endian value of count bytes, e.g. {0x34, 0x12} with count 2 gives 0x1234.
std::uint64_t Little(const unsigned char* bytes, int count)
{
    std::uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = value << 8 | bytes[i];
    return value;
}

bool ReadAt(std::ifstream& in, std::uint64_t offset, std::uint64_t fileSize, void* target, std::size_t size)
{
    // The bound is written as size > fileSize - offset so that offset + size cannot overflow.
    if (offset > fileSize || size > fileSize - offset)
        return false;
    // Drops an end-of-file or fail state left by an earlier read, which would make seekg and read
    // do nothing.
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(static_cast<char*>(target), static_cast<std::streamsize>(size));
    return in.gcount() == static_cast<std::streamsize>(size);
}

// Finds our version note in a note section and copies its descriptor.
bool FindNote(const std::vector<unsigned char>& section, std::vector<unsigned char>& descriptor)
{
    std::size_t at = 0;
    // Each entry is a 12-byte header (name size, descriptor size, type), then name and descriptor,
    // each padded to a multiple of 4.
    while (section.size() - at >= 12)
    {
        const std::uint64_t nameSize = Little(&section[at], 4);
        const std::uint64_t descSize = Little(&section[at + 4], 4);
        const std::uint64_t type = Little(&section[at + 8], 4);
        const std::uint64_t namePadded = (nameSize + 3) & ~std::uint64_t{3};
        const std::uint64_t descPadded = (descSize + 3) & ~std::uint64_t{3};
        const std::uint64_t left = section.size() - at - 12;
        if (namePadded > left || descSize > left - namePadded)
            return false;
        const char* name = reinterpret_cast<const char*>(&section[at + 12]);
        if (type == kVersionNoteType && nameSize == kVersionNoteOwner.size() + 1 &&
            std::string_view(name, nameSize - 1) == kVersionNoteOwner && name[nameSize - 1] == '\0')
        {
            const auto* begin = &section[at + 12 + namePadded];
            descriptor.assign(begin, begin + descSize);
            return true;
        }
        // The descriptor padding is capped at what is left, so an unpadded last entry ends exactly
        // at the section end and the loop stops there.
        at += 12 + namePadded + std::min<std::uint64_t>(descPadded, left - namePadded);
    }
    return false;
}

// The descriptor of the version note in an ELF file; false when there is none.
bool ReadVersionNote(const String& fileName, std::vector<unsigned char>& descriptor)
{
    std::ifstream in(ToUtf8(fileName), std::ios::binary);
    if (!in)
        return false;
    in.seekg(0, std::ios::end);
    const auto end = in.tellg();
    if (end <= 0)
        return false;
    const auto fileSize = static_cast<std::uint64_t>(end);
    unsigned char header[64];
    if (!ReadAt(in, 0, fileSize, header, sizeof header))
        return false;
    if (std::memcmp(header,
                    "\x7f"
                    "ELF",
                    4) != 0 ||
        header[4] != 2 || header[5] != 1)
        return false; // only 64-bit little-endian files
    // ELF64 header fields: section header table offset, entry size and entry count.
    const std::uint64_t tableOffset = Little(header + 0x28, 8);
    const std::uint64_t entrySize = Little(header + 0x3A, 2);
    const std::uint64_t count = Little(header + 0x3C, 2);
    // Only the ELF64 section header size is accepted, so entries are read at a fixed stride of 64
    // bytes.
    if (entrySize != kSectionHeaderSize || count == 0)
        return false;
    std::vector<unsigned char> table(count * kSectionHeaderSize);
    if (!ReadAt(in, tableOffset, fileSize, table.data(), table.size()))
        return false;
    for (std::uint64_t i = 0; i < count; ++i)
    {
        const unsigned char* entry = &table[i * kSectionHeaderSize];
        const std::uint64_t type = Little(entry + 4, 4);
        const std::uint64_t offset = Little(entry + 24, 8);
        const std::uint64_t size = Little(entry + 32, 8);
        // A larger section, or one that cannot be read or lacks our note, is skipped; the first
        // note that matches wins.
        if (type != kSectionNote || size > kLargestNoteSection)
            continue;
        std::vector<unsigned char> section(size);
        if (ReadAt(in, offset, fileSize, section.data(), section.size()) && FindNote(section, descriptor))
            return true;
    }
    return false;
}

} // namespace

MiniVersion::MiniVersion(const String& fileName) : m_fileName(fileName) {}

MiniVersion::~MiniVersion()
{
    Release();
}

void MiniVersion::Release()
{
    System::Deallocate(m_data, m_dataSize, VOLLUM_HERE);
    m_data = nullptr;
    m_dataSize = 0;
}

bool MiniVersion::Init()
{
    // Frees a block left by an earlier Init, so Init can be repeated.
    Release();
    std::vector<unsigned char> descriptor;
    if (!ReadVersionNote(m_fileName, descriptor) || descriptor.empty())
        return false;
    // One zero byte more than the descriptor, so each strlen in Query finds a terminator inside
    // the block.
    m_dataSize = descriptor.size() + 1;
    m_data = static_cast<unsigned char*>(System::Allocate(m_dataSize, VOLLUM_HERE));
    std::memset(m_data, 0, m_dataSize);
    std::memcpy(m_data, descriptor.data(), descriptor.size());
    const std::size_t size = descriptor.size();

    // The fixed record at the root.
    if (size < 20 || Little(m_data, 4) != kVersionSignature)
    {
        Release();
        return false;
    }
    // After the signature come two words of file version and two of product version; e.g. a first
    // word 0x00020003 gives file version parts 2 and 3.
    const std::uint64_t words[4] = {Little(m_data + 4, 4), Little(m_data + 8, 4), Little(m_data + 12, 4),
                                    Little(m_data + 16, 4)};
    for (int i = 0; i < 2; ++i)
    {
        m_fileVersion[2 * i] = static_cast<std::uint16_t>(words[i] >> 16);
        m_fileVersion[2 * i + 1] = static_cast<std::uint16_t>(words[i]);
        m_productVersion[2 * i] = static_cast<std::uint16_t>(words[2 + i] >> 16);
        m_productVersion[2 * i + 1] = static_cast<std::uint16_t>(words[2 + i]);
    }

    // The texts of the first translation entry.
    const struct
    {
        const wchar_t* key;
        String* value;
    } texts[] = {{L"CompanyName", &m_companyName},
                 {L"ProductName", &m_productName},
                 {L"FileDescription", &m_fileDescription}};
    for (const auto& text : texts)
    {
        text.value->clear();
        // The translation count is at offset 20 and the first entry at 24, so at least 28 bytes
        // and a nonzero count are needed; this also keeps size - 24 in Query from underflowing.
        if (size < 28 || Little(m_data + 20, 4) == 0)
            continue;
        const auto language = static_cast<unsigned>(Little(m_data + 24, 2));
        const auto codePage = static_cast<unsigned>(Little(m_data + 26, 2));
        // E.g. language 0x0001 and code page 0x0002 ask for
        // "\StringFileInfo\00010002\CompanyName".
        Query(Format(L"\\StringFileInfo\\%04x%04x\\%ls", language, codePage, text.key), *text.value);
    }
    return true;
}

bool MiniVersion::Query(const String& key, String& value) const
{
    const std::size_t size = m_dataSize - 1;
    const std::uint64_t translations = Little(m_data + 20, 4);
    if (translations > (size - 24) / 4)
        return false;
    const std::string wanted = ToUtf8(key);
    std::size_t at = 24 + static_cast<std::size_t>(translations) * 4;
    while (at < size)
    {
        // Each text ends in a zero byte; the extra zero after the block ends a cut-off entry safely.
        const char* entryKey = reinterpret_cast<const char*>(m_data + at);
        const std::size_t keyLength = std::strlen(entryKey);
        // Holds when the key's zero is the added byte past the descriptor, that is, the key is cut
        // off.
        if (at + keyLength + 1 >= size + 1)
            return false;
        const char* entryValue = entryKey + keyLength + 1;
        const std::size_t valueLength = std::strlen(entryValue);
        // E.g. size 40, at 36, key "ab" and an empty value: 36 + 3 + 0 + 1 = 40 still fits.
        if (at + keyLength + 1 + valueLength + 1 > size)
            return false; // the value runs past the block
        if (wanted == entryKey)
        {
            value = FromUtf8(std::string_view(entryValue, valueLength));
            return true;
        }
        at += keyLength + 1 + valueLength + 1;
    }
    return false;
}

} // namespace Vollum::Platform
