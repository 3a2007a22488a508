#include "KivoPatcher/Patch/PatchInstall.h"

#include "KivoPatcher/App/KivoPatcherApp.h"
#include "Vollum/Platform/FileSystem.h"

#include <fstream>
#include <iterator>
#include <string>

using Vollum::String;

namespace
{

bool IsBlank(wchar_t c)
{
    return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n';
}

} // namespace

Vollum::Vector<String> SplitCommandLine(const String& text)
{
    Vollum::Vector<String> words;
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n)
    {
        while (i < n && IsBlank(text[i]))
            ++i;
        if (i >= n)
            break;
        String word;
        bool quoted = false;
        while (i < n && (quoted || !IsBlank(text[i])))
        {
            wchar_t c = text[i];
            if (c == L'\\')
            {
                std::size_t backslashes = 0;
                while (i < n && text[i] == L'\\')
                {
                    ++backslashes;
                    ++i;
                }
                if (i < n && text[i] == L'"')
                {
                    word.append(backslashes / 2, L'\\');
                    if (backslashes % 2 == 1)
                    {
                        word += L'"';
                        ++i;
                    }
                }
                else
                {
                    word.append(backslashes, L'\\');
                }
                continue;
            }
            if (c == L'"')
            {
                if (quoted && i + 1 < n && text[i + 1] == L'"')
                {
                    word += L'"';
                    i += 2;
                    continue;
                }
                quoted = !quoted;
                ++i;
                continue;
            }
            if (c == L'\r' || c == L'\n')
            {
                // A line end ends the word even inside quotes.
                ++i;
                break;
            }
            word += c;
            ++i;
        }
        words.push_back(std::move(word));
    }
    return words;
}

InstallCommand ParseInstallCommand(const String& text)
{
    InstallCommand command;
    Vollum::Vector<String> words = SplitCommandLine(text);
    if (words.empty())
        return command;
    command.program = words[0];
    if (text.find_first_of(L" \t") == String::npos)
        command.arguments.push_back(words[0]);
    else
        command.arguments.assign(words.begin() + 1, words.end());
    return command;
}

namespace
{
bool IsProgramName(const String& name, const wchar_t* stem)
{
    return Vollum::EqualsNoCase(name, stem) || Vollum::EqualsNoCase(name, String(stem) + L".exe");
}
} // namespace

bool IsPatcherProgramName(const String& name)
{
    return IsProgramName(name, L"KivoPatcherU");
}

bool IsUpdaterProgramName(const String& name)
{
    return IsProgramName(name, L"UpdatePatchU");
}

void DeleteUpdaterProgram(const String& folder)
{
    for (const Vollum::Platform::FolderEntry& item : Vollum::Platform::ListFolder(folder))
        if (IsUpdaterProgramName(item.name) && !Vollum::Platform::IsDirectory(folder + L"/" + item.name))
            Vollum::Platform::DeleteFile(folder + L"/" + item.name);
}

namespace
{
// The names the patch folder keeps for itself: the plan files, the directory files, the trash
// folder, the kept server list's folder, the repair's manifest and its folder of partial files. A
// package of that name would
// overwrite (or be) one of them.
const wchar_t* const kPatchFolderOwnNames[] = {
    L"summary.txt",   L"filelist.txt",  L"revertlst.txt", L"plan.sig",
    L"trackerip.txt", L"srvlistf2.txt", L"zonelist.txt",  L"fileversion.txt",
    L"trash",         L"manifest.txt",  L"repair",        L"keptdirectory",
};
} // namespace

bool IsPlainFileName(const String& name)
{
    if (name.empty() || name == L"." || name.find(L"..") != String::npos)
        return false;
    for (const wchar_t* own : kPatchFolderOwnNames)
        if (Vollum::EqualsNoCase(name, own))
            return false;
    for (wchar_t c : name)
    {
        if (c == L'/' || c == L'\\' || c < 0x20 || c == 0x7F)
            return false;
    }
    return true;
}

