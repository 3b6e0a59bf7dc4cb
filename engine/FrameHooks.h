#pragma once

// A task's video frame processing on the way through the transcode: on the input side
// (decoded frames before the filters) deinterlacing, the frame input hook, then the video
// input hook or the video hook plug-ins; on the output side (filtered frames before the
// encoder) the video output hook, then the frame output hook, and the preview (the preview
// bitmap event, else the preview window) at most once per preview interval.
//
// Frame hooks get the picture's planes; video hooks get the picture converted into a bitmap of
// the hook bit depth and may change it and ask for it to be written back (update) or to be
// called no more (stopHook).
//
// Threads: hooks, plug-ins and the preview run on the task's thread, one frame at a time.
// The preview flags may be changed on any thread through SetPreviewFlagsLocked; the preview
// takes what it shows under the process-wide preview lock and delivers it after releasing it.

#include "engine/FFFormatConverter.h"
#include "engine/FFTranscoder.h"
#include "engine/FrameHook.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace engine {

class TPreviewer;

// The process-wide lock of every task's preview flags and preview drawing.
std::mutex& FFPreviewLock();

// Preview flags.
constexpr uint8_t kPreviewWindow = 1;
constexpr uint8_t kPreviewBitmap = 2;

// A deinterlacing filter graph ("yadif", one frame out per frame in) for one input stream. The
// filter holds one frame back: Flush gives it at the end of the input.
class TDeinterlacer {
public:
    TDeinterlacer();
    ~TDeinterlacer();
    TDeinterlacer(const TDeinterlacer&) = delete;
    TDeinterlacer& operator=(const TDeinterlacer&) = delete;

    // Pushes frame (the caller keeps it) and hands every frame ready to output, which the
    // callee may change and which is unreferenced after output returns; frames come out in
    // timeBase, the time base of the frames pushed. The graph is built on the first frame and
    // again when the picture's size or format changes. Answers 0 or a negative library code.
    int Push(AVFrame& frame, AVRational timeBase, const std::function<int(AVFrame&)>& output);
    int Flush(const std::function<int(AVFrame&)>& output);

private:
    int Build(const AVFrame& frame, AVRational timeBase);
    int Drain(const std::function<int(AVFrame&)>& output);

    TAVFilterGraphPtr fGraph;
    AVFilterContext* fSource = nullptr;
    AVFilterContext* fSink = nullptr;
    AVRational fTimeBase{1, 1};
    int fWidth = 0;
    int fHeight = 0;
    int fFormat = AV_PIX_FMT_NONE;
    TAVFramePtr fOut;
};

class TFrameHooks {
public:
    using TVideoHook = std::function<void(platform::TBitmap& bitmap, int64_t pts,
                                          int32_t frameNumber, bool& update, bool& stopHook)>;
    // picture: the frame's planes (changed in place); pixelFormat: an AVPixelFormat.
    using TFrameHook = std::function<void(TFFPicture* picture, int64_t pts, int32_t height,
                                          int32_t width, int32_t frameNumber, int32_t pixelFormat)>;
    // bitmap: a copy taken for this call, the callee's to use as it likes during it.
    using TPreviewEvent =
        std::function<void(platform::TBitmap& bitmap, int64_t pts, int32_t frameNumber)>;
    // Takes a processed frame on into the transcode; 0 or a negative library code.
    using TFrameSink = std::function<int(AVFrame& frame)>;

    // task: for its log lines and its deinterlace setting.
    explicit TFrameHooks(TCustomFFmpegOpt& task);
    ~TFrameHooks();
    TFrameHooks(const TFrameHooks&) = delete;
    TFrameHooks& operator=(const TFrameHooks&) = delete;

    // Bindings (an empty function is unbound). A video hook that fails to convert or asks
    // to stop is unbound for the rest of the run.
    TVideoHook VideoInputHook;
    TVideoHook VideoOutputHook;
    TFrameHook FrameInputHook;
    TFrameHook FrameOutputHook;
    TPreviewEvent OnPreviewBitmap;
    TVideoHookPlugins Plugins;        // run on the input side when no video input hook is bound
    int64_t PreviewInterval = 100000; // microseconds

