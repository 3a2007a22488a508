/*
 * Builds a support archive through TarGzWriter from an installation folder. The folder is resolved
 * to its real path and walked once with lstat, and the archive file itself is removed from the
 * walk. Under one top folder the archive gets an about text (time, installed version, system,
 * program versions), a listing of every entry, and copies of the collected files. Each collected
 * file is reopened through OpenInside and copied from that descriptor. After any failed write no
 * more files are added, and the unfinished archive is deleted.
 */
#include "KivoPatcher/App/SupportBundle.h"

#include "KivoPatcher/App/TarGzWriter.h"
#include "Vollum/Platform/MiniVersion.h"
#include "Vollum/Platform/Profile.h"
#include "Vollum/Platform/SystemInfo.h"
#include "Vollum/System/String.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace
{
// Every member name starts with this prefix, so the archive unpacks into a single folder.
constexpr const char* kTop = "kivo-support/";

// One entry of the installation, as lstat saw it.
struct Entry
{
    std::string name; // relative to the installation folder, '/' separated
    // It is filled by lstat, so a symbolic link describes itself rather than its target.
    struct stat info;
};

std::string IsoTime(std::int64_t seconds)
{
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char text[32];
    // Seconds 0 give 1970-01-01T00:00:00Z, which is 20 characters and fits the 32-byte buffer with
    // its terminator.
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

char TypeLetter(mode_t mode)
{
    if (S_ISREG(mode))
        return 'f';
    if (S_ISDIR(mode))
        return 'd';
    if (S_ISLNK(mode))
        return 'l';
    return 'o';
}

// Every entry below the folder, symbolic links as links (never entered), in a stable order.
std::vector<Entry> Walk(const fs::path& root)
{
    std::vector<Entry> entries;
    std::error_code ec;
    // Folders that cannot be read are skipped. Any other error ends the loop and keeps what was
    // gathered so far, and a failed start gives an empty list.
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    {
        Entry entry;
        entry.name = it->path().lexically_relative(root).generic_string();
        // An entry whose lstat fails is left out of both the listing and the archive.
        if (::lstat(it->path().c_str(), &entry.info) == 0)
            entries.push_back(std::move(entry));
    }
    // Sorting by name in byte order gives the same listing and archive order on every run,
    // whatever order the directory returns.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return entries;
}

bool HasSuffixNoCase(const std::string& name, const std::string& suffix)
{
    if (name.size() < suffix.size())
        return false;
    for (std::size_t i = 0; i < suffix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(name[name.size() - suffix.size() + i])) != suffix[i])
            return false;
    return true;
}

// Whether support gets the file's content: the logs, the crash reports and the settings files.
bool IsCollected(const std::string& name)
{
    // For example, "app.log" and "Error/a/b.dmp" are collected. "Config/a.ini" is collected too,
    // but "Config/sub/a.ini" and "Logs/a.log" are not.
    const std::size_t slash = name.find('/');
    if (slash == std::string::npos)
        return HasSuffixNoCase(name, ".log");
    const std::string folder = name.substr(0, slash);
    if (folder == "Error")
        return true;
    return folder == "Config" && name.find('/', slash + 1) == std::string::npos &&
           HasSuffixNoCase(name, ".ini");
}

// Opens a collected file for reading: a regular file, reached without a symbolic link in its last
// part, that (once open) still lies inside the installation folder; -1 otherwise.
int OpenInside(const fs::path& root, const std::string& name, struct stat& info)
{
    // O_NOFOLLOW refuses a link in the last part, and O_NONBLOCK keeps a FIFO from blocking here
    // before fstat rejects it.
    const int fd = ::open((root / name).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    std::error_code ec;
    // The /proc link gives the path the open actually reached, so a linked folder on the way that
    // leads outside the root fails the prefix test.
    const fs::path opened = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
    const std::string inside = root.string() + "/";
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || ec ||
        opened.string().compare(0, inside.size(), inside) != 0)
    {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::string ProgramVersion(const fs::path& file)
{
    Vollum::Platform::MiniVersion note(Vollum::FromUtf8(file.string()));
    // An empty result tells About to leave the program out of its list.
    if (!note.Init())
        return {};
    char text[64];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", note.GetFileVersion(0), note.GetFileVersion(1),
                  note.GetFileVersion(2), note.GetFileVersion(3));
    return text;
}

std::string About(const fs::path& root, const std::vector<Entry>& entries, std::int64_t now)
{
    std::string about = "KivoPatcher support bundle\ncreated: " + IsoTime(now) +
                        "\ninstallation: " + EscapeListedName(root.string()) + "\n";
    struct stat patchIni
    {
    };
    const fs::path patchIniPath = root / "Config/patch.ini";
    std::string installed = "unknown (no Config/patch.ini)";
    // The settings are read only when lstat shows a regular file, so a link or folder with that
    // name reports unknown.
    if (::lstat(patchIniPath.c_str(), &patchIni) == 0 && S_ISREG(patchIni.st_mode))
        installed = std::to_string(Vollum::Platform::GetProfileInt(L"APP", L"patcherversion", 0,
                                                                   Vollum::FromUtf8(patchIniPath.string())));
    about += "installed version: " + installed + "\n";
    about += "operating system: " + Vollum::ToUtf8(Vollum::Platform::GetOperatingSystemName());
    utsname system{};
    if (::uname(&system) == 0)
        about += std::string("; ") + system.sysname + " " + system.release + " " + system.machine;
    about += "\nprograms:\n";
    std::error_code ec;
    // The running program is taken from /proc/self/exe, so it is listed even when it lives outside
    // the installation.
    about += "  (running) " + EscapeListedName(fs::read_symlink("/proc/self/exe", ec).filename().string()) +
             " " + ProgramVersion("/proc/self/exe") + "\n";
    for (const Entry& e : entries)
    {
        // Only top-level regular files with the owner execute bit are probed, and only those that
        // report a version are listed.
        if (e.name.find('/') != std::string::npos || !S_ISREG(e.info.st_mode) || !(e.info.st_mode & S_IXUSR))
            continue;
        const std::string version = ProgramVersion(root / e.name);
        if (!version.empty())
            about += "  " + EscapeListedName(e.name) + " " + version + "\n";
    }
    return about;
}

std::string Listing(const std::vector<Entry>& entries)
{
    std::string listing = "# type (f file, d folder, l symbolic link, o other) size modified(UTC) name\n";
    for (const Entry& e : entries)
    {
        // One part at a time: GCC 12 at -O3 warns wrongly about a chain of concatenations here.
        for (const std::string& part : {std::string(1, TypeLetter(e.info.st_mode)),
                                        std::to_string(static_cast<long long>(e.info.st_size)),
                                        IsoTime(e.info.st_mtim.tv_sec), EscapeListedName(e.name)})
        {
            listing += part;
            listing += ' ';
        }
        // This turns the space after the last part into the line end.
        listing.back() = '\n';
    }
    return listing;
}
} // namespace

std::string EscapeListedName(const std::string& name)
{
    // When a round trip through wide text changes the name, bytes above 0x7F are escaped too. A
    // tab always becomes \x09 and a backslash is doubled.
    const bool utf8 = Vollum::ToUtf8(Vollum::FromUtf8(name)) == name;
    std::string out;
    for (const char c : name)
    {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\')
            out += "\\\\";
        else if (byte < 0x20 || byte == 0x7F || (byte > 0x7F && !utf8))
        {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            out += escaped;
        }
        else
            out += c;
    }
    return out;
}

SupportBundleResult WriteSupportBundle(const fs::path& installation, const fs::path& archive)
{
    SupportBundleResult result;
    std::error_code ec;
    // canonical resolves links, so root is the real path that the prefix test in OpenInside
    // compares against.
    const fs::path root = fs::canonical(installation, ec);
    if (ec)
    {
        result.error = installation.string() + ": " + ec.message();
        return result;
    }
    TarGzWriter writer;
    if (!writer.Open(archive.string()))
    {
        result.error = writer.Error();
        return result;
    }
    struct stat self
    {
    };
    ::fstat(writer.Descriptor(), &self);
    std::vector<Entry> entries = Walk(root);
    // The archive may be written inside the installation. Matching its device and inode drops it
    // from the walk, so it neither lists nor packs itself.
    std::erase_if(entries, [&self](const Entry& e)
                  { return e.info.st_dev == self.st_dev && e.info.st_ino == self.st_ino; });
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));

    // The two texts go first. If either fails, ok is false and the loop below adds nothing.
    bool ok = writer.AddFile(std::string(kTop) + "about.txt", About(root, entries, now), now) &&
              writer.AddFile(std::string(kTop) + "listing.txt", Listing(entries), now);
    for (const Entry& e : entries)
    {
        if (!ok || !S_ISREG(e.info.st_mode) || !IsCollected(e.name))
            continue;
        struct stat info
        {
        };
        const int fd = OpenInside(root, e.name, info);
        // A file that fails OpenInside or exceeds kMaxFileSize is skipped without counting it or
        // failing the archive.
        if (fd < 0 || static_cast<std::uint64_t>(info.st_size) > TarGzWriter::kMaxFileSize)
        {
            if (fd >= 0)
                ::close(fd);
            continue;
        }
        // The size comes from fstat on the open descriptor, not from the walk, so a file that
        // changed since the walk is copied at its current size.
        ok = writer.AddFileFrom(std::string(kTop) + "files/" + e.name, fd,
                                static_cast<std::uint64_t>(info.st_size), info.st_mtim.tv_sec);
        ::close(fd);
        // files counts only the copies that were written successfully.
        result.files += ok ? 1 : 0;
    }
    // Close runs even after a failure. A failed archive is then unlinked, so no broken archive is
    // left behind.
    result.written = writer.Close() && ok;
    if (!result.written)
    {
        result.error = writer.Error();
        ::unlink(archive.c_str());
    }
    return result;
}
