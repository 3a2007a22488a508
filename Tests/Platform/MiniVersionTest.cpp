// Version facts from the ELF version note: our own programs' notes, well-formed and malformed ones.
#include "Support/StringPrinter.h"
#include "Support/TempFolder.h"

#include "Vollum/Platform/MiniVersion.h"
#include "Vollum/Platform/Process.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

using namespace Vollum;
using KivoTest::TempFolder;
using Vollum::Platform::MiniVersion;

namespace
{

// Appends the low `size` bytes of the value, least significant first. For example, Put(s, 0x0102,
// 2) appends 0x02 and then 0x01.
void Put(std::string& bytes, std::uint64_t value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes.push_back(static_cast<char>(value >> (8 * i)));
}

std::string Pad4(std::string bytes)
{
    // Rounds the length up to a multiple of 4 with zero bytes: 5 becomes 8, and 8 stays 8.
    bytes.resize((bytes.size() + 3) & ~std::size_t{3}, '\0');
    return bytes;
}

// A version note descriptor: the fixed record, the translation entries and the text entries.
std::string Descriptor(std::uint32_t signature, int translations, const std::string& texts)
{
    // The fixed record is six 4-byte words, 24 bytes: the signature, four version words and the
    // translation count.
    std::string d;
    Put(d, signature, 4);
    // Each version word holds two parts, the high half first, so 0x00020003 reads back as 2 and 3.
    Put(d, 0x00020003, 4); // file version 2.3.4.5
    Put(d, 0x00040005, 4);
    Put(d, 0x00070008, 4); // product version 7.8.9.10
    Put(d, 0x0009000A, 4);
    // The count is stored even when the bytes after it are cut off; that produces the "translation
    // count past the end" case.
    Put(d, static_cast<std::uint32_t>(translations), 4);
    for (int i = 0; i < translations; ++i)
        Put(d, 0x04B00409, 4);
    return d + texts;
}

std::string Note(const std::string& owner, std::uint32_t type, const std::string& descriptor)
{
    std::string n;
    // The name size counts the terminating zero, and the descriptor size is the unpadded length;
    // both the name and the descriptor are then padded to 4 bytes.
    Put(n, owner.size() + 1, 4);
    Put(n, descriptor.size(), 4);
    Put(n, type, 4);
    return n + Pad4(owner + '\0') + Pad4(descriptor);
}

// A 64-bit little-endian ELF file with one note section holding `section`; the section header
// table can be placed anywhere, and the section's offset and size can be falsified.
std::string Elf(const std::string& section, std::uint64_t sectionOffset = 64,
                std::uint64_t sectionSize = ~0ull)
{
    // The ELF identification: magic, class 2 for 64-bit, data 1 for little-endian, and version 1.
    std::string file = std::string("\x7f"
                                   "ELF",
                                   4) +
                       '\x02' + '\x01' + '\x01';
    // Zero-fills up to offset 0x28, where e_shoff sits; type, machine, entry and program header
    // fields stay zero.
    file.resize(0x28, '\0');
    // The section starts right after the 64-byte header, and the section header table follows the
    // padded section.
    const std::uint64_t tableOffset = 64 + Pad4(section).size();
    Put(file, tableOffset, 8); // e_shoff
    Put(file, 0, 4);           // e_flags
    Put(file, 64, 2);          // e_ehsize
    // e_phentsize and e_phnum are zero because there are no program headers; the last zero field
    // is e_shstrndx.
    Put(file, 0, 2);
    Put(file, 0, 2);
    Put(file, 64, 2); // e_shentsize
    Put(file, 2, 2);  // e_shnum
    Put(file, 0, 2);
    file += Pad4(section);
    // Section index 0 is the all-zero null section, so the note is section 1 of the two counted by
    // e_shnum.
    file += std::string(64, '\0'); // the null section
    std::string header;
    Put(header, 0, 4);
    Put(header, 7, 4); // SHT_NOTE
    // sh_flags, then sh_addr.
    Put(header, 2, 8);
    Put(header, 0, 8);
    Put(header, sectionOffset, 8);
    // The default of ~0ull stands for the real length; any other value falsifies the size.
    Put(header, sectionSize == ~0ull ? section.size() : sectionSize, 8);
    // Leaves sh_link, sh_info, sh_addralign and sh_entsize zero.
    header.resize(64, '\0');
    return file + header;
}

// A text with its embedded zero bytes (the literal's own terminator left out).
template <std::size_t N> std::string Bytes(const char (&text)[N])
{
    // The constructor that takes a length keeps the embedded zeros that separate keys from values.
    return std::string(text, N - 1);
}

// Each entry is a key path, a zero byte, a value and a zero byte. The company entry ends at byte
// 45 (36 + 1 + 7 + 1), so cutting at 60 keeps the company and loses the description.
const std::string kTexts = Bytes("\\StringFileInfo\\040904b0\\CompanyName\0Kivo Co\0"
                                 "\\StringFileInfo\\040904b0\\ProductName\0Kivo\0"
                                 "\\StringFileInfo\\040904b0\\FileDescription\0Patch \xE8\xA8\xAD\0");

} // namespace

