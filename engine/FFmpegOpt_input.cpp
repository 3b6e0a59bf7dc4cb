// Opening an input file: its options, the library open and probe, the start seek, the input
// stream records and the attachments to dump.
#include "engine/FFmpegOpt.h"
#include "engine/UnicodeProtocol.h"

#include "platform/rtl/Format.h"

#include <cstdlib>

namespace engine {

using platform::Format;

namespace {

// Turns one command-line input into an opened demuxer context plus one record per stream.
// OpenInputFile drives the rest: it parses options, fills the demuxer dictionary, opens and probes
// the source, seeks, then has AddInputStreams append to InputStreams and finally appends the owner
// of the context to InputFiles. A file's stream records sit next to each other, so a start index
// and a count are enough to find them. ChooseDecoder runs before probing and again per stream, as
// it also rewrites the stream's codec id. Failures come out either as negative return codes or
// through RaiseError, and TOpenRollback trims both lists in either case.
bool HasPrivateOption(const AVInputFormat* format, const char* name) {
    const AVClass* cls = format ? format->priv_class : nullptr;
    return cls && FFAVUtil.av_opt_find(&cls, name, nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ);
}

// The sample format the stream's own decoder gives, from an opening of it with the stream's
// options: the parameters found while probing may be another decoder's of the same codec (the
// float MP2 decoder's planar float where the default one gives planar 16-bit). The parameters'
// format when the decoder cannot be opened on them or leaves its format to the first frame.
AVSampleFormat DecodedSampleFormat(const TInputStream& ist) {
    // The fallback is what avcodec_parameters_to_context put into DecCtx, so DecCtx must be filled
    // before this call.
    const AVSampleFormat given = ist.DecCtx->sample_fmt;
    // A stream with no decoder leaves probe null and takes the fallback. The context is separate
    // from DecCtx, which stays unopened here, and is freed on every return.
    const TAVCodecContextPtr probe(ist.Dec ? FFAVCodec.avcodec_alloc_context3(ist.Dec) : nullptr);
    if (!probe || FFAVCodec.avcodec_parameters_to_context(probe.get(), ist.St->codecpar) < 0)
        return given;
    probe->pkt_timebase = ist.St->time_base;
    // avcodec_open2 removes the entries it recognises from the dictionary it is given. Working on
    // a copy keeps ist.Opts whole for later use.
    TAVDict options = ist.Opts.Copy();
    // No packet is ever sent to this context, so more threads would be started for nothing. This
    // overrides a thread count in the copied options only.
    FFAVUtil.av_dict_set(options.Addr(), "threads", "1", 0);
    if (FFAVCodec.avcodec_open2(probe.get(), ist.Dec, options.Addr()) < 0 ||
        probe->sample_fmt == AV_SAMPLE_FMT_NONE)
        return given;
    return probe->sample_fmt;
}

// Removes the streams and files a failed open added, whatever way it fails.
class TOpenRollback {
public:
    // Remembers the list sizes as they are now, so it has to be constructed before the first
    // record of the new file is added. Records already present are never touched.
    explicit TOpenRollback(TCustomFFmpegOpt& task)
        : fTask(task), fStreams(task.InputStreams.size()), fFiles(task.InputFiles.size()) {}
    ~TOpenRollback() {
        if (fCommitted)
            return;
        // Stream records go before files: each holds a raw AVStream pointer into a context that
        // the file entry owns.
        fTask.InputStreams.resize(fStreams);
        fTask.InputFiles.resize(fFiles);
    }
    void Commit() { fCommitted = true; }

private:
    TCustomFFmpegOpt& fTask;
    size_t fStreams;
    size_t fFiles;
    bool fCommitted = false;
};

} // namespace

// Tries the name as an exact codec name first, then as the name of a format, taking the library's
// default codec for that format's id. Callers use the result without a null check, which relies on
// RaiseError not returning.
const AVCodec* TCustomFFmpegOpt::FindCodecOrDie(const std::string& name, AVMediaType type,
                                                bool encoder) {
    const char* kind = encoder ? "encoder" : "decoder";
    const AVCodec* codec = encoder ? FFAVCodec.avcodec_find_encoder_by_name(name.c_str())
                                   : FFAVCodec.avcodec_find_decoder_by_name(name.c_str());
    if (!codec) {
        if (const AVCodecDescriptor* descriptor =
                FFAVCodec.avcodec_descriptor_get_by_name(name.c_str())) {
            codec = encoder ? FFAVCodec.avcodec_find_encoder(descriptor->id)
                            : FFAVCodec.avcodec_find_decoder(descriptor->id);
            if (codec)
                Log(llVerbose, Format("Matched %s \"%s\" for codec \"%s\".", kind, codec->name,
                                      descriptor->name));
        }
    }
    if (!codec)
        RaiseError(Format("Unknown %s \"%s\"", kind, name));
    // A name can exist yet be of the wrong kind, such as an audio decoder requested for a video
    // stream.
    if (codec->type != type)
        RaiseError(Format("Invalid %s type \"%s\"", kind, name));
    return codec;
}

// A decoder named for the stream wins over the one found by codec id, and its id is written back
// into the stream parameters, so code reading codecpar afterwards sees the forced codec. Without a
// named one the result may be null, when the library has no decoder for the id.
const AVCodec* TCustomFFmpegOpt::ChooseDecoder(TOptionsContext& context,
                                               AVFormatContext* formatContext, AVStream* st) {
    if (const std::string* name = MatchPerStreamOpt(context.CodecNames, formatContext, st)) {
        const AVCodec* codec = FindCodecOrDie(*name, st->codecpar->codec_type, false);
        st->codecpar->codec_id = codec->id;
        return codec;
    }
    return FFAVCodec.avcodec_find_decoder(st->codecpar->codec_id);
}

// Accepts a number or a character tag. Base 0 takes decimal, 0x hexadecimal and leading-zero
// octal, and the number counts only if it uses up the whole text. "0x20" gives 32, while "avc1"
// stops at its first letter and is packed from its four bytes. "1234" is therefore a number, not
// four characters; shorter tags are padded with zero bytes and longer ones cut to four.
uint32_t CodecTagFromText(const std::string& text) {
    char* end = nullptr;
    const unsigned long number = std::strtoul(text.c_str(), &end, 0);
    if (!text.empty() && *end == 0)
        return static_cast<uint32_t>(number);
    uint8_t bytes[4] = {};
    for (size_t i = 0; i < 4 && i < text.size(); ++i)
        bytes[i] = static_cast<uint8_t>(text[i]);
    return MakeTag(bytes[0], bytes[1], bytes[2], bytes[3]);
}

// Returns true when the layout is known or could be guessed from the channel count. With
// GuessLayoutMax at 2, an unspecified two-channel stream becomes stereo, while a six-channel one
// stays unspecified and gives false.
bool TCustomFFmpegOpt::GuessInputChannelLayout(TInputStream& ist) {
    AVChannelLayout& layout = ist.DecCtx->ch_layout;
    if (layout.order != AV_CHANNEL_ORDER_UNSPEC)
        return true;
    if (layout.nb_channels > ist.GuessLayoutMax)
        return false;
    AVChannelLayout guessed{};
    FFAVUtil.av_channel_layout_default(&guessed, layout.nb_channels);
    // The library has no default layout for some channel counts and then reports an unspecified
    // order; the stream's layout is left as it was.
    if (guessed.order == AV_CHANNEL_ORDER_UNSPEC)
        return false;
    FFAVUtil.av_channel_layout_uninit(&layout);
    // A plain struct copy is enough, since a default layout is a bit mask with no allocated
    // channel map to share.
    layout = guessed;
    char text[128] = {};
    FFAVUtil.av_channel_layout_describe(&layout, text, sizeof text);
    Log(llWarning, Format("Guessed Channel Layout for  Input Stream #%d.%d : %s", ist.FileIndex,
                          ist.St->index, text));
    return true;
}

// Appends exactly one record per stream, in stream order, whatever its type. OpenInputFile derives
// IstIndex from that. The order inside the loop matters: tag and codec id are settled in the
// parameters first, then options are filtered for that codec, then the parameters are copied into
// DecCtx.
void TCustomFFmpegOpt::AddInputStreams(TOptionsContext& context, AVFormatContext* input,
                                       int fileIndex) {
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        AVStream* st = input->streams[i];
        AVCodecParameters* par = st->codecpar;
        InputStreams.push_back(std::make_unique<TInputStream>());
        TInputStream& ist = *InputStreams.back();
        ist.St = st;
        ist.FileIndex = fileIndex;
        ist.Discard = 1;
        st->discard = AVDISCARD_ALL; // the output side takes the streams it uses

        if (const double* scale = MatchPerStreamOpt(context.TsScales, input, st))
            ist.TsScale = *scale;
        // Has to precede avcodec_parameters_to_context below, which copies the tag into the
        // decoder context.
        if (const std::string* tag = MatchPerStreamOpt(context.CodecTags, input, st))
            par->codec_tag = CodecTagFromText(*tag);
        ist.Dec = ChooseDecoder(context, input, st);
        ist.Opts =
            FilterCodecOptions(context.Group->CodecOpts.Get(), par->codec_id, input, st, ist.Dec);
        if (const int32_t* reinit = MatchPerStreamOpt(context.ReinitFilters, input, st))
            ist.ReinitFilters = *reinit;

        // A null Dec is allowed here: the library then allocates a context with generic defaults.
        ist.DecCtx.reset(FFAVCodec.avcodec_alloc_context3(ist.Dec));
        if (!ist.DecCtx)
            RaiseError("Error allocating the decoder context.");
        if (const int result = FFAVCodec.avcodec_parameters_to_context(ist.DecCtx.get(), par);
            result < 0)
            RaiseError(FFErrorText("avcodec_parameters_to_context", result));

        switch (par->codec_type) {
        case AVMEDIA_TYPE_VIDEO:
            // Reduced-resolution decoding once asked for the emulate-edges decoder flag; these
            // libraries have no such flag, their decoders handle picture edges themselves.
            ist.ResampleHeight = par->height;
            ist.ResampleWidth = par->width;
            ist.ResamplePixFmt = par->format;
            if (const std::string* rate = MatchPerStreamOpt(context.FrameRates, input, st)) {
                if (FFAVUtil.av_parse_video_rate(&ist.Framerate, rate->c_str()) < 0)
                    RaiseError(Format("Error parsing framerate %s.", *rate));
            }
            if (const int32_t* top = MatchPerStreamOpt(context.TopFieldFirst, input, st))
                ist.TopFieldFirst = *top;
            break;
        case AVMEDIA_TYPE_AUDIO: {
            // The limit must be in place before the guess that reads it.
            if (const int32_t* most = MatchPerStreamOpt(context.GuessLayoutMax, input, st))
                ist.GuessLayoutMax = *most;
            GuessInputChannelLayout(ist);
            const AVChannelLayout& layout = ist.DecCtx->ch_layout;
            // Opens a trial decoder from ist.Dec and ist.Opts, both set above.
            ist.ResampleSampleFmt = DecodedSampleFormat(ist);
            ist.ResampleSampleRate = ist.DecCtx->sample_rate;
            ist.ResampleChannels = layout.nb_channels;
            // The mask is valid only for native order, for example 3 for stereo. For other orders
            // the union holds something else or nothing, so 0 is stored and only the channel count
            // describes the stream.
            ist.ResampleChannelLayout = layout.order == AV_CHANNEL_ORDER_NATIVE ? layout.u.mask : 0;
            break;
        }
        case AVMEDIA_TYPE_DATA:
        case AVMEDIA_TYPE_SUBTITLE:
            if (const int32_t* fix = MatchPerStreamOpt(context.FixSubDuration, input, st))
                ist.FixSubDuration = *fix;
            break;
        case AVMEDIA_TYPE_ATTACHMENT:
        case AVMEDIA_TYPE_UNKNOWN:
            break;
        default:
            RaiseError("Never occur");
        }
    }
}

