/*
 * Turns manifest bytes into a Manifest and back. ParseManifest takes the text line by line through
 * the StrictText helpers: the magic line, then version=, versioncrc= and files= in that fixed
 * order, then exactly the counted entry lines. Each entry line goes through ParseEntry, whose path
 * check is ManifestPathProblem. Whole-list rules come last: strict byte order of paths while
 * reading, then CheckPathsDistinct. ManifestText writes the same line layout the reader takes, and
 * ContentFolder names the folder a content file lies in on a source.
 */
#include "KivoPatcher/Repair/Manifest.h"
#include "KivoPatcher/Trust/StrictText.h"

#include <algorithm>
#include <cstdio>
#include <unordered_set>

namespace Repair
{
namespace
{

using StrictText::Decimal;
using StrictText::NextLine;
using StrictText::Refuse;
using StrictText::Value;

// Exactly eight upper-case hexadecimal digits, as Config/patch.ini holds "versioncrc".
bool Hex8(std::string_view text, std::uint32_t& value)
{
    if (text.size() != 8)
        return false;
    value = 0;
    for (const char c : text)
    {
        std::uint32_t digit = 0;
        if (c >= '0' && c <= '9')
            digit = static_cast<std::uint32_t>(c - '0');
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<std::uint32_t>(c - 'A' + 10);
        else
            return false;
        // Each digit shifts in four bits, so "0000002A" gives 42; eight digits fill exactly 32
        // bits, so nothing overflows.
        value = value << 4 | digit;
    }
    return true;
}

// Exactly 64 lower-case hexadecimal digits.
bool Digest(std::string_view text, Trust::Sha256Digest& digest)
{
    // Upper-case letters are refused here, before the conversion, whatever FromHex itself would
    // take.
    if (text.size() != 64 ||
        std::any_of(text.begin(), text.end(), [](char c) { return c >= 'A' && c <= 'F'; }))
        return false;
    std::vector<std::uint8_t> bytes;
    // The decoded length is checked against the digest's size before anything is copied into it.
    if (!Trust::FromHex(text, bytes) || bytes.size() != digest.size())
        return false;
    std::copy(bytes.begin(), bytes.end(), digest.begin());
    return true;
}

// Whether the bytes are UTF-8 in shortest form, of scalar values only (no surrogates, nothing beyond
// U+10FFFF).
bool IsValidUtf8(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size())
    {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        std::uint32_t value = 0;
        if (lead < 0x80)
        {
            ++i;
            continue;
        }
        // The lead byte fixes the sequence length and its payload bits. 0xC0 and 0xC1 are left out
        // because they could only encode values below 0x80, and 0xF5 and above only values beyond
        // U+10FFFF.
        if (lead >= 0xC2 && lead <= 0xDF)
            length = 2, value = lead & 0x1Fu;
        else if (lead >= 0xE0 && lead <= 0xEF)
            length = 3, value = lead & 0x0Fu;
        else if (lead >= 0xF0 && lead <= 0xF4)
            length = 4, value = lead & 0x07u;
        else
            return false;
        // A sequence cut off by the end of the text is refused.
        if (text.size() - i < length)
            return false;
        for (std::size_t k = 1; k < length; ++k)
        {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0u) != 0x80u)
                return false;
            // Example: E2 82 AC gives 0x02, then (0x02 << 6) | 0x02 = 0x82, then (0x82 << 6) |
            // 0x2C = 0x20AC.
            value = value << 6 | (next & 0x3Fu);
        }
        // These catch the overlong three- and four-byte forms, values beyond U+10FFFF, and encoded
        // surrogates. Two-byte overlong forms were already excluded by the lead range.
        if ((length == 3 && value < 0x800) || (length == 4 && (value < 0x10000 || value > 0x10FFFF)) ||
            (value >= 0xD800 && value <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

bool EqualsAsciiNoCase(std::string_view a, std::string_view b)
{
    // Only A to Z are folded. Bytes of 0x80 and above compare exactly, so non-ASCII letters never
    // match across case.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](char x, char y)
                      {
                          auto lower = [](char c)
                          { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
                          return lower(x) == lower(y);
                      });
}

// The installation's own settings files: never replaced by a repair.
constexpr std::string_view kSettingsFiles[] = {"Config/patch.ini", "Config/patchcfg.ini",
                                               "Config/patchsav.ini", "Config/ipconfig.ini"};

// Reads one entry line: "<sha256> <size> <x|-> <path>".
bool ParseEntry(std::string_view line, ManifestEntry& entry, std::string& reason)
{
    // The digest must fill the first 64 bytes and be followed by a single blank.
    if (line.size() < 64 + 1 || line[64] != ' ' || !Digest(line.substr(0, 64), entry.sha256))
        return Refuse(reason, "an entry without a valid SHA-256");
    line.remove_prefix(65);
    const std::size_t blank = line.find(' ');
    std::uint64_t size = 0;
    // The size runs up to the next blank and is read as a decimal, with kMaxManifestFileSize as
    // its limit.
    if (blank == std::string_view::npos || !Decimal(line.substr(0, blank), kMaxManifestFileSize, size))
        return Refuse(reason, "an entry without a valid size");
    entry.size = size;
    line.remove_prefix(blank + 1);
    // The run bit is one character, "x" or "-", followed by a blank.
    if (line.size() < 2 || (line[0] != 'x' && line[0] != '-') || line[1] != ' ')
        return Refuse(reason, "an entry without a valid run bit");
    entry.executable = line[0] == 'x';
    line.remove_prefix(2);
    // Everything after the run bit is the path, blanks included.
    if (const char* problem = ManifestPathProblem(line))
        return Refuse(reason, std::string("an entry's path: ") + problem);
    entry.path.assign(line);
    return true;
}

// False when a path is listed twice or one entry's path is a folder of another one's.
bool CheckPathsDistinct(const std::vector<ManifestEntry>& files, std::string& reason)
{
    // The set holds views into the entries' own strings, so `files` must stay unchanged while it
    // is in use.
    std::unordered_set<std::string_view> paths;
    paths.reserve(files.size());
    for (const ManifestEntry& entry : files)
        paths.insert(entry.path);
    for (const ManifestEntry& entry : files)
    {
        const std::string_view path = entry.path;
        // Every prefix that ends before a slash is a folder. For "a/b/c" the set is asked for "a"
        // and then "a/b". Duplicates collapse in the set; ParseManifest has already refused them
        // through its strict order check.
        for (std::size_t slash = path.find('/'); slash != std::string_view::npos;
             slash = path.find('/', slash + 1))
            if (paths.count(path.substr(0, slash)) != 0)
                return Refuse(reason, "a path that is a file and a folder at once");
    }
    return true;
}

} // namespace

const char* ManifestPathProblem(std::string_view path)
{
    if (path.empty())
        return "empty";
    if (path.size() > kMaxManifestPath)
        return "longer than 4096 bytes";
    if (!IsValidUtf8(path))
        return "not valid UTF-8";
    for (const char c : path)
    {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F)
            return "a control character";
        if (c == '\\')
            return "a backslash";
    }
    if (path.front() == '/')
        return "an absolute path";
    std::size_t start = 0;
    bool first = true;
    // The `<=` lets a trailing slash produce a last, empty part, so "a/" is refused as an empty
    // part.
    while (start <= path.size())
    {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        const std::string_view part = path.substr(start, end - start);
        if (part.empty())
            return "an empty part";
        if (part == "." || part == "..")
            return "a \".\" or \"..\" part";
        if (part.size() > kMaxManifestName)
            return "a part longer than 255 bytes";
        // Only the first part is tested: "PATCH/x" and "patch" are refused, while "data/patch/x"
        // is allowed.
        if (first && EqualsAsciiNoCase(part, "patch"))
            return "the patcher's own folder patch/";
        first = false;
        start = end + 1;
    }
    // The whole path is compared, ignoring ASCII case, so "config/PATCH.INI" is refused as well.
    for (const std::string_view settings : kSettingsFiles)
        if (EqualsAsciiNoCase(path, settings))
            return "one of the installation's settings files";
    return nullptr;
}

bool ParseManifest(std::string_view bytes, Manifest& out, std::string& reason)
{
    // `out` starts from defaults on every call. On a refusal it may still hold the entries read
    // before the bad line.
    out = Manifest{};
    if (bytes.empty())
        return Refuse(reason, "empty");
    if (bytes.size() > kMaxManifestSize)
        return Refuse(reason, "larger than 64 MiB");
    std::string_view rest = bytes;
    std::string_view line;
    std::string_view value;
    std::uint64_t number = 0;
    if (!NextLine(rest, line) || line != kManifestMagic)
        return Refuse(reason, "not a KivoManifest 1 file");
    // The limit keeps the version within 32 bits, so the cast below loses nothing.
    if (!NextLine(rest, line) || !Value(line, "version", value) || !Decimal(value, 0xFFFFFFFFull, number))
        return Refuse(reason, "no valid version= line");
    out.version = static_cast<std::uint32_t>(number);
    if (!NextLine(rest, line) || !Value(line, "versioncrc", value) || !Hex8(value, out.versionCrc))
        return Refuse(reason, "no valid versioncrc= line");
    std::uint64_t count = 0;
    if (!NextLine(rest, line) || !Value(line, "files", value) || !Decimal(value, kMaxManifestFiles, count))
        return Refuse(reason, "no valid files= line");
    // Every entry line takes at least 70 bytes: a count the rest cannot hold is refused before any
    // memory is taken for it.
    if (count > rest.size() / 70)
        return Refuse(reason, "truncated: fewer entries than files= says");
    // The reservation is bounded both by kMaxManifestFiles and by what the remaining bytes could
    // hold.
    out.files.reserve(static_cast<std::size_t>(count));
    for (std::uint64_t i = 0; i < count; ++i)
    {
        if (!NextLine(rest, line))
            return Refuse(reason, "truncated: fewer entries than files= says");
        ManifestEntry entry;
        if (!ParseEntry(line, entry, reason))
            return false;
        // The string comparison is by unsigned bytes. An equal path fails the strict less-than,
        // which is how a duplicate is caught.
        if (!out.files.empty() && !(out.files.back().path < entry.path))
            return Refuse(reason, "paths out of order or listed twice");
        out.files.push_back(std::move(entry));
    }
    // Anything left after the counted lines is refused, even one empty line.
    if (!rest.empty())
        return Refuse(reason, "text after the last entry");
    if (!CheckPathsDistinct(out.files, reason))
        return false;
    // On success the reason is emptied, so callers can tell success from failure by an empty
    // reason alone.
    reason.clear();
    return true;
}

std::string ManifestText(const Manifest& manifest)
{
    char crc[16];
    // "%08X" gives the eight upper-case digits Hex8 reads back: 42 becomes "0000002A".
    std::snprintf(crc, sizeof crc, "%08X", manifest.versionCrc);
    std::string text(kManifestMagic);
    text += "\nversion=" + std::to_string(manifest.version);
    text += "\nversioncrc=";
    text += crc;
    // Every line, the last entry's included, ends with "\n", because the reader refuses a line
    // without its line end.
    text += "\nfiles=" + std::to_string(manifest.files.size()) + "\n";
    for (const ManifestEntry& entry : manifest.files)
    {
        text += Trust::ToHex(entry.sha256);
        text += ' ';
        text += std::to_string(entry.size);
        text += entry.executable ? " x " : " - ";
        text += entry.path;
        text += '\n';
    }
    return text;
}

std::string ContentFolder(const Trust::Sha256Digest& sha256)
{
    // Only the digest's first byte is converted, which gives the two-digit folder name and at most
    // 256 folders.
    return "files/" + Trust::ToHex(sha256.data(), 1);
}

} // namespace Repair
