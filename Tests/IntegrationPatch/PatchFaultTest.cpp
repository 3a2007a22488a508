// The patch run against a source that misbehaves (the fault server on 127.0.0.5), with and without a
// healthy second source (nginx on 127.0.0.4): every case ends within a bounded time either with the
// package installed byte for byte from the healthy source, or with the download message and nothing
// of the bad source installed; the local package never grows beyond its planned size.
#include "PatchFixture.h"
#include "Support/LoopbackServers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
using namespace PatchTest;

struct FaultCase
{
    const char* name;
    int protocol;       // of the bad source: 1 HTTP, 2 FTP
    const char* mode;   // the fault server's mode
    int partialPercent; // the local package holds this much of the right bytes before the run
};

// The faults of a misbehaving server, each on its own line.
const FaultCase kFaults[] = {
    {"HTTP headers, then silence", 1, "stall", 0},
    {"HTTP body without end", 1, "endless", 0},
    {"HTTP 2 GiB announced", 1, "oversize", 0},
    {"HTTP 302 redirect", 1, "redirect", 0},
    {"HTTP 206 bytes */N with the whole file", 1, "badrange", 40},
    {"HTTP connection closed after 60 %", 1, "short", 0},
    {"HTTP one byte changed", 1, "damaged", 0},
    {"FTP data connection falls silent", 2, "stall", 0},
    {"FTP data without end", 2, "endless", 0},
};

class PatchFault : public PatchEndToEnd, public ::testing::WithParamInterface<FaultCase>
{
};

TEST_P(PatchFault, EndsInstalledFromTheHealthySourceOrWithACleanFailure)
{
    const FaultCase& fault = GetParam();
    ASSERT_FAULT_SERVER(m_install);
    // Tests may wait for a silent server at most a second.
    WriteText(m_install / "Config/patchcfg.ini",
              "[APP]\nstartgame=game\nstartpatcher=restart\nstartrestart=KivoPatcherU\n"
              "transfer_stall_seconds=1\n[KivoPatcher]\nLogFile=KivoPatcher.log\nLogLevel=4\n");
    const std::string content(300000, 'c');
    const fs::path p10 = BuildPackage({"p10.bin", {{"Data/a.txt", content}}, InstallCommand(11)});
    const std::string good = ReadText(p10);
    fs::copy_file(p10, Loopback::FaultRoot() / m_id / "p10.bin");
    const std::string bad = std::to_string(fault.protocol) + ",127.0.0.5," +
                            (fault.protocol == 1 ? "80," : "21,") + fault.mode + "/" + m_id;

    for (bool healthySecond : {true, false})
    {
        SCOPED_TRACE(std::string(fault.name) + (healthySecond ? ", healthy second source" : ", alone"));
        SetInstalledVersion(10);
        fs::remove_all(m_install / "Data");
        fs::remove_all(m_install / "patch");
        fs::create_directories(m_install / "patch");
        WriteText(m_install / "patch/p10.bin", good.substr(0, good.size() * fault.partialPercent / 100));
        const auto start = std::chrono::steady_clock::now();
        RunWithBadSourceFirst(bad, p10, healthySecond);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
        EXPECT_TRUE(Loopback::LogHasLine(
            Loopback::FaultLog(),
            {std::string(fault.protocol == 1 ? "http " : "ftp ") + fault.mode + " " + m_id + "/p10.bin"}));

        // The bad source's failure is always reported; the game is never started after it.
        EXPECT_EQ(m_seams.Messages(), std::vector<std::string>{"Error|download failed"});
        EXPECT_TRUE(m_seams.Launched().empty());
        EXPECT_EQ(InstalledVersion(), healthySecond ? 11 : 10);
        if (healthySecond)
        {
            EXPECT_EQ(ReadText(m_install / "Data/a.txt"), content);
            EXPECT_FALSE(fs::exists(m_install / "patch/p10.bin"));
        }
        else
        {
            EXPECT_FALSE(fs::exists(m_install / "Data/a.txt"));
            // What is left of the package is a prefix of the right bytes, never more than planned.
            const std::string left = ReadText(m_install / "patch/p10.bin");
            EXPECT_LE(left.size(), good.size());
            EXPECT_EQ(left, good.substr(0, left.size()));
        }
        EXPECT_FALSE(fs::exists(m_install / "patch/trash/Data"));
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, PatchFault, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<FaultCase>& info)
                         {
                             std::string name =
                                 std::string(info.param.protocol == 1 ? "Http_" : "Ftp_") + info.param.mode;
                             return name;
                         });

} // namespace
