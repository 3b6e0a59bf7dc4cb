// The option table and the handlers of its rows.
#include "engine/FFmpegOpt.h"

#include "platform/rtl/Format.h"
#include "platform/rtl/Round.h"
#include "platform/rtl/StrUtils.h"

#include <charconv>
#include <ctime>
#include <fstream>
#include <sstream>

namespace engine {

using platform::Format;

template <auto Method>
int TCustomFFmpegOpt::Handler(TCustomFFmpegOpt& task, TOptionsContext* context,
                              const std::string& name, const std::string& arg) {
    return (task.*Method)(context, name, arg);
}

template <auto Member>
TOptionSlot TCustomFFmpegOpt::TaskField(TCustomFFmpegOpt& task, TOptionsContext*) {
    return &(task.*Member);
}

template <auto Member>
TOptionSlot TCustomFFmpegOpt::ContextField(TCustomFFmpegOpt&, TOptionsContext* context) {
    return &(context->*Member);
}

std::span<const TOptionDef> TCustomFFmpegOpt::BuildTable() {
    using T = TCustomFFmpegOpt;
    using C = TOptionsContext;
#define TASK(field) &TaskField<&T::field>, nullptr
#define CTX(field) &ContextField<&C::field>, nullptr
#define HANDLER(method) nullptr, &Handler<&T::method>
    static const TOptionDef kTable[] = {
        {"L", 0x800, HANDLER(OptIgnored), "show license", ""},
        {"h", 0x800, HANDLER(OptIgnored), "show help", "topic"},
        {"?", 0x800, HANDLER(OptIgnored), "show help", "topic"},
        {"help", 0x800, HANDLER(OptIgnored), "show help", "topic"},
        {"-help", 0x800, HANDLER(OptIgnored), "show help", "topic"},
        {"version", 0x800, HANDLER(OptIgnored), "show version", ""},
        {"formats", 0x800, HANDLER(OptIgnored), "show available formats", ""},
        {"codecs", 0x800, HANDLER(OptIgnored), "show available codecs", ""},
        {"decoders", 0x800, HANDLER(OptIgnored), "show available decoders", ""},
        {"encoders", 0x800, HANDLER(OptIgnored), "show available encoders", ""},
        {"bsfs", 0x800, HANDLER(OptIgnored), "show available bit stream filters", ""},
        {"protocols", 0x800, HANDLER(OptIgnored), "show available protocols", ""},
        {"filters", 0x800, HANDLER(OptIgnored), "show available filters", ""},
        {"pix_fmts", 0x800, HANDLER(OptIgnored), "show available pixel formats", ""},
        {"layouts", 0x800, HANDLER(OptIgnored), "show standard channel layouts", ""},
        {"sample_fmts", 0x800, HANDLER(OptIgnored), "show available audio sample formats", ""},
        {"loglevel", 0x1, HANDLER(OptLogLevel), "set logging level", "loglevel"},
        {"v", 0x1, HANDLER(OptLogLevel), "set logging level", "loglevel"},
        {"report", 0x0, HANDLER(OptRefused), "generate a report", ""},
        {"max_alloc", 0x1, HANDLER(OptMaxAlloc), "set maximum size of a single allocated block",
         "bytes"},
        {"cpuflags", 0x1, HANDLER(OptCpuFlags), "force specific cpu flags", "flags"},
        {"f", 0x4009, CTX(Format), "force format", "fmt"},
        {"y", 0x2, TASK(FileOverwrite), "overwrite output files", ""},
        {"n", 0x2, TASK(NoFileOverwrite), "do not overwrite output files", ""},
        {"c", 0x8009, CTX(CodecNames), "codec name", "codec"},
        {"codec", 0x8009, CTX(CodecNames), "codec name", "codec"},
        {"pre", 0x800, HANDLER(OptRefused), "preset name", "preset"},
        {"map", 0x2005, HANDLER(OptMap), "set input stream mapping",
         "[-]input_file_id[:stream_specifier][,sync_file_id[:stream_specifier]]"},
        {"map_channel", 0x2005, HANDLER(OptMapChannel),
         "map an audio channel from one stream to another",
         "file.stream.channel[:syncfile.syncstream]"},
        {"map_metadata", 0x8009, CTX(MetadataMap),
         "set metadata information of outfile from infile", "outfile[,metadata]:infile[,metadata]"},
        {"map_chapters", 0x4085, CTX(ChaptersInputFile), "set chapters mapping",
         "input_file_index"},
        {"t", 0x14001, CTX(RecordingTime),
         "record or transcode \"duration\" seconds of audio/video", "duration"},
        {"t_microsecond", 0x4401, CTX(RecordingTime), "recording time in microseconds", "duration"},
        {"to", 0x14001, CTX(StopTime), "record or transcode stop time", "time_stop"},
        {"to_microsecond", 0x4401, CTX(StopTime), "stop time in microseconds", "time_stop"},
        {"fs", 0x4401, CTX(LimitFileSize), "set the limit file size in bytes", "limit_size"},
        {"ss", 0x14001, CTX(StartTime), "set the start time offset", "time_off"},
        {"ss_microsecond", 0x4401, CTX(StartTime), "start time offset in microseconds", "time_off"},
        {"itsoffset", 0x14005, CTX(InputTsOffset), "set the input ts offset", "time_off"},
        {"itsoffset_microsecond", 0x4405, CTX(InputTsOffset), "input ts offset in microseconds",
         "time_off"},
        {"itsscale", 0x28005, CTX(TsScales), "set the input ts scale", "scale"},
        {"timestamp", 0x2001, HANDLER(OptTimestamp), "set the recording timestamp", "time"},
        {"metadata", 0x8009, CTX(Metadata), "add metadata", "string=string"},
        {"dframes", 0x2005, HANDLER(OptAlias), "set the number of data frames to record", "number"},
        {"benchmark", 0x800, HANDLER(OptRefused), "add timings for benchmarking", ""},
        {"benchmark_all", 0x800, HANDLER(OptRefused), "add timings for each task", ""},
        {"progress", 0x5, HANDLER(OptProgress), "write program-readable progress information",
         "url"},
        {"stdin", 0x800, HANDLER(OptRefused), "enable or disable interaction on standard input",
         ""},
        {"timelimit", 0x800, HANDLER(OptRefused), "set max runtime in seconds", "limit"},
        {"dump", 0x6, TASK(DoPktDump), "dump each input packet", ""},
        {"hex", 0x6, TASK(DoHexDump), "when dumping packets, also dump the payload", ""},
        {"re", 0x4006, CTX(RateEmu), "read input at native frame rate", ""},
        {"target", 0x2001, HANDLER(OptTarget), "specify target file type", "type"},
        {"vsync", 0x5, HANDLER(OptVSync), "video sync method", ""},
        {"async", 0x85, TASK(AudioSyncMethod), "audio sync method", ""},
        {"adrift_threshold", 0x105, TASK(AudioDriftThreshold), "audio drift threshold",
         "threshold"},
        {"copyts", 0x6, TASK(CopyTs), "copy timestamps", ""},
        {"copytb", 0x85, TASK(CopyTb), "copy input stream time base when stream copying", "mode"},
        {"shortest", 0x4006, CTX(Shortest), "finish encoding within shortest input", ""},
        {"dts_delta_threshold", 0x105, TASK(DtsDeltaThreshold),
         "timestamp discontinuity delta threshold", "threshold"},
        {"dts_error_threshold", 0x105, TASK(DtsErrorThreshold), "timestamp error delta threshold",
         "threshold"},
        {"xerror", 0x6, TASK(ExitOnError), "exit on error", "error"},
        {"copyinkf", 0x8006, CTX(CopyInitialNonKeyframes), "copy initial non-keyframes", ""},
        {"copypriorss", 0x8085, CTX(CopyPriorStart), "copy or discard frames before start time",
         ""},
        {"frames", 0x8401, CTX(MaxFrames), "set the number of frames to record", "number"},
        {"tag", 0x800d, CTX(CodecTags), "force codec tag/fourcc", "fourcc/tag"},
        {"q", 0x28005, CTX(QScales), "use fixed quality scale (VBR)", "q"},
        {"qscale", 0x2005, HANDLER(OptQScale), "use fixed quality scale (VBR)", "q"},
        {"profile", 0x2005, HANDLER(OptAmbiguousCodecOption), "set profile", "profile"},
        {"filter", 0x8009, CTX(Filters), "set stream filtergraph", "filter_graph"},
        {"reinit_filter", 0x8081, CTX(ReinitFilters),
         "reinit filtergraph on input parameter changes", ""},
        {"filter_complex", 0x5, HANDLER(OptFilterComplex), "create a complex filtergraph",
         "graph_description"},
        {"stats", 0x2, TASK(PrintStats), "print progress report during encoding", ""},
        {"attach", 0x2005, HANDLER(OptAttach), "add an attachment to the output file", "filename"},
        {"dump_attachment", 0x800d, CTX(DumpAttachments), "extract an attachment into a file",
         "filename"},
        {"vframes", 0x2011, HANDLER(OptAlias), "set the number of video frames to record",
         "number"},
        {"r", 0x8019, CTX(FrameRates), "set frame rate (Hz value, fraction or abbreviation)",
         "rate"},
        {"s", 0x8219, CTX(FrameSizes), "set frame size (WxH or abbreviation)", "size"},
        {"aspect", 0x8019, CTX(FrameAspectRatios), "set aspect ratio (4:3, 16:9 or 1.3333, 1.7777)",
         "aspect"},
        {"pix_fmt", 0x801d, CTX(FramePixFmts), "set pixel format", "format"},
        {"bits_per_raw_sample", 0x91, TASK(FrameBitsPerRawSample),
         "set the number of bits per raw sample", "number"},
        {"intra", 0x16, TASK(IntraOnly), "deprecated use -g 1", ""},
        {"vn", 0x4012, CTX(VideoDisable), "disable video", ""},
        {"vdt", 0x95, TASK(VideoDiscard), "discard threshold", "n"},
        {"rc_override", 0x801d, CTX(RcOverrides), "rate control override for specific intervals",
         "override"},
        {"vcodec", 0x2011, HANDLER(OptAlias), "force video codec ('copy' to copy stream)", "codec"},
        {"sameq", 0x14, HANDLER(OptSameQuant), "Removed", ""},
        {"same_quant", 0x14, HANDLER(OptSameQuant), "Removed", ""},
        {"timecode", 0x2011, HANDLER(OptTimecode), "set initial TimeCode value.",
         "hh:mm:ss[:;.]ff"},
        {"pass", 0x8091, CTX(Pass), "select the pass number (1 to 3)", "n"},
        {"passlogfile", 0x801d, CTX(PassLogFiles), "select two pass log file name prefix",
         "prefix"},
        {"deinterlace", 0x14, HANDLER(OptDeinterlace),
         "this option is deprecated, use the yadif filter instead", ""},
        {"psnr", 0x16, TASK(DoPsnr), "calculate PSNR of compressed frames", ""},
        {"vstats", 0x14, HANDLER(OptVStats), "dump video coding statistics to file", ""},
        {"vstats_file", 0x15, HANDLER(OptVStatsFile), "dump video coding statistics to file",
         "file"},
        {"vf", 0x2011, HANDLER(OptAlias), "set video filters", "filter_graph"},
        {"intra_matrix", 0x801d, CTX(IntraMatrices), "specify intra matrix coeffs", "matrix"},
        {"inter_matrix", 0x801d, CTX(InterMatrices), "specify inter matrix coeffs", "matrix"},
        {"top", 0x8095, CTX(TopFieldFirst), "top=1/bottom=0/auto=-1 field first", ""},
        {"dc", 0x95, TASK(IntraDcPrecision), "intra_dc_precision", "precision"},
        {"vtag", 0x2015, HANDLER(OptTypedAlias), "force video tag/fourcc", "fourcc/tag"},
        {"qphist", 0x16, TASK(QpHist), "show QP histogram", ""},
        {"force_fps", 0x8016, CTX(ForceFps), "force the selected framerate", ""},
        {"streamid", 0x2015, HANDLER(OptStreamId), "set the value of an outfile streamid",
         "streamIndex:value"},
        {"force_key_frames", 0x801d, CTX(ForcedKeyFrames),
         "force key frames at specified timestamps", "timestamps"},
        {"b", 0x2011, HANDLER(OptAmbiguousCodecOption), "video bitrate (please use -b:v)",
         "bitrate"},
        {"aframes", 0x2021, HANDLER(OptAlias), "set the number of audio frames to record",
         "number"},
        {"aq", 0x2021, HANDLER(OptAlias), "set audio quality (codec-specific)", "quality"},
        {"ar", 0x80a1, CTX(AudioSampleRates), "set audio sampling rate (in Hz)", "rate"},
        {"ac", 0x80a1, CTX(AudioChannels), "set number of audio channels", "channels"},
        {"an", 0x4022, CTX(AudioDisable), "disable audio", ""},
        {"acodec", 0x2021, HANDLER(OptAlias), "force audio codec ('copy' to copy stream)", "codec"},
        {"atag", 0x2025, HANDLER(OptTypedAlias), "force audio tag/fourcc", "fourcc/tag"},
        {"vol", 0xa1, TASK(AudioVolume), "change audio volume (256=normal)", "volume"},
        {"sample_fmt", 0x802d, CTX(SampleFmts), "set sample format", "format"},
        {"channel_layout", 0x2025, HANDLER(OptChannelLayout), "set channel layout", "layout"},
        {"af", 0x2021, HANDLER(OptAlias), "set audio filters", "filter_graph"},
        {"guess_layout_max", 0x80a5, CTX(GuessLayoutMax),
         "set the maximum number of channels to try to guess the channel layout", ""},
        {"sn", 0x4202, CTX(SubtitleDisable), "disable subtitle", ""},
        {"scodec", 0x2201, HANDLER(OptAlias), "force subtitle codec ('copy' to copy stream)",
         "codec"},
        {"stag", 0x2205, HANDLER(OptTypedAlias), "force subtitle tag/fourcc", "fourcc/tag"},
        {"fix_sub_duration", 0x8206, CTX(FixSubDuration), "fix subtitles duration", ""},
        {"vc", 0x15, HANDLER(OptDeviceAlias), "deprecated, use -channel", "channel"},
        {"tvstd", 0x15, HANDLER(OptDeviceAlias), "deprecated, use -standard", "standard"},
        {"isync", 0x6, TASK(InputSync), "this option is deprecated and does nothing", ""},
        {"muxdelay", 0x4105, CTX(MuxMaxDelay), "set the maximum demux-decode delay", "seconds"},
        {"muxpreload", 0x4105, CTX(MuxPreload), "set the initial demux-decode delay", "seconds"},
        {"bsf", 0x800d, CTX(BitstreamFilters), "A comma-separated list of bitstream filters",
         "bitstream_filters"},
        {"absf", 0x2025, HANDLER(OptTypedAlias), "deprecated", "audio bitstream_filters"},
        {"vbsf", 0x2015, HANDLER(OptTypedAlias), "deprecated", "video bitstream_filters"},
        {"apre", 0x2025, HANDLER(OptPresetFile), "set the audio options to the indicated preset",
         "preset"},
        {"vpre", 0x2015, HANDLER(OptPresetFile), "set the video options to the indicated preset",
         "preset"},
        {"spre", 0x2205, HANDLER(OptPresetFile), "set the subtitle options to the indicated preset",
         "preset"},
        {"fpre", 0x2005, HANDLER(OptPresetFile), "set options from indicated preset file",
         "filename"},
        {"dcodec", 0x3005, HANDLER(OptAlias), "force data codec ('copy' to copy stream)", "codec"},
        {"dn", 0x4012, CTX(DataDisable), "disable data", ""},
        {"vhook", 0x15, HANDLER(OptVHookRow), "insert video processing module", "module"},
        {"VideoHookBitsPixel", 0x15, HANDLER(OptVideoHookBitsPixelRow), "VideoHookBitsPixel",
         "bpp"},
        {"TimeStart", 0x2005, HANDLER(OptSeconds), "TimeStart", ""},
        {"timestart", 0x2005, HANDLER(OptSeconds), "timestart", ""},
        {"TimeLength", 0x2005, HANDLER(OptSeconds), "TimeLength", ""},
        {"timelength", 0x2005, HANDLER(OptSeconds), "timelength", ""},
        {"AudioInputHook", 0x800, HANDLER(OptNoEffect), "AudioInputHook", ""},
        {"AudioOutputHook", 0x800, HANDLER(OptNoEffect), "AudioOutputHook", ""},
        {"VideoInputHook", 0x800, HANDLER(OptNoEffect), "VideoInputHook", ""},
        {"VideoOutputHook", 0x800, HANDLER(OptNoEffect), "VideoOutputHook", ""},
        {"FrameInputHook", 0x800, HANDLER(OptNoEffect), "FrameInputHook", ""},
        {"FrameOutputHook", 0x800, HANDLER(OptNoEffect), "FrameOutputHook", ""},
        {"Join", 0x800, HANDLER(OptNoEffect), "Join", ""},
    };
#undef TASK
#undef CTX
#undef HANDLER
    return kTable;
}

// ---- Handlers --------------------------------------------------------------------------------

namespace {

// Leaves text as the option-error text, logs it and answers code.
int Fail(const TCustomFFmpegOpt& task, TLogLevel level, const std::string& text,
         int code = AVERROR(EINVAL)) {
    SetOptionErrorText(text);
    task.Log(level, text);
    return code;
}

// The row name of an option name: the part before its first ":".
std::string RowName(const std::string& name) {
    return name.substr(0, name.find(':'));
}

} // namespace

int TCustomFFmpegOpt::OptIgnored(TOptionsContext*, const std::string& name, const std::string&) {
    Log(llWarning, Format("options \"%s\" not supported, ignore", name));
    return 0;
}

int TCustomFFmpegOpt::OptRefused(TOptionsContext*, const std::string& name, const std::string&) {
    return Fail(*this, llError, Format("options \"%s\" not supported", name));
}

int TCustomFFmpegOpt::OptSameQuant(TOptionsContext*, const std::string& name, const std::string&) {
    return Fail(*this, llWarning,
                Format("Option \"%s\" was removed. If you are looking for an option to preserve "
                       "the quality (which is not what -%s was for), use -qscale 0 or an "
                       "equivalent quality factor option.",
                       name, name));
}

int TCustomFFmpegOpt::OptNoEffect(TOptionsContext*, const std::string&, const std::string&) {
    return 0;
}

int TCustomFFmpegOpt::OptLogLevel(TOptionsContext*, const std::string& name,
                                  const std::string& arg) {
    return SetLogLevelText(name, arg);
}

int TCustomFFmpegOpt::OptMaxAlloc(TOptionsContext*, const std::string&, const std::string& arg) {
    size_t size = 0;
    const auto [end, error] = std::from_chars(arg.data(), arg.data() + arg.size(), size);
    if (arg.empty() || error != std::errc() || end != arg.data() + arg.size())
        return Fail(*this, llFatal, Format("Invalid max_alloc \"%s\".", arg));
    FFAVUtil.av_max_alloc(size);
    return 0;
}

int TCustomFFmpegOpt::OptCpuFlags(TOptionsContext*, const std::string&, const std::string& arg) {
    unsigned flags = static_cast<unsigned>(FFAVUtil.av_get_cpu_flags());
    const int result = FFAVUtil.av_parse_cpu_caps(&flags, arg.c_str());
    if (result < 0)
        return Fail(*this, llFatal,
                    Format("Failed to parse cpu flags \"%s\"", arg) + ": " +
                        FFErrorText("", result),
                    result);
    FFAVUtil.av_force_cpu_flags(static_cast<int>(flags));
    return 0;
}

int TCustomFFmpegOpt::OptTimestamp(TOptionsContext* context, const std::string& name,
                                   const std::string& arg) {
    const int64_t microseconds = ParseTimeValue(name, arg, true);
    const int64_t seconds = platform::Round(static_cast<double>(microseconds) / 1000000);
    const int result = ApplyOption(context, "metadata",
                                   "creation_time=" + DateTimeText(UnixToLocalDateTime(seconds)) +
                                       " " + TimeZoneText());
    Log(llWarning,
        Format("%s is deprecated, set the \"creation_time\" metadata tag instead.", name));
    return result;
}

int TCustomFFmpegOpt::OptAlias(TOptionsContext* context, const std::string& name,
                               const std::string& arg) {
    static constexpr struct {
        const char* Name;
        const char* Option;
    } kAliases[] = {{"dframes", "frames:d"}, {"vframes", "frames:v"},
                    {"aframes", "frames:a"}, {"vcodec", "codec:v"},
                    {"acodec", "codec:a"},   {"scodec", "codec:s"},
                    {"dcodec", "codec:d"},   {"vf", "filter:v"},
                    {"af", "filter:a"},      {"aq", "q:a"}};
    const std::string row = RowName(name);
    for (const auto& alias : kAliases) {
        if (row == alias.Name)
            return ApplyOption(context, alias.Option, arg);
    }
    throw FFmpegException("never occur");
}

int TCustomFFmpegOpt::OptTypedAlias(TOptionsContext* context, const std::string& name,
                                    const std::string& arg) {
    // vtag becomes tag:v, absf becomes bsf:a.
    return ApplyOption(context, name.substr(1) + ":" + name[0], arg);
}

int TCustomFFmpegOpt::OptQScale(TOptionsContext* context, const std::string& name,
                                const std::string& arg) {
    if (name.size() > 6)
        return ApplyOption(context, "q" + name.substr(6), arg);
    Log(llWarning, "Please use -q:a or -q:v, -qscale is ambiguous");
    return ApplyOption(context, "q:v", arg);
}

int TCustomFFmpegOpt::OptAmbiguousCodecOption(TOptionsContext* context, const std::string& name,
                                              const std::string& arg) {
    std::string key = name;
    if (name.find(':') == std::string::npos) {
        Log(llWarning, Format("Please use -%s:a or -%s:v, -%s is ambiguous", name, name, name));
        key = name + ":v";
    }
    FFAVUtil.av_dict_set(context->Group->CodecOpts.Addr(), key.c_str(), arg.c_str(), 0);
    return 0;
}

int TCustomFFmpegOpt::OptTimecode(TOptionsContext* context, const std::string&,
                                  const std::string& arg) {
    const int result = ApplyOption(context, "metadata:g", "timecode=" + arg);
    if (result < 0)
        return result;
    FFAVUtil.av_dict_set(context->Group->CodecOpts.Addr(), "gop_timecode", arg.c_str(), 0);
    return 0;
}

int TCustomFFmpegOpt::OptChannelLayout(TOptionsContext* context, const std::string& name,
                                       const std::string& arg) {
    AVChannelLayout layout{};
    if (FFAVUtil.av_channel_layout_from_string(&layout, arg.c_str()) < 0)
        return Fail(*this, llError, Format("Unknown channel layout: %s", arg));
    std::string value;
    if (layout.order == AV_CHANNEL_ORDER_NATIVE) {
        value = std::to_string(layout.u.mask);
    } else {
        char description[128] = {};
        FFAVUtil.av_channel_layout_describe(&layout, description, sizeof description);
        value = description;
    }
    const int channels = layout.nb_channels;
    FFAVUtil.av_channel_layout_uninit(&layout);
    const int result = SetFileLibraryOption(*context->Group, name, value);
    if (result < 0)
        return result;
    return ApplyOption(context, "ac" + name.substr(std::string_view("channel_layout").size()),
                       std::to_string(channels));
}

int TCustomFFmpegOpt::OptVSync(TOptionsContext*, const std::string&, const std::string& arg) {
    static constexpr struct {
        const char* Name;
        int32_t Method;
    } kMethods[] = {{"cfr", 1}, {"vfr", 2}, {"passthrough", 0}, {"drop", 255}};
    const std::string lower = platform::LowerCase(arg);
    for (const auto& method : kMethods) {
        if (lower == method.Name)
            VideoSyncMethod = method.Method;
    }
    if (VideoSyncMethod != -1)
        return 0;
    int32_t number = 0;
    const auto [end, error] = std::from_chars(arg.data(), arg.data() + arg.size(), number);
    const bool whole = !arg.empty() && error == std::errc() && end == arg.data() + arg.size();
    if (whole && (number == -1 || number == 0 || number == 1 || number == 2 || number == 255)) {
        VideoSyncMethod = number;
        return 0;
    }
    return Fail(*this, llError,
                Format("The value for \"%s\" was \"%s\" which is invalid", "vsync", arg));
}

int TCustomFFmpegOpt::OptProgress(TOptionsContext*, const std::string&, const std::string& arg) {
    const std::string url = arg == "-" ? "pipe:" : arg;
    OutputIoStartTime = FFAVUtil.av_gettime();
    AVIOContext* io = nullptr;
    const int result =
        FFAVFormat.avio_open2(&io, url.c_str(), AVIO_FLAG_WRITE, &OutputInterruptCallback, nullptr);
    if (result < 0)
        return Fail(*this, llError,
                    Format("Failed to open progress URL \"%s\": %s", url, FFErrorText("", result)),
                    result);
    Progress.reset(io);
    return 0;
}

int TCustomFFmpegOpt::OptFilterComplex(TOptionsContext*, const std::string&,
                                       const std::string& arg) {
    auto graph = std::make_unique<TFilterGraph>();
    graph->Index = static_cast<int32_t>(FilterGraphs.size());
    graph->GraphDesc = arg;
    FilterGraphs.push_back(std::move(graph));
    return 0;
}

int TCustomFFmpegOpt::OptAttach(TOptionsContext* context, const std::string&,
                                const std::string& arg) {
    context->Attachments.push_back(arg);
    return 0;
}

int TCustomFFmpegOpt::OptDeinterlace(TOptionsContext*, const std::string& name,
                                     const std::string&) {
    Log(llWarning, Format("-%s is deprecated, use -filter:v yadif instead", name));
    DoDeinterlace = 1;
    return 0;
}

int TCustomFFmpegOpt::OptVStats(TOptionsContext*, const std::string&, const std::string&) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    VStatsFilename = Format("vstats_%.2d%.2d%.2d.log", local.tm_hour, local.tm_min, local.tm_sec);
    return 0;
}

