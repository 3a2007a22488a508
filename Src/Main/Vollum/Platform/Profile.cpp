/*
 * Reads and rewrites INI-style profile files, keeping one process-wide cache of parsed files keyed
 * by path. Each lookup goes through Load, which stats the file and reuses the cached ParsedFile
 * when the stamp matches and the file has settled. Otherwise Load reads the file, decodes it
 * (UTF-8 or UTF-16, chosen by byte-order mark) and parses it, and FindSection and FindEntry then
 * search its folded-name indexes. A write reads the file again as text, edits its lines and
 * encodes them with the file's own encoding and line end. It then replaces the file through a
 * temporary and a rename and drops the path's cache slot.
 */
#include "Vollum/Platform/Profile.h"

#include "Vollum/Platform/DescriptorIo.h"

#include <atomic>
#include <cerrno>
#include <ctime>
#include <cwctype>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <csignal>
#include <dirent.h>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace Vollum::Platform
{
namespace
{

// ReadWholeFile refuses larger files, so Load and ReadForRewrite treat them as missing or
// unreadable.
constexpr std::uint64_t kMaxProfileBytes = 64ull * 1024 * 1024;

// Chosen by DetectEncoding when reading, and handed back to Encode so that a rewrite keeps the
// file's byte-order mark and byte order.
enum class Encoding
{
    Utf8,
    Utf8Bom,
    Utf16Le,
    Utf16Be,
};

// The cache keeps plain standard strings: it lives until the process ends, beyond the tracked pools.
struct Entry
{
    std::wstring key;
    std::wstring value;
};

// lines holds every non-blank, non-comment line after the header, including lines without '=';
// entries holds only the lines that have '='.
struct Section
{
    std::wstring name;
    std::vector<Entry> entries;
    std::vector<std::wstring> lines;
    std::unordered_map<std::wstring, std::size_t> index; // folded key -> first entry
};

// Sections are stored in file order, duplicates included. index and distinctNames record only the
// first section of each folded name, so later sections of the same name are kept but never found.
struct ParsedFile
{
    std::vector<Section> sections;
    std::unordered_map<std::wstring, std::size_t> index; // folded name -> first section
    std::vector<std::size_t> distinctNames;              // first sections of each name, file order
};

// Two stamps compare equal only when size, nanosecond modification time, inode and device all
// match, so a file replaced by rename (new inode) never reuses a cached parse.
struct FileStamp
{
    std::uint64_t size = 0;
    std::int64_t mtimeSec = 0;
    std::int64_t mtimeNsec = 0;
    std::uint64_t inode = 0;
    std::uint64_t device = 0;

    bool operator==(const FileStamp&) const = default;
};

// A file changed within the same tick of the file system's clock keeps its stamp. Until its
// modification time lies this far behind the moment it was read, a cached file is "racy": every
// lookup reads its bytes again and compares them with the bytes it was parsed from.
constexpr std::int64_t kSettleNanoseconds = 2'000'000'000;

// settled is true once the modification time is more than kSettleNanoseconds older than the read.
// Until then, bytes holds the raw file so that the next lookup can tell whether the content
// changed under an unchanged stamp.
struct CacheSlot
{
    FileStamp stamp;
    std::shared_ptr<const ParsedFile> file;
    bool settled = false;
    std::string bytes; // kept only while the slot is racy
};

// Guards Cache(). Load holds it only around map access and never during file I/O.
std::mutex g_cacheMutex;
std::unordered_map<std::string, CacheSlot>& Cache()
{
    // The map is leaked on purpose, so lookups made while static objects are being destroyed still
    // find a live map.
    static auto* cache = new std::unordered_map<std::string, CacheSlot>(); // never destroyed
    return *cache;
}
// Serialises WriteProfileString from read to rename, and guards g_sweptFolders. It is always taken
// before g_cacheMutex.
std::mutex g_writeMutex;
// Distinguishes the temporary names of writes within one process; the pid in the name
// distinguishes processes.
std::atomic<unsigned> g_tempCounter{0};
std::unordered_set<std::string> g_sweptFolders; // guarded by g_writeMutex

bool IsBlank(wchar_t c)
{
    return c == L' ' || c == L'\t';
}

std::wstring_view Trim(std::wstring_view text)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && IsBlank(text[begin]))
        ++begin;
    while (end > begin && IsBlank(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

// Case-folds each character on its own with towlower, so names compare without regard to letter
// case; the length never changes.
std::wstring Fold(std::wstring_view text)
{
    std::wstring folded(text);
    for (wchar_t& c : folded)
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return folded;
}

void AppendUtf16Decoded(std::wstring& out, const unsigned char* p, std::size_t n, bool bigEndian)
{
    // Assembles one 16-bit unit from two bytes in the requested byte order.
    auto unit = [&](std::size_t at) -> std::uint32_t
    { return bigEndian ? (std::uint32_t(p[at]) << 8 | p[at + 1]) : (std::uint32_t(p[at + 1]) << 8 | p[at]); };
    std::size_t i = 0;
    while (i + 1 < n)
    {
        std::uint32_t u = unit(i);
        i += 2;
        // A high surrogate followed by a low one forms one code point. For example, LE bytes 3D D8
        // 00 DE give 0xD83D and 0xDE00, which make 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n)
        {
            std::uint32_t low = unit(i);
            if (low >= 0xDC00 && low <= 0xDFFF)
            {
                out.push_back(static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00)));
                i += 2;
                continue;
            }
        }
        // An unpaired surrogate becomes U+FFFD, and the unit after it is decoded on its own.
        out.push_back((u >= 0xD800 && u <= 0xDFFF) ? L'\xFFFD' : static_cast<wchar_t>(u));
    }
    if (i < n) // a lone trailing byte
        out.push_back(L'\xFFFD');
}

Encoding DetectEncoding(const std::string& bytes, std::size_t& bomSize)
{
    auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    // The UTF-8 mark is tested first. Text without any mark reads as UTF-8, so UTF-16 without a
    // byte-order mark is not recognised.
    if (bytes.size() >= 3 && at(0) == 0xEF && at(1) == 0xBB && at(2) == 0xBF)
    {
        bomSize = 3;
        return Encoding::Utf8Bom;
    }
    if (bytes.size() >= 2 && at(0) == 0xFF && at(1) == 0xFE)
    {
        bomSize = 2;
        return Encoding::Utf16Le;
    }
    if (bytes.size() >= 2 && at(0) == 0xFE && at(1) == 0xFF)
    {
        bomSize = 2;
        return Encoding::Utf16Be;
    }
    bomSize = 0;
    return Encoding::Utf8;
}

std::wstring Decode(const std::string& bytes, Encoding& encoding)
{
    std::size_t bom = 0;
    encoding = DetectEncoding(bytes, bom);
    // The byte-order mark is skipped and never reaches the text.
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + bom;
    std::size_t n = bytes.size() - bom;
    std::wstring text;
    if (encoding == Encoding::Utf16Le || encoding == Encoding::Utf16Be)
        AppendUtf16Decoded(text, p, n, encoding == Encoding::Utf16Be);
    else
        AppendFromUtf8(text, std::string_view(reinterpret_cast<const char*>(p), n));
    return text;
}

std::string Encode(std::wstring_view text, Encoding encoding)
{
    std::string out;
    if (encoding == Encoding::Utf8 || encoding == Encoding::Utf8Bom)
    {
        if (encoding == Encoding::Utf8Bom)
            out = "\xEF\xBB\xBF";
        out += ToUtf8(text);
        return out;
    }
    bool big = encoding == Encoding::Utf16Be;
    auto put = [&](std::uint32_t u)
    {
        char hi = static_cast<char>(u >> 8);
        char lo = static_cast<char>(u & 0xFF);
        out.push_back(big ? hi : lo);
        out.push_back(big ? lo : hi);
    };
    // UTF-16 output always starts with a byte-order mark in the chosen byte order, so
    // DetectEncoding recognises the file again on the next read.
    put(0xFEFF);
    for (wchar_t wc : text)
    {
        auto c = static_cast<std::uint32_t>(wc);
        // Values above U+10FFFF and lone surrogate values are written as U+FFFD.
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            c = 0xFFFD;
        // For example, U+1F600: 0xF600 splits into high 0xD800 + 0x3D = 0xD83D and low 0xDC00 +
        // 0x200 = 0xDE00.
        if (c >= 0x10000)
        {
            c -= 0x10000;
            put(0xD800 + (c >> 10));
            put(0xDC00 + (c & 0x3FF));
        }
        else
            put(c);
    }
    return out;
}

// Splits text into lines at LF, CR LF or CR; the line ends are not part of the lines.
template <typename Visit> void ForEachLine(std::wstring_view text, Visit visit)
{
    std::size_t start = 0;
    // Empty text visits nothing, and a final line end adds no empty line. "a\n\nb" visits "a", ""
    // and "b".
    while (start < text.size())
    {
        std::size_t end = start;
        while (end < text.size() && text[end] != L'\n' && text[end] != L'\r')
            ++end;
        visit(text.substr(start, end - start));
        // CR directly followed by LF counts as one line end, so "a\r\nb" yields two lines rather
        // than three.
        if (end < text.size() && text[end] == L'\r' && end + 1 < text.size() && text[end + 1] == L'\n')
            ++end;
        start = end + 1;
    }
}

// The section name of a header line (already trimmed, starting with '[').
std::wstring_view HeaderName(std::wstring_view line)
{
    // Text after ']' is ignored. "[ Main ] x" names "Main", and "[Main" without ']' also names
    // "Main".
    std::wstring_view rest = line.substr(1);
    std::size_t close = rest.find(L']');
    return Trim(close == std::wstring_view::npos ? rest : rest.substr(0, close));
}

std::shared_ptr<const ParsedFile> Parse(std::wstring_view text)
{
    auto parsed = std::make_shared<ParsedFile>();
    Section* current = nullptr;
    ForEachLine(text,
                [&](std::wstring_view raw)
                {
                    std::wstring_view line = Trim(raw);
                    // Comment and blank lines are dropped here, so they never appear in
                    // Section::lines either.
                    if (line.empty() || line[0] == L';')
                        return;
                    if (line[0] == L'[')
                    {
                        parsed->sections.emplace_back();
                        // current points into sections. It is only reset after each emplace_back,
                        // so a reallocation never leaves it dangling.
                        current = &parsed->sections.back();
                        current->name.assign(HeaderName(line));
                        std::size_t number = parsed->sections.size() - 1;
                        // emplace keeps the first index for a folded name. Only a name seen for
                        // the first time joins distinctNames.
                        if (parsed->index.emplace(Fold(current->name), number).second)
                            parsed->distinctNames.push_back(number);
                        return;
                    }
                    if (current == nullptr)
                        return;
                    current->lines.emplace_back(line);
                    std::size_t equals = line.find(L'=');
                    if (equals == std::wstring_view::npos)
                        return;
                    Entry entry{std::wstring(Trim(line.substr(0, equals))),
                                std::wstring(Trim(line.substr(equals + 1)))};
                    // For a duplicate key, emplace keeps the first entry's index, while the later
                    // entry is still stored in entries.
                    current->index.emplace(Fold(entry.key), current->entries.size());
                    current->entries.push_back(std::move(entry));
                });
    return parsed;
}

bool StatFile(const std::string& path, FileStamp& stamp)
{
    struct stat st
    {
    };
    // A directory or other non-regular file counts as missing, just like a failed stat.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    stamp.size = static_cast<std::uint64_t>(st.st_size);
    stamp.mtimeSec = st.st_mtim.tv_sec;
    stamp.mtimeNsec = st.st_mtim.tv_nsec;
    stamp.inode = st.st_ino;
    stamp.device = st.st_dev;
    return true;
}

bool ReadWholeFile(const std::string& path, std::string& bytes, FileStamp* stamp)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st
    {
    };
    // fstat on the open descriptor makes the stamp and the bytes describe the same file, even when
    // the path is replaced between the stat in Load and this open.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<std::uint64_t>(st.st_size) > kMaxProfileBytes)
    {
        ::close(fd);
        return false;
    }
    if (stamp != nullptr)
    {
        stamp->size = static_cast<std::uint64_t>(st.st_size);
        stamp->mtimeSec = st.st_mtim.tv_sec;
        stamp->mtimeNsec = st.st_mtim.tv_nsec;
        stamp->inode = st.st_ino;
        stamp->device = st.st_dev;
    }
    bytes.clear();
    bytes.resize(static_cast<std::size_t>(st.st_size));
    // The string is cut to the count ReadFull answers, so a short read leaves only the bytes
    // actually read.
    bytes.resize(ReadFull(fd, bytes.data(), bytes.size()));
    ::close(fd);
    return true;
}

