// The conversion body of a task: the transcoder, with the task's callbacks as its events.
#include "engine/FFmpeg.h"

namespace engine {

// Wraps the callbacks set on the task in lambdas that put the task itself first, spreads them over
// the local events and the member fHooks, joins the two with Bind, then runs the transcoder to its
// end within this call.
void TCustomFFmpeg::Transcode() {
    TTranscodeEvents events;
    events.InitSimpleFilterGraph = [this](TInputStream& ist, TOutputStream& ost) {
        return &InitSimpleFilterGraph(ist, ost);
    };
    events.ConfigureFilterGraph = [this](TFilterGraph& graph) {
        return ConfigureFilterGraph(graph);
    };
    // Without a handler the event stays unset, so no wrapper is made around an empty callback.
    if (OnProgress)
        events.OnProgress = [this](const TTranscodeProgress& values) { OnProgress(this, values); };
    const auto audioHook = [this](const TTaskAudioHookCallback& callback) {
        TTranscodeEvents::TAudioHook hook;
        if (callback) {
            // The capture by reference refers to the member passed in below, not to a copy, so
            // that member has to stay set while the transcoder runs.
            hook = [this, &callback](const uint8_t* samples, int size, int sampleRate, int channels,
                                     AVSampleFormat format, int64_t pts) {
                // The argument order changes here: pts comes last in the hook but ahead of the
                // samples in the callback.
                callback(this, pts, samples, size, sampleRate, channels, format);
            };
        }
        return hook;
    };
    events.OnAudioInputHook = audioHook(OnAudioInputHook);
    events.OnAudioOutputHook = audioHook(OnAudioOutputHook);

    // The video hooks get the converter's bitmap as a QImage over the same rows.
    const auto videoHook = [this](const TTaskVideoHookCallback& callback) {
        TFrameHooks::TVideoHook hook;
        if (callback) {
            hook = [this, &callback](platform::TBitmap& bitmap, int64_t pts, int32_t frameNumber,
                                     bool& update, bool& stopHook) {
                QImage image = bitmap.Image();
                callback(this, image, pts, frameNumber, update, stopHook);
            };
        }
        return hook;
    };
    const auto frameHook = [this](const TTaskFrameHookCallback& callback) {
        TFrameHooks::TFrameHook hook;
        if (callback) {
            hook = [this, &callback](TFFPicture* picture, int64_t pts, int32_t height,
                                     int32_t width, int32_t frameNumber, int32_t pixelFormat) {
                // Height comes before width on both sides; two int32_t values swapped by mistake
                // would still compile.
                callback(this, picture, pts, height, width, frameNumber, pixelFormat);
            };
        }
        return hook;
    };
    fHooks.VideoInputHook = videoHook(OnVideoInputHook);
    fHooks.VideoOutputHook = videoHook(OnVideoOutputHook);
    fHooks.FrameInputHook = frameHook(OnFrameInputHook);
    fHooks.FrameOutputHook = frameHook(OnFrameOutputHook);
    // fHooks outlives this call, so a wrapper left from an earlier run is cleared when no preview
    // handler is set now.
    fHooks.OnPreviewBitmap = nullptr;
    if (OnPreviewBitmap) {
        fHooks.OnPreviewBitmap = [this](platform::TBitmap& bitmap, int64_t pts,
                                        int32_t frameNumber) {
            OnPreviewBitmap(this, bitmap.Image(), pts, frameNumber);
        };
    }
    fHooks.PreviewInterval = PreviewInterval;
    // Has to precede the next line, which moves events away.
    fHooks.Bind(events);
    TTranscoder transcoder(*this, std::move(events), ProgressInterval);
    // If Run throws, Finished keeps its earlier value.
    Finished = transcoder.Run();
}

} // namespace engine
