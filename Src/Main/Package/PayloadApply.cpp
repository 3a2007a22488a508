#include "Package/PayloadApply.h"

#include "Package/PayloadReader.h"
#include "Package/ZstdCodec.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <optional>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace KivoPackage
{

namespace
{

[[noreturn]] void IoFailure(const std::string& text)
{
    throw PackageError(Failure::Io, text + ": " + std::strerror(errno));
}

class PackageFile
{
public:
    explicit PackageFile(const fs::path& path) : m_fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC))
    {
        if (m_fd < 0)
            IoFailure("cannot read " + path.string());
        struct stat facts{};
        if (::fstat(m_fd, &facts) != 0)
            IoFailure("cannot read " + path.string());
        m_size = static_cast<std::uint64_t>(facts.st_size);
    }
    ~PackageFile() { ::close(m_fd); }
    PackageFile(const PackageFile&) = delete;
    PackageFile& operator=(const PackageFile&) = delete;

    std::uint64_t Size() const { return m_size; }
    // Reads through pread below the payload's offset.
    ReadAt Reader(std::uint64_t base) const
    {
        return [this, base](std::uint64_t offset, void* buffer, std::size_t size)
        {
            auto* bytes = static_cast<char*>(buffer);
            while (size > 0)
            {
                const ssize_t got = ::pread(m_fd, bytes, size, static_cast<off_t>(base + offset));
                if (got < 0 && errno == EINTR)
                    continue;
                if (got <= 0)
                    return false;
                bytes += got;
                size -= static_cast<std::size_t>(got);
                offset += static_cast<std::uint64_t>(got);
            }
            return true;
        };
    }

private:
    int m_fd;
    std::uint64_t m_size = 0;
};

// Each file a Replace or Patch entry changes must be there as the old version (its size and SHA-256)
// or already as the result: a run stopped after the patcher moved the results in, but before the
// install command advanced the version, starts this package again. Answers, per entry, whether its
// result is already in place.
std::vector<bool> CheckOldFiles(const std::vector<Entry>& entries, const fs::path& installFolder)
{
    std::vector<bool> inPlace(entries.size(), false);
    for (std::size_t i = 0; i < entries.size(); ++i)
    {
        const Entry& entry = entries[i];
        if (!HasBase(entry.kind))
            continue;
        const fs::path path = installFolder / entry.name;
        struct stat facts{};
        if (::stat(path.c_str(), &facts) != 0 || !S_ISREG(facts.st_mode))
            throw PackageError(Failure::BaseMismatch,
                               "wrong base: " + entry.name + " is missing from the installation");
        const auto size = static_cast<std::uint64_t>(facts.st_size);
        Trust::Sha256Digest digest{};
        const bool read = (size == entry.baseSize || size == entry.size) && Trust::FileSha256(path.string(), digest);
        if (read && size == entry.baseSize && digest == entry.baseSha256)
            continue;
        if (read && size == entry.size && digest == entry.resultSha256)
        {
            inPlace[i] = true;
            continue;
        }
        throw PackageError(Failure::BaseMismatch, "wrong base: " + entry.name +
                                                      " is not the version this package applies to (expected SHA-256 " +
                                                      Trust::ToHex(entry.baseSha256) + ")");
    }
    return inPlace;
}

// The old-file check on a thread of its own; Wait() rethrows what it found, else answers which
// results are already in place.
class OldFileCheck
{
public:
    OldFileCheck(const std::vector<Entry>& entries, const fs::path& installFolder)
        : m_thread([this, &entries, installFolder]
                   {
                       try
                       {
                           m_inPlace = CheckOldFiles(entries, installFolder);
                       }
                       catch (...)
                       {
                           m_failure = std::current_exception();
                       }
                   })
    {
    }
    ~OldFileCheck()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    OldFileCheck(const OldFileCheck&) = delete;
    OldFileCheck& operator=(const OldFileCheck&) = delete;

    const std::vector<bool>& Wait()
    {
        if (m_thread.joinable())
            m_thread.join();
        if (m_failure)
            std::rethrow_exception(m_failure);
        return m_inPlace;
    }

private:
    std::exception_ptr m_failure;
    std::vector<bool> m_inPlace;
    std::thread m_thread;
};

class Unpacking
{
public:
    Unpacking(const ApplyRequest& request, const PackageFile& package, const PayloadIndex& index)
        : m_request(request), m_read(package.Reader(request.payloadOffset)), m_index(index),
          m_work(WorkFolderFor(request.unpackFolder))
    {
        std::error_code ignored;
        fs::remove_all(m_work, ignored);
        fs::create_directories(m_work);
    }
    ~Unpacking()
    {
        std::error_code ignored;
        fs::remove_all(m_work, ignored);
    }
    Unpacking(const Unpacking&) = delete;
    Unpacking& operator=(const Unpacking&) = delete;

    // Every result into a temporary file of the work folder. A delta that fails against a file that
    // is already its result (the check tells, once it has ended) is left out.
    void Decode(OldFileCheck& check)
    {
        for (std::size_t i = 0; i < m_index.entries.size(); ++i)
        {
            const Entry& entry = m_index.entries[i];
            if (HasResult(entry.kind))
            {
                try
                {
                    DecodeFile(entry, Temporary(i));
                }
                catch (const PackageError&)
                {
                    if (!HasBase(entry.kind) || !check.Wait()[i])
                        throw;
                    fs::remove(Temporary(i));
                    continue;
                }
            }
            else if (entry.kind == EntryKind::Link)
                DecodeLink(entry, Temporary(i));
            else
                continue;
            Step("decoded " + entry.name);
        }
    }

