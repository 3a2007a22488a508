/*
 * Builds a payload from a new tree and, for a delta, an old tree. Both trees are scanned, and each
 * new node becomes a Folder, Link, File, Replace or Patch entry, or none when unchanged. Each old
 * name missing from the new tree becomes a Remove, and extra files come last as File entries,
 * replacing any entry of the same name. Entry data is written into a scratch "data" file as each
 * entry is made. The index, which must precede the data, is therefore serialized only once every
 * entry is known; WritePayload then writes the index and appends the data to outFd. PayloadBuilder
 * owns the scratch folder and removes it when destroyed, also when an exception leaves Build.
 */
#include "Package/PayloadWriter.h"

#include "Package/PayloadReader.h"
#include "Package/ZstdCodec.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <map>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace KivoPackage
{

namespace
{

enum class NodeType
{
    File,
    Folder,
    Link,
};

struct Node
{
    NodeType type = NodeType::File;
    std::uint16_t mode = 0;
    std::uint64_t size = 0;
    std::string linkTarget;
};

using Tree = std::map<std::string, Node>;

[[noreturn]] void IoFailure(const std::string& text)
{
    throw PackageError(Failure::Io, text);
}

Tree ScanTree(const fs::path& root)
{
    std::error_code error;
    if (!fs::is_directory(root, error))
        IoFailure("not a folder: " + root.string());
    Tree tree;
    // The loop stops on the first listing error; the check after the loop turns it into an Io
    // failure.
    for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error))
    {
        // generic_string gives "/" separators, the only ones IsSafeEntryName accepts; a name it
        // refuses stops the whole build.
        const std::string name = it->path().lexically_relative(root).generic_string();
        if (!IsSafeEntryName(name))
            throw PackageError(Failure::Damaged, "a name that a package cannot carry: " + name);
        struct stat facts{};
        // lstat, not stat, so a link is described as a link and not as its target.
        if (::lstat(it->path().c_str(), &facts) != 0)
            IoFailure("cannot read " + it->path().string());
        Node node;
        // Only the permission bits are kept, matching the reader's 0777 bound.
        node.mode = static_cast<std::uint16_t>(facts.st_mode & 0777);
        if (S_ISLNK(facts.st_mode))
        {
            node.type = NodeType::Link;
            node.linkTarget = fs::read_symlink(it->path()).string();
            if (!IsSafeLinkTarget(node.linkTarget))
                throw PackageError(Failure::Damaged, "a link target that a package cannot carry: " + name);
        }
        else if (S_ISDIR(facts.st_mode))
            node.type = NodeType::Folder;
        else if (S_ISREG(facts.st_mode))
            node.size = static_cast<std::uint64_t>(facts.st_size);
        else
            continue;
        tree.emplace(name, node);
    }
    if (error)
        IoFailure("cannot list " + root.string() + ": " + error.message());
    return tree;
}

Trust::Sha256Digest Digest(const fs::path& path)
{
    Trust::Sha256Digest digest{};
    if (!Trust::FileSha256(path.string(), digest))
        IoFailure("cannot read " + path.string());
    return digest;
}

std::uint64_t FileLength(int fd)
{
    // Seeking to the end also moves fd's position there; the data file is only ever written at its
    // end, so that position is unchanged for it.
    const off_t end = ::lseek(fd, 0, SEEK_END);
    if (end < 0)
        IoFailure(std::string("cannot seek: ") + std::strerror(errno));
    return static_cast<std::uint64_t>(end);
}

// Appends the whole of file "from" to fd.
void AppendFile(int fd, const fs::path& from)
{
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        IoFailure("cannot read " + from.string());
    std::vector<char> buffer(1 << 20);
    for (;;)
    {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        // A read cut short by a signal is retried; any other failure closes the input and throws.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
        {
            ::close(in);
            IoFailure("cannot read " + from.string());
        }
        if (got == 0)
            break;
        WriteAll(fd, buffer.data(), static_cast<std::size_t>(got), "the package");
    }
    ::close(in);
}

// An empty scratch file, open for writing.
int OpenScratch(const fs::path& path)
{
    // O_TRUNC makes a reused scratch path start empty; the mode 0600 keeps it private to the
    // owner.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        IoFailure("cannot write " + path.string());
    return fd;
}

// Builds the entries and their data file.
class PayloadBuilder
{
public:
    PayloadBuilder(const PayloadRequest& request) : m_request(request)
    {
        fs::create_directories(m_request.scratch);
        m_dataFd = OpenScratch(m_request.scratch / "data");
        m_wholeFd = OpenScratch(m_request.scratch / "whole");
    }
    // The scratch folder is removed whole, with the data file that WritePayload has already copied
    // out.
    ~PayloadBuilder()
    {
        ::close(m_dataFd);
        ::close(m_wholeFd);
        std::error_code ignored;
        fs::remove_all(m_request.scratch, ignored);
    }
    // Copies are deleted because each copy's destructor would close the same descriptors and
    // remove the same folder.
    PayloadBuilder(const PayloadBuilder&) = delete;
    PayloadBuilder& operator=(const PayloadBuilder&) = delete;

