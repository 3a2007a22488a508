#include "KivoPatcher/Trust/PlanSignature.h"
#include "KivoPatcher/Trust/StrictText.h"

#include <algorithm>

namespace Trust
{
namespace
{

using StrictText::Decimal;
using StrictText::NextLine;
using StrictText::Refuse;
using StrictText::Value;

// Exactly 64 lower-case hexadecimal digits.
bool Digest(std::string_view text, Sha256Digest& digest)
{
    if (text.size() != 64 ||
        std::any_of(text.begin(), text.end(), [](char c) { return c >= 'A' && c <= 'F'; }))
        return false;
    std::vector<std::uint8_t> bytes;
    if (!FromHex(text, bytes) || bytes.size() != digest.size())
        return false;
    std::copy(bytes.begin(), bytes.end(), digest.begin());
    return true;
}

std::string Decimal(std::uint64_t value)
{
    return std::to_string(value);
}

} // namespace

std::string PlanSignatureBody(const PlanSignature& fields)
{
    std::string body(kPlanSignatureMagic);
    body += "\nsigned=";
    body += Decimal(static_cast<std::uint64_t>(fields.signedAt));
    body += "\n";
    if (fields.expiresAt != 0)
    {
        body += "expires=";
        body += Decimal(static_cast<std::uint64_t>(fields.expiresAt));
        body += "\n";
    }
    body += "version=";
    body += Decimal(fields.version);
    body += "\nsummary.txt=";
    body += ToHex(fields.summary);
    body += "\nfilelist.txt=";
    body += ToHex(fields.fileList);
    body += "\nrevertlst.txt=";
    body += ToHex(fields.revertList);
    body += "\n";
    if (fields.hasManifest)
    {
        body += "manifest.txt=";
        body += ToHex(fields.manifest);
        body += "\n";
    }
    return body;
}

std::string PlanSignatureFile(const std::string& body, const Ed25519Signature& signature)
{
    std::string file = body;
    file += "signature=";
    file += Base64Encode(signature.data(), signature.size());
    file += "\n";
    return file;
}

bool ParsePlanSignature(std::string_view bytes, PlanSignature& out, std::string& reason)
{
    out = PlanSignature{};
    if (bytes.empty())
        return Refuse(reason, "empty");
    if (bytes.size() > kMaxPlanSignatureSize)
        return Refuse(reason, "larger than 4096 bytes");
    // Printable ASCII and "\n" only: no carriage return, byte-order mark, NUL or other encoding.
    for (const char c : bytes)
    {
        const auto u = static_cast<unsigned char>(c);
        if (u != '\n' && (u < 0x20 || u > 0x7E))
            return Refuse(reason, "a byte that is not printable ASCII");
    }
    std::string_view rest = bytes;
    std::string_view line;
    std::string_view value;
    std::uint64_t number = 0;
    if (!NextLine(rest, line) || line != kPlanSignatureMagic)
        return Refuse(reason, "not a KivoPlanSignature 1 file");
    if (!NextLine(rest, line) || !Value(line, "signed", value) ||
        !Decimal(value, static_cast<std::uint64_t>(kMaxPlanTime), number) || number == 0)
        return Refuse(reason, "no valid signed= line");
    out.signedAt = static_cast<std::int64_t>(number);
    if (!NextLine(rest, line))
        return Refuse(reason, "truncated");
    if (Value(line, "expires", value))
    {
        if (!Decimal(value, static_cast<std::uint64_t>(kMaxPlanTime), number) || number == 0)
            return Refuse(reason, "no valid expires= line");
        out.expiresAt = static_cast<std::int64_t>(number);
        if (!NextLine(rest, line))
            return Refuse(reason, "truncated");
    }
    if (!Value(line, "version", value) || !Decimal(value, 0xFFFFFFFFull, number))
        return Refuse(reason, "no valid version= line");
    out.version = static_cast<std::uint32_t>(number);
    if (!NextLine(rest, line) || !Value(line, "summary.txt", value) || !Digest(value, out.summary))
        return Refuse(reason, "no valid summary.txt= line");
    if (!NextLine(rest, line) || !Value(line, "filelist.txt", value) || !Digest(value, out.fileList))
        return Refuse(reason, "no valid filelist.txt= line");
    if (!NextLine(rest, line) || !Value(line, "revertlst.txt", value) || !Digest(value, out.revertList))
        return Refuse(reason, "no valid revertlst.txt= line");
    if (!NextLine(rest, line))
        return Refuse(reason, "no valid signature= line");
    if (Value(line, "manifest.txt", value))
    {
        if (!Digest(value, out.manifest))
            return Refuse(reason, "no valid manifest.txt= line");
        out.hasManifest = true;
        if (!NextLine(rest, line))
            return Refuse(reason, "no valid signature= line");
    }
    const std::size_t bodySize = bytes.size() - rest.size() - line.size() - 1;
    std::vector<std::uint8_t> signature;
    if (!Value(line, "signature", value) || value.size() != 88 || !Base64Decode(value, signature) ||
        signature.size() != out.signature.size())
        return Refuse(reason, "no valid signature= line");
    if (!rest.empty())
        return Refuse(reason, "text after the signature line");
    std::copy(signature.begin(), signature.end(), out.signature.begin());
    out.signedText.assign(bytes.substr(0, bodySize));
    reason.clear();
    return true;
}

std::vector<Ed25519PublicKey> ParsePublicKeyList(std::string_view text, int& malformed)
{
    std::vector<Ed25519PublicKey> keys;
    malformed = 0;
    while (true)
    {
        const std::size_t comma = text.find(',');
        std::string_view item = text.substr(0, comma);
        while (!item.empty() && (item.front() == ' ' || item.front() == '\t'))
            item.remove_prefix(1);
        while (!item.empty() && (item.back() == ' ' || item.back() == '\t'))
            item.remove_suffix(1);
        if (!item.empty())
        {
            Ed25519PublicKey key;
            if (ParsePublicKey(item, key))
                keys.push_back(key);
            else
                ++malformed;
        }
        if (comma == std::string_view::npos)
            break;
        text.remove_prefix(comma + 1);
    }
    return keys;
}

PlanCheckResult CheckPlan(std::string_view signatureFile, const std::vector<Ed25519PublicKey>& keys,
                          std::string_view summary, std::string_view fileList, std::string_view revertList,
                          std::int64_t now, std::int64_t newestAccepted)
{
    PlanCheckResult result;
    if (!ParsePlanSignature(signatureFile, result.fields, result.reason))
    {
        result.verdict = PlanVerdict::Malformed;
        result.reason = "plan.sig: " + result.reason;
        return result;
    }
    const PlanSignature& fields = result.fields;
    for (std::size_t i = 0; i < keys.size() && result.keyIndex < 0; ++i)
        if (VerifySignature(keys[i], fields.signedText, fields.signature))
            result.keyIndex = static_cast<int>(i);
    if (result.keyIndex < 0)
    {
        result.verdict = PlanVerdict::BadSignature;
        result.reason = "the signature does not verify with any configured key";
        return result;
    }
    const struct
    {
        const char* name;
        std::string_view bytes;
        const Sha256Digest& digest;
    } files[] = {{"summary.txt", summary, fields.summary},
                 {"filelist.txt", fileList, fields.fileList},
                 {"revertlst.txt", revertList, fields.revertList}};
    for (const auto& file : files)
    {
        if (Sha256(file.bytes) != file.digest)
        {
            result.verdict = PlanVerdict::DigestMismatch;
            result.reason = std::string(file.name) + " is not the signed one";
            return result;
        }
    }
    if (fields.expiresAt != 0 && now > fields.expiresAt + kClockSkewSeconds)
    {
        result.verdict = PlanVerdict::Expired;
        result.reason = "expired at " + std::to_string(fields.expiresAt) + ", now " + std::to_string(now);
        return result;
    }
    if (fields.signedAt < newestAccepted)
    {
        result.verdict = PlanVerdict::Rollback;
        result.reason = "signed at " + std::to_string(fields.signedAt) + ", before the accepted plan of " +
                        std::to_string(newestAccepted);
        return result;
    }
    result.verdict = PlanVerdict::Accepted;
    result.reason =
        "signed at " + std::to_string(fields.signedAt) + " with key " + std::to_string(result.keyIndex + 1);
    return result;
}

const char* VerdictName(PlanVerdict verdict)
{
    switch (verdict)
    {
    case PlanVerdict::Accepted:
        return "accepted";
    case PlanVerdict::Malformed:
        return "malformed";
    case PlanVerdict::BadSignature:
        return "bad signature";
    case PlanVerdict::DigestMismatch:
        return "digest mismatch";
    case PlanVerdict::Expired:
        return "expired";
    case PlanVerdict::Rollback:
        return "rollback";
    }
    return "unknown";
}

} // namespace Trust