std::int64_t WallClockNanoseconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// The parsed file from the cache, parsed afresh when the file changed; nullptr when it is missing.
std::shared_ptr<const ParsedFile> Load(const String& file)
{
    std::string path = ToUtf8(file);
    FileStamp now;
    // An empty path or a missing file also evicts any old slot, so that a later reappearance is
    // read afresh.
    if (path.empty() || !StatFile(path, now))
    {
        std::lock_guard lock(g_cacheMutex);
        Cache().erase(path);
        return nullptr;
    }
    std::shared_ptr<const ParsedFile> previous;
    std::string previousBytes;
    {
        std::lock_guard lock(g_cacheMutex);
        auto found = Cache().find(path);
        if (found != Cache().end() && found->second.stamp == now)
        {
            // A settled slot with a matching stamp is the only case that skips reading the file.
            if (found->second.settled)
                return found->second.file;
            previous = found->second.file;
            // Copies are taken so that the read and the compare below run without holding the
            // cache lock.
            previousBytes = found->second.bytes;
        }
    }
    std::int64_t readTime = WallClockNanoseconds();
    std::string bytes;
    FileStamp stamp;
    if (!ReadWholeFile(path, bytes, &stamp))
        return nullptr;
    std::shared_ptr<const ParsedFile> parsed;
    // A racy file whose bytes are unchanged keeps its earlier parse, so shared pointers already
    // handed out stay the current answer.
    if (previous != nullptr && previousBytes == bytes)
        parsed = previous;
    else
    {
        Encoding encoding;
        parsed = Parse(Decode(bytes, encoding));
    }
    // The stamp is taken from the open file: a change during the read shows at the next lookup.
    bool settled = stamp.mtimeSec * 1'000'000'000 + stamp.mtimeNsec + kSettleNanoseconds < readTime;
    std::lock_guard lock(g_cacheMutex);
    Cache()[path] = CacheSlot{stamp, parsed, settled, settled ? std::string() : std::move(bytes)};
    return parsed;
}

