// Files and folders: tree deletes and moves that never follow links, folders, listings, the append probe.
#include "Vollum/Platform/FileSystem.h"
#include "Support/TempFolder.h"
#include "Support/WaitForFile.h"
#include "Vollum/Platform/Process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

using namespace Vollum;
using namespace Vollum::Platform;
namespace fs = std::filesystem;

using KivoTest::TempFolder;
using KivoTest::WaitForFile;

namespace
{

// Builds a tree with a folder link leading out to outside and a file link to keep.txt, so each
// operation can be checked for not reaching through links. ExpectOutsideUntouched confirms that
// both targets keep their contents.
class FileSystem : public ::testing::Test
{
protected:
    // tree/a.txt, tree/sub/b.txt, tree/sub/link -> outside (a folder with a file), tree/filelink -> keep.txt
    void MakeTree()
    {
        fs::create_directories(m_folder.Native("tree/sub"));
        fs::create_directories(m_folder.Native("outside"));
        m_folder.Write("tree/a.txt", "a");
        m_folder.Write("tree/sub/b.txt", "bb");
        m_folder.Write("outside/precious.txt", "keep me");
        m_folder.Write("keep.txt", "keep me too");
        fs::create_directory_symlink(m_folder.Native("outside"), m_folder.Native("tree/sub/link"));
        fs::create_symlink(m_folder.Native("keep.txt"), m_folder.Native("tree/filelink"));
    }
    void ExpectOutsideUntouched()
    {
        EXPECT_EQ(m_folder.Read("outside/precious.txt"), "keep me");
        EXPECT_EQ(m_folder.Read("keep.txt"), "keep me too");
    }

