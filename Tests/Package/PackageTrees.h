#pragma once
// Folder trees for the package tests: a tree described in a table row (files with their bytes and
// permission bits, links, empty folders), written to disk and read back for comparison; the move of
// an unpack folder into an installation as the patcher makes it; scattered changes of content; and
// the run of a program with its exit code.
#include "Support/GameData.h"
#include "Support/TempFolder.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace PackageTest
{

namespace fs = std::filesystem;

inline const fs::path kBin = KIVO_BIN_DIR;

struct Node
{
    std::string bytes;     // a file's bytes, or a link's target
    unsigned mode = 0644;  // a file's or folder's permission bits
    char type = 'f';       // 'f' file, 'l' link, 'd' folder
    bool operator==(const Node&) const = default;
};

using Tree = std::map<std::string, Node>;

// Test failures show a node by its type, mode and size.
inline void PrintTo(const Node& node, std::ostream* out)
{
    *out << node.type << " " << std::oct << node.mode << std::dec << " " << node.bytes.size() << " bytes";
}

inline Node File(std::string bytes, unsigned mode = 0644)
{
    return Node{std::move(bytes), mode, 'f'};
}
inline Node Link(std::string target)
{
    return Node{std::move(target), 0777, 'l'};
}
inline Node Folder()
{
    return Node{{}, 0755, 'd'};
}

inline void WriteTree(const fs::path& root, const Tree& tree)
{
    fs::create_directories(root);
    for (const auto& [name, node] : tree)
    {
        const fs::path path = root / name;
        fs::create_directories(path.parent_path());
        if (node.type == 'd')
            fs::create_directories(path);
        else if (node.type == 'l')
            fs::create_symlink(node.bytes, path);
        else
        {
            KivoTest::WriteFile(path, node.bytes);
            fs::permissions(path, static_cast<fs::perms>(node.mode));
        }
    }
}

// Every file, link and empty folder below root, except the names in leaveOut (top level).
inline Tree ReadTree(const fs::path& root, const std::vector<std::string>& leaveOut = {})
{
    Tree tree;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
    {
        const std::string name = it->path().lexically_relative(root).generic_string();
        const std::string top = name.substr(0, name.find('/'));
        if (std::find(leaveOut.begin(), leaveOut.end(), top) != leaveOut.end())
        {
            if (it->is_directory() && !it->is_symlink())
                it.disable_recursion_pending();
            continue;
        }
        struct stat facts{};
        ::lstat(it->path().c_str(), &facts);
        if (S_ISLNK(facts.st_mode))
            tree[name] = Link(fs::read_symlink(it->path()).string());
        else if (S_ISDIR(facts.st_mode))
        {
            if (fs::is_empty(it->path()))
                tree[name] = Folder();
        }
        else
            tree[name] = File(KivoTest::ReadFile(it->path()), facts.st_mode & 0777);
    }
    return tree;
}

// Moves what an unpack folder holds into the installation, file by file, replacing what is there (as
// the patcher's tree move does).
inline void MoveInto(const fs::path& unpacked, const fs::path& install)
{
    for (auto it = fs::recursive_directory_iterator(unpacked); it != fs::recursive_directory_iterator(); ++it)
    {
        const fs::path target = install / it->path().lexically_relative(unpacked);
        if (it->is_directory() && !it->is_symlink())
            fs::create_directories(target);
        else
            fs::rename(it->path(), target);
    }
    fs::remove_all(unpacked);
}

using KivoTest::MixedContent;

// The content with count runs of a few bytes each changed at places drawn from seed.
inline std::string Scattered(std::string content, int count, std::uint32_t seed)
{
    std::mt19937 random(seed);
    for (int i = 0; i < count && !content.empty(); ++i)
    {
        const std::size_t at = random() % content.size();
        for (std::size_t k = at; k < std::min(content.size(), at + 16); ++k)
            content[k] = static_cast<char>(content[k] ^ 0x5A);
    }
    return content;
}

// Runs the program with its arguments (and, when env is given, that environment alone) and answers
// its exit code, or -1 when it could not run or was ended by a signal.
inline int RunProgram(const std::vector<std::string>& words, const std::vector<std::string>* env = nullptr)
{
    const pid_t child = ::fork();
    if (child == 0)
    {
        std::vector<char*> argv;
        for (const std::string& word : words)
            argv.push_back(const_cast<char*>(word.c_str()));
        argv.push_back(nullptr);
        if (env == nullptr)
            ::execv(argv[0], argv.data());
        else
        {
            std::vector<char*> envp;
            for (const std::string& item : *env)
                envp.push_back(const_cast<char*>(item.c_str()));
            envp.push_back(nullptr);
            ::execve(argv[0], argv.data(), envp.data());
        }
        ::_exit(127);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// KivoPublish package with these words after "package"; answers its exit code.
inline int Publish(std::vector<std::string> words)
{
    words.insert(words.begin(), {(kBin / "KivoPublish").string(), "package"});
    return RunProgram(words);
}

} // namespace PackageTest
