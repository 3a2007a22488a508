/*
 * Parses a CSV file one character at a time from UTF8File into a map for the current record, keyed
 * by header name. Open reads the header row into a column-index-to-name map, then reads the first
 * record; Next finishes any line left incomplete and reads the following record. Append gathers
 * each field's characters into the fixed m_line buffer and also counts the characters and quotes
 * seen. At each comma or line feed, CloseField decides whether the field has really ended and
 * unescapes it, and Store files the value under the header name of the current column.
 * m_lineComplete records whether the last read stopped at a line feed.
 */
#include "KivoPatcher/Settings/KivoCSVTReader.h"

#include "Vollum/System/Allocation.h"

KivoCSVTReader::KivoCSVTReader()
{
    // One buffer of kFieldUnits wide characters is allocated here and reused for every field; the
    // destructor frees it with the same size.
    m_line = static_cast<wchar_t*>(Vollum::System::Allocate(kFieldUnits * sizeof(wchar_t), VOLLUM_HERE));
}

KivoCSVTReader::~KivoCSVTReader()
{
    // The file is closed before the buffer is released.
    Close();
    Vollum::System::Deallocate(m_line, kFieldUnits * sizeof(wchar_t), VOLLUM_HERE);
}

bool KivoCSVTReader::Open(const Vollum::String& path, bool hasHeader)
{
    // Every piece of parse state is reset, so the same reader can be opened again.
    Close();
    ResetField();
    m_column = 0;
    m_inQuotes = false;
    m_prevQuote = false;
    m_lineComplete = false;
    m_hasHeader = hasHeader;
    m_headerPending = hasHeader;
    if (!m_file.Open(path, "rt"))
        return false;
    // When hasHeader is false, m_header stays empty, so Store drops every field and IsEnd answers
    // true.
    if (m_headerPending)
        ReadHeader();
    ReadRecord();
    return true;
}

void KivoCSVTReader::Close()
{
    m_file.Close();
    m_header.clear();
    m_record.clear();
}

bool KivoCSVTReader::IsEnd() const
{
    if (m_record.empty())
        return true;
    // The end is detected through the header's column 0: a record with no value under that name
    // counts as the end.
    const auto first = m_header.find(0);
    if (first == m_header.end())
        return true;
    return m_record.find(first->second) == m_record.end();
}

bool KivoCSVTReader::GetField(const Vollum::String& column, Vollum::String& value,
                              std::size_t maxLength) const
{
    const auto found = m_record.find(column);
    if (found == m_record.end())
        return false;
    value = found->second.substr(0, maxLength);
    return true;
}

bool KivoCSVTReader::Next()
{
    // A read that stopped before a line feed leaves the rest of that line to be skipped here.
    if (!m_lineComplete)
        SkipLine();
    m_record.clear();
    if (m_headerPending)
        ReadHeader();
    else
        ReadRecord();
    // Reaching the end is reported only through IsEnd.
    return true;
}

void KivoCSVTReader::ResetField()
{
    m_position = 0;
    m_fieldLength = 0;
    m_quoteCount = 0;
    m_lastChar = 0;
}

void KivoCSVTReader::Append(wchar_t ch)
{
    // At most kFieldUnits - 1 characters are stored, but all are counted: a field of 3000
    // characters leaves m_position at 2047 and m_fieldLength at 3000.
    if (m_position < kFieldUnits - 1)
        m_line[m_position++] = ch;
    ++m_fieldLength;
    if (ch == L'"')
        ++m_quoteCount;
    m_lastChar = ch;
}

void KivoCSVTReader::SkipLine()
{
    // SkipLine tracks quotes afresh from the current position, so a line feed between quotes does
    // not end the skip.
    bool inQuotes = false;
    wchar_t ch = 0;
    while (m_file.ReadChar(ch))
    {
        if (ch == L'"')
            inQuotes = !inQuotes;
        else if (ch == L'\n' && !inQuotes)
            break;
    }
    m_lineComplete = true;
}

