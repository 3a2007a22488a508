// The patch path end to end against the loopback servers: plan files fetched from a server's download
// locations, packages built by KivoPublish fetched from weighted sources, checked, installed by running
// them, and at the end the game or the restart program started (observed through the seams).
#include "PatchFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{
using namespace PatchTest;

// --- Plans --------------------------------------------------------------------------------------------

TEST_F(PatchEndToEnd, UpToDateMakesNoPlanAndStartsTheGame)
{
    SetInstalledVersion(12);
    WritePlan({"--version=12", HttpSource(1)});
    CKivoPatcherApp& app = MakeApp();
    ASSERT_EQ(app.PatchProcedure(), 1);
    EXPECT_TRUE(app.m_forwardPlan.empty());
    EXPECT_TRUE(app.m_revertPlan.empty());
    // The start-patch button shows its pressed image while the plan files are fetched.
    EXPECT_EQ(m_dialog.buttons, (std::vector<std::pair<int, ImageState>>{{1082, ImageState::Pressed},
                                                                         {1082, ImageState::Auto}}));
    EXPECT_GE(m_dialog.serverVersionRedraws, 1);
    EXPECT_GE(m_dialog.progressTextRedraws, 1);
    app.PatchAndLaunch();
    EXPECT_EQ(m_seams.Launched(), std::vector<std::string>{"game"});
    EXPECT_TRUE(m_seams.Messages().empty());
    EXPECT_EQ(m_dialog.ready, 0);
}

TEST_F(PatchEndToEnd, NoReachablePlanAddressEndsWithTheServerListMessage)
{
    SetInstalledVersion(10);
    // Address 1 has no plan files (tried three times, with a pause before each repetition); address 2
    // is of an unknown kind (not tried at all).
    CKivoPatcherApp& app = MakeApp("zzz://127.0.0.2/x/summary.txt");
    EXPECT_EQ(app.PatchProcedure(), 0);
    EXPECT_EQ(app.m_planLocationAttempts.load(), 2u);
    EXPECT_EQ(m_seams.Sleeps().size(), 2u);
    EXPECT_EQ(m_seams.Messages(), std::vector<std::string>{"Error|plan failed"});
    EXPECT_EQ(app.GetUiState(), UiState::Ready);
}

// Forward chain 10 -> 12 from each kind of source.
class ForwardChain : public PatchEndToEnd, public ::testing::WithParamInterface<const char*>
{
};

TEST_P(ForwardChain, InstallsBothPackagesInOrderAndStartsTheGame)
{
    const std::string server = GetParam();
    SetInstalledVersion(10);
    fs::path p10 = BuildPackage({"p10.bin", {{"Data/a.txt", "ten"}}, InstallCommand(11, "B")});
    fs::path p11 =
        BuildPackage({"p11.bin", {{"Data/a.txt", "eleven"}, {"Data/b.txt", "b"}}, InstallCommand(12, "C")});
    Publish(p10, server);
    Publish(p11, server);
    WritePlan({"--version=12", "--versioncrc=C", server == "ftp" ? FtpSource(5) : HttpSource(5),
               "--forward=10," + p10.string() + ",A", "--forward=11," + p11.string() + ",B"});
    CKivoPatcherApp& app = MakeApp();
    ASSERT_EQ(app.PatchProcedure(), 1);
    EXPECT_EQ(Numbers(app.m_forwardPlan), (std::vector<int>{10, 11}));
    EXPECT_TRUE(app.m_revertPlan.empty());
    app.SetLaunchState(LaunchState::Requested);
    app.PatchAndLaunch();
    EXPECT_TRUE(m_seams.Messages().empty()) << m_seams.Messages()[0];
    EXPECT_EQ(m_seams.Launched(), std::vector<std::string>{"game"});
    EXPECT_EQ(InstalledVersion(), 12);
    EXPECT_EQ(app.m_localVersion.load(), 12u);
    EXPECT_EQ(ReadText(m_install / "Data/a.txt"), "eleven");
    EXPECT_EQ(ReadText(m_install / "Data/b.txt"), "b");
    EXPECT_FALSE(fs::exists(m_install / "patch/p10.bin")); // deleted once installed
    EXPECT_FALSE(fs::exists(m_install / "_instcmd.txt"));
    EXPECT_FALSE(fs::exists(m_install / "patch/trash"));
    EXPECT_EQ(app.GetLaunchState(), LaunchState::Idle);
    EXPECT_EQ(app.m_patchProgress.doneBytes.load(), app.m_patchProgress.totalBytes.load());
    EXPECT_EQ(app.m_patchProgress.totalBytes.load(), fs::file_size(p10) + fs::file_size(p11));
    EXPECT_EQ(Vollum::ToUtf8(app.m_patchProgress.CurrentName()), "p11.bin");
    EXPECT_EQ(m_dialog.localVersionRedraws, 2); // once per entry of the walk
    EXPECT_EQ(m_dialog.ready, 0);
}

