// The console's progress report: its line, and how often it is written on a terminal and elsewhere.
#include "ConsoleProgress.h"

#include <gtest/gtest.h>

namespace
{
ProgressSample At(double seconds, std::uint64_t done, std::uint64_t total = 1024 * 1024)
{
    return ProgressSample{"kivo-0001.pkg", done, total, seconds};
}
} // namespace

TEST(ProgressReport, LineShowsPackageBytesPercentSpeedAndTimeLeft)
{
    EXPECT_EQ(FormatProgress(At(2.0, 256 * 1024)), "kivo-0001.pkg  256/1024 KB  25%  128.0 KB/s  6 s left");
    EXPECT_EQ(FormatProgress(At(0.0, 0, 0)), "kivo-0001.pkg  0/0 KB  0%  0.0 KB/s  0 s left");
    // A server that sends more than announced never shows more than 100 %.
    EXPECT_EQ(FormatProgress(At(1.0, 2048, 1024)), "kivo-0001.pkg  2/1 KB  100%  2.0 KB/s  0 s left");
}

TEST(ProgressReport, OnATerminalEveryChangeIsDrawn)
{
    ProgressReport report(true);
    EXPECT_NE(report.Next(At(0.1, 1000)), "");
    EXPECT_NE(report.Next(At(0.2, 2000)), "");
    EXPECT_EQ(report.Next(At(0.3, 2000)), ""); // no change
    EXPECT_EQ(report.Next(At(0.4, 0, 0)), ""); // nothing to download (yet)
}

TEST(ProgressReport, PlainLinesComeAtMostEveryFewSecondsAndAtTheEnd)
{
    ProgressReport report(false);
    const double gap = static_cast<double>(ProgressReport::kPlainInterval.count());
    EXPECT_NE(report.Next(At(0.1, 1000)), "");
    EXPECT_EQ(report.Next(At(0.2, 2000)), "");
    EXPECT_EQ(report.Next(At(0.1 + gap - 0.01, 3000)), "");
    EXPECT_NE(report.Next(At(0.1 + gap, 4000)), "");
    // The completing line is written at once, and only once.
    EXPECT_NE(report.Next(At(0.2 + gap, 1024 * 1024)), "");
    EXPECT_EQ(report.Next(At(9 * gap, 1024 * 1024)), "");
}

TEST(ProgressReport, LastStateIsWrittenOnceWhateverTheInterval)
{
    ProgressReport report(false);
    EXPECT_EQ(report.Last(At(0.0, 0, 0)), ""); // nothing was downloaded
    EXPECT_NE(report.Next(At(0.1, 1000)), "");
    EXPECT_EQ(report.Next(At(0.2, 2000)), ""); // too soon for a plain line ...
    EXPECT_EQ(report.Last(At(0.3, 2000)),
              "kivo-0001.pkg  1/1024 KB  0%  6.5 KB/s  157 s left"); // ... not at the end
    EXPECT_EQ(report.Last(At(0.4, 2000)), "");
}
