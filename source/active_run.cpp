/*
 * Keeps one worker's picture and sound as two streams, each with its own next position and its own
 * end. A seek writes a request with a raised serial down the video pipe, for sound as well as
 * picture, and later reads discard what still arrives under older serials. Frames come through
 * RunFrames; sound is unpacked here from noted blocks, or read as plain bytes when the run cannot
 * be sought. An error on either stream marks the whole run failed, which also stops further seeks.
 */
#include "source/active_run.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/pipe_io.h"
#include "platform/trace.h"
#include "protocol/media_format.h"

namespace reel {

namespace {
constexpr auto kFrameBytes = static_cast<std::size_t>(kSampleFrameBytes);
}  // namespace

bool ActiveRun::start(std::optional<ActiveRun>& into, const contract::RunRequest& request, const FrameRing* ring,
                      const contract::FrameLayout& pipeFrame) {
    // The old run's pipes are closed before a new worker is given the same ring.
    into.reset();
    StreamingRun run;
    // Start positions are checked here because the constructor dereferences them.
    if (!request.start || !FFMPEGOpenPipes(request, run, ring)) return false;
    into.emplace(std::move(run), request, ring, pipeFrame);
    return true;
}

// frames_ takes its pipe from run_, as `run` is already moved from; this needs run_ declared
// before frames_.
ActiveRun::ActiveRun(StreamingRun run, const contract::RunRequest& request, const FrameRing* ring,
                     const contract::FrameLayout& pipeFrame)
    : run_(std::move(run)),
      frames_(run_.videoPipe.get(), ring, pipeFrame, request.seekable),
      seekable_(request.seekable),
      framePosition_(request.start->frame),
      samplePosition_(request.start->sample) {}

bool ActiveRun::settle(platform::Status status, bool& goesOn) {
    if (status == platform::Status::Ok) return true;
    goesOn = false;
    // A pipe at its end is that stream's end alone: the other may still have more to come.
    if (status != platform::Status::Closed) failed_ = true;
    return false;
}

bool ActiveRun::request(contract::RunStream stream, std::int64_t position, std::uint32_t serial) {
    std::uint8_t message[1 + sizeof(contract::StartRequest)];
    message[0] = contract::kNewStart;
    contract::StartRequest start;
    start.position = position;
    start.serial = serial;
    start.stream = stream;
    // Copied bytewise because the struct follows the one-byte tag, an offset that may not suit its
    // alignment.
    std::memcpy(message + 1, &start, sizeof start);
    if (platform::writeAll(run_.videoPipe.get(), message, sizeof message).status == platform::Status::Ok) return true;
    platform::trace("the worker took no new start");
    failed_ = true;
    return false;
}

bool ActiveRun::seekVideo(std::int64_t position) {
    if (!seekable() || !request(contract::RunStream::Video, position, ++videoSerial_)) return false;
    frames_.expectSegment(videoSerial_);
    framePosition_ = position;
    videoGoesOn_ = true;
    return true;
}

// A half-read block keeps its blockLeft_, since its bytes are still in the pipe ahead of the next
// note. Its blockSerial_ no longer matches audioSerial_, so readSound drops them.
bool ActiveRun::seekAudio(std::int64_t position) {
    if (!seekable() || !request(contract::RunStream::Audio, position, ++audioSerial_)) return false;
    samplePosition_ = position;
    audioGoesOn_ = audioUntouched_ = true;
    return true;
}

TakenFrame ActiveRun::nextFrame(FrameCache& cache, const RunLessons& lessons) {
    if (!videoGoesOn_) return {nullptr, platform::Status::Closed};
    const TakenFrame frame = frames_.next(framePosition_, cache, lessons);
    if (settle(frame.status, videoGoesOn_)) ++framePosition_;
    return frame;
}

platform::Status ActiveRun::readSound(std::uint8_t* buffer, std::size_t length, std::size_t& count) {
    count = 0;
    const platform::NativeHandle pipe = run_.audioPipe.get();
    if (!seekable_) return readFromRun(pipe, buffer, length, count);
    while (count < length) {
        std::size_t got = 0;
        if (blockLeft_ == 0) {
            contract::SoundNote note;
            const platform::Status status = readFromRun(pipe, reinterpret_cast<std::uint8_t*>(&note), sizeof note, got);
            if (status != platform::Status::Ok) return status;
            // An End or Refused note with an older serial is passed over, while an unknown kind
            // fails the read whatever its serial.
            const bool current = note.serial == audioSerial_;
            if (note.kind == contract::SoundKind::Samples) {
                blockLeft_ = note.bytes;
                blockSerial_ = note.serial;
                // A block of the segment asked for begins where the sound read so far ends.
                if (current && note.position != samplePosition_ + static_cast<std::int64_t>(count / kFrameBytes))
                    return platform::Status::Failed;
            } else if (note.kind == contract::SoundKind::End && current) {
                return platform::Status::Closed;
            } else if (note.kind == contract::SoundKind::Refused && current) {
                soundRefused_ = true;
                return platform::Status::Failed;
            } else if (note.kind != contract::SoundKind::End && note.kind != contract::SoundKind::Refused) {
                return platform::Status::Failed;
            }
            continue;
        }
        const bool current = blockSerial_ == audioSerial_;
        // Current sound is limited to the room left in `buffer`; older sound drains in larger
        // pieces. With a `length` of 4408, an old block of 100000 bytes goes as 65536 and then
        // 34464.
        const std::size_t wanted = static_cast<std::size_t>(
            std::min<std::uint64_t>(blockLeft_, current ? length - count : std::max<std::size_t>(length, 65536)));
        if (!current) dropped_.resize(std::max(dropped_.size(), wanted));
        const platform::Status status = readFromRun(pipe, current ? buffer + count : dropped_.data(), wanted, got);
        // Counted before the status is looked at, so bytes that came ahead of an end or error are
        // still reported.
        blockLeft_ -= got;
        if (current) count += got;
        if (status != platform::Status::Ok) return status;
    }
    return platform::Status::Ok;
}

platform::Status ActiveRun::readAudio(std::int64_t wanted, std::uint8_t* buffer, std::size_t length,
                                      std::size_t& count) {
    count = 0;
    if (!audioGoesOn_) return platform::Status::Closed;
    audioUntouched_ = false;
    // The sample frames before the wanted one are read into `buffer` and dropped.
    while (samplePosition_ < wanted) {
        // With 4-byte sample frames, a `length` of 4408 and 2000 to skip, the rounds take 1102 and
        // then 898. A `length` below one sample frame would make no progress;
        // FFMPEGSource::readAudio turns it away.
        const auto frames =
            std::min<std::int64_t>(static_cast<std::int64_t>(length / kFrameBytes), wanted - samplePosition_);
        std::size_t dropped = 0;
        const platform::Status status = readSound(buffer, static_cast<std::size_t>(frames) * kFrameBytes, dropped);
        samplePosition_ += static_cast<std::int64_t>(dropped / kFrameBytes);
        if (!settle(status, audioGoesOn_)) return status;
    }
    const platform::Status status = readSound(buffer, length, count);
    // A tail cut inside a sample frame is left out: 4410 bytes count as 4408.
    count -= count % kFrameBytes;
    samplePosition_ += static_cast<std::int64_t>(count / kFrameBytes);
    settle(status, audioGoesOn_);
    return status;
}

}  // namespace reel
