// Profile lookups from the cache against a full read and parse of the same file. The file has one
// section of 100 keys (a plan summary's source list); one iteration of Lookups makes the 50,000
// lookups that the plan procedure makes for a summary without a "count". The file's time stamp lies
// an hour back, as a file fetched before the lookups start would soon. After the runs the program
// prints the time per lookup, the time of one full parse and their ratio.
//
// A second pair reads the largest plan summary (kMaxPatchSources sources, priorities rising, the
// worst order for the source sort): ReadSummary whole, against the same 5 * 65,536 lookups alone. The
// ratio shows what ordering the sources adds to reading them (a quadratic sort took 5.7 s there).
#include "KivoPatcher/Patch/PatchSummary.h"
#include "Support/RatioReport.h"
#include "Vollum/Platform/Profile.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{

constexpr int kKeys = 100;
constexpr int kLookups = 50000;

struct Fixture
{
    std::filesystem::path path;
    Vollum::String file;
    std::vector<Vollum::String> keys;

    Fixture()
    {
        path = std::filesystem::temp_directory_path() / "kivo-bench-profile.ini";
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << "[FILESUMMARY]\r\nversion=120\r\nversionCRC=352441C2\r\n[PROTOCOL]\r\n";
        for (int i = 0; i < kKeys; ++i)
        {
            std::string key = (i % 5 == 0   ? "protocol"
                               : i % 5 == 1 ? "sourceip"
                               : i % 5 == 2 ? "port"
                               : i % 5 == 3 ? "path"
                                            : "priority") +
                              std::to_string(i / 5 + 1);
            out << key << "=" << (i % 5 == 1 ? "127.0.0." + std::to_string(i) : std::to_string(i * 7))
                << "\r\n";
            keys.push_back(Vollum::FromUtf8(key));
        }
        out.close();
        std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() -
                                                   std::chrono::hours(1));
        file = Vollum::FromUtf8(path.string());
    }
    ~Fixture() { std::filesystem::remove(path); }
};

Fixture& GetFixture()
{
    static Fixture fixture;
    return fixture;
}

// A summary.txt with kMaxPatchSources sources whose priorities rise with their position.
struct SummaryFixture
{
    std::filesystem::path path;
    Vollum::String file;

    SummaryFixture()
    {
        path = std::filesystem::temp_directory_path() / "kivo-bench-summary.txt";
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << "[FILESUMMARY]\r\nversion=120\r\nversionCRC=352441C2\r\n[PROTOCOL]\r\ncount="
            << kMaxPatchSources << "\r\n";
        for (std::uint32_t i = 1; i <= kMaxPatchSources; ++i)
            out << "protocol" << i << "=1\r\nsourceip" << i << "=127.0.0.2\r\nport" << i << "=80\r\npath" << i
                << "=patch\r\npriority" << i << "=" << i << "\r\n";
        out.close();
        std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() -
                                                   std::chrono::hours(1));
        file = Vollum::FromUtf8(path.string());
    }
    ~SummaryFixture() { std::filesystem::remove(path); }
};

SummaryFixture& GetSummaryFixture()
{
    static SummaryFixture fixture;
    return fixture;
}

