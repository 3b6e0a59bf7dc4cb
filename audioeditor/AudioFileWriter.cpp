/*
 * Saves a range of a PCM buffer as an audio file whose type follows from the file name. The
 * samples are converted to what the encoder accepts, collected in a FIFO, cut into encoder-sized
 * frames and muxed; VOX is instead converted whole and written through libsndfile. Either way the
 * output goes to a temporary file that replaces the target after everything has succeeded, so an
 * error or a stop leaves the old file in place. The functions therefore take two names: fileName
 * for messages and path for the actual writing.
 */
#include "audioeditor/AudioFileWriter.h"

#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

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
using engine::FFSwResample;

namespace {

// Source frames converted and encoded between two progress reports.
constexpr int kChunkFrames = 16384;
// Frames per packet for encoders that take any frame size (PCM).
constexpr int kPcmFrameSize = 4096;

// Takes the target's name, so that the user does not see the temporary one in a message.
[[noreturn]] void Fail(const std::string& fileName, int code) {
    throw platform::Exception(
        platform::Format("Cannot write \"%s\": %s", fileName, engine::FFErrorText("", code)));
}

// A temporary file beside the target that takes the target's place on Commit() and is
// removed otherwise, so that the target is only ever replaced by a complete file.
class TReplacingFile {
public:
    explicit TReplacingFile(const std::string& target) : fTarget(target) {
        static std::atomic<unsigned> counter{0};
        const std::filesystem::path path(target);
        // The temporary file lies in the target's own folder because rename cannot move a file
        // between file systems.
        const std::string folder = path.has_parent_path() ? path.parent_path().string() : ".";
        for (;;) {
            // Process id and counter keep names apart between processes and between saves within
            // one. For example, the first save of /a/song.mp3 by process 1234 uses
            // /a/.song.mp3.1234-1.part.
            fPath = platform::Format("%s/.%s.%d-%u.part", folder, path.filename().string(),
                                     static_cast<int>(::getpid()), ++counter);
            // O_EXCL makes the open fail if the name exists, for example as a leftover of an
            // earlier run. The loop then tries the next counter value, and any other error ends it
            // with an exception.
            const int fd = ::open(fPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0) {
                ::close(fd);
                break;
            }
            if (errno != EEXIST)
                throw platform::Exception(
                    platform::Format("Cannot write \"%s\": %s", target, std::strerror(errno)));
        }
        // The new file keeps the permissions of the one it replaces.
        struct stat existing;
        // The mask drops the file type bits, so a mode of 0100640 becomes 0640. When there is no
        // file to replace, stat fails and the new file keeps its default permissions.
        if (::stat(target.c_str(), &existing) == 0)
            ::chmod(fPath.c_str(), existing.st_mode & 07777);
    }
    ~TReplacingFile() {
        if (!fCommitted)
            ::unlink(fPath.c_str());
    }
    // A copy would have a second owner that renames or deletes the same temporary file.
    TReplacingFile(const TReplacingFile&) = delete;
    TReplacingFile& operator=(const TReplacingFile&) = delete;

