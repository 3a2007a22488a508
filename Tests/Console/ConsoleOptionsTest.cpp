// The console front end's command line: which options are known, which need a value, and what the
// parser makes of them.
#include "ConsoleOptions.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace
{
// One command line, with the CommandLine value and the problem text the parser should give for it.
struct ParseCase
{
    const char* name;
    std::vector<const char*> arguments; // after the program name
    CommandLine result;
    // For an unknown option this is the argument itself, so an empty argument gives an empty
    // problem. For bad use it is a message.
    const char* problem;
};

// Prints a case by its name in test output.
void PrintTo(const ParseCase& c, std::ostream* out)
{
    *out << c.name;
}

class ParseOptions : public ::testing::TestWithParam<ParseCase>
{
};

// Builds an argv whose first entry is a program name, as main receives it. The const_cast is there
// because the parser is handed char** built from string literals.
CommandLine Parse(std::vector<const char*> arguments, ConsoleOptions& options, std::string& problem)
{
    std::vector<char*> argv{const_cast<char*>("KivoPatcherCLI")};
    for (const char* a : arguments)
        argv.push_back(const_cast<char*>(a));
    return ParseConsoleOptions(static_cast<int>(argv.size()), argv.data(), options, problem);
}
} // namespace

TEST_P(ParseOptions, GivesItsResultAndProblem)
{
    const ParseCase& c = GetParam();
    ConsoleOptions options;
    std::string problem;
    EXPECT_EQ(Parse(c.arguments, options, problem), c.result);
    EXPECT_EQ(problem, c.problem);
}

// -v, -h and -V are known short forms, but --list has none, so -l is unknown. --wait takes whole
// seconds from 1 to 86400, so 0 and 5s are refused. --json needs --list, and --repair cannot go
// with --list.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseOptions,
    ::testing::Values(ParseCase{"Nothing", {}, CommandLine::kValid, ""},
                      ParseCase{"ListAsJson", {"--list", "--json"}, CommandLine::kValid, ""},
                      ParseCase{"ShortFlags", {"-v", "-h", "-V"}, CommandLine::kValid, ""},
                      ParseCase{"Unknown", {"--list", "--frob"}, CommandLine::kUnknownOption, "--frob"},
                      ParseCase{"ShortNameOfLongOnlyOption", {"-l"}, CommandLine::kUnknownOption, "-l"},
                      ParseCase{"EmptyArgument", {""}, CommandLine::kUnknownOption, ""},
                      ParseCase{"ValueMissing", {"--server"}, CommandLine::kBadUse, "--server needs a value"},
                      ParseCase{"LimitRate", {"--limit-rate", "2M"}, CommandLine::kValid, ""},
                      ParseCase{"LimitRateMissing",
                                {"--limit-rate"},
                                CommandLine::kBadUse,
                                "--limit-rate needs bytes per second, such as 500k or 2M"},
                      ParseCase{"LimitRateDamaged",
                                {"--limit-rate", "fast"},
                                CommandLine::kBadUse,
                                "--limit-rate needs bytes per second, such as 500k or 2M"},
                      ParseCase{"Wait", {"--wait", "30"}, CommandLine::kValid, ""},
                      ParseCase{"WaitZero",
                                {"--wait", "0"},
                                CommandLine::kBadUse,
                                "--wait needs a number of seconds from 1 to 86400"},
                      ParseCase{"WaitDamaged",
                                {"--wait", "5s"},
                                CommandLine::kBadUse,
                                "--wait needs a number of seconds from 1 to 86400"},
                      ParseCase{"WaitMissing",
                                {"--wait"},
                                CommandLine::kBadUse,
                                "--wait needs a number of seconds from 1 to 86400"},
                      ParseCase{"JsonAlone", {"--json"}, CommandLine::kBadUse, "--json goes with --list"},
                      ParseCase{"Repair", {"--repair", "--server", "Orion"}, CommandLine::kValid, ""},
                      ParseCase{"RepairAndList",
                                {"--repair", "--list"},
                                CommandLine::kBadUse,
                                "--repair and --list exclude each other"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ConsoleOptions, ValuesMayLookLikeOptions)
{
    ConsoleOptions options;
    std::string problem;
    // An option that takes a value consumes the next argument, whatever it looks like. Here --list
    // becomes the server name, and the list flag stays off.
    ASSERT_EQ(Parse({"--server", "--list", "--zone", "Über Zone", "--verbose"}, options, problem),
              CommandLine::kValid);
    EXPECT_EQ(options.server, L"--list");
    // A non-ASCII argument arrives unchanged in the wide-string field.
    EXPECT_EQ(options.zone, L"Über Zone");
    EXPECT_FALSE(options.list);
    EXPECT_TRUE(options.verbose);
}

TEST(ConsoleOptions, LimitRateReadsLikeTheSettingsFile)
{
    // The rate is -1 when the option is absent, and 0 is accepted as a value of its own. k
    // multiplies by 1024 and M by 1024*1024, so 500k is 512000 and 2M is 2097152.
    const struct
    {
        std::vector<const char*> arguments;
        std::int64_t rate;
    } cases[] = {{{}, -1},
                 {{"--limit-rate", "0"}, 0},
                 {{"--limit-rate", "500k"}, 500 * 1024},
                 {{"--limit-rate", "2M", "--list"}, 2 * 1024 * 1024}};
    for (const auto& c : cases)
    {
        ConsoleOptions options;
        std::string problem;
        ASSERT_EQ(Parse(c.arguments, options, problem), CommandLine::kValid);
        EXPECT_EQ(options.limitRate, c.rate);
    }
}
