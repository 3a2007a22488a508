#pragma once
// What the patch page (and the server page's one line) draws, as text items for the view, and the
// positions of the two progress bars. Pure functions of the values they are given.
#include "KivoPatcher/App/AppStates.h"
#include "KivoPatcher/Dialog/DialogView.h"
#include "Vollum/System/String.h"

#include <cstdint>
#include <functional>
#include <vector>

struct TextLayout;

// Colours of the page texts.
constexpr ViewColour kYellow{255, 255, 0};
constexpr ViewColour kBlue{0, 0, 255};
constexpr ViewColour kRed{255, 0, 0};
constexpr ViewColour kBlack{0, 0, 0};

// The area of a layout text box: (X, Y) to (X + W, Y + H).
ViewRect AreaOf(const TextLayout& box);

// "(%dKB/%dKB)" with both byte counts shifted right by 10 bits (unsigned).
Vollum::String KilobyteText(std::uint32_t part, std::uint32_t whole);

// Bar position 0 ... 255: ((part / 1000) * 255) / (whole / 1000) in unsigned 32-bit arithmetic.
// A whole below 1000 (divisor 0) gives 0.
int BarPosition(std::uint32_t part, std::uint32_t whole);

// The key of the version message shown while no launch runs, or nullptr for none: equal versions
// give "MSG_PATCH_VERSION_NEEDREVERT" when versionCrc is set and differs from serverCrc, else
// "MSG_PATCH_VERSION_LATEST"; an installed version above a non-zero offered one gives
// "MSG_PATCH_VERSION_NEEDREVERT"; an older one gives nothing.
const char* VersionMessageKey(std::uint32_t localVersion, std::uint32_t serverVersion,
                              std::uint32_t versionCrc, std::uint32_t serverCrc);

// Everything the patch page shows over its background, in drawing order.
struct PatchPageValues
{
    Vollum::String localLabel;
    Vollum::String serverLabel;
    LaunchState launchState = LaunchState::Idle;
    std::uint32_t totalBytes = 0, doneBytes = 0, currentSize = 0, currentBytes = 0;
    std::uint32_t localVersion = 0, serverVersion = 0, versionCrc = 0, serverCrc = 0;
};

struct PatchPageAreas
{
    ViewRect curVersion, tarVersion, progressText1, progressText2;
};

// Message texts come from `text` (a localization lookup by key), fetched at each call.
using TextLookup = std::function<Vollum::String(const char* key)>;
std::vector<TextItem> PatchPageTexts(const PatchPageValues& values, const PatchPageAreas& areas,
                                     const TextLookup& text);

// The server page's line: "%s-%s" of the remembered zone and server names, centred and clipped.
std::vector<TextItem> ServerPageTexts(const Vollum::String& lastZone, const Vollum::String& lastServer,
                                      const ViewRect& area);
