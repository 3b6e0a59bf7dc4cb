/*
 * Routes a task's video frames through its hooks, plug-ins and preview. Bind installs callbacks in
 * the transcode's events: decoded frames pass ProcessInput, optionally a deinterlacer, then
 * RunInputHooks and the sink, while filtered frames pass ProcessOutput, which hooks a separate
 * frame and then previews the result. Both sides share CallVideoHook, each with its own converter.
 * The preview flags, window and time are shared with other threads and guarded by the preview
 * lock, which is never held while a preview is delivered. Hooks and plug-ins have to be set before
 * Bind, since it decides there whether the input side is connected.
 */
#include "engine/FrameHooks.h"

#include "engine/FFClock.h"
#include "engine/Previewer.h"
#include "platform/rtl/Exception.h"

namespace engine {

namespace {

// Copies pointers and line sizes, not pixels: writing through the result changes the frame, but
// replacing a pointer in it does not reach the frame.
TFFPicture PictureOf(const AVFrame& frame) {
    TFFPicture picture;
    for (int i = 0; i < AV_NUM_DATA_POINTERS; ++i) {
        picture.data[i] = frame.data[i];
        picture.linesize[i] = frame.linesize[i];
    }
    return picture;
}

// Only the sign counts: a negative size means the library cannot lay out a picture of this format
// and these dimensions.
bool PictureSizeValid(const AVFrame& frame) {
    return FFAVUtil.av_image_get_buffer_size(static_cast<AVPixelFormat>(frame.format), frame.width,
                                             frame.height, 1) >= 0;
}

// Gives frame buffers that nothing else holds, for a picture about to be written whole: unlike
// av_frame_make_writable, the old picture is not copied into them. False when memory runs out.
bool OwnBuffers(AVFrame& frame) {
    // Writable means that this frame is the sole owner of its buffers, so they can be overwritten
    // without touching a picture held elsewhere.
    if (FFAVUtil.av_frame_is_writable(&frame))
        return true;
    TAVFramePtr fresh(FFAVUtil.av_frame_alloc());
    if (!fresh)
        return false;
    fresh->format = frame.format;
    fresh->width = frame.width;
    fresh->height = frame.height;
    if (FFAVUtil.av_frame_get_buffer(fresh.get(), 0) < 0 ||
        FFAVUtil.av_frame_copy_props(fresh.get(), &frame) < 0)
        return false;
    // The order matters: the properties, timestamps among them, were copied before this wipes
    // them, and the move needs an empty target or the old buffers would leak. Until here a failure
    // leaves frame unchanged.
    FFAVUtil.av_frame_unref(&frame);
    FFAVUtil.av_frame_move_ref(&frame, fresh.get());
    return true;
}

constexpr const char* kInputBufferError = "memory malloc error in pre_process_video_frame().";
constexpr const char* kOutputBufferError = "hook buf malloc error.";

} // namespace

TFrameHooks::TFrameHooks(TCustomFFmpegOpt& task) : fTask(task) {}

TFrameHooks::~TFrameHooks() = default;

void TFrameHooks::SetVideoHookBitsPixel(int bits) {
    fInputConverter.SetBitsPixel(bits);
    fOutputConverter.SetBitsPixel(bits);
}

int TFrameHooks::AddPlugin(const std::string& text) {
    if (Plugins.Add(SplitVideoHookArguments(text)) < 0)
        fTask.RaiseError("Failed to add video hook function: " + text);
    return 0;
}

void TFrameHooks::SetPreviewFlags(uint8_t flags) {
    // Takes no lock itself, because Preview calls it with the preview lock held and that mutex is
    // not recursive. The exchange yields the old flags, so the window is dropped only when its bit
    // goes from set to clear.
    const uint8_t old = fPreviewFlags.exchange(flags);
    if ((old & kPreviewWindow) && !(flags & kPreviewWindow))
        fPreviewer.reset();
}

void TFrameHooks::SetPreviewFlagsLocked(uint8_t flags) {
    std::lock_guard guard(FFPreviewLock());
    SetPreviewFlags(flags);
    // Makes the next preview convert its frame afresh instead of reusing the bitmap left by the
    // video hook.
    fPreviewFlagsChanged = true;
}

void TFrameHooks::SetPreviewFlagLocked(uint8_t flag, bool on) {
    std::lock_guard guard(FFPreviewLock());
    // Read and written under one lock, so two threads switching different flags cannot undo each
    // other's change. With flags 3, clearing flag 1 leaves 2.
    SetPreviewFlags(on ? fPreviewFlags | flag : fPreviewFlags & ~flag);
    fPreviewFlagsChanged = true;
}

bool TFrameHooks::PreviewFlagsChanged() const {
    std::lock_guard guard(FFPreviewLock());
    return fPreviewFlagsChanged;
}

void TFrameHooks::Release() {
    Plugins.Release();
    // Drops the deinterlacers together with the frame counters, so hook frame numbers start from 1
    // again in the next run.
    fInputs.clear();
    fOutputFrame.reset();
    // Only the preview members need the lock; what is freed above is used on the task's thread
    // alone.
    std::lock_guard guard(FFPreviewLock());
    fPreviewer.reset();
    fLastPreviewTime = 0;
}

void TFrameHooks::Bind(TTranscodeEvents& events) {
    // These are snapshots: a hook bound or a flag set later does not change what the transcode was
    // told here.
    events.VideoHooks = VideoInputHook || VideoOutputHook;
    events.FrameHooks = FrameInputHook || FrameOutputHook;
    events.PlugIns = !Plugins.Empty();
    events.Preview = PreviewFlags() != 0;
    if (InputProcessing()) {
        // The callbacks capture this, so the events must not be fired after this object is gone.
        events.OnVideoInputFrame = [this](TInputStream& ist, AVFrame& frame,
                                          const TFrameSink& sink) {
            return ProcessInput(ist, frame, sink);
        };
        events.OnVideoInputEnd = [this](TInputStream& ist, const TFrameSink& sink) {
            return FlushInput(ist, sink);
        };
    }
    // Previews may be switched on while the task runs.
    events.OnVideoOutputFrame = [this](AVFrame& frame, int64_t pts, int frameNumber) -> AVFrame& {
        return ProcessOutput(frame, pts, frameNumber);
    };
}

bool TFrameHooks::InputProcessing() const {
    return fTask.DoDeinterlace || FrameInputHook || VideoInputHook || !Plugins.Empty();
}

// ---- input side ------------------------------------------------------------------------------

int TFrameHooks::ProcessInput(TInputStream& ist, AVFrame& frame, const TFrameSink& sink) {
    if (!InputProcessing())
        return sink(frame);
    if (!PictureSizeValid(frame)) {
        fTask.Log(llError, "avpicture_get_size() returns error.");
        return sink(frame);
    }
    // Created on the stream's first frame and keyed by the stream's address, so each input has its
    // own deinterlacer and frame count.
    TInputState& state = fInputs[&ist];
    if (fTask.DoDeinterlace) {
        if (!state.Deinterlacer)
            state.Deinterlacer = std::make_unique<TDeinterlacer>();
        // The hooks see the deinterlaced frames, not the pushed one. A push may let no frame out,
        // as the first one does, and that still counts as success.
        const int result = state.Deinterlacer->Push(frame, ist.St->time_base, [&](AVFrame& out) {
            RunInputHooks(ist, out);
            return sink(out);
        });
        if (result >= 0)
            return 0;
        fTask.Log(llWarning, "Deinterlacing failed.");
        state.Deinterlacer.reset();
    }
    RunInputHooks(ist, frame);
    return sink(frame);
}

int TFrameHooks::FlushInput(TInputStream& ist, const TFrameSink& sink) {
    // Looks the stream up without creating a state: one that never delivered a frame has nothing
    // to flush.
    auto found = fInputs.find(&ist);
    if (found == fInputs.end() || !found->second.Deinterlacer)
        return 0;
    const int result = found->second.Deinterlacer->Flush([&](AVFrame& out) {
        RunInputHooks(ist, out);
        return sink(out);
    });
    // The flushed deinterlacer is dropped, so flushing again answers 0 without output.
    found->second.Deinterlacer.reset();
    return result;
}

void TFrameHooks::RunInputHooks(TInputStream& ist, AVFrame& frame) {
    if (!FrameInputHook && !VideoInputHook && Plugins.Empty())
        return;
    // The decoder may still hold the picture (a reference for later frames): hooks change a
    // copy of their own, made only when they do more than read it.
    if (!HooksOnlyRead(FrameInputHook, VideoInputHook, fInputConverter, frame) &&
        FFAVUtil.av_frame_make_writable(&frame) < 0) {
        fTask.Log(llError, kInputBufferError);
        return;
    }
    // Counts frames handed to the hooks, from 1; a frame that could not be made writable is not
    // counted.
    const int32_t number = ++fInputs[&ist].Processed;
    // Converts to microseconds: a pts of 50 in a time base of 1/25 becomes 2000000. Without a
    // timestamp the stream's own position is used.
    const int64_t pts = frame.pts != AV_NOPTS_VALUE
                            ? FFAVUtil.av_rescale_q(frame.pts, ist.St->time_base, AV_TIME_BASE_Q)
                            : ist.Pts;
    if (FrameInputHook) {
        TFFPicture picture = PictureOf(frame);
        FrameInputHook(&picture, pts, frame.height, frame.width, number, frame.format);
    }
    // The video hook takes precedence over the plug-ins. Once it is unbound by stopping, the
    // plug-ins take over from the next frame.
    if (VideoInputHook) {
        CallVideoHook(VideoInputHook, fInputConverter, frame, pts, number);
    } else if (!Plugins.Empty()) {
        TFFPicture picture = PictureOf(frame);
        Plugins.Run(picture, frame.format, frame.width, frame.height, pts);
    }
}

// ---- video hook call -------------------------------------------------------------------------

bool TFrameHooks::HooksOnlyRead(const TFrameHook& frameHook, const TVideoHook& videoHook,
                                const TFormatConverter& converter, const AVFrame& frame) {
    // A picture in the bitmap's own format may be taken as it is, and drawn on in place.
    return !frameHook && videoHook && frame.format != converter.RGBPixelFormat();
}

bool TFrameHooks::CallVideoHook(TVideoHook& hook, TFormatConverter& converter, AVFrame& frame,
                                int64_t pts, int32_t frameNumber) {
    const auto format = static_cast<AVPixelFormat>(frame.format);
    bool ready =
        converter.ConvertToBitmap(PictureOf(frame), format, true, frame.height, frame.width);
    // A failed conversion counts as a request to stop, so the hook is unbound rather than failing
    // again on every frame.
    bool stop = !ready;
    if (!ready) {
        fTask.Log(llError, converter.ErrorText());
    } else {
        bool update = true;
        try {
            hook(converter.Bitmap(), pts, frameNumber, update, stop);
        } catch (const std::exception& e) {
            // An exception does not reach the transcode. The bitmap may be half drawn, so it is
            // not written back; the hook stays bound unless it had already set stop.
            fTask.Log(llError, std::string("Error occurs VideoHook event: ") + e.what());
            update = false;
        }
        if (update) {
            // A frame whose hooks only read it may still share its picture: it gets buffers of
            // its own before it is written whole. Any other frame is writable already.
            converter.CopyBitmapToPicture();
            if (!OwnBuffers(frame)) {
                fTask.Log(llError,
                          &converter == &fInputConverter ? kInputBufferError : kOutputBufferError);
            } else if (!converter.ConvertFromBitmap(PictureOf(frame), format, frame.height,
                                                    frame.width)) {
                fTask.Log(llError, converter.ErrorText());
                stop = true;
            }
        } else if (PreviewFlags() != 0) {
            // The hook may have drawn on the bitmap without asking for a write-back, so it no
            // longer surely matches the frame; the preview has to convert again.
            ready = false;
        }
    }
    // Unbound only after the call has returned, since hook refers to the bound member itself and
    // clearing it earlier would destroy a function that is still running.
    if (stop)
        hook = nullptr;
    return ready;
}

// ---- output side -----------------------------------------------------------------------------

AVFrame& TFrameHooks::ProcessOutput(AVFrame& frame, int64_t pts, int32_t frameNumber) {
    AVFrame* result = &frame;
    bool bitmapReady = false;
    if (OutputProcessing()) {
        if (!PictureSizeValid(frame)) {
            fTask.Log(llError, "avpicture_get_size() returns error.");
            return frame;
        }
        // A buffer of its own per changed frame: the encoder may still hold the previous one,
        // and the filtered frame may be encoded again (duplicates) or still be held by a filter.
        AVFrame* copy = OutputFrame(
            frame, !HooksOnlyRead(FrameOutputHook, VideoOutputHook, fOutputConverter, frame));
        // Without a frame to work on, the picture goes to the encoder unhooked, and this frame is
        // not previewed.
        if (!copy) {
            fTask.Log(llError, kOutputBufferError);
            return frame;
        }
        if (VideoOutputHook)
            bitmapReady = CallVideoHook(VideoOutputHook, fOutputConverter, *copy, pts, frameNumber);
        if (FrameOutputHook) {
            TFFPicture picture = PictureOf(*copy);
            FrameOutputHook(&picture, pts, copy->height, copy->width, frameNumber, copy->format);
        }
        // The preview below and the encoder both get the hooked frame.
        result = copy;
    }
    if (PreviewFlags() != 0)
        Preview(*result, bitmapReady, pts, frameNumber);
    return *result;
}

AVFrame* TFrameHooks::OutputFrame(const AVFrame& frame, bool copyPicture) {
    if (!fOutputFrame)
        fOutputFrame.reset(FFAVUtil.av_frame_alloc());
    AVFrame* copy = fOutputFrame.get();
    if (!copy)
        return nullptr;
    // Gives up only this object's reference to the previous picture; an encoder holding its own
    // keeps it alive.
    FFAVUtil.av_frame_unref(copy);
    if (!copyPicture)
        return FFAVUtil.av_frame_ref(copy, &frame) < 0 ? nullptr : copy;
    // Format and size must be set first, because the buffer allocation derives its planes from
    // them.
    copy->format = frame.format;
    copy->width = frame.width;
    copy->height = frame.height;
    if (FFAVUtil.av_frame_get_buffer(copy, 0) < 0 || FFAVUtil.av_frame_copy(copy, &frame) < 0 ||
        FFAVUtil.av_frame_copy_props(copy, &frame) < 0)
        return nullptr;
    return copy;
}

void TFrameHooks::Preview(AVFrame& frame, bool bitmapReady, int64_t pts, int32_t frameNumber) {
    platform::TBitmap shown;
    bool toEvent = false;
    std::shared_ptr<TPreviewer> window;
    {
        // Covers the choice of target, the conversion and the copy, so that no other thread can
        // switch the flags or free the window in between.
        std::lock_guard guard(FFPreviewLock());
        uint8_t flags = fPreviewFlags;
        const bool changed = fPreviewFlagsChanged;
        fPreviewFlagsChanged = false;
        // The event wins over the window: with both flags set and an event bound, only the event
        // gets the frame.
        const bool event = (flags & kPreviewBitmap) && OnPreviewBitmap;
        if (!event && !(flags & kPreviewWindow))
            return;
        const int64_t now = FFClockNow();
        // At an interval of 100000 and a last preview at 5000000, a frame at 5100000 is skipped
        // and one at 5100001 is shown.
        if (now - fLastPreviewTime <= PreviewInterval)
            return;
        fLastPreviewTime = now;
        // The bitmap from the output video hook is reused only when it still holds the picture and
        // no flag was switched since.
        const bool converted = (bitmapReady && !changed) ||
                               fOutputConverter.ConvertToBitmap(
                                   PictureOf(frame), static_cast<AVPixelFormat>(frame.format), true,
                                   frame.height, frame.width);
        if (!converted) {
            fTask.Log(llError, fOutputConverter.ErrorText());
            // Switches off only the target that was tried: flags 3 with an event bound become 1,
            // so later frames go to the window.
            SetPreviewFlags(flags & ~(event ? kPreviewBitmap : kPreviewWindow));
            return;
        }
        // A copy is shown, since the converter's bitmap is reused for later frames.
        shown.Assign(fOutputConverter.Bitmap());
        toEvent = event;
        if (!event) {
            if (!fPreviewer)
                fPreviewer = std::make_shared<TPreviewer>();
            // This second owner keeps the window alive through ShowFrame, even when another thread
            // clears the flag meanwhile.
            window = fPreviewer;
        }
    }
    // Delivered outside the lock: the event may wait for the GUI thread, which may itself be
    // waiting for the lock to switch a preview.
    if (toEvent) {
        OnPreviewBitmap(shown, pts, frameNumber);
    } else if (window && !window->ShowFrame(shown.Image(), frameNumber, pts)) {
        // A window that refuses the frame is switched off. The lock is taken again because it was
        // released before delivery.
        std::lock_guard guard(FFPreviewLock());
        SetPreviewFlags(fPreviewFlags & ~kPreviewWindow);
    }
}

} // namespace engine
