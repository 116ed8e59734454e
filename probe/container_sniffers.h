#pragma once
// Two readers that look into a media file directly, without the worker. Each opens the file,
// reads a few bytes and closes it within the call; no state is kept between calls.

#include <cstdint>

namespace reel {

// Whether the DV video of a raw DV file, or of an AVI file whose "movi" list is among its
// first eight chunks, is flagged widescreen: 1 flagged, 0 not flagged, -1 when it cannot
// tell (not DV, no flag found, file unreadable). A file cut short inside its header is
// reported on standard error.
int DVIsWidescreen(const char* path);

// The display size (integer part of the 16.16 fields) of the first QuickTime track header
// with a non-zero width and height: 1 with `width` and `height` set, else 0. Both are set to
// 0 first; after 0 they hold nothing callers use. The walk ends on every file: an atom
// whose size is below its header or reaches past the end of the file ends it, as does a
// track header of another version than 0.
int MOVGetTrackSize(const char* path, std::int32_t& width, std::int32_t& height);

}  // namespace reel
