// The transcoder and its set-up: codec parameters of every output stream (copied from the input or
// taken from its filter graph), two-pass logs and forced key frames, opening the encoders and the
// decoders, the headers, the stream-mapping log; and closing and releasing it all again.

#include "engine/FFTranscoder.h"

#include "engine/FFClock.h"
#include "platform/rtl/Format.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace engine {

using platform::Format;

// Turns a task's opened files and stream records into a pipeline that can run, and takes it down
// again. SetUp first settles the parameters of the output streams, then opens the encoders, then
// the decoders those asked for through DecodingNeeded, and writes the headers last, because muxers
// read what the earlier steps left in each stream's codecpar and time_base. Per-stream state sits
// in fEnc and fDec, parallel to the task's stream lists, and the two fOpened lists record which
// codecs Release still has to close. Failures travel as negative codes with a text in error or
// LastErrMsg, or leave at once through Fail.
TTranscoder::TEncoderState::~TEncoderState() {
    FFAVUtil.av_expr_free(ForcedKfExpr);
    // Taken by reference because av_bsf_free wants the address of the pointer and sets it to null.
    // The list also holds a filter whose initialisation failed.
    for (AVBSFContext*& bsf : Bsfs)
        FFAVCodec.av_bsf_free(&bsf);
}

TTranscoder::TDecoderState::~TDecoderState() {
    // The flag alone tells whether HeldSubtitle has contents to free, so code that moves the
    // subtitle elsewhere must clear it too.
    if (SubtitleHeld)
        FFAVCodec.avsubtitle_free(&HeldSubtitle);
}

// The state lists are sized once from the task's lists. A stream added to the task later would
// have no entry, and EncState or DecState would index past the end.
TTranscoder::TTranscoder(TCustomFFmpegOpt& task, TTranscodeEvents events, int64_t progressInterval)
    : fTask(task), fEvents(std::move(events)), fProgressInterval(progressInterval) {
    for (size_t i = 0; i < task.OutputStreams.size(); ++i)
        fEnc.push_back(std::make_unique<TEncoderState>());
    for (size_t i = 0; i < task.InputStreams.size(); ++i)
        fDec.push_back(std::make_unique<TDecoderState>());
}

// Release works through fTask's stream records, so the task must outlive the transcoder.
TTranscoder::~TTranscoder() {
    Release();
}

// A negative SourceIndex means that no single input stream feeds this output, so callers test for
// null before they touch a decoder.
TInputStream* TTranscoder::SourceOf(const TOutputStream& ost) const {
    return ost.SourceIndex >= 0 ? fTask.InputStreams[size_t(ost.SourceIndex)].get() : nullptr;
}

TOutputFile& TTranscoder::FileOf(const TOutputStream& ost) const {
    return *fTask.OutputFiles[size_t(ost.FileIndex)];
}

// The file's first position plus the stream's index within that file: with OstIndex 3 and Index 1
// the result is 4. It selects the entry of fEnc and also numbers the two-pass log.
size_t TTranscoder::Position(const TOutputStream& ost) const {
    return size_t(FileOf(ost).OstIndex + ost.Index);
}

// Uses the same sum on the input side: where the file's streams begin in the task's list, plus the
// library's stream index.
TTranscoder::TDecoderState& TTranscoder::DecState(const TInputStream& ist) {
    return *fDec[size_t(fTask.InputFiles[size_t(ist.FileIndex)]->IstIndex + ist.St->index)];
}

// ---- Codec parameters ------------------------------------------------------------------------

