#pragma once

#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "audioeditor/AudioDocument.h"
#include "audioeditor/AudioFileWriter.h"

class QPainter;
class QScrollBar;

namespace audioeditor {

class TAudioPlayer;

// The roles of the editor's eight colours, in the order in which the program sets them.
enum TEditorColor : uint8_t {
    ecRulerBack = 0,     // background of the time and level rulers
    ecFrame = 1,         // borders, channel separators and centre lines
    ecRulerText = 2,     // ruler ticks and labels
    ecWaveBack = 3,      // background of the waveform
    ecWave = 4,          // the waveform
    ecCursor = 5,        // the cursor and the play position
    ecSelectionBack = 6, // background of the selected range
    ecSelectionWave = 7, // the waveform inside the selected range
};
inline constexpr int kEditorColorCount = 8;

// What the time ruler shows (ScaleX) and what the level ruler shows (ScaleY).
enum TScaleX : int { sxFrames = 0, sxSeconds = 1, sxTime = 2 };
enum TScaleY : int { syPercent = 0, sySamples = 1 };

// Values of EditorState: 2 or less is idle.
enum TEditorState : int { esEmpty = 0, esStopped = 1, esPlaying = 2, esBlockOperation = 3 };

// The waveform editor: audio held as 16-bit PCM at the file's own rate and channel count,
// edited sample-exactly with unlimited undo; files are read and written through the media
// libraries. Positions are sample frames, times milliseconds. Every call runs on the GUI
// thread; a failing call raises platform::Exception with a clear text.
//
// Open, save, mix, paste, paste-mix and amplify are block operations: they run to the end
// inside the call, firing OnBlockOperation as they progress. Its handler may process events;
// Stop() called meanwhile ends the operation at its next report: the call returns normally,
// everything is left as it was, and LastOperationStopped() answers true. While a block
// operation runs, EditorState() is esBlockOperation and other editing calls raise.
class TAudioEditor2 : public QWidget {
public:
    explicit TAudioEditor2(QWidget* parent = nullptr);
    ~TAudioEditor2() override;

    // Files. OpenFile takes a type of the native audio list; flags must be 0. SaveFile writes
    // the selection (range -1) or the whole audio (range 0) in the type of the name's
    // extension, through a temporary file that replaces the target only when complete.
    void OpenFile(const std::string& fileName, int flags = 0);
    void SaveFile(const std::string& fileName, int range, int flags = 0);
    void CloseFile();
    // Mixes the file (converted to the editor's rate and channels) into the audio from the
    // cursor on: the audio at ownPercent, the file at filePercent, clipped; the length stays.
    void MixFile(const std::string& fileName, double ownPercent, double filePercent);

    // Transport. Play(1) plays the selection, or from the cursor to the end when the selection
    // is empty; Play(0) plays from the cursor to the end. Stop also ends a block operation.
    // Without an audio output device Play does nothing and PlaybackError() says why.
    void Play(int mode);
    void Stop();
    void Pause();
    void Continue();
    const std::string& PlaybackError() const { return fPlaybackError; }

    // Editing at the selection or the cursor. The clipboard is shared by every editor of the
    // process; Paste and PasteMix convert it to this editor's format.
    void Delete();
    void Copy();
    void Cut();
    void Paste();
    // Mixes the clipboard in at the cursor (the audio at ownPercent, the clipboard at
    // clipPercent) and selects the mixed range; the audio grows where the clipboard runs past
    // its end.
    void PasteMix(double ownPercent, double clipPercent);
    void Undo();
    void Redo();
    bool CanUndo() const { return fDocument.CanUndo(); }
    bool CanRedo() const { return fDocument.CanRedo(); }

    int EditorState() const;
    bool LastOperationStopped() const { return fLastOperationStopped; }

    // Position interface: frames and milliseconds, rounded to the nearest.
    int64_t TimeToPosition(int64_t milliseconds) const;
    int64_t PositionToTime(int64_t position) const;
    int64_t GetSelStart() const { return fDocument.Selection().Start; }
    int64_t GetSelEnd() const { return fDocument.Selection().End; }
    int64_t GetLength() const { return fDocument.Length(); }
    // Each takes effect at once (clamped to the audio); a start past the end, or an end before
    // the start, moves the other end along. SetCursor collapses the selection there.
    void SetSelStart(int64_t position);
    void SetSelEnd(int64_t position);
    void SetCursor(int64_t position);
    // Kept for the program's call sequence: every change already took effect; repaints.
    void ApplyChanges(int flags);

    // Effects interface: scales the selection (the whole audio when it is empty), clipped.
    void Amplify(float percent);

    // Format interface: the rate, channel count and bits per sample of the following saves,
    // until the next OpenFile or CloseFile. 0 keeps the audio's own value (16 bits). Types
    // with fixed formats (the headerless ones, MP3's rates ...) take the nearest they allow.
    void SetFormat(int sampleRate, int channels, int bits);

    // Colour interface: colours are 0x00BBGGRR.
    uint32_t Color(TEditorColor role) const { return fColors[role]; }
    void SetColor(TEditorColor role, uint32_t color);

    // Scale interface.
    int ScaleX() const { return fScaleX; }
    int ScaleY() const { return fScaleY; }
    void SetScaleX(int scale);
    void SetScaleY(int scale);

    // Fired whenever the selection or the cursor moves, by the mouse or by a call.
    std::function<void(TAudioEditor2* sender)> OnChangePosition;
    // Fired during block operations with the percent done (0 to 100).
    std::function<void(TAudioEditor2* sender, int percent)> OnBlockOperation;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    // Runs a block operation: refuses when one runs, reports progress, turns a stop into a
    // normal return with LastOperationStopped().
    void RunBlockOperation(const char* name, const std::function<void(const TProgress&)>& work);
    void ReportProgress(int64_t done, int64_t total);
    // Refuses an editing call while a block operation runs; stops playback before an edit.
    void BeginEdit(const char* name);
    void RequireAudio() const;
    void Select(TSelection selection);
    void AfterEdit(TSelection before);
    TPcmBuffer ClipboardInFormat(const TProgress& progress) const;

    // View: which frames the waveform shows and where.
    QRect WaveRect() const;
    int64_t FrameAtX(int x) const;
    double XOfFrame(int64_t frame) const;
    void FitView();
    void SetView(int64_t first, double framesPerPixel);
    void UpdateScrollBar();
    void UpdateFrames(int64_t first, int64_t last);
    void UpdatePlayPosition();

    // Painting, in AudioEditor2_paint.cpp.
    void PaintRulers(QPainter& painter, const QRect& dirty) const;
    void PaintWave(QPainter& painter, const QRect& dirty) const;
    void PaintMarkers(QPainter& painter) const;

    TAudioDocument fDocument;
    TAudioPlayer* fPlayer;
    QScrollBar* fScrollBar;
    std::string fPlaybackError;
    int64_t fPlayPosition = -1;

    bool fBlockRunning = false;
    bool fStopRequested = false;
    bool fLastOperationStopped = false;
    int fLastPercent = -1;

    TOutputFormat fOutputFormat;
    std::array<uint32_t, kEditorColorCount> fColors;
    int fScaleX = sxTime;
    int fScaleY = syPercent;

    int64_t fViewFirst = 0;
    double fFramesPerPixel = 1;
    bool fFitView = true;
    int64_t fDragAnchor = 0;
};

} // namespace audioeditor
