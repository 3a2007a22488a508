#pragma once
// One log file (and, on request, the process's standard output) written as UTF-8 lines of text.
// Settings come from the section named after the logger in a configuration file, or from Open's
// arguments. The file is kept small by moving it aside once it reaches the size limit: into numbered
// backups "<file>_1.bak" (newest) .. "<file>_5.bak" (oldest), or, with an archive command, to
// "<file>_<18-digit time>" which is then handed to that command without waiting for it.
//
// Every output operation flushes the file (so it is complete up to the last statement if the process
// dies) and is serialised by the logger's own lock together with the size check and the rotation;
// any thread may write. Log() writes a whole statement (time prefix and text) as one output.
// The logger filters nothing by itself except in Log(): callers gate statements on `level`.
#include "Vollum/System/String.h"

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string_view>

namespace Vollum::Diagnostics
{

class Config;

class Logger
{
public:
    // Sets the defaults (no console, time prefix on, no append, level 4, no size limit, no archive
    // command) and opens nothing. Output before Open goes to the console only, if it is on.
    explicit Logger(const String& name, const String& parameter1 = String(),
                    const String& parameter2 = String());
    virtual ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    // Reads "LogFile", "LogConsole", "LogDateTime", "LogAppend", "LogLevel", "LogSize" and
    // "LogArchive" from the section named after the logger, then opens the file. A missing file,
    // section or key gives the defaults. Answers whether the file is open.
    bool Open(const Config& config);
    // The same with the settings given here; the size limit is sizeMB MiB (modulo 2^32 bytes).
    bool Open(const String& fileName, bool console = false, bool dateTime = true, bool append = false,
              int level = 4, std::uint32_t sizeMB = 0, const String& archive = String());

    // "[YYYY-MM-DD hh.mm.ss] " at the current local time; neither flushed nor size-checked.
    void WriteTimestamp();
    void Write(std::wstring_view text);
    void WriteLine(std::wstring_view text);
    void Print(const wchar_t* format, ...);
    void PrintLine(const wchar_t* format, ...);
    // One statement: written only when statementLevel <= level, as the time prefix (when dateTime is
    // on) and the formatted text and a line end, in one output nobody else's output can split.
    void Log(int statementLevel, const wchar_t* format, ...);

    const String& GetName() const { return m_name; }
    // The file's path after token substitution; empty before Open.
    String GetFileName() const;
    bool IsOpen() const;
    bool IsConsole() const { return m_console; }
    bool IsAppend() const { return m_append; }
    std::uint32_t GetSizeLimit() const { return m_sizeLimit; }
    const String& GetArchiveCommand() const { return m_archive; }

    // The file name with the tokens $D (local time), $N (name), $U (user), $C (computer),
    // $A (application name), $P1 and $P2 replaced, in this order.
    String ExpandTokens(const String& fileName) const;

    // Readable settings: the largest statement level callers write, and whether they write the time
    // prefix. Set by Open only.
    int level = 4;
    bool dateTime = true;

private:
    bool OpenFile(const String& fileName);
    void Output(std::string_view utf8, bool flush);
    void CheckSize();

    String m_name;
    String m_parameter1;
    String m_parameter2;
    String m_fileName;
    bool m_console = false;
    bool m_append = false;
    std::uint32_t m_sizeLimit = 0;
    String m_archive;
    std::FILE* m_file = nullptr;
    mutable std::mutex m_mutex;
};

} // namespace Vollum::Diagnostics
