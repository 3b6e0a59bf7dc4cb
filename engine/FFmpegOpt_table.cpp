// The option table and the handlers of its rows.
#include "engine/FFmpegOpt.h"

#include "platform/rtl/Format.h"
#include "platform/rtl/Round.h"
#include "platform/rtl/StrUtils.h"

#include <cfloat>
#include <charconv>
#include <climits>
#include <ctime>
#include <fstream>
#include <sstream>

namespace engine {

using platform::Format;

// Turns a member function into a plain function, one instance for each method, so that a constant
// table can hold its address and call it with the task as an argument. The method's result is
// passed on unchanged; the handlers below answer a negative value for failure.
template <auto Method>
int TCustomFFmpegOpt::Handler(TCustomFFmpegOpt& task, TOptionsContext* context,
                              const std::string& name, const std::string& arg) {
    return (task.*Method)(context, name, arg);
}

// Answers the address of a field of the task itself, for options that hold for the whole run. The
// context is not looked at, so it plays no part in these rows.
template <auto Member>
TOptionSlot TCustomFFmpegOpt::TaskField(TCustomFFmpegOpt& task, TOptionsContext*) {
    return &(task.*Member);
}

// Answers the address of a field in the record of the file whose options are being applied. It
// needs a record, and the slot is good only as long as that record lives.
template <auto Member>
TOptionSlot TCustomFFmpegOpt::ContextField(TCustomFFmpegOpt&, TOptionsContext* context) {
    return &(context->*Member);
}

namespace {

// The bounds of values whose use needs them. The intra DC precision as the encoders take it;
// a quality scale becomes the codec's integer global quality in lambda units; the muxer delays
// become integer microseconds; the timestamp error threshold is a distance.
constexpr TValueRange kDcPrecisionRange{-8, 16};
// The smallest limit is 1 byte, so zero and negative sizes lie outside.
constexpr TValueRange kFileSizeRange{1, static_cast<double>(INT64_MAX)};
// The division is done in integers, so the bound is rounded down: 2147483647 / 118 gives 18199013,
// and 18199013 * 118 = 2147483534 still fits an int. NewVideoStream's helper NewOutputStream makes
// that product.
constexpr TValueRange kQualityRange{-(INT_MAX / FF_QP2LAMBDA), INT_MAX / FF_QP2LAMBDA};
constexpr TValueRange kMuxDelayRange{static_cast<double>(INT_MIN) / AV_TIME_BASE,
                                     static_cast<double>(INT_MAX) / AV_TIME_BASE};
// The upper bound is the largest finite float, since the field is a float; infinity lies outside.
constexpr TValueRange kThresholdRange{0, FLT_MAX};

} // namespace

// Builds the table on the first call and answers a view of it. The table is a static of this
// function, so the view stays valid for the rest of the program and repeated calls give the same
// rows.
std::span<const TOptionDef> TCustomFFmpegOpt::BuildTable() {
    using T = TCustomFFmpegOpt;
    using C = TOptionsContext;
// Each macro fills two columns, the field accessor and the handler, and leaves one of them null,
// so a row either stores its value or calls a method. This one is for a field of the task.
#define TASK(field) &TaskField<&T::field>, nullptr
// For a field of the file's record. These rows carry either ofOffset, for a single value in the
// record, or ofSpec, for a list whose entries are matched to streams later, as MatchPerStreamOpt
// does for the output streams.
#define CTX(field) &ContextField<&C::field>, nullptr
// For a method that does the work itself. The handlers below that use their context sit on rows
// marked ofPerFile; a new handler that needs the record must have that mark as well.
#define HANDLER(method) nullptr, &Handler<&T::method>
    // A row holds the name, the flags, the two columns from the macros, the help text, the name of
    // the argument and, where the value is bounded, its range. Some rows share a field, such as
    // "ss" and "ss_microsecond" or "c" and "codec". A row handled by OptAlias also needs an entry
    // in that method's own list, and the new names which the alias handlers build must be rows
    // here.
    static const TOptionDef kTable[] = {
        {"L", ofExit, HANDLER(OptIgnored), "show license", ""},
        {"h", ofExit, HANDLER(OptIgnored), "show help", "topic"},
        {"?", ofExit, HANDLER(OptIgnored), "show help", "topic"},
        {"help", ofExit, HANDLER(OptIgnored), "show help", "topic"},
        {"-help", ofExit, HANDLER(OptIgnored), "show help", "topic"},
        {"version", ofExit, HANDLER(OptIgnored), "show version", ""},
        {"formats", ofExit, HANDLER(OptIgnored), "show available formats", ""},
        {"codecs", ofExit, HANDLER(OptIgnored), "show available codecs", ""},
        {"decoders", ofExit, HANDLER(OptIgnored), "show available decoders", ""},
        {"encoders", ofExit, HANDLER(OptIgnored), "show available encoders", ""},
        {"bsfs", ofExit, HANDLER(OptIgnored), "show available bit stream filters", ""},
        {"protocols", ofExit, HANDLER(OptIgnored), "show available protocols", ""},
        {"filters", ofExit, HANDLER(OptIgnored), "show available filters", ""},
        {"pix_fmts", ofExit, HANDLER(OptIgnored), "show available pixel formats", ""},
        {"layouts", ofExit, HANDLER(OptIgnored), "show standard channel layouts", ""},
        {"sample_fmts", ofExit, HANDLER(OptIgnored), "show available audio sample formats", ""},
        {"loglevel", ofHasArg, HANDLER(OptLogLevel), "set logging level", "loglevel"},
        {"v", ofHasArg, HANDLER(OptLogLevel), "set logging level", "loglevel"},
        {"report", 0, HANDLER(OptRefused), "generate a report", ""},
        {"max_alloc", ofHasArg, HANDLER(OptMaxAlloc),
         "set maximum size of a single allocated block", "bytes"},
        {"cpuflags", ofHasArg, HANDLER(OptCpuFlags), "force specific cpu flags", "flags"},
        {"f", ofHasArg | ofString | ofOffset, CTX(Format), "force format", "fmt"},
        {"y", ofBool, TASK(FileOverwrite), "overwrite output files", ""},
        {"n", ofBool, TASK(NoFileOverwrite), "do not overwrite output files", ""},
        {"c", ofHasArg | ofString | ofSpec, CTX(CodecNames), "codec name", "codec"},
        {"codec", ofHasArg | ofString | ofSpec, CTX(CodecNames), "codec name", "codec"},
        {"pre", ofExit, HANDLER(OptRefused), "preset name", "preset"},
        {"map", ofHasArg | ofExpert | ofPerFile, HANDLER(OptMap), "set input stream mapping",
         "[-]input_file_id[:stream_specifier][,sync_file_id[:stream_specifier]]"},
        {"map_channel", ofHasArg | ofExpert | ofPerFile, HANDLER(OptMapChannel),
         "map an audio channel from one stream to another",
         "file.stream.channel[:syncfile.syncstream]"},
        {"map_metadata", ofHasArg | ofString | ofSpec, CTX(MetadataMap),
         "set metadata information of outfile from infile", "outfile[,metadata]:infile[,metadata]"},
        {"map_chapters", ofHasArg | ofExpert | ofInt | ofOffset, CTX(ChaptersInputFile),
         "set chapters mapping", "input_file_index"},
        {"t", ofHasArg | ofOffset | ofTime, CTX(RecordingTime),
         "record or transcode \"duration\" seconds of audio/video", "duration", &kTimeRange},
        {"t_microsecond", ofHasArg | ofInt64 | ofOffset, CTX(RecordingTime),
         "recording time in microseconds", "duration", &kTimeRange},
        {"to", ofHasArg | ofOffset | ofTime, CTX(StopTime), "record or transcode stop time",
         "time_stop", &kTimeRange},
        {"to_microsecond", ofHasArg | ofInt64 | ofOffset, CTX(StopTime),
         "stop time in microseconds", "time_stop", &kTimeRange},
        {"fs", ofHasArg | ofInt64 | ofOffset, CTX(LimitFileSize),
         "set the limit file size in bytes", "limit_size", &kFileSizeRange},
        {"ss", ofHasArg | ofOffset | ofTime, CTX(StartTime), "set the start time offset",
         "time_off", &kTimeRange},
        {"ss_microsecond", ofHasArg | ofInt64 | ofOffset, CTX(StartTime),
         "start time offset in microseconds", "time_off", &kTimeRange},
        {"itsoffset", ofHasArg | ofExpert | ofOffset | ofTime, CTX(InputTsOffset),
         "set the input ts offset", "time_off", &kTimeRange},
        {"itsoffset_microsecond", ofHasArg | ofExpert | ofInt64 | ofOffset, CTX(InputTsOffset),
         "input ts offset in microseconds", "time_off", &kTimeRange},
        {"itsscale", ofHasArg | ofExpert | ofSpec | ofDouble, CTX(TsScales),
         "set the input ts scale", "scale"},
        {"timestamp", ofHasArg | ofPerFile, HANDLER(OptTimestamp), "set the recording timestamp",
         "time"},
        {"metadata", ofHasArg | ofString | ofSpec, CTX(Metadata), "add metadata", "string=string"},
        {"dframes", ofHasArg | ofExpert | ofPerFile, HANDLER(OptAlias),
         "set the number of data frames to record", "number"},
        {"benchmark", ofExit, HANDLER(OptRefused), "add timings for benchmarking", ""},
        {"benchmark_all", ofExit, HANDLER(OptRefused), "add timings for each task", ""},
        {"progress", ofHasArg | ofExpert, HANDLER(OptProgress),
         "write program-readable progress information", "url"},
        {"stdin", ofExit, HANDLER(OptRefused), "enable or disable interaction on standard input",
         ""},
        {"timelimit", ofExit, HANDLER(OptRefused), "set max runtime in seconds", "limit"},
        {"dump", ofBool | ofExpert, TASK(DoPktDump), "dump each input packet", ""},
        {"hex", ofBool | ofExpert, TASK(DoHexDump), "when dumping packets, also dump the payload",
         ""},
        {"re", ofBool | ofExpert | ofOffset, CTX(RateEmu), "read input at native frame rate", ""},
        {"target", ofHasArg | ofPerFile, HANDLER(OptTarget), "specify target file type", "type"},
        {"vsync", ofHasArg | ofExpert, HANDLER(OptVSync), "video sync method", ""},
        {"async", ofHasArg | ofExpert | ofInt, TASK(AudioSyncMethod), "audio sync method", ""},
        {"adrift_threshold", ofHasArg | ofExpert | ofFloat, TASK(AudioDriftThreshold),
         "audio drift threshold", "threshold"},
        {"copyts", ofBool | ofExpert, TASK(CopyTs), "copy timestamps", ""},
        {"copytb", ofHasArg | ofExpert | ofInt, TASK(CopyTb),
         "copy input stream time base when stream copying", "mode"},
        {"shortest", ofBool | ofExpert | ofOffset, CTX(Shortest),
         "finish encoding within shortest input", ""},
        {"dts_delta_threshold", ofHasArg | ofExpert | ofFloat, TASK(DtsDeltaThreshold),
         "timestamp discontinuity delta threshold", "threshold"},
        {"dts_error_threshold", ofHasArg | ofExpert | ofFloat, TASK(DtsErrorThreshold),
         "timestamp error delta threshold", "threshold", &kThresholdRange},
        {"xerror", ofBool | ofExpert, TASK(ExitOnError), "exit on error", "error"},
        {"copyinkf", ofBool | ofExpert | ofSpec, CTX(CopyInitialNonKeyframes),
         "copy initial non-keyframes", ""},
        {"copypriorss", ofHasArg | ofExpert | ofInt | ofSpec, CTX(CopyPriorStart),
         "copy or discard frames before start time", ""},
        {"frames", ofHasArg | ofInt64 | ofSpec, CTX(MaxFrames),
         "set the number of frames to record", "number"},
        {"tag", ofHasArg | ofExpert | ofString | ofSpec, CTX(CodecTags), "force codec tag/fourcc",
         "fourcc/tag"},
        {"q", ofHasArg | ofExpert | ofSpec | ofDouble, CTX(QScales),
         "use fixed quality scale (VBR)", "q", &kQualityRange},
        {"qscale", ofHasArg | ofExpert | ofPerFile, HANDLER(OptQScale),
         "use fixed quality scale (VBR)", "q"},
        {"profile", ofHasArg | ofExpert | ofPerFile, HANDLER(OptAmbiguousCodecOption),
         "set profile", "profile"},
        {"filter", ofHasArg | ofString | ofSpec, CTX(Filters), "set stream filtergraph",
         "filter_graph"},
        {"reinit_filter", ofHasArg | ofInt | ofSpec, CTX(ReinitFilters),
         "reinit filtergraph on input parameter changes", ""},
        {"filter_complex", ofHasArg | ofExpert, HANDLER(OptFilterComplex),
         "create a complex filtergraph", "graph_description"},
        {"stats", ofBool, TASK(PrintStats), "print progress report during encoding", ""},
        {"attach", ofHasArg | ofExpert | ofPerFile, HANDLER(OptAttach),
         "add an attachment to the output file", "filename"},
        {"dump_attachment", ofHasArg | ofExpert | ofString | ofSpec, CTX(DumpAttachments),
         "extract an attachment into a file", "filename"},
        {"vframes", ofHasArg | ofVideo | ofPerFile, HANDLER(OptAlias),
         "set the number of video frames to record", "number"},
        {"r", ofHasArg | ofString | ofVideo | ofSpec, CTX(FrameRates),
         "set frame rate (Hz value, fraction or abbreviation)", "rate"},
        {"s", ofHasArg | ofString | ofVideo | ofSubtitle | ofSpec, CTX(FrameSizes),
         "set frame size (WxH or abbreviation)", "size"},
        {"aspect", ofHasArg | ofString | ofVideo | ofSpec, CTX(FrameAspectRatios),
         "set aspect ratio (4:3, 16:9 or 1.3333, 1.7777)", "aspect"},
        {"pix_fmt", ofHasArg | ofExpert | ofString | ofVideo | ofSpec, CTX(FramePixFmts),
         "set pixel format", "format"},
        {"bits_per_raw_sample", ofHasArg | ofVideo | ofInt, TASK(FrameBitsPerRawSample),
         "set the number of bits per raw sample", "number"},
        {"intra", ofBool | ofExpert | ofVideo, TASK(IntraOnly), "deprecated use -g 1", ""},
        {"vn", ofBool | ofVideo | ofOffset, CTX(VideoDisable), "disable video", ""},
        {"vdt", ofHasArg | ofExpert | ofVideo | ofInt, TASK(VideoDiscard), "discard threshold",
         "n"},
        {"rc_override", ofHasArg | ofExpert | ofString | ofVideo | ofSpec, CTX(RcOverrides),
         "rate control override for specific intervals", "override"},
        {"vcodec", ofHasArg | ofVideo | ofPerFile, HANDLER(OptAlias),
         "force video codec ('copy' to copy stream)", "codec"},
        {"sameq", ofExpert | ofVideo, HANDLER(OptSameQuant), "Removed", ""},
        {"same_quant", ofExpert | ofVideo, HANDLER(OptSameQuant), "Removed", ""},
        {"timecode", ofHasArg | ofVideo | ofPerFile, HANDLER(OptTimecode),
         "set initial TimeCode value.", "hh:mm:ss[:;.]ff"},
        {"pass", ofHasArg | ofVideo | ofInt | ofSpec, CTX(Pass), "select the pass number (1 to 3)",
         "n"},
        {"passlogfile", ofHasArg | ofExpert | ofString | ofVideo | ofSpec, CTX(PassLogFiles),
         "select two pass log file name prefix", "prefix"},
        {"deinterlace", ofExpert | ofVideo, HANDLER(OptDeinterlace),
         "this option is deprecated, use the yadif filter instead", ""},
        {"psnr", ofBool | ofExpert | ofVideo, TASK(DoPsnr), "calculate PSNR of compressed frames",
         ""},
        {"vstats", ofExpert | ofVideo, HANDLER(OptVStats), "dump video coding statistics to file",
         ""},
        {"vstats_file", ofHasArg | ofExpert | ofVideo, HANDLER(OptVStatsFile),
         "dump video coding statistics to file", "file"},
        {"vf", ofHasArg | ofVideo | ofPerFile, HANDLER(OptAlias), "set video filters",
         "filter_graph"},
        {"intra_matrix", ofHasArg | ofExpert | ofString | ofVideo | ofSpec, CTX(IntraMatrices),
         "specify intra matrix coeffs", "matrix"},
        {"inter_matrix", ofHasArg | ofExpert | ofString | ofVideo | ofSpec, CTX(InterMatrices),
         "specify inter matrix coeffs", "matrix"},
        {"top", ofHasArg | ofExpert | ofVideo | ofInt | ofSpec, CTX(TopFieldFirst),
         "top=1/bottom=0/auto=-1 field first", ""},
        {"dc", ofHasArg | ofExpert | ofVideo | ofInt, TASK(IntraDcPrecision), "intra_dc_precision",
         "precision", &kDcPrecisionRange},
        {"vtag", ofHasArg | ofExpert | ofVideo | ofPerFile, HANDLER(OptTypedAlias),
         "force video tag/fourcc", "fourcc/tag"},
        {"qphist", ofBool | ofExpert | ofVideo, TASK(QpHist), "show QP histogram", ""},
        {"force_fps", ofBool | ofExpert | ofVideo | ofSpec, CTX(ForceFps),
         "force the selected framerate", ""},
        {"streamid", ofHasArg | ofExpert | ofVideo | ofPerFile, HANDLER(OptStreamId),
         "set the value of an outfile streamid", "streamIndex:value"},
        {"force_key_frames", ofHasArg | ofExpert | ofString | ofVideo | ofSpec,
         CTX(ForcedKeyFrames), "force key frames at specified timestamps", "timestamps"},
        {"b", ofHasArg | ofVideo | ofPerFile, HANDLER(OptAmbiguousCodecOption),
         "video bitrate (please use -b:v)", "bitrate"},
        {"aframes", ofHasArg | ofAudio | ofPerFile, HANDLER(OptAlias),
         "set the number of audio frames to record", "number"},
        {"aq", ofHasArg | ofAudio | ofPerFile, HANDLER(OptAlias),
         "set audio quality (codec-specific)", "quality"},
        {"ar", ofHasArg | ofAudio | ofInt | ofSpec, CTX(AudioSampleRates),
         "set audio sampling rate (in Hz)", "rate"},
        {"ac", ofHasArg | ofAudio | ofInt | ofSpec, CTX(AudioChannels),
         "set number of audio channels", "channels"},
        {"an", ofBool | ofAudio | ofOffset, CTX(AudioDisable), "disable audio", ""},
        {"acodec", ofHasArg | ofAudio | ofPerFile, HANDLER(OptAlias),
         "force audio codec ('copy' to copy stream)", "codec"},
        {"atag", ofHasArg | ofExpert | ofAudio | ofPerFile, HANDLER(OptTypedAlias),
         "force audio tag/fourcc", "fourcc/tag"},
        {"vol", ofHasArg | ofAudio | ofInt, TASK(AudioVolume), "change audio volume (256=normal)",
         "volume"},
        {"sample_fmt", ofHasArg | ofExpert | ofString | ofAudio | ofSpec, CTX(SampleFmts),
         "set sample format", "format"},
        {"channel_layout", ofHasArg | ofExpert | ofAudio | ofPerFile, HANDLER(OptChannelLayout),
         "set channel layout", "layout"},
        {"af", ofHasArg | ofAudio | ofPerFile, HANDLER(OptAlias), "set audio filters",
         "filter_graph"},
        {"guess_layout_max", ofHasArg | ofExpert | ofAudio | ofInt | ofSpec, CTX(GuessLayoutMax),
         "set the maximum number of channels to try to guess the channel layout", ""},
        {"sn", ofBool | ofSubtitle | ofOffset, CTX(SubtitleDisable), "disable subtitle", ""},
        {"scodec", ofHasArg | ofSubtitle | ofPerFile, HANDLER(OptAlias),
         "force subtitle codec ('copy' to copy stream)", "codec"},
        {"stag", ofHasArg | ofExpert | ofSubtitle | ofPerFile, HANDLER(OptTypedAlias),
         "force subtitle tag/fourcc", "fourcc/tag"},
        {"fix_sub_duration", ofBool | ofExpert | ofSubtitle | ofSpec, CTX(FixSubDuration),
         "fix subtitles duration", ""},
        {"vc", ofHasArg | ofExpert | ofVideo, HANDLER(OptDeviceAlias), "deprecated, use -channel",
         "channel"},
        {"tvstd", ofHasArg | ofExpert | ofVideo, HANDLER(OptDeviceAlias),
         "deprecated, use -standard", "standard"},
        {"isync", ofBool | ofExpert, TASK(InputSync), "this option is deprecated and does nothing",
         ""},
        {"muxdelay", ofHasArg | ofExpert | ofFloat | ofOffset, CTX(MuxMaxDelay),
         "set the maximum demux-decode delay", "seconds", &kMuxDelayRange},
        {"muxpreload", ofHasArg | ofExpert | ofFloat | ofOffset, CTX(MuxPreload),
         "set the initial demux-decode delay", "seconds", &kMuxDelayRange},
        {"bsf", ofHasArg | ofExpert | ofString | ofSpec, CTX(BitstreamFilters),
         "A comma-separated list of bitstream filters", "bitstream_filters"},
        {"absf", ofHasArg | ofExpert | ofAudio | ofPerFile, HANDLER(OptTypedAlias), "deprecated",
         "audio bitstream_filters"},
        {"vbsf", ofHasArg | ofExpert | ofVideo | ofPerFile, HANDLER(OptTypedAlias), "deprecated",
         "video bitstream_filters"},
        {"apre", ofHasArg | ofExpert | ofAudio | ofPerFile, HANDLER(OptPresetFile),
         "set the audio options to the indicated preset", "preset"},
        {"vpre", ofHasArg | ofExpert | ofVideo | ofPerFile, HANDLER(OptPresetFile),
         "set the video options to the indicated preset", "preset"},
        {"spre", ofHasArg | ofExpert | ofSubtitle | ofPerFile, HANDLER(OptPresetFile),
         "set the subtitle options to the indicated preset", "preset"},
        {"fpre", ofHasArg | ofExpert | ofPerFile, HANDLER(OptPresetFile),
         "set options from indicated preset file", "filename"},
        {"dcodec", ofHasArg | ofExpert | ofData | ofPerFile, HANDLER(OptAlias),
         "force data codec ('copy' to copy stream)", "codec"},
        {"dn", ofBool | ofVideo | ofOffset, CTX(DataDisable), "disable data", ""},
        {"vhook", ofHasArg | ofExpert | ofVideo, HANDLER(OptVHookRow),
         "insert video processing module", "module"},
        {"VideoHookBitsPixel", ofHasArg | ofExpert | ofVideo, HANDLER(OptVideoHookBitsPixelRow),
         "VideoHookBitsPixel", "bpp"},
        {"TimeStart", ofHasArg | ofExpert | ofPerFile, HANDLER(OptSeconds), "TimeStart", ""},
        {"timestart", ofHasArg | ofExpert | ofPerFile, HANDLER(OptSeconds), "timestart", ""},
        {"TimeLength", ofHasArg | ofExpert | ofPerFile, HANDLER(OptSeconds), "TimeLength", ""},
        {"timelength", ofHasArg | ofExpert | ofPerFile, HANDLER(OptSeconds), "timelength", ""},
        {"AudioInputHook", ofExit, HANDLER(OptNoEffect), "AudioInputHook", ""},
        {"AudioOutputHook", ofExit, HANDLER(OptNoEffect), "AudioOutputHook", ""},
        {"VideoInputHook", ofExit, HANDLER(OptNoEffect), "VideoInputHook", ""},
        {"VideoOutputHook", ofExit, HANDLER(OptNoEffect), "VideoOutputHook", ""},
        {"FrameInputHook", ofExit, HANDLER(OptNoEffect), "FrameInputHook", ""},
        {"FrameOutputHook", ofExit, HANDLER(OptNoEffect), "FrameOutputHook", ""},
        {"Join", ofExit, HANDLER(OptNoEffect), "Join", ""},
    };
#undef TASK
#undef CTX
#undef HANDLER
    // The array converts to a span that carries its length, so no closing row is needed to mark
    // the end.
    return kTable;
}

// ---- Handlers --------------------------------------------------------------------------------

namespace {

// Leaves text as the option-error text, logs it and answers code.
int Fail(const TCustomFFmpegOpt& task, TLogLevel level, const std::string& text,
         int code = AVERROR(EINVAL)) {
    // The text is stored as well as logged, so that a caller who sees only the negative code can
    // still fetch the reason. The level affects the log alone; the answer is the same code at any
    // level.
    SetOptionErrorText(text);
    task.Log(level, text);
    return code;
}

// The row name of an option name: the part before its first ":".
std::string RowName(const std::string& name) {
    // Without a ":" the search answers npos and the whole name is kept; "vcodec:1" gives "vcodec".
    return name.substr(0, name.find(':'));
}

} // namespace

// Accepts the option with a warning and lets the run go on, for rows that would only print
// information. OptRefused is the counterpart that fails.
int TCustomFFmpegOpt::OptIgnored(TOptionsContext*, const std::string& name, const std::string&) {
    Log(llWarning, Format("options \"%s\" not supported, ignore", name));
    return 0;
}

// Fails with the default error code, for options whose effect this class does not offer and which
// should not pass unnoticed.
int TCustomFFmpegOpt::OptRefused(TOptionsContext*, const std::string& name, const std::string&) {
    return Fail(*this, llError, Format("options \"%s\" not supported", name));
}

// Logged as a warning, yet it answers an error code like any other failure, so the option is
// rejected and the text tells the user what to use instead.
int TCustomFFmpegOpt::OptSameQuant(TOptionsContext*, const std::string& name, const std::string&) {
    return Fail(*this, llWarning,
                Format("Option \"%s\" was removed. If you are looking for an option to preserve "
                       "the quality (which is not what -%s was for), use -qscale 0 or an "
                       "equivalent quality factor option.",
                       name, name));
}

// Accepts the option in silence, without even the warning that OptIgnored gives.
int TCustomFFmpegOpt::OptNoEffect(TOptionsContext*, const std::string&, const std::string&) {
    return 0;
}

// The option's name is passed along with the value because two rows, "loglevel" and "v", lead
// here.
int TCustomFFmpegOpt::OptLogLevel(TOptionsContext*, const std::string& name,
                                  const std::string& arg) {
    return SetLogLevelText(name, arg);
}

int TCustomFFmpegOpt::OptMaxAlloc(TOptionsContext*, const std::string&, const std::string& arg) {
    size_t size = 0;
    // The whole text must be a plain decimal number. Reading "64k" stops at the "k" and is
    // refused, as are a sign, a leading blank and a number too large for size_t.
    const auto [end, error] = std::from_chars(arg.data(), arg.data() + arg.size(), size);
    if (arg.empty() || error != std::errc() || end != arg.data() + arg.size())
        return Fail(*this, llFatal, Format("Invalid max_alloc \"%s\".", arg));
    // The limit belongs to the library, so it holds for every later allocation in the process, not
    // just for this task.
    FFAVUtil.av_max_alloc(size);
    return 0;
}

int TCustomFFmpegOpt::OptCpuFlags(TOptionsContext*, const std::string&, const std::string& arg) {
    // The flags in force are the starting point, because the text may change them relatively:
    // "-avx" removes one flag from the detected set, while a text without a sign replaces the set.
    unsigned flags = static_cast<unsigned>(FFAVUtil.av_get_cpu_flags());
    // The flags are parsed into a local variable and forced only after success, so a bad text
    // leaves the library's setting as it was.
    const int result = FFAVUtil.av_parse_cpu_caps(&flags, arg.c_str());
    if (result < 0)
        return Fail(*this, llFatal,
                    Format("Failed to parse cpu flags \"%s\"", arg) + ": " +
                        FFErrorText("", result),
                    result);
    // Like the allocation limit, this changes the library for the whole process.
    FFAVUtil.av_force_cpu_flags(static_cast<int>(flags));
    return 0;
}

// Converts the old option to a "creation_time" metadata entry by applying "metadata" to the same
// record. The warning is logged whatever the result, and the result of the inner option is what
// the caller gets.
int TCustomFFmpegOpt::OptTimestamp(TOptionsContext* context, const std::string& name,
                                   const std::string& arg) {
    const int64_t microseconds = ParseTimeValue(name, arg, true);
    // The date text has whole seconds, so the microseconds are rounded first: 1400000 becomes 1.
    const int64_t seconds = platform::Round(static_cast<double>(microseconds) / kTimeBase);
    // The time is written as local time, followed by the time zone so that it still names one
    // definite moment.
    const int result = ApplyOption(context, "metadata",
                                   "creation_time=" + DateTimeText(UnixToLocalDateTime(seconds)) +
                                       " " + TimeZoneText());
    Log(llWarning,
        Format("%s is deprecated, set the \"creation_time\" metadata tag instead.", name));
    return result;
}

// Replaces an old per-type name by the general option with a stream specifier and applies that to
// the same record. The value is passed on untouched, so its checks are those of the target row.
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
    // Only the row name is compared, and the new name is taken whole from the list: "vcodec"
    // becomes "codec:v", and a specifier after the old name is not carried over.
    const std::string row = RowName(name);
    for (const auto& alias : kAliases) {
        if (row == alias.Name)
            return ApplyOption(context, alias.Option, arg);
    }
    // Reached only if a table row names this handler without having an entry in kAliases, which is
    // a mistake in the program rather than in the user's input.
    throw FFmpegException("never occur");
}

