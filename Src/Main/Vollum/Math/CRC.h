#pragma once
// CRC-32 of ISO-HDLC (the one of IEEE 802.3 and zlib): reflected polynomial 0xEDB88320, register
// complemented before and after. The CRC of the bytes "abc" is 0x352441C2.
#include "Vollum/System/String.h"

#include <cstddef>
#include <cstdint>

namespace Vollum::Math
{

// Continues a CRC over more bytes: start with 0, feed the bytes in any number of pieces; the result
// after the last piece is the CRC of all of them. No bytes (or no data) leave the value unchanged.
std::uint32_t UpdateCRC(std::uint32_t crc, const void* data, std::size_t size);

// The same value computed with tables only, sixteen bytes per step: the way taken on processors
// without carry-less multiplication (UpdateCRC uses that instruction where it exists).
std::uint32_t UpdateCRCTable(std::uint32_t crc, const void* data, std::size_t size);

// The CRC of a file's bytes, continued from the running value `crc` (callers give 0), stored back
// into `crc` and returned. Memory use does not depend on the file size. When the file cannot be
// opened, answers 0 and leaves `crc` complemented (0 becomes 0xFFFFFFFF); a read failure ends the
// file there. A missing or empty name fails the check "pFileName != 0 && ::wcslen(pFileName)".
std::uint32_t ComputeFileCRC(const wchar_t* pFileName, std::uint32_t& crc);
std::uint32_t ComputeFileCRC(const String& fileName, std::uint32_t& crc);

} // namespace Vollum::Math
