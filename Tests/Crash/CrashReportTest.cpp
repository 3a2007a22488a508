// Child processes that fail in the ways the crash reporter must survive. Each must end with its
// signal's usual status and leave, in the Error folder beside its executable, one crash log whose
// sections are complete and in order and one dump in which gdb's backtrace shows the failing function.
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;

// One way of making the child fail and what it must leave behind; each field is checked against
// the shell's exit status, the crash log's lines or gdb's backtrace of the dump.
struct CrashCase
{
    // Passed to the child as its only argument, and also used to name the scratch folder and, with
    // hyphens turned into underscores, the test.
    const char* mode;
    int status; // as the shell reports it: 128 + the signal
    // The exact line that must follow the system section of the log.
    const char* errorLine;
    const char* function; // must appear in gdb's backtrace
    // When true, the log must also carry the "The instruction at" line and the "Write" line after
    // the fault address.
    bool accessViolation;
    bool faultInChild; // false: the failing instruction is in the C library (abort)
};

// Test names and failure reports show the case by its mode.
void PrintTo(const CrashCase& c, std::ostream* out)
{
    *out << c.mode;
}

// SIGSEGV cases end with 139, SIGFPE with 136, and abort and the uncaught exception both with 134.
// The abort line has an empty name, as in the formatter's test of the same code.
const CrashCase kCases[] = {
    {"null-main", 128 + 11, "ERROR: [EXCEPTION_ACCESS_VIOLATION 0xC0000005]", "CrashNullWrite", true, true},
    {"null-worker", 128 + 11, "ERROR: [EXCEPTION_ACCESS_VIOLATION 0xC0000005]", "CrashNullWrite", true, true},
    {"overflow", 128 + 11, "ERROR: [EXCEPTION_STACK_OVERFLOW 0xC00000FD]", "CrashStackOverflow", false, true},
    {"overflow-worker", 128 + 11, "ERROR: [EXCEPTION_STACK_OVERFLOW 0xC00000FD]", "CrashStackOverflow", false,
     true},
    {"abort", 128 + 6, "ERROR: [ 0x40000015]", "CrashAbort", false, false},
    {"uncaught", 128 + 6, "ERROR: [EC_CHECK_INVALID 0xE0010002]", "CrashThrow", false, false},
    {"divide", 128 + 8, "ERROR: [EXCEPTION_INT_DIVIDE_BY_ZERO 0xC0000094]", "CrashDivide", false, true},
};

using KivoTest::ReadFile;

// getline drops each '\n', so a trailing newline gives no empty last line and an empty text gives
// no lines at all; a last line without a newline is still kept.
std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// A folder of its own with a copy of the child program, so that parallel tests never share an Error
// folder.
class CrashRun
{
public:
    // m_scratch is declared before m_folder, so it is built first and Root() is already valid
    // here. The child runs from the copy's own folder, so its Error folder is created there. Its
    // output goes to output.txt and the shell's view of its status goes to status.txt.
    explicit CrashRun(const std::string& mode) : m_scratch("kivo-crash-" + mode), m_folder(m_scratch.Root())
    {
        m_child = m_folder / "crash_child";
        fs::copy_file(fs::path(KIVO_BIN_DIR) / "crash_child", m_child);
        const std::string command = "cd '" + m_folder.string() + "' && ./crash_child " + mode +
                                    " >output.txt 2>&1; echo $? >status.txt";
        // The command's status is that of the final echo, so a crashing child still counts as
        // launched; false means the shell or the echo itself failed.
        m_launched = std::system(command.c_str()) == 0;
    }
    CrashRun(const CrashRun&) = delete;
    CrashRun& operator=(const CrashRun&) = delete;

