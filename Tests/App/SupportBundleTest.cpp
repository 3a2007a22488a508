// The support bundle: what it packs from an installation, read back with the system's tar; symbolic
// links that lead out of the installation; names no ustar header holds as they are.
#include "KivoPatcher/App/SupportBundle.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>

namespace fs = std::filesystem;
using KivoTest::ReadFile;
using KivoTest::WriteFile;

namespace
{
// Wraps a path in single quotes so the shell that std::system starts reads it as one word, even if
// the scratch path holds spaces.
std::string Quote(const std::string& s)
{
    return "'" + s + "'";
}

// Every test starts from the installation that SetUp builds, and all of the fixture's paths lie
// below one scratch folder. Bundle is the one step that both writes an archive and reads it back.
class SupportBundle : public ::testing::Test
{
protected:
    void SetUp() override
    {
        WriteFile(Install() / "KivoPatcher.log", "patcher log\n");
        // The two log names end in the log extension in different case, and both are packed, so
        // the match ignores case.
        WriteFile(Install() / "Vollum.LOG", "library log\n");
        WriteFile(Install() / "Error/crash-1/report.txt", "crash report\n");
        WriteFile(Install() / "Config/patch.ini", "[APP]\npatcherversion=3\n");
        WriteFile(Install() / "Config/patchsav.ini", "[APP]\nlastservername=Orion\n");
        // This ini file sits one folder below Config, so it is listed but not packed; the two ini
        // files directly in Config are packed.
        WriteFile(Install() / "Config/old/backup.ini", "not a settings file of the installation\n");
        // The content of this file must never reach the archive or the listing; only its size, 23
        // bytes, shows up.
        WriteFile(Install() / "Data/world.dat", "game data, never packed");
        WriteFile(Install() / "notes.txt", "not a log");
    }

    fs::path Install() const { return m_scratch.Root() / "install"; }
    // The default archive sits beside the installation, not inside it, so it can be neither packed
    // nor listed.
    fs::path Archive() const { return m_scratch.Root() / "bundle.tar.gz"; }
    fs::path Unpacked() const { return m_scratch.Root() / "unpacked"; }

    // Writes the bundle and unpacks it with tar; the archive's member names, one a line.
    std::string Bundle(const fs::path& archive)
    {
        // EXPECT rather than ASSERT lets the tar steps still run and report even after a failed
        // write.
        const SupportBundleResult result = WriteSupportBundle(Install(), archive);
        EXPECT_TRUE(result.written) << result.error;
        // tar -C needs the target folder to exist already.
        fs::create_directories(Unpacked());
        // Because of &&, the listing runs only if extraction succeeded. tar -tzf prints members in
        // archive order, and that order is compared exactly.
        const std::string tar = "tar -xzf " + Quote(archive.string()) + " -C " + Quote(Unpacked().string()) +
                                " && tar -tzf " + Quote(archive.string()) + " > " +
                                Quote((m_scratch.Root() / "members.txt").string());
        // std::system gives 0 only when both tar commands exited with 0.
        EXPECT_EQ(std::system(tar.c_str()), 0);
        return ReadFile(m_scratch.Root() / "members.txt");
    }

    // Every member lies below the kivo-support folder, so names passed here are relative to it.
    std::string Packed(const std::string& name) const { return ReadFile(Unpacked() / "kivo-support" / name); }

    KivoTest::TempFolder m_scratch{"kivo-bundle"};
};
} // namespace

