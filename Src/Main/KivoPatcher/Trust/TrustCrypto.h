#pragma once
// The cryptography of signed patch plans, as thin wrappers over OpenSSL 3 (EVP): SHA-256 (whole texts,
// files, and a stream fed as bytes arrive), Ed25519 key pairs, signatures and their check, and the
// strict base64 and hexadecimal forms in which keys, signatures and digests are written.
//
// Nothing here keeps global state; every function may run on any thread. No function throws: failures
// are answered with false or an empty result.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Trust
{

using Sha256Digest = std::array<std::uint8_t, 32>;
using Ed25519PublicKey = std::array<std::uint8_t, 32>;
using Ed25519Signature = std::array<std::uint8_t, 64>;

// SHA-256 of bytes fed in pieces (for instance as a download delivers them). Reset() starts again;
// Final() answers the digest of everything fed since and leaves the object to be Reset before reuse.
// A failure of the library (never seen in practice) makes Final() answer false.
class Sha256Stream
{
public:
    Sha256Stream();
    ~Sha256Stream();
    Sha256Stream(const Sha256Stream&) = delete;
    Sha256Stream& operator=(const Sha256Stream&) = delete;

    void Reset();
    void Update(const void* data, std::size_t size);
    bool Final(Sha256Digest& digest);

private:
    void* m_context = nullptr; // EVP_MD_CTX
    bool m_ok = false;
};

// SHA-256 of a text.
Sha256Digest Sha256(std::string_view bytes);
// SHA-256 of a whole file (its UTF-8 path); false when it cannot be read.
bool FileSha256(const std::string& path, Sha256Digest& digest);

// Lower-case hexadecimal form of bytes, and its strict reading (exactly two lower- or upper-case
// digits per byte, nothing else).
std::string ToHex(const std::uint8_t* bytes, std::size_t size);
inline std::string ToHex(const Sha256Digest& digest)
{
    return ToHex(digest.data(), digest.size());
}
bool FromHex(std::string_view text, std::vector<std::uint8_t>& bytes);

// Standard base64 (RFC 4648, alphabet with "+" and "/", "=" padding) and its strict reading: no
// blanks or line breaks, length a multiple of four, padding only at the end, unused bits zero.
std::string Base64Encode(const std::uint8_t* bytes, std::size_t size);
bool Base64Decode(std::string_view text, std::vector<std::uint8_t>& bytes);

// A public key from its one-line form: base64 of its 32 raw bytes (blanks around it ignored).
bool ParsePublicKey(std::string_view text, Ed25519PublicKey& key);

// An Ed25519 key pair: the private key as PEM (PKCS #8, "-----BEGIN PRIVATE KEY-----", the form
// `openssl genpkey -algorithm ed25519` writes) and the raw public key. False when the library fails.
bool GenerateKeyPair(std::string& privatePem, Ed25519PublicKey& publicKey);
// Signs a message with a PEM private key (which must be an Ed25519 key); also answers the public key.
// False when the PEM text is not such a key or signing fails.
bool SignMessage(std::string_view privatePem, std::string_view message, Ed25519Signature& signature,
                 Ed25519PublicKey& publicKey);
// Whether the signature over the message verifies with the public key.
bool VerifySignature(const Ed25519PublicKey& key, std::string_view message,
                     const Ed25519Signature& signature);

} // namespace Trust
