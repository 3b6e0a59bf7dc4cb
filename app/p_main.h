#pragma once

// The main window: a video page and an audio page above, the option panels and "  Mux"
// below. This unit holds the window's components and state, its set-up, the option controls
// and their small handlers, loading the video and the audio, and the video range sliders
// with their thumbnails. The rules the window applies (time texts, type lists, codec and
// size rules, option strings) are plain functions in the p_main_*.h units beside it.
//
// Everything here runs on the GUI thread.

#include "app/p_main_options.h"
#include "app/p_main_source.h"
#include "engine/FFEncode.h"
#include "platform/gui/Bitmap.h"
#include "platform/gui/Dialogs.h"
#include "platform/rtl/Exception.h"

#include <QWidget>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QMenu;
class QMenuBar;
class QPushButton;
class QRadioButton;

namespace audioeditor {
class TAudioEditor2;
}
namespace controls {
class TRxSlider;
class TRzPageControl;
class TRzPathBar;
class TRzTabSheet;
} // namespace controls
namespace platform {
class TCanvas;
class TImage;
class TImageList;
class TTimer;
} // namespace platform

namespace app {

// The main window's engine jobs, each run by an encoder of its own: a cut job (FFvideo), the
// prepare pass (FFprepare) and the mux pass (FFmux); and the read of a video's length.
enum class MainJob { None, Cut, Prepare, Mux, VideoLength };

class TJobTarget;
class TRepairingEdit;
class TVideoLengthRead;
class TSpinEdit;
struct SaveFilter;

// Raised by the main window's set-up when the media libraries load from no folder, after
// the user was told; the program ends without running its message loop.
class EProgramEnd : public platform::Exception {
public:
    using platform::Exception::Exception;
};

// Stretch-draws bitmap into the largest rectangle of its proportions centred in the
// canvas's clip rectangle; an empty bitmap draws nothing.
void drawfitted(platform::TCanvas& canvas, const platform::TBitmap& bitmap);

class Tmain : public QWidget {
public:
    // Builds the window and runs its set-up: loads the media libraries (raising EProgramEnd
    // after the message "load DLL error!" when they load from no folder), blackens the
    // thumbnails, sets up the visible editor and registers the pages as drop targets.
    Tmain();
    ~Tmain() override;

    // Loading (the pages' "Open" buttons and dropped files come here).
    void loadvideofile(const std::string& fileName);
    void openaudiofile(const std::string& fileName);
    void openeditoraudio(const std::string& fileName);
    // The extract window's conversion of sourcefile: opened in the editor under the
    // original's name.
    void OpenConvertedAudio(const std::string& wavfile, const std::string& sourcefile);
    // Files dropped on a page: every name of the page's types is loaded in turn.
    void DropFiles(QWidget* page, const std::vector<std::string>& fileNames);

    // The encoder components. FFvideo's decoder holds the loaded video; FFaudio's and
    // FFprepare's read the mux pass's inputs; FFmux's never holds a file.
    engine::TFFEncoder FFvideo;
    engine::TFFEncoder FFaudio;
    engine::TFFEncoder FFprepare;
    engine::TFFEncoder FFmux;
    // What FFvideo's decoder reported when the video was loaded.
    const SourceInfo& VideoInfo() const { return fVideoInfo; }

    // The progress window's Cancel: marks the job cancelled, then stops the encoder of
    // runningjob and waits for its tasks. The stop serves pending GUI calls while it waits, so
    // the job's final report may arrive inside it: being marked first, it arms no next step.
    void CancelRunningJob();

    // How long reading the length of a video whose container tells none may take before the
    // progress window shows it.
    std::chrono::milliseconds VideoLengthQuietTime{400};

    // State (microseconds, frames or tenths, milliseconds).
    // The video's length: its container's, else the one read from its packets;
    // UnknownVideoDuration when neither tells it.
    int64_t videoduration = 0;
    int64_t sliderrange = 0;
    platform::TBitmap framebitmap;              // the last decoded video frame
    ExtractMode extractmode = ExtractMode::v2v; // the cut button pressed last
    MainJob runningjob = MainJob::None;
    bool jobcancelled = false;
    std::vector<int> taskprogress;
    int64_t audiolength = 0;
    MuxRequest muxrequest; // what the last "  Mux" click asked for; its passes read it
    // The loaded libraries can encode AMR-NB (asked once, at set-up); ffcodec takes it.
    bool HasAmrNbEncoder = false;

    // Menus.
    QMenuBar* MainMenu;
    QAction* Exit1;        // "  Exit"
    QAction* HelpContents; // "Help Contents", F1
    QAction* About1;       // "About"

