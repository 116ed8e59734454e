#pragma once
// A VideoProperties record as one line of text, so that a test compares whole records and a
// failure shows every field that differs.

#include <string>

#include "probe/video_properties.h"

namespace probetest {

// Every field but `path`, in the record's order, e.g.
// "type='avi' video='mjpeg' 25.000000 fps 320x240 of 320x240 crop 0,0,0,0 aspect 4:3
//  duration 3.000000 audio='pcm_s16le' 48000 Hz 2 ch 16 bit reserved 0" (on one line).
std::string recordText(const reel::VideoProperties& p);

}  // namespace probetest
