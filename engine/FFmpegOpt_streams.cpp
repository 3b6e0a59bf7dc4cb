// Output streams: creating them in the output context and the task's list, choosing the
// encoder or stream copy, and applying the per-stream options of the output's record.
#include "engine/FFmpegOpt.h"

#include "platform/rtl/Format.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace engine {

using platform::Format;

namespace {

// Reads the 64 coefficients of a quantiser matrix ("-intra_matrix", "-inter_matrix"): integers
// separated by ","; text after the 64th is ignored. Answers "" when the text was whole, else
// what is wrong: a "," missing before the 64th coefficient, or a coefficient outside 1 - 65535,
// which the encoders divide by and store in 16 bits.
std::string ParseMatrix(const char* option, const std::string& text, uint16_t* matrix) {
    // strtol skips leading blanks and answers 0 where it finds no number, so an empty or
    // non-numeric coefficient is caught by the range check below: "16,,16" fails at coefficient 1.
    const char* p = text.c_str();
    for (int i = 0; i < 64; ++i) {
        const long coefficient = std::strtol(p, nullptr, 10);
        if (coefficient < 1 || coefficient > 65535)
            return Format("Coefficient %d of %s \"%s\" is not within 1 - 65535", i, option, text);
        // The range check has already run, so the narrowing to 16 bits loses nothing.
        matrix[i] = static_cast<uint16_t>(coefficient);
        if (i == 63)
            break;
        // The search starts at the number just read, so other text before the comma is skipped:
        // "16x,17" gives 16 and 17.
        p = std::strchr(p, ',');
        if (!p)
            return Format("Syntax error in matrix \"%s\" at coeff %d", text, i);
        ++p;
    }
    return "";
}

// A codec context's array of count elements, allocated with the library so that freeing the
// context frees it too.
template <typename T> T* LibraryArray(int count) {
    // The elements start as zero. The answer is null when the allocation fails, and both callers
    // in NewVideoStream test for that before writing.
    return static_cast<T*>(FFAVUtil.av_mallocz(sizeof(T) * static_cast<size_t>(count)));
}

} // namespace

