// The texts of a transfer: URLs built from location parts (escaped), and the Content-Range header read
// from a server's answer, damaged ones included.
#include "KivoPatcher/Net/TransferText.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace
{

TEST(TransferText, UrlEscapesThePathAndTheFileName)
{
    struct Case
    {
        const char* scheme;
        const wchar_t* path;
        const wchar_t* file;
        const char* url;
    };
    // Each case gives the scheme, path and file name passed to MakeDownloadUrl and the URL
    // expected for host 127.0.0.2. A '/' in the path stays a separator, but in the file name '/'
    // and '\' become %2F and %5C. '%' becomes %25, and a wide character becomes its UTF-8 bytes,
    // so U+4E2D gives %E4%B8%AD. Only -._~, letters and digits pass unescaped. An empty path still
    // leaves the double slash after the host.
    const Case cases[] = {
        {"http", L"patch/v1", L"p10.bin", "http://127.0.0.2/patch/v1/p10.bin"},
        {"ftp", L"", L"summary.txt", "ftp://127.0.0.2//summary.txt"},
        {"http", L"my folder", L"my patch.pkg", "http://127.0.0.2/my%20folder/my%20patch.pkg"},
        {"ftp", L"a/b", L"\u4e2d\u6587.pkg", "ftp://127.0.0.2/a/b/%E4%B8%AD%E6%96%87.pkg"},
        {"http", L"x", L"100%.bin", "http://127.0.0.2/x/100%25.bin"},
        {"http", L"x", L"a?b#c&d=e+f", "http://127.0.0.2/x/a%3Fb%23c%26d%3De%2Bf"},
        {"http", L"x", L"a/b\\c", "http://127.0.0.2/x/a%2Fb%5Cc"},
        {"http", L"x", L"-._~Az09", "http://127.0.0.2/x/-._~Az09"},
        {"http", L"x", L"\r\n\t\x01", "http://127.0.0.2/x/%0D%0A%09%01"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MakeDownloadUrl(c.scheme, L"127.0.0.2", c.path, c.file), c.url) << c.url;
}

TEST(TransferText, ContentRangeIsReadAndDamageIsRefused)
{
    // -7 is a value no accepted line yields, since '*' reads as -1. Finding it after the call
    // proves a refused line wrote nothing into the range.
    constexpr std::int64_t kUnchanged = -7;
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    struct Case
    {
        const char* line;
        bool read;
        std::int64_t start; // kUnchanged: the range keeps what it held
        std::int64_t total;
    };
    // Accepted lines match the header name in any case and allow spaces around the parts; '*' for
    // the range gives start -1, and '*' for the total gives total -1. Refused lines have another
    // unit, a reversed, negative or open range, a missing total, trailing text, or a number above
    // the int64 maximum.
    const Case cases[] = {
        {"Content-Range: bytes 500-999/1000\r\n", true, 500, 1000},
        {"content-range:bytes 0-0/1", true, 0, 1},
        {"CONTENT-RANGE:   bytes   7-9/*\r\n", true, 7, -1},
        {"Content-Range: bytes */65659\r\n", true, -1, 65659},
        {"Content-Range: bytes 9223372036854775807-9223372036854775807/9223372036854775807\r\n", true, kMax,
         kMax},
        {"Content-Type: text/plain\r\n", false, kUnchanged, kUnchanged},
        {"HTTP/1.1 206 Partial Content\r\n", false, kUnchanged, kUnchanged},
        {"Content-Range: bytes */*\r\n", false, kUnchanged, kUnchanged},
        {"Content-Range: items 0-1/2\r\n", false, kUnchanged, kUnchanged},
        {"Content-Range: bytes 10-5/100\r\n", false, kUnchanged, kUnchanged},
        {"Content-Range: bytes -5-10/100\r\n", false, kUnchanged, kUnchanged},
        {"Content-Range: bytes 5-/100\r\n", false, kUnchanged, kUnchanged},
        {"Content-Range: bytes 5-10/\r\n", false, kUnchanged, kUnchanged},
        {"Content-Range: bytes 5-10/100 junk\r\n", false, kUnchanged, kUnchanged},
        {"Content-Range: bytes 9223372036854775808-9223372036854775809/1\r\n", false, kUnchanged, kUnchanged},
        {"Content-Range: bytes */99999999999999999999999999\r\n", false, kUnchanged, kUnchanged},
        {"Content-Range: bytes", false, kUnchanged, kUnchanged},
        {"Content-Range:", false, kUnchanged, kUnchanged},
        {"", false, kUnchanged, kUnchanged},
    };
    for (const Case& c : cases)
    {
        // Each case starts from kUnchanged again, so a value written by an earlier case cannot
        // hide a refusal that left the range alone.
        ContentRange range{kUnchanged, kUnchanged};
        EXPECT_EQ(ParseContentRange(c.line, range), c.read) << c.line;
        EXPECT_EQ(range.start, c.start) << c.line;
        EXPECT_EQ(range.total, c.total) << c.line;
    }
}

TEST(TransferText, ContentRangeSurvivesBytesThatAreNoText)
{
    // A header line is whatever the server sent: every byte value, no terminator of its own.
    std::string line = "Content-Range: bytes 1-2/3";
    // The results are ignored; the test passes if neither call crashes or reads past its view.
    // Each byte value replaces the character at byte % 26, where 26 is the line's length. Byte 30,
    // for example, lands at index 4.
    for (int byte = 0; byte < 256; ++byte)
    {
        std::string damaged = line;
        damaged[static_cast<std::size_t>(byte) % damaged.size()] = static_cast<char>(byte);
        ContentRange range;
        ParseContentRange(std::string_view(damaged.data(), damaged.size()), range);
        // The cut view stops just before the replaced byte, so the parser meets a line that ends
        // mid-header with no terminator, such as "Cont" for byte 30.
        ParseContentRange(std::string_view(damaged.data(), static_cast<std::size_t>(byte) % damaged.size()),
                          range);
    }
    SUCCEED();
}

// A rate is digits with optional surrounding whitespace and at most one k, M or G suffix in either
// case, each a power of 1024. 1024G (2^40) is read but 1025G is refused, as are signs, decimals,
// T, a doubled suffix and a space before the suffix.
TEST(TransferText, RateTakesDigitsAndOneBinarySuffix)
{
    constexpr std::int64_t kUnchanged = -7;
    const struct
    {
        const char* text;
        bool read;
        std::int64_t rate;
    } cases[] = {
        {"0", true, 0},
        {"2000", true, 2000},
        {"100k", true, 100 * 1024},
        {"2M", true, 2 * 1024 * 1024},
        {"2m", true, 2 * 1024 * 1024},
        {"1G", true, std::int64_t{1} << 30},
        {" 64K\t", true, 64 * 1024},
        {"1024G", true, std::int64_t{1} << 40},
        {"1025G", false, kUnchanged},
        {"99999999999999999999999", false, kUnchanged},
        {"", false, kUnchanged},
        {"k", false, kUnchanged},
        {"-5", false, kUnchanged},
        {"+5", false, kUnchanged},
        {"1.5M", false, kUnchanged},
        {"5T", false, kUnchanged},
        {"5kk", false, kUnchanged},
        {"5 k", false, kUnchanged},
        {"fast", false, kUnchanged},
    };
    for (const auto& c : cases)
    {
        // Starting at kUnchanged shows that a refused text leaves the rate as it was.
        std::int64_t rate = kUnchanged;
        EXPECT_EQ(ParseTransferRate(c.text, rate), c.read) << c.text;
        EXPECT_EQ(rate, c.rate) << c.text;
    }
}

} // namespace