TEST(MiniVersion, OurProgramsCarryTheirVersion)
{
    // Reads the note of the running test program.
    MiniVersion version(Platform::GetExecutablePath());
    ASSERT_TRUE(version.Init());
    EXPECT_EQ(version.GetFileVersion(0), 1);
    EXPECT_EQ(version.GetProductVersion(0), 1);
    EXPECT_EQ(version.GetProductName(), String(L"KivoPatcher"));
    EXPECT_FALSE(version.GetCompanyName().empty());
    EXPECT_FALSE(version.GetFileDescription().empty());
    // Release can be called twice, and the values read by Init stay available afterwards.
    version.Release();
    version.Release();
    EXPECT_EQ(version.GetProductName(), String(L"KivoPatcher"));
}

TEST(MiniVersion, ReadsWellFormedNotesAndRefusesTheRest)
{
    TempFolder scratch;
    // The test program's own bytes, used for the "truncated program" and "header only" cases.
    const std::string self = KivoTest::ReadFile(ToUtf8(Platform::GetExecutablePath()));
    const std::string good = Elf(Note("KivoVersion", 1, Descriptor(0xFEEF04BD, 1, kTexts)));
    // Init succeeds once the 24-byte fixed record is whole, even when translations or texts are
    // missing; such cases only lose their names. A signature, owner, type or bounds that does not
    // match makes Init fail. "KivoVersio" is one letter short of the expected owner.
    const struct
    {
        const char* what;
        std::string bytes;
        bool result;
        const wchar_t* company;
        const wchar_t* description;
    } cases[] = {
        {"well formed", good, true, L"Kivo Co", L"Patch \u8A2D"},
        {"after a foreign note",
         Elf(Note("GNU", 3, "abcdefgh") + Note("KivoVersion", 1, Descriptor(0xFEEF04BD, 1, kTexts))), true,
         L"Kivo Co", L"Patch \u8A2D"},
        {"no translation table", Elf(Note("KivoVersion", 1, Descriptor(0xFEEF04BD, 0, kTexts))), true, L"",
         L""},
        {"cut inside the texts", Elf(Note("KivoVersion", 1, Descriptor(0xFEEF04BD, 1, kTexts.substr(0, 60)))),
         true, L"Kivo Co", L""},
        {"translation count past the end",
         Elf(Note("KivoVersion", 1, Descriptor(0xFEEF04BD, 1, "").substr(0, 24))), true, L"", L""},
        {"wrong signature", Elf(Note("KivoVersion", 1, Descriptor(0x12345678, 1, kTexts))), false, L"", L""},
        {"short fixed record", Elf(Note("KivoVersion", 1, Descriptor(0xFEEF04BD, 0, "").substr(0, 16))),
         false, L"", L""},
        {"other owner", Elf(Note("KivoVersio", 1, Descriptor(0xFEEF04BD, 1, kTexts))), false, L"", L""},
        {"other type", Elf(Note("KivoVersion", 2, Descriptor(0xFEEF04BD, 1, kTexts))), false, L"", L""},
        {"section past the end of the file",
         Elf(Note("KivoVersion", 1, Descriptor(0xFEEF04BD, 1, kTexts)), 1 << 20), false, L"", L""},
        {"huge section", Elf(Note("KivoVersion", 1, Descriptor(0xFEEF04BD, 1, kTexts)), 64, ~1ull), false,
         L"", L""},
        {"note longer than its section",
         Elf(Note("KivoVersion", 1, Descriptor(0xFEEF04BD, 1, kTexts)), 64, 40), false, L"", L""},
        {"truncated file", good.substr(0, good.size() - 10), false, L"", L""},
        {"truncated program", self.substr(0, self.size() / 2), false, L"", L""},
        {"header only", self.substr(0, 64), false, L"", L""},
        {"32-bit file",
         std::string("\x7f"
                     "ELF\x01\x01\x01",
                     7) +
             std::string(100, '\0'),
         false, L"", L""},
        {"no ELF file", "MZ this is not an ELF file at all, but it is long enough to hold a header.......",
         false, L"", L""},
        {"empty file", "", false, L"", L""},
    };
    for (const auto& c : cases)
    {
        // Every case rewrites the same "module" file and reads it with a new MiniVersion.
        MiniVersion version(scratch.Write("module", c.bytes));
        ASSERT_EQ(version.Init(), c.result) << c.what;
        EXPECT_EQ(version.GetCompanyName(), String(c.company)) << c.what;
        EXPECT_EQ(version.GetFileDescription(), String(c.description)) << c.what;
        // Versions are checked only on success; they come from Descriptor's words, so 0x00020003
        // and 0x00040005 give 2, 3, 4, 5.
        if (c.result)
        {
            const int file[] = {version.GetFileVersion(0), version.GetFileVersion(1),
                                version.GetFileVersion(2), version.GetFileVersion(3)};
            const int product[] = {version.GetProductVersion(0), version.GetProductVersion(1),
                                   version.GetProductVersion(2), version.GetProductVersion(3)};
            EXPECT_EQ(std::vector<int>(file, file + 4), (std::vector<int>{2, 3, 4, 5})) << c.what;
            EXPECT_EQ(std::vector<int>(product, product + 4), (std::vector<int>{7, 8, 9, 10})) << c.what;
        }
    }
    EXPECT_FALSE(MiniVersion(scratch.Path("missing")).Init());
    // The folder path itself, with no name added, is refused like a missing file.
    EXPECT_FALSE(MiniVersion(scratch.Path()).Init()); // a folder
}