    void Build(PayloadSummary& summary)
    {
        const Tree next = ScanTree(m_request.from);
        const bool delta = !m_request.base.empty();
        const Tree old = delta ? ScanTree(m_request.base) : Tree();
        // A Tree is a std::map, so entries come in name order and a folder's entry comes before
        // the names below it.
        for (const auto& [name, node] : next)
            AddNode(name, node, old, summary);
        // Removals follow every entry of the new tree and carry no data.
        for (const auto& [name, node] : old)
            if (next.count(name) == 0)
            {
                Entry entry;
                entry.kind = EntryKind::Remove;
                entry.mode = 0;
                entry.name = name;
                m_entries.push_back(entry);
                ++summary.removals;
            }
        // Extras are added after everything else, so they are the last entries and their data ends
        // the data file.
        for (const ExtraFile& extra : m_request.extras)
            AddExtra(extra, summary);
    }

    const std::vector<Entry>& Entries() const { return m_entries; }
    int DataFd() const { return m_dataFd; }

private:
    void AddNode(const std::string& name, const Node& node, const Tree& old, PayloadSummary& summary)
    {
        const auto before = old.find(name);
        // A name counts as held only with the same type; a file that became a link or folder is
        // written as new.
        const bool had = before != old.end() && before->second.type == node.type;
        Entry entry;
        entry.name = name;
        entry.mode = node.mode;
        if (node.type == NodeType::Folder)
        {
            // An existing folder gives no entry, even when its mode changed.
            if (had)
                return;
            entry.kind = EntryKind::Folder;
            m_entries.push_back(entry);
            return;
        }
        if (node.type == NodeType::Link)
        {
            if (had && before->second.linkTarget == node.linkTarget)
                return;
            entry.kind = EntryKind::Link;
            entry.size = entry.storedSize = node.linkTarget.size();
            WriteAll(m_dataFd, node.linkTarget.data(), node.linkTarget.size(), "the package");
            m_entries.push_back(entry);
            return;
        }
        const fs::path path = m_request.from / name;
        entry.size = node.size;
        entry.resultSha256 = Digest(path);
        if (had)
        {
            entry.baseSize = before->second.size;
            entry.baseSha256 = Digest(m_request.base / name);
            // Unchanged needs equal size, digest and mode; a mode change alone still writes the
            // file anew.
            if (entry.baseSize == entry.size && entry.baseSha256 == entry.resultSha256 &&
                before->second.mode == node.mode)
            {
                ++summary.unchanged;
                return;
            }
            AddChangedFile(entry, path, summary);
            return;
        }
        entry.kind = EntryKind::File;
        // The limit is the largest u64, so this compression is never refused for size.
        entry.storedSize = CompressFile(path.string(), entry.size, m_request.level, Prefix{}, m_dataFd,
                                        std::numeric_limits<std::uint64_t>::max());
        m_entries.push_back(entry);
        ++summary.wholeFiles;
    }

    // The delta goes straight into the data file; the compressed whole file replaces it when smaller.
    void AddChangedFile(Entry& entry, const fs::path& path, PayloadSummary& summary)
    {
        // The delta's start is kept so it can be cut off if the whole file proves smaller.
        const std::uint64_t start = FileLength(m_dataFd);
        {
            // The inner scope unmaps the old file before the whole-file attempt.
            const MappedFile oldFile((m_request.base / entry.name).string());
            entry.storedSize = CompressFile(path.string(), entry.size, m_request.level,
                                            Prefix{oldFile.Data(), oldFile.Size()}, m_dataFd,
                                            std::numeric_limits<std::uint64_t>::max());
        }
        entry.kind = EntryKind::Patch;
        if (::ftruncate(m_wholeFd, 0) != 0 || ::lseek(m_wholeFd, 0, SEEK_SET) != 0)
            IoFailure("cannot write " + (m_request.scratch / "whole").string());
        // The limit is one byte under the delta, and a result of 0 is taken to mean not smaller.
        // For example, a 1000-byte delta gives a limit of 999: a whole file of 800 becomes a
        // Replace, while one of 1000 or more keeps the Patch.
        const std::uint64_t whole =
            CompressFile(path.string(), entry.size, m_request.level, Prefix{}, m_wholeFd, entry.storedSize - 1);
        if (whole != 0)
        {
            // The data file is cut back to the delta's start and its position moved to the new end
            // before the whole file is appended.
            if (::ftruncate(m_dataFd, static_cast<off_t>(start)) != 0 || ::lseek(m_dataFd, 0, SEEK_END) < 0)
                IoFailure("cannot write " + (m_request.scratch / "data").string());
            AppendFile(m_dataFd, m_request.scratch / "whole");
            // A Replace keeps the baseSize and baseSha256 set above, so the applier still checks
            // the old file.
            entry.kind = EntryKind::Replace;
            entry.storedSize = whole;
            ++summary.wholeFiles;
        }
        else
        {
            ++summary.patches;
        }
        m_entries.push_back(entry);
    }

