/*
 * Runs the ffprobe and ffmpeg tools to get the pictures and sound a file should give, and compares
 * received bytes with them. Pictures are streamed: the constructor collects the field flags of
 * every picture and then starts the decoder, and each call of next() takes a frame from its pipe.
 * The running picture index ties a decoded picture to its flags, so both tools have to count
 * pictures alike. Sound is decoded whole into 16-bit stereo, four bytes to a sample frame. The
 * comparisons answer with an assertion result that tells where the first difference lies.
 */
#include "reference_decode.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <sstream>

#include "platform/pipe_io.h"
#include "test_support.h"
#include "worker/field_frame.h"

namespace streamtest {

namespace {

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> all;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) all.push_back(line);
    }
    return all;
}

}  // namespace

ReferenceVideo::ReferenceVideo(const std::string& file, int width, int height, double frameRate, bool fieldRate)
    : width_(width), height_(height), fieldRate_(fieldRate) {
    // The probe runs to its end before the decoder starts, because the first call of next()
    // already needs the flags.
    const reeltest::RunResult probe = reeltest::runProgram(
        {REEL_FFPROBE, "-v", "error", "-select_streams", "v:0", "-show_entries",
         "frame=interlaced_frame,top_field_first", "-of", "csv=p=0", file});
    EXPECT_EQ(probe.exitCode, 0) << "ffprobe " << file;
    // One line "interlaced,top_field_first" per picture; side data adds lines of its own.
    for (const std::string& line : lines(probe.output)) {
        // "1,1" is taken, while a line without a digit and a comma in front is passed over. An
        // entry for such a line would shift the flags of every later picture.
        if (line.size() < 3 || line[1] != ',' || !std::isdigit(static_cast<unsigned char>(line[0]))) continue;
        flags_.push_back({line[0] == '1', line[2] == '1'});
        anyInterlaced_ = anyInterlaced_ || line[0] == '1';
    }

    platform::SpawnRequest request;
    // Passthrough keeps ffmpeg from repeating or dropping pictures to even out the rate, so
    // without the fps filter the pictures match the probed lines one to one.
    request.arguments = {REEL_FFMPEG, "-nostdin", "-v", "error", "-i", file,
                         "-map", "0:v:0", "-fps_mode", "passthrough"};
    // The fps filter writes at each frame time the picture showing then.
    if (frameRate > 0) {
        // A rate of 29.97 becomes "fps=29.970000:round=near". With a rate of 0 the filter is left
        // out and each decoded picture comes once.
        request.arguments.insert(request.arguments.end(), {"-vf", "fps=" + std::to_string(frameRate) + ":round=near"});
    }
    // Raw BGRA has no headers and no row padding, so the reader can cut the stream by size alone:
    // 320 x 180 is 230400 bytes a frame.
    request.arguments.insert(request.arguments.end(),
                             {"-sws_flags", "bicubic", "-s", std::to_string(width) + "x" + std::to_string(height),
                              "-pix_fmt", "bgra", "-f", "rawvideo", "-"});
    request.captureStdout = true;
    decoder_ = platform::spawnProcess(request);
    EXPECT_TRUE(decoder_) << "ffmpeg " << file;
}

// Once the output has ended the decoder is released, so that later calls answer false at once.
bool ReferenceVideo::readPicture() {
    if (!decoder_) return false;
    picture_.resize(frameBytes());
    std::size_t got = 0;
    // A pipe may hand over less than a whole picture at a time, so reads are added up until the
    // picture is full or the pipe gives no more.
    while (got < picture_.size()) {
        const platform::IoResult read = platform::readSome(decoder_->stdoutFd(), picture_.data() + got,
                                                           picture_.size() - got);
        if (read.status != platform::IoStatus::Ok) break;
        got += read.bytes;
    }
    // Ending with 0 bytes is the normal end between two pictures; a partial picture fails the
    // test. The exit status is checked here because ffmpeg has finished writing only now.
    if (got < picture_.size()) {
        EXPECT_EQ(got, 0u) << "ffmpeg ended inside a frame";
        const std::optional<platform::ExitStatus> status = decoder_->waitForExit(-1);
        EXPECT_TRUE(status && status->exited && status->code == 0) << "ffmpeg failed";
        // The field rule needs each frame's own picture flags.
        if (anyInterlaced_) {
            // Were a picture repeated, the index would run ahead and later pictures would be split
            // by another picture's flags. Progressive files need no such match.
            EXPECT_EQ(pictureIndex_, flags_.size()) << "ffmpeg repeated or dropped interlaced pictures";
        }
        decoder_.reset();
        return false;
    }
    ++pictureIndex_;
    return true;
}