// The common part of the stream kinds below, which call it first and then add their own options.
// The encoder is chosen before anything else because the option filter, the codec context and the
// codec id all depend on it. The returned reference is to a heap object owned by OutputStreams, so
// it stays valid while that list grows, until FreeOutputStreams.
TOutputStream& TCustomFFmpegOpt::NewOutputStream(TOptionsContext& context,
                                                 AVFormatContext* outputContext, AVMediaType type,
                                                 int sourceIndex) {
    AVStream* st = FFAVFormat.avformat_new_stream(outputContext, nullptr);
    if (!st)
        RaiseError("Could not alloc stream.");
    // The library appends the new stream to the context, so its index is the last one: with three
    // streams now present, this one is 2. The id map is looked up by that index, and a stream past
    // the map's end keeps the id the library gave it.
    const int index = static_cast<int>(outputContext->nb_streams) - 1;
    if (index < static_cast<int>(context.StreamIdMap.size()))
        st->id = context.StreamIdMap[static_cast<size_t>(index)];

    OutputStreams.push_back(std::make_unique<TOutputStream>());
    TOutputStream& ost = *OutputStreams.back();
    // The count of output files so far, which is the index the next file added to OutputFiles will
    // get.
    ost.FileIndex = static_cast<int32_t>(OutputFiles.size());
    ost.Index = index;
    ost.St = st;
    st->codecpar->codec_type = type;

    ChooseEncoder(context, outputContext, ost);
    // Without an encoder, as in stream copy, ost.Opts stays empty, and the lookup of "strict"
    // below then finds nothing.
    if (ost.Enc)
        ost.Opts = FilterCodecOptions(context.Group->CodecOpts.Get(), ost.Enc->id, outputContext,
                                      st, ost.Enc);

    // The encoder's own context with the library's defaults for it.
    ost.EncCtx.reset(FFAVCodec.avcodec_alloc_context3(ost.Enc));
    // The library accepts a null encoder here and then applies generic defaults, so a copied
    // stream gets a context too and the code below can fill it without a test.
    if (!ost.EncCtx)
        RaiseError("Error allocating the encoder context.");
    AVCodecContext* codec = ost.EncCtx.get();
    codec->codec_type = type;
    codec->codec_id = st->codecpar->codec_id;
    // The compliance level decides which pixel formats the filters offer the encoder, before the
    // encoder opens with its options.
    if (const char* strict = ost.Opts.Value("strict"))
        FFAVUtil.av_opt_set(codec, "strict", strict, 0);

    // The options from here on follow one pattern: MatchPerStreamOpt answers null when no given
    // option fits this stream, and the field then keeps its default.
    if (const int64_t* frames = MatchPerStreamOpt(context.MaxFrames, outputContext, st))
        ost.MaxFrames = *frames;
    if (const int32_t* prior = MatchPerStreamOpt(context.CopyPriorStart, outputContext, st))
        ost.CopyPriorStart = *prior;

    if (const std::string* names = MatchPerStreamOpt(context.BitstreamFilters, outputContext, st)) {
        size_t start = 0;
        // The comparison is "<=" so that the piece after a trailing comma is looked up as well.
        // "a,b" gives pieces at 0 and 2 and ends with start at 4, past the size of 3; "a," gives a
        // second, empty name, which no filter has, and raises the error.
        while (start <= names->size()) {
            size_t end = names->find(',', start);
            if (end == std::string::npos)
                end = names->size();
            const std::string name = names->substr(start, end - start);
            const AVBitStreamFilter* filter = FFAVCodec.av_bsf_get_by_name(name.c_str());
            if (!filter)
                RaiseError(Format("Unknown bitstream filter \"%s\"", name));
            ost.BitstreamFilters.push_back(filter);
            start = end + 1;
        }
    }

    if (const std::string* tag = MatchPerStreamOpt(context.CodecTags, outputContext, st)) {
        // The tag goes both to the encoder's context and to the stream's parameters, so a copied
        // stream carries it as well.
        codec->codec_tag = CodecTagFromText(*tag);
        st->codecpar->codec_tag = codec->codec_tag;
    }

    // A negative value means no fixed quality, so an explicit negative -q leaves the encoder's
    // rate control as it was.
    double qscale = -1;
    if (const double* q = MatchPerStreamOpt(context.QScales, outputContext, st))
        qscale = *q;
    if (qscale >= 0) {
        codec->flags |= AV_CODEC_FLAG_QSCALE;
        // Global quality is an integer in lambda units, 118 for each step of the scale: -q 2
        // becomes 236. The table's kQualityRange is derived from this product, so a change here
        // must be matched there.
        codec->global_quality = static_cast<int>(FF_QP2LAMBDA * qscale);
    }
    // Such containers store the codec headers once, outside the packets. The encoder has to know
    // this before it opens, since it decides then where to write them.
    if (outputContext->oformat->flags & AVFMT_GLOBALHEADER)
        codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

    // The task-wide scaler flags are the fallback; the output's own scaler options replace them
    // when present.
    int64_t swsFlags = Options.ScalerFlags;
    if (context.Group->SwsOpts)
        FFAVUtil.av_opt_get_int(context.Group->SwsOpts.get(), "sws_flags", 0, &swsFlags);
    ost.SwsFlags = swsFlags;
    ost.SwrOpts = context.Group->SwrOpts.Copy();
    // The resampler has no 24-bit sample format, so 24-bit PCM travels in 32-bit samples. This
    // option tells the resampler how many of those bits are used. It is set after the copy above,
    // which would otherwise overwrite it.
    if (ost.Enc && FFAVCodec.av_get_exact_bits_per_sample(ost.Enc->id) == 24)
        FFAVUtil.av_dict_set(ost.SwrOpts.Addr(), "output_sample_bits", "24", 0);

    ost.SourceIndex = sourceIndex;
    // A negative index means that no input stream feeds this output. Otherwise the input stream is
    // the reference for synchronisation, and both its own mark and the demuxer's discard level are
    // reset so that its packets are delivered.
    if (sourceIndex >= 0) {
        TInputStream& ist = *InputStreams[static_cast<size_t>(sourceIndex)];
        ost.SyncIst = &ist;
        ist.Discard = 0;
        ist.St->discard = AVDISCARD_DEFAULT;
    }
    return ost;
}

// Fills the codec id of ost.St and either ost.Enc or ost.StreamCopy. It needs codec_type to be set
// already, because both the guess and the lookup by name depend on it.
void TCustomFFmpegOpt::ChooseEncoder(TOptionsContext& context, AVFormatContext* outputContext,
                                     TOutputStream& ost) {
    AVCodecParameters* par = ost.St->codecpar;
    const std::string* name = MatchPerStreamOpt(context.CodecNames, outputContext, ost.St);
    // With no -c for this stream, the codec follows from the container and the file name. ost.Enc
    // is null when the library has no encoder for the guessed codec, and no error is raised here.
    if (!name) {
        par->codec_id = FFAVFormat.av_guess_codec(outputContext->oformat, nullptr,
                                                  outputContext->url, nullptr, par->codec_type);
        ost.Enc = FFAVCodec.avcodec_find_encoder(par->codec_id);
    } else if (*name == "copy") {
        // The codec id is left untouched and ost.Enc stays null; the callers test StreamCopy to
        // skip the encoder settings.
        ost.StreamCopy = 1;
    } else {
        ost.Enc = FindCodecOrDie(*name, par->codec_type, true);
        par->codec_id = ost.Enc->id;
    }
}

