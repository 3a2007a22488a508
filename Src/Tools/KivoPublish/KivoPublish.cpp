// KivoPublish: the publisher's tool for patch packages and the plan files that describe them.
//
//   KivoPublish package --from <folder> [--base <old folder>] --out <package>
//                       [--cmd <install command> | --no-instcmd] [--level <n> | --tar]
//       Builds a package: a POSIX shell self-extracting archive (a short script followed by a zstd
//       payload, PackageWriter.h). Started as "<package> /S /D=<folder>", it unpacks the files of --from
//       below <folder> (links stay links) together with "_instcmd.txt", which holds the install command
//       text exactly as given (nothing is added; give the line end in the text when one is wanted).
//       With --base, a delta package: only what differs from the old folder, changed files as zstd
//       deltas against the old ones. --level sets the zstd level (default 12). --tar writes the old
//       uncompressed form (a tar payload) instead.
//
//   KivoPublish plan --out <folder> --version <n> [--versioncrc <hex>]
//                    [--source <protocol>,<host>,<port>,<path>,<priority>]...
//                    [--forward <version>,<package file>,<vcrc hex>]...
//                    [--revert <package file>,<from>,<to>,<vcrcf hex>,<vcrct hex>]...
//                    [--sign <key file> [--expires <days>] [--signed-at <seconds>]] [--full <folder>]
//       Writes summary.txt, filelist.txt and revertlst.txt into <folder>. The CRC-32 and the size of
//       each package are taken from its file; its name on the server is the file's name. With --sign,
//       each package's entry also gets its SHA-256 ("sha256", lower-case hex) and plan.sig is written
//       beside the plan files, signed with the Ed25519 key of the key file (docs/PLAN-SIGNATURE.md);
//       --expires gives the plan an expiry that many days after its signing time, --signed-at sets
//       that time (seconds since 1970, UTC; default now) for reproducible plans and tests.
//       --full names the complete game folder at the plan's version: manifest.txt and the content
//       store files/ are written beside the plan files (ManifestPublish.h, docs/MANIFEST.md); with
//       --sign, plan.sig also states the manifest's SHA-256.
//
//   KivoPublish keygen --out <folder>
//       Writes a new Ed25519 key pair: <folder>/plan-signing.key (the private key, PEM, mode 0600;
//       an existing one is never overwritten) and <folder>/plan-signing.pub (one line: base64 of the
//       32 raw bytes of the public key, the form of [Trust] PublicKey=), and prints that line.
//
// Exit code 0 on success, 2 for wrong arguments, 1 when a file cannot be read or written.
#include <array>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "KivoPatcher/Trust/PlanSignature.h"
#include "ManifestPublish.h"
#include "PackageWriter.h"
#include "Vollum/Platform/FileSystem.h"
#include "Vollum/Platform/Process.h"
#include "Vollum/System/String.h"

namespace fs = std::filesystem;

namespace
{

struct UsageError
{
    std::string text;
};

struct FileError
{
    std::string text;
};

std::array<std::uint32_t, 256> MakeCrcTable()
{
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i)
    {
        std::uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}

// CRC-32 (the one of zlib), size and SHA-256 (lower-case hex) of a whole file, read once.
void FileCrcAndSize(const std::string& path, std::uint32_t& crc, std::uint64_t& size,
                    std::string* sha256 = nullptr)
{
    static const std::array<std::uint32_t, 256> table = MakeCrcTable();
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw FileError{"cannot read " + path};
    std::vector<char> buffer(1 << 20);
    std::uint32_t c = 0xFFFFFFFFu;
    size = 0;
    Trust::Sha256Stream digest;
    while (in)
    {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        std::streamsize got = in.gcount();
        if (sha256 != nullptr)
            digest.Update(buffer.data(), static_cast<std::size_t>(got));
        for (std::streamsize i = 0; i < got; ++i)
            c = table[(c ^ static_cast<unsigned char>(buffer[static_cast<std::size_t>(i)])) & 0xFF] ^
                (c >> 8);
        size += static_cast<std::uint64_t>(got);
    }
    crc = c ^ 0xFFFFFFFFu;
    if (in.bad())
        throw FileError{"cannot read " + path};
    if (sha256 != nullptr)
    {
        Trust::Sha256Digest value{};
        if (!digest.Final(value))
            throw FileError{"SHA-256 failed for " + path};
        *sha256 = Trust::ToHex(value);
    }
}

std::string ReadWhole(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw FileError{"cannot read " + path.string()};
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        throw FileError{"cannot read " + path.string()};
    return text;
}

std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream stream(text);
    while (std::getline(stream, part, separator))
        parts.push_back(part);
    if (!text.empty() && text.back() == separator)
        parts.emplace_back();
    return parts;
}

