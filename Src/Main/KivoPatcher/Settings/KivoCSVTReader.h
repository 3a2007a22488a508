#pragma once
// KivoCSVTReader: a forward-only reader of a UTF-8 CSV file with a header row, record by record.
//
// File rules: the byte-order mark is required (UTF8File); a line feed ends a record and carriage
// returns are dropped everywhere; commas separate fields; a field that begins and ends with a double
// quote is quoted (commas and line feeds inside belong to the value, "" stands for one quote, the quote
// count must be even for the field to close); an unquoted field holding a quote never closes and
// swallows what follows; a field whose first character is "#" skips the rest of its physical line and
// the next line continues the same record (a comment line is the case of the first field); the field in
// progress at the end of the file is dropped; fields beyond the header's columns are dropped; a column
// already filled in a record keeps its first value.
//
// A field longer than kFieldUnits - 1 characters is cut to that length; its quotes are still counted
// in full, so a long quoted field closes where it should. Characters are whole code points.
//
// One owner, one thread. Not copyable (owns the file and its buffer).
#include "KivoPatcher/Settings/UTF8File.h"
#include "Vollum/System/String.h"

#include <cstddef>
#include <map>

class KivoCSVTReader
{
public:
    static constexpr std::size_t kFieldUnits = 2048;

    KivoCSVTReader();
    ~KivoCSVTReader();
    KivoCSVTReader(const KivoCSVTReader&) = delete;
    KivoCSVTReader& operator=(const KivoCSVTReader&) = delete;

    // Opens the file and reads the header row (when hasHeader) and the first record. False only when
    // the file cannot be opened as UTF-8 with a byte-order mark.
    bool Open(const Vollum::String& path, bool hasHeader);
    // True when the current record is empty or has no value for the header's first column.
    bool IsEnd() const;
    // The value of a column of the current record (exact, case-sensitive name), cut to maxLength
    // characters. False, and value unchanged, when the record has no such column.
    bool GetField(const Vollum::String& column, Vollum::String& value, std::size_t maxLength) const;
    // Moves on to the next record. Always true; at the end IsEnd() answers true.
    bool Next();
    void Close();

    // The header row as read: column index to name.
    const std::map<int, Vollum::String>& Header() const { return m_header; }

private:
    void ReadHeader();
    void ReadRecord();
    void SkipLine();
    void ResetField();
    void Append(wchar_t ch);
    bool CloseField(Vollum::String& value) const;
    void Store(const Vollum::String& value);

    UTF8File m_file;
    wchar_t* m_line = nullptr; // kFieldUnits units: the characters of the field being read
    std::map<int, Vollum::String> m_header;
    std::map<Vollum::String, Vollum::String> m_record;

    int m_column = 0;
    std::size_t m_position = 0;    // characters stored in m_line
    std::size_t m_fieldLength = 0; // characters seen in the field, stored or cut
    std::size_t m_quoteCount = 0;  // double quotes seen in the field
    wchar_t m_lastChar = 0;        // last character seen in the field
    bool m_inQuotes = false;
    bool m_prevQuote = false;
    bool m_lineComplete = false;
    bool m_hasHeader = false;
    bool m_headerPending = false;
};
