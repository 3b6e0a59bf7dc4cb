// Filter graphs: simple graphs (one input stream to one output stream) and complex graphs
// ("-filter_complex"), binding their pads to streams, the sources that describe the decoded
// input, and the sinks with the filters that make the output fit the encoder.
#include "engine/FFmpegOpt.h"

#include "platform/rtl/Format.h"

#include <cstring>

namespace engine {

using platform::Format;

namespace {

// Creates filter filterName named name with args (none when empty) in graph.
int CreateFilter(AVFilterGraph* graph, const char* filterName, const std::string& name,
                 const std::string& args, AVFilterContext*& filter) {
    const AVFilter* definition = FFAVFilter.avfilter_get_by_name(filterName);
    // A name the library was built without gives AVERROR_FILTER_NOT_FOUND, so callers can treat it
    // like any other negative result.
    if (!definition)
        return AVERROR_FILTER_NOT_FOUND;
    return FFAVFilter.avfilter_graph_create_filter(
        &filter, definition, name.c_str(), args.empty() ? nullptr : args.c_str(), nullptr, graph);
}

// The filters from a graph's open output end to its sink, each remembered in the output's
// chain so that unbinding the output can take them out of the graph again.
class TSinkChain {
public:
    // The chain starts at the open output pad that parsing left, and fLast and fPad then mark the
    // loose end to link from. The ofilter reference is kept, so the output record must outlive
    // this object.
    TSinkChain(AVFilterGraph* graph, TOutputFilter& ofilter, const AVFilterInOut* out)
        : fGraph(graph), fOfilter(ofilter), fLast(out->filter_ctx),
          fPad(static_cast<unsigned>(out->pad_idx)) {}

