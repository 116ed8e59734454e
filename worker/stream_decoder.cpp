#include "worker/stream_decoder.h"

namespace reeldeck {

StreamDecoder::StreamDecoder(AVFormatContext& demuxer, int streamIndex, AVCodecContext& decoder)
    : demuxer_(demuxer), streamIndex_(streamIndex), decoder_(decoder), packet_(av_packet_alloc()) {}

bool StreamDecoder::next(AVFrame& frame) {
    for (;;) {
        const int received = avcodec_receive_frame(&decoder_, &frame);
        if (received == 0) return true;
        if (received == AVERROR_EOF) return false;
        // EAGAIN asks for input. Any other error belongs to one frame that did not decode;
        // the decoder goes on with the next, as it does when draining.
        if (received != AVERROR(EAGAIN)) failed_ = true;
        if (received == AVERROR(EAGAIN) && inputEnded_) return false;
        if (received == AVERROR(EAGAIN) || !inputEnded_) feed();
    }
}

void StreamDecoder::feed() {
    if (!packetPending_) {
        for (;;) {
            const int read = av_read_frame(&demuxer_, packet_.get());
            if (read < 0) {
                // A read error ends the input as the end of the file does: what was read
                // whole is still decoded and delivered.
                inputEnded_ = true;
                avcodec_send_packet(&decoder_, nullptr);
                return;
            }
            if (packet_->stream_index == streamIndex_) break;
            av_packet_unref(packet_.get());
        }
        if (!landedRead_) {
            landedRead_ = true;
            landed_ = packet_->pts != AV_NOPTS_VALUE ? packet_->pts : packet_->dts;
        }
    }
    decoder_.skip_frame = unshown(*packet_) ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
    const int sent = avcodec_send_packet(&decoder_, packet_.get());
    packetPending_ = sent == AVERROR(EAGAIN);
    if (sent < 0 && !packetPending_) failed_ = true;
    if (!packetPending_) av_packet_unref(packet_.get());
}

bool StreamDecoder::unshown(const AVPacket& packet) {
    if (skipBefore_ == AV_NOPTS_VALUE || packet.pts == AV_NOPTS_VALUE) return false;
    const bool beforeALaterOne = latestPts_ != AV_NOPTS_VALUE && packet.pts < latestPts_ && latestPts_ <= skipBefore_;
    if (latestPts_ == AV_NOPTS_VALUE || packet.pts > latestPts_) latestPts_ = packet.pts;
    return beforeALaterOne;
}

void StreamDecoder::skipUnshownBefore(int64_t timestamp) { skipBefore_ = timestamp; }

bool StreamDecoder::seekBackward(int64_t timestamp) {
    av_packet_unref(packet_.get());
    packetPending_ = false;
    inputEnded_ = false;
    failed_ = false;
    landed_ = AV_NOPTS_VALUE;
    landedRead_ = false;
    skipBefore_ = AV_NOPTS_VALUE;
    latestPts_ = AV_NOPTS_VALUE;
    const int sought = av_seek_frame(&demuxer_, streamIndex_, timestamp, AVSEEK_FLAG_BACKWARD);
    avcodec_flush_buffers(&decoder_);
    return sought >= 0;
}

}  // namespace reeldeck
