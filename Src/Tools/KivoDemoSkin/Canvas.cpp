/*
 * Draws into a row-major pixel array and encodes it as a BMP. Set, Blend and At bounds-check each
 * pixel, and every shape and text routine is built from them through FillRect, so clipping happens
 * pixel by pixel. Mix interpolates colours with integers and serves both alpha blending (range
 * 255) and gradients (range size - 1). Text comes from a fixed 5 x 7 bit table, each set bit
 * becoming a scale x scale square.
 */
#include "Canvas.h"

#include <algorithm>
#include <array>
#include <fstream>

namespace
{
// One character of the pixel font. Its rows are drawn top first, row 0 at the text's y.
struct Glyph
{
    char c;
    std::array<std::uint8_t, 7> rows; // five bits per row, the leftmost pixel in bit 4
};

// clang-format off
constexpr Glyph kGlyphs[] = {
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}}, {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}}, {'D', {0x1C, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1C}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}}, {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}}, {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}}, {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}},
    {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}}, {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}}, {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}}, {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}}, {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}}, {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
    {'Y', {0x11, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04}}, {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}}, {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}}, {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}}, {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}}, {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}}, {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}}, {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}},
    {'!', {0x04, 0x04, 0x04, 0x04, 0x04, 0x00, 0x04}}, {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}},
    {'/', {0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x00}}, {'<', {0x02, 0x04, 0x08, 0x10, 0x08, 0x04, 0x02}},
    {'>', {0x08, 0x04, 0x02, 0x01, 0x02, 0x04, 0x08}}, {',', {0x00, 0x00, 0x00, 0x00, 0x0C, 0x04, 0x08}},
};
// clang-format on

const Glyph* FindGlyph(char c)
{
    // ASCII lower-case letters fold to upper case because the table holds only capitals. Any
    // character still not found yields nullptr, and Text leaves a blank cell for it.
    if (c >= 'a' && c <= 'z')
        c = static_cast<char>(c - 'a' + 'A');
    for (const Glyph& g : kGlyphs)
        if (g.c == c)
            return &g;
    return nullptr;
}

std::uint8_t Mix(std::uint8_t a, std::uint8_t b, int t, int range)
{
    // Moves from a toward b by t/range with integer arithmetic. For a=0, b=255, t=128, range=255
    // the result is 128. A range of 0 is treated as 1, so a one-row gradient (t=0) gives a.
    return static_cast<std::uint8_t>(a + (static_cast<int>(b) - a) * t / std::max(range, 1));
}

void PutLE(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes)
{
    // Writes the lowest byte first: 54 as four bytes becomes 54, 0, 0, 0.
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}
} // namespace

// Pixel (x, y) lives at index y * width + x, and every pixel starts as fill.
Canvas::Canvas(int width, int height, Rgb fill)
    : m_width(width), m_height(height), m_pixels(static_cast<std::size_t>(width) * height, fill)
{
}

Rgb Canvas::At(int x, int y) const
{
    // Positions off the surface answer black, the default Rgb.
    if (x < 0 || y < 0 || x >= m_width || y >= m_height)
        return {};
    return m_pixels[static_cast<std::size_t>(y) * m_width + x];
}

void Canvas::Set(int x, int y, Rgb colour)
{
    if (x < 0 || y < 0 || x >= m_width || y >= m_height)
        return;
    m_pixels[static_cast<std::size_t>(y) * m_width + x] = colour;
}

void Canvas::Blend(int x, int y, Rgb colour, int alpha)
{
    if (x < 0 || y < 0 || x >= m_width || y >= m_height)
        return;
    Rgb& p = m_pixels[static_cast<std::size_t>(y) * m_width + x];
    // Each channel moves alpha/255 of the way toward colour. Alpha 255 yields the colour exactly,
    // since t equals range.
    p = Rgb{Mix(p.r, colour.r, alpha, 255), Mix(p.g, colour.g, alpha, 255), Mix(p.b, colour.b, alpha, 255)};
}

void Canvas::FillRect(int x, int y, int w, int h, Rgb colour)
{
    // The loops cover the whole requested rectangle; Set drops the pixels that fall off the
    // surface.
    for (int j = y; j < y + h; ++j)
        for (int i = x; i < x + w; ++i)
            Set(i, j, colour);
}

void Canvas::BlendRect(int x, int y, int w, int h, Rgb colour, int alpha)
{
    for (int j = y; j < y + h; ++j)
        for (int i = x; i < x + w; ++i)
            Blend(i, j, colour, alpha);
}

void Canvas::VerticalGradient(int x, int y, int w, int h, Rgb top, Rgb bottom)
{
    // For h = 5 the range is 4, so row 4 gets exactly the bottom colour. For h = 1 only the top
    // colour is drawn.
    for (int j = 0; j < h; ++j)
    {
        const Rgb c{Mix(top.r, bottom.r, j, h - 1), Mix(top.g, bottom.g, j, h - 1),
                    Mix(top.b, bottom.b, j, h - 1)};
        FillRect(x, y + j, w, 1, c);
    }
}

void Canvas::HorizontalGradient(int x, int y, int w, int h, Rgb left, Rgb right)
{
    for (int i = 0; i < w; ++i)
    {
        const Rgb c{Mix(left.r, right.r, i, w - 1), Mix(left.g, right.g, i, w - 1),
                    Mix(left.b, right.b, i, w - 1)};
        FillRect(x + i, y, 1, h, c);
    }
}

