// The tree move that finishes an installation: files unpacked below the trash folder go to the same
// place below the installation folder, except what the running patcher still uses.
#include "KivoPatcher/App/KivoPatcherApp.h"

#include "Vollum/Platform/FileSystem.h"

#include <string_view>

namespace
{
using Vollum::String;
namespace Platform = Vollum::Platform;

// Relative paths of the settings may be written with "\" separators: compare with "/".
String NormalizeSeparators(String path)
{
    for (wchar_t& c : path)
    {
        if (c == L'\\')
            c = L'/';
    }
    return path;
}

// The size check comes first so that substr never starts before the text; a text shorter than the
// ending gives false.
bool EndsWithNoCase(const String& text, const String& end)
{
    return text.size() >= end.size() &&
           Vollum::EqualsNoCase(std::wstring_view(text).substr(text.size() - end.size()), end);
}

// Joins with exactly one "/" when the folder has none at its end. ("a", "b") and ("a/", "b") both
// give "a/b", and an empty folder gives the name alone.
String JoinPath(const String& folder, const String& name)
{
    if (folder.empty())
        return name;
    if (folder.back() == L'/')
        return folder + name;
    return Vollum::Format(L"%ls/%ls", folder.c_str(), name.c_str());
}
} // namespace

// Moves every entry of source to the same relative place under target, recursing into real
// subfolders. Returns 1 when every move succeeded, else 0, and sets kept when something had to
// stay behind. The source folder is removed only when nothing was kept and nothing failed.
int CKivoPatcherApp::MoveTree(const String& source, const String& target, const String& relative, int& kept)
{
    kept = 0;
    int result = 1;
    // A link or a non-folder is removed instead of walked, and counts as success with nothing
    // kept.
    if (Platform::IsSymbolicLink(source) || !Platform::IsDirectory(source))
    {
        Platform::RemoveFolder(source);
        return 1;
    }
    const String startRestart = NormalizeSeparators(GetStartRestart());
    // Every entry of the folder whose relative path is "res" (any case) stays in place and marks
    // it kept.
    const bool insideRes = Vollum::EqualsNoCase(relative, L"res");
    bool listingFailed = false;
    const Vollum::Vector<Platform::FolderEntry> entries = Platform::ListFolder(source, &listingFailed);
    if (listingFailed)
        ShowListSearchError();
    for (const Platform::FolderEntry& entry : entries)
    {
        if (insideRes)
        {
            kept = 1;
            continue;
        }
        const String relativeName = relative.empty() ? entry.name : JoinPath(relative, entry.name);
        const String sourcePath = JoinPath(source, entry.name);
        if (entry.isFolder && !entry.isSymbolicLink)
        {
            int subKept = 0;
            // A failed subfolder makes the whole walk fail, but the remaining entries are still
            // moved.
            if (!MoveTree(sourcePath, JoinPath(target, entry.name), relativeName, subKept))
                result = 0;
            if (subKept)
                kept = 1;
        }
        else if (!startRestart.empty() && Vollum::EqualsNoCase(relativeName, startRestart))
        {
            // The restart file stays where it is; an empty restart setting matches nothing.
            kept = 1;
        }
        else if (!MoveFileToFolder(sourcePath, target))
        {
            // Each failed file is recorded with its target folder, and the walk goes on.
            m_moveFailures.push_back(MoveFailure{sourcePath, target});
            result = 0;
        }
    }
    if (kept == 0 && result == 1)
        Platform::RemoveFolder(source);
    return result;
}

// A folder that is there but cannot be listed: the fixed, not localized box of the file walks.
void CKivoPatcherApp::ShowListSearchError()
{
    ShowMessage(L"err", L"list search error");
}

bool CKivoPatcherApp::MoveFileToFolder(const String& sourceFile, const String& targetFolder)
{
    // A missing target folder is created; with an empty target the file keeps its bare name.
    if (!targetFolder.empty() && !Platform::FileExists(targetFolder))
        Platform::CreateFolders(NormalizeSeparators(targetFolder));
    const std::size_t slash = sourceFile.find_last_of(L'/');
    const String name = slash == String::npos ? sourceFile : String(sourceFile.substr(slash + 1));
    return Platform::MoveFile(sourceFile, JoinPath(targetFolder, name), true);
}

void CKivoPatcherApp::DeleteOldPatchData()
{
    if (m_installFolder.empty())
        SetupFolders();
    bool listingFailed = false;
    const Vollum::Vector<Platform::FolderEntry> entries = Platform::ListFolder(m_installFolder, &listingFailed);
    if (listingFailed)
        ShowListSearchError();
    for (const Platform::FolderEntry& entry : entries)
    {
        // Only files named like "_x.gdf.patch" (the ending in any case) are deleted. Folders and
        // other names are skipped, and the empty check guards name[0].
        if (entry.isFolder || entry.name.empty() || entry.name[0] != L'_' ||
            !EndsWithNoCase(entry.name, L".gdf.patch"))
            continue;
        Platform::DeleteFile(JoinPath(m_installFolder, entry.name));
    }
}
