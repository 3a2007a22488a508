#include "KivoPatcher/Trust/TrustCrypto.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <algorithm>
#include <fstream>
#include <memory>

namespace Trust
{
namespace
{

struct PkeyFree
{
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree
{
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
struct PkeyCtxFree
{
    void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};
struct BioFree
{
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree>;
using Bio = std::unique_ptr<BIO, BioFree>;

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Base64Value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool RawPublicKey(EVP_PKEY* key, Ed25519PublicKey& publicKey)
{
    std::size_t length = publicKey.size();
    return EVP_PKEY_get_raw_public_key(key, publicKey.data(), &length) == 1 && length == publicKey.size();
}

} // namespace

Sha256Stream::Sha256Stream()
{
    m_context = EVP_MD_CTX_new();
    Reset();
}

Sha256Stream::~Sha256Stream()
{
    EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(m_context));
}

void Sha256Stream::Reset()
{
    m_ok = m_context != nullptr &&
           EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(m_context), EVP_sha256(), nullptr) == 1;
}

void Sha256Stream::Update(const void* data, std::size_t size)
{
    if (m_ok && size > 0)
        m_ok = EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(m_context), data, size) == 1;
}

bool Sha256Stream::Final(Sha256Digest& digest)
{
    unsigned int length = 0;
    const bool ok = m_ok &&
                    EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(m_context), digest.data(), &length) == 1 &&
                    length == digest.size();
    m_ok = false;
    return ok;
}

Sha256Digest Sha256(std::string_view bytes)
{
    Sha256Digest digest{};
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr);
    return digest;
}

bool FileSha256(const std::string& path, Sha256Digest& digest)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    Sha256Stream stream;
    std::vector<char> buffer(1 << 20);
    while (in)
    {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        stream.Update(buffer.data(), static_cast<std::size_t>(in.gcount()));
    }
    if (in.bad())
        return false;
    return stream.Final(digest);
}

std::string ToHex(const std::uint8_t* bytes, std::size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i)
    {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    return text;
}

bool FromHex(std::string_view text, std::vector<std::uint8_t>& bytes)
{
    bytes.clear();
    if (text.size() % 2 != 0)
        return false;
    bytes.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2)
    {
        const int high = HexValue(text[i]);
        const int low = HexValue(text[i + 1]);
        if (high < 0 || low < 0)
        {
            bytes.clear();
            return false;
        }
        bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
    }
    return true;
}

std::string Base64Encode(const std::uint8_t* bytes, std::size_t size)
{
    std::string text;
    text.reserve((size + 2) / 3 * 4);
    for (std::size_t i = 0; i < size; i += 3)
    {
        const std::uint32_t b0 = bytes[i];
        const std::uint32_t b1 = i + 1 < size ? bytes[i + 1] : 0;
        const std::uint32_t b2 = i + 2 < size ? bytes[i + 2] : 0;
        const std::uint32_t group = b0 << 16 | b1 << 8 | b2;
        text += kBase64Alphabet[group >> 18 & 63];
        text += kBase64Alphabet[group >> 12 & 63];
        text += i + 1 < size ? kBase64Alphabet[group >> 6 & 63] : '=';
        text += i + 2 < size ? kBase64Alphabet[group & 63] : '=';
    }
    return text;
}

bool Base64Decode(std::string_view text, std::vector<std::uint8_t>& bytes)
{
    bytes.clear();
    if (text.size() % 4 != 0)
        return false;
    bytes.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4)
    {
        const bool last = i + 4 == text.size();
        int values[4];
        int padding = 0;
        for (int k = 0; k < 4; ++k)
        {
            const char c = text[i + static_cast<std::size_t>(k)];
            if (c == '=' && last && k >= 2)
            {
                values[k] = 0;
                ++padding;
                continue;
            }
            if (padding > 0) // data after padding
            {
                bytes.clear();
                return false;
            }
            values[k] = Base64Value(c);
            if (values[k] < 0)
            {
                bytes.clear();
                return false;
            }
        }
        const std::uint32_t group =
            static_cast<std::uint32_t>(values[0] << 18 | values[1] << 12 | values[2] << 6 | values[3]);
        // Bits that the padding leaves unused must be zero: one text for one byte string.
        if ((padding == 1 && (group & 0xFF) != 0) || (padding == 2 && (group & 0xFFFF) != 0))
        {
            bytes.clear();
            return false;
        }
        bytes.push_back(static_cast<std::uint8_t>(group >> 16));
        if (padding < 2)
            bytes.push_back(static_cast<std::uint8_t>(group >> 8));
        if (padding < 1)
            bytes.push_back(static_cast<std::uint8_t>(group));
    }
    return true;
}

bool ParsePublicKey(std::string_view text, Ed25519PublicKey& key)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() &&
           (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    std::vector<std::uint8_t> bytes;
    if (text.size() != 44 || !Base64Decode(text, bytes) || bytes.size() != key.size())
        return false;
    std::copy(bytes.begin(), bytes.end(), key.begin());
    return true;
}

bool GenerateKeyPair(std::string& privatePem, Ed25519PublicKey& publicKey)
{
    privatePem.clear();
    PkeyCtx context(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr));
    EVP_PKEY* raw = nullptr;
    if (!context || EVP_PKEY_keygen_init(context.get()) != 1 || EVP_PKEY_keygen(context.get(), &raw) != 1)
        return false;
    Pkey key(raw);
    Bio bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return false;
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    if (length <= 0 || data == nullptr)
        return false;
    privatePem.assign(data, static_cast<std::size_t>(length));
    return RawPublicKey(key.get(), publicKey);
}

bool SignMessage(std::string_view privatePem, std::string_view message, Ed25519Signature& signature,
                 Ed25519PublicKey& publicKey)
{
    if (privatePem.size() > 1 << 16)
        return false;
    Bio bio(BIO_new_mem_buf(privatePem.data(), static_cast<int>(privatePem.size())));
    if (!bio)
        return false;
    Pkey key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519 || !RawPublicKey(key.get(), publicKey))
        return false;
    MdCtx context(EVP_MD_CTX_new());
    std::size_t length = signature.size();
    return context && EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
           EVP_DigestSign(context.get(), signature.data(), &length,
                          reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1 &&
           length == signature.size();
}

bool VerifySignature(const Ed25519PublicKey& publicKey, std::string_view message,
                     const Ed25519Signature& signature)
{
    Pkey key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, publicKey.data(), publicKey.size()));
    MdCtx context(EVP_MD_CTX_new());
    return key && context && EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
           EVP_DigestVerify(context.get(), signature.data(), signature.size(),
                            reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

} // namespace Trust