// Works without a list because the rows that use it begin with the letter of the stream type,
// followed by the name of an existing row. A row of another shape must not be given this handler.
int TCustomFFmpegOpt::OptTypedAlias(TOptionsContext* context, const std::string& name,
                                    const std::string& arg) {
    // vtag becomes tag:v, absf becomes bsf:a.
    return ApplyOption(context, name.substr(1) + ":" + name[0], arg);
}

int TCustomFFmpegOpt::OptQScale(TOptionsContext* context, const std::string& name,
                                const std::string& arg) {
    // 6 is the length of "qscale". A longer name carries a specifier, which is kept: "qscale:a"
    // becomes "q:a". The bare name is taken as video, with a warning.
    if (name.size() > 6)
        return ApplyOption(context, "q" + name.substr(6), arg);
    Log(llWarning, "Please use -q:a or -q:v, -qscale is ambiguous");
    return ApplyOption(context, "q:v", arg);
}

// Stores a codec option that exists for audio and video alike. A name without a specifier is taken
// as video, with a warning: "b" is stored as "b:v", while "b:a" is stored as given. Nothing is
// checked here; NewOutputStream later picks the entries that fit each stream through
// FilterCodecOptions.
int TCustomFFmpegOpt::OptAmbiguousCodecOption(TOptionsContext* context, const std::string& name,
                                              const std::string& arg) {
    std::string key = name;
    if (name.find(':') == std::string::npos) {
        Log(llWarning, Format("Please use -%s:a or -%s:v, -%s is ambiguous", name, name, name));
        key = name + ":v";
    }
    // With flags of 0 an entry of the same key is replaced, so the last value given is the one
    // that counts.
    FFAVUtil.av_dict_set(context->Group->CodecOpts.Addr(), key.c_str(), arg.c_str(), 0);
    return 0;
}

