/*
 * Decodes media files with the ffmpeg tool and compares the result with delivered pictures and
 * sound. ReferenceVideo first asks ffprobe about the streams and, where needed, about each
 * picture's interlacing; it then hands out one BGRA frame per next() call, read by FrameReader
 * from a running ffmpeg. referencePcm and referenceVideo instead run the tool to its end and
 * return all its output. The comparison functions report the first difference with its position
 * and the values found. Sound is 16-bit little-endian stereo throughout, so sample frame n starts
 * at byte n * 4.
 */
#include "reference_decode.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string_view>

#include "platform/pipe_io.h"
#include "test_support.h"
#include "worker/field_frame.h"

namespace reeltest {

namespace {

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> all;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) all.push_back(line);
    }
    return all;
}

// What the reference decodes need to know of a file's first video and audio streams.
struct StreamSummary {
    bool hasVideo = false;
    bool hasAudio = false;
    bool progressive = false;  // the video stream says that its pictures are progressive
    int audioChannels = 0;
};

// Reads ffprobe's key=value lines in order, remembering which stream the current lines belong to.
// Keys of a second audio stream, or of a subtitle stream, are passed over because firstOfType is
// false until the next codec_type line that starts a first video or audio stream.
StreamSummary summaryOf(const std::string& file) {
    const RunResult probe = runProgram({REEL_FFPROBE, "-v", "error", "-show_entries",
                                        "stream=codec_type,channels,field_order", "-of", "default=nw=1", file});
    EXPECT_EQ(probe.exitCode, 0) << "ffprobe " << file;
    StreamSummary summary;
    // Each stream's codec_type comes before its other keys; the first stream of a type counts.
    std::string type;
    bool firstOfType = false;
    for (const std::string& line : lines(probe.output)) {
        if (line.rfind("codec_type=", 0) == 0) {
            type = line.substr(11);
            // For a type such as subtitle this refers to hasAudio, but firstOfType is then false
            // and nothing is written through it.
            bool& seen = type == "video" ? summary.hasVideo : summary.hasAudio;
            firstOfType = (type == "video" || type == "audio") && !seen;
            if (firstOfType) seen = true;
        } else if (firstOfType && type == "video" && line == "field_order=progressive") {
            summary.progressive = true;
        } else if (firstOfType && type == "audio" && line.rfind("channels=", 0) == 0) {
            // 9 is the length of "channels=", so "channels=2" gives 2.
            summary.audioChannels = std::atoi(line.c_str() + 9);
        }
    }
    return summary;
}

// Maps the file's other stream too, into an output that keeps nothing: the ffmpeg tool counts
// a transport stream's start from the streams it maps, and each stream from the file's start.
void mapTheOtherStream(bool present, const char* type, std::vector<std::string>& arguments) {
    if (!present) return;
    // The options of an ffmpeg output stand before its name, so these must follow the complete
    // main output to form a second one. The null format writes no data, so its "-" adds nothing to
    // the bytes on standard output.
    arguments.insert(arguments.end(), {"-map", std::string("0:") + type + ":0", "-c", "copy", "-f", "null", "-"});
}

}  // namespace

FrameReader::FrameReader(const std::vector<std::string>& arguments, std::size_t frameBytes) : frameBytes_(frameBytes) {
    // Frames of no bytes would be read for ever: the sizes came from a report that failed.
    if (frameBytes == 0) {
        // decoder_ stays empty, so next() returns false at its first call.
        ADD_FAILURE() << "frames of 0 bytes asked for";
        return;
    }
    platform::SpawnRequest request;
    request.arguments = arguments;
    request.captureStdout = true;
    decoder_ = platform::spawnProcess(request);
    EXPECT_TRUE(decoder_) << "ffmpeg did not start";
}

// Gives one whole frame and returns true, or returns false at the end of the output. The frame
// holds no usable picture after false. Since the end resets decoder_, further calls return false
// as well.
bool FrameReader::next(std::string& frame) {
    if (!decoder_) return false;
    frame.resize(frameBytes_);
    std::size_t got = 0;
    // A pipe may hand over fewer bytes than asked for, so the reads go on until the frame is full
    // or the output ends.
    while (got < frame.size()) {
        const platform::IoResult read =
            platform::readSome(decoder_->stdoutFd(), frame.data() + got, frame.size() - got);
        if (read.status != platform::Status::Ok) break;
        got += read.bytes;
    }
    if (got == frame.size()) return true;
    // An output that ends between two frames leaves got at 0; any other count is a picture cut
    // short.
    EXPECT_EQ(got, 0u) << "ffmpeg ended inside a frame";
    const std::optional<platform::ExitStatus> status = decoder_->waitForExit(-1);
    // A decode that broke off between two frames looks like a normal end in the byte count; only
    // the exit status tells them apart.
    EXPECT_TRUE(status && status->exited && status->code == 0) << "ffmpeg failed";
    decoder_.reset();
    return false;
}