    void AddExtra(const ExtraFile& extra, PayloadSummary& summary)
    {
        if (!IsSafeEntryName(extra.name))
            throw PackageError(Failure::Damaged, "a name that a package cannot carry: " + extra.name);
        const fs::path path = m_request.scratch / "extra";
        {
            // The bytes go through a scratch file so the same file compression serves extras.
            const int fd = OpenScratch(path);
            WriteAll(fd, extra.bytes.data(), extra.bytes.size(), path.string());
            ::close(fd);
        }
        // Dropping an earlier entry of the same name keeps names unique, as the reader's
        // CheckNames demands.
        m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(),
                                       [&](const Entry& entry) { return entry.name == extra.name; }),
                        m_entries.end());
        Entry entry;
        entry.kind = EntryKind::File;
        entry.name = extra.name;
        entry.size = extra.bytes.size();
        entry.resultSha256 = Trust::Sha256(extra.bytes);
        entry.storedSize = CompressFile(path.string(), entry.size, m_request.level, Prefix{}, m_dataFd,
                                        std::numeric_limits<std::uint64_t>::max());
        m_entries.push_back(entry);
        ++summary.wholeFiles;
    }

    const PayloadRequest& m_request;
    int m_dataFd = -1;
    int m_wholeFd = -1;
    std::vector<Entry> m_entries;
};

template <typename T> void PutNumber(std::string& out, T value)
{
    for (std::size_t i = 0; i < sizeof(T); ++i)
        out.push_back(static_cast<char>((static_cast<std::uint64_t>(value) >> (8 * i)) & 0xFF));
}

std::string IndexBytes(const std::vector<Entry>& entries)
{
    std::string out(kMagic, sizeof kMagic);
    PutNumber<std::uint16_t>(out, kFormatVersion);
    PutNumber<std::uint16_t>(out, 0);
    PutNumber<std::uint32_t>(out, static_cast<std::uint32_t>(entries.size()));
    for (const Entry& entry : entries)
    {
        PutNumber<std::uint8_t>(out, static_cast<std::uint8_t>(entry.kind));
        PutNumber<std::uint8_t>(out, 0);
        PutNumber<std::uint16_t>(out, entry.mode);
        // The cast cannot lose bits, since every name passed IsSafeEntryName and so holds at most
        // kMaxNameBytes (4096) bytes.
        PutNumber<std::uint16_t>(out, static_cast<std::uint16_t>(entry.name.size()));
        out += entry.name;
        PutNumber<std::uint64_t>(out, entry.size);
        PutNumber<std::uint64_t>(out, entry.storedSize);
        if (HasResult(entry.kind))
            out.append(reinterpret_cast<const char*>(entry.resultSha256.data()), entry.resultSha256.size());
        if (HasBase(entry.kind))
        {
            PutNumber<std::uint64_t>(out, entry.baseSize);
            out.append(reinterpret_cast<const char*>(entry.baseSha256.data()), entry.baseSha256.size());
        }
    }
    return out;
}

} // namespace

PayloadSummary WritePayload(const PayloadRequest& request, int outFd)
{
    PayloadSummary summary;
    PayloadBuilder builder(request);
    builder.Build(summary);
    // These checks mirror the reader's bounds, so a payload that passes them stays readable.
    if (builder.Entries().size() > kMaxEntries)
        throw PackageError(Failure::Damaged, "more than " + std::to_string(kMaxEntries) + " entries");
    const std::string index = IndexBytes(builder.Entries());
    if (index.size() > kMaxIndexBytes)
        throw PackageError(Failure::Damaged, "the index would be larger than the reader allows");
    WriteAll(outFd, index.data(), index.size(), "the package");
    // The data follows the index directly, which is where the reader places the first entry's
    // data.
    AppendFile(outFd, request.scratch / "data");
    // FileLength reads the data file's length from its end, so the size counts every byte appended
    // above.
    summary.payloadSize = index.size() + FileLength(builder.DataFd());
    return summary;
}

} // namespace KivoPackage