std::uint32_t ParseHexArgument(const std::string& text)
{
    try
    {
        std::size_t used = 0;
        unsigned long value = std::stoul(text, &used, 16);
        if (used != text.size() || value > 0xFFFFFFFFul)
            throw UsageError{"not a 32-bit hexadecimal number: " + text};
        return static_cast<std::uint32_t>(value);
    }
    catch (const std::logic_error&)
    {
        throw UsageError{"not a hexadecimal number: " + text};
    }
}

long ParseNumberArgument(const std::string& text)
{
    try
    {
        std::size_t used = 0;
        long value = std::stol(text, &used, 10);
        if (used != text.size())
            throw UsageError{"not a number: " + text};
        return value;
    }
    catch (const std::logic_error&)
    {
        throw UsageError{"not a number: " + text};
    }
}

std::string Hex8(std::uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

// Options of the form "--name value" or "--name=value", each name possibly repeated.
std::multimap<std::string, std::string> ParseOptions(int argc, char** argv, int first,
                                                     const std::vector<std::string>& flags)
{
    std::multimap<std::string, std::string> options;
    for (int i = first; i < argc; ++i)
    {
        std::string name = argv[i];
        if (name.rfind("--", 0) != 0)
            throw UsageError{"unexpected argument: " + name};
        std::size_t equals = name.find('=');
        if (equals != std::string::npos)
        {
            options.emplace(name.substr(0, equals), name.substr(equals + 1));
            continue;
        }
        bool isFlag = false;
        for (const std::string& flag : flags)
            isFlag = isFlag || flag == name;
        if (isFlag)
        {
            options.emplace(name, "");
            continue;
        }
        if (i + 1 >= argc)
            throw UsageError{"missing value after " + name};
        options.emplace(name, argv[++i]);
    }
    return options;
}

std::string Single(const std::multimap<std::string, std::string>& options, const std::string& name,
                   bool required)
{
    auto count = options.count(name);
    if (count > 1)
        throw UsageError{name + " given more than once"};
    if (count == 0)
    {
        if (required)
            throw UsageError{"missing " + name};
        return std::string();
    }
    return options.find(name)->second;
}

void WriteWhole(const fs::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out)
        throw FileError{"cannot write " + path.string()};
}

void RunTar(const std::vector<std::string>& words)
{
    Vollum::Vector<Vollum::String> args;
    for (const std::string& word : words)
        args.push_back(Vollum::FromUtf8(word));
    int exitCode = -1;
    for (const wchar_t* tar : {L"/usr/bin/tar", L"/bin/tar"})
    {
        if (!Vollum::Platform::FileExists(tar))
            continue;
        if (Vollum::Platform::StartProgram(tar, args, true, &exitCode) && exitCode == 0)
            return;
        throw FileError{"tar failed with exit code " + std::to_string(exitCode)};
    }
    throw FileError{"no tar program found"};
}

// The script in front of the payload. The payload's byte offset is written with a fixed width so the
// script's length does not depend on it.
std::string PackageScript(std::size_t payloadOffset)
{
    char offset[32];
    std::snprintf(offset, sizeof offset, "%012zu", payloadOffset + 1);
    std::string script = "#!/bin/sh\n"
                         "# Patch package: started as \"<package> /S /D=<folder>\", it unpacks its files\n"
                         "# below <folder>, together with _instcmd.txt.\n"
                         "dest=\n"
                         "for a in \"$@\"; do\n"
                         "  case \"$a\" in\n"
                         "    /D=*) dest=${a#/D=} ;;\n"
                         "  esac\n"
                         "done\n"
                         "if [ -z \"$dest\" ]; then echo \"usage: $0 /S /D=<folder>\" >&2; exit 2; fi\n"
                         "mkdir -p -- \"$dest\" || exit 3\n"
                         "tail -c +";
    script += offset;
    script += " -- \"$0\" | tar -x --no-same-owner -f - -C \"$dest\" || exit 4\n"
              "exit 0\n";
    return script;
}