TOutputStream& TCustomFFmpegOpt::NewVideoStream(TOptionsContext& context,
                                                AVFormatContext* outputContext, int sourceIndex) {
    TOutputStream& ost = NewOutputStream(context, outputContext, AVMEDIA_TYPE_VIDEO, sourceIndex);
    AVStream* st = ost.St;
    AVCodecContext* codec = ost.EncCtx.get();

    // The frame rate is read before the test for stream copy, so it applies to copied streams too;
    // the picture and encoder settings further down do not.
    if (const std::string* rate = MatchPerStreamOpt(context.FrameRates, outputContext, st)) {
        if (FFAVUtil.av_parse_video_rate(&ost.FrameRate, rate->c_str()) < 0)
            RaiseError(Format("Invalid framerate value: %s", *rate));
    }
    if (ost.StreamCopy) {
        if (const int32_t* copy =
                MatchPerStreamOpt(context.CopyInitialNonKeyframes, outputContext, st))
            ost.CopyInitialNonKeyframes = *copy;
        return ost;
    }

    if (const std::string* size = MatchPerStreamOpt(context.FrameSizes, outputContext, st)) {
        if (FFAVUtil.av_parse_video_size(&codec->width, &codec->height, size->c_str()) < 0)
            RaiseError(Format("Invalid frame size: %s.", *size));
    }
    if (const std::string* aspect =
            MatchPerStreamOpt(context.FrameAspectRatios, outputContext, st)) {
        AVRational ratio{0, 0};
        // Both terms are limited to 255, and a ratio with a zero or negative term is refused,
        // which also keeps the division below away from a zero denominator. "16:9" is stored as
        // about 1.778.
        if (FFAVUtil.av_parse_ratio(&ratio, aspect->c_str(), 255, 0, nullptr) < 0 ||
            ratio.num <= 0 || ratio.den <= 0)
            RaiseError(Format("Invalid aspect ratio: %s", *aspect));
        ost.FrameAspectRatio = static_cast<float>(av_q2d(ratio));
    }
    codec->bits_per_raw_sample = FrameBitsPerRawSample;

    if (const std::string* format = MatchPerStreamOpt(context.FramePixFmts, outputContext, st)) {
        std::string name = *format;
        // A leading "+" sets KeepPixFmt and is cut off before the lookup. "+yuv420p" sets both the
        // mark and the format; "+" alone sets the mark and leaves the format open.
        if (name.starts_with('+')) {
            ost.KeepPixFmt = 1;
            name.erase(0, 1);
        }
        if (!name.empty()) {
            codec->pix_fmt = FFAVUtil.av_get_pix_fmt(name.c_str());
            if (codec->pix_fmt == AV_PIX_FMT_NONE)
                RaiseError(Format("Unknown pixel format requested: %s.", name));
        }
    }
    st->sample_aspect_ratio = codec->sample_aspect_ratio;
    // A group size of 0 makes every picture an intra picture.
    if (IntraOnly)
        codec->gop_size = 0;

    // Each row ties an option list to the codec context's field it fills, so both matrices go
    // through the same loop.
    static constexpr struct {
        TSpecifierList<std::string> TOptionsContext::*List;
        uint16_t* AVCodecContext::*Matrix;
        const char* Option;
        const char* AllocError;
    } kMatrices[] = {
        {&TOptionsContext::IntraMatrices, &AVCodecContext::intra_matrix, "intra_matrix",
         "Could not allocate memory for intra matrix."},
        {&TOptionsContext::InterMatrices, &AVCodecContext::inter_matrix, "inter_matrix",
         "Could not allocate memory for inter matrix."},
    };
    for (const auto& kind : kMatrices) {
        const std::string* text = MatchPerStreamOpt(context.*kind.List, outputContext, st);
        if (!text)
            continue;
        // The array is handed to the codec context before it is parsed, so a parse error that
        // raises leaves no stray block behind: the context owns it.
        FFAVUtil.av_freep(&(codec->*kind.Matrix));
        codec->*kind.Matrix = LibraryArray<uint16_t>(64);
        if (!(codec->*kind.Matrix))
            RaiseError(kind.AllocError);
        if (const std::string error = ParseMatrix(kind.Option, *text, codec->*kind.Matrix);
            !error.empty())
            RaiseError(error);
    }

    if (const std::string* text = MatchPerStreamOpt(context.RcOverrides, outputContext, st)) {
        std::vector<RcOverride> overrides;
        size_t start = 0;
        // Sections are split at "/" and each needs three numbers, so an empty section, as after a
        // trailing "/", raises the error.
        while (start <= text->size()) {
            size_t end = text->find('/', start);
            if (end == std::string::npos)
                end = text->size();
            int first = 0, last = 0, q = 0;
            if (std::sscanf(text->substr(start, end - start).c_str(), "%d,%d,%d", &first, &last,
                            &q) != 3)
                RaiseError("error parsing rc_override");
            RcOverride entry{};
            entry.start_frame = first;
            entry.end_frame = last;
            // The sign of the third number selects its meaning. "0,100,2" fixes the quantiser at 2
            // with a factor of 1.0; "101,200,-50" leaves the quantiser at 0 and sets a quality
            // factor of 0.5.
            entry.qscale = q > 0 ? q : 0;
            entry.quality_factor = q > 0 ? 1.0f : -static_cast<float>(q) / 100.0f;
            overrides.push_back(entry);
            start = end + 1;
        }
        // The sections are gathered in a vector first because their number is known only at the
        // end; the library array is then allocated at its exact size. The count is set last, once
        // the entries are in place.
        FFAVUtil.av_freep(&codec->rc_override);
        codec->rc_override = LibraryArray<RcOverride>(static_cast<int>(overrides.size()));
        if (!codec->rc_override)
            RaiseError("error parsing rc_override");
        std::copy(overrides.begin(), overrides.end(), codec->rc_override);
        codec->rc_override_count = static_cast<int>(overrides.size());
    }

    // The option is given in bits and the codec field counts from 8 bits: -dc 10 is stored as 2.
    codec->intra_dc_precision = IntraDcPrecision - 8;
    if (DoPsnr)
        codec->flags |= AV_CODEC_FLAG_PSNR;

    if (const int32_t* pass = MatchPerStreamOpt(context.Pass, outputContext, st)) {
        static constexpr struct {
            int32_t Bit;
            int Flag;
            const char* Option;
        } kPasses[] = {{1, AV_CODEC_FLAG_PASS1, "+pass1"}, {2, AV_CODEC_FLAG_PASS2, "+pass2"}};
        // The number is a bit set, so -pass 3 turns on both passes.
        for (const auto& pass1or2 : kPasses) {
            if (*pass & pass1or2.Bit) {
                codec->flags |= pass1or2.Flag;
                // The flag is also appended to the encoder's "flags" option. A text without a
                // leading sign, such as "qpel", replaces the flags when the encoder opens and
                // would drop the bit set above; "qpel+pass1" keeps it.
                FFAVUtil.av_dict_set(ost.Opts.Addr(), "flags", pass1or2.Option, AV_DICT_APPEND);
            }
        }
    }
    if (const std::string* prefix = MatchPerStreamOpt(context.PassLogFiles, outputContext, st))
        ost.LogFilePrefix = *prefix;
    if (const std::string* keys = MatchPerStreamOpt(context.ForcedKeyFrames, outputContext, st))
        ost.ForcedKeyFrames = *keys;
    if (const int32_t* force = MatchPerStreamOpt(context.ForceFps, outputContext, st))
        ost.ForceFps = *force;
    if (const int32_t* top = MatchPerStreamOpt(context.TopFieldFirst, outputContext, st))
        ost.TopFieldFirst = *top;
    const std::string* filters = MatchPerStreamOpt(context.Filters, outputContext, st);
    // "null" passes the pictures through unchanged, so the stream has a filter description even
    // when none was given.
    ost.AvFilter = filters ? *filters : "null";
    return ost;
}

