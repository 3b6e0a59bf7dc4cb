/*
 * Turns an audio file into one 16-bit PCM buffer. The type found from the file name picks one of
 * two paths: a container or headerless stream goes through a demuxer, while VOX bytes are cut into
 * packets by hand. Both paths pass packets to Decode, which hands the resulting frames to a
 * TPcmAppender bound to the buffer being returned. Each path must end in the same order: a null
 * packet to drain the decoder, then Flush on the appender. EnsureMediaLibraries has to run before
 * either path, since both call the media libraries from their first steps.
 */
#include "audioeditor/AudioFileReader.h"

#include <algorithm>
#include <fstream>
#include <new>

#include "audioeditor/AudioFileTypes.h"
#include "audioeditor/MediaLibraries.h"
#include "audioeditor/PcmConverter.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StrUtils.h"

namespace audioeditor {

using engine::FFAVCodec;
using engine::FFAVFormat;
using engine::FFAVUtil;

namespace {

// Given to the headerless demuxers and to the VOX decoder. It must agree with the 8000 in the type
// table, which is the rate these types are written at.
constexpr int kHeaderlessRate = 8000;
// At two samples per byte this is 8192 samples, or about one second at 8000 Hz, so VOX progress
// moves roughly once per second of audio.
constexpr int kVoxPacketBytes = 4096;
// An unreadable duration is not allowed to reserve more than this up front.
constexpr double kMaxReservedSeconds = 4 * 3600;

// The verb in `what` completes the message, as in: Cannot open "a.mp3": reason. The code must be a
// media library error code, because the reason is looked up from it.
[[noreturn]] void Fail(const std::string& fileName, const char* what, int code) {
    throw platform::Exception(
        platform::Format("Cannot %s \"%s\": %s", what, fileName, engine::FFErrorText("", code)));
}

// Sends one packet (nullptr: the end) to the decoder and appends every frame it gives.
// Damaged packets are skipped, as players do; other errors raise.
void Decode(const std::string& fileName, AVCodecContext* decoder, const AVPacket* packet,
            AVFrame* frame, TPcmAppender& appender) {
    // A packet may give no frame, one or several, so each send is followed by receiving until the
    // decoder asks for more. Leaving frames inside would make a later send fail with EAGAIN, which
    // is raised as an error here.
    int result = FFAVCodec.avcodec_send_packet(decoder, packet);
    if (result == AVERROR_INVALIDDATA)
        return;
    if (result < 0 && result != AVERROR_EOF)
        Fail(fileName, "decode", result);
    while ((result = FFAVCodec.avcodec_receive_frame(decoder, frame)) >= 0) {
        appender.Append(frame->ch_layout, static_cast<AVSampleFormat>(frame->format),
                        frame->sample_rate, frame->extended_data, frame->nb_samples);
        FFAVUtil.av_frame_unref(frame);
    }
    // EAGAIN means the decoder wants the next packet and EOF that it is fully drained. Both are
    // the normal ways out of the loop.
    if (result != AVERROR(EAGAIN) && result != AVERROR_EOF && result != AVERROR_INVALIDDATA)
        Fail(fileName, "decode", result);
}

engine::TAVCodecContextPtr OpenDecoder(const std::string& fileName, const AVCodec* codec,
                                       const AVCodecParameters* parameters) {
    if (!codec)
        throw platform::Exception(
            platform::Format("Cannot decode \"%s\": no decoder for its audio.", fileName));
    engine::TAVCodecContextPtr decoder(FFAVCodec.avcodec_alloc_context3(codec));
    if (!decoder)
        throw std::bad_alloc();
    // The stream's parameters have to be in the context before avcodec_open2, because the decoder
    // sets itself up from them.
    int result =
        parameters ? FFAVCodec.avcodec_parameters_to_context(decoder.get(), parameters) : 0;
    if (result >= 0)
        result = FFAVCodec.avcodec_open2(decoder.get(), codec, nullptr);
    if (result < 0)
        Fail(fileName, "decode", result);
    return decoder;
}

// The output format: the target when given, else the decoder's own.
TPcmFormat OutputFormat(const std::string& fileName, const AVCodecContext* decoder,
                        TPcmFormat target) {
    // With a valid target the decoder's own format is not checked, as each frame brings its own
    // rate and layout to the appender.
    if (target.Valid())
        return target;
    const TPcmFormat own{decoder->sample_rate, decoder->ch_layout.nb_channels};
    if (!own.Valid())
        throw platform::Exception(
            platform::Format("Cannot read \"%s\": its audio format is unknown.", fileName));
    return own;
}

void Reserve(TPcmBuffer& audio, double seconds) {
    // Written as a negation so that a NaN duration is turned away along with zero and negative
    // ones.
    if (!(seconds > 0))
        return;
    const double frames = std::min(seconds, kMaxReservedSeconds) * audio.Format.SampleRate;
    try {
        // The extra 1% and 4096 frames cover a duration that is slightly short. For example, 60 s
        // at 44100 Hz stereo reserves about 2.68 million frames, or 5.35 million samples. This
        // changes capacity alone, so a wrong estimate costs memory or regrowth but never alters
        // the audio.
        audio.Samples.reserve(static_cast<size_t>(frames * 1.01 + 4096) * audio.Format.Channels);
    } catch (const std::bad_alloc&) {
        // The buffer then grows as it goes.
    }
}

TPcmBuffer ReadContainer(const std::string& fileName, const TAudioFileType& type, TPcmFormat target,
                         const TProgress& progress) {
    const AVInputFormat* demuxer = nullptr;
    engine::TAVDict options;
    // Headerless data says nothing about itself, so the demuxer must be told the rate, the
    // channels and, for G.726, the bits per code.
    if (type.Demuxer) {
        demuxer = FFAVFormat.av_find_input_format(type.Demuxer);
        FFAVUtil.av_dict_set_int(options.Addr(), "sample_rate", kHeaderlessRate, 0);
        FFAVUtil.av_dict_set(options.Addr(), "ch_layout", "mono", 0);
        if (type.CodeSize > 0)
            FFAVUtil.av_dict_set_int(options.Addr(), "code_size", type.CodeSize, 0);
    }

    // Starts as null so that the library allocates the context. It gets an owner after the open
    // succeeds, because avformat_open_input frees the context itself on failure.
    AVFormatContext* opened = nullptr;
    int result =
        FFAVFormat.avformat_open_input(&opened, FileUrl(fileName).c_str(), demuxer, options.Addr());
    if (result < 0)
        Fail(fileName, "open", result);
    const engine::TInputFormatPtr input(opened);
    result = FFAVFormat.avformat_find_stream_info(input.get(), nullptr);
    if (result < 0)
        Fail(fileName, "read", result);
    const AVCodec* codec = nullptr;
    const int stream =
        FFAVFormat.av_find_best_stream(input.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (stream < 0)
        throw platform::Exception(platform::Format("\"%s\" holds no audio.", fileName));
    const engine::TAVCodecContextPtr decoder =
        OpenDecoder(fileName, codec, input->streams[stream]->codecpar);

    TPcmBuffer audio{OutputFormat(fileName, decoder.get(), target), {}};
    // The duration counts in units of AV_TIME_BASE, so 180000000 is 180 s. An unknown duration is
    // a negative marker and becomes 0, which reserves nothing.
    Reserve(audio, input->duration > 0 ? static_cast<double>(input->duration) / AV_TIME_BASE : 0);
    TPcmAppender appender(audio);
    const engine::TPacketPtr packet(FFAVCodec.av_packet_alloc());
    const engine::TAVFramePtr frame(FFAVUtil.av_frame_alloc());
    if (!packet || !frame)
        throw std::bad_alloc();
    const int64_t size = input->pb ? FFAVFormat.avio_size(input->pb) : -1;
    while ((result = FFAVFormat.av_read_frame(input.get(), packet.get())) >= 0) {
        // Read before the packet is unreferenced, since that resets its fields. A packet of
        // unknown position has -1 here, and the reading position stands in for it.
        const int64_t position = packet->pos >= 0 ? packet->pos : input->pb->pos;
        // Packets of other streams, such as cover art, are not decoded but still move the
        // progress.
        if (packet->stream_index == stream)
            Decode(fileName, decoder.get(), packet.get(), frame.get(), appender);
        FFAVCodec.av_packet_unref(packet.get());
        if (progress && size > 0)
            progress(std::min(position, size), size);
    }
    // A read error after some audio ends the file there, as players do.
    if (result != AVERROR_EOF && audio.Samples.empty())
        Fail(fileName, "read", result);
    // Decoders may hold back frames, and the null packet brings them out. Flush follows because
    // these last frames still pass through Append.
    Decode(fileName, decoder.get(), nullptr, frame.get(), appender);
    appender.Flush();
    return audio;
}

// VOX files have no container: the bytes are fed to the decoder as they are.
TPcmBuffer ReadVox(const std::string& fileName, TPcmFormat target, const TProgress& progress) {
    std::ifstream file(fileName, std::ios::binary | std::ios::ate);
    if (!file)
        throw platform::Exception(platform::Format("Cannot open \"%s\".", fileName));
    // The file was opened at its end, so the position is its size. The reading loop then needs the
    // position moved back to the start.
    const int64_t size = file.tellg();
    file.seekg(0);
    // With no container there are no stream parameters to copy, so rate and layout are set by hand
    // before the decoder is opened.
    const engine::TAVCodecContextPtr decoder = [&] {
        const AVCodec* codec = FFAVCodec.avcodec_find_decoder(AV_CODEC_ID_ADPCM_IMA_OKI);
        if (!codec)
            throw platform::Exception(
                platform::Format("Cannot decode \"%s\": no Dialogic ADPCM decoder.", fileName));
        engine::TAVCodecContextPtr context(FFAVCodec.avcodec_alloc_context3(codec));
        if (!context)
            throw std::bad_alloc();
        context->sample_rate = kHeaderlessRate;
        context->ch_layout = DefaultLayout(1);
        const int result = FFAVCodec.avcodec_open2(context.get(), codec, nullptr);
        if (result < 0)
            Fail(fileName, "decode", result);
        return context;
    }();
    TPcmBuffer audio{OutputFormat(fileName, decoder.get(), target), {}};
    // Each byte holds two 4-bit samples: 80000 bytes are 160000 samples, or 20 s.
    Reserve(audio, size * 2.0 / kHeaderlessRate);
    TPcmAppender appender(audio);
    const engine::TPacketPtr packet(FFAVCodec.av_packet_alloc());
    const engine::TAVFramePtr frame(FFAVUtil.av_frame_alloc());
    if (!packet || !frame)
        throw std::bad_alloc();
    for (int64_t done = 0; done < size;) {
        // The last packet takes what is left: 10000 bytes are fed as 4096, 4096 and 1808. Packets
        // must go in file order, because ADPCM decoding carries its state from one to the next. An
        // empty file skips the loop and reports no progress.
        const int bytes = static_cast<int>(std::min<int64_t>(kVoxPacketBytes, size - done));
        if (FFAVCodec.av_new_packet(packet.get(), bytes) < 0)
            throw std::bad_alloc();
        if (!file.read(reinterpret_cast<char*>(packet->data), bytes))
            throw platform::Exception(platform::Format("Cannot read \"%s\".", fileName));
        Decode(fileName, decoder.get(), packet.get(), frame.get(), appender);
        FFAVCodec.av_packet_unref(packet.get());
        done += bytes;
        if (progress)
            progress(done, size);
    }
    Decode(fileName, decoder.get(), nullptr, frame.get(), appender);
    appender.Flush();
    return audio;
}

} // namespace

TPcmBuffer ReadAudioFile(const std::string& fileName, TPcmFormat target,
                         const TProgress& progress) {
    const TAudioFileType* type = FindAudioFileType(fileName);
    if (!type)
        throw platform::Exception(
            platform::Format("Cannot open \"%s\": the editor does not read \"%s\" files.", fileName,
                             platform::ExtractFileExt(fileName)));
    EnsureMediaLibraries();
    return type->DialogicAdpcm ? ReadVox(fileName, target, progress)
                               : ReadContainer(fileName, *type, target, progress);
}

} // namespace audioeditor
