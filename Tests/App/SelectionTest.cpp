// The random generator and the weighted draw without replacement.
#include "KivoPatcher/App/RandomGenerator.h"
#include "KivoPatcher/App/SelectionList.h"
#include "Vollum/System/ErrorCodes.h"
#include "Vollum/System/Exception.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// A standard MT19937 whose state is the 69069-seeded one: the reference for the twist and tempering.
std::mt19937 ReferenceFromSeed(std::uint32_t seed)
{
    std::stringstream state;
    // Each word is the previous one times 69069, wrapping modulo 2^32: for seed 1 the words run 1,
    // 69069, 475559465 and so on.
    std::uint32_t word = seed;
    for (int i = 0; i < 624; ++i)
    {
        state << word << ' ';
        word *= 69069u;
    }
    state << 624;
    std::mt19937 reference;
    state >> reference;
    return reference;
}

TEST(RandomGenerator, MatchesTheReferenceTwistOverSeveralRegenerations)
{
    // Two thousand draws pass the first twist and three more 624-word regenerations.
    for (std::uint32_t seed : {1u, 4357u, 0xdeadbeefu})
    {
        RandomGenerator generator;
        generator.Seed(seed);
        std::mt19937 reference = ReferenceFromSeed(seed);
        for (int i = 0; i < 2000; ++i)
            ASSERT_EQ(generator.Next(), reference()) << "seed " << seed << " draw " << i;
    }
}

TEST(RandomGenerator, UnseededActsAsSeeded4357AndRangeRules)
{
    RandomGenerator unseeded;
    RandomGenerator seeded;
    seeded.Seed(4357);
    for (int i = 0; i < 700; ++i)
        ASSERT_EQ(unseeded.Next(), seeded.Next());
    // An unseeded generator reports 4357 as its last seed.
    EXPECT_EQ(unseeded.LastSeed(), 4357u);

    // The first draws of seed 99, worked out with a standard MT19937 in the 69069-seeded state:
    // 2089919772, 426819987, 3106129502, 1792873517. NextBelow(n) is a draw modulo n.
    RandomGenerator a;
    a.Seed(99);
    // NextBelow(0) returns 0 without drawing, so there is no modulo by zero.
    EXPECT_EQ(a.NextBelow(0), 0u); // consumes nothing
    EXPECT_EQ(a.NextBelow(1), 0u); // consumes the first draw
    // 426819987 mod 7 is 6.
    EXPECT_EQ(a.NextBelow(7), 6u);
    // 3106129502 mod 1000 is 502.
    EXPECT_EQ(a.NextBelow(1000), 502u);
    // 1792873517 is below the bound, so the draw comes back unchanged.
    EXPECT_EQ(a.NextBelow(0xffffffffu), 1792873517u);
}

// Lines logged by lists built with MakeList; tests that check it clear it first.
std::vector<std::pair<int, std::string>> g_lines;

CSelectionList MakeList(std::vector<std::int32_t> values, std::vector<std::uint32_t> weights,
                        std::uint32_t seed)
{
    // The sink captures nothing, so every list's lines go to the shared g_lines.
    return CSelectionList(values, weights, seed,
                          [](int level, const wchar_t* line)
                          { g_lines.emplace_back(level, Vollum::ToUtf8(line)); });
}

TEST(SelectionList, WeightZeroIsNeverDrawnAndLeavesANotMatchLine)
{
    for (std::uint32_t seed = 0; seed < 50; ++seed)
    {
        g_lines.clear();
        // Value 8 has weight 0 and must never be drawn, whatever the seed.
        CSelectionList list = MakeList({7, 8, 9}, {1, 0, 3}, seed);
        std::vector<std::int32_t> drawn = {list.Peek(), list.Peek()};
        std::sort(drawn.begin(), drawn.end());
        EXPECT_EQ(drawn, (std::vector<std::int32_t>{7, 9}));
        EXPECT_TRUE(g_lines.empty());
        // With only zero weight left the total is 0, no running sum rises above the draw of 0, and
        // Peek returns -1 each time with a level-2 [not match] line while 8 stays in the list.
        EXPECT_EQ(list.Peek(), -1);
        EXPECT_EQ(list.Peek(), -1);
        EXPECT_EQ(list.WorkingValues(), std::vector<std::int32_t>{8});
        ASSERT_EQ(g_lines.size(), 2u);
        EXPECT_EQ(g_lines[0], (std::pair<int, std::string>{
                                  2, "CSelectionList::Peek() [not match] foundIdx=-1, total=0"}));
    }
}

