// Placeholder factory until source/ provides reel_source: no file can be opened, so
// OpenSource answers 1. Remove this file and the reel_no_source library when reelport links
// reel_source.

#include "server/media_source.h"

namespace reel {

MediaSource* CreateMediaSource(const char16_t*, std::uint32_t) { return nullptr; }

}  // namespace reel