// The time code goes to two places: the file's global metadata and the codec option
// "gop_timecode". The metadata comes first, and if it fails the codec option is not set.
int TCustomFFmpegOpt::OptTimecode(TOptionsContext* context, const std::string&,
                                  const std::string& arg) {
    const int result = ApplyOption(context, "metadata:g", "timecode=" + arg);
    if (result < 0)
        return result;
    FFAVUtil.av_dict_set(context->Group->CodecOpts.Addr(), "gop_timecode", arg.c_str(), 0);
    return 0;
}

// Sets two options from one layout: the layout itself as a library option, and the channel count
// through the "ac" row. "stereo" gives the mask 3 and the count 2. NewAudioStream then reads that
// count when it sets up the encoder.
int TCustomFFmpegOpt::OptChannelLayout(TOptionsContext* context, const std::string& name,
                                       const std::string& arg) {
    AVChannelLayout layout{};
    if (FFAVUtil.av_channel_layout_from_string(&layout, arg.c_str()) < 0)
        return Fail(*this, llError, Format("Unknown channel layout: %s", arg));
    std::string value;
    // A native layout is fully described by its mask, which is written as a decimal number. Other
    // orders have no such mask, so the library's own description is used as the value.
    if (layout.order == AV_CHANNEL_ORDER_NATIVE) {
        value = std::to_string(layout.u.mask);
    } else {
        char description[128] = {};
        FFAVUtil.av_channel_layout_describe(&layout, description, sizeof description);
        value = description;
    }
    // The count is saved first because releasing the layout also clears it. The release comes
    // before the calls below so that no early return can skip it.
    const int channels = layout.nb_channels;
    FFAVUtil.av_channel_layout_uninit(&layout);
    const int result = SetFileLibraryOption(*context->Group, name, value);
    if (result < 0)
        return result;
    // The specifier after the name is carried over: "channel_layout:a:0" sets "ac:a:0", and the
    // bare name sets "ac".
    return ApplyOption(context, "ac" + name.substr(std::string_view("channel_layout").size()),
                       std::to_string(channels));
}

