#pragma once

// Audio made by the tests: tones and WAV files written byte by byte, so that reading is
// checked against files the editor's own writer had no part in.
#include <algorithm>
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

// The root mean square of one channel.
inline double Rms(const audioeditor::TPcmBuffer& audio, int channel) {
    const int channels = audio.Format.Channels;
    double sum = 0;
    for (int64_t i = 0; i < audio.Frames(); ++i)
        sum +=
            double(audio.Samples[i * channels + channel]) * audio.Samples[i * channels + channel];
    return audio.Frames() ? std::sqrt(sum / audio.Frames()) : 0;
}

// The power of a tone of `hz` in one channel over frames [first, last) by Goertzel's
// single-frequency transform: (amplitude * frame count / 2)^2 for a pure tone.
inline double TonePower(const audioeditor::TPcmBuffer& audio, int channel, double hz, int64_t first,
                        int64_t last) {
    const int channels = audio.Format.Channels;
    const double coeff = 2 * std::cos(2 * M_PI * hz / audio.Format.SampleRate);
    double s1 = 0, s2 = 0;
    for (int64_t i = first; i < last; ++i) {
        const double s = audio.Samples[i * channels + channel] + coeff * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    return std::max(s1 * s1 + s2 * s2 - coeff * s1 * s2, 0.0);
}

// The power of one channel at `hz` relative to its whole power: near 1 for a pure tone of
// that frequency.
inline double ToneShare(const audioeditor::TPcmBuffer& audio, int channel, double hz) {
    const double frames = double(audio.Frames());
    const double rms = Rms(audio, channel);
    return rms > 0 ? 2 * TonePower(audio, channel, hz, 0, audio.Frames()) /
                         (frames * frames * rms * rms)
                   : 0;
}

// The amplitude (full scale 1) of a tone of `hz` in one channel over the middle half of the
// audio, clear of starts, ends and codec delays.
inline double ToneLevel(const audioeditor::TPcmBuffer& audio, int channel, double hz) {
    const int64_t first = audio.Frames() / 4, last = audio.Frames() * 3 / 4;
    return last > first
               ? 2 * std::sqrt(TonePower(audio, channel, hz, first, last)) / (last - first) / 32768
               : 0;
}

} // namespace test