int BuildCompressedPackage(const std::multimap<std::string, std::string>& options)
{
    CompressedPackageRequest request;
    request.from = Single(options, "--from", true);
    request.base = Single(options, "--base", false);
    request.out = Single(options, "--out", true);
    if (options.count("--no-instcmd") == 0)
        request.installCommand = Single(options, "--cmd", true);
    const std::string level = Single(options, "--level", false);
    request.level = level.empty() ? request.level : static_cast<int>(ParseNumberArgument(level));
    if (request.level < 1 || request.level > 22)
        throw UsageError{"--level wants a zstd level from 1 to 22: " + level};
    try
    {
        const KivoPackage::PayloadSummary summary = WriteCompressedPackage(request);
        std::cout << request.out.string() << ": " << summary.wholeFiles << " whole, " << summary.patches
                  << " delta, " << summary.removals << " removed, " << summary.unchanged << " unchanged\n";
    }
    catch (const KivoPackage::PackageError& error)
    {
        throw FileError{error.what()};
    }
    return 0;
}

int BuildPackage(const std::multimap<std::string, std::string>& options)
{
    if (options.count("--tar") == 0)
        return BuildCompressedPackage(options);
    if (options.count("--base") != 0 || options.count("--level") != 0)
        throw UsageError{"--tar writes a full, uncompressed package: no --base or --level"};
    // Absolute paths: tar takes each "-C" relative to the folder of the one before.
    fs::path from = fs::absolute(Single(options, "--from", true));
    fs::path out = fs::absolute(Single(options, "--out", true));
    bool withCommand = options.count("--no-instcmd") == 0;
    std::string command = Single(options, "--cmd", withCommand);
    if (!fs::is_directory(from))
        throw FileError{"not a folder: " + from.string()};

    fs::path payload = out;
    payload += ".payload.tar";
    fs::path staging = out;
    staging += ".staging";
    fs::remove_all(staging);
    fs::create_directories(staging);
    if (withCommand)
        WriteWhole(staging / "_instcmd.txt", command);

    std::vector<std::string> words = {"-c", "-f", payload.string(), "-C", from.string(), "."};
    if (withCommand)
    {
        words.insert(words.end(), {"-C", staging.string(), "_instcmd.txt"});
    }
    RunTar(words);
    fs::remove_all(staging);

    std::string probe = PackageScript(0);
    std::string script = PackageScript(probe.size());
    {
        std::ofstream package(out, std::ios::binary | std::ios::trunc);
        std::ifstream tar(payload, std::ios::binary);
        if (!package || !tar)
            throw FileError{"cannot write " + out.string()};
        package << script << tar.rdbuf();
        package.close();
        if (!package)
            throw FileError{"cannot write " + out.string()};
    }
    fs::remove(payload);
    fs::permissions(out, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::add);
    return 0;
}

