/*
 * Opens the log file named by Open's settings after expanding the name's tokens, and writes UTF-8
 * text to it and, when the console is on, to standard output. Every public writer converts or
 * formats its text before taking m_mutex, then hands the bytes to Output while holding the lock.
 * OpenFile, Output and CheckSize never lock, so they rely on the caller holding m_mutex. After
 * each flushing output, CheckSize compares the file position with the limit and rotates by closing
 * the file, renaming it to a numbered backup or a timestamped archive (and starting the archive
 * command on it), then reopening the same name.
 */
#include "Vollum/Diagnostics/Logger.h"

#include "Vollum/Diagnostics/Config.h"
#include "Vollum/Platform/Process.h"
#include "Vollum/Platform/SystemInfo.h"
#include "Vollum/System/Vollum.h"

#include <cstdarg>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace Vollum::Diagnostics
{
namespace
{

constexpr int kBackupCount = 5;
// Formatted text that does not fit a buffer larger than this many wide characters is cut to
// exactly this length.
constexpr std::size_t kFormatCapacity = 43008;

// The path is built from the name's UTF-8 form, the same bytes fopen receives elsewhere in this
// file.
std::filesystem::path NativePath(const String& path)
{
    return std::filesystem::path(ToUtf8(path));
}

void ReplaceAll(String& text, std::wstring_view token, const String& value)
{
    // The search resumes after the inserted value, so a value that itself contains the token is
    // not expanded again and the loop cannot run forever.
    std::size_t at = text.find(token);
    while (at != String::npos)
    {
        text.replace(at, token.size(), value);
        at = text.find(token, at + value.size());
    }
}

// A text formatted the way FormatString formats (same capacity and cut).
std::string FormatUtf8(const wchar_t* format, va_list args)
{
    // vswprintf reports a too-small buffer with a negative result rather than the needed length,
    // so the buffer grows by three each round: 2048, 6144, 18432, then 55296, which is the first
    // size past the capacity and leads to the cut.
    std::vector<wchar_t> buffer(2048);
    for (;;)
    {
        va_list copy;
        // Each attempt needs a fresh copy because vswprintf consumes the argument list it is
        // given.
        va_copy(copy, args);
        const int written = std::vswprintf(buffer.data(), buffer.size(), format, copy);
        va_end(copy);
        if (written >= 0)
            return ToUtf8(std::wstring_view(buffer.data(), static_cast<std::size_t>(written)));
        if (buffer.size() > kFormatCapacity)
        {
            buffer[kFormatCapacity] = L'\0';
            return ToUtf8(std::wstring_view(buffer.data()));
        }
        buffer.assign(buffer.size() * 3, L'\0');
    }
}

bool ExistsAsFile(const std::filesystem::path& path)
{
    // The error_code overload keeps a failed status query from throwing; such a query counts as no
    // file.
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    return !error && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

std::string TimestampText()
{
    return ToUtf8(Platform::FormatLocalTime(L"[%04d-%02d-%02d %02d.%02d.%02d] "));
}

} // namespace

Logger::Logger(const String& name, const String& parameter1, const String& parameter2)
    : m_name(name), m_parameter1(parameter1), m_parameter2(parameter2)
{
}

Logger::~Logger()
{
    if (m_file != nullptr)
        std::fclose(m_file);
}

bool Logger::Open(const Config& config)
{
    // An empty LogFile reaches the other Open, which substitutes "<name>.log"; a LogSize of 0
    // leaves rotation off.
    const String fileName = config.ReadString(m_name, L"LogFile");
    const bool console = config.ReadInt(m_name, L"LogConsole", 0) == 1;
    const bool withTime = config.ReadInt(m_name, L"LogDateTime", 1) == 1;
    const bool append = config.ReadInt(m_name, L"LogAppend", 0) == 1;
    const int logLevel = config.ReadInt(m_name, L"LogLevel", 4);
    const auto sizeMB = static_cast<std::uint32_t>(config.ReadInt(m_name, L"LogSize", 0));
    const String archive = config.ReadString(m_name, L"LogArchive");
    return Open(fileName, console, withTime, append, logLevel, sizeMB, archive);
}

bool Logger::Open(const String& fileName, bool console, bool withTime, bool append, int logLevel,
                  std::uint32_t sizeMB, const String& archive)
{
    // The lock is held through OpenFile, which expects its caller to have taken it.
    std::lock_guard lock(m_mutex);
    m_console = console;
    dateTime = withTime;
    m_append = append;
    level = logLevel;
    // The size is stored in bytes, for example 5 MiB becomes 5 << 20 = 5,242,880.
    m_sizeLimit = sizeMB << 20;
    m_archive = archive;
    // A logger named "Server" with no file name writes to "Server.log"; tokens are expanded in
    // either case.
    return OpenFile(fileName.empty() ? Format(L"%ls.log", m_name.c_str()) : fileName);
}

String Logger::ExpandTokens(const String& fileName) const
{
    String name = fileName;
    // Each token is looked for before it is replaced, so the clock, user, computer and executable
    // queries run only when the name uses them.
    if (name.find(L"$D") != String::npos)
        ReplaceAll(name, L"$D", Platform::FormatLocalTime(L"%04d-%02d-%02d %02d.%02d.%02d.%04d"));
    if (name.find(L"$N") != String::npos)
        ReplaceAll(name, L"$N", m_name);
    if (name.find(L"$U") != String::npos)
        ReplaceAll(name, L"$U", Platform::QueryUserName());
    if (name.find(L"$C") != String::npos)
        ReplaceAll(name, L"$C", Platform::QueryComputerName());
    if (name.find(L"$A") != String::npos)
        // Derived here rather than taken from the library's start-up values: the application logger is
        // opened before the library starts, and "$A" must name the program even then.
        ReplaceAll(name, L"$A", DeriveExecutablePaths(Platform::GetExecutablePath()).applicationName);
    // Because $N is expanded before $P1 and $P2, a logger name containing "$P1" is itself replaced
    // by the parameter.
    if (name.find(L"$P1") != String::npos)
        ReplaceAll(name, L"$P1", m_parameter1);
    if (name.find(L"$P2") != String::npos)
        ReplaceAll(name, L"$P2", m_parameter2);
    return name;
}

bool Logger::OpenFile(const String& fileName)
{
    // The expanded name is stored before the open, so GetFileName reports it even if fopen fails.
    m_fileName = ExpandTokens(fileName);
    // A logger opened a second time writes to the new file only.
    if (m_file != nullptr)
    {
        std::fclose(m_file);
        m_file = nullptr;
    }
    // "a" keeps what an earlier run wrote; "w" empties the file.
    m_file = std::fopen(ToUtf8(m_fileName).c_str(), m_append ? "a" : "w");
    return m_file != nullptr;
}

String Logger::GetFileName() const
{
    std::lock_guard lock(m_mutex);
    return m_fileName;
}

bool Logger::IsOpen() const
{
    std::lock_guard lock(m_mutex);
    return m_file != nullptr;
}

// Size checking happens only on flushing outputs, so the unflushed timestamp from WriteTimestamp
// never triggers rotation and lands in the same file as the statement after it.
void Logger::Output(std::string_view utf8, bool flush)
{
    if (m_file != nullptr)
    {
        std::fwrite(utf8.data(), 1, utf8.size(), m_file);
        if (flush)
        {
            std::fflush(m_file);
            CheckSize();
        }
    }
    if (m_console)
    {
        std::fwrite(utf8.data(), 1, utf8.size(), stdout);
        if (flush)
            std::fflush(stdout);
    }
}

void Logger::CheckSize()
{
    if (m_sizeLimit == 0)
        return;
    // With a 1 MiB limit of 1,048,576 bytes, a position of 1,048,580 after a write triggers
    // rotation and a position of 1,048,000 does not.
    const long position = std::ftell(m_file);
    if (position < 0 || static_cast<unsigned long>(position) < m_sizeLimit)
        return;
    const int closed = std::fclose(m_file);
    m_file = nullptr;
    if (closed != 0)
        return; // the stream is gone either way: output continues on the console only
    std::error_code ignored;
    const std::filesystem::path current = NativePath(m_fileName);
    if (!m_archive.empty())
    {
        const Platform::LocalTime t = Platform::GetLocalTime();
        // The suffix holds 18 digits (year 4, month, day, hour, minute and second 2 each,
        // milliseconds 4), appended to the full file name after an underscore.
        const String archiveName = Format(L"%ls_%04d%02d%02d%02d%02d%02d%04d", m_fileName.c_str(), t.year,
                                          t.month, t.day, t.hour, t.minute, t.second, t.milliseconds);
        std::filesystem::rename(current, NativePath(archiveName), ignored);
        Vector<String> arguments;
        arguments.push_back(archiveName);
        Platform::StartProgram(Platform::ResolveCommand(m_archive), arguments, false);
    }
    else
    {
        // Going from 4 down to 1 moves each backup before its number is reused: _4 to _5, then _3
        // to _4, and so on until _1 to _2.
        for (int n = kBackupCount - 1; n >= 1; --n)
        {
            const auto from = NativePath(Format(L"%ls_%d.bak", m_fileName.c_str(), n));
            if (ExistsAsFile(from))
                std::filesystem::rename(from, NativePath(Format(L"%ls_%d.bak", m_fileName.c_str(), n + 1)),
                                        ignored);
        }
        std::filesystem::rename(current, NativePath(Format(L"%ls_%d.bak", m_fileName.c_str(), 1)), ignored);
    }
    // If this reopen fails, m_file stays null and output goes to the console only until the next
    // Open.
    m_file = std::fopen(ToUtf8(m_fileName).c_str(), m_append ? "a" : "w");
}

void Logger::WriteTimestamp()
{
    // The stamp is built before locking so the clock query does not lengthen the time other
    // threads wait.
    const std::string stamp = TimestampText();
    std::lock_guard lock(m_mutex);
    Output(stamp, false);
}

void Logger::Write(std::wstring_view text)
{
    const std::string utf8 = ToUtf8(text);
    std::lock_guard lock(m_mutex);
    Output(utf8, true);
}

void Logger::WriteLine(std::wstring_view text)
{
    std::string utf8 = ToUtf8(text);
    utf8 += '\n';
    std::lock_guard lock(m_mutex);
    Output(utf8, true);
}

void Logger::Print(const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string utf8 = FormatUtf8(format, args);
    va_end(args);
    std::lock_guard lock(m_mutex);
    Output(utf8, true);
}

void Logger::PrintLine(const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string utf8 = FormatUtf8(format, args);
    va_end(args);
    utf8 += '\n';
    std::lock_guard lock(m_mutex);
    Output(utf8, true);
}

void Logger::Log(int statementLevel, const wchar_t* format, ...)
{
    // With level 4, a statement of level 4 is written and one of level 5 is dropped before any
    // formatting work is done.
    if (statementLevel > level)
        return;
    std::string line = dateTime ? TimestampText() : std::string();
    va_list args;
    va_start(args, format);
    line += FormatUtf8(format, args);
    va_end(args);
    line += '\n';
    std::lock_guard lock(m_mutex);
    Output(line, true);
}

} // namespace Vollum::Diagnostics
