#include "Vollum/System/String.h"
#include "Vollum/System/Check.h"

#include <gtest/gtest.h>

using namespace Vollum;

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
        ENSURE(value == 2);
        FAIL();
    }
    catch (const Diagnostics::TraceException& e)
    {
        String text = e.Describe();
        EXPECT_NE(text.find(L"Tests/Vollum/StringTest ("), String::npos) << ToUtf8(text);
        EXPECT_NE(text.find(L"[EC_ENSURE_INVALID 0xE0010003] Statement = (value == 2) "), String::npos);
    }
}