int TTranscoder::SetCopyParameters(TOutputStream& ost, TInputStream& ist) {
    const AVCodecParameters* in = ist.St->codecpar;
    AVCodecParameters* out = ost.St->codecpar;
    AVCodecContext* enc = ost.EncCtx.get();
    const AVOutputFormat* format = FileOf(ost).Ctx->oformat;

    // The copy below allocates the extradata plus padding. The sum is made in 64 bits because in
    // int it could overflow before the comparison.
    if (int64_t(in->extradata_size) + AV_INPUT_BUFFER_PADDING_SIZE > INT32_MAX) {
        fTask.LastErrMsg = "icodec.extradata_size is invalid (too large)";
        return AVERROR(EINVAL);
    }
    // A tag already set on the encoder context wins. avcodec_parameters_copy overwrites the
    // output's tag with the input's, so this one is put back afterwards.
    const uint32_t givenTag = enc->codec_tag;
    if (FFAVCodec.avcodec_parameters_copy(out, in) < 0) {
        fTask.LastErrMsg = "av_mallocz() failed";
        return AVERROR(ENOMEM);
    }
    // The input's tag only where the output's tag table agrees with it or knows none.
    out->codec_tag = givenTag;
    // Three cases accept the input's tag: the format has no table, the table maps the tag back to
    // the same codec, or the table has no tag for that codec. Otherwise the tag stays 0, which
    // leaves the choice to the muxer.
    if (!givenTag) {
        unsigned tag = 0;
        const AVCodecTag* const* tags = format->codec_tag;
        if (!tags || FFAVFormat.av_codec_get_id(tags, in->codec_tag) == in->codec_id ||
            !FFAVFormat.av_codec_get_tag2(tags, in->codec_id, &tag))
            out->codec_tag = in->codec_tag;
    }

    // Must come before the next line, which reads from the output stream the codec time base that
    // this call stores there.
    FFAVFormat.avformat_transfer_internal_stream_timing_info(
        format, ost.St, ist.St, static_cast<AVTimebaseSource>(fTask.CopyTb));
    AVRational timeBase = FFAVFormat.av_stream_get_codec_timebase(ost.St);
    const AVRational inCodecBase = FFAVFormat.av_stream_get_codec_timebase(ist.St);
    // A timecode track takes the input's codec time base when that looks like a real frame rate,
    // above 1 and below 121 per second. 1001/30000 passes, since 30000 < 121121, while 1/90000
    // fails.
    if (out->codec_tag == MakeTag('t', 'm', 'c', 'd') && inCodecBase.num > 0 &&
        inCodecBase.num < inCodecBase.den && int64_t(inCodecBase.den) < 121LL * inCodecBase.num)
        timeBase = inCodecBase;
    // A frame rate set on the output overrides the time base found so far: 25/1 gives 1/25.
    if (ost.FrameRate.num)
        timeBase = av_inv_q(ost.FrameRate);
    // Without a usable codec time base, the packets' own time base is the fallback.
    if (timeBase.num <= 0 || timeBase.den <= 0)
        timeBase = ist.St->time_base;
    FFAVUtil.av_reduce(&timeBase.num, &timeBase.den, timeBase.num, timeBase.den, INT32_MAX);
    // The stream's value is also where InitBitstreamFilters starts, so it has to be set before
    // that call.
    ost.St->time_base = timeBase;
    enc->time_base = timeBase;
    // Every copied stream keeps its input's average frame rate, not video alone: FFmpeg 5.1's
    // MOV muxer builds a copied timecode (data) track from it and refuses one without.
    ost.St->avg_frame_rate = ist.St->avg_frame_rate;

    switch (in->codec_type) {
    case AVMEDIA_TYPE_AUDIO:
        // 256 is the one volume a copy accepts. Any other gain would have to be applied to decoded
        // samples.
        if (fTask.AudioVolume != 256) {
            fTask.LastErrMsg = "-acodec copy and -vol are incompatible (frames are not decoded)";
            return AVERROR(EINVAL);
        }
        if (fEvents.OnAudioInputHook || fEvents.OnAudioOutputHook) {
            fTask.LastErrMsg =
                "-acodec copy and AudioHook are incompatible (frames are not decoded)";
            return AVERROR(EINVAL);
        }
        // The audio service type is no field of stream parameters on these libraries (a
        // demuxer that knows it gives it as side data): the copy above is all there is.
        if ((in->codec_id == AV_CODEC_ID_MP3 &&
             (out->block_align == 1 || out->block_align == 576 || out->block_align == 1152)) ||
            in->codec_id == AV_CODEC_ID_AC3)
            out->block_align = 0;
        break;
    case AVMEDIA_TYPE_VIDEO: {
        // The chain stops at the first consumer present, so with several of them only one is named
        // in the message.
        const char* refusal = nullptr;
        if (fEvents.VideoHooks)
            refusal = "-vcodec copy and VideoHook are incompatible (frames are not decoded)";
        else if (fEvents.FrameHooks)
            refusal = "-vcodec copy and FrameHook are incompatible (frames are not decoded)";
        else if (fEvents.PlugIns)
            refusal = "-vcodec copy and -vhook are incompatible (frames are not decoded)";
        else if (fEvents.Preview)
            refusal = "-vcodec copy and PostHooks are incompatible (frames are not decoded)";
        if (refusal) {
            fTask.LastErrMsg = refusal;
            return AVERROR(EINVAL);
        }
        // The container's aspect ratio goes before the codec's, and 0/1 stands for unknown. The
        // result is written to both the stream and its parameters because libavformat compares the
        // two when it writes the header.
        AVRational aspect = ist.St->sample_aspect_ratio;
        if (!aspect.num)
            aspect = in->sample_aspect_ratio;
        if (!aspect.num)
            aspect = AVRational{0, 1};
        out->sample_aspect_ratio = aspect;
        ost.St->sample_aspect_ratio = aspect;
        break;
    }
    case AVMEDIA_TYPE_SUBTITLE:
    case AVMEDIA_TYPE_DATA:
    case AVMEDIA_TYPE_ATTACHMENT:
        break;
    default:
        fTask.LastErrMsg = "invalid codec_type of output stream";
        return -1;
    }
    return 0;
}

