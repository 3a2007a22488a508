// KivoPublish keygen and plan --sign: the key files, the sha256 keys of the plan entries and a plan.sig
// that the patcher's check accepts with the written public key; plans without --sign stay as before.
#include "KivoPatcher/Trust/PlanSignature.h"
#include "Support/TempFolder.h"
#include "Vollum/Platform/Process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using KivoTest::ReadFile;
using KivoTest::WriteFile;

int Publish(const std::vector<std::string>& words)
{
    Vollum::Vector<Vollum::String> args;
    for (const std::string& word : words)
        args.push_back(Vollum::FromUtf8(word));
    int code = -1;
    const bool started = Vollum::Platform::StartProgram(
        Vollum::FromUtf8((fs::path(KIVO_BIN_DIR) / "KivoPublish").string()), args, true, &code);
    EXPECT_TRUE(started);
    return code;
}

class PublishSign : public ::testing::Test
{
protected:
    void SetUp() override
    {
        WriteFile(m_folder.Native("p1.pkg"), "package one");
        WriteFile(m_folder.Native("r1.pkg"), "revert one");
    }
    std::string Path(const char* name) const { return m_folder.Native(name).string(); }
    std::vector<std::string> Plan(const std::string& out) const
    {
        return {"plan",
                "--out",
                out,
                "--version",
                "2",
                "--source",
                "1,127.0.0.2,80,x,1",
                "--forward",
                "1," + Path("p1.pkg") + ",0",
                "--revert",
                Path("r1.pkg") + ",3,2,A,B"};
    }
    KivoTest::TempFolder m_folder{"publish-sign"};
};

TEST_F(PublishSign, KeygenWritesThePairOnceWithAPrivateMode)
{
    ASSERT_EQ(Publish({"keygen", "--out", Path("keys")}), 0);
    const fs::path key = m_folder.Native("keys/plan-signing.key");
    const std::string pub = ReadFile(m_folder.Native("keys/plan-signing.pub"));
    EXPECT_EQ(fs::status(key).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(ReadFile(key).rfind("-----BEGIN PRIVATE KEY-----", 0), 0u);
    ASSERT_EQ(pub.size(), 45u);
    EXPECT_EQ(pub.back(), '\n');
    Trust::Ed25519PublicKey parsed{};
    EXPECT_TRUE(Trust::ParsePublicKey(pub, parsed));
    // An existing key is never overwritten.
    EXPECT_EQ(Publish({"keygen", "--out", Path("keys")}), 1);
    EXPECT_EQ(ReadFile(m_folder.Native("keys/plan-signing.pub")), pub);
}

TEST_F(PublishSign, SignedPlanCarriesDigestsAndVerifies)
{
    ASSERT_EQ(Publish({"keygen", "--out", Path("keys")}), 0);
    auto args = Plan(Path("plan"));
    for (const char* word : {"--sign", "", "--expires", "7", "--signed-at", "1800000000"})
        args.emplace_back(word);
    args[args.size() - 5] = Path("keys/plan-signing.key");
    ASSERT_EQ(Publish(args), 0);

    const std::string summary = ReadFile(m_folder.Native("plan/summary.txt"));
    const std::string fileList = ReadFile(m_folder.Native("plan/filelist.txt"));
    const std::string revert = ReadFile(m_folder.Native("plan/revertlst.txt"));
    const std::string sig = ReadFile(m_folder.Native("plan/plan.sig"));
    EXPECT_NE(fileList.find("sha256=" + Trust::ToHex(Trust::Sha256("package one")) + "\n"),
              std::string::npos);
    EXPECT_NE(revert.find("sha256=" + Trust::ToHex(Trust::Sha256("revert one")) + "\n"), std::string::npos);

    Trust::Ed25519PublicKey key{};
    ASSERT_TRUE(Trust::ParsePublicKey(ReadFile(m_folder.Native("keys/plan-signing.pub")), key));
    const auto result = Trust::CheckPlan(sig, {key}, summary, fileList, revert, 1800000000 + 100, 0);
    EXPECT_EQ(result.verdict, Trust::PlanVerdict::Accepted) << result.reason;
    EXPECT_EQ(result.fields.signedAt, 1800000000);
    EXPECT_EQ(result.fields.expiresAt, 1800000000 + 7 * 86400);
    EXPECT_EQ(result.fields.version, 2u);
}

TEST_F(PublishSign, UnsignedPlanIsUnchanged)
{
    ASSERT_EQ(Publish(Plan(Path("plain"))), 0);
    EXPECT_FALSE(fs::exists(m_folder.Native("plain/plan.sig")));
    EXPECT_EQ(ReadFile(m_folder.Native("plain/filelist.txt")).find("sha256"), std::string::npos);
    EXPECT_EQ(ReadFile(m_folder.Native("plain/revertlst.txt")).find("sha256"), std::string::npos);
}

TEST_F(PublishSign, WrongArgumentsAndKeys)
{
    auto expiresAlone = Plan(Path("a"));
    expiresAlone.insert(expiresAlone.end(), {"--expires", "3"});
    EXPECT_EQ(Publish(expiresAlone), 2);
    WriteFile(m_folder.Native("bad.key"), "not a key");
    auto badKey = Plan(Path("b"));
    badKey.insert(badKey.end(), {"--sign", Path("bad.key")});
    EXPECT_EQ(Publish(badKey), 1);
    EXPECT_FALSE(fs::exists(m_folder.Native("b/plan.sig")));
    auto missingKey = Plan(Path("c"));
    missingKey.insert(missingKey.end(), {"--sign", Path("none.key")});
    EXPECT_EQ(Publish(missingKey), 1);
    auto zeroDays = Plan(Path("d"));
    zeroDays.insert(zeroDays.end(), {"--sign", Path("bad.key"), "--expires", "0"});
    EXPECT_EQ(Publish(zeroDays), 2);
}

} // namespace
