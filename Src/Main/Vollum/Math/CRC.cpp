/*
 * Computes the CRC-32 described in the header through three paths that all give the same value.
 * Run sends whole 16-byte blocks of inputs of at least 64 bytes to Fold when the x86-64 processor
 * offers carry-less multiplication, then passes what remains to RunTables. RunTables folds 16
 * bytes per step using compile-time slice tables and finishes any tail one byte at a time.
 * Internally the code works on the complemented register, and the public functions complement on
 * entry and exit so that results can be chained. ComputeFileCRC streams a file through Run in 1
 * MiB reads, carrying the register from one read to the next.
 */
#include "Vollum/Math/CRC.h"

#include "Vollum/Platform/File.h"
#include "Vollum/System/Check.h"

#include <array>
#include <bit>
#include <cstring>
#include <cwchar>
#include <memory>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace Vollum::Math
{
namespace
{

constexpr std::uint32_t kPolynomial = 0xEDB88320u;
constexpr std::size_t kSlices = 16;
// Bounds the memory ComputeFileCRC uses at 1 MiB whatever the file size.
constexpr std::size_t kReadBuffer = 1u << 20;

// kTables[0] is the classic byte table; kTables[k][b] is the CRC of byte b followed by k zero bytes,
// so sixteen bytes are folded in one step.
using Tables = std::array<std::array<std::uint32_t, 256>, kSlices>;

constexpr Tables MakeTables()
{
    Tables tables{};
    // Each byte is shifted through the reflected polynomial eight times, one bit per step.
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
            // Advancing the previous table's entry by one zero byte gives the CRC with one more
            // trailing zero byte.
            tables[k][b] = (previous >> 8) ^ tables[0][previous & 0xFFu];
        }
    }
    return tables;
}

// The tables are computed at compile time, so no start-up or first-call initialisation is needed.
constexpr Tables kTables = MakeTables();

inline std::uint32_t Load32(const unsigned char* p)
{
    std::uint32_t value;
    // memcpy reads four bytes from any alignment without breaking aliasing rules.
    std::memcpy(&value, p, sizeof(value));
    return value; // little-endian host
}

#if defined(__x86_64__)
// Folding with carry-less multiplication: four 128-bit lanes folded 64 bytes per step, then reduced
// to 128 and 64 bits and brought to 32 bits by Barrett reduction. The constants are powers of x
// modulo the polynomial, bit-reflected: x^(4*128+32), x^(4*128-32), x^(128+32), x^(128-32), x^64,
// then the polynomial itself and the Barrett constant floor(x^64 / P). The length is a multiple of
// 16 and at least 64; `crc` is the register (complemented value).
#define VOLLUM_CLMUL __attribute__((target("pclmul,sse4.1")))

VOLLUM_CLMUL inline __m128i Load128(const unsigned char* at)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// Folds `into` forward by the distance of k and adds `next`.
VOLLUM_CLMUL inline __m128i FoldInto(__m128i into, __m128i k, __m128i next)
{
    // Selector 0x00 multiplies the low 64-bit halves and 0x11 the high halves; XOR is addition in
    // the carry-less field.
    __m128i low = _mm_clmulepi64_si128(into, k, 0x00);
    __m128i high = _mm_clmulepi64_si128(into, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(high, next), low);
}