    bool Launched() const { return m_launched; }
    int Status() const
    {
        // "0" first, so that a missing file reads 0 (appended: GCC 12 at -O3 warns wrongly about
        // "literal" + string).
        std::string text = "0";
        // A status file holding "139\n" becomes "0139\n", which stoi reads as 139 because it stops
        // at the newline.
        text += ReadFile(m_folder / "status.txt");
        return std::stoi(text);
    }
    std::string Output() const { return ReadFile(m_folder / "output.txt"); }
    const fs::path& Child() const { return m_child; }
    fs::path ErrorFolder() const { return m_folder / "Error"; }
    // The files in the Error folder with the given extension.
    std::vector<fs::path> Reports(const std::string& extension) const
    {
        std::vector<fs::path> found;
        // Without this check, a child that never created the Error folder would make
        // directory_iterator throw; here it gives an empty list instead. extension() includes the
        // dot, so callers pass ".log" or ".dmp".
        if (fs::is_directory(ErrorFolder()))
            for (const auto& entry : fs::directory_iterator(ErrorFolder()))
                if (entry.path().extension() == extension)
                    found.push_back(entry.path());
        return found;
    }
    std::string Backtrace(const fs::path& dump) const
    {
        const fs::path out = m_folder / "gdb.txt";
        // gdb runs in batch mode without init files and with debuginfod off, so it does no network
        // lookups. It loads the dump against the copied child and prints at most 12 frames.
        const std::string command = "gdb -nx -batch -ex 'set debuginfod enabled off' -ex 'bt 12' '" +
                                    m_child.string() + "' '" + dump.string() + "' >'" + out.string() +
                                    "' 2>&1";
        // The exit status is ignored; a failed gdb run shows up only as output that lacks the
        // expected function name.
        std::system(command.c_str());
        return ReadFile(out);
    }

private:
    KivoTest::TempFolder m_scratch;
    fs::path m_folder;
    fs::path m_child;
    bool m_launched = false;
};

// Marks that must follow each other in the log: an exact line, or a line's beginning (prefix).
struct Mark
{
    std::string text;
    bool prefix;
};

// The position is shared by every mark, so each search starts on the line after the previous
// match, and a line that has matched cannot match again. An empty prefix mark matches any line and
// so simply consumes one. The ASSERT leaves only this function, so the calling test goes on with
// its later checks.
void ExpectInOrder(const std::vector<std::string>& lines, const std::vector<Mark>& marks)
{
    std::size_t at = 0;
    for (const Mark& mark : marks)
    {
        bool found = false;
        // The loop's increment still runs after a match, which is what moves the next search past
        // the matched line.
        for (; at < lines.size() && !found; ++at)
            found = mark.prefix ? lines[at].rfind(mark.text, 0) == 0 : lines[at] == mark.text;
        ASSERT_TRUE(found) << "missing, or out of order: \"" << mark.text << "\"";
    }
}

std::vector<Mark> ExpectedMarks(const CrashCase& c, const CrashRun& run)
{
    const std::string equals(78, '=');
    const std::string hyphens78(78, '-');
    const std::string hyphens40(40, '-');
    // Header, product lines, process facts and the error line come first. Each {"", true} swallows
    // one line of any content, and the hyphen rule after them may skip further lines.
    std::vector<Mark> marks = {
        {equals, false},
        {"", false},
        {"Vollum Engine (Version : 0.1.0.300.0)", false},
        {"Build:\t\t0", false},
        {"Build Config Flags:\t0x0000002F", false},
        {hyphens78, false},
        {"Drovik Service (Version : 0.2.0.263.0)", false},
        {"Build:\t\t0", false},
        {hyphens78, false},
        {"Execute File:\t\t" + run.Child().string(), false},
        {"Occurs Time:\t\t20", true},
        {"User Name:\t\t", true},
        {"Computer Name:\t\t", true},
        {"Operating system:\t", true},
        {"", true}, // processor line: checked below
        {"", true},
        {"", true},
        {hyphens78, false},
        {c.errorLine, false},
        {"Module:\t\t", true},
        {"Occurs at:\t", true},
    };
    if (c.accessViolation)
    {
        marks.push_back({"The instruction at \"0x", true});
        marks.push_back({"The memory could not be \"Write\"", false});
    }
    if (std::string(c.mode) == "uncaught")
        marks.push_back({"Exception:\t", true});
    // The register, stack-trace, module and memory-dump sections follow. Module 1 must be the
    // copied child, carrying version texts, and Module 2 must report that it has no version
    // information.
    const std::vector<Mark> sections = {
        {hyphens78, false},
        {hyphens40, false},
        {"\tx86-64 Registers", false},
        {hyphens40, false},
        {"RAX=", true},
        {"RIP=", true},
        {"CS =", true},
        {"\tStack Trace (Manual)", false},
        {"RBP=0x", true},
        {"Module=", true},
        {"\tParam1=", true},
        {"\tParam6=", true},
        {"\tStack Trace (Using libunwind)", false},
        {"0000", true},
        {"\tLoaded Modules", false},
        {"0x", true},
        {"\tMemory Dump", false},
        {"Code: 16 bytes starting at (RIP = ", true},
        {"Stack: 4096 bytes starting at (RSP = ", true},
        {"| Address ", true},
        {" 0x", true},
        {"\tLoaded Modules Details", false},
        {"Module 1", false},
        {run.Child().string(), false},
        {"Image Base: 0x", true},
        {"Build ID:   ", true},
        {"File Size:  ", true},
        {"Version Information:", false},
        {"\tCompany:\tKivoPatcher Developers", false},
        {"\tProduct:\tKivoPatcher", false},
        {"\tFileDesc:\t", true},
        {"\tFileVer:\t", true},
        {"\tProdVer:\t", true},
        {"", false},
        {"Module 2", false},
        {"Retrieve Version Information Failed!!!!", false}, // a system library carries no version note
    };
    marks.insert(marks.end(), sections.begin(), sections.end());
    return marks;
}

