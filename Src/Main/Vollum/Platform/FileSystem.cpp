/*
 * Implements the path-based file-system calls on POSIX, converting each String path to UTF-8
 * through Native. Most calls answer false, -1 or an empty value on an empty path or a failing
 * system call instead of throwing. Deletion runs through RemoveAt, which walks folders relative to
 * open descriptors and never follows links; MoveFile renames and, across file systems, falls back
 * to CopyTree followed by removing the source. ListFolder, GetCurrentFolder and FullPath build
 * names and paths, and CanAppendToFile probes both kinds of lock.
 */
#include "Vollum/Platform/FileSystem.h"

#include "Vollum/Platform/DescriptorIo.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Vollum::Platform
{
namespace
{

std::string Native(const String& path)
{
    return ToUtf8(path);
}

// Removes the entry `name` of the open folder `parent`, never following links.
bool RemoveAt(int parent, const char* name)
{
    struct stat st
    {
    };
    // An entry that is already gone counts as removed.
    if (::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(st.st_mode))
        return ::unlinkat(parent, name, 0) == 0 || errno == ENOENT;
    // O_NOFOLLOW refuses a link put in the folder's place after the fstatat, so removal never
    // leaves the tree.
    int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr)
    {
        ::close(fd);
        return false;
    }
    // Names are gathered before any removal, so readdir never walks a folder that is changing
    // under it.
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(dir))
    {
        std::string child = entry->d_name;
        if (child != "." && child != "..")
            names.push_back(std::move(child));
    }
    bool ok = true;
    for (const std::string& child : names)
        ok = RemoveAt(::dirfd(dir), child.c_str()) && ok;
    ::closedir(dir);
    // The folder itself goes only when every child went.
    return ok && (::unlinkat(parent, name, AT_REMOVEDIR) == 0 || errno == ENOENT);
}

bool CopyFileContents(const std::string& from, const std::string& to, mode_t mode)
{
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0)
        return false;
    // The creation mode is narrowed by the umask; the fchmod after the copy sets the exact
    // permission bits.
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode & 07777);
    if (out < 0)
    {
        ::close(in);
        return false;
    }
    std::vector<char> buffer(1 << 20);
    bool ok = true;
    for (;;)
    {
        ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            ok = false;
        if (got <= 0)
            break;
        if (!WriteAll(out, buffer.data(), static_cast<std::size_t>(got)))
        {
            ok = false;
            break;
        }
    }
    ::fchmod(out, mode & 07777);
    // A failing close makes the copy fail too.
    ok = ::close(out) == 0 && ok;
    ::close(in);
    return ok;
}

// Copies a file, link or folder tree for a move between file systems; links are copied as links.
bool CopyTree(const std::string& from, const std::string& to)
{
    struct stat st
    {
    };
    if (::lstat(from.c_str(), &st) != 0)
        return false;
    if (S_ISLNK(st.st_mode))
    {
        // Sized from the link's st_size, or 4096 when that is 0, plus one byte; a target that
        // fills the whole buffer has grown since lstat and fails.
        std::vector<char> target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 4096) + 1);
        ssize_t length = ::readlink(from.c_str(), target.data(), target.size());
        if (length < 0 || static_cast<std::size_t>(length) >= target.size())
            return false;
        return ::symlink(std::string(target.data(), static_cast<std::size_t>(length)).c_str(), to.c_str()) ==
               0;
    }
    if (S_ISREG(st.st_mode))
        return CopyFileContents(from, to, st.st_mode);
    if (!S_ISDIR(st.st_mode))
        return false;
    // Owner rights are added so children can be written even into a copy of a read-only folder;
    // the exact mode is set by chmod after the children. An existing folder is accepted and copied
    // into.
    if (::mkdir(to.c_str(), (st.st_mode & 07777) | S_IRWXU) != 0 && errno != EEXIST)
        return false;
    DIR* dir = ::opendir(from.c_str());
    if (dir == nullptr)
        return false;
    bool ok = true;
    while (dirent* entry = ::readdir(dir))
    {
        std::string child = entry->d_name;
        if (child != "." && child != "..")
            ok = CopyTree(from + "/" + child, to + "/" + child) && ok;
    }
    ::closedir(dir);
    ::chmod(to.c_str(), st.st_mode & 07777);
    return ok;
}

