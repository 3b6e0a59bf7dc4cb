/*
 * Feeds audio through a resampler into the sample vector of a caller's buffer. Append watches the
 * kind of its input; when that changes, Reset drains the old resampler and opens one for the new
 * kind, or chooses plain copying when the input already has the target's form, and Convert does
 * the appending. A resampler can hold samples back, so the output is complete only after Flush.
 * ConvertPcm runs a whole buffer through one appender in chunks, with progress reported after
 * each.
 */
#include "audioeditor/PcmConverter.h"

#include <algorithm>

#include "platform/rtl/Exception.h"
#include "platform/rtl/Format.h"

namespace audioeditor {

using engine::FFSwResample;

int OpenResampler(engine::TSwrContextPtr& swr, const AVChannelLayout& outLayout,
                  AVSampleFormat outFormat, int outRate, const AVChannelLayout& inLayout,
                  AVSampleFormat inFormat, int inRate) {
    // Copies for the library's non-const parameters; it only reads them.
    AVChannelLayout out = outLayout;
    AVChannelLayout in = inLayout;
    SwrContext* context = nullptr;
    int result = FFSwResample.swr_alloc_set_opts2(&context, &out, outFormat, outRate, &in, inFormat,
                                                  inRate, 0, nullptr);
    // Owned from here on, so the reset on failure below also frees the context.
    swr.reset(context);
    // The largest sum of coefficients the matrix may keep without being scaled down: any, for
    // a surround input.
    if (result >= 0 && inLayout.nb_channels > 2)
        result = engine::FFAVUtil.av_opt_set(context, "rematrix_maxval", "1000", 0);
    // Options take effect in swr_init, so the matrix limit has to be set before it.
    if (result >= 0)
        result = FFSwResample.swr_init(context);
    if (result < 0)
        swr.reset();
    return result;
}

TPcmAppender::TPcmAppender(TPcmBuffer& target) : fTarget(target) {}

void TPcmAppender::Append(const AVChannelLayout& layout, AVSampleFormat format, int rate,
                          const uint8_t* const* data, int frames) {
    // An empty append leaves before the kind check, so it neither switches the resampler nor
    // throws for a bad layout.
    if (frames <= 0)
        return;
    if (layout.nb_channels != fInChannels || format != fInFormat || rate != fInRate)
        Reset(layout, format, rate);
    Convert(data, frames);
}

void TPcmAppender::Flush() {
    // There is no resampler before the first Append or in pass-through, where nothing is held
    // back.
    if (fSwr)
        Convert(nullptr, 0);
}

void TPcmAppender::Reset(const AVChannelLayout& layout, AVSampleFormat format, int rate) {
    if (layout.nb_channels <= 0 || rate <= 0)
        throw platform::Exception("The audio has no valid channel layout or sample rate.");
    // Drained before the fields change, so that the tail of the old input lands ahead of the new
    // input's samples.
    Flush();
    // Must stay empty in pass-through: Flush would otherwise hand null data to the copying branch
    // of Convert.
    fSwr.reset();
    fInChannels = layout.nb_channels;
    fInFormat = format;
    fInRate = rate;
    const int outChannels = fTarget.Format.Channels;
    // Planar mono has a single plane and so is laid out just like interleaved mono.
    const bool interleaved16 =
        format == AV_SAMPLE_FMT_S16 || (format == AV_SAMPLE_FMT_S16P && fInChannels == 1);
    fPassThrough = interleaved16 && rate == fTarget.Format.SampleRate && fInChannels == outChannels;
    if (fPassThrough)
        return;
    // A layout without a known order is taken as the default one of its channel count.
    AVChannelLayout in =
        layout.order == AV_CHANNEL_ORDER_NATIVE ? layout : DefaultLayout(fInChannels);
    AVChannelLayout out = DefaultLayout(outChannels);
    const int result =
        OpenResampler(fSwr, out, AV_SAMPLE_FMT_S16, fTarget.Format.SampleRate, in, format, rate);
    if (result < 0) {
        // A count of 0 matches no valid input, so the next Append runs Reset again instead of
        // converting without a resampler.
        fInChannels = 0;
        throw platform::Exception(
            platform::Format("Cannot convert the audio: %s", engine::FFErrorText("", result)));
    }
}

void TPcmAppender::Convert(const uint8_t* const* data, int frames) {
    const int channels = fTarget.Format.Channels;
    TSamples& converted = fTarget.Samples;
    const size_t oldSize = converted.size();
    if (fPassThrough) {
        const auto* samples = reinterpret_cast<const int16_t*>(data[0]);
        converted.insert(converted.end(), samples, samples + frames * channels);
        return;
    }
    // An upper bound that includes input held from earlier calls. The vector grows by it first and
    // is cut to the real output at the end: a capacity of 1000 stereo frames with 941 produced
    // adds 2000 samples and keeps 1882.
    const int capacity = FFSwResample.swr_get_out_samples(fSwr.get(), frames);
    if (capacity <= 0)
        return;
    converted.resize(oldSize + static_cast<size_t>(capacity) * channels);
    auto* out = reinterpret_cast<uint8_t*>(converted.data() + oldSize);
    const int produced = FFSwResample.swr_convert(fSwr.get(), &out, capacity,
                                                  const_cast<const uint8_t**>(data), frames);
    if (produced < 0) {
        // Back to the earlier length, so that a failure leaves no unconverted samples at the end
        // of the buffer.
        converted.resize(oldSize);
        throw platform::Exception(
            platform::Format("Cannot convert the audio: %s", engine::FFErrorText("", produced)));
    }
    converted.resize(oldSize + static_cast<size_t>(produced) * channels);
}

TPcmBuffer ConvertPcm(TPcmBuffer source, TPcmFormat target, const TProgress& progress) {
    if (source.Format == target)
        return source;
    TPcmBuffer result{target, {}};
    const int64_t frames = source.Frames();
    if (frames == 0)
        return result;
    // Append does not load the libraries itself, and DefaultLayout below already calls into them.
    EnsureMediaLibraries();
    // About the whole result at once, with 64 spare frames: 44100 frames going from 44100 Hz to
    // 48000 Hz stereo reserve (48000 + 64) * 2 = 96128 samples.
    result.Samples.reserve(static_cast<size_t>(
        (frames * target.SampleRate / source.Format.SampleRate + 64) * target.Channels));
    TPcmAppender appender(result);
    const AVChannelLayout layout = DefaultLayout(source.Format.Channels);
    // 600000 frames go in chunks of 262144, 262144 and 75712. Progress may throw between them;
    // source and result are local here, so there is nothing to restore.
    for (int64_t offset = 0; offset < frames; offset += kProgressChunkFrames) {
        const int64_t count = std::min(kProgressChunkFrames, frames - offset);
        const auto* plane =
            reinterpret_cast<const uint8_t*>(source.FrameSpan(offset, count).data());
        appender.Append(layout, AV_SAMPLE_FMT_S16, source.Format.SampleRate, &plane,
                        static_cast<int>(count));
        if (progress)
            progress(offset + count, frames);
    }
    appender.Flush();
    return result;
}

} // namespace audioeditor