    // Grows the chain by one filter in the direction of the data. The filter is recorded in Chain
    // before it is linked, so a failed link still leaves it listed. The old end is saved first
    // because fLast and fPad move on before the link is made.
    int Append(const char* filterName, const std::string& name, const std::string& args) {
        AVFilterContext* filter = nullptr;
        const int result = CreateFilter(fGraph, filterName, name, args, filter);
        if (result < 0)
            return result;
        fOfilter.Chain.push_back(filter);
        AVFilterContext* from = fLast;
        const unsigned pad = fPad;
        fLast = filter;
        fPad = 0;
        return FFAVFilter.avfilter_link(from, pad, filter, 0);
    }
    // Closes the chain onto the sink. The output's Filter must already be set, which is why both
    // output configurators create their sink before they append anything.
    int Finish() { return FFAVFilter.avfilter_link(fLast, fPad, fOfilter.Filter, 0); }

private:
    AVFilterGraph* fGraph;
    TOutputFilter& fOfilter;
    AVFilterContext* fLast;
    unsigned fPad;
};

// A pad's media type.
AVMediaType PadType(const AVFilterPad* pads, int index) {
    return FFAVFilter.avfilter_pad_get_type(pads, index);
}

// The name of the filter at an open end, with the pad's name when it has several on that side.
std::string OpenEndName(const AVFilterInOut* end, bool input) {
    const AVFilterContext* filter = end->filter_ctx;
    std::string name = filter->filter->name;
    // One pad gives the bare filter name, such as "scale". With several pads the pad name follows
    // a colon, so the first input of overlay reads "overlay:main".
    const unsigned pads = input ? filter->nb_inputs : filter->nb_outputs;
    if (pads > 1)
        name += std::string(":") +
                FFAVFilter.avfilter_pad_get_name(input ? filter->input_pads : filter->output_pads,
                                                 end->pad_idx);
    return name;
}

// A channel layout as filter arguments take it: "0x%x" with its mask, or "NC" for N channels
// in no named order. FFmpeg 5.1 reads "Nc" only as the default layout of N channels and
// refuses it for a count that has none (9, as nine channel maps give, 11, 12, 13 ...).
std::string ChannelLayoutText(const AVChannelLayout& layout) {
    if (layout.order == AV_CHANNEL_ORDER_NATIVE)
        return Format("0x%x", layout.u.mask);
    return Format("%dC", layout.nb_channels);
}

// Items of a terminated list written with write and joined with "|".
template <typename T, typename IsEnd, typename Write>
std::string JoinList(const T* items, IsEnd isEnd, Write write) {
    // A null list gives an empty string, which callers read as "no restriction". The terminator is
    // not written: {44100, 48000, 0} becomes "44100|48000".
    std::string text;
    for (const T* item = items; item && !isEnd(*item); ++item)
        text += (text.empty() ? "" : "|") + write(*item);
    return text;
}

// The pixel formats an encoder takes: its own list, except that MJPEG takes only the full-range
// formats under normal compliance (its limited-range ones need unofficial compliance to open),
// and LJPEG a narrower list under unofficial compliance.
const AVPixelFormat* EncoderPixelFormats(const AVCodecContext* context, const AVCodec* codec) {
    // Both tables are static because a pointer into them is returned, and both end in
    // AV_PIX_FMT_NONE like the library's own lists, so callers walk any of the three in the same
    // way.
    static constexpr AVPixelFormat kMjpegFullRange[] = {AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUVJ422P,
                                                        AV_PIX_FMT_YUVJ444P, AV_PIX_FMT_NONE};
    static constexpr AVPixelFormat kLjpeg[] = {
        AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUVJ422P, AV_PIX_FMT_YUVJ444P, AV_PIX_FMT_YUV420P,
        AV_PIX_FMT_YUV422P,  AV_PIX_FMT_YUV444P,  AV_PIX_FMT_BGRA,     AV_PIX_FMT_NONE};
    // Compliance levels fall as they get laxer, so "<=" takes in experimental as well as
    // unofficial. A null context counts as normal compliance.
    const bool unofficial = context && context->strict_std_compliance <= FF_COMPLIANCE_UNOFFICIAL;
    if (codec->id == AV_CODEC_ID_MJPEG && !unofficial)
        return kMjpegFullRange;
    if (codec->id == AV_CODEC_ID_LJPEG && unofficial)
        return kLjpeg;
    return codec->pix_fmts;
}

// True when a sample of format from cannot be held exactly in format to.
bool LosesPrecision(AVSampleFormat from, AVSampleFormat to) {
    // Planar formats are mapped to their packed form first, so FLTP counts as float just as FLT
    // does.
    const auto isFloat = [](AVSampleFormat format) {
        const AVSampleFormat packed = FFAVUtil.av_get_packed_sample_fmt(format);
        return packed == AV_SAMPLE_FMT_FLT || packed == AV_SAMPLE_FMT_DBL;
    };
    // Size alone does not settle it: S32 to S16 loses bits (4 bytes against 2), while FLT to S32
    // has equal sizes and is caught by the float test. S16 to FLT passes both tests and counts as
    // exact.
    return FFAVUtil.av_get_bytes_per_sample(from) > FFAVUtil.av_get_bytes_per_sample(to) ||
           (isFloat(from) && !isFloat(to));
}

} // namespace

// ---- Graphs ----------------------------------------------------------------------------------

TFilterGraph& TCustomFFmpegOpt::InitSimpleFilterGraph(TInputStream& ist, TOutputStream& ost) {
    // GraphDesc stays empty here, and that is what ConfigureFilterGraph takes as the mark of a
    // simple graph. No library graph is built yet; this only ties the records together.
    auto graph = std::make_unique<TFilterGraph>();
    // Taken before the graph is appended, so Index equals its position in FilterGraphs. The index
    // also goes into the names of the source filters.
    graph->Index = static_cast<int32_t>(FilterGraphs.size());

    auto output = std::make_unique<TOutputFilter>();
    output->Ost = &ost;
    output->Graph = graph.get();
    // The stream gets a plain pointer while the graph owns the record. Moving the unique_ptr into
    // Outputs does not move the record itself, so the pointer stays valid for as long as the graph
    // keeps it.
    ost.Filter = output.get();
    graph->Outputs.push_back(std::move(output));

    auto input = std::make_unique<TInputFilter>();
    input->Ist = &ist;
    input->Graph = graph.get();
    ist.Filters.push_back(input.get());
    graph->Inputs.push_back(std::move(input));

    FilterGraphs.push_back(std::move(graph));
    return *FilterGraphs.back();
}

// Compares addresses, so it answers for this very stream record and not for another one with the
// same index.
bool TCustomFFmpegOpt::IstInFilterGraph(const TFilterGraph& graph, const TInputStream& ist) {
    for (const auto& input : graph.Inputs) {
        if (input->Ist == &ist)
            return true;
    }
    return false;
}

int TCustomFFmpegOpt::ConfigureComplexFilterGraphs() {
    for (const auto& graph : FilterGraphs) {
        // A graph that already has a library graph is left alone, so calling this again does not
        // rebuild what exists. The first failure ends the loop and leaves later graphs unbuilt.
        if (graph->Graph)
            continue;
        if (const int result = ConfigureFilterGraph(*graph); result < 0)
            return result;
    }
    return 0;
}

// Builds the library graph from its description, or builds it again after the input's parameters
// changed. The first build of a complex graph binds its input pads and parks its output pads for
// InitOutputFilter; a simple graph or a rebuild links sources and sinks and configures the graph
// in one go.
int TCustomFFmpegOpt::ConfigureFilterGraph(TFilterGraph& fg) {
    // Must be read before the reset below, which would make every call look like a first build.
    const bool init = !fg.Graph;
    const bool simple = fg.GraphDesc.empty();
    // A simple graph reads its description and its options from its output stream, so there has to
    // be exactly one output and it has to be bound.
    if (simple && (fg.Outputs.size() != 1 || !fg.Outputs[0]->Ost))
        return AVERROR(EINVAL);
    const std::string description = simple ? fg.Outputs[0]->Ost->AvFilter : fg.GraphDesc;

    // The previous library graph goes, and with it every filter the records point at.
    fg.Graph.reset();
    for (const auto& input : fg.Inputs)
        input->Filter = nullptr;
    for (const auto& output : fg.Outputs) {
        output->Filter = nullptr;
        output->Chain.clear();
    }
    fg.Graph.reset(FFAVFilter.avfilter_graph_alloc());
    if (!fg.Graph)
        return AVERROR(ENOMEM);
    AVFilterGraph* graph = fg.Graph.get();

    // A graph takes scaler and sample-converter options only: the resampler options of the
    // old audio resampling library have no place, as these libraries have no libavresample.
    if (simple) {
        const TOutputStream& ost = *fg.Outputs[0]->Ost;
        // The flags reach the scalers that the library inserts by itself during format
        // negotiation. The scaler added explicitly in ConfigureOutputVideoFilter gets the same
        // flags in its own arguments.
        const std::string scaler = Format("flags=0x%X", ost.SwsFlags);
        FFAVUtil.av_opt_set(graph, "scale_sws_opts", scaler.c_str(), 0);
        std::string resampler;
        const AVDictionaryEntry* entry = nullptr;
        // An empty key with AV_DICT_IGNORE_SUFFIX matches every entry, and passing the last entry
        // back moves on to the next. Two entries a=1 and b=2 become "a=1:b=2".
        while ((entry = FFAVUtil.av_dict_get(ost.SwrOpts.Get(), "", entry, AV_DICT_IGNORE_SUFFIX)))
            resampler +=
                (resampler.empty() ? "" : ":") + std::string(entry->key) + "=" + entry->value;
        if (!resampler.empty())
            FFAVUtil.av_opt_set(graph, "aresample_swr_opts", resampler.c_str(), 0);
    }

    AVFilterInOut* inputs = nullptr;
    AVFilterInOut* outputs = nullptr;
    int result = FFAVFilter.avfilter_graph_parse2(graph, description.c_str(), &inputs, &outputs);
    // The lists are owned from here on, so the early returns below free them. The raw pointers
    // stay in use for walking the lists.
    TAVFilterInOutPtr inputList(inputs);
    TAVFilterInOutPtr outputList(outputs);
    if (result < 0)
        return result;

    // An -af or -vf chain has to leave one pad open at each end; a description that splits or
    // merges streams belongs in a complex graph.
    if (simple && (!inputs || inputs->next || !outputs || outputs->next)) {
        Log(llError,
            Format("Simple filtergraph \"%s\" does not have exactly one input and output.\n",
                   description));
        return AVERROR(EINVAL);
    }
    // Binding happens on the first build alone. A rebuild reuses the records in fg.Inputs, since
    // binding again would add duplicates and count the stream's decoding twice.
    if (!simple && init) {
        for (AVFilterInOut* in = inputs; in; in = in->next)
            BindInputPad(fg, in);
    }
    // Pads and records are paired by position. This holds because BindInputPad appends records in
    // list order and a rebuild parses the same description again.
    size_t position = 0;
    for (AVFilterInOut* in = inputs; in; in = in->next, ++position) {
        // More open pads than records means the pairing is broken, so the build stops before it
        // reads past the vector.
        if (position >= fg.Inputs.size())
            return AVERROR(EINVAL);
        result = ConfigureInputFilter(fg, *fg.Inputs[position], in);
        if (result < 0)
            return result;
    }
    inputList.reset();

    // Here each output is already bound to a stream: a simple graph from its creation, a complex
    // one since its first build.
    if (simple || fg.Reconfiguration) {
        position = 0;
        for (AVFilterInOut* out = outputs; out; out = out->next, ++position) {
            if (position >= fg.Outputs.size() || !fg.Outputs[position]->Ost)
                return AVERROR(EINVAL);
            result = ConfigureOutputFilter(fg, *fg.Outputs[position], out);
            if (result < 0)
                return result;
        }
        outputList.reset();
        // This checks the links and negotiates formats, so it can run only once every open pad has
        // a source or a sink.
        result = FFAVFilter.avfilter_graph_config(graph, nullptr);
        if (result < 0)
            return result;
    } else {
        // The outputs wait for the output open to bind them to streams.
        AVFilterInOut* out = outputList.release();
        while (out) {
            AVFilterInOut* next = out->next;
            // Freeing a node frees everything chained after it. The node is cut loose first, so
            // that each OutTmp owns exactly one node and nothing is freed twice.
            out->next = nullptr;
            auto output = std::make_unique<TOutputFilter>();
            output->Graph = &fg;
            output->OutTmp.reset(out);
            fg.Outputs.push_back(std::move(output));
            out = next;
        }
    }
    // Set even on the path where the outputs were only parked. The next call then takes the branch
    // that links them, and an audio source built then leaves out first_pts.
    fg.Reconfiguration = 1;
    return 0;
}

// Finds the input stream for one open pad of a complex graph, either from its label or by taking
// the first unused stream of the right type, and marks it as needing decoding. It raises an error
// when nothing fits.
void TCustomFFmpegOpt::BindInputPad(TFilterGraph& fg, AVFilterInOut* in) {
    const AVMediaType type = PadType(in->filter_ctx->input_pads, in->pad_idx);
    if (type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO)
        RaiseError("Only video and audio filters supported currently.");

    TInputStream* ist = nullptr;
    if (in->name) {
        char* rest = nullptr;
        // Base 0 also accepts hexadecimal. "1:a:0" gives file 1 and leaves ":a:0". A label without
        // leading digits parses as 0, with rest still at its start, so "v" means file 0 with
        // specifier "v".
        const long file = std::strtol(in->name, &rest, 0);
        if (file < 0 || file >= static_cast<long>(InputFiles.size()))
            RaiseError(
                Format("Invalid file index %d in filtergraph description %s.", file, fg.GraphDesc));
        const TInputFile& input = *InputFiles[static_cast<size_t>(file)];
        AVFormatContext* context = input.Ctx.get();
        // The colon after the file number is dropped, so "1:a:0" leaves "a:0" and a bare "1"
        // leaves an empty specifier.
        const std::string spec = *rest == ':' ? rest + 1 : rest;
        for (unsigned i = 0; i < context->nb_streams && !ist; ++i) {
            AVStream* st = context->streams[i];
            const AVMediaType streamType = st->codecpar->codec_type;
            // A subtitle stream may feed a video pad, because its pictures are drawn onto a canvas
            // that enters the graph as video.
            const bool fits = streamType == type ||
                              (type == AVMEDIA_TYPE_VIDEO && streamType == AVMEDIA_TYPE_SUBTITLE);
            // The first match wins. A file's streams sit next to each other in InputStreams
            // starting at IstIndex, so stream 2 of a file with IstIndex 3 is entry 5.
            if (fits && MatchStreamSpecifier(context, st, spec) == 1)
                ist = InputStreams[static_cast<size_t>(input.IstIndex) + i].get();
        }
        if (!ist)
            RaiseError(Format("Stream specifier \"%s\" in filtergraph description %s matches "
                              "no streams.",
                              spec, fg.GraphDesc));
    } else {
        for (const auto& candidate : InputStreams) {
            // Discard still set means nothing has claimed the stream yet. As binding clears it,
            // two unlabeled video pads get two different streams; labelled pads, in contrast, may
            // share one.
            if (candidate->St->codecpar->codec_type == type && candidate->Discard) {
                ist = candidate.get();
                break;
            }
        }
        if (!ist)
            RaiseError(Format("Cannot find a matching stream for unlabeled input pad %d on "
                              "filter %s",
                              in->pad_idx, in->filter_ctx->name));
    }

    // Clearing both flags makes the stream count as used here and makes the demuxer deliver its
    // packets.
    ist->Discard = 0;
    ist->St->discard = AVDISCARD_DEFAULT;
    // Counted rather than set, since one stream can feed several pads.
    ++ist->DecodingNeeded;
    auto input = std::make_unique<TInputFilter>();
    input->Ist = ist;
    input->Graph = &fg;
    ist->Filters.push_back(input.get());
    fg.Inputs.push_back(std::move(input));
}

// Binds an output pad parked by ConfigureFilterGraph to a new output stream. OutTmp must still
// hold the pad: its media type picks the kind of stream, and the sink is linked to it at the end.
void TCustomFFmpegOpt::InitOutputFilter(TOutputFilter& ofilter, TOptionsContext& context,
                                        AVFormatContext* outputContext) {
    const AVFilterInOut* out = ofilter.OutTmp.get();
    TOutputStream* ost = nullptr;
    switch (PadType(out->filter_ctx->output_pads, out->pad_idx)) {
    case AVMEDIA_TYPE_VIDEO:
        ost = &NewVideoStream(context, outputContext, -1);
        break;
    case AVMEDIA_TYPE_AUDIO:
        ost = &NewAudioStream(context, outputContext, -1);
        break;
    default:
        RaiseError("Only video and audio filters are supported currently.");
    }
    // No single input stream stands behind this output, so the source index is -1.
    ost->SourceIndex = -1;
    ost->Filter = &ofilter;
    ofilter.Ost = ost;
    // The flag is read from the stream just created, so the test comes after creation. Filtered
    // frames have no original packets to copy, hence the error.
    if (ost->StreamCopy)
        RaiseError(Format("Streamcopy requested for output stream %d:%d, which is fed from a "
                          "complex filtergraph. Filtering and streamcopy cannot be used together.",
                          ost->FileIndex, ost->Index));
    if (ConfigureOutputFilter(*ofilter.Graph, ofilter, ofilter.OutTmp.get()) < 0)
        RaiseError("Error configuring filter.");
}

// ---- Sources ---------------------------------------------------------------------------------

int TCustomFFmpegOpt::ConfigureInputFilter(TFilterGraph& fg, TInputFilter& ifilter,
                                           AVFilterInOut* in) {
    ifilter.Name = OpenEndName(in, true);
    switch (PadType(in->filter_ctx->input_pads, in->pad_idx)) {
    case AVMEDIA_TYPE_VIDEO:
        return ConfigureInputVideoFilter(fg, ifilter, in);
    case AVMEDIA_TYPE_AUDIO:
        return ConfigureInputAudioFilter(fg, ifilter, in);
    default:
        RaiseError("Never occur");
    }
}

// The seek lands on a packet before the start time: what is decoded ahead of it is cut off,
// to the frame and to the sample, so that picture and sound start at the start time. The trim
// goes between the source and first (pad), and becomes the new first.
int TCustomFFmpegOpt::InsertSeekTrim(TFilterGraph& fg, const TInputStream& ist,
                                     const char* filterName, AVFilterContext*& first,
                                     unsigned& pad) {
    // Without a seek point no filter is added, and first and pad stay as they were, so the caller
    // can link on either way.
    const int64_t seekPoint = InputFiles[static_cast<size_t>(ist.FileIndex)]->SeekPoint;
    if (seekPoint == AV_NOPTS_VALUE)
        return 0;
    AVFilterContext* trim = nullptr;
    int result = CreateFilter(
        fg.Graph.get(), filterName,
        Format("graph %d trim for input stream %d:%d", fg.Index, ist.FileIndex, ist.St->index),
        Format("starti=%lldus", static_cast<long long>(seekPoint)), trim);
    if (result >= 0)
        result = FFAVFilter.avfilter_link(trim, 0, first, pad);
    if (result < 0)
        return result;
    // The trim's own input is still open. The caller links the next filter, or the source itself,
    // to it.
    first = trim;
    pad = 0;
    return 0;
}

int TCustomFFmpegOpt::ConfigureInputVideoFilter(TFilterGraph& fg, TInputFilter& ifilter,
                                                AVFilterInOut* in) {
    TInputStream& ist = *ifilter.Ist;
    AVStream* st = ist.St;
    AVCodecContext* codec = ist.DecCtx.get();
    const bool forcedRate = ist.Framerate.num != 0;
    // With a forced rate of 25/1 the time base becomes 1/25. Together with the "N" expression of
    // setpts below, frame 4 gets timestamp 4, which is 0.16 seconds.
    const AVRational timeBase = forcedRate ? av_inv_q(ist.Framerate) : st->time_base;
    AVRational frameRate = forcedRate ? ist.Framerate : st->r_frame_rate;

    if (!forcedRate && codec->ticks_per_frame > 1) {
        // Corrects a container rate that counts fields. With a codec time base of 1/50 and 2 ticks
        // per frame the codec rate is 50/2, or 25. Against a container rate of 50 that is below
        // 35, and an average rate of 25 is off by 0.5, so 50/2 is used. An average near 50 would
        // keep the container's rate.
        AVRational codecRate = av_inv_q(FFAVFormat.av_stream_get_codec_timebase(st));
        codecRate.den *= codec->ticks_per_frame;
        if (codecRate.num > 0 && codecRate.den > 0 && av_q2d(codecRate) < av_q2d(frameRate) * 0.7 &&
            std::abs(1.0 - av_q2d(st->avg_frame_rate) / av_q2d(frameRate)) > 0.1)
            frameRate = codecRate;
    }
    // Must come before the arguments are written: it fills in the size and pixel format that the
    // source is described with.
    if (codec->codec_type == AVMEDIA_TYPE_SUBTITLE) {
        if (const int result = PrepareSub2VideoCanvas(ist); result < 0)
            return result;
    }
    // The container's ratio goes before the decoder's. A zero denominator is turned into 0/1, the
    // usual form for an unknown ratio.
    AVRational aspect =
        st->sample_aspect_ratio.num ? st->sample_aspect_ratio : codec->sample_aspect_ratio;
    if (!aspect.den)
        aspect = AVRational{0, 1};

    // No "sws_param" (the scaler flags): the buffer source of these libraries ignores it; the
    // graph's scaler options carry the flags.
    std::string args = Format("video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d",
                              ist.ResampleWidth, ist.ResampleHeight, ist.ResamplePixFmt,
                              timeBase.num, timeBase.den, aspect.num, aspect.den);
    if (frameRate.num && frameRate.den)
        args += Format(":frame_rate=%d/%d", frameRate.num, frameRate.den);

    AVFilterGraph* graph = fg.Graph.get();
    int result =
        CreateFilter(graph, "buffer",
                     Format("graph %d input from stream %d:%d", fg.Index, ist.FileIndex, st->index),
                     args, ifilter.Filter);
    if (result < 0)
        return result;

    // The chain is built backwards from the graph's pad towards the source, and first and pad name
    // the input still waiting for a link. With all parts present, frames run through buffer,
    // setpts, trim and then the graph.
    AVFilterContext* first = in->filter_ctx;
    unsigned pad = static_cast<unsigned>(in->pad_idx);
    if ((result = InsertSeekTrim(fg, ist, "trim", first, pad)) < 0)
        return result;
    if (forcedRate) {
        AVFilterContext* setpts = nullptr;
        result = CreateFilter(
            graph, "setpts",
            Format("force CFR for input from stream %d:%d", ist.FileIndex, st->index), "N", setpts);
        if (result < 0)
            return result;
        if ((result = FFAVFilter.avfilter_link(setpts, 0, first, pad)) < 0)
            return result;
        first = setpts;
        pad = 0;
    }
    return FFAVFilter.avfilter_link(ifilter.Filter, 0, first, pad);
}

int TCustomFFmpegOpt::ConfigureInputAudioFilter(TFilterGraph& fg, TInputFilter& ifilter,
                                                AVFilterInOut* in) {
    TInputStream& ist = *ifilter.Ist;
    // The source takes the frames' parameters as last seen (the stream's at the start): a
    // decoder that changes them mid-stream has moved its context on past the frame that made
    // the graph be built again.
    const int sampleRate = ist.ResampleSampleRate;
    std::string args =
        Format("time_base=%d/%d:sample_rate=%d:sample_fmt=%s", 1, sampleRate, sampleRate,
               FFAVUtil.av_get_sample_fmt_name(static_cast<AVSampleFormat>(ist.ResampleSampleFmt)));
    AVChannelLayout layout{};
    // A mask of zero, or one the library refuses, falls back to the bare channel count.
    if (ist.ResampleChannelLayout &&
        FFAVUtil.av_channel_layout_from_mask(&layout, ist.ResampleChannelLayout) == 0)
        args += ":channel_layout=" + ChannelLayoutText(layout);
    else
        args += Format(":channels=%d", ist.ResampleChannels);

    AVFilterGraph* graph = fg.Graph.get();
    int result = CreateFilter(
        graph, "abuffer",
        Format("graph %d input from stream %d:%d", fg.Index, ist.FileIndex, ist.St->index), args,
        ifilter.Filter);
    if (result < 0)
        return result;

    // Each inserted filter goes between the source and what was inserted before it.
    AVFilterContext* first = in->filter_ctx;
    unsigned pad = static_cast<unsigned>(in->pad_idx);
    // As each filter goes in front of the earlier ones, the data meets them in reverse order of
    // insertion: with all three present it runs through abuffer, volume, aresample, atrim and then
    // the graph.
    const auto insert = [&](const char* option, const char* filterName,
                            const std::string& filterArgs) {
        Log(llInfo, Format("%s is forwarded to lavfi similarly to -af %s=%s.", option, filterName,
                           filterArgs));
        AVFilterContext* filter = nullptr;
        int code = CreateFilter(graph, filterName,
                                Format("graph %d %s for input stream %d:%d", fg.Index, filterName,
                                       ist.FileIndex, ist.St->index),
                                filterArgs, filter);
        if (code >= 0)
            code = FFAVFilter.avfilter_link(filter, 0, first, pad);
        first = filter;
        pad = 0;
        return code;
    };
    if ((result = InsertSeekTrim(fg, ist, "atrim", first, pad)) < 0)
        return result;
    if (AudioSyncMethod > 0) {
        std::string async = Format("async=%d", AudioSyncMethod);
        // 0.1 is the resampler's own default for this option, so it is passed on only when it was
        // changed.
        if (AudioDriftThreshold != 0.1f)
            async += Format(":min_hard_comp=%f", AudioDriftThreshold);
        // Pads or trims the sound so that it starts at timestamp 0. This suits the first build; on
        // a rebuild in mid-stream it would fill the whole time already played with silence.
        if (!fg.Reconfiguration)
            async += ":first_pts=0";
        if ((result = insert("-async", "aresample", async)) < 0)
            return result;
    }
    // 256 stands for unchanged volume, so 128 is passed on as 0.500000.
    if (AudioVolume != 256) {
        Log(llWarning, "-vol has been deprecated. Use the volume audio filter instead.\n");
        if ((result = insert("-vol", "volume", Format("%f", AudioVolume / 256.0))) < 0)
            return result;
    }
    return FFAVFilter.avfilter_link(ifilter.Filter, 0, first, pad);
}

int TCustomFFmpegOpt::PrepareSub2VideoCanvas(TInputStream& ist) {
    AVCodecContext* codec = ist.DecCtx.get();
    int width = codec->width;
    int height = codec->height;
    // If either side is missing, both are raised to the largest found among the file's video
    // streams, each on its own: 1920x800 and 1440x1080 give 1920x1080. If a side is still zero,
    // 720x576 serves as the minimum.
    if (!width || !height) {
        const AVFormatContext* input = InputFiles[static_cast<size_t>(ist.FileIndex)]->Ctx.get();
        for (unsigned i = 0; i < input->nb_streams; ++i) {
            const AVCodecParameters* par = input->streams[i]->codecpar;
            if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
                width = std::max(width, par->width);
                height = std::max(height, par->height);
            }
        }
        if (!width || !height) {
            width = std::max(width, 720);
            height = std::max(height, 576);
        }
    }
    Log(llInfo, Format("sub2video: using %dx%d canvas\n", width, height));
    // Canvas, decoder context and source parameters have to agree, because the source is described
    // from the Resample fields while the drawing uses the Sub2Video ones.
    ist.Sub2Video.W = codec->width = ist.ResampleWidth = width;
    ist.Sub2Video.H = codec->height = ist.ResampleHeight = height;
    codec->pix_fmt = AV_PIX_FMT_BGRA;
    ist.ResamplePixFmt = AV_PIX_FMT_BGRA;
    // The old picture may have another size, so it is dropped and the clearing below has to
    // allocate a new one.
    ist.Sub2Video.Ref.reset();
    return ClearSub2VideoCanvas(ist.Sub2Video);
}

