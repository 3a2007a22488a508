#pragma once
// Profile (INI) files: the reader and writer behind every settings, directory, plan and layout file.
//
// A file is a list of section headers (a name in square brackets on a line of its own), each followed
// by lines "key=value". Lookup rules every reader relies on:
// - Section and key names compare without regard to letter case; the first section of a name and,
//   inside it, the first key of a name win. Blanks (space, tab) around names and values are ignored.
// - A missing file, section or key gives the default.
// - Lines before the first section header, blank lines and lines starting with ';' are not entries.
//   A line without '=' is no key (it still shows in a whole-section read).
// - A header without its closing ']' names the section with the rest of its line.
// - Files are UTF-8 (byte-order mark optional) or UTF-16 LE/BE with a byte-order mark. Bytes that are
//   not valid UTF-8 (or unpaired UTF-16 surrogates) read as U+FFFD; no byte sequence fails a read.
//   Lines end with LF, CR LF or CR. A file larger than 64 MiB counts as missing.
//
// Parsed files are cached by path and parsed again whenever the file's size, modification time or
// inode changes, so a file that is deleted and fetched again is always read afresh. A file modified
// less than two seconds before it was read may change again without changing those values; until it
// is older, each lookup compares its bytes with the cached ones. Every function may be called from
// any thread.
#include "Vollum/System/ManagedAllocator.h"
#include "Vollum/System/String.h"

#include <cstddef>
#include <cstdint>

namespace Vollum::Platform
{

// The integer value of a key: an optional sign, then the leading decimal digits (reading stops at
// the first other character; the value wraps modulo 2^32). A present value without leading digits
// reads 0; a missing or empty value reads defaultValue.
int GetProfileInt(const String& section, const String& key, int defaultValue, const String& file);

// The value of a key, cut to bufferSize - 1 characters (bufferSize 0 gives an empty text). A missing
// key gives defaultValue, cut the same way.
String GetProfileString(const String& section, const String& key, const String& defaultValue,
                        std::size_t bufferSize, const String& file);

// The lines of the first section of that name, in file order, each with the blanks around the line
// removed and otherwise as it stands ("key=value", spaces around '=' kept). The buffer holds the
// lines packed as the platform's profile functions pack them: each line followed by a terminator,
// and one more terminator at the end. A line that does not fit whole is left out, together with every
// line after it. A missing file or section gives an empty list.
Vector<String> GetProfileSection(const String& section, std::size_t bufferSize, const String& file);

// The section names in file order (a name that occurs twice is listed once, where it first occurs),
// cut at the buffer by the same packing rule as GetProfileSection: a name that does not fit whole is
// left out, together with every name after it.
Vector<String> GetProfileSectionNames(std::size_t bufferSize, const String& file);

// Sets the value of a key: creates the file, the section (at the end of the file) or the key (after
// the last entry of the section) as needed, or replaces the value of the first key of that name.
// The file keeps its encoding and line ends; a new file is UTF-8 without byte-order mark.
// The file is replaced atomically (temporary file in the same folder, then rename), so readers see
// either the old or the new file. Answers false when the folder does not exist, the file cannot be
// written, or the section, key or value would break the file's structure (a line end in any of them,
// ']' in the section name, '=' in the key, an empty section or key name).
bool WriteProfileString(const String& section, const String& key, const String& value, const String& file);

// The "%x" conversion into a 32-bit number set to 0 first: leading blanks, an optional sign, an
// optional "0x"/"0X", then hexadecimal digits (wrapping modulo 2^32; '-' negates). A text that does
// not begin with a hexadecimal digit after those gives 0.
std::uint32_t ParseHex(const String& text);

// Forgets every cached file (tests and benchmarks use it to measure a full parse).
void ClearProfileCache();

// A writer killed between creating its temporary ".<name>.tmp<pid>.<n>" and renaming it over the file
// leaves the temporary behind. Removes those in `folder` whose writer no longer runs; a live writer's
// temporary is never touched. Writes sweep their folder once per process by themselves.
void RemoveStaleTemporaries(const String& folder);

} // namespace Vollum::Platform
