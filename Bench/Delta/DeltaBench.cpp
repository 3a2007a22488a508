// bench_Delta: a delta package against "zstd --patch-from" on the same pair of files.
//
// The old version holds a data file of mixed content (runs of words, repeated records and noise; 256 MiB
// by default) and a few small files; in the new version 2 % of the data file's bytes are changed in
// scattered runs, two small files are removed and three added. Printed, in one run:
//   - the delta package's payload against the full compressed data file and against the patch that
//     "zstd --patch-from=OLD NEW" makes of the data file (same level, the same window: --long=<log>)
//     together with the added files compressed by zstd at that level;
//     goals: at most 10 % of the full file, at most 1.05 times zstd's size;
//   - the time to apply the delta package (old files checked, results decoded, checked and placed)
//     against "zstd -d --patch-from=OLD" writing the new data file; goal: at most 1.2. Rounds alternate
//     which of the two goes first; the median of each is compared.
// Usage: bench_Delta [MiB, default 256] [rounds, default 5] [level, default the publisher's]. Needs the
// zstd program on PATH.
#include "Package/PayloadApply.h"
#include "Package/PayloadWriter.h"
#include "Package/ZstdCodec.h"
#include "Support/GameData.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{

void WriteBytes(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// 2 % of the bytes changed, in runs of 16 to 512 bytes at random places.
std::string ChangeScattered(std::string content, std::uint32_t seed)
{
    std::mt19937 random(seed);
    std::size_t changed = 0;
    while (changed < content.size() / 50)
    {
        const std::size_t length = 16 + random() % 497;
        const std::size_t at = random() % (content.size() - length);
        for (std::size_t k = at; k < at + length; ++k)
            content[k] = static_cast<char>(random());
        changed += length;
    }
    return content;
}

double Seconds(const std::chrono::steady_clock::time_point& start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int Shell(const std::string& command)
{
    return std::system(command.c_str());
}

std::string Quote(const fs::path& path)
{
    return "'" + path.string() + "'";
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    const std::size_t mib = argc > 1 ? static_cast<std::size_t>(std::max(1, std::atoi(argv[1]))) : 256;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const int level = argc > 3 ? std::atoi(argv[3]) : KivoPackage::kDefaultLevel;
    if (Shell("zstd --version >/dev/null 2>&1") != 0)
    {
        std::fprintf(stderr, "bench_Delta: the zstd program is needed (apt-get install zstd)\n");
        return 1;
    }
    const fs::path work = fs::temp_directory_path() / "kivo-delta-bench";
    fs::remove_all(work);
    const fs::path oldTree = work / "old";
    const fs::path newTree = work / "new";

    std::printf("making a %zu MiB data file and its new version (2 %% changed) ...\n", mib);
    {
        std::string data = KivoTest::MixedContent(mib << 20, 1);
        WriteBytes(oldTree / "Data/world.pak", data);
        WriteBytes(newTree / "Data/world.pak", ChangeScattered(std::move(data), 2));
    }
    for (int i = 0; i < 4; ++i)
        WriteBytes(oldTree / ("Data/kept-" + std::to_string(i) + ".txt"), KivoTest::MixedContent(20000, 10 + i));
    fs::copy(oldTree / "Data/kept-0.txt", newTree / "Data/kept-0.txt");
    fs::copy(oldTree / "Data/kept-1.txt", newTree / "Data/kept-1.txt");
    for (int i = 0; i < 3; ++i)
        WriteBytes(newTree / ("Data/added-" + std::to_string(i) + ".txt"), KivoTest::MixedContent(30000, 20 + i));

    const fs::path oldFile = oldTree / "Data/world.pak";
    const fs::path newFile = newTree / "Data/world.pak";
    const int windowLog = KivoPackage::WindowLogFor(fs::file_size(oldFile), fs::file_size(newFile));
    const std::string zstdOptions = "-q -f -" + std::to_string(level) + " --long=" + std::to_string(windowLog);

    std::printf("writing the delta package (level %d) ...\n", level);
    const fs::path payload = work / "delta.payload";
    auto start = std::chrono::steady_clock::now();
    {
        KivoPackage::PayloadRequest request;
        request.from = newTree;
        request.base = oldTree;
        request.level = level;
        request.scratch = work / "scratch";
        const int fd = ::open(payload.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        KivoPackage::WritePayload(request, fd);
        ::close(fd);
    }
    const double ourWrite = Seconds(start);
    std::printf("zstd --patch-from and zstd of the whole file ...\n");
    const fs::path peerPatch = work / "peer.zst";
    start = std::chrono::steady_clock::now();
    if (Shell("zstd " + zstdOptions + " --patch-from=" + Quote(oldFile) + " " + Quote(newFile) + " -o " +
              Quote(peerPatch)) != 0)
        return 1;
    const double peerWrite = Seconds(start);
    // The added files travel with the patch, compressed on their own.
    std::uintmax_t peerAdded = 0;
    for (int i = 0; i < 3; ++i)
    {
        const fs::path added = newTree / ("Data/added-" + std::to_string(i) + ".txt");
        const fs::path packed = work / ("added-" + std::to_string(i) + ".zst");
        if (Shell("zstd -q -f -" + std::to_string(level) + " " + Quote(added) + " -o " + Quote(packed)) != 0)
            return 1;
        peerAdded += fs::file_size(packed);
    }
    const fs::path wholeFile = work / "whole.zst";
    if (Shell("zstd -q -f -" + std::to_string(level) + " " + Quote(newFile) + " -o " + Quote(wholeFile)) != 0)
        return 1;

    std::vector<double> ours;
    std::vector<double> peer;
    const fs::path peerOut = work / "peer-out.pak";
    for (int round = 0; round < rounds; ++round)
    {
        for (int turn = 0; turn < 2; ++turn)
        {
            const bool oursNow = (turn == 0) == (round % 2 == 0);
            start = std::chrono::steady_clock::now();
            if (oursNow)
            {
                fs::remove_all(work / "unpack");
                start = std::chrono::steady_clock::now();
                KivoPackage::ApplyPackage({payload, 0, work / "unpack", oldTree, {}});
                ours.push_back(Seconds(start));
            }
            else
            {
                fs::remove(peerOut);
                start = std::chrono::steady_clock::now();
                if (Shell("zstd -d -q -f --long=" + std::to_string(windowLog) + " --patch-from=" + Quote(oldFile) + " " +
                          Quote(peerPatch) + " -o " + Quote(peerOut)) != 0)
                    return 1;
                peer.push_back(Seconds(start));
            }
        }
    }
    if (Shell("cmp -s " + Quote(work / "unpack/Data/world.pak") + " " + Quote(newFile)) != 0 ||
        Shell("cmp -s " + Quote(peerOut) + " " + Quote(newFile)) != 0)
    {
        std::fprintf(stderr, "bench_Delta: a result differs from the new file (%s)\n", work.c_str());
        return 1;
    }

    const double ourSize = static_cast<double>(fs::file_size(payload));
    const double peerSize = static_cast<double>(fs::file_size(peerPatch) + peerAdded);
    const double wholeSize = static_cast<double>(fs::file_size(wholeFile));
    std::printf("\n%-44s %14s\n", "", "bytes");
    std::printf("%-44s %14.0f\n", "delta package payload (all changes)", ourSize);
    std::printf("%-44s %14.0f\n", "zstd --patch-from, plus zstd of added files", peerSize);
    std::printf("%-44s %14.0f\n", "zstd, whole new data file", wholeSize);
    std::printf("size: delta / zstd --patch-from = %.3f (goal <= 1.05)\n", ourSize / peerSize);
    std::printf("size: delta / whole compressed file = %.3f (goal <= 0.10)\n", ourSize / wholeSize);
    std::printf("write: delta package %.2f s, zstd --patch-from %.2f s\n", ourWrite, peerWrite);
    const double ourApply = Median(ours);
    const double peerApply = Median(peer);
    std::printf("apply (median of %d): delta package %.3f s, zstd -d --patch-from %.3f s, ratio %.3f (goal <= 1.2)\n",
                rounds, ourApply, peerApply, ourApply / peerApply);
    fs::remove_all(work);
    return 0;
}