void Canvas::Frame(int x, int y, int w, int h, Rgb colour, int thickness)
{
    // Four bands, each thickness pixels wide, lie inside the rectangle along its edges; the corner
    // squares are painted twice.
    FillRect(x, y, w, thickness, colour);
    FillRect(x, y + h - thickness, w, thickness, colour);
    FillRect(x, y, thickness, h, colour);
    FillRect(x + w - thickness, y, thickness, h, colour);
}

void Canvas::CutRoundedCorners(int x, int y, int w, int h, int radius, Rgb outside)
{
    // Only the radius x radius square in each corner is examined. With radius 26, pixel (0, 0) has
    // 26² + 26² = 1352 > 676 and is painted; pixels within the circle whose centre lies radius
    // pixels in from both edges are kept.
    for (int j = 0; j < radius; ++j)
        for (int i = 0; i < radius; ++i)
        {
            const int dx = radius - i;
            const int dy = radius - j;
            if (dx * dx + dy * dy <= radius * radius)
                continue;
            Set(x + i, y + j, outside);
            // One test serves all four corners by mirroring i and j against the right and bottom
            // edges.
            Set(x + w - 1 - i, y + j, outside);
            Set(x + i, y + h - 1 - j, outside);
            Set(x + w - 1 - i, y + h - 1 - j, outside);
        }
}

void Canvas::Bevel(int x, int y, int w, int h, Rgb top, Rgb bottom, Rgb light, Rgb dark)
{
    // The gradient comes first, so the one-pixel light and dark edges drawn next sit on top of it.
    VerticalGradient(x, y, w, h, top, bottom);
    FillRect(x, y, w, 1, light);
    FillRect(x, y, 1, h, light);
    FillRect(x, y + h - 1, w, 1, dark);
    FillRect(x + w - 1, y, 1, h, dark);
}

int Canvas::TextWidth(std::string_view text, int scale)
{
    // Each glyph is 5 columns plus a 1-column gap, and the trailing gap is dropped. "AB" at scale
    // 2 measures 2 * 6 * 2 - 2 = 22.
    return text.empty() ? 0 : static_cast<int>(text.size()) * 6 * scale - scale;
}

void Canvas::Text(int x, int y, std::string_view text, int scale, Rgb colour)
{
    for (char c : text)
    {
        if (const Glyph* g = FindGlyph(c))
            for (int row = 0; row < 7; ++row)
                for (int col = 0; col < 5; ++col)
                    if (g->rows[row] & (0x10 >> col))
                        FillRect(x + col * scale, y + row * scale, scale, scale, colour);
        // The advance is the same for unknown characters, so positions stay consistent with
        // TextWidth.
        x += 6 * scale;
    }
}

void Canvas::ShadowText(int x, int y, std::string_view text, int scale, Rgb colour, Rgb shadow)
{
    // The shadow is offset by half a font pixel, at least 1: scale 1 shifts by 1, scale 4 by 2. It
    // is drawn first so the text covers it.
    Text(x + std::max(1, scale / 2), y + std::max(1, scale / 2), text, scale, shadow);
    Text(x, y, text, scale, colour);
}

void Canvas::CentredText(int x, int y, int w, int h, std::string_view text, int scale, Rgb colour, Rgb shadow)
{
    // Integer centring. "KIVO ONLINE" at scale 4 is 11 * 24 - 4 = 260 wide and 28 high, so in a
    // 320 x 46 box it starts 30 pixels right and 9 down.
    ShadowText(x + (w - TextWidth(text, scale)) / 2, y + (h - TextHeight(scale)) / 2, text, scale, colour,
               shadow);
}

std::vector<std::uint8_t> Canvas::EncodeBmp() const
{
    // Each row is padded to a multiple of 4 bytes: width 5 needs 15 bytes, rounded up to 16 with
    // one padding byte.
    const std::uint32_t rowBytes = (static_cast<std::uint32_t>(m_width) * 3 + 3) & ~3u;
    const std::uint32_t imageBytes = rowBytes * static_cast<std::uint32_t>(m_height);
    std::vector<std::uint8_t> out;
    out.reserve(54 + imageBytes);
    out.push_back('B');
    out.push_back('M');
    // The pixels start after 54 header bytes: the 14-byte file header plus the 40-byte info
    // header.
    PutLE(out, 54 + imageBytes, 4); // file size
    PutLE(out, 0, 4);               // reserved
    PutLE(out, 54, 4);              // offset of the pixels
    PutLE(out, 40, 4);              // BITMAPINFOHEADER
    PutLE(out, static_cast<std::uint32_t>(m_width), 4);
    PutLE(out, static_cast<std::uint32_t>(m_height), 4); // positive: bottom-up rows
    PutLE(out, 1, 2);                                    // planes
    PutLE(out, 24, 2);                                   // bits per pixel
    PutLE(out, 0, 4);                                    // no compression
    PutLE(out, imageBytes, 4);
    PutLE(out, 2835, 4); // 72 dpi
    PutLE(out, 2835, 4);
    PutLE(out, 0, 4);
    PutLE(out, 0, 4);
    // Rows go out from the bottom one up, matching the positive height, and each pixel is written
    // as blue, green, red.
    for (int y = m_height - 1; y >= 0; --y)
    {
        for (int x = 0; x < m_width; ++x)
        {
            const Rgb p = At(x, y);
            out.push_back(p.b);
            out.push_back(p.g);
            out.push_back(p.r);
        }
        for (std::uint32_t pad = static_cast<std::uint32_t>(m_width) * 3; pad < rowBytes; ++pad)
            out.push_back(0);
    }
    return out;
}

bool Canvas::SaveBmp(const std::string& path) const
{
    const std::vector<std::uint8_t> bytes = EncodeBmp();
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Reports the stream state after the write, which is false when the file could not be opened
    // or the write failed.
    return static_cast<bool>(file);
}