const Section* FindSection(const ParsedFile* file, const String& section)
{
    if (file == nullptr)
        return nullptr;
    // The requested name is trimmed and folded like the parsed names, so " MAIN " finds [main].
    auto found = file->index.find(Fold(Trim(section)));
    return found == file->index.end() ? nullptr : &file->sections[found->second];
}

const Entry* FindEntry(const ParsedFile* file, const String& section, const String& key)
{
    const Section* s = FindSection(file, section);
    if (s == nullptr)
        return nullptr;
    auto found = s->index.find(Fold(Trim(key)));
    return found == s->index.end() ? nullptr : &s->entries[found->second];
}

String Cut(std::wstring_view text, std::size_t bufferSize)
{
    // Room is kept for a terminator. With bufferSize 4, "hello" gives "hel"; with bufferSize 1,
    // the result is empty.
    if (bufferSize == 0)
        return String();
    return String(text.substr(0, std::min(text.size(), bufferSize - 1)));
}

// Packs texts as the platform does (each text and its terminator, one more terminator at the end)
// and keeps those that fit whole.
template <typename Range> Vector<String> Packed(const Range& texts, std::size_t bufferSize)
{
    Vector<String> result;
    std::size_t used = 1; // the closing terminator
    for (const std::wstring& text : texts)
    {
        // For example, with bufferSize 10, "a=1" takes used from 1 to 5 and "bb=2" takes it to
        // exactly 10, which still fits. Any further text stops the loop, so later texts are
        // dropped even if they are short.
        if (used + text.size() + 1 > bufferSize)
            break;
        used += text.size() + 1;
        result.emplace_back(std::wstring_view(text));
    }
    return result;
}

