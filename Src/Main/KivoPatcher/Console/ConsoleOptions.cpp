/*
 * Turns argv into a ConsoleOptions and prints the command line's fixed texts. ParseConsoleOptions
 * walks the arguments once, checking each against the value-option table, the specially parsed
 * options and the flag table. An argument that matches none ends parsing as unknown. Conflicts
 * between options are checked only after every argument has been read. PrintHelp, PrintUsage and
 * VersionText write fixed text and the version read from the running program's file.
 */
#include "ConsoleOptions.h"

#include "KivoPatcher/Net/TransferText.h"
#include "Vollum/Platform/MiniVersion.h"

#include <cstdlib>
#include <string_view>

namespace
{
// Options that take a value, and where the value goes.
struct ValueOption
{
    std::string_view name;
    Vollum::String ConsoleOptions::*text;
};

// Each entry pairs an option with the ConsoleOptions member its value is stored into through a
// pointer to member, so an option of this kind needs only a line here.
constexpr ValueOption kValueOptions[] = {
    {"--server", &ConsoleOptions::server},
    {"--zone", &ConsoleOptions::zone},
};

struct FlagOption
{
    std::string_view longName;
    std::string_view shortName;
    bool ConsoleOptions::*flag;
};

// The long and short spellings set the same member; an empty short name never matches because of
// the empty() test below.
constexpr FlagOption kFlagOptions[] = {
    {"--list", "", &ConsoleOptions::list},         {"--json", "", &ConsoleOptions::json},
    {"--verbose", "-v", &ConsoleOptions::verbose}, {"--help", "-h", &ConsoleOptions::help},
    {"--version", "-V", &ConsoleOptions::version}, {"--repair", "", &ConsoleOptions::repair},
};

// The exit codes listed here are the values of ExitCode; kExitSecondInstance, -1, reaches the
// shell as 255.
constexpr const char* kHelp =
    "usage: KivoPatcherCLI [OPTION]...\n"
    "Patches the game installation in the current folder from its servers and starts the game.\n"
    "\n"
    "Options:\n"
    "  --server NAME          patch for the server of this name (default: the remembered one)\n"
    "  --zone NAME            choose in the zone of this name (alone: its first server)\n"
    "  --list                 print the zones and servers with their status and end\n"
    "  --json                 with --list: print them as one JSON object\n"
    "  --repair               check every file of the installation against the server's manifest,\n"
    "                         fetch each missing or different one, set the installed version and\n"
    "                         end; in a folder with only the patcher and its settings: a fresh\n"
    "                         install. Files the manifest does not list are left alone\n"
    "  --limit-rate RATE      download at most RATE bytes per second (suffixes k, M, G: times\n"
    "                         1024, 1024^2, 1024^3; 0: no cap); overrides MaxDownloadRate of\n"
    "                         Config/patchcfg.ini\n"
    "  --wait SECONDS         give up (exit code 12) when no tracker has delivered the server list\n"
    "                         after SECONDS (default: wait on; a kept list is used after 3 cycles)\n"
    "  --support-bundle FILE  write a .tar.gz for support (logs, crash reports, settings, versions,\n"
    "                         a listing of the installation) and end\n"
    "  -v, --verbose          write the transfer library's trace to standard error\n"
    "  -h, --help             print this help and end\n"
    "  -V, --version          print the program's version and end\n"
    "\n"
    "Messages are written to standard error as \"caption: text\". Progress goes to standard\n"
    "output: one line redrawn in place on a terminal, otherwise a line every few seconds.\n"
    "\n"
    "Exit codes:\n"
    "    0  the game or the restart program was started (or the list or the bundle written, or\n"
    "       the repaired installation matches the server's manifest)\n"
    "    2  an unknown option, or the installed version is missing (configuration error)\n"
    "    3  no complete server directory could be downloaded\n"
    "    4  the update could not be downloaded and installed\n"
    "    5  the update information of the server (with --repair: or its manifest) could not be\n"
    "       loaded\n"
    "    6  files below patch/trash could not be moved at start\n"
    "    7  invalid patching environment (a program in the way of patching)\n"
    "    8  no server to choose, or none of the given name\n"
    "    9  an option used wrongly (a value missing, options that exclude each other)\n"
    "   10  the support bundle could not be written\n"
    "   11  the update information is not signed by a trusted key (or changed, expired, older)\n"
    "   12  --wait SECONDS went by without a server list\n"
    "   13  --repair: some files of the installation could not be repaired\n"
    "  130  stopped by SIGINT (Ctrl-C), 143: by SIGTERM; the current transfer stops within a\n"
    "       second and its partial file stays for the next run to continue, a package being\n"
    "       installed is installed to its end first\n"
    "  255  another instance is running\n";
} // namespace

