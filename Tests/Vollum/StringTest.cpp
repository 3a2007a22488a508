// Library strings: UTF-8 round trips, formatting into fixed capacities, wide conversions, resources.
#include "Support/StringPrinter.h"

#include "Vollum/System/Check.h"
#include "Vollum/System/String.h"

#include <gtest/gtest.h>

using namespace Vollum;

// A character outside the basic plane must survive the trip through UTF-8. On decoding, each
// invalid byte, here "\xff" and "\xfe", becomes its own U+FFFD.
TEST(String, Utf8RoundTripKeepsCharactersBeyondTheBasicPlane)
{
    String text = L"Kivo \u8A2D\u5B9A \U0001F600";
    EXPECT_EQ(FromUtf8(ToUtf8(text)), text);
    EXPECT_EQ(FromUtf8("\xff\xfe"
                       "a"),
              String(L"\uFFFD\uFFFDa"));
}

TEST(Check, FailedEnsureDescribesItsStatement)
{
    try
    {
        int value = 1;
        // ENSURE throws instead of returning, so reaching FAIL means the check did not fire.
        ENSURE(value == 2);
        FAIL();
    }
    catch (const Diagnostics::TraceException& e)
    {
        String text = e.Describe();
        // The description carries the source file name and the failed statement's text.
        EXPECT_NE(text.find(L"Tests/Vollum/StringTest ("), String::npos) << ToUtf8(text);
        EXPECT_NE(text.find(L"[EC_ENSURE_INVALID 0xE0010003] Statement = (value == 2) "), String::npos);
    }
}

// FormatString replaces the old "old" content. Output of up to 43008 characters is kept whole,
// across the boundary lengths tested, and anything longer is cut to 43008 characters.
TEST(String, FormatStringGrowsThroughItsCapacitiesAndCutsTheRest)
{
    const struct
    {
        std::size_t length;
        std::size_t expected;
    } cases[] = {
        {0, 0},       {1, 1},         {2047, 2047},   {2048, 2048},   {2049, 2049},   {5000, 5000},
        {6145, 6145}, {30721, 30721}, {43007, 43007}, {43008, 43008}, {43009, 43008}, {100000, 43008},
    };
    for (const auto& c : cases)
    {
        const std::string text(c.length, 'q');
        String target = L"old";
        FormatString(target, L"%s", text.c_str());
        EXPECT_EQ(target.size(), c.expected) << c.length;
        EXPECT_EQ(target.find_first_not_of(L'q'), String::npos) << c.length;
    }
    String mixed;
    FormatString(mixed, L"%ls|%s|%d|%05.1f|%c", L"\u8A2D", "n", -3, 2.25, 'x');
    EXPECT_EQ(mixed, String(L"\u8A2D|n|-3|002.2|x"));
}

// Output of up to 1023 characters is appended. From 1024 characters on, nothing is appended, not
// even a cut piece, so the target stays "x".
TEST(String, AppendFormatAppendsOnlyWhatFitsInItsBuffer)
{
    const struct
    {
        std::size_t length;
        bool appended;
    } cases[] = {{0, false}, {1, true}, {1022, true}, {1023, true}, {1024, false}, {2000, false}};
    for (const auto& c : cases)
    {
        const std::string text(c.length, 'a');
        String target = L"x";
        AppendFormat(target, L"%s", text.c_str());
        EXPECT_EQ(target.size(), c.appended ? 1 + c.length : 1u) << c.length;
    }
}

TEST(String, ToWideAndStringResources)
{
    const struct
    {
        const char* narrow;
        const wchar_t* wide;
    } cases[] = {{nullptr, L""}, {"", L""}, {"abc", L"abc"}, {"a b\tc\n", L"a b\tc\n"}, {"~}|{", L"~}|{"}};
    // ToWide replaces the target's content, and a null narrow pointer gives an empty string.
    for (const auto& c : cases)
    {
        String target = L"old";
        ToWide(target, c.narrow);
        EXPECT_EQ(target, String(c.wide)) << (c.narrow ? c.narrow : "(null)");
    }
    // A pointer value below 0x10000 names a string resource; there are none here.
    EXPECT_EQ(String(reinterpret_cast<const wchar_t*>(std::uintptr_t{101})), String());
    // 0xFFFF, the top of the resource range, also yields an empty string.
    EXPECT_EQ(String(reinterpret_cast<const wchar_t*>(std::uintptr_t{0xFFFF})), String());
}
