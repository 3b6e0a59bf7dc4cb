/*
 * Checks the rules that turn a target name and the facts about a source into FFmpeg options, a
 * frame size and quality settings. No media is opened: Video and AudioAt fill a SourceInfo by
 * hand, and the rules read it as if a decoder had. Results are compared as whole strings, so the
 * leading space and the order of the options count too. What a test does not set keeps its
 * default, which the rules take as unknown.
 */
#include <gtest/gtest.h>

#include "app/p_main_codec.h"
#include "support/TestSupport.h"

using namespace app;

namespace {

// Format texts in the shape the decoder writes them, each with the codec description FFmpeg 5.1
// gives such a stream. File names carry no codec word, except where a test is about that.
std::string FormatText(const std::string& fileName, const std::string& video,
                       const std::string& audio = "") {
    // The "25 fps" here is fixed, even when Video sets another rate. The rate rules go by the
    // FrameRate field: 15/1 to .mpg gives -r 20 although this text says 25.
    std::string text = "File Name: " + fileName +
                       "\r\nFormat Name: avi\r\n"
                       "Format Long Name: AVI (Audio Video Interleaved)\r\n"
                       "File Size: 1.20 MB\r\nDuration: 00:00:10.000, start: 0.000000, "
                       "bitrate: 1000 kb/s\r\n  Stream #0, 1/25: Video: " +
                       video + ", 25 fps, 25 tbr, 25 tbn\r\n";
    // Without a sound description there is no Audio line, so kMpeg4 and kMpeg4Mp3 differ by this
    // line alone. It is what brings -c:a libmp3lame for .mp4.
    if (!audio.empty())
        text += "  Stream #1, 1/44100: Audio: " + audio + "\r\n";
    return text;
}

const std::string H264 = "h264 (High) (avc1 / 0x31637661), yuv420p(progressive), 320x240";
const std::string Mpeg4 = "mpeg4 (Simple Profile) (FMP4 / 0x34504D46), yuv420p, 320x240";
// Differs from Mpeg4 only in the codec tag. The text still holds the word mpeg4, so the rules must
// look for Xvid first, or an .avi target would get mpeg4 instead of libxvid.
const std::string Xvid = "mpeg4 (Simple Profile) (XVID / 0x44495658), yuv420p, 320x240";
// Matches neither the H.264 nor the MPEG-4 test, so it shows the fallback of each target: mpeg4
// for .avi, flv1 for .flv, libx264 for .mkv.
const std::string Wmv = "wmv2 (WMV2 / 0x32564D57), yuv420p, 320x240";
const std::string Mp3 = "mp3 (U[0][0][0] / 0x0055), 44100 Hz, stereo, fltp, 128 kb/s";

// A new value needs its own case in Video. The switch there has no default, so without one the
// format text would stay empty.
enum Codec { kH264, kMpeg4, kXvid, kWmv, kMpeg4Mp3, kMpeg4In264Name };

// The defaults keep optional fragments out of the result: 25/1 has a small numerator and is not
// below 20, and two channels need no -ac 2.
SourceInfo Video(Codec codec, int32_t n = 25, int32_t d = 1, int32_t channels = 2) {
    SourceInfo info;
    switch (codec) {
    case kH264:
        info.FormatText = FormatText("/media/clip.avi", H264);
        break;
    case kMpeg4:
        info.FormatText = FormatText("/media/clip.avi", Mpeg4);
        break;
    case kXvid:
        info.FormatText = FormatText("/media/clip.avi", Xvid);
        break;
    case kWmv:
        info.FormatText = FormatText("/media/clip.avi", Wmv);
        break;
    case kMpeg4Mp3:
        info.FormatText = FormatText("/media/clip.avi", Mpeg4, Mp3);
        break;
    case kMpeg4In264Name: // the codec text holds the file name, so this counts as H.264
        info.FormatText = FormatText("/media/clip264.avi", Mpeg4);
        break;
    }
    // The fraction is stored unreduced, as the rules look at the numerator itself: 3000000/100000
    // must not become 30/1.
    info.Video.FrameRate = {n, d};
    info.Audio.Channels = channels;
    return info;
}

// Sets the sample rate alone. The channel count that leads to -ac 2 is read from the video source,
// not from this one.
SourceInfo AudioAt(int32_t sampleRate) {
    SourceInfo info;
    info.Audio.SampleRate = sampleRate;
    return info;
}

} // namespace

