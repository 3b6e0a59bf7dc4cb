#pragma once

// One conversion task's option side: the option table (the engine's whole option vocabulary in
// the FFmpeg command-line syntax), parsing a file's option string and preset lines, opening an
// input file, the target presets, and the file and stream records that opening files builds.
// A task is driven from one thread at a time (the caller of the encoder's task operations, then
// the task's worker); only the interrupt callbacks run on the library's I/O thread.

#include "engine/FFBufferPool.h"
#include "engine/FFLog.h"
#include "engine/FFUtils.h"

#include <atomic>
#include <climits>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

namespace engine {

// ---- Owning wrapper of the two-pass log file --------------------------------------------------

struct TFileClose {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using TFilePtr = std::unique_ptr<std::FILE, TFileClose>;

// ---- Records ---------------------------------------------------------------------------------

// One use of "-map".
struct TStreamMap {
    int32_t Disabled = 0;
    int32_t FileIndex = 0;
    int32_t StreamIndex = 0;
    int32_t SyncFileIndex = 0;
    int32_t SyncStreamIndex = 0;
    std::string LinkLabel; // a filter graph's output label, or empty
};

// One use of "-map_channel"; -1 means any (and a muted channel for ChannelIndex).
struct TAudioChannelMap {
    int32_t FileIndex = -1;
    int32_t StreamIndex = -1;
    int32_t ChannelIndex = -1;
    int32_t OutputFileIndex = -1;
    int32_t OutputStreamIndex = -1;
};

// The per-file option record: filled by parsing one file's options, alive for that one open.
// Creating it resets the task's option holder and points Group at its file group; destroying
// it releases the holder's groups and dictionaries.
struct TOptionsContext {
    explicit TOptionsContext(TFFOptions& holder);
    ~TOptionsContext();
    TOptionsContext(const TOptionsContext&) = delete;
    TOptionsContext& operator=(const TOptionsContext&) = delete;

    TFFOptions& Holder;
    TOptionGroup* Group; // the file group: codec, format, scaler and resampler options