    TempFolder m_folder;
};

TEST_F(FileSystem, DeleteTreeRemovesLinksButNeverTheirTargets)
{
    MakeTree();
    // Deleting the tree must remove both links and leave outside/precious.txt and keep.txt as they
    // were.
    ASSERT_TRUE(DeleteTree(m_folder.Path("tree")));
    EXPECT_FALSE(FileExists(m_folder.Path("tree")));
    ExpectOutsideUntouched();
    // A tree that is itself a link loses only the link.
    fs::create_directory_symlink(m_folder.Native("outside"), m_folder.Native("alias"));
    ASSERT_TRUE(DeleteTree(m_folder.Path("alias")));
    EXPECT_FALSE(FileExists(m_folder.Path("alias")));
    ExpectOutsideUntouched();
    // A path that does not exist counts as already deleted.
    EXPECT_TRUE(DeleteTree(m_folder.Path("never-there")));
}

TEST_F(FileSystem, MoveTreeMovesLinksAsLinks)
{
    MakeTree();
    // With replace false, the whole folder moves to a free name and its links arrive as links.
    ASSERT_TRUE(MoveFile(m_folder.Path("tree"), m_folder.Path("moved"), false));
    EXPECT_FALSE(FileExists(m_folder.Path("tree")));
    EXPECT_EQ(m_folder.Read("moved/sub/b.txt"), "bb");
    EXPECT_TRUE(IsSymbolicLink(m_folder.Path("moved/sub/link")));
    EXPECT_TRUE(IsSymbolicLink(m_folder.Path("moved/filelink")));
    ExpectOutsideUntouched();
}

TEST_F(FileSystem, MoveReplacesOnlyWhenAsked)
{
    m_folder.Write("from.txt", "new");
    m_folder.Write("to.txt", "old");
    // Without replace, an existing target makes the move fail and keeps its content. With replace,
    // the target is overwritten and the source disappears. A missing source fails, and so does a
    // target whose parent folder does not exist.
    EXPECT_FALSE(MoveFile(m_folder.Path("from.txt"), m_folder.Path("to.txt"), false));
    EXPECT_EQ(m_folder.Read("to.txt"), "old");
    EXPECT_TRUE(MoveFile(m_folder.Path("from.txt"), m_folder.Path("to.txt"), true));
    EXPECT_EQ(m_folder.Read("to.txt"), "new");
    EXPECT_FALSE(FileExists(m_folder.Path("from.txt")));
    EXPECT_FALSE(MoveFile(m_folder.Path("from.txt"), m_folder.Path("x.txt"), true));
    EXPECT_FALSE(MoveFile(m_folder.Path("to.txt"), m_folder.Path("no/such/x.txt"), true));
}

TEST_F(FileSystem, FoldersAreCreatedWithParents)
{
    // CreateFolder makes one level only, so a/b fails while a is missing; CreateFolders makes
    // every level and accepts a trailing slash. Existing folders count as success, and a file in
    // the way makes both fail. RemoveFolder removes only empty folders. DeleteFile refuses folders
    // and fails on a second delete.
    EXPECT_FALSE(CreateFolder(m_folder.Path("a/b")));
    EXPECT_TRUE(CreateFolders(m_folder.Path("a/b/c/")));
    EXPECT_TRUE(IsDirectory(m_folder.Path("a/b/c")));
    EXPECT_TRUE(CreateFolder(m_folder.Path("a/b")));  // already there
    EXPECT_TRUE(CreateFolders(m_folder.Path("a/b"))); // already there
    m_folder.Write("file", "x");
    EXPECT_FALSE(CreateFolder(m_folder.Path("file")));
    EXPECT_FALSE(CreateFolders(m_folder.Path("file/sub")));
    EXPECT_FALSE(RemoveFolder(m_folder.Path("a/b")));
    EXPECT_TRUE(RemoveFolder(m_folder.Path("a/b/c")));
    EXPECT_FALSE(DeleteFile(m_folder.Path("a/b")));
    EXPECT_TRUE(DeleteFile(m_folder.Path("file")));
    EXPECT_FALSE(DeleteFile(m_folder.Path("file")));
}

TEST_F(FileSystem, StatsAndListing)
{
    MakeTree();
    fs::create_symlink(m_folder.Native("nowhere"), m_folder.Native("tree/dangling"));
    // Links are followed for the folder test and for the size: sub/link is a folder, and filelink
    // has the 11 bytes of "keep me too". A dangling link exists but is not a folder. Folders,
    // dangling links and missing paths report size -1.
    const struct
    {
        const char* path;
        bool exists;
        bool folder;
        bool link;
        std::int64_t size;
    } cases[] = {
        {"tree", true, true, false, -1},          {"tree/a.txt", true, false, false, 1},
        {"tree/sub/link", true, true, true, -1},  {"tree/filelink", true, false, true, 11},
        {"tree/dangling", true, false, true, -1}, {"tree/none", false, false, false, -1},
    };
    for (const auto& c : cases)
    {
        String path = m_folder.Path(c.path);
        EXPECT_EQ(FileExists(path), c.exists) << c.path;
        EXPECT_EQ(IsDirectory(path), c.folder) << c.path;
        EXPECT_EQ(IsSymbolicLink(path), c.link) << c.path;
        EXPECT_EQ(GetFileSize(path), c.size) << c.path;
    }
    // Entries come sorted by name and include links, dangling ones too; a missing folder gives an
    // empty list.
    Vector<FolderEntry> entries = ListFolder(m_folder.Path("tree"));
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].name, String(L"a.txt"));
    EXPECT_EQ(entries[1].name, String(L"dangling"));
    EXPECT_EQ(entries[2].name, String(L"filelink"));
    EXPECT_EQ(entries[3].name, String(L"sub"));
    EXPECT_TRUE(entries[3].isFolder);
    EXPECT_TRUE(entries[2].isSymbolicLink);
    EXPECT_TRUE(ListFolder(m_folder.Path("tree/none")).empty());
}

