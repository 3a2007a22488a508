#pragma once
// A small RGB drawing surface for the demo skin: fills, gradients, rounded panels, frames, a 5 x 7
// pixel font scaled by whole pixels, and saving as an uncompressed 24-bit bottom-up BMP file.
// Every drawing operation clips to the surface, so callers may draw partly outside it.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct Rgb
{
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    bool operator==(const Rgb&) const = default;
};

// The colour that marks the holes of a page outline: pure green.
constexpr Rgb kHoleColour{0, 255, 0};

class Canvas
{
public:
    Canvas(int width, int height, Rgb fill = {});

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    Rgb At(int x, int y) const;
    void Set(int x, int y, Rgb colour);
    // Mixes colour over the pixel; alpha 0 keeps the pixel, 255 replaces it.
    void Blend(int x, int y, Rgb colour, int alpha);

    void FillRect(int x, int y, int w, int h, Rgb colour);
    void BlendRect(int x, int y, int w, int h, Rgb colour, int alpha);
    // Vertical gradient from top to bottom colour.
    void VerticalGradient(int x, int y, int w, int h, Rgb top, Rgb bottom);
    void HorizontalGradient(int x, int y, int w, int h, Rgb left, Rgb right);
    // One-pixel-wide frame of the given thickness, inside the rectangle.
    void Frame(int x, int y, int w, int h, Rgb colour, int thickness = 1);
    // Paints every pixel outside the rounded rectangle with the given colour.
    void CutRoundedCorners(int x, int y, int w, int h, int radius, Rgb outside);
    // A raised panel: gradient body, light top-left edge, dark bottom-right edge.
    void Bevel(int x, int y, int w, int h, Rgb top, Rgb bottom, Rgb light, Rgb dark);

    // Text in the pixel font; scale is the size of one font pixel. Unknown characters draw as blanks.
    void Text(int x, int y, std::string_view text, int scale, Rgb colour);
    // Text with a one-font-pixel drop shadow.
    void ShadowText(int x, int y, std::string_view text, int scale, Rgb colour, Rgb shadow);
    // Text centred horizontally and vertically in a rectangle.
    void CentredText(int x, int y, int w, int h, std::string_view text, int scale, Rgb colour, Rgb shadow);
    static int TextWidth(std::string_view text, int scale);
    static int TextHeight(int scale) { return 7 * scale; }

    // Writes the surface as a 24-bit BMP. Returns false when the file cannot be written.
    bool SaveBmp(const std::string& path) const;
    // The BMP file's bytes.
    std::vector<std::uint8_t> EncodeBmp() const;

private:
    int m_width;
    int m_height;
    std::vector<Rgb> m_pixels;
};
