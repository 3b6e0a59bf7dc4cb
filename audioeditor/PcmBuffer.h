#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "platform/sys/LargeBlock.h"

namespace audioeditor {

// Rate and channel count of audio held as interleaved signed 16-bit samples.
struct TPcmFormat {
    int SampleRate = 0;
    int Channels = 0;

    bool Valid() const { return SampleRate > 0 && Channels > 0; }
    bool operator==(const TPcmFormat&) const = default;
};

// Storage of samples in large blocks (huge pages for buffers of minutes of audio, which are
// written and copied many times).
using TSamples = std::vector<int16_t, platform::TLargeBlockAllocator<int16_t>>;

// Audio in memory: interleaved signed 16-bit samples, Channels per frame.
struct TPcmBuffer {
    TPcmFormat Format;
    TSamples Samples;

    int64_t Frames() const {
        return Format.Channels > 0 ? static_cast<int64_t>(Samples.size()) / Format.Channels : 0;
    }
    std::span<int16_t> FrameSpan(int64_t first, int64_t count) {
        return {Samples.data() + first * Format.Channels,
                static_cast<size_t>(count * Format.Channels)};
    }
    std::span<const int16_t> FrameSpan(int64_t first, int64_t count) const {
        return {Samples.data() + first * Format.Channels,
                static_cast<size_t>(count * Format.Channels)};
    }
};

// Reports how much of a long operation is done. It may throw TOperationStopped to end the
// operation; the operation then restores what it had changed and lets the exception pass.
using TProgress = std::function<void(int64_t done, int64_t total)>;

// Thrown through an operation by its progress report when the user stopped it.
struct TOperationStopped {};

// Frames handled between two progress reports of an operation on samples in memory.
inline constexpr int64_t kProgressChunkFrames = 1 << 18;

// dst := clip(dst * dstGain + src * srcGain) over the common length, rounded to nearest. With
// both gains 1 this is the exact saturating sum of the two signals.
void MixSamples(std::span<int16_t> dst, std::span<const int16_t> src, float dstGain, float srcGain);

// samples := clip(samples * gain), rounded to nearest; a gain of 1 leaves them exact.
void AmplifySamples(std::span<int16_t> samples, float gain);

} // namespace audioeditor
