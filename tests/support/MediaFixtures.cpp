/*
 * Makes small media files for tests and supplies reference pictures to compare with. A recipe is
 * hashed into a folder name; if that folder is absent, the libraries generate pictures and sound
 * from the recipe's filter graph, decode them, encode them again and write them to a file, which
 * later calls reuse. The library calls go through function tables, so the libraries must be loaded
 * before a key is computed or a file is made. The remaining helpers run the ffmpeg tool as a
 * separate process, to decode a picture or to make a clip with regular key frames.
 */
#include "MediaFixtures.h"

#include "engine/FFEntries.h"
#include "engine/FFLoad.h"
#include "engine/FFSystemLibraries.h"

#include <QProcess>
#include <QStringList>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <unistd.h>
#include <vector>

namespace test {

// The labels [out0] and [out1] number the outputs of the filter graph, so the picture becomes
// stream 0 and the sound stream 1. At 25 pictures a second for 2 seconds the file holds 50
// pictures.
const TMediaRecipe kBFramesMp4{
    .FileName = "bframes.mp4",
    .Format = "mp4",
    .Source = "testsrc2=size=320x240:rate=25:duration=2,format=yuv420p[out0];"
              "sine=frequency=440:sample_rate=44100:duration=2,"
              "aformat=sample_fmts=fltp:channel_layouts=stereo[out1]",
    .VideoEncoder = "libx264",
    .VideoOptions = "preset=veryfast:bf=2:g=25:threads=1",
    .AudioEncoder = "aac",
    .AudioOptions = "b=64000",
    .Metadata = "title=Remix test clip;comment=made by the tests",
};

// Decoded sound goes to the encoder in the blocks it came in, neither split nor joined, so
// samples_per_frame has to match the encoder: an MP2 frame holds 1152 samples. The offset moves
// the timestamps on by 10 seconds.
const TMediaRecipe kTransportStream{
    .FileName = "transport.ts",
    .Format = "mpegts",
    .Source = "testsrc2=size=320x240:rate=25:duration=1,format=yuv420p[out0];"
              "sine=frequency=440:sample_rate=44100:duration=1:samples_per_frame=1152,"
              "aformat=sample_fmts=s16:channel_layouts=stereo[out1]",
    .VideoEncoder = "mpeg2video",
    .VideoOptions = "g=12:bf=2",
    .AudioEncoder = "mp2",
    .AudioOptions = "b=128000",
    .FormatOptions = "output_ts_offset=10",
};

const TMediaRecipe kElementaryStream{
    .FileName = "elementary.m2v",
    .Format = "mpeg2video",
    .Source = "testsrc=size=176x144:rate=25:duration=1,format=yuv420p[out0]",
    .VideoEncoder = "mpeg2video",
    .VideoOptions = "g=12:bf=2",
};

// max_delay counts microseconds, so 700000 is 0.7 seconds.
const TMediaRecipe kBFramesTransportStream{
    .FileName = "bframes.ts",
    .Format = "mpegts",
    .Source = "testsrc=size=160x120:rate=25:duration=3,format=yuv420p[out0]",
    .VideoEncoder = "libx264",
    .VideoOptions = "bf=3:g=50:threads=1",
    .FormatOptions = "max_delay=700000", // the tool's -muxdelay
};

const TMediaRecipe kRawMpeg4{
    .FileName = "raw_bframes.m4v",
    .Format = "m4v",
    .Source = "testsrc=size=160x120:rate=25:duration=3,format=yuv420p[out0]",
    .VideoEncoder = "mpeg4",
    .VideoOptions = "bf=2",
};

const TMediaRecipe kWave{
    .FileName = "tone.wav",
    .Format = "wav",
    .Source = "sine=frequency=440:sample_rate=44100:duration=1,"
              "aformat=sample_fmts=s16:channel_layouts=stereo[out0]",
    .AudioEncoder = "pcm_s16le",
};

// The muxer puts a number into the name for each picture: 5 pictures give frame001.png to
// frame005.png. The path handed to a test keeps the %03d pattern.
const TMediaRecipe kPngSequence{
    .FileName = "frame%03d.png",
    .Format = "image2",
    .Source = "testsrc=size=64x48:rate=5:duration=1,format=rgb24[out0]",
    .VideoEncoder = "png",
};

// The title holds a line break, which survives because metadata pairs are split at ';' and not at
// line ends.
const TMediaRecipe kMatroskaExtras{
    .FileName = "extras.mkv",
    .Format = "matroska",
    .Source = "testsrc=size=160x120:rate=10:duration=1,format=yuv420p[out0]",
    .VideoEncoder = "ffv1",
    .Metadata = "title=Line one\nline two",
    .Subtitle = true,
    .Chapters = true,
    .Attachment = true,
};

// 1536 samples are one AC-3 frame, so each block of the source fills one frame of the encoder.
const TMediaRecipe kSurround{
    .FileName = "surround.mka",
    .Format = "matroska",
    .Source = "sine=frequency=440:sample_rate=48000:duration=1:samples_per_frame=1536,"
              "aformat=sample_fmts=fltp:channel_layouts=5.1[out0]",
    .AudioEncoder = "ac3",
    .AudioOptions = "b=384000",
};

// With yuv420p an odd size makes the chroma planes round up: 321x241 luma goes with 161x121
// chroma.
const TMediaRecipe kOddSizeBars{
    .FileName = "odd.avi",
    .Format = "avi",
    .Source = "smptebars=size=321x241:rate=10:duration=1,format=yuv420p[out0]",
    .VideoEncoder = "ffv1",
};

namespace {

using namespace engine;

// Library calls report failure as a negative code. Zero and positive results pass, so a call that
// returns a size can be checked too.
void Check(int code, const std::string& what) {
    if (code >= 0)
        return;
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    FFAVUtil.av_strerror(code, text, sizeof(text));
    throw std::runtime_error("media fixture: " + what + ": " + text);
}

template <typename T> T* CheckPtr(T* pointer, const std::string& what) {
    if (!pointer)
        throw std::runtime_error("media fixture: " + what);
    return pointer;
}

// Everything one making run holds, freed in reverse order whatever happens.
struct TMaker {
    // Holds plain pointers and frees nothing itself, so it can be copied into the vector; the
    // destructor of TMaker releases what it points to.
    struct TStream {
        AVCodecContext* Decoder = nullptr;
        AVCodecContext* Encoder = nullptr;
        SwrContext* Resampler = nullptr; // when the encoder takes another sample format
        AVStream* Output = nullptr;
        // Timestamp for the next decoded frame, in the encoder's time base.
        int64_t NextPts = 0;
    };

