// The frame buffer pool: buffers handed to a decoder come back when the last holder (decoder or
// filter) lets go and serve the next picture of their size and format; a change of size replaces
// them; what the pool does not serve stays the library's; a pool let go while buffers are out
// lives until they come back (the leak check of the test build would see it otherwise); and a
// real decode with frame threads through the pool gives the very frames it gives without it.

#include "engine/EngineTestSupport.h"
#include "engine/FFBufferPool.h"
#include "engine/FFLog.h"
#include "engine/FFObjects.h"
#include "engine/FFTranscoder.h"
#include "engine/FFmpegOpt.h"
#include "support/MediaFixtures.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

using namespace engine;

namespace {

constexpr AVPixelFormat kYuv = AV_PIX_FMT_YUV420P;

class PoolTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::LoadMediaLibraries();
        const AVCodec* h264 = FFAVCodec.avcodec_find_decoder(AV_CODEC_ID_H264);
        ASSERT_TRUE(h264 && (h264->capabilities & AV_CODEC_CAP_DR1));
        decoder.reset(FFAVCodec.avcodec_alloc_context3(h264));
        UseBufferPool(*decoder, *pool);
    }

    // A frame of the decoder's request, filled by the pool; nullptr when the pool refused.
    TAVFramePtr Get(int width, int height, int format = kYuv) {
        TAVFramePtr frame(FFAVUtil.av_frame_alloc());
        frame->width = width;
        frame->height = height;
        frame->format = format;
        answer = decoder->get_buffer2(decoder.get(), frame.get(), AV_GET_BUFFER_FLAG_REF);
        return answer == 0 ? std::move(frame) : nullptr;
    }
    size_t Waiting() { return PoolFreeCount(*pool); }

    TBufferPoolPtr pool = NewBufferPool();
    TAVCodecContextPtr decoder;
    int answer = 0;
};

TEST_F(PoolTest, AReturnedBufferServesTheNextPictureOfItsSizeAndFormat) {
    TAVFramePtr first = Get(64, 48);
    ASSERT_TRUE(first);
    const uint8_t* plane = first->data[0];
    EXPECT_EQ(Waiting(), 0u);
    // Every plane lies in the one reference the frame holds, aligned for the decoder.
    for (int i = 0; i < 3; ++i) {
        EXPECT_GE(first->data[i], first->buf[0]->data);
        EXPECT_LT(first->data[i], first->buf[0]->data + first->buf[0]->size);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(first->data[i]) % 32, 0u);
        EXPECT_EQ(first->linesize[i] % 32, 0);
    }
    EXPECT_GE(first->linesize[0], 64);
    EXPECT_EQ(first->extended_data, first->data);
    TAVFramePtr second = Get(64, 48); // while the first is out: a buffer of its own
    ASSERT_TRUE(second);
    EXPECT_NE(second->data[0], plane);

    FFAVUtil.av_frame_unref(first.get());
    EXPECT_EQ(Waiting(), 1u);
    TAVFramePtr again = Get(64, 48);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->data[0], plane);
    EXPECT_EQ(Waiting(), 0u);
}

TEST_F(PoolTest, AChangeOfSizeOrFormatReplacesTheHeadBuffer) {
    struct TCase {
        int Width, Height, Format;
    };
    for (const TCase& change : {TCase{32, 24, kYuv}, TCase{64, 48, AV_PIX_FMT_YUV444P}}) {
        SCOPED_TRACE(change.Width);
        pool = NewBufferPool();
        UseBufferPool(*decoder, *pool);
        FFAVUtil.av_frame_unref(Get(64, 48).get());
        ASSERT_EQ(Waiting(), 1u);
        TAVFramePtr changed = Get(change.Width, change.Height, change.Format);
        ASSERT_TRUE(changed);
        EXPECT_EQ(Waiting(), 0u); // the old buffer was freed, not kept beside it
        const uint8_t* plane = changed->data[0];
        const int chromaRows = change.Format == kYuv ? change.Height / 2 : change.Height;
        // The new buffer holds the new picture: its last chroma row can be written.
        std::memset(changed->data[2] + (chromaRows - 1) * changed->linesize[2], 0x80,
                    size_t(changed->linesize[2]));
        FFAVUtil.av_frame_unref(changed.get());
        EXPECT_EQ(Waiting(), 1u);
        EXPECT_EQ(Get(change.Width, change.Height, change.Format)->data[0], plane);
    }
}

