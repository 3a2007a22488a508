// plan.sig: the writer and the strict reader (hostile inputs: truncated, oversized, bad base64, wrong
// encoding, lines out of order ...), the key list of [Trust] PublicKey=, and every verdict of CheckPlan.
#include "KivoPatcher/Trust/PlanSignature.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using namespace Trust;

constexpr std::int64_t kSignedAt = 1800000000;

struct Signed
{
    std::string pem;
    Ed25519PublicKey key{};
    std::string file;
};

const char kSummary[] = "[FILESUMMARY]\nversion=4\n";
const char kFileList[] = "[p.pkg]\ncrc=00000001\nsize=1\nsha256=ab\n\n";
const char kRevert[] = "[FINISH]\n";

Signed MakeSigned(std::int64_t signedAt = kSignedAt, std::int64_t expiresAt = 0,
                  const char* manifest = nullptr)
{
    Signed s;
    EXPECT_TRUE(GenerateKeyPair(s.pem, s.key));
    PlanSignature fields;
    fields.signedAt = signedAt;
    fields.expiresAt = expiresAt;
    fields.version = 4;
    fields.summary = Sha256(kSummary);
    fields.fileList = Sha256(kFileList);
    fields.revertList = Sha256(kRevert);
    fields.hasManifest = manifest != nullptr;
    if (manifest != nullptr)
        fields.manifest = Sha256(manifest);
    const std::string body = PlanSignatureBody(fields);
    Ed25519Signature signature{};
    Ed25519PublicKey derived{};
    EXPECT_TRUE(SignMessage(s.pem, body, signature, derived));
    s.file = PlanSignatureFile(body, signature);
    return s;
}

bool Reads(const std::string& bytes)
{
    PlanSignature fields;
    std::string reason;
    const bool ok = ParsePlanSignature(bytes, fields, reason);
    EXPECT_EQ(ok, reason.empty());
    return ok;
}