    int64_t StartTime = 0;
    std::string Format;
    TSpecifierList<std::string> CodecNames;
    TSpecifierList<int32_t> AudioChannels;
    TSpecifierList<int32_t> AudioSampleRates;
    TSpecifierList<std::string> FrameRates;
    TSpecifierList<std::string> FrameSizes;
    TSpecifierList<std::string> FramePixFmts;
    int64_t InputTsOffset = 0;
    int32_t RateEmu = 0;
    TSpecifierList<double> TsScales;
    TSpecifierList<std::string> DumpAttachments;
    std::vector<TStreamMap> StreamMaps;
    std::vector<TAudioChannelMap> AudioChannelMaps;
    int32_t MetadataGlobalManual = 0;
    int32_t MetadataStreamsManual = 0;
    int32_t MetadataChaptersManual = 0;
    std::vector<std::string> Attachments;
    int32_t ChaptersInputFile = INT32_MAX; // choose automatically
    int64_t RecordingTime = INT64_MAX;     // none
    int64_t StopTime = INT64_MAX;          // none
    int64_t LimitFileSize = INT64_MAX;     // none
    float MuxPreload = 0;
    float MuxMaxDelay = 0.7f;
    int32_t Shortest = 0;
    int32_t VideoDisable = 0;
    int32_t AudioDisable = 0;
    int32_t SubtitleDisable = 0;
    int32_t DataDisable = 0;
    std::vector<int32_t> StreamIdMap; // indexed by output stream index
    TSpecifierList<std::string> Metadata;
    TSpecifierList<int64_t> MaxFrames;
    TSpecifierList<std::string> BitstreamFilters;
    TSpecifierList<std::string> CodecTags;
    TSpecifierList<std::string> SampleFmts;
    TSpecifierList<double> QScales;
    TSpecifierList<std::string> ForcedKeyFrames;
    TSpecifierList<int32_t> ForceFps;
    TSpecifierList<std::string> FrameAspectRatios;
    TSpecifierList<std::string> RcOverrides;
    TSpecifierList<std::string> IntraMatrices;
    TSpecifierList<std::string> InterMatrices;
    TSpecifierList<int32_t> TopFieldFirst;
    TSpecifierList<std::string> MetadataMap;
    TSpecifierList<int32_t> CopyInitialNonKeyframes;
    TSpecifierList<int32_t> CopyPriorStart;
    TSpecifierList<std::string> Filters;
    TSpecifierList<int32_t> ReinitFilters;
    TSpecifierList<int32_t> FixSubDuration;
    TSpecifierList<int32_t> Pass;
    TSpecifierList<std::string> PassLogFiles;
    TSpecifierList<int32_t> GuessLayoutMax;
    // Not an option: what the caller gave the output (TOutputOptions::VideoDisplayMatrix).
    std::optional<TDisplayMatrix> VideoDisplayMatrix;
};

// The value of the last pair of CodecNames whose specifier is exactly type ("v", "a", "s").
const std::string* CodecNameForType(const TOptionsContext& context, const char* type);

// The last component of a path, after its last "/" or backslash: a name shown or taken from a
// file never carries a folder.
std::string BaseFileName(const std::string& path);

// A codec tag written as a number (decimal, "0x" hexadecimal, leading-0 octal) or as up to four
// characters, the first in the lowest byte.
uint32_t CodecTagFromText(const std::string& text);

struct TInputFilter;
struct TOutputFilter;
struct TFilterGraph;

struct TInputFile {
    TInputFormatPtr Ctx;
    int32_t EofReached = 0;
    int32_t Unavailable = 0;
    int32_t IstIndex = 0; // index of the file's first stream in the task's input streams
    int64_t TsOffset = 0;
    int64_t InputTsOffset = 0; // the offset given for the input (-itsoffset)
    // Where the input's start time (-ss) lies on the task's clock, AV_NOPTS_VALUE without one:
    // decoding starts at the packet before it, and what comes earlier is trimmed off.
    int64_t SeekPoint = AV_NOPTS_VALUE;
    int32_t NbStreams = 0; // streams when opened
    int32_t NbStreamsWarn = 0;
    int32_t RateEmu = 0;
};

struct TInputStream {
    int32_t FileIndex = 0;
    AVStream* St = nullptr;
    int32_t Discard = 1; // 0 once an output takes it
    int32_t DecodingNeeded = 0;
    const AVCodec* Dec = nullptr;
    // The decoder's own context, filled from the stream's parameters when the input is opened.
    TAVCodecContextPtr DecCtx;
    TAVFramePtr DecodedFrame;
    int64_t Start = 0;
    int64_t NextDts = 0;
    int64_t Dts = 0;
    int64_t NextPts = 0;
    int64_t Pts = 0;
    int32_t WrapCorrectionDone = 0;
    int64_t FilterInRescaleDeltaLast = AV_NOPTS_VALUE;
    double TsScale = 1.0;
    int32_t IsStart = 0;
    int32_t SawFirstTs = 0;
    int32_t ShowedMultiPacketWarning = 0;
    TAVDict Opts; // the codec options for this stream and its decoder
    AVRational Framerate{0, 0};
    int32_t TopFieldFirst = -1;
    int32_t GuessLayoutMax = INT32_MAX;
    int32_t ResampleHeight = 0;
    int32_t ResampleWidth = 0;
    int32_t ResamplePixFmt = 0;
    int32_t ResampleSampleFmt = 0;
    int32_t ResampleSampleRate = 0;
    int32_t ResampleChannels = 0;
    uint64_t ResampleChannelLayout = 0; // the channel mask of a native-order layout
    int32_t FixSubDuration = 0;
    // The canvas that turns a subtitle stream into video for a filter graph: prepared when the
    // graph's input is configured, BGRA of W x H. Times are in the stream's time base: the last
    // picture pushed, and the end of the subtitle on it (the largest value when none is shown).
    struct TSub2Video {
        int64_t LastPts = 0;
        int64_t EndPts = 0;
        TAVFramePtr Ref;
        int32_t W = 0;
        int32_t H = 0;
    } Sub2Video;
    // The picture buffers its video decoder decodes into when Dr1 is set (direct rendering).
    TBufferPoolPtr BufferPool;
    int32_t Dr1 = 0;
    std::vector<TInputFilter*> Filters; // the filter inputs fed by this stream
    int32_t ReinitFilters = -1;
    int32_t DecodedFrameCount = 0;
    int32_t Flushed = 0;
    int32_t DecoderClosed = 0;
    int32_t Released = 0;
};

// Makes the canvas a transparent picture of its size that no filter shares: its own buffer
// when only the canvas holds it, else a new one (the old one stays with the filters that hold
// it). 0, or a negative library code with the canvas unchanged.
int ClearSub2VideoCanvas(TInputStream::TSub2Video& canvas);

struct TOutputFile {
    TOutputFormatPtr Ctx;
    TAVDict Opts; // format options, used when the header is written
    int32_t OstIndex = 0;
    int64_t RecordingTime = INT64_MAX;
    int64_t StartTime = 0;
    int64_t LimitFileSize = INT64_MAX;
    int32_t Shortest = 0;
    // Set by the transcode once the header is written; a file without it holds no media.
    bool HeaderWritten = false;
    // A file on disk known by its identity (an empty name for none).
    struct TFileOnDisk {
        std::string Name;
        dev_t Device = 0;
        ino_t Inode = 0;
        // Whether Name still names this regular file; info receives its state.
        bool Stands(struct stat& info) const;
    };
    // The file that OpenOutputTarget created: the release deletes it while it holds no media.
    TFileOnDisk Created;
    // The existing file that OpenOutputTarget opened without emptying it: it is emptied once
    // every output of the run is open.
    TFileOnDisk Replaced;
};

struct TOutputStream {
    int32_t FileIndex = 0;
    int32_t Index = 0;
    int32_t SourceIndex = -1; // the feeding input stream, -1 for none
    AVStream* St = nullptr;
    int32_t EncodingNeeded = 0;
    int32_t FrameNumber = 0;
    TInputStream* SyncIst = nullptr;
    int64_t SyncOpts = 0;
    int64_t FirstPts = 0;
    // The bit-stream filters of "-bsf", in order: looked up when the stream is created; their
    // contexts need the encoder's parameters and are made by the transcode set-up.
    std::vector<const AVBitStreamFilter*> BitstreamFilters;
    const AVCodec* Enc = nullptr; // none for stream copy
    // The encoder's own context (streams carry only parameters).
    TAVCodecContextPtr EncCtx;
    int64_t MaxFrames = INT64_MAX;
    TAVFramePtr FilteredFrame;
    AVRational FrameRate{0, 0};
    int32_t ForceFps = 0;
    int32_t TopFieldFirst = -1;
    float FrameAspectRatio = 0;
    std::vector<int64_t> ForcedKfPts;
    int32_t ForcedKfIndex = 0;
    std::string ForcedKeyFrames;
    int32_t AudioChannelsMap[32] = {};
    int32_t AudioChannelsMapped = 0;
    std::string LogFilePrefix;
    TFilePtr LogFile;
    TOutputFilter* Filter = nullptr;
    std::string AvFilter;
    int64_t SwsFlags = 0;
    TAVDict Opts;
    TAVDict SwrOpts;
    int32_t Finished = 0;
    int32_t Unavailable = 0;
    int32_t StreamCopy = 0;
    std::string AttachmentFilename;
    int32_t CopyInitialNonKeyframes = 0;
    int32_t CopyPriorStart = -1;
    int32_t KeepPixFmt = 0;
    // Never written: they kept what opening a joined output's encoder again for each segment
    // needed, and these libraries cannot open a codec context twice, so one encoder, opened
    // for the first segment, serves every joined segment.
    int32_t SavedCodecId = 0;
    TAVDict SavedOpts;
    int32_t SavedMaxBFrames = 0;
    int32_t SegmentDone = 0;
    int32_t EncoderFlushed = 0;
    int64_t LastPts = AV_NOPTS_VALUE;
    int64_t LastDts = AV_NOPTS_VALUE;
    int64_t LastDuration = 0; // of the last copied packet, in the stream's time base
    int32_t EncoderOpened = 0;
    int32_t EncoderClosed = 0;
};

struct TInputFilter {
    AVFilterContext* Filter = nullptr; // the graph's source
    TInputStream* Ist = nullptr;
    TFilterGraph* Graph = nullptr;
    std::string Name;
};

struct TOutputFilter {
    AVFilterContext* Filter = nullptr; // the graph's sink
    TOutputStream* Ost = nullptr;
    TFilterGraph* Graph = nullptr;
    std::string Name;
    // The graph's open output pad: kept from the graph's first configuration until the output
    // that binds it has opened, so that a failed open can unbind it again.
    TAVFilterInOutPtr OutTmp;
    // The sink and the filters put before it when the output was configured, in the graph.
    std::vector<AVFilterContext*> Chain;
};

struct TFilterGraph {
    int32_t Index = 0;
    std::string GraphDesc; // empty for a simple graph
    TAVFilterGraphPtr Graph;
    int32_t Reconfiguration = 0;
    std::vector<std::unique_ptr<TInputFilter>> Inputs;
    std::vector<std::unique_ptr<TOutputFilter>> Outputs;
};

// ---- The task's option side ------------------------------------------------------------------

class TCustomFFmpegOpt : public TObject {
public:
    TCustomFFmpegOpt();
    ~TCustomFFmpegOpt() override;
    TCustomFFmpegOpt(const TCustomFFmpegOpt&) = delete;
    TCustomFFmpegOpt& operator=(const TCustomFFmpegOpt&) = delete;

