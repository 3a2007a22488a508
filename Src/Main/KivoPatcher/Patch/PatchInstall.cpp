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

bool IsPlainFileName(const String& name)
{
    if (name.empty() || name == L"." || name.find(L"..") != String::npos)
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

// The patcher's own executable: a package that brings it (or a "res" folder) needs the restart
// program, because the running patcher cannot replace itself.
constexpr const wchar_t* kPatcherExecutable = L"KivoPatcherU";

bool ReadWholeFile(const String& path, std::string& bytes)
{
    std::ifstream in(Vollum::ToUtf8(path), std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

} // namespace

int CKivoPatcherApp::DecompressPatchFile(PatchFileEntry entry)
{
    auto fail = [this]
    {
        m_downloadFailed.store(1);
        m_restartNeeded.store(1);
        return 0;
    };
    int result = 1;
    const String packagePath = m_patchFolder + L"/" + entry.name;
    const String commandFile = m_installFolder + L"/_instcmd.txt";

    // Run the package silently into the trash folder and wait for it.
    Vollum::Vector<String> packageArgs;
    packageArgs.push_back(L"/S");
    packageArgs.push_back(L"/D=" + m_trashFolder);
    int exitCode = 0;
    bool started = IsPlainFileName(entry.name);
    if (started)
    {
        Vollum::Platform::SetExecutable(packagePath);
        started = Seams().StartProgram(packagePath, packageArgs, true, &exitCode);
    }
    if (!started)
    {
        Log(1, L"CKivoPatcherApp::DecompressPatchFile Error (4) [exec cmd failed] Cmd=%ls",
            packagePath.c_str());
        result = fail();
    }
    // The package must have left its install command.
    else if (!Vollum::Platform::FileExists(m_trashFolder + L"/_instcmd.txt"))
    {
        Log(1,
            L"CKivoPatcherApp::DecompressPatchFile Error (3) [_instcmd.txt not found, probably disk full] "
            L"File=%ls, "
            L"version=%i",
            entry.name.c_str(), entry.number);
        result = fail();
    }
    else
    {
        // A new patcher or new interface resources: the game must not be started after this run.
        // Names match without regard to case, as the tree move keeps "res" back in any letter case.
        for (const Vollum::Platform::FolderEntry& item : Vollum::Platform::ListFolder(m_trashFolder))
        {
            const String path = m_trashFolder + L"/" + item.name;
            if ((Vollum::EqualsNoCase(item.name, kPatcherExecutable) &&
                 !Vollum::Platform::IsDirectory(path)) ||
                (Vollum::EqualsNoCase(item.name, L"res") && Vollum::Platform::IsDirectory(path)))
                m_restartNeeded.store(1);
        }

        // Old patch data out, unpacked files in.
        DeleteOldPatchData();
        int kept = 0;
        if (MoveTree(m_trashFolder, m_installFolder, String(), kept) == 0)
        {
            Log(1,
                L"CKivoPatcherApp::DecompressPatchFile Error (2) [recursive move failed] File=%ls, "
                L"version=%i",
                entry.name.c_str(), entry.number);
            result = fail();
        }
        else
        {
            // The install command, which must advance the installed version.
            std::string bytes;
            if (!ReadWholeFile(commandFile, bytes))
            {
                Log(1,
                    L"CKivoPatcherApp::DecompressPatchFile Error (1) [_instcmd.txt open catch] File=%ls, "
                    L"version=%i",
                    entry.name.c_str(), entry.number);
                result = fail();
            }
            else
            {
                const std::uint32_t before = m_localVersion.load();
                if (!bytes.empty())
                {
                    Vollum::Vector<String> words = SplitCommandLine(Vollum::FromUtf8(bytes));
                    bool commandStarted = false;
                    if (!words.empty() && !words[0].empty())
                    {
                        const String program = m_installFolder + L"/" + words[0];
                        Vollum::Vector<String> args(words.begin() + 1, words.end());
                        int commandExit = 0;
                        commandStarted = Seams().StartProgram(program, args, true, &commandExit);
                        if (!commandStarted)
                            Log(2,
                                L"CKivoPatcherApp::DecompressPatchFile Warning (5) [install command failed] "
                                L"Cmd=%ls",
                                program.c_str());
                    }
                    if (!commandStarted)
                    {
                        result = fail();
                    }
                    else
                    {
                        ReloadLocalVersion();
                        if (m_localVersion.load() == before)
                            result = fail();
                        else
                            Vollum::Platform::DeleteFile(packagePath);
                    }
                }
                Vollum::Platform::DeleteFile(commandFile);
                if (bytes.empty())
                {
                    ReloadLocalVersion();
                    if (m_localVersion.load() == before)
                        result = fail();
                }
            }
        }
    }
    // Always: the updater the command may have left in the current folder goes.
    Vollum::Platform::DeleteFile(L"UpdatePatchU.exe");
    return result;
}
