/*
 * Checks AVI frame reading against ffmpeg and ffprobe, which run as separate programs on the same
 * clips. Clips are generated from recipes, opened through the fixture's fIO, and loaded frame by
 * frame by zero-based index; the resulting bitmap is compared as RGB bytes with ffmpeg's decoding
 * of that index. Frames are read between OpenAVIFile and CloseAVIFile, while LoadFromFile takes a
 * path and needs no prior open. Failing and out-of-range loads are checked through Aborting, the
 * finish callback and the state of the bitmap.
 */
#include "imaging/support/IOTestSupport.h"

#include "imaging/io/zazodedio.h"
#include "support/MediaFixtures.h"

#include <QFile>

#include <cstdlib>
#include <string>

using namespace imaging;

namespace {

test::TMediaRecipe Clip(const std::string& name, const std::string& graph,
                        const std::string& encoder) {
    // The label names the graph's output pad in the form ffmpeg's lavfi input expects for its
    // first stream.
    return {.FileName = name, .Format = "avi", .Source = graph + "[out0]", .VideoEncoder = encoder};
}

// Frame N as ffmpeg decodes it, red, green, blue bytes.
QByteArray FfmpegFrame(const std::string& path, int n) {
    // The backslash keeps the filter parser from taking the comma as the end of select, so n = 5
    // passes eq(n\,5). A 40x30 frame arrives on stdout as 40 * 30 * 3 = 3600 bytes.
    return test::RunPeer("ffmpeg", {"-v", "error", "-i", QString::fromStdString(path), "-vf",
                                    QString("select=eq(n\\,%1)").arg(n), "-frames:v", "1", "-f",
                                    "rawvideo", "-pix_fmt", "rgb24", "-"});
}

int FfprobeFrameCount(const std::string& path) {
    // Output that is not a number turns into 0 in toInt.
    return test::RunPeer("ffprobe",
                         {"-v", "error", "-select_streams", "v:0", "-show_entries",
                          "stream=nb_frames", "-of", "csv=p=0", QString::fromStdString(path)})
        .trimmed()
        .toInt();
}

// GoogleTest builds a new fixture for each test, so fIO carries state between the cases of one
// test but not between tests.
class AVIFrames : public test::ImagingIOTest {
protected:
    TZazodEdIO fIO;
};

TEST_F(AVIFrames, FramesEqualFfmpegs) {
    struct Case {
        test::TMediaRecipe recipe;
        bool lossless;
        // Delay is in whole milliseconds: 1000 / 25 = 40, and 1001 / 30 = 33.37 becomes 33.
        int32_t delay, bitsPerSample, samplesPerPixel;
    };
    const Case cases[] = {
        {Clip("rgb15.avi", "testsrc=size=40x30:rate=25:duration=0.4,format=rgb555le", "rawvideo"),
         true, 40, 5, 3},
        {Clip("bgr.avi", "testsrc=size=40x30:rate=25:duration=0.4,format=bgr24", "rawvideo"), true,
         40, 8, 3},
        {Clip("pal.avi", "testsrc=size=40x30:rate=25:duration=0.4,format=pal8", "rawvideo"), true,
         40, 8, 1},
        {Clip("motion.avi", "testsrc=size=64x48:rate=30000/1001:duration=0.4,format=yuvj420p",
              "mjpeg"),
         false, 33, 8, 3},
        {Clip("lossless.avi", "testsrc=size=41x31:rate=25:duration=0.4,format=yuv420p", "ffv1"),
         true, 40, 8, 3},
    };
    for (const Case& c : cases) {
        const std::string path = test::MediaFixture(c.recipe);
        const std::string what = c.recipe.FileName;
        const int count = FfprobeFrameCount(path);
        // Frame 5 is requested below, so at least six frames must exist.
        ASSERT_GT(count, 5) << what;
        EXPECT_EQ(fIO.OpenAVIFile(path), count) << what;
        EXPECT_EQ(fIO.Params().VideoFrameCount, count) << what;
        // With ten frames this visits 0, 5, 9, 2: a start, a forward jump, the last frame and a
        // step back.
        for (const int n : {0, 5, count - 1, 2}) {
            int finished = 0;
            fIO.OnFinishWork = [&](void*) { ++finished; };
            fIO.LoadFromAVI(n);
            EXPECT_FALSE(fIO.Aborting) << what << " frame " << n;
            EXPECT_EQ(finished, 1);
            const QByteArray ours = test::BitmapRGB(*fIO.IEBitmap());
            const QByteArray theirs = FfmpegFrame(path, n);
            // Must stop on a mismatch, because the lossy branch indexes both arrays by the size of
            // ours.
            ASSERT_EQ(ours.size(), theirs.size()) << what << " frame " << n;
            if (c.lossless) {
                EXPECT_EQ(ours, theirs) << what << " frame " << n;
            } else {
                int64_t difference = 0;
                // Going through uint8_t matters where char is signed: byte 200 would otherwise
                // count as -56. The sum divided by the size is the mean error per colour byte.
                for (qsizetype i = 0; i < ours.size(); ++i)
                    difference += std::abs(int(uint8_t(ours[i])) - int(uint8_t(theirs[i])));
                EXPECT_LT(double(difference) / double(ours.size()), 3.0) << what << " frame " << n;
            }
        }
        EXPECT_EQ(fIO.Params().VideoFrameDelay, c.delay) << what;
        EXPECT_EQ(fIO.Params().BitsPerSample, c.bitsPerSample) << what;
        EXPECT_EQ(fIO.Params().SamplesPerPixel, c.samplesPerPixel) << what;
        EXPECT_EQ(fIO.Params().DpiX(), IEDefaultDPIX) << what;
        fIO.CloseAVIFile();
    }
}

// Frames far from the one decoded last are reached by a seek, the first one right after the
// file opens; 8-bit frames keep the palette that only the file's first packet carries.
TEST_F(AVIFrames, SoughtFramesEqualFfmpegs) {
    for (const char* format : {"pal8", "bgr24"}) {
        const std::string path = test::MediaFixture(Clip(
            std::string("long-") + format + ".avi",
            std::string("testsrc=size=40x30:rate=25:duration=4,format=") + format, "rawvideo"));
        ASSERT_EQ(fIO.OpenAVIFile(path), 100) << format;
        // After the first seek, 70 and 0 lie behind the previous frame and 99 is the last valid
        // index.
        for (const int n : {90, 70, 99, 0}) {
            fIO.LoadFromAVI(n);
            EXPECT_FALSE(fIO.Aborting) << format << " frame " << n;
            EXPECT_EQ(test::BitmapRGB(*fIO.IEBitmap()), FfmpegFrame(path, n))
                << format << " frame " << n;
        }
        fIO.CloseAVIFile();
    }
}

// Indexes outside the frames load nothing but still end with the finish notification; a file
// that is no AVI aborts; LoadFromFile reads frame ImageIndex.
TEST_F(AVIFrames, OutsideIndexesOtherFilesAndTheFileRoad) {
    const std::string path = test::MediaFixture(
        Clip("few.avi", "testsrc=size=40x30:rate=25:duration=0.4,format=bgr24", "rawvideo"));
    const int count = fIO.OpenAVIFile(path);
    ASSERT_EQ(count, 10);
    int finished = 0;
    fIO.OnFinishWork = [&](void*) { ++finished; };
    for (const int index : {count, -1}) {
        // A 1x1 bitmap serves as a marker: the clip is 40 wide, so a width still at 1 shows that
        // no frame was stored.
        fIO.IEBitmap()->Allocate(1, 1, ie8g);
        fIO.LoadFromAVI(index);
        EXPECT_EQ(fIO.IEBitmap()->Width(), 1) << index;
    }
    EXPECT_EQ(finished, 2);
    fIO.CloseAVIFile();
    fIO.LoadFromAVI(0); // nothing open
    EXPECT_EQ(finished, 3);
    EXPECT_EQ(fIO.IEBitmap()->Width(), 1);

    fIO.Params().SetImageIndex(7);
    // The bgr24 clip has no palette, so these 16 entries must be gone after the load.
    fIO.Params().FilePalette.assign(16, TIERGBPixel{1, 2, 3}); // an earlier file's
    fIO.LoadFromFile(path);
    EXPECT_FALSE(fIO.Aborting);
    EXPECT_EQ(fIO.Params().FilePaletteCount(), 0);
    EXPECT_EQ(fIO.Params().FileType, iefAVI);
    EXPECT_EQ(fIO.Params().FileName, path);
    EXPECT_EQ(test::BitmapRGB(*fIO.IEBitmap()), FfmpegFrame(path, 7));

    // The MP4 data gets an .avi name, so the extension alone cannot cause the rejection.
    const std::string mp4 = Path("movie.avi");
    ASSERT_TRUE(QFile::copy(QString::fromStdString(test::MediaFixture(test::kBFramesMp4)),
                            QString::fromStdString(mp4)));
    EXPECT_EQ(fIO.OpenAVIFile(mp4), 0);
    EXPECT_TRUE(fIO.Aborting);
    // Earlier calls have already raised the counter; from zero, it covers just the failing load.
    finished = 0;
    fIO.LoadFromFile(mp4);
    EXPECT_TRUE(fIO.Aborting);
    EXPECT_EQ(finished, 1);
}

} // namespace
