// The probes before patching, the start of other programs and the single-instance check.
#include "AppFixture.h"

#include "Vollum/System/ErrorCodes.h"
#include "Vollum/System/Exception.h"

#include <cstdlib>

namespace
{
class PatcherCheckTest : public AppFixture
{
};

struct ProbeCase
{
    // Also used as the test name suffix.
    const char* name;
    std::vector<std::string> blockedAsFolders; // files that are folders cannot be opened for writing
    bool withDataFolder;
    // Expected return of CheckPatcherValid: 1 when every probe passes, 0 at the first obstacle.
    int result;
    // Expected text left in the reason argument; empty when all is clear.
    const char* reason;
    // Text that must appear in the log; empty means no [obstacle] line may appear at all.
    const char* logLine;
    bool updatePatchCreated; // later files are not probed after an obstacle
};

// Test names and failure reports show the case by its name.
void PrintTo(const ProbeCase& c, std::ostream* out)
{
    *out << c.name;
}

class ProbeTest : public PatcherCheckTest, public ::testing::WithParamInterface<ProbeCase>
{
};

TEST_P(ProbeTest, FirstObstacleGivesItsReason)
{
    const ProbeCase& c = GetParam();
    Write("Config/patch.ini", "[APP]\npatcherversion=1\n");
    if (c.withDataFolder)
        std::filesystem::create_directories(Root() + "/Data");
    // A folder at a probed file's path makes that file fail the probe without the test holding any
    // file open.
    for (const std::string& path : c.blockedAsFolders)
        std::filesystem::create_directories(Root() + "/" + path);
    {
        // Scoped so the app is destroyed before the created file and the log are checked.
        CKivoPatcherApp app(Options());
        // Starts with text no case expects, so an all-clear run must overwrite it with an empty
        // reason.
        Vollum::String reason = L"stale";
        EXPECT_EQ(app.CheckPatcherValid(reason), c.result);
        EXPECT_EQ(Utf8(reason), c.reason);
    }
    // Only a regular file counts; in updaterInUse the folder placed at that path is not a created
    // file.
    EXPECT_EQ(Exists("UpdatePatchU.exe") && !std::filesystem::is_directory(Root() + "/UpdatePatchU.exe"),
              c.updatePatchCreated);
    const std::string log = Read("KivoPatcher.log");
    if (*c.logLine != '\0')
    {
        EXPECT_NE(log.find(c.logLine), std::string::npos) << log;
    }
    else
    {
        EXPECT_EQ(log.find("[obstacle]"), std::string::npos) << log;
    }
}

// The numbered log lines give the probe order: KivoPU.bin, UpdatePatchU.exe, UpdateU.bin, then
// Data/Data.gdf. patcherInUse and updaterInUse stop before UpdatePatchU.exe is created, while the
// later obstacles come after it. dataFolderMissing shows a missing Data folder fails like an
// unwritable Data.gdf.
INSTANTIATE_TEST_SUITE_P(
    Probes, ProbeTest,
    ::testing::Values(ProbeCase{"allClear", {}, true, 1, "", "", true},
                      ProbeCase{"patcherInUse",
                                {"KivoPU.bin"},
                                true,
                                0,
                                "KivoPU.bin is running.",
                                "CheckPatcherValid (1) [obstacle] errString=KivoPU.bin is running.",
                                false},
                      ProbeCase{"updaterInUse",
                                {"UpdatePatchU.exe"},
                                true,
                                0,
                                "UpdatePatchU.exe is running",
                                "CheckPatcherValid (2) [obstacle] errString=UpdatePatchU.exe is running\n",
                                false},
                      ProbeCase{"updateBinInUse",
                                {"UpdateU.bin"},
                                true,
                                0,
                                "UpdateU.bin is running.",
                                "CheckPatcherValid (3) [obstacle] errString=UpdateU.bin is running.",
                                true},
                      ProbeCase{"dataNotWritable",
                                {"Data/Data.gdf"},
                                true,
                                0,
                                "Data.gdf cannot be written.",
                                "CheckPatcherValid (4) [obstacle] errString=Data.gdf cannot be written.",
                                true},
                      ProbeCase{"dataFolderMissing",
                                {},
                                false,
                                0,
                                "Data.gdf cannot be written.",
                                "CheckPatcherValid (4) [obstacle] errString=Data.gdf cannot be written.",
                                true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PatcherCheckTest, WritableProbeCreatesMissingFilesAndRefusesAnEmptyPath)
{
    // A missing file is created empty and counts as writable.
    EXPECT_EQ(CKivoPatcherApp::IsFileWritable(L"new.bin"), 1);
    EXPECT_TRUE(Exists("new.bin"));
    EXPECT_EQ(Read("new.bin"), "");
    Write("old.bin", "content");
    // An existing file counts as writable and keeps its content.
    EXPECT_EQ(CKivoPatcherApp::IsFileWritable(L"old.bin"), 1);
    EXPECT_EQ(Read("old.bin"), "content");
    try
    {
        // An empty path does not return 0; a check throws EC_CHECK_INVALID, naming the failed
        // statement pName and its source location.
        CKivoPatcherApp::IsFileWritable(L"");
        ADD_FAILURE() << "an empty path passed";
    }
    catch (const Vollum::Diagnostics::TraceException& e)
    {
        EXPECT_EQ(e.GetCode(), Vollum::System::EC_CHECK_INVALID);
        EXPECT_EQ(Utf8(e.GetStatement()), "pName");
        EXPECT_EQ(Utf8(e.GetLocation()), "Src/Main/KivoPatcher/KivoPatcher (2028) : ");
    }
}

TEST_F(PatcherCheckTest, RunProgramStartsWithoutWaiting)
{
    CKivoPatcherApp app(Options());
    // The path reaches the seams exactly as given and the start does not wait.
    EXPECT_EQ(app.RunProgram(L"bin/game.bin"), 1);
    EXPECT_EQ(app.RunProgram(L""), 0);
    // The empty path still reaches the seams and is recorded as a second start even though
    // RunProgram returns 0.
    ASSERT_EQ(seams.Starts().size(), 2u);
    EXPECT_EQ(seams.Starts()[0].path, "bin/game.bin");
    EXPECT_FALSE(seams.Starts()[0].wait);
}

// Child side of the single-instance test: runs only when the parent names the lock.
TEST(SingleInstanceChild, TryLock)
{
    // Set only by the parent test, so a plain run of the whole binary skips this child.
    const char* name = std::getenv("KIVO_APP_TEST_LOCK");
    if (name == nullptr)
        GTEST_SKIP() << "run by SingleInstance.SecondInstanceRefusedWhileTheFirstHoldsTheLock";
    KivoTest::RecordingSeams seams;
    CKivoPatcherApp::Options options;
    options.executablePath = L"/nowhere/KivoPatcherU";
    options.seams = &seams;
    CKivoPatcherApp app(options);
    // _Exit ends the child at once with 10 when it got the lock and 20 when refused, so the parent
    // reads only that code.
    std::_Exit(app.CheckSingleInstance(Vollum::FromUtf8(name)) == 1 ? 10 : 20);
}

TEST_F(PatcherCheckTest, SecondInstanceRefusedWhileTheFirstHoldsTheLock)
{
    // A random suffix keeps the lock name apart from other runs on the same machine.
    const std::string name = "KivoPatcherU-test-" + std::to_string(std::random_device()());
    ::setenv("KIVO_APP_TEST_LOCK", name.c_str(), 1);
    // Runs this same test binary again, filtered down to the child test.
    const Vollum::String self = Vollum::FromUtf8(std::string(KIVO_BIN_DIR) + "/test_App");
    Vollum::Vector<Vollum::String> args;
    args.push_back(L"--gtest_filter=SingleInstanceChild.TryLock");
    // Real seams, so the child really runs and is waited for; the recording seams would only note
    // the call.
    DefaultAppSeams real;
    int code = -1;
    {
        CKivoPatcherApp first(Options());
        ASSERT_EQ(first.CheckSingleInstance(Vollum::FromUtf8(name)), 1);
        EXPECT_EQ(first.CheckSingleInstance(Vollum::FromUtf8(name)), 1); // holding it already
        // Passing true waits for the child and stores its exit code in code.
        ASSERT_TRUE(real.StartProgram(self, args, true, &code));
        EXPECT_EQ(code, 20) << "second instance was not refused";
    }
    // first has been destroyed at the end of the block, so a new child must now get the lock.
    ASSERT_TRUE(real.StartProgram(self, args, true, &code));
    EXPECT_EQ(code, 10) << "lock not released with its owner";
    ::unsetenv("KIVO_APP_TEST_LOCK");
}
} // namespace