// Replaces the first occurrence of `from` in the text.
std::string Replace(std::string text, const std::string& from, const std::string& to)
{
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

TEST(PlanSignatureFile, ManifestLineIsOptionalAndSigned)
{
    const char kManifest[] = "KivoManifest 1\nversion=4\nversioncrc=00000000\nfiles=0\n";
    const Signed withManifest = MakeSigned(kSignedAt, 0, kManifest);
    const std::string line = "manifest.txt=" + ToHex(Sha256(kManifest)) + "\nsignature=";
    ASSERT_NE(withManifest.file.find(line), std::string::npos) << withManifest.file;
    PlanSignature fields;
    std::string reason;
    ASSERT_TRUE(ParsePlanSignature(withManifest.file, fields, reason)) << reason;
    EXPECT_TRUE(fields.hasManifest);
    EXPECT_EQ(fields.manifest, Sha256(kManifest));
    EXPECT_EQ(fields.signedText, withManifest.file.substr(0, withManifest.file.find("signature=")));
    EXPECT_TRUE(VerifySignature(withManifest.key, fields.signedText, fields.signature));
    EXPECT_EQ(
        CheckPlan(withManifest.file, {withManifest.key}, kSummary, kFileList, kRevert, kSignedAt, 0).verdict,
        PlanVerdict::Accepted);
    // A plan without the line reads as before.
    ASSERT_TRUE(ParsePlanSignature(MakeSigned().file, fields, reason)) << reason;
    EXPECT_FALSE(fields.hasManifest);
    // A damaged or misplaced line is refused; one changed after signing fails the signature.
    const std::string digest = ToHex(Sha256(kManifest));
    EXPECT_FALSE(
        Reads(Replace(withManifest.file, "manifest.txt=" + digest, "manifest.txt=" + digest.substr(1))));
    EXPECT_FALSE(Reads(Replace(withManifest.file, "manifest.txt=", "manifest.TXT=")));
    const std::string moved = Replace(Replace(withManifest.file, "manifest.txt=" + digest + "\n", ""),
                                      "version=4\n", "version=4\nmanifest.txt=" + digest + "\n");
    EXPECT_FALSE(Reads(moved));
    const std::string changed =
        Replace(withManifest.file, "manifest.txt=" + digest, "manifest.txt=" + ToHex(Sha256("other")));
    EXPECT_EQ(CheckPlan(changed, {withManifest.key}, kSummary, kFileList, kRevert, kSignedAt, 0).verdict,
              PlanVerdict::BadSignature);
}

TEST(PlanSignatureFile, WrittenFormReadsBack)
{
    const Signed s = MakeSigned(kSignedAt, kSignedAt + 86400);
    EXPECT_EQ(s.file.rfind("KivoPlanSignature 1\nsigned=1800000000\nexpires=1800086400\nversion=4\n"
                           "summary.txt=",
                           0),
              0u);
    PlanSignature fields;
    std::string reason;
    ASSERT_TRUE(ParsePlanSignature(s.file, fields, reason)) << reason;
    EXPECT_EQ(fields.signedAt, kSignedAt);
    EXPECT_EQ(fields.expiresAt, kSignedAt + 86400);
    EXPECT_EQ(fields.version, 4u);
    EXPECT_EQ(fields.summary, Sha256(kSummary));
    EXPECT_EQ(fields.signedText, s.file.substr(0, s.file.find("signature=")));
    EXPECT_TRUE(VerifySignature(s.key, fields.signedText, fields.signature));
}

TEST(PlanSignatureFile, WithoutExpiryHasNoExpiresLine)
{
    const Signed s = MakeSigned();
    EXPECT_EQ(s.file.find("expires="), std::string::npos);
    PlanSignature fields;
    std::string reason;
    ASSERT_TRUE(ParsePlanSignature(s.file, fields, reason)) << reason;
    EXPECT_EQ(fields.expiresAt, 0);
}

TEST(PlanSignatureFile, EveryTruncationIsRefused)
{
    const Signed s = MakeSigned(kSignedAt, kSignedAt + 1);
    for (std::size_t size = 0; size < s.file.size(); ++size)
        EXPECT_FALSE(Reads(s.file.substr(0, size))) << size;
    EXPECT_TRUE(Reads(s.file));
}

TEST(PlanSignatureFile, OversizedAndTrailingTextAreRefused)
{
    const Signed s = MakeSigned();
    EXPECT_FALSE(Reads(s.file + std::string(kMaxPlanSignatureSize, '\n')));
    EXPECT_FALSE(Reads(s.file + "x\n"));
    EXPECT_FALSE(Reads(s.file + "\n"));
    EXPECT_FALSE(Reads(std::string(1 << 20, 'A')));
}

TEST(PlanSignatureFile, BadBase64IsRefused)
{
    const Signed s = MakeSigned();
    const std::size_t at = s.file.find("signature=") + 10;
    const std::string value = s.file.substr(at, 88);
    auto with = [&](const std::string& replacement) { return s.file.substr(0, at) + replacement + "\n"; };
    EXPECT_TRUE(Reads(with(value)));
    EXPECT_FALSE(Reads(with(value.substr(0, 84))));                          // 63 bytes
    EXPECT_FALSE(Reads(with(value + "AAAA")));                               // 67 bytes
    EXPECT_FALSE(Reads(with("!" + value.substr(1))));                        // outside the alphabet
    EXPECT_FALSE(Reads(with(value.substr(0, 40) + " " + value.substr(41)))); // a blank
    ASSERT_EQ(value.substr(86), "==");                       // 64 bytes: one byte in the last group
    EXPECT_FALSE(Reads(with(value.substr(0, 84) + "A=A="))); // padding in the wrong place
    EXPECT_FALSE(Reads(with(value.substr(0, 85) + "B==")));  // bits beyond the last byte
    EXPECT_FALSE(Reads(with(value.substr(0, 86) + "AA")));   // no padding: 65 bytes
    EXPECT_FALSE(Reads(with("")));
}

TEST(PlanSignatureFile, OtherEncodingsAreRefused)
{
    const Signed s = MakeSigned();
    // UTF-8 byte-order mark, CR LF line ends, UTF-16 with a byte-order mark, a NUL, a non-ASCII byte.
    EXPECT_FALSE(Reads("\xEF\xBB\xBF" + s.file));
    std::string crlf;
    for (char c : s.file)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_FALSE(Reads(crlf));
    std::string utf16 = "\xFF\xFE";
    for (char c : s.file)
        utf16 += std::string{c, '\0'};
    EXPECT_FALSE(Reads(utf16));
    EXPECT_FALSE(Reads(Replace(s.file, "version=4", std::string("version=4\0", 10))));
    EXPECT_FALSE(Reads(Replace(s.file, "KivoPlanSignature", "KivoPlanSignatur\xC3\xA9")));
}

TEST(PlanSignatureFile, LinesMustBeTheDocumentedOnesInOrder)
{
    const Signed s = MakeSigned(kSignedAt, kSignedAt + 5);
    const std::string summaryLine = s.file.substr(s.file.find("summary.txt="));
    EXPECT_FALSE(Reads(Replace(s.file, "KivoPlanSignature 1", "KivoPlanSignature 2")));
    EXPECT_FALSE(Reads(Replace(s.file, "signed=", "Signed=")));
    EXPECT_FALSE(Reads(Replace(s.file, "signed=1800000000", "signed=01800000000")));
    EXPECT_FALSE(Reads(Replace(s.file, "signed=1800000000", "signed=-1800000000")));
    EXPECT_FALSE(Reads(Replace(s.file, "signed=1800000000", "signed=0")));
    EXPECT_FALSE(Reads(Replace(s.file, "signed=1800000000", "signed= 1800000000")));
    EXPECT_FALSE(Reads(Replace(s.file, "signed=1800000000", "signed=99999999999999999999")));
    EXPECT_FALSE(Reads(Replace(s.file, "signed=1800000000", "signed=9223372036854775807")));
    EXPECT_FALSE(Reads(Replace(s.file, "expires=1800000005", "expires=253402300800")));
    EXPECT_FALSE(Reads(Replace(s.file, "version=4", "version=4294967296")));
    EXPECT_FALSE(Reads(Replace(s.file, "version=4\n", "")));
    EXPECT_FALSE(Reads(Replace(s.file, "version=4\n", "version=4\nversion=4\n")));
    EXPECT_FALSE(
        Reads(Replace(s.file, "expires=1800000005\nversion=4\n", "version=4\nexpires=1800000005\n")));
    EXPECT_FALSE(Reads(Replace(s.file, "summary.txt=", "summary.txt=0")));
    const std::string digest = summaryLine.substr(12, 64);
    std::string upper = digest;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (upper != digest)
    {
        EXPECT_FALSE(Reads(Replace(s.file, digest, upper)));
    }
    EXPECT_FALSE(Reads(Replace(s.file, "filelist.txt=", "revertlst.txt=")));
    EXPECT_FALSE(Reads(Replace(s.file, "signature=", "signature:")));
}

TEST(PublicKeyList, CommaSeparatedWithBlanks)
{
    const Signed a = MakeSigned();
    const Signed b = MakeSigned();
    const std::string la = Base64Encode(a.key.data(), a.key.size());
    const std::string lb = Base64Encode(b.key.data(), b.key.size());
    int malformed = -1;
    auto keys = ParsePublicKeyList(" " + la + " ,, " + lb + ",", malformed);
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0], a.key);
    EXPECT_EQ(keys[1], b.key);
    EXPECT_EQ(malformed, 0);
    keys = ParsePublicKeyList("nonsense," + lb, malformed);
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(malformed, 1);
    EXPECT_TRUE(ParsePublicKeyList("", malformed).empty());
}

