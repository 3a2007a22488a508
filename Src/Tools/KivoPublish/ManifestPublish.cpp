/*
 * Publishes a complete installation as a manifest plus a content store, for PublishFullFolder in
 * ManifestPublish.h. The walk sorts each entry into one of four cases: the patcher's own and
 * settings paths are skipped and not entered, directories are passed through, non-regular files
 * get a note, and other refused names are errors. Each remaining file gets a digest, size and run
 * bit from Describe, and StoreContent copies it into the store. The entries are sorted by path,
 * the text is written atomically, and the digest of that exact text is returned.
 */
#include "ManifestPublish.h"

#include "KivoPatcher/Repair/Manifest.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <string>

namespace fs = std::filesystem;

namespace
{

// Writes bytes (or copies a file) to `target` through a temporary file beside it and a rename.
void WriteAtomically(const fs::path& target, const std::string* text, const fs::path* source)
{
    // The temporary sits in the same folder as the target, so the final rename replaces the target
    // in one step and never crosses filesystems.
    fs::path temporary = target;
    temporary += ".tmp";
    if (source != nullptr)
    {
        fs::copy_file(*source, temporary, fs::copy_options::overwrite_existing);
    }
    else
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << *text;
        out.close();
        if (!out)
            throw std::runtime_error("cannot write " + temporary.string());
    }
    // Replacing the mode gives 0644, so stored files and the manifest are readable whatever mode
    // the source file or the umask had.
    fs::permissions(temporary,
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                        fs::perms::others_read,
                    fs::perm_options::replace);
    fs::rename(temporary, target);
}

// Whether a path below the folder is one the manifest leaves out on purpose (the patcher's own state
// and the installation's settings); other refused paths are errors.
bool LeftOutOnPurpose(const std::string& path)
{
    // A null answer means the path is acceptable. The wording of the refusal is what separates
    // deliberate exclusions from real errors.
    const char* problem = Repair::ManifestPathProblem(path);
    return problem != nullptr && (std::string(problem).find("patch/") != std::string::npos ||
                                  std::string(problem).find("settings") != std::string::npos);
}

Repair::ManifestEntry Describe(const fs::path& file, const std::string& relative)
{
    Repair::ManifestEntry entry;
    entry.path = relative;
    if (!Trust::FileSha256(file.string(), entry.sha256))
        throw std::runtime_error("cannot read " + file.string());
    entry.size = fs::file_size(file);
    // Only the owner's execute bit sets the run bit. Group and other bits are ignored.
    entry.executable = (fs::status(file).permissions() & fs::perms::owner_exec) != fs::perms::none;
    return entry;
}

void StoreContent(const fs::path& file, const Repair::ManifestEntry& entry, const fs::path& out)
{
    const fs::path folder = out / Repair::ContentFolder(entry.sha256);
    const fs::path stored = folder / Trust::ToHex(entry.sha256);
    std::error_code ec;
    // Content is named by its digest, so two files with the same bytes share one stored copy. The
    // second call returns here when a regular file of matching size is already present. The
    // error_code forms make a missing file read as "not there" instead of throwing.
    if (fs::is_regular_file(stored, ec) && fs::file_size(stored, ec) == entry.size)
        return;
    fs::create_directories(folder);
    WriteAtomically(stored, nullptr, &file);
}

} // namespace

Trust::Sha256Digest PublishFullFolder(const fs::path& given, const fs::path& out, std::uint32_t version,
                                      std::uint32_t versionCrc, std::ostream& notes)
{
    // An absolute, normalized root makes lexically_relative yield clean forward-slash paths such
    // as "Data/a.pak".
    const fs::path folder = fs::absolute(given).lexically_normal();
    if (!fs::is_directory(folder))
        throw std::runtime_error("not a folder: " + folder.string());
    Repair::Manifest manifest;
    manifest.version = version;
    manifest.versionCrc = versionCrc;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it)
    {
        const std::string relative = it->path().lexically_relative(folder).generic_string();
        // symlink_status does not follow links, so a link to a file is not regular and gets a note
        // instead of being published.
        const fs::file_status status = it->symlink_status();
        if (LeftOutOnPurpose(relative))
        {
            notes << "KivoPublish: left out of the manifest (the installation's own): " << relative << "\n";
            // This test runs before the directory test, so an excluded folder such as "patch" is
            // pruned and its contents are never visited.
            it.disable_recursion_pending();
            continue;
        }
        if (fs::is_directory(status))
            continue;
        if (!fs::is_regular_file(status))
        {
            notes << "KivoPublish: left out of the manifest (not a regular file): " << relative << "\n";
            continue;
        }
        if (const char* problem = Repair::ManifestPathProblem(relative))
            throw std::runtime_error("a file name the manifest cannot hold (" + std::string(problem) +
                                     "): " + relative);
        manifest.files.push_back(Describe(it->path(), relative));
        StoreContent(it->path(), manifest.files.back(), out);
    }
    // Sorting by path makes the manifest text, and so its returned digest, independent of the
    // order the directory walk visits files.
    std::sort(manifest.files.begin(), manifest.files.end(),
              [](const Repair::ManifestEntry& a, const Repair::ManifestEntry& b) { return a.path < b.path; });
    const std::string text = Repair::ManifestText(manifest);
    WriteAtomically(out / "manifest.txt", &text, nullptr);
    return Trust::Sha256(text);
}
