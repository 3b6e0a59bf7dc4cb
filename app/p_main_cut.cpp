// The cut jobs of the video page: the chosen range of the loaded video into a new video file
// ("v2v"), a sound-only file ("v2a") or a mute video ("v2mv").
#include "app/p_main.h"

#include "app/p_jobs.h"
#include "app/p_main_filters.h"
#include "app/p_main_options.h"
#include "platform/rtl/FileUtils.h"

namespace app {

void Tmain::videoextract() {
    const MainState state = JobState();
    if (!platform::FileExists(state.VideoFile) || FFvideo.Decoder().VideoStreamCount < 1) {
        ShowJobError("Please load a video file!");
        return;
    }
    const ExtractMode mode = extractmode;
    if (!RunSaveDialog(CutSaveFilter(state.VideoFile, mode, StartAfterMinimum(state))))
        return;
    const std::string target = SaveDialog1.FileName;
    if (!TargetAccepted(target, state.VideoFile, "The target file name is as same as source file"))
        return;
    try {
        if (FFvideo.GetTaskCount() > 0)
            FFvideo.ClearTasks();
        const CutOptions options = cutoptions(state, mode, target);
        engine::TInputOptions input;
        input.Options = options.Input;
        const int task = FFvideo.AddTask(state.VideoFile, &input);
        if (task < 0) {
            ShowJobError("Add source file error! ");
            return;
        }
        // A video cut that comes out without a picture (the range holds only sound) is refused
        // like an empty one; the sound cut asks for a sample.
        fJobTarget = std::make_unique<TJobTarget>(
            target, mode != ExtractMode::v2a && IsVideoTarget(target) ? TJobContent::Picture
                                                                      : TJobContent::AnyMedia);
        engine::TOutputOptions output;
        output.Options = options.Output;
        if (FFvideo.SetOutput(task, fJobTarget->Temporary(), &output) < 0) {
            FFvideo.RemoveTask(task);
            const std::string error = fJobTarget->ForUser(FFvideo.LastErrMsg);
            fJobTarget.reset();
            ShowJobError("Cannot do convert, error: " + error);
            return;
        }
        StartJob(FFvideo, MainJob::Cut, "Extract......");
    } catch (const std::exception& e) {
        fJobTarget.reset();
        ShowJobError(e.what());
    }
}

} // namespace app
