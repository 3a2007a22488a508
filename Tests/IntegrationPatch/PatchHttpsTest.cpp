// A patch run over HTTPS (location kind 3) through the loopback HTTPS nginx: plan files and packages
// fetched from https locations verified with the test CA named in [Trust] CAFile=, with a signed plan;
// a server whose certificate names another host, or a CA that is not named, is a failed download.
#include "PatchFixture.h"
#include "Support/LoopbackServers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace
{
using namespace PatchTest;

class PatchHttps : public PatchEndToEnd
{
protected:
    void SetUp() override
    {
        PatchEndToEnd::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_HTTPS_SERVER(m_build);
        SetInstalledVersion(10);
        m_package = BuildPackage({"p10.bin", {{"Data/a.txt", "eleven"}}, InstallCommand(11)});
        Publish(m_package, "http"); // also the HTTPS server's root
    }
    void TearDown() override
    {
        PatchEndToEnd::TearDown();
        SetTransferCaFile(String());
    }

    // [Trust] with the test CA (and a signing key when asked), before the application is made.
    void TrustSection(bool withCa, const std::string& key)
    {
        std::string section = "[Trust]\n";
        if (withCa)
            section += "CAFile=" + Loopback::TestCaFile().string() + "\n";
        if (!key.empty())
            section += "PublicKey=" + key + "\n";
        WriteText(m_install / "Config/patchcfg.ini", ReadText(m_install / "Config/patchcfg.ini") + section);
    }

    // The application with one server whose only plan location is https://<host>/<test folder>/.
    CKivoPatcherApp& MakeHttpsApp(const std::string& host)
    {
        CKivoPatcherApp& app = MakeApp();
        WriteText(m_install / "patch/srvlist-https.txt",
                  "[Alpha]\nname=Alpha\nzone=1\nstatus=1\nproxy_count=1\nproxy_1=10.1.2.3:7000\ndl_count=1\n"
                  "dl_1=https://" +
                      host + "/" + m_id + "/summary.txt\nrank=1\n[FINISH]\nFINISH=1\n");
        auto servers = std::make_shared<CConfigureServerList>(nullptr, L"patch/srvlist-https.txt");
        EXPECT_EQ(servers->LoadConfigure(), 1);
        app.m_configureServerList = servers;
        return app;
    }

    fs::path m_package;
};

TEST_F(PatchHttps, SignedPlanAndPackageOverHttpsThroughTheTestCa)
{
    RunTool({L"keygen", L"--out", Vollum::FromUtf8((m_build / "keys").string())});
    std::string key = ReadText(m_build / "keys/plan-signing.pub");
    key.pop_back();
    TrustSection(true, key);
    WritePlan({"--version=11", "--source=3,127.0.0.6,443," + m_id + ",5",
               "--forward=10," + m_package.string() + ",0",
               "--sign=" + (m_build / "keys/plan-signing.key").string()});
    CKivoPatcherApp& app = MakeHttpsApp("127.0.0.6");
    ASSERT_EQ(app.PatchProcedure(), 1) << (m_seams.Messages().empty() ? "" : m_seams.Messages()[0]);
    EXPECT_EQ(app.m_summaryLocations[0].type, kLocationHttps);
    EXPECT_EQ(app.m_summaryLocations[0].port, 443);
    ASSERT_EQ(app.m_patchSources.size(), 1u);
    EXPECT_EQ(app.m_patchSources[0].protocol, kLocationHttps);
    app.PatchAndLaunch();
    EXPECT_TRUE(m_seams.Messages().empty()) << m_seams.Messages()[0];
    EXPECT_EQ(m_seams.Launched(), std::vector<std::string>{"game"});
    EXPECT_EQ(InstalledVersion(), 11);
    EXPECT_EQ(ReadText(m_install / "Data/a.txt"), "eleven");
    for (const char* file : {"summary.txt", "plan.sig", "p10.bin"})
        EXPECT_TRUE(Loopback::LogHasLine(Loopback::AccessLog(),
                                         {"127.0.0.6 ", "GET /" + m_id + "/" + file, "\" 200 "}))
            << file;
    // Nothing went over plain HTTP (but the fixture's probe of the servers).
    for (const std::string& line : AccessLines())
    {
        if (line.find("/probe.txt ") == std::string::npos)
        {
            EXPECT_EQ(line.rfind("127.0.0.2 ", 0), std::string::npos) << line;
        }
    }
}

TEST_F(PatchHttps, CertificateForAnotherHostFailsThePlanDownload)
{
    TrustSection(true, "");
    WritePlan({"--version=11", HttpSource(5), "--forward=10," + m_package.string() + ",0"});
    CKivoPatcherApp& app = MakeHttpsApp("127.0.0.7");
    EXPECT_EQ(app.PatchProcedure(), 0);
    EXPECT_EQ(m_seams.Messages(), std::vector<std::string>{"Error|plan failed"});
    EXPECT_FALSE(fs::exists(m_install / "patch/summary.txt") &&
                 fs::file_size(m_install / "patch/summary.txt") > 0);
    EXPECT_NE(ReadText(m_install / "KivoPatcher.log").find("[plan file download failed] host=127.0.0.7"),
              std::string::npos);
}

TEST_F(PatchHttps, TestCaNotNamedFailsThePlanDownload)
{
    WritePlan({"--version=11", HttpSource(5), "--forward=10," + m_package.string() + ",0"});
    CKivoPatcherApp& app = MakeHttpsApp("127.0.0.6");
    EXPECT_EQ(app.PatchProcedure(), 0);
    EXPECT_EQ(m_seams.Messages(), std::vector<std::string>{"Error|plan failed"});
}

} // namespace
