/*
 * Keeps and restores a copy of the directory files in one folder. KeepDirectoryFiles builds the
 * copy in "<folder>.new" with the fetch time from FormatFetchTime. It then moves the current
 * folder aside to "<folder>.old", renames the new one into place, and removes the old one only
 * after that. RestoreKeptDirectory checks that every file is present before it copies any back,
 * and shows the stored time through Printable.
 */
#include "KivoPatcher/Directory/KeptDirectory.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <system_error>

namespace fs = std::filesystem;

namespace
{
constexpr const char* kFetchedFile = "fetched.txt";
constexpr std::size_t kLongestTime = 40;

// The first line of a kept time, made safe to show.
std::string Printable(const std::string& bytes)
{
    std::string text;
    for (const char c : bytes)
    {
        // The shown time ends at the first line break or after 40 characters, whichever comes
        // first.
        if (c == '\n' || c == '\r' || text.size() == kLongestTime)
            break;
        // char may be signed, so bytes 0x80 and above can be negative; they fail the first test
        // and also become "?".
        text += c >= 0x20 && c < 0x7f ? c : '?';
    }
    return text;
}
} // namespace

std::string FormatFetchTime(std::time_t when)
{
    using namespace std::chrono;
    const sys_seconds time{seconds{when}};
    // floor keeps times before 1970 on the right day. Seconds are dropped: 90123 gives "1970-01-02
    // 01:02 UTC".
    const auto day = floor<days>(time);
    const year_month_day date{day};
    const hh_mm_ss clock{time - day};
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u %02ld:%02ld UTC", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<long>(clock.hours().count()), static_cast<long>(clock.minutes().count()));
    return text;
}

bool KeepDirectoryFiles(const std::vector<fs::path>& files, const fs::path& folder, std::time_t when)
{
    std::error_code error;
    const fs::path fresh = folder.string() + ".new";
    const fs::path old = folder.string() + ".old";
    // Drops a ".new" folder left by an interrupted earlier call, so that the copy starts empty.
    fs::remove_all(fresh, error);
    if (!fs::create_directories(fresh, error))
        return false;
    for (const fs::path& file : files)
        if (!fs::copy_file(file, fresh / file.filename(), error))
            return false;
    {
        // A write that fails leaves the stream in a failed state, and the flush check then returns
        // false before the kept copy is touched.
        std::ofstream out(fresh / kFetchedFile, std::ios::binary);
        out << FormatFetchTime(when) << "\n";
        if (!out.flush())
            return false;
    }
    // An ".old" folder left by an earlier call is cleared first, so that the current copy can be
    // renamed to it.
    fs::remove_all(old, error);
    if (fs::exists(folder, error))
        fs::rename(folder, old, error);
    fs::rename(fresh, folder, error);
    if (error)
        return false;
    fs::remove_all(old, error);
    return true;
}

bool RestoreKeptDirectory(const std::vector<fs::path>& files, const fs::path& folder, std::string& fetched)
{
    std::error_code error;
    for (const fs::path& file : files)
        if (!fs::is_regular_file(folder / file.filename(), error))
            return false;
    // Without fetched.txt the copy is not whole, and nothing is copied back.
    std::ifstream in(folder / kFetchedFile, std::ios::binary);
    if (!in)
        return false;
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Every kept file was checked above, so copying starts only when all are present.
    for (const fs::path& file : files)
        if (!fs::copy_file(folder / file.filename(), file, fs::copy_options::overwrite_existing, error))
            return false;
    fetched = Printable(bytes);
    return true;
}
