// The kept server directory: kept whole, restored whole, a damaged time shown safely.
#include "KivoPatcher/Directory/KeptDirectory.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace fs = std::filesystem;

namespace
{
// Missing parent folders are created first, so files can be planted inside the kept folder before
// any keep has made it.
void Put(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Each test gets a fresh root holding two directory files, with the kept folder sitting beside
// them.
struct Kept : ::testing::Test
{
    KivoTest::TempFolder temp{"kivo-kept"};
    fs::path root = temp.Root();
    std::vector<fs::path> files{root / "patch/a.txt", root / "patch/b.txt"};
    fs::path folder = root / "patch/keptdirectory";
};
} // namespace

TEST(KeptDirectoryTime, IsUtcToTheMinute)
{
    // Seconds since the epoch are shown as a UTC date and time to the minute, without seconds.
    EXPECT_EQ(FormatFetchTime(0), "1970-01-01 00:00 UTC");
    EXPECT_EQ(FormatFetchTime(1797132059), "2026-12-13 03:20 UTC");
}

TEST_F(Kept, KeptFilesComeBackWithTheirTime)
{
    Put(files[0], "one");
    Put(files[1], "two");
    ASSERT_TRUE(KeepDirectoryFiles(files, folder, 1797132059));
    // The current copies are then damaged and deleted, so the restore must rewrite both from the
    // kept folder.
    Put(files[0], "broken");
    fs::remove(files[1]);
    std::string fetched;
    ASSERT_TRUE(RestoreKeptDirectory(files, folder, fetched));
    EXPECT_EQ(fetched, "2026-12-13 03:20 UTC");
    EXPECT_EQ(KivoTest::ReadFile(files[0]), "one");
    EXPECT_EQ(KivoTest::ReadFile(files[1]), "two");
    // A newer copy replaces it whole.
    Put(files[0], "three");
    // Keeping again with time 0 shows the new time after restore, and leaves no ".new" or ".old"
    // folder next to the kept one.
    ASSERT_TRUE(KeepDirectoryFiles(files, folder, 0));
    ASSERT_TRUE(RestoreKeptDirectory(files, folder, fetched));
    EXPECT_EQ(fetched, "1970-01-01 00:00 UTC");
    EXPECT_FALSE(fs::exists(folder.string() + ".new"));
    EXPECT_FALSE(fs::exists(folder.string() + ".old"));
}

TEST_F(Kept, NothingWholeNothingRestored)
{
    Put(files[0], "current");
    std::string fetched = "untouched";
    // With nothing kept, the restore fails and `fetched` keeps its old value.
    EXPECT_FALSE(RestoreKeptDirectory(files, folder, fetched)); // none kept
    Put(folder / "a.txt", "kept");
    Put(folder / "fetched.txt", "2026-01-01 00:00 UTC\n");
    // A kept folder lacking b.txt is incomplete, so nothing is restored: a.txt stays "current" and
    // `fetched` is unchanged.
    EXPECT_FALSE(RestoreKeptDirectory(files, folder, fetched)); // b.txt missing
    EXPECT_EQ(KivoTest::ReadFile(files[0]), "current");
    EXPECT_EQ(fetched, "untouched");
    // A file missing from the fetch is never kept: the old copy stays.
    EXPECT_FALSE(KeepDirectoryFiles(files, folder, 0));
    EXPECT_EQ(KivoTest::ReadFile(folder / "a.txt"), "kept");
}

TEST_F(Kept, DamagedTimeIsShownSafely)
{
    // Only the first line is shown, stopping at CR LF. Each control or non-ASCII byte (NUL, ESC,
    // 0xff) shows as one '?', and a 5000-byte text is cut to 40 characters.
    const struct
    {
        std::string bytes;
        std::string shown;
    } cases[] = {
        {"", ""},
        {"2026-12-13 03:20 UTC\r\nmore", "2026-12-13 03:20 UTC"},
        {std::string("\x00\x1b[2J\xff", 6), "??[2J?"},
        {std::string(5000, 'x'), std::string(40, 'x')},
    };
    Put(files[0], "a");
    Put(files[1], "b");
    for (const auto& c : cases)
    {
        // The kept files are rewritten on every pass, so each restore finds a whole copy.
        Put(folder / "a.txt", "a");
        Put(folder / "b.txt", "b");
        Put(folder / "fetched.txt", c.bytes);
        std::string fetched;
        ASSERT_TRUE(RestoreKeptDirectory(files, folder, fetched));
        EXPECT_EQ(fetched, c.shown);
    }
}
