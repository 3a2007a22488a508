#pragma once
// The library's file: a thin wrapper over a platform file handle with checked arguments and a tracked
// 64-bit position. It belongs to one thread at a time.
//
// Every failure throws: a check failure (Diagnostics::TraceException) for a wrong argument or a call
// on a closed file, a FileException carrying errno (as its code and errno) and the file name when
// the platform refuses. Locations name this file with fixed line numbers, the same on every build.
//
// Sharing bits are accepted and shown in the translation text; this platform has no sharing modes,
// so they restrict nothing. The asynchronous mode is not available here: an open that asks for it
// fails the check "bAsync == false" and leaves the file closed.
#include "Vollum/System/Exception.h"
#include "Vollum/System/String.h"

#include <cstdint>

namespace Vollum::Platform
{

class File
{
public:
    // Mode bits (biMode).
    static constexpr std::uint32_t MODE_ACCESS_READ = 0x001;
    static constexpr std::uint32_t MODE_ACCESS_WRITE = 0x002;
    static constexpr std::uint32_t MODE_ACCESS_EXECUTE = 0x004;
    static constexpr std::uint32_t MODE_SHARE_READ = 0x008;
    static constexpr std::uint32_t MODE_SHARE_WRITE = 0x010;
    static constexpr std::uint32_t MODE_SHARE_DELETE = 0x020;
    static constexpr std::uint32_t MODE_CREATE_ALWAYS = 0x040; // creation value 2: create or truncate
    static constexpr std::uint32_t MODE_OPEN_ALWAYS = 0x080;   // creation value 4: open or create
    static constexpr std::uint32_t MODE_OPEN_EXISTING = 0x100; // creation value 3: existing only
    // Attribute bits (biFlags). A file created with FLAG_READONLY gets no write permission.
    static constexpr std::uint32_t FLAG_NORMAL = 0x1;
    static constexpr std::uint32_t FLAG_READONLY = 0x2;
    static constexpr std::uint32_t FLAG_HIDDEN = 0x4;
    static constexpr std::uint32_t FLAG_SEQUENTIAL_SCAN = 0x8; // the file will be read front to back

    // The completion routine of an asynchronous transfer (kind 0 read, 1 write).
    using AsyncCallback = void (*)(int kind, std::uint32_t size, void* user, std::uint32_t error,
                                   std::uint32_t transferred);

    File() = default;
    virtual ~File(); // closes the file, never throws
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Opens (closing a file still open first). The creation values of the creation bits are or-ed:
    // 2 creates or truncates, 3 opens an existing file only, 4 opens or creates; any other value
    // fails with EINVAL. Afterwards the position is 0.
    void Open(const wchar_t* pFileName, std::uint32_t biMode, bool bAsync, std::uint32_t biFlags);
    void Open(const String& fileName, std::uint32_t biMode, bool bAsync, std::uint32_t biFlags)
    {
        Open(fileName.c_str(), biMode, bAsync, biFlags);
    }
    // Releases the handle and clears every field. Nothing happens when the file is not open.
    void Close();

    // Moves the position: origin 0 from the start, 1 from the current position, 2 from the end.
    // Answers the new position.
    std::uint64_t Seek(std::int64_t offset, int origin);
    // Makes the file `size` bytes long (extends with zeros or truncates); the position moves there.
    void SetSize(std::uint64_t size);
    std::uint64_t GetSize();
    // Transfers up to cSize bytes at the position and advances it by the bytes transferred; a read
    // at the end of the file answers 0.
    std::uint32_t Read(void* pBuffer, std::uint32_t cSize, AsyncCallback pAsyncCallback, void* pUser);
    std::uint32_t Write(const void* pBuffer, std::uint32_t cSize, AsyncCallback pAsyncCallback, void* pUser);

    bool IsOpened() const { return m_bOpened; }
    const String& GetFileName() const { return m_filename; }
    std::uint32_t GetMode() const { return m_biMode; }
    std::uint32_t GetFlags() const { return m_biFlags; }
    std::uint64_t GetPosition() const { return m_position; }

    // The platform values of mode and attribute bits, in the form
    // "biAccess = 0x%08X, biShare = 0x%08X, biCreate = 0x%08X, biFlags = 0x%08X".
    static String TranslateMode(std::uint32_t biMode, std::uint32_t biFlags, bool bAsync);

private:
    String m_filename;
    std::uint32_t m_biMode = 0;
    std::uint32_t m_biFlags = 0;
    std::uint64_t m_position = 0;
    bool m_bAsync = false;
    bool m_bOpened = false;
    int m_hFile = -1; // the platform descriptor; -1 when closed
};

} // namespace Vollum::Platform
