#include "Vollum/Math/CRC.h"

#include "Vollum/Platform/File.h"
#include "Vollum/System/Check.h"

#include <array>
#include <bit>
#include <cstring>
#include <cwchar>
#include <memory>

namespace Vollum::Math
{
namespace
{

constexpr std::uint32_t kPolynomial = 0xEDB88320u;
constexpr std::size_t kSlices = 16;
constexpr std::size_t kReadBuffer = 1u << 20;

// kTables[0] is the classic byte table; kTables[k][b] is the CRC of byte b followed by k zero bytes,
// so sixteen bytes are folded in one step.
using Tables = std::array<std::array<std::uint32_t, 256>, kSlices>;

constexpr Tables MakeTables()
{
    Tables tables{};
    for (std::uint32_t b = 0; b < 256; ++b)
    {
        std::uint32_t c = b;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1u) ? (c >> 1) ^ kPolynomial : c >> 1;
        tables[0][b] = c;
    }
    for (std::size_t k = 1; k < kSlices; ++k)
    {
        for (std::uint32_t b = 0; b < 256; ++b)
        {
            std::uint32_t previous = tables[k - 1][b];
            tables[k][b] = (previous >> 8) ^ tables[0][previous & 0xFFu];
        }
    }
    return tables;
}

constexpr Tables kTables = MakeTables();

inline std::uint32_t Load32(const unsigned char* p)
{
    std::uint32_t value;
    std::memcpy(&value, p, sizeof(value));
    return value; // little-endian host
}

std::uint32_t Run(std::uint32_t c, const unsigned char* p, std::size_t n)
{
    static_assert(std::endian::native == std::endian::little, "the sliced loop reads words little-endian");
    while (n >= kSlices)
    {
        std::uint32_t a = Load32(p) ^ c;
        std::uint32_t b = Load32(p + 4);
        std::uint32_t d = Load32(p + 8);
        std::uint32_t e = Load32(p + 12);
        c = kTables[15][a & 0xFF] ^ kTables[14][(a >> 8) & 0xFF] ^ kTables[13][(a >> 16) & 0xFF] ^
            kTables[12][a >> 24] ^ kTables[11][b & 0xFF] ^ kTables[10][(b >> 8) & 0xFF] ^
            kTables[9][(b >> 16) & 0xFF] ^ kTables[8][b >> 24] ^ kTables[7][d & 0xFF] ^
            kTables[6][(d >> 8) & 0xFF] ^ kTables[5][(d >> 16) & 0xFF] ^ kTables[4][d >> 24] ^
            kTables[3][e & 0xFF] ^ kTables[2][(e >> 8) & 0xFF] ^ kTables[1][(e >> 16) & 0xFF] ^
            kTables[0][e >> 24];
        p += kSlices;
        n -= kSlices;
    }
    while (n-- > 0)
        c = (c >> 8) ^ kTables[0][(c ^ *p++) & 0xFFu];
    return c;
}

} // namespace

std::uint32_t UpdateCRC(std::uint32_t crc, const void* data, std::size_t size)
{
    if (data == nullptr || size == 0)
        return crc;
    return ~Run(~crc, static_cast<const unsigned char*>(data), size);
}

std::uint32_t ComputeFileCRC(const wchar_t* pFileName, std::uint32_t& crc)
{
    if (!(pFileName != 0 && ::wcslen(pFileName)))
        throw Diagnostics::TraceException(System::EC_CHECK_INVALID, System::MakeLocation(__FILE__, 201),
                                          L"pFileName != 0 && ::wcslen(pFileName)");
    std::uint32_t c = ~crc;
    crc = c;
    Platform::File file;
    try
    {
        file.Open(pFileName,
                  Platform::File::MODE_ACCESS_READ | Platform::File::MODE_SHARE_READ |
                      Platform::File::MODE_OPEN_EXISTING,
                  false, Platform::File::FLAG_NORMAL | Platform::File::FLAG_SEQUENTIAL_SCAN);
    }
    catch (const Platform::FileException&)
    {
        return 0;
    }
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[kReadBuffer]);
    for (;;)
    {
        std::uint32_t got = 0;
        try
        {
            got = file.Read(buffer.get(), kReadBuffer, nullptr, nullptr);
        }
        catch (const Platform::FileException&)
        {
            break;
        }
        if (got == 0)
            break;
        c = Run(c, buffer.get(), got);
    }
    try
    {
        file.Close();
    }
    catch (const Platform::FileException&)
    {
    }
    crc = ~c;
    return crc;
}

std::uint32_t ComputeFileCRC(const String& fileName, std::uint32_t& crc)
{
    return ComputeFileCRC(fileName.c_str(), crc);
}

} // namespace Vollum::Math
