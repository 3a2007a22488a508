// ComputeFileCRC on a 256 MiB file against zlib's crc32 over the same bytes, read from the same file
// with the same buffer size, in one run; and the two CRC loops alone on the same bytes in memory.
// After the runs the program prints the throughputs and the ratio (ours over zlib's; the goal is at
// least 1). The file is written once to the temporary folder and removed at the end.
#include "Support/RatioReport.h"
#include "Vollum/Math/CRC.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{

constexpr std::size_t kFileBytes = 256u << 20;
constexpr std::size_t kReadBuffer = 1u << 20;
constexpr std::size_t kMemoryBytes = 16u << 20;

struct Fixture
{
    std::filesystem::path path;
    Vollum::String file;
    std::vector<unsigned char> memory;
    std::uint32_t expected = 0;

    Fixture()
    {
        path = std::filesystem::temp_directory_path() / "kivo-bench-crc.bin";
        std::mt19937_64 random(11);
        std::vector<std::uint64_t> chunk(kReadBuffer / 8);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        for (std::size_t done = 0; done < kFileBytes; done += kReadBuffer)
        {
            for (std::uint64_t& word : chunk)
                word = random();
            out.write(reinterpret_cast<const char*>(chunk.data()), kReadBuffer);
            if (memory.size() < kMemoryBytes)
                memory.insert(memory.end(), reinterpret_cast<unsigned char*>(chunk.data()),
                              reinterpret_cast<unsigned char*>(chunk.data()) + kReadBuffer);
        }
        out.close();
        file = Vollum::FromUtf8(path.string());
    }
    ~Fixture() { std::filesystem::remove(path); }
};

Fixture& GetFixture()
{
    static Fixture fixture;
    return fixture;
}

std::uint32_t ZlibFileCrc(const std::filesystem::path& path)
{
    std::unique_ptr<char[]> buffer(new char[kReadBuffer]);
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (in == nullptr)
        return 0;
    std::setvbuf(in, nullptr, _IONBF, 0);
    uLong crc = crc32(0L, Z_NULL, 0);
    for (;;)
    {
        std::size_t got = std::fread(buffer.get(), 1, kReadBuffer, in);
        if (got == 0)
            break;
        crc = crc32(crc, reinterpret_cast<const Bytef*>(buffer.get()), static_cast<uInt>(got));
    }
    std::fclose(in);
    return static_cast<std::uint32_t>(crc);
}

void FileOurs(benchmark::State& state)
{
    Fixture& f = GetFixture();
    std::uint32_t result = 0;
    for (auto _ : state)
    {
        std::uint32_t crc = 0;
        result = Vollum::Math::ComputeFileCRC(f.file, crc);
        benchmark::DoNotOptimize(result);
    }
    if (result != ZlibFileCrc(f.path))
        state.SkipWithError("ComputeFileCRC differs from zlib");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileBytes));
}

void FileZlib(benchmark::State& state)
{
    Fixture& f = GetFixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(ZlibFileCrc(f.path));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileBytes));
}

void MemoryOurs(benchmark::State& state)
{
    Fixture& f = GetFixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(Vollum::Math::UpdateCRC(0, f.memory.data(), f.memory.size()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.memory.size()));
}

void MemoryZlib(benchmark::State& state)
{
    Fixture& f = GetFixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(crc32(0L, f.memory.data(), static_cast<uInt>(f.memory.size())));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.memory.size()));
}

// The pairs alternate so that both sides of a pair meet the machine in the same state.
BENCHMARK(FileZlib)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(FileOurs)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(MemoryZlib)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(MemoryOurs)->Unit(benchmark::kMillisecond)->UseRealTime();

// Our throughput over zlib's, from the file and in memory.
void PrintRatios(const KivoBench::FigureTable& figures)
{
    const std::pair<const char*, const char*> pairs[] = {
        {"FileOurs/min_time:2.000/real_time", "FileZlib/min_time:2.000/real_time"},
        {"MemoryOurs/real_time", "MemoryZlib/real_time"}};
    for (auto [ours, zlib] : pairs)
    {
        auto a = figures.find(ours);
        auto b = figures.find(zlib);
        if (a == figures.end() || b == figures.end() || b->second.bytesPerSecond <= 0)
            continue;
        std::printf("%s: %.0f MiB/s against zlib %.0f MiB/s, ratio %.2f\n", ours,
                    a->second.bytesPerSecond / (1 << 20), b->second.bytesPerSecond / (1 << 20),
                    a->second.bytesPerSecond / b->second.bytesPerSecond);
    }
}

} // namespace

int main(int argc, char** argv)
{
    return KivoBench::RunAndPrintRatios(argc, argv, PrintRatios);
}