bool HasLineEnd(std::wstring_view text)
{
    return text.find_first_of(L"\r\n") != std::wstring_view::npos;
}

// Whether a section, key and value (trimmed) can be written without breaking the file's structure.
bool KeepsFileStructure(std::wstring_view sectionName, std::wstring_view keyName, std::wstring_view valueText)
{
    // keyName[0] is only read after the emptiness test has passed. A key starting with ';' or '['
    // would read back as a comment or a header.
    return !sectionName.empty() && !keyName.empty() && !HasLineEnd(sectionName) && !HasLineEnd(keyName) &&
           !HasLineEnd(valueText) && sectionName.find(L']') == std::wstring_view::npos &&
           keyName.find(L'=') == std::wstring_view::npos && keyName[0] != L';' && keyName[0] != L'[';
}

// A file about to be rewritten: its text, the encoding and the mode bits it keeps. A missing file is
// an empty UTF-8 text with mode 0644.
struct ExistingFile
{
    std::wstring text;
    Encoding encoding = Encoding::Utf8;
    mode_t mode = 0644;
};

// Reads path for a rewrite. False when it exists but is no regular file or cannot be read, or when
// the system cannot tell whether it exists.
bool ReadForRewrite(const std::string& path, ExistingFile& existing)
{
    struct stat st
    {
    };
    // A file that does not exist is a success that leaves the defaults: empty text, UTF-8 and mode
    // 0644. Any other stat failure refuses the write.
    if (::stat(path.c_str(), &st) != 0)
        return errno == ENOENT;
    std::string bytes;
    if (!S_ISREG(st.st_mode) || !ReadWholeFile(path, bytes, nullptr))
        return false;
    // The permission bits together with the setuid, setgid and sticky bits carry over to the
    // replacement file.
    existing.mode = st.st_mode & 07777;
    existing.text = Decode(bytes, existing.encoding);
    return true;
}

