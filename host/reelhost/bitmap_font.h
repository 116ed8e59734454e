#pragma once
// A tiny built-in font for time labels: glyphs of 5 x 7 dots for the digits, ':', '.', '-'
// and the blank; any other character is drawn as a blank. Each glyph advances 6 dots.

#include <string>

#include "host/reelhost/image.h"

namespace reel {
namespace tool {

constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;
constexpr int kGlyphAdvance = 6;

// Width in pixels of `text` drawn with dots of scale x scale pixels.
int textWidth(const std::string& text, int scale);

// Draws `text` with its top-left corner at (x, y); what falls outside the canvas is cut.
void drawText(Canvas& canvas, int x, int y, const std::string& text, int scale, Bgra colour);

}  // namespace tool
}  // namespace reel
