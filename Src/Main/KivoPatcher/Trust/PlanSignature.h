#pragma once
// plan.sig: the signature file that KivoPublish writes beside the plan files and the patcher checks
// before it trusts them (format: docs/PLAN-SIGNATURE.md). It states the signing time, an optional
// expiry, the plan's version and the SHA-256 of the exact bytes of summary.txt, filelist.txt and
// revertlst.txt (and, when the plan has a manifest of the whole installation, of manifest.txt),
// followed by an Ed25519 signature over all of that text.
//
// The reader is strict and never trusts its input: anything but the documented lines in their order
// (other bytes, other line ends, a byte-order mark, a missing or repeated line, an oversized file)
// is refused with a reason. CheckPlan is the whole decision of the patcher over one fetched plan.
// Nothing here keeps state; every function may run on any thread.
#include "KivoPatcher/Trust/TrustCrypto.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Trust
{

// The largest plan.sig the reader takes (and the download limit of the file).
inline constexpr std::size_t kMaxPlanSignatureSize = 4096;
// How far the local clock may be behind the publisher's before an expired plan is refused.
inline constexpr std::int64_t kClockSkewSeconds = 300;
// The latest time a plan.sig may state (9999-12-31 23:59:59 UTC), so that no sum with it overflows.
inline constexpr std::int64_t kMaxPlanTime = 253402300799;
// The first line of every plan.sig.
inline constexpr std::string_view kPlanSignatureMagic = "KivoPlanSignature 1";

struct PlanSignature
{
    std::int64_t signedAt = 0;  // seconds since 1970-01-01 UTC
    std::int64_t expiresAt = 0; // the same; 0 = no expiry
    std::uint32_t version = 0;  // the plan's version ("FILESUMMARY" "version" of summary.txt)
    Sha256Digest summary{};
    Sha256Digest fileList{};
    Sha256Digest revertList{};
    bool hasManifest = false; // the optional manifest.txt= line is there
    Sha256Digest manifest{};  // the SHA-256 of manifest.txt (valid with hasManifest)
    Ed25519Signature signature{};
    std::string signedText; // the exact bytes the signature covers
};

// The text the signature covers: every line of the file up to (not including) the signature line.
std::string PlanSignatureBody(const PlanSignature& fields);
// The whole file: the body and the signature line.
std::string PlanSignatureFile(const std::string& body, const Ed25519Signature& signature);

// Reads a plan.sig. False with a short reason when the bytes are not exactly the documented form.
bool ParsePlanSignature(std::string_view bytes, PlanSignature& out, std::string& reason);

// Reads the "PublicKey=" value of [Trust]: keys separated by commas (blanks around each ignored,
// empty items skipped). Items that are not a key are counted in `malformed` and left out.
std::vector<Ed25519PublicKey> ParsePublicKeyList(std::string_view text, int& malformed);

// What the check of one fetched plan decides.
enum class PlanVerdict
{
    Accepted,
    Malformed,      // plan.sig is not in the documented form (or missing: an empty text)
    BadSignature,   // no configured key verifies the signature
    DigestMismatch, // a plan file is not the one that was signed
    Expired,        // past its expiry (plus the allowed clock skew)
    Rollback,       // signed before the newest plan accepted earlier
};

struct PlanCheckResult
{
    PlanVerdict verdict = PlanVerdict::Malformed;
    std::string reason;   // for the log
    int keyIndex = -1;    // the key that verified the signature
    PlanSignature fields; // as read (valid when the file could be read)
};

// Checks a plan: the signature file read, its signature verified with one of the keys, the three
// files' digests compared, then the expiry against `now` and the signing time against
// `newestAccepted` (0: none accepted yet). Every condition must hold for Accepted.
PlanCheckResult CheckPlan(std::string_view signatureFile, const std::vector<Ed25519PublicKey>& keys,
                          std::string_view summary, std::string_view fileList, std::string_view revertList,
                          std::int64_t now, std::int64_t newestAccepted);

// A short English name of a verdict for log lines ("accepted", "malformed" ...).
const char* VerdictName(PlanVerdict verdict);

} // namespace Trust