// Handles two forms: an "expr:" text is parsed here for evaluation later, and anything else is a
// comma-separated list of times turned into sorted encoder ticks. enc->time_base must be final
// before the call: an entry of 5 seconds at 1/25 becomes 125 and would be wrong after a change.
int TTranscoder::ParseForcedKeyFrames(TOutputStream& ost) {
    AVCodecContext* enc = ost.EncCtx.get();
    const std::string& text = ost.ForcedKeyFrames;
    if (text.starts_with("expr:")) {
        // The order of the names is the order of ForcedKfValues, since the evaluator finds a
        // variable by its index. Change both together, and keep the closing nullptr.
        static const char* const kNames[] = {"n", "n_forced", "prev_forced_n", "prev_forced_t",
                                             "t", nullptr};
        TEncoderState& state = EncState(ost);
        // The 5 skips the length of "expr:". The parsed expression belongs to the encoder state,
        // whose destructor frees it.
        const int result = FFAVUtil.av_expr_parse(&state.ForcedKfExpr, text.c_str() + 5, kNames,
                                                  nullptr, nullptr, nullptr, nullptr, 0, nullptr);
        if (result < 0) {
            fTask.Log(llError, Format("Invalid force_key_frames expression \"%s\"", text));
            return result;
        }
        state.ForcedKfValues[0] = 0;
        state.ForcedKfValues[1] = 0;
        // No key frame has been forced yet, so the previous number and time are NAN, which an
        // expression can test for, rather than 0, which would look like a real frame.
        state.ForcedKfValues[2] = NAN;
        state.ForcedKfValues[3] = NAN;
        return 0;
    }
    std::vector<int64_t>& times = ost.ForcedKfPts;
    times.clear();
    const AVFormatContext* context = FileOf(ost).Ctx.get();
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        // At the last entry comma is npos, and npos minus start is still larger than what remains,
        // so substr takes everything up to the end.
        const std::string entry = text.substr(start, comma - start);
        // "chapters" has 8 letters and what follows is an offset in microseconds. With
        // "chapters-0.2", a chapter at 10 s and a time base of 1/25, the entry becomes 250 - 5 =
        // 245. The chapters are the output file's, so they must be in its context by now.
        if (entry.starts_with("chapters")) {
            const int64_t offset =
                entry.size() > 8 ? ParseTimeValue("force_key_frames", entry.substr(8), true) : 0;
            if (times.size() + context->nb_chapters > size_t(INT32_MAX))
                Fail("Could not allocate forced key frames array.");
            for (unsigned i = 0; i < context->nb_chapters; ++i) {
                const AVChapter* chapter = context->chapters[i];
                // Start and offset have different time bases, so each is converted to encoder
                // ticks before they are added.
                times.push_back(
                    FFAVUtil.av_rescale_q(chapter->start, chapter->time_base, enc->time_base) +
                    FFAVUtil.av_rescale_q(offset, AV_TIME_BASE_Q, enc->time_base));
            }
        } else {
            times.push_back(FFAVUtil.av_rescale_q(ParseTimeValue("force_key_frames", entry, true),
                                                  AV_TIME_BASE_Q, enc->time_base));
        }
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    // Entries may come in any order, and chapter times can fall between listed ones. ForcedKfIndex
    // then starts at the earliest. Equal times are kept.
    std::sort(times.begin(), times.end());
    ost.ForcedKfIndex = 0;
    return 0;
}

// The stream's position in the whole task is part of the name, so streams of different output
// files don't share a log: position 2 without a prefix gives "ffencoder2pass-2.log". Both passes
// must arrive at the same position and prefix to meet in one file.
int TTranscoder::OpenTwoPassLog(TOutputStream& ost) {
    AVCodecContext* enc = ost.EncCtx.get();
    const std::string name = Format(
        "%s-%d.log", ost.LogFilePrefix.empty() ? std::string("ffencoder2pass") : ost.LogFilePrefix,
        int(Position(ost)));
    if (!std::strcmp(ost.Enc->name, "libx264")) {
        // libx264 reads and writes its statistics file itself, so it only needs the name. A
        // "stats" option given by the user is kept. The option has to be in place before the
        // encoder opens.
        FFAVUtil.av_dict_set(ost.Opts.Addr(), "stats", name.c_str(), AV_DICT_DONT_OVERWRITE);
        return 0;
    }
    // Reading comes before the pass-1 branch because opening with "wb" empties the file. With both
    // flags set, the old statistics would otherwise be lost before they were read.
    if (enc->flags & AV_CODEC_FLAG_PASS2) {
        std::vector<uint8_t> buffer;
        const int result = ReadFileToBuffer(name, buffer);
        if (result < 0) {
            const std::string detail =
                Format("Error reading log file \"%s\" for pass-2 encoding", name);
            fTask.LastErrMsg =
                result == AVERROR(ENOMEM) ? "Could not allocate file buffer: " + detail : detail;
            fTask.Log(llFatal, fTask.LastErrMsg);
            // Only running out of memory keeps its own code. Every other read failure is answered
            // as -1.
            return result == AVERROR(ENOMEM) ? result : -1;
        }
        // Copied with the library's allocator because CloseEncoder frees stats_in with av_freep.
        enc->stats_in = FFAVUtil.av_strdup(reinterpret_cast<const char*>(buffer.data()));
        if (!enc->stats_in) {
            fTask.LastErrMsg = "Could not allocate file buffer: " +
                               Format("Error reading log file \"%s\" for pass-2 encoding", name);
            fTask.Log(llFatal, fTask.LastErrMsg);
            return AVERROR(ENOMEM);
        }
    }
    if (enc->flags & AV_CODEC_FLAG_PASS1) {
        // The file stays open on the output stream after this method returns, and Release closes
        // it.
        ost.LogFile.reset(std::fopen(name.c_str(), "wb"));
        if (!ost.LogFile) {
            fTask.LastErrMsg = Format("Cannot write log file %s for pass-1 encoding", name);
            fTask.Log(llFatal, fTask.LastErrMsg);
            return -1;
        }
    }
    return 0;
}

