#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <span>
#include <vector>

#include "audioeditor/PcmBuffer.h"
#include "audioeditor/WaveSummary.h"

namespace audioeditor {

// A range of frames [Start, End); an empty one is the cursor at Start.
struct TSelection {
    int64_t Start = 0;
    int64_t End = 0;

    bool Empty() const { return End <= Start; }
    int64_t Frames() const { return End - Start; }
    bool operator==(const TSelection&) const = default;
};

// One undoable change: frames [Pos, Pos + PresentFrames) of the audio stand where the samples
// of Other stood. Undoing and redoing both swap the two, so a step restores exactly.
struct TEditStep {
    int64_t Pos = 0;
    int64_t PresentFrames = 0;
    TSamples Other;
    TSelection Before;
    TSelection After;
};

// The audio of the editor with its selection, undo history and min/max summary, without any
// widget or file: every edit here is sample-exact and undoable. Edits that take a TProgress
// report chunk by chunk; when a report throws (the user stopped), the audio, the selection
// and the history are left as they were before the call and the exception passes on.
// Used on one thread (the GUI thread).
class TAudioDocument {
public:
    bool Loaded() const { return fAudio.Format.Valid(); }
    const TPcmBuffer& Audio() const { return fAudio; }
    TPcmFormat Format() const { return fAudio.Format; }
    int64_t Length() const { return fAudio.Frames(); }
    const TWaveSummary& Summary() const { return fSummary; }

    TSelection Selection() const { return fSelection; }
    // Clamps both ends into [0, Length()] and orders them; false when nothing changed.
    bool SetSelection(TSelection selection);

    // Takes the audio as the document's, with the cursor at 0 and an empty history.
    void Load(TPcmBuffer audio);
    void Close();

    // The selected frames in the document's format (no frames for an empty selection).
    TPcmBuffer Copy() const;
    // Removes the selection; false (and nothing done) when it is empty.
    bool Delete();
    // Puts `clip` (in the document's format) in place of the selection and selects it.
    void Paste(const TPcmBuffer& clip, const TProgress& progress);
    // Mixes `clip` in from the selection start, extending the audio with silence where the
    // clip runs past its end, and selects the mixed range.
    void PasteMix(const TPcmBuffer& clip, float ownGain, float clipGain, const TProgress& progress);
    // Mixes `other` in from the selection start up to the end of the audio: the length stays.
    void MixIn(const TPcmBuffer& other, float ownGain, float otherGain, const TProgress& progress);
    // Scales the selection, or the whole audio when the selection is empty.
    void Amplify(float gain, const TProgress& progress);

    bool CanUndo() const { return !fUndo.empty(); }
    bool CanRedo() const { return !fRedo.empty(); }
    void Undo();
    void Redo();

private:
    // Writes new samples into `frames`, the part of the edited range that starts `offset`
    // frames into it.
    using TFill = std::function<void(std::span<int16_t> frames, int64_t offset)>;

    // Replaces frames [pos, pos + count) by newCount frames: the first min(count, newCount)
    // keep their samples, the rest start silent; then `fill` runs chunk by chunk over the new
    // range. Records the undo step and selects `after`.
    void Edit(int64_t pos, int64_t count, int64_t newCount, const TFill& fill,
              const TProgress& progress, TSelection after);
    // A copy of frames [pos, pos + count); drops the oldest undo steps when memory is short.
    TSamples Snapshot(int64_t pos, int64_t count);
    // Puts `samples` in place of frames [pos, pos + count).
    void ReplaceFrames(int64_t pos, int64_t count, const TSamples& samples);
    void Swap(TEditStep& step);
    void UpdateSummary(int64_t pos, int64_t oldCount, int64_t newCount);

    TPcmBuffer fAudio;
    TSelection fSelection;
    TWaveSummary fSummary;
    std::deque<TEditStep> fUndo;
    std::deque<TEditStep> fRedo;
};

} // namespace audioeditor
