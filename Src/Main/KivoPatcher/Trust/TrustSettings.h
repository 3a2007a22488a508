#pragma once
// The installation's trust settings and memory: [Trust] of "Config/patchcfg.ini" (PublicKey=, one
// base64 key or several separated by commas; CAFile=, an extra CA certificate file for HTTPS), and
// [Trust] LastPlanSigned= of "Config/patchsav.ini", the signing time of the newest plan accepted.
//
// Reading never fails: missing files or keys give "no key", "no CA file" and 0. A PublicKey= value
// that is not blank switches signed plans on even when none of its items is a valid key (then every
// plan is refused): a damaged setting never falls back to unsigned plans. Read once at start-up on the
// user-interface thread; the values are read-only afterwards.
#include "KivoPatcher/Trust/TrustCrypto.h"
#include "Vollum/System/String.h"

#include <cstdint>
#include <string>
#include <vector>

// The signature file of a plan, beside the plan files below the patch folder.
inline constexpr const wchar_t* kPlanSignatureFile = L"patch/plan.sig";
inline constexpr const wchar_t* kPlanSignatureName = L"plan.sig";

struct TrustSettings
{
    bool enabled = false; // PublicKey= is set (not blank)
    std::vector<Trust::Ed25519PublicKey> keys;
    int malformedKeys = 0; // items of PublicKey= that are no key
    Vollum::String caFile; // CAFile=, empty when not set
};

TrustSettings ReadTrustSettings(const Vollum::String& configFile);

// The signing time of the newest plan accepted so far (0: none).
std::int64_t ReadLastPlanSigned(const Vollum::String& savFile);
// Remembers it; false when the file could not be written.
bool WriteLastPlanSigned(std::int64_t signedAt, const Vollum::String& savFile);

// The bytes of a file, at most `limit` of them; empty (and false) when it cannot be read or is larger.
bool ReadFileBytes(const Vollum::String& path, std::size_t limit, std::string& bytes);
