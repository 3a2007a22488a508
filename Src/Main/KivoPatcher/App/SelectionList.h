#pragma once
// CSelectionList: a weighted draw without replacement over a list of integer values. A value with
// twice the weight is twice as likely to come first; a drawn value is not offered again until Reset.
// A weight of 0 makes its value impossible to draw. Weights are summed as unsigned 32-bit numbers
// with wrap-around.
//
// Construction throws the ENSURE failure (EC_ENSURE_INVALID) when no values are given or when the
// two vectors differ in length. Used by one thread at a time.
#include "KivoPatcher/App/RandomGenerator.h"

#include <cstdint>
#include <functional>
#include <vector>

class CSelectionList
{
public:
    // Receives the not-match line (level 2) when the remaining weights are all 0.
    using LogSink = std::function<void(int level, const wchar_t* line)>;

    // The generator is seeded with `seed` (the caller passes the millisecond clock).
    CSelectionList(const std::vector<std::int32_t>& vectorOfValue,
                   const std::vector<std::uint32_t>& weighVector, std::uint32_t seed, LogSink log = {});

    // Makes every given value available again, in the given order.
    void Reset();
    // Draws one value by weight and removes it; -1 when nothing can be drawn (nothing left, or only
    // values of weight 0 — the latter is logged).
    std::int32_t Peek();
    // Sum of the remaining weights.
    std::uint32_t TotalWeight() const;

    const std::vector<std::int32_t>& WorkingValues() const { return m_values; }

private:
    std::vector<std::int32_t> m_givenValues;
    std::vector<std::uint32_t> m_givenWeights;
    std::vector<std::int32_t> m_values;
    std::vector<std::uint32_t> m_weights;
    RandomGenerator m_generator;
    LogSink m_log;
};