// Fills in the encoder context but doesn't open it. Audio and video values come from the filter
// sink rather than the decoder, since the sink's frames are what the encoder will get. A missing
// encoder is reported in error, other failures in LastErrMsg or the log, and SetUp tells them
// apart by whether error is empty.
int TTranscoder::SetEncodingParameters(TOutputStream& ost, std::string& error) {
    AVCodecContext* enc = ost.EncCtx.get();
    TInputStream* ist = SourceOf(ost);
    if (!ost.Enc) {
        ost.Enc = FFAVCodec.avcodec_find_encoder(enc->codec_id);
        if (!ost.Enc) {
            error = Format("Encoder (codec %s) not found for output stream #%d:%d",
                           FFAVCodec.avcodec_get_name(enc->codec_id), ost.FileIndex, ost.Index);
            return AVERROR(EINVAL);
        }
    }
    // This count makes SetUp open the input's decoder later. An input that is only copied stays at
    // zero and its decoder is never opened there.
    if (ist)
        ++ist->DecodingNeeded;
    ost.EncodingNeeded = 1;

    const AVMediaType type = enc->codec_type;
    // Audio and video reach the encoder only through a filter graph, so a stream that has none
    // gets a simple one here. It must be configured at once, because the sink is queried just
    // below.
    if ((type == AVMEDIA_TYPE_VIDEO || type == AVMEDIA_TYPE_AUDIO) && !ost.Filter) {
        if (!ist)
            Fail("Assertion failure");
        if (!fEvents.InitSimpleFilterGraph || !fEvents.ConfigureFilterGraph)
            Fail("Error opening filters!");
        TFilterGraph* graph = fEvents.InitSimpleFilterGraph(*ist, ost);
        if (fEvents.ConfigureFilterGraph(*graph) < 0)
            Fail("Error opening filters!");
    }
    AVFilterContext* sink = ost.Filter ? ost.Filter->Filter : nullptr;

    switch (type) {
    case AVMEDIA_TYPE_AUDIO:
        enc->sample_fmt = static_cast<AVSampleFormat>(FFAVFilter.av_buffersink_get_format(sink));
        enc->sample_rate = FFAVFilter.av_buffersink_get_sample_rate(sink);
        // The getter overwrites the layout without freeing it, so whatever the old one owned is
        // released first.
        FFAVUtil.av_channel_layout_uninit(&enc->ch_layout);
        if (FFAVFilter.av_buffersink_get_ch_layout(sink, &enc->ch_layout) < 0)
            Fail("av_mallocz() failed");
        // One tick per sample: 48000 Hz gives 1/48000, so timestamps count samples exactly.
        enc->time_base = AVRational{1, enc->sample_rate};
        break;
    case AVMEDIA_TYPE_VIDEO: {
        // A rate already set on the output wins. After it come the sink's rate, the rate set for
        // the input, the rate the demuxer estimated, and finally 25.
        if (!ost.FrameRate.num) {
            const AVRational sinkRate = FFAVFilter.av_buffersink_get_frame_rate(sink);
            if (sinkRate.num > 0)
                ost.FrameRate = sinkRate;
            else if (ist && ist->Framerate.num)
                ost.FrameRate = ist->Framerate;
            else if (ist && ist->St->r_frame_rate.num)
                ost.FrameRate = ist->St->r_frame_rate;
            else
                ost.FrameRate = AVRational{25, 1};
        }
        // An encoder with a fixed list of rates gets the nearest one: from 24, 25 and 30, a wish
        // for 26 becomes 25. ForceFps keeps the rate as it is.
        if (ost.Enc->supported_framerates && !ost.ForceFps)
            ost.FrameRate = ost.Enc->supported_framerates[FFAVUtil.av_find_nearest_q_idx(
                ost.FrameRate, ost.Enc->supported_framerates)];
        enc->time_base = av_inv_q(ost.FrameRate);
        // Muxers read the rate from the stream: MOV builds a timecode track from it.
        ost.St->avg_frame_rate = ost.FrameRate;
        // If the inverted rate has a zero in it, the encoder takes the sink's time base instead.
        if (!enc->time_base.num || !enc->time_base.den)
            enc->time_base = FFAVFilter.av_buffersink_get_time_base(sink);
        const int flags = FileOf(ost).Ctx->oformat->flags;
        const int sync = fTask.VideoSyncMethod;
        // Ticks shorter than a millisecond mean more than 1000 frames per second. Sync method 1
        // warns for every format, -1 only for formats without variable frame rate, and 0 not at
        // all.
        if (av_q2d(enc->time_base) < 0.001 && sync != 0 &&
            (sync == 1 || (sync == -1 && !(flags & AVFMT_VARIABLE_FPS))))
            FFAVUtil.av_log(FileOf(ost).Ctx.get(), AV_LOG_WARNING,
                            "Frame rate very high for a muxer not efficiently supporting it.\n"
                            "Please consider specifying a lower framerate, a different muxer or "
                            "-vsync 2\n");
        enc->width = FFAVFilter.av_buffersink_get_w(sink);
        enc->height = FFAVFilter.av_buffersink_get_h(sink);
        // FrameAspectRatio describes the whole picture, while the encoder wants the shape of one
        // pixel. 16:9 at 720x576 gives 1.7778 * 576 / 720 = 1.4222, which is 64/45. Width and
        // height must therefore be set first.
        enc->sample_aspect_ratio =
            ost.FrameAspectRatio
                ? FFAVUtil.av_d2q(double(ost.FrameAspectRatio) * enc->height / enc->width, 255)
                : FFAVFilter.av_buffersink_get_sample_aspect_ratio(sink);
        ost.St->sample_aspect_ratio = enc->sample_aspect_ratio;
        enc->pix_fmt = static_cast<AVPixelFormat>(FFAVFilter.av_buffersink_get_format(sink));
        // A picture that leaves the filters with the decoder's size and format keeps the raw
        // sample depth SetUp copied from the decoder. A changed picture, or one without a single
        // source, takes the task's value.
        if (!ist || enc->width != ist->DecCtx->width || enc->height != ist->DecCtx->height ||
            enc->pix_fmt != ist->DecCtx->pix_fmt)
            enc->bits_per_raw_sample = fTask.FrameBitsPerRawSample;
        if (!ost.ForcedKeyFrames.empty()) {
            const int result = ParseForcedKeyFrames(ost);
            if (result < 0)
                return result;
        }
        break;
    }
    case AVMEDIA_TYPE_SUBTITLE:
        // Subtitle times are counted in milliseconds.
        enc->time_base = AVRational{1, 1000};
        // The decoder's picture size fills in only when no width was set, so a size given for the
        // output is kept.
        if (ist && !enc->width) {
            enc->width = ist->DecCtx->width;
            enc->height = ist->DecCtx->height;
        }
        break;
    default:
        fTask.LastErrMsg = "invalid codec_type of output stream";
        return -1;
    }
    if (enc->flags & (AV_CODEC_FLAG_PASS1 | AV_CODEC_FLAG_PASS2))
        return OpenTwoPassLog(ost);
    return 0;
}