int TCustomFFmpegOpt::OptVSync(TOptionsContext*, const std::string&, const std::string& arg) {
    // The names are compared in lower case, so "VFR" is found as well as "vfr" and sets method 2.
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
    // Besides the numbers that the names stand for, -1 is accepted. A text such as "2x" is not a
    // whole number and ends in the error below.
    if (whole && (number == -1 || number == 0 || number == 1 || number == 2 || number == 255)) {
        VideoSyncMethod = number;
        return 0;
    }
    return Fail(*this, llError,
                Format("The value for \"%s\" was \"%s\" which is invalid", "vsync", arg));
}

int TCustomFFmpegOpt::OptProgress(TOptionsContext*, const std::string&, const std::string& arg) {
    // A single "-" stands for standard output, which the library opens as "pipe:" when writing.
    const std::string url = arg == "-" ? "pipe:" : arg;
    // The start time is taken just before the open, because the open runs under
    // OutputInterruptCallback and an old start time would belong to an earlier operation.
    OutputIoStartTime = FFAVUtil.av_gettime();
    AVIOContext* io = nullptr;
    const int result =
        FFAVFormat.avio_open2(&io, url.c_str(), AVIO_FLAG_WRITE, &OutputInterruptCallback, nullptr);
    if (result < 0)
        return Fail(*this, llError,
                    Format("Failed to open progress URL \"%s\": %s", url, FFErrorText("", result)),
                    result);
    // Progress takes over the new context only after a successful open, so a failed one leaves the
    // earlier writer, if any, in place.
    Progress.reset(io);
    return 0;
}