// A new picture is read only when the passes of the last one are used up: at field rate, 50
// interlaced pictures give 100 frames. At the end `frame` is left as it was.
bool ReferenceVideo::next(std::string& frame) {
    if (passesLeft_ == 0) {
        if (!readPicture()) return false;
        // The index was already raised by readPicture(), hence the - 1. A picture beyond the
        // probed lines gets default flags instead of a read outside the vector.
        const PictureFlags flags = pictureIndex_ <= flags_.size() ? flags_[pictureIndex_ - 1] : PictureFlags{};
        passesLeft_ = flags.interlaced && fieldRate_ ? 2 : 1;
        pass_ = 0;
    }
    const PictureFlags flags = pictureIndex_ <= flags_.size() ? flags_[pictureIndex_ - 1] : PictureFlags{};
    frame.resize(frameBytes());
    if (flags.interlaced) {
        // Source and target rows are both packed, four bytes a pixel. Without field rate pass_ is
        // 0 here, so an interlaced picture is still rebuilt from a single field.
        reeldeck::buildFrameFromField(reinterpret_cast<const uint8_t*>(picture_.data()), width_ * 4, width_ * 4,
                                      height_, reeldeck::keptFieldParity(flags.topFieldFirst, pass_),
                                      reinterpret_cast<uint8_t*>(frame.data()));
    } else {
        frame = picture_;
    }
    ++pass_;
    --passesLeft_;
    return true;
}

std::string referencePcm(const std::string& file, int sampleRate) {
    const reeltest::RunResult probe = reeltest::runProgram(
        {REEL_FFPROBE, "-v", "error", "-select_streams", "a:0", "-show_entries", "stream=channels", "-of",
         "csv=p=0", file});
    // Empty or unreadable output counts as 0 channels and takes the path that asks ffmpeg for two.
    const bool mono = std::atoi(probe.output.c_str()) == 1;
    std::vector<std::string> arguments = {REEL_FFMPEG, "-nostdin", "-v", "error", "-i", file, "-map", "0:a:0"};
    if (!mono) arguments.insert(arguments.end(), {"-ac", "2"});
    arguments.insert(arguments.end(), {"-ar", std::to_string(sampleRate), "-f", "s16le", "-acodec", "pcm_s16le", "-"});
    const reeltest::RunResult decode = reeltest::runProgram(arguments);
    EXPECT_EQ(decode.exitCode, 0) << "ffmpeg " << file;
    if (!mono) return decode.output;
    // FFmpeg would spread a mono source at -3 dB; the worker keeps its level on both channels.
    std::string stereo;
    stereo.reserve(decode.output.size() * 2);
    // Each two-byte sample is written twice, so samples A B become A A B B. An odd last byte is
    // dropped.
    for (std::size_t i = 0; i + 1 < decode.output.size(); i += 2) {
        stereo.append(decode.output, i, 2);
        stereo.append(decode.output, i, 2);
    }
    return stereo;
}

testing::AssertionResult sameFrame(const std::string& expected, const std::string& actual, int width,
                                   int64_t frameIndex) {
    if (expected == actual) return testing::AssertionSuccess();
    // Sizes are settled first, as the loop below indexes both strings by the expected size.
    if (expected.size() != actual.size()) {
        return testing::AssertionFailure() << "frame " << frameIndex << " has " << actual.size()
                                           << " bytes, expected " << expected.size();
    }
    std::size_t first = expected.size();
    std::size_t differing = 0;
    int largest = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const int difference = std::abs(static_cast<uint8_t>(expected[i]) - static_cast<uint8_t>(actual[i]));
        if (difference == 0) continue;
        if (first == expected.size()) first = i;
        ++differing;
        if (difference > largest) largest = difference;
    }
    if (differing == 0) return testing::AssertionSuccess();
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    // With a width of 320 a row has 1280 bytes, so byte 1290 is row 1, pixel 2, channel 2, which
    // is red.
    return testing::AssertionFailure()
           << "frame " << frameIndex << " differs first at row " << first / rowBytes << ", pixel "
           << first % rowBytes / 4 << ", channel " << first % 4 << " (BGRA): "
           << int(static_cast<uint8_t>(actual[first])) << " instead of "
           << int(static_cast<uint8_t>(expected[first])) << "; " << differing << " bytes differ, by up to "
           << largest;
}