TEST_F(PoolTest, ABufferAFilterStillHoldsComesBackWhenTheFilterLetsGo) {
    TAVFilterGraphPtr graph(FFAVFilter.avfilter_graph_alloc());
    AVFilterContext* source = nullptr;
    AVFilterContext* sink = nullptr;
    ASSERT_GE(FFAVFilter.avfilter_graph_create_filter(
                  &source, FFAVFilter.avfilter_get_by_name("buffer"), "in",
                  "video_size=64x48:pix_fmt=yuv420p:time_base=1/25:pixel_aspect=1/1", nullptr,
                  graph.get()),
              0);
    ASSERT_GE(FFAVFilter.avfilter_graph_create_filter(&sink,
                                                      FFAVFilter.avfilter_get_by_name("buffersink"),
                                                      "out", nullptr, nullptr, graph.get()),
              0);
    ASSERT_GE(FFAVFilter.avfilter_link(source, 0, sink, 0), 0);
    ASSERT_GE(FFAVFilter.avfilter_graph_config(graph.get(), nullptr), 0);

    TAVFramePtr decoded = Get(64, 48);
    ASSERT_TRUE(decoded);
    const uint8_t* held = decoded->data[0];
    decoded->pts = 0;
    ASSERT_GE(
        FFAVFilter.av_buffersrc_add_frame_flags(source, decoded.get(), AV_BUFFERSRC_FLAG_KEEP_REF),
        0);
    FFAVUtil.av_frame_unref(decoded.get()); // the decoder lets go; the filter still holds it
    EXPECT_EQ(Waiting(), 0u);
    TAVFramePtr next = Get(64, 48);
    ASSERT_TRUE(next);
    EXPECT_NE(next->data[0], held);
    FFAVUtil.av_frame_unref(next.get());
    EXPECT_EQ(Waiting(), 1u);

    TAVFramePtr filtered(FFAVUtil.av_frame_alloc());
    ASSERT_GE(FFAVFilter.av_buffersink_get_frame_flags(sink, filtered.get(), 0), 0);
    EXPECT_EQ(filtered->data[0], held); // passed on without a copy
    FFAVUtil.av_frame_unref(filtered.get());
    EXPECT_EQ(Waiting(), 2u);
    EXPECT_EQ(Get(64, 48)->data[0], held); // the last one back is the head
}

TEST_F(PoolTest, InvalidPicturesAreRefusedAndLogged) {
    struct TCase {
        int Width, Height, Format, Answer;
    };
    // The size check logs a line of its own before the pool's: the same line twice in a row
    // would be folded into a repeat count.
    const TCase cases[] = {
        {64, 48, AV_PIX_FMT_NONE, -1},
        {0, 48, kYuv, -1},
        {64, -2, kYuv, -1},
        {100000, 100000, kYuv, -1},
        {64, 48, 9999, AVERROR(EINVAL)}, // no such pixel format
    };
    std::vector<std::string> lines;
    FFLoggerInstance()->SetTriggerEventInMainThread(false);
    FFLoggerInstance()->SetOnLog(
        [&](TObject*, int, TLogLevel, const std::string& text) { lines.push_back(text); });
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Width << "x" << c.Height << " " << c.Format);
        lines.clear();
        EXPECT_FALSE(Get(c.Width, c.Height, c.Format));
        EXPECT_EQ(answer, c.Answer);
        const bool logged =
            !lines.empty() &&
            lines.back().find("codec_get_buffer: image parameters invalid") != std::string::npos;
        EXPECT_EQ(logged, c.Answer == -1);
    }
    FFLoggerInstance()->SetOnLog(nullptr);
    EXPECT_EQ(Waiting(), 0u);
}

