// A capped download: a 32 MiB file from the loopback nginx (HTTP) and FTP server, with the download
// cap at 2M (2 MiB/s), against "curl --limit-rate" with the same cap on the same URL in the same run.
// Prints each transfer's average rate and its ratio to the cap (goal: within 10 % of the cap).
//
// Usage: bench_RateCap [size in MiB, default 32] [cap, default 2M]. Needs the loopback servers
// (scripts/test-servers start); the file is written below $KIVO_SERVER_ROOT/{http,ftp}/bench-ratecap
// and removed at the end.
#include "Support/ServedFiles.h"
#include "KivoPatcher/Net/Download.h"
#include "KivoPatcher/Net/TransferText.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{
using BenchSupport::ServerRoot;
using BenchSupport::WritePattern;
// Runs one transfer into an empty local file; answers its average rate in bytes per second, or 0 when
// it failed or left a file of another size.
double Rate(const fs::path& local, std::uint64_t size, const std::function<bool()>& transfer)
{
    fs::remove(local);
    const auto start = std::chrono::steady_clock::now();
    const bool ok = transfer();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::error_code error;
    if (!ok || fs::file_size(local, error) != size || error)
        return 0;
    return static_cast<double>(size) / seconds;
}

void Report(const char* name, double rate, double cap)
{
    if (rate <= 0)
    {
        std::printf("%-28s failed\n", name);
        return;
    }
    std::printf("%-28s %10.0f B/s  rate / cap = %.4f (%+.2f %%)\n", name, rate, rate / cap,
                (rate / cap - 1) * 100);
}
} // namespace

int main(int argc, char** argv)
{
    const std::uint64_t mebibytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 32;
    const std::uint64_t size = mebibytes << 20;
    const std::string capText = argc > 2 ? argv[2] : "2M";
    std::int64_t cap = 0;
    if (!ParseTransferRate(capText, cap) || cap <= 0)
    {
        std::fprintf(stderr, "bench_RateCap: the cap must be a rate such as 2M\n");
        return 2;
    }
    const fs::path httpRemote = ServerRoot() / "http" / "bench-ratecap" / "capped.bin";
    const fs::path ftpRemote = ServerRoot() / "ftp" / "bench-ratecap" / "capped.bin";
    const fs::path local = fs::temp_directory_path() / "kivo-bench-ratecap.bin";
    WritePattern(httpRemote, size);
    WritePattern(ftpRemote, size);
    const auto limit = static_cast<std::int64_t>(size);

    SetDownloadTrace(false);
    SetDownloadRateLimit(cap);
    const double http =
        Rate(local, size,
             [&]
             {
                 return DownloadByHttp(L"127.0.0.2", 80, L"", L"", L"bench-ratecap", L"capped.bin",
                                       Vollum::FromUtf8(local.string()), nullptr, limit) == 1;
             });
    const double ftp =
        Rate(local, size,
             [&]
             {
                 return DownloadByFtp(L"127.0.0.3", 21, kFtpUser, kFtpPassword, L"bench-ratecap",
                                      L"capped.bin", Vollum::FromUtf8(local.string()), nullptr, limit) == 1;
             });
    SetDownloadRateLimit(0);
    const std::string curlCommand = "curl -s --limit-rate " + std::to_string(cap) + " -o '" + local.string() +
                                    "' http://127.0.0.2/bench-ratecap/capped.bin";
    const double curl = Rate(local, size, [&] { return std::system(curlCommand.c_str()) == 0; });

    fs::remove(local);
    fs::remove_all(httpRemote.parent_path());
    fs::remove_all(ftpRemote.parent_path());
    std::printf("file: %llu MiB, cap %s = %lld bytes per second\n",
                static_cast<unsigned long long>(mebibytes), capText.c_str(), static_cast<long long>(cap));
    Report("DownloadByHttp (capped)", http, static_cast<double>(cap));
    Report("DownloadByFtp (capped)", ftp, static_cast<double>(cap));
    Report("curl --limit-rate (peer)", curl, static_cast<double>(cap));
    return http > 0 && ftp > 0 ? 0 : 1;
}
