// Four 256 MiB packages patched end to end from the loopback nginx (plan files, download with the CRC
// kept while the bytes arrive, size and CRC check, installation by running each package and its install
// command), against a peer doing the same transfers and installations by hand in the same run: curl
// fetching the four files, then each package run into a folder and its install command run.
//
// Prints both times and their ratio (engine / peer); the goal is a ratio of at most 1.15. Needs the
// loopback servers (scripts/test-servers start). Usage: bench_Patch [--signed] [MiB per package,
// default 256] [rounds, default 3]. Rounds alternate which of the two goes first. With --signed the
// plan is signed (KivoPublish plan --sign) and the engine's installation names the key in [Trust], so
// the engine also checks plan.sig and each package's SHA-256 (computed while the bytes arrive); the
// peer stays the same. Each round then also times the engine without the key (the same signed plan,
// not checked), and the cost of the checks is printed as the ratio of the two engine times.
#include "Support/ServedFiles.h"
#include "KivoPatcher/App/KivoPatcherApp.h"
#include "KivoPatcher/Directory/ConfigureServerList.h"
#include "Vollum/Platform/FileSystem.h"
#include "Vollum/Platform/Process.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Vollum::String;

namespace
{
using BenchSupport::ServerRoot;

constexpr int kPackages = 4;
constexpr int kFirstVersion = 10;

bool Run(const fs::path& program, const std::vector<std::string>& words)
{
    Vollum::Vector<String> args;
    for (const std::string& word : words)
        args.push_back(Vollum::FromUtf8(word));
    int code = -1;
    return Vollum::Platform::StartProgram(Vollum::FromUtf8(program.string()), args, true, &code) && code == 0;
}

void WriteText(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Quiet seams: programs that wait really run, everything else is dropped.
class BenchSeams : public AppSeams
{
public:
    void MessageBox(const String& caption, const String& text) override
    {
        std::fprintf(stderr, "message: %s: %s\n", Vollum::ToUtf8(caption).c_str(),
                     Vollum::ToUtf8(text).c_str());
        failed = true;
    }
    bool StartProgram(const String& path, const Vollum::Vector<String>& args, bool wait,
                      int* exitCode) override
    {
        return wait ? Vollum::Platform::StartProgram(path, args, true, exitCode) : true;
    }
    void EndProcess(int) override {}
    void SleepMs(int) override {}
    std::uint32_t Milliseconds() override { return 1; }
    bool failed = false;
};

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void PrepareInstallation(const fs::path& install, const fs::path& bin)
{
    fs::remove_all(install);
    fs::create_directories(install / "Config");
    fs::copy_file(bin / "KivoInstallCmd", install / "KivoInstallCmd");
    WriteText(install / "Config/patch.ini", "[APP]\npatcherversion=" + std::to_string(kFirstVersion) + "\n");
    WriteText(install / "Config/patchcfg.ini",
              "[APP]\nstartgame=game\n[KivoPatcher]\nLogFile=KivoPatcher.log\nLogLevel=2\n");
}

} // namespace

int main(int argc, char** argv)
{
    const bool signedPlan = argc > 1 && std::string(argv[1]) == "--signed";
    if (signedPlan)
    {
        --argc;
        ++argv;
    }
    const std::size_t mib = argc > 1 ? static_cast<std::size_t>(std::atoi(argv[1])) : 256;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const fs::path bin = fs::path(Vollum::ToUtf8(Vollum::Platform::GetExecutablePath())).parent_path();
    const std::string id = "engine-bench";
    const fs::path served = ServerRoot() / "http" / id;
    const fs::path work = fs::temp_directory_path() / "kivo-engine-bench";
    const fs::path previous = fs::current_path();
    fs::remove_all(work);
    fs::remove_all(served);
    fs::create_directories(served);

    // The packages: incompressible content, so each is as large as its payload.
    std::printf("building %d packages of %zu MiB ...\n", kPackages, mib);
    std::vector<std::string> planOptions = {"plan",
                                            "--out",
                                            served.string(),
                                            "--version",
                                            std::to_string(kFirstVersion + kPackages),
                                            "--source",
                                            "1,127.0.0.2,80," + id + ",1"};
    std::mt19937_64 random(7);
    for (int i = 0; i < kPackages; ++i)
    {
        const int version = kFirstVersion + i;
        fs::path content = work / ("content" + std::to_string(i));
        fs::create_directories(content / "Data");
        {
            std::ofstream out(content / "Data" / ("part" + std::to_string(i) + ".bin"), std::ios::binary);
            std::vector<std::uint64_t> block(1 << 17);
            for (std::size_t written = 0; written < mib; ++written)
            {
                for (std::uint64_t& word : block)
                    word = random();
                out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(1 << 20));
            }
        }
        const fs::path package = served / ("pkg" + std::to_string(version) + ".bin");
        if (!Run(bin / "KivoPublish", {"package", "--from", content.string(), "--out", package.string(),
                                       "--cmd", "KivoInstallCmd " + std::to_string(version + 1) + "\r\n"}))
        {
            std::fprintf(stderr, "KivoPublish package failed\n");
            return 1;
        }
        fs::remove_all(content);
        planOptions.push_back("--forward");
        planOptions.push_back(std::to_string(version) + "," + package.string() + ",0");
    }
    std::string publicKey;
    if (signedPlan)
    {
        const fs::path keys = work / "keys";
        if (!Run(bin / "KivoPublish", {"keygen", "--out", keys.string()}))
        {
            std::fprintf(stderr, "KivoPublish keygen failed\n");
            return 1;
        }
        std::ifstream(keys / "plan-signing.pub") >> publicKey;
        planOptions.insert(planOptions.end(), {"--sign", (keys / "plan-signing.key").string()});
    }
    std::printf("plan %s\n",
                signedPlan ? "signed: the engine checks plan.sig and each package's SHA-256" : "not signed");
    if (!Run(bin / "KivoPublish", planOptions))
    {
        std::fprintf(stderr, "KivoPublish plan failed\n");
        return 1;
    }