TEST_F(PoolTest, APoolLetGoWhileABufferIsOutLivesUntilItComesBack) {
    TAVFramePtr out = Get(64, 48);
    FFAVUtil.av_frame_unref(Get(64, 48).get());
    ASSERT_EQ(Waiting(), 1u);
    pool.reset(); // frees the waiting buffer; the pool stays for the one that is out
    std::memset(out->data[0], 1, size_t(out->linesize[0]));
    FFAVUtil.av_frame_unref(out.get()); // the last buffer back frees the pool
}

// ---- A real decode -----------------------------------------------------------------------------

// Per frame, a hash of its visible samples; and the number of distinct buffers they came in.
struct TDecodedStream {
    std::vector<uint64_t> Hashes;
    std::set<const uint8_t*> Buffers;
};

uint64_t Hash(uint64_t hash, const uint8_t* bytes, size_t size) {
    for (size_t i = 0; i < size; ++i)
        hash = (hash ^ bytes[i]) * 1099511628211u;
    return hash;
}

uint64_t FrameHash(const AVFrame& frame, AVMediaType type) {
    uint64_t hash = 14695981039346656037u;
    if (type == AVMEDIA_TYPE_AUDIO) {
        const int bytes = FFAVUtil.av_get_bytes_per_sample(AVSampleFormat(frame.format));
        const bool planar = FFAVUtil.av_sample_fmt_is_planar(AVSampleFormat(frame.format));
        const int planes = planar ? frame.ch_layout.nb_channels : 1;
        const int perPlane = planar ? 1 : frame.ch_layout.nb_channels;
        for (int p = 0; p < planes; ++p)
            hash = Hash(hash, frame.extended_data[p], size_t(frame.nb_samples) * perPlane * bytes);
        return hash;
    }
    const AVPixFmtDescriptor* desc = FFAVUtil.av_pix_fmt_desc_get(AVPixelFormat(frame.format));
    for (int p = 0; p < 3; ++p) {
        const int w = p ? -((-frame.width) >> desc->log2_chroma_w) : frame.width;
        const int h = p ? -((-frame.height) >> desc->log2_chroma_h) : frame.height;
        for (int y = 0; y < h; ++y)
            hash = Hash(hash, frame.data[p] + y * frame.linesize[p], size_t(w));
    }
    return hash;
}

// Decodes the first stream of the type in path with four frame threads, through pool when given.
TDecodedStream Decode(const std::string& path, AVMediaType type, TFrameBufferPool* pool) {
    TDecodedStream result;
    AVFormatContext* opened = nullptr;
    if (FFAVFormat.avformat_open_input(&opened, path.c_str(), nullptr, nullptr) < 0) {
        ADD_FAILURE() << "cannot open " << path;
        return result;
    }
    TInputFormatPtr input(opened);
    FFAVFormat.avformat_find_stream_info(opened, nullptr);
    const int index = FFAVFormat.av_find_best_stream(opened, type, -1, -1, nullptr, 0);
    if (index < 0) {
        ADD_FAILURE() << "no stream";
        return result;
    }
    const AVCodecParameters* par = opened->streams[index]->codecpar;
    const AVCodec* codec = FFAVCodec.avcodec_find_decoder(par->codec_id);
    TAVCodecContextPtr decoder(FFAVCodec.avcodec_alloc_context3(codec));
    FFAVCodec.avcodec_parameters_to_context(decoder.get(), par);
    decoder->pkt_timebase = opened->streams[index]->time_base;
    decoder->thread_count = 4;
    decoder->thread_type = FF_THREAD_FRAME;
    if (pool)
        UseBufferPool(*decoder, *pool);
    if (FFAVCodec.avcodec_open2(decoder.get(), codec, nullptr) < 0) {
        ADD_FAILURE() << "cannot open the decoder";
        return result;
    }
    TPacketPtr packet = NewPacket();
    TAVFramePtr frame(FFAVUtil.av_frame_alloc());
    const auto receive = [&] {
        while (FFAVCodec.avcodec_receive_frame(decoder.get(), frame.get()) >= 0) {
            result.Hashes.push_back(FrameHash(*frame, type));
            result.Buffers.insert(frame->data[0]);
            FFAVUtil.av_frame_unref(frame.get());
        }
    };
    while (FFAVFormat.av_read_frame(opened, packet.get()) >= 0) {
        if (packet->stream_index == index) {
            EXPECT_GE(FFAVCodec.avcodec_send_packet(decoder.get(), packet.get()), 0);
            receive();
        }
        FFAVCodec.av_packet_unref(packet.get());
    }
    FFAVCodec.avcodec_send_packet(decoder.get(), nullptr);
    receive();
    return result;
}