// ---- Opening codecs --------------------------------------------------------------------------

int TTranscoder::OpenEncoder(TOutputStream& ost, std::string& error) {
    AVCodecContext* enc = ost.EncCtx.get();
    TInputStream* ist = SourceOf(ost);
    // A subtitle decoder makes its header (script information and styles) only when it opens,
    // and the encoder starts from that header: such a decoder opens ahead of its encoder.
    if (ist && enc->codec_type == AVMEDIA_TYPE_SUBTITLE && !DecoderOpened(*ist)) {
        const int result = OpenDecoder(*ist, error);
        if (result < 0)
            return result;
    }
    // The encoder needs its own copy, from the library's allocator, because each codec context
    // frees its own header. The extra byte stays zero and ends the text, and isn't counted in the
    // size.
    if (ist && ist->DecCtx->subtitle_header) {
        const int size = ist->DecCtx->subtitle_header_size;
        enc->subtitle_header = static_cast<uint8_t*>(FFAVUtil.av_mallocz(size_t(size) + 1));
        if (!enc->subtitle_header) {
            error = "av_malloc failed";
            return AVERROR(ENOMEM);
        }
        std::memcpy(enc->subtitle_header, ist->DecCtx->subtitle_header, size_t(size));
        enc->subtitle_header_size = size;
    }
    // Flag 0 overwrites, so mjpeg runs on one thread whatever was asked for. The default below
    // then finds the option present and leaves it alone.
    if (!std::strcmp(ost.Enc->name, "mjpeg"))
        FFAVUtil.av_dict_set(ost.Opts.Addr(), "threads", "1", 0);
    if (!ost.Opts.Value("threads"))
        FFAVUtil.av_dict_set(ost.Opts.Addr(), "threads", "auto", 0);

    // avcodec_open2 takes the options it recognises out of the dictionary. CheckOptionsUsed
    // further down works on what is left, so the order matters.
    const int result = FFAVCodec.avcodec_open2(enc, ost.Enc, ost.Opts.Addr());
    if (result < 0) {
        if (result == AVERROR_EXPERIMENTAL)
            fTask.AbortCodecExperimental();
        error = Format("Error while opening encoder for output stream #%d:%d (%s) - maybe "
                       "incorrect parameters such as bit_rate, rate, width or height. Please "
                       "check error log message(reported by FFLogger) to find out more detail "
                       "information.",
                       ost.FileIndex, ost.Index, MediaTypeName(enc->codec_type));
        return result;
    }
    ost.EncoderOpened = 1;
    // An encoder without variable frame size needs the same number of samples in each frame but
    // the last, 1024 for common AAC. The sink regroups the samples to fit. frame_size is known
    // only once the encoder is open, so this can't move up.
    if (enc->codec_type == AVMEDIA_TYPE_AUDIO &&
        !(ost.Enc->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) && ost.Filter)
        FFAVFilter.av_buffersink_set_frame_size(ost.Filter->Filter, unsigned(enc->frame_size));
    fOpenedEncoders.push_back(&ost);
    fTask.CheckOptionsUsed(ost.Opts.Get());
    // Catches a rate meant in kilobits, such as 128 instead of 128000. Zero means no rate was set
    // and gives no warning.
    if (enc->bit_rate && enc->bit_rate < 1000)
        fTask.Log(llWarning, "The bitrate parameter is set too low. It takes bits/s as "
                             "argument, not kbits/s");
    // The extradata is made while the encoder opens, so its size is counted only now.
    ExtraSize += enc->extradata_size;
    // No motion-estimation threshold step: the threshold, with which an encoder reused the
    // motion vectors that its source decoder exported, is gone from these libraries.

    if (FFAVCodec.avcodec_parameters_from_context(ost.St->codecpar, enc) < 0) {
        error = "av_malloc failed";
        return AVERROR(ENOMEM);
    }
    // Set before the bit-stream filters, whose first time_base_in is read from the stream.
    ost.St->time_base = enc->time_base;
    return InitBitstreamFilters(ost, error);
}

