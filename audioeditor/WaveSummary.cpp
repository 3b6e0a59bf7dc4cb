/*
 * Answers min/max queries over audio from a summary kept in two levels. BuildBlocks scans samples
 * into fBlocks and BuildGroups folds those into fGroups, so the blocks have to be up to date
 * before the groups over them. RebuildFrom serves changes that move samples, Refresh those made in
 * place, with a full rebuild when the sizes disagree. Peak reads samples and blocks only at the
 * ragged ends of a range and takes whole groups between them.
 */
#include "audioeditor/WaveSummary.h"

#include <algorithm>

namespace audioeditor {

namespace {

// 256 * 256 = 65536 frames.
constexpr int64_t kGroupFrames = TWaveSummary::kBlockFrames * TWaveSummary::kGroupBlocks;

// Rounds up for values from 0: 257 frames need (257 + 255) / 256 = 2 blocks, and 0 frames need
// none.
int64_t CeilDiv(int64_t value, int64_t divisor) {
    return (value + divisor - 1) / divisor;
}

// The peaks of each channel over `frames` interleaved frames; the channel count is a template
// argument for mono and stereo so that those loops become vector code.
template <int kChannels> void ScanFixed(const int16_t* samples, int64_t frames, TPeak* peaks) {
    int16_t low[kChannels], high[kChannels];
    // Starts from what peaks already holds, so a scan widens it; a caller that wants a fresh
    // result fills it with empty peaks first. Running values stay in locals because peaks and
    // samples are both int16_t memory that the compiler must assume may overlap.
    for (int c = 0; c < kChannels; ++c) {
        low[c] = peaks[c].Min;
        high[c] = peaks[c].Max;
    }
    for (int64_t i = 0; i < frames; ++i)
        for (int c = 0; c < kChannels; ++c) {
            const int16_t s = samples[i * kChannels + c];
            low[c] = s < low[c] ? s : low[c];
            high[c] = s > high[c] ? s : high[c];
        }
    for (int c = 0; c < kChannels; ++c) {
        peaks[c].Min = low[c];
        peaks[c].Max = high[c];
    }
}

void Scan(const int16_t* samples, int channels, int64_t frames, TPeak* peaks) {
    switch (channels) {
    case 1:
        ScanFixed<1>(samples, frames, peaks);
        return;
    case 2:
        ScanFixed<2>(samples, frames, peaks);
        return;
    default:
        for (int64_t i = 0; i < frames; ++i)
            for (int c = 0; c < channels; ++c)
                peaks[c].Add(samples[i * channels + c]);
    }
}

} // namespace

void TWaveSummary::Clear() {
    fChannels = 0;
    fFrames = 0;
    fBlocks.clear();
    fGroups.clear();
}

void TWaveSummary::RebuildFrom(const TPcmBuffer& audio, int64_t first) {
    const int channels = audio.Format.Channels;
    // The channel count is part of each index into both vectors, so after a change of it no old
    // entry can be kept and building starts at frame 0.
    if (channels != fChannels) {
        Clear();
        fChannels = channels;
        first = 0;
    }
    fFrames = audio.Frames();
    const int64_t blocks = CeilDiv(fFrames, kBlockFrames);
    const int64_t groups = CeilDiv(blocks, kGroupBlocks);
    // resize keeps the entries in front, which still describe the unchanged samples before
    // `first`.
    fBlocks.resize(blocks * channels);
    fGroups.resize(groups * channels);
    // The block that holds `first` is rebuilt whole: frame 700 lies in block 2, which starts at
    // frame 512. The clamp covers a `first` at or past the new end.
    const int64_t firstBlock = std::clamp<int64_t>(first / kBlockFrames, 0, blocks);
    BuildBlocks(audio, firstBlock, blocks);
    BuildGroups(firstBlock / kGroupBlocks, groups);
}

void TWaveSummary::Refresh(const TPcmBuffer& audio, int64_t first, int64_t last) {
    // A block count that does not fit the audio means that more than the given range is out of
    // date.
    if (audio.Format.Channels != fChannels ||
        static_cast<int64_t>(fBlocks.size()) != CeilDiv(audio.Frames(), kBlockFrames) * fChannels) {
        RebuildFrom(audio, 0);
        return;
    }
    // After Clear the channel count is 0, and audio without channels passes the check above; the
    // max avoids a division by zero.
    const int64_t blocks = static_cast<int64_t>(fBlocks.size()) / std::max(fChannels, 1);
    const int64_t firstBlock = std::clamp<int64_t>(first / kBlockFrames, 0, blocks);
    // `last` is exclusive and rounded up: frames [300, 600) give blocks 1 up to 3, so blocks 1 and
    // 2 are scanned again.
    const int64_t lastBlock = std::clamp<int64_t>(CeilDiv(last, kBlockFrames), firstBlock, blocks);
    BuildBlocks(audio, firstBlock, lastBlock);
    BuildGroups(firstBlock / kGroupBlocks, CeilDiv(lastBlock, kGroupBlocks));
}

void TWaveSummary::BuildBlocks(const TPcmBuffer& audio, int64_t firstBlock, int64_t lastBlock) {
    const int64_t frames = audio.Frames();
    for (int64_t block = firstBlock; block < lastBlock; ++block) {
        TPeak* peaks = &fBlocks[block * fChannels];
        std::fill(peaks, peaks + fChannels, TPeak{});
        const int64_t start = block * kBlockFrames;
        // The last block may be short: of 600 frames, block 2 gets 600 - 512 = 88.
        const int64_t count = std::min(kBlockFrames, frames - start);
        Scan(audio.Samples.data() + start * fChannels, fChannels, count, peaks);
    }
}

void TWaveSummary::BuildGroups(int64_t firstGroup, int64_t lastGroup) {
    const int64_t blocks = static_cast<int64_t>(fBlocks.size()) / std::max(fChannels, 1);
    const int64_t groups = static_cast<int64_t>(fGroups.size()) / std::max(fChannels, 1);
    lastGroup = std::min(lastGroup, groups);
    for (int64_t group = firstGroup; group < lastGroup; ++group) {
        TPeak* peaks = &fGroups[group * fChannels];
        // Folded anew from all of the group's blocks, even if one changed, because a peak cannot
        // be narrowed when a block gets quieter.
        std::fill(peaks, peaks + fChannels, TPeak{});
        const int64_t end = std::min(blocks, (group + 1) * kGroupBlocks);
        for (int64_t block = group * kGroupBlocks; block < end; ++block)
            for (int c = 0; c < fChannels; ++c)
                peaks[c].Add(fBlocks[block * fChannels + c]);
    }
}

TPeak TWaveSummary::Peak(const TPcmBuffer& audio, int channel, int64_t first, int64_t last) const {
    TPeak peak;
    first = std::max<int64_t>(first, 0);
    // While an edit is under way the buffer may differ from what the summary describes:
    // only what both cover is read.
    last = std::min({last, audio.Frames(), fFrames});
    // Indexing below relies on the channel counts being equal; a mismatch or an empty range gives
    // an empty peak.
    if (channel < 0 || channel >= fChannels || audio.Format.Channels != fChannels || first >= last)
        return peak;
    const int16_t* samples = audio.Samples.data();
    auto scanSamples = [&](int64_t from, int64_t to) {
        for (int64_t i = from; i < to; ++i)
            peak.Add(samples[i * fChannels + channel]);
    };
    auto scanBlocks = [&](int64_t from, int64_t to) {
        for (int64_t b = from / kBlockFrames; b < to / kBlockFrames; ++b)
            peak.Add(fBlocks[b * fChannels + channel]);
    };
    // Samples up to the first block border, blocks up to the first group border, whole groups,
    // then blocks and samples of the rest.
    const int64_t blockStart = std::min(CeilDiv(first, kBlockFrames) * kBlockFrames, last);
    // The clamps empty the parts a short range lacks: for [300, 400) all four borders become 400,
    // and only the first sample scan does any work.
    const int64_t blockEnd = std::max(last / kBlockFrames * kBlockFrames, blockStart);
    const int64_t groupStart = std::min(CeilDiv(blockStart, kGroupFrames) * kGroupFrames, blockEnd);
    const int64_t groupEnd = std::max(blockEnd / kGroupFrames * kGroupFrames, groupStart);
    // For [300, 200000) the borders are 512, 65536, 196608 and 199936: samples 300 to 511, blocks
    // 2 to 255, groups 1 and 2, blocks 768 to 780, then samples 199936 to 199999.
    scanSamples(first, blockStart);
    scanBlocks(blockStart, groupStart);
    for (int64_t g = groupStart / kGroupFrames; g < groupEnd / kGroupFrames; ++g)
        peak.Add(fGroups[g * fChannels + channel]);
    scanBlocks(groupEnd, blockEnd);
    scanSamples(blockEnd, last);
    return peak;
}

} // namespace audioeditor
