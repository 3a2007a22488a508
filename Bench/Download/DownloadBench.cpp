// A 1 GiB file from the loopback nginx: DownloadByHttp against "curl -s -o" of the same URL, in one
// run on the same machine state. Prints both times and their ratio (goal: within 2 % of curl).
//
// Usage: bench_Download [size in MiB, default 1024] [rounds, default 3; each round transfers twice
// with each client, in the order ours, curl, curl, ours]. Needs the loopback servers (scripts/test-servers
// start); the file is written below $KIVO_SERVER_ROOT/http/bench-download and removed at the end.
#include "Support/ServedFiles.h"
#include "KivoPatcher/Net/Download.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{
using BenchSupport::ServerRoot;
using BenchSupport::WritePattern;
// Each transfer starts from the same state: the previous file's dirty pages written out and the file
// removed, outside the timed part, so that neither side pays for the other's write-back.
void Settle(const fs::path& local)
{
    fs::remove(local);
    if (std::system("/bin/sync") != 0)
        std::fprintf(stderr, "bench_Download: sync failed\n");
}

template <class Action> double Seconds(Action action)
{
    const auto start = std::chrono::steady_clock::now();
    action();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
} // namespace

int main(int argc, char** argv)
{
    const std::uint64_t mebibytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
    const std::uint64_t size = mebibytes << 20;
    const int rounds = std::max(1, argc > 2 ? std::atoi(argv[2]) : 3);
    const fs::path remote = ServerRoot() / "http" / "bench-download" / "big.bin";
    const fs::path local = fs::temp_directory_path() / "kivo-bench-download.bin";
    const std::string url = "http://127.0.0.2/bench-download/big.bin";

    WritePattern(remote.parent_path() / "probe.txt", 5);
    fs::remove(local);
    if (!DownloadByHttp(L"127.0.0.2", 80, L"", L"", L"bench-download", L"probe.txt",
                        Vollum::FromUtf8(local.string())))
    {
        std::fprintf(stderr,
                     "bench_Download: the loopback nginx does not answer; run scripts/test-servers start\n");
        return 1;
    }
    WritePattern(remote, size);

    const auto ours = [&]
    {
        if (!DownloadByHttp(L"127.0.0.2", 80, L"", L"", L"bench-download", L"big.bin",
                            Vollum::FromUtf8(local.string()), nullptr, static_cast<std::int64_t>(size)))
            std::fprintf(stderr, "bench_Download: DownloadByHttp failed\n");
    };
    const std::string curlCommand = "curl -s -o '" + local.string() + "' '" + url + "'";
    const auto curl = [&]
    {
        if (std::system(curlCommand.c_str()) != 0)
            std::fprintf(stderr, "bench_Download: curl failed\n");
    };

    // Warm the server's page cache and the local file system once, then alternate the two so that
    // neither always runs first.
    curl();
    double oursTotal = 0;
    double curlTotal = 0;
    bool sizeOk = true;
    std::vector<double> roundRatios;
    for (int round = 0; round < rounds; ++round)
    {
        Settle(local);
        double oursRound = Seconds(ours);
        sizeOk = sizeOk && fs::file_size(local) == size;
        Settle(local);
        double curlRound = Seconds(curl);
        Settle(local);
        curlRound += Seconds(curl);
        Settle(local);
        oursRound += Seconds(ours);
        oursTotal += oursRound;
        curlTotal += curlRound;
        roundRatios.push_back(oursRound / curlRound);
    }
    std::sort(roundRatios.begin(), roundRatios.end());

    fs::remove(local);
    fs::remove_all(remote.parent_path());
    std::printf("file: %llu MiB over http://127.0.0.2/\n", static_cast<unsigned long long>(mebibytes));
    std::printf("DownloadByHttp: %.3f s (%d transfers), curl -s -o: %.3f s (%d transfers)\n", oursTotal,
                2 * rounds, curlTotal, 2 * rounds);
    std::printf("ratio DownloadByHttp / curl = %.4f (%+.2f %%), median of the rounds' ratios %.4f%s\n",
                oursTotal / curlTotal, (oursTotal / curlTotal - 1) * 100, roundRatios[roundRatios.size() / 2],
                sizeOk ? "" : "  [size mismatch!]");
    return sizeOk ? 0 : 1;
}