int ClearSub2VideoCanvas(TInputStream::TSub2Video& canvas) {
    // A picture pushed into a filter graph is shared with it, and a filter may still hold it
    // (overlay keeps the last one it was given): drawing goes into a buffer of its own then.
    if (!canvas.Ref || !FFAVUtil.av_frame_is_writable(canvas.Ref.get())) {
        TAVFramePtr fresh(FFAVUtil.av_frame_alloc());
        if (!fresh)
            return AVERROR(ENOMEM);
        // Size and format must be set before av_frame_get_buffer, which works out the buffer from
        // them.
        fresh->width = canvas.W;
        fresh->height = canvas.H;
        fresh->format = AV_PIX_FMT_BGRA;
        if (const int result = FFAVUtil.av_frame_get_buffer(fresh.get(), 32); result < 0)
            return result;
        canvas.Ref = std::move(fresh);
    }
    const AVFrame& frame = *canvas.Ref;
    // Cleared row by row because linesize can be wider than the picture's 4 bytes per pixel. Zero
    // in all four BGRA bytes is fully transparent.
    for (int y = 0; y < canvas.H; ++y)
        std::memset(frame.data[0] + static_cast<ptrdiff_t>(y) * frame.linesize[0], 0,
                    static_cast<size_t>(canvas.W) * 4);
    return 0;
}

