// File names and the URLs the media libraries are given: names that the libraries would take
// for an unknown protocol are passed as files, and image-sequence names are recognised by
// their extension.

#include "engine/UnicodeProtocol.h"

#include "engine/FFEntries.h"
#include "support/MediaFixtures.h"

#include <gtest/gtest.h>

namespace {

using namespace engine;

TEST(FileNamesTest, OnlyNamesWithAnUnknownSchemeBecomeFileURLsAndComeBack) {
    test::LoadMediaLibraries();
    const AVInputFormat* lavfi = FFAVFormat.av_find_input_format("lavfi");
    ASSERT_NE(lavfi, nullptr);
    const struct {
        const char* Name;
        const AVInputFormat* Format;
        const char* URL;
    } cases[] = {
        {"clip.mkv", nullptr, "clip.mkv"},
        {"clip:1.mkv", nullptr, "file:clip:1.mkv"},
        {"clip: ünïcode name.mkv", nullptr, "file:clip: ünïcode name.mkv"},
        {"/tmp/clip:1.mkv", nullptr, "/tmp/clip:1.mkv"},
        {"file:clip.mkv", nullptr, "file:clip.mkv"},
        {"http://127.0.0.1/clip.mp4", nullptr, "http://127.0.0.1/clip.mp4"},
        {"tcp://127.0.0.1:9", nullptr, "tcp://127.0.0.1:9"},
        // A device reads no file: its "name" is its own text.
        {"nullsrc:s=64x48", lavfi, "nullsrc:s=64x48"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FileNameToURL(c.Name, c.Format), c.URL) << c.Name;
        if (!c.Format && std::string_view(c.Name) != "file:clip.mkv") {
            EXPECT_EQ(URLToFileName(c.URL), c.Name);
        }
    }
}

TEST(FileNamesTest, ImageSequenceNamesAreKnownByTheirExtension) {
    const struct {
        const char* Name;
        int Codec;
    } cases[] = {
        {"frame%03d.jpg", AV_CODEC_ID_MJPEG},  {"FRAME%03D.PNG", AV_CODEC_ID_PNG},
        {"a.b.mng", AV_CODEC_ID_PNG},          {"shot.mpg4-img", AV_CODEC_ID_MPEG4},
        {"shot.pix", AV_CODEC_ID_BRENDER_PIX}, {"shot.sunras", AV_CODEC_ID_SUNRAST},
        {"shot.yuv10", AV_CODEC_ID_V210X},     {"shot.xwd", AV_CODEC_ID_XWD},
        {"clip.mp4", AV_CODEC_ID_NONE},        {"no extension", AV_CODEC_ID_NONE},
        {"trailing dot.", AV_CODEC_ID_NONE},   {"frame.jpg.txt", AV_CODEC_ID_NONE},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GuessImage2Codec(c.Name), c.Codec) << c.Name;
}

} // namespace
