#pragma once
// Helpers of the package installation (CKivoPatcherApp::DecompressPatchFile) that stand on their own:
// the install command's split into program and argument words, the names of the patcher's own
// programs, and the check that a package name from the server is a plain file name.
#include "Vollum/System/ManagedAllocator.h"
#include "Vollum/System/String.h"

// The words of a command line as the Windows command line splits them: blanks (space, tab, line
// ends) separate words; double quotes group blanks into a word and are removed; 2n backslashes before
// a quote give n backslashes and the quote acts, 2n+1 give n backslashes and a literal quote; inside
// quotes two quotes in a row give one literal quote; other backslashes are literal. A line end is
// never part of a word. An empty or blank text gives no words.
Vollum::Vector<Vollum::String> SplitCommandLine(const Vollum::String& text);

// The install command of "_instcmd.txt": the program is the first word; the words after it are its
// arguments. A text without a blank (space or tab) is both the program and its one argument.
struct InstallCommand
{
    Vollum::String program;
    Vollum::Vector<Vollum::String> arguments;
};
InstallCommand ParseInstallCommand(const Vollum::String& text);

// The patcher's own program and the updater a package may bring, as a package built for either
// platform names them: "KivoPatcherU" or "KivoPatcherU.exe", "UpdatePatchU" or "UpdatePatchU.exe",
// in any letter case.
bool IsPatcherProgramName(const Vollum::String& name);
bool IsUpdaterProgramName(const Vollum::String& name);

// Deletes the updater a package's install command may have left in `folder`, under any of its names.
void DeleteUpdaterProgram(const Vollum::String& folder);

// Whether a package name from a plan file can be used as a file name inside the patch folder: not
// empty, no "/" or "\", no "..", not "." and no control character, and none of the names the patch
// folder keeps for itself (the plan files with plan.sig, the directory files, "trash", the repair's
// "manifest.txt" and "repair"; in any letter case). Anything else
// could reach outside the folder, name the folder itself or replace one of its files, and is refused.
bool IsPlainFileName(const Vollum::String& name);