CommandLine ParseConsoleOptions(int argc, char** argv, ConsoleOptions& options, std::string& problem)
{
    for (int i = 1; i < argc; ++i)
    {
        // Arguments are compared whole, so "--server=NAME" and bundled flags such as "-vh" are
        // unknown.
        const std::string_view a = argv[i];
        bool known = false;
        for (const ValueOption& o : kValueOptions)
        {
            if (a != o.name)
                continue;
            // The next argument is taken as the value whatever it looks like, so "--server --list"
            // sets the server to "--list". A repeated option keeps its last value.
            if (i + 1 >= argc)
            {
                problem = std::string(a) + " needs a value";
                return CommandLine::kBadUse;
            }
            options.*o.text = Vollum::FromUtf8(argv[++i]);
            known = true;
        }
        if (a == "--support-bundle")
        {
            // Unlike --server and --zone, an empty value is refused here.
            if (i + 1 >= argc || argv[i + 1][0] == '\0')
            {
                problem = "--support-bundle needs a file name";
                return CommandLine::kBadUse;
            }
            options.supportBundle = argv[++i];
            known = true;
        }
        if (a == "--wait")
        {
            // A missing value reads as an empty text, which then fails the digit test.
            const char* value = i + 1 < argc ? argv[i + 1] : "";
            char* end = nullptr;
            const long seconds = std::strtol(value, &end, 10);
            // strtol alone accepts leading blanks or a sign, so the first character must be a
            // digit, the whole text must be consumed, and the value must be in range. "10" passes,
            // "10s" stops at 's', and "+10" and "0" fail. An overflowing number comes back as
            // LONG_MAX and fails the upper bound.
            if (*value < '0' || *value > '9' || *end != '\0' || seconds < 1 || seconds > 86400)
            {
                problem = "--wait needs a number of seconds from 1 to 86400";
                return CommandLine::kBadUse;
            }
            options.waitSeconds = static_cast<int>(seconds);
            ++i;
            known = true;
        }
        if (a == "--limit-rate")
        {
            // The value is consumed only when ParseTransferRate accepts it; otherwise parsing ends
            // with kBadUse.
            if (i + 1 >= argc || !ParseTransferRate(argv[i + 1], options.limitRate))
            {
                problem = "--limit-rate needs bytes per second, such as 500k or 2M";
                return CommandLine::kBadUse;
            }
            ++i;
            known = true;
        }
        for (const FlagOption& o : kFlagOptions)
        {
            if (a == o.longName || (!o.shortName.empty() && a == o.shortName))
            {
                options.*o.flag = true;
                known = true;
            }
        }
        // problem holds the whole argument so the caller can name it.
        if (!known)
        {
            problem = std::string(a);
            return CommandLine::kUnknownOption;
        }
    }
    // These checks see the final state of every flag, so the order of options on the command line
    // does not matter.
    if (options.json && !options.list)
    {
        problem = "--json goes with --list";
        return CommandLine::kBadUse;
    }
    if (options.repair && options.list)
    {
        problem = "--repair and --list exclude each other";
        return CommandLine::kBadUse;
    }
    return CommandLine::kValid;
}

void PrintHelp(std::FILE* out)
{
    std::fputs(kHelp, out);
}

void PrintUsage(std::FILE* out)
{
    std::fputs("usage: KivoPatcherCLI [--server NAME] [--zone NAME] [--limit-rate RATE] [--wait SECONDS] | "
               "--repair [--server NAME] [--zone NAME] | --list [--json] | "
               "--support-bundle FILE\n"
               "Try 'KivoPatcherCLI --help' for more information.\n",
               out);
}

std::string VersionText()
{
    // /proc/self/exe is the running program's own file.
    Vollum::Platform::MiniVersion note(L"/proc/self/exe");
    if (!note.Init())
        return "KivoPatcherCLI unknown";
    // major.minor.build, and the revision when there is one.
    char text[64];
    const int length = std::snprintf(text, sizeof text, "KivoPatcherCLI %u.%u.%u", note.GetProductVersion(0),
                                     note.GetProductVersion(1), note.GetProductVersion(2));
    if (note.GetProductVersion(3) != 0)
        std::snprintf(text + length, sizeof text - static_cast<std::size_t>(length), ".%u",
                      note.GetProductVersion(3));
    return text;
}