// Empty fixture; it exists only so that TEST_P can take a CrashCase parameter.
class CrashReport : public testing::TestWithParam<CrashCase>
{
};

TEST_P(CrashReport, LeavesACompleteLogAndADumpThatGdbReads)
{
    const CrashCase& c = GetParam();
    CrashRun run(c.mode);
    ASSERT_TRUE(run.Launched());
    EXPECT_EQ(run.Status(), c.status) << run.Output();

    const auto logs = run.Reports(".log");
    const auto dumps = run.Reports(".dmp");
    ASSERT_EQ(logs.size(), 1u) << run.Output();
    ASSERT_EQ(dumps.size(), 1u);
    // The log and the dump must share a stem, and that stem must be as long as the 30-character
    // sample: a date, a time with a four-digit fraction, and " Crash".
    const std::string stem = logs[0].stem().string();
    EXPECT_EQ(dumps[0].stem().string(), stem) << "both files carry the same time";
    ASSERT_EQ(stem.size(), std::string("2007-03-09 14.05.31.0042 Crash").size()) << stem;
    EXPECT_EQ(stem.substr(stem.size() - 6), " Crash");

    const std::vector<std::string> lines = SplitLines(ReadFile(logs[0]));
    ASSERT_GT(lines.size(), 40u);
    ExpectInOrder(lines, ExpectedMarks(c, run));
    // The last line names the log's full path, which shows that the writer reached the end of the
    // report.
    EXPECT_EQ(lines.back(), "=========[End of " + logs[0].string() + "]=========");
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line)
                            { return line.find("cut short by a fault") != line.npos; }),
              0);
    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                           [](const std::string& line)
                           { return line.find(" processor(s), type 8664") != line.npos; }),
              lines.end());
    // abort and the uncaught exception fail inside the C library, so the Module line is required
    // to name the child only when the fault is in the child itself.
    if (c.faultInChild)
    {
        EXPECT_NE(std::find(lines.begin(), lines.end(), "Module:\t\t" + run.Child().string()), lines.end());
    }

    const std::string backtrace = run.Backtrace(dumps[0]);
    EXPECT_NE(backtrace.find(c.function), std::string::npos) << backtrace;
    EXPECT_EQ(backtrace.find("is not a core dump"), std::string::npos) << backtrace;
}

INSTANTIATE_TEST_SUITE_P(Faults, CrashReport, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<CrashCase>& info)
                         {
                             std::string name = info.param.mode;
                             // Test names may hold only letters, digits and underscores, so
                             // "null-main" becomes "null_main".
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// A fault inside Translate is reported and comes back as an SEException; the program goes on.
TEST(CrashTranslation, ReportsTheFaultAndThrowsItAsAnException)
{
    CrashRun run("translate");
    ASSERT_TRUE(run.Launched());
    // The child survives the translated fault and exits with status 3 rather than a signal status.
    // Even so, one log and one dump are still written.
    EXPECT_EQ(run.Status(), 3) << run.Output();
    EXPECT_EQ(run.Output(), "translated 0xC0000005\n");
    ASSERT_EQ(run.Reports(".log").size(), 1u);
    EXPECT_EQ(run.Reports(".dmp").size(), 1u);
    const std::vector<std::string> lines = SplitLines(ReadFile(run.Reports(".log")[0]));
    EXPECT_NE(std::find(lines.begin(), lines.end(), "ERROR: [EXCEPTION_ACCESS_VIOLATION 0xC0000005]"),
              lines.end());
    EXPECT_EQ(lines.back().rfind("=========[End of ", 0), 0u);
}

} // namespace