int WritePlan(const std::multimap<std::string, std::string>& options)
{
    fs::path out = Single(options, "--out", true);
    long version = ParseNumberArgument(Single(options, "--version", true));
    std::string crcText = Single(options, "--versioncrc", false);
    std::uint32_t versionCrc = crcText.empty() ? 0 : ParseHexArgument(crcText);
    const std::string keyFile = Single(options, "--sign", false);
    const bool sign = !keyFile.empty();
    const std::string expiresText = Single(options, "--expires", false);
    const std::string signedAtText = Single(options, "--signed-at", false);
    if (!sign && (!expiresText.empty() || !signedAtText.empty()))
        throw UsageError{"--expires and --signed-at need --sign"};
    long expiresDays = 0;
    if (!expiresText.empty())
    {
        expiresDays = ParseNumberArgument(expiresText);
        if (expiresDays < 1 || expiresDays > 36500)
            throw UsageError{"--expires wants a number of days from 1 to 36500: " + expiresText};
    }
    std::int64_t signedAt = static_cast<std::int64_t>(std::time(nullptr));
    if (!signedAtText.empty())
    {
        signedAt = ParseNumberArgument(signedAtText);
        if (signedAt < 1 || signedAt + std::int64_t{expiresDays} * 86400 > Trust::kMaxPlanTime)
            throw UsageError{"--signed-at wants seconds since 1970: " + signedAtText};
    }
    const std::string fullFolder = Single(options, "--full", false);
    if (!fullFolder.empty() && (version < 0 || version > 0xFFFFFFFFl))
        throw UsageError{"--full wants a --version from 0 to 4294967295"};
    // The key is read (and checked) before anything is written.
    const std::string privateKey = sign ? ReadWhole(keyFile) : std::string();
    fs::create_directories(out);
    Trust::Sha256Digest manifestDigest{};
    if (!fullFolder.empty())
    {
        if (sign)
            fs::remove(out / "plan.sig"); // never beside a manifest it does not sign
        try
        {
            manifestDigest = PublishFullFolder(fullFolder, out, static_cast<std::uint32_t>(version),
                                               versionCrc, std::cerr);
        }
        catch (const std::runtime_error& error)
        {
            throw FileError{error.what()};
        }
    }

    std::ostringstream summary;
    std::ostringstream fileList;
    std::ostringstream revertList;

    auto sources = options.equal_range("--source");
    std::vector<std::vector<std::string>> sourceList;
    for (auto it = sources.first; it != sources.second; ++it)
    {
        std::vector<std::string> parts = Split(it->second, ',');
        if (parts.size() != 5)
            throw UsageError{"--source wants protocol,host,port,path,priority: " + it->second};
        sourceList.push_back(parts);
    }
    summary << "[PROTOCOL]\ncount=" << sourceList.size() << "\n";
    for (std::size_t i = 0; i < sourceList.size(); ++i)
    {
        const std::vector<std::string>& s = sourceList[i];
        std::size_t n = i + 1;
        summary << "protocol" << n << "=" << ParseNumberArgument(s[0]) << "\n"
                << "sourceip" << n << "=" << s[1] << "\n"
                << "port" << n << "=" << ParseNumberArgument(s[2]) << "\n"
                << "path" << n << "=" << s[3] << "\n"
                << "priority" << n << "=" << ParseNumberArgument(s[4]) << "\n";
    }
    summary << "\n[FILESUMMARY]\nversion=" << version << "\nversionCRC=" << Hex8(versionCrc) << "\n";

    auto forward = options.equal_range("--forward");
    for (auto it = forward.first; it != forward.second; ++it)
    {
        std::vector<std::string> parts = Split(it->second, ',');
        if (parts.size() != 3)
            throw UsageError{"--forward wants version,package file,vcrc: " + it->second};
        long number = ParseNumberArgument(parts[0]);
        std::string name = fs::path(parts[1]).filename().string();
        std::uint32_t crc = 0;
        std::uint64_t size = 0;
        std::string sha256;
        FileCrcAndSize(parts[1], crc, size, sign ? &sha256 : nullptr);
        char key[32];
        std::snprintf(key, sizeof key, "patch%08ld", number);
        summary << key << "=" << name << "\n";
        fileList << "[" << name << "]\ncrc=" << Hex8(crc) << "\nvcrc=" << Hex8(ParseHexArgument(parts[2]))
                 << "\nsize=" << size << "\n";
        if (sign)
            fileList << "sha256=" << sha256 << "\n";
        fileList << "\n";
    }

    auto reverts = options.equal_range("--revert");
    for (auto it = reverts.first; it != reverts.second; ++it)
    {
        std::vector<std::string> parts = Split(it->second, ',');
        if (parts.size() != 5)
            throw UsageError{"--revert wants package file,from,to,vcrcf,vcrct: " + it->second};
        std::string name = fs::path(parts[0]).filename().string();
        std::uint32_t crc = 0;
        std::uint64_t size = 0;
        std::string sha256;
        FileCrcAndSize(parts[0], crc, size, sign ? &sha256 : nullptr);
        revertList << "[" << name << "]\nfrom=" << ParseNumberArgument(parts[1])
                   << "\nto=" << ParseNumberArgument(parts[2])
                   << "\nvcrcf=" << Hex8(ParseHexArgument(parts[3]))
                   << "\nvcrct=" << Hex8(ParseHexArgument(parts[4])) << "\ncrc=" << Hex8(crc)
                   << "\nsize=" << size << "\n";
        if (sign)
            revertList << "sha256=" << sha256 << "\n";
        revertList << "\n";
    }
    revertList << "[FINISH]\n";

    if (sign)
    {
        Trust::PlanSignature fields;
        fields.signedAt = signedAt;
        fields.expiresAt = expiresDays > 0 ? signedAt + std::int64_t{expiresDays} * 86400 : 0;
        fields.version = static_cast<std::uint32_t>(version);
        fields.summary = Trust::Sha256(summary.str());
        fields.fileList = Trust::Sha256(fileList.str());
        fields.revertList = Trust::Sha256(revertList.str());
        fields.hasManifest = !fullFolder.empty();
        fields.manifest = manifestDigest;
        const std::string body = Trust::PlanSignatureBody(fields);
        Trust::Ed25519Signature signature{};
        Trust::Ed25519PublicKey publicKey{};
        if (!Trust::SignMessage(privateKey, body, signature, publicKey))
            throw FileError{"not an Ed25519 private key (PEM): " + keyFile};
        // Written first and replaced last: a plan never stands beside the signature of another one
        // for longer than the writes take.
        fs::remove(out / "plan.sig");
        WriteWhole(out / "summary.txt", summary.str());
        WriteWhole(out / "filelist.txt", fileList.str());
        WriteWhole(out / "revertlst.txt", revertList.str());
        WriteWhole(out / "plan.sig", Trust::PlanSignatureFile(body, signature));
        return 0;
    }
    WriteWhole(out / "summary.txt", summary.str());
    WriteWhole(out / "filelist.txt", fileList.str());
    WriteWhole(out / "revertlst.txt", revertList.str());
    return 0;
}