void KivoCSVTReader::ReadHeader()
{
    // Cleared first, so the header is never read a second time.
    m_headerPending = false;
    m_column = 0;
    m_inQuotes = false;
    m_prevQuote = false;
    ResetField();
    wchar_t ch = 0;
    while (m_file.ReadChar(ch))
    {
        if (ch == L'\r')
            continue;
        // A line starting with "#" before the header is skipped whole, and the next line is tried
        // as the header.
        if (m_column == 0 && m_fieldLength == 0 && ch == L'#' && !m_inQuotes)
        {
            SkipLine();
            continue;
        }
        // Header quotes are not stored, and a doubled quote stores one: "a""b" gives a"b.
        if (ch == L'"')
        {
            if (m_prevQuote)
            {
                Append(ch);
                m_prevQuote = false;
            }
            else
                m_prevQuote = true;
            m_inQuotes = !m_inQuotes;
            continue;
        }
        m_prevQuote = false;
        if (ch == L',' && !m_inQuotes)
        {
            // A comma outside quotes ends this column's name and moves on to the next index.
            m_header[m_column++] = Vollum::String(m_line, m_position);
            ResetField();
            continue;
        }
        if (ch == L'\n' && !m_inQuotes)
        {
            // A line feed outside quotes stores the last name and ends the header row.
            m_header[m_column] = Vollum::String(m_line, m_position);
            m_column = 0;
            m_lineComplete = true;
            ResetField();
            return;
        }
        Append(ch);
    }
    // End of the file: the column in progress is dropped.
    m_column = 0;
    ResetField();
}

bool KivoCSVTReader::CloseField(Vollum::String& value) const
{
    // An empty field always closes, with an empty value.
    if (m_fieldLength == 0)
    {
        value.clear();
        return true;
    }
    // The field was cut when more characters were seen than stored.
    const bool cut = m_fieldLength > m_position;
    // A field counts as quoted only when its first stored character and its last seen character
    // are both quotes; a lone " has a count of 1 and stays open.
    const bool quoted = m_line[0] == L'"' && m_lastChar == L'"';
    if (!quoted)
    {
        // An unquoted field containing any quote never closes, so the comma or line feed is kept
        // as part of the value.
        if (m_quoteCount != 0)
            return false;
        value.assign(m_line, m_position);
        return true;
    }
    // An odd count means the quotes are still open: for "a,b", the comma arrives at count 1,
    // returns false and becomes part of the field.
    if (m_quoteCount % 2 != 0)
        return false;
    // Between the enclosing quotes (the closing one is not stored when the field was cut).
    const std::size_t end = cut ? m_position : m_position - 1;
    value.clear();
    for (std::size_t i = 1; i < end; ++i)
    {
        value.push_back(m_line[i]);
        // A doubled quote collapses to one: the stored "x""y" gives x"y.
        if (m_line[i] == L'"' && i + 1 < end && m_line[i + 1] == L'"')
            ++i;
    }
    return true;
}

void KivoCSVTReader::Store(const Vollum::String& value)
{
    // Fields beyond the header's last column have no name and are dropped.
    const auto name = m_header.find(m_column);
    if (name == m_header.end())
        return;
    m_record.emplace(name->second, value); // a column already filled keeps its first value
}

void KivoCSVTReader::ReadRecord()
{
    m_column = 0;
    m_lineComplete = false;
    ResetField();
    wchar_t ch = 0;
    Vollum::String value;
    while (m_file.ReadChar(ch))
    {
        if (ch == L'\r')
            continue;
        // When CloseField refuses, the separator falls through and is appended as an ordinary
        // character.
        if (ch == L',' || ch == L'\n')
        {
            if (CloseField(value))
            {
                Store(value);
                ResetField();
                if (ch == L'\n')
                {
                    m_column = 0;
                    m_lineComplete = true;
                    return;
                }
                ++m_column;
                continue;
            }
        }
        Append(ch);
        if (m_fieldLength == 1 && ch == L'#')
        {
            // An unquoted field starting with "#": the rest of the line is skipped and the next line
            // continues this record from its first column.
            SkipLine();
            // Undoes SkipLine's flag, because the record is still open; m_column 0 means the next
            // line refills from the first column, and Store keeps any earlier values.
            m_lineComplete = false;
            m_column = 0;
            ResetField();
        }
    }
    // End of the file: the field in progress is dropped.
    ResetField();
}
