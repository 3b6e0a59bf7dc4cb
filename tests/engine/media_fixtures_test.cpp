// The media fixtures that the engine's and the application's tests share.

#include "engine/FFEntries.h"
#include "support/MediaFixtures.h"

#include <gtest/gtest.h>

#include <array>

namespace {

using namespace engine;

// Opens each shared recipe's file with the real demuxers, so that a recipe whose container or
// streams change is noticed here before the tests that build on it.
TEST(MediaFixturesTest, EveryRecipeMakesAFileWithItsStreams) {
    struct TCase {
        const test::TMediaRecipe* Recipe;
        // Compared with the demuxer's full name, which for some formats is a list with commas.
        const char* Demuxer;
        // Streams by type: video, audio, subtitle, attachment.
        std::array<int, 4> Streams;
    } const cases[] = {
        {&test::kBFramesMp4, "mov,mp4,m4a,3gp,3g2,mj2", {1, 1, 0, 0}},
        {&test::kTransportStream, "mpegts", {1, 1, 0, 0}},
        {&test::kElementaryStream, "mpegvideo", {1, 0, 0, 0}},
        {&test::kWave, "wav", {0, 1, 0, 0}},
        {&test::kPngSequence, "image2", {1, 0, 0, 0}},
        {&test::kMatroskaExtras, "matroska,webm", {1, 0, 1, 1}},
        {&test::kSurround, "matroska,webm", {0, 1, 0, 0}},
        {&test::kOddSizeBars, "avi", {1, 0, 0, 0}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Recipe->FileName);
        const std::string path = test::MediaFixture(*c.Recipe);
        // The whole path is searched, so the folder must not contain these words either.
        for (const char* word : {"264", "wmv", "mp3", "xvid", "mpeg4"})
            EXPECT_EQ(path.find(word), std::string::npos) << path;
        // Must start as null, so that avformat_open_input allocates the context itself.
        AVFormatContext* context = nullptr;
        ASSERT_EQ(FFAVFormat.avformat_open_input(&context, path.c_str(), nullptr, nullptr), 0);
        // Has to come before the count: a format without a global header, such as MPEG-TS, may
        // reveal its streams only as packets are read.
        EXPECT_GE(FFAVFormat.avformat_find_stream_info(context, nullptr), 0);
        EXPECT_STREQ(context->iformat->name, c.Demuxer);
        std::array<int, 4> streams{};
        for (unsigned i = 0; i < context->nb_streams; ++i)
            switch (context->streams[i]->codecpar->codec_type) {
            case AVMEDIA_TYPE_VIDEO:
                ++streams[0];
                break;
            case AVMEDIA_TYPE_AUDIO:
                ++streams[1];
                break;
            case AVMEDIA_TYPE_SUBTITLE:
                ++streams[2];
                break;
            case AVMEDIA_TYPE_ATTACHMENT:
                ++streams[3];
                break;
            // Streams of other types, such as data, are not counted and do not fail the
            // comparison.
            default:
                break;
            }
        EXPECT_EQ(streams, c.Streams);
        FFAVFormat.avformat_close_input(&context);
    }
}

} // namespace
