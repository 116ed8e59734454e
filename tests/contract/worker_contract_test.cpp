/*
 * Pins down the number rules for start times and stream positions. Start times travel as text:
 * formatStartTime writes them and parseStartTime must read back the identical double. positionAt
 * then turns seconds into a frame or sample number at a given rate, where a tiny change in the
 * time can move the result by one. reportedFrameRate supplies a rate rounded as the report's
 * reader sees it.
 */
#include "contract/worker_contract.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace reel::contract {
namespace {

TEST(StartTimeText, ReadsLikeAtofAndNeverIsNotANumber) {
    struct Case {
        const char* text;
        double seconds;
    };
    // Trailing text is ignored and unreadable text gives 0. Words for NaN and infinity, and 1e999,
    // which overflows a double, also give 0, so callers get a finite number.
    for (const Case& c : std::vector<Case>{{"12.5", 12.5},
                                           {"3.25xyz", 3.25},
                                           {"-2", -2.0},
                                           {"  7", 7.0},
                                           {"1e2", 100.0},
                                           {"abc", 0.0},
                                           {"", 0.0},
                                           {"nan", 0.0},
                                           {"inf", 0.0},
                                           {"-infinity", 0.0},
                                           {"1e999", 0.0}}) {
        EXPECT_EQ(parseStartTime(c.text), c.seconds) << "'" << c.text << "'";
    }
}

TEST(StartTimeText, SixDecimalsWhereTheyAreExactElseEveryDigitNeeded) {
    EXPECT_EQ(formatStartTime(0.0), "0.000000");
    EXPECT_EQ(formatStartTime(12.5), "12.500000");
    EXPECT_EQ(formatStartTime(-3.0), "-3.000000");
    // Six decimals would make 0.0199996 the 0.02 of frame 1 at 25 frames a second.
    for (double seconds : {0.0199996, 0.0200004, 1.0 / 3.0, 10.5 / 48000.0, 1e-9, 123456.789012345, 1e300, -0.1,
                           std::numeric_limits<double>::denorm_min()}) {
        const std::string text = formatStartTime(seconds);
        // Equality is exact, with no tolerance. At six decimals 1e-9 and the smallest denormal
        // would both come back as 0.
        EXPECT_EQ(parseStartTime(text.c_str()), seconds) << text;
    }
}

TEST(Positions, RoundToTheNearestUnitWithHalvesUpFromTheStart) {
    struct Case {
        double rate, seconds;
        std::int64_t position;
    };
    // At rate 25, 0.5 s is 12.5 and rounds up to 13, while 0.0199996 s is 0.49999 and stays 0.
    // Negative, NaN and infinite times give 0; 1e300 is capped at a value that fits 64 bits. The
    // last case, 89478.5 x 48000 = 4294968000, exceeds 32 bits.
    for (const Case& c : std::vector<Case>{{25.0, 0.0, 0},
                                           {25.0, 0.5, 13},
                                           {25.0, 0.0199996, 0},
                                           {25.0, 0.08, 2},
                                           {static_cast<double>(29.97f), 10.0, 300},
                                           {static_cast<double>(29.97f), 300 / static_cast<double>(29.97f), 300},
                                           {25.0, 0.02, 1},
                                           {48000.0, 10.5 / 48000.0, 11},
                                           {48000.0, 10.4999 / 48000.0, 10},
                                           {25.0, -3.0, 0},
                                           {25.0, std::nan(""), 0},
                                           {25.0, std::numeric_limits<double>::infinity(), 0},
                                           {25.0, 1e300, 4000000000000000000},
                                           {48000.0, 89478.5, 4294968000}}) {
        EXPECT_EQ(positionAt(c.rate, c.seconds), c.position) << c.rate << " x " << c.seconds;
    }
}

TEST(Positions, TheFrameRateIsCountedAsReelportReadsItFromTheReport) {
    // The report says 29.970030; reelport keeps it as a 32-bit float.
    EXPECT_EQ(reportedFrameRate(30000.0 / 1001.0), static_cast<double>(29.97003f));
    EXPECT_EQ(reportedFrameRate(25.0), 25.0);
    EXPECT_EQ(reportedFrameRate(23.9999999), 24.0);
}

}  // namespace
}  // namespace reel::contract
