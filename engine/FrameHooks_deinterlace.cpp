// The deinterlacing of the input side: a small graph buffer -> yadif -> buffersink per input
// stream, built again when the pictures change size or format. (The libraries no longer
// deinterlace a picture in one call; the graph does it, holding one frame back.)
#include "engine/FrameHooks.h"

#include "platform/rtl/Format.h"

namespace engine {

TDeinterlacer::TDeinterlacer() = default;

TDeinterlacer::~TDeinterlacer() = default;

int TDeinterlacer::Build(const AVFrame& frame, AVRational timeBase) {
    fGraph.reset(FFAVFilter.avfilter_graph_alloc());
    // The graph owns its filter contexts, so these pointers died with the old graph.
    fSource = fSink = nullptr;
    if (!fGraph)
        return AVERROR(ENOMEM);
    // An unset aspect ratio is passed as 0/1, which the libraries read as unknown.
    const AVRational aspect =
        frame.sample_aspect_ratio.num > 0 ? frame.sample_aspect_ratio : AVRational{0, 1};
    // A 720x576 picture of format 0 in time base 1/25 gives
    // "video_size=720x576:pix_fmt=0:time_base=1/25:pixel_aspect=0/1" when its aspect is unset.
    const std::string source = platform::Format(
        "video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d", frame.width, frame.height,
        frame.format, timeBase.num, timeBase.den, aspect.num, aspect.den);
    AVFilterContext* yadif = nullptr;
    // Each step runs only if the ones before it succeeded, so result keeps the first error.
    // Configuring comes last because it checks the finished links.
    int result =
        FFAVFilter.avfilter_graph_create_filter(&fSource, FFAVFilter.avfilter_get_by_name("buffer"),
                                                "in", source.c_str(), nullptr, fGraph.get());
    if (result >= 0)
        result = FFAVFilter.avfilter_graph_create_filter(
            &yadif, FFAVFilter.avfilter_get_by_name("yadif"), "deinterlace",
            "mode=send_frame:parity=auto:deint=all", nullptr, fGraph.get());
    if (result >= 0)
        result = FFAVFilter.avfilter_graph_create_filter(
            &fSink, FFAVFilter.avfilter_get_by_name("buffersink"), "out", nullptr, nullptr,
            fGraph.get());
    if (result >= 0)
        result = FFAVFilter.avfilter_link(fSource, 0, yadif, 0);
    if (result >= 0)
        result = FFAVFilter.avfilter_link(yadif, 0, fSink, 0);
    if (result >= 0)
        result = FFAVFilter.avfilter_graph_config(fGraph.get(), nullptr);
    if (result < 0) {
        // With no graph left, the next Push builds again instead of feeding a half-made one.
        fGraph.reset();
        return result;
    }
    fTimeBase = timeBase;
    fWidth = frame.width;
    fHeight = frame.height;
    fFormat = frame.format;
    return 0;
}

int TDeinterlacer::Push(AVFrame& frame, AVRational timeBase,
                        const std::function<int(AVFrame&)>& output) {
    if (fGraph && (frame.width != fWidth || frame.height != fHeight || frame.format != fFormat)) {
        // Lets out the frame still held by the old graph first, which keeps the output in order
        // across the change.
        const int result = Flush(output);
        if (result < 0)
            return result;
    }
    if (!fGraph) {
        const int result = Build(frame, timeBase);
        if (result < 0)
            return result;
    }
    // The graph takes a reference of its own, so the caller's frame stays usable; ProcessInput
    // relies on that to pass it on when deinterlacing fails.
    const int result =
        FFAVFilter.av_buffersrc_add_frame_flags(fSource, &frame, AV_BUFFERSRC_FLAG_KEEP_REF);
    return result < 0 ? result : Drain(output);
}

int TDeinterlacer::Flush(const std::function<int(AVFrame&)>& output) {
    if (!fGraph)
        return 0;
    // A null frame marks the end of the input and makes yadif release what it holds. A graph
    // accepts no frames after that, so it is dropped below, even on an error.
    int result = FFAVFilter.av_buffersrc_add_frame_flags(fSource, nullptr, 0);
    if (result >= 0)
        result = Drain(output);
    fGraph.reset();
    fSource = fSink = nullptr;
    return result;
}

// Hands out frames until the sink has none left. For input in 1/25 the sink counts in 1/50, so a
// pts of 6 goes out as 3.
int TDeinterlacer::Drain(const std::function<int(AVFrame&)>& output) {
    if (!fOut)
        fOut.reset(FFAVUtil.av_frame_alloc());
    if (!fOut)
        return AVERROR(ENOMEM);
    for (;;) {
        int result = FFAVFilter.av_buffersink_get_frame_flags(fSink, fOut.get(), 0);
        // Both codes are normal ends: the filter needs more input, or it has been flushed.
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
            return 0;
        if (result < 0)
            return result;
        // The filter counts in half frames: give the frames back in the input's time base.
        if (fOut->pts != AV_NOPTS_VALUE)
            fOut->pts = FFAVUtil.av_rescale_q(
                fOut->pts, FFAVFilter.av_buffersink_get_time_base(fSink), fTimeBase);
        result = output(*fOut);
        // Clears the reused frame before the next one is fetched, also when output failed; a
        // callee that wants the picture longer needs its own reference.
        FFAVUtil.av_frame_unref(fOut.get());
        if (result < 0)
            return result;
    }
}

} // namespace engine