VOLLUM_CLMUL std::uint32_t Fold(std::uint32_t crc, const unsigned char* p, std::size_t n)
{
    alignas(16) static const std::uint64_t k1k2[] = {0x0154442bd4, 0x01c6e41596};
    alignas(16) static const std::uint64_t k3k4[] = {0x01751997d0, 0x00ccaa009e};
    alignas(16) static const std::uint64_t k5k0[] = {0x0163cd6124, 0x0000000000};
    alignas(16) static const std::uint64_t poly[] = {0x01db710641, 0x01f7011641};

    // The register enters by being XORed into the first 32 bits of data, which is the same effect
    // the table path gives by XORing c into the first word.
    __m128i x1 = _mm_xor_si128(Load128(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
    __m128i x2 = Load128(p + 16);
    __m128i x3 = Load128(p + 32);
    __m128i x4 = Load128(p + 48);
    __m128i k = _mm_load_si128(reinterpret_cast<const __m128i*>(k1k2));
    p += 64;
    n -= 64;
    // The four lanes are independent, so their multiplications can overlap in the processor.
    while (n >= 64)
    {
        x1 = FoldInto(x1, k, Load128(p));
        x2 = FoldInto(x2, k, Load128(p + 16));
        x3 = FoldInto(x3, k, Load128(p + 32));
        x4 = FoldInto(x4, k, Load128(p + 48));
        p += 64;
        n -= 64;
    }
    // The lanes are now 16 bytes apart, so the 128-bit-distance constants fold x2, x3 and x4 into
    // x1 one after another.
    k = _mm_load_si128(reinterpret_cast<const __m128i*>(k3k4));
    x1 = FoldInto(x1, k, x2);
    x1 = FoldInto(x1, k, x3);
    x1 = FoldInto(x1, k, x4);
    // This handles blocks left over after the 64-byte steps; Run passes only whole 16-byte blocks,
    // so nothing remains after this loop.
    while (n >= 16)
    {
        x1 = FoldInto(x1, k, Load128(p));
        p += 16;
        n -= 16;
    }
    // 128 bits to 64.
    __m128i mask = _mm_setr_epi32(~0, 0, ~0, 0);
    x2 = _mm_clmulepi64_si128(x1, k, 0x10);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2);
    k = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(k5k0));
    x2 = _mm_srli_si128(x1, 4);
    x1 = _mm_and_si128(x1, mask);
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(x1, k, 0x00), x2);
    // Barrett reduction to 32 bits.
    k = _mm_load_si128(reinterpret_cast<const __m128i*>(poly));
    x2 = _mm_and_si128(x1, mask);
    x2 = _mm_clmulepi64_si128(x2, k, 0x10);
    x2 = _mm_and_si128(x2, mask);
    x2 = _mm_clmulepi64_si128(x2, k, 0x00);
    x1 = _mm_xor_si128(x1, x2);
    // After the reduction the 32-bit result sits in the second dword.
    return static_cast<std::uint32_t>(_mm_extract_epi32(x1, 1));
}

bool HasCarrylessMultiply()
{
    // The function-local static runs the processor query once, and its initialisation is
    // thread-safe.
    static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return has;
}
#endif

std::uint32_t RunTables(std::uint32_t c, const unsigned char* p, std::size_t n);

std::uint32_t Run(std::uint32_t c, const unsigned char* p, std::size_t n)
{
#if defined(__x86_64__)
    if (n >= 64 && HasCarrylessMultiply())
    {
        // For example, with n = 100 the mask gives 96 bytes to Fold and leaves 4 for the tables; n
        // = 63 skips Fold entirely. Because n is at least 64, the masked length is also at least
        // 64, which is what Fold requires.
        std::size_t whole = n & ~std::size_t{15};
        c = Fold(c, p, whole);
        p += whole;
        n -= whole;
    }
#endif
    return RunTables(c, p, n);
}

std::uint32_t RunTables(std::uint32_t c, const unsigned char* p, std::size_t n)
{
    static_assert(std::endian::native == std::endian::little, "the sliced loop reads words little-endian");
    while (n >= kSlices)
    {
        // The register is XORed into the first four bytes; the first byte is the farthest from the
        // block's end, so it uses table 15 and the last byte uses table 0.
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
    // The complements cancel between calls, so UpdateCRC(UpdateCRC(0, a), b) equals the CRC of a
    // followed by b.
    return ~Run(~crc, static_cast<const unsigned char*>(data), size);
}

std::uint32_t UpdateCRCTable(std::uint32_t crc, const void* data, std::size_t size)
{
    if (data == nullptr || size == 0)
        return crc;
    return ~RunTables(~crc, static_cast<const unsigned char*>(data), size);
}

std::uint32_t ComputeFileCRC(const wchar_t* pFileName, std::uint32_t& crc)
{
    if (!(pFileName != 0 && ::wcslen(pFileName)))
        throw Diagnostics::TraceException(System::EC_CHECK_INVALID, System::MakeLocation(__FILE__, 201),
                                          L"pFileName != 0 && ::wcslen(pFileName)");
    std::uint32_t c = ~crc;
    // The complement is stored before the open, so a file that cannot be opened leaves crc
    // complemented while 0 is returned.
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
            // A failed read ends the input there, and the CRC of the bytes read so far is still
            // returned.
            break;
        }
        if (got == 0)
            break;
        c = Run(c, buffer.get(), got);
    }
    try
    {
        // An error while closing is ignored, because the bytes have already been counted.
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
