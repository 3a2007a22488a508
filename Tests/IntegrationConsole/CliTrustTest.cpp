// KivoPatcherCLI with signed plans: the demo's plan is signed with the key whose public half the sample
// installation carries in tools/plan-signing.pub. Named in [Trust] PublicKey=, the plan and its
// packages are checked and installed; a foreign key ends the run with exit code 11 and the
// MSG_PATCH_NOT_TRUSTED text, with nothing installed or started.
#include "ConsoleFixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace
{
using namespace ConsoleTest;

using CliTrust = Cli;

TEST_F(CliTrust, SignedDemoPlanPatchesAndStartsTheGame)
{
    ASSERT_EQ(DemoKey().size(), 44u);
    TrustKey(DemoKey());
    ASSERT_EQ(Run("--server Orion"), 0) << m_out << m_err;
    EXPECT_NE(AwaitText(m_install / "game/started.txt", "proxyPort1").find("Kivo Online started"),
              std::string::npos);
    EXPECT_NE(ReadFile(m_install / "Config/patch.ini").find("patcherversion=4"), std::string::npos);
    EXPECT_NE(ReadFile(m_install / "Config/patchsav.ini").find("LastPlanSigned="), std::string::npos);
    EXPECT_EQ(ReadFile(m_install / "KivoPatcher.log").find("[packages are not signed]"), std::string::npos);
}

TEST_F(CliTrust, ForeignKeyEndsWithExitCodeElevenAndNothingInstalled)
{
    ASSERT_EQ(RunCommand(Quote(std::string(KIVO_BIN_DIR) + "/KivoPublish") + " keygen --out other-key"), 0);
    std::string foreign = ReadFile(m_install / "other-key/plan-signing.pub");
    foreign.pop_back();
    TrustKey(foreign);
    EXPECT_EQ(Run("--server Orion"), 11) << m_out << m_err;
    EXPECT_NE(m_err.find("Error: The update could not be verified"), std::string::npos) << m_err;
    EXPECT_FALSE(fs::exists(m_install / "game/started.txt"));
    EXPECT_NE(ReadFile(m_install / "Config/patch.ini").find("patcherversion=1"), std::string::npos);
    EXPECT_NE(ReadFile(m_install / "KivoPatcher.log").find("verdict=bad signature"), std::string::npos);
}

TEST_F(CliTrust, WithoutAKeyTheLogSaysOncePackagesAreNotSigned)
{
    ASSERT_EQ(Run("--server Orion"), 0) << m_out << m_err;
    const std::string log = ReadFile(m_install / "KivoPatcher.log");
    const std::size_t first = log.find("[packages are not signed]");
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find("[packages are not signed]", first + 1), std::string::npos) << log;
}

TEST_F(CliTrust, HelpListsTheExitCode)
{
    EXPECT_EQ(Run("--help"), 0);
    EXPECT_NE(m_out.find("   11  the update information is not signed by a trusted key"), std::string::npos)
        << m_out;
}

} // namespace
