// Tracker list and the order in which trackers are tried.
#include "AppFixture.h"

#include "KivoPatcher/Directory/DownloadLocation.h"

namespace
{
// An empty subclass, so these tests run under their own suite name with AppFixture's setup.
class TrackerTest : public AppFixture
{
};

TEST_F(TrackerTest, ListFromSettingsOrTheBuiltInDefault)
{
    // patchsav is the whole content of Config/patchsav.ini, result is what LoadTrackerConfig
    // returns, and records is the tracker list expected afterwards.
    struct Case
    {
        const char* patchsav;
        int result;
        std::vector<DownloadLocation> records;
    };
    const DownloadLocation fallback = CKivoPatcherApp::DefaultTracker();
    // An empty file, a zero count and a negative count all fall back to the default tracker and
    // return 0. A count of 2 with only server1 yields a second, empty record. Section and key
    // names match in any case. ftp gives type 2; http gives type 1 and port 80 when no port is
    // written.
    const Case cases[] = {
        {"", 0, {fallback}},
        {"[TRACKERIP]\ncount=0\nserver1=http://x/y/z\n", 0, {fallback}},
        {"[TRACKERIP]\ncount=-3\n", 0, {fallback}},
        {"[TRACKERIP]\ncount=2\nserver1=ftp://t1:2100/d/trackerip.txt\n",
         1,
         {{L"t1", 2100, 2, L"d", L"trackerip.txt"}, {L"", 0, 0, L"", L""}}},
        {"[trackerip]\nCOUNT=1\nServer1=http://127.0.0.2/HlckSkcpff/trackerip.txt\n",
         1,
         {{L"127.0.0.2", 80, 1, L"HlckSkcpff", L"trackerip.txt"}}},
    };
    EXPECT_EQ(fallback.type, 1);
    EXPECT_EQ(fallback.port, 80);
    EXPECT_EQ(Utf8(fallback.path), "HlckSkcpff");
    EXPECT_EQ(Utf8(fallback.file), "trackerip.txt");
    EXPECT_EQ(Utf8(fallback.ip), KIVO_DEFAULT_TRACKER);
    for (const Case& c : cases)
    {
        // Each case overwrites the settings file before a fresh app reads it.
        Write("Config/patchsav.ini", c.patchsav);
        CKivoPatcherApp app(Options());
        EXPECT_EQ(app.LoadTrackerConfig(), c.result) << c.patchsav;
        EXPECT_EQ(std::vector<DownloadLocation>(app.m_trackerList.begin(), app.m_trackerList.end()),
                  c.records)
            << c.patchsav;
    }
}

TEST_F(TrackerTest, AbsurdCountIsCut)
{
    // The count is cut to 1024 entries. server1 fills the first, and the rest stay empty, as a
    // missing server does in the case above.
    Write("Config/patchsav.ini", "[TRACKERIP]\ncount=2000000000\nserver1=http://a/b/c\n");
    CKivoPatcherApp app(Options());
    EXPECT_EQ(app.LoadTrackerConfig(), 1);
    EXPECT_EQ(app.m_trackerList.size(), 1024u);
    EXPECT_EQ(Utf8(app.m_trackerList[0].ip), "a");
}

TEST_F(TrackerTest, ListIsLoggedAtInformationLevel)
{
    Write("Config/patchsav.ini", "[TRACKERIP]\ncount=1\nserver1=ftp://h:21/dir/f.txt\n");
    {
        CKivoPatcherApp app(Options());
        app.LoadTrackerConfig();
    }
    EXPECT_NE(Read("KivoPatcher.log")
                  .find("CKivoPatcherApp::LoadTrackerConfig List (1) [webdata] type=2 ip=h port=21 path=dir "
                        "file=f.txt"),
              std::string::npos);
}

TEST_F(TrackerTest, RandomStartThenInTurnWithWrapAround)
{
    Write("Config/patchsav.ini", "[TRACKERIP]\ncount=3\nserver1=http://t0/a/f\nserver2=http://t1/a/f\n"
                                 "server3=http://t2/a/f\n");
    CKivoPatcherApp app(Options());
    app.LoadTrackerConfig();
    // The first tracker is the millisecond clock's first draw below 3 (MT19937, 69069 seeding),
    // worked out by hand for each clock; the later ones follow in turn.
    struct Start
    {
        std::uint32_t clock;
        std::uint32_t first;
    };
    // For clock 1 the start is 2, so the four calls give t2, t0, t1, t2. The fourth call shows
    // that indices repeat once every tracker has been tried.
    for (const Start start : {Start{0u, 0u}, Start{1u, 2u}, Start{77u, 1u}, Start{123456u, 0u}})
    {
        seams.clock = start.clock;
        // Clearing the tried list makes the next call draw a new start from the new clock value.
        app.m_triedTrackers.clear();
        for (std::uint32_t k = 0; k < 4; ++k)
        {
            const std::uint32_t index = (start.first + k) % 3;
            const std::string expected = std::string("t") + static_cast<char>('0' + index);
            EXPECT_EQ(Utf8(app.NextTracker().ip), expected) << "clock " << start.clock;
            EXPECT_EQ(app.m_triedTrackers.back(), index);
        }
        EXPECT_EQ(app.m_triedTrackers.size(), 4u);
    }
    // With no trackers loaded, NextTracker hands out the default and records nothing as tried.
    app.m_trackerList.clear();
    app.m_triedTrackers.clear();
    EXPECT_EQ(app.NextTracker(), CKivoPatcherApp::DefaultTracker());
    EXPECT_TRUE(app.m_triedTrackers.empty());
}
} // namespace
