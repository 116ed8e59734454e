/*
 * Runs the tool in a child process and collects the data its output is checked against.
 * HostReference opens the same source through a host session, and its constructor must leave it
 * ready before frames or audio are read. Both kinds of read share that one session, so a seek or
 * read moves the position that a later call without a seek starts from. decodePng turns a written
 * image back into pixels, which colourDifference then compares with a frame from the session.
 */
#include "tool_run.h"

#include <gtest/gtest.h>

#include <sstream>

namespace reeltest {

// After `sh -c`, the word following the script becomes $0 and the rest become $@, so exec starts
// the tool with its spaces and quotes intact. Because exec replaces the shell, the exit status is
// the tool's own.
RunResult runTool(const std::vector<std::string>& arguments) {
    // The shell only joins standard error to standard output; the arguments pass untouched.
    std::vector<std::string> command = {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", programPath("reelhost")};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return runProgram(command);
}

// A final line end adds no empty line, but blank lines inside the text are kept: "a\n\nb\n" gives
// "a", "" and "b".
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

HostReference::HostReference(const std::string& path) {
    std::string error;
    session_ = reel::host::HostSession::start(reel::host::SessionOptions(), &error);
    EXPECT_TRUE(session_) << error;
    // EXPECT_TRUE records the failure and carries on, so this return is what prevents a call
    // through a null session. Each early return leaves ready_ false.
    if (!session_) return;
    if (!session_->openSource(path).ok()) {
        ADD_FAILURE() << "the host library cannot open " << path;
        return;
    }
    auto types = session_->getStreamTypes();
    for (int i = 0; i < types.count; ++i) {
        if (!session_->createStream(i).ok()) return;
        const std::int32_t type = types.types[static_cast<std::size_t>(i)];
        // The first stream of each kind wins; later ones still get a reader but are not read here.
        if (type == reel::StreamTypeVideo && videoIndex_ < 0) {
            videoIndex_ = i;
            video_ = session_->getVideoFormat(i).format;
        }
        if (type == reel::StreamTypeAudio && audioIndex_ < 0) {
            audioIndex_ = i;
            audio_ = session_->getAudioFormat(i).format;
        }
    }
    ready_ = true;
}

std::vector<HostFrame> HostReference::framesFrom(double seconds, int count) {
    std::vector<HostFrame> frames;
    if (seconds >= 0) {
        EXPECT_TRUE(session_->seek(seconds).ok());
    }
    for (int i = 0; i < count; ++i) {
        auto reply = session_->readVideo(videoIndex_);
        // The end of the stream or a failed read both stop here, so a caller may get fewer frames
        // than it asked for.
        if (!reply.delivered()) break;
        frames.push_back(
            {reply.time, std::string(reinterpret_cast<const char*>(reply.data), static_cast<std::size_t>(reply.size))});
    }
    return frames;
}

std::string HostReference::audioFrom(double seconds) {
    std::string pcm;
    if (seconds >= 0) {
        EXPECT_TRUE(session_->seek(seconds).ok());
    }
    for (;;) {
        auto reply = session_->readAudio(audioIndex_);
        if (!reply.delivered()) break;
        pcm.append(reinterpret_cast<const char*>(reply.data), static_cast<std::size_t>(reply.size));
    }
    return pcm;
}

namespace {

// Going through unsigned char stops bytes of 0x80 and above from sign-extending into the higher
// ones. The bytes 00 00 01 40 give 320; too short a string gives 0.
int bigEndian32(const std::string& bytes, std::size_t at) {
    if (bytes.size() < at + 4) return 0;
    auto b = [&](std::size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(bytes[at + i])); };
    return static_cast<int>(b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3));
}

}  // namespace

DecodedImage decodePng(const std::string& path) {
    DecodedImage image;
    std::string file = readFile(path);
    if (file.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 || file.compare(12, 4, "IHDR") != 0) return image;
    image.width = bigEndian32(file, 16);
    image.height = bigEndian32(file, 20);
    RunResult decoded =
        runProgram({REEL_FFMPEG, "-nostdin", "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "bgra", "-"});
    // When ffmpeg fails, the size from the header stays but the pixels are empty, which
    // colourDifference reports as a wrong byte count.
    if (decoded.exitCode == 0) image.bgra = decoded.output;
    return image;
}

std::string colourDifference(const DecodedImage& image, const std::string& frame, int width, int height) {
    if (image.width != width || image.height != height)
        return "size " + std::to_string(image.width) + "x" + std::to_string(image.height) + ", expected " +
               std::to_string(width) + "x" + std::to_string(height);
    const std::size_t bytes = static_cast<std::size_t>(width * height) * 4;
    if (image.bgra.size() != bytes || frame.size() != bytes)
        return "decoded " + std::to_string(image.bgra.size()) + " bytes, frame " + std::to_string(frame.size()) +
               ", expected " + std::to_string(bytes);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) {
                const auto got =
                    static_cast<unsigned char>(image.bgra[static_cast<std::size_t>((y * width + x) * 4 + c)]);
                // The frame's rows run the other way, so the row is mirrored: in a 5 x 3 picture,
                // pixel (1,0) is at byte 4 of the image and byte (2 x 5 + 1) x 4 = 44 of the
                // frame.
                const auto want =
                    static_cast<unsigned char>(frame[static_cast<std::size_t>(((height - 1 - y) * width + x) * 4 + c)]);
                if (got != want)
                    return "pixel (" + std::to_string(x) + "," + std::to_string(y) + ") channel " + "BGR"[c] + " is " +
                           std::to_string(got) + ", expected " + std::to_string(want);
            }
    return std::string();
}

}  // namespace reeltest
