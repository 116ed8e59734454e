/*
 * Sizes one chunk buffer from the probed format, then refills it from the source on each read. The
 * source keeps the position, so the reader holds only its buffer, the sizes and a lasting end
 * mark.
 */
#include "source/ffmpeg_audio_stream.h"

#include <climits>
#include <memory>

#include "contract/worker_contract.h"
#include "protocol/media_format.h"
#include "source/ffmpeg_source.h"

namespace reel {

std::unique_ptr<FFMPEGAudioStream> FFMPEGAudioStream::Create(FFMPEGSource& source) {
    std::unique_ptr<FFMPEGAudioStream> reader(new FFMPEGAudioStream(source));
    if (!source.hasAudio()) return reader;
    const VideoProperties& p = source.properties();
    long long bytesPerSampleFrame = static_cast<long long>(p.audioBitsPerSample / 8) * p.audioChannelCount;
    long long chunkSampleFrames = sampleFramesPerChunk(p.audioSampleRate);
    // The product is formed in 64 bits so that it can be tested against INT_MAX before narrowing.
    // At 11025 Hz with 4-byte sample frames it is 1102 * 4 = 4408. A refused format leaves the
    // sizes 0, and atEnd_ keeps Read from dividing by them.
    if (bytesPerSampleFrame <= 0 || chunkSampleFrames <= 0 || bytesPerSampleFrame * chunkSampleFrames > INT_MAX) {
        reader->atEnd_ = true;
        return reader;
    }
    reader->bytesPerSampleFrame_ = static_cast<int>(bytesPerSampleFrame);
    reader->chunkSampleFrames_ = static_cast<int>(chunkSampleFrames);
    reader->chunkBuffer_ =
        std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(bytesPerSampleFrame * chunkSampleFrames));
    return reader;
}

AudioFormat FFMPEGAudioStream::GetFormat() {
    const VideoProperties& p = source_.properties();
    AudioFormat format;
    format.valid = true;
    format.sampleRate = p.audioSampleRate;
    format.channels = p.audioChannelCount;
    format.bitsPerSample = p.audioBitsPerSample;
    return format;
}

bool FFMPEGAudioStream::IsAtEnd() { return !source_.hasAudio() || atEnd_; }

std::int32_t FFMPEGAudioStream::Read(AudioChunk& chunk) {
    if (IsAtEnd()) return ReadNothingMore;
    int count = 0;
    std::int64_t position = 0;
    if (!source_.readAudio(chunkBuffer_.get(), chunkSampleFrames_ * bytesPerSampleFrame_, count, position))
        atEnd_ = true;  // the stream's end: what came before it is its last chunk
    int sampleFrames = count / bytesPerSampleFrame_;
    // A short last read still delivers its chunk although atEnd_ is already set; the next call
    // then returns early.
    if (sampleFrames == 0) return ReadNothingMore;
    // The chunk borrows the reader's buffer, which the next Read overwrites.
    chunk.data = chunkBuffer_.get();
    chunk.size = sampleFrames * bytesPerSampleFrame_;
    chunk.sampleFrames = sampleFrames;
    chunk.time = contract::secondsAt(source_.properties().audioSampleRate, position);
    return ReadDelivered;
}

}  // namespace reel
