#pragma once
// The corrections every probe applies to its record, and the acceptance rules of the probe
// mode. Neither keeps state; both run on the caller's thread.

#include "probe/video_properties.h"

namespace reel {

// Settles what the worker's report leaves open, in place: the aspect ratio of DV from the
// file's widescreen flag, the shown size of H.263 in QuickTime from its track header (the
// rest of the coded frame becomes right and bottom crop), 4:3 for Motion JPEG and MS-MPEG-4
// v2 in AVI without an aspect, and 16:9 for any other missing aspect term. Afterwards both
// aspect terms are non-zero. May read the file at `properties.path`. Applying it twice
// changes nothing more.
void FixVideoProperties(VideoProperties& properties);

// 1 when a probed and corrected record describes a file that can be imported, else 0.
int IsVideoSupported(const VideoProperties& properties);

}  // namespace reel