    // The handlers of "vhook" and "VideoHookBitsPixel"; negative answers fail the option.
    virtual int OptVHook(const std::string& name, const std::string& arg) = 0;
    virtual int OptVideoHookBitsPixel(const std::string& name, const std::string& arg) = 0;

    // Sets the option table (the same rows for every task). Does nothing the second time.
    void BuildOptionTable();
    std::span<const TOptionDef> OptionTable() const { return fOptionTable; }

    // Parses one file's option string and preset text into context and this task. kind is
    // "input file" or "output file". Answers 0 or a negative library code (LastErrMsg set).
    int ParseOptions(TOptionsContext& context, const std::string& options, const std::string& kind,
                     const std::string& presets);
    int ParsePresets(TOptionsContext& context, const std::string& presets, const std::string& kind);

    // Adds one input file. Answers its index or a negative code with LastErrMsg set; some
    // failures raise FFmpegException. A failed open leaves no file, stream or library object.
    int OpenInputFile(TOptionsContext& context, const std::string& options,
                      const std::string& fileName, const std::string& presets);

    // Adds one output file: parses its options, configures the complex filter graphs not yet
    // configured, creates the output context, chooses and creates the output streams (from
    // unlabelled graph outputs, stream maps or automatically), adds the attachments, applies
    // the time limits, makes sure the file can be written and copies metadata and chapters.
    // A regular file (or a new one) is only tried here, without changing it: OpenOutputTarget
    // opens it when the run starts writing, so that a run refused before keeps an existing
    // file's bytes and creates none. Anything else (a device, a pipe, another protocol) is
    // opened here. An existing file, or one an earlier output writes, is overwritten unless "-n"
    // was given. join asks for the task's inputs to be written one after another into this one
    // output. Answers the new file's index, or -1 or a negative library code with LastErrMsg
    // set; some failures raise FFmpegException. Whatever way it fails, nothing of it is left:
    // no stream or file record, no library object, no file it created, and graph outputs it
    // bound are free to bind again.
    int OpenOutputFile(TOptionsContext& context, const std::string& options, bool join,
                       const std::string& fileName, const std::string& presets);
    // Opens the files of the task's outputs for writing where their formats write one and they
    // are not open yet, as the run does before it writes the first header (joined inputs write
    // into output file 0 alone). Existing files are emptied only once every file is open, so
    // that a refused one leaves each of them as it was. Answers 0, or the first failure's
    // negative library code with LastErrMsg set.
    int OpenOutputTargets();

