#pragma once
// Bytes that compress like game data, made from a seed: runs of words, of repeated records and of
// noise. Header-only; used by the package tests and by bench_Delta (which includes it from here, so
// that its data is the one the tests know).
#include <cstdint>
#include <random>
#include <string>

namespace KivoTest
{

inline std::string MixedContent(std::size_t size, std::uint32_t seed)
{
    std::mt19937 random(seed);
    std::string out;
    out.reserve(size + 4096);
    static const char* const kWords[] = {"terrain ", "texture ", "sound ", "zone ", "castle ", "npc ", "quest "};
    while (out.size() < size)
    {
        switch (random() % 3)
        {
        case 0:
            for (int i = 0; i < 40; ++i)
                out += kWords[random() % 7];
            break;
        case 1:
        {
            const std::uint32_t record = random();
            for (int i = 0; i < 64; ++i)
                out.append(reinterpret_cast<const char*>(&record), sizeof record).push_back(static_cast<char>(i));
            break;
        }
        default:
            for (int i = 0; i < 256; ++i)
                out.push_back(static_cast<char>(random()));
        }
    }
    out.resize(size);
    return out;
}

} // namespace KivoTest
