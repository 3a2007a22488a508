// manifest.txt: the writer and the strict reader (hostile inputs: truncated, oversized, wrong encoding,
// paths that leave the installation or name what the patcher keeps for itself, order and counts).
#include "KivoPatcher/Repair/Manifest.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
using namespace Repair;

// A 64-character lowercase hex digest, which is the form the reader accepts.
const std::string kDigestA(64, 'a');
// Sorts differently from kDigestA and differs from it in its last digit only.
const std::string kDigestB = std::string(63, '0') + "1";

// Produces the header lines (magic, version, version checksum in uppercase hex, and entry count).
// The default checksum text matches the 0x1A2B used by the writer test.
std::string Header(int files, const char* version = "4", const char* crc = "00001A2B")
{
    return std::string("KivoManifest 1\nversion=") + version + "\nversioncrc=" + crc +
           "\nfiles=" + std::to_string(files) + "\n";
}

// Produces one entry line: digest, size, "-" or "x" run bit, then the path. The path is last, so
// it may contain spaces.
std::string Line(const std::string& path, const std::string& digest = kDigestA, const char* size = "3",
                 const char* bit = "-")
{
    return digest + " " + size + " " + bit + " " + path + "\n";
}

// Requires every refusal to carry a reason and every success to carry none, whatever the caller
// checks afterwards.
bool Reads(const std::string& bytes, std::string* reasonOut = nullptr)
{
    Manifest manifest;
    std::string reason;
    const bool ok = ParseManifest(bytes, manifest, reason);
    EXPECT_EQ(ok, reason.empty());
    if (reasonOut != nullptr)
        *reasonOut = reason;
    return ok;
}

TEST(Manifest, WrittenFormReadsBackWithBlanksAndNonAsciiNames)
{
    Manifest written;
    written.version = 4;
    written.versionCrc = 0x1A2B;
    // The leading and trailing blanks in the first path survive because the path is read to the
    // end of its line.
    for (const char* path : {" lead and trail ", "Data/héllo wörld.txt", "game/KivoGame", "游戏/数据.pak"})
    {
        ManifestEntry entry;
        entry.path = path;
        entry.size = 1234567;
        entry.sha256 = Trust::Sha256(path);
        entry.executable = entry.path == "game/KivoGame";
        written.files.push_back(entry);
    }
    const std::string text = ManifestText(written);
    // rfind at position 0 is a test for whether the text starts with the header.
    EXPECT_EQ(text.rfind(Header(4), 0), 0u) << text;
    EXPECT_NE(text.find(" 1234567 x game/KivoGame\n"), std::string::npos) << text;
    Manifest read;
    std::string reason;
    ASSERT_TRUE(ParseManifest(text, read, reason)) << reason;
    EXPECT_EQ(read.version, 4u);
    EXPECT_EQ(read.versionCrc, 0x1A2Bu);
    ASSERT_EQ(read.files.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(read.files[i].path, written.files[i].path);
        EXPECT_EQ(read.files[i].size, written.files[i].size);
        EXPECT_EQ(read.files[i].sha256, written.files[i].sha256);
        EXPECT_EQ(read.files[i].executable, written.files[i].executable);
    }
    // The content folder is "files/" followed by the first two hex digits of the digest.
    EXPECT_EQ(ContentFolder(read.files[0].sha256),
              "files/" + Trust::ToHex(read.files[0].sha256).substr(0, 2));
}

TEST(Manifest, EmptyListIsAManifestToo)
{
    EXPECT_TRUE(Reads(Header(0)));
}

// Each case is one damage to a valid two-entry manifest; every one is refused with a reason.
struct HostileCase
{
    const char* name;
    std::string bytes;
};

class HostileManifest : public ::testing::TestWithParam<HostileCase>
{
};

TEST_P(HostileManifest, IsRefused)
{
    std::string reason;
    // Reads already checks that the result and the reason agree; the second check makes sure a
    // reason was given.
    EXPECT_FALSE(Reads(GetParam().bytes, &reason));
    EXPECT_FALSE(reason.empty());
}

// Two entries in sorted order; the second has size 0 and the run bit set. Truncated cases are cut
// from this text.
const std::string kValid = Header(2) + Line("a.txt") + Line("b/c.txt", kDigestB, "0", "x");