    // Output streams of the output file being opened (file index: the number of output files),
    // each added to outputContext and to OutputStreams. sourceIndex is the feeding input
    // stream's index in InputStreams, -1 for none. Failures raise FFmpegException.
    TOutputStream& NewOutputStream(TOptionsContext& context, AVFormatContext* outputContext,
                                   AVMediaType type, int sourceIndex);
    TOutputStream& NewVideoStream(TOptionsContext& context, AVFormatContext* outputContext,
                                  int sourceIndex);
    TOutputStream& NewAudioStream(TOptionsContext& context, AVFormatContext* outputContext,
                                  int sourceIndex);
    TOutputStream& NewSubtitleStream(TOptionsContext& context, AVFormatContext* outputContext,
                                     int sourceIndex);
    TOutputStream& NewDataStream(TOptionsContext& context, AVFormatContext* outputContext,
                                 int sourceIndex);
    TOutputStream& NewAttachmentStream(TOptionsContext& context, AVFormatContext* outputContext,
                                       int sourceIndex);
    // The encoder of a new stream from "-c", or the format's default; "copy" for stream copy.
    void ChooseEncoder(TOptionsContext& context, AVFormatContext* outputContext,
                       TOutputStream& ost);
    // Frees every output stream record (the task's release calls it).
    void FreeOutputStreams();

