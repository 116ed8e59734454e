#pragma once
// Pictures of 32-bit pixels in the order blue, green, red, alpha, rows packed without gaps:
// views of pixels owned elsewhere, and a Canvas that owns its pixels.

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace reel {
namespace tool {

// A width, height or coordinate of a picture as a count. They are never negative; debug
// builds check it.
inline std::size_t extent(int value) {
    assert(value >= 0);
    return static_cast<std::size_t>(value);
}

// Bytes before pixel (x, y) of a picture `width` pixels wide; with 64 bits no int arguments
// overflow it.
inline std::size_t pixelOffset(int x, int y, int width) { return (extent(y) * extent(width) + extent(x)) * 4; }

// Does not own `pixels`; valid as long as they are.
struct ImageView {
    int width = 0;
    int height = 0;
    const std::uint8_t* pixels = nullptr;
    bool bottomUp = true;  // reelport delivers the bottom row first

    // Row y counted from the top of the picture, 0 <= y < height.
    const std::uint8_t* row(int y) const { return pixels + pixelOffset(0, bottomUp ? height - 1 - y : y, width); }
};

struct Bgra {
    std::uint8_t blue, green, red, alpha;
};

// A picture stored top row first, filled with one colour at birth.
class Canvas {
public:
    Canvas(int width, int height, Bgra fill);

    int width() const { return width_; }
    int height() const { return height_; }
    std::uint8_t* row(int y) { return pixels_.data() + pixelOffset(0, y, width_); }
    ImageView view() const { return ImageView{width_, height_, pixels_.data(), false}; }
    // Sets one pixel; points outside the canvas are ignored.
    void set(int x, int y, Bgra colour);

private:
    int width_;
    int height_;
    std::vector<std::uint8_t> pixels_;
};

// Draws `source` scaled to width x height with its top-left corner at (x, y) of `canvas`;
// each target pixel is the average of the source pixels it covers (at least one).
void drawScaled(const ImageView& source, Canvas& canvas, int x, int y, int width, int height);

}  // namespace tool
}  // namespace reel