    // Upper half.
    controls::TRzPageControl* RzPageControl1;
    controls::TRzTabSheet* TabSheet1; // video page
    controls::TRzTabSheet* TabSheet2; // audio page
    platform::TImageList* TabImages;  // the pictures above the tabs' captions

    // Video page.
    QPushButton* BitBtn4;  // "Open"
    QPushButton* BitBtn7;  // "Cut Video"
    QPushButton* BitBtn8;  // "Cut Audio"
    QPushButton* BitBtn10; // "Cut Mute Video"
    platform::TImage* Image_start;
    platform::TImage* Image_end;
    controls::TRxSlider* split_begin;
    controls::TRxSlider* split_end;
    platform::TImage* split_position_back;
    platform::TImage* split_position_front;
    QLabel* label_begintime;
    QLabel* label_endtime;
    QLabel* label_totaltime;
    controls::TRzPathBar* label_videoname;

    // Audio page.
    QPushButton* BitBtn11; // "Open"
    audioeditor::TAudioEditor2* AudioEditor1;
    controls::TRxSlider* split_begin2;
    controls::TRxSlider* split_end2;
    platform::TImage* split_position_back2;
    platform::TImage* split_position_front2;
    QLabel* label_begintime2;
    QLabel* label_endtime2;
    QLabel* label_totaltime2;
    controls::TRzPathBar* label_audioname;
    // Transport, edit and amplify buttons, "Cut Audio" and the editor's pop-up menu.
    QPushButton* button_play;
    QPushButton* button_pause;
    QPushButton* button_continue;
    QPushButton* button_stop;
    QPushButton* button_delete;
    QPushButton* button_copy;
    QPushButton* button_cut;
    QPushButton* button_paste;
    QPushButton* button_pastemix;
    QPushButton* button_undo;
    QPushButton* button_redo;
    QPushButton* btn_amplifyplus;
    QPushButton* btn_amplifyreduce;
    QPushButton* BitBtn12; // "Cut Audio": saves the audio range
    QLabel* Label3;
    QMenu* PopupMenu1; // the editor's: Delete, Copy, Cut, Paste, Mix, Undo, Redo
    // The hidden editor that mixes.
    audioeditor::TAudioEditor2* AudioEditor2;

    // Option panels.
    QGroupBox* panel_sound;
    QRadioButton* radio_remove;
    QRadioButton* radio_mix;
    QGroupBox* panel_sync;
    QRadioButton* radio_delay;
    QRadioButton* radio_delayvideo;
    QRadioButton* radio_delayaudio;
    TRepairingEdit* edit_delaytime;
    QGroupBox* panel_volume;
    QRadioButton* radio_originalvolume;
    QRadioButton* radio_changevolume;
    TSpinEdit* spin_volume;
    QGroupBox* panel_tempo;
    QRadioButton* radio_originaltempo;
    QRadioButton* radio_changetempo;
    TSpinEdit* spin_tempo;
    QGroupBox* panel_motion;
    QRadioButton* radio_originalmotion;
    QRadioButton* radio_changemotion;
    TSpinEdit* spin_motion;
    QGroupBox* panel_size;
    QRadioButton* radio_original2;
    QRadioButton* radio_custom2;
    TSpinEdit* EdCustomWidth2;
    TSpinEdit* EdCustomHeight2;
    QCheckBox* cb_proportion2;
    QCheckBox* cb_pad;
    QRadioButton* radio_crop;
    QPushButton* bt_setcrop;
    QGroupBox* panel_effects;
    QPushButton* Button3; // "Set Transform Effects"
    QPushButton* BitBtn9; // "  Mux"

    platform::TOpenDialog OpenDialog1;
    platform::TOpenDialog OpenDialog2;
    platform::TSaveDialog SaveDialog1;

    // The areas over which the drop hints show, in client coordinates.
    static constexpr QRect kVideoDropZone{28, 213, 378, 217};
    static constexpr QRect kAudioDropZone{412, 211, 378, 217};
    // Where the help page opens.
    static constexpr const char* kHelpPage = "https://vantrel.example/help/";

    // The client area below the menu bar (988 x 681).
    QWidget* Client() const { return fClient; }

    // The range sliders' handlers (run by value changes and thumbnail clicks).
    void split_beginChange();
    void split_endChange();
    void Image_startClick();
    void Image_endClick();
    // The frame of framebitmap at full size in a modal window of its own.
    void ShowBigView();