TEST_F(SupportBundle, PacksLogsCrashReportsSettingsAboutAndListing)
{
    const std::string members = Bundle(Archive());
    // about.txt and listing.txt come first, then the packed files in byte order of their paths.
    // Data, notes.txt and Config/old are absent because they are not packed.
    EXPECT_EQ(members, "kivo-support/about.txt\n"
                       "kivo-support/listing.txt\n"
                       "kivo-support/files/Config/patch.ini\n"
                       "kivo-support/files/Config/patchsav.ini\n"
                       "kivo-support/files/Error/crash-1/report.txt\n"
                       "kivo-support/files/KivoPatcher.log\n"
                       "kivo-support/files/Vollum.LOG\n");
    EXPECT_EQ(Packed("files/Error/crash-1/report.txt"), "crash report\n");
    EXPECT_EQ(Packed("files/Config/patchsav.ini"), "[APP]\nlastservername=Orion\n");

    const std::string about = Packed("about.txt");
    // The version is taken from patcherversion=3 in Config/patch.ini.
    EXPECT_NE(about.find("installed version: 3\n"), std::string::npos) << about;
    EXPECT_NE(about.find("operating system: "), std::string::npos) << about;
    // The running program is named here; under this test it is the test_App binary.
    EXPECT_NE(about.find("(running) test_App "), std::string::npos) << about;

    // Names, sizes and times of everything, content of nothing else.
    const std::string listing = Packed("listing.txt");
    // 23 is the length of "game data, never packed". A file's line starts with f followed by its
    // size.
    EXPECT_NE(listing.find("\nf 23 "), std::string::npos) << listing; // Data/world.dat
    EXPECT_NE(listing.find(" Data/world.dat\n"), std::string::npos) << listing;
    // A line starting with "d " is a folder entry, so folders are listed as well as files.
    EXPECT_NE(listing.find("\nd "), std::string::npos) << listing;
    EXPECT_NE(listing.find(" Config/old/backup.ini\n"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("never packed"), std::string::npos);
}

TEST_F(SupportBundle, SymbolicLinksOutOfTheInstallationAreListedNotFollowed)
{
    WriteFile(m_scratch.Root() / "secret/key.txt", "SECRET");
    // There is one link to a folder and three links to a file. Each sits where packing looks: in
    // Error, as an ini file in Config, and as a log at the top.
    fs::create_directory_symlink(m_scratch.Root() / "secret", Install() / "Error/linked-folder");
    fs::create_symlink(m_scratch.Root() / "secret/key.txt", Install() / "Error/linked.txt");
    fs::create_symlink(m_scratch.Root() / "secret/key.txt", Install() / "Config/linked.ini");
    fs::create_symlink(m_scratch.Root() / "secret/key.txt", Install() / "linked.log");

    const std::string members = Bundle(Archive());
    // No member name contains "linked", so none of the links was packed, not even as a link.
    EXPECT_EQ(members.find("linked"), std::string::npos) << members;
    const std::string listing = Packed("listing.txt");
    for (const char* name : {"Error/linked-folder", "Error/linked.txt", "Config/linked.ini", "linked.log"})
        EXPECT_NE(listing.find(std::string(" ") + name + "\n"), std::string::npos) << name << "\n" << listing;
    // The listing names the links but never where they point.
    EXPECT_EQ(listing.find("key.txt"), std::string::npos) << listing;
    // grep -r exits with 0 only on a match, so a non-zero status means no unpacked file holds the
    // secret text.
    const std::string all = "grep -r SECRET " + Quote(Unpacked().string()) + " > /dev/null";
    EXPECT_NE(std::system(all.c_str()), 0);
}

TEST_F(SupportBundle, ArchiveWrittenIntoTheInstallationLeavesItselfOut)
{
    // A .tar.gz name would not be packed anyway. The listing check is what shows that the archive
    // under the installation is left out when the installation is walked.
    const std::string members = Bundle(Install() / "bundle.tar.gz");
    EXPECT_EQ(members.find("bundle.tar.gz"), std::string::npos) << members;
    EXPECT_EQ(Packed("listing.txt").find("bundle.tar.gz"), std::string::npos);
}

TEST_F(SupportBundle, ArchiveThatCannotBeWrittenIsAnErrorWithoutAFile)
{
    // The parent folder does not exist, so the archive cannot be opened, and the error has to name
    // the path.
    const SupportBundleResult missingFolder =
        WriteSupportBundle(Install(), m_scratch.Root() / "no/such.tar.gz");
    EXPECT_FALSE(missingFolder.written);
    EXPECT_NE(missingFolder.error.find("no/such.tar.gz"), std::string::npos) << missingFolder.error;
    // A symbolic link where the archive should go is not written through.
    fs::create_symlink(m_scratch.Root() / "target.tar.gz", m_scratch.Root() / "link.tar.gz");
    EXPECT_FALSE(WriteSupportBundle(Install(), m_scratch.Root() / "link.tar.gz").written);
    // The link points at a file that does not exist, so its absence afterwards shows that nothing
    // was created through the link.
    EXPECT_FALSE(fs::exists(m_scratch.Root() / "target.tar.gz"));
}

namespace
{
// A crash report whose name is hard on archives or listings.
struct OddName
{
    const char* label;
    // This is the path below the installation's Error folder, possibly with subfolders. It is also
    // the packed name below files/Error/.
    std::string name;   // below Error/
    // In listing.txt a newline becomes \x0A and a backslash is doubled. Bytes that are not UTF-8
    // become \x with two uppercase hex digits. Valid UTF-8 and a leading dash are kept as they
    // are.
    std::string listed; // how listing.txt shows it
};

// Lets Google Test print a case by its label instead of its raw bytes, which may hold newlines or
// invalid UTF-8.
void PrintTo(const OddName& c, std::ostream* out)
{
    *out << c.label;
}

class SupportBundleOddName : public SupportBundle, public ::testing::WithParamInterface<OddName>
{
};

// ustar holds 100 bytes of name and 155 of prefix. The path d…/short.txt is 160 bytes, but it
// splits at the slash into 150 and 9. The path d…/f… is 271 bytes and its last part is 120, so it
// cannot split. The path d…/d…/f… is 422 bytes, longer than both fields together.
const std::string kLongFolder(150, 'd');
const std::string kLongFile(120, 'f');
} // namespace

TEST_P(SupportBundleOddName, IsPackedUnderItsOwnNameAndListedEscaped)
{
    const OddName& c = GetParam();
    WriteFile(Install() / "Error" / c.name, "odd report");
    Bundle(Archive());
    // The file must unpack under its exact name, however its header stores that name.
    EXPECT_EQ(Packed("files/Error/" + c.name), "odd report");
    const std::string listing = Packed("listing.txt");
    EXPECT_NE(listing.find(" Error/" + c.listed + "\n"), std::string::npos) << listing;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SupportBundleOddName,
    ::testing::Values(OddName{"LineEnd", "two\nlines.txt", "two\\x0Alines.txt"},
                      OddName{"Backslash", "back\\slash.txt", "back\\\\slash.txt"},
                      OddName{"NotUtf8", "bad\xff\xfe.txt", "bad\\xFF\\xFE.txt"},
                      OddName{"Utf8",
                              "\xc3\x9c"
                              "ber.txt",
                              "\xc3\x9c"
                              "ber.txt"},
                      OddName{"LeadingDash", "-rf", "-rf"},
                      OddName{"SplitsIntoPrefix", kLongFolder + "/short.txt", kLongFolder + "/short.txt"},
                      OddName{"NeedsPaxHeader", kLongFolder + "/" + kLongFile, kLongFolder + "/" + kLongFile},
                      OddName{"LongerThanAnyHeader", kLongFolder + "/" + kLongFolder + "/" + kLongFile,
                              kLongFolder + "/" + kLongFolder + "/" + kLongFile}),
    [](const auto& info) { return std::string(info.param.label); });