ReferenceVideo::ReferenceVideo(const std::string& file, int width, int height, double frameRate, bool fieldRate,
                               const std::string& filters)
    : width_(width), height_(height), fieldRate_(fieldRate) {
    const StreamSummary summary = summaryOf(file);
    // decodeArguments uses width_ and height_, which the initialisers have set by now. ffmpeg
    // starts here and can already fill its pipe while the probes below run.
    decoder_.emplace(decodeArguments(file, frameRate, summary.hasAudio, filters), frameBytes());
    // Only the pictures' own flags say which are interlaced, and ffprobe has to decode them all
    // to tell: not needed where the stream says it is progressive.
    if (summary.progressive) return;
    const RunResult probe = runProgram({REEL_FFPROBE, "-v", "error", "-select_streams", "v:0", "-show_entries",
                                        "frame=interlaced_frame,top_field_first", "-of", "csv=p=0", file});
    EXPECT_EQ(probe.exitCode, 0) << "ffprobe " << file;
    // One line "interlaced,top_field_first" per picture; side data adds lines of its own.
    for (const std::string& line : lines(probe.output)) {
        // Keeps lines such as "1,1": a digit, a comma and at least one more character. Reading
        // line[2] below relies on the length check.
        if (line.size() < 3 || line[1] != ',' || !std::isdigit(static_cast<unsigned char>(line[0]))) continue;
        flags_.push_back({line[0] == '1', line[2] == '1'});
        anyInterlaced_ = anyInterlaced_ || line[0] == '1';
    }
    // The field rule needs each frame's own picture, which a fixed rate may repeat or leave out:
    // it is found among the pictures as decoded.
    if (anyInterlaced_ && frameRate > 0) {
        // A rate of 0 leaves out the fps filter, so this second decode gives each picture once. It
        // uses the same filters and size as the main decode, because the digests can only match if
        // the bytes are identical.
        FrameReader pictures(decodeArguments(file, 0.0, false, filters), frameBytes());
        for (std::string picture; pictures.next(picture);) {
            pictureOfDigest_.emplace(digest(picture), pictureOfDigest_.size());
        }
    }
}

// Builds the command line for raw BGRA frames on standard output, with the caller's filters first
// and the fps filter after them. A frameRate of 0 or less asks for the pictures as decoded.
std::vector<std::string> ReferenceVideo::decodeArguments(const std::string& file, double frameRate, bool hasAudio,
                                                         const std::string& filters) const {
    // Frame threads conceal a damaged picture while the next ones may already read it, so
    // that a damaged file decodes differently from run to run; slice threads give one answer.
    std::vector<std::string> arguments = {REEL_FFMPEG, "-nostdin", "-v",   "error", "-thread_type", "slice",
                                          "-i",        file,       "-map", "0:v:0", "-fps_mode",    "passthrough"};
    // The fps filter writes at each frame time from the file's start the picture showing then.
    std::string chain = filters;
    if (frameRate > 0) {
        // With the filter "hflip" and a rate of 25 the chain becomes
        // "hflip,fps=25.000000:round=near:start_time=0". std::to_string keeps six decimals, so
        // 30000/1001 is passed as 29.970030.
        chain += (chain.empty() ? "" : ",") + ("fps=" + std::to_string(frameRate) + ":round=near:start_time=0");
    }
    if (!chain.empty()) arguments.insert(arguments.end(), {"-vf", chain});
    const std::string size = std::to_string(width_) + "x" + std::to_string(height_);
    // Raw video has no headers or padding between frames, so FrameReader can cut the stream by
    // byte count alone.
    arguments.insert(arguments.end(), {"-sws_flags", "bicubic", "-s", size, "-pix_fmt", "bgra", "-f", "rawvideo", "-"});
    // Has to come after the "-" that ends the main output. Only a fixed rate depends on the
    // stream's start time, so the other stream is not needed without one.
    if (frameRate > 0) mapTheOtherStream(hasAudio, "a", arguments);
    return arguments;
}

// The digests are compared only with others made in the same run, which is all that std::hash
// promises.
std::size_t ReferenceVideo::digest(const std::string& bytes) { return std::hash<std::string_view>()(bytes); }

