/*
 * Joins an audio document, a player and a scroll bar in one widget. Quick edits call BeginEdit,
 * which refuses to run during a block operation and stops playback; long ones go through
 * RunBlockOperation, which adds progress reports and stopping. A Stop during such work sets
 * fStopRequested, and the next report throws TOperationStopped, which unwinds the work and is
 * caught in RunBlockOperation. Edits that can change the length finish in AfterEdit, where the
 * view is adjusted and a moved selection is announced.
 */
#include "audioeditor/AudioEditor2.h"

#include <QScrollBar>
#include <algorithm>

#include "audioeditor/AudioFileReader.h"
#include "audioeditor/AudioPlayer.h"
#include "audioeditor/PcmConverter.h"
#include "platform/gui/Guard.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Round.h"

namespace audioeditor {

namespace {

// Red takes the low byte: Rgb(4, 44, 79) is 0x4F2C04.
constexpr uint32_t Rgb(int r, int g, int b) {
    return static_cast<uint32_t>(r | g << 8 | b << 16);
}

// The scheme the program itself sets at start-up, in role order.
constexpr std::array<uint32_t, kEditorColorCount> kDefaultColors = {
    Rgb(128, 183, 187), Rgb(128, 183, 187), Rgb(255, 255, 255), Rgb(4, 44, 79),
    Rgb(73, 221, 2),    Rgb(255, 244, 51),  Rgb(111, 135, 159), Rgb(224, 227, 228)};

// What Copy and Cut leave for Paste: one clipboard for every editor, as the desktop's is.
TPcmBuffer& Clipboard() {
    static TPcmBuffer clipboard;
    return clipboard;
}

float Gain(double percent, const char* what) {
    // Written as a negated range so that NaN is refused too. 50 percent gives a gain of 0.5, the
    // limit of 100000 a gain of 1000.
    if (!(percent >= 0 && percent <= 100000))
        throw platform::Exception(
            platform::Format("The %s percentage %g is out of range (0 to 100000).", what, percent));
    return static_cast<float>(percent / 100);
}

} // namespace

TAudioEditor2::TAudioEditor2(QWidget* parent)
    : QWidget(parent), fPlayer(new TAudioPlayer(this)),
      fScrollBar(new QScrollBar(Qt::Horizontal, this)), fColors(kDefaultColors) {
    // Qt then does not clear the background, so painting has to cover the whole widget.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::ClickFocus);
    setMinimumSize(120, 80);
    fPlayer->OnPosition = [this] { UpdatePlayPosition(); };
    // The bar's value counts pixels: at 100 frames per pixel, 30 moves the view to frame 3000.
    // While the view is fitted, value changes are ignored.
    connect(fScrollBar, &QScrollBar::valueChanged, this, platform::Guarded([this](int value) {
                if (!fFitView)
                    SetView(static_cast<int64_t>(value * fFramesPerPixel), fFramesPerPixel);
            }));
    FitView();
}

TAudioEditor2::~TAudioEditor2() {
    // Members are destroyed before the base class deletes child objects, so playback ends here,
    // while the document still exists.
    fPlayer->Stop();
}

// ---- block operations and state ----

int TAudioEditor2::EditorState() const {
    // Tested first, because an editor opening its first file would otherwise read as esEmpty.
    if (fBlockRunning)
        return esBlockOperation;
    if (!fDocument.Loaded())
        return esEmpty;
    return fPlayer->Active() ? esPlaying : esStopped;
}

// Throws before anything is touched when a block operation runs, for example when an
// OnBlockOperation handler calls an edit. Otherwise playback ends before the caller changes the
// document.
void TAudioEditor2::BeginEdit(const char* name) {
    if (fBlockRunning)
        throw platform::Exception(
            platform::Format("Cannot %s while a block operation is running.", name));
    fPlayer->Stop();
    UpdatePlayPosition();
}

void TAudioEditor2::RequireAudio() const {
    if (!fDocument.Loaded())
        throw platform::Exception("No audio is loaded.");
}

void TAudioEditor2::RunBlockOperation(const char* name,
                                      const std::function<void(const TProgress&)>& work) {
    BeginEdit(name);
    fBlockRunning = true;
    fStopRequested = false;
    fLastOperationStopped = false;
    // Equals no percentage, so the opening report of 0 counts as a change and reaches
    // OnBlockOperation.
    fLastPercent = -1;
    // Clears fBlockRunning on every way out, including exceptions other than TOperationStopped,
    // which pass on to the caller. Without it a failed operation would leave the editor refusing
    // further edits.
    struct TEnd {
        bool& running;
        ~TEnd() { running = false; }
    } end{fBlockRunning};
    try {
        const TProgress progress = [this](int64_t done, int64_t total) {
            ReportProgress(done, total);
        };
        progress(0, 1);
        work(progress);
        // The work is complete: the last report can no longer stop it.
        if (fLastPercent != 100 && OnBlockOperation) {
            fLastPercent = 100;
            OnBlockOperation(this, 100);
        }
    } catch (const TOperationStopped&) {
        fLastOperationStopped = true;
    }
}

void TAudioEditor2::ReportProgress(int64_t done, int64_t total) {
    // 30000 of 40000 gives 75. A total of zero or less counts as finished.
    const int percent =
        total > 0 ? static_cast<int>(std::clamp<int64_t>(done * 100 / total, 0, 100)) : 100;
    if (percent != fLastPercent) {
        fLastPercent = percent;
        if (OnBlockOperation)
            OnBlockOperation(this, percent);
    }
    // Checked after the callback, so a Stop called from the handler takes effect in the same
    // report.
    if (fStopRequested)
        throw TOperationStopped{};
}

// ---- files ----

void TAudioEditor2::OpenFile(const std::string& fileName, int flags) {
    if (flags != 0)
        throw platform::Exception(platform::Format("Unknown open flags %d.", flags));
    RunBlockOperation("OpenFile", [&](const TProgress& progress) {
        // Read in full before Load, so a failed or stopped read leaves the current document as it
        // was.
        TPcmBuffer audio = ReadAudioFile(fileName, {}, progress);
        const TSelection before = fDocument.Selection();
        fDocument.Load(std::move(audio));
        fOutputFormat = {};
        FitView();
        AfterEdit(before);
    });
}

void TAudioEditor2::SaveFile(const std::string& fileName, int range, int flags) {
    if ((range != 0 && range != -1) || flags != 0)
        throw platform::Exception(
            platform::Format("Unknown save range %d or flags %d.", range, flags));
    RequireAudio();
    RunBlockOperation("SaveFile", [&](const TProgress& progress) {
        // -1 writes the selection and 0 everything; an empty selection passes zero frames.
        const TSelection selection =
            range == -1 ? fDocument.Selection() : TSelection{0, fDocument.Length()};
        WriteAudioFile(fileName, fDocument.Audio(), selection.Start, selection.Frames(),
                       fOutputFormat, progress);
    });
}

void TAudioEditor2::CloseFile() {
    BeginEdit("CloseFile");
    const TSelection before = fDocument.Selection();
    fDocument.Close();
    fOutputFormat = {};
    FitView();
    AfterEdit(before);
}

void TAudioEditor2::MixFile(const std::string& fileName, double ownPercent, double filePercent) {
    const float ownGain = Gain(ownPercent, "own");
    const float fileGain = Gain(filePercent, "file");
    RequireAudio();
    RunBlockOperation("MixFile", [&](const TProgress& progress) {
        // Decoding takes the first half of the progress, mixing the second.
        const TPcmBuffer other =
            ReadAudioFile(fileName, fDocument.Format(),
                          [&](int64_t done, int64_t total) { progress(done, total * 2); });
        // With a total of 1000, 500 mixed frames report 1500 of 2000, or 75 percent.
        fDocument.MixIn(other, ownGain, fileGain,
                        [&](int64_t done, int64_t total) { progress(total + done, total * 2); });
        // Length and selection stay the same, so a repaint is enough and AfterEdit is not needed.
        update();
    });
}

// ---- transport ----

void TAudioEditor2::Play(int mode) {
    BeginEdit("Play");
    if (!fDocument.Loaded() || fDocument.Length() == 0)
        return;
    const TSelection selection = fDocument.Selection();
    int64_t first = selection.Start;
    // Mode 1 with a selection stops at its end; otherwise playback runs on to the end of the
    // audio.
    int64_t last = mode == 1 && !selection.Empty() ? selection.End : fDocument.Length();
    // A cursor at the very end would leave nothing to play, so playback starts over from 0.
    if (first >= fDocument.Length())
        first = 0;
    // A failed start is kept in fPlaybackError instead of being thrown.
    if (!fPlayer->Start(fDocument.Audio(), first, last))
        fPlaybackError = fPlayer->Error();
    else
        fPlaybackError.clear();
    UpdatePlayPosition();
}

void TAudioEditor2::Stop() {
    // Does not wait: the operation ends at its next progress report.
    if (fBlockRunning)
        fStopRequested = true;
    fPlayer->Stop();
    UpdatePlayPosition();
}

void TAudioEditor2::Pause() {
    fPlayer->Pause();
}

void TAudioEditor2::Continue() {
    if (fBlockRunning)
        throw platform::Exception("Cannot Continue while a block operation is running.");
    fPlayer->Resume();
}

// ---- editing ----

void TAudioEditor2::Delete() {
    BeginEdit("Delete");
    const TSelection before = fDocument.Selection();
    if (fDocument.Delete())
        AfterEdit(before);
}

void TAudioEditor2::Copy() {
    BeginEdit("Copy");
    // An empty selection leaves the clipboard as it was.
    if (!fDocument.Selection().Empty())
        Clipboard() = fDocument.Copy();
}

void TAudioEditor2::Cut() {
    BeginEdit("Cut");
    if (fDocument.Selection().Empty())
        return;
    Clipboard() = fDocument.Copy();
    const TSelection before = fDocument.Selection();
    fDocument.Delete();
    AfterEdit(before);
}

TPcmBuffer TAudioEditor2::ClipboardInFormat(const TProgress& progress) const {
    return ConvertPcm(Clipboard(), fDocument.Format(), progress);
}

void TAudioEditor2::Paste() {
    if (Clipboard().Frames() == 0) {
        // There is nothing to paste, yet the call is still refused during a block operation and
        // still stops playback.
        BeginEdit("Paste");
        return;
    }
    RunBlockOperation("Paste", [&](const TProgress& progress) {
        // An empty editor takes the clipboard's format; a stopped paste leaves it empty.
        const bool wasLoaded = fDocument.Loaded();
        // Must come before ClipboardInFormat, which converts to the document's format.
        if (!wasLoaded)
            fDocument.Load({Clipboard().Format, {}});
        const TSelection before = fDocument.Selection();
        try {
            fDocument.Paste(ClipboardInFormat(progress), progress);
        } catch (...) {
            if (!wasLoaded)
                fDocument.Close();
            throw;
        }
        AfterEdit(before);
    });
}

void TAudioEditor2::PasteMix(double ownPercent, double clipPercent) {
    // Both percentages are checked first, so a bad one throws even when there is nothing to mix.
    const float ownGain = Gain(ownPercent, "own");
    const float clipGain = Gain(clipPercent, "clipboard");
    if (Clipboard().Frames() == 0 || !fDocument.Loaded()) {
        BeginEdit("PasteMix");
        return;
    }
    RunBlockOperation("PasteMix", [&](const TProgress& progress) {
        const TSelection before = fDocument.Selection();
        fDocument.PasteMix(ClipboardInFormat(progress), ownGain, clipGain, progress);
        AfterEdit(before);
    });
}

void TAudioEditor2::Undo() {
    BeginEdit("Undo");
    const TSelection before = fDocument.Selection();
    fDocument.Undo();
    AfterEdit(before);
}

void TAudioEditor2::Redo() {
    BeginEdit("Redo");
    const TSelection before = fDocument.Selection();
    fDocument.Redo();
    AfterEdit(before);
}

void TAudioEditor2::Amplify(float percent) {
    const float gain = Gain(percent, "amplification");
    if (!fDocument.Loaded()) {
        BeginEdit("Amplify");
        return;
    }
    RunBlockOperation("Amplify", [&](const TProgress& progress) {
        fDocument.Amplify(gain, progress);
        update();
    });
}

// The length may have changed: the view follows, and a moved selection is announced.
void TAudioEditor2::AfterEdit(TSelection before) {
    if (fFitView)
        FitView();
    else
        SetView(fViewFirst, fFramesPerPixel);
    update();
    if (fDocument.Selection() != before && OnChangePosition)
        OnChangePosition(this);
}

// ---- position interface ----

int64_t TAudioEditor2::TimeToPosition(int64_t milliseconds) const {
    const int rate = fDocument.Format().SampleRate;
    // At 44100 Hz, 1500 ms is position 66150. A rate of zero gives position 0 instead of a
    // meaningless result.
    return rate > 0 ? platform::Round(static_cast<double>(milliseconds) * rate / 1000) : 0;
}

int64_t TAudioEditor2::PositionToTime(int64_t position) const {
    const int rate = fDocument.Format().SampleRate;
    return rate > 0 ? platform::Round(static_cast<double>(position) * 1000 / rate) : 0;
}

void TAudioEditor2::SetSelStart(int64_t position) {
    // With 100 to 200 selected, a start of 250 takes the end along and leaves a cursor at 250.
    Select({position, std::max(position, GetSelEnd())});
}

void TAudioEditor2::SetSelEnd(int64_t position) {
    // With 100 to 200 selected, an end of 50 leaves a cursor at 50.
    Select({std::min(position, GetSelStart()), position});
}

void TAudioEditor2::SetCursor(int64_t position) {
    Select({position, position});
}

void TAudioEditor2::ApplyChanges(int) {
    update();
}

void TAudioEditor2::Select(TSelection selection) {
    const TSelection before = fDocument.Selection();
    // A request that clamps to the present selection neither repaints nor calls OnChangePosition.
    if (!fDocument.SetSelection(selection))
        return;
    const TSelection after = fDocument.Selection();
    // Covers the old and the new range: going from 100-200 to 150-300 updates 100 to 300.
    UpdateFrames(std::min(before.Start, after.Start), std::max(before.End, after.End));
    if (OnChangePosition)
        OnChangePosition(this);
}

// ---- format, colours and scales ----

void TAudioEditor2::SetFormat(int sampleRate, int channels, int bits) {
    // Zero is accepted in each field. All three are checked before any is stored, so a refused
    // call, such as one with 500 Hz, keeps the former format.
    const bool valid = (sampleRate == 0 || (sampleRate >= 1000 && sampleRate <= 384000)) &&
                       (channels >= 0 && channels <= 8) &&
                       (bits == 0 || bits == 8 || bits == 16 || bits == 24 || bits == 32);
    if (!valid)
        throw platform::Exception(platform::Format(
            "Invalid output format: %d Hz, %d channels, %d bits.", sampleRate, channels, bits));
    fOutputFormat = {sampleRate, channels, bits};
}

void TAudioEditor2::SetColor(TEditorColor role, uint32_t color) {
    // role indexes fColors, so a value past the last colour has to be refused before the access.
    if (role >= kEditorColorCount)
        throw platform::Exception(platform::Format("Unknown colour index %d.", int(role)));
    if (fColors[role] == color)
        return;
    fColors[role] = color;
    update();
}

void TAudioEditor2::SetScaleX(int scale) {
    // A new scale numbered outside sxFrames to sxTime would be refused here until the bounds are
    // widened.
    if (scale < sxFrames || scale > sxTime)
        throw platform::Exception(platform::Format("Unknown time scale %d.", scale));
    if (scale == fScaleX)
        return;
    fScaleX = scale;
    update();
}

void TAudioEditor2::SetScaleY(int scale) {
    if (scale < syPercent || scale > sySamples)
        throw platform::Exception(platform::Format("Unknown level scale %d.", scale));
    if (scale == fScaleY)
        return;
    fScaleY = scale;
    update();
}

} // namespace audioeditor