namespace {

int sampleAt(const std::string& pcm, std::size_t byte) {
    // The bytes are little-endian and go through uint8_t, as a negative char would set all the
    // upper bits. FF FF gives 65535, which becomes -1. The caller makes sure that byte + 1 is
    // inside the string.
    return static_cast<int16_t>(static_cast<uint8_t>(pcm[byte]) | static_cast<uint8_t>(pcm[byte + 1]) << 8);
}

// Mean absolute difference between `actual` and `expected` from sample frame `first` on.
double meanDifference(const std::string& expected, const std::string& actual, int64_t first) {
    double sum = 0.0;
    std::size_t count = 0;
    for (std::size_t i = 0; i + 1 < actual.size(); i += 2) {
        const int64_t byte = first * 4 + static_cast<int64_t>(i);
        // Samples without a counterpart are not counted. With `first` at -1, the first two samples
        // fall at bytes -4 and -2 and are skipped.
        if (byte < 0 || static_cast<std::size_t>(byte) + 1 >= expected.size()) continue;
        sum += std::abs(sampleAt(actual, i) - sampleAt(expected, static_cast<std::size_t>(byte)));
        ++count;
    }
    return count ? sum / count : 0.0;
}

}  // namespace

// Checks position rather than exact values, for decoders that do not repeat their output byte for
// byte after a seek. The length must still match exactly.
testing::AssertionResult alignedPcm(const std::string& expected, const std::string& actual, int64_t firstSampleFrame) {
    const std::size_t offset = static_cast<std::size_t>(firstSampleFrame) * 4;
    // The test before the subtraction keeps a start past the end at 0 bytes; the unsigned
    // difference would wrap to a huge number.
    const std::size_t expectedBytes = expected.size() > offset ? expected.size() - offset : 0;
    if (actual.size() != expectedBytes) {
        return testing::AssertionFailure() << "the stream from sample frame " << firstSampleFrame << " has "
                                           << actual.size() / 4.0 << " sample frames, expected "
                                           << expectedBytes / 4.0;
    }
    const double aligned = meanDifference(expected, actual, firstSampleFrame);
    const double early = meanDifference(expected, actual, firstSampleFrame - 1);
    const double late = meanDifference(expected, actual, firstSampleFrame + 1);
    // The right position must fit at least twenty times better than either neighbour: a mean
    // difference of 5 passes only if both shifts give 100 or more.
    if (actual.empty() || aligned * 20 <= std::min(early, late)) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "the stream from sample frame " << firstSampleFrame
                                       << " differs from FFmpeg's by " << aligned << " on average, by " << early
                                       << " one sample frame earlier and by " << late << " one later";
}

testing::AssertionResult samePcm(const std::string& expected, const std::string& actual, int64_t firstSampleFrame) {
    const std::size_t offset = static_cast<std::size_t>(firstSampleFrame) * 4;
    const std::size_t expectedBytes = expected.size() > offset ? expected.size() - offset : 0;
    // Values are compared over the shared length before the lengths are, so a wrong sample is
    // reported even when the stream is also too short or too long.
    const std::size_t common = std::min(expectedBytes, actual.size());
    std::size_t first = common;
    std::size_t differing = 0;
    int largest = 0;
    for (std::size_t i = 0; i + 1 < common; i += 2) {
        const int want = sampleAt(expected, offset + i);
        const int got = sampleAt(actual, i);
        if (want == got) continue;
        if (first == common) first = i;
        ++differing;
        largest = std::max(largest, std::abs(got - want));
    }
    if (differing > 0) {
        const int want = sampleAt(expected, offset + first);
        const int got = sampleAt(actual, first);
        // From sample frame 100, a first difference at byte 6 is sample frame 101, channel 1.
        return testing::AssertionFailure()
               << "sample frame " << firstSampleFrame + static_cast<int64_t>(first / 4) << ", channel " << first / 2 % 2
               << ": " << got << " instead of " << want << "; " << differing << " of " << common / 2
               << " samples differ, by up to " << largest;
    }
    if (actual.size() != expectedBytes) {
        return testing::AssertionFailure() << "the stream from sample frame " << firstSampleFrame << " has "
                                           << actual.size() / 4.0 << " sample frames, expected "
                                           << expectedBytes / 4.0;
    }
    return testing::AssertionSuccess();
}

}  // namespace streamtest