bool RemoveNative(const std::string& path)
{
    return RemoveAt(AT_FDCWD, path.c_str());
}

} // namespace

bool FileExists(const String& path)
{
    struct stat st
    {
    };
    // lstat, so a link whose target is missing still exists.
    return !path.empty() && ::lstat(Native(path).c_str(), &st) == 0;
}

bool IsDirectory(const String& path)
{
    struct stat st
    {
    };
    // stat follows links, so a link to a folder counts as a folder.
    return !path.empty() && ::stat(Native(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsSymbolicLink(const String& path)
{
    struct stat st
    {
    };
    return !path.empty() && ::lstat(Native(path).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool CreateFolder(const String& path)
{
    if (path.empty())
        return false;
    std::string native = Native(path);
    if (::mkdir(native.c_str(), 0777) == 0)
        return true;
    struct stat st
    {
    };
    // An existing entry succeeds only when it is a folder or a link to one.
    return errno == EEXIST && ::stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CreateFolders(const String& path)
{
    if (path.empty())
        return false;
    if (IsDirectory(path))
        return true;
    String trimmed = path;
    // Trailing slashes go first: "/a/b/" becomes "/a/b", and "/a" is created before "b"; a slash
    // at index 0 means the parent is the root and nothing above is created.
    while (trimmed.size() > 1 && trimmed.back() == L'/')
        trimmed.pop_back();
    std::size_t slash = trimmed.rfind(L'/');
    if (slash != String::npos && slash > 0)
    {
        if (!CreateFolders(String(trimmed.substr(0, slash))))
            return false;
    }
    return CreateFolder(trimmed);
}

bool DeleteFile(const String& path)
{
    struct stat st
    {
    };
    std::string native = Native(path);
    // lstat, so a link is removed itself rather than its target; folders are refused.
    if (path.empty() || ::lstat(native.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        return false;
    return ::unlink(native.c_str()) == 0;
}

bool RemoveFolder(const String& path)
{
    // rmdir removes only an empty folder.
    return !path.empty() && ::rmdir(Native(path).c_str()) == 0;
}

bool DeleteTree(const String& path)
{
    if (path.empty())
        return false;
    return RemoveNative(Native(path));
}

bool MoveFile(const String& from, const String& to, bool replace)
{
    if (from.empty() || to.empty())
        return false;
    std::string source = Native(from);
    std::string target = Native(to);
    struct stat st
    {
    };
    if (::lstat(source.c_str(), &st) != 0)
        return false;
    // RENAME_NOREPLACE makes renameat2 fail when the target exists.
    int result = replace ? ::rename(source.c_str(), target.c_str())
                         : ::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
    if (result != 0 && !replace && errno == EINVAL)
    {
        // The file system cannot refuse to replace by itself.
        struct stat existing
        {
        };
        if (::lstat(target.c_str(), &existing) == 0)
            return false;
        result = ::rename(source.c_str(), target.c_str());
    }
    if (result == 0)
        return true;
    // EXDEV means source and target are on different file systems.
    if (errno != EXDEV)
        return false;
    // Another file system: copy, then delete the source.
    struct stat existing
    {
    };
    if (::lstat(target.c_str(), &existing) == 0)
    {
        // A folder target is never replaced; a file or link target is unlinked first, and only
        // when replace is set.
        if (!replace || S_ISDIR(existing.st_mode))
            return false;
        if (::unlink(target.c_str()) != 0)
            return false;
    }
    if (!CopyTree(source, target))
    {
        // A partial copy is removed so no half tree remains.
        RemoveNative(target);
        return false;
    }
    // The answer is whether the source went; the copy stays either way.
    return RemoveNative(source);
}

Vector<FolderEntry> ListFolder(const String& path, bool* failed)
{
    if (failed != nullptr)
        *failed = false;
    Vector<FolderEntry> entries;
    std::string native = Native(path);
    DIR* dir = path.empty() ? nullptr : ::opendir(native.c_str());
    if (dir == nullptr)
    {
        // A folder that is not there lists as empty; one that is there but cannot be read has failed.
        if (failed != nullptr)
            *failed = !path.empty() && errno != ENOENT && errno != ENOTDIR;
        return entries;
    }
    for (;;)
    {
        // errno is reset so the end of the folder, a null entry with errno 0, is told apart from a
        // read error.
        errno = 0;
        dirent* entry = ::readdir(dir);
        if (entry == nullptr)
        {
            if (errno != 0 && failed != nullptr)
                *failed = true;
            break;
        }
        std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat st
        {
        };
        FolderEntry item;
        item.name = FromUtf8(name);
        // AT_SYMLINK_NOFOLLOW makes a link to a folder a symbolic link and not a folder; when
        // fstatat fails the entry is still listed with both flags false.
        if (::fstatat(::dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        {
            item.isFolder = S_ISDIR(st.st_mode);
            item.isSymbolicLink = S_ISLNK(st.st_mode);
        }
        entries.push_back(std::move(item));
    }
    ::closedir(dir);
    // Sorted by String comparison, code unit by code unit.
    std::sort(entries.begin(), entries.end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    return entries;
}

std::int64_t GetFileSize(const String& path)
{
    struct stat st
    {
    };
    // Only a regular file, after following links, has a size; anything else answers -1.
    if (path.empty() || ::stat(Native(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    return static_cast<std::int64_t>(st.st_size);
}

bool SetExecutable(const String& path)
{
    struct stat st
    {
    };
    std::string native = Native(path);
    if (path.empty() || ::stat(native.c_str(), &st) != 0)
        return false;
    mode_t mode = st.st_mode & 07777;
    // Each read bit shifted two places is the matching execute bit: 0644 gains 0111 and becomes
    // 0755, 0600 becomes 0700.
    mode |= (mode & 0444) >> 2;
    return ::chmod(native.c_str(), mode) == 0;
}

bool CanAppendToFile(const String& path)
{
    if (path.empty())
        return false;
    // O_CREAT means the probe creates a missing file.
    int fd = ::open(Native(path).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    // A whole-file lock of another open file conflicts with ours; a record lock shows in F_GETLK.
    bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (free)
        ::flock(fd, LOCK_UN);
    struct flock probe
    {
    };
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = 0;
    probe.l_len = 0;
    // F_GETLK answers F_UNLCK when no lock of another process conflicts; the flock test is skipped
    // by the short-circuit once it already failed.
    if (free && ::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK)
        free = false;
    ::close(fd);
    return free;
}

String GetCurrentFolder()
{
    std::vector<char> buffer(4096);
    // The buffer doubles on ERANGE, 4096 then 8192 and so on; any other error answers an empty
    // String.
    while (::getcwd(buffer.data(), buffer.size()) == nullptr)
    {
        if (errno != ERANGE)
            return String();
        buffer.resize(buffer.size() * 2);
    }
    return FromUtf8(buffer.data());
}

String FullPath(const String& path)
{
    // Relative paths are joined to the current folder: "a/./b/../c" in "/x" walks x, a, b, pops b
    // at "..", then c, giving "/x/a/c".
    String whole = (!path.empty() && path[0] == L'/') ? path : String(GetCurrentFolder() + L"/" + path);
    std::vector<String> parts;
    std::size_t start = 0;
    while (start <= whole.size())
    {
        std::size_t end = whole.find(L'/', start);
        if (end == String::npos)
            end = whole.size();
        String part = whole.substr(start, end - start);
        // ".." at the root leaves it at the root; empty parts from repeated slashes are dropped.
        if (part == L"..")
        {
            if (!parts.empty())
                parts.pop_back();
        }
        else if (!part.empty() && part != L".")
            parts.push_back(part);
        start = end + 1;
    }
    String result;
    for (const String& part : parts)
        result += L"/" + part;
    // A path that reduces to nothing is the root.
    return result.empty() ? String(L"/") : result;
}

} // namespace Vollum::Platform
