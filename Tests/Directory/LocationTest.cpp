// Location texts: scheme, host, port, folder and file as every download location is read.
#include "KivoPatcher/Directory/DownloadLocation.h"
#include "Support/ParamText.h"

#include <gtest/gtest.h>

#include <ostream>

namespace
{
struct LocationCase
{
    const wchar_t* text;
    std::int32_t type;
    const wchar_t* host;
    std::int32_t port;
    const wchar_t* folder;
    const wchar_t* file;
};

// Test names and failure reports show the case by its text.
void PrintTo(const LocationCase& c, std::ostream* out)
{
    *out << KivoTest::ParamText(c.text);
}

const LocationCase kCases[] = {
    {L"http://a.b/HlckSkcpff/trackerip.txt", 1, L"a.b", 80, L"HlckSkcpff", L"trackerip.txt"},
    {L"FTP://host:2121//x//y/z.txt", 2, L"host", 2121, L"x/y", L"z.txt"},
    {L"http://h", 1, L"h", 80, L"", L"h"},
    {L"ftp://h/f.txt", 2, L"h", 21, L"", L"f.txt"},
    {L"ftp://h:abc/f.txt", 2, L"h", 0, L"", L"f.txt"},
    {L"HTTP://h/a/b", 1, L"h", 80, L"a", L"b"},
    {L"HTTP://h/a/b/c/", 1, L"h", 80, L"a/b/c", L""},
    {L"hTtP://127.0.0.2:8080/d/e/f/g.bin", 1, L"127.0.0.2", 8080, L"d/e/f", L"g.bin"},
    {L"gopher://h/a/b", 0, L"h", 0, L"a", L"b"},
    // An unknown scheme has no default port, but a written one is kept.
    {L"gopher://h:70/d/f", 0, L"h", 70, L"d", L"f"},
    {L"mailto://h/f", 0, L"h", 0, L"", L"f"},
    // A port beyond the integer range reads as the largest integer.
    {L"http://h:99999999999/f", 1, L"h", 2147483647, L"", L"f"},
    {L"http:///a/b/c", 1, L"a", 80, L"b", L"c"},
    {L"http://h/dir/", 1, L"h", 80, L"dir", L""},
    // HTTPS: kind 3, port 443.
    {L"https://h/a/b", 3, L"h", 443, L"a", L"b"},
    // No "://": the whole text is the scheme and the host part is looked for from position 2.
    {L"ab/c/d", 0, L"c", 0, L"", L"d"},
    {L"x", 0, L"", 0, L"", L""},
    {L"", 0, L"", 0, L"", L""},
    {L"ftp://", 2, L"", 21, L"", L""},
};

class ParseLocationTest : public testing::TestWithParam<LocationCase>
{
};

TEST_P(ParseLocationTest, FillsAllFiveFields)
{
    const LocationCase& c = GetParam();
    const DownloadLocation location = ParseLocation(c.text);
    EXPECT_EQ(location.type, c.type);
    EXPECT_EQ(location.ip, Vollum::String(c.host));
    EXPECT_EQ(location.port, c.port);
    EXPECT_EQ(location.path, Vollum::String(c.folder));
    EXPECT_EQ(location.file, Vollum::String(c.file));
}

INSTANTIATE_TEST_SUITE_P(Texts, ParseLocationTest, testing::ValuesIn(kCases));

TEST(ParseLocation, OverwritesEveryOutput)
{
    Vollum::String host = L"old", folder = L"old", file = L"old";
    std::int32_t port = 99, type = 99;
    ParseLocation(L"http://h", host, port, type, folder, file);
    EXPECT_EQ(host, Vollum::String(L"h"));
    EXPECT_EQ(folder, Vollum::String(L""));
    EXPECT_EQ(file, Vollum::String(L"h"));
    EXPECT_EQ(port, 80);
    EXPECT_EQ(type, 1);
}
} // namespace
