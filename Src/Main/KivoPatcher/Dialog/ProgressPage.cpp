/*
 * Turns plain page values into the text items the view draws and into progress-bar positions.
 * PatchPageTexts always emits the two version labels first, then adds progress or status texts
 * chosen by the launch state. ServerPageTexts emits the server page's single line.
 */
#include "KivoPatcher/Dialog/ProgressPage.h"

#include "KivoPatcher/Settings/Configure.h"

ViewRect AreaOf(const TextLayout& box)
{
    return ViewRect{box.x, box.y, box.x + box.w, box.y + box.h};
}

Vollum::String KilobyteText(std::uint32_t part, std::uint32_t whole)
{
    // Shifting by 10 divides by 1024 and drops the remainder: 5000 of 2000000 bytes reads
    // (4KB/1953KB).
    return Vollum::Format(L"(%dKB/%dKB)", static_cast<int>(part >> 10), static_cast<int>(whole >> 10));
}

int BarPosition(std::uint32_t part, std::uint32_t whole)
{
    // Both counts are scaled down by 1000 first so that the product with 255 stays within 32 bits;
    // 500000 of 1000000 bytes gives 500 * 255 / 1000 = 127.
    const std::uint32_t divisor = whole / 1000;
    if (divisor == 0)
        return 0;
    const std::uint32_t position = (part / 1000 * 255u) / divisor;
    return static_cast<int>(position);
}

const char* VersionMessageKey(std::uint32_t localVersion, std::uint32_t serverVersion,
                              std::uint32_t versionCrc, std::uint32_t serverCrc)
{
    // A zero versionCrc means there is no checksum to compare, so equal versions then count as
    // latest.
    if (localVersion == serverVersion)
        return versionCrc != 0 && versionCrc != serverCrc ? "MSG_PATCH_VERSION_NEEDREVERT"
                                                          : "MSG_PATCH_VERSION_LATEST";
    if (localVersion > serverVersion && serverVersion != 0)
        return "MSG_PATCH_VERSION_NEEDREVERT";
    return nullptr;
}

std::vector<TextItem> PatchPageTexts(const PatchPageValues& v, const PatchPageAreas& areas,
                                     const TextLookup& text)
{
    std::vector<TextItem> items;
    items.push_back({v.localLabel, areas.curVersion, kYellow, TextFont::Default, TextAlign::CentreNoClip});
    items.push_back({v.serverLabel, areas.tarVersion, kYellow, TextFont::Default, TextAlign::CentreNoClip});
    // Requested shows the same byte counts as Downloading; any state not listed adds nothing past
    // the two labels.
    switch (v.launchState)
    {
    case LaunchState::Requested:
    case LaunchState::Downloading:
        // The whole-run text adds the finished bytes to the bytes of the file in progress and
        // measures them against the total.
        items.push_back({KilobyteText(v.doneBytes + v.currentBytes, v.totalBytes), areas.progressText1, kBlue,
                         TextFont::Default, TextAlign::LeftNoClip});
        items.push_back({KilobyteText(v.currentBytes, v.currentSize), areas.progressText2, kBlue,
                         TextFont::Default, TextAlign::LeftNoClip});
        break;
    case LaunchState::Installing:
        items.push_back({text("MSG_UPDATE_PROGRESS_INSTALL"), areas.progressText1, kBlue, TextFont::Default,
                         TextAlign::LeftNoClip});
        break;
    case LaunchState::Idle:
        if (const char* key = VersionMessageKey(v.localVersion, v.serverVersion, v.versionCrc, v.serverCrc))
            items.push_back({text(key), areas.progressText1, kRed, TextFont::Status, TextAlign::LeftNoClip});
        break;
    default:
        break;
    }
    return items;
}

std::vector<TextItem> ServerPageTexts(const Vollum::String& lastZone, const Vollum::String& lastServer,
                                      const ViewRect& area)
{
    return {TextItem{Vollum::Format(L"%ls-%ls", lastZone.c(), lastServer.c()), area, kBlack,
                     TextFont::ServerPage, TextAlign::CentreClipped}};
}