    // The bit depth of the hook bitmaps (8, 15, 16, 24 or 32), else raises "Invalid BitsPixel %d".
    void SetVideoHookBitsPixel(int bits);
    TFormatConverter& InputConverter() { return fInputConverter; }
    TFormatConverter& OutputConverter() { return fOutputConverter; }

    // The "vhook" option: adds a plug-in from the option's text (library and arguments). A
    // failure raises "Failed to add video hook function: " with the text, through the task.
    int AddPlugin(const std::string& text);

    uint8_t PreviewFlags() const { return fPreviewFlags; }
    // Sets the flags; clearing the window bit frees the preview window.
    void SetPreviewFlags(uint8_t flags);
    // The same under the preview lock, marking the flags changed (any thread).
    void SetPreviewFlagsLocked(uint8_t flags);
    // Sets or clears one flag under the preview lock, marking the flags changed (any thread).
    void SetPreviewFlagLocked(uint8_t flag, bool on);
    // Whether the flags were set through the locked setters since the last preview.
    bool PreviewFlagsChanged() const;
    // The preview window, once a frame was previewed in it (task's thread).
    TPreviewer* Previewer() const { return fPreviewer.get(); }

    // The end of a run: the plug-ins are released (their "Release" runs), the hook buffers and
    // deinterlacers freed, the preview window freed and the preview time cleared. The settings
    // (bindings, flags, bit depth, interval) stay. Releasing again finds nothing to free.
    void Release();

    // Binds the processing into a transcode's events and tells it which consumers are present
    // (a stream copy cannot feed them).
    void Bind(TTranscodeEvents& events);

    // Input side: processes a decoded frame of ist (its DecodedFrameCount already counts it)
    // and hands the result, or with deinterlacing the frames the filter lets out, to sink.
    int ProcessInput(TInputStream& ist, AVFrame& frame, const TFrameSink& sink);
    // The end of ist's input: hands the frames the deinterlacer still holds to sink.
    int FlushInput(TInputStream& ist, const TFrameSink& sink);
    // Output side: the frame to encode in place of frame, which stays unchanged (a hooked copy
    // in a buffer of its own, owned here until the next call) or frame itself; then previews
    // it. pts in microseconds; frameNumber counts from 1.
    AVFrame& ProcessOutput(AVFrame& frame, int64_t pts, int32_t frameNumber);

private:
    struct TInputState {
        int32_t Processed = 0; // frames handed to the hooks
        std::unique_ptr<TDeinterlacer> Deinterlacer;
    };

    bool InputProcessing() const;
    bool OutputProcessing() const { return VideoOutputHook || FrameOutputHook; }
    void RunInputHooks(TInputStream& ist, AVFrame& frame);
    // Converts picture into converter's bitmap, calls hook and writes the bitmap back when
    // asked; answers whether the bitmap holds the picture.
    bool CallVideoHook(TVideoHook& hook, TFormatConverter& converter, AVFrame& frame, int64_t pts,
                       int32_t frameNumber);
    // Whether the hooks of one side only read frame's picture: a video hook alone, given the
    // picture converted into the bitmap's own rows (and a write-back takes buffers of its own).
    static bool HooksOnlyRead(const TFrameHook& frameHook, const TVideoHook& videoHook,
                              const TFormatConverter& converter, const AVFrame& frame);
    // A frame of its own in place of frame: with a copy of frame's picture in a new buffer, or,
    // when the hooks only read it, with frame's buffers shared. nullptr when memory runs out.
    AVFrame* OutputFrame(const AVFrame& frame, bool copyPicture);
    void Preview(AVFrame& frame, bool bitmapReady, int64_t pts, int32_t frameNumber);

    TCustomFFmpegOpt& fTask;
    TFormatConverter fInputConverter;
    TFormatConverter fOutputConverter;
    std::map<const TInputStream*, TInputState> fInputs;
    TAVFramePtr fOutputFrame;
    std::atomic<uint8_t> fPreviewFlags{0};
    bool fPreviewFlagsChanged = false; // under the preview lock
    int64_t fLastPreviewTime = 0;
    // Shared with a preview being delivered while another thread switches the window off.
    std::shared_ptr<TPreviewer> fPreviewer;
};

} // namespace engine
