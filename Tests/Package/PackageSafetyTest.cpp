// What a package must never do: change an installation whose files are not the version a delta package
// applies to, leave a half-written file when it is stopped, or trust a damaged payload.
#include "PackageTrees.h"

#include "Package/PayloadApply.h"
#include "Package/PayloadReader.h"
#include "Package/PayloadWriter.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>

namespace
{

using namespace PackageTest;
using KivoPackage::Failure;
using KivoPackage::PackageError;

// Old and new trees of a small game update: a changed large file, a changed small one, a removed one
// and a new one.
const Tree kOld = {{"Data/world.dat", File(MixedContent(2 << 20, 11))},
                   {"Data/notes.txt", File("notes of version 1\n")},
                   {"Data/gone.txt", File("removed in version 2\n")}};
const Tree kNew = {{"Data/world.dat", File(Scattered(MixedContent(2 << 20, 11), 50, 12))},
                   {"Data/notes.txt", File("notes of version 2\n")},
                   {"Data/added.txt", File("new in version 2\n")}};

// A payload (no script in front) written by the library, delta when base is given.
fs::path WritePayloadFile(const KivoTest::TempFolder& work, const Tree& next, const Tree* base)
{
    WriteTree(work.Native("new"), next);
    KivoPackage::PayloadRequest request;
    request.from = work.Native("new");
    if (base != nullptr)
    {
        WriteTree(work.Native("old"), *base);
        request.base = work.Native("old");
    }
    request.extras.push_back({"_instcmd.txt", "tools/KivoInstallCmd 2\n"});
    request.scratch = work.Native("scratch");
    const fs::path path = work.Native("payload.bin");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    KivoPackage::WritePayload(request, fd);
    ::close(fd);
    return path;
}

TEST(PackageSafety, DeltaOnWrongBaseFailsAndChangesNothing)
{
    KivoTest::TempFolder work("kivo-package");
    WriteTree(work.Native("old"), kOld);
    WriteTree(work.Native("new"), kNew);
    const fs::path package = work.Native("delta.pkg");
    ASSERT_EQ(Publish({"--from", work.Native("new").string(), "--base", work.Native("old").string(), "--out",
                       package.string(), "--cmd", "x"}),
              0);
    // The player's notes are not the version the package was made against.
    Tree installed = kOld;
    installed["Data/notes.txt"] = File("notes of version 1, edited\n");
    const fs::path install = work.Native("install");
    WriteTree(install, installed);

    EXPECT_EQ(RunProgram({package.string(), "/S", "/D=" + (install / "patch/trash").string()}), 12);
    EXPECT_EQ(ReadTree(install, {"KivoUnpack.log", "patch"}), installed);
    EXPECT_TRUE(ReadTree(install / "patch").empty());
    EXPECT_NE(KivoTest::ReadFile(install / "KivoUnpack.log").find("wrong base: Data/notes.txt"), std::string::npos);
}

// A run stopped while the patcher moved the results in starts the package again: files already new
// are accepted as they are, the others are changed.
TEST(PackageSafety, DeltaStartedAgainOverPartlyMovedResultsCompletes)
{
    KivoTest::TempFolder work("kivo-package");
    const fs::path payload = WritePayloadFile(work, kNew, &kOld);
    Tree partly = kOld;
    partly["Data/world.dat"] = kNew.at("Data/world.dat");
    partly.erase("Data/gone.txt");
    const fs::path install = work.Native("install");
    WriteTree(install, partly);
    KivoPackage::ApplyPackage({payload, 0, install / "patch/trash", install, {}});
    fs::remove(install / "patch/trash/_instcmd.txt");
    MoveInto(install / "patch/trash", install);
    EXPECT_EQ(ReadTree(install, {"patch"}), kNew);
}

TEST(PackageSafety, DamagedPackageEndsWithItsExitCode)
{
    KivoTest::TempFolder work("kivo-package");
    WriteTree(work.Native("new"), kNew);
    const fs::path package = work.Native("full.pkg");
    ASSERT_EQ(Publish({"--from", work.Native("new").string(), "--out", package.string(), "--cmd", "x"}), 0);
    fs::resize_file(package, fs::file_size(package) - 100);
    EXPECT_EQ(RunProgram({package.string(), "/S", "/D=" + work.Native("out").string()}), 11);
    EXPECT_TRUE(!fs::exists(work.Native("out")) || fs::is_empty(work.Native("out")));
}

// The apply is stopped (SIGKILL) after each of its steps in turn: every file of the installation and
// of the unpack folder is then whole, either as it was or as the package makes it.
TEST(PackageSafety, StoppedAtAnyStepLeavesEveryFileOldOrNew)
{
    KivoTest::TempFolder work("kivo-package");
    const fs::path payload = WritePayloadFile(work, kNew, &kOld);
    bool finished = false;
    for (int stopAfter = 1; !finished && stopAfter < 100; ++stopAfter)
    {
        const fs::path install = work.Native("install-" + std::to_string(stopAfter));
        WriteTree(install, kOld);
        const fs::path unpack = install / "patch/trash";
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            int steps = 0;
            KivoPackage::ApplyRequest request{payload, 0, unpack, install,
                                              [&](const std::string&)
                                              {
                                                  if (++steps == stopAfter)
                                                      ::raise(SIGKILL);
                                              }};
            try
            {
                KivoPackage::ApplyPackage(request);
            }
            catch (...)
            {
                ::_exit(1);
            }
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        finished = WIFEXITED(status);
        if (finished)
        {
            ASSERT_EQ(WEXITSTATUS(status), 0);
        }
        for (const auto& [name, node] : ReadTree(install, {"patch"}))
            EXPECT_EQ(node, kOld.at(name)) << name << " after step " << stopAfter;
        if (!fs::exists(unpack))
            continue;
        for (const auto& [name, node] : ReadTree(unpack, {"_instcmd.txt"}))
            EXPECT_EQ(node, kNew.at(name)) << name << " after step " << stopAfter;
    }
    EXPECT_TRUE(finished);
}

// The payload of {"a.txt", "b/cd"}: header (16 bytes), then the entries "a.txt" (kind at byte 16,
// mode at 18, name length at 20, name at 22, size at 27, stored size at 35), "b" and "b/cd".
std::string SmallPayload()
{
    KivoTest::TempFolder work("kivo-package");
    return KivoTest::ReadFile(WritePayloadFile(work, {{"a.txt", File("hello hello hello")}, {"b/cd", File("x")}},
                                               nullptr));
}

void Put(std::string& bytes, std::size_t at, std::uint64_t value, std::size_t width)
{
    for (std::size_t i = 0; i < width; ++i)
        bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

void Rename(std::string& bytes, std::string_view from, std::string_view to)
{
    bytes.replace(bytes.find(from), from.size(), to);
}

KivoPackage::PayloadIndex ReadIndexOf(const std::string& bytes)
{
    return KivoPackage::ReadPayloadIndex(
        [&](std::uint64_t offset, void* buffer, std::size_t size)
        {
            if (offset > bytes.size() || size > bytes.size() - offset)
                return false;
            std::memcpy(buffer, bytes.data() + offset, size);
            return true;
        },
        bytes.size());
}

struct Hostile
{
    const char* name;
    std::function<void(std::string&)> damage;
    const char* expected;
};

const Hostile kHostile[] = {
    {"empty", [](std::string& b) { b.clear(); }, "truncated index"},
    {"truncated header", [](std::string& b) { b.resize(10); }, "truncated index"},
    {"truncated data", [](std::string& b) { b.pop_back(); }, "truncated data"},
    {"trailing byte", [](std::string& b) { b += 'x'; }, "bytes after the last entry"},
    {"wrong magic", [](std::string& b) { b[0] = 'X'; }, "magic"},
    {"unknown version", [](std::string& b) { Put(b, 8, 2, 2); }, "format version 2"},
    {"huge entry count", [](std::string& b) { Put(b, 12, 0xFFFFFFFFu, 4); }, "entry count"},
    {"entry count past the index", [](std::string& b) { Put(b, 12, 1000, 4); }, "damaged package"},
    {"unknown kind", [](std::string& b) { b[16] = 9; }, "unknown entry kind"},
    {"mode beyond permission bits", [](std::string& b) { Put(b, 18, 04755, 2); }, "mode"},
    {"name length zero", [](std::string& b) { Put(b, 20, 0, 2); }, "name length 0"},
    {"name length over the limit", [](std::string& b) { Put(b, 20, 0xFFFF, 2); }, "name length 65535"},
    {"parent folder name", [](std::string& b) { Rename(b, "a.txt", "../ab"); }, "refused entry name"},
    {"absolute name", [](std::string& b) { Rename(b, "a.txt", "/etca"); }, "refused entry name"},
    {"dot part", [](std::string& b) { Rename(b, "a.txt", "./a.t"); }, "refused entry name"},
    {"empty part", [](std::string& b) { Rename(b, "b/cd", "b//c"); }, "refused entry name"},
    {"invalid UTF-8", [](std::string& b) { Rename(b, "a.txt", "a\xff.tx"); }, "refused entry name"},
    {"control character", [](std::string& b) { Rename(b, "a.txt", "a\n.tx"); }, "refused entry name"},
    {"size over the limit", [](std::string& b) { Put(b, 27, 1ull << 41, 8); }, "size over the limit"},
    {"stored size beyond its size", [](std::string& b) { Put(b, 35, 1ull << 30, 8); }, "stored size"},
};

TEST(PackageSafety, HostilePayloadsEndInAClearError)
{
    const std::string valid = SmallPayload();
    for (const Hostile& row : kHostile)
    {
        std::string bytes = valid;
        row.damage(bytes);
        try
        {
            ReadIndexOf(bytes);
            ADD_FAILURE() << row.name << ": accepted";
        }
        catch (const PackageError& error)
        {
            EXPECT_EQ(error.Kind(), Failure::Damaged) << row.name;
            EXPECT_NE(std::string(error.what()).find(row.expected), std::string::npos)
                << row.name << ": " << error.what();
        }
    }
}

// Names twice and a name below a file, built from an index whose names have the same lengths.
TEST(PackageSafety, ConflictingNamesAreRefused)
{
    KivoTest::TempFolder work("kivo-package");
    const std::string valid =
        KivoTest::ReadFile(WritePayloadFile(work, {{"ab", File("1")}, {"cd", File("2")}, {"ef/g", File("3")}}, nullptr));
    const std::pair<std::pair<const char*, const char*>, const char*> rows[] = {
        {{"cd", "ab"}, "given twice"},
        {{"ef/g", "ab/g"}, "below a name"},
    };
    for (const auto& [rename, expected] : rows)
    {
        std::string bytes = valid;
        Rename(bytes, rename.first, rename.second);
        try
        {
            ReadIndexOf(bytes);
            ADD_FAILURE() << expected << ": accepted";
        }
        catch (const PackageError& error)
        {
            EXPECT_NE(std::string(error.what()).find(expected), std::string::npos) << error.what();
        }
    }
}

} // namespace
