/*
 * Implements File over a POSIX descriptor. Open turns the mode bits into open flags, using
 * Translate for the creation value, and records the descriptor, name, bits and a zero position;
 * Read, Write, Seek and SetSize keep m_position in step with the descriptor, and Close clears
 * every field. Failures go through Check and Fail, which throw with a location built from a fixed
 * line number. TranslateMode reuses Translate to put the platform values into the message of a
 * failing open.
 */
#include "Vollum/Platform/File.h"

#include "Vollum/System/Check.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace Vollum::Platform
{
namespace
{

// Every check and failure of this file carries a fixed line number, so that its location text is the
// same on every build.
String At(int line)
{
    return System::MakeLocation(__FILE__, line);
}

// Throws a check failure carrying the statement text when condition is false.
void Check(bool condition, int line, const wchar_t* statement, const String& message = String())
{
    if (!condition)
        throw Diagnostics::TraceException(System::EC_CHECK_INVALID, At(line), statement, message);
}

// The errno value is both the exception's code and its errno.
[[noreturn]] void Fail(int line, const String& fileName, int error, const String& message = String())
{
    throw FileException(static_cast<std::uint32_t>(error), At(line), fileName, message, error);
}

constexpr std::uint32_t kGenericRead = 0x80000000u;
constexpr std::uint32_t kGenericWrite = 0x40000000u;
constexpr std::uint32_t kGenericExecute = 0x20000000u;
constexpr std::uint32_t kShareRead = 0x1, kShareWrite = 0x2, kShareDelete = 0x4;
constexpr std::uint32_t kCreateAlways = 2, kOpenExisting = 3, kOpenAlways = 4;

struct Translated
{
    std::uint32_t access = 0;
    std::uint32_t share = 0;
    std::uint32_t create = 0;
    std::uint32_t flags = 0;
};

// Each bit ors its value in, creation bits included: MODE_CREATE_ALWAYS with MODE_OPEN_EXISTING
// gives 2|3 = 3 and opens an existing file only, while MODE_CREATE_ALWAYS with MODE_OPEN_ALWAYS
// gives 2|4 = 6, which Open refuses with EINVAL.
Translated Translate(std::uint32_t biMode, std::uint32_t biFlags, bool bAsync)
{
    Translated t;
    if (biMode & File::MODE_ACCESS_READ)
        t.access |= kGenericRead;
    if (biMode & File::MODE_ACCESS_WRITE)
        t.access |= kGenericWrite;
    if (biMode & File::MODE_ACCESS_EXECUTE)
        t.access |= kGenericExecute;
    if (biMode & File::MODE_SHARE_READ)
        t.share |= kShareRead;
    if (biMode & File::MODE_SHARE_WRITE)
        t.share |= kShareWrite;
    if (biMode & File::MODE_SHARE_DELETE)
        t.share |= kShareDelete;
    if (biMode & File::MODE_CREATE_ALWAYS)
        t.create |= kCreateAlways;
    if (biMode & File::MODE_OPEN_ALWAYS)
        t.create |= kOpenAlways;
    if (biMode & File::MODE_OPEN_EXISTING)
        t.create |= kOpenExisting;
    if (biFlags & File::FLAG_NORMAL)
        t.flags |= 0x80;
    if (biFlags & File::FLAG_READONLY)
        t.flags |= 0x1;
    if (biFlags & File::FLAG_HIDDEN)
        t.flags |= 0x2;
    if (biFlags & File::FLAG_SEQUENTIAL_SCAN)
        t.flags |= 0x08000000;
    if (bAsync)
        t.flags |= 0x40000000;
    return t;
}

} // namespace

File::~File()
{
    // Close has already cleared the fields before it can throw, so swallowing the exception leaves
    // the object closed.
    try
    {
        Close();
    }
    catch (...)
    {
        // A destructor never throws; the handle is released all the same.
    }
}

String File::TranslateMode(std::uint32_t biMode, std::uint32_t biFlags, bool bAsync)
{
    Translated t = Translate(biMode, biFlags, bAsync);
    return Format(L"biAccess = 0x%08X, biShare = 0x%08X, biCreate = 0x%08X, biFlags = 0x%08X", t.access,
                  t.share, t.create, t.flags);
}

void File::Open(const wchar_t* pFileName, std::uint32_t biMode, bool bAsync, std::uint32_t biFlags)
{
    // Closing first means any failure below leaves the object closed.
    Close();
    Check(pFileName != 0, 56, L"pFileName != 0");
    Check(biMode != 0, 57, L"biMode != 0");
    Check(bAsync == false, 58, L"bAsync == false",
          L"asynchronous file access is not available on this platform");

    Translated t = Translate(biMode, biFlags, bAsync);
    String name = pFileName;
    int flags = O_CLOEXEC;
    // Execute access counts as read: read or execute together with write opens O_RDWR, write alone
    // O_WRONLY, anything else O_RDONLY.
    bool read = (biMode & (MODE_ACCESS_READ | MODE_ACCESS_EXECUTE)) != 0;
    bool write = (biMode & MODE_ACCESS_WRITE) != 0;
    flags |= write ? (read ? O_RDWR : O_WRONLY) : O_RDONLY;
    int error = 0;
    // No creation bit leaves t.create at 0, which falls to EINVAL like any combined value.
    switch (t.create)
    {
    case kCreateAlways:
        flags |= O_CREAT | O_TRUNC;
        break;
    case kOpenAlways:
        flags |= O_CREAT;
        break;
    case kOpenExisting:
        break;
    default:
        error = EINVAL;
        break;
    }
    // An empty name fails with ENOENT without calling open.
    if (error == 0 && name.empty())
        error = ENOENT;
    int fd = -1;
    if (error == 0)
    {
        // Permissions matter only when open creates the file, and the process umask still narrows
        // them.
        mode_t permissions = (biFlags & FLAG_READONLY) ? 0444 : 0666;
        std::string path = ToUtf8(name);
        do
            fd = ::open(path.c_str(), flags, permissions);
        while (fd < 0 && errno == EINTR);
        if (fd < 0)
            error = errno;
    }
    if (fd >= 0)
    {
        struct stat st
        {
        };
        // Opening a directory for reading succeeds on POSIX, so it is refused here as EISDIR; when
        // fstat itself fails the descriptor is kept.
        if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode))
        {
            ::close(fd);
            fd = -1;
            error = EISDIR;
        }
    }
    if (fd < 0)
        Fail(103, name, error, TranslateMode(biMode, biFlags, bAsync));
    if (biFlags & FLAG_SEQUENTIAL_SCAN)
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);

    m_hFile = fd;
    m_filename = name;
    m_biMode = biMode;
    m_biFlags = biFlags;
    m_bAsync = bAsync;
    m_position = 0;
    m_bOpened = true;
}