// Must be called after pictureIndex_ has been raised for the picture in picture_: the count is
// then one more than the index, so the first picture has index 0.
ReferenceVideo::PictureFlags ReferenceVideo::flagsOfPicture() const {
    if (!anyInterlaced_) return {};
    std::size_t index = pictureIndex_ - 1;
    // The map is filled only for a fixed rate. Without it ffmpeg writes the pictures once each and
    // in order, so the running count serves as the index.
    if (!pictureOfDigest_.empty()) {
        const auto found = pictureOfDigest_.find(digest(picture_));
        EXPECT_NE(found, pictureOfDigest_.end()) << "a frame that is no decoded picture";
        // An EXPECT reports but does not return, so the case is tested again before found is
        // dereferenced. The range check on index at the end is repeated for the same reason.
        if (found == pictureOfDigest_.end()) return {};
        index = found->second;
    }
    EXPECT_LT(index, flags_.size()) << "ffprobe gave fewer pictures than ffmpeg";
    return index < flags_.size() ? flags_[index] : PictureFlags{};
}

// Hands out the next frame, decoding a new picture only when the last one is used up. An
// interlaced picture gives two frames at field rate, so ten of them give twenty; otherwise each
// picture gives one. picture_ and its flags stay in place between the calls for the second pass.
bool ReferenceVideo::next(std::string& frame) {
    if (passesLeft_ == 0) {
        if (!decoder_->next(picture_)) return false;
        ++pictureIndex_;
        pictureFlags_ = flagsOfPicture();
        passesLeft_ = pictureFlags_.interlaced && fieldRate_ ? 2 : 1;
        pass_ = 0;
    }
    frame.resize(frameBytes());
    if (pictureFlags_.interlaced) {
        // The frame is rebuilt from one field of the picture. pass_ is 0 for the first frame of a
        // picture and 1 for the second, and keptFieldParity chooses the field from it and the
        // field order. The frame must already have its full size, because this writes into its
        // buffer.
        reeldeck::buildFrameFromField(reinterpret_cast<const uint8_t*>(picture_.data()), width_ * 4, width_ * 4,
                                      height_, reeldeck::keptFieldParity(pictureFlags_.topFieldFirst, pass_),
                                      reinterpret_cast<uint8_t*>(frame.data()), width_ * 4);
    } else {
        frame = picture_;
    }
    ++pass_;
    --passesLeft_;
    return true;
}

// Returns the first audio stream as stereo samples at the given rate, starting at the file's
// start. A failed decode is reported, and whatever output there was is still returned.
std::string referencePcm(const std::string& file, int sampleRate) {
    const StreamSummary summary = summaryOf(file);
    const bool mono = summary.audioChannels == 1;
    // Silence from the file's start to the stream's first sample.
    std::vector<std::string> arguments = {REEL_FFMPEG, "-nostdin", "-v",    "error", "-i",
                                          file,        "-map",     "0:a:0", "-af",   "aresample=first_pts=0"};
    // A mono stream is decoded with its single channel and doubled below; other layouts are
    // brought to two channels by ffmpeg.
    if (!mono) arguments.insert(arguments.end(), {"-ac", "2"});
    arguments.insert(arguments.end(), {"-ar", std::to_string(sampleRate), "-f", "s16le", "-acodec", "pcm_s16le", "-"});
    mapTheOtherStream(summary.hasVideo, "v", arguments);
    const RunResult decode = runProgram(arguments);
    EXPECT_EQ(decode.exitCode, 0) << "ffmpeg " << file;
    if (!mono) return decode.output;
    // FFmpeg would spread a mono source at -3 dB; the worker keeps its level on both channels.
    std::string stereo;
    stereo.reserve(decode.output.size() * 2);
    // Each two-byte sample is written twice, once per channel: samples A B become A A B B. An odd
    // byte at the end would be dropped.
    for (std::size_t i = 0; i + 1 < decode.output.size(); i += 2) {
        stereo.append(decode.output, i, 2);
        stereo.append(decode.output, i, 2);
    }
    return stereo;
}

