#pragma once
// RandomGenerator: the MT19937 pseudo-random generator with the classic 69069 seeding. A generator
// that was never seeded seeds itself with 4357 on its first draw. Ranges are reduced with a plain
// remainder (the small bias is accepted). Not thread-safe: one thread uses a generator at a time.
#include <array>
#include <cstdint>

class RandomGenerator
{
public:
    static constexpr int kStateSize = 624;
    static constexpr std::uint32_t kDefaultSeed = 4357;

    RandomGenerator() = default;

    // State word 0 = s, word i = word i-1 * 69069 (mod 2^32); the state is then used up, so the next
    // draw regenerates it.
    void Seed(std::uint32_t seed);
    // A number in 0 .. n-1; n = 0 gives 0 without consuming a number.
    std::uint32_t NextBelow(std::uint32_t n);
    // The next tempered 32-bit word.
    std::uint32_t Next();

    std::uint32_t LastSeed() const { return m_seed; }

private:
    void Regenerate();

    std::uint32_t m_seed = 1;
    std::int32_t m_position = kStateSize + 1; // kStateSize: used up; kStateSize + 1: never seeded
    std::array<std::uint32_t, kStateSize> m_state{};
};
