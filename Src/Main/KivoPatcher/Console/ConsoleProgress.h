#pragma once
// The console's progress report of the package download: the package, the bytes done and in all, the
// percentage, the speed and the time left. On a terminal the line is redrawn in place at every report;
// when standard output goes to a file or a pipe, a plain line is written at most every few seconds,
// so logs stay short. When the run ends, the last state is written once more unless it was shown.
#include <chrono>
#include <cstdint>
#include <string>

struct ProgressSample
{
    std::string package;
    std::uint64_t doneBytes = 0;
    std::uint64_t totalBytes = 0;
    double seconds = 0; // since the report started
};

// "<package>  <done>/<total> KB  <percent>%  <speed> KB/s  <left> s left".
std::string FormatProgress(const ProgressSample& sample);

class ProgressReport
{
public:
    static constexpr std::chrono::seconds kPlainInterval{3};

    explicit ProgressReport(bool inPlace) : m_inPlace(inPlace) {}

    // The text to write for this sample, or an empty one when nothing is to be written: no change since
    // the last report, or (plain lines) the last line is younger than kPlainInterval.
    std::string Next(const ProgressSample& sample);
    // The text of the run's last state, whatever the interval: empty only when nothing was to be
    // downloaded or this very state was written already.
    std::string Last(const ProgressSample& sample);
    bool InPlace() const { return m_inPlace; }

private:
    bool m_inPlace;
    std::uint64_t m_lastDone = 0;
    double m_lastWritten = -1; // seconds of the last written line; none yet
};
