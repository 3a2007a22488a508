// KivoPatcherCLI --repair against the demo's plan, which carries the manifest of the complete
// installation at version 4 (scripts/demo, KivoPublish plan --full) and its content below
// packages/files/ on the HTTP and FTP servers: a changed and a missing file come back while the
// player's own file stays; a folder with only the patcher and its settings becomes a complete
// installation; a folder in the way ends with exit code 13; a manifest that is not the signed one is
// refused with exit code 11, one the reader refuses with exit code 5.
#include "ConsoleFixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace
{
using namespace ConsoleTest;

fs::path ServerRoot()
{
    const char* root = std::getenv("KIVO_SERVER_ROOT");
    return root && *root ? fs::path(root) : fs::path("/tmp/kivo-servers");
}

class CliRepair : public Cli
{
protected:
    // "<N> files checked, <M> repaired" of the last run.
    bool Summarises(const std::string& repaired) const
    {
        const std::size_t at = m_out.rfind(" files checked, " + repaired + " repaired\n");
        return at != std::string::npos && m_out.size() == at + 17 + repaired.size() + 9;
    }
    bool IsExecutable(const fs::path& path) const
    {
        return (fs::status(path).permissions() & fs::perms::owner_exec) != fs::perms::none;
    }
    // Runs the program while every plan location serves the demo's manifest with `from` replaced by
    // `to`; the served manifest is put back afterwards. The exit code.
    int RunWithManifestChanged(const std::string& arguments, const std::string& from, const std::string& to)
    {
        std::vector<std::pair<fs::path, std::string>> originals;
        for (const char* server : {"http", "ftp"})
        {
            const fs::path manifest = ServerRoot() / server / "demo/patch/manifest.txt";
            originals.emplace_back(manifest, ReadFile(manifest));
            std::string changed = originals.back().second;
            const std::size_t at = changed.find(from);
            EXPECT_NE(at, std::string::npos) << from;
            if (at != std::string::npos)
                changed.replace(at, from.size(), to);
            std::ofstream(manifest, std::ios::binary | std::ios::trunc) << changed;
        }
        const int code = Run(arguments);
        for (const auto& [path, bytes] : originals)
            std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        return code;
    }
};

TEST_F(CliRepair, BringsBackChangedAndMissingFilesAndLeavesThePlayersOwn)
{
    // The sample installation is at version 1: the repair fetches what versions 2 to 4 added.
    ASSERT_EQ(Run("--repair --server Orion"), 0) << m_out << m_err;
    EXPECT_NE(ReadFile(m_install / "Config/patch.ini").find("patcherversion=4"), std::string::npos);
    const std::string world = ReadFile(m_install / "Data/world-4.dat");
    ASSERT_EQ(world, "Kivo Online data, version 4\n");
    EXPECT_FALSE(fs::exists(m_install / "game/started.txt")); // a repair starts nothing

    std::ofstream(m_install / "Data/world-4.dat") << "changed by hand\n";
    fs::remove(m_install / "game/notes-1.3b.txt");
    std::ofstream(m_install / "Data/my-screenshot.bmp") << "the player's own\n";
    std::ofstream(m_install / "Config/patchsav.ini", std::ios::app) << "; the player's settings\n";
    const std::string settings = ReadFile(m_install / "Config/patchsav.ini");

    ASSERT_EQ(Run("--repair --server Orion"), 0) << m_out << m_err;
    EXPECT_TRUE(Summarises("2")) << m_out;
    EXPECT_EQ(m_err, "");
    EXPECT_EQ(ReadFile(m_install / "Data/world-4.dat"), world);
    EXPECT_EQ(ReadFile(m_install / "game/notes-1.3b.txt"), "Patch notes of version 1.3b\n");
    EXPECT_EQ(ReadFile(m_install / "Data/my-screenshot.bmp"), "the player's own\n");
    EXPECT_EQ(ReadFile(m_install / "Config/patchsav.ini"), settings);
    EXPECT_FALSE(fs::exists(m_install / "patch/repair"));

    ASSERT_EQ(Run("--repair --server Orion"), 0) << m_out << m_err;
    EXPECT_TRUE(Summarises("0")) << m_out;
}

TEST_F(CliRepair, FreshInstallFromThePatcherAlone)
{
    const fs::path fresh = m_install / "fresh";
    fs::create_directories(fresh / "Config");
    fs::copy_file(m_install / "KivoPatcherCLI", fresh / "KivoPatcherCLI");
    for (const char* settings : {"Config/patchcfg.ini", "Config/patchsav.ini"})
        fs::copy_file(m_install / settings, fresh / settings);
    m_install = fresh;

    ASSERT_EQ(Run("--repair"), 0) << m_out << m_err;
    EXPECT_NE(m_out.find("server: "), std::string::npos) << m_out;
    EXPECT_FALSE(Summarises("0")) << m_out;
    EXPECT_NE(ReadFile(m_install / "Config/patch.ini").find("patcherversion=4"), std::string::npos);
    EXPECT_TRUE(IsExecutable(m_install / "game/KivoGame"));
    EXPECT_FALSE(IsExecutable(m_install / "Data/world-4.dat"));
    EXPECT_TRUE(fs::exists(m_install / "res/localization.csv"));

    // Now an installation like any other: up to date, the game starts.
    ASSERT_EQ(Run("--server Orion"), 0) << m_out << m_err;
    EXPECT_NE(m_out.find("installed version: 1.4b, server version: 1.4b"), std::string::npos) << m_out;
    EXPECT_NE(AwaitText(m_install / "game/started.txt", "proxyPort1").find("Kivo Online started"),
              std::string::npos);
}

TEST_F(CliRepair, AFolderInTheWayEndsWithExitCodeThirteen)
{
    fs::create_directories(m_install / "Data/world-4.dat/inside");
    EXPECT_EQ(Run("--repair --server Orion"), 13) << m_out << m_err;
    EXPECT_NE(m_out.find(" repaired, 1 could not be repaired\n"), std::string::npos) << m_out;
    EXPECT_TRUE(fs::exists(m_install / "Data/world-4.dat/inside")); // never deleted
    EXPECT_TRUE(fs::exists(m_install / "Data/world-3.dat"));        // the others are repaired
    EXPECT_NE(ReadFile(m_install / "Config/patch.ini").find("patcherversion=1"), std::string::npos);
    EXPECT_NE(ReadFile(m_install / "KivoPatcher.log").find("[folder in the way] path=Data/world-4.dat"),
              std::string::npos);
}

TEST_F(CliRepair, ManifestThatIsNotTheSignedOneIsRefused)
{
    TrustKey(DemoKey());
    // Every plan location serves a manifest changed after signing.
    EXPECT_EQ(RunWithManifestChanged("--repair --server Orion", " - Data/world-4.dat", " x Data/world-4.dat"),
              11)
        << m_out << m_err;
    EXPECT_NE(m_err.find("Error: The update could not be verified"), std::string::npos) << m_err;
    EXPECT_FALSE(fs::exists(m_install / "Data/world-4.dat"));
    EXPECT_NE(ReadFile(m_install / "Config/patch.ini").find("patcherversion=1"), std::string::npos);
    EXPECT_NE(ReadFile(m_install / "KivoPatcher.log").find("reason=manifest.txt is not the signed one"),
              std::string::npos);

    // The signed one is taken.
    ASSERT_EQ(Run("--repair --server Orion"), 0) << m_out << m_err;
    EXPECT_NE(ReadFile(m_install / "Config/patch.ini").find("patcherversion=4"), std::string::npos);
}

// Without a key, a manifest the reader refuses (or one of another version) changes nothing either.
TEST_F(CliRepair, RefusedManifestChangesNothing)
{
    const struct
    {
        const char* from;
        const char* to;
        const char* reason;
    } cases[] = {
        {" - Data/world-4.dat", " - ../escaped.dat", "an entry's path: a \".\" or \"..\" part"},
        {" - Data/world-4.dat", " - patch/summary.txt", "an entry's path: the patcher's own folder patch/"},
        {" - Data/world-4.dat", " - Config/patchcfg.ini",
         "an entry's path: one of the installation's settings"},
        {"version=4\n", "version=3\n", "the manifest is of version 3, the plan of 4"},
        {"files=", "files=9", "truncated: fewer entries than files= says"},
    };
    const fs::path reference = m_install;
    for (const auto& c : cases)
    {
        m_install = reference.string() + "-" + std::to_string(&c - cases);
        fs::copy(s_template, m_install, fs::copy_options::recursive);
        EXPECT_EQ(RunWithManifestChanged("--repair --server Orion", c.from, c.to), 5)
            << c.to << m_out << m_err;
        EXPECT_NE(m_err.find("could not be loaded from this server"), std::string::npos) << m_err;
        EXPECT_NE(ReadFile(m_install / "KivoPatcher.log")
                      .find(std::string("[manifest refused] reason=") + c.reason),
                  std::string::npos)
            << c.reason;
        EXPECT_FALSE(fs::exists(m_install / "Data/world-4.dat"));
        EXPECT_FALSE(fs::exists(m_install.parent_path() / "escaped.dat"));
        EXPECT_NE(ReadFile(m_install / "Config/patch.ini").find("patcherversion=1"), std::string::npos);
    }
}

} // namespace
