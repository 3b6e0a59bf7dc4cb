// Loading the video and the audio: the pages' "Open" buttons and dropped files.
#include "app/p_main.h"

#include "app/p_batchaudioc.h"
#include "app/p_extractnewaudio.h"
#include "app/p_main_fields.h"
#include "app/p_main_range.h"
#include "app/p_main_rules.h"
#include "app/p_videolength.h"
#include "app/p_windows.h"
#include "audioeditor/AudioEditor2.h"
#include "controls/RXSlider.h"
#include "controls/RzPathBar.h"
#include "controls/RzTabs.h"
#include "platform/gui/Guard.h"
#include "platform/gui/Image.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <algorithm>
#include <climits>

namespace app {

namespace {

void ShowError(const std::string& text, const std::string& caption = "") {
    platform::MessageBox(text, caption, platform::MB_ICONERROR);
}

int32_t SliderValue(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, 0, INT32_MAX));
}

} // namespace

void Tmain::ConnectLoading() {
    connect(BitBtn4, &QPushButton::clicked, this, platform::Guarded([this] { BitBtn4Click(); }));
    connect(BitBtn11, &QPushButton::clicked, this, platform::Guarded([this] { BitBtn11Click(); }));
}

void Tmain::BitBtn4Click() {
    OpenDialog1.FileName.clear();
    OpenDialog1.Filter = VideoOpenFilter();
    if (OpenDialog1.Execute())
        loadvideofile(OpenDialog1.FileName);
}

void Tmain::BitBtn11Click() {
    OpenDialog2.FileName.clear();
    OpenDialog2.Filter = AudioOpenFilter();
    if (OpenDialog2.Execute())
        openaudiofile(OpenDialog2.FileName);
}

void Tmain::DropFiles(QWidget* page, const std::vector<std::string>& fileNames) {
    const bool videoPage = page == TabSheet1;
    for (const std::string& name : fileNames) {
        QCoreApplication::processEvents();
        if (videoPage && ExtInList(name, VideoInputList))
            loadvideofile(name);
        else if (!videoPage && ExtInList(name, AudioInputList))
            openaudiofile(name);
    }
}

void Tmain::loadvideofile(const std::string& fileName) {
    // The file is tried in a decoder of its own first: FFvideo's decoder closes its file when
    // it starts a load, and a file that fails leaves the loaded video and every control that
    // works on it as they were.
    {
        engine::TFFDecoder trial;
        if (!trial.LoadFile(fileName)) {
            ShowError("File load error! " + trial.LastErrMsg);
            return;
        }
        if (trial.VideoStreamCount <= 0) {
            ShowError("No Video Stream! " + trial.LastErrMsg);
            return;
        }
    }
    engine::TFFDecoder& decoder = FFvideo.Decoder();
    decoder.LastErrMsg.clear();
    if (!decoder.LoadFile(fileName)) {
        ShowError("File load error! " + decoder.LastErrMsg);
        return;
    }
    fVideoInfo = DescribeSource(decoder);

    const bool hasAudio = decoder.AudioStreamCount > 0;
    radio_mix->setEnabled(hasAudio);
    BitBtn8->setEnabled(hasAudio);
    if (!hasAudio)
        radio_remove->setChecked(true);

    // A video whose container tells no duration takes no length from the video loaded before
    // it: its range is the whole file, which the sliders cannot choose from (such a file, a
    // raw stream above all, is found by time at its start only). Its length is read from its
    // packets, so that every job ends where its video ends.
    const bool durationKnown = ContainerTellsLength();
    split_begin->setEnabled(durationKnown);
    split_end->setEnabled(durationKnown);
    videoduration = durationKnown ? fVideoInfo.File.Duration
                                  : ReadVideoLength(fileName).value_or(UnknownVideoDuration);
    sliderrange = SliderRange(fVideoInfo, sliderrange);

    label_videoname->SetText(fileName);
    EdCustomWidth2->setValue(fVideoInfo.Video.Width);
    EdCustomHeight2->setValue(fVideoInfo.Video.Height);

    framebitmap.SetSize(0, 0);
    for (platform::TImage* image : {Image_start, Image_end}) {
        platform::TCanvas& canvas = image->Canvas();
        canvas.Brush().Color = platform::clBlack;
        canvas.FillRect(canvas.ClipRect());
    }

    // The value changes draw the start and end frames and write the labels. A slider whose
    // value ends where it stood reported no change (also when it refuses a range of 0, keeping
    // its old maximum), so its handler runs here.
    const int32_t beginBefore = split_begin->Value();
    split_begin->SetMaxValue(SliderValue(sliderrange));
    split_begin->SetValue(0);
    if (split_begin->Value() == beginBefore)
        split_beginChange();
    const int32_t endBefore = split_end->Value();
    split_end->SetMaxValue(SliderValue(sliderrange));
    split_end->SetValue(split_end->MaxValue());
    if (split_end->Value() == endBefore)
        split_endChange();
}