    const std::string& Path() const { return fPath; }
    void Commit() {
        // The flag is set after the rename has worked, so a failed rename still leaves the
        // temporary file to the destructor. The writing must be finished and the file closed
        // before this call.
        if (::rename(fPath.c_str(), fTarget.c_str()) != 0)
            throw platform::Exception(
                platform::Format("Cannot write \"%s\": %s", fTarget, std::strerror(errno)));
        fCommitted = true;
    }

private:
    std::string fTarget;
    std::string fPath;
    bool fCommitted = false;
};

// Used for types with a muxer but no named encoder, which in the table is ".wav". Any depth other
// than 8, 24 or 32, including 0, gives 16 bits.
const char* PcmEncoder(int bits) {
    switch (bits) {
    case 8:
        return "pcm_u8";
    case 24:
        return "pcm_s24le";
    case 32:
        return "pcm_s32le";
    default:
        return "pcm_s16le";
    }
}

// The supported rate nearest to the wanted one (any rate when the encoder lists none).
int NearestRate(const AVCodec* codec, int wanted) {
    if (!codec->supported_samplerates)
        return wanted;
    // The list ends with a 0. Of two equally near rates the first listed is kept, because the
    // comparison is strict. For example, with 44100, 48000 and 32000 listed, a wanted 45000 gives
    // 44100.
    int best = codec->supported_samplerates[0];
    for (const int* rate = codec->supported_samplerates; *rate; ++rate)
        if (std::abs(*rate - wanted) < std::abs(best - wanted))
            best = *rate;
    return best;
}

// The supported layout with the wanted channel count, else the largest with fewer, else the
// first listed.
AVChannelLayout NearestLayout(const AVCodec* codec, int wanted) {
    if (!codec->ch_layouts)
        return DefaultLayout(wanted);
    // The list ends with a layout of no channels. If 6 channels are wanted and the encoder lists 1
    // and 2, the result is 2. If each listed layout has more channels than wanted, none becomes
    // best and the first one is used.
    const AVChannelLayout* best = nullptr;
    for (const AVChannelLayout* layout = codec->ch_layouts; layout->nb_channels; ++layout) {
        if (layout->nb_channels == wanted)
            return DefaultLayout(wanted);
        if (layout->nb_channels < wanted && (!best || layout->nb_channels > best->nb_channels))
            best = layout;
    }
    return DefaultLayout(best ? best->nb_channels : codec->ch_layouts[0].nb_channels);
}

// Encodes converted audio: frames of the encoder's size are taken from a FIFO and their
// packets written to the output.
class TEncoderOutput {
public:
    // The encoder must already be open, because its frame size is read here and is set by opening
    // it. The kChunkFrames given to the FIFO is a starting size, since it grows when more is
    // written.
    TEncoderOutput(const std::string& fileName, AVFormatContext* output, AVStream* stream,
                   AVCodecContext* encoder)
        : fFileName(fileName), fOutput(output), fStream(stream), fEncoder(encoder),
          fFifo(FFAVUtil.av_audio_fifo_alloc(encoder->sample_fmt, encoder->ch_layout.nb_channels,
                                             kChunkFrames)),
          fPacket(FFAVCodec.av_packet_alloc()) {
        if (!fFifo || !fPacket)
            throw std::bad_alloc();
        // A frame size of 0 or the variable-size flag means that frames of any length are
        // accepted, so kPcmFrameSize is used as a convenient one. Otherwise each frame but the
        // last must have exactly the encoder's size, and fPadLast tells whether the last must too.
        const bool anySize = encoder->frame_size <= 0 ||
                             (encoder->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE);
        fFrameSize = anySize ? kPcmFrameSize : encoder->frame_size;
        fPadLast = !anySize && !(encoder->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME);
    }

    // Takes converted samples (planes as the encoder's format has them) and encodes every
    // whole frame.
    void Write(uint8_t* const* planes, int frames) {
        if (frames > 0 && FFAVUtil.av_audio_fifo_write(
                              fFifo.get(), reinterpret_cast<void**>(const_cast<uint8_t**>(planes)),
                              frames) < frames)
            throw std::bad_alloc();
        // Converted chunks rarely match the encoder's frame size. With a frame size of 1152, 16384
        // samples make 14 frames and the remaining 256 wait in the FIFO for the next call.
        while (FFAVUtil.av_audio_fifo_size(fFifo.get()) >= fFrameSize)
            EncodeFrame(fFrameSize);
    }

    // Encodes the rest (padded with silence for encoders that need whole frames) and drains.
    void Finish() {
        // Write leaves less than one frame behind, so a single call empties the FIFO. The null
        // frame then makes the encoder give up the packets it still holds. No more audio can be
        // sent after that, and the trailer must wait until it is done.
        if (const int rest = FFAVUtil.av_audio_fifo_size(fFifo.get()); rest > 0)
            EncodeFrame(rest);
        Send(nullptr);
    }

private:
    void EncodeFrame(int frames) {
        // Each call gets a new frame, because the encoder may keep a reference to the one it was
        // sent.
        const engine::TAVFramePtr frame(FFAVUtil.av_frame_alloc());
        if (!frame)
            throw std::bad_alloc();
        frame->nb_samples = fPadLast ? fFrameSize : frames;
        frame->format = fEncoder->sample_fmt;
        frame->sample_rate = fEncoder->sample_rate;
        int result = FFAVUtil.av_channel_layout_copy(&frame->ch_layout, &fEncoder->ch_layout);
        if (result >= 0)
            result = FFAVUtil.av_frame_get_buffer(frame.get(), 0);
        if (result < 0)
            Fail(fFileName, result);
        // True just for a padded last frame. The buffer is cleared first and the FIFO then fills
        // its beginning: with 256 samples left of 1152, the other 896 stay silent. Planar formats
        // have one buffer per channel to clear, interleaved ones a single buffer.
        if (frames < frame->nb_samples) {
            const int planes = FFAVUtil.av_sample_fmt_is_planar(fEncoder->sample_fmt)
                                   ? frame->ch_layout.nb_channels
                                   : 1;
            for (int p = 0; p < planes; ++p)
                std::memset(frame->extended_data[p], 0, frame->linesize[0]);
        }
        FFAVUtil.av_audio_fifo_read(fFifo.get(), reinterpret_cast<void**>(frame->extended_data),
                                    frames);
        // The encoder's time base is one sample, so timestamps are running sample counts. Padding
        // is counted as well.
        frame->pts = fNextPts;
        fNextPts += frame->nb_samples;
        Send(frame.get());
    }

