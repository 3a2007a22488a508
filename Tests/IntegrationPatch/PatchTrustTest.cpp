// Signed patch plans end to end through the loopback servers: an installation with [Trust] PublicKey=
// installs a plan signed by one of its keys, and refuses every tampered, unsigned, foreign, expired or
// rolled-back one — with MSG_PATCH_NOT_TRUSTED, nothing downloaded, installed or started. Without a key
// the patcher behaves as before and says once per run that packages are not signed.
#include "PatchFixture.h"
#include "Vollum/Math/CRC.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace
{
using namespace PatchTest;

std::int64_t Now()
{
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

int Count(const std::string& text, const std::string& what)
{
    int count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

const char kNotTrusted[] = "Error|The update could not be verified";

std::uint32_t Crc(const std::string& bytes)
{
    return Vollum::Math::UpdateCRC(0, bytes.data(), bytes.size());
}

// Sets the last four bytes of `bytes` so that its CRC-32 becomes `target`. The CRC is affine in those
// bits, so the 32 columns of their effect are solved over GF(2).
void ForceCrc(std::string& bytes, std::uint32_t target)
{
    const std::size_t at = bytes.size() - 4;
    auto setTail = [&](std::uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
    };
    setTail(0);
    const std::uint32_t base = Crc(bytes);
    std::uint32_t pivotColumn[32] = {};
    std::uint32_t pivotMask[32] = {};
    bool used[32] = {};
    for (int bit = 0; bit < 32; ++bit)
    {
        setTail(1u << bit);
        std::uint32_t column = Crc(bytes) ^ base;
        std::uint32_t mask = 1u << bit;
        for (int top = 31; top >= 0 && column != 0; --top)
        {
            if ((column >> top & 1u) == 0)
                continue;
            if (!used[top])
            {
                used[top] = true;
                pivotColumn[top] = column;
                pivotMask[top] = mask;
                break;
            }
            column ^= pivotColumn[top];
            mask ^= pivotMask[top];
        }
    }
    std::uint32_t wanted = target ^ base;
    std::uint32_t tail = 0;
    for (int top = 31; top >= 0; --top)
    {
        if ((wanted >> top & 1u) == 0)
            continue;
        ASSERT_TRUE(used[top]);
        wanted ^= pivotColumn[top];
        tail ^= pivotMask[top];
    }
    setTail(tail);
}

class PatchTrust : public PatchEndToEnd
{
protected:
    void SetUp() override
    {
        PatchEndToEnd::SetUp();
        if (HasFatalFailure())
            return;
        m_keyA = Keygen("a");
        m_keyB = Keygen("b");
        SetInstalledVersion(10);
        m_package = BuildPackage({"p10.bin", {{"Data/a.txt", "eleven"}}, InstallCommand(11)});
        Publish(m_package, "http");
    }

    // A key pair made by KivoPublish keygen below the build folder; answers the public key line.
    std::string Keygen(const std::string& name)
    {
        RunTool({L"keygen", L"--out", Vollum::FromUtf8((m_build / ("keys-" + name)).string())});
        std::string line = ReadText(m_build / ("keys-" + name) / "plan-signing.pub");
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
        return line;
    }
    std::string KeyFile(const std::string& name) const
    {
        return (m_build / ("keys-" + name) / "plan-signing.key").string();
    }

    // [Trust] of Config/patchcfg.ini (before the application is made: it reads it at construction).
    void TrustKeys(const std::string& keys)
    {
        WriteText(m_install / "Config/patchcfg.ini",
                  ReadText(m_install / "Config/patchcfg.ini") + "[Trust]\nPublicKey=" + keys + "\n");
    }

    // The plan 10 -> 11 from the HTTP server, signed with key `name` (at `signedAt`, 0: now).
    void SignedPlan(const std::string& name, std::int64_t signedAt = 0, int expiresDays = 0)
    {
        std::vector<std::string> options = {"--version=11", HttpSource(5),
                                            "--forward=10," + m_package.string() + ",0",
                                            "--sign=" + KeyFile(name)};
        if (signedAt != 0)
            options.push_back("--signed-at=" + std::to_string(signedAt));
        if (expiresDays != 0)
            options.push_back("--expires=" + std::to_string(expiresDays));
        WritePlan(options);
    }

    fs::path Served(const std::string& file) const { return ServerRoot() / "http" / m_id / file; }

    void ExpectInstalled(CKivoPatcherApp& app)
    {
        ASSERT_EQ(app.PatchProcedure(), 1) << (m_seams.Messages().empty() ? "" : m_seams.Messages()[0]);
        EXPECT_FALSE(app.m_planNotTrusted.load());
        app.PatchAndLaunch();
        EXPECT_TRUE(m_seams.Messages().empty()) << m_seams.Messages()[0];
        EXPECT_EQ(m_seams.Launched(), std::vector<std::string>{"game"});
        EXPECT_EQ(InstalledVersion(), 11);
        EXPECT_EQ(ReadText(m_install / "Data/a.txt"), "eleven");
    }

    // The plan is refused: the message (also when the player presses start anyway), nothing fetched
    // beyond the plan files, nothing installed, nothing started.
    void ExpectRefused(CKivoPatcherApp& app, const std::string& verdict)
    {
        EXPECT_EQ(app.PatchProcedure(), 0);
        EXPECT_TRUE(app.m_planNotTrusted.load());
        EXPECT_TRUE(app.m_forwardPlan.empty());
        app.PatchAndLaunch();
        ASSERT_EQ(m_seams.Messages().size(), 2u);
        for (const std::string& message : m_seams.Messages())
            EXPECT_EQ(message.rfind(kNotTrusted, 0), 0u) << message;
        EXPECT_TRUE(m_seams.Launched().empty());
        EXPECT_EQ(InstalledVersion(), 10);
        EXPECT_FALSE(fs::exists(m_install / "Data/a.txt"));
        EXPECT_FALSE(fs::exists(m_install / "patch/p10.bin"));
        EXPECT_FALSE(fs::exists(m_install / "patch/summary.txt"));
        for (const std::string& line : AccessLines())
            EXPECT_EQ(line.find("p10.bin"), std::string::npos) << line;
        const std::string log = ReadText(m_install / "KivoPatcher.log");
        EXPECT_NE(log.find("[plan not trusted] host=127.0.0.2, verdict=" + verdict), std::string::npos)
            << log;
    }

    std::string m_keyA;
    std::string m_keyB;
    fs::path m_package;
};

TEST_F(PatchTrust, ValidSignedPlanInstallsAndIsRemembered)
{
    TrustKeys(m_keyA);
    const std::int64_t signedAt = Now() - 60;
    SignedPlan("a", signedAt, 30);
    ExpectInstalled(MakeApp());
    EXPECT_EQ(Vollum::ToUtf8(Vollum::Platform::GetProfileString(L"Trust", L"LastPlanSigned", L"", 32,
                                                                L"Config/patchsav.ini")),
              std::to_string(signedAt));
    const std::string log = ReadText(m_install / "KivoPatcher.log");
    EXPECT_NE(log.find("[plan trusted] host=127.0.0.2"), std::string::npos);
    EXPECT_EQ(log.find("[packages are not signed]"), std::string::npos);
}

TEST_F(PatchTrust, KeyListedSecondOfTwoVerifies)
{
    TrustKeys(m_keyB + ", " + m_keyA);
    SignedPlan("a");
    ExpectInstalled(MakeApp());
    EXPECT_NE(ReadText(m_install / "KivoPatcher.log").find("with key 2"), std::string::npos);
}

// Each refusal of the table, with the verdict the log names.
struct RefusalCase
{
    const char* name;
    const char* verdict;
    std::function<void(PatchTrust&)> prepare; // publishes the plan and spoils it
};

class PatchTrustRefusal : public PatchTrust, public ::testing::WithParamInterface<RefusalCase>
{
public:
    // Publicly reachable steps for the table's functions.
    void Sign(const std::string& name, std::int64_t at = 0, int days = 0) { SignedPlan(name, at, days); }
    void Append(const std::string& file, const std::string& text)
    {
        WriteText(Served(file), ReadText(Served(file)) + text);
    }
    void Remove(const std::string& file) { fs::remove(Served(file)); }
};

TEST_P(PatchTrustRefusal, InstallsNothingAndStartsNothing)
{
    TrustKeys(m_keyA);
    GetParam().prepare(*this);
    ExpectRefused(MakeApp(), GetParam().verdict);
}

const RefusalCase kRefusals[] = {
    {"SummaryChangedAfterSigning", "digest mismatch",
     [](PatchTrust& t)
     {
         auto& s = static_cast<PatchTrustRefusal&>(t);
         s.Sign("a");
         s.Append("summary.txt", "; changed\n");
     }},
    {"FileListChangedAfterSigning", "digest mismatch",
     [](PatchTrust& t)
     {
         auto& s = static_cast<PatchTrustRefusal&>(t);
         s.Sign("a");
         s.Append("filelist.txt", "[other.bin]\nsize=1\n");
     }},
    {"RevertListChangedAfterSigning", "digest mismatch",
     [](PatchTrust& t)
     {
         auto& s = static_cast<PatchTrustRefusal&>(t);
         s.Sign("a");
         s.Append("revertlst.txt", "[evil.bin]\nfrom=10\nto=9\n");
     }},
    {"SignedByAnotherKey", "bad signature",
     [](PatchTrust& t) { static_cast<PatchTrustRefusal&>(t).Sign("b"); }},
    {"NoPlanSig", "malformed",
     [](PatchTrust& t)
     {
         auto& s = static_cast<PatchTrustRefusal&>(t);
         s.Sign("a");
         s.Remove("plan.sig");
     }},
    {"Expired", "expired",
     [](PatchTrust& t) { static_cast<PatchTrustRefusal&>(t).Sign("a", Now() - 3 * 86400, 1); }},
};

INSTANTIATE_TEST_SUITE_P(Table, PatchTrustRefusal, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

TEST_F(PatchTrust, OlderPlanAfterANewerOneIsRefused)
{
    TrustKeys(m_keyA);
    SignedPlan("a", Now() - 100);
    ExpectInstalled(MakeApp());

    // Back at 10, the server now serves a plan signed before the accepted one.
    SetInstalledVersion(10);
    fs::remove(m_install / "Data/a.txt");
    m_seams.Reset();
    SignedPlan("a", Now() - 200);
    const std::size_t packageRequests = AccessLines().size();
    CKivoPatcherApp& app = MakeApp();
    EXPECT_EQ(app.PatchProcedure(), 0);
    app.PatchAndLaunch();
    ASSERT_EQ(m_seams.Messages().size(), 2u);
    EXPECT_EQ(m_seams.Messages()[0].rfind(kNotTrusted, 0), 0u);
    EXPECT_TRUE(m_seams.Launched().empty());
    EXPECT_EQ(InstalledVersion(), 10);
    EXPECT_FALSE(fs::exists(m_install / "Data/a.txt"));
    std::size_t packageLines = 0;
    for (const std::string& line : AccessLines())
        packageLines += line.find("p10.bin") != std::string::npos ? 1 : 0;
    EXPECT_LE(AccessLines().size() - packageRequests, 4u); // the four plan files, no package
    EXPECT_EQ(packageLines, 1u);                           // the first run's download only
    EXPECT_NE(ReadText(m_install / "KivoPatcher.log").find("verdict=rollback"), std::string::npos);
}

// A package changed on the server while keeping its size and CRC-32 (four bytes forge the CRC): the
// signed SHA-256 refuses it as a failed download of that source; it is deleted and never run.
TEST_F(PatchTrust, PackageWithForgedCrcIsRefusedAndDeleted)
{
    for (const bool healthySecond : {false, true})
    {
        SCOPED_TRACE(healthySecond ? "with a healthy second source" : "alone");
        SetInstalledVersion(10);
        fs::remove_all(m_install / "patch");
        fs::remove_all(m_install / "Data");
        fs::create_directories(m_install / "patch/trash");
        m_seams.Reset();
        const std::string good = ReadText(m_package);
        std::string forged = good;
        const std::string evil = "#!/bin/sh\necho evil > evil.txt\nexit 0\n";
        forged.replace(0, evil.size(), evil);
        ForceCrc(forged, Crc(good));
        ASSERT_EQ(forged.size(), good.size());
        ASSERT_EQ(Crc(forged), Crc(good));
        ASSERT_NE(forged, good);
        WriteText(Served("p10.bin"), forged);
        Publish(m_package, "http2");
        std::vector<std::string> options = {"--version=11", HttpSource(1000000),
                                            "--forward=10," + m_package.string() + ",0",
                                            "--sign=" + KeyFile("a")};
        if (healthySecond)
            options.push_back(HttpSource(1, "127.0.0.4"));
        WritePlan(options);
        if (!healthySecond)
            TrustKeys(m_keyA);
        CKivoPatcherApp& app = MakeApp();
        ASSERT_EQ(app.PatchProcedure(), 1);
        app.PatchAndLaunch();
        // The failed source is reported (as any failed download), and nothing is started.
        EXPECT_EQ(m_seams.Messages(), std::vector<std::string>{"Error|download failed"});
        EXPECT_TRUE(m_seams.Launched().empty());
        EXPECT_FALSE(fs::exists(m_install / "evil.txt"));
        EXPECT_EQ(InstalledVersion(), healthySecond ? 11 : 10);
        EXPECT_EQ(ReadText(m_install / "Data/a.txt"), healthySecond ? "eleven" : "");
        EXPECT_FALSE(fs::exists(m_install / "patch/p10.bin"));
        EXPECT_NE(
            ReadText(m_install / "KivoPatcher.log")
                .find("[download failed] name=p10.bin, host=127.0.0.2, reason=the package does not match "
                      "its signed SHA-256"),
            std::string::npos);
    }
}

TEST_F(PatchTrust, LocalizedMessageIsUsedWhenPresent)
{
    TrustKeys(m_keyA);
    WriteText(m_install / "res/localization.csv",
              ReadText(m_install / "res/localization.csv") + "MSG_PATCH_NOT_TRUSTED,not trusted\r\n");
    SignedPlan("b");
    CKivoPatcherApp& app = MakeApp();
    EXPECT_EQ(app.PatchProcedure(), 0);
    EXPECT_EQ(m_seams.Messages(), std::vector<std::string>{"Error|not trusted"});
}

TEST_F(PatchTrust, WithoutAKeyTheSignedPlanInstallsAsBeforeWithOneWarning)
{
    SignedPlan("a");
    ExpectInstalled(MakeApp());
    const std::string log = ReadText(m_install / "KivoPatcher.log");
    EXPECT_EQ(Count(log, "[packages are not signed]"), 1) << log;
    // plan.sig is not even fetched.
    for (const std::string& line : AccessLines())
        EXPECT_EQ(line.find("plan.sig"), std::string::npos) << line;
}

TEST_F(PatchTrust, BlankOrBrokenKeyListNeverFallsBackToUnsigned)
{
    TrustKeys("not-a-key");
    SignedPlan("a");
    CKivoPatcherApp& app = MakeApp();
    EXPECT_EQ(app.PatchProcedure(), 0);
    EXPECT_TRUE(app.m_planNotTrusted.load());
    EXPECT_NE(ReadText(m_install / "KivoPatcher.log").find("[Trust PublicKey] 1 item(s)"), std::string::npos);
}

} // namespace

// In debug mode the plan files already in the patch folder stand in for the server's; a signed
// installation still checks them, so a plan changed there is refused like a served one.
TEST_F(PatchTrust, DebugModeChecksTheLocalPlanFiles)
{
    TrustKeys(m_keyA);
    ASSERT_TRUE(Vollum::Platform::WriteProfileString(L"APP", L"debug_ui", L"1", L"Config/patchcfg.ini"));
    SignedPlan("a");
    fs::create_directories(m_install / "patch");
    for (const char* file : {"summary.txt", "filelist.txt", "revertlst.txt", "plan.sig"})
        fs::copy_file(Served(file), m_install / "patch" / file, fs::copy_options::overwrite_existing);
    {
        CKivoPatcherApp& app = MakeApp();
        EXPECT_EQ(app.PatchProcedure(), 1);
        EXPECT_FALSE(app.m_planNotTrusted.load());
    }
    const std::string trusted = ReadText(m_install / "KivoPatcher.log");
    EXPECT_NE(trusted.find("[plan trusted] host=(local plan files)"), std::string::npos) << trusted;

    WriteText(m_install / "patch/filelist.txt", ReadText(m_install / "patch/filelist.txt") + "[x.bin]\nsize=1\n");
    m_seams.Reset();
    CKivoPatcherApp& app = MakeApp();
    EXPECT_EQ(app.PatchProcedure(), 0);
    EXPECT_TRUE(app.m_planNotTrusted.load());
    EXPECT_TRUE(app.m_forwardPlan.empty());
    const std::string log = ReadText(m_install / "KivoPatcher.log");
    EXPECT_NE(log.find("[plan not trusted] host=(local plan files), verdict=digest mismatch"), std::string::npos)
        << log;
}
