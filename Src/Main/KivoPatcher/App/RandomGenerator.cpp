/*
 * Seed fills the state from one word, Regenerate renews all the words at once, and Next hands them
 * out one at a time, tempered, regenerating whenever they are used up.
 */
#include "KivoPatcher/App/RandomGenerator.h"

namespace
{
constexpr int kMiddle = 397;
constexpr std::uint32_t kMatrixA = 0x9908B0DFu;
constexpr std::uint32_t kUpperMask = 0x80000000u;
constexpr std::uint32_t kLowerMask = 0x7FFFFFFFu;
} // namespace

void RandomGenerator::Seed(std::uint32_t seed)
{
    m_state[0] = seed;
    for (int i = 1; i < kStateSize; ++i)
        m_state[i] = m_state[i - 1] * 69069u;
    m_position = kStateSize;
    m_seed = seed;
}

void RandomGenerator::Regenerate()
{
    for (int i = 0; i < kStateSize; ++i)
    {
        const std::uint32_t y = (m_state[i] & kUpperMask) | (m_state[(i + 1) % kStateSize] & kLowerMask);
        // The update is in place, so the reads at index 0 (for the last word) and at i + 397 past
        // the end take words already renewed in this pass.
        m_state[i] = m_state[(i + kMiddle) % kStateSize] ^ (y >> 1) ^ ((y & 1u) ? kMatrixA : 0u);
    }
    m_position = 0;
}

std::uint32_t RandomGenerator::Next()
{
    // Both position 624 (used up) and 625 (never seeded) regenerate here, and only 625 seeds with
    // the default first.
    if (m_position >= kStateSize)
    {
        if (m_position == kStateSize + 1)
            Seed(kDefaultSeed);
        Regenerate();
    }
    std::uint32_t y = m_state[m_position++];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    return y;
}

std::uint32_t RandomGenerator::NextBelow(std::uint32_t n)
{
    if (n == 0)
        return 0;
    return Next() % n;
}
