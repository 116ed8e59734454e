#pragma once
// Progressive frames from one field of an interlaced picture. Pure functions on caller-owned
// memory; callable from any thread.

#include <cstddef>
#include <cstdint>

namespace reeldeck {

// Which field a frame keeps: pass 0 keeps the field that comes first in time (the even rows
// of a top-field-first picture, the odd rows of a bottom-field-first one), pass 1 the other.
// Returns the parity of the kept rows: 0 for the even rows, 1 for the odd rows.
int keptFieldParity(bool topFieldFirst, int pass);

// Builds a frame of `height` rows of `rowBytes` bytes each (row 0 at the top, rows
// `frameStride` bytes apart) from the rows of `picture` (rows `pictureStride` bytes apart)
// whose parity is `keptParity`. Those rows are copied; every row of the other parity becomes the byte-wise
// average, fraction dropped, of its neighbours above and below, where a row with no neighbour
// on one side takes the neighbour on the other side twice. A picture of one row whose only row
// is not kept has no neighbour at all and is copied as it is. `frame` must not overlap
// `picture`.
void buildFrameFromField(const uint8_t* picture, std::ptrdiff_t pictureStride, int rowBytes, int height, int keptParity,
                         uint8_t* frame, std::ptrdiff_t frameStride);

}  // namespace reeldeck