// Links the filters in list order. With two filters A and B, the stream's parameters go into A,
// A's output parameters into B, and B's back to the stream. The time base takes the same path.
int TTranscoder::InitBitstreamFilters(TOutputStream& ost, std::string& error) {
    std::vector<AVBSFContext*>& chain = EncState(ost).Bsfs;
    const AVCodecParameters* in = ost.St->codecpar;
    AVRational timeBase = ost.St->time_base;
    for (const AVBitStreamFilter* filter : ost.BitstreamFilters) {
        AVBSFContext* bsf = nullptr;
        int result = FFAVCodec.av_bsf_alloc(filter, &bsf);
        if (result < 0)
            return result;
        chain.push_back(bsf); // freed with the encoder state
        result = FFAVCodec.avcodec_parameters_copy(bsf->par_in, in);
        if (result >= 0) {
            // av_bsf_init reads par_in and time_base_in and works out par_out and time_base_out
            // from them, so both inputs must be set before it runs.
            bsf->time_base_in = timeBase;
            result = FFAVCodec.av_bsf_init(bsf);
        }
        if (result < 0) {
            error =
                FFErrorText(Format("Failed to open bitstream filter %s for stream %d with "
                                   "codec %s",
                                   filter->name, ost.St->index, ost.Enc ? ost.Enc->name : "copy"),
                            result);
            return result;
        }
        in = bsf->par_out;
        timeBase = bsf->time_base_out;
    }
    // Without filters the stream already has its final parameters and time base.
    if (chain.empty())
        return 0;
    ost.St->time_base = timeBase;
    return FFAVCodec.avcodec_parameters_copy(ost.St->codecpar, in);
}

// Doesn't check whether the decoder is already open. Both callers ask DecoderOpened first, because
// OpenEncoder may have opened a subtitle decoder before SetUp reaches it.
int TTranscoder::OpenDecoder(TInputStream& ist, std::string& error) {
    if (!ist.Dec) {
        error = Format("Decoder (codec %s) not found for input stream #%d:%d",
                       FFAVCodec.avcodec_get_name(ist.St->codecpar->codec_id), ist.FileIndex,
                       ist.St->index);
        return AVERROR(EINVAL);
    }
    // A video decoder that can decode into pictures given to it takes them from the stream's
    // own pool, unless its pictures are deinterlaced.
    ist.Dr1 = (ist.Dec->capabilities & AV_CODEC_CAP_DR1) && !fTask.DoDeinterlace;
    if (ist.Dr1 && ist.Dec->type == AVMEDIA_TYPE_VIDEO) {
        // The pool has to be attached before avcodec_open2, so that the decoder asks it for
        // pictures from the first one on.
        ist.BufferPool = NewBufferPool();
        UseBufferPool(*ist.DecCtx, *ist.BufferPool);
    }
    if (!ist.Opts.Value("threads"))
        FFAVUtil.av_dict_set(ist.Opts.Addr(), "threads", "auto", 0);
    // Packets keep the stream's time base, and the decoder needs to know it to work out times from
    // them.
    ist.DecCtx->pkt_timebase = ist.St->time_base;
    const int result = FFAVCodec.avcodec_open2(ist.DecCtx.get(), ist.Dec, ist.Opts.Addr());
    if (result < 0) {
        if (result == AVERROR_EXPERIMENTAL)
            fTask.AbortCodecExperimental();
        error = Format("Error while opening decoder for input stream #%d:%d", ist.FileIndex,
                       ist.St->index);
        return result;
    }
    // Only a decoder that opened successfully enters the list, so a failed one isn't closed later.
    fOpenedDecoders.push_back(&ist);
    fTask.CheckOptionsUsed(ist.Opts.Get());
    return 0;
}

bool TTranscoder::DecoderOpened(const TInputStream& ist) const {
    return std::ranges::find(fOpenedDecoders, &ist) != fOpenedDecoders.end();
}

void TTranscoder::CloseEncoder(TOutputStream& ost) {
    // Removal comes before the early return on purpose: SetUp and Release loop until the list is
    // empty and would never end if an entry stayed in it.
    std::erase(fOpenedEncoders, &ost);
    if (!ost.EncCtx || ost.EncoderClosed)
        return;
    // The pass-2 statistics were allocated by OpenTwoPassLog, and libavcodec leaves freeing them
    // to its caller.
    FFAVUtil.av_freep(&ost.EncCtx->stats_in);
    FFAVCodec.avcodec_close(ost.EncCtx.get());
    ost.EncoderClosed = 1;
}

void TTranscoder::CloseDecoder(TInputStream& ist) {
    // As in CloseEncoder, the entry goes first so that Release's loop ends even for a decoder that
    // is already closed.
    std::erase(fOpenedDecoders, &ist);
    if (ist.DecoderClosed)
        return;
    ist.DecoderClosed = 1;
    FFAVCodec.avcodec_close(ist.DecCtx.get());
}

// ---- The set-up ------------------------------------------------------------------------------

