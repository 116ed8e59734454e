/*
 * Holds a canvas of 4-byte pixels in blue, green, red, alpha order and scales images onto it by
 * averaging. For each target pixel, drawScaled() asks span() for the source rows and columns it
 * covers, averages them channel by channel and stores the result through Canvas::set(), which does
 * the clipping.
 */
#include "host/reelhost/image.h"

#include <algorithm>

namespace reel {
namespace tool {

// The offset of the row just past the last one is the size of the whole buffer in bytes.
Canvas::Canvas(int width, int height, Bgra fill)
    : width_(width), height_(height), pixels_(pixelOffset(0, height, width)) {
    for (std::size_t i = 0; i < pixels_.size(); i += 4) {
        pixels_[i] = fill.blue;
        pixels_[i + 1] = fill.green;
        pixels_[i + 2] = fill.red;
        pixels_[i + 3] = fill.alpha;
    }
}

void Canvas::set(int x, int y, Bgra colour) {
    // Drawing code relies on this check and may pass coordinates outside the canvas.
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    std::uint8_t* p = pixels_.data() + pixelOffset(x, y, width_);
    p[0] = colour.blue;
    p[1] = colour.green;
    p[2] = colour.red;
    p[3] = colour.alpha;
}

namespace {

// The source span [first, last) that target cell `i` of `count` covers on an axis of `size`.
void span(int i, int count, int size, int& first, int& last) {
    // 10 source pixels on 4 cells give [0,2), [2,5), [5,7) and [7,10): when shrinking, each source
    // pixel counts exactly once. The product is 64-bit so that it cannot overflow an int.
    first = static_cast<int>(static_cast<long long>(i) * size / count);
    // When enlarging, a span could come out empty; it is widened to one pixel, so neighbouring
    // cells repeat a source pixel. Needs a size of at least 1.
    last = std::max(first + 1, static_cast<int>(static_cast<long long>(i + 1) * size / count));
    last = std::min(last, size);
    first = std::min(first, last - 1);
}

}  // namespace

void drawScaled(const ImageView& source, Canvas& canvas, int x, int y, int width, int height) {
    // An empty source leaves the canvas as it is, and span() is never given a size of 0.
    if (source.width <= 0 || source.height <= 0) return;
    for (int ty = 0; ty < height; ++ty) {
        int canvasY = y + ty;
        if (canvasY < 0 || canvasY >= canvas.height()) continue;
        int top, bottom;
        span(ty, height, source.height, top, bottom);
        for (int tx = 0; tx < width; ++tx) {
            int left, right;
            span(tx, width, source.width, left, right);
            unsigned long sum[4] = {0, 0, 0, 0};
            for (int sy = top; sy < bottom; ++sy) {
                const std::uint8_t* p = source.row(sy) + left * 4;
                for (int sx = left; sx < right; ++sx, p += 4)
                    for (int c = 0; c < 4; ++c) sum[c] += p[c];
            }
            // span() makes both at least 1.
            unsigned long n = static_cast<unsigned long>(bottom - top) * static_cast<unsigned long>(right - left);
            // Adding n / 2 rounds to the nearest value: a sum of 10 over 4 pixels gives 12 / 4 =
            // 3.
            auto mean = [&](int c) { return static_cast<std::uint8_t>((sum[c] + n / 2) / n); };
            canvas.set(x + tx, canvasY, Bgra{mean(0), mean(1), mean(2), mean(3)});
        }
    }
}

}  // namespace tool
}  // namespace reel
