#pragma once
// The texts of a transfer that this program writes or reads itself: the URL built from the parts of a
// download location, and the Content-Range header of a server's answer.
#include "Vollum/System/String.h"

#include <cstdint>
#include <string>
#include <string_view>

// "<scheme>://<host>/<path>/<file>" with the path and the file name percent-encoded as UTF-8: every
// byte but letters, digits and "-._~" is escaped, and so is a "/" in the file name; the "/" between
// the path's folders stays. An empty path gives two adjacent slashes. The host goes in as it is, and
// no port is added (the transfer goes to the scheme's default port).
std::string MakeDownloadUrl(std::string_view scheme, const Vollum::String& host, const Vollum::String& path,
                            const Vollum::String& file);

// What a "Content-Range" header says of an answer: the first byte it carries (-1 when the header
// names none, as "bytes */<size>" does) and the whole file's size (-1 when not given as "*").
struct ContentRange
{
    std::int64_t start = -1;
    std::int64_t total = -1;
};

// Reads one header line as libcurl hands it over (line end included). True, with `range` filled in,
// when the line is a Content-Range header of the form "bytes <first>-<last>/<size>" or
// "bytes */<size>" (name in any letter case, blanks around the parts allowed; "*" as the size leaves
// total at -1); false for any other line and for a damaged value, which leaves `range` as it was.
// Numbers beyond what 63 bits hold are damage.
bool ParseContentRange(std::string_view line, ContentRange& range);

// Reads a transfer rate in bytes per second as the download cap takes it: decimal digits, optionally
// followed by one suffix "k"/"K" (times 1024), "m"/"M" (times 1024^2) or "g"/"G" (times 1024^3), with
// blanks around it allowed. "0" means no cap. True with `bytesPerSecond` set for such a text; false for
// anything else (empty, a sign, a fraction, another suffix, a value beyond 2^40 bytes per second),
// which leaves `bytesPerSecond` as it was.
bool ParseTransferRate(std::string_view text, std::int64_t& bytesPerSecond);
