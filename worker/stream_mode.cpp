#include "worker/stream_mode.h"

#include <future>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "platform/trace.h"
#include "worker/audio_thread.h"
#include "worker/output.h"
#include "worker/run_control.h"
#include "worker/video_thread.h"

namespace reeldeck {

namespace {

std::string resampleContextLine(const AVCodecContext& decoder) {
    return "ERROR: null resample context: " + std::to_string(decoder.ch_layout.nb_channels) + " " +
           std::to_string(decoder.sample_rate) + " " + std::to_string(decoder.sample_fmt);
}

// Starts `body` on a thread of its own; false when no thread can be had.
template <typename Body>
bool startThread(std::thread& thread, Body body) {
    try {
        thread = std::thread(std::move(body));
        return true;
    } catch (const std::system_error& error) {
        platform::trace("cannot start a thread: %s", error.what());
        return false;
    }
}

}  // namespace

StepResult runStreamMode(WorkerState& state, PipeOutput videoPipe, PipeOutput audioPipe,
                         std::optional<platform::SharedMemory> ring) {
    // A packet cut short by damage is dropped rather than decoded into a damaged picture.
    state.videoFormatContext->flags |= AVFMT_FLAG_DISCARD_CORRUPT;
    state.audioFormatContext->flags |= AVFMT_FLAG_DISCARD_CORRUPT;

    // What reelport sends back on the video pipe (the ring's slots, new starts) is read by a
    // thread of its own, which lives as long as the process: its read ends only when reelport
    // closes the pipe, and it holds the control it fills.
    std::shared_ptr<RunControl> control;
    if ((ring || state.seekable) && videoPipe.descriptor() != platform::FdTraits::invalid()) {
        control = std::make_shared<RunControl>(videoPipe.descriptor());
        std::thread reader;
        if (!startThread(reader, [control] { control->serve(); }))
            return StepResult::failure("ERROR: Can't start a decode thread");
        reader.detach();
    }

    std::optional<VideoOutput> video;
    if (state.videoDecoder) {
        const AVCodecContext& decoder = *state.videoCodecContext;
        std::optional<BgraFrames> frames = BgraFrames::create(decoder.width, decoder.height, decoder.pix_fmt,
                                                              state.turns, state.outputWidth, state.outputHeight);
        if (!frames) return StepResult::failure("ERROR: Can't set up the video scaler");
        std::optional<RingSlots> slots;
        if (ring) {
            slots = RingSlots::create(std::move(*ring), state.ring, state.outputWidth, state.outputHeight);
            if (!slots) return StepResult::failure("ERROR: The frame ring does not hold the frames");
        }
        video.emplace(std::move(*frames), std::move(videoPipe), std::move(slots), control.get(), state.seekable);
    }
    std::optional<AudioOutput> audio;
    if (state.audioDecoder) {
        std::optional<AudioConverter> converter =
            AudioConverter::create(*state.audioCodecContext, state.outputSampleRate);
        if (!converter) return StepResult::failure(resampleContextLine(*state.audioCodecContext));
        audio.emplace(AudioOutput{std::move(*converter), std::move(audioPipe), state.seekable ? control.get() : nullptr,
                                  state.audioInput ? &*state.audioInput : nullptr});
    }

    // The threads wait until both have started, so that a thread that cannot start fails the
    // run before anything is written.
    std::promise<bool> startSignal;
    std::shared_future<bool> go = startSignal.get_future().share();
    std::thread videoThread;
    std::thread audioThread;
    bool started = true;
    if (video) {
        platform::trace("Spawning VIDEO thread");
        started = startThread(videoThread, [&state, &video, go] {
            if (go.get()) VideoThread(state, *video);
        });
    }
    if (audio && started) {
        platform::trace("Spawning AUDIO thread");
        started = startThread(audioThread, [&state, &audio, go] {
            if (go.get()) AudioThread(state, *audio);
        });
    }
    startSignal.set_value(started);
    if (videoThread.joinable()) {
        platform::trace("waiting for video thread");
        videoThread.join();
    }
    if (audioThread.joinable()) {
        platform::trace("waiting for audio thread");
        audioThread.join();
    }
    if (!started) return StepResult::failure("ERROR: Can't start a decode thread");

    platform::trace("Video: frames=%lld", static_cast<long long>(video ? video->framesWritten() : 0));
    platform::trace("Audio: bytes=%lld", static_cast<long long>(audio ? audio->pipe.bytesWritten() : 0));
    return StepResult::success();
}

}  // namespace reeldeck
