// "  Mux": the request, the prepare pass that extracts the video's sound of the range (and a
// soundless copy of the range when it starts later), and the mux pass that writes the target.
#include "app/p_main.h"

#include "app/p_jobs.h"
#include "app/p_main_filters.h"
#include "app/p_main_options.h"
#include "app/p_main_saveaudio.h"
#include "audioeditor/AudioEditor2.h"
#include "controls/RXSlider.h"
#include "platform/gui/Timer.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/FileUtils.h"

#include <QRadioButton>

namespace app {

namespace {

std::string Work(std::string_view name) {
    return platform::WorkFile(name);
}

} // namespace

void Tmain::button_mixClick() {
    const MainState state = JobState();
    if (const std::optional<Refusal> refusal = CheckMuxRequest(state)) {
        platform::MessageBox(refusal->Text, refusal->Caption, platform::MB_ICONERROR);
        return;
    }
    if (!RunSaveDialog(MuxSaveFilter(state.VideoFile, StartAfterMinimum(state))))
        return;
    const std::string target = SaveDialog1.FileName;
    if (!TargetAccepted(target, state.VideoFile,
                        "The target file name is as same as source file: " + target))
        return;
    try {
        muxrequest = ReadMuxRequest(state, target);
    } catch (const std::exception& e) {
        ShowJobError(e.what());
        return;
    }
    (state.Sound == SoundMode::Mix ? timer_mix_pre : timer_mux)->SetEnabled(true);
}

void Tmain::timer_mix_preTimer() {
    const MainState& state = muxrequest.State;
    if (state.Sound != SoundMode::Mix)
        return;
    try {
        const std::string prepareVideo = Work(PrepareVideoFile);
        if (FFprepare.GetTaskCount() > 0)
            FFprepare.ClearTasks();
        const PrepareOptions options = prepareoptions(muxrequest, prepareVideo);
        engine::TInputOptions input;
        input.Options = options.Input;
        const int task = FFprepare.AddTask(state.VideoFile, &input);
        if (task < 0) {
            ShowJobError("Add video file error: " + FFprepare.LastErrMsg);
            DeleteMuxFiles();
            return;
        }
        engine::TOutputOptions output;
        output.Options = options.WavOutput;
        bool opened = FFprepare.SetOutput(task, Work(MixaVtoaFile), &output) >= 0;
        if (opened && muxrequest.Prepare) {
            engine::TOutputOptions video;
            video.Options = options.VideoOutput;
            opened = FFprepare.SetOutput(task, prepareVideo, &video) >= 0;
        }
        if (!opened) {
            FFprepare.RemoveTask(task);
            ShowJobError("Cannot do convert, error: " + FFprepare.LastErrMsg);
            DeleteMuxFiles();
            return;
        }
        StartJob(FFprepare, MainJob::Prepare, "Gather Audio Information......");
    } catch (const std::exception& e) {
        ShowJobError(e.what());
        DeleteMuxFiles();
    }
}

void Tmain::PrepareEnded(bool ok) {
    if (ok)
        timer_mux->SetEnabled(true);
    else
        DeleteMuxFiles();
}

void Tmain::timer_muxTimer() {
    if (!StartMuxPass()) {
        fJobTarget.reset();
        DeleteMuxFiles();
    }
}

bool Tmain::MixAudio() {
    AudioEditor2->OpenFile(Work(MixaVtoaFile), 0);
    if (AudioEditor2->LastOperationStopped())
        return false;
    AudioEditor2->MixFile(Work(SaveAudioDataFile), 100.0, 100.0);
    if (AudioEditor2->LastOperationStopped())
        return false;
    AudioEditor2->SetFormat(44100, 2, 16);
    AudioEditor2->SaveFile(Work(MixaResultFile), 0, 0);
    return !AudioEditor2->LastOperationStopped();
}

bool Tmain::StartMuxPass() {
    const MainState& state = muxrequest.State;
    const bool prepared = muxrequest.Prepare;
    const bool mix = state.Sound == SoundMode::Mix;
    try {
        // The edited audio of the audio page's range; a stopped save or mix ends the pass.
        if (!SaveAudioRange(*AudioEditor1, *split_begin2, *split_end2, Work(SaveAudioDataFile)) ||
            (mix && !MixAudio()))
            return false;

        if (FFmux.GetTaskCount() > 0)
            FFmux.ClearTasks();
        // The video input: the prepared copy of the range, or the loaded video. Both inputs are
        // read by their decoders before the task is added, because the output's maps need the
        // first video stream of the one and the first audio stream of the other.
        engine::TFFDecoder& videoDecoder = prepared ? FFprepare.Decoder() : FFvideo.Decoder();
        const std::string videoInput = prepared ? Work(PrepareVideoFile) : state.VideoFile;
        // A range of the video that holds sound alone gives a copy without a picture (in
        // Matroska a header around no packet, which does not read back): refused as a mux
        // result without one is, naming the user's target rather than the copy.
        if (prepared && !HoldsPicture(videoInput)) {
            ShowJobError("Cannot do convert, error: " + NoPictureRefusal(muxrequest.Target));
            return false;
        }
        if (prepared && !videoDecoder.LoadFile(videoInput)) {
            ShowJobError("Add video file error: " + videoDecoder.LastErrMsg);
            return false;
        }
        engine::TFFDecoder& audioDecoder = FFaudio.Decoder();
        if (!audioDecoder.LoadFile(Work(mix ? MixaResultFile : SaveAudioDataFile))) {
            ShowJobError("Add audio file error: " + audioDecoder.LastErrMsg);
            return false;
        }
        const MuxOptions options = muxoptions(muxrequest, videoDecoder.FirstVideoStreamIndex,
                                              audioDecoder.FirstAudioStreamIndex);

        engine::TInputOptions video;
        video.Options = options.VideoInput;
        const int task = FFmux.AddTask(videoInput, &video);
        if (task < 0) {
            ShowJobError("Add video file error: " + FFmux.LastErrMsg);
            return false;
        }
        engine::TInputOptions audio;
        audio.Options = options.AudioInput;
        if (FFmux.AddInput(task, audioDecoder.GetFileName(), &audio) < 0) {
            ShowJobError("Add audio file error: " + FFmux.LastErrMsg);
            return false;
        }
        // The user asked for their video with a new sound: a result without a picture (a
        // video that holds no packet) is refused like an empty one.
        fJobTarget = std::make_unique<TJobTarget>(
            muxrequest.Target,
            IsVideoTarget(muxrequest.Target) ? TJobContent::Picture : TJobContent::AnyMedia);
        engine::TOutputOptions output;
        output.Options = options.Output;
        // The prepared copy went through Matroska, which stores no display matrix: the target
        // takes the loaded video's orientation, as a mux of the loaded video itself does.
        if (prepared)
            output.VideoDisplayMatrix = state.Video.Video.DisplayMatrix;
        if (FFmux.SetOutput(task, fJobTarget->Temporary(), &output) < 0) {
            FFmux.RemoveTask(task);
            ShowJobError("Cannot do convert, error: " + fJobTarget->ForUser(FFmux.LastErrMsg));
            return false;
        }
        StartJob(FFmux, MainJob::Mux, "Mux......");
        return true;
    } catch (const std::exception& e) {
        ShowJobError(e.what());
        return false;
    }
}

void Tmain::MuxEnded(bool ok) {
    DeleteMuxFiles();
    if (SettleTarget(ok))
        timer_ffmux->SetEnabled(true);
}

void Tmain::DeleteMuxFiles() {
    FFaudio.Decoder().CloseFile();
    FFprepare.Decoder().CloseFile();
    try {
        for (const std::string_view name :
             {MixaVtoaFile, MixaResultFile, SaveAudioDataFile, PrepareVideoFile, NewAudioFile})
            platform::DeleteFile(Work(name));
    } catch (const platform::Exception&) {
        // No work folder could be made (the job has said so): there is nothing in it.
    }
}

} // namespace app
