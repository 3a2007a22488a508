// Small-block Allocate/Deallocate against malloc/free, on one and on two threads. Each iteration
// takes 64 blocks of mixed sizes (8 to 512 bytes), touches them and releases them in a shuffled
// order. After the runs the program prints, per thread count, the time of the tracked allocator as a
// ratio of the heap's time measured in the same run (below 1: the pools are faster), by wall-clock
// and by processor time (the latter is steadier on a busy machine).
#include "Support/RatioReport.h"
#include "Vollum/System/Allocation.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{

constexpr int kBlocks = 64;

struct Pattern
{
    std::array<std::size_t, kBlocks> sizes;
    std::array<int, kBlocks> releaseOrder;
};

const Pattern& GetPattern()
{
    static const Pattern pattern = []
    {
        Pattern p{};
        unsigned state = 12345;
        auto next = [&]
        {
            state = state * 1103515245u + 12345u;
            return state >> 8;
        };
        for (int i = 0; i < kBlocks; ++i)
        {
            p.sizes[i] = std::size_t{8} << (next() % 7); // 8 .. 512
            p.sizes[i] -= next() % (p.sizes[i] / 2);
            p.releaseOrder[i] = i;
        }
        for (int i = kBlocks - 1; i > 0; --i)
            std::swap(p.releaseOrder[i], p.releaseOrder[next() % (i + 1)]);
        return p;
    }();
    return pattern;
}

template <class Take, class Give> void Run(benchmark::State& state, Take take, Give give)
{
    const Pattern& pattern = GetPattern();
    std::array<void*, kBlocks> blocks{};
    for (auto _ : state)
    {
        for (int i = 0; i < kBlocks; ++i)
        {
            blocks[i] = take(pattern.sizes[i]);
            static_cast<char*>(blocks[i])[0] = static_cast<char>(i);
        }
        benchmark::DoNotOptimize(blocks.data());
        for (int i : pattern.releaseOrder)
            give(blocks[i], pattern.sizes[i]);
    }
    state.SetItemsProcessed(state.iterations() * kBlocks);
}

void Tracked(benchmark::State& state)
{
    Run(
        state, [](std::size_t size) { return Vollum::System::Allocate(size, VOLLUM_HERE); },
        [](void* block, std::size_t size) { Vollum::System::Deallocate(block, size, VOLLUM_HERE); });
}

void Heap(benchmark::State& state)
{
    Run(
        state, [](std::size_t size) { return std::malloc(size); },
        [](void* block, std::size_t) { std::free(block); });
}

BENCHMARK(Tracked)->Threads(1)->Threads(2)->UseRealTime();
BENCHMARK(Heap)->Threads(1)->Threads(2)->UseRealTime();

// Per thread count, the tracked allocator's time over the heap's.
void PrintRatios(const KivoBench::FigureTable& figures)
{
    for (const char* threads : {"threads:1", "threads:2"})
    {
        const std::string suffix = std::string("/real_time/") + threads;
        const auto tracked = figures.find("Tracked" + suffix);
        const auto heap = figures.find("Heap" + suffix);
        if (tracked != figures.end() && heap != figures.end() && heap->second.realSeconds > 0 &&
            heap->second.cpuSeconds > 0)
            std::printf("Allocate/Deallocate vs malloc/free, %s: real time ratio %.2f, cpu time ratio %.2f\n",
                        threads, tracked->second.realSeconds / heap->second.realSeconds,
                        tracked->second.cpuSeconds / heap->second.cpuSeconds);
    }
}

} // namespace

int main(int argc, char** argv)
{
    return KivoBench::RunAndPrintRatios(argc, argv, PrintRatios);
}
