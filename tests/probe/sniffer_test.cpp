/*
 * Runs the DV widescreen sniffer and the QuickTime track size reader on crafted files, each
 * written to a temporary folder because both functions take a path. The tables cover well-formed
 * files, files cut short and size fields that lead nowhere. DVIsWidescreen answers 1, 0 or -1 for
 * unknown, and MOVGetTrackSize returns whether it found a size and hands width and height back
 * through its arguments.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "crafted_files.h"
#include "probe/container_sniffers.h"
#include "test_support.h"

namespace {

using namespace probetest;

struct DvCase {
    const char* name;
    std::string bytes;
    int expected;
};

// Only display mode 2 counts as widescreen; letterbox mode 1 gives 0, and a missing pack gives -1
// and not 0. The filler counts mark the reach of the chunk walk: with 7 fillers "movi" is the
// eighth chunk and is found, with 8 it is the ninth and is not.
TEST(DVIsWidescreen, ReadsTheFlagOfRawDvAndOfDvInAvi) {
    const DvCase cases[] = {
        {"raw, widescreen", dvFrame(2), 1},
        {"raw, not widescreen", dvFrame(0), 0},
        {"raw, letterbox mode 1", dvFrame(1), 0},
        {"raw, no source control pack", dvFrame(-1), -1},
        {"avi, movi as first chunk, widescreen", aviFile(0, dvFrame(2)), 1},
        {"avi, movi as fourth chunk, widescreen", aviFile(3, dvFrame(2)), 1},
        {"avi, movi as fourth chunk, not widescreen", aviFile(3, dvFrame(0)), 0},
        {"avi, movi as eighth chunk", aviFile(7, dvFrame(2)), 1},
        {"avi, movi as ninth chunk", aviFile(8, dvFrame(2)), -1},
        {"avi without DV in its movi list", aviFile(1, std::string(600, 'x')), -1},
        {"neither AVI nor DV", std::string("\x00\x00\x01\xba", 4) + std::string(2000, '\x44'), -1},
        {"empty", "", -1},
    };
    reeltest::TempDir dir;
    for (const auto& c : cases) {
        // Every case writes to the same path, so each file replaces the one before.
        std::string path = dir.file("clip");
        reeltest::writeFile(path, c.bytes);
        EXPECT_EQ(reel::DVIsWidescreen(path.c_str()), c.expected) << c.name;
    }
    EXPECT_EQ(reel::DVIsWidescreen(dir.file("missing").c_str()), -1);
}

// Each cut falls inside a different read, and the message on stderr tells which one failed. From
// byte 12 a chunk has 4 bytes of ID, 4 of size and 4 of list type: 18 bytes end halfway through
// the size, and 21 end one byte into the list type. The first filler takes 8 + 4 + 40 = 52 bytes,
// so a cut at 64 ends just where the second chunk would start.
TEST(DVIsWidescreen, NamesWhereAFileCutShortEnds) {
    const std::string avi = aviFile(3, dvFrame(2));
    const std::string riffHeaderOnly = avi.substr(0, 12);  // the chunk walk starts at 12
    const struct {
        std::string bytes;
        const char* message;
    } cases[] = {
        {"RIF", "DVIsWidescreen: Can't read first header\n"},
        {riffHeaderOnly, "DVIsWidescreen: Can't read 'LIST'\n"},
        {avi.substr(0, 12 + 4 + 2), "DVIsWidescreen: Can't read offset\n"},
        {avi.substr(0, 12 + 8 + 1), "DVIsWidescreen: Can't read FourCC\n"},
        // Cut after the first chunk's list type, before the second chunk starts.
        {avi.substr(0, 12 + 8 + 4 + 40), "DVIsWidescreen: Can't read 'LIST'\n"},
    };
    reeltest::TempDir dir;
    for (const auto& c : cases) {
        std::string path = dir.file("cut.avi");
        reeltest::writeFile(path, c.bytes);
        // Capturing begins right before the call, so the text compared is that of this one file.
        testing::internal::CaptureStderr();
        int answer = reel::DVIsWidescreen(path.c_str());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message) << c.bytes.size() << " bytes";
        EXPECT_EQ(answer, -1) << c.bytes.size() << " bytes";
    }
}

struct TrackSize {
    int found;
    std::int32_t width;
    std::int32_t height;
};

// The fields start at -1, which is neither of the expected answers, so a result that was never set
// cannot pass for a real one.
TrackSize trackSizeOf(const std::string& path) {
    TrackSize size{-1, -1, -1};
    size.found = reel::MOVGetTrackSize(path.c_str(), size.width, size.height);
    return size;
}

// A track of size 0x0 is passed over, and the first one with a size wins. A version 1 track header
// ends the search, even with a usable track behind it. In the 64-bit case the atom's size field
// holds 1 and the real size follows the type; it counts the 16 header bytes, hence 16 + 300.
TEST(MOVGetTrackSize, FindsTheFirstTrackWithASize) {
    const struct {
        const char* name;
        std::string bytes;
        TrackSize expected;
    } cases[] = {
        {"one video track", movFile({trackHeader(0, 320, 240)}), {1, 320, 240}},
        {"audio track before the video track",
         movFile({trackHeader(0, 0, 0), trackHeader(0, 320, 240)}),
         {1, 320, 240}},
        {"first of two video tracks", movFile({trackHeader(0, 640, 480), trackHeader(0, 320, 240)}), {1, 640, 480}},
        {"track header of version 1 only", movFile({trackHeader(1, 320, 240)}), {0, 0, 0}},
        {"version 1 ends the walk before a later track",
         movFile({trackHeader(1, 320, 240), trackHeader(0, 160, 120)}),
         {0, 0, 0}},
        {"media data atom before the movie atom",
         atom("ftyp", "qt  ") + atom("mdat", std::string(5000, 'd')) + movFile({trackHeader(0, 176, 144)}),
         {1, 176, 144}},
        {"64-bit size on the media data atom",
         bigEndian32(1) + "mdat" + bigEndian64(16 + 300) + std::string(300, 'd') + movFile({trackHeader(0, 176, 144)}),
         {1, 176, 144}},
        {"no tracks", movFile({}), {0, 0, 0}},
        {"empty", "", {0, 0, 0}},
    };
    reeltest::TempDir dir;
    for (const auto& c : cases) {
        std::string path = dir.file("clip.mov");
        reeltest::writeFile(path, c.bytes);
        TrackSize got = trackSizeOf(path);
        EXPECT_EQ(got.found, c.expected.found) << c.name;
        // Width and height mean something only when a track was found, so they are left unchecked
        // otherwise.
        if (c.expected.found) {
            EXPECT_EQ(got.width, c.expected.width) << c.name;
            EXPECT_EQ(got.height, c.expected.height) << c.name;
        }
    }
    EXPECT_EQ(trackSizeOf(dir.file("missing.mov")).found, 0);
}

// An atom's size counts its own header, so less than 8, or less than 16 in the 64-bit form, would
// leave the walk inside the header, and 0 would leave it on the spot. Sizes beyond the end of the
// file lead to no further atom. The walk has to finish with no track found in each case.
TEST(MOVGetTrackSize, EndsOnAtomSizesThatCannotBeWalked) {
    const std::string movie = movFile({trackHeader(0, 320, 240)});
    // The first atom's header, a little of its body, then a movie that a walk past it would find.
    auto startingWith = [&movie](const std::string& header) { return header + std::string(16, 'f') + movie; };
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"size 0", startingWith(bigEndian32(0) + "free")},
        {"size 7", startingWith(bigEndian32(7) + "free")},
        {"size 1 with a 64-bit size of 0", startingWith(bigEndian32(1) + "free" + bigEndian64(0))},
        {"size 1 with a 64-bit size inside its own header", startingWith(bigEndian32(1) + "free" + bigEndian64(15))},
        {"size 1 with a 64-bit size beyond any file", startingWith(bigEndian32(1) + "free" + bigEndian64(~0ull))},
        {"size past the end of the file", startingWith(bigEndian32(1u << 31) + "free")},
    };
    reeltest::TempDir dir;
    for (const auto& c : cases) {
        std::string path = dir.file("bad.mov");
        reeltest::writeFile(path, c.bytes);
        EXPECT_EQ(trackSizeOf(path).found, 0) << c.name;
    }
}

// The size is 5 GiB + 16 = 5368709136. Cut to 32 bits it would be 1073741840, and the walk would
// land in the middle of the media data and miss the movie.
TEST(MOVGetTrackSize, PassesOverAMediaDataAtomBeyondFourGigabytes) {
    // A sparse file: the media data atom announces its 64-bit size, the movie atom follows.
    const std::uint64_t mdatSize = (5ull << 30) + 16;
    reeltest::TempDir dir;
    std::string path = dir.file("large.mov");
    {
        // The stream lives in its own block so that it is flushed and closed before the file is
        // read.
        std::ofstream out(path, std::ios::binary);
        std::string header = atom("ftyp", "qt  ") + bigEndian32(1) + "mdat" + bigEndian64(mdatSize);
        out << header;
        // Seeks past the 12-byte "ftyp" atom and the whole media data atom, to byte 5368709148.
        // Only the headers and the movie are written; the gap between them reads as zeros and need
        // not take up disk space.
        out.seekp(static_cast<std::streamoff>(atom("ftyp", "qt  ").size() + mdatSize));
        out << movFile({trackHeader(0, 352, 288)});
        ASSERT_TRUE(out.good());
    }
    TrackSize got = trackSizeOf(path);
    EXPECT_EQ(got.found, 1);
    EXPECT_EQ(got.width, 352);
    EXPECT_EQ(got.height, 288);
}

}  // namespace