void Lookups(benchmark::State& state)
{
    Fixture& f = GetFixture();
    Vollum::Platform::GetProfileInt(L"PROTOCOL", f.keys[0], 0, f.file); // parsed once, before timing
    for (auto _ : state)
    {
        long sum = 0;
        for (int i = 0; i < kLookups; ++i)
        {
            const Vollum::String& key = f.keys[i % kKeys];
            if (i % 5 == 1)
                sum += static_cast<long>(
                    Vollum::Platform::GetProfileString(L"protocol", key, L"", 100, f.file).size());
            else
                sum += Vollum::Platform::GetProfileInt(L"protocol", key, 0, f.file);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kLookups);
}

void FullParse(benchmark::State& state)
{
    Fixture& f = GetFixture();
    for (auto _ : state)
    {
        Vollum::Platform::ClearProfileCache();
        benchmark::DoNotOptimize(Vollum::Platform::GetProfileInt(L"PROTOCOL", f.keys[0], 0, f.file));
    }
}

void LargestSummary(benchmark::State& state)
{
    SummaryFixture& f = GetSummaryFixture();
    Vollum::Platform::GetProfileInt(L"PROTOCOL", L"count", 0, f.file); // parsed once, before timing
    for (auto _ : state)
    {
        SummaryData data = ReadSummary(f.file);
        if (data.selectionOrder.size() != kMaxPatchSources ||
            data.selectionOrder.front() != kMaxPatchSources - 1)
            state.SkipWithError("the sources are not ordered by priority");
        benchmark::DoNotOptimize(data);
    }
}

// The peer: the same keys looked up as ReadSummary looks them up, nothing ordered.
void LargestSummaryLookups(benchmark::State& state)
{
    SummaryFixture& f = GetSummaryFixture();
    using namespace Vollum::Platform;
    GetProfileInt(L"PROTOCOL", L"count", 0, f.file); // parsed once, before timing
    for (auto _ : state)
    {
        long sum = 0;
        for (std::uint32_t i = 1; i <= kMaxPatchSources; ++i)
        {
            sum += GetProfileInt(L"PROTOCOL", Vollum::Format(L"protocol%u", i), 0, f.file);
            sum += static_cast<long>(
                GetProfileString(L"PROTOCOL", Vollum::Format(L"sourceip%u", i), L"", 100, f.file).size());
            sum += GetProfileInt(L"PROTOCOL", Vollum::Format(L"port%u", i), 0, f.file);
            sum += static_cast<long>(
                GetProfileString(L"PROTOCOL", Vollum::Format(L"path%u", i), L"", 100, f.file).size());
            sum += GetProfileInt(L"PROTOCOL", Vollum::Format(L"priority%u", i), 0, f.file);
        }
        benchmark::DoNotOptimize(sum);
    }
}

BENCHMARK(Lookups)->Unit(benchmark::kMillisecond);
BENCHMARK(FullParse)->Unit(benchmark::kMicrosecond);
BENCHMARK(LargestSummary)->Unit(benchmark::kMillisecond);
BENCHMARK(LargestSummaryLookups)->Unit(benchmark::kMillisecond);

// The time of one lookup against the time of one full parse, by wall clock and by processor.
void PrintLookupRatios(const KivoBench::FigureTable& figures)
{
    auto lookups = figures.find("Lookups");
    auto parse = figures.find("FullParse");
    if (lookups == figures.end() || parse == figures.end())
        return;
    const std::pair<const char*, double KivoBench::RunFigures::*> clocks[] = {
        {"real", &KivoBench::RunFigures::realSeconds}, {"cpu", &KivoBench::RunFigures::cpuSeconds}};
    for (auto [name, clock] : clocks)
    {
        double perLookup = lookups->second.*clock / kLookups;
        double perParse = parse->second.*clock;
        if (perParse <= 0)
            continue;
        std::printf("Profile (%s time): %.0f ns per lookup, %.1f us per full parse of the %d-key file; "
                    "one lookup costs %.4f of a full parse; %d lookups cost %.1f full parses\n",
                    name, perLookup * 1e9, perParse * 1e6, kKeys, perLookup / perParse, kLookups,
                    lookups->second.*clock / perParse);
    }
}

// ReadSummary of the largest summary against its lookups alone, by wall clock and by processor.
void PrintSummaryRatios(const KivoBench::FigureTable& figures)
{
    auto whole = figures.find("LargestSummary");
    auto lookups = figures.find("LargestSummaryLookups");
    if (whole == figures.end() || lookups == figures.end())
        return;
    const std::pair<const char*, double KivoBench::RunFigures::*> clocks[] = {
        {"real", &KivoBench::RunFigures::realSeconds}, {"cpu", &KivoBench::RunFigures::cpuSeconds}};
    for (auto [name, clock] : clocks)
    {
        if (lookups->second.*clock <= 0)
            continue;
        std::printf("Summary of %u sources (%s time): ReadSummary %.1f ms, its lookups alone %.1f ms; "
                    "ratio %.2f\n",
                    kMaxPatchSources, name, whole->second.*clock * 1e3, lookups->second.*clock * 1e3,
                    whole->second.*clock / lookups->second.*clock);
    }
}

void PrintRatios(const KivoBench::FigureTable& figures)
{
    PrintLookupRatios(figures);
    PrintSummaryRatios(figures);
}

} // namespace

int main(int argc, char** argv)
{
    return KivoBench::RunAndPrintRatios(argc, argv, PrintRatios);
}
