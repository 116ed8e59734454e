/*
 * Draws short texts onto a canvas from a constant table of dot patterns. Each character is found
 * by a linear search, and each set dot becomes a square of scale x scale pixels. Measuring and
 * drawing use the same advance, so a caller can place a text by its width.
 */
#include "host/reelhost/bitmap_font.h"

#include <cstdint>

namespace reel {
namespace tool {

namespace {

// One row of five dots per byte, the leftmost dot in bit 4.
struct Glyph {
    char character;
    std::uint8_t rows[kGlyphHeight];
};

constexpr Glyph kGlyphs[] = {
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}}, {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}}, {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}}, {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}}, {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}}, {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}}, {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}},
    {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}},
};

// Null for a character without an entry, the blank among them; drawText() then leaves a gap.
const Glyph* glyphFor(char character) {
    for (const Glyph& glyph : kGlyphs)
        if (glyph.character == character) return &glyph;
    return nullptr;
}

}  // namespace

int textWidth(const std::string& text, int scale) {
    if (text.empty()) return 0;
    // The space after the last character does not count: 4 characters at scale 2 take (4 * 6 - 1)
    // * 2 = 46 pixels.
    return (static_cast<int>(text.size()) * kGlyphAdvance - (kGlyphAdvance - kGlyphWidth)) * scale;
}

void drawText(Canvas& canvas, int x, int y, const std::string& text, int scale, Bgra colour) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const Glyph* glyph = glyphFor(text[i]);
        if (!glyph) continue;
        // Computed from the index, so a skipped character still takes up its advance.
        int left = x + static_cast<int>(i) * kGlyphAdvance * scale;
        for (int row = 0; row < kGlyphHeight; ++row)
            for (int column = 0; column < kGlyphWidth; ++column) {
                // The mask moves right with the column: column 0 tests 0x10, column 2 tests 0x04.
                if (!(glyph->rows[row] & (0x10 >> column))) continue;
                for (int dy = 0; dy < scale; ++dy)
                    for (int dx = 0; dx < scale; ++dx)
                        canvas.set(left + column * scale + dx, y + row * scale + dy, colour);
            }
    }
}

}  // namespace tool
}  // namespace reel
