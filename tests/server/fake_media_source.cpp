// A media source for tests of the command server. Its streams, frames, chunks and records
// are known, and every call it receives is appended as one line to "calls.log" in the
// folder of the path it was opened with, so a test sees which operation each command
// reached and with which arguments.
//
// The opened file describes the source, one "key values" line each:
//   duration 2.5          SourceInfo duration
//   streams 1 2           stream type codes by index (none: a source without streams)
//   frames 3              frames of each video reader
//   chunks 2              chunks of each audio reader
//   entries 2             entries of the entry list
//   end_in SourceOp5      the process ends inside that operation, as in a crash
//   out_of_memory_in Seek that operation finds no memory (throws std::bad_alloc)
//   pause_in Read 300     that operation takes 300 ms longer, as a slow decode would
// A missing file makes no source.
//
// Frame n of video reader i: kFakeWidth x kFakeHeight x 4 bytes, byte k = (k + 7n + 31i) & 255,
// stamped n / 25; its colour: bt2020 matrix, full range, bt709 primaries, smpte2084 transfer,
// 10 + i bits, "tone-mapped from PQ". The audio reader i delivers 800 sample frames (3200 bytes) per chunk;
// byte k of the chunk starting at sample frame p = (k + 3p + 17i) & 255, stamped p / 8000.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "server/media_source.h"

namespace {

constexpr int kFakeWidth = 8;
constexpr int kFakeHeight = 4;
constexpr double kFakeFrameRate = 25.0;
constexpr int kFakeSampleRate = 8000;
constexpr int kFakeChunkFrames = 800;

struct FakeConfig {
    double duration = 0.0;
    std::vector<std::int32_t> streams;
    int frames = 0;
    int chunks = 0;
    int entries = 0;
    std::string endIn;
    std::string outOfMemoryIn;
    std::string pauseIn;
    int pauseMs = 0;
};

bool readConfig(const std::string& path, FakeConfig& config) {
    std::ifstream in(path);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        if (key == "duration") words >> config.duration;
        if (key == "frames") words >> config.frames;
        if (key == "chunks") words >> config.chunks;
        if (key == "entries") words >> config.entries;
        if (key == "end_in") words >> config.endIn;
        if (key == "out_of_memory_in") words >> config.outOfMemoryIn;
        if (key == "pause_in") words >> config.pauseIn >> config.pauseMs;
        for (std::int32_t type; key == "streams" && words >> type;) config.streams.push_back(type);
    }
    return true;
}

// One object's voice in the call log; it also carries out the configured crash, failed
// allocation or pause.
class CallLog {
public:
    CallLog(std::string file, std::string who, const FakeConfig& config)
        : file_(std::move(file)),
          who_(std::move(who)),
          endIn_(config.endIn),
          outOfMemoryIn_(config.outOfMemoryIn),
          pauseIn_(config.pauseIn),
          pauseMs_(config.pauseMs) {}

    void write(const std::string& operation, const std::string& arguments = std::string()) const {
        {
            std::ofstream out(file_, std::ios::app);
            out << who_ << ' ' << operation << (arguments.empty() ? "" : " ") << arguments << '\n';
        }
        if (operation == endIn_) std::_Exit(3);
        if (operation == outOfMemoryIn_) throw std::bad_alloc();
        if (operation == pauseIn_) std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs_));
    }
    CallLog child(const std::string& name) const {
        CallLog log(*this);
        log.who_ += "." + name;
        return log;
    }

private:
    std::string file_;
    std::string who_;
    std::string endIn_;
    std::string outOfMemoryIn_;
    std::string pauseIn_;
    int pauseMs_;
};

// Delivery position shared by a source and its readers: where the last Seek put them.
struct Clock {
    int seeks = 0;
    double seekTime = 0.0;
};

// Time to position: multiply by the rate, add 0.5, truncate.
int positionOf(double seconds, double rate) { return static_cast<int>(seconds * rate + 0.5); }

