/*
 * Loads the version table into memory and answers lookups from it. Open checks its preconditions,
 * creates a missing file holding only a header with a zero count, then calls Load, which reads the
 * 20-byte header, checks the announced count against the file size, reads the records into
 * m_bufData and fills m_records keyed by each record's second word. When Load fails, Open clears
 * the records and frees the buffer. Close does the same and forgets the name, which is what lets
 * the next Open pass its check.
 */
#include "Common/GDXFile.h"

#include "Vollum/Diagnostics/Logger.h"
#include "Vollum/Platform/File.h"
#include "Vollum/Platform/FileSystem.h"
#include "Vollum/System/Allocation.h"
#include "Vollum/System/Check.h"

using Vollum::String;
using Vollum::Platform::File;

namespace
{

constexpr std::uint32_t kHeaderSize = 20;
constexpr std::uint32_t kRecordSize = 16;
constexpr std::uint32_t kReadMode = File::MODE_ACCESS_READ | File::MODE_SHARE_READ | File::MODE_OPEN_EXISTING;
constexpr std::uint32_t kWriteMode = File::MODE_ACCESS_WRITE | File::MODE_SHARE_READ | File::MODE_OPEN_ALWAYS;

// Little-endian: the bytes 14 00 00 00 give 20.
std::uint32_t Word(const unsigned char* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

// Throws instead of returning. The location is made from this file's name and the line number
// passed in, not the caller's line.
void Ensure(bool condition, int line, const wchar_t* statement)
{
    if (!condition)
        throw Vollum::Diagnostics::TraceException(Vollum::System::EC_ENSURE_INVALID,
                                                  Vollum::System::MakeLocation(__FILE__, line), statement);
}

// Reads exactly size bytes; false when the file ends sooner.
bool ReadExactly(File& file, unsigned char* buffer, std::uint64_t size)
{
    // Pieces are capped at 0x40000000 bytes so that each length fits the 32-bit read. Short reads
    // loop, and a read of 0 bytes means the file ended early.
    while (size > 0)
    {
        std::uint32_t piece = size > 0x40000000u ? 0x40000000u : static_cast<std::uint32_t>(size);
        std::uint32_t got = file.Read(buffer, piece, nullptr, nullptr);
        if (got == 0)
            return false;
        buffer += got;
        size -= got;
    }
    return true;
}

} // namespace

CGDXFile::CGDXFile(Vollum::Diagnostics::Logger* logger) : m_logger(logger) {}

CGDXFile::~CGDXFile()
{
    Close();
}

bool CGDXFile::Open(const wchar_t* filename)
{
    // Logged before Ensure, since Ensure throws and nothing after it would run.
    if (filename == nullptr && m_logger != nullptr && m_logger->level >= 1)
        m_logger->Log(1, L"CGDXFile::Open Error (1) [filename null]");
    Ensure(filename != nullptr, 23, L"filename");
    if (!m_filename.empty() && m_logger != nullptr && m_logger->level >= 1)
        m_logger->Log(1, L"CGDXFile::Open Error (2) [File already opened]");
    Ensure(m_filename.empty(), 26, L"m_filename.IsEmpty()");

    String name = filename;
    if (!Vollum::Platform::FileExists(name))
    {
        try
        {
            File file;
            file.Open(name, kWriteMode, false, File::FLAG_NORMAL);
            file.Seek(0, 0);
            // Bytes not listed are zero, so the count word (bytes 12 to 15) is 0 and Load then
            // accepts the file with no records.
            const unsigned char header[kHeaderSize] = {'.', 'G', 'D', 'X', 1, 0, 0, 0, kHeaderSize, 0};
            file.Write(header, kHeaderSize, nullptr, nullptr);
            file.Close();
        }
        catch (const Vollum::Platform::FileException&)
        {
            if (m_logger != nullptr && m_logger->level >= 1)
                m_logger->Log(1, L"CGDXFile::Open Error (3) [file cannot be created] filename=%ls",
                              name.c_str());
            return false;
        }
    }
    // Clears whatever Load left. m_filename is still empty, so Open may be called again.
    if (!Load(name))
    {
        m_records.clear();
        Vollum::System::Deallocate(m_bufData, 0, VOLLUM_HERE);
        m_bufData = nullptr;
        return false;
    }
    m_filename = name;
    return true;
}

bool CGDXFile::Load(const String& name)
{
    File file;
    try
    {
        file.Open(name, kReadMode, false, File::FLAG_NORMAL);
        file.Seek(0, 0);
        unsigned char header[kHeaderSize];
        if (!ReadExactly(file, header, kHeaderSize))
            return false;
        for (int i = 0; i < 5; ++i)
            m_header[i] = Word(header + 4 * i);
        // The count is the fourth header word. A zero count returns true before anything is
        // allocated, leaving m_bufData null.
        std::uint64_t count = m_header[3];
        if (count == 0)
            return true;
        // A count the file cannot hold is refused before anything is allocated.
        std::uint64_t size = file.GetSize();
        // For example, a 52-byte file holds (52 - 20) / 16 = 2 records, so a count of 3 is
        // refused. Testing size < 20 first keeps the unsigned subtraction from wrapping.
        if (size < kHeaderSize || count > (size - kHeaderSize) / kRecordSize)
            return false;
        std::uint64_t bytes = count * kRecordSize;
        try
        {
            m_bufData = static_cast<unsigned char*>(
                Vollum::System::Allocate(static_cast<std::size_t>(bytes), VOLLUM_HERE));
        }
        catch (const Vollum::System::MemoryException&)
        {
            m_bufData = nullptr;
        }
        if (m_bufData == nullptr && m_logger != nullptr && m_logger->level >= 1)
            m_logger->Log(1, L"CGDXFile::Open Error (3) [Buffer allocation error] numRecord=%d",
                          static_cast<int>(count));
        // A failed allocation ends in an exception from Ensure rather than false, because only
        // FileException is caught below.
        Ensure(m_bufData != nullptr, 63, L"m_bufData");
        if (!ReadExactly(file, m_bufData, bytes))
            return false;
        for (std::uint64_t i = 0; i < count; ++i)
        {
            const unsigned char* record = m_bufData + i * kRecordSize;
            // The key is the second word. emplace keeps the first record of a repeated key and
            // ignores the later ones.
            m_records.emplace(Word(record + 4), Record{Word(record), Word(record + 8), Word(record + 12)});
        }
        file.Close();
    }
    catch (const Vollum::Platform::FileException&)
    {
        return false;
    }
    return true;
}

void CGDXFile::Close()
{
    Vollum::System::Deallocate(m_bufData, 0, VOLLUM_HERE);
    m_bufData = nullptr;
    m_records.clear();
    m_filename.clear();
}

std::uint32_t CGDXFile::GetRevertTarget(std::uint32_t key) const
{
    auto found = m_records.find(key);
    // A missing key and a stored 0 give the same answer.
    return found == m_records.end() ? 0 : found->second.revertTarget;
}

std::uint32_t CGDXFile::GetSecondValue(std::uint32_t key) const
{
    auto found = m_records.find(key);
    return found == m_records.end() ? 0 : found->second.secondValue;
}