INSTANTIATE_TEST_SUITE_P(Sources, ForwardChain, ::testing::Values("http", "ftp"));

TEST_F(PatchEndToEnd, PackageNamesWithBlanksAndOtherLettersInstallOverHttpAndFtp)
{
    for (const char* server : {"http", "ftp"})
    {
        SCOPED_TRACE(server);
        SetInstalledVersion(10);
        const std::string name = std::string("my patch \xe4\xb8\xad ") + server + ".pkg";
        const fs::path package = BuildPackage({name, {{"Data/n.txt", name}}, InstallCommand(11)});
        Publish(package, server);
        WritePlan({"--version=11", std::string(server) == "ftp" ? FtpSource(5) : HttpSource(5),
                   "--forward=10," + package.string() + ",0"});
        m_seams.Reset();
        CKivoPatcherApp& app = MakeApp();
        ASSERT_EQ(app.PatchProcedure(), 1);
        app.PatchAndLaunch();
        EXPECT_TRUE(m_seams.Messages().empty());
        EXPECT_EQ(InstalledVersion(), 11);
        EXPECT_EQ(ReadText(m_install / "Data/n.txt"), name);
    }
}

// Revert: installed 13 (CRC D) is above the server's 12 (CRC C); the revert package leads 13 -> 12.
TEST_F(PatchEndToEnd, RevertPathFollowsTheVersionTable)
{
    struct Case
    {
        const char* name;
        bool table;               // Config/VersionTable.GDX says 13 reverts to 12
        std::vector<int> reverts; // revert plan
        int versionAfter;
        std::vector<std::string> started;
    };
    const Case cases[] = {
        {"with table", true, {13}, 12, {"game"}},
        // Without the table the revert target reads 0, no entry matches, and the walk ends empty.
        {"without table", false, {}, 13, {"game"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SetInstalledVersion(13, "D");
        fs::remove(m_install / "Config/VersionTable.GDX");
        if (c.table)
        {
            std::string gdx(".GDX", 4);
            auto u32 = [&gdx](std::uint32_t v)
            {
                for (int i = 0; i < 4; ++i)
                    gdx += static_cast<char>((v >> (8 * i)) & 0xFF);
            };
            u32(1), u32(20), u32(1), u32(0);
            u32(12), u32(13), u32(0), u32(0); // revert target 12 for key 13
            WriteText(m_install / "Config/VersionTable.GDX", gdx);
        }
        fs::path r13 = BuildPackage({"r13.bin", {{"Data/a.txt", "back"}}, InstallCommand(12, "C")});
        fs::path p12 = BuildPackage({"p12.bin", {{"Data/a.txt", "twelve"}}, InstallCommand(13, "E")});
        Publish(r13, "http");
        WritePlan({"--version=12", "--versioncrc=C", HttpSource(5), "--forward=12," + p12.string() + ",C",
                   "--revert=" + r13.string() + ",13,12,D,C"});
        m_seams.Reset();
        CKivoPatcherApp& app = MakeApp();
        ASSERT_EQ(app.PatchProcedure(), 1);
        EXPECT_EQ(Numbers(app.m_revertPlan), c.reverts);
        EXPECT_TRUE(app.m_forwardPlan.empty());
        app.PatchAndLaunch();
        EXPECT_EQ(InstalledVersion(), c.versionAfter);
        EXPECT_EQ(m_seams.Launched(), c.started);
    }
}

TEST_F(PatchEndToEnd, RevertWalkWithoutAMatchingEntryKeepsWhatItFound)
{
    // 13 -> 12 matches; from 12 (CRC X) nothing leads on and the line's CRC differs: the walk ends with
    // the one entry and the forward list is loaded from 12.
    SetInstalledVersion(13, "D");
    std::string gdx(".GDX", 4);
    for (std::uint32_t v : {1u, 20u, 1u, 0u, 12u, 13u, 0u, 0u})
        for (int i = 0; i < 4; ++i)
            gdx += static_cast<char>((v >> (8 * i)) & 0xFF);
    WriteText(m_install / "Config/VersionTable.GDX", gdx);
    fs::path r13 = BuildPackage({"r13.bin", {}, InstallCommand(12, "9")});
    fs::path p12 = BuildPackage({"p12.bin", {}, InstallCommand(13, "E")});
    WritePlan({"--version=13", "--versioncrc=E", HttpSource(5), "--forward=12," + p12.string() + ",C",
               "--revert=" + r13.string() + ",13,12,D,9"});
    CKivoPatcherApp& app = MakeApp();
    ASSERT_EQ(app.PatchProcedure(), 1);
    EXPECT_EQ(Numbers(app.m_revertPlan), std::vector<int>{13});
    EXPECT_EQ(Numbers(app.m_forwardPlan), std::vector<int>{12});
}

TEST_F(PatchEndToEnd, RevertListOfAnEarlierRunIsDeletedEvenWhenItsAddressCannotBeFetched)
{
    // The plan files come from the HTTP address; the revert list's address, drawn separately, is of
    // an unknown kind. The list an earlier run left must not plan a revert.
    SetInstalledVersion(13, "D");
    fs::path p12 = BuildPackage({"p12.bin", {}, InstallCommand(13, "E")});
    WritePlan({"--version=13", "--versioncrc=E", HttpSource(5), "--forward=12," + p12.string() + ",C"});
    WriteText(m_install / "patch/revertlst.txt", "[r13.bin]\nfrom=13\nto=12\nvcrcf=D\nvcrct=C\n[FINISH]\n");
    m_seams.clock = 2; // draws the second address
    CKivoPatcherApp& app = MakeApp("gopher://127.0.0.2/" + m_id + "/summary.txt");
    ASSERT_EQ(app.PatchProcedure(), 1);
    ASSERT_EQ(app.m_planLocationStart.load(), 1) << "the drawn address must be the unknown one";
    EXPECT_FALSE(fs::exists(m_install / "patch/revertlst.txt"));
    EXPECT_TRUE(app.m_revertPlan.empty());
}

// --- Packages on disk -----------------------------------------------------------------------------

TEST_F(PatchEndToEnd, LocalPackageIsUsedResumedOrFetchedAgain)
{
    struct Case
    {
        const char* name;
        int localBytes;   // -1: none; otherwise that many bytes of the package (beyond its size: junk)
        bool onServer;    // the package is published
        bool expectRange; // a resume request reached the server
        bool installed;
    };
    const Case cases[] = {
        {"complete on disk, no download", 0x7FFFFFFF, false, false, true},
        {"ten bytes too many: fetched again", 10, true, false, true},
        {"partial file resumed", -2, true, true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SetInstalledVersion(10);
        fs::path p10 =
            BuildPackage({"p10.bin", {{"Data/a.txt", std::string(50000, 'x')}}, InstallCommand(11)});
        std::string bytes = ReadText(p10);
        fs::remove(ServerRoot() / "http" / m_id / "p10.bin");
        if (c.onServer)
            Publish(p10, "http");
        WritePlan({"--version=11", HttpSource(5), "--forward=10," + p10.string() + ",0"});
        m_seams.Reset();
        CKivoPatcherApp& app = MakeApp();
        ASSERT_EQ(app.PatchProcedure(), 1);
        std::string local = c.localBytes == 0x7FFFFFFF ? bytes
                            : c.localBytes == -2
                                ? bytes.substr(0, bytes.size() / 2)
                                : bytes + std::string(static_cast<std::size_t>(c.localBytes), 'j');
        WriteText(m_install / "patch/p10.bin", local);
        std::size_t before = AccessLines().size();
        app.PatchAndLaunch();
        EXPECT_EQ(InstalledVersion(), c.installed ? 11 : 10);
        EXPECT_TRUE(m_seams.Messages().empty());
        std::vector<std::string> lines = AccessLines();
        bool range = false;
        bool fetched = false;
        for (std::size_t i = before; i < lines.size(); ++i)
        {
            if (lines[i].find("p10.bin") == std::string::npos)
                continue;
            fetched = true;
            range = range || lines[i].find("range=\"bytes=" + std::to_string(bytes.size() / 2) + "-\"") !=
                                 std::string::npos;
        }
        EXPECT_EQ(fetched, c.onServer);
        EXPECT_EQ(range, c.expectRange);
    }
}

TEST_F(PatchEndToEnd, LeftoversOfAnInterruptedRunAreRemovedBeforeTheNextRun)
{
    // The run before was killed while an install command ran: the version had advanced, but the
    // package and the helpers were still there.
    struct Case
    {
        const char* name;
        int installed;
        std::vector<std::string> leftPackages;
    };
    const Case cases[] = {
        {"killed in the install command of 10; 11 still to come", 11, {"p10.bin"}},
        {"killed in the install command of the last package", 12, {"p10.bin", "p11.bin"}},
    };
    const fs::path p10 = BuildPackage({"p10.bin", {{"a.txt", "a"}}, InstallCommand(11)});
    const fs::path p11 = BuildPackage({"p11.bin", {{"b.txt", "b"}}, InstallCommand(12)});
    Publish(p10, "http");
    Publish(p11, "http");
    WritePlan({"--version=12", HttpSource(5), "--forward=10," + p10.string() + ",0",
               "--forward=11," + p11.string() + ",0"});
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SetInstalledVersion(c.installed);
        fs::create_directories(m_install / "patch");
        for (const std::string& package : c.leftPackages)
            fs::copy_file(m_build / package, m_install / "patch" / package,
                          fs::copy_options::overwrite_existing);
        WriteText(m_install / "patch/notes.txt", "not a package of the plan");
        WriteText(m_install / "_instcmd.txt", InstallCommand(c.installed));
        // The updater under the names a package for either platform gives it, in any letter case.
        WriteText(m_install / "UpdatePatchU.exe", "updater");
        WriteText(m_install / "updatepatchu", "updater");
        m_seams.Reset();
        CKivoPatcherApp& app = MakeApp();
        ASSERT_EQ(app.PatchProcedure(), 1);
        app.PatchAndLaunch();
        EXPECT_TRUE(m_seams.Messages().empty());
        EXPECT_EQ(m_seams.Launched(), std::vector<std::string>{"game"});
        EXPECT_EQ(InstalledVersion(), 12);
        for (const char* gone :
             {"patch/p10.bin", "patch/p11.bin", "_instcmd.txt", "UpdatePatchU.exe", "updatepatchu"})
            EXPECT_FALSE(fs::exists(m_install / gone)) << gone;
        EXPECT_EQ(ReadText(m_install / "patch/notes.txt"), "not a package of the plan");
    }
}

// --- Sources --------------------------------------------------------------------------------------

TEST_F(PatchEndToEnd, FirstSourceFailsSecondDeliversButTheRunReportsTheFailure)
{
    SetInstalledVersion(10);
    fs::path p10 = BuildPackage({"p10.bin", {{"a.txt", "a"}}, InstallCommand(11)});
    fs::path p11 = BuildPackage({"p11.bin", {{"b.txt", "b"}}, InstallCommand(12)});
    Publish(p10, "http2");
    Publish(p11, "http2");
    // The heavy source (nothing published there) is drawn first; the second has the packages.
    WritePlan({"--version=12", "--source=1,127.0.0.2,80," + m_id + "-empty,1000000",
               HttpSource(1, "127.0.0.4"), "--forward=10," + p10.string() + ",0",
               "--forward=11," + p11.string() + ",0"});
    CKivoPatcherApp& app = MakeApp();
    ASSERT_EQ(app.PatchProcedure(), 1);
    app.PatchAndLaunch();
    // Entry 10 came from the second source; the walk stopped after it because the failure had set the
    // restart flag, and the run ends with the error.
    EXPECT_EQ(InstalledVersion(), 11);
    EXPECT_EQ(m_seams.Messages(), std::vector<std::string>{"Error|download failed"});
    EXPECT_TRUE(m_seams.Launched().empty());
    EXPECT_EQ(m_dialog.ready, 1);
    EXPECT_EQ(app.m_downloadFailed.load(), 0); // cleared after the message
    EXPECT_EQ(app.m_restartNeeded.load(), 0);
}

TEST_F(PatchEndToEnd, PackageFailingItsCheckAfterTheSecondDownloadIsNeverInstalled)
{
    // The heavy first source holds a bad copy (as a stale or broken mirror does); the light second one,
    // when there is one, the right package.
    struct Case
    {
        const char* name;
        bool damaged;       // one byte changed; otherwise only the first 60 % of the package
        bool healthySecond; // 127.0.0.4 holds the right package
        bool partialKept;   // the run ends with the bad source's prefix in the patch folder
    };
    const Case cases[] = {
        {"one byte changed, healthy second source", true, true, false},
        {"60 % of the package, healthy second source", false, true, false},
        {"one byte changed, no other source", true, false, false},
        {"60 % of the package, no other source", false, false, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SetInstalledVersion(10);
        fs::remove_all(m_install / "patch");
        fs::remove_all(m_install / "Data");
        const std::string content(50000, 'a');
        const fs::path p10 = BuildPackage({"p10.bin", {{"Data/a.txt", content}}, InstallCommand(11)});
        const std::string good = ReadText(p10);
        std::string bad = good.substr(0, good.size() * 6 / 10);
        if (c.damaged)
        {
            bad = good;
            bad[bad.size() / 2] ^= 0x20;
        }
        WriteText(ServerRoot() / "http" / m_id / "p10.bin", bad);
        RunWithBadSourceFirst("1,127.0.0.2,80," + m_id, p10, c.healthySecond);
        // The bad source's failure is reported even when the second source delivered.
        EXPECT_EQ(m_seams.Messages(), std::vector<std::string>{"Error|download failed"});
        EXPECT_TRUE(m_seams.Launched().empty());
        EXPECT_EQ(InstalledVersion(), c.healthySecond ? 11 : 10);
        EXPECT_EQ(ReadText(m_install / "Data/a.txt"), c.healthySecond ? content : "");
        EXPECT_EQ(ReadText(m_install / "patch/p10.bin"), c.partialKept ? bad : "");
        EXPECT_NE(
            ReadText(m_install / "KivoPatcher.log")
                .find("[download failed] name=p10.bin, host=127.0.0.2, reason=the package does not match "
                      "its planned size and CRC"),
            std::string::npos);
    }
}

TEST_F(PatchEndToEnd, RunsWithoutUsableSourcesFail)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> sources;
    };
    const Case cases[] = {
        {"protocol 0 only", {"--source=0,127.0.0.2,80,x,5", "--source=3,127.0.0.2,80,x,5"}},
        {"priorities 0 only", {"--source=1,127.0.0.2,80,x,0"}},
        {"no source at all", {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SetInstalledVersion(10);
        fs::path p10 = BuildPackage({"p10.bin", {}, InstallCommand(11)});
        std::vector<std::string> options = c.sources;
        options.push_back("--version=11");
        options.push_back("--forward=10," + p10.string() + ",0");
        WritePlan(options);
        m_seams.Reset();
        CKivoPatcherApp& app = MakeApp();
        ASSERT_EQ(app.PatchProcedure(), 1);
        ASSERT_EQ(app.m_forwardPlan.size(), 1u);
        app.PatchAndLaunch();
        EXPECT_EQ(m_seams.Messages(), std::vector<std::string>{"Error|download failed"});
        EXPECT_TRUE(m_seams.Launched().empty());
        EXPECT_EQ(InstalledVersion(), 10);
    }
}

// --- Installation -----------------------------------------------------------------------------------

TEST_F(PatchEndToEnd, NewPatcherStartsTheRestartProgramAndLeavesTheProxiesAlone)
{
    struct Case
    {
        const char* name;
        std::string brought;  // the file the package brings that the running patcher cannot take
        bool waitsInTrash;    // held back for the restart program (the one "startrestart" names)
    };
    const Case cases[] = {{"new patcher executable", "KivoPatcherU", true},
                          {"new patcher under the other platform's name", "kivopatcheru.EXE", false},
                          {"new interface resources", "res/skin.bmp", true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SetInstalledVersion(10);
        fs::remove_all(m_install / "patch");
        fs::path p10 =
            BuildPackage({"p10.bin", {{c.brought, "new"}, {"Data/x.txt", "x"}}, InstallCommand(11)});
        fs::path p11 = BuildPackage({"p11.bin", {{"Data/x.txt", "eleven"}}, InstallCommand(12)});
        Publish(p10, "http");
        Publish(p11, "http");
        WritePlan({"--version=12", HttpSource(5), "--forward=10," + p10.string() + ",0",
                   "--forward=11," + p11.string() + ",0"});
        m_seams.Reset();
        CKivoPatcherApp& app = MakeApp();
        ASSERT_EQ(app.PatchProcedure(), 1);
        const std::string proxiesBefore = ReadText(m_install / "Config/ipconfig.ini");
        app.PatchAndLaunch();
        EXPECT_TRUE(m_seams.Messages().empty());
        EXPECT_EQ(m_seams.Launched(), std::vector<std::string>{"restart"});
        EXPECT_EQ(ReadText(m_install / "Config/ipconfig.ini"), proxiesBefore);
        // The walk stopped after the package that brought the new patcher: 11 is left for the next start.
        EXPECT_EQ(InstalledVersion(), 11);
        EXPECT_FALSE(fs::exists(m_install / "patch/p11.bin"));
        // What the running patcher cannot take waits in the trash folder for the restart program.
        EXPECT_EQ(ReadText(m_install / (c.waitsInTrash ? "patch/trash" : "") / c.brought), "new");
        EXPECT_EQ(ReadText(m_install / "Data/x.txt"), "x");
    }
}

TEST_F(PatchEndToEnd, RevertPackageBringingANewPatcherEndsTheRunWithTheRestartProgram)
{
    SetInstalledVersion(13, "D");
    std::string gdx(".GDX", 4);
    for (std::uint32_t v : {1u, 20u, 1u, 0u, 12u, 13u, 0u, 0u}) // revert target 12 for key 13
        for (int i = 0; i < 4; ++i)
            gdx += static_cast<char>((v >> (8 * i)) & 0xFF);
    WriteText(m_install / "Config/VersionTable.GDX", gdx);
    fs::path r13 = BuildPackage({"r13.bin", {{"KivoPatcherU", "older patcher"}}, InstallCommand(12, "C")});
    fs::path p12 = BuildPackage({"p12.bin", {{"Data/a.txt", "twelve"}}, InstallCommand(13, "E")});
    Publish(r13, "http");
    Publish(p12, "http");
    WritePlan({"--version=13", "--versioncrc=E", HttpSource(5), "--forward=12," + p12.string() + ",C",
               "--revert=" + r13.string() + ",13,12,D,C"});
    m_seams.Reset();
    CKivoPatcherApp& app = MakeApp();
    ASSERT_EQ(app.PatchProcedure(), 1);
    ASSERT_EQ(Numbers(app.m_revertPlan), std::vector<int>{13});
    app.PatchAndLaunch();
    EXPECT_TRUE(m_seams.Messages().empty());
    EXPECT_EQ(m_seams.Launched(), std::vector<std::string>{"restart"});
    // The forward package waits for the restarted patcher.
    EXPECT_EQ(InstalledVersion(), 12);
    EXPECT_EQ(ReadText(m_install / "patch/trash/KivoPatcherU"), "older patcher");
}

TEST_F(PatchEndToEnd, GameStartGetsTheChosenServersProxies)
{
    SetInstalledVersion(10);
    fs::path p10 = BuildPackage({"p10.bin", {}, InstallCommand(11)});
    Publish(p10, "http");
    WritePlan({"--version=11", HttpSource(5), "--forward=10," + p10.string() + ",0"});
    CKivoPatcherApp& app = MakeApp();
    ASSERT_EQ(app.PatchProcedure(), 1);
    app.PatchAndLaunch();
    EXPECT_EQ(m_seams.Launched(), std::vector<std::string>{"game"});
    const String ini = L"Config/ipconfig.ini";
    EXPECT_EQ(Vollum::ToUtf8(Vollum::Platform::GetProfileString(L"Client", L"ProxyIP1", L"", 100, ini)),
              "10.1.2.3");
    EXPECT_EQ(Vollum::Platform::GetProfileInt(L"Client", L"ProxyPort1", 0, ini), 7000);
    EXPECT_EQ(Vollum::ToUtf8(Vollum::Platform::GetProfileString(L"Client", L"ProxyIP2", L"", 100, ini)),
              "10.1.2.4");
    EXPECT_EQ(Vollum::Platform::GetProfileInt(L"Client", L"ProxyPort2", 0, ini), 9000);
}

TEST_F(PatchEndToEnd, FailedInstallationsEndWithTheDownloadMessage)
{
    struct Case
    {
        const char* name;
        std::string command; // empty: no _instcmd.txt in the package
        bool blockTarget;    // a non-empty folder stands where the package's file must go
        int packageExit;     // not 0: the package unpacks everything, then ends with this code
        const char* logged;  // expected in the log ("" nothing in particular)
        bool fileMoved;      // the package's Data/y.txt reached the installation
    };
    const Case cases[] = {
        {"install command does not advance the version", InstallCommand(10), false, 0, "", true},
        {"missing _instcmd.txt", "", false, 0,
         "CKivoPatcherApp::DecompressPatchFile Error (3) [_instcmd.txt not found, probably disk full] "
         "File=p10.bin, version=10",
         false},
        {"file cannot be moved", InstallCommand(11), true, 0,
         "CKivoPatcherApp::DecompressPatchFile Error (2) [recursive move failed] File=p10.bin, version=10",
         false},
        {"install program missing", "NoSuchProgram 11\r\n", false, 0, "[install command failed]", true},
        {"garbage bytes as install command", "\xff\xfe\x01 \x80\x80 junk", false, 0,
         "[install command failed]", true},
        {"blank install command", " \r\n", false, 0, "", true},
        {"package ends with a non-zero exit code", InstallCommand(11), false, 5,
         "CKivoPatcherApp::DecompressPatchFile Error (6) [package failed] Cmd=", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SetInstalledVersion(10);
        fs::remove_all(m_install / "Data");
        if (c.blockTarget)
            WriteText(m_install / "Data/y.txt/inside", "blocks the move");
        const fs::path p10 = c.packageExit != 0 ? FailingPackage("p10.bin", c.command, c.packageExit)
                                                : BuildPackage({"p10.bin", {{"Data/y.txt", "y"}}, c.command});
        Publish(p10, "http");
        WritePlan({"--version=11", HttpSource(5), "--forward=10," + p10.string() + ",0"});
        m_seams.Reset();
        CKivoPatcherApp& app = MakeApp();
        ASSERT_EQ(app.PatchProcedure(), 1);
        app.PatchAndLaunch();
        EXPECT_EQ(m_seams.Messages(), std::vector<std::string>{"Error|download failed"});
        EXPECT_TRUE(m_seams.Launched().empty());
        EXPECT_EQ(InstalledVersion(), 10);
        EXPECT_TRUE(fs::exists(m_install / "patch/p10.bin")); // kept until a command advances the version
        EXPECT_NE(ReadText(m_install / "KivoPatcher.log").find(c.logged), std::string::npos);
        const fs::path moved = m_install / "Data/y.txt";
        EXPECT_EQ(fs::is_regular_file(moved) && ReadText(moved) == "y", c.fileMoved);
        // Nothing a package that failed before its move unpacked waits in the trash folder for the next
        // start (which would move it into the installation).
        EXPECT_FALSE(fs::exists(m_install / "patch/trash/Data/y.txt") && !c.blockTarget);
        fs::remove_all(m_install / "patch/trash");
    }
}

TEST_F(PatchEndToEnd, HostilePackageNameIsRefusedAndNothingIsWrittenOutsideThePatchFolder)
{
    SetInstalledVersion(10);
    fs::path p10 = BuildPackage({"p10.bin", {}, InstallCommand(11)});
    Publish(p10, "http");
    WritePlan({"--version=11", HttpSource(5)});
    // The server names the package with a path that climbs out of the patch folder (and out of the
    // test's folder on the server, where a file of that name waits).
    const std::string evil = m_id + "-evil.bin";
    std::ofstream(ServerRoot() / "http" / m_id / "summary.txt", std::ios::app)
        << "patch00000010=../" << evil << "\n";
    std::ofstream(ServerRoot() / "http" / m_id / "filelist.txt", std::ios::app)
        << "[../" << evil << "]\ncrc=0\nsize=" << fs::file_size(p10) << "\n";
    fs::copy_file(p10, ServerRoot() / "http" / evil);
    CKivoPatcherApp& app = MakeApp();
    ASSERT_EQ(app.PatchProcedure(), 1);
    ASSERT_EQ(app.m_forwardPlan.size(), 1u);
    app.PatchAndLaunch();
    fs::remove(ServerRoot() / "http" / evil);
    EXPECT_EQ(m_seams.Messages(), std::vector<std::string>{"Error|download failed"});
    EXPECT_FALSE(fs::exists(m_install / evil));
    EXPECT_EQ(InstalledVersion(), 10);
    EXPECT_NE(ReadText(m_install / "KivoPatcher.log").find("[package name refused] name=../" + evil),
              std::string::npos);
}

TEST_F(PatchEndToEnd, LinksInAPackageStayLinks)
{
    SetInstalledVersion(10);
    fs::path content = m_build / "linked";
    WriteText(content / "Data/real.txt", "real");
    fs::create_symlink("real.txt", content / "Data/link");
    fs::create_symlink("/etc/hostname", content / "Data/outside");
    fs::path p10 = m_build / "p10.bin";
    RunTool({L"package", L"--from", Vollum::FromUtf8(content.string()), L"--out",
             Vollum::FromUtf8(p10.string()), L"--cmd", Vollum::FromUtf8(InstallCommand(11))});
    Publish(p10, "http");
    WritePlan({"--version=11", HttpSource(5), "--forward=10," + p10.string() + ",0"});
    CKivoPatcherApp& app = MakeApp();
    ASSERT_EQ(app.PatchProcedure(), 1);
    app.PatchAndLaunch();
    EXPECT_TRUE(m_seams.Messages().empty());
    EXPECT_EQ(InstalledVersion(), 11);
    ASSERT_TRUE(fs::is_symlink(m_install / "Data/link"));
    EXPECT_EQ(fs::read_symlink(m_install / "Data/link"), "real.txt");
    ASSERT_TRUE(fs::is_symlink(m_install / "Data/outside"));
    EXPECT_EQ(fs::read_symlink(m_install / "Data/outside"), "/etc/hostname");
}

// A delta package installs on the version it was made against. On an installation whose file is
// another version it fails as any package does (exit code 12 in the log), and nothing changes.
TEST_F(PatchEndToEnd, DeltaPackageInstallsOnItsBaseOnly)
{
    const fs::path oldContent = m_build / "v10";
    const fs::path newContent = m_build / "v11";
    std::string world;
    for (int i = 0; i < 20000; ++i)
        world += "zone " + std::to_string(i) + "\n";
    WriteText(oldContent / "Data/world.dat", world);
    WriteText(oldContent / "Data/gone.txt", "removed by version 11");
    WriteText(newContent / "Data/world.dat", world + "zone of version 11\n");
    const fs::path p10 = m_build / "p10.bin";
    RunTool({L"package", L"--from", Vollum::FromUtf8(newContent.string()), L"--base",
             Vollum::FromUtf8(oldContent.string()), L"--out", Vollum::FromUtf8(p10.string()), L"--cmd",
             Vollum::FromUtf8(InstallCommand(11))});
    Publish(p10, "http");
    WritePlan({"--version=11", HttpSource(5), "--forward=10," + p10.string() + ",0"});
    for (const bool rightBase : {false, true})
    {
        SCOPED_TRACE(rightBase ? "right base" : "wrong base");
        SetInstalledVersion(10);
        fs::remove_all(m_install / "Data");
        fs::copy(oldContent, m_install, fs::copy_options::recursive);
        if (!rightBase)
            WriteText(m_install / "Data/world.dat", "edited by the player");
        m_seams.Reset();
        CKivoPatcherApp& app = MakeApp();
        ASSERT_EQ(app.PatchProcedure(), 1);
        app.PatchAndLaunch();
        if (rightBase)
        {
            EXPECT_TRUE(m_seams.Messages().empty());
            EXPECT_EQ(InstalledVersion(), 11);
            EXPECT_EQ(ReadText(m_install / "Data/world.dat"), world + "zone of version 11\n");
            EXPECT_FALSE(fs::exists(m_install / "Data/gone.txt"));
            continue;
        }
        EXPECT_EQ(m_seams.Messages(), std::vector<std::string>{"Error|download failed"});
        EXPECT_EQ(InstalledVersion(), 10);
        EXPECT_EQ(ReadText(m_install / "Data/world.dat"), "edited by the player");
        EXPECT_TRUE(fs::exists(m_install / "Data/gone.txt"));
        EXPECT_NE(ReadText(m_install / "KivoPatcher.log").find("[package failed] Cmd="), std::string::npos);
        EXPECT_NE(ReadText(m_install / "KivoPatcher.log").find("exit=12"), std::string::npos);
        EXPECT_NE(ReadText(m_install / "KivoUnpack.log").find("wrong base: Data/world.dat"), std::string::npos);
    }
}

TEST_F(PatchEndToEnd, DebugModeUsesThePlanFilesOnDisk)
{
    SetInstalledVersion(10);
    WriteText(m_install / "Config/patchcfg.ini", "[APP]\nstartgame=game\ndebug_ui=1\n");
    // Nothing is published: the plan comes from the patch folder as it stands.
    WriteText(m_install / "patch/summary.txt", "[PROTOCOL]\ncount=0\n[FILESUMMARY]\nversion=12\n"
                                               "patch00000010=a.bin\npatch00000011=b.bin\n");
    WriteText(m_install / "patch/filelist.txt", "[a.bin]\nsize=5\n[b.bin]\nsize=6\n");
    CKivoPatcherApp& app = MakeApp();
    ASSERT_EQ(app.PatchProcedure(), 1);
    EXPECT_EQ(app.m_planLocationAttempts.load(), 0u);
    EXPECT_EQ(Numbers(app.m_forwardPlan), (std::vector<int>{10, 11}));
    EXPECT_EQ(app.m_serverVersion.load(), 12u);
    // Without sources the run fails with the message instead of crashing.
    app.PatchAndLaunch();
    EXPECT_EQ(m_seams.Messages(), std::vector<std::string>{"Error|download failed"});
}

TEST_F(PatchEndToEnd, LongInstallationPathWorks)
{
    // A path far beyond 260 characters: the package's command lines are not limited.
    fs::path deep = m_install;
    for (int i = 0; i < 12; ++i)
        deep /= std::string(30, static_cast<char>('a' + i));
    fs::create_directories(deep / "Config");
    fs::copy(m_install / "Config", deep / "Config", fs::copy_options::recursive);
    fs::copy_file(m_install / "KivoInstallCmd", deep / "KivoInstallCmd");
    fs::create_directories(deep / "res");
    fs::copy_file(m_install / "res/localization.csv", deep / "res/localization.csv");
    fs::current_path(deep);
    m_install = deep;
    SetInstalledVersion(10);
    fs::path p10 = BuildPackage({"p10.bin", {{"Data/deep.txt", "deep"}}, InstallCommand(11)});
    Publish(p10, "http");
    WritePlan({"--version=11", HttpSource(5), "--forward=10," + p10.string() + ",0"});
    CKivoPatcherApp& app = MakeApp();
    ASSERT_GT(app.InstallFolder().size(), 300u);
    ASSERT_EQ(app.PatchProcedure(), 1);
    app.PatchAndLaunch();
    EXPECT_TRUE(m_seams.Messages().empty());
    EXPECT_EQ(ReadText(deep / "Data/deep.txt"), "deep");
    EXPECT_EQ(InstalledVersion(), 11);
}

} // namespace