int TCustomFFmpegOpt::OptFilterComplex(TOptionsContext*, const std::string&,
                                       const std::string& arg) {
    auto graph = std::make_unique<TFilterGraph>();
    // Taken before the graph is added, so the index equals its position in FilterGraphs: the first
    // graph gets 0. The text is only stored here; it is not parsed, so a faulty description is not
    // noticed at this point.
    graph->Index = static_cast<int32_t>(FilterGraphs.size());
    graph->GraphDesc = arg;
    FilterGraphs.push_back(std::move(graph));
    return 0;
}

// Only the file name is noted in the record; the file is not opened, so a missing one is not
// reported here.
int TCustomFFmpegOpt::OptAttach(TOptionsContext* context, const std::string&,
                                const std::string& arg) {
    context->Attachments.push_back(arg);
    return 0;
}

// Unlike the removed options, this one still takes effect: it sets the task-wide mark after the
// warning.
int TCustomFFmpegOpt::OptDeinterlace(TOptionsContext*, const std::string& name,
                                     const std::string&) {
    Log(llWarning, Format("-%s is deprecated, use -filter:v yadif instead", name));
    DoDeinterlace = 1;
    return 0;
}

// Makes up a file name from the local time at which the option is handled: at 9:05:07 it is
// "vstats_090507.log". The name has no date, so a run at the same second of another day gets the
// same one.
int TCustomFFmpegOpt::OptVStats(TOptionsContext*, const std::string&, const std::string&) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // The variant with a caller's buffer is used because the plain one shares a static buffer
    // between threads.
    localtime_r(&now, &local);
    VStatsFilename = Format("vstats_%.2d%.2d%.2d.log", local.tm_hour, local.tm_min, local.tm_sec);
    return 0;
}