class FakeVideo : public reel::VideoStream {
public:
    FakeVideo(const Clock& clock, int index, int frames, CallLog log)
        : clock_(clock), index_(index), frames_(frames), log_(std::move(log)) {}
    ~FakeVideo() override { log_.write("destroyed"); }

    reel::VideoFormat GetFormat() override {
        log_.write("GetFormat");
        reel::VideoFormat format;
        format.valid = true;
        format.width = kFakeWidth;
        format.height = kFakeHeight;
        format.bitsPerPixel = 32;
        format.frameDuration = 1.0 / kFakeFrameRate;
        format.frameRate = kFakeFrameRate;
        format.formatFlag = true;
        format.aspectX = 4;
        format.aspectY = 3;
        format.formatCode = 100 + index_;
        return format;
    }

    std::int32_t Read(reel::VideoFrame& frame) override {
        follow();
        log_.write("Read", std::to_string(next_));
        if (next_ >= frames_) return reel::ReadNothingMore;
        bytes_.resize(kFakeWidth * kFakeHeight * 4);
        for (std::size_t k = 0; k < bytes_.size(); ++k)
            bytes_[k] = std::uint8_t(k + static_cast<std::size_t>(7 * next_ + 31 * index_));
        frame.data = bytes_.data();
        frame.size = static_cast<std::int32_t>(bytes_.size());
        frame.time = next_ / kFakeFrameRate;
        ++next_;
        return reel::ReadDelivered;
    }

    void StreamOp3() override { log_.write("StreamOp3"); }

    bool IsAtEnd() override {
        follow();
        log_.write("IsAtEnd");
        return next_ >= frames_;
    }

    reel::VideoColour GetColour() override {
        log_.write("GetColour");
        reel::VideoColour colour;
        colour.bitDepth = 10 + index_;
        std::strcpy(colour.matrix, "bt2020nc");
        std::strcpy(colour.range, "full");
        std::strcpy(colour.primaries, "bt709");
        std::strcpy(colour.transfer, "smpte2084");
        std::strcpy(colour.conversion, "tone-mapped from PQ");
        return colour;
    }

private:
    void follow() {
        if (seen_ == clock_.seeks) return;
        seen_ = clock_.seeks;
        next_ = positionOf(clock_.seekTime, kFakeFrameRate);
    }

    const Clock& clock_;
    int index_;
    int frames_;
    CallLog log_;
    int next_ = 0;
    int seen_ = 0;
    std::vector<std::uint8_t> bytes_;
};

class FakeAudio : public reel::AudioStream {
public:
    FakeAudio(const Clock& clock, int index, int chunks, CallLog log)
        : clock_(clock), index_(index), end_(chunks * kFakeChunkFrames), log_(std::move(log)) {}
    ~FakeAudio() override { log_.write("destroyed"); }

    reel::AudioFormat GetFormat() override {
        log_.write("GetFormat");
        reel::AudioFormat format;
        format.valid = true;
        format.sampleRate = kFakeSampleRate;
        format.channels = 2;
        format.bitsPerSample = 16;
        return format;
    }

    std::int32_t Read(reel::AudioChunk& chunk) override {
        follow();
        log_.write("Read", std::to_string(position_));
        if (position_ >= end_) return reel::ReadNothingMore;
        bytes_.resize(kFakeChunkFrames * 4);
        for (std::size_t k = 0; k < bytes_.size(); ++k)
            bytes_[k] = std::uint8_t(k + static_cast<std::size_t>(3 * position_ + 17 * index_));
        chunk.data = bytes_.data();
        chunk.size = static_cast<std::int32_t>(bytes_.size());
        chunk.sampleFrames = kFakeChunkFrames;
        chunk.time = static_cast<double>(position_) / kFakeSampleRate;
        position_ += kFakeChunkFrames;
        return reel::ReadDelivered;
    }

    void StreamOp3() override { log_.write("StreamOp3"); }