// ---- Sinks -----------------------------------------------------------------------------------

int TCustomFFmpegOpt::ConfigureOutputFilter(TFilterGraph& fg, TOutputFilter& ofilter,
                                            AVFilterInOut* out) {
    ofilter.Name = OpenEndName(out, false);
    switch (PadType(out->filter_ctx->output_pads, out->pad_idx)) {
    case AVMEDIA_TYPE_VIDEO:
        return ConfigureOutputVideoFilter(fg, ofilter, out);
    case AVMEDIA_TYPE_AUDIO:
        return ConfigureOutputAudioFilter(fg, ofilter, out);
    default:
        RaiseError("Never occur");
    }
}

// Gives the argument for the format filter: one name, a list joined with "|", or an empty string
// for no restriction. It can also change the graph, as the first branch shows.
std::string TCustomFFmpegOpt::PixelFormatList(TFilterGraph& fg, const TOutputStream& ost) const {
    const AVCodecContext* codec = ost.EncCtx.get();
    if (ost.KeepPixFmt) {
        // With automatic conversion off, the library will not insert a scaler to bridge a format
        // mismatch, so the graph fails to configure instead of converting silently.
        FFAVFilter.avfilter_graph_set_auto_convert(fg.Graph.get(), AVFILTER_AUTO_CONVERT_NONE);
        return codec->pix_fmt == AV_PIX_FMT_NONE ? std::string()
                                                 : FFAVUtil.av_get_pix_fmt_name(codec->pix_fmt);
    }
    // A requested format the encoder lacks is replaced by the closest one it takes. With none
    // requested, the whole list goes to the graph and negotiation picks from it.
    if (codec->pix_fmt != AV_PIX_FMT_NONE)
        return FFAVUtil.av_get_pix_fmt_name(ChoosePixelFormat(codec, ost.Enc, codec->pix_fmt));
    if (!ost.Enc)
        return {};
    return JoinList(
        EncoderPixelFormats(codec, ost.Enc), [](AVPixelFormat f) { return f == AV_PIX_FMT_NONE; },
        [](AVPixelFormat f) { return std::string(FFAVUtil.av_get_pix_fmt_name(f)); });
}

