#pragma once
// The console front end's command line: the options it takes, its exit codes, and the texts of
// --help, --version and the short usage.
#include "Vollum/System/String.h"

#include <cstdint>
#include <cstdio>
#include <string>

// The program's exit codes (also listed by --help and in the manual page).
enum ExitCode : int
{
    kExitOk = 0,              // the game or the restart program was started (or --list printed, or
                              // the repaired installation matches the manifest)
    kExitSecondInstance = -1, // another instance runs (the shell sees 255)
    kExitConfiguration = 2,   // "MSG_CONFIGURATION_ERR": the installed version is missing
    kExitUnknownOption = 2,   // an option the program does not know (the usual code of command lines)
    kExitDirectory = 3,       // "MSG_TRACKER_DOWNLOAD_FAILED": no complete server directory
    kExitDownload = 4,        // "MSG_DOWNLOAD_FILE_ERR": packages could not be downloaded or installed
    kExitPlan = 5,            // "MSG_SERVERLIST_LOAD_FAILED": the patch plan could not be loaded
    kExitFileMove = 6,        // files below patch/trash could not be moved at start
    kExitEnvironment = 7,     // "Invalid patching environment": a program in the way of patching
    kExitNoServer = 8,        // no server to choose, or none of the given name
    kExitUsage = 9,          // a known option used wrongly (a value missing, options that exclude each other)
    kExitSupportBundle = 10, // the support bundle could not be written
    kExitNotTrusted = 11,    // "MSG_PATCH_NOT_TRUSTED": the patch plan's signature was refused
    kExitWaitedInVain = 12,  // --wait SECONDS went by without a server directory
    kExitUnrepaired = 13,    // --repair: some listed files could not be checked, fetched or written
    kExitInterrupted = 130,  // stopped by SIGINT (128 + 2), safely: the next run continues the download
    kExitTerminated = 143,   // stopped by SIGTERM (128 + 15), the same way
};

struct ConsoleOptions
{
    Vollum::String server;
    Vollum::String zone;
    bool list = false;
    bool json = false;    // --list prints JSON
    bool verbose = false; // libcurl's transfer trace on standard error
    bool help = false;
    bool version = false;
    bool repair = false;       // --repair: check and repair the installation against the server's manifest
    std::string supportBundle; // --support-bundle: the archive to write; empty when not asked for
    std::int64_t limitRate = -1; // --limit-rate in bytes per second (0: no cap); -1 when not given
    int waitSeconds = 0; // --wait: give up when no server directory is there after this long; 0: wait on
};

// What the command line asks for.
enum class CommandLine
{
    kValid,
    kUnknownOption, // `problem` names the option
    kBadUse,        // `problem` says what is wrong
};

CommandLine ParseConsoleOptions(int argc, char** argv, ConsoleOptions& options, std::string& problem);

// Every option with one line each, and the meaning of every exit code.
void PrintHelp(std::FILE* out);
// The one-line synopsis and a pointer to --help.
void PrintUsage(std::FILE* out);
// "KivoPatcherCLI <version>", the version taken from the program file's own version note.
std::string VersionText();
