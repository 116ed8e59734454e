#pragma once
// Windows bitmap files: 32 bits per pixel, uncompressed, bottom row first, so reelport's
// frames are written as they come.

#include <string>

#include "host/reelhost/exit_codes.h"
#include "host/reelhost/image.h"

namespace reel {
namespace tool {

// Writes `image` to `path`. False on failure (kExitOutputFailure), described in `failure`;
// nothing is left behind then.
bool writeBmp(const std::string& path, const ImageView& image, Failure& failure);

}  // namespace tool
}  // namespace reel
