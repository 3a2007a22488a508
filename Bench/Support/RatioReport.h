#pragma once
// The frame shared by the benchmark programs that measure our code and a peer in the same run and
// print ratios: a console reporter that keeps, per benchmark name, the figures of each run (time per
// iteration in seconds by wall clock and by processor, and the byte rate when the run counts bytes),
// and a main that runs the selected benchmarks through it and then hands the figures to the program's
// own ratio printing. Header-only: the benchmark programs include it as "Support/RatioReport.h".
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace KivoBench
{

struct RunFigures
{
    double realSeconds = 0;    // per iteration
    double cpuSeconds = 0;     // per iteration
    double bytesPerSecond = 0; // 0 when the run does not count bytes
};

// Benchmark name (as the console shows it) -> the figures of its last successful run.
using FigureTable = std::map<std::string, RunFigures>;

class RecordingReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
        {
            if (run.run_type != Run::RT_Iteration || run.error_occurred)
                continue;
            const double unit = benchmark::GetTimeUnitMultiplier(run.time_unit);
            RunFigures& figures = m_figures[run.benchmark_name()];
            figures.realSeconds = run.GetAdjustedRealTime() / unit;
            figures.cpuSeconds = run.GetAdjustedCPUTime() / unit;
            const auto bytes = run.counters.find("bytes_per_second");
            figures.bytesPerSecond = bytes != run.counters.end() ? static_cast<double>(bytes->second) : 0.0;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    const FigureTable& Figures() const { return m_figures; }

private:
    FigureTable m_figures;
};

// Runs the benchmarks the command line selects, then calls printRatios(figures); answers main's code.
template <typename PrintRatios> int RunAndPrintRatios(int argc, char** argv, PrintRatios printRatios)
{
    benchmark::Initialize(&argc, argv);
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printRatios(reporter.Figures());
    benchmark::Shutdown();
    return 0;
}

} // namespace KivoBench