// The line end the text uses first ("\n", "\r\n" or "\r"); "\n" when it has none.
std::wstring LineEndOf(std::wstring_view text)
{
    std::size_t firstEnd = text.find_first_of(L"\r\n");
    // Only the first line end decides. "a\r\nb" gives "\r\n", "a\rb" gives "\r", and text without
    // line ends gives "\n".
    if (firstEnd == std::wstring_view::npos || text[firstEnd] == L'\n')
        return L"\n";
    return firstEnd + 1 < text.size() && text[firstEnd + 1] == L'\n' ? L"\r\n" : L"\r";
}

// Replaces the first line of the key in the first section of that name with newLine. Without such
// a line, newLine goes after the section's last non-blank line; without the section, the section and
// the line are appended.
void SetKeyInLines(std::vector<std::wstring>& lines, std::wstring_view sectionName, std::wstring_view keyName,
                   const std::wstring& newLine)
{
    std::wstring foldedSection = Fold(sectionName);
    std::wstring foldedKey = Fold(keyName);
    bool inSection = false;
    bool sectionSeen = false;
    std::size_t insertAt = 0; // after the last non-blank line of the section
    for (std::size_t i = 0; i < lines.size(); ++i)
    {
        std::wstring_view line = Trim(lines[i]);
        if (!line.empty() && line[0] == L'[')
        {
            // Only the first section of a matching name is searched. A later header ends it, so a
            // same-named section further down is never edited.
            if (inSection)
                break; // the end of our section
            if (Fold(HeaderName(line)) == foldedSection)
            {
                inSection = true;
                sectionSeen = true;
                insertAt = i + 1;
            }
            continue;
        }
        // Comment lines inside the section also move insertAt. For example, with "[a]", "x=1", "",
        // "[b]", a new key goes at position 2, before the blank line.
        if (!inSection || line.empty())
            continue;
        insertAt = i + 1;
        std::size_t equals = line.find(L'=');
        // A commented-out ";x=1" never matches, so it is left as it stands.
        if (line[0] != L';' && equals != std::wstring_view::npos &&
            Fold(Trim(line.substr(0, equals))) == foldedKey)
        {
            lines[i] = newLine;
            return;
        }
    }
    if (sectionSeen)
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insertAt), newLine);
    else
    {
        // The section is written with its trimmed, unfolded name. Because JoinLines ends every
        // line with eol, a file lacking a final line end gains one.
        lines.push_back(L"[" + std::wstring(sectionName) + L"]");
        lines.push_back(newLine);
    }
}

// The lines, each followed by eol.
std::wstring JoinLines(const std::vector<std::wstring>& lines, const std::wstring& eol)
{
    std::wstring out;
    for (const std::wstring& line : lines)
    {
        out += line;
        out += eol;
    }
    return out;
}

