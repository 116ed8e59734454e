// The read-on rule and its inputs, alone: where a read takes its frame or its sound, what the
// costs and the key frames make of a jump, the cache's budget and order, and the set of false
// restart points.

#include "source/read_on_rule.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "source/false_restarts.h"
#include "source/frame_cache.h"
#include "source/key_frames.h"
#include "source/run_costs.h"

namespace reel {
namespace {

// Tables of cases drive the two planning functions, whose plans are turned into short strings so
// that one comparison covers both the choice and, for a seek or a new run, its start position. The
// other tests work on the parts that hold state: the measured costs, the known key frames, the
// frame cache and the false restart points. In those, each step builds on the state left by the
// steps before it, so their order matters. Time comes from a clock that the test moves by hand,
// which makes the measured costs exact.
std::string describe(const ReadPlan& plan) {
    switch (plan.from) {
        case ReadFrom::Cache:
            return "cache";
        case ReadFrom::ReadOn:
            return "read on";
        case ReadFrom::Seek:
            return "seek to " + std::to_string(plan.start);
        case ReadFrom::NewRun:
            return "new run from " + std::to_string(plan.start);
        case ReadFrom::None:
            return "none";
    }
    // Reached only if plan.from holds a value that is none of the cases above.
    return "?";
}

TEST(ReadOnRule, AJumpCostsItsMeasuredFixedPartInFrames) {
    struct Case {
        // The three figures are newRunMs, seekMs and frameMs, in that order. A jump's cost in
        // frames is its own time divided by frameMs, so 300 ms at 4 ms a frame gives 75. While
        // frameMs is 0 the default applies even if the jump itself has been measured.
        ReadCosts costs;
        bool seek;
        double frames;
    };
    const Case cases[] = {
        {{0, 0, 0}, true, 5},        // nothing measured: a fifth of a second of frames for a seek
        {{0, 0, 0}, false, 25},      // and a second for a new run
        {{200, 40, 0}, true, 5},     // no frame cost yet
        {{200, 40, 10}, true, 4},    // a seek costs four frames
        {{200, 40, 10}, false, 20},  // a new run twenty
        {{3000, 300, 4}, true, 75},  // however far: no cap
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(jumpFrames(c.costs, 25.0, c.seek), c.frames)
            << c.costs.newRunMs << "/" << c.costs.seekMs << "/" << c.costs.frameMs << (c.seek ? " seek" : " new run");
    }
}

TEST(ReadOnRule, VideoReadsOnWhereThatDecodesNoMoreThanAJumpFromItsKeyFrame) {
    const ReadCosts costs{200, 40, 10};  // a seek's fixed part: 4 frames; a new run's: 20
    struct Case {
        const char* what;
        VideoRead read;
        // The flag tells whether the run still gives this stream, and the number is the position
        // it gives next.
        RunStream run;
        std::string plan;
    };
    auto read = [](std::int64_t wanted, std::int64_t restart, std::int64_t lastGiven = -1, bool canSeek = true,
                   bool mayJump = true, bool cached = false) {
        VideoRead r;
        r.wanted = wanted;
        r.restart = restart;
        // A wanted frame one to eight before lastGiven counts as a step back, and -1 stands for no
        // earlier frame. The plan then starts ahead of the wanted frame, so that further steps
        // back find their frames in the cache: 40 after 41 seeks to 40 - 8 = 32, while a new run,
        // costing 20 frames, starts at 20. The start never goes below 0.
        r.lastGiven = lastGiven;
        r.cached = cached;
        r.cacheCapacity = 100;
        r.frameRate = 25.0;
        r.canSeek = canSeek;
        r.mayJump = mayJump;
        return r;
    };
    // Reading on costs the distance from the run's position to the wanted frame; a jump costs its
    // fixed part plus the distance from the restart. For frame 60 with restart 54, that is 60 - 50
    // = 10 against 4 + 6 = 10, and a tie reads on. For frame 61 with restart 55, it is 11 against
    // 10, so it seeks. Without a seekable run the fixed part is 20, so frame 75 with restart 70
    // ties at 25 and reads on.
    const Case cases[] = {
        {"in the cache", read(40, 0, 60, true, true, true), {true, 50}, "cache"},
        {"the run's next frame", read(50, 50), {true, 50}, "read on"},
        {"in the run's group", read(120, 0), {true, 50}, "read on"},
        {"a key frame just before it", read(120, 110), {true, 50}, "seek to 120"},
        {"reading on costs as much as the seek", read(60, 54), {true, 50}, "read on"},
        {"one frame more than the seek", read(61, 55), {true, 50}, "seek to 61"},
        {"far, without a seekable run: a new run costs more",
         read(120, 110, -1, false),
         {true, 50},
         "new run from 120"},
        {"near, without a seekable run", read(75, 70, -1, false), {true, 50}, "read on"},
        {"passed by the run", read(45, 0), {true, 50}, "seek to 45"},
        {"the run's video ended", read(50, 0), {false, 50}, "seek to 50"},
        {"no run", read(50, 0, -1, false), {false, 0}, "new run from 50"},
        {"no jump may serve", read(200, 190, -1, true, false), {true, 50}, "none"},
        {"no jump may serve, in reach", read(55, 0, -1, true, false), {true, 50}, "read on"},
        {"a step back goes eight frames before it", read(40, 0, 41), {true, 50}, "seek to 32"},
        {"a step back of eight frames", read(33, 0, 41), {true, 50}, "seek to 25"},
        {"nine frames back is a jump", read(32, 0, 41), {true, 50}, "seek to 32"},
        {"a step back with a new run goes back as far as it costs",
         read(40, 0, 41, false),
         {false, 50},
         "new run from 20"},
        {"a step back near the start", read(3, 0, 4), {false, 0}, "seek to 0"},
    };
    for (const Case& c : cases) EXPECT_EQ(describe(planVideoRead(c.read, c.run, costs)), c.plan) << c.what;

    // A step back goes no further back than the cache can hold.
    VideoRead small = read(40, 0, 41);
    // Four frames hold 37 to 40, the wanted one included, so the start moves back by three only.
    small.cacheCapacity = 4;
    EXPECT_EQ(describe(planVideoRead(small, {true, 50}, costs)), "seek to 37");
    // With no room to keep earlier frames, decoding them would gain nothing, and the plan starts
    // at the wanted frame itself.
    small.cacheCapacity = 0;
    EXPECT_EQ(describe(planVideoRead(small, {true, 50}, costs)), "seek to 40");
}

TEST(ReadOnRule, TheFirstSoundAfterASeekComesOnlyFromARunThatStartsThere) {
    struct Case {
        const char* what;
        AudioRead read;
        RunStream run;
        std::string plan;
    };
    auto read = [](std::int64_t wanted, bool firstSinceSeek, bool untouched, bool canSeek = true, bool mayJump = true) {
        AudioRead r;
        r.wanted = wanted;
        r.firstSinceSeek = firstSinceSeek;
        r.runUntouched = untouched;
        r.sampleRate = 48000;
        r.canSeek = canSeek;
        r.mayJump = mayJump;
        return r;
    };
    // Unlike video, sound is planned without costs or key frames, and a jump starts exactly at the
    // wanted sample frame. The reach for reading on is ten seconds, 480000 sample frames at 48000:
    // from 96000 it includes 576000 but not 576001. Right after a seek that reach does not count,
    // so even a fresh run one second earlier is passed over.
    const Case cases[] = {
        {"after a seek, a fresh run that starts there", read(96000, true, true), {true, 96000}, "read on"},
        {"after a seek, a run that starts earlier", read(96000, true, true), {true, 48000}, "seek to 96000"},
        {"after a seek, a run already read", read(96000, true, false), {true, 96000}, "seek to 96000"},
        {"after a seek, without a seekable run", read(96000, true, false, false), {true, 96000}, "new run from 96000"},
        {"reading on", read(100000, false, false), {true, 96000}, "read on"},
        {"reading on ten seconds", read(576000, false, false), {true, 96000}, "read on"},
        {"beyond ten seconds", read(576001, false, false), {true, 96000}, "seek to 576001"},
        {"behind the run", read(48000, false, false), {true, 96000}, "seek to 48000"},
        {"the run's sound ended", read(96000, false, false), {false, 96000}, "seek to 96000"},
        {"no jump may serve", read(48000, false, false, true, false), {true, 96000}, "none"},
    };
    for (const Case& c : cases) EXPECT_EQ(describe(planAudioRead(c.read, c.run)), c.plan) << c.what;
}

// The clock function takes no arguments, so the time it returns has to live outside the test.
RunCosts::Clock::time_point fakeNow;
RunCosts::Clock::time_point fakeClock() { return fakeNow; }

TEST(RunCosts, MeasuresEachKindOfJumpBeyondItsDecodeAndEachFrameSmoothed) {
    using std::chrono::milliseconds;
    RunCosts costs(&fakeClock);
    EXPECT_EQ(costs.costs().newRunMs, 0);
    costs.newRunStarted();
    fakeNow += milliseconds(200);
    // The 200 ms count from newRunStarted, not from the time passed in, which is already the
    // present. The 30 frames decoded on the way cannot be taken off while the cost of a frame is
    // unknown.
    costs.frameCame(costs.now(), 30);  // the first frame, 200 ms after the start; no frame cost known yet
    EXPECT_DOUBLE_EQ(costs.costs().newRunMs, 200);
    EXPECT_EQ(costs.costs().frameMs, 0);
    for (int ms : {8, 16}) {
        // Taken before the clock moves, since a frame that is read on is timed from when it was
        // asked for.
        const auto asked = costs.now();
        fakeNow += milliseconds(ms);
        costs.frameCame(asked, 99);  // reading on: what its decode passed does not count
    }
    EXPECT_DOUBLE_EQ(costs.costs().frameMs, 10);  // 8, then a quarter of the way to 16
    costs.sought();
    fakeNow += milliseconds(90);
    costs.frameCame(costs.now(), 5);  // 90 ms, of which 5 frames of 10 ms decoding
    EXPECT_DOUBLE_EQ(costs.costs().seekMs, 40);
    costs.newRunStarted();
    fakeNow += milliseconds(100);
    costs.frameCame(costs.now(), 0);
    // The first measurement was taken whole; this one moves the figure a quarter of the way, to
    // 175.
    EXPECT_DOUBLE_EQ(costs.costs().newRunMs, 200 + 0.25 * (100 - 200));
}

TEST(KeyFrames, ADecodeBeginsAtTheLastKeyFrameOrAGuessWhereNothingWasDecoded) {
    // The 250 frames are the furthest a guess reaches back when no gap between key frames is
    // known: 400 - 250 = 150.
    KeyFrames keys(250);
    EXPECT_EQ(keys.restartFor(100), 0) << "nothing known: the start, as ten seconds reach back that far";
    EXPECT_EQ(keys.restartFor(400), 150) << "nothing known: up to ten seconds back";
    keys.add(0);
    keys.knownThrough(0, 60);
    EXPECT_EQ(keys.restartFor(60), 0) << "decoded through: no other key frame lies between";
    // Naming the key frame before it records a gap of 50, which replaces the 250 in later guesses,
    // as in 200 - 50 = 150.
    keys.add(50, 0);
    EXPECT_EQ(keys.restartFor(60), 50);
    EXPECT_EQ(keys.restartFor(49), 0);
    EXPECT_EQ(keys.restartFor(200), 150) << "beyond what was decoded: the longest gap seen back";
    EXPECT_EQ(keys.restartFor(90), 50) << "a guess never goes before a known key frame";
    // Were the distance from 50 to 400 taken as a gap, the guess for 500 would reach 350 frames
    // back instead of 50.
    keys.add(400);
    EXPECT_EQ(keys.restartFor(500), 450) << "a key frame known apart from its decode tells no gap";
    EXPECT_EQ(keys.restartFor(120), 70);
    // This stretch begins right after frame 60, where the first one ended. With no hole between
    // them, the guess of 70 for frame 120 gives way to the known key frame at 50.
    keys.knownThrough(61, 130);
    EXPECT_EQ(keys.restartFor(120), 50) << "the stretches joined: decoded through from 50";
}

TEST(FrameCache, KeepsTheLatestUsedFramesWithinItsBudget) {
    FrameCache cache(100);
    EXPECT_EQ(cache.capacity(), 0u);
    // Without a budget every read goes into the one spare buffer, and nothing is kept.
    std::uint8_t* spare = cache.spare();
    cache.keep(1);
    EXPECT_EQ(cache.find(1), nullptr);
    EXPECT_EQ(cache.spare(), spare);

    // A frame takes 100 bytes, so 350 bytes hold three whole frames and the remainder stays
    // unused.
    cache.setBudget(350);
    ASSERT_EQ(cache.capacity(), 3u);
    for (std::int64_t position : {10, 11, 12}) {
        // The frame is written into the spare buffer first; keep then files what is there under
        // its position.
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
    // Only the number of frames left is checked, not which one stayed.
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
    // Counting up from 1000 gives timestamps not yet in the set, so each call adds one and the
    // loop ends.
    for (std::int64_t t = 1000; restarts.timestamps().size() < FalseRestarts::kMostFalseRestarts; ++t)
        restarts.remember(t);
    restarts.remember(1);
    EXPECT_EQ(restarts.timestamps().size(), FalseRestarts::kMostFalseRestarts);
    // Had 1 been kept, it would sort between -5 and 300 and stand at this index.
    EXPECT_EQ(restarts.timestamps()[1], 300) << "beyond the limit nothing more is kept";
}

}  // namespace
}  // namespace reel
