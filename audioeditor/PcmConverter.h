#pragma once

#include <cstdint>
#include <vector>

#include "audioeditor/MediaLibraries.h"
#include "audioeditor/PcmBuffer.h"

namespace audioeditor {

// A resampler from one kind of audio to another, initialised; a negative error code when it
// cannot be made (swr stays empty then). Channels are remixed with FFmpeg's default matrix,
// the standard up- and downmix of the ffmpeg tool: mono goes to the front centre (to front
// left and right at -3 dB when there is no centre), stereo to front left and right, so that a
// sound comes out of a later downmix to stereo as it would straight from its own file (mono at
// -3 dB on each side, stereo on its own sides). A surround input's matrix is taken as it
// stands: the downmix keeps the front channels at full level and adds the centre and the
// surrounds at -3 dB, not scaled down to keep the sum of the coefficients at 1 (which the
// resampler does for 16-bit output), so that a voice in the centre keeps its level, as in the
// tool's floating-point downmix; very loud mixes clip. Stereo to mono stays scaled (each side
// at half), so that a sound on both sides keeps its level and never clips.
int OpenResampler(engine::TSwrContextPtr& swr, const AVChannelLayout& outLayout,
                  AVSampleFormat outFormat, int outRate, const AVChannelLayout& inLayout,
                  AVSampleFormat inFormat, int inRate);

// Converts audio of any sample format, rate and layout to the 16-bit interleaved frames of a
// buffer's format (channels remixed as OpenResampler does) and appends them to it. The buffer
// is the caller's and must outlive the converter.
class TPcmAppender {
public:
    explicit TPcmAppender(TPcmBuffer& target);

    // Appends `frames` frames of the given layout, format and rate; `data` holds one plane per
    // channel for planar formats, else one. The input may change its kind between calls.
    void Append(const AVChannelLayout& layout, AVSampleFormat format, int rate,
                const uint8_t* const* data, int frames);
    // Appends what the resampler still holds back; call once at the end.
    void Flush();

private:
    void Reset(const AVChannelLayout& layout, AVSampleFormat format, int rate);
    void Convert(const uint8_t* const* data, int frames);

    TPcmBuffer& fTarget;
    engine::TSwrContextPtr fSwr;
    bool fPassThrough = false;
    int fInChannels = 0;
    AVSampleFormat fInFormat = AV_SAMPLE_FMT_NONE;
    int fInRate = 0;
};

// The samples of `source` in `target` format; the source itself comes back when the formats
// already match. progress may throw TOperationStopped, which passes on.
TPcmBuffer ConvertPcm(TPcmBuffer source, TPcmFormat target, const TProgress& progress);

} // namespace audioeditor
