#pragma once

// Audio made by the tests: tones and WAV files written byte by byte, so that reading is
// checked against files the editor's own writer had no part in.
#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "audioeditor/PcmBuffer.h"

namespace test {

// A sine of `hz` at `amplitude` on every channel (channel c shifted by c quarter periods).
inline audioeditor::TPcmBuffer Tone(int rate, int channels, double seconds, double hz,
                                    double amplitude = 12000) {
    audioeditor::TPcmBuffer audio{{rate, channels}, {}};
    const int64_t frames = static_cast<int64_t>(seconds * rate);
    for (int64_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            audio.Samples.push_back(static_cast<int16_t>(
                std::lround(amplitude * std::sin(2 * M_PI * hz * i / rate + c * M_PI / 2))));
    return audio;
}

// Frames whose samples count up: sample = (frame * channels + channel) * step, wrapped to 16 bits.
inline audioeditor::TPcmBuffer Counting(int rate, int channels, int64_t frames, int step = 7) {
    audioeditor::TPcmBuffer audio{{rate, channels}, {}};
    for (int64_t i = 0; i < frames * channels; ++i)
        audio.Samples.push_back(static_cast<int16_t>(i * step));
    return audio;
}

// Writes a WAV file: 16-bit PCM (format tag 1), or WAVE_FORMAT_EXTENSIBLE with a channel mask
// when `mask` is not 0.
inline void WriteWav(const std::string& path, const audioeditor::TPcmBuffer& audio,
                     uint32_t mask = 0) {
    std::ofstream out(path, std::ios::binary);
    auto u16 = [&](uint32_t v) { out.put(char(v & 0xFF)).put(char(v >> 8 & 0xFF)); };
    auto u32 = [&](uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
    const uint32_t channels = audio.Format.Channels, rate = audio.Format.SampleRate;
    const uint32_t data = static_cast<uint32_t>(audio.Samples.size() * 2);
    const uint32_t fmtSize = mask ? 40 : 16;
    out.write("RIFF", 4);
    u32(4 + 8 + fmtSize + 8 + data);
    out.write("WAVEfmt ", 8);
    u32(fmtSize);
    u16(mask ? 0xFFFE : 1);
    u16(channels);
    u32(rate);
    u32(rate * channels * 2);
    u16(channels * 2);
    u16(16);
    if (mask) {
        u16(22);
        u16(16);
        u32(mask);
        // KSDATAFORMAT_SUBTYPE_PCM
        const unsigned char pcm[16] = {1,    0, 0, 0,    0, 0,    0x10, 0,
                                       0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
        out.write(reinterpret_cast<const char*>(pcm), 16);
    }
    out.write("data", 4);
    u32(data);
    for (const int16_t s : audio.Samples)
        u16(static_cast<uint16_t>(s));
}

// The power of one channel at `hz` (Goertzel) relative to its whole power: near 1 for a pure
// tone of that frequency.
inline double ToneShare(const audioeditor::TPcmBuffer& audio, int channel, double hz) {
    const int channels = audio.Format.Channels;
    const int64_t frames = audio.Frames();
    const double w = 2 * M_PI * hz / audio.Format.SampleRate;
    double s1 = 0, s2 = 0, energy = 0;
    for (int64_t i = 0; i < frames; ++i) {
        const double x = audio.Samples[i * channels + channel];
        const double s = x + 2 * std::cos(w) * s1 - s2;
        s2 = s1;
        s1 = s;
        energy += x * x;
    }
    const double power = s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2;
    return energy > 0 ? 2 * power / (frames * energy) : 0;
}

// The root mean square of one channel.
inline double Rms(const audioeditor::TPcmBuffer& audio, int channel) {
    const int channels = audio.Format.Channels;
    double sum = 0;
    for (int64_t i = 0; i < audio.Frames(); ++i)
        sum +=
            double(audio.Samples[i * channels + channel]) * audio.Samples[i * channels + channel];
    return audio.Frames() ? std::sqrt(sum / audio.Frames()) : 0;
}

} // namespace test
