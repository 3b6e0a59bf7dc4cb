#pragma once

// The body of one conversion task: the set-up that turns a task's opened files and stream
// records into a working pipeline (codec parameters, encoders, decoders, headers), the loop that
// serves the output stream furthest behind by reading the next input packet for it, decoding
// and filtering or stream copy, encoding and muxing with the frame-rate and timestamp rules,
// flushing and trailers, and the progress report.
//
// Threads: a transcoder lives and runs on the task's worker thread. Other threads only set the
// task's StopRequested. Every event below is called on that worker thread.

#include "engine/FFmpegOpt.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace engine {

// A new empty packet; raises FFmpegException when memory runs out.
TPacketPtr NewPacket();

// The values of one progress report (see TTranscoder::Report).
struct TTranscodeProgress {
    int32_t FileIndex = 0;       // the joined input being read; -1 on the last report
    int64_t TotalDuration = -1;  // microseconds; -1 unknown
    int64_t CurrentDuration = 0; // microseconds the output reached ("time="), at least 0
    int64_t TotalSize = 0;       // bytes of the first output file; 0 unknown
    float BitRate = -1;          // kbit/s; -1 unknown
    float Quality = -1; // q of the last stream examined; -1 for a copy or no coded frame yet
    int32_t FPS = 0;
    int32_t FrameNumber = -1; // frames given to the first video encoder; -1 before the first
};

// What the transcode needs of the task that runs it. Unbound events are not called.
struct TTranscodeEvents {
    // The output side's filter graphs: a new simple graph joining a decoded input stream to an
    // encoded output stream, and configuring a graph again (0 or a negative library code).
    // Without them no stream can be encoded ("Error opening filters!").
    std::function<TFilterGraph*(TInputStream& ist, TOutputStream& ost)> InitSimpleFilterGraph;
    std::function<int(TFilterGraph& graph)> ConfigureFilterGraph;

    std::function<void(const TTranscodeProgress& progress)> OnProgress;
    // Audio hooks: interleaved samples of every channel in the packed form of format; size in
    // bytes; pts in microseconds. The samples are valid only during the call.
    using TAudioHook = std::function<void(const uint8_t* samples, int size, int sampleRate,
                                          int channels, AVSampleFormat format, int64_t pts)>;
    TAudioHook OnAudioInputHook;
    TAudioHook OnAudioOutputHook;
    // Frame processing of the hooks and the preview. Input side: a decoded video frame, which
    // the callee may change and hands on to sink (the filters), possibly later (a filter that
    // holds frames back); at the end of the input the callee hands what it still holds.
    using TFrameSink = std::function<int(AVFrame& frame)>;
    std::function<int(TInputStream& ist, AVFrame& frame, const TFrameSink& sink)> OnVideoInputFrame;
    std::function<int(TInputStream& ist, const TFrameSink& sink)> OnVideoInputEnd;
    // Output side: a filtered frame about to be encoded (pts in microseconds, 1-based number of
    // the frame given to the encoder); answers the frame to encode, frame itself or a copy the
    // callee owns and keeps unchanged until its next call. frame stays unchanged.
    std::function<AVFrame&(AVFrame& frame, int64_t pts, int frameNumber)> OnVideoOutputFrame;
    // Which frame consumers are present: a stream copy cannot feed them.
    bool VideoHooks = false;
    bool FrameHooks = false;
    bool PlugIns = false;
    bool Preview = false;
};

class TTranscoder {
public:
    // task's records must stay alive and unchanged in number while the transcoder runs.
    TTranscoder(TCustomFFmpegOpt& task, TTranscodeEvents events, int64_t progressInterval);
    ~TTranscoder();
    TTranscoder(const TTranscoder&) = delete;
    TTranscoder& operator=(const TTranscoder&) = delete;

    // Runs the whole transcode. Answers true when it ran to its end without a stop request.
    // Failures raise FFmpegException with the task's LastErrMsg; a failure after the set-up
    // still flushes the encoders and writes the trailers first.
    bool Run();

    // Statistics, readable after Run.
    int64_t VideoSize = 0;
    int64_t AudioSize = 0;
    int64_t SubtitleSize = 0;
    int64_t ExtraSize = 0;
    int32_t DupFrames = 0;
    int32_t DropFrames = 0;

private:
    // What the old libraries kept on a stream and its encoder, kept here per output stream.
    struct TEncoderState {
        TEncoderState() = default;
        ~TEncoderState();
        TEncoderState(const TEncoderState&) = delete;
        TEncoderState& operator=(const TEncoderState&) = delete;