int TCustomFFmpegOpt::ConfigureOutputVideoFilter(TFilterGraph& fg, TOutputFilter& ofilter,
                                                 AVFilterInOut* out) {
    const TOutputStream& ost = *ofilter.Ost;
    const AVCodecContext* codec = ost.EncCtx.get();
    AVFilterGraph* graph = fg.Graph.get();
    int result =
        CreateFilter(graph, "buffersink", Format("output stream %d:%d", ost.FileIndex, ost.Index),
                     "", ofilter.Filter);
    if (result < 0)
        return result;
    // The sink is the first entry of Chain, and the filters in front of it follow in the order the
    // data meets them.
    ofilter.Chain.push_back(ofilter.Filter);

    TSinkChain chain(graph, ofilter, out);
    // One side is enough to ask for scaling. The scale filter reads 0 as the input's own size, so
    // 1280 and 0 change the width alone.
    if (codec->width || codec->height) {
        result = chain.Append(
            "scale", Format("scaler for output stream %d:%d", ost.FileIndex, ost.Index),
            Format("%d:%d:flags=0x%X", codec->width, codec->height, ost.SwsFlags));
        if (result < 0)
            return result;
    }
    const std::string formats = PixelFormatList(fg, ost);
    if (!formats.empty()) {
        result = chain.Append(
            "format", Format("pixel format for output stream %d:%d", ost.FileIndex, ost.Index),
            formats);
        if (result < 0)
            return result;
    }
    return chain.Finish();
}