    AVFormatContext* In = nullptr;
    AVFormatContext* Out = nullptr;
    std::vector<TStream> Streams;
    AVCodecContext* SubtitleEncoder = nullptr;
    AVPacket* Packet = nullptr;
    AVFrame* Frame = nullptr;
    AVFrame* Converted = nullptr;
    AVDictionary* Options = nullptr;

    // Also runs after a making that failed halfway, so each pointer may still be null; the free
    // functions accept that. The output file is closed before its context is freed, because the
    // context holds the pointer to it. Freeing that context also frees its streams, chapters and
    // metadata.
    ~TMaker() {
        for (TStream& s : Streams) {
            FFAVCodec.avcodec_free_context(&s.Decoder);
            FFAVCodec.avcodec_free_context(&s.Encoder);
            FFSwResample.swr_free(&s.Resampler);
        }
        if (Out && Out->pb && !(Out->oformat->flags & AVFMT_NOFILE))
            FFAVFormat.avio_closep(&Out->pb);
        FFAVFormat.avformat_free_context(Out);
        FFAVFormat.avformat_close_input(&In);
        FFAVCodec.avcodec_free_context(&SubtitleEncoder);
        FFAVCodec.av_packet_free(&Packet);
        FFAVUtil.av_frame_free(&Frame);
        FFAVUtil.av_frame_free(&Converted);
        FFAVUtil.av_dict_free(&Options);
    }

    // Parses text such as "bf=2:g=25" into the shared dictionary and returns its address, since
    // the functions that open codecs and muxers replace its contents with the entries they did not
    // use. That remainder is freed by the next call or by the destructor, so the result is good
    // for one use at a time.
    AVDictionary** Dict(const std::string& text, const char* pairSeparator = ":") {
        FFAVUtil.av_dict_free(&Options);
        Check(FFAVUtil.av_dict_parse_string(&Options, text.c_str(), "=", pairSeparator, 0),
              "options " + text);
        return &Options;
    }