    // Filter graphs. A simple graph joins one input stream to one output stream with the
    // output stream's AvFilter description; a complex graph ("-filter_complex") may join
    // several, and its outputs are bound to output streams when an output opens.
    TFilterGraph& InitSimpleFilterGraph(TInputStream& ist, TOutputStream& ost);
    // Builds the graph's library graph anew from its description. Answers 0 or a library
    // code; binding a complex graph's inputs to streams raises FFmpegException.
    int ConfigureFilterGraph(TFilterGraph& graph);
    // Configures every graph that has no library graph yet; the first failure is the answer.
    int ConfigureComplexFilterGraphs();
    // Binds a complex graph's pending output to a new output stream of the file being opened.
    void InitOutputFilter(TOutputFilter& ofilter, TOptionsContext& context,
                          AVFormatContext* outputContext);
    // Whether one of the graph's inputs is fed by ist. No caller: a stream whose decoded
    // parameters change reconfigures the graphs it feeds through its own filter inputs
    // (TInputStream::Filters).
    static bool IstInFilterGraph(const TFilterGraph& graph, const TInputStream& ist);
    // The pixel format an encoder takes for target: target itself when the encoder lists it
    // (or lists none), else the closest listed format, with a warning when target was set.
    AVPixelFormat ChoosePixelFormat(const AVCodecContext* encoderContext, const AVCodec* codec,
                                    AVPixelFormat target) const;
    // Fits the context's sample format to the encoder's list (its first format when absent).
    // No caller: it served the stream layout read from a streaming server's feed, which has
    // no muxer in these libraries; an encoded stream's sample format comes from its filter
    // graph's output, constrained to the encoder's list.
    void ChooseSampleFormat(AVCodecContext* encoderContext, const AVCodec* codec) const;

    // The decoder or encoder of that name and media type; raises when unknown or mistyped.
    const AVCodec* FindCodecOrDie(const std::string& name, AVMediaType type, bool encoder);

    // When dict still holds an entry, "Option %s not found." with its key: raised with
    // FailOnOptionError, otherwise only stored in LastErrMsg.
    void CheckOptionsUsed(const AVDictionary* dict);
    [[noreturn]] void AbortCodecExperimental();

    // Stores message as LastErrMsg, logs it at llFatal and raises FFmpegException.
    [[noreturn]] void RaiseError(const std::string& message);

    // The value of the last pair of list whose specifier matches st, or nullptr. A malformed
    // specifier raises "check_stream_specifier: ...". Texts are the pair's own.
    template <typename T>
    const T* MatchPerStreamOpt(const TSpecifierList<T>& list, AVFormatContext* context,
                               AVStream* st);

    // Fills a missing channel layout of an input stream's decoder context from its channel
    // count when the count is at most the stream's GuessLayoutMax; false when none is known.
    bool GuessInputChannelLayout(TInputStream& ist);