testing::AssertionResult sameFrame(const std::string& expected, const std::string& actual, int width,
                                   int64_t frameIndex) {
    if (expected == actual) return testing::AssertionSuccess();
    if (expected.size() != actual.size()) {
        return testing::AssertionFailure()
               << "frame " << frameIndex << " has " << actual.size() << " bytes, expected " << expected.size();
    }
    // The size serves as "none found yet", as no valid index can equal it.
    std::size_t first = expected.size();
    std::size_t differing = 0;
    int largest = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // char may be signed, so the bytes are made unsigned first. Otherwise 0x80 against 0x7F
        // would count as 255 apart instead of 1.
        const int difference = std::abs(static_cast<uint8_t>(expected[i]) - static_cast<uint8_t>(actual[i]));
        if (difference == 0) continue;
        if (first == expected.size()) first = i;
        ++differing;
        if (difference > largest) largest = difference;
    }
    if (differing == 0) return testing::AssertionSuccess();
    // With a width of 4 a row has 16 bytes, so a first difference at byte 37 is told as row 2,
    // pixel 1, channel 1, which is green.
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    return testing::AssertionFailure() << "frame " << frameIndex << " differs first at row " << first / rowBytes
                                       << ", pixel " << first % rowBytes / 4 << ", channel " << first % 4
                                       << " (BGRA): " << int(static_cast<uint8_t>(actual[first])) << " instead of "
                                       << int(static_cast<uint8_t>(expected[first])) << "; " << differing
                                       << " bytes differ, by up to " << largest;
}

namespace {

// The cast to 16 bits brings back the sign: the bytes FE FF make 0xFFFE, which becomes -2.
int sample(const std::uint8_t* bytes) { return static_cast<std::int16_t>(bytes[0] | bytes[1] << 8); }

// Takes a byte offset, not a sample number; the caller makes sure that the byte after it exists
// too.
int sampleAt(const std::string& pcm, std::size_t byte) {
    return sample(reinterpret_cast<const std::uint8_t*>(pcm.data()) + byte);
}

// Mean absolute difference between `actual` and `expected` from sample frame `first` on.
double meanDifference(const std::string& expected, const std::string& actual, int64_t first) {
    double sum = 0.0;
    std::size_t count = 0;
    for (std::size_t i = 0; i + 1 < actual.size(); i += 2) {
        // The position is signed because alignedPcm passes first - 1, which is -1 at the file's
        // start. Samples that fall outside expected are skipped and not counted, so they do not
        // weigh on the mean.
        const int64_t byte = first * 4 + static_cast<int64_t>(i);
        if (byte < 0 || static_cast<std::size_t>(byte) + 1 >= expected.size()) continue;
        sum += std::abs(sampleAt(actual, i) - sampleAt(expected, static_cast<std::size_t>(byte)));
        ++count;
    }
    // Without any overlap the mean is 0, which avoids a division by zero.
    return count ? sum / static_cast<double>(count) : 0.0;
}

}  // namespace

// Checks that actual starts at the given sample frame without asking for equal samples. The length
// must match exactly; the position is then judged by comparing the mean difference there with
// those one sample frame to either side. firstSampleFrame must not be negative, as it is turned
// into an unsigned offset.
testing::AssertionResult alignedPcm(const std::string& expected, const std::string& actual, int64_t firstSampleFrame) {
    const std::size_t offset = static_cast<std::size_t>(firstSampleFrame) * 4;
    // A start past the end of expected asks for 0 bytes; the plain unsigned subtraction would wrap
    // to a huge number.
    const std::size_t expectedBytes = expected.size() > offset ? expected.size() - offset : 0;
    if (actual.size() != expectedBytes) {
        return testing::AssertionFailure() << "the stream from sample frame " << firstSampleFrame << " has "
                                           << static_cast<double>(actual.size()) / 4.0 << " sample frames, expected "
                                           << static_cast<double>(expectedBytes) / 4.0;
    }
    const double aligned = meanDifference(expected, actual, firstSampleFrame);
    const double early = meanDifference(expected, actual, firstSampleFrame - 1);
    const double late = meanDifference(expected, actual, firstSampleFrame + 1);
    // The difference in place may be at most a twentieth of the smaller neighbour: with 400 and
    // 500 beside it, up to 20 passes. Pure silence gives 0 on all three and passes too.
    if (actual.empty() || aligned * 20 <= std::min(early, late)) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "the stream from sample frame " << firstSampleFrame
                                       << " differs from FFmpeg's by " << aligned << " on average, by " << early
                                       << " one sample frame earlier and by " << late << " one later";
}