TOutputStream& TCustomFFmpegOpt::NewAudioStream(TOptionsContext& context,
                                                AVFormatContext* outputContext, int sourceIndex) {
    TOutputStream& ost = NewOutputStream(context, outputContext, AVMEDIA_TYPE_AUDIO, sourceIndex);
    if (ost.StreamCopy)
        return ost;
    AVStream* st = ost.St;
    AVCodecContext* codec = ost.EncCtx.get();

    if (const int32_t* channels = MatchPerStreamOpt(context.AudioChannels, outputContext, st)) {
        // The old layout is released first because a layout can own memory. Only the count is
        // known here, so the order is left unspecified rather than naming speakers.
        FFAVUtil.av_channel_layout_uninit(&codec->ch_layout);
        codec->ch_layout.order = AV_CHANNEL_ORDER_UNSPEC;
        codec->ch_layout.nb_channels = *channels;
    }
    if (const std::string* format = MatchPerStreamOpt(context.SampleFmts, outputContext, st)) {
        codec->sample_fmt = FFAVUtil.av_get_sample_fmt(format->c_str());
        if (codec->sample_fmt == AV_SAMPLE_FMT_NONE)
            RaiseError(Format("Invalid sample format \"%s\"", *format));
    }
    if (const int32_t* rate = MatchPerStreamOpt(context.AudioSampleRates, outputContext, st))
        codec->sample_rate = *rate;
    const std::string* filters = MatchPerStreamOpt(context.Filters, outputContext, st);
    ost.AvFilter = filters ? *filters : "anull";

    // Null for a stream without an input; only entries with channel -1 can then match on the
    // source side.
    const TInputStream* source =
        ost.SourceIndex >= 0 ? InputStreams[static_cast<size_t>(ost.SourceIndex)].get() : nullptr;
    for (const TAudioChannelMap& map : context.AudioChannelMaps) {
        // Channel -1 names no input channel, so it is accepted whatever the source. On the output
        // side, -1 for the file or the stream fits any of them.
        const bool fromSource =
            map.ChannelIndex == -1 ||
            (source && map.FileIndex == source->FileIndex && map.StreamIndex == source->St->index);
        const bool toThis = (map.OutputFileIndex == -1 || map.OutputFileIndex == ost.FileIndex) &&
                            (map.OutputStreamIndex == -1 || map.OutputStreamIndex == ost.Index);
        if (!fromSource || !toThis)
            continue;
        // Entries are stored in the order given, and the position is the output channel: input
        // channels 1 and then 0 give {1, 0}, which swaps a stereo pair. Once the array is full, a
        // further entry is logged and not stored.
        if (ost.AudioChannelsMapped < static_cast<int32_t>(std::size(ost.AudioChannelsMap)))
            ost.AudioChannelsMap[ost.AudioChannelsMapped++] = map.ChannelIndex;
        else
            Log(llFatal,
                Format("Max channel mapping for output %d.%d reached", ost.FileIndex, ost.Index));
    }
    return ost;
}

