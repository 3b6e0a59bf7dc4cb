// The conversion body of a task: the transcoder, with the task's callbacks as its events.
#include "engine/FFmpeg.h"

namespace engine {

void TCustomFFmpeg::Transcode() {
    TTranscodeEvents events;
    events.InitSimpleFilterGraph = [this](TInputStream& ist, TOutputStream& ost) {
        return &InitSimpleFilterGraph(ist, ost);
    };
    events.ConfigureFilterGraph = [this](TFilterGraph& graph) {
        return ConfigureFilterGraph(graph);
    };
    if (OnProgress)
        events.OnProgress = [this](const TTranscodeProgress& values) { OnProgress(this, values); };
    const auto audioHook = [this](const TTaskAudioHookCallback& callback) {
        TTranscodeEvents::TAudioHook hook;
        if (callback) {
            hook = [this, &callback](const uint8_t* samples, int size, int sampleRate, int channels,
                                     AVSampleFormat format, int64_t pts) {
                callback(this, pts, samples, size, sampleRate, channels, format);
            };
        }
        return hook;
    };
    events.OnAudioInputHook = audioHook(OnAudioInputHook);
    events.OnAudioOutputHook = audioHook(OnAudioOutputHook);
    events.VideoHooks = OnVideoInputHook || OnVideoOutputHook;
    events.FrameHooks = OnFrameInputHook || OnFrameOutputHook;
    events.Preview = PreviewFlags() != 0;
    TTranscoder transcoder(*this, std::move(events), ProgressInterval);
    Finished = transcoder.Run();
}

} // namespace engine