class PlanCheck : public ::testing::Test
{
protected:
    PlanCheckResult Check(const std::string& file, std::int64_t now = kSignedAt + 10, std::int64_t newest = 0,
                          std::string summary = kSummary, std::string fileList = kFileList,
                          std::string revert = kRevert)
    {
        return CheckPlan(file, m_keys, summary, fileList, revert, now, newest);
    }
    Signed m_signed = MakeSigned(kSignedAt, kSignedAt + 86400);
    std::vector<Ed25519PublicKey> m_keys{m_signed.key};
};

TEST_F(PlanCheck, ValidPlanIsAccepted)
{
    const auto result = Check(m_signed.file);
    EXPECT_EQ(result.verdict, PlanVerdict::Accepted) << result.reason;
    EXPECT_EQ(result.keyIndex, 0);
    EXPECT_EQ(result.fields.signedAt, kSignedAt);
}

TEST_F(PlanCheck, EachChangedFileIsRefused)
{
    EXPECT_EQ(Check(m_signed.file, kSignedAt, 0, "[FILESUMMARY]\nversion=5\n").verdict,
              PlanVerdict::DigestMismatch);
    EXPECT_EQ(Check(m_signed.file, kSignedAt, 0, kSummary, "x").verdict, PlanVerdict::DigestMismatch);
    EXPECT_EQ(Check(m_signed.file, kSignedAt, 0, kSummary, kFileList, "[FINISH]\r\n").verdict,
              PlanVerdict::DigestMismatch);
}

