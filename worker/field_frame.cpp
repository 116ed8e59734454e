/*
 * Copies the kept rows first, then fills the gaps by reading those copies back from the frame, so
 * the two loops cannot trade places.
 */
#include "worker/field_frame.h"

#include <cstring>

namespace reeldeck {

int keptFieldParity(bool topFieldFirst, int pass) { return topFieldFirst ? pass : 1 - pass; }

void buildFrameFromField(const uint8_t* picture, std::ptrdiff_t pictureStride, int rowBytes, int height, int keptParity,
                         uint8_t* frame, std::ptrdiff_t frameStride) {
    const auto rowSize = static_cast<std::size_t>(rowBytes);
    for (int y = keptParity; y < height; y += 2) {
        std::memcpy(frame + y * frameStride, picture + y * pictureStride, rowSize);
    }
    // The neighbour choice below would otherwise pick row -1, outside the frame.
    if (height == 1 && keptParity == 1) {
        std::memcpy(frame, picture, rowSize);
        return;
    }
    for (int y = 1 - keptParity; y < height; y += 2) {
        // With 4 rows and parity 0, row 1 averages rows 0 and 2, and row 3 takes row 2 twice.
        const int above = y > 0 ? y - 1 : y + 1;
        const int below = y + 1 < height ? y + 1 : y - 1;
        const uint8_t* rowAbove = frame + above * frameStride;
        const uint8_t* rowBelow = frame + below * frameStride;
        uint8_t* row = frame + y * frameStride;
        for (int x = 0; x < rowBytes; ++x) {
            row[x] = static_cast<uint8_t>((rowAbove[x] + rowBelow[x]) / 2);
        }
    }
}

}  // namespace reeldeck