    // Sets up one source stream from decoder to output stream. The order matters: the encoder
    // takes its settings from the source, and the output stream copies its parameters from the
    // opened encoder, which may have added header data by then.
    void OpenStream(const TMediaRecipe& recipe, AVStream* in) {
        TStream s;
        const AVCodecParameters* par = in->codecpar;
        const AVCodec* decoder = CheckPtr(FFAVCodec.avcodec_find_decoder(par->codec_id), "decoder");
        s.Decoder = CheckPtr(FFAVCodec.avcodec_alloc_context3(decoder), "decoder context");
        // Stored before the next step that can throw, so that the destructor finds the decoder.
        // The reference taken next holds for this call; adding another stream may move the
        // elements.
        Streams.push_back(s);
        TStream& added = Streams.back();
        Check(FFAVCodec.avcodec_parameters_to_context(added.Decoder, par), "decoder parameters");
        added.Decoder->pkt_timebase = in->time_base;
        Check(FFAVCodec.avcodec_open2(added.Decoder, decoder, nullptr), "open decoder");

        const bool video = par->codec_type == AVMEDIA_TYPE_VIDEO;
        const std::string& name = video ? recipe.VideoEncoder : recipe.AudioEncoder;
        const AVCodec* encoder =
            CheckPtr(FFAVCodec.avcodec_find_encoder_by_name(name.c_str()), "encoder " + name);
        AVCodecContext* enc = added.Encoder =
            CheckPtr(FFAVCodec.avcodec_alloc_context3(encoder), "encoder context");
        if (video) {
            enc->width = par->width;
            enc->height = par->height;
            enc->pix_fmt = static_cast<AVPixelFormat>(par->format);
            // The average rate may be unknown, with a numerator of 0; then the base rate stands
            // in, as the time base below is built from it.
            enc->framerate = in->avg_frame_rate.num ? in->avg_frame_rate : in->r_frame_rate;
            // One unit is one picture: 25/1 pictures a second give 1/25, so timestamps can simply
            // count pictures.
            enc->time_base = {enc->framerate.den, enc->framerate.num};
        } else {
            enc->sample_rate = par->sample_rate;
            Check(FFAVUtil.av_channel_layout_copy(&enc->ch_layout, &par->ch_layout), "layout");
            enc->time_base = {1, par->sample_rate};
            enc->sample_fmt = ChooseSampleFormat(added, encoder);
        }
        // Formats such as MP4 keep codec headers in the file header and not in the packets. The
        // encoder has to know this before it is opened.
        if (Out->oformat->flags & AVFMT_GLOBALHEADER)
            enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        const std::string& options = video ? recipe.VideoOptions : recipe.AudioOptions;
        Check(FFAVCodec.avcodec_open2(enc, encoder, Dict(options)), "open encoder " + name);
        added.Output = CheckPtr(FFAVFormat.avformat_new_stream(Out, nullptr), "stream");
        Check(FFAVCodec.avcodec_parameters_from_context(added.Output->codecpar, enc), "params");
        // This is a request; writing the header may replace it with the format's own time base, so
        // packets are rescaled when they are written.
        added.Output->time_base = enc->time_base;
    }

    // The decoded sample format when the encoder takes it, else the encoder's first, reached
    // through a resampler that only changes the format.
    AVSampleFormat ChooseSampleFormat(TStream& s, const AVCodec* encoder) {
        const AVSampleFormat decoded = s.Decoder->sample_fmt;
        const AVSampleFormat* formats = encoder->sample_fmts;
        // No list means that the encoder states no restriction.
        if (!formats)
            return decoded;
        for (const AVSampleFormat* f = formats; *f != AV_SAMPLE_FMT_NONE; ++f)
            if (*f == decoded)
                return decoded;
        // Rate and channel layout are the same on both sides, so the number of samples does not
        // change. Interleaved floats for an encoder that lists just planar ones, for example, take
        // this way.
        Check(FFSwResample.swr_alloc_set_opts2(&s.Resampler, &s.Decoder->ch_layout, formats[0],
                                               s.Decoder->sample_rate, &s.Decoder->ch_layout,
                                               decoded, s.Decoder->sample_rate, 0, nullptr),
              "resampler");
        Check(FFSwResample.swr_init(s.Resampler), "resampler");
        return formats[0];
    }