TEST_F(PlanCheck, ChangedSignatureFileIsRefused)
{
    // The stated digest of a changed summary, edited in without a new signature.
    PlanSignature fields;
    std::string reason;
    ASSERT_TRUE(ParsePlanSignature(m_signed.file, fields, reason));
    const std::string edited =
        Replace(m_signed.file, ToHex(fields.summary), ToHex(Sha256("[FILESUMMARY]\nversion=5\n")));
    EXPECT_EQ(Check(edited, kSignedAt, 0, "[FILESUMMARY]\nversion=5\n").verdict, PlanVerdict::BadSignature);
    EXPECT_EQ(Check(Replace(m_signed.file, "version=4", "version=5")).verdict, PlanVerdict::BadSignature);
}

TEST_F(PlanCheck, OtherKeyMissingAndMalformedFilesAreRefused)
{
    const Signed other = MakeSigned(kSignedAt, kSignedAt + 86400);
    EXPECT_EQ(Check(other.file).verdict, PlanVerdict::BadSignature);
    EXPECT_EQ(Check("").verdict, PlanVerdict::Malformed);
    EXPECT_EQ(Check("<html>404</html>").verdict, PlanVerdict::Malformed);
    m_keys.clear();
    EXPECT_EQ(Check(m_signed.file).verdict, PlanVerdict::BadSignature);
}

TEST_F(PlanCheck, KeyListedSecondVerifies)
{
    const Signed other = MakeSigned();
    m_keys.insert(m_keys.begin(), other.key);
    const auto result = Check(m_signed.file);
    EXPECT_EQ(result.verdict, PlanVerdict::Accepted);
    EXPECT_EQ(result.keyIndex, 1);
}

TEST_F(PlanCheck, ExpiryAllowsFiveMinutesOfSkew)
{
    const std::int64_t expires = kSignedAt + 86400;
    EXPECT_EQ(Check(m_signed.file, expires).verdict, PlanVerdict::Accepted);
    EXPECT_EQ(Check(m_signed.file, expires + kClockSkewSeconds).verdict, PlanVerdict::Accepted);
    EXPECT_EQ(Check(m_signed.file, expires + kClockSkewSeconds + 1).verdict, PlanVerdict::Expired);
}

TEST_F(PlanCheck, OlderThanTheAcceptedPlanIsRefused)
{
    EXPECT_EQ(Check(m_signed.file, kSignedAt + 10, kSignedAt).verdict, PlanVerdict::Accepted);
    EXPECT_EQ(Check(m_signed.file, kSignedAt + 10, kSignedAt + 1).verdict, PlanVerdict::Rollback);
}

} // namespace