// Sets the same field as OptVStats, so whichever of the two options is handled last decides the
// name.
int TCustomFFmpegOpt::OptVStatsFile(TOptionsContext*, const std::string&, const std::string& arg) {
    VStatsFilename = arg;
    return 0;
}

int TCustomFFmpegOpt::OptDeviceAlias(TOptionsContext*, const std::string& name,
                                     const std::string& arg) {
    // Two rows lead here, so any name other than "vc" is "tvstd".
    const bool channel = RowName(name) == "vc";
    Log(llWarning, channel ? "This option is deprecated, use -channel."
                           : "This option is deprecated, use -standard.");
    // The value belongs to the file being opened: this row is applied after the split, when
    // the holder's current dictionaries already collect the next file's options.
    return SetFileLibraryOption(Options.FileGroup, channel ? "channel" : "standard", arg);
}

// Applies a file of options, one on each line, to the given record. The name is not looked at: for
// all four preset rows the argument is simply the path of the file. The first line that fails ends
// the work with its code, and the lines before it stay applied.
int TCustomFFmpegOpt::OptPresetFile(TOptionsContext* context, const std::string&,
                                    const std::string& arg) {
    // Opened in binary mode so that the line ends arrive as they are in the file; the split below
    // deals with them.
    std::ifstream file(arg, std::ios::binary);
    if (!file)
        return Fail(*this, llError, Format("Preset file \"%s\" not found", arg));
    std::stringstream text;
    // An empty file inserts nothing and marks the string stream as failed, but its text is then
    // simply empty, the loop does not run and the answer is 0.
    text << file.rdbuf();
    Log(llInfo, Format("Parse preset file: %s", arg));
    std::string content = text.str();
    size_t start = 0;
    while (start < content.size()) {
        // Either character ends a line, so files with "\n", "\r" or "\r\n" all work. "a\r\nb"
        // yields the pieces "a", "" and "b", so ApplyPresetLine is also called with empty lines.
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

// Fits OptVHook to the signature the table needs by dropping the context, which that method does
// not take.
int TCustomFFmpegOpt::OptVHookRow(TOptionsContext*, const std::string& name,
                                  const std::string& arg) {
    return OptVHook(name, arg);
}

// The same adaptation for OptVideoHookBitsPixel.
int TCustomFFmpegOpt::OptVideoHookBitsPixelRow(TOptionsContext*, const std::string& name,
                                               const std::string& arg) {
    return OptVideoHookBitsPixel(name, arg);
}

// Takes a time in seconds with a fraction and passes it on in whole microseconds to the matching
// "_microsecond" row: "1.5" for TimeStart becomes "ss_microsecond" with 1500000. The conversion
// here does not depend on the locale, so the decimal sign is a point.
int TCustomFFmpegOpt::OptSeconds(TOptionsContext* context, const std::string& name,
                                 const std::string& arg) {
    double seconds = 0;
    const char* first = arg.data();
    const char* last = first + arg.size();
    // The whole text must be the number, so "1.5s" is refused, as are a leading blank and a plus
    // sign. The words "inf" and "nan" do parse and are stopped by the range check.
    const auto [end, error] = std::from_chars(first, last, seconds);
    if (arg.empty() || error != std::errc() || end != last)
        return Fail(*this, llError, Format("'%s' is not a valid floating point value", arg));
    // Infinities, NaN and times past what timestamps hold have no microsecond count.
    const double microseconds = seconds * kTimeBase;
    // Written as a negated "inside" test because every comparison with NaN is false; testing for
    // "outside" would let NaN through to the rounding.
    if (!(microseconds >= kTimeRange.Min && microseconds <= kTimeRange.Max))
        return Fail(*this, llError, OutOfRangeText(name, arg, kTimeRange, true));
    // Compared in lower case, so both spellings of the start option match. The other rows that use
    // this handler are the two spellings of the length and become the recording time.
    const bool start = platform::LowerCase(RowName(name)) == "timestart";
    return ApplyOption(context, start ? "ss_microsecond" : "t_microsecond",
                       std::to_string(platform::Round(microseconds)));
}

} // namespace engine
