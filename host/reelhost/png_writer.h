#pragma once
// PNG files: 8-bit RGB, compressed with zlib's deflate. The alpha byte of reelport's
// pixels carries nothing and is left out.

#include <string>

#include "host/reelhost/exit_codes.h"
#include "host/reelhost/image.h"

namespace reel {
namespace tool {

// Writes `image` to `path`. False on failure (kExitOutputFailure), described in `failure`;
// nothing is left behind then.
bool writePng(const std::string& path, const ImageView& image, Failure& failure);

}  // namespace tool
}  // namespace reel
