#pragma once
// The version facts a program file carries: file and product version (four 16-bit parts each) and
// the texts "CompanyName", "ProductName" and "FileDescription". On this platform they live in an ELF
// note (owner "KivoVersion", type 1) that every program linking the library carries; see
// VersionNote.h for its layout. Init() reads them; a file that cannot be read, is no 64-bit ELF file
// or carries no such note makes it answer false. Malformed notes are refused, never trusted.
// One object belongs to one thread at a time.
#include "Vollum/System/String.h"

#include <cstddef>
#include <cstdint>

namespace Vollum::Platform
{

class MiniVersion
{
public:
    explicit MiniVersion(const String& fileName);
    ~MiniVersion();
    MiniVersion(const MiniVersion&) = delete;
    MiniVersion& operator=(const MiniVersion&) = delete;

    // Reads the version note. True when the fixed version record was read; the three texts stay
    // empty when the note has no translation entry or no text for it.
    bool Init();
    // Frees the version data block; the versions and texts already read stay.
    void Release();

    const String& GetFileName() const { return m_fileName; }
    // Parts 0..3: major, minor, build, revision.
    std::uint16_t GetFileVersion(int part) const { return m_fileVersion[part]; }
    std::uint16_t GetProductVersion(int part) const { return m_productVersion[part]; }
    const String& GetCompanyName() const { return m_companyName; }
    const String& GetProductName() const { return m_productName; }
    const String& GetFileDescription() const { return m_fileDescription; }

private:
    bool Query(const String& key, String& value) const;

    String m_fileName;
    unsigned char* m_data = nullptr;
    std::size_t m_dataSize = 0;
    std::uint16_t m_fileVersion[4] = {};
    std::uint16_t m_productVersion[4] = {};
    String m_companyName;
    String m_productName;
    String m_fileDescription;
};

} // namespace Vollum::Platform