    // The library's I/O interrupt callbacks of this task's inputs and outputs (opaque = task).
    static int FFInputInterruptCallback(void* opaque);
    static int FFOutputInterruptCallback(void* opaque);

    // Writes a log line with this task as sender.
    void Log(TLogLevel level, const std::string& text) const;

    // Task-wide option values.
    std::string VStatsFilename;
    float AudioDriftThreshold = 0.1f;
    float DtsDeltaThreshold = 10.0f;
    float DtsErrorThreshold = 108000.0f; // 30 hours in seconds
    int32_t AudioVolume = 256;           // 256 = unchanged
    int32_t AudioSyncMethod = 0;
    int32_t VideoSyncMethod = -1; // -1 auto, 0 passthrough, 1 cfr, 2 vfr, 255 drop
    int32_t DoDeinterlace = 0;
    int32_t DoHexDump = 0;
    int32_t DoPktDump = 0;
    int32_t CopyTs = 0;
    int32_t CopyTb = -1;
    int32_t DebugTs = 0;
    int32_t ExitOnError = 0;
    int32_t PrintStats = -1;
    int32_t QpHist = 0;
    int32_t FrameBitsPerRawSample = 0;
    int32_t IntraOnly = 0;
    int32_t FileOverwrite = 0;
    int32_t NoFileOverwrite = 0;
    int32_t VideoDiscard = 0;
    int32_t IntraDcPrecision = 8;
    int32_t DoPsnr = 0;
    int32_t InputSync = 0;
    TAVIOPtr Progress;

    // The records opening files builds; the task owns them.
    std::vector<std::unique_ptr<TInputStream>> InputStreams;
    std::vector<std::unique_ptr<TInputFile>> InputFiles;
    std::vector<std::unique_ptr<TOutputStream>> OutputStreams;
    std::vector<std::unique_ptr<TOutputFile>> OutputFiles;
    std::vector<std::unique_ptr<TFilterGraph>> FilterGraphs;

    TFFOptions Options; // the library-option holder

    bool FailOnOptionError = true;
    bool Joined = false;
    int32_t JoinStreamCount = 0;
    std::atomic<bool> StopRequested{false};
    int32_t ReadTimeout = 30000;  // milliseconds; 0 or less: no limit
    int32_t WriteTimeout = 30000; // milliseconds; 0 or less: no limit
    AVIOInterruptCB InputInterruptCallback;
    std::atomic<int64_t> InputIoStartTime{INT64_MAX}; // library clock; max = nothing timed
    AVIOInterruptCB OutputInterruptCallback;
    std::atomic<int64_t> OutputIoStartTime{INT64_MAX};
    // Set when the transcode starts writing: from then on a stop does not abort writes (an
    // aborted write leaves the file without its end); the loop ends at its next turn, then the
    // encoders are drained and the trailers written. The write time-out still applies.
    std::atomic<bool> WritesIgnoreStop{false};
    // Set when an interrupt callback aborted a read or write for its time-out (not a stop).
    std::atomic<bool> IoTimedOut{false};
    int64_t LongestInputDuration = -1; // microseconds; -1 while no input has a known duration
    int64_t TotalDuration = -1;
    std::string LastErrMsg;
    // Called with this task and the opened input's format context before its streams are
    // probed, on the thread that opens the input.
    std::function<void(TCustomFFmpegOpt* sender, AVFormatContext* context)> OnBeforeFindStreamInfo;

private:
    static std::span<const TOptionDef> BuildTable();
    template <auto Method>
    static int Handler(TCustomFFmpegOpt& task, TOptionsContext* context, const std::string& name,
                       const std::string& arg);
    template <auto Member>
    static TOptionSlot TaskField(TCustomFFmpegOpt& task, TOptionsContext* context);
    template <auto Member>
    static TOptionSlot ContextField(TCustomFFmpegOpt& task, TOptionsContext* context);