// Writes the stream's extradata, where the demuxer keeps an attachment's content, to a file. Empty
// extradata, an existing file and a failed open are logged and skipped, so the input still opens;
// only a missing name raises and undoes the open.
void TCustomFFmpegOpt::DumpAttachment(AVStream* st, const std::string& fileName, int fileIndex) {
    const AVCodecParameters* par = st->codecpar;
    if (!par->extradata || par->extradata_size <= 0) {
        Log(llWarning, Format("No extradata to dump in stream #%d:%d.", fileIndex, st->index));
        return;
    }
    std::string name = fileName;
    if (name.empty()) {
        if (const AVDictionaryEntry* tag =
                FFAVUtil.av_dict_get(st->metadata, "filename", nullptr, 0))
            name = BaseFileName(tag->value); // a name from a file's own tag stays in the folder
    }
    if (name.empty())
        RaiseError(Format("No filename specified and no \"filename\" tag in stream #%d:%d.",
                          fileIndex, st->index));

    // NoFileOverwrite wins when both flags are set.
    const bool overwrite = FileOverwrite && !NoFileOverwrite;
    // The existence check is only for local files. "pipe:1" counts as another protocol and skips
    // it; "C:\a.ttf" has its colon at index 1 and "file:a.ttf" has the file prefix, so both are
    // checked.
    const bool otherProtocol = name.find(':') != std::string::npos &&
                               (name.size() < 2 || name[1] != ':') && !name.starts_with("file:");
    if (!overwrite && !otherProtocol && FFAVFormat.avio_check(name.c_str(), 0) >= 0) {
        LastErrMsg = Format("File \"%s\" already exists. Ignore.", name);
        Log(llWarning, LastErrMsg);
        return;
    }
    OutputIoStartTime = FFAVUtil.av_gettime();
    AVIOContext* io = nullptr;
    if (FFAVFormat.avio_open2(&io, name.c_str(), AVIO_FLAG_WRITE, &OutputInterruptCallback,
                              nullptr) < 0) {
        Log(llError, Format("Could not open file %s for writing.", name));
        return;
    }
    TAVIOPtr output(io);
    OutputIoStartTime = FFAVUtil.av_gettime();
    FFAVFormat.avio_write(io, par->extradata, par->extradata_size);
    FFAVFormat.avio_flush(io);
}

