#pragma once
// The decoded frames of one stream of a demuxer, in the decoder's output order. Packets of
// other streams are dropped; a packet the decoder rejects is dropped and decoding goes on;
// at the end of the input (or the first read that fails) the decoder is drained, so frames
// it still holds come out too.
//
// A StreamDecoder borrows the demuxer and the open decoder, which must outlive it, and is
// used by one thread, which must be the only user of that demuxer and decoder.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "worker/ffmpeg_handles.h"

namespace reeldeck {

class StreamDecoder {
public:
    StreamDecoder(AVFormatContext& demuxer, int streamIndex, AVCodecContext& decoder);

    // False when the packet record cannot be allocated; nothing else works then.
    bool valid() const { return static_cast<bool>(packet_); }

    // Fills `frame` with the next decoded frame (what it held before is released). False at
    // the end: the input is over and the decoder has given every frame it held.
    bool next(AVFrame& frame);
    // Whether the decoder refused a packet or failed a frame since the last seek.
    bool failedSinceSeek() const { return failed_; }
    // The time of the first packet of the stream read since the last seek (its presentation
    // time, else its decoding time): where the demuxer landed. AV_NOPTS_VALUE when none.
    int64_t landedTimestamp() const { return landed_; }

    // Moves the demuxer to the last key frame of the stream at or before `timestamp` (in the
    // stream's time base) and makes the decoder forget everything it holds. False when the
    // demuxer cannot seek there; the position is then unspecified.
    bool seekBackward(int64_t timestamp);

    // Lets the decoder skip pictures that no other picture refers to while they cannot show at
    // or after `timestamp` (the stream's time base): those that come before a picture already
    // seen that begins before it. Such a picture is shown before that one, so never from
    // `timestamp` on; and nothing else depends on it. Until the next seek.
    void skipUnshownBefore(int64_t timestamp);

private:
    // Gives the decoder its next packet, or the end of the input.
    void feed();
    // Whether `packet` may be skipped by skipUnshownBefore's rule; notes its time.
    bool unshown(const AVPacket& packet);

    AVFormatContext& demuxer_;
    int streamIndex_;
    AVCodecContext& decoder_;
    PacketPtr packet_;
    bool packetPending_ = false;  // packet_ holds a packet the decoder could not take yet
    bool inputEnded_ = false;
    bool failed_ = false;
    int64_t landed_ = AV_NOPTS_VALUE;
    bool landedRead_ = false;              // the first packet since the seek has been read
    int64_t skipBefore_ = AV_NOPTS_VALUE;  // see skipUnshownBefore
    int64_t latestPts_ = AV_NOPTS_VALUE;   // the latest presentation time of a packet fed so far
};

}  // namespace reeldeck