// CutInsideAnEntry removes the last 20 bytes: 12 of them are "0 x b/c.txt\n", so the cut ends 8
// characters into the second digest. OtherMagic drops the 15 bytes of the first line.
// FileAndFolderAtOnce sorts correctly, because space comes before '/', so only the clash between
// file "a" and folder "a" refuses it. FileBeyondOneTebibyte is 2^40 + 1 bytes.
INSTANTIATE_TEST_SUITE_P(
    Reader, HostileManifest,
    ::testing::Values(
        // Truncated.
        HostileCase{"Empty", ""}, HostileCase{"HeaderOnly", "KivoManifest 1\n"},
        HostileCase{"LastLineWithoutLineEnd", kValid.substr(0, kValid.size() - 1)},
        HostileCase{"FewerEntriesThanCounted", Header(3) + Line("a.txt") + Line("b.txt")},
        HostileCase{"CutInsideAnEntry", kValid.substr(0, kValid.size() - 20)},
        // Oversized.
        HostileCase{"BeyondTheSizeLimit", Header(1) + Line(std::string(kMaxManifestSize, 'x'))},
        HostileCase{"AbsurdCount", Header(0).replace(Header(0).find("files=0"), 7, "files=99999999999")},
        HostileCase{"CountBeyondTheLimit", Header(1000001) + Line("a")},
        HostileCase{"FileBeyondOneTebibyte", Header(1) + Line("a", kDigestA, "1099511627777")},
        HostileCase{"PathBeyond4096Bytes", Header(1) + Line(std::string(4097, 'x'))},
        HostileCase{"NameBeyond255Bytes", Header(1) + Line("d/" + std::string(256, 'x'))},
        HostileCase{"MoreEntriesThanCounted", kValid + Line("z")},
        // Wrong encoding.
        HostileCase{"ByteOrderMark", "\xEF\xBB\xBF" + kValid},
        HostileCase{"CarriageReturns", Header(1) + kDigestA + " 3 - a.txt\r\n"},
        HostileCase{"InvalidUtf8", Header(1) + Line("a\xFF.txt")},
        HostileCase{"OverlongUtf8Slash", Header(1) + Line("a\xC0\xAF..\xC0\xAF"
                                                          "b")},
        HostileCase{"Surrogate", Header(1) + Line("a\xED\xA0\x80")},
        HostileCase{"TruncatedUtf8", Header(1) + Line("a\xE6\xB8")},
        HostileCase{"ControlCharacter", Header(1) + Line("a\tb")},
        HostileCase{"UpperCaseDigest", Header(1) + Line("a", std::string(64, 'A'))},
        HostileCase{"ShortDigest", Header(1) + Line("a", std::string(63, 'a'))},
        HostileCase{"SizeWithLeadingZero", Header(1) + Line("a", kDigestA, "03")},
        HostileCase{"SizeWithSign", Header(1) + Line("a", kDigestA, "+3")},
        HostileCase{"RunBitOtherLetter", Header(1) + Line("a", kDigestA, "3", "X")},
        HostileCase{"LowerCaseVersionCrc", Header(1, "4", "00001a2b") + Line("a")},
        HostileCase{"VersionBeyond32Bits", Header(1, "4294967296") + Line("a")},
        HostileCase{"OtherMagic", "KivoManifest 2\n" + kValid.substr(15)},
        // Paths that leave the installation or replace the patcher's own files.
        HostileCase{"ParentPart", Header(1) + Line("../etc/passwd")},
        HostileCase{"ParentPartInside", Header(1) + Line("Data/../../x")},
        HostileCase{"DotPart", Header(1) + Line("Data/./x")},
        HostileCase{"AbsolutePath", Header(1) + Line("/etc/passwd")},
        HostileCase{"EmptyPart", Header(1) + Line("Data//x")},
        HostileCase{"TrailingSlash", Header(1) + Line("Data/")},
        HostileCase{"Backslash", Header(1) + Line("..\\x")},
        HostileCase{"EmptyPath", Header(1) + kDigestA + " 3 - \n"},
        HostileCase{"PatchFolder", Header(1) + Line("patch/summary.txt")},
        HostileCase{"PatchFolderOtherCase", Header(1) + Line("PATCH/repair/x")},
        HostileCase{"PatchFolderItself", Header(1) + Line("patch")},
        HostileCase{"SettingsFile", Header(1) + Line("Config/patchcfg.ini")},
        HostileCase{"InstalledVersionFile", Header(1) + Line("config/PATCH.INI")},
        // Order and uniqueness.
        HostileCase{"OutOfOrder", Header(2) + Line("b") + Line("a")},
        HostileCase{"Twice", Header(2) + Line("a") + Line("a")},
        HostileCase{"FileAndFolderAtOnce", Header(3) + Line("a") + Line("a b") + Line("a/c")}),
    [](const ::testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.name); });

TEST(Manifest, PathRulesAllowOrdinaryGameFiles)
{
    // These names only look like reserved or parent paths ("patches", "..x", "x.."), and a null
    // result means the path is accepted.
    for (const char* path : {"Config/VersionTable.GDX", "Config/data.ini", "patches/x", "my patch",
                             "a/b/c d/é", ".hidden", "..x", "x.."})
        EXPECT_EQ(ManifestPathProblem(path), nullptr) << path;
}

} // namespace