int TCustomFFmpegOpt::ConfigureOutputAudioFilter(TFilterGraph& fg, TOutputFilter& ofilter,
                                                 AVFilterInOut* out) {
    TOutputStream& ost = *ofilter.Ost;
    AVCodecContext* codec = ost.EncCtx.get();
    const AVCodec* encoder = ost.Enc;
    AVFilterGraph* graph = fg.Graph.get();

    // The sink takes any channel count: set between its allocation and its initialisation.
    const AVFilter* sinkFilter = FFAVFilter.avfilter_get_by_name("abuffersink");
    // Allocation and initialisation are separate here because all_channel_counts has to be set
    // before avfilter_init_str runs. CreateFilter does both at once and leaves no room for that.
    ofilter.Filter = FFAVFilter.avfilter_graph_alloc_filter(
        graph, sinkFilter, Format("output stream %d:%d", ost.FileIndex, ost.Index).c_str());
    if (!ofilter.Filter)
        return AVERROR(ENOMEM);
    ofilter.Chain.push_back(ofilter.Filter);
    FFAVUtil.av_opt_set_int(ofilter.Filter, "all_channel_counts", 1, AV_OPT_SEARCH_CHILDREN);
    int result = FFAVFilter.avfilter_init_str(ofilter.Filter, nullptr);
    if (result < 0)
        return result;

    TSinkChain chain(graph, ofilter, out);

    if (ost.AudioChannelsMapped) {
        AVChannelLayout layout{};
        FFAVUtil.av_channel_layout_default(&layout, ost.AudioChannelsMapped);
        // The pan argument opens with the output layout. Two mapped channels with the map {1, -1}
        // give "0x3|c0=c1".
        std::string pan = ChannelLayoutText(layout);
        for (int i = 0; i < ost.AudioChannelsMapped; ++i) {
            // An entry of -1 is left out, and pan fills an output channel without an assignment
            // with silence.
            if (ost.AudioChannelsMap[i] != -1)
                pan += Format("|c%d=c%d", i, ost.AudioChannelsMap[i]);
        }
        Log(llInfo,
            Format("%s is forwarded to lavfi similarly to -af %s=%s.", "-map_channel", "pan", pan));
        if ((result = chain.Append("pan", "pan", pan)) < 0)
            return result;
    }

    // A bare channel count is turned into the default layout for that count, so 2 channels ask for
    // stereo ("0x3") and not for an unordered pair ("2C"). The encoder context itself is changed,
    // after its old layout has been released.
    if (codec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC && codec->ch_layout.nb_channels > 0) {
        const int channels = codec->ch_layout.nb_channels;
        FFAVUtil.av_channel_layout_uninit(&codec->ch_layout);
        FFAVUtil.av_channel_layout_default(&codec->ch_layout, channels);
    }

    std::string sampleFormats;
    std::string sampleRates;
    std::string channelLayouts;
    // For format, rate and layout alike, a value set on the encoder context wins over the
    // encoder's own list. With neither, the text stays empty and the property is left
    // unrestricted.
    if (codec->sample_fmt != AV_SAMPLE_FMT_NONE)
        sampleFormats = FFAVUtil.av_get_sample_fmt_name(codec->sample_fmt);
    else if (encoder)
        sampleFormats = JoinList(
            encoder->sample_fmts, [](AVSampleFormat f) { return f == AV_SAMPLE_FMT_NONE; },
            [](AVSampleFormat f) { return std::string(FFAVUtil.av_get_sample_fmt_name(f)); });
    if (codec->sample_rate)
        sampleRates = std::to_string(codec->sample_rate);
    else if (encoder)
        sampleRates = JoinList(
            encoder->supported_samplerates, [](int rate) { return rate == 0; },
            [](int rate) { return std::to_string(rate); });
    if (codec->ch_layout.nb_channels > 0)
        channelLayouts = ChannelLayoutText(codec->ch_layout);
    else if (encoder)
        channelLayouts = JoinList(
            encoder->ch_layouts, [](const AVChannelLayout& l) { return l.nb_channels == 0; },
            [](const AVChannelLayout& l) { return ChannelLayoutText(l); });

    // One aformat filter carries all the restrictions, for example
    // "sample_fmts=fltp:sample_rates=48000:channel_layouts=0x3:". Without any, the data goes on to
    // the sink unconverted.
    if (!sampleFormats.empty() || !sampleRates.empty() || !channelLayouts.empty()) {
        std::string args;
        if (!sampleFormats.empty())
            args += "sample_fmts=" + sampleFormats + ":";
        if (!sampleRates.empty())
            args += "sample_rates=" + sampleRates + ":";
        if (!channelLayouts.empty())
            args += "channel_layouts=" + channelLayouts + ":";
        result = chain.Append(
            "aformat", Format("audio format for output stream %d:%d", ost.FileIndex, ost.Index),
            args);
        if (result < 0)
            return result;
    }
    return chain.Finish();
}

