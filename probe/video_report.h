#pragma once
// The parser of the worker's properties report (key=value lines, each ending in "\r\n").

#include "probe/video_properties.h"

namespace reel {

// Sets the fields of `properties` whose keys appear in `report` (NUL-terminated) and leaves
// the others as they are. A key counts at its first occurrence anywhere in the text. Numbers
// are read as atof/atoi read them (no number gives 0; integers beyond 32 bits are clamped);
// "videoWidth=" and "videoHeight=" set the native size too. A text value ends at the first
// carriage return or line feed and is cut to its field's capacity. The colour facts are the
// exception to "leaves": a colour text the report does not give reads "unknown" (a worker
// that tells none, or a file without video), a missing bit depth 0.
void ParseVideoReport(const char* report, VideoProperties& properties);

}  // namespace reel