    // The frame in the encoder's sample format (the same frame when no resampler is needed).
    AVFrame* ForEncoder(TStream& s, AVFrame* frame) {
        if (!s.Resampler)
            return frame;
        // Converted is reused for each block. Its old buffer has to go first, and format, sample
        // count and layout must be set before av_frame_get_buffer, which works out the buffer size
        // from them.
        FFAVUtil.av_frame_unref(Converted);
        Converted->format = s.Encoder->sample_fmt;
        Converted->nb_samples = frame->nb_samples;
        Converted->sample_rate = frame->sample_rate;
        Check(FFAVUtil.av_channel_layout_copy(&Converted->ch_layout, &frame->ch_layout), "layout");
        Check(FFAVUtil.av_frame_get_buffer(Converted, 0), "frame");
        Check(FFSwResample.swr_convert(s.Resampler, Converted->data, Converted->nb_samples,
                                       const_cast<const uint8_t**>(frame->extended_data),
                                       frame->nb_samples),
              "resample");
        // The unref above cleared the timestamp, and the encoder needs the one given by Decode.
        Converted->pts = frame->pts;
        return Converted;
    }

    // No encoder is opened, because SubRip packets carry plain text that WriteSubtitleCue can fill
    // in directly.
    void AddSubtitle() {
        AVStream* st = CheckPtr(FFAVFormat.avformat_new_stream(Out, nullptr), "subtitle");
        st->codecpar->codec_type = AVMEDIA_TYPE_SUBTITLE;
        st->codecpar->codec_id = AV_CODEC_ID_SUBRIP;
        st->time_base = {1, 1000};
        Check(FFAVUtil.av_dict_set(&st->metadata, "language", "eng", 0), "language");
    }

    void AddAttachment() {
        AVStream* st = CheckPtr(FFAVFormat.avformat_new_stream(Out, nullptr), "attachment");
        st->codecpar->codec_type = AVMEDIA_TYPE_ATTACHMENT;
        st->codecpar->codec_id = AV_CODEC_ID_TEXT;
        const char content[] = "notes";
        // The stream takes over this block and frees it with the library's own allocator, so it
        // must come from av_mallocz. The padding is there for readers that run past the end; the
        // size set below counts just the 5 letters, without terminator or padding.
        st->codecpar->extradata = static_cast<uint8_t*>(
            CheckPtr(FFAVUtil.av_mallocz(sizeof(content) + AV_INPUT_BUFFER_PADDING_SIZE), "data"));
        std::memcpy(st->codecpar->extradata, content, sizeof(content) - 1);
        st->codecpar->extradata_size = sizeof(content) - 1;
        Check(FFAVUtil.av_dict_set(&st->metadata, "filename", "notes.txt", 0), "filename");
        Check(FFAVUtil.av_dict_set(&st->metadata, "mimetype", "text/plain", 0), "mimetype");
    }

    void AddChapters() {
        struct TChapter {
            const char* Title;
            int64_t Start, End;
        };
        const TChapter chapters[] = {{"Opening", 0, 500}, {"Rest", 500, 1000}};
        // The output context frees this array and its chapters later, so both come from the
        // library's allocator. Each chapter is entered before its title is set, so that it is
        // freed even if the title fails.
        Out->chapters = static_cast<AVChapter**>(
            CheckPtr(FFAVUtil.av_mallocz(sizeof(AVChapter*) * std::size(chapters)), "chapters"));
        for (const TChapter& c : chapters) {
            auto* chapter = static_cast<AVChapter*>(
                CheckPtr(FFAVUtil.av_mallocz(sizeof(AVChapter)), "chapter"));
            Out->chapters[Out->nb_chapters++] = chapter;
            // The count has already gone up, so the ids start at 1.
            chapter->id = Out->nb_chapters;
            chapter->time_base = {1, 1000};
            chapter->start = c.Start;
            chapter->end = c.End;
            Check(FFAVUtil.av_dict_set(&chapter->metadata, "title", c.Title, 0), "title");
        }
    }