// ---- Formats ---------------------------------------------------------------------------------

AVPixelFormat TCustomFFmpegOpt::ChoosePixelFormat(const AVCodecContext* encoderContext,
                                                  const AVCodec* codec,
                                                  AVPixelFormat target) const {
    // Without a list there is nothing to check against. This test also ensures that the loop below
    // does not get a null list.
    if (!codec || !codec->pix_fmts)
        return target;
    const AVPixFmtDescriptor* descriptor = FFAVUtil.av_pix_fmt_desc_get(target);
    // Alpha formats have an even number of components, 2 for gray with alpha and 4 for BGRA,
    // against 1 for gray and 3 for YUV. An unknown target counts as having no alpha.
    const int hasAlpha = descriptor ? descriptor->nb_components % 2 == 0 : 0;
    AVPixelFormat best = AV_PIX_FMT_NONE;
    for (const AVPixelFormat* format = EncoderPixelFormats(encoderContext, codec);
         *format != AV_PIX_FMT_NONE; ++format) {
        if (*format == target)
            return target;
        // The winner so far meets the next candidate. On the first round best is AV_PIX_FMT_NONE,
        // and the library then returns the other one.
        best = FFAVUtil.av_find_best_pix_fmt_of_2(best, *format, target, hasAlpha, nullptr);
    }
    if (target != AV_PIX_FMT_NONE)
        Log(llWarning, Format("Incompatible pixel format \"%s\" for codec \"%s\", auto-selecting "
                              "format \"%s\"\n",
                              FFAVUtil.av_get_pix_fmt_name(target), codec->name,
                              FFAVUtil.av_get_pix_fmt_name(best)));
    return best;
}