TOutputStream& TCustomFFmpegOpt::NewSubtitleStream(TOptionsContext& context,
                                                   AVFormatContext* outputContext,
                                                   int sourceIndex) {
    TOutputStream& ost =
        NewOutputStream(context, outputContext, AVMEDIA_TYPE_SUBTITLE, sourceIndex);
    // Read before the test for stream copy, so the field is set for encoded subtitles as well.
    if (const int32_t* copy =
            MatchPerStreamOpt(context.CopyInitialNonKeyframes, outputContext, ost.St))
        ost.CopyInitialNonKeyframes = *copy;
    if (!ost.StreamCopy) {
        AVCodecContext* codec = ost.EncCtx.get();
        if (const std::string* size =
                MatchPerStreamOpt(context.FrameSizes, outputContext, ost.St)) {
            if (FFAVUtil.av_parse_video_size(&codec->width, &codec->height, size->c_str()) < 0)
                RaiseError(Format("Invalid frame size: %s.", *size));
        }
    }
    return ost;
}

TOutputStream& TCustomFFmpegOpt::NewDataStream(TOptionsContext& context,
                                               AVFormatContext* outputContext, int sourceIndex) {
    TOutputStream& ost = NewOutputStream(context, outputContext, AVMEDIA_TYPE_DATA, sourceIndex);
    // The check can only come after NewOutputStream, which decides between copy and encoder. Data
    // streams therefore need an explicit "copy" as their codec.
    if (!ost.StreamCopy)
        RaiseError("Data stream encoding not supported yet (only streamcopy)");
    return ost;
}

TOutputStream& TCustomFFmpegOpt::NewAttachmentStream(TOptionsContext& context,
                                                     AVFormatContext* outputContext,
                                                     int sourceIndex) {
    TOutputStream& ost =
        NewOutputStream(context, outputContext, AVMEDIA_TYPE_ATTACHMENT, sourceIndex);
    // Forced after the codec choice, so an attachment is marked as copied whatever that choice
    // was.
    ost.StreamCopy = 1;
    return ost;
}

// Destroys the stream records with the encoder contexts they hold. References returned by the
// New... methods dangle afterwards; the library's streams belong to the output context and are not
// freed here.
void TCustomFFmpegOpt::FreeOutputStreams() {
    OutputStreams.clear();
}

} // namespace engine