    // The results into the unpack folder, then the removals from the installation, then the folders'
    // own permission bits (last, so that a folder without write permission can still be filled).
    void Commit(const std::vector<bool>& inPlace)
    {
        fs::create_directories(m_request.unpackFolder);
        for (std::size_t i = 0; i < m_index.entries.size(); ++i)
        {
            const Entry& entry = m_index.entries[i];
            const fs::path target = m_request.unpackFolder / entry.name;
            if (inPlace[i])
                continue;
            if (entry.kind == EntryKind::Folder)
                fs::create_directories(target);
            else if (HasResult(entry.kind) || entry.kind == EntryKind::Link)
                Place(Temporary(i), target);
            else
                continue;
            Step("placed " + entry.name);
        }
        // Backwards, so that a folder's files go before the folder.
        for (auto it = m_index.entries.rbegin(); it != m_index.entries.rend(); ++it)
            if (it->kind == EntryKind::Remove)
            {
                Remove(m_request.installFolder / it->name);
                Step("removed " + it->name);
            }
        for (const Entry& entry : m_index.entries)
            if (entry.kind == EntryKind::Folder &&
                ::chmod((m_request.unpackFolder / entry.name).c_str(), entry.mode | 0700) != 0)
                IoFailure("cannot set the mode of " + entry.name);
    }

private:
    static fs::path WorkFolderFor(const fs::path& unpackFolder)
    {
        fs::path folder = unpackFolder.lexically_normal();
        if (folder.filename().empty())
            folder = folder.parent_path();
        folder += ".kivo-part";
        return folder;
    }

    fs::path Temporary(std::size_t i) const { return m_work / std::to_string(i); }

    void Step(const std::string& name) const
    {
        if (m_request.afterStep)
            m_request.afterStep(name);
    }

    void DecodeFile(const Entry& entry, const fs::path& temporary)
    {
        std::optional<MappedFile> oldFile;
        Prefix prefix;
        if (entry.kind == EntryKind::Patch)
        {
            oldFile.emplace((m_request.installFolder / entry.name).string());
            prefix = Prefix{oldFile->Data(), oldFile->Size()};
        }
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            IoFailure("cannot write " + temporary.string());
        try
        {
            const Trust::Sha256Digest digest =
                DecompressEntry(m_read, entry.dataOffset, entry.storedSize, entry.size, prefix, fd);
            if (digest != entry.resultSha256)
                throw PackageError(Failure::Damaged, "damaged package: " + entry.name + " does not have its SHA-256");
            if (::fchmod(fd, entry.mode) != 0)
                IoFailure("cannot set the mode of " + entry.name);
        }
        catch (...)
        {
            ::close(fd);
            throw;
        }
        if (::close(fd) != 0)
            IoFailure("cannot write " + temporary.string());
    }

    void DecodeLink(const Entry& entry, const fs::path& temporary)
    {
        std::string target(static_cast<std::size_t>(entry.size), '\0');
        if (!m_read(entry.dataOffset, target.data(), target.size()))
            throw PackageError(Failure::Damaged, "damaged package: truncated data");
        if (!IsSafeLinkTarget(target))
            throw PackageError(Failure::Damaged, "damaged package: refused link target of " + entry.name);
        if (::symlink(target.c_str(), temporary.c_str()) != 0)
            IoFailure("cannot write " + temporary.string());
    }

    // The target's folders below the unpack folder are made as needed; one that is a link (left by
    // something else) is refused, so nothing is ever written through a link.
    void Place(const fs::path& temporary, const fs::path& target) const
    {
        fs::path folder = m_request.unpackFolder;
        const fs::path relative = target.lexically_relative(m_request.unpackFolder).parent_path();
        for (const fs::path& part : relative)
        {
            folder /= part;
            struct stat facts{};
            if (::lstat(folder.c_str(), &facts) == 0 && S_ISLNK(facts.st_mode))
                throw PackageError(Failure::Io, "a link stands where a folder must go: " + folder.string());
        }
        fs::create_directories(target.parent_path());
        if (::rename(temporary.c_str(), target.c_str()) != 0)
            IoFailure("cannot write " + target.string());
    }

    // A file or link goes; a folder goes only when it is empty (it may hold the player's own files).
    static void Remove(const fs::path& path)
    {
        struct stat facts{};
        if (::lstat(path.c_str(), &facts) != 0)
            return;
        if (S_ISDIR(facts.st_mode))
            ::rmdir(path.c_str());
        else if (::unlink(path.c_str()) != 0)
            IoFailure("cannot remove " + path.string());
    }

    const ApplyRequest& m_request;
    const ReadAt m_read;
    const PayloadIndex& m_index;
    const fs::path m_work;
};

bool ChangesInstallation(const PayloadIndex& index)
{
    for (const Entry& entry : index.entries)
        if (HasBase(entry.kind) || entry.kind == EntryKind::Remove)
            return true;
    return false;
}

} // namespace

void ApplyPackage(const ApplyRequest& request)
{
    const PackageFile package(request.package);
    if (request.payloadOffset > package.Size())
        throw PackageError(Failure::Damaged, "damaged package: truncated before its payload");
    const PayloadIndex index = ReadPayloadIndex(package.Reader(request.payloadOffset),
                                                package.Size() - request.payloadOffset);
    if (ChangesInstallation(index) && request.installFolder.empty())
        throw PackageError(Failure::BaseMismatch,
                           "a delta package needs the installation folder (/B=<folder>, or an unpack folder "
                           "<installation>/patch/trash)");
    Unpacking unpacking(request, package, index);
    OldFileCheck check(index.entries, request.installFolder);
    try
    {
        unpacking.Decode(check);
    }
    catch (const PackageError&)
    {
        check.Wait(); // a wrong old file explains a result that fails its check
        throw;
    }
    unpacking.Commit(check.Wait());
}

} // namespace KivoPackage