    // Applies another option (by name, with its specifier) as if it stood in the string.
    int ApplyOption(TOptionsContext* context, const std::string& name, const std::string& arg);
    // Sets a library option into scratch dictionaries and merges codec and format entries into
    // the file group, replacing same-named ones (preset lines and a few handlers).
    int SetFileLibraryOption(TOptionGroup& group, const std::string& name, const std::string& arg);
    // Preset lines: one line's key=value, with the texts of a preset text or a preset file.
    int ApplyPresetLine(TOptionsContext& context, const std::string& line,
                        const std::string& source);
    int IoInterrupted(const std::atomic<int64_t>& startTime, int32_t timeout, const char* action,
                      bool stopAborts);

    // The handlers of the table's rows.
    int OptIgnored(TOptionsContext*, const std::string& name, const std::string&);
    int OptRefused(TOptionsContext*, const std::string& name, const std::string&);
    int OptSameQuant(TOptionsContext*, const std::string& name, const std::string&);
    int OptNoEffect(TOptionsContext*, const std::string&, const std::string&);
    int OptLogLevel(TOptionsContext*, const std::string& name, const std::string& arg);
    int OptMaxAlloc(TOptionsContext*, const std::string& name, const std::string& arg);
    int OptCpuFlags(TOptionsContext*, const std::string& name, const std::string& arg);
    int OptMap(TOptionsContext* context, const std::string& name, const std::string& arg);
    int OptMapChannel(TOptionsContext* context, const std::string& name, const std::string& arg);
    int OptStreamId(TOptionsContext* context, const std::string& name, const std::string& arg);
    int OptTimestamp(TOptionsContext* context, const std::string& name, const std::string& arg);
    int OptAlias(TOptionsContext* context, const std::string& name, const std::string& arg);
    int OptTypedAlias(TOptionsContext* context, const std::string& name, const std::string& arg);
    int OptQScale(TOptionsContext* context, const std::string& name, const std::string& arg);
    int OptAmbiguousCodecOption(TOptionsContext* context, const std::string& name,
                                const std::string& arg);
    int OptTimecode(TOptionsContext* context, const std::string& name, const std::string& arg);
    int OptChannelLayout(TOptionsContext* context, const std::string& name, const std::string& arg);
    int OptTarget(TOptionsContext* context, const std::string& name, const std::string& arg);
    int OptVSync(TOptionsContext*, const std::string& name, const std::string& arg);
    int OptProgress(TOptionsContext*, const std::string& name, const std::string& arg);
    int OptFilterComplex(TOptionsContext*, const std::string& name, const std::string& arg);
    int OptAttach(TOptionsContext* context, const std::string& name, const std::string& arg);
    int OptDeinterlace(TOptionsContext*, const std::string& name, const std::string& arg);
    int OptVStats(TOptionsContext*, const std::string& name, const std::string& arg);
    int OptVStatsFile(TOptionsContext*, const std::string& name, const std::string& arg);
    int OptDeviceAlias(TOptionsContext*, const std::string& name, const std::string& arg);
    int OptPresetFile(TOptionsContext* context, const std::string& name, const std::string& arg);
    int OptVHookRow(TOptionsContext*, const std::string& name, const std::string& arg);
    int OptVideoHookBitsPixelRow(TOptionsContext*, const std::string& name, const std::string& arg);
    int OptSeconds(TOptionsContext* context, const std::string& name, const std::string& arg);

