#pragma once
// The strict reader of a package payload's header and index (PayloadFormat.h). The payload comes from
// a download, so every field is checked before it is used: the magic and version, the entry count, the
// kinds, modes and sizes (each stored size within what zstd can make of the size it promises), the
// names (relative UTF-8 paths without "." or ".." parts, unique, none below a file or link of the
// package) and the total length (the data of the entries ends exactly where the payload ends).
#include "Package/PayloadFormat.h"

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace KivoPackage
{

// Reads size bytes at an offset of the payload into buffer; false when they are not all there.
using ReadAt = std::function<bool(std::uint64_t offset, void* buffer, std::size_t size)>;

struct PayloadIndex
{
    std::vector<Entry> entries;
    std::uint64_t payloadSize = 0;
};

// Reads and checks the index of a payload of payloadSize bytes; throws PackageError (Damaged) with a
// text that names what is wrong.
PayloadIndex ReadPayloadIndex(const ReadAt& read, std::uint64_t payloadSize);

// Whether a name may stand in a package: 1 to kMaxNameBytes bytes of valid UTF-8 without control
// characters or backslashes, "/" only between parts, no empty, "." or ".." part.
bool IsSafeEntryName(std::string_view name);
// Whether a link target may be written: 1 to kMaxLinkTarget bytes of valid UTF-8 without control
// characters. A link may point anywhere, as in the uncompressed form: the applier never writes through
// one (a rename replaces a link, and no name of a package lies below a link of the same package).
bool IsSafeLinkTarget(std::string_view target);

} // namespace KivoPackage