// FullPath works on the text alone: single dots and doubled slashes are removed, .. at the root
// stays at /, and relative or empty input is joined to the current folder.
TEST_F(FileSystem, FullPathResolvesByText)
{
    String cwd = GetCurrentFolder();
    ASSERT_FALSE(cwd.empty());
    EXPECT_EQ(cwd[0], L'/');
    const std::pair<const wchar_t*, String> cases[] = {
        {L"/a/./b//c/../d", L"/a/b/d"},    {L"/..", L"/"},       {L"/", L"/"},
        {L"x/y", FullPath(cwd) + L"/x/y"}, {L"", FullPath(cwd)},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(FullPath(input), expected) << ToUtf8(input);
}

TEST_F(FileSystem, SetExecutableFollowsReadBits)
{
    m_folder.Write("run.sh", "#!/bin/sh\nexit 3\n");
    fs::permissions(m_folder.Native("run.sh"),
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // An execute bit is added only where a read bit is set, so owner and group gain one and others
    // stay without.
    ASSERT_TRUE(SetExecutable(m_folder.Path("run.sh")));
    EXPECT_EQ(fs::status(m_folder.Native("run.sh")).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::owner_exec |
                  fs::perms::group_exec);
    int code = -5;
    // Passing true waits for the script to finish and stores its exit status, 3, in code.
    ASSERT_TRUE(StartProgram(m_folder.Path("run.sh"), {}, true, &code));
    EXPECT_EQ(code, 3);
    EXPECT_FALSE(SetExecutable(m_folder.Path("missing")));
}

TEST_F(FileSystem, AppendProbe)
{
    m_folder.Write("free.bin", "x");
    EXPECT_TRUE(CanAppendToFile(m_folder.Path("free.bin")));
    // The probe must leave the file's contents unchanged.
    EXPECT_EQ(m_folder.Read("free.bin"), "x");
    // A missing file is created empty and counts as writable.
    EXPECT_TRUE(CanAppendToFile(m_folder.Path("new.bin")));
    EXPECT_EQ(GetFileSize(m_folder.Path("new.bin")), 0);
    // An empty name, a missing parent folder and a folder all fail.
    EXPECT_FALSE(CanAppendToFile(m_folder.Path("")));
    EXPECT_FALSE(CanAppendToFile(m_folder.Path("no/such/file")));
    fs::create_directory(m_folder.Native("dir"));
    EXPECT_FALSE(CanAppendToFile(m_folder.Path("dir")));
}

TEST_F(FileSystem, AppendProbeSeesAnotherProcessesLock)
{
    m_folder.Write("locked.bin", "x");
    // Holds the lock until the release file shows up, for a minute at most.
    String script =
        L"exec /usr/bin/flock -x \"$1\" sh -c 'echo > \"$1\"; i=0; "
        L"while [ ! -e \"$2\" ] && [ -e \"$1\" ] && [ $i -lt 6000 ]; do sleep 0.01; i=$((i+1)); done' "
        L"sh \"$2\" \"$3\"";
    // sh runs the script with sh as $0, and $1 to $3 set to the locked file, ready and release.
    // flock holds an exclusive lock on the first and runs the inner shell with ready and release
    // as its $1 and $2. That shell writes ready, then waits until release appears, ready is gone,
    // or 6000 pauses of 0.01 s (one minute) have passed.
    Vector<String> args = {
        L"-c", script, L"sh", m_folder.Path("locked.bin"), m_folder.Path("ready"), m_folder.Path("release")};
    // Passing false returns without waiting, so the test waits for ready before probing.
    ASSERT_TRUE(StartProgram(L"/bin/sh", args, false));
    ASSERT_TRUE(WaitForFile(m_folder.Native("ready")));
    EXPECT_FALSE(CanAppendToFile(m_folder.Path("locked.bin")));
    // Writing release lets the locking shell end.
    m_folder.Write("release", "");
}

TEST_F(FileSystem, AppendProbeRefusesARunningProgram)
{
    // The helper binary is copied from the build folder and made executable, so the probed file is
    // a running program.
    fs::copy_file(fs::path(KIVO_BIN_DIR) / "platform_helper", m_folder.Native("running"));
    ASSERT_TRUE(SetExecutable(m_folder.Path("running")));
    Vector<String> args = {L"wait", m_folder.Path("ready"), m_folder.Path("release")};
    ASSERT_TRUE(StartProgram(m_folder.Path("running"), args, false));
    // The test waits for ready before probing, and writes release afterwards so the helper can
    // end.
    ASSERT_TRUE(WaitForFile(m_folder.Native("ready")));
    EXPECT_FALSE(CanAppendToFile(m_folder.Path("running")));
    m_folder.Write("release", "");
}

} // namespace
