// Start-up: the general settings check and the start-up file move with its three outcomes.
#include "AppFixture.h"

#include "Support/FilePermissionsApply.h"
#include "Vollum/Platform/Profile.h"

#include <filesystem>

#include <utility>

namespace
{
using Files = std::vector<std::pair<std::string, std::string>>;

// Adds RunStartup, which runs RunKivoPatcher with a dialog runner that only records that it ran
// and checks the state at that moment.
class StartupTest : public AppFixture
{
protected:
    // Runs the start-up path; answers whether the dialog runner ran.
    bool RunStartup()
    {
        bool dialogShown = false;
        CKivoPatcherApp app(Options());
        // The runner sees the News page, Ready and Idle states; it is not reached when start-up
        // stops on an error or hands over to the restart program.
        const int code = RunKivoPatcher(app,
                                        [&](CKivoPatcherApp& a)
                                        {
                                            dialogShown = true;
                                            EXPECT_EQ(a.GetCurrentPage(), DialogPage::News);
                                            EXPECT_EQ(a.GetUiState(), UiState::Ready);
                                            EXPECT_EQ(a.GetLaunchState(), LaunchState::Idle);
                                        });
        // Start-up returns 0 in each outcome these tests cover.
        EXPECT_EQ(code, 0);
        return dialogShown;
    }
};

struct VersionCase
{
    const char* name;
    const char* patchIni; // nullptr: no file
};

// Test names and failure reports show the case by its name.
void PrintTo(const VersionCase& c, std::ostream* out)
{
    *out << c.name;
}

class StartupVersionTest : public StartupTest, public ::testing::WithParamInterface<VersionCase>
{
};

TEST_P(StartupVersionTest, UnusableVersionEndsBeforeAnyFolderIsMade)
{
    if (GetParam().patchIni != nullptr)
        Write("Config/patch.ini", GetParam().patchIni);
    // An unusable version ends start-up with one error box, before the patch folder is made or any
    // program is started.
    EXPECT_FALSE(RunStartup());
    ASSERT_EQ(seams.Boxes().size(), 1u);
    EXPECT_EQ(seams.Boxes()[0].caption, "Error");
    EXPECT_EQ(seams.Boxes()[0].text, "Bad configuration");
    EXPECT_FALSE(Exists("patch"));
    EXPECT_TRUE(seams.Starts().empty());
    EXPECT_NE(
        Read("KivoPatcher.log")
            .find(
                "KivoPatcher::LoadGeneralConfig Error (1) [patchcfg.ini, APP[patcherversion] reading error]"),
        std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Versions, StartupVersionTest,
    ::testing::Values(VersionCase{"missing", nullptr}, VersionCase{"zero", "[APP]\npatcherversion=0\n"},
                      VersionCase{"notANumber", "[APP]\npatcherversion=x12\n"},
                      VersionCase{"binaryGarbage", "\xFF\xFE\x00\x01[APP\x80\npatcherversion"}),
    [](const auto& info) { return std::string(info.param.name); });

struct TrashCase
{
    const char* name;
    Files trash;     // below patch/trash
    Files installed; // below the installation folder before start-up
    Files expected;  // below the installation folder afterwards
    // Files still in patch/trash afterwards; empty means the trash folder itself must be gone.
    std::vector<std::string> keptInTrash;
    // Whether the dialog runner ran.
    bool dialog;
    // Whether restart.bin was started, without waiting.
    bool restartStarted;
};

// Test names and failure reports show the case by its name.
void PrintTo(const TrashCase& c, std::ostream* out)
{
    *out << c.name;
}

class StartupTrashTest : public StartupTest, public ::testing::WithParamInterface<TrashCase>
{
};

TEST_P(StartupTrashTest, MovesWhatItMayAndEndsAsTheCaseRequires)
{
    const TrashCase& c = GetParam();
    Write("Config/patch.ini", "[APP]\npatcherversion=7\n");
    // Installed files go in first so moved trash files can overwrite them.
    for (const auto& [path, bytes] : c.installed)
        Write(path, bytes);
    for (const auto& [path, bytes] : c.trash)
        Write("patch/trash/" + path, bytes);

    EXPECT_EQ(RunStartup(), c.dialog);

    for (const auto& [path, bytes] : c.expected)
        EXPECT_EQ(Read(path), bytes) << path;
    for (const std::string& path : c.keptInTrash)
        EXPECT_TRUE(Exists("patch/trash/" + path)) << path;
    if (c.keptInTrash.empty())
    {
        EXPECT_FALSE(Exists("patch/trash"));
    }
    // No case here shows a message box.
    EXPECT_TRUE(seams.Boxes().empty());
    if (c.restartStarted)
    {
        ASSERT_EQ(seams.Starts().size(), 1u);
        EXPECT_EQ(seams.Starts()[0].path, "restart.bin");
        EXPECT_FALSE(seams.Starts()[0].wait);
    }
    else
    {
        EXPECT_TRUE(seams.Starts().empty());
    }
}

// ordinaryFiles moves nested files and overwrites a.txt. startRestartInOtherCase: a trash file
// named like KivoPatcherU in another letter case stays in the trash, the installed file keeps its
// content, restart.bin starts and no dialog appears. filesUnderRes: files below a top-level Res
// stay while d.txt moves. nestedResFolderIsMoved: res below Data moves as usual.
INSTANTIATE_TEST_SUITE_P(
    Trash, StartupTrashTest,
    ::testing::Values(TrashCase{"noTrashFolder", {}, {{"a.txt", "old"}}, {{"a.txt", "old"}}, {}, true, false},
                      TrashCase{"ordinaryFiles",
                                {{"a.txt", "new"}, {"Data/deep/b.dat", "new-b"}},
                                {{"a.txt", "old"}},
                                {{"a.txt", "new"}, {"Data/deep/b.dat", "new-b"}},
                                {},
                                true,
                                false},
                      TrashCase{"startRestartInOtherCase",
                                {{"kivopatcheru", "self"}, {"c.txt", "c"}},
                                {{"KivoPatcherU", "running"}},
                                {{"c.txt", "c"}, {"KivoPatcherU", "running"}},
                                {"kivopatcheru"},
                                false,
                                true},
                      TrashCase{"filesUnderRes",
                                {{"Res/skin.bmp", "skin"}, {"Res/sub/x.ini", "x"}, {"d.txt", "d"}},
                                {},
                                {{"d.txt", "d"}},
                                {"Res/skin.bmp", "Res/sub/x.ini"},
                                false,
                                true},
                      TrashCase{"nestedResFolderIsMoved",
                                {{"Data/res/x.txt", "x"}},
                                {},
                                {{"Data/res/x.txt", "x"}},
                                {},
                                true,
                                false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StartupTest, UnmovableFileListsEveryPairAndKeepsTheTrash)
{
    Write("Config/patch.ini", "[APP]\npatcherversion=7\n");
    // A folder where a file must go cannot be replaced by the file.
    Write("e.txt/inner", "in the way");
    Write("g.txt/inner", "in the way");
    Write("patch/trash/e.txt", "e");
    Write("patch/trash/f.txt", "f");
    Write("patch/trash/g.txt", "g");

    EXPECT_FALSE(RunStartup());

    const std::string trash = Root() + "/patch/trash";
    ASSERT_EQ(seams.Boxes().size(), 1u);
    EXPECT_EQ(seams.Boxes()[0].caption, "Error");
    // Each unmovable pair gives one MSG_FILEMOVE_ERR line with the installation folder as
    // destination, then the two advice texts end the box.
    EXPECT_EQ(seams.Boxes()[0].text, "cannot move " + trash + "/e.txt to " + Root() + "\n" + "cannot move " +
                                         trash + "/g.txt to " + Root() + "\n" +
                                         "Close other programs.\nRestart the computer.\n");
    EXPECT_TRUE(seams.Starts().empty());
    // The move goes on past a failure, so f.txt still arrives while e.txt and the trash stay.
    EXPECT_EQ(Read("f.txt"), "f");
    EXPECT_EQ(Read("patch/trash/e.txt"), "e");
    EXPECT_EQ(Read("e.txt/inner"), "in the way");
    const std::string log = Read("KivoPatcher.log");
    EXPECT_NE(log.find("CKivoPatcherApp::InitInstance (1) [cannot move file from " + trash + "/e.txt to " +
                       Root() + "]"),
              std::string::npos);
    EXPECT_NE(log.find("KivoPatcher::Init Error (1) [Tracker not found.  Default is used instead.]"),
              std::string::npos);
}

TEST_F(StartupTest, UnreadableFolderInTheTrashShowsTheListSearchError)
{
    Write("Config/patch.ini", "[APP]\npatcherversion=7\n");
    Write("patch/trash/locked/x.txt", "x");
    Write("patch/trash/f.txt", "f");
    const auto locked = std::filesystem::path(Root()) / "patch/trash/locked";
    // With no permissions the folder cannot be listed.
    std::filesystem::permissions(locked, std::filesystem::perms::none);
    {
        KivoTest::FilePermissionsApply permissionsApply;
        RunStartup();
    }
    // Permissions restored so the temporary folder can be removed afterwards.
    std::filesystem::permissions(locked, std::filesystem::perms::owner_all);
    // The listing failure goes to the seams as a single error message with no box; f.txt is still
    // moved and the locked folder is left in place.
    EXPECT_EQ(seams.Messages(), std::vector<std::string>{"err|list search error"});
    EXPECT_EQ(Read("f.txt"), "f");
    EXPECT_EQ(Read("patch/trash/locked/x.txt"), "x");
}

TEST_F(StartupTest, StrayFormatDirectivesInTheMoveTextAreShownAsWritten)
{
    // This table has no advice texts, and the move text holds extra directives.
    Write("res/localization.csv", "\xEF\xBB\xBFMSG_KEY,MSG_CONTENT\nMSG_FILEMOVE_ERR,%d%n %s|%s|%s 100%%\n");
    Write("Config/patch.ini", "[APP]\npatcherversion=7\n");
    Write("e.txt/inner", "in the way");
    Write("patch/trash/e.txt", "e");

    EXPECT_FALSE(RunStartup());
    ASSERT_EQ(seams.Boxes().size(), 1u);
    // Only the first two %s take the source and destination, other directives stay as written, the
    // third %s stays empty and %% becomes %; the two missing advice texts leave two empty lines.
    EXPECT_EQ(seams.Boxes()[0].text, "%d%n " + Root() + "/patch/trash/e.txt|" + Root() + "| 100%\n\n\n");
}

TEST_F(StartupTest, TreeRemovalNeverFollowsLinks)
{
    Write("Config/patch.ini", "[APP]\npatcherversion=7\n");
    Write("outside/keep.txt", "keep");
    std::filesystem::create_directories(Root() + "/patch/trash/sub");
    // A link inside the trash points at a folder outside it.
    std::filesystem::create_directory_symlink(Root() + "/outside", Root() + "/patch/trash/sub/link");

    EXPECT_TRUE(RunStartup());
    EXPECT_EQ(Read("outside/keep.txt"), "keep");
    // The link is moved as a link, so sub/link now sits in the installation folder and the outside
    // file is untouched.
    EXPECT_TRUE(std::filesystem::is_symlink(Root() + "/sub/link"));
    EXPECT_FALSE(Exists("patch/trash"));

    Write("victim/sub/file", "x");
    std::filesystem::create_directory_symlink(Root() + "/outside", Root() + "/victim/sub/link");
    // DeleteFolder removes the link itself, not the contents of the folder it points to.
    CKivoPatcherApp::DeleteFolder(Vollum::FromUtf8(Root() + "/victim"));
    EXPECT_FALSE(Exists("victim"));
    EXPECT_EQ(Read("outside/keep.txt"), "keep");
}

TEST_F(StartupTest, SettingsTakenOverAndFoldersMade)
{
    // versioncrc=00ab reads as 0xab.
    Write("Config/patch.ini", "[APP]\npatcherversion=12\nversioncrc=00ab\n");
    CKivoPatcherApp app(Options());
    bool shown = false;
    RunKivoPatcher(app,
                   [&](CKivoPatcherApp& a)
                   {
                       shown = true;
                       EXPECT_EQ(a.m_localVersion.load(), 12u);
                       EXPECT_EQ(Utf8(a.GetStartGame()), "game.bin");
                       EXPECT_EQ(Utf8(a.GetStartPatcher()), "restart.bin");
                       EXPECT_EQ(Utf8(a.GetStartRestart()), "KivoPatcherU");
                       EXPECT_EQ(Utf8(a.InstallFolder()), Root());
                       EXPECT_EQ(Utf8(a.PatchFolder()), Root() + "/patch");
                       EXPECT_EQ(Utf8(a.TrashFolder()), Root() + "/patch/trash");
                       // -- is the label before any server version is known.
                       EXPECT_EQ(Utf8(a.ServerVersionLabel()), "--");
                       // A single tracker entry.
                       EXPECT_EQ(a.m_trackerList.size(), 1u);
                   });
    EXPECT_TRUE(shown);
    EXPECT_TRUE(Exists("patch"));
    EXPECT_EQ(app.m_configureApp.VersionCRC(), 0xabu);
}

TEST_F(StartupTest, LongInstallationPathsWork)
{
    std::string deep = "patch/trash";
    for (int i = 0; i < 12; ++i)
        deep += "/folder-with-a-rather-long-name-" + std::to_string(i);
    // The trash path is made longer than 300 characters.
    ASSERT_GT((Root() + "/" + deep).size(), 300u);
    Write("Config/patch.ini", "[APP]\npatcherversion=7\n");
    Write(deep + "/file.txt", "deep");
    EXPECT_TRUE(RunStartup());
    // The file arrives at the same relative path with patch/trash/ removed.
    EXPECT_EQ(Read(deep.substr(std::string("patch/trash/").size()) + "/file.txt"), "deep");
}

struct LabelCase
{
    std::uint32_t version;
    const char* label;
};

// The major text comes from the greatest positive key not above the version, the minor is the
// version minus that key plus 1, and the suffix comes likewise: 37 uses key 1, giving 1.37b; 105
// uses key 100, giving 2.6b. With no applying key the base is 0, so 0 gives .1 and 5 gives .6, and
// a key of 0 adds no text.
TEST(VersionLabel, MajorAndSuffixEntriesUpToTheVersion)
{
    const std::map<std::int32_t, Vollum::String> majors{{1, L"1"}, {100, L"2"}};
    const std::map<std::int32_t, Vollum::String> suffixes{{1, L"b"}};
    const LabelCase cases[] = {{37, "1.37b"}, {105, "2.6b"}, {100, "2.1b"}, {1, "1.1b"}, {0, ".1"}};
    for (const LabelCase& c : cases)
        EXPECT_EQ(Utf8(FormatVersionLabel(c.version, majors, suffixes)), c.label) << c.version;
    EXPECT_EQ(Utf8(FormatVersionLabel(0, {}, {})), ".1");
    EXPECT_EQ(Utf8(FormatVersionLabel(5, {{0, L"zero"}}, {})), ".6");
}
} // namespace