    // Writes one cue from 500 ms to 1500 ms. It has to run after the header, when the stream's
    // time base is final.
    void WriteSubtitleCue(int streamIndex) {
        const char text[] = "Hello";
        Check(FFAVCodec.av_new_packet(Packet, sizeof(text) - 1), "cue");
        std::memcpy(Packet->data, text, sizeof(text) - 1);
        Packet->stream_index = streamIndex;
        Packet->pts = Packet->dts =
            FFAVUtil.av_rescale_q(500, {1, 1000}, Out->streams[streamIndex]->time_base);
        Packet->duration =
            FFAVUtil.av_rescale_q(1000, {1, 1000}, Out->streams[streamIndex]->time_base);
        Packet->flags |= AV_PKT_FLAG_KEY;
        // The muxer takes over the packet's data and leaves Packet blank, ready for its next use.
        Check(FFAVFormat.av_interleaved_write_frame(Out, Packet), "write cue");
    }

    // A DVD subtitle stream whose canvas is the first stream's picture.
    void AddBitmapSubtitle() {
        const AVCodec* encoder =
            CheckPtr(FFAVCodec.avcodec_find_encoder(AV_CODEC_ID_DVD_SUBTITLE), "dvdsub encoder");
        SubtitleEncoder = CheckPtr(FFAVCodec.avcodec_alloc_context3(encoder), "dvdsub context");
        // Reads the size of stream 0, so the picture stream must have been opened before.
        SubtitleEncoder->width = Out->streams[0]->codecpar->width;
        SubtitleEncoder->height = Out->streams[0]->codecpar->height;
        SubtitleEncoder->time_base = {1, 1000};
        Check(FFAVCodec.avcodec_open2(SubtitleEncoder, encoder, nullptr), "open dvdsub");
        AVStream* st = CheckPtr(FFAVFormat.avformat_new_stream(Out, nullptr), "bitmap subtitle");
        Check(FFAVCodec.avcodec_parameters_from_context(st->codecpar, SubtitleEncoder), "params");
        st->time_base = {1, 1000};
    }

    void WriteBitmapCue(int streamIndex, const TBitmapCue& cue) {
        std::vector<uint8_t> indices(size_t(cue.W * cue.H), 1); // all white
        // Index 0 is transparent and index 1 opaque white, with alpha in the top byte.
        uint32_t palette[AVPALETTE_COUNT] = {0x00000000, 0xFFFFFFFF};
        // The rectangle borrows the arrays of this function, so the subtitle must not be handed to
        // avsubtitle_free.
        AVSubtitleRect rect{};
        rect.type = SUBTITLE_BITMAP;
        rect.x = cue.X;
        rect.y = cue.Y;
        rect.w = cue.W;
        rect.h = cue.H;
        rect.nb_colors = 2;
        rect.data[0] = indices.data();
        rect.linesize[0] = cue.W;
        rect.data[1] = reinterpret_cast<uint8_t*>(palette);
        AVSubtitleRect* rects[] = {&rect};
        AVSubtitle subtitle{};
        // Display times are milliseconds counted from pts, while pts itself is in microseconds: a
        // cue from 500 to 1500 gets pts 500000 and an end of 1000.
        subtitle.end_display_time = uint32_t(cue.End - cue.Start);
        subtitle.num_rects = 1;
        subtitle.rects = rects;
        subtitle.pts = cue.Start * 1000;
        uint8_t buffer[4096];
        const int size =
            FFAVCodec.avcodec_encode_subtitle(SubtitleEncoder, buffer, sizeof buffer, &subtitle);
        Check(size, "encode cue");
        Check(FFAVCodec.av_new_packet(Packet, size), "cue");
        std::memcpy(Packet->data, buffer, size_t(size));
        const AVRational timeBase = Out->streams[streamIndex]->time_base;
        Packet->stream_index = streamIndex;
        Packet->pts = Packet->dts = FFAVUtil.av_rescale_q(cue.Start, {1, 1000}, timeBase);
        Packet->duration = FFAVUtil.av_rescale_q(cue.End - cue.Start, {1, 1000}, timeBase);
        Packet->flags |= AV_PKT_FLAG_KEY;
        Check(FFAVFormat.av_interleaved_write_frame(Out, Packet), "write cue");
    }

