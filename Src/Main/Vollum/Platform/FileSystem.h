#pragma once
// Files and folders by path. Paths are the library's strings with "/" separators; a relative path is
// relative to the current folder. No function here throws: each answers whether it did its work.
//
// Symbolic links: the functions that walk or change a tree (ListFolder, DeleteTree, MoveFile) treat a
// link as a name of its own. They never follow it, so deleting or moving a tree never touches what a
// link inside it points to. FileExists sees a link itself, even a dangling one; IsDirectory and
// GetFileSize look through links.
#include "Vollum/System/ManagedAllocator.h"
#include "Vollum/System/String.h"

#include <cstdint>

namespace Vollum::Platform
{

// One name in a folder, as the folder holds it (a link to a folder is a link, not a folder).
struct FolderEntry
{
    String name;
    bool isFolder = false;
    bool isSymbolicLink = false;
};

// Whether anything (file, folder, link) bears that name.
bool FileExists(const String& path);
// Whether the path names a folder (or a link to one).
bool IsDirectory(const String& path);
// Whether the path itself is a symbolic link.
bool IsSymbolicLink(const String& path);

// Creates one folder. True when the folder exists afterwards (also when it already existed); false
// when the parent is missing or the name is taken by something else.
bool CreateFolder(const String& path);
// Creates a folder and every missing parent. True when the folder exists afterwards.
bool CreateFolders(const String& path);

// Removes a file or a link (never a folder). True when it was removed.
bool DeleteFile(const String& path);
// Removes an empty folder. True when it was removed.
bool RemoveFolder(const String& path);
// Removes a folder with everything below it; a link inside is removed as a link. A path that is itself
// a link loses only the link; a file is removed. True when nothing of that name remains (also when
// nothing was there).
bool DeleteTree(const String& path);

// Moves (renames) a file, a link or a whole folder. With replace, an existing file or link at `to`
// is replaced (an existing folder is not). Between file systems the move copies (links as links,
// permissions kept) and then deletes the source. True when the move is complete.
bool MoveFile(const String& from, const String& to, bool replace);

// The names in a folder (without "." and ".."), sorted by name; empty when there is no such folder.
// A folder that is there but cannot be read (no permission, an I/O error) answers what could be read
// and sets *failed, when given.
Vector<FolderEntry> ListFolder(const String& path, bool* failed = nullptr);

// Size in bytes of the file (through links); -1 when it does not exist or is no regular file.
std::int64_t GetFileSize(const String& path);

// Gives the file its run permission wherever it has its read permission. True on success.
bool SetExecutable(const String& path);

// The write probe before patching: opens the file for appending, creating a missing file (empty),
// and closes it again. False when it cannot be opened for writing (no permission, a folder, a
// program that is running from it) or when another process holds an advisory lock on it (a whole-file
// lock or a record lock): such a file is in use.
bool CanAppendToFile(const String& path);

// The current folder as an absolute path.
String GetCurrentFolder();
// The absolute form of a path: relative paths are taken from the current folder, and ".", ".." and
// repeated separators are resolved by their text (links are not resolved).
String FullPath(const String& path);

} // namespace Vollum::Platform