    void Send(const AVFrame* frame) {
        int result = FFAVCodec.avcodec_send_frame(fEncoder, frame);
        if (result < 0)
            Fail(fFileName, result);
        // Receives until the encoder wants more input (EAGAIN) or is drained (EOF), so that the
        // next send is not refused for packets still waiting.
        while ((result = FFAVCodec.avcodec_receive_packet(fEncoder, fPacket.get())) >= 0) {
            // The muxer may have chosen another time base for the stream when it wrote the header,
            // so timestamps are converted from the encoder's.
            FFAVCodec.av_packet_rescale_ts(fPacket.get(), fEncoder->time_base, fStream->time_base);
            fPacket->stream_index = fStream->index;
            // This takes over the packet's data and leaves the packet blank, so it can be reused
            // without an unref.
            result = FFAVFormat.av_interleaved_write_frame(fOutput, fPacket.get());
            if (result < 0)
                Fail(fFileName, result);
        }
        if (result != AVERROR(EAGAIN) && result != AVERROR_EOF)
            Fail(fFileName, result);
    }

    // The name, output, stream and encoder are borrowed and must outlive this object.
    // WriteContainer ensures that by declaring the sink after them.
    const std::string& fFileName;
    AVFormatContext* fOutput;
    AVStream* fStream;
    AVCodecContext* fEncoder;
    engine::TAudioFifoPtr fFifo;
    engine::TPacketPtr fPacket;
    int fFrameSize = 0;
    bool fPadLast = false;
    int64_t fNextPts = 0;
};

engine::TAVCodecContextPtr OpenEncoder(const std::string& fileName, const TAudioFileType& type,
                                       const AVFormatContext* output, TPcmFormat source,
                                       TOutputFormat format) {
    const char* name = type.Encoder ? type.Encoder : PcmEncoder(format.Bits);
    const AVCodec* codec = FFAVCodec.avcodec_find_encoder_by_name(name);
    if (!codec)
        throw platform::Exception(platform::Format(
            "Cannot write \"%s\": the encoder \"%s\" is not available.", fileName, name));
    engine::TAVCodecContextPtr encoder(FFAVCodec.avcodec_alloc_context3(codec));
    if (!encoder)
        throw std::bad_alloc();
    // A rate or channel count fixed by the type wins over the requested one, and 0 in the request
    // means that of the source. So ".raw" is asked for at 8000 Hz mono whatever the output format
    // says.
    const int rate = type.FixedRate      ? type.FixedRate
                     : format.SampleRate ? format.SampleRate
                                         : source.SampleRate;
    const int channels = type.FixedChannels ? type.FixedChannels
                         : format.Channels  ? format.Channels
                                            : source.Channels;
    encoder->sample_rate = NearestRate(codec, rate);
    encoder->ch_layout = NearestLayout(codec, channels);
    // The first listed sample format is taken as it is, because the resampler can convert to it
    // from 16 bits.
    encoder->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    encoder->time_base = AVRational{1, encoder->sample_rate};
    // G.726 gets its bits per code through the bit rate: 4 bits at 8000 Hz is 32000, 3 bits is
    // 24000. The other rates grow with the channels actually chosen, so 96000 per channel is
    // 192000 for stereo.
    if (type.CodeSize > 0)
        encoder->bit_rate = static_cast<int64_t>(type.CodeSize) * encoder->sample_rate;
    else if (type.BitRatePerChannel > 0)
        encoder->bit_rate =
            static_cast<int64_t>(type.BitRatePerChannel) * encoder->ch_layout.nb_channels;
    // Some containers keep the codec's headers in their own header instead of in the stream. The
    // encoder must know this before it is opened.
    if (output->oformat->flags & AVFMT_GLOBALHEADER)
        encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    const int result = FFAVCodec.avcodec_open2(encoder.get(), codec, nullptr);
    if (result < 0)
        throw platform::Exception(
            platform::Format("Cannot write \"%s\": the encoder \"%s\" refused the format: %s",
                             fileName, name, engine::FFErrorText("", result)));
    return encoder;
}

void WriteContainer(const std::string& fileName, const std::string& path,
                    const TAudioFileType& type, const TPcmBuffer& audio, int64_t first,
                    int64_t count, TOutputFormat format, const TProgress& progress) {
    EnsureMediaLibraries();
    AVFormatContext* allocated = nullptr;
    // The muxer is named explicitly, because the temporary file's ".part" ending would not lead
    // the library to a format.
    int result =
        FFAVFormat.avformat_alloc_output_context2(&allocated, nullptr, type.Muxer, nullptr);
    if (result < 0)
        Fail(fileName, result);
    const engine::TOutputFormatPtr output(allocated);
    // Keeps volatile data, such as the library's version, out of the file.
    output->flags |= AVFMT_FLAG_BITEXACT;
    const engine::TAVCodecContextPtr encoder =
        OpenEncoder(fileName, type, output.get(), audio.Format, format);
    AVStream* stream = FFAVFormat.avformat_new_stream(output.get(), nullptr);
    if (!stream)
        throw std::bad_alloc();
    stream->time_base = encoder->time_base;
    // Copied after the encoder is opened, so that the stream also receives the headers the encoder
    // produced while opening. The muxer needs them when it writes the file header below.
    result = FFAVCodec.avcodec_parameters_from_context(stream->codecpar, encoder.get());
    if (result >= 0)
        result = FFAVFormat.avio_open2(&output->pb, FileUrl(path).c_str(), AVIO_FLAG_WRITE, nullptr,
                                       nullptr);
    if (result >= 0)
        result = FFAVFormat.avformat_write_header(output.get(), nullptr);
    if (result < 0)
        Fail(fileName, result);

    // The resampler converts the rate, the sample format and the channels (the standard up- or
    // downmix to the encoder's layout).
    const AVChannelLayout inLayout = DefaultLayout(audio.Format.Channels);
    engine::TSwrContextPtr converter;
    // Uses the opened encoder's values rather than the requested ones, since the nearest supported
    // rate or layout may differ from the request.
    result = OpenResampler(converter, encoder->ch_layout, encoder->sample_fmt, encoder->sample_rate,
                           inLayout, AV_SAMPLE_FMT_S16, audio.Format.SampleRate);
    if (result < 0)
        Fail(fileName, result);
    SwrContext* swr = converter.get();

    TEncoderOutput sink(fileName, output.get(), stream, encoder.get());
    const engine::TAVFramePtr buffer(FFAVUtil.av_frame_alloc());
    if (!buffer)
        throw std::bad_alloc();
    // Converts `frames` source frames (nullptr: the resampler's tail) and encodes them.
    auto convert = [&](const int16_t* samples, int frames) {
        // An upper bound that includes samples the resampler still holds from earlier calls. The
        // number really produced can be lower, and that number is what goes to the sink.
        const int capacity = FFSwResample.swr_get_out_samples(swr, frames);
        if (capacity <= 0)
            return;
        // The buffer is kept between chunks and replaced when a larger one is needed.
        // Unreferencing clears its fields too, so format and layout are set again each time.
        if (buffer->nb_samples < capacity) {
            FFAVUtil.av_frame_unref(buffer.get());
            buffer->nb_samples = capacity;
            buffer->format = encoder->sample_fmt;
            FFAVUtil.av_channel_layout_copy(&buffer->ch_layout, &encoder->ch_layout);
            if (const int r = FFAVUtil.av_frame_get_buffer(buffer.get(), 0); r < 0)
                Fail(fileName, r);
        }
        const auto* in = reinterpret_cast<const uint8_t*>(samples);
        const int produced = FFSwResample.swr_convert(swr, buffer->extended_data, capacity,
                                                      samples ? &in : nullptr, frames);
        if (produced < 0)
            Fail(fileName, produced);
        sink.Write(buffer->extended_data, produced);
    };
    for (int64_t done = 0; done < count;) {
        // The last chunk is shorter: 40000 frames go as 16384, 16384 and 7232. An empty range
        // skips the loop, and the file gets its header and trailer without any progress report.
        const int frames = static_cast<int>(std::min<int64_t>(kChunkFrames, count - done));
        const int16_t* samples = audio.FrameSpan(first + done, frames).data();
        convert(samples, frames);
        done += frames;
        if (progress)
            progress(done, count);
    }
    // The order matters here: the resampler's tail has to reach the FIFO before Finish empties it,
    // and the last packets must be written before the trailer.
    convert(nullptr, 0);
    sink.Finish();
    result = FFAVFormat.av_write_trailer(output.get());
    // Closed explicitly because buffered data may be written out at this point, and an error doing
    // so must raise before the caller commits the file.
    if (result >= 0)
        result = FFAVFormat.avio_closep(&output->pb);
    if (result < 0)
        Fail(fileName, result);
}

// VOX (Dialogic ADPCM, 8000 Hz mono) through libsndfile, which the media libraries cannot
// encode.
void WriteVox(const std::string& fileName, const std::string& path, const TAudioFileType& type,
              const TPcmBuffer& audio, int64_t first, int64_t count, const TProgress& progress) {
    // The requested output format plays no part here, as VOX takes its rate and channels from the
    // type. The range is copied into a buffer of its own because ConvertPcm works on a whole
    // buffer.
    const auto range = audio.FrameSpan(first, count);
    const TPcmFormat voxFormat{type.FixedRate, type.FixedChannels};
    // Conversion takes the first half of the progress, writing the second.
    const TPcmBuffer samples =
        ConvertPcm(TPcmBuffer{audio.Format, TSamples(range.begin(), range.end())}, voxFormat,
                   [&](int64_t done, int64_t total) {
                       // Doubling the total keeps this stage within the first half: 50 of 100 is
                       // reported as 50 of 200, or 25%.
                       if (progress)
                           progress(done, total * 2);
                   });
    SF_INFO info{};
    // The raw format has no header, so nothing in the file records its rate or channels. A reader
    // has to assume the same fixed values.
    info.samplerate = voxFormat.SampleRate;
    info.channels = voxFormat.Channels;
    info.format = SF_FORMAT_RAW | SF_FORMAT_VOX_ADPCM;
    SNDFILE* opened = ::sf_open(path.c_str(), SFM_WRITE, &info);
    if (!opened)
        throw platform::Exception(
            platform::Format("Cannot write \"%s\": %s", fileName, ::sf_strerror(nullptr)));
    const std::unique_ptr<SNDFILE, int (*)(SNDFILE*)> file(opened, ::sf_close);
    const int64_t total = samples.Frames();
    for (int64_t done = 0; done < total;) {
        const int64_t frames = std::min<int64_t>(kChunkFrames, total - done);
        // sf_write_short counts single samples, not frames. The two numbers agree because VOX is
        // mono.
        if (::sf_write_short(file.get(), samples.FrameSpan(done, frames).data(), frames) != frames)
            throw platform::Exception(
                platform::Format("Cannot write \"%s\": %s", fileName, ::sf_strerror(file.get())));
        done += frames;
        // Counted in converted frames: with 80 in total, 40 written gives 120 of 160, or 75%.
        if (progress)
            progress(total + done, total * 2);
    }
}

} // namespace

void WriteAudioFile(const std::string& fileName, const TPcmBuffer& audio, int64_t first,
                    int64_t count, TOutputFormat format, const TProgress& progress) {
    // Type and range are checked before the temporary file is made, so a refused request leaves
    // the folder untouched.
    const TAudioFileType* type = FindAudioFileType(fileName);
    if (!type || !type->Writable)
        throw platform::Exception(
            platform::Format("Cannot write \"%s\": the editor does not write \"%s\" files.",
                             fileName, platform::ExtractFileExt(fileName)));
    if (first < 0 || count < 0 || first + count > audio.Frames())
        throw platform::Exception(
            platform::Format("Cannot write \"%s\": the range is outside the audio.", fileName));
    TReplacingFile file(fileName);
    if (type->DialogicAdpcm)
        WriteVox(fileName, file.Path(), *type, audio, first, count, progress);
    else
        WriteContainer(fileName, file.Path(), *type, audio, first, count, format, progress);
    // Reached when writing has returned normally, with the output already closed. An exception,
    // including one thrown by progress, skips it, and the destructor then removes the temporary
    // file.
    file.Commit();
}

} // namespace audioeditor