int TTranscoder::SetUp() {
    // One clock reading for all streams, so those read at their natural rate share a single
    // starting point.
    const int64_t now = FFClockNow();
    for (const auto& ist : fTask.InputStreams) {
        if (fTask.InputFiles[size_t(ist->FileIndex)]->RateEmu)
            DecState(*ist).RateEmuStart = now;
    }
    for (size_t i = 0; i < fTask.OutputFiles.size(); ++i) {
        AVFormatContext* context = fTask.OutputFiles[i]->Ctx.get();
        // Formats flagged AVFMT_NOSTREAMS may be empty. Any other output without a stream ends the
        // set-up before a codec is opened.
        if (!context->nb_streams && !(context->oformat->flags & AVFMT_NOSTREAMS)) {
            FFAVFormat.av_dump_format(context, int(i), context->url, 1);
            fTask.LastErrMsg = Format("Output file #%d does not contain any stream", int(i));
            fTask.Log(llError, fTask.LastErrMsg);
            return AVERROR(EINVAL);
        }
    }
    // Graphs that already exist are configured before the stream loop, because
    // SetEncodingParameters reads formats, sizes and rates from their sinks. Simple graphs don't
    // exist yet and are made inside that loop.
    for (const auto& graph : fTask.FilterGraphs) {
        if (graph->Graph) {
            const int result = FFAVFilter.avfilter_graph_config(graph->Graph.get(), nullptr);
            if (result < 0)
                return result;
        }
    }

    std::string error;
    int result = 0;
    for (const auto& ost : fTask.OutputStreams) {
        if (!ost->AttachmentFilename.empty())
            continue;
        if (IsJoinedCopy(*ost)) {
            SetUpJoinedCopy(*ost);
            continue;
        }
        if (!ost->EncCtx) {
            ost->EncCtx.reset(FFAVCodec.avcodec_alloc_context3(ost->Enc));
            if (!ost->EncCtx)
                Fail("av_mallocz() failed");
        }
        TInputStream* ist = SourceOf(*ost);
        if (ist) {
            // Starting values taken from the source. SetEncodingParameters may replace the sample
            // depth once it knows what the filters deliver.
            ost->St->disposition = ist->St->disposition;
            ost->EncCtx->bits_per_raw_sample = ist->DecCtx->bits_per_raw_sample;
            ost->EncCtx->chroma_sample_location = ist->DecCtx->chroma_sample_location;
        }
        if (ost->StreamCopy) {
            if (!ist || ost->Filter)
                Fail("Assertion failure");
            // A failure here has already put its text in LastErrMsg, so the method returns
            // directly. A failed bit-stream filter fills error instead and goes on to the logging
            // at the end.
            result = SetCopyParameters(*ost, *ist);
            if (result < 0)
                return result;
            FFAVUtil.av_opt_set_dict(ost->EncCtx.get(), ost->Opts.Addr());
            if ((result = InitBitstreamFilters(*ost, error)) < 0)
                break;
        } else {
            result = SetEncodingParameters(*ost, error);
            if (result < 0) {
                // An empty text means the failure was already reported through LastErrMsg or the
                // log, and the common error line would have nothing to add.
                if (error.empty())
                    return result;
                break;
            }
        }
    }
    // Encoders open only after every output stream has its parameters, so a refused stream stops
    // the task before any encoder has started.
    if (result >= 0) {
        for (const auto& ost : fTask.OutputStreams) {
            if (ost->EncodingNeeded && !IsJoinedCopy(*ost) &&
                (result = OpenEncoder(*ost, error)) < 0)
                break;
        }
    }
    if (result >= 0) {
        for (const auto& ist : fTask.InputStreams) {
            if (ist->DecodingNeeded && !DecoderOpened(*ist) &&
                (result = OpenDecoder(*ist, error)) < 0) {
                // CloseEncoder takes its stream off the list, so back() names another one each
                // time round.
                while (!fOpenedEncoders.empty())
                    CloseEncoder(*fOpenedEncoders.back());
                break;
            }
        }
    }
    // Runs after a failure as well. AV_NOPTS_VALUE marks the next times as unknown, since 0 would
    // be a valid timestamp.
    for (const auto& ist : fTask.InputStreams) {
        ist->NextPts = AV_NOPTS_VALUE;
        ist->NextDts = AV_NOPTS_VALUE;
        ist->IsStart = 1;
    }
    if (result >= 0) {
        // Programs whose streams are all discarded are not demuxed at all.
        for (const auto& file : fTask.InputFiles) {
            AVFormatContext* context = file->Ctx.get();
            for (unsigned p = 0; p < context->nb_programs; ++p) {
                AVProgram* program = context->programs[p];
                // One stream in use is enough to keep the program, and the inner loop stops as
                // soon as it finds one. A program without streams counts as discarded. Program
                // indexes are relative to the file, hence the added IstIndex.
                bool discarded = true;
                for (unsigned j = 0; j < program->nb_stream_indexes && discarded; ++j)
                    discarded =
                        fTask.InputStreams[size_t(file->IstIndex) + program->stream_index[j]]
                            ->Discard;
                program->discard = discarded ? AVDISCARD_ALL : AVDISCARD_DEFAULT;
            }
        }
        // The virtual outputs of joined inputs write into output file 0. The files are opened
        // here, all before the first header: a run refused before leaves an existing file as it
        // was, and one whose later file cannot be opened leaves no header in an earlier one.
        const size_t headers = fTask.Joined ? 1 : fTask.OutputFiles.size();
        result = fTask.OpenOutputTargets();
        for (size_t i = 0; i < headers && result >= 0; ++i) {
            TOutputFile& file = *fTask.OutputFiles[i];
            AVFormatContext* context = file.Ctx.get();
            fTask.OutputIoStartTime = FFAVUtil.av_gettime();
            result = FFAVFormat.avformat_write_header(context, file.Opts.Addr());
            if (result < 0) {
                // The library's own reason goes into the text, while the caller gets
                // AVERROR(EINVAL) whatever the code was.
                error = Format("Could not write header for output file #%d (incorrect codec "
                               "parameters ?): %s",
                               int(i), FFErrorText("", result));
                result = AVERROR(EINVAL);
                break;
            }
            file.HeaderWritten = true;
            // A single output that isn't RTP turns the session description off, so it is logged
            // only when every header written was for RTP.
            if (std::strcmp(context->oformat->name, "rtp"))
                fWantSdp = false;
        }
    }

    // Also logged when a codec or header failed, so the error that follows can be read next to the
    // streams it concerns.
    LogStreamMapping();
    if (result < 0) {
        if (!error.empty())
            fTask.Log(llError, error);
        return result;
    }
    if (fWantSdp)
        LogSessionDescription();
    return 0;
}