namespace
{

bool ReadWholeFile(const String& path, std::string& bytes)
{
    std::ifstream in(Vollum::ToUtf8(path), std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// One package's installation, step by step; each step answers false after logging its failure (if it
// logs one), and the steps after a failed one are not taken.
class PackageInstallation
{
public:
    PackageInstallation(CKivoPatcherApp& app, const PatchFileEntry& entry)
        : m_app(app), m_entry(entry), m_packagePath(app.m_patchFolder + L"/" + entry.name),
          m_commandFile(app.m_installFolder + L"/_instcmd.txt")
    {
    }

    bool Run()
    {
        return UnpackPackage() && FoundInstallCommand() && MoveUnpackedFiles() && RunInstallCommand();
    }

private:
    // Runs the package silently into the trash folder and waits for it. A package that cannot be
    // started, or that ends with a non-zero exit code, has not unpacked what it should: whatever it
    // left in the trash folder is removed, so that nothing of it is moved into the installation (now
    // or by the next start).
    bool UnpackPackage()
    {
        Vollum::Vector<String> packageArgs;
        packageArgs.push_back(L"/S");
        packageArgs.push_back(L"/D=" + m_app.m_trashFolder);
        int exitCode = 0;
        bool started = IsPlainFileName(m_entry.name);
        if (started)
        {
            Vollum::Platform::SetExecutable(m_packagePath);
            started = m_app.Seams().StartProgram(m_packagePath, packageArgs, true, &exitCode);
        }
        if (!started)
        {
            m_app.Log(1, L"CKivoPatcherApp::DecompressPatchFile Error (4) [exec cmd failed] Cmd=%ls",
                      m_packagePath.c_str());
            return false;
        }
        if (exitCode == 0)
            return true;
        m_app.Log(1, L"CKivoPatcherApp::DecompressPatchFile Error (6) [package failed] Cmd=%ls, exit=%i",
                  m_packagePath.c_str(), exitCode);
        CKivoPatcherApp::DeleteFolder(m_app.m_trashFolder);
        return false;
    }

    // The package must have left its install command. Without one, what it unpacked is removed as
    // for a failed package: the next start would otherwise move it into the installation.
    bool FoundInstallCommand()
    {
        if (Vollum::Platform::FileExists(m_app.m_trashFolder + L"/_instcmd.txt"))
            return true;
        LogEntryError(
            L"CKivoPatcherApp::DecompressPatchFile Error (3) [_instcmd.txt not found, probably disk "
            L"full] File=%ls, version=%i");
        CKivoPatcherApp::DeleteFolder(m_app.m_trashFolder);
        return false;
    }

    // A new patcher or new interface resources: the game must not be started after this run, because
    // the running patcher cannot replace itself. Names match without regard to case, as the tree move
    // keeps "res" back in any letter case.
    void NoteRestartNeeds()
    {
        const String& trash = m_app.m_trashFolder;
        for (const Vollum::Platform::FolderEntry& item : Vollum::Platform::ListFolder(trash))
        {
            const String path = trash + L"/" + item.name;
            const bool directory = Vollum::Platform::IsDirectory(path);
            if ((IsPatcherProgramName(item.name) && !directory) ||
                (Vollum::EqualsNoCase(item.name, L"res") && directory))
                m_app.m_restartNeeded.store(1);
        }
    }

    // Old patch data out, unpacked files in.
    bool MoveUnpackedFiles()
    {
        NoteRestartNeeds();
        m_app.DeleteOldPatchData();
        int kept = 0;
        if (m_app.MoveTree(m_app.m_trashFolder, m_app.m_installFolder, String(), kept) != 0)
            return true;
        LogEntryError(L"CKivoPatcherApp::DecompressPatchFile Error (2) [recursive move failed] File=%ls, "
                      L"version=%i");
        return false;
    }

    // The install command, which must advance the installed version; the package goes once it has.
    bool RunInstallCommand()
    {
        std::string bytes;
        if (!ReadWholeFile(m_commandFile, bytes))
        {
            LogEntryError(L"CKivoPatcherApp::DecompressPatchFile Error (1) [_instcmd.txt open catch] "
                          L"File=%ls, version=%i");
            return false;
        }
        const std::uint32_t before = m_app.m_localVersion.load();
        if (bytes.empty())
        {
            // No command: the installation counts only if the version has already advanced.
            Vollum::Platform::DeleteFile(m_commandFile);
            return VersionAdvanced(before);
        }
        const bool advanced = StartInstallCommand(bytes) && VersionAdvanced(before);
        if (advanced)
            Vollum::Platform::DeleteFile(m_packagePath);
        Vollum::Platform::DeleteFile(m_commandFile);
        return advanced;
    }

    // Starts the command line of _instcmd.txt (a program relative to the installation folder and its
    // words) and waits for it; false when there is no program or it cannot be started.
    bool StartInstallCommand(const std::string& bytes)
    {
        const InstallCommand command = ParseInstallCommand(Vollum::FromUtf8(bytes));
        if (command.program.empty())
            return false;
        const String program = m_app.m_installFolder + L"/" + command.program;
        int commandExit = 0;
        if (m_app.Seams().StartProgram(program, command.arguments, true, &commandExit))
            return true;
        m_app.Log(2, L"CKivoPatcherApp::DecompressPatchFile Warning (5) [install command failed] Cmd=%ls",
                  program.c_str());
        return false;
    }

    // A level-1 log line whose format takes the entry's name and number.
    void LogEntryError(const wchar_t* format) { m_app.Log(1, format, m_entry.name.c_str(), m_entry.number); }

    bool VersionAdvanced(std::uint32_t before)
    {
        m_app.ReloadLocalVersion();
        return m_app.m_localVersion.load() != before;
    }

    CKivoPatcherApp& m_app;
    const PatchFileEntry& m_entry;
    const String m_packagePath;
    const String m_commandFile;
};

} // namespace

int CKivoPatcherApp::DecompressPatchFile(PatchFileEntry entry)
{
    const auto step = LockInstallStep();
    const bool installed = PackageInstallation(*this, entry).Run();
    if (!installed)
    {
        m_downloadFailed.store(1);
        m_restartNeeded.store(1);
    }
    // Always: the updater the command may have left in the current folder goes.
    DeleteUpdaterProgram(L".");
    return installed ? 1 : 0;
}