        int64_t MuxedDts = AV_NOPTS_VALUE; // the last DTS handed to the muxer; none yet
        bool Muxed = false;                // a packet was handed to the muxer
        bool SawFrame = false;             // a filtered frame reached the encoding step
        bool HasCodedFrame = false;        // a packet with quality statistics came out
        int32_t Quality = 0;               // of the last coded frame, lambda units
        int32_t PictType = AV_PICTURE_TYPE_NONE;
        uint64_t Errors[3] = {}; // sum of squared errors of the last coded frame's planes
        AVExpr* ForcedKfExpr = nullptr;
        double ForcedKfValues[5] = {}; // n, n_forced, prev_forced_n, prev_forced_t, t
        std::vector<AVBSFContext*> Bsfs;
        TAVFramePtr LastPicture; // the last picture given at a constant rate
    };
    // What the old libraries kept on an input stream.
    struct TDecoderState {
        TDecoderState() = default;
        ~TDecoderState();
        TDecoderState(const TDecoderState&) = delete;
        TDecoderState& operator=(const TDecoderState&) = delete;

        bool SawDts = false; // a packet with a DTS was read
        bool SubtitleHeld = false;
        AVSubtitle HeldSubtitle{};
        int64_t RateEmuStart = 0;
    };

    // ---- set-up (FFTranscoder.cpp)
    int SetUp();
    int SetCopyParameters(TOutputStream& ost, TInputStream& ist);
    int SetEncodingParameters(TOutputStream& ost, std::string& error);
    int ParseForcedKeyFrames(TOutputStream& ost);
    int OpenTwoPassLog(TOutputStream& ost);
    int OpenEncoder(TOutputStream& ost, std::string& error);
    // The stream's "-bsf" chain, fed the stream's parameters; the last filter's output
    // parameters become the stream's before the header is written.
    int InitBitstreamFilters(TOutputStream& ost, std::string& error);
    int OpenDecoder(TInputStream& ist, std::string& error);
    bool DecoderOpened(const TInputStream& ist) const;
    void LogStreamMapping();
    void LogSessionDescription();
    void CloseEncoder(TOutputStream& ost);
    void CloseDecoder(TInputStream& ist);
    void Release();

    // ---- loop (FFTranscoder_loop.cpp)
    void Guarded(const std::function<void()>& step);
    void Loop();
    bool NeedOutput();
    // Whether the output file reached its size limit ("-fs") with a packet in it.
    bool SizeLimitReached(const TOutputFile& file);
    TOutputStream* ChooseOutput();
    int Step();
    int FilterDrivenStep(TOutputStream& ost, TInputStream*& ist);
    int ReadInput(int fileIndex);
    // Fails the task with xerror set; otherwise logs, and the stream goes on.
    void ReportDecodingError(const TInputStream& ist, int result);
    void CorrectTimestamps(TInputFile& file, TInputStream& ist, AVPacket& packet);
    void ClearUnavailable();
    void FlushDecoders();
    void WriteTrailers();
    // The output streams being written: all of them, or the current joined segment.
    std::pair<size_t, size_t> Range() const;

    // ---- decoding, filtering and stream copy (FFTranscoder_decode.cpp)
    int ProcessPacket(TInputStream& ist, AVPacket* packet); // packet nullptr: end of stream
    int DecodeFrames(TInputStream& ist, AVPacket* packet);
    int PushAudio(TInputStream& ist, AVFrame& frame);
    int PushVideo(TInputStream& ist, AVFrame& frame);
    int FilterVideo(TInputStream& ist, AVFrame& frame); // after the input-side hooks
    // Every filter of the stream gets the end marker; answers the first failure on the way.
    int PushEndOfStream(TInputStream& ist);
    int DecodeSubtitle(TInputStream& ist, AVPacket* packet);
    // Sub-pictures: a subtitle stream that feeds filter graphs is drawn on its canvas, which
    // is pushed at the subtitle's start; subtitle nullptr clears it at the shown one's end.
    int UpdateSubPicture(TInputStream& ist, const AVSubtitle* subtitle);
    void DrawSubPictureRect(const TInputStream& ist, const AVSubtitleRect& rect);
    int PushSubPicture(TInputStream& ist, int64_t pts);
    // Every packet read, before it is processed: the canvases of its file follow the packet's
    // time (pts in timeBase), so that the graphs they feed need not wait for the next subtitle.
    void SubPictureHeartbeat(const TInputFile& file, int64_t pts, AVRational timeBase);
    void ReconfigureFilters(TInputStream& ist);
    void RateEmulation(TInputStream& ist);
    int64_t FrameDuration(TInputStream& ist, const AVPacket* packet);
    int CollectFiltered();
    int CollectFiltered(TOutputStream& ost);
    void CopyPacket(TOutputStream& ost, TInputStream& ist, const AVPacket& packet);
    bool CopiesFrom(const TOutputStream& ost, const TInputStream& ist) const;

