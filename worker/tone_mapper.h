#pragma once
// Tone-maps HDR pictures (PQ or HLG transfer) to BT.709 SDR through FFmpeg's filters, with the
// one chain the import documents, so that `ffmpeg -vf "<chain>,scale=..."` reproduces every
// picture. Owned and used by one thread at a time.

#include <cstdint>  // FFmpeg's headers need its constant macros in C++

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include "worker/ffmpeg_handles.h"

namespace reeldeck {

class ToneMapper {
public:
    // `picture` through the chain: linear light at a nominal peak of 100 nits, float RGB,
    // BT.709 primaries, Hable's curve without desaturation, then BT.709 transfer and matrix in
    // limited range; a yuv420p picture of the same size (yuv444p where the chroma subsampling
    // does not divide the picture's sides, as zscale wants). Null when the chain cannot be
    // built or run. Valid until the next call; the chain is built again only when the size,
    // pixel format or sample aspect of the pictures changes.
    const AVFrame* map(const AVFrame& picture);

private:
    bool prepare(const AVFrame& picture);

    FilterGraphPtr graph_;
    AVFilterContext* source_ = nullptr;  // owned by graph_
    AVFilterContext* sink_ = nullptr;    // owned by graph_
    int width_ = 0;
    int height_ = 0;
    AVPixelFormat format_ = AV_PIX_FMT_NONE;
    AVRational sampleAspect_{0, 1};
    FramePtr input_;   // the reference handed to the source
    FramePtr mapped_;  // what the chain gave last
};

}  // namespace reeldeck
