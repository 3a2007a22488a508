// The installation's decision whether a package brought a new patcher or new interface resources: the
// names are matched without regard to case, like the tree move that keeps those files back.
#include "KivoPatcher/App/KivoPatcherApp.h"
#include "Support/RecordingSeams.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace
{

struct RestartCase
{
    std::vector<std::string> unpacked;
    int restartNeeded;
};

class RestartCheck : public ::testing::TestWithParam<RestartCase>
{
protected:
    void SetUp() override
    {
        // Plays the package (unpacks the case's files into the /D= folder with an install command) and
        // the install command (writes version 11).
        m_seams.playProgram =
            [this](const Vollum::String&, const Vollum::Vector<Vollum::String>& args, bool, int*)
        {
            if (!args.empty() && args[0] == L"/S")
            {
                for (const std::string& file : GetParam().unpacked)
                    m_folder.Write("patch/trash/" + file, "x");
                m_folder.Write("patch/trash/_instcmd.txt", "UpdatePatchU.exe 11");
            }
            else
            {
                m_folder.Write("Config/patch.ini", "[APP]\npatcherversion=11\n");
            }
            return true;
        };
        m_previous = std::filesystem::current_path();
        std::filesystem::current_path(m_folder.Native());
        m_folder.Write("Config/patch.ini", "[APP]\npatcherversion=10\n");
        m_folder.Write("patch/p10.exe", "package");
    }
    void TearDown() override { std::filesystem::current_path(m_previous); }

    KivoTest::TempFolder m_folder;
    std::filesystem::path m_previous;
    KivoTest::RecordingSeams m_seams;
};

TEST_P(RestartCheck, NewPatcherOrResourcesInAnyLetterCaseNeedTheRestartProgram)
{
    CKivoPatcherApp::Options options;
    options.executablePath = m_folder.Path("KivoPatcherU");
    options.seams = &m_seams;
    CKivoPatcherApp app(options);
    app.LoadGeneralConfig();
    app.MakeFolders();

    PatchFileEntry entry;
    entry.number = 10;
    entry.name = L"p10.exe";
    entry.size = 7;
    EXPECT_EQ(app.DecompressPatchFile(entry), 1);
    EXPECT_EQ(app.m_localVersion.load(), 11u);
    EXPECT_EQ(app.m_downloadFailed.load(), 0);
    EXPECT_EQ(app.m_restartNeeded.load(), GetParam().restartNeeded);
}

INSTANTIATE_TEST_SUITE_P(Packages, RestartCheck,
                         ::testing::Values(RestartCase{{"Data/a.txt"}, 0}, RestartCase{{"res/ui.bmp"}, 1},
                                           RestartCase{{"Res/ui.bmp"}, 1}, RestartCase{{"RES/sub/ui.bmp"}, 1},
                                           RestartCase{{"KivoPatcherU"}, 1}, RestartCase{{"kivopatcheru"}, 1},
                                           RestartCase{{"KivoPatcherU/inside.txt"}, 0},
                                           RestartCase{{"Data/res/ui.bmp"}, 0}));

} // namespace
