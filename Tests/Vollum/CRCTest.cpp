// CRC-32 of memory and files against known values and the definition.
#include "Vollum/Math/CRC.h"
#include "Support/TempFolder.h"
#include "Vollum/System/Exception.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace Vollum;
using namespace Vollum::Math;

using KivoTest::TempFolder;

namespace
{

// The definition, one bit at a time.
std::uint32_t BitwiseCRC(std::uint32_t crc, const unsigned char* p, std::size_t n)
{
    // Inverting before and after the loop makes the value passed in and the value returned both
    // finished CRCs, so one result can be passed back as crc to continue over more bytes; with crc
    // 0 and n 0 the two inversions cancel and 0 comes back.
    crc = ~crc;
    for (std::size_t i = 0; i < n; ++i)
    {
        crc ^= p[i];
        // Each byte is XORed into the low eight bits and then shifted out one bit at a time,
        // lowest bit first; a bit that falls off as 1 XORs the constant into the shifted value.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1u) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

struct KnownValue
{
    std::string bytes;
    std::uint32_t crc;
};

// The expected values are fixed here and are not computed by either implementation; the empty
// string must give 0 because the start value 0 is inverted twice with nothing in between.
const KnownValue kKnown[] = {
    {"", 0x00000000u},
    {"a", 0xE8B7BE43u},
    {"abc", 0x352441C2u},
    {"123456789", 0xCBF43926u},
    {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
    {std::string(32, '\0'), 0x190A55ADu},
    {std::string(32, '\xFF'), 0xFF6CAB0Bu},
};

TEST(CRC, KnownValuesFromMemoryAndFiles)
{
    TempFolder folder;
    for (const KnownValue& k : kKnown)
    {
        // The same bytes go through memory and through a file, and the file routine must also
        // leave its result in the running value it was given.
        EXPECT_EQ(UpdateCRC(0, k.bytes.data(), k.bytes.size()), k.crc) << k.bytes;
        String file = folder.Write("k.bin", k.bytes);
        std::uint32_t running = 0;
        EXPECT_EQ(ComputeFileCRC(file, running), k.crc) << k.bytes;
        EXPECT_EQ(running, k.crc);
    }
}

TEST(CRC, EqualsTheDefinitionForEveryLengthAlignmentAndSplit)
{
    std::mt19937 random(7);
    // The 64 spare bytes keep the largest read, offset 15 plus length 4096, inside the buffer.
    std::vector<unsigned char> data(4096 + 64);
    for (unsigned char& b : data)
        b = static_cast<unsigned char>(random());
    // Offsets 0 to 15 start the data at every position within 16 bytes, and the lengths sit below,
    // at and above multiples of 16, so both routines meet every mix of unaligned start and
    // leftover tail.
    for (std::size_t offset = 0; offset < 16; ++offset)
    {
        for (std::size_t length :
             {0, 1, 7, 15, 16, 17, 31, 33, 63, 64, 65, 79, 80, 127, 128, 129, 255, 1000, 4096})
        {
            const unsigned char* p = data.data() + offset;
            std::uint32_t expected = BitwiseCRC(0, p, length);
            ASSERT_EQ(UpdateCRC(0, p, length), expected) << offset << " " << length;
            ASSERT_EQ(UpdateCRCTable(0, p, length), expected) << offset << " " << length;
            // Splitting at a third, for example 1000 into 333 and 667, checks that passing one
            // call's result into the next equals a single call over all the bytes.
            std::size_t split = length / 3;
            ASSERT_EQ(UpdateCRC(UpdateCRC(0, p, split), p + split, length - split), expected);
        }
    }
    // A null pointer or a zero length returns the running value unchanged and does not restart it.
    EXPECT_EQ(UpdateCRC(0x1234, nullptr, 10), 0x1234u);
    EXPECT_EQ(UpdateCRCTable(0x1234, data.data(), 0), 0x1234u);
}

TEST(CRC, FileLargerThanTheReadBufferAndRunningValue)
{
    TempFolder folder;
    // 3 MiB plus 17 bytes is meant to need several reads, with a last read shorter than the rest.
    std::string bytes(3 * 1024 * 1024 + 17, '\0');
    std::mt19937 random(3);
    for (char& b : bytes)
        b = static_cast<char>(random());
    String file = folder.Write("big.bin", bytes);
    std::uint32_t running = 0;
    std::uint32_t whole = ComputeFileCRC(file, running);
    EXPECT_EQ(whole, BitwiseCRC(0, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
    // A running value continues the CRC of bytes that came before the file: here "abc" (0x352441C2).
    const std::string joined = "abc" + bytes;
    // Starting from the CRC of "abc" makes the file's bytes continue that CRC, so the result must
    // equal the definition over "abc" followed by the file.
    running = 0x352441C2u;
    EXPECT_EQ(ComputeFileCRC(file, running),
              BitwiseCRC(0, reinterpret_cast<const unsigned char*>(joined.data()), joined.size()));
}

TEST(CRC, MissingFileAndMissingName)
{
    TempFolder folder;
    std::uint32_t running = 0;
    // A file that cannot be opened returns 0 but leaves 0xFFFFFFFF in running, so the two outputs
    // differ on failure.
    EXPECT_EQ(ComputeFileCRC(folder.Path("missing.bin"), running), 0u);
    EXPECT_EQ(running, 0xFFFFFFFFu);
    running = 0;
    EXPECT_EQ(ComputeFileCRC(folder.Path(), running), 0u); // a folder is no file
    // A null or empty name is a broken precondition, not a read failure: it throws a trace
    // exception whose statement and location are compared exactly.
    const wchar_t* names[] = {nullptr, L""};
    for (const wchar_t* name : names)
    {
        try
        {
            ComputeFileCRC(name, running);
            // Reached only when the call returned instead of throwing.
            FAIL();
        }
        catch (const Diagnostics::TraceException& e)
        {
            EXPECT_EQ(e.GetStatement(), String(L"pFileName != 0 && ::wcslen(pFileName)"));
            EXPECT_EQ(e.GetLocation(), String(L"Src/Main/Vollum/Math/CRC (201) : "));
        }
    }
}

} // namespace