TEST_F(PoolTest, ARealDecodeGivesTheSameFramesThroughThePool) {
    const std::string clip = test::MediaFixture(test::kBFramesMp4);
    const TDecodedStream plain = Decode(clip, AVMEDIA_TYPE_VIDEO, nullptr);
    const TDecodedStream pooled = Decode(clip, AVMEDIA_TYPE_VIDEO, pool.get());
    ASSERT_GE(plain.Hashes.size(), 49u); // 2 s at 25 fps
    EXPECT_EQ(pooled.Hashes, plain.Hashes);
    // Buffers went round: a few for the reference pictures and the threads, not one per frame.
    EXPECT_LT(pooled.Buffers.size(), 25u);
    EXPECT_GT(Waiting(), 0u); // all back once the decoder was freed
    EXPECT_EQ(PoolFreeCount(*pool), Waiting());

    // Sound is not the pool's: the library's own buffers, the same samples.
    TBufferPoolPtr soundPool = NewBufferPool();
    const TDecodedStream sound = Decode(clip, AVMEDIA_TYPE_AUDIO, soundPool.get());
    ASSERT_FALSE(sound.Hashes.empty());
    EXPECT_EQ(sound.Hashes, Decode(clip, AVMEDIA_TYPE_AUDIO, nullptr).Hashes);
    EXPECT_EQ(PoolFreeCount(*soundPool), 0u);
}

// A job's video decoder decodes into its stream's pool, unless the job deinterlaces; the
// lossless output holds the very pictures of the source.
TEST_F(PoolTest, AJobDecodesIntoTheStreamsPoolUnlessItDeinterlaces) {
    const std::string clip = test::MediaFixture(test::kBFramesMp4);
    test::TempFolder folder;
    for (const bool deinterlace : {false, true}) {
        SCOPED_TRACE(deinterlace);
        test::TTestTask task;
        TOptionsContext input(task.Options);
        ASSERT_GE(task.OpenInputFile(input, "", clip, ""), 0) << task.LastErrMsg;
        const std::string out = folder.File(deinterlace ? "deinterlaced.mkv" : "pooled.mkv");
        TOptionsContext output(task.Options);
        ASSERT_GE(task.OpenOutputFile(output,
                                      std::string("-map 0:v -c:v ffv1") +
                                          (deinterlace ? " -deinterlace" : ""),
                                      false, out, ""),
                  0)
            << task.LastErrMsg;
        TTranscodeEvents events;
        events.InitSimpleFilterGraph = [&task](TInputStream& ist, TOutputStream& ost) {
            return &task.InitSimpleFilterGraph(ist, ost);
        };
        events.ConfigureFilterGraph = [&task](TFilterGraph& graph) {
            return task.ConfigureFilterGraph(graph);
        };
        ASSERT_TRUE(TTranscoder(task, events, 500000).Run());
        const TInputStream& video = *task.InputStreams[0];
        ASSERT_EQ(video.St->codecpar->codec_type, AVMEDIA_TYPE_VIDEO);
        EXPECT_EQ(video.Dr1, deinterlace ? 0 : 1);
        ASSERT_EQ(video.BufferPool != nullptr, !deinterlace);
        task.OutputFiles.clear(); // closes the file
        if (!deinterlace) {
            EXPECT_GT(PoolFreeCount(*video.BufferPool), 0u); // back from the closed decoder
            EXPECT_EQ(Decode(out, AVMEDIA_TYPE_VIDEO, nullptr).Hashes,
                      Decode(clip, AVMEDIA_TYPE_VIDEO, nullptr).Hashes);
        }
    }
}

} // namespace
