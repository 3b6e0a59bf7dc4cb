/*
 * Edits 16-bit samples in memory and keeps an undo history beside them. The changing operations
 * work out a range, a new frame count and a selection, then go through Edit, which saves the old
 * samples, resizes the range, fills it and records a step. Undo and Redo exchange a step's samples
 * with the audio and move the step to the other stack. Positions and counts are in frames while
 * vector offsets are in samples, hence the multiplications by the channel count.
 */
#include "audioeditor/AudioDocument.h"

#include <algorithm>
#include <new>

#include "platform/rtl/Exception.h"

namespace audioeditor {

// With 1000 frames, {1200, -5} is clamped to {1000, 0} and then swapped to {0, 1000}.
bool TAudioDocument::SetSelection(TSelection selection) {
    const int64_t length = Length();
    selection.Start = std::clamp<int64_t>(selection.Start, 0, length);
    selection.End = std::clamp<int64_t>(selection.End, 0, length);
    if (selection.End < selection.Start)
        std::swap(selection.Start, selection.End);
    if (selection == fSelection)
        return false;
    fSelection = selection;
    return true;
}

void TAudioDocument::Load(TPcmBuffer audio) {
    fAudio = std::move(audio);
    fSelection = {};
    // The steps hold positions and samples of the former audio, so they cannot outlive it.
    fUndo.clear();
    fRedo.clear();
    fSummary.RebuildFrom(fAudio, 0);
}

void TAudioDocument::Close() {
    Load({});
}

TPcmBuffer TAudioDocument::Copy() const {
    TPcmBuffer clip{fAudio.Format, {}};
    const auto frames = fAudio.FrameSpan(fSelection.Start, fSelection.Frames());
    clip.Samples.assign(frames.begin(), frames.end());
    return clip;
}

bool TAudioDocument::Delete() {
    if (fSelection.Empty())
        return false;
    Edit(fSelection.Start, fSelection.Frames(), 0, {}, {}, {fSelection.Start, fSelection.Start});
    return true;
}

void TAudioDocument::Paste(const TPcmBuffer& clip, const TProgress& progress) {
    const int64_t pos = fSelection.Start;
    const int channels = fAudio.Format.Channels;
    Edit(pos, fSelection.Frames(), clip.Frames(),
         [&](std::span<int16_t> frames, int64_t offset) {
             // The span's size counts samples but offset counts frames: in stereo, offset 1000
             // reads from sample 2000. The clip must therefore have the document's channel count.
             std::copy_n(clip.Samples.begin() + offset * channels, frames.size(), frames.begin());
         },
         progress, {pos, pos + clip.Frames()});
}

void TAudioDocument::PasteMix(const TPcmBuffer& clip, float ownGain, float clipGain,
                              const TProgress& progress) {
    const int64_t pos = fSelection.Start;
    const int64_t mixed = clip.Frames();
    const int channels = fAudio.Format.Channels;
    // Only the start of the selection counts. With 1000 frames, a start of 900 and a clip of 300,
    // count is 100 and newCount 300, so Edit adds 200 silent frames and the length becomes 1200.
    Edit(pos, std::min(Length() - pos, mixed), mixed,
         [&](std::span<int16_t> frames, int64_t offset) {
             MixSamples(frames, clip.FrameSpan(offset, frames.size() / channels), ownGain,
                        clipGain);
         },
         progress, {pos, pos + mixed});
}

void TAudioDocument::MixIn(const TPcmBuffer& other, float ownGain, float otherGain,
                           const TProgress& progress) {
    const int64_t pos = fSelection.Start;
    // With 1000 frames, a start of 900 and 300 frames in other, only its first 100 are used.
    const int64_t count = std::min(Length() - pos, other.Frames());
    Edit(
        pos, count, count,
        [&](std::span<int16_t> frames, int64_t offset) {
            MixSamples(frames, other.FrameSpan(offset, frames.size() / other.Format.Channels),
                       ownGain, otherGain);
        },
        progress, fSelection);
}

void TAudioDocument::Amplify(float gain, const TProgress& progress) {
    const TSelection range = fSelection.Empty() ? TSelection{0, Length()} : fSelection;
    Edit(
        range.Start, range.Frames(), range.Frames(),
        [&](std::span<int16_t> frames, int64_t) { AmplifySamples(frames, gain); }, progress,
        fSelection);
}

void TAudioDocument::Undo() {
    if (fUndo.empty())
        return;
    // Swap can throw, so the step changes stacks only after it has succeeded.
    Swap(fUndo.back());
    fSelection = fUndo.back().Before;
    fRedo.push_back(std::move(fUndo.back()));
    fUndo.pop_back();
}

void TAudioDocument::Redo() {
    if (fRedo.empty())
        return;
    Swap(fRedo.back());
    fSelection = fRedo.back().After;
    fUndo.push_back(std::move(fRedo.back()));
    fRedo.pop_back();
}

void TAudioDocument::Edit(int64_t pos, int64_t count, int64_t newCount, const TFill& fill,
                          const TProgress& progress, TSelection after) {
    if (count == 0 && newCount == 0)
        return;
    const int channels = fAudio.Format.Channels;
    // The snapshot is taken before the audio changes and serves both the undo step and the
    // rollback below.
    TEditStep step{pos, newCount, Snapshot(pos, count), fSelection, after};
    const auto region = fAudio.Samples.begin() + pos * channels;
    try {
        // Growing from 100 to 300 frames inserts 200 after the kept 100. The insert can invalidate
        // region, so later steps index anew from pos.
        if (newCount > count)
            fAudio.Samples.insert(region + count * channels, (newCount - count) * channels, 0);
        else
            fAudio.Samples.erase(region + newCount * channels, region + count * channels);
    } catch (const std::bad_alloc&) {
        throw platform::Exception("Not enough memory for this edit.");
    }
    try {
        for (int64_t offset = 0; fill && offset < newCount; offset += kProgressChunkFrames) {
            const int64_t frames = std::min(kProgressChunkFrames, newCount - offset);
            fill(fAudio.FrameSpan(pos + offset, frames), offset);
            if (progress)
                progress(offset + frames, newCount);
        }
    } catch (...) {
        // Erasing gave back no capacity, so restoring the old samples needs no allocation.
        ReplaceFrames(pos, newCount, step.Other);
        // The counts are exchanged because the range goes back from newCount to count.
        UpdateSummary(pos, newCount, count);
        throw;
    }
    UpdateSummary(pos, count, newCount);
    // Reached only when the fill succeeded: a stopped edit does not clear the redo steps.
    fRedo.clear();
    fUndo.push_back(std::move(step));
    fSelection = after;
}

// Each failed allocation drops one step and tries again, until the copy fits or no history is
// left. The span stays valid meanwhile, as fAudio is not touched.
TSamples TAudioDocument::Snapshot(int64_t pos, int64_t count) {
    const auto frames = fAudio.FrameSpan(pos, count);
    for (;;) {
        try {
            return TSamples(frames.begin(), frames.end());
        } catch (const std::bad_alloc&) {
            if (fUndo.empty() && fRedo.empty())
                throw platform::Exception("Not enough memory for this edit.");
            // The oldest steps give way first; the redo steps are the last to go.
            if (!fUndo.empty())
                fUndo.pop_front();
            else
                fRedo.pop_front();
        }
    }
}

void TAudioDocument::ReplaceFrames(int64_t pos, int64_t count, const TSamples& samples) {
    const int channels = fAudio.Format.Channels;
    const auto region = fAudio.Samples.begin() + pos * channels;
    const auto oldSize = static_cast<int64_t>(count * channels);
    const auto newSize = static_cast<int64_t>(samples.size());
    if (newSize > oldSize)
        fAudio.Samples.insert(region + oldSize, newSize - oldSize, 0);
    else
        fAudio.Samples.erase(region + newSize, region + oldSize);
    std::copy(samples.begin(), samples.end(), fAudio.Samples.begin() + pos * channels);
}

// Copies the present samples before replacing them, and changes the step only when both have
// worked. Undoing a deletion of 500 frames turns PresentFrames 0 with 500 frames in Other into
// PresentFrames 500 with Other empty.
void TAudioDocument::Swap(TEditStep& step) {
    const int channels = fAudio.Format.Channels;
    TSamples present;
    try {
        const auto frames = fAudio.FrameSpan(step.Pos, step.PresentFrames);
        present.assign(frames.begin(), frames.end());
        ReplaceFrames(step.Pos, step.PresentFrames, step.Other);
    } catch (const std::bad_alloc&) {
        throw platform::Exception("Not enough memory to undo or redo this edit.");
    }
    const int64_t oldCount = step.PresentFrames;
    step.PresentFrames = static_cast<int64_t>(step.Other.size()) / channels;
    step.Other = std::move(present);
    UpdateSummary(step.Pos, oldCount, step.PresentFrames);
}

void TAudioDocument::UpdateSummary(int64_t pos, int64_t oldCount, int64_t newCount) {
    // With equal counts the later frames keep their places and only the range needs recomputing;
    // otherwise everything from pos on may have shifted.
    if (oldCount == newCount)
        fSummary.Refresh(fAudio, pos, pos + newCount);
    else
        fSummary.RebuildFrom(fAudio, pos);
}

} // namespace audioeditor
