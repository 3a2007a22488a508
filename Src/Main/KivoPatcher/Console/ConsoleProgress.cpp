/*
 * Formats download progress samples and decides which of them to show. Next writes every changed
 * sample on a terminal, but in plain output keeps to one line per kPlainInterval, except for the
 * first line and completion. Last ignores the interval for the final state, and both remember the
 * bytes and time last written.
 */
#include "ConsoleProgress.h"

#include <cstdio>

std::string FormatProgress(const ProgressSample& sample)
{
    const std::uint64_t done = sample.doneBytes;
    const std::uint64_t total = sample.totalBytes;
    // Speed is the average since the start: 524288 of 2097152 bytes after 4 s gives 128.0 KB/s,
    // 25% and 12 s left.
    const double speed = sample.seconds > 0 ? static_cast<double>(done) / sample.seconds : 0.0;
    const double left = speed > 0 && total > done ? static_cast<double>(total - done) / speed : 0.0;
    const unsigned percent = total > 0 ? static_cast<unsigned>(done >= total ? 100 : done * 100 / total) : 0;
    char numbers[160];
    std::snprintf(numbers, sizeof numbers, "  %llu/%llu KB  %u%%  %.1f KB/s  %.0f s left",
                  static_cast<unsigned long long>(done / 1024), static_cast<unsigned long long>(total / 1024),
                  percent, speed / 1024.0, left);
    return sample.package + numbers;
}

std::string ProgressReport::Next(const ProgressSample& sample)
{
    // An unchanged sample is dropped in both modes, so an in-place line is not redrawn needlessly.
    if (sample.totalBytes == 0 || sample.doneBytes == m_lastDone)
        return {};
    const bool complete = sample.doneBytes >= sample.totalBytes;
    // A negative m_lastWritten means nothing was written yet, so the first plain line is never
    // held back.
    if (!m_inPlace && !complete && m_lastWritten >= 0 &&
        sample.seconds - m_lastWritten < static_cast<double>(kPlainInterval.count()))
        return {};
    m_lastDone = sample.doneBytes;
    m_lastWritten = sample.seconds;
    return FormatProgress(sample);
}

std::string ProgressReport::Last(const ProgressSample& sample)
{
    if (sample.totalBytes == 0 || sample.doneBytes == m_lastDone)
        return {};
    m_lastDone = sample.doneBytes;
    m_lastWritten = sample.seconds;
    return FormatProgress(sample);
}