    // The audio page (p_main_audio.cpp): the sliders and the editor's selection in step, and
    // the edits, each followed by a refresh of the length, the sliders' maxima and the labels.
    void split_begin2Change();
    void split_end2Change();
    void AudioEditor1ChangePosition();
    void RefreshAudio();
    // "Cut Audio" of the audio page (p_main_saveaudio.cpp): saves the audio range to a file the
    // user chooses, directly for the editor's own types, else through the conversion window.
    void BitBtn12Click();

    // The engine jobs. "  Mux" checks the choices, asks for the target and arms the prepare
    // pass (mixing) or the mux pass (replacing); the cut buttons set extractmode and run
    // videoextract. Each job writes its target under a temporary name and puts it in place
    // only when it ended well.
    void button_mixClick();
    void videoextract();
    // The window's choices as the jobs read them.
    MainState JobState() const;
    // One-shot timers that start each step after the handler that armed it has returned.
    platform::TTimer* timer_ffvideo; // the cut job's finish message
    platform::TTimer* timer_mix_pre; // the prepare pass
    platform::TTimer* timer_mux;     // the mux pass
    platform::TTimer* timer_ffmux;   // the mux's finish message

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    // Construction, in p_main.cpp.
    void BuildMenus();
    void BuildPageControl();
    void BuildVideoPage();
    void BuildAudioPage();
    void BuildOptionPanels();
    void SetUp();

    // Option controls, in p_main_controls.cpp.
    void ConnectOptionControls();
    void radio_original2Click();
    void radio_custom2Click();
    void radio_cropClick();
    // "Set Cropping Area", in p_main_crop.cpp.
    void bt_setcropClick();
    void SizeFieldChanged(TSpinEdit& changed);
    void cb_proportion2Click();
    void MouseOverClient(QPoint client);
    void HideDropHints();
    void PlacePathBars();

    // Loading, in p_main_load.cpp.
    void ConnectLoading();
    void BitBtn4Click();
    void BitBtn11Click();
    void ExtractNewAudio(const std::string& fileName);
    // The length of the video in fileName read from its packets (TVideoLengthRead), with the
    // progress window when it takes longer than VideoLengthQuietTime; none when it cannot be
    // found or the user cancels.
    std::optional<int64_t> ReadVideoLength(const std::string& fileName);
    // The loaded video's container tells its length: the range sliders choose from it, and
    // frames are looked for at any time of it. Otherwise the range is the whole file.
    bool ContainerTellsLength() const;

    // The audio page's buttons, menu and handlers, in p_main_audio.cpp.
    void BuildAudioEditing(QWidget* page);
    void ConnectAudioPage();

    // Thumbnails, in p_main_thumbs.cpp.
    void ConnectRangeSliders();
    void ShowFrameAt(int64_t time, platform::TImage& image);

    // Engine jobs, in p_main_jobs.cpp, p_main_mux.cpp and p_main_cut.cpp (shared helpers in
    // p_jobs.h).
    void ConnectJobs();
    // Runs SaveDialog1 with the filter; true when the user chose a file.
    bool RunSaveDialog(const SaveFilter& filter);
    // The refusal of a target equal to the source, then the question before replacing an
    // existing file; true when the job may write target.
    bool TargetAccepted(const std::string& target, const std::string& source,
                        const std::string& sameAsSourceText);
    // Starts the encoder's tasks and shows the progress window until the job's final report.
    void StartJob(engine::TFFEncoder& encoder, MainJob job, const char* caption);
    void JobProgress(const engine::TProgressInfo& info);
    // A task's report: an exception is shown and fails the job; the final report closes the
    // progress window and hands `end` whether the job ended well (not cancelled, no failure).
    void JobTerminate(const engine::TTerminateInfo& info, void (Tmain::*end)(bool ok));
    void timer_mix_preTimer();
    void timer_muxTimer();
    // The mux pass up to its start; false when it ended before (after its message).
    bool StartMuxPass();
    // The hidden editor's mix of the saved audio into the video's sound.
    bool MixAudio();
    void PrepareEnded(bool ok);
    void MuxEnded(bool ok);
    void CutEnded(bool ok);
    // Closes the mux inputs' decoders and deletes the intermediate files.
    void DeleteMuxFiles();
    // Puts the finished target in place, or removes what the job wrote.
    bool SettleTarget(bool ok);

    std::unique_ptr<TJobTarget> fJobTarget;  // the running job's output
    TVideoLengthRead* fLengthRead = nullptr; // while ReadVideoLength shows its progress
    bool fJobFailed = false;                 // a task of the running job failed

    QWidget* fClient;
    SourceInfo fVideoInfo;
};

} // namespace app