    // Opening an output.
    void ChooseStreamsAutomatically(TOptionsContext& context, AVFormatContext* outputContext,
                                    bool joinMode);
    // The input streams the automatic choice takes for each media type (video, audio,
    // subtitle; -1 for none), among the streams of input file fileIndex or of all (-1).
    struct TAutomaticSources {
        int Video = -1;
        int Audio = -1;
        int Subtitle = -1;
    };
    TAutomaticSources ChooseAutomaticSources(TOptionsContext& context, const AVOutputFormat* format,
                                             int fileIndex);
    int MapStreams(TOptionsContext& context, AVFormatContext* outputContext, bool joinMode);
    int AddAttachments(TOptionsContext& context, AVFormatContext* outputContext);
    int SetCopiedStreamFlags(TOptionsContext& context, AVFormatContext* outputContext,
                             size_t firstStream);
    int ApplyStopTime(TOptionsContext& context);
    // Joins the task's further inputs to the new output's streams: each gets a virtual output
    // file sharing output file 0's context, with copies of its streams fed by that input.
    int PrepareJoin(TOptionsContext& context, int outputFileIndex);
    int AddJoinedInput(TOptionsContext& context, int inputIndex);
    // Among the streams made for the virtual output being added (from first on), the first of
    // that type without a source.
    TOutputStream* FindUnfedOutputStream(size_t first, AVMediaType type);
    void FeedJoinedStream(TOutputStream& ost, int source, TInputStream* sync);
    int FailOutput(const std::string& text);
    // Opens one output's own file for writing when its format writes one and it is not open
    // yet, without emptying an existing file (refused under "-n", as is an input's file); notes
    // the file when this open created it, and the existing file it is to replace. Answers 0,
    // or a negative library code with LastErrMsg set.
    int OpenOutputTarget(TOutputFile& file);
    // Empties the existing file that OpenOutputTarget noted, while the name still gives it.
    int EmptyReplacedFile(TOutputFile& file);

    // Metadata and chapters of a new output.
    int ParseMetaType(const std::string& specifier, char& type, int& index,
                      std::string& streamSpec);
    int CopyMetadata(const std::string& outSpec, const std::string& inSpec,
                     AVFormatContext* outputContext, AVFormatContext* inputContext,
                     TOptionsContext& context);
    int CopyChapters(const TInputFile& input, TOutputFile& output, bool copyMetadata);
    int ApplyMetadataMaps(TOptionsContext& context, AVFormatContext* outputContext);
    int ApplyChapters(TOptionsContext& context, TOutputFile& output);
    void CopyAutomaticMetadata(TOptionsContext& context, AVFormatContext* outputContext,
                               size_t firstStream);
    int ApplyMetadataOptions(TOptionsContext& context, AVFormatContext* outputContext);

    // Filter graph pieces.
    void BindInputPad(TFilterGraph& graph, AVFilterInOut* in);
    int ConfigureInputFilter(TFilterGraph& graph, TInputFilter& ifilter, AVFilterInOut* in);
    int ConfigureInputVideoFilter(TFilterGraph& graph, TInputFilter& ifilter, AVFilterInOut* in);
    int ConfigureInputAudioFilter(TFilterGraph& graph, TInputFilter& ifilter, AVFilterInOut* in);
    int InsertSeekTrim(TFilterGraph& graph, const TInputStream& ist, const char* filterName,
                       AVFilterContext*& first, unsigned& pad);
    int PrepareSub2VideoCanvas(TInputStream& ist);
    int ConfigureOutputFilter(TFilterGraph& graph, TOutputFilter& ofilter, AVFilterInOut* out);
    int ConfigureOutputVideoFilter(TFilterGraph& graph, TOutputFilter& ofilter, AVFilterInOut* out);
    int ConfigureOutputAudioFilter(TFilterGraph& graph, TOutputFilter& ofilter, AVFilterInOut* out);
    std::string PixelFormatList(TFilterGraph& graph, const TOutputStream& ost) const;

    // Opening an input.
    const AVCodec* ChooseDecoder(TOptionsContext& context, AVFormatContext* formatContext,
                                 AVStream* st);
    void AddInputStreams(TOptionsContext& context, AVFormatContext* formatContext, int fileIndex);
    void DumpAttachment(AVStream* st, const std::string& fileName, int fileIndex);

    std::span<const TOptionDef> fOptionTable;
};

template <typename T>
const T* TCustomFFmpegOpt::MatchPerStreamOpt(const TSpecifierList<T>& list,
                                             AVFormatContext* context, AVStream* st) {
    const T* value = nullptr;
    for (const TSpecifierOpt<T>& pair : list) {
        const int match = MatchStreamSpecifier(context, st, pair.Specifier);
        if (match > 0)
            value = &pair.Value;
        else if (match < 0)
            RaiseError(FFErrorText("check_stream_specifier", match));
    }
    return value;
}

} // namespace engine
