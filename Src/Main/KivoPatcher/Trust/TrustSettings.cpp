#include "KivoPatcher/Trust/TrustSettings.h"

#include "KivoPatcher/Trust/PlanSignature.h"
#include "Vollum/Platform/Profile.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

using Vollum::String;
using namespace Vollum::Platform;

namespace
{
constexpr std::size_t kKeyListBuffer = 8192;
constexpr std::size_t kPathBuffer = 4096;
} // namespace

TrustSettings ReadTrustSettings(const String& configFile)
{
    TrustSettings settings;
    const std::string keys =
        Vollum::ToUtf8(GetProfileString(L"Trust", L"PublicKey", String(), kKeyListBuffer, configFile));
    settings.keys = Trust::ParsePublicKeyList(keys, settings.malformedKeys);
    settings.enabled = keys.find_first_not_of(" \t,") != std::string::npos;
    settings.caFile = GetProfileString(L"Trust", L"CAFile", String(), kPathBuffer, configFile);
    return settings;
}

std::int64_t ReadLastPlanSigned(const String& savFile)
{
    const String text = GetProfileString(L"Trust", L"LastPlanSigned", String(), 32, savFile);
    std::int64_t value = 0;
    for (const wchar_t c : text)
    {
        if (c < L'0' || c > L'9' || value > (INT64_MAX - 9) / 10)
            return 0;
        value = value * 10 + (c - L'0');
    }
    return value;
}

bool WriteLastPlanSigned(std::int64_t signedAt, const String& savFile)
{
    return WriteProfileString(L"Trust", L"LastPlanSigned", Vollum::FromUtf8(std::to_string(signedAt)),
                              savFile);
}

bool ReadFileBytes(const String& path, std::size_t limit, std::string& bytes)
{
    bytes.clear();
    std::ifstream in(Vollum::ToUtf8(path), std::ios::binary);
    if (!in)
        return false;
    std::vector<char> buffer(limit + 1);
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const auto got = static_cast<std::size_t>(in.gcount());
    if (in.bad() || got > limit)
        return false;
    bytes.assign(buffer.data(), got);
    return true;
}