    std::vector<double> engineTimes;
    std::vector<double> uncheckedTimes; // --signed: the engine without the key
    std::vector<double> peerTimes;
    // Each timed run starts with the disk's dirty pages written out (the other run's output must not be
    // written back at this run's expense); the order of the two alternates between rounds.
    auto settle = [&work]
    {
        fs::remove_all(work / "peer");
        fs::remove_all(work / "engine");
        Run("/bin/sync", {});
    };
    auto runPeer = [&]() -> bool
    {
        settle();
        {
            const fs::path install = work / "peer";
            PrepareInstallation(install, bin);
            fs::current_path(install);
            auto start = std::chrono::steady_clock::now();
            std::vector<std::string> curlArgs = {"-s", "-f"};
            for (int i = 0; i < kPackages; ++i)
            {
                const std::string name = "pkg" + std::to_string(kFirstVersion + i) + ".bin";
                curlArgs.insert(curlArgs.end(),
                                {"-o", (install / name).string(), "http://127.0.0.2/" + id + "/" + name});
            }
            bool ok = Run("/usr/bin/curl", curlArgs);
            for (int i = 0; i < kPackages && ok; ++i)
            {
                const fs::path package = install / ("pkg" + std::to_string(kFirstVersion + i) + ".bin");
                Vollum::Platform::SetExecutable(Vollum::FromUtf8(package.string()));
                ok = Run(package, {"/S", "/D=" + install.string()}) &&
                     Run(install / "KivoInstallCmd", {std::to_string(kFirstVersion + i + 1)});
            }
            peerTimes.push_back(Seconds(start));
            fs::current_path(previous);
            if (!ok)
            {
                std::fprintf(stderr, "the peer run failed\n");
                return false;
            }
        }
        return true;
    };
    auto runEngine = [&](bool withKey) -> bool
    {
        settle();
        {
            const fs::path install = work / "engine";
            PrepareInstallation(install, bin);
            if (withKey)
                WriteText(install / "Config/patchcfg.ini",
                          "[APP]\nstartgame=game\n[KivoPatcher]\nLogFile=KivoPatcher.log\nLogLevel=2\n"
                          "[Trust]\nPublicKey=" +
                              publicKey + "\n");
            WriteText(install / "patch/srvlistf2.txt", "[Bench]\nname=Bench\nzone=1\nstatus=1\ndl_count=1\n"
                                                       "dl_1=http://127.0.0.2/" +
                                                           id + "/summary.txt\n[FINISH]\nFINISH=1\n");
            fs::current_path(install);
            BenchSeams seams;
            double seconds = 0;
            {
                CKivoPatcherApp::Options options;
                options.executablePath = Vollum::FromUtf8((install / "KivoPatcherU").string());
                options.seams = &seams;
                CKivoPatcherApp app(options);
                app.LoadGeneralConfig();
                app.MakeFolders();
                auto servers = std::make_shared<CConfigureServerList>(nullptr, L"patch/srvlistf2.txt");
                servers->LoadConfigure();
                app.m_configureServerList = servers;
                app.m_selectedServer.store(1);
                auto start = std::chrono::steady_clock::now();
                int planned = app.PatchProcedure();
                int result = planned == 1 ? app.PatchDownloadRun() : 0;
                seconds = Seconds(start);
                if (result != 1 || app.m_downloadFailed.load() != 0 ||
                    app.m_localVersion.load() != static_cast<std::uint32_t>(kFirstVersion + kPackages))
                {
                    std::fprintf(stderr, "the engine run failed (result %d, version %u)\n", result,
                                 app.m_localVersion.load());
                    fs::current_path(previous);
                    return false;
                }
            }
            (withKey || !signedPlan ? engineTimes : uncheckedTimes).push_back(seconds);
            fs::current_path(previous);
        }
        return true;
    };
    std::vector<double> ratios;
    for (int round = 0; round < rounds; ++round)
    {
        if (!(round % 2 == 0 ? runPeer() && runEngine(signedPlan) : runEngine(signedPlan) && runPeer()))
            return 1;
        ratios.push_back(engineTimes.back() / peerTimes.back());
        std::printf("round %d: engine %.3f s, peer %.3f s, ratio %.3f\n", round + 1, engineTimes.back(),
                    peerTimes.back(), engineTimes.back() / peerTimes.back());
        if (signedPlan)
        {
            if (!runEngine(false))
                return 1;
            std::printf("round %d: engine without the key %.3f s; with / without %.3f\n", round + 1,
                        uncheckedTimes.back(), engineTimes.back() / uncheckedTimes.back());
        }
    }
    const double engine = *std::min_element(engineTimes.begin(), engineTimes.end());
    const double peer = *std::min_element(peerTimes.begin(), peerTimes.end());
    std::sort(ratios.begin(), ratios.end());
    if (signedPlan)
    {
        std::vector<double> costs;
        for (std::size_t i = 0; i < uncheckedTimes.size(); ++i)
            costs.push_back(engineTimes[i] / uncheckedTimes[i]);
        std::sort(costs.begin(), costs.end());
        std::printf(
            "engine with the key / without it: best %.3f s / %.3f s, median of the rounds' ratios %.3f\n",
            engine, *std::min_element(uncheckedTimes.begin(), uncheckedTimes.end()), costs[costs.size() / 2]);
    }
    std::printf("%s", signedPlan ? "signed plan, SHA-256 checked: " : "");
    std::printf("best of %d: engine %.3f s, peer (curl + packages by hand) %.3f s, ratio of the best %.3f; "
                "median of the rounds' ratios %.3f (goal <= 1.15)\n",
                rounds, engine, peer, engine / peer, ratios[ratios.size() / 2]);
    fs::remove_all(work);
    fs::remove_all(served);
    return 0;
}