// Leaves the context alone when its sample format is in the encoder's list, and otherwise sets the
// first entry of that list. It does not look for the nearest format, unlike ChoosePixelFormat.
void TCustomFFmpegOpt::ChooseSampleFormat(AVCodecContext* encoderContext,
                                          const AVCodec* codec) const {
    if (!codec || !codec->sample_fmts)
        return;
    const AVSampleFormat current = encoderContext->sample_fmt;
    for (const AVSampleFormat* format = codec->sample_fmts; *format != AV_SAMPLE_FMT_NONE;
         ++format) {
        if (*format == current)
            return;
    }
    const AVSampleFormat first = codec->sample_fmts[0];
    const AVCodecDescriptor* descriptor = FFAVCodec.avcodec_descriptor_get(codec->id);
    const bool lossless = descriptor && (descriptor->props & AV_CODEC_PROP_LOSSLESS);
    // For a lossless codec it is worth an error message when the change costs precision, such as
    // S32 to S16. It is a message only: the new format is still set.
    if (lossless && current != AV_SAMPLE_FMT_NONE && LosesPrecision(current, first))
        Log(llError, "Conversion will not be lossless.\n");
    // An unset format has no name, so filling it in for the first time passes without a warning.
    if (const char* name = FFAVUtil.av_get_sample_fmt_name(current))
        Log(llWarning, Format("Incompatible sample format \"%s\" for codec \"%s\", auto-selecting "
                              "format \"%s\"\n",
                              name, codec->name, FFAVUtil.av_get_sample_fmt_name(first)));
    encoderContext->sample_fmt = first;
}

} // namespace engine