int GenerateKeys(const std::multimap<std::string, std::string>& options)
{
    const fs::path out = Single(options, "--out", true);
    fs::create_directories(out);
    const fs::path privatePath = out / "plan-signing.key";
    const fs::path publicPath = out / "plan-signing.pub";
    if (fs::exists(privatePath))
        throw FileError{privatePath.string() + " exists; it is not overwritten"};
    std::string pem;
    Trust::Ed25519PublicKey publicKey{};
    if (!Trust::GenerateKeyPair(pem, publicKey))
        throw FileError{"the key pair could not be made"};
    // The file is made empty and closed to others before the key goes in.
    WriteWhole(privatePath, std::string());
    fs::permissions(privatePath, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
    WriteWhole(privatePath, pem);
    const std::string line = Trust::Base64Encode(publicKey.data(), publicKey.size());
    WriteWhole(publicPath, line + "\n");
    std::cout << line << "\n";
    return 0;
}

void PrintUsage()
{
    std::cerr << "usage:\n"
                 "  KivoPublish package --from <folder> [--base <old folder>] --out <package>\n"
                 "              [--cmd <text> | --no-instcmd] [--level <n> | --tar]\n"
                 "  KivoPublish plan --out <folder> --version <n> [--versioncrc <hex>]\n"
                 "              [--source <protocol>,<host>,<port>,<path>,<priority>]...\n"
                 "              [--forward <version>,<package file>,<vcrc>]...\n"
                 "              [--revert <package file>,<from>,<to>,<vcrcf>,<vcrct>]...\n"
                 "              [--sign <key file> [--expires <days>] [--signed-at <seconds>]]\n"
                 "              [--full <complete game folder>]\n"
                 "  KivoPublish keygen --out <folder>\n";
}

} // namespace

int main(int argc, char** argv)
{
    try
    {
        if (argc < 2)
            throw UsageError{"missing command"};
        std::string command = argv[1];
        if (command == "package")
            return BuildPackage(ParseOptions(argc, argv, 2, {"--no-instcmd", "--tar"}));
        if (command == "plan")
            return WritePlan(ParseOptions(argc, argv, 2, {}));
        if (command == "keygen")
            return GenerateKeys(ParseOptions(argc, argv, 2, {}));
        throw UsageError{"unknown command: " + command};
    }
    catch (const UsageError& error)
    {
        std::cerr << "KivoPublish: " << error.text << "\n";
        PrintUsage();
        return 2;
    }
    catch (const FileError& error)
    {
        std::cerr << "KivoPublish: " << error.text << "\n";
        return 1;
    }
    catch (const fs::filesystem_error& error)
    {
        std::cerr << "KivoPublish: " << error.what() << "\n";
        return 1;
    }
}