    // ---- joined inputs (FFTranscoder_join.cpp)
    // A stream of a later joined segment (it shares the library stream of segment 0's).
    bool IsJoinedCopy(const TOutputStream& ost) const;
    void SetUpJoinedCopy(TOutputStream& ost);
    // Input fileIndex has ended and another follows: the next segment takes over.
    void SwitchJoinedInput(int fileIndex);
    // The first DTS (microseconds, the file's offset applied) of each stream of input fileIndex
    // that the current segment copies, by input stream index: packets are read ahead into
    // fReadAhead until each of those audio and video streams has shown one.
    std::vector<int64_t> FirstCopiedDts(int fileIndex);

    // ---- encoding and muxing (FFTranscoder_encode.cpp)
    bool CheckRecordingTime(TOutputStream& ost);
    void CloseOutputStream(TOutputStream& ost);
    // The graph gives nothing more: every output stream it feeds is finished.
    void CloseOutputStreams(const TFilterGraph& graph);
    void CallAudioHook(const TTranscodeEvents::TAudioHook& hook, const AVFrame& frame, int64_t pts);
    void EncodeAudio(TOutputStream& ost, AVFrame& frame);
    void EncodeVideo(TOutputStream& ost, AVFrame& frame);
    // The decoded subtitle is left as it came (its caller owns and frees it).
    void EncodeSubtitle(TOutputStream& ost, const AVSubtitle& decoded);
    bool ForceKeyFrame(TOutputStream& ost, int64_t pts);
    int ReceivePackets(TOutputStream& ost, bool flushing);
    void MakeIncreasing(TOutputStream& ost, AVPacket& packet);
    void WritePacket(TOutputStream& ost, AVPacket* packet);
    void FilterAndMux(TOutputStream& ost, AVPacket* packet);
    void Mux(TOutputStream& ost, AVPacket* packet);
    void FlushEncoders();
    // Drains the bit-stream filter chains of the streams being written into their files.
    void FlushBitstreamFilters();
    void WriteVideoStats(TOutputStream& ost, int64_t packetSize);

    // ---- progress (FFTranscoder_progress.cpp)
    void Report(int joinedInputIndex, bool isLast, int64_t now);

    // ---- helpers
    [[noreturn]] void Fail(const std::string& message) { fTask.RaiseError(message); }
    TInputStream* SourceOf(const TOutputStream& ost) const;
    TOutputFile& FileOf(const TOutputStream& ost) const;
    // The stream's place in the task's list of output streams.
    size_t Position(const TOutputStream& ost) const;
    TEncoderState& EncState(const TOutputStream& ost) { return *fEnc[Position(ost)]; }
    TDecoderState& DecState(const TInputStream& ist);
    bool VStatsOn() const { return !fTask.VStatsFilename.empty(); }

    TCustomFFmpegOpt& fTask;
    TTranscodeEvents fEvents;
    int64_t fProgressInterval;
    int64_t fLastReportTime = -1;
    int64_t fTimerStart = 0;
    int32_t fJoinedInputIndex = 0;
    bool fDupDropChanged = false;
    bool fWantSdp = true;
    bool fSetUpDone = false;
    int32_t fQpHistogram[52] = {};
    TFilePtr fVStatsFile;
    std::vector<uint8_t> fSubtitleBuffer;
    std::vector<uint8_t> fHookSamples;                // interleaving buffer of the audio hooks
    std::vector<std::unique_ptr<TEncoderState>> fEnc; // by output stream index
    std::vector<std::unique_ptr<TDecoderState>> fDec; // by input stream index
    std::vector<TInputStream*> fOpenedDecoders;
    std::vector<TOutputStream*> fOpenedEncoders;
    // Packets of the current joined input read before their turn, given out first.
    std::deque<TPacketPtr> fReadAhead;
    // The read failure (end of file included) that stopped the reading ahead: answered in its
    // turn, after the packets read before it.
    int fReadAheadEnd = 0;
    // The first failure after the set-up (filter, encode or write error, failed trailer or
    // read time-out): the task fails with it once the output has been finished.
    std::string fFailure;
};

} // namespace engine