    bool IsAtEnd() override {
        follow();
        log_.write("IsAtEnd");
        return position_ >= end_;
    }

private:
    void follow() {
        if (seen_ == clock_.seeks) return;
        seen_ = clock_.seeks;
        position_ = positionOf(clock_.seekTime, kFakeSampleRate);
    }

    const Clock& clock_;
    int index_;
    int end_;
    CallLog log_;
    int position_ = 0;
    int seen_ = 0;
    std::vector<std::uint8_t> bytes_;
};

class FakeSource : public reel::MediaSource {
public:
    FakeSource(FakeConfig config, CallLog log) : config_(std::move(config)), log_(std::move(log)) {}
    ~FakeSource() override { log_.write("destroyed"); }

    reel::SourceInfo GetInfo() override {
        log_.write("GetInfo");
        return reel::SourceInfo{true, config_.duration};
    }

    void GetStreamTypes(std::uint32_t word, std::int32_t types[reel::kMaxStreams], std::int32_t& count) override {
        log_.write("GetStreamTypes", std::to_string(word));
        count = static_cast<std::int32_t>(config_.streams.size());
        for (std::int32_t i = 0; i < count; ++i) types[i] = config_.streams[static_cast<std::size_t>(i)];
    }

    reel::MediaStream CreateStream(std::int32_t index) override {
        log_.write("CreateStream", std::to_string(index));
        reel::MediaStream made;
        if (index < 0 || index >= static_cast<std::int32_t>(config_.streams.size())) return made;
        std::string name = std::to_string(index);
        const std::int32_t type = config_.streams[static_cast<std::size_t>(index)];
        if (type == reel::StreamTypeVideo)
            made.video = new FakeVideo(clock_, index, config_.frames, log_.child("video" + name));
        if (type == reel::StreamTypeAudio)
            made.audio = new FakeAudio(clock_, index, config_.chunks, log_.child("audio" + name));
        return made;
    }

    void SourceOp4() override { log_.write("SourceOp4"); }
    void SourceOp5() override { log_.write("SourceOp5"); }

    void Seek(double seconds) override {
        char text[64];
        std::snprintf(text, sizeof text, "%.17g", seconds);
        log_.write("Seek", text);
        clock_.seeks++;
        clock_.seekTime = seconds;
    }

    void SourceOp7(std::uint32_t first, std::uint32_t second) override {
        log_.write("SourceOp7", std::to_string(first) + " " + std::to_string(second));
    }
    void SourceOp8(std::uint32_t word) override { log_.write("SourceOp8", std::to_string(word)); }

    void GetEntryList(reel::EntryList& list) override {
        log_.write("GetEntryList", std::to_string(list.count));
        list.count = config_.entries;
        for (int i = 0; i < config_.entries; ++i) {
            list.entries[i].value = 1000u + static_cast<std::uint32_t>(i);
            std::snprintf(list.entries[i].text, sizeof list.entries[i].text, "entry %d", i);
        }
    }

    void SourceOp10(std::uint32_t word) override { log_.write("SourceOp10", std::to_string(word)); }

private:
    FakeConfig config_;
    CallLog log_;
    Clock clock_;
};

int sourcesMade = 0;

}  // namespace

namespace reel {

MediaSource* CreateMediaSource(const char16_t* path, std::uint32_t openArgument) {
    std::string narrow;
    bool bytes = true;
    for (const char16_t* unit = path; *unit; ++unit) {
        bytes = bytes && *unit <= 0xFF;
        narrow += static_cast<char>(*unit);
    }
    std::string folder = narrow.substr(0, narrow.rfind('/') + 1);
    FakeConfig config;
    CallLog factoryLog(folder + "calls.log", "factory", FakeConfig());
    bool made = bytes && readConfig(narrow, config);
    factoryLog.write("CreateMediaSource", narrow + " " + std::to_string(openArgument) + (made ? "" : " none"));
    if (!made) return nullptr;
    CallLog log(folder + "calls.log", "source" + std::to_string(++sourcesMade), config);
    return new FakeSource(std::move(config), std::move(log));
}

}  // namespace reel