void File::Close()
{
    if (m_hFile < 0)
        return;
    // The name is copied because m_filename is cleared before a failure needs it.
    int fd = m_hFile;
    String name = m_filename;
    m_hFile = -1;
    m_filename.clear();
    m_biMode = 0;
    m_biFlags = 0;
    m_position = 0;
    m_bAsync = false;
    m_bOpened = false;
    // The descriptor is released even when close reports an error, so it is never closed twice.
    if (::close(fd) != 0 && errno != EINTR)
        Fail(120, name, errno);
}

std::uint32_t File::Read(void* pBuffer, std::uint32_t cSize, AsyncCallback pAsyncCallback, void* pUser)
{
    (void)pAsyncCallback;
    (void)pUser;
    // A closed file fails the mode check below, because Close zeroes m_biMode.
    Check(pBuffer != 0, 139, L"pBuffer != 0");
    Check(cSize != 0, 140, L"cSize != 0");
    Check((m_biMode & MODE_ACCESS_READ) != 0, 141, L"m_biMode & MODE_ACCESS_READ");
    if (!System::IsWritableRange(pBuffer, cSize))
        throw Diagnostics::TraceException(
            System::EC_WRITE_INVALID, At(142), L"pBuffer cSize",
            Format(L"Pointer = 0x%08X, Size = %d is not a valid write area",
                   static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(pBuffer)),
                   static_cast<int>(cSize)));
    std::uint32_t done = 0;
    auto* bytes = static_cast<unsigned char*>(pBuffer);
    // Stops at the end of the file: asking 100 bytes with 60 left reads 60, the next read answers
    // 0, and Read answers 60.
    while (done < cSize)
    {
        ssize_t got = ::read(m_hFile, bytes + done, cSize - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            Fail(148, m_filename, errno);
        if (got == 0)
            break;
        done += static_cast<std::uint32_t>(got);
    }
    m_position += done;
    return done;
}