    // Sends frame (nullptr to flush) to the stream's encoder and writes what comes out.
    void Encode(TStream& s, AVFrame* frame) {
        // The encoder has room for this frame, because the loop below empties it on each call
        // until it asks for more.
        Check(FFAVCodec.avcodec_send_frame(s.Encoder, frame), "encode");
        for (;;) {
            const int code = FFAVCodec.avcodec_receive_packet(s.Encoder, Packet);
            // EAGAIN means that more frames are needed first, EOF that a flush is complete. After
            // a flush the encoder takes no more frames.
            if (code == AVERROR(EAGAIN) || code == AVERROR_EOF)
                return;
            Check(code, "encode");
            // The encoder counts in pictures or samples, the stream in the muxer's units: picture
            // 1 at 1/25 becomes 3600 at 1/90000.
            FFAVCodec.av_packet_rescale_ts(Packet, s.Encoder->time_base, s.Output->time_base);
            Packet->stream_index = s.Output->index;
            Check(FFAVFormat.av_interleaved_write_frame(Out, Packet), "write");
        }
    }

    // Sends packet (nullptr to flush) to the stream's decoder and encodes its frames, numbered
    // in the encoder's time base (frames for video, samples for audio).
    void Decode(TStream& s, AVPacket* packet) {
        // Packet may be the shared Packet, which Encode overwrites below, so it must not be read
        // after this call.
        Check(FFAVCodec.avcodec_send_packet(s.Decoder, packet), "decode");
        for (;;) {
            const int code = FFAVCodec.avcodec_receive_frame(s.Decoder, Frame);
            if (code == AVERROR(EAGAIN) || code == AVERROR_EOF)
                return;
            Check(code, "decode");
            // Source timestamps are dropped for a plain count from 0: with 1024 samples a block,
            // the third sound frame gets 2048.
            Frame->pts = s.NextPts;
            // Decoded pictures carry a type that an encoder may take as an order. Clearing it
            // leaves key frames and B-frames to the recipe's options.
            Frame->pict_type = AV_PICTURE_TYPE_NONE;
            s.NextPts += s.Decoder->codec_type == AVMEDIA_TYPE_VIDEO ? 1 : Frame->nb_samples;
            Encode(s, ForEncoder(s, Frame));
            FFAVUtil.av_frame_unref(Frame);
        }
    }

