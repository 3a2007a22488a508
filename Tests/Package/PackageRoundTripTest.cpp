// Round trips through the real programs: KivoPublish writes a full and a delta package for each pair of
// trees, the package's script hands it to KivoUnpack, and what it unpacked, moved into the
// installation as the patcher moves it, must be the new tree exactly (bytes, run bits, links, empty
// folders), also for a delta package applied to the old tree.
#include "PackageTrees.h"

#include <gtest/gtest.h>

namespace
{

using namespace PackageTest;

struct RoundTrip
{
    const char* name;
    Tree old;
    Tree next;
    // A delta package must stay below this many bytes (0: no bound checked).
    std::uintmax_t deltaBound = 0;
};

const std::string kLarge = MixedContent(24 << 20, 7);

std::vector<RoundTrip> Cases()
{
    return {
        {"new file", {{"a.txt", File("a")}}, {{"a.txt", File("a")}, {"Data/b.txt", File("b")}}},
        {"changed file", {{"Data/world.dat", File(MixedContent(1 << 20, 1))}},
         {{"Data/world.dat", File(Scattered(MixedContent(1 << 20, 1), 20, 2))}}, 40000},
        {"removed file", {{"a.txt", File("a")}, {"gone/old.txt", File("old")}}, {{"a.txt", File("a")}}},
        {"unchanged files", {{"a.txt", File("a")}, {"sub/b.txt", File(MixedContent(100000, 3))}},
         {{"a.txt", File("a")}, {"sub/b.txt", File(MixedContent(100000, 3))}}, 2000},
        {"empty files", {{"was-full.txt", File("full")}}, {{"was-full.txt", File("")}, {"new-empty.txt", File("")}}},
        {"large file", {{"Data/big.pak", File(kLarge)}}, {{"Data/big.pak", File(Scattered(kLarge, 200, 4))}},
         200000},
        {"names with blanks and non-ASCII",
         {{"Données/été 1.txt", File("un")}},
         {{"Données/été 1.txt", File("un, deux")}, {"with blank/file name.txt", File("x")}, {"日本/テスト", File("t")}}},
        {"run bits", {{"tools/run", File("#!/bin/sh\n", 0644)}},
         {{"tools/run", File("#!/bin/sh\n", 0755)}, {"tools/other", File("x", 0700)}}},
        {"links and empty folders", {{"target.txt", File("t")}},
         {{"target.txt", File("t")}, {"link", Link("target.txt")}, {"empty", Folder()}}},
    };
}

class PackageRoundTrip : public ::testing::TestWithParam<RoundTrip>
{
protected:
    KivoTest::TempFolder m_work{"kivo-package"};

    // Runs the package as the patcher does and moves what it unpacked into the installation.
    void Install(const fs::path& package, const fs::path& install)
    {
        const fs::path trash = install / "patch/trash";
        ASSERT_EQ(RunProgram({package.string(), "/S", "/D=" + trash.string()}), 0);
        EXPECT_EQ(KivoTest::ReadFile(trash / "_instcmd.txt"), "tools/KivoInstallCmd 2\n");
        fs::remove(trash / "_instcmd.txt");
        MoveInto(trash, install);
    }
};

TEST_P(PackageRoundTrip, FullAndDeltaPackagesGiveTheNewTree)
{
    const RoundTrip& row = GetParam();
    const fs::path from = m_work.Native("new");
    const fs::path base = m_work.Native("old");
    WriteTree(from, row.next);
    WriteTree(base, row.old);
    const fs::path full = m_work.Native("full.pkg");
    const fs::path delta = m_work.Native("delta.pkg");
    const std::string command = "tools/KivoInstallCmd 2\n";
    ASSERT_EQ(Publish({"--from", from.string(), "--out", full.string(), "--cmd", command}), 0);
    ASSERT_EQ(Publish({"--from", from.string(), "--base", base.string(), "--out", delta.string(), "--cmd", command}),
              0);
    if (row.deltaBound != 0)
    {
        EXPECT_LT(fs::file_size(delta), row.deltaBound);
    }

    const fs::path fresh = m_work.Native("fresh");
    fs::create_directories(fresh);
    Install(full, fresh);
    EXPECT_EQ(ReadTree(fresh, {"patch"}), row.next);

    const fs::path updated = m_work.Native("updated");
    WriteTree(updated, row.old);
    Install(delta, updated);
    EXPECT_EQ(ReadTree(updated, {"patch"}), row.next);
}

INSTANTIATE_TEST_SUITE_P(Trees, PackageRoundTrip, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<RoundTrip>& info)
                         {
                             std::string name;
                             for (const char c : std::string(info.param.name))
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

// A package of the old form (script and uncompressed tar) still unpacks, with no helper involved.
TEST(PackageFormats, UncompressedPackageStillUnpacks)
{
    KivoTest::TempFolder work("kivo-package");
    const Tree tree = {{"Data/a.txt", File("a")}, {"tools/run", File("x", 0755)}};
    WriteTree(work.Native("new"), tree);
    const fs::path package = work.Native("old-form.pkg");
    ASSERT_EQ(Publish({"--from", work.Native("new").string(), "--out", package.string(), "--no-instcmd", "--tar"}), 0);
    EXPECT_EQ(KivoTest::ReadFile(package).find("KIVOPKG"), std::string::npos);
    const std::vector<std::string> bareEnvironment = {"PATH=/usr/bin:/bin"};
    ASSERT_EQ(RunProgram({package.string(), "/S", "/D=" + work.Native("out").string()}, &bareEnvironment), 0);
    EXPECT_EQ(ReadTree(work.Native("out")), tree);
}

// Without the helper (not named, not beside the patcher or on PATH) a compressed package says so and
// ends with exit code 10, having written nothing.
TEST(PackageFormats, CompressedPackageWithoutHelperFailsClearly)
{
    KivoTest::TempFolder work("kivo-package");
    WriteTree(work.Native("new"), {{"a.txt", File("a")}});
    const fs::path package = work.Native("p.pkg");
    ASSERT_EQ(Publish({"--from", work.Native("new").string(), "--out", package.string(), "--no-instcmd"}), 0);
    const std::vector<std::string> bareEnvironment = {"PATH=/usr/bin:/bin"};
    // Started through a shell that waits for it, so that the package's parent is no program beside the
    // helper.
    EXPECT_EQ(RunProgram({"/bin/sh", "-c", "\"$0\" /S \"/D=$1\"; exit $?", package.string(), work.Native("out").string()},
                         &bareEnvironment),
              10);
    EXPECT_FALSE(fs::exists(work.Native("out")));
}

} // namespace