int TCustomFFmpegOpt::OptVStatsFile(TOptionsContext*, const std::string&, const std::string& arg) {
    VStatsFilename = arg;
    return 0;
}

int TCustomFFmpegOpt::OptDeviceAlias(TOptionsContext*, const std::string& name,
                                     const std::string& arg) {
    const bool channel = RowName(name) == "vc";
    Log(llWarning, channel ? "This option is deprecated, use -channel."
                           : "This option is deprecated, use -standard.");
    // The value belongs to the file being opened: this row is applied after the split, when
    // the holder's current dictionaries already collect the next file's options.
    return SetFileLibraryOption(Options.FileGroup, channel ? "channel" : "standard", arg);
}

int TCustomFFmpegOpt::OptPresetFile(TOptionsContext* context, const std::string&,
                                    const std::string& arg) {
    std::ifstream file(arg, std::ios::binary);
    if (!file)
        return Fail(*this, llError, Format("Preset file \"%s\" not found", arg));
    std::stringstream text;
    text << file.rdbuf();
    Log(llInfo, Format("Parse preset file: %s", arg));
    std::string content = text.str();
    size_t start = 0;
    while (start < content.size()) {
        size_t end = content.find_first_of("\r\n", start);
        if (end == std::string::npos)
            end = content.size();
        const int result = ApplyPresetLine(*context, content.substr(start, end - start), arg);
        if (result < 0)
            return result;
        start = end + 1;
    }
    return 0;
}

int TCustomFFmpegOpt::OptVHookRow(TOptionsContext*, const std::string& name,
                                  const std::string& arg) {
    return OptVHook(name, arg);
}

int TCustomFFmpegOpt::OptVideoHookBitsPixelRow(TOptionsContext*, const std::string& name,
                                               const std::string& arg) {
    return OptVideoHookBitsPixel(name, arg);
}

int TCustomFFmpegOpt::OptSeconds(TOptionsContext* context, const std::string& name,
                                 const std::string& arg) {
    double seconds = 0;
    const char* first = arg.data();
    const char* last = first + arg.size();
    const auto [end, error] = std::from_chars(first, last, seconds);
    if (arg.empty() || error != std::errc() || end != last)
        return Fail(*this, llError, Format("'%s' is not a valid floating point value", arg));
    const bool start = platform::LowerCase(RowName(name)) == "timestart";
    return ApplyOption(context, start ? "ss_microsecond" : "t_microsecond",
                       std::to_string(platform::Round(seconds * 1000000)));
}

} // namespace engine