// Asks for equal samples from the given sample frame on. The part that both have is compared
// first, so a wrong sample is reported before a wrong length.
testing::AssertionResult samePcm(const std::string& expected, const std::string& actual, int64_t firstSampleFrame) {
    const std::size_t offset = static_cast<std::size_t>(firstSampleFrame) * 4;
    const std::size_t expectedBytes = expected.size() > offset ? expected.size() - offset : 0;
    const std::size_t common = std::min(expectedBytes, actual.size());
    // common stands for "no difference yet", since the loop never reaches it as an index.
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
        // first counts from the start of actual, so offset is added for expected alone. A first of
        // 10 is told as sample frame firstSampleFrame + 2, channel 1.
        const int want = sampleAt(expected, offset + first);
        const int got = sampleAt(actual, first);
        return testing::AssertionFailure()
               << "sample frame " << firstSampleFrame + static_cast<int64_t>(first / 4) << ", channel " << first / 2 % 2
               << ": " << got << " instead of " << want << "; " << differing << " of " << common / 2
               << " samples differ, by up to " << largest;
    }
    if (actual.size() != expectedBytes) {
        return testing::AssertionFailure() << "the stream from sample frame " << firstSampleFrame << " has "
                                           << static_cast<double>(actual.size()) / 4.0 << " sample frames, expected "
                                           << static_cast<double>(expectedBytes) / 4.0;
    }
    return testing::AssertionSuccess();
}

// Returns all pictures of the first video stream back to back, top row first, in the size that the
// filters leave them. The whole decode is held in memory, unlike with ReferenceVideo.
std::string referenceVideo(const std::string& file, const std::string& filters) {
    std::vector<std::string> arguments{REEL_FFMPEG, "-nostdin", "-v",    "error",     "-i",
                                       file,        "-map",     "0:v:0", "-fps_mode", "passthrough"};
    if (!filters.empty()) arguments.insert(arguments.end(), {"-vf", filters});
    arguments.insert(arguments.end(), {"-sws_flags", "bicubic", "-f", "rawvideo", "-pix_fmt", "bgra", "-"});
    const RunResult decode = runProgram(arguments);
    EXPECT_EQ(decode.exitCode, 0) << "ffmpeg " << file;
    return decode.output;
}

// Compares a delivered picture, whose rows run from the bottom up, with a reference that runs from
// the top down. The text is empty if they agree. Only the first width pixels of each reference row
// and its first height rows are looked at, so the reference may be larger than the delivered
// picture but not smaller.
std::string pictureDifference(const std::uint8_t* delivered, int width, int height, const std::uint8_t* reference,
                              int nativeWidth) {
    for (int row = 0; row < height; ++row) {
        const std::uint8_t* got = delivered + static_cast<std::size_t>(row * width) * 4;
        // For a height of 1080, delivered row 0 meets reference row 1079. The reference steps by
        // nativeWidth, its own row length, even where fewer pixels are compared.
        const std::uint8_t* want = reference + static_cast<std::size_t>((height - 1 - row) * nativeWidth) * 4;
        // Equal rows are passed over as a whole; the search byte by byte runs only in the first
        // row that differs.
        if (std::memcmp(got, want, static_cast<std::size_t>(width) * 4) == 0) continue;
        for (int byte = 0; byte < width * 4; ++byte) {
            if (got[byte] == want[byte]) continue;
            std::ostringstream where;
            where << "pixel (" << byte / 4 << ", " << height - 1 - row << ") counted from the top, byte " << byte % 4
                  << " (BGRA): delivered " << int(got[byte]) << ", FFmpeg " << int(want[byte]) << ", off by "
                  << int(got[byte]) - int(want[byte]);
            return where.str();
        }
    }
    return std::string();
}

// Compares a delivered chunk with the reference from the given sample frame on and describes the
// first sample that is off by more than tolerance. The text is empty if there is none.
std::string pcmDifference(const std::uint8_t* delivered, int size, const std::string& reference,
                          std::int64_t firstSampleFrame, int tolerance) {
    std::size_t offset = static_cast<std::size_t>(firstSampleFrame) * 4;
    // Has to come before the loop, which reads size bytes of the reference without looking at its
    // end. A chunk that ends exactly with the reference is accepted.
    if (offset + static_cast<std::size_t>(size) > reference.size())
        return "the chunk runs past FFmpeg's decode, which ends at sample frame " +
               std::to_string(reference.size() / 4);
    const auto* want = reinterpret_cast<const std::uint8_t*>(reference.data()) + offset;
    for (int i = 0; i + 1 < size; i += 2) {
        // The tolerance itself still passes: with 1, a sample of 101 against 100 is accepted and
        // 102 is reported.
        if (std::abs(sample(delivered + i) - sample(want + i)) <= tolerance) continue;
        std::ostringstream where;
        where << "sample frame " << firstSampleFrame + i / 4 << ", channel " << i / 2 % 2 << ": delivered "
              << sample(delivered + i) << ", FFmpeg " << sample(want + i) << ", off by "
              << sample(delivered + i) - sample(want + i);
        return where.str();
    }
    return std::string();
}

}  // namespace reeltest
