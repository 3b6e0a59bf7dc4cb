#pragma once

#include <cstdint>
#include <vector>

#include "audioeditor/PcmBuffer.h"

namespace audioeditor {

// The lowest and highest sample of a stretch of one channel; Min > Max when it is empty.
struct TPeak {
    int16_t Min = INT16_MAX;
    int16_t Max = INT16_MIN;

    bool Empty() const { return Min > Max; }
    void Add(int16_t sample) {
        Min = sample < Min ? sample : Min;
        Max = sample > Max ? sample : Max;
    }
    void Add(TPeak other) {
        Min = other.Min < Min ? other.Min : Min;
        Max = other.Max > Max ? other.Max : Max;
    }
};

// Min/max summary of audio in two levels (blocks of kBlockFrames frames and groups of
// kGroupBlocks blocks), so that the peak of any stretch costs at most a few hundred steps
// whatever its length: the waveform of an hour is drawn without touching every sample.
// It describes the buffer it was last built from; the owner rebuilds it after each change.
class TWaveSummary {
public:
    static constexpr int64_t kBlockFrames = 256;
    static constexpr int64_t kGroupBlocks = 256;

    void Clear();
    // The samples changed from frame `first` to the end (an insertion or a removal shifted them).
    void RebuildFrom(const TPcmBuffer& audio, int64_t first);
    // The samples of frames [first, last) changed in place.
    void Refresh(const TPcmBuffer& audio, int64_t first, int64_t last);

    // The peak of one channel over frames [first, last) of the buffer the summary describes;
    // safe to ask with a buffer in the middle of a change (the answer is then approximate).
    TPeak Peak(const TPcmBuffer& audio, int channel, int64_t first, int64_t last) const;

private:
    void BuildBlocks(const TPcmBuffer& audio, int64_t firstBlock, int64_t lastBlock);
    void BuildGroups(int64_t firstGroup, int64_t lastGroup);

    int fChannels = 0;
    int64_t fFrames = 0;
    std::vector<TPeak> fBlocks; // block * channels + channel
    std::vector<TPeak> fGroups; // group * channels + channel
};

} // namespace audioeditor
