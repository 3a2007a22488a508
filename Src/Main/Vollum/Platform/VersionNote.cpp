// The version note of every program that links the library (see VersionNote.h). The allocator refers
// to the anchor below, so the note travels into every program that uses the library at all.
#include "Vollum/Platform/VersionNote.h"

#include <array>
#include <cstddef>

#ifndef KIVO_VERSION_TEXT
#define KIVO_VERSION_TEXT "1.0.0"
#endif

namespace Vollum::Platform
{
namespace
{

constexpr std::string_view kEntries[][2] = {
    {"\\StringFileInfo\\040904b0\\CompanyName", "KivoPatcher Developers"},
    {"\\StringFileInfo\\040904b0\\ProductName", "KivoPatcher"},
    {"\\StringFileInfo\\040904b0\\FileDescription", "KivoPatcher game patcher and launcher"},
};

// "a.b.c" (or "a.b.c.d") into four parts; missing parts are 0.
constexpr std::array<std::uint16_t, 4> ParseVersion(std::string_view text)
{
    std::array<std::uint16_t, 4> parts{};
    std::size_t part = 0;
    for (char c : text)
    {
        if (c == '.')
        {
            if (++part == parts.size())
                break;
        }
        else if (c >= '0' && c <= '9')
            parts[part] = static_cast<std::uint16_t>(parts[part] * 10 + (c - '0'));
    }
    return parts;
}

constexpr std::size_t Align4(std::size_t size)
{
    return (size + 3) & ~std::size_t{3};
}

constexpr std::size_t DescriptorSize()
{
    std::size_t size = 4 + 8 + 8 + 4 + 4;
    for (const auto& entry : kEntries)
        size += entry[0].size() + 1 + entry[1].size() + 1;
    return size;
}

constexpr std::size_t kNoteSize = 12 + Align4(kVersionNoteOwner.size() + 1) + Align4(DescriptorSize());

constexpr std::array<unsigned char, kNoteSize> BuildNote()
{
    std::array<unsigned char, kNoteSize> note{};
    std::size_t at = 0;
    auto put32 = [&](std::uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            note[at++] = static_cast<unsigned char>(value >> (8 * i));
    };
    auto putText = [&](std::string_view text)
    {
        for (char c : text)
            note[at++] = static_cast<unsigned char>(c);
        note[at++] = 0;
    };
    put32(static_cast<std::uint32_t>(kVersionNoteOwner.size() + 1));
    put32(static_cast<std::uint32_t>(DescriptorSize()));
    put32(kVersionNoteType);
    putText(kVersionNoteOwner);
    at = Align4(at);
    const auto version = ParseVersion(KIVO_VERSION_TEXT);
    put32(kVersionSignature);
    for (int twice = 0; twice < 2; ++twice)
    {
        put32(static_cast<std::uint32_t>(version[0]) << 16 | version[1]);
        put32(static_cast<std::uint32_t>(version[2]) << 16 | version[3]);
    }
    put32(1);
    put32(static_cast<std::uint32_t>(kVersionCodePage) << 16 | kVersionLanguage);
    for (const auto& entry : kEntries)
    {
        putText(entry[0]);
        putText(entry[1]);
    }
    return note;
}

} // namespace

[[gnu::used, gnu::section(".note.kivo.version")]] alignas(
    4) extern const std::array<unsigned char, kNoteSize> g_versionNote = BuildNote();

// Referred to by the allocator so that the linker keeps this file in every program.
extern const unsigned char* const g_versionNoteAnchor = g_versionNote.data();

} // namespace Vollum::Platform
