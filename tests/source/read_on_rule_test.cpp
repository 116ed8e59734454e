// The read-on rule and its inputs, alone: where a read takes its frame or its sound, what the
// costs make of reach, the cache's budget and order, and the set of false restart points.

#include "source/read_on_rule.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "source/false_restarts.h"
#include "source/frame_cache.h"
#include "source/run_costs.h"

namespace reel {
namespace {

std::string describe(const ReadPlan& plan) {
    switch (plan.from) {
        case ReadFrom::Cache:
            return "cache";
        case ReadFrom::ReadOn:
            return "read on";
        case ReadFrom::NewRun:
            return "new run from " + std::to_string(plan.start);
        case ReadFrom::None:
            return "none";
    }
    return "?";
}

TEST(ReadOnRule, ReachIsWhatANewRunCostsInFramesWithinTwoSeconds) {
    struct Case {
        ReadCosts costs;
        std::int64_t reach;
    };
    const Case cases[] = {
        {{0, 0}, 25},     // nothing measured: a second of frames
        {{100, 0}, 25},   // half measured
        {{100, 10}, 10},  // a run costs ten frames
        {{100, 400}, 1},  // a frame costs more than a run: reading on passes one frame at most
        {{1000, 1}, 50},  // two seconds at most
        {{100, 4}, 25},   // 25 frames
    };
    for (const Case& c : cases) {
        EXPECT_EQ(reachFrames(c.costs, 25.0), c.reach)
            << c.costs.runMs << " ms a run, " << c.costs.frameMs << " a frame";
    }
}

TEST(ReadOnRule, VideoComesFromTheCacheTheRunOrANewRun) {
    const ReadCosts tenFrames{100, 10};  // reach: 10 frames
    struct Case {
        const char* what;
        VideoRead read;
        RunStream run;
        std::string plan;
    };
    auto read = [](std::int64_t wanted, std::int64_t lastGiven, bool cached, bool mayStart = true) {
        VideoRead r;
        r.wanted = wanted;
        r.lastGiven = lastGiven;
        r.cached = cached;
        r.cacheCapacity = 100;
        r.frameRate = 25.0;
        r.mayStartRun = mayStart;
        return r;
    };
    const Case cases[] = {
        {"in the cache", read(40, 60, true), {true, 50}, "cache"},
        {"the run's next frame", read(50, 49, false), {true, 50}, "read on"},
        {"within reach", read(60, 49, false), {true, 50}, "read on"},
        {"beyond reach", read(61, 49, false), {true, 50}, "new run from 61"},
        {"passed by the run", read(45, 30, false), {true, 50}, "new run from 45"},
        {"the run's video ended", read(50, 49, false), {false, 50}, "new run from 50"},
        {"no run may start", read(61, 49, false, false), {true, 50}, "none"},
        {"no run may start, in reach", read(55, 49, false, false), {true, 50}, "read on"},
        {"a step back starts a reach before it", read(40, 41, false), {true, 50}, "new run from 30"},
        {"a step back of eight frames", read(33, 41, false), {true, 50}, "new run from 23"},
        {"nine frames back is a jump", read(32, 41, false), {true, 50}, "new run from 32"},
        {"a step back near the start", read(3, 4, false), {false, 0}, "new run from 0"},
    };
    for (const Case& c : cases) EXPECT_EQ(describe(planVideoRead(c.read, c.run, tenFrames)), c.plan) << c.what;

    // A step back goes no further back than the cache can hold.
    VideoRead small = read(40, 41, false);
    small.cacheCapacity = 4;
    EXPECT_EQ(describe(planVideoRead(small, {true, 50}, tenFrames)), "new run from 37");
    small.cacheCapacity = 0;
    EXPECT_EQ(describe(planVideoRead(small, {true, 50}, tenFrames)), "new run from 40");
}

TEST(ReadOnRule, TheFirstSoundAfterASeekComesOnlyFromARunThatStartsThere) {
    struct Case {
        const char* what;
        AudioRead read;
        RunStream run;
        std::string plan;
    };
    auto read = [](std::int64_t wanted, bool firstSinceSeek, bool untouched, bool mayStart = true) {
        AudioRead r;
        r.wanted = wanted;
        r.firstSinceSeek = firstSinceSeek;
        r.runUntouched = untouched;
        r.sampleRate = 48000;
        r.mayStartRun = mayStart;
        return r;
    };
    const Case cases[] = {
        {"after a seek, a fresh run that starts there", read(96000, true, true), {true, 96000}, "read on"},
        {"after a seek, a run that starts earlier", read(96000, true, true), {true, 48000}, "new run from 96000"},
        {"after a seek, a run already read", read(96000, true, false), {true, 96000}, "new run from 96000"},
        {"reading on", read(100000, false, false), {true, 96000}, "read on"},
        {"reading on ten seconds", read(576000, false, false), {true, 96000}, "read on"},
        {"beyond ten seconds", read(576001, false, false), {true, 96000}, "new run from 576001"},
        {"behind the run", read(48000, false, false), {true, 96000}, "new run from 48000"},
        {"the run's sound ended", read(96000, false, false), {false, 96000}, "new run from 96000"},
        {"no run may start", read(48000, false, false, false), {true, 96000}, "none"},
    };
    for (const Case& c : cases) EXPECT_EQ(describe(planAudioRead(c.read, c.run)), c.plan) << c.what;
}

RunCosts::Clock::time_point fakeNow;
RunCosts::Clock::time_point fakeClock() { return fakeNow; }

TEST(RunCosts, MeasuresARunToItsFirstFrameAndEachFrameAfterSmoothed) {
    using std::chrono::milliseconds;
    RunCosts costs(&fakeClock);
    EXPECT_EQ(costs.costs().runMs, 0);
    costs.runStarted();
    fakeNow += milliseconds(200);
    costs.frameCame(costs.now());  // the first frame, 200 ms after the start
    EXPECT_DOUBLE_EQ(costs.costs().runMs, 200);
    EXPECT_EQ(costs.costs().frameMs, 0);
    for (int ms : {8, 16}) {
        const auto asked = costs.now();
        fakeNow += milliseconds(ms);
        costs.frameCame(asked);
    }
    EXPECT_DOUBLE_EQ(costs.costs().frameMs, 8 + 0.25 * (16 - 8));
    costs.runStarted();
    fakeNow += milliseconds(100);
    costs.frameCame(costs.now());
    EXPECT_DOUBLE_EQ(costs.costs().runMs, 200 + 0.25 * (100 - 200));
}

TEST(FrameCache, KeepsTheLatestUsedFramesWithinItsBudget) {
    FrameCache cache(100);
    EXPECT_EQ(cache.capacity(), 0u);
    // Without a budget every read goes into the one spare buffer, and nothing is kept.
    std::uint8_t* spare = cache.spare();
    cache.keep(1);
    EXPECT_EQ(cache.find(1), nullptr);
    EXPECT_EQ(cache.spare(), spare);

    cache.setBudget(350);
    ASSERT_EQ(cache.capacity(), 3u);
    for (std::int64_t position : {10, 11, 12}) {
        cache.spare()[0] = static_cast<std::uint8_t>(position);
        cache.keep(position);
    }
    ASSERT_NE(cache.find(10), nullptr);  // 10 is now the latest used
    cache.spare()[0] = 13;
    cache.keep(13);  // 11 goes
    EXPECT_EQ(cache.find(11), nullptr);
    for (std::int64_t position : {10, 12, 13}) {
        ASSERT_NE(cache.find(position), nullptr) << position;
        EXPECT_EQ(cache.find(position)[0], position);
    }
    cache.spare()[0] = 99;
    cache.keep(12);  // a frame kept again replaces the one there
    EXPECT_EQ(cache.find(12)[0], 99);

    cache.setBudget(100);
    EXPECT_EQ(cache.capacity(), 1u);
    int kept = 0;
    for (std::int64_t position : {10, 12, 13}) kept += cache.find(position) ? 1 : 0;
    EXPECT_EQ(kept, 1);
    cache.clear();
    for (std::int64_t position : {10, 12, 13}) EXPECT_EQ(cache.find(position), nullptr);
}

TEST(FalseRestarts, KeepsEachOnceInOrderUpToTheLimit) {
    FalseRestarts restarts;
    for (std::int64_t timestamp : {900, 300, 900, 600, -5}) restarts.remember(timestamp);
    EXPECT_EQ(restarts.timestamps(), (std::vector<std::int64_t>{-5, 300, 600, 900}));
    for (std::int64_t t = 1000; restarts.timestamps().size() < FalseRestarts::kMostFalseRestarts; ++t)
        restarts.remember(t);
    restarts.remember(1);
    EXPECT_EQ(restarts.timestamps().size(), FalseRestarts::kMostFalseRestarts);
    EXPECT_EQ(restarts.timestamps()[1], 300) << "beyond the limit nothing more is kept";
}

}  // namespace
}  // namespace reel
