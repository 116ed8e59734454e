#pragma once
// The two ways a source's runs hand their video frames over (a frame ring, or whole frames in
// the video pipe), for the reader cases that run once with each, and the options of a source
// whose runs are the fake worker's.

#include <gtest/gtest.h>

#include <string>

#include "source/ffmpeg_source.h"

namespace reeltest {

using Carrier = reel::FrameCarrier;

// The fake worker takes no new starts: its sources start a run for each jump.
inline reel::SourceOptions fakeWorkerOptions(Carrier carrier = Carrier::Ring) { return {carrier, false}; }

inline std::string carrierName(const testing::TestParamInfo<Carrier>& info) {
    return info.param == Carrier::Ring ? "Ring" : "Pipe";
}

}  // namespace reeltest

#define REEL_WITH_EACH_CARRIER(Suite)                                                                            \
    INSTANTIATE_TEST_SUITE_P(Carriers, Suite, testing::Values(reeltest::Carrier::Ring, reeltest::Carrier::Pipe), \
                             reeltest::carrierName)