    void Make(const TMediaRecipe& recipe, const std::string& path) {
        Packet = CheckPtr(FFAVCodec.av_packet_alloc(), "packet");
        Frame = CheckPtr(FFAVUtil.av_frame_alloc(), "frame");
        Converted = CheckPtr(FFAVUtil.av_frame_alloc(), "frame");
        const AVInputFormat* lavfi = CheckPtr(FFAVFormat.av_find_input_format("lavfi"), "lavfi");
        // With the lavfi format the "file name" is the filter graph itself.
        Check(FFAVFormat.avformat_open_input(&In, recipe.Source.c_str(), lavfi, nullptr),
              "source " + recipe.Source);
        Check(FFAVFormat.avformat_find_stream_info(In, nullptr), "source streams");
        Check(FFAVFormat.avformat_alloc_output_context2(&Out, nullptr, recipe.Format.c_str(),
                                                        path.c_str()),
              "muxer " + recipe.Format);
        for (unsigned i = 0; i < In->nb_streams; ++i)
            OpenStream(recipe, In->streams[i]);
        // The next stream to be added gets the present count as its index; -1 stands for no such
        // stream.
        const int subtitleIndex = recipe.Subtitle ? static_cast<int>(Out->nb_streams) : -1;
        if (recipe.Subtitle)
            AddSubtitle();
        const int bitmapIndex = recipe.BitmapSubtitle ? static_cast<int>(Out->nb_streams) : -1;
        if (recipe.BitmapSubtitle)
            AddBitmapSubtitle();
        if (recipe.Attachment)
            AddAttachment();
        if (recipe.Chapters)
            AddChapters();
        // Metadata, chapters and all streams have to be in place before the header is written.
        Check(FFAVUtil.av_dict_parse_string(&Out->metadata, recipe.Metadata.c_str(), "=", ";", 0),
              "metadata");
        // Formats with this flag, such as numbered pictures, open their files themselves.
        if (!(Out->oformat->flags & AVFMT_NOFILE))
            Check(FFAVFormat.avio_open2(&Out->pb, path.c_str(), AVIO_FLAG_WRITE, nullptr, nullptr),
                  "create " + path);
        Check(FFAVFormat.avformat_write_header(Out, Dict(recipe.FormatOptions)), "header");
        // Cues may go in ahead of picture and sound, since the interleaving writer sorts packets
        // by time before it stores them.
        if (subtitleIndex >= 0)
            WriteSubtitleCue(subtitleIndex);
        if (bitmapIndex >= 0) {
            for (const TBitmapCue& cue : kBitmapCues)
                WriteBitmapCue(bitmapIndex, cue);
        }
        for (;;) {
            const int code = FFAVFormat.av_read_frame(In, Packet);
            if (code == AVERROR_EOF)
                break;
            Check(code, "read source");
            // Streams were opened in source order, so the source's index fits this vector too.
            TStream& s = Streams[Packet->stream_index];
            Decode(s, Packet);
            FFAVCodec.av_packet_unref(Packet);
        }
        // Both codecs hold frames back. The decoder is emptied first, as its last frames still
        // have to pass through the encoder before that is flushed.
        for (TStream& s : Streams) {
            Decode(s, nullptr);
            Encode(s, nullptr);
        }
        // Writes the packets still queued and whatever index the format keeps at its end. The file
        // itself is closed by the destructor.
        Check(FFAVFormat.av_write_trailer(Out), "trailer");
    }
};

// A cache key without digits and without the letters of codec words, so that no path holds
// "264", "mp3", "wmv", "xvid" or "mpeg4".
std::string CacheKey(const TMediaRecipe& r) {
    // Line ends keep neighbouring fields apart. The library versions are part of the text, so
    // other libraries get files of their own.
    const std::string text = r.FileName + '\n' + r.Format + '\n' + r.Source + '\n' +
                             r.VideoEncoder + '\n' + r.VideoOptions + '\n' + r.AudioEncoder + '\n' +
                             r.AudioOptions + '\n' + r.FormatOptions + '\n' + r.Metadata + '\n' +
                             char('0' + r.Subtitle) + char('0' + r.Chapters) +
                             char('0' + r.Attachment) + (r.BitmapSubtitle ? "b" : "") + '\n' +
                             std::to_string(FFAVCodec.avcodec_version()) + '.' +
                             std::to_string(FFAVFormat.avformat_version());
    uint64_t hash = 1469598103934665603ull; // FNV-1a
    for (unsigned char c : text)
        hash = (hash ^ c) * 1099511628211ull;
    static constexpr char kLetters[] = "abcdfghjklnopqrs";
    std::string key;
    // Takes 4 bits at a time from the low end, so 16 letters cover all 64 bits: a hash ending in
    // 3f gives a key starting with "sd".
    for (int i = 0; i < 16; ++i, hash >>= 4)
        key += kLetters[hash & 15];
    return key;
}

std::filesystem::path CacheRoot() {
    const char* folder = std::getenv("VANTREL_MEDIA_CACHE");
    if (folder && *folder)
        return folder;
    return std::filesystem::temp_directory_path() / "vantrel-media";
}

} // namespace

void LoadMediaLibraries() {
    FFLoadSystemLibraries();
}

std::string MediaFixture(const TMediaRecipe& recipe) {
    LoadMediaLibraries();
    namespace fs = std::filesystem;
    const fs::path folder = CacheRoot() / CacheKey(recipe);
    const fs::path file = folder / recipe.FileName;
    // The folder gets this name after a complete making, so its presence is enough and the file
    // inside needs no check.
    if (fs::is_directory(folder))
        return file.string();
    // Made in a folder of this process, then renamed into place in one step: a process that
    // loses the race to another finds the folder there and drops its own.
    fs::create_directories(CacheRoot());
    const fs::path making =
        CacheRoot() / ("making-" + std::to_string(::getpid()) + "-" + CacheKey(recipe));
    // An earlier process with the same id may have left a half-made folder behind.
    fs::remove_all(making);
    fs::create_directories(making);
    try {
        // The temporary TMaker is destroyed at the end of this statement, which closes the file
        // before the folder is renamed or removed.
        TMaker().Make(recipe, (making / recipe.FileName).string());
    } catch (...) {
        fs::remove_all(making);
        throw;
    }
    std::error_code lost;
    fs::rename(making, folder, lost);
    if (lost)
        fs::remove_all(making);
    return file.string();
}

namespace {

// The first picture the ffmpeg tool decodes with the input options `before`, in RGB.
QImage ToolPicture(QStringList before, const std::string& file) {
    QProcess tool;
    tool.start("ffmpeg", QStringList{"-v", "error"} + before +
                             QStringList{"-i", QString::fromStdString(file), "-frames:v", "1", "-f",
                                         "image2pipe", "-c:v", "png", "-"});
    tool.waitForFinished(60000);
    return QImage::fromData(tool.readAllStandardOutput(), "PNG")
        .convertToFormat(QImage::Format_RGB32);
}

} // namespace

QImage ToolFirstPicture(const std::string& file) {
    return ToolPicture({}, file);
}

QImage ToolPictureAt(const std::string& file, double seconds) {
    // Fixed notation keeps small times out of exponent form: 0.00001 becomes "0.000010", not
    // "1e-05".
    return ToolPicture({"-ss", QString::number(seconds, 'f', 6)}, file);
}

// Makes an 8 second clip of 200 pictures with a key frame distance of 50, so key frames are meant
// to fall at 0, 2, 4 and 6 seconds. The codec name decides first, then the extension, and anything
// else gets H.264. Scene cut detection is off for x264 and x265, as it would add key frames in
// between.
std::string KeyFrameClip(const std::string& folder, const std::string& extension,
                         const std::string& codecName) {
    const std::string path =
        folder + "/clip" + (codecName.empty() ? "" : "-" + codecName) + "." + extension;
    // The MPEG-2 encoder keeps a key frame distance that is a multiple of a B-frame run and
    // its picture: one B-frame keeps 50.
    const QStringList codec =
        codecName == "hevc"    ? QStringList{"-c:v", "libx265", "-x265-params",
                                          "log-level=none:bframes=2:keyint=50:min-keyint=50:"
                                             "scenecut=0"}
        : codecName == "mpeg4" ? QStringList{"-c:v", "mpeg4", "-bf", "2"}
        : extension == "mpg" || extension == "vob"
            ? QStringList{"-c:v", "mpeg2video", "-bf", "1"}
            : QStringList{"-c:v", "libx264", "-bf", "2", "-x264-params", "b-adapt=0:scenecut=0"};
    QProcess tool;
    tool.start("ffmpeg", QStringList{"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                     "testsrc2=size=160x120:rate=25:duration=8", "-g", "50",
                                     "-pix_fmt", "yuv420p"} +
                             codec + QStringList{QString::fromStdString(path)});
    tool.waitForFinished(60000);
    if (tool.exitCode() != 0)
        throw std::runtime_error("ffmpeg: " + tool.readAllStandardError().toStdString());
    return path;
}

// Allows for rounding and lossy coding: a pixel differs when a channel is off by more than 32, and
// up to 1 percent of the pixels may differ. At 320x240 that is 768 of 76800. Pictures of different
// size are unequal, and so are two null ones.
bool SamePicture(const QImage& a, const QImage& b) {
    if (a.size() != b.size() || a.isNull())
        return false;
    const QImage first = a.convertToFormat(QImage::Format_RGB32);
    const QImage second = b.convertToFormat(QImage::Format_RGB32);
    int64_t differing = 0;
    for (int y = 0; y < first.height(); ++y)
        for (int x = 0; x < first.width(); ++x) {
            const QRgb p = first.pixel(x, y), q = second.pixel(x, y);
            if (std::abs(qRed(p) - qRed(q)) > 32 || std::abs(qGreen(p) - qGreen(q)) > 32 ||
                std::abs(qBlue(p) - qBlue(q)) > 32)
                ++differing;
        }
    return differing * 100 <= int64_t(first.width()) * first.height();
}

} // namespace test
