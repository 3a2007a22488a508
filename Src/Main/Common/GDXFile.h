#pragma once
// A small binary table of fixed 16-byte records keyed by a 32-bit number (the version table
// "Config/VersionTable.GDX"). The file is a 20-byte header (magic ".GDX", format version 1, header
// size 20, record count, reserved 0; little-endian 32-bit words) followed by the records
// (revert target, key, second value, third value). Only the record count of the header is used.
//
// Open loads every record into an ordered map (the first record of a key wins); lookups answer from
// memory. A missing file is created as an empty table. A file that is shorter than its header, or
// than the records its count announces, is refused before any memory is taken for the records, so
// Open answers false and every lookup answers 0. Used by one thread at a time.
#include "Vollum/System/ManagedAllocator.h"
#include "Vollum/System/String.h"

#include <cstdint>

namespace Vollum::Diagnostics
{
class Logger;
}

class CGDXFile
{
public:
    struct Record
    {
        std::uint32_t revertTarget = 0;
        std::uint32_t secondValue = 0;
        std::uint32_t thirdValue = 0;
    };

    // Failures of Open are logged to `logger` (when given) at level 1.
    explicit CGDXFile(Vollum::Diagnostics::Logger* logger = nullptr);
    ~CGDXFile();
    CGDXFile(const CGDXFile&) = delete;
    CGDXFile& operator=(const CGDXFile&) = delete;

    // Loads the table; true on success. A null name fails the check "filename", a second Open without
    // Close fails the check "m_filename.IsEmpty()". A file that cannot be created, opened or read
    // whole answers false and leaves the table empty.
    bool Open(const wchar_t* filename);
    bool Open(const Vollum::String& filename) { return Open(filename.c_str()); }
    // Releases the records and forgets the file name.
    void Close();

    // The values of the record with that key; 0 when there is none.
    std::uint32_t GetRevertTarget(std::uint32_t key) const;
    std::uint32_t GetSecondValue(std::uint32_t key) const;

    std::size_t GetRecordCount() const { return m_records.size(); }
    const Vollum::String& GetFileName() const { return m_filename; }

private:
    bool Load(const Vollum::String& name);

    Vollum::Diagnostics::Logger* m_logger;
    unsigned char* m_bufData = nullptr;
    std::uint32_t m_header[5] = {};
    Vollum::Map<std::uint32_t, Record> m_records;
    Vollum::String m_filename;
};