// The pid in a temporary's name ".<name>.tmp<pid>.<n>", or 0 when the name is not one.
pid_t TemporaryWriter(std::string_view entryName)
{
    std::size_t tmp = entryName.rfind(".tmp");
    // The name must start with '.' and must have at least one character between that dot and
    // ".tmp".
    if (entryName.size() < 2 || entryName[0] != '.' || tmp == std::string_view::npos || tmp < 2)
        return 0;
    std::string_view rest = entryName.substr(tmp + 4);
    std::size_t dot = rest.find('.');
    // For example, ".app.ini.tmp1234.7" leaves "1234.7": the pid 1234 and the counter 7. At most
    // nine pid digits are allowed, so stol cannot overflow.
    if (dot == 0 || dot == std::string_view::npos || dot > 9 ||
        rest.substr(0, dot).find_first_not_of("0123456789") != std::string_view::npos ||
        rest.substr(dot + 1).empty() || rest.substr(dot + 1).find_first_not_of("0123456789") != std::string_view::npos)
        return 0;
    return static_cast<pid_t>(std::stol(std::string(rest.substr(0, dot))));
}

// Whether a process runs: it exists and is not a zombie (a killed writer whose parent died before
// reaping it stays one for as long as nobody reaps it).
bool Runs(pid_t pid)
{
    // Our own pid always counts as running, so a sweep never removes this process's own
    // temporaries.
    if (pid == ::getpid())
        return true;
    // Any failure other than ESRCH, such as EPERM, means the process exists.
    if (::kill(pid, 0) != 0 && errno == ESRCH)
        return false;
    int fd = ::open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    // When /proc cannot be read, the process is assumed to run, so the temporary is kept.
    if (fd < 0)
        return true;
    char buffer[512];
    ssize_t n = ::read(fd, buffer, sizeof buffer - 1);
    ::close(fd);
    const std::string_view stat(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
    const std::size_t close = stat.rfind(") ");
    // The state letter follows the last ") ", because the command name in parentheses may itself
    // contain ") ". Only 'Z' counts as not running.
    return close == std::string_view::npos || close + 2 >= stat.size() || stat[close + 2] != 'Z';
}

void RemoveStaleTemporariesIn(const std::string& folder)
{
    // The empty folder stands for the current folder, as it does for paths without a slash.
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr)
        return;
    const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    while (const dirent* entry = ::readdir(dir))
    {
        const pid_t writer = TemporaryWriter(entry->d_name);
        if (writer > 0 && !Runs(writer))
            ::unlink((prefix + entry->d_name).c_str());
    }
    ::closedir(dir);
}

// Sweeps a folder once per process, before this process's first write there (the caller holds
// g_writeMutex).
void SweepOnce(const std::string& folder)
{
    // Folders are keyed by their text as given, so "d/" and "./d/" are swept separately.
    if (g_sweptFolders.insert(folder).second)
        RemoveStaleTemporariesIn(folder);
}

bool WriteAtomically(const std::string& path, const std::string& bytes, mode_t mode)
{
    std::size_t slash = path.rfind('/');
    // folder keeps its trailing slash, so folder + "." + name places the temporary beside the
    // target.
    std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    SweepOnce(folder);
    std::string temp = folder + "." + name + ".tmp" + std::to_string(::getpid()) + "." +
                       std::to_string(g_tempCounter.fetch_add(1));
    // O_EXCL makes sure an existing file is never reused as the temporary.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0)
        return false;
    ::fchmod(fd, mode);
    bool ok = WriteAll(fd, bytes.data(), bytes.size());
    // The data is flushed before the rename, so the new name never points at content that was not
    // written out.
    if (ok && ::fsync(fd) != 0)
        ok = false;
    if (::close(fd) != 0)
        ok = false;
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0)
        ok = false;
    // On any failure the temporary is removed, and the original file stays untouched.
    if (!ok)
        ::unlink(temp.c_str());
    return ok;
}

} // namespace

int GetProfileInt(const String& section, const String& key, int defaultValue, const String& file)
{
    std::shared_ptr<const ParsedFile> parsed = Load(file);
    const Entry* entry = FindEntry(parsed.get(), section, key);
    if (entry == nullptr || entry->value.empty())
        return defaultValue;
    std::wstring_view text = entry->value;
    std::size_t i = 0;
    bool negative = false;
    // The sign is only read at position 0. The value was trimmed at parse time, so no blanks
    // precede it.
    if (text[0] == L'-' || text[0] == L'+')
    {
        negative = text[0] == L'-';
        i = 1;
    }
    std::uint32_t value = 0;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i)
        value = value * 10u + static_cast<std::uint32_t>(text[i] - L'0');
    // For example, "-12abc" reads 12, negates to 0xFFFFFFF4, and converts to -12. "4294967297"
    // wraps to 1.
    if (negative)
        value = 0u - value;
    return static_cast<int>(value);
}

