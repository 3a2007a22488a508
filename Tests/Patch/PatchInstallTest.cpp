// The install command's split into words and the package-name check.
#include "KivoPatcher/Patch/PatchInstall.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// Each row gives a text and the words expected from it: runs of blanks, tabs and line breaks only
// separate words; quotes join the parts of a word (pre"mid dle"post gives one word); backslashes
// stay as they are unless they come before a quote. In x\\"y z", the two backslashes become one
// and the quote opens the quoted part, giving x\y z. A line break ends a word even inside quotes,
// and an unterminated quote still yields its word.
TEST(PatchInstall, CommandLineSplitsLikeTheWindowsCommandLine)
{
    struct Case
    {
        const wchar_t* text;
        std::vector<std::wstring> words;
    };
    const Case cases[] = {
        {L"", {}},
        {L"  \t\r\n", {}},
        {L"UpdatePatchU.exe", {L"UpdatePatchU.exe"}},
        {L"UpdatePatchU.exe word\r\n", {L"UpdatePatchU.exe", L"word"}},
        {L"a  b\tc", {L"a", L"b", L"c"}},
        {L"\"Program Files/x\" \"two words\" tail", {L"Program Files/x", L"two words", L"tail"}},
        {L"pre\"mid dle\"post", {L"premid dlepost"}},
        {L"a\\\\b \\\"q\\\" c", {L"a\\\\b", L"\"q\"", L"c"}},
        {L"x\\\\\"y z\"", {L"x\\y z"}},
        {L"\"say \"\"hi\"\"\"", {L"say \"hi\""}},
        {L"\"\" b", {L"", L"b"}},
        {L"\"unterminated word", {L"unterminated word"}},
        {L"\"line\r\nend\"", {L"line", L"end"}},
    };
    for (const Case& c : cases)
    {
        Vollum::Vector<Vollum::String> words = SplitCommandLine(c.text);
        // The result is copied into a std::vector so it can be compared with the table's words and
        // printed when the test fails.
        std::vector<std::wstring> got(words.begin(), words.end());
        EXPECT_EQ(got, c.words) << Vollum::ToUtf8(c.text);
    }
}

// The rows show that empty text gives an empty program, and a trailing line break is dropped. A
// lone unquoted word comes back as both program and sole argument, while the quoted "my tool"
// gives no arguments. Otherwise the first word is the program and the rest are its arguments.
TEST(PatchInstall, InstallCommandIsProgramAndArgumentsOrTheWholeTextTwice)
{
    struct Case
    {
        const wchar_t* text;
        std::wstring program;
        std::vector<std::wstring> arguments;
    };
    const Case cases[] = {
        {L"", L"", {}},
        {L"UpdatePatchU.exe", L"UpdatePatchU.exe", {L"UpdatePatchU.exe"}},
        {L"UpdatePatchU.exe\r\n", L"UpdatePatchU.exe", {L"UpdatePatchU.exe"}},
        {L"UpdatePatchU.exe word\r\n", L"UpdatePatchU.exe", {L"word"}},
        {L"tool\ta b", L"tool", {L"a", L"b"}},
        {L"\"my tool\"", L"my tool", {}},
    };
    for (const Case& c : cases)
    {
        const InstallCommand command = ParseInstallCommand(c.text);
        EXPECT_EQ(std::wstring(command.program), c.program) << Vollum::ToUtf8(c.text);
        EXPECT_EQ(std::vector<std::wstring>(command.arguments.begin(), command.arguments.end()), c.arguments)
            << Vollum::ToUtf8(c.text);
    }
}

TEST(PatchInstall, PatcherAndUpdaterGoByEitherPlatformsNameInAnyCase)
{
    // Names match in any case, with or without ".exe".
    for (const wchar_t* name : {L"KivoPatcherU", L"KivoPatcherU.exe", L"kivopatcheru.EXE", L"KIVOPATCHERU"})
        EXPECT_TRUE(IsPatcherProgramName(name)) << Vollum::ToUtf8(name);
    for (const wchar_t* name : {L"UpdatePatchU", L"UpdatePatchU.exe", L"updatepatchu.Exe"})
        EXPECT_TRUE(IsUpdaterProgramName(name)) << Vollum::ToUtf8(name);
    // Other suffixes, a shortened name and the empty name are refused by both checks.
    for (const wchar_t* name : {L"KivoPatcherU.bak", L"KivoPatcherU.exe.old", L"KivoPatcher", L"UpdatePatchU.ex", L""})
    {
        EXPECT_FALSE(IsPatcherProgramName(name)) << Vollum::ToUtf8(name);
        EXPECT_FALSE(IsUpdaterProgramName(name)) << Vollum::ToUtf8(name);
    }
}

TEST(PatchInstall, OnlyPlainFileNamesAreAccepted)
{
    struct Case
    {
        const wchar_t* name;
        bool plain;
    };
    // summary.txt and the other listed names are refused, yet summary.txt.exe passes, so they are
    // matched as whole names. A leading dot alone is allowed, but ".." anywhere, either slash, a
    // line break or a control character makes a name not plain.
    const Case cases[] = {
        {L"patch0010.exe", true},
        {L"a b.exe", true},
        {L"\u4e2d\u6587.exe", true},
        {L"summary.txt.exe", true},
        {L"summary.txt", false},
        {L"FileList.txt", false},
        {L"revertlst.txt", false},
        {L"PLAN.SIG", false},
        {L"srvlistf2.txt", false},
        {L"zonelist.txt", false},
        {L"fileversion.txt", false},
        {L"trackerip.txt", false},
        {L"trash", false},
        {L"Manifest.txt", false},
        {L"repair", false},
        {L"keptdirectory", false},
        {L".hidden", true},
        {L"", false},
        {L".", false},
        {L"..", false},
        {L"../x", false},
        {L"a..b", false},
        {L"sub/x.exe", false},
        {L"/etc/passwd", false},
        {L"a\\b", false},
        {L"x\ny", false},
        {L"nul\x01", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsPlainFileName(c.name), c.plain) << Vollum::ToUtf8(c.name);
}

} // namespace