void TTranscoder::LogSessionDescription() {
    std::vector<AVFormatContext*> contexts;
    for (const auto& file : fTask.OutputFiles)
        contexts.push_back(file->Ctx.get());
    // av_sdp_create writes a zero-terminated text into this fixed buffer. The string is then cut
    // to the length actually written, or it would carry the unused zeros into the log.
    std::string text(16384, '\0');
    FFAVFormat.av_sdp_create(contexts.data(), int(contexts.size()), text.data(), int(text.size()));
    text.resize(std::strlen(text.c_str()));
    // The cast matters: isspace is undefined for negative values, which a plain char above 127 can
    // be.
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.pop_back();
    fTask.Log(llInfo, "SDP:\r\n" + text);
}

void TTranscoder::LogStreamMapping() {
    // The virtual outputs of joined inputs share output file 0's context: it is shown once.
    const size_t outputs = fTask.Joined ? 1 : fTask.OutputFiles.size();
    for (size_t i = 0; i < outputs; ++i) {
        AVFormatContext* context = fTask.OutputFiles[i]->Ctx.get();
        FFAVFormat.av_dump_format(context, int(i), context->url, 1);
    }
    fTask.Log(llInfo, "Stream mapping:");
    const bool severalGraphs = fTask.FilterGraphs.size() > 1;
    for (const auto& ist : fTask.InputStreams) {
        for (const TInputFilter* filter : ist->Filters) {
            // Simple graphs have no description and are left out here. Their streams appear below
            // as a direct line from input to output.
            if (filter->Graph->GraphDesc.empty())
                continue;
            std::string line = Format("  Stream #%d:%d (%s) -> %s", ist->FileIndex, ist->St->index,
                                      ist->Dec ? ist->Dec->name : "?", filter->Name);
            if (severalGraphs)
                line += Format(" (graph %d)", filter->Graph->Index);
            fTask.Log(llInfo, line);
        }
    }
    for (const auto& ost : fTask.OutputStreams) {
        const int fileIndex = fTask.Joined ? 0 : ost->FileIndex;
        const char* encoder = ost->Enc ? ost->Enc->name : "?";
        std::string line;
        // The order of the tests decides the wording: attachments first, then outputs of described
        // graphs, which may have no single source, and last those with a source stream.
        if (!ost->AttachmentFilename.empty()) {
            line = Format("  File %s -> Stream #%d:%d", ost->AttachmentFilename, fileIndex,
                          ost->Index);
        } else if (ost->Filter && !ost->Filter->Graph->GraphDesc.empty()) {
            line = "  " + ost->Filter->Name;
            if (severalGraphs)
                line += Format(" (graph %d)", ost->Filter->Graph->Index);
            line += Format(" -> Stream #%d:%d (%s)", fileIndex, ost->Index, encoder);
        } else if (const TInputStream* ist = SourceOf(*ost)) {
            line = Format("  Stream #%d:%d -> #%d:%d", ist->FileIndex, ist->St->index, fileIndex,
                          ost->Index);
            // The sync stream is shown only when it differs from the source, as timing normally
            // follows the source itself.
            if (ost->SyncIst && ost->SyncIst != ist)
                line += Format(" [sync #%d:%d]", ost->SyncIst->FileIndex, ost->SyncIst->St->index);
            if (ost->StreamCopy)
                line += " (copy)";
            else
                line += Format(" (%s -> %s)", ist->Dec ? ist->Dec->name : "?", encoder);
            line += Format(" (%s)", MediaTypeName(ost->St->codecpar->codec_type));
        }
        fTask.Log(llInfo, line);
    }
}

// ---- Release ---------------------------------------------------------------------------------

void TTranscoder::Release() {
    // Each close call shortens its list, which ends the loop, and a second Release finds both
    // lists empty.
    while (!fOpenedDecoders.empty())
        CloseDecoder(*fOpenedDecoders.back());
    while (!fOpenedEncoders.empty())
        CloseEncoder(*fOpenedEncoders.back());
    for (const auto& ost : fTask.OutputStreams) {
        // Closing the pass-1 log writes out what is still buffered, so a second pass can read it
        // whole. It comes after the encoders are closed. The stream records themselves stay with
        // the task.
        ost->LogFile.reset();
        ost->ForcedKfPts.clear();
        ost->Opts.Reset();
        ost->SwrOpts.Reset();
        ost->SavedOpts.Reset();
    }
}

} // namespace engine