bool Tmain::ContainerTellsLength() const {
    return fVideoInfo.File.Duration != -1;
}

std::optional<int64_t> Tmain::ReadVideoLength(const std::string& fileName) {
    TVideoLengthRead read(fileName);
    if (read.WaitFor(VideoLengthQuietTime))
        return read.Length();
    // A long read shows its progress; the window closes when the read ends, or Cancel stops
    // it (CancelRunningJob) and the length stays unknown.
    Tbatchaudioc& window = *Windows().batchaudioc;
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, &window, [&] {
        window.SetProgress(read.Percent());
        if (read.WaitFor(std::chrono::milliseconds(0)))
            window.CloseJob();
    });
    poll.start();
    fLengthRead = &read;
    runningjob = MainJob::VideoLength;
    jobcancelled = false;
    window.ShowJob("Read Video Length......");
    fLengthRead = nullptr;
    runningjob = MainJob::None;
    if (jobcancelled)
        return std::nullopt;
    return read.Length();
}

void Tmain::openaudiofile(const std::string& fileName) {
    if (ExtItemInList(fileName, NativeAudioList))
        openeditoraudio(fileName);
    else
        ExtractNewAudio(fileName);
}

void Tmain::ExtractNewAudio(const std::string& fileName) {
    // The editor reads only its own types; the conversion window turns others into WAV.
    Windows().extractnewaudio->Extract(fileName);
}

void Tmain::OpenConvertedAudio(const std::string& wavfile, const std::string& sourcefile) {
    try {
        openeditoraudio(wavfile);
        // The editor took the file when the path bar names it; then it shows the original's
        // name.
        if (label_audioname->Text() == wavfile)
            label_audioname->SetText(sourcefile);
    } catch (const std::exception&) {
        ShowError("The file is invalid or the format is not supported!", "Open Error");
        AudioEditor1->CloseFile();
    }
}

void Tmain::openeditoraudio(const std::string& fileName) {
    if (!ExtInList(fileName, NativeAudioList)) {
        ShowError("Please load audio file");
        return;
    }
    try {
        AudioEditor1->Stop();
        AudioEditor1->OpenFile(fileName, 0);
        label_audioname->SetText(fileName);

        audiolength = AudioEditor1->PositionToTime(AudioEditor1->GetLength());
        split_begin2->SetMaxValue(SliderValue(audiolength));
        split_end2->SetMaxValue(SliderValue(audiolength));

        AudioEditor1->SetSelStart(0);
        AudioEditor1->ApplyChanges(-1);
        AudioEditor1->SetSelEnd(AudioEditor1->GetLength());
        AudioEditor1->ApplyChanges(-1);
    } catch (const std::exception&) {
        ShowError("The audio file is invalid or the format is not supported!", "Open Error");
        // The editor is cleared, and with it everything that names or measures its audio.
        AudioEditor1->CloseFile();
        label_audioname->SetText("");
        audiolength = 0;
        split_begin2->SetValue(0);
        split_end2->SetValue(0);
    }
}

} // namespace app
