#include "audioeditor/PcmBuffer.h"

#include <algorithm>

namespace audioeditor {

namespace {

// Clips to the 16-bit range and rounds halves away from zero; written so that the compiler
// turns the loops that use it into vector code.
inline int16_t ClipRound(float value) {
    value = std::clamp(value, -32768.0f, 32767.0f);
    return static_cast<int16_t>(static_cast<int32_t>(value + (value < 0 ? -0.5f : 0.5f)));
}

} // namespace

void MixSamples(std::span<int16_t> dst, std::span<const int16_t> src, float dstGain,
                float srcGain) {
    const size_t count = std::min(dst.size(), src.size());
    int16_t* d = dst.data();
    const int16_t* s = src.data();
    if (dstGain == 1.0f && srcGain == 1.0f) {
        for (size_t i = 0; i < count; ++i)
            d[i] = static_cast<int16_t>(std::clamp(d[i] + s[i], -32768, 32767));
        return;
    }
    for (size_t i = 0; i < count; ++i)
        d[i] = ClipRound(d[i] * dstGain + s[i] * srcGain);
}

void AmplifySamples(std::span<int16_t> samples, float gain) {
    if (gain == 1.0f)
        return;
    int16_t* d = samples.data();
    const size_t count = samples.size();
    for (size_t i = 0; i < count; ++i)
        d[i] = ClipRound(d[i] * gain);
}

} // namespace audioeditor