String GetProfileString(const String& section, const String& key, const String& defaultValue,
                        std::size_t bufferSize, const String& file)
{
    std::shared_ptr<const ParsedFile> parsed = Load(file);
    const Entry* entry = FindEntry(parsed.get(), section, key);
    return Cut(entry != nullptr ? std::wstring_view(entry->value) : std::wstring_view(defaultValue),
               bufferSize);
}

Vector<String> GetProfileSection(const String& section, std::size_t bufferSize, const String& file)
{
    std::shared_ptr<const ParsedFile> parsed = Load(file);
    const Section* s = FindSection(parsed.get(), section);
    if (s == nullptr)
        return {};
    return Packed(s->lines, bufferSize);
}

Vector<String> GetProfileSectionNames(std::size_t bufferSize, const String& file)
{
    std::shared_ptr<const ParsedFile> parsed = Load(file);
    if (parsed == nullptr)
        return {};
    // Names are copied into standard strings because Packed iterates over std::wstring.
    std::vector<std::wstring> names;
    names.reserve(parsed->distinctNames.size());
    for (std::size_t number : parsed->distinctNames)
        names.push_back(parsed->sections[number].name);
    return Packed(names, bufferSize);
}

bool WriteProfileString(const String& section, const String& key, const String& value, const String& file)
{
    std::wstring_view sectionName = Trim(section);
    std::wstring_view keyName = Trim(key);
    std::wstring_view valueText = Trim(value);
    // Invalid input is refused before any lock is taken or any file is touched.
    if (!KeepsFileStructure(sectionName, keyName, valueText))
        return false;

    std::lock_guard writeLock(g_writeMutex);
    std::string path = ToUtf8(file);
    ExistingFile existing;
    if (path.empty() || !ReadForRewrite(path, existing))
        return false;
    std::vector<std::wstring> lines;
    ForEachLine(existing.text, [&](std::wstring_view line) { lines.emplace_back(line); });
    SetKeyInLines(lines, sectionName, keyName, std::wstring(keyName) + L"=" + std::wstring(valueText));
    bool ok = WriteAtomically(path, Encode(JoinLines(lines, LineEndOf(existing.text)), existing.encoding),
                              existing.mode);
    std::lock_guard lock(g_cacheMutex);
    // The slot is dropped even when the write fails, so the next lookup reads whatever is actually
    // on disk.
    Cache().erase(path);
    return ok;
}

std::uint32_t ParseHex(const String& text)
{
    std::size_t i = 0;
    std::size_t n = text.size();
    while (i < n && std::iswspace(static_cast<wint_t>(text[i])))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == L'-' || text[i] == L'+'))
    {
        negative = text[i] == L'-';
        ++i;
    }
    auto digit = [](wchar_t c) -> int
    {
        if (c >= L'0' && c <= L'9')
            return c - L'0';
        if (c >= L'a' && c <= L'f')
            return c - L'a' + 10;
        if (c >= L'A' && c <= L'F')
            return c - L'A' + 10;
        return -1;
    };
    // "0x" is skipped only when a hexadecimal digit follows it. "0x" alone reads the '0', stops at
    // 'x', and gives 0, while "0x1F" gives 31.
    if (i + 2 < n && text[i] == L'0' && (text[i + 1] == L'x' || text[i + 1] == L'X') &&
        digit(text[i + 2]) >= 0)
        i += 2;
    std::uint32_t value = 0;
    for (; i < n && digit(text[i]) >= 0; ++i)
        value = (value << 4) | static_cast<std::uint32_t>(digit(text[i]));
    // Negation wraps, so "-1" gives 0xFFFFFFFF.
    return negative ? 0u - value : value;
}

void RemoveStaleTemporaries(const String& folder)
{
    // Unlike a write's sweep, this runs every time it is called and takes no lock.
    RemoveStaleTemporariesIn(ToUtf8(folder));
}

void ClearProfileCache()
{
    std::lock_guard lock(g_cacheMutex);
    // Callers already holding a shared pointer keep their parsed file alive; only later lookups
    // parse the file again.
    Cache().clear();
}

} // namespace Vollum::Platform