// Returns the new file's index, zero or above, or a negative error code. Bad codec names, stream
// setup errors and nameless attachments leave through RaiseError instead.
int TCustomFFmpegOpt::OpenInputFile(TOptionsContext& context, const std::string& options,
                                    const std::string& fileName, const std::string& presets) {
    int result = ParseOptions(context, options, "input file", presets);
    if (result < 0)
        return result;

    // Stays null when no format was named; the library then detects it from the content.
    const AVInputFormat* format = nullptr;
    if (!context.Format.empty()) {
        format = FFAVFormat.av_find_input_format(context.Format.c_str());
        if (!format) {
            LastErrMsg = Format("Unknown input format: \"%s\"", context.Format);
            Log(llFatal, LastErrMsg);
            return AVERROR(EINVAL);
        }
    }

    // Owned here until the library takes it in avformat_open_input.
    TOutputFormatPtr pending(FFAVFormat.avformat_alloc_context());
    if (!pending) {
        LastErrMsg = "avformat_alloc_context() failed";
        Log(llFatal, LastErrMsg);
        return AVERROR(ENOMEM);
    }

    // Demuxer options from the last value of each list, whatever its specifier.
    AVDictionary** formatOpts = context.Group->FormatOpts.Addr();
    if (!context.AudioSampleRates.empty())
        FFAVUtil.av_dict_set(formatOpts, "sample_rate",
                             std::to_string(context.AudioSampleRates.back().Value).c_str(), 0);
    // Needs a named format, since HasPrivateOption is false for null. The same holds for framerate
    // below; a rate not passed on here is still applied per stream in AddInputStreams.
    if (!context.AudioChannels.empty() && HasPrivateOption(format, "channels"))
        FFAVUtil.av_dict_set(formatOpts, "channels",
                             std::to_string(context.AudioChannels.back().Value).c_str(), 0);
    if (!context.FrameRates.empty() && HasPrivateOption(format, "framerate"))
        FFAVUtil.av_dict_set(formatOpts, "framerate", context.FrameRates.back().Value.c_str(), 0);
    if (!context.FrameSizes.empty())
        FFAVUtil.av_dict_set(formatOpts, "video_size", context.FrameSizes.back().Value.c_str(), 0);
    if (!context.FramePixFmts.empty())
        FFAVUtil.av_dict_set(formatOpts, "pixel_format", context.FramePixFmts.back().Value.c_str(),
                             0);

    // Forced decoders: probing then uses them too.
    AVFormatContext* raw = pending.get();
    if (const std::string* name = CodecNameForType(context, "v")) {
        raw->video_codec = FindCodecOrDie(*name, AVMEDIA_TYPE_VIDEO, false);
        raw->video_codec_id = raw->video_codec->id;
    }
    if (const std::string* name = CodecNameForType(context, "a")) {
        raw->audio_codec = FindCodecOrDie(*name, AVMEDIA_TYPE_AUDIO, false);
        raw->audio_codec_id = raw->audio_codec->id;
    }
    if (const std::string* name = CodecNameForType(context, "s")) {
        raw->subtitle_codec = FindCodecOrDie(*name, AVMEDIA_TYPE_SUBTITLE, false);
        raw->subtitle_codec_id = raw->subtitle_codec->id;
    }
    // With this flag a packet read may return AVERROR(EAGAIN), which means try again, not end of
    // file.
    raw->flags |= AVFMT_FLAG_NONBLOCK;
    raw->interrupt_callback = InputInterruptCallback;

    InputIoStartTime = FFAVUtil.av_gettime();
    // The library gets the separate pointer raw, which it sets to null on failure. The release of
    // pending comes after the call, so an exception while the URL is being built still frees the
    // context.
    result = FFAVFormat.avformat_open_input(&raw, FileNameToURL(fileName, format).c_str(), format,
                                            formatOpts);
    pending.release(); // opened, or freed by the library on failure
    if (result < 0) {
        LastErrMsg = fileName + ": " + FFErrorText("", result);
        Log(llFatal, LastErrMsg);
        return result;
    }
    TInputFormatPtr input(raw);
    // avformat_open_input has replaced the dictionary with the entries nobody consumed, so this
    // check only makes sense after the open.
    CheckOptionsUsed(*formatOpts);

    // Called for its side effect, the forced codec id in each stream's parameters, which must be
    // set before the probe options are built and the streams probed.
    for (unsigned i = 0; i < raw->nb_streams; ++i)
        ChooseDecoder(context, raw, raw->streams[i]);
    std::vector<TAVDict> probeOpts = SetupFindStreamInfoOpts(raw, context.Group->CodecOpts.Get());
    if (OnBeforeFindStreamInfo)
        OnBeforeFindStreamInfo(this, raw);

    // The library wants a plain array with one dictionary pointer per stream and may replace each
    // pointer. Ownership is therefore given up here and taken back after the call.
    std::vector<AVDictionary*> probeDicts;
    for (TAVDict& dict : probeOpts)
        probeDicts.push_back(dict.Release());
    InputIoStartTime = FFAVUtil.av_gettime();
    result =
        FFAVFormat.avformat_find_stream_info(raw, probeDicts.empty() ? nullptr : probeDicts.data());
    // Must run before the result is tested, or the early return would leak the dictionaries.
    for (size_t i = 0; i < probeDicts.size(); ++i)
        probeOpts[i] = TAVDict(probeDicts[i]);
    if (result < 0) {
        LastErrMsg = Format("%s: could not find codec parameters", fileName);
        Log(llFatal, LastErrMsg);
        return result;
    }

    // StartTime counts from the beginning of the content, but the seek needs the container's own
    // clock. In microseconds, a start of 10000000 in a file whose start_time is 1400000 gives
    // 11400000.
    int64_t timestamp = context.StartTime;
    if (raw->start_time != AV_NOPTS_VALUE)
        timestamp += raw->start_time;
    if (context.StartTime != 0) {
        InputIoStartTime = FFAVUtil.av_gettime();
        // Stream -1 means the target is in AV_TIME_BASE units. With the maximum equal to the
        // target, the seek lands at or before it, never after. A failure is only a warning.
        if (FFAVFormat.avformat_seek_file(raw, -1, INT64_MIN, timestamp, timestamp, 0) < 0)
            Log(llWarning, Format("%s: could not seek to position %0.3f", fileName,
                                  static_cast<double>(timestamp) / AV_TIME_BASE));
    }

    // Declared after input, so it is destroyed first: the stream records go while the context they
    // point into is still open.
    TOpenRollback rollback(*this);
    const int fileIndex = static_cast<int>(InputFiles.size());
    AddInputStreams(context, raw, fileIndex);
    FFAVFormat.av_dump_format(raw, fileIndex, fileName.c_str(), 0);

    auto file = std::make_unique<TInputFile>();
    file->Ctx = std::move(input);
    file->NbStreams = static_cast<int32_t>(raw->nb_streams);
    // The new records are the last ones in the list: with 5 records after adding 2, the file
    // starts at index 3.
    file->IstIndex = static_cast<int32_t>(InputStreams.size()) - file->NbStreams;
    file->RateEmu = context.RateEmu;
    file->InputTsOffset = context.InputTsOffset;
    // Shifts timestamps so the requested start becomes zero plus the user's offset. With no offset
    // and a timestamp of 11400000 this is -11400000. CopyTs keeps the source clock and adds only
    // the offset.
    file->TsOffset = CopyTs ? context.InputTsOffset : context.InputTsOffset - timestamp;
    if (context.StartTime != 0 && !CopyTs)
        file->SeekPoint = context.InputTsOffset;
    // From here the entry in InputFiles owns the context; raw stays valid as a plain pointer to
    // it.
    InputFiles.push_back(std::move(file));

    for (const TSpecifierOpt<std::string>& dump : context.DumpAttachments) {
        for (unsigned i = 0; i < raw->nb_streams; ++i) {
            // Only an exact 1 is a match; zero and negative error results both skip the stream.
            if (MatchStreamSpecifier(raw, raw->streams[i], dump.Specifier) == 1)
                DumpAttachment(raw->streams[i], dump.Value, fileIndex);
        }
    }
    // Comes after the dumps because DumpAttachment can still raise, and the file must then be
    // removed again.
    rollback.Commit();

    // The longest input, each counted from its own start offset.
    if (raw->duration != AV_NOPTS_VALUE)
        LongestInputDuration = std::max(LongestInputDuration, raw->duration - context.StartTime);
    return fileIndex;
}

} // namespace engine