TEST(CodecRules, EveryRowOfTheTable) {
    struct Case {
        const char* target;
        SourceInfo V;
        SourceInfo A;
        const char* fragment;
    };
    // Its sample rate of -1 is none of 44100, 22050 and 11025, so .flv and .swf rows that use it
    // get -ar 44100.
    const SourceInfo none; // a decoder that holds no file: every number -1
    // Some rows guard edges. 39999/2000 is 19.9995 and still counts as below 20, so the rate is
    // not rounded before the comparison, while 0/0 must add nothing. Six channels add -ac 2 at the
    // end for the listed types, but not for .mp4, .mov or a name without an extension. In
    // "/out.avi/noextension" the dot belongs to the folder and gives no extension.
    const Case cases[] = {
        // 1: ".avi"
        {"/out/a.avi", Video(kH264), none, " -c:v libx264"},
        {"/out/a.avi", Video(kXvid), none, " -c:v libxvid"},
        {"/out/a.avi", Video(kMpeg4), none, " -c:v mpeg4"},
        {"/out/a.avi", Video(kWmv), none, " -c:v mpeg4"},
        {"/out/a.avi", Video(kMpeg4In264Name), none, " -c:v libx264"},
        // 2 and 3: ".flv" and ".swf"
        {"/out/a.flv", Video(kH264), AudioAt(44100), " -c:v libx264"},
        {"/out/a.flv", Video(kMpeg4), AudioAt(22050), " -c:v mpeg4"},
        {"/out/a.flv", Video(kWmv), AudioAt(11025), " -c:v flv1"},
        {"/out/a.flv", Video(kWmv), AudioAt(48000), " -ar 44100 -c:v flv1"},
        {"/out/a.flv", Video(kH264), none, " -ar 44100 -c:v libx264"},
        {"/out/a.swf", Video(kH264), AudioAt(44100), ""},
        {"/out/a.swf", Video(kH264), AudioAt(8000), " -ar 44100"},
        // 4: ".mp4"
        {"/out/a.mp4", Video(kH264), none, " -c:v libx264"},
        {"/out/a.mp4", Video(kMpeg4), none, " -c:v mpeg4"},
        {"/out/a.mp4", Video(kMpeg4Mp3), none, " -c:v mpeg4 -c:a libmp3lame"},
        // 5: ".m4v"
        {"/out/a.m4v", Video(kH264), none, " -c:v libx264"},
        {"/out/a.m4v", Video(kWmv), none, " -c:v mpeg4"},
        // 6: ".mkv"
        {"/out/a.mkv", Video(kWmv), none, " -c:v libx264"},
        // 7: ".3gp" (the libraries here have an AMR-NB encoder)
        {"/out/a.3gp", Video(kH264), none, " -c:v libx264 -ar 8000 -ac 1"},
        {"/out/a.3gp", Video(kMpeg4), none, " -c:v mpeg4 -ar 8000 -ac 1"},
        // 8: ".rm"
        {"/out/a.rm", Video(kH264), none, " -c:v rv20"},
        // 9: ".wmv"
        {"/out/a.wmv", Video(kWmv), none, " -c:v wmv2 -c:a wmav2"},
        {"/out/a.wmv", Video(kH264), none, " -c:v mpeg4 -c:a wmav2"},
        // 10: ".webm"
        {"/out/a.webm", Video(kH264), none, " -f webm -c:v libvpx -c:a libvorbis"},
        {"/out/a.webm", Video(kWmv), none, " -f webm -c:v libvpx -c:a libvorbis"},
        // 11: ".mts"
        {"/out/a.mts", Video(kMpeg4), none, " -c:v libx264"},
        // 12: ".mpg" and ".mpeg" below 20 frames per second
        {"/out/a.mpg", Video(kMpeg4, 15, 1), none, " -r 20"},
        {"/out/a.mpeg", Video(kMpeg4, 39999, 2000), none, " -r 20"}, // 19.9995
        {"/out/a.mpg", Video(kMpeg4, 20, 1), none, ""},
        {"/out/a.mpg", Video(kMpeg4, 0, 0), none, ""}, // no known rate
        // 13: more than two channels in the source
        {"/out/a.mkv", Video(kH264, 25, 1, 6), none, " -c:v libx264 -ac 2"},
        {"/out/a.avi", Video(kMpeg4, 25, 1, 6), none, " -c:v mpeg4 -ac 2"},
        {"/out/a.mpg", Video(kMpeg4, 25, 1, 3), none, " -ac 2"},
        {"/out/a.wmv", Video(kWmv, 25, 1, 6), none, " -c:v wmv2 -c:a wmav2 -ac 2"},
        {"/out/a.m4v", Video(kH264, 25, 1, 6), none, " -c:v libx264 -ac 2"},
        {"/out/a.flv", Video(kH264, 25, 1, 6), none, " -ar 44100 -c:v libx264 -ac 2"},
        {"/out/a.swf", Video(kH264, 25, 1, 6), none, " -ar 44100 -ac 2"},
        {"/out/a.vob", Video(kH264, 25, 1, 6), none, " -ac 2"},
        {"/out/a.asf", Video(kH264, 25, 1, 6), none, " -ac 2"},
        {"/out/a.mp4", Video(kH264, 25, 1, 6), none, " -c:v libx264"},
        // Types without a row.
        {"/out/a.mov", Video(kH264, 25, 1, 6), none, ""},
        {"/out/a.ts", Video(kH264), none, ""},
        {"/out/a.vob", Video(kH264), none, ""},
        {"/out/a.wav", Video(kMpeg4Mp3), none, ""},
        {"/out/a.mp3", Video(kMpeg4Mp3), none, ""},
        {"/out/noextension", Video(kH264, 25, 1, 6), none, ""},
        {"/out.avi/noextension", Video(kH264), none, ""},
        // The extension is compared lower-cased and trimmed.
        {"/out/A.AVI", Video(kXvid), none, " -c:v libxvid"},
        {"/out/a.WebM ", Video(kH264), none, " -f webm -c:v libvpx -c:a libvorbis"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ffcodec(c.target, c.V, c.A, true), c.fragment)
            << c.target << " from " << c.V.FormatText;
}

TEST(CodecRules, FrameRateFragment) {
    struct Case {
        int32_t n, d;
        const char* fragment;
    };
    // FFmpeg's mpeg4 encoder takes no time base denominator above 65535, the bound these rows test
    // from both sides. A -r is written when the numerator is above it and the rate itself is not:
    // 6553500/100 gives 65535 and is written, 7000000/1 is not. The rate has at most two decimals,
    // without trailing zeros, so 30.00 becomes 30.
    const Case cases[] = {
        {25, 1, " -c:v mpeg4"},
        {30000, 1001, " -c:v mpeg4"},              // numerator not above 65535
        {2997000, 100000, " -c:v mpeg4 -r 29.97"}, // 29.97 with a large time base
        {3000000, 100000, " -c:v mpeg4 -r 30"},
        {2500001, 100000, " -c:v mpeg4 -r 25"}, // 25.00001 to two decimals
        {65536, 65536, " -c:v mpeg4 -r 1"},
        {65535, 1, " -c:v mpeg4"},
        {7000000, 1, " -c:v mpeg4"}, // the rate itself is above 65535
        {6553500, 100, " -c:v mpeg4 -r 65535"},
        {7000000, 0, " -c:v mpeg4"}, // no rate at all
    };
    for (const Case& c : cases)
        EXPECT_EQ(ffcodec("/out/a.avi", Video(kMpeg4, c.n, c.d), SourceInfo{}, true), c.fragment)
            << c.n << "/" << c.d;
    // The fragment follows every "mpeg4" choice.
    const SourceInfo rate = Video(kMpeg4, 2997000, 100000);
    // The sound source has 44100 Hz to keep -ar 44100 out of this result.
    EXPECT_EQ(ffcodec("/out/a.flv", rate, AudioAt(44100), true), " -c:v mpeg4 -r 29.97");
    EXPECT_EQ(ffcodec("/out/a.mp4", rate, {}, true), " -c:v mpeg4 -r 29.97");
    EXPECT_EQ(ffcodec("/out/a.m4v", rate, {}, true), " -c:v mpeg4 -r 29.97");
    // The rate stays directly behind its video codec, before the sound options of the target.
    EXPECT_EQ(ffcodec("/out/a.3gp", rate, {}, true), " -c:v mpeg4 -r 29.97 -ar 8000 -ac 1");
    EXPECT_EQ(ffcodec("/out/a.wmv", rate, {}, true), " -c:v mpeg4 -r 29.97 -c:a wmav2");
}

TEST(CodecRules, RateIsWrittenWithADotInEveryLocale) {
    // German uses a decimal comma, so number formatting that follows the locale would write 29,97
    // here.
    test::ScopedNumericLocale locale("de_DE.UTF-8");
    // Under another locale the check below could pass without proving anything, so the test is
    // skipped.
    if (!locale.Ok())
        GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    EXPECT_EQ(ffcodec("/out/a.avi", Video(kMpeg4, 2997000, 100000), {}, true),
              " -c:v mpeg4 -r 29.97");
}

// With false as the last argument, .3gp gets " -c:a aac" at the very end, whichever video codec
// was chosen. The .mp4 check shows that other targets ignore the flag.
TEST(CodecRules, ThreeGppGetsAacWithoutAnAmrNbEncoder) {
    EXPECT_EQ(ffcodec("/out/a.3gp", Video(kMpeg4), {}, false),
              " -c:v mpeg4 -ar 8000 -ac 1 -c:a aac");
    EXPECT_EQ(ffcodec("/out/a.3gp", Video(kH264), {}, false),
              " -c:v libx264 -ar 8000 -ac 1 -c:a aac");
    EXPECT_EQ(ffcodec("/out/a.mp4", Video(kMpeg4Mp3), {}, false), " -c:v mpeg4 -c:a libmp3lame");
}

TEST(CodecRules, FrameSize) {
    struct Case {
        int64_t W, H;
        const char* target;
        Codec codec;
        const char* size;
    };
    // Sizes are only ever rounded up. For .rm both sides go to a multiple of 4, so 641 becomes 644
    // and 361 becomes 364; elsewhere an odd side goes to the next even number or stays. An .avi
    // keeps 641:361 unless the source counts as H.264, since libx264 needs even sides for yuv420p.
    // For .wmv from a WMV source only the width is made even.
    const Case cases[] = {
        {641, 361, "/out/a.rm", kMpeg4, "644:364"},
        {640, 360, "/out/a.rm", kMpeg4, "640:360"},
        {642, 362, "/out/a.rm", kH264, "644:364"},
        {641, 361, "/out/a.mp4", kMpeg4, "642:362"},
        {641, 361, "/out/a.avi", kMpeg4, "641:361"},
        {641, 361, "/out/a.avi", kH264, "642:362"},
        {641, 361, "/out/a.avi", kMpeg4In264Name, "642:362"},
        {641, 361, "/out/a.wmv", kWmv, "642:361"},
        {641, 361, "/out/a.wmv", kMpeg4, "642:362"},
        {641, 361, "/out/a.mpeg", kMpeg4, "641:361"},
        {641, 361, "/out/a.flv", kWmv, "641:361"},
        {641, 361, "/out/a.webm", kMpeg4, "641:361"},
        {641, 361, "/out/a.vob", kMpeg4, "641:361"},
        {641, 361, "/out/a.asf", kMpeg4, "641:361"},
        {641, 361, "/out/a.mkv", kMpeg4, "642:362"},
        {641, 361, "/out/a.mov", kMpeg4, "642:362"},
        {641, 361, "/out/a.3gp", kMpeg4, "642:362"},
        {641, 361, "/out/A.AVI", kMpeg4, "641:361"},
        {641, 361, "/out/noextension", kMpeg4, "642:362"}, // an empty extension is in no text
        {641, 361, "/out/a.av", kMpeg4, "641:361"},        // ".av" is inside ".avi"
    };
    for (const Case& c : cases)
        EXPECT_EQ(ffframesize(c.W, c.H, c.target, Video(c.codec)).Text(), c.size)
            << c.W << "x" << c.H << " to " << c.target;
}

TEST(CodecRules, Quality) {
    SourceInfo V;
    V.Video.BitRate = 900000;
    V.File.BitRate = 1000000;
    // The stream's bit rate is kept when both names have the same extension, compared without
    // case, the rate is known and the file's total rate is not below it. Otherwise the result is
    // -q:v 0.
    EXPECT_EQ(VideoQuality("/in/a.mp4", "/out/b.MP4", V), " -b:v 900000");
    EXPECT_EQ(VideoQuality("/in/a.mp4", "/out/b.avi", V), " -q:v 0");
    // Two names without an extension count as the same type.
    EXPECT_EQ(VideoQuality("/in/a", "/out/b", V), " -b:v 900000");
    V.File.BitRate = 800000; // the file's rate below the stream's
    EXPECT_EQ(VideoQuality("/in/a.mp4", "/out/b.mp4", V), " -q:v 0");
    // Put back to a valid value, so that the unknown stream rate is the only reason left for -q:v
    // 0.
    V.File.BitRate = 1000000;
    V.Video.BitRate = 0; // unknown
    EXPECT_EQ(VideoQuality("/in/a.mp4", "/out/b.mp4", V), " -q:v 0");

    SourceInfo A;
    A.Audio.BitRate = 128000;
    A.File.BitRate = 130000;
    // The same conditions hold for sound, with the audio stream's rate: 128000 is within the
    // file's 130000. Going from .aac to .m4a is a change of type.
    EXPECT_EQ(AudioQuality("/in/a.aac", "/out/b.aac", A), " -b:a 128000");
    EXPECT_EQ(AudioQuality("/in/a.aac", "/out/b.m4a", A), " -q:a 0");
    // -1 is what a decoder without a file reports, and it counts as unknown just as 0 does for
    // video.
    A.Audio.BitRate = -1;
    EXPECT_EQ(AudioQuality("/in/a.aac", "/out/b.aac", A), " -q:a 0");
}