std::uint32_t File::Write(const void* pBuffer, std::uint32_t cSize, AsyncCallback pAsyncCallback, void* pUser)
{
    (void)pAsyncCallback;
    (void)pUser;
    Check(pBuffer != 0, 187, L"pBuffer != 0");
    Check(cSize != 0, 188, L"cSize != 0");
    Check((m_biMode & MODE_ACCESS_WRITE) != 0, 189, L"m_biMode & MODE_ACCESS_WRITE");
    if (!System::IsReadableRange(pBuffer, cSize))
        throw Diagnostics::TraceException(
            System::EC_READ_INVALID, At(190), L"pBuffer cSize",
            Format(L"Pointer = 0x%08X, Size = %d is not a valid read area",
                   static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(pBuffer)),
                   static_cast<int>(cSize)));
    std::uint32_t done = 0;
    const auto* bytes = static_cast<const unsigned char*>(pBuffer);
    while (done < cSize)
    {
        ssize_t put = ::write(m_hFile, bytes + done, cSize - done);
        if (put < 0 && errno == EINTR)
            continue;
        // A write that takes nothing counts as EIO; the position first advances by the bytes
        // already written, so it matches the descriptor when the exception leaves.
        if (put <= 0)
        {
            m_position += done;
            Fail(196, m_filename, put < 0 ? errno : EIO);
        }
        done += static_cast<std::uint32_t>(put);
    }
    m_position += done;
    return done;
}

std::uint64_t File::Seek(std::int64_t offset, int origin)
{
    Check(m_hFile >= 0, 242, L"m_hFile != 0");
    Check(m_bOpened == true, 243, L"m_bOpened == true");
    int whence = SEEK_SET;
    // Each origin has its own location line for an lseek failure.
    int line = 253;
    if (origin == 1)
    {
        whence = SEEK_CUR;
        line = 265;
    }
    else if (origin == 2)
    {
        whence = SEEK_END;
        line = 278;
    }
    else if (origin != 0)
        Fail(253, m_filename, EINVAL);
    off_t result = ::lseek(m_hFile, static_cast<off_t>(offset), whence);
    if (result < 0)
        Fail(line, m_filename, errno);
    // The position is taken from lseek's answer rather than computed from the offset.
    m_position = static_cast<std::uint64_t>(result);
    return m_position;
}

void File::SetSize(std::uint64_t size)
{
    Check(m_hFile >= 0, 299, L"m_hFile != 0");
    Check(m_bOpened == true, 300, L"m_bOpened == true");
    // A size above INT64_MAX cannot be an off_t and fails with EINVAL; seeking first puts the
    // position at size, past the end when extending.
    if (size > static_cast<std::uint64_t>(INT64_MAX) ||
        ::lseek(m_hFile, static_cast<off_t>(size), SEEK_SET) < 0)
        Fail(305, m_filename, size > static_cast<std::uint64_t>(INT64_MAX) ? EINVAL : errno);
    m_position = size;
    int result;
    // Retried on EINTR; when ftruncate fails the position has already moved to size.
    do
        result = ::ftruncate(m_hFile, static_cast<off_t>(size));
    while (result != 0 && errno == EINTR);
    if (result != 0)
        Fail(307, m_filename, errno);
}

std::uint64_t File::GetSize()
{
    Check(m_hFile >= 0, 312, L"m_hFile != 0");
    Check(m_bOpened == true, 313, L"m_bOpened == true");
    struct stat st
    {
    };
    if (::fstat(m_hFile, &st) != 0)
        Fail(317, m_filename, errno);
    // The size comes from the descriptor, whatever the position.
    return static_cast<std::uint64_t>(st.st_size);
}

} // namespace Vollum::Platform
