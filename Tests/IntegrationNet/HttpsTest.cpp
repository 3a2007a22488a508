// HTTPS transfers against the loopback HTTPS nginx: a download (and a resumed one) through the test CA
// named as the extra CA file; without it, or from a server whose certificate names another host, the
// transfer fails and nothing reaches the file. An https location never falls back to plain HTTP.
#include "KivoPatcher/Net/Download.h"
#include "Support/LoopbackServers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace
{
namespace fs = std::filesystem;
using Vollum::String;

class HttpsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_HTTPS_SERVER(m_local);
        m_folder = Loopback::UniqueName("kivo-https");
        m_content = Loopback::RandomBytes(300 * 1024 + 17, 11);
        Loopback::WriteFile(Loopback::Root() / "http" / m_folder / "big.bin", m_content);
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(Loopback::Root() / "http" / m_folder, ignored);
        SetTransferCaFile(String());
    }
    int Fetch(const wchar_t* host, const fs::path& local)
    {
        return DownloadByHttps(host, 443, Vollum::FromUtf8(m_folder), L"big.bin",
                               Vollum::FromUtf8(local.string()), nullptr, kSmallFileLimit);
    }

    KivoTest::TempFolder m_localFolder{"kivo-https-local"};
    const fs::path m_local = m_localFolder.Root();
    std::string m_folder;
    std::string m_content;
};

TEST_F(HttpsTest, DownloadsThroughTheTestCa)
{
    Loopback::CaFile ca(Loopback::TestCaFile());
    const fs::path local = m_local / "big.bin";
    ASSERT_EQ(Fetch(Loopback::kHttpsHost, local), 1) << Vollum::ToUtf8(LastDownloadError());
    EXPECT_EQ(Loopback::ReadFile(local), m_content);
    EXPECT_TRUE(Loopback::LogHasLine(Loopback::AccessLog(),
                                     {"127.0.0.6 ", "GET /" + m_folder + "/big.bin", "\" 200 "}));
}

TEST_F(HttpsTest, ResumesAPartialFile)
{
    Loopback::CaFile ca(Loopback::TestCaFile());
    const fs::path local = m_local / "big.bin";
    Loopback::WriteFile(local, m_content.substr(0, 1000));
    ASSERT_EQ(Fetch(Loopback::kHttpsHost, local), 1) << Vollum::ToUtf8(LastDownloadError());
    EXPECT_EQ(Loopback::ReadFile(local), m_content);
    EXPECT_TRUE(
        Loopback::LogHasLine(Loopback::AccessLog(), {"127.0.0.6 ", m_folder, "\" 206 ", "bytes=1000-"}));
}

TEST_F(HttpsTest, TheSystemStoreAloneDoesNotTrustTheTestCa)
{
    const fs::path local = m_local / "big.bin";
    EXPECT_EQ(Fetch(Loopback::kHttpsHost, local), 0);
    EXPECT_NE(Vollum::ToUtf8(LastDownloadError()).find("certificate"), std::string::npos)
        << Vollum::ToUtf8(LastDownloadError());
    EXPECT_EQ(Loopback::ReadFile(local), "");
}

TEST_F(HttpsTest, CertificateForAnotherHostIsRefused)
{
    Loopback::CaFile ca(Loopback::TestCaFile());
    const fs::path local = m_local / "big.bin";
    EXPECT_EQ(Fetch(Loopback::kHttpsWrongHost, local), 0);
    const std::string error = Vollum::ToUtf8(LastDownloadError());
    EXPECT_TRUE(error.find("certificate") != std::string::npos ||
                error.find("host name") != std::string::npos)
        << error;
    EXPECT_EQ(Loopback::ReadFile(local), "");
}

TEST_F(HttpsTest, UnreadableCaFileFailsTheTransfer)
{
    Loopback::CaFile ca(m_local / "no-such-ca.pem");
    const fs::path local = m_local / "big.bin";
    EXPECT_EQ(Fetch(Loopback::kHttpsHost, local), 0);
    EXPECT_EQ(Loopback::ReadFile(local), "");
}

TEST_F(HttpsTest, NeverFallsBackToPlainHttp)
{
    // 127.0.0.2 serves the same file over HTTP on port 80 only: the https URL must fail, not fetch it
    // from there.
    Loopback::CaFile ca(Loopback::TestCaFile());
    const fs::path local = m_local / "big.bin";
    EXPECT_EQ(Fetch(Loopback::kHttpHost, local), 0);
    EXPECT_EQ(Loopback::ReadFile(local), "");
    EXPECT_EQ(Loopback::ReadFile(Loopback::AccessLog()).find("127.0.0.2 127.0.0.1 \"GET /" + m_folder),
              std::string::npos);
}

} // namespace
