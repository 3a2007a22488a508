/*
 * The constructor checks the input, keeps the given values and weights, copies them into working
 * vectors and seeds the generator. Peek draws from the working vectors and shrinks them, and Reset
 * restores them from the given ones.
 */
#include "KivoPatcher/App/SelectionList.h"

#include "Vollum/System/Check.h"
#include "Vollum/System/String.h"

namespace
{
// The location the failure reports of the checks below name.
constexpr const char* kSelectionListSource = "Src/Main/KivoPatcher/SelectionList.cpp";
} // namespace

CSelectionList::CSelectionList(const std::vector<std::int32_t>& vectorOfValue,
                               const std::vector<std::uint32_t>& weighVector, std::uint32_t seed, LogSink log)
    : m_log(std::move(log))
{
    // The statement texts and locations of these checks are part of their failure reports: keep them
    // as written.
    // clang-format off
    ENSURE_AT(vectorOfValue.size(), kSelectionListSource, 5);
    ENSURE_AT(vectorOfValue.size()==weighVector.size(), kSelectionListSource, 6);
    // clang-format on
    m_givenValues = vectorOfValue;
    m_givenWeights = weighVector;
    Reset();
    m_generator.Seed(seed);
}

void CSelectionList::Reset()
{
    m_values = m_givenValues;
    m_weights = m_givenWeights;
}

std::uint32_t CSelectionList::TotalWeight() const
{
    std::uint32_t total = 0;
    for (std::uint32_t w : m_weights)
        total += w;
    return total;
}

std::int32_t CSelectionList::Peek()
{
    if (m_values.empty() || m_weights.empty())
        return -1;
    const std::uint32_t total = TotalWeight();
    // r lies in 0 .. total-1. With total 0, NextBelow gives 0, no running sum exceeds it, and the
    // not-match branch follows.
    const std::uint32_t r = m_generator.NextBelow(total);
    std::uint32_t running = 0;
    std::size_t found = m_weights.size();
    for (std::size_t i = 0; i < m_weights.size(); ++i)
    {
        running += m_weights[i];
        // For weights {2, 0, 3} the total is 5. r 0..1 picks index 0 and r 2..4 picks index 2. A
        // weight of 0 never raises the running sum at its own index, so it can never be the first
        // to exceed r.
        if (running > r)
        {
            found = i;
            break;
        }
    }
    if (found == m_weights.size())
    {
        if (m_log)
        {
            Vollum::String line;
            Vollum::FormatString(line, L"CSelectionList::Peek() [not match] foundIdx=%d, total=%d", -1,
                                 static_cast<int>(total));
            m_log(2, line.c_str());
        }
        return -1;
    }
    const std::int32_t value = m_values[found];
    // Erasing at the same index in both vectors keeps values and weights aligned for the next
    // draw.
    m_values.erase(m_values.begin() + static_cast<std::ptrdiff_t>(found));
    m_weights.erase(m_weights.begin() + static_cast<std::ptrdiff_t>(found));
    return value;
}
