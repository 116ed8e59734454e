#include "worker/tone_mapper.h"

#include <string>

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/pixdesc.h>
#include <libavutil/rational.h>
}

namespace reeldeck {

namespace {

constexpr char kToneMapSteps[] =
    "zscale=t=linear:npl=100,format=gbrpf32le,zscale=p=bt709,tonemap=tonemap=hable:desat=0,"
    "zscale=t=bt709:m=bt709:r=tv";

// zscale refuses a picture whose sides its chroma subsampling does not divide (odd sides in 4:2:0,
// as VP9 allows): such a picture goes to 4:4:4 first (bicubic) and stays 4:4:4.
std::string chainFor(const AVFrame& picture) {
    const AVPixFmtDescriptor* format = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(picture.format));
    const bool divides = format && picture.width % (1 << format->log2_chroma_w) == 0 &&
                         picture.height % (1 << format->log2_chroma_h) == 0;
    if (divides) return std::string(kToneMapSteps) + ",format=yuv420p";
    return std::string("format=yuv444p16le,") + kToneMapSteps + ",format=yuv444p";
}

}  // namespace

bool ToneMapper::prepare(const AVFrame& picture) {
    const auto format = static_cast<AVPixelFormat>(picture.format);
    if (graph_ && picture.width == width_ && picture.height == height_ && format == format_ &&
        av_cmp_q(picture.sample_aspect_ratio, sampleAspect_) == 0) {
        return true;
    }
    graph_.reset(avfilter_graph_alloc());
    source_ = sink_ = nullptr;
    if (!graph_) return false;
    // zscale takes each picture's colour tags from the picture itself; the source needs only
    // its size and format.
    const AVRational aspect = picture.sample_aspect_ratio.num > 0 ? picture.sample_aspect_ratio : AVRational{0, 1};
    const std::string arguments = "video_size=" + std::to_string(picture.width) + "x" + std::to_string(picture.height) +
                                  ":pix_fmt=" + std::to_string(picture.format) +
                                  ":time_base=1/1:pixel_aspect=" + std::to_string(aspect.num) + "/" +
                                  std::to_string(aspect.den > 0 ? aspect.den : 1);
    AVFilterInOut* outputs = nullptr;
    AVFilterInOut* inputs = nullptr;
    bool built = avfilter_graph_create_filter(&source_, avfilter_get_by_name("buffer"), "in", arguments.c_str(),
                                              nullptr, graph_.get()) >= 0 &&
                 avfilter_graph_create_filter(&sink_, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr,
                                              graph_.get()) >= 0 &&
                 avfilter_graph_parse2(graph_.get(), chainFor(picture).c_str(), &inputs, &outputs) >= 0 && inputs &&
                 outputs && !inputs->next && !outputs->next &&
                 avfilter_link(source_, 0, inputs->filter_ctx, static_cast<unsigned>(inputs->pad_idx)) >= 0 &&
                 avfilter_link(outputs->filter_ctx, static_cast<unsigned>(outputs->pad_idx), sink_, 0) >= 0 &&
                 avfilter_graph_config(graph_.get(), nullptr) >= 0;
    avfilter_inout_free(&inputs);
    avfilter_inout_free(&outputs);
    if (built && !mapped_) {
        input_.reset(av_frame_alloc());
        mapped_.reset(av_frame_alloc());
        built = input_ && mapped_;
    }
    if (!built) {
        graph_.reset();
        return false;
    }
    width_ = picture.width;
    height_ = picture.height;
    format_ = format;
    sampleAspect_ = picture.sample_aspect_ratio;
    return true;
}

const AVFrame* ToneMapper::map(const AVFrame& picture) {
    if (!prepare(picture)) return nullptr;
    av_frame_unref(mapped_.get());
    // The chain keeps no picture back: each picture in gives one out at once. The source takes
    // over the reference.
    if (av_frame_ref(input_.get(), &picture) < 0 || av_buffersrc_add_frame(source_, input_.get()) < 0 ||
        av_buffersink_get_frame(sink_, mapped_.get()) < 0) {
        av_frame_unref(input_.get());
        graph_.reset();  // a graph that failed halfway may hold a picture: build it anew
        return nullptr;
    }
    return mapped_.get();
}

}  // namespace reeldeck
