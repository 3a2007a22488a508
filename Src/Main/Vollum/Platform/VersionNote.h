#pragma once
// The version note our programs carry and MiniVersion reads back: an ELF note whose owner is
// "KivoVersion" and whose type is 1, in a section of its own (".note.kivo.version"). Its descriptor,
// all numbers little-endian:
//   u32  signature 0xFEEF04BD
//   u32  file version, most significant word (major << 16 | minor), then least (build << 16 | revision)
//   u32  product version, the same two words
//   u32  number of translation entries, then each as u16 language, u16 code page
//   then text entries up to the end of the descriptor: a key and its value, each UTF-8 and ended by
//   a zero byte; keys have the form "\StringFileInfo\<language><code page>\<name>" with the two
//   numbers as four lower-case hexadecimal digits each.
#include <cstdint>
#include <string_view>

namespace Vollum::Platform
{

constexpr std::string_view kVersionNoteOwner = "KivoVersion";
constexpr std::uint32_t kVersionNoteType = 1;
constexpr std::uint32_t kVersionSignature = 0xFEEF04BD;
constexpr std::uint16_t kVersionLanguage = 0x0409;
constexpr std::uint16_t kVersionCodePage = 0x04B0;

} // namespace Vollum::Platform