TEST(SelectionList, ExhaustedListAndReset)
{
    g_lines.clear();
    CSelectionList single = MakeList({42}, {5}, 3);
    EXPECT_EQ(single.Peek(), 42);
    // An emptied list also gives -1, but without any [not match] line.
    EXPECT_EQ(single.Peek(), -1);
    EXPECT_TRUE(g_lines.empty());

    CSelectionList list = MakeList({1, 2, 3, 4}, {1, 1, 1, 1}, 11);
    list.Peek();
    list.Peek();
    EXPECT_EQ(list.WorkingValues().size(), 2u);
    // Each draw removes its value and weight: four weights of 1 leave a total of 2 after two
    // draws, and Reset restores all four.
    EXPECT_EQ(list.TotalWeight(), 2u);
    list.Reset();
    EXPECT_EQ(list.WorkingValues(), (std::vector<std::int32_t>{1, 2, 3, 4}));
    EXPECT_EQ(list.TotalWeight(), 4u);
}

TEST(SelectionList, FirstDrawFollowsTheWeights)
{
    int heavyFirst = 0;
    const int runs = 4000;
    for (int seed = 0; seed < runs; ++seed)
    {
        // Each run uses a different seed, so the count reflects the weights rather than one seed.
        CSelectionList list = MakeList({0, 1}, {1, 3}, static_cast<std::uint32_t>(seed) * 2654435761u);
        heavyFirst += list.Peek() == 1;
    }
    // Weights 1 and 3 give the heavy value first three times in four, about 3000 of 4000; the
    // accepted band is 2800 to 3200.
    EXPECT_GT(heavyFirst, runs * 70 / 100);
    EXPECT_LT(heavyFirst, runs * 80 / 100);
}

TEST(SelectionList, WeightsWrapAsUnsigned)
{
    // Two weights of 0x80000000 add to 2^32, which wraps to 0.
    CSelectionList list = MakeList({5, 6}, {0x80000000u, 0x80000000u}, 1);
    // The total wraps to 0, so the draw is 0 and the first running sum above it wins.
    EXPECT_EQ(list.TotalWeight(), 0u);
    EXPECT_EQ(list.Peek(), 5);
    EXPECT_EQ(list.Peek(), 6);
    EXPECT_EQ(list.Peek(), -1);
}

TEST(SelectionList, BadConstructionIsAnEnsureFailure)
{
    struct Case
    {
        std::vector<std::int32_t> values;
        std::vector<std::uint32_t> weights;
        const char* statement;
        const char* location;
    };
    // An empty list and a length mismatch either way both throw EC_ENSURE_INVALID with the failed
    // statement and its location.
    const Case cases[] = {
        {{}, {}, "vectorOfValue.size()", "Src/Main/KivoPatcher/SelectionList (5) : "},
        {{1, 2}, {1}, "vectorOfValue.size()==weighVector.size()", "Src/Main/KivoPatcher/SelectionList (6) : "},
        {{1}, {1, 2}, "vectorOfValue.size()==weighVector.size()", "Src/Main/KivoPatcher/SelectionList (6) : "},
    };
    for (const Case& c : cases)
    {
        try
        {
            // Built without a log sink; the failure comes from the constructor itself.
            CSelectionList list(c.values, c.weights, 1);
            ADD_FAILURE() << "no failure for " << c.statement;
        }
        catch (const Vollum::Diagnostics::TraceException& e)
        {
            EXPECT_EQ(e.GetCode(), Vollum::System::EC_ENSURE_INVALID);
            EXPECT_EQ(Vollum::ToUtf8(e.GetStatement()), c.statement);
            EXPECT_EQ(Vollum::ToUtf8(e.GetLocation()), c.location);
        }
    }
}
} // namespace
