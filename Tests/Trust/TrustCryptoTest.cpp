// The cryptographic helpers of signed plans: SHA-256 (whole, streamed, files), hexadecimal and base64
// forms, Ed25519 key pairs, signatures and their check (with the first test vector of RFC 8032).
#include "KivoPatcher/Trust/TrustCrypto.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using namespace Trust;

std::vector<std::uint8_t> Hex(const std::string& text)
{
    std::vector<std::uint8_t> bytes;
    EXPECT_TRUE(FromHex(text, bytes)) << text;
    return bytes;
}

TEST(TrustCrypto, Sha256OfKnownTexts)
{
    EXPECT_EQ(ToHex(Sha256("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(ToHex(Sha256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(TrustCrypto, StreamedDigestEqualsTheWholeOneAndResets)
{
    std::string text(300000, '\0');
    for (std::size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char>(i * 7 + 3);
    Sha256Stream stream;
    for (std::size_t i = 0; i < text.size(); i += 977)
        stream.Update(text.data() + i, std::min<std::size_t>(977, text.size() - i));
    Sha256Digest digest{};
    ASSERT_TRUE(stream.Final(digest));
    EXPECT_EQ(digest, Sha256(text));
    stream.Reset();
    stream.Update("abc", 3);
    ASSERT_TRUE(stream.Final(digest));
    EXPECT_EQ(digest, Sha256("abc"));
}

TEST(TrustCrypto, FileDigest)
{
    KivoTest::TempFolder folder("trust-crypto");
    KivoTest::WriteFile(folder.Root() / "f.bin", "abc");
    Sha256Digest digest{};
    ASSERT_TRUE(FileSha256((folder.Root() / "f.bin").string(), digest));
    EXPECT_EQ(digest, Sha256("abc"));
    EXPECT_FALSE(FileSha256((folder.Root() / "missing").string(), digest));
}

TEST(TrustCrypto, HexIsStrict)
{
    std::vector<std::uint8_t> bytes;
    EXPECT_TRUE(FromHex("00ffA0", bytes));
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0x00, 0xFF, 0xA0}));
    EXPECT_FALSE(FromHex("0", bytes));
    EXPECT_FALSE(FromHex("0g", bytes));
    EXPECT_FALSE(FromHex(" 00", bytes));
}

TEST(TrustCrypto, Base64RoundTripAndStrictReading)
{
    for (const std::string text : {"", "f", "fo", "foo", "foob", "fooba", "foobar"})
    {
        const std::string encoded =
            Base64Encode(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
        std::vector<std::uint8_t> decoded;
        ASSERT_TRUE(Base64Decode(encoded, decoded)) << encoded;
        EXPECT_EQ(std::string(decoded.begin(), decoded.end()), text);
    }
    EXPECT_EQ(Base64Encode(reinterpret_cast<const std::uint8_t*>("foobar"), 6), "Zm9vYmFy");
    std::vector<std::uint8_t> bytes;
    for (const char* bad : {"Zm9", "Zm9v YmFy", "Zm9v\nYmFy", "Zg=a",
                            "Z===", "Zg==Zg==", "Zh==", "Zm9=", "Zm9v!mFy", "=Zm9", "Zm-_"})
        EXPECT_FALSE(Base64Decode(bad, bytes)) << bad;
}

TEST(TrustCrypto, PublicKeyLine)
{
    Ed25519PublicKey key{};
    const std::vector<std::uint8_t> raw =
        Hex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
    const std::string line = Base64Encode(raw.data(), raw.size());
    ASSERT_TRUE(ParsePublicKey("  " + line + "\n", key));
    EXPECT_EQ(std::vector<std::uint8_t>(key.begin(), key.end()), raw);
    EXPECT_FALSE(ParsePublicKey(line.substr(0, 40), key));
    EXPECT_FALSE(ParsePublicKey(Base64Encode(raw.data(), 31), key));
    EXPECT_FALSE(ParsePublicKey("", key));
}

// RFC 8032, section 7.1, TEST 1 (the empty message).
TEST(TrustCrypto, VerifiesTheRfc8032Vector)
{
    Ed25519PublicKey key{};
    Ed25519Signature signature{};
    const auto keyBytes = Hex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
    const auto signatureBytes =
        Hex("e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590"
            "a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b");
    std::copy(keyBytes.begin(), keyBytes.end(), key.begin());
    std::copy(signatureBytes.begin(), signatureBytes.end(), signature.begin());
    EXPECT_TRUE(VerifySignature(key, "", signature));
    EXPECT_FALSE(VerifySignature(key, "x", signature));
    signature[10] ^= 1;
    EXPECT_FALSE(VerifySignature(key, "", signature));
}

TEST(TrustCrypto, GeneratedKeysSignAndVerify)
{
    std::string pem;
    Ed25519PublicKey publicKey{};
    ASSERT_TRUE(GenerateKeyPair(pem, publicKey));
    EXPECT_EQ(pem.rfind("-----BEGIN PRIVATE KEY-----", 0), 0u);
    Ed25519Signature signature{};
    Ed25519PublicKey derived{};
    ASSERT_TRUE(SignMessage(pem, "the plan", signature, derived));
    EXPECT_EQ(derived, publicKey);
    EXPECT_TRUE(VerifySignature(publicKey, "the plan", signature));
    EXPECT_FALSE(VerifySignature(publicKey, "the plan!", signature));

    std::string otherPem;
    Ed25519PublicKey other{};
    ASSERT_TRUE(GenerateKeyPair(otherPem, other));
    EXPECT_NE(other, publicKey);
    EXPECT_FALSE(VerifySignature(other, "the plan", signature));

    EXPECT_FALSE(SignMessage("not a key", "m", signature, derived));
    EXPECT_FALSE(SignMessage(pem.substr(0, pem.size() / 2), "m", signature, derived));
}

} // namespace
