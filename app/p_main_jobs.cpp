// The main window's side of its engine jobs: the request's state, the save dialog, the start,
// the progress and the end of a job.
#include "app/p_batchaudioc.h"
#include "app/p_crop.h"
#include "app/p_effects.h"
#include "app/p_jobs.h"
#include "app/p_main.h"
#include "app/p_main_fields.h"
#include "app/p_main_filters.h"
#include "app/p_processing2.h"
#include "app/p_windows.h"
#include "audioeditor/AudioEditor2.h"
#include "controls/RXSlider.h"
#include "controls/RzPathBar.h"
#include "platform/gui/Guard.h"
#include "platform/gui/Timer.h"
#include "platform/rtl/FileUtils.h"

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <filesystem>

namespace app {

// Takes one snapshot of the controls, so that a job's file types and its engine options are worked
// out from the same values even if a control changes in between. videoextract passes the one state
// to both CutSaveFilter and cutoptions.
MainState Tmain::JobState() const {
    MainState state;
    state.VideoFile = label_videoname->Text();
    state.AudioFile = label_audioname->Text();
    state.Video = fVideoInfo;
    state.videoduration = videoduration;
    state.SplitBegin = split_begin->Value();
    state.SplitBeginMax = split_begin->MaxValue();
    state.SplitEnd = split_end->Value();
    state.SplitEndMax = split_end->MaxValue();
    state.Sound = radio_mix->isChecked() ? SoundMode::Mix : SoundMode::Remove;
    // Original is the fallback when neither delay button is checked; the size choice below works
    // the same way.
    state.Sync = radio_delayvideo->isChecked()   ? SyncMode::DelayVideo
                 : radio_delayaudio->isChecked() ? SyncMode::DelayAudio
                                                 : SyncMode::Original;
    state.DelayTime = edit_delaytime->text().toStdString();
    state.ChangeVolume = radio_changevolume->isChecked();
    state.Volume = spin_volume->value();
    state.ChangeTempo = radio_changetempo->isChecked();
    state.Tempo = spin_tempo->value();
    state.ChangeMotion = radio_changemotion->isChecked();
    state.Motion = spin_motion->value();
    state.Size = radio_custom2->isChecked() ? SizeMode::Custom
                 : radio_crop->isChecked()  ? SizeMode::Crop
                                            : SizeMode::Original;
    state.CustomWidth = EdCustomWidth2->value();
    state.CustomHeight = EdCustomHeight2->value();
    state.Pad = cb_pad->isChecked();
    // The crop and effects windows may not exist; the state then keeps its default crop, flips and
    // transposes.
    if (const Tsetcrop* crop = Windows().setcrop)
        state.Crop = crop->Selection();
    if (const Teffects* effects = Windows().effects) {
        state.HFlip = effects->ck_hflip->isChecked();
        state.VFlip = effects->ck_vflip->isChecked();
        state.Transpose1 = effects->ck_transpose1->isChecked();
        state.Transpose2 = effects->ck_transpose2->isChecked();
    }
    state.HasAmrNbEncoder = HasAmrNbEncoder;
    return state;
}

void Tmain::ConnectJobs() {
    // Makes a timer that stands disabled until someone enables it and then fires once. It is
    // disabled before the handler runs, since a handler that waits in a message box would
    // otherwise be fired again by the same timer.
    const auto oneShot = [this](int interval, std::function<void()> handler) {
        auto* timer = new platform::TTimer(this);
        timer->SetEnabled(false);
        timer->SetInterval(interval);
        timer->OnTimer = [handler = std::move(handler)](platform::TTimer& sender) {
            sender.SetEnabled(false);
            handler();
        };
        return timer;
    };
    const auto finished = [] {
        platform::MessageBox("Process is finished!", "", platform::MB_ICONWARNING);
    };
    timer_ffvideo = oneShot(2, finished);
    timer_mix_pre = oneShot(1, [this] { timer_mix_preTimer(); });
    timer_mux = oneShot(1, [this] { timer_muxTimer(); });
    timer_ffmux = oneShot(2, finished);

    // Pairs each encoder with the method that ends its jobs. All three share JobProgress and
    // JobTerminate, and JobTerminate calls the paired method once the whole run is over.
    const std::pair<engine::TFFEncoder*, void (Tmain::*)(bool)> jobs[] = {
        {&FFvideo, &Tmain::CutEnded},
        {&FFprepare, &Tmain::PrepareEnded},
        {&FFmux, &Tmain::MuxEnded},
    };
    // The lambdas capture named copies of the bindings (end = end): clang before 16 refuses to
    // capture a structured binding itself.
    for (const auto& [encoder, end] : jobs) {
        encoder->OnProgress = [this](engine::TObject*, engine::TProgressInfo* info) {
            JobProgress(*info);
        };
        encoder->OnTerminate = [this, end = end](engine::TObject*,
                                                 const engine::TTerminateInfo& info) {
            JobTerminate(info, end);
        };
    }
    AudioEditor2->OnBlockOperation = [](audioeditor::TAudioEditor2*, int percent) {
        // The window is looked up at each report, not captured here, so reports made while it does
        // not exist are dropped.
        if (Tprocessing2* processing = Windows().processing2)
            processing->BlockOperation(percent);
    };

    connect(BitBtn9, &QPushButton::clicked, this, platform::Guarded([this] { button_mixClick(); }));
    const std::pair<QPushButton*, ExtractMode> cuts[] = {
        {BitBtn7, ExtractMode::v2v}, {BitBtn8, ExtractMode::v2a}, {BitBtn10, ExtractMode::v2mv}};
    for (const auto& [button, mode] : cuts)
        connect(button, &QPushButton::clicked, this, platform::Guarded([this, mode = mode] {
                    // The mode must be set first, because videoextract reads it for the file
                    // types, the options and the kind of target.
                    extractmode = mode;
                    videoextract();
                }));
}

bool Tmain::RunSaveDialog(const SaveFilter& filter) {
    SaveDialog1.Filter = filter.Filter;
    SaveDialog1.FileName.clear();
    // A filter without a default extension leaves the dialog's earlier one in place.
    if (filter.DefaultExt)
        SaveDialog1.DefaultExt = *filter.DefaultExt;
    SaveDialog1.FilterIndex = 0;
    return SaveDialog1.Execute();
}

bool Tmain::TargetAccepted(const std::string& target, const std::string& source,
                           const std::string& sameAsSourceText) {
    // The source by another name (a link to it, "..", a second hard link) is the source too.
    std::error_code error;
    // The error argument keeps equivalent from throwing. For a target that does not exist yet it
    // gives false, so a new file name passes this check.
    if (target == source || std::filesystem::equivalent(target, source, error)) {
        ShowJobError(sameAsSourceText);
        return false;
    }
    return !platform::FileExists(target) ||
           platform::MessageBox(target + " already exists. Do you want to replace it?", "Confirm",
                                platform::MB_YESNO | platform::MB_ICONQUESTION) == platform::IDYES;
}

// Starts the tasks already added to the encoder. The flags are cleared because a cancel or failure
// left from the job before would make JobTerminate report this one as failed. taskprogress gets
// one zero per task, as JobProgress uses TaskIndex as its index.
void Tmain::StartJob(engine::TFFEncoder& encoder, MainJob job, const char* caption) {
    encoder.ThreadPriority = platform::tpNormal;
    encoder.StartTask(5);
    taskprogress.assign(static_cast<size_t>(encoder.GetTaskCount()), 0);
    runningjob = job;
    jobcancelled = false;
    fJobFailed = false;
    Windows().batchaudioc->ShowJob(caption);
}

void Tmain::JobProgress(const engine::TProgressInfo& info) {
    // The target sees every report, including those that the index check below drops.
    if (fJobTarget)
        fJobTarget->Reported(info);
    if (info.TaskIndex < 0 || info.TaskIndex >= static_cast<int>(taskprogress.size()))
        return;
    // A report that gives no percentage leaves the task's last one standing, so the total is not
    // pulled back to zero.
    if (const std::optional<int> percent = TaskPercent(info.CurrentDuration, info.TotalDuration))
        taskprogress[static_cast<size_t>(info.TaskIndex)] = *percent;
    Windows().batchaudioc->SetProgress(JobPercent(taskprogress));
}

// Runs for each task's report and again for the final one, whose TaskIndex is negative. With two
// tasks, if task 0 reports Finished false, fJobFailed is set and the method returns. Task 1 may
// still finish well, but the final report then calls end with false, and a cut's target is
// discarded.
void Tmain::JobTerminate(const engine::TTerminateInfo& info, void (Tmain::*end)(bool ok)) {
    // The final report tells only that the run ended: a task's failure is kept from its own.
    // A failure that the user's Cancel caused (a stop while the task opens its files) is not
    // shown: a cancelled job ends without a message.
    if (info.ExceptionRaised || (info.TaskIndex >= 0 && !info.Finished))
        fJobFailed = true;
    if (info.ExceptionRaised && !jobcancelled)
        platform::MessageBox(
            fJobTarget ? fJobTarget->ForUser(info.ExceptionMsg) : info.ExceptionMsg,
            QApplication::applicationDisplayName().toStdString(), platform::MB_ICONWARNING);
    if (info.TaskIndex >= 0)
        return;
    Windows().batchaudioc->CloseJob();
    (this->*end)(!jobcancelled && !fJobFailed);
}

// Decides what becomes of the job's target and returns true only when it was committed. A missing
// target or a job that did not succeed gives false without a message; a failed commit shows its
// error.
bool Tmain::SettleTarget(bool ok) {
    // Ownership moves to a local, so fJobTarget is already empty when a message is shown, and the
    // target object is destroyed on every way out.
    const std::unique_ptr<TJobTarget> target = std::move(fJobTarget);
    if (!target)
        return false;
    if (!ok) {
        target->Discard();
        return false;
    }
    std::string error;
    if (target->Commit(error))
        return true;
    ShowJobError("Cannot do convert, error: " + error);
    return false;
}

void Tmain::CutEnded(bool ok) {
    // The success message is left to the timer, so it appears after the encoder's terminate
    // callback has returned rather than inside it.
    if (SettleTarget(ok))
        timer_ffvideo->SetEnabled(true);
}

} // namespace app
