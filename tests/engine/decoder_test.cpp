// The decoder component: opening, stream information, seeking, decoding and the format text,
// checked on fixtures made at test time and against what ffprobe reports for the same files.

#include "engine/EngineTestSupport.h"
#include "engine/FFDecode.h"
#include "engine/FFLog.h"
#include "platform/rtl/Exception.h"
#include "support/MediaFixtures.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace engine;
using test::MediaFixture;

// What ffprobe says about the file: {"format": {...}, "streams": [...]}.
QJsonObject Probe(const std::string& path) {
    QProcess probe;
    probe.start("ffprobe", {"-v", "error", "-show_format", "-show_streams", "-of", "json",
                            QString::fromStdString(path)});
    probe.waitForFinished(30000);
    return QJsonDocument::fromJson(probe.readAllStandardOutput()).object();
}

// The number of pictures ffprobe decodes from the file's first video stream.
int ProbeFrames(const std::string& path) {
    QProcess probe;
    probe.start("ffprobe",
                {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                 "stream=nb_read_frames", "-of", "csv=p=0", QString::fromStdString(path)});
    probe.waitForFinished(30000);
    // Streams of programs are listed once more, with separators: the first number counts.
    return probe.readAllStandardOutput().trimmed().split(',').first().trimmed().toInt();
}

// The presentation times of the key frames of the file's first video stream, seconds from the
// stream's start, as ffprobe flags its packets.
std::vector<double> ProbeKeyFrameTimes(const std::string& path) {
    QProcess probe;
    probe.start("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                            "stream=start_time:packet=pts_time,flags", "-of", "csv",
                            QString::fromStdString(path)});
    probe.waitForFinished(30000);
    double start = 0;
    std::vector<double> keys;
    for (const QByteArray& line : probe.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split(',');
        if (fields.first() == "stream")
            start = fields.value(1).toDouble();
        else if (fields.first() == "packet" && fields.value(2).startsWith('K'))
            keys.push_back(fields.value(1).toDouble());
    }
    for (double& key : keys)
        key -= start;
    return keys;
}

int64_t ProbeMicroseconds(const QJsonValue& seconds) {
    return seconds.isUndefined() ? AV_NOPTS_VALUE
                                 : std::llround(seconds.toString().toDouble() * 1000000);
}

class DecoderTest : public ::testing::Test {
protected:
    test::TMediaLibraries libraries;
    TFFDecoder decoder;
};

TEST_F(DecoderTest, StreamCountsAndInformationMatchTheProbe) {
    const test::TMediaRecipe* recipes[] = {
        &test::kBFramesMp4,     &test::kTransportStream, &test::kElementaryStream, &test::kWave,
        &test::kMatroskaExtras, &test::kSurround,        &test::kOddSizeBars};
    for (const test::TMediaRecipe* recipe : recipes) {
        SCOPED_TRACE(recipe->FileName);
        const std::string path = MediaFixture(*recipe);
        ASSERT_TRUE(decoder.LoadFile(path)) << decoder.LastErrMsg;
        const QJsonObject probe = Probe(path);
        const QJsonArray streams = probe["streams"].toArray();
        EXPECT_EQ(decoder.StreamCount, streams.size());
        int video = 0, audio = 0, subtitle = 0, firstVideo = -1, firstAudio = -1;
        for (const QJsonValue& s : streams) {
            const QString type = s["codec_type"].toString();
            const int index = s["index"].toInt();
            if (type == "video" && video++ == 0)
                firstVideo = index;
            if (type == "audio" && audio++ == 0)
                firstAudio = index;
            subtitle += type == "subtitle";
        }
        EXPECT_EQ(decoder.VideoStreamCount, video);
        EXPECT_EQ(decoder.AudioStreamCount, audio);
        EXPECT_EQ(decoder.SubtitleStreamCount, subtitle);
        EXPECT_EQ(decoder.FirstVideoStreamIndex, firstVideo);
        EXPECT_EQ(decoder.FirstAudioStreamIndex, firstAudio);
        EXPECT_EQ(decoder.FileSize, int64_t(std::filesystem::file_size(path)));

        const QJsonObject format = probe["format"].toObject();
        TFileStreamInfo file;
        decoder.GetFileStreamInfo(file);
        EXPECT_EQ(file.StartTime, ProbeMicroseconds(format["start_time"]));
        const int64_t duration = ProbeMicroseconds(format["duration"]);
        EXPECT_EQ(file.Duration, duration == AV_NOPTS_VALUE ? -1 : duration);
        EXPECT_EQ(file.Title, format["tags"]["title"].toString().toStdString());

        for (const QJsonValue& s : streams) {
            const int index = s["index"].toInt();
            if (s["codec_type"] == "video") {
                TVideoStreamInfo info;
                decoder.GetVideoStreamInfo(index, info);
                EXPECT_EQ(info.Width, s["width"].toInt());
                EXPECT_EQ(info.Height, s["height"].toInt());
                EXPECT_EQ(info.CodecName.substr(0, info.CodecName.find('(')),
                          s["codec_name"].toString().toStdString());
                EXPECT_EQ(info.StartTimeUS == -1 ? AV_NOPTS_VALUE : info.StartTimeUS,
                          ProbeMicroseconds(s["start_time"]));
                const QString rate = s["avg_frame_rate"] != "0/0" ? s["avg_frame_rate"].toString()
                                                                  : s["r_frame_rate"].toString();
                EXPECT_EQ(QString("%1/%2").arg(info.FrameRate.num).arg(info.FrameRate.den), rate);
                if (s["sample_aspect_ratio"].isUndefined()) {
                    EXPECT_EQ(info.SARRational.num, 0);
                    EXPECT_EQ(info.SAR, 0.0f);
                    EXPECT_EQ(info.DAR, -1.0f);
                }
            } else if (s["codec_type"] == "audio") {
                TAudioStreamInfo info;
                decoder.GetAudioStreamInfo(index, info);
                EXPECT_EQ(info.Channels, s["channels"].toInt());
                EXPECT_EQ(info.SampleRate, s["sample_rate"].toString().toInt());
                EXPECT_EQ(info.CodecName.substr(0, info.CodecName.find('(')),
                          s["codec_name"].toString().toStdString());
            }
        }
    }
}

TEST_F(DecoderTest, EveryFrameIsDecodedToTheEndThenTheStreamEnds) {
    // The last pictures of B-frame streams come only from draining the decoder.
    const test::TMediaRecipe* recipes[] = {&test::kBFramesMp4, &test::kTransportStream,
                                           &test::kElementaryStream, &test::kOddSizeBars};
    for (const test::TMediaRecipe* recipe : recipes) {
        SCOPED_TRACE(recipe->FileName);
        const std::string path = MediaFixture(*recipe);
        const int expected = ProbeFrames(path);
        ASSERT_GT(expected, 0);
        ASSERT_TRUE(decoder.LoadFile(path));
        for (int pass = 0; pass < 2; ++pass) {
            int frames = 0;
            int64_t last = INT64_MIN;
            while (decoder.Decode()) {
                ++frames;
                ASSERT_NE(decoder.FrameTime, AV_NOPTS_VALUE);
                EXPECT_GT(decoder.FrameTime, last) << "frame " << frames;
                last = decoder.FrameTime;
            }
            EXPECT_EQ(frames, expected);
            EXPECT_EQ(decoder.LastErrMsg, "TFFDecoder.Decode() for video: stream eof reached.");
            EXPECT_FALSE(decoder.Decode());
            // A seek to the start begins again with the first picture, a key frame.
            ASSERT_TRUE(decoder.Seek(AVSEEK_FLAG_BACKWARD, 0)) << decoder.LastErrMsg;
            ASSERT_TRUE(decoder.Decode());
            EXPECT_TRUE(decoder.KeyFrame);
            EXPECT_LE(std::abs(decoder.FrameTime), 100000);
            ASSERT_TRUE(decoder.Seek(AVSEEK_FLAG_BACKWARD, 0));
        }
    }
}

TEST_F(DecoderTest, ASeekToTheStartGivesThePictureTheToolDecodesFirst) {
    // With the thumbnails' first flags (backward) and the crop window's (none), before any
    // picture was decoded and after 30: wherever the file's times begin. A transport stream's
    // begin at 1.4 s and its first key frame is decoded before that; a raw MPEG-4 stream's
    // reader indexes its pictures only as it reads them, and its first one is decoded before 0.
    const test::TMediaRecipe* recipes[] = {&test::kBFramesTransportStream,
                                           &test::kRawMpeg4,
                                           &test::kBFramesMp4,
                                           &test::kTransportStream,
                                           &test::kElementaryStream,
                                           &test::kMatroskaExtras,
                                           &test::kOddSizeBars};
    for (const test::TMediaRecipe* recipe : recipes) {
        SCOPED_TRACE(recipe->FileName);
        const std::string path = MediaFixture(*recipe);
        const QImage first = test::ToolFirstPicture(path);
        ASSERT_FALSE(first.isNull());
        TFFDecoder reader;
        ASSERT_TRUE(reader.LoadFile(path));
        for (const int decoded : {0, 30}) {
            for (int i = 0; i < decoded && reader.Decode(); ++i) {
            }
            for (const uint8_t flags : {AVSEEK_FLAG_BACKWARD, 0}) {
                SCOPED_TRACE(testing::Message() << decoded << " decoded, flags " << int(flags));
                ASSERT_TRUE(reader.Seek(flags, 0)) << reader.LastErrMsg;
                ASSERT_TRUE(reader.Decode()) << reader.LastErrMsg;
                platform::TBitmap picture;
                ASSERT_TRUE(reader.CopyToBitmap(picture));
                EXPECT_TRUE(test::SamePicture(picture.Image(), first))
                    << "a picture at " << reader.FrameTime << " us";
            }
        }
    }
}

TEST_F(DecoderTest, SeekLandsOnAKeyFrameAtOrBeforeTheTarget) {
    ASSERT_TRUE(decoder.LoadFile(MediaFixture(test::kBFramesMp4)));
    ASSERT_TRUE(decoder.Decode());
    ASSERT_TRUE(decoder.Seek(AVSEEK_FLAG_BACKWARD, 1500000));
    ASSERT_TRUE(decoder.Decode());
    EXPECT_TRUE(decoder.KeyFrame);
    // Key frames every second (25 frames); times measured by decoding timestamps.
    EXPECT_NEAR(double(decoder.FrameTime), 1000000.0, 100000.0);

    // The same rule where the demuxer seeks by estimates (transport and program streams, FLV)
    // and lands past that key frame: at a quarter and at half of the container's length, and
    // at its length itself (the last key frame, where nothing else follows). Each picture is
    // the ffmpeg tool's at that key frame's time; the next Decode goes on after it.
    test::TempFolder folder;
    for (const test::TKeyFrameClip& c : test::kKeyFrameClips) {
        const std::string path = test::KeyFrameClip(folder.Path(), c.Extension);
        ASSERT_TRUE(decoder.LoadFile(path)) << decoder.LastErrMsg;
        ASSERT_TRUE(decoder.Decode());
        TFileStreamInfo file;
        decoder.GetFileStreamInfo(file);
        for (const auto& [share, frame] :
             {std::pair{0.25, c.Quarter}, {0.5, c.Half}, {1.0, c.End}}) {
            SCOPED_TRACE(testing::Message() << c.Extension << " at " << share);
            const int64_t target = std::llround(share * double(file.Duration));
            ASSERT_TRUE(decoder.Seek(AVSEEK_FLAG_BACKWARD, target)) << decoder.LastErrMsg;
            ASSERT_TRUE(decoder.Decode()) << decoder.LastErrMsg;
            EXPECT_TRUE(decoder.KeyFrame);
            if (share < 1.0) {
                EXPECT_LE(decoder.FrameTime, target);
            }
            // Its time too, also where the picture is drained from the decoder at the end.
            EXPECT_NEAR(double(decoder.FrameTime), frame * 40000.0, 100000.0);
            platform::TBitmap picture;
            ASSERT_TRUE(decoder.CopyToBitmap(picture));
            EXPECT_TRUE(test::SamePicture(picture.Image(), test::ToolPictureAt(path, frame / 25.0)))
                << "a picture at " << decoder.FrameTime << " us, not picture " << frame;
            const int64_t held = decoder.FrameTime;
            if (frame < 199) {
                ASSERT_TRUE(decoder.Decode());
                EXPECT_GT(decoder.FrameTime, held);
            }
        }
    }
}

// HEVC and MPEG-4 part 2 decoders give the pictures that follow where a transport stream's
// seek lands without their references, where H.264 and MPEG-2 decoders hold them back: the
// picture is still the latest key frame at or before the target, the tool's.
TEST_F(DecoderTest, SeekGivesAKeyFrameWhereTheDecoderShowsPicturesWithoutReferences) {
    test::TempFolder folder;
    for (const char* codec : {"hevc", "mpeg4"}) {
        const std::string path = test::KeyFrameClip(folder.Path(), "ts", codec);
        const std::vector<double> keys = ProbeKeyFrameTimes(path);
        ASSERT_GT(keys.size(), 2u);
        ASSERT_TRUE(decoder.LoadFile(path)) << decoder.LastErrMsg;
        ASSERT_TRUE(decoder.Decode());
        TFileStreamInfo file;
        decoder.GetFileStreamInfo(file);
        for (const double share : {0.1, 0.99}) {
            SCOPED_TRACE(testing::Message() << codec << " at " << share);
            const int64_t target = std::llround(share * double(file.Duration));
            double expected = keys.front();
            for (const double key : keys)
                if (std::llround(key * 1000000) <= target)
                    expected = key;
            ASSERT_TRUE(decoder.Seek(AVSEEK_FLAG_BACKWARD, target)) << decoder.LastErrMsg;
            ASSERT_TRUE(decoder.Decode()) << decoder.LastErrMsg;
            EXPECT_TRUE(decoder.KeyFrame);
            EXPECT_LE(decoder.FrameTime, target);
            platform::TBitmap picture;
            ASSERT_TRUE(decoder.CopyToBitmap(picture));
            EXPECT_TRUE(test::SamePicture(picture.Image(), test::ToolPictureAt(path, expected)))
                << "a picture at " << decoder.FrameTime << " us, not the key frame at " << expected
                << " s";
        }
    }
}

// A picture lasts 0.4 us at 2,500,000 pictures a second, less than the times' unit, and the
// file flags a picture as a key frame that is none (the key flag of a group's first picture
// moved 25 pictures on): decoding from that flag gives the next group's key frame, after the
// target. The search goes on before the false flag and ends on the first key frame.
TEST_F(DecoderTest, SeekEndsWherePicturesAreShorterThanTheTimesUnitAndAKeyFlagIsFalse) {
    test::TempFolder folder;
    const std::string path = folder.File("fast.mp4");
    QProcess tool;
    tool.start("ffmpeg", {"-nostdin",
                          "-v",
                          "error",
                          "-f",
                          "lavfi",
                          "-i",
                          "testsrc2=size=160x120:rate=25:duration=8",
                          "-vf",
                          "settb=1/2500000,setpts=N",
                          "-r",
                          "2500000",
                          "-fps_mode",
                          "passthrough",
                          "-g",
                          "50",
                          "-bf",
                          "0",
                          "-pix_fmt",
                          "yuv420p",
                          "-c:v",
                          "libx264",
                          "-x264-params",
                          "scenecut=0",
                          "-video_track_timescale",
                          "2500000",
                          QString::fromStdString(path)});
    ASSERT_TRUE(tool.waitForFinished(60000) && tool.exitCode() == 0)
        << tool.readAllStandardError().toStdString();
    {
        // The second entry of the key frame table ("stss": size, name, version, count, sample
        // numbers, big-endian) names a picture 25 later.
        std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
        const std::string bytes{std::istreambuf_iterator<char>(file), {}};
        const size_t table = bytes.find("stss");
        ASSERT_NE(table, std::string::npos);
        const size_t second = table + 16;
        uint32_t sample = 0;
        for (int i = 0; i < 4; ++i)
            sample = sample << 8 | uint8_t(bytes[second + i]);
        ASSERT_EQ(sample, 51u);
        file.seekp(std::streamoff(second + 3));
        file.put(char(sample - 25));
    }
    ASSERT_TRUE(decoder.LoadFile(path)) << decoder.LastErrMsg;
    TVideoStreamInfo video;
    decoder.GetFirstVideoStreamInfo(video);
    ASSERT_GT(video.FrameRate.num / video.FrameRate.den, 1000000);
    // 16 us: picture 40, after the false flag at 26 and before the key frame at 50.
    ASSERT_TRUE(decoder.Seek(AVSEEK_FLAG_BACKWARD, 16));
    ASSERT_TRUE(decoder.Decode()) << decoder.LastErrMsg;
    EXPECT_TRUE(decoder.KeyFrame);
    EXPECT_EQ(decoder.FrameTime, 0);
    platform::TBitmap picture;
    ASSERT_TRUE(decoder.CopyToBitmap(picture));
    EXPECT_TRUE(test::SamePicture(picture.Image(), test::ToolFirstPicture(path)));
}

// A recording whose only key frame is its first (as intra refresh records): the picture near
// its end is that key frame, found by reading the file about once, not by decoding it over and
// over as each try of a seek would.
TEST_F(DecoderTest, SeekNearTheEndOfASingleKeyFrameStreamReadsTheFileAboutOnce) {
    test::TempFolder folder;
    const std::string path = folder.File("single-key.ts");
    QProcess tool;
    tool.start("ffmpeg", {"-nostdin", "-v", "error", "-f", "lavfi", "-i",
                          "testsrc2=size=320x240:rate=25:duration=20", "-pix_fmt", "yuv420p",
                          "-c:v", "libx264", "-x264-params", "keyint=infinite:scenecut=0",
                          QString::fromStdString(path)});
    ASSERT_TRUE(tool.waitForFinished(60000) && tool.exitCode() == 0)
        << tool.readAllStandardError().toStdString();
    ASSERT_TRUE(decoder.LoadFile(path)) << decoder.LastErrMsg;
    ASSERT_TRUE(decoder.Decode());
    TFileStreamInfo file;
    decoder.GetFileStreamInfo(file);
    const int64_t before = decoder.FormatContext()->pb->bytes_read;
    ASSERT_TRUE(decoder.Seek(AVSEEK_FLAG_BACKWARD, std::llround(0.99 * double(file.Duration))));
    ASSERT_TRUE(decoder.Decode()) << decoder.LastErrMsg;
    const int64_t read = decoder.FormatContext()->pb->bytes_read - before;
    EXPECT_TRUE(decoder.KeyFrame);
    EXPECT_LE(decoder.FrameTime, 100000);
    EXPECT_LE(read, 2 * decoder.FileSize) << read << " bytes read of " << decoder.FileSize;
    platform::TBitmap picture;
    ASSERT_TRUE(decoder.CopyToBitmap(picture));
    EXPECT_TRUE(test::SamePicture(picture.Image(), test::ToolFirstPicture(path)));
}

// Damaged files and streams without times: every backward seek ends, and what it gives is a
// picture of the file or nothing (the sanitizers watch the reading).
TEST_F(DecoderTest, BackwardSeeksEndOnDamagedFilesAndStreamsWithoutTimes) {
    test::TempFolder folder;
    const std::string whole = test::KeyFrameClip(folder.Path(), "ts");
    const std::string bytes = [&] {
        std::ifstream in(whole, std::ios::binary);
        return std::string{std::istreambuf_iterator<char>(in), {}};
    }();
    const std::string truncated = folder.File("truncated.ts");
    std::ofstream(truncated, std::ios::binary) << bytes.substr(0, bytes.size() * 6 / 10);
    // Every third kilobyte overwritten, key frames and times included.
    std::string scrambled = bytes;
    for (size_t at = 1024; at + 1024 < scrambled.size(); at += 3072)
        std::fill_n(scrambled.begin() + std::ptrdiff_t(at), 1024, '\x47');
    const std::string corrupt = folder.File("corrupt.ts");
    std::ofstream(corrupt, std::ios::binary) << scrambled;
    for (const std::string& path : {truncated, corrupt, MediaFixture(test::kElementaryStream),
                                    MediaFixture(test::kRawMpeg4)}) {
        SCOPED_TRACE(path);
        ASSERT_TRUE(decoder.LoadFile(path)) << decoder.LastErrMsg;
        TFileStreamInfo file;
        decoder.GetFileStreamInfo(file);
        const int64_t length = file.Duration > 0 ? file.Duration : 8000000;
        for (const double share : {0.1, 0.5, 0.99, 1.0, 3.0}) {
            EXPECT_TRUE(decoder.Seek(AVSEEK_FLAG_BACKWARD, std::llround(share * double(length))))
                << decoder.LastErrMsg;
            platform::TBitmap picture;
            if (decoder.Decode()) {
                EXPECT_TRUE(decoder.CopyToBitmap(picture));
            }
        }
    }
}

// A transport stream cut inside its first group of pictures, as a recording begins: its first
// picture that decodes, a key frame, lies more than a second after its start. A backward seek
// before that goes back no further than the start and gives that picture, the tool's first.
TEST_F(DecoderTest, ABackwardSeekBeforeTheFirstPictureGivesIt) {
    test::TempFolder folder;
    const std::string whole = test::KeyFrameClip(folder.Path(), "ts");
    std::ifstream in(whole, std::ios::binary);
    in.seekg(50 * 188); // 50 transport packets into the first group
    const std::string cut = folder.File("cut.ts");
    std::ofstream(cut, std::ios::binary) << in.rdbuf();
    ASSERT_TRUE(decoder.LoadFile(cut)) << decoder.LastErrMsg;
    ASSERT_TRUE(decoder.Decode());
    const int64_t first = decoder.FrameTime;
    ASSERT_GT(first, 1000000);
    for (const int64_t target : {500000, 40000}) {
        ASSERT_TRUE(decoder.Seek(AVSEEK_FLAG_BACKWARD, target)) << decoder.LastErrMsg;
        ASSERT_TRUE(decoder.Decode()) << decoder.LastErrMsg;
        EXPECT_EQ(decoder.FrameTime, first);
        platform::TBitmap picture;
        ASSERT_TRUE(decoder.CopyToBitmap(picture));
        EXPECT_TRUE(test::SamePicture(picture.Image(), test::ToolFirstPicture(cut)));
    }
}

TEST_F(DecoderTest, AFailedSeekLeavesItsTextAndTheDecoderReset) {
    // MP4 files cannot be sought by byte position, in either direction.
    ASSERT_TRUE(decoder.LoadFile(MediaFixture(test::kBFramesMp4)));
    ASSERT_TRUE(decoder.Decode());
    EXPECT_FALSE(decoder.Seek(AVSEEK_FLAG_BYTE, 100));
    EXPECT_EQ(decoder.LastErrMsg, "TFFDecoder.Seek(): could not seek to position 100 bytes");
    EXPECT_EQ(decoder.FrameTime, AV_NOPTS_VALUE);
    platform::TBitmap bitmap;
    EXPECT_FALSE(decoder.CopyToBitmap(bitmap));
    EXPECT_TRUE(decoder.Decode());
}

TEST_F(DecoderTest, CopyToBitmapGivesTheBarsAtEveryDepthWithoutShear) {
    using platform::GetBValue, platform::GetGValue, platform::GetRValue;
    ASSERT_TRUE(decoder.LoadFile(MediaFixture(test::kOddSizeBars)));
    platform::TBitmap bitmap(5, 5);
    bitmap.Canvas().SetPixel(2, 2, platform::clLime);
    EXPECT_FALSE(decoder.CopyToBitmap(bitmap));
    EXPECT_EQ(decoder.LastErrMsg, "picture not ready, please decode first");
    EXPECT_EQ(bitmap.Width(), 5);
    EXPECT_EQ(bitmap.Canvas().Pixel(2, 2), platform::clLime);

    ASSERT_TRUE(decoder.Decode());
    // The top two thirds hold seven bars at 75 %: gray, yellow, cyan, green, magenta, red, blue.
    const QColor bars[] = {{191, 191, 191}, {191, 191, 0}, {0, 191, 191}, {0, 191, 0},
                           {191, 0, 191},   {191, 0, 0},   {0, 0, 191}};
    const int barWidth = 46; // 321 / 7 rounded up to the chroma grid
    for (const int bits : {8, 15, 16, 24, 32}) {
        SCOPED_TRACE(bits);
        decoder.Converter().SetBitsPixel(bits);
        ASSERT_TRUE(decoder.CopyToBitmap(bitmap));
        ASSERT_EQ(bitmap.Width(), 321);
        ASSERT_EQ(bitmap.Height(), 241);
        EXPECT_EQ(bitmap.BitsPerPixel(), decoder.Converter().BitsPixel());
        const int tolerance = bits == 8 ? 80 : 16;
        for (int bar = 0; bar < 7; ++bar)
            for (const int y : {4, 150}) {
                const platform::TColor got =
                    bitmap.Canvas().Pixel(bar * barWidth + barWidth / 2, y);
                EXPECT_NEAR(GetRValue(got), bars[bar].red(), tolerance) << bar << "," << y;
                EXPECT_NEAR(GetGValue(got), bars[bar].green(), tolerance) << bar << "," << y;
                EXPECT_NEAR(GetBValue(got), bars[bar].blue(), tolerance) << bar << "," << y;
            }
    }
}

TEST_F(DecoderTest, LoadTakesItsOptionsLogsWhatIsLeftAndEmptiesThem) {
    std::vector<std::string> errors;
    TFFLogger* logger = FFLoggerInstance();
    logger->SetTriggerEventInMainThread(false);
    logger->SetOnLog([&](TObject* sender, int, TLogLevel level, const std::string& text) {
        if (sender == &decoder && level == llError)
            errors.push_back(text);
    });
    AVFormatContext* seen = nullptr;
    decoder.OnBeforeFindStreamInfo = [&](TObject* sender, AVFormatContext* context) {
        EXPECT_EQ(sender, &decoder);
        EXPECT_EQ(context->nb_streams, 2u) << "the container's streams, not yet probed";
        seen = context;
    };
    // A demuxer option of WAV files that the MP4 demuxer leaves, and one it takes.
    ASSERT_EQ(decoder.Options().SetLibraryOption("ignore_length", "1"), 0);
    ASSERT_EQ(decoder.Options().SetLibraryOption("probesize", "100000"), 0);
    ASSERT_TRUE(decoder.LoadFile(MediaFixture(test::kBFramesMp4))) << decoder.LastErrMsg;
    EXPECT_EQ(seen, decoder.FormatContext());
    EXPECT_EQ(decoder.FormatContext()->probesize, 100000);
    EXPECT_EQ(errors, std::vector<std::string>{"Option ignore_length not found, ignored."});

    errors.clear();
    ASSERT_TRUE(decoder.LoadFile(MediaFixture(test::kBFramesMp4)));
    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_EQ(decoder.FormatContext()->probesize, 5000000) << "the default again";
    logger->SetOnLog(nullptr);
}

TEST_F(DecoderTest, ScalerFlagsComeFromTheOptionsAndAFailedConversionGivesBlack) {
    // Two scaler algorithms at once: the scaler refuses to set up.
    ASSERT_EQ(decoder.Options().SetLibraryOption("sws_flags", "bicubic+neighbor"), 0);
    ASSERT_TRUE(decoder.LoadFile(MediaFixture(test::kOddSizeBars)));
    EXPECT_EQ(decoder.Converter().ScalerFlags, SWS_BICUBIC | SWS_POINT);
    ASSERT_TRUE(decoder.Decode());
    platform::TBitmap bitmap(5, 5, platform::pf24bit);
    bitmap.Canvas().SetPixel(2, 2, platform::clLime);
    EXPECT_FALSE(decoder.CopyToBitmap(bitmap));
    EXPECT_EQ(decoder.LastErrMsg, "Cannot initialize the toRGB conversion context");
    ASSERT_EQ(bitmap.Width(), 321);
    ASSERT_EQ(bitmap.Height(), 241);
    for (const auto& [x, y] : {std::pair{0, 0}, {2, 2}, {320, 240}, {160, 120}})
        EXPECT_EQ(bitmap.Canvas().Pixel(x, y), platform::clBlack) << x << "," << y;

    // The options were emptied by the load: the next file gets the default flags back.
    ASSERT_TRUE(decoder.LoadFile(MediaFixture(test::kOddSizeBars)));
    EXPECT_EQ(decoder.Converter().ScalerFlags, SWS_BICUBIC);
    ASSERT_TRUE(decoder.Decode());
    EXPECT_TRUE(decoder.CopyToBitmap(bitmap)) << decoder.LastErrMsg;
}

TEST_F(DecoderTest, StillImagesAreDecodedOnceAndNotSought) {
    // An image sequence opens as "image2", one image file as "png_pipe": both are still. A
    // second read would give the sequence's next frame, and the single image's end.
    const std::string sequence = MediaFixture(test::kPngSequence);
    const std::string single =
        (std::filesystem::path(sequence).parent_path() / "frame001.png").string();
    for (const std::string& path : {sequence, single}) {
        SCOPED_TRACE(path);
        ASSERT_TRUE(decoder.LoadFile(path));
        ASSERT_TRUE(decoder.Decode());
        const int64_t first = decoder.FrameTime;
        ASSERT_TRUE(decoder.Decode());
        EXPECT_EQ(decoder.FrameTime, first);
        EXPECT_FALSE(decoder.Seek(0, 0));
        EXPECT_EQ(decoder.LastErrMsg, "\"image2\" format cannot to be seeked.");
    }
}

TEST_F(DecoderTest, FailuresLeaveTheirTexts) {
    TVideoStreamInfo video;
    TAudioStreamInfo audio;
    TFileStreamInfo file;
    decoder.GetFileStreamInfo(file);
    EXPECT_EQ(decoder.LastErrMsg, "file not loaded.");
    EXPECT_EQ(file.StartTime, AV_NOPTS_VALUE);
    EXPECT_EQ(file.Duration, -1);
    EXPECT_EQ(decoder.GetFormatText(), "");
    EXPECT_FALSE(decoder.Decode());
    EXPECT_FALSE(decoder.Seek(0, 0));
    EXPECT_EQ(decoder.LastErrMsg, "file not loaded.");

    EXPECT_FALSE(decoder.LoadFile(MediaFixture(test::kWave), "no-such-format"));
    EXPECT_EQ(decoder.LastErrMsg, "Unknown input format: no-such-format");
    EXPECT_FALSE(decoder.LoadFile("/no/such/file.mp4"));
    EXPECT_EQ(decoder.LastErrMsg, "/no/such/file.mp4: No such file or directory");
    EXPECT_EQ(decoder.StreamCount, -1);

    ASSERT_TRUE(decoder.LoadFile(MediaFixture(test::kWave)));
    decoder.GetFirstVideoStreamInfo(video);
    EXPECT_EQ(decoder.LastErrMsg, "no video stream.");
    EXPECT_EQ(video.Width, -1);
    EXPECT_EQ(video.DARRational.den, 1);
    EXPECT_FALSE(decoder.Decode());
    EXPECT_EQ(decoder.LastErrMsg, "no video stream.");
    decoder.GetAudioStreamInfo(3, audio);
    EXPECT_EQ(decoder.LastErrMsg, "stream index #3 is invalid.");
    EXPECT_EQ(audio.Channels, -1);
    decoder.GetVideoStreamInfo(0, video);
    EXPECT_EQ(decoder.LastErrMsg, "stream #0 is not video stream.");
    EXPECT_FALSE(decoder.IsVideoStream(0));

    // An adopted context is described but never sought or decoded.
    TFFDecoder owner;
    ASSERT_TRUE(owner.LoadFile(MediaFixture(test::kBFramesMp4)));
    decoder.SetFormatContext(owner.FormatContext());
    EXPECT_EQ(decoder.StreamCount, 2);
    EXPECT_THROW(decoder.Seek(0, 0), platform::Exception);
    EXPECT_THROW(decoder.Decode(), platform::Exception);
    EXPECT_EQ(decoder.LastErrMsg, "file cannot be seeked, handle is readonly.");
    decoder.CloseFile();
    EXPECT_TRUE(owner.Decode()) << "the adopted context stays open";
}

TEST_F(DecoderTest, NamesWithBlanksNonAsciiAndColonsOpen) {
    test::TempFolder folder;
    for (const std::string name : {"clip: ünïcode name.mkv", "clip:1.mkv"}) {
        const std::string path = folder.File(name);
        std::filesystem::copy_file(MediaFixture(test::kMatroskaExtras), path);
        ASSERT_TRUE(decoder.LoadFile(path)) << decoder.LastErrMsg;
        EXPECT_EQ(decoder.GetFileName(), path);
        EXPECT_EQ(decoder.FileSize, int64_t(std::filesystem::file_size(path)));
        // A relative name whose text before ":" is no protocol opens as a file too.
        const auto previous = std::filesystem::current_path();
        std::filesystem::current_path(folder.Path());
        EXPECT_TRUE(decoder.LoadFile(name)) << decoder.LastErrMsg;
        EXPECT_EQ(decoder.GetFileName(), name);
        std::filesystem::current_path(previous);
    }
}

TEST_F(DecoderTest, ReadTimeoutEndsAnOpenThatNeverGetsAnswers) {
    // A listener that accepts connections (through its backlog) and never sends a byte.
    const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(silent, 4), 0);
    ASSERT_EQ(::getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length), 0);
    decoder.ReadTimeout = 300;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(decoder.LoadFile("tcp://127.0.0.1:" + std::to_string(ntohs(address.sin_port))));
    ::close(silent);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_NE(decoder.LastErrMsg.find("Immediate exit requested"), std::string::npos)
        << decoder.LastErrMsg;
}

TEST(FFTimeTextTest, Texts) {
    struct TCase {
        int64_t Value;
        const char* Time;
        const char* Start;
    } const cases[] = {
        {0, "00:00:00.005", "0.000000"},         {10994900, "00:00:10.999", "10.994900"},
        {10995100, "00:00:11.000", "10.995100"}, {3725000000, "01:02:05.005", "3725.000000"},
        {-500000, "-00:00:00.505", "-0.500000"}, {-1500000, "-00:00:01.505", "-1.500000"},
        {AV_NOPTS_VALUE, "N/A", nullptr},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(FFTimeText(c.Value), c.Time) << c.Value;
        if (c.Start) {
            EXPECT_EQ(FFStartText(c.Value), c.Start) << c.Value;
        }
    }
}

TEST_F(DecoderTest, FormatTextDescribesFileChaptersStreamsAndMetadata) {
    const std::string path = MediaFixture(test::kMatroskaExtras);
    ASSERT_TRUE(decoder.LoadFile(path));
    const std::string text = decoder.GetFormatText();
    EXPECT_TRUE(text.starts_with("File Name: " + path +
                                 "\r\nFormat Name: matroska,webm\r\n"
                                 "Format Long Name: Matroska / WebM\r\nFile Size: "))
        << text;
    // Codec descriptions and rates as FFmpeg writes them.
    const auto pieces = test::ReferencePieces("decoder_format_text.txt");
    ASSERT_TRUE(pieces.contains(test::kMatroskaExtras.FileName));
    for (const std::string& line : pieces.at(test::kMatroskaExtras.FileName))
        EXPECT_NE(text.find(line), std::string::npos) << line << "\nin:\n" << text;
    EXPECT_EQ(text.find("language"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
}

// Programs, stream ids, streams without times, dispositions, an image sequence, a 5.1 layout.
TEST_F(DecoderTest, FormatTextOfTheOtherFixtures) {
    // Codec descriptions as FFmpeg writes them.
    const auto pieces = test::ReferencePieces("decoder_format_text.txt");
    const test::TMediaRecipe* recipes[] = {
        &test::kTransportStream, &test::kElementaryStream, &test::kBFramesMp4, &test::kWave,
        &test::kPngSequence,     &test::kSurround,         &test::kOddSizeBars};
    for (const test::TMediaRecipe* recipe : recipes) {
        SCOPED_TRACE(recipe->FileName);
        ASSERT_TRUE(pieces.contains(recipe->FileName));
        ASSERT_TRUE(decoder.LoadFile(MediaFixture(*recipe)));
        const std::string text = decoder.GetFormatText();
        for (const std::string& line : pieces.at(recipe->FileName))
            EXPECT_NE(text.find(line), std::string::npos) << line << "\nin:\n" << text;
        // Streams of a program are listed with it, not again.
        EXPECT_EQ(text.find("Stream #0"), text.rfind("Stream #0")) << text;
        EXPECT_EQ(text.find("No Program"), std::string::npos);
    }
}

TEST_F(DecoderTest, LongMetadataValuesAreCutAtACharacter) {
    std::string title;
    for (int i = 0; i < 200; ++i)
        title += "\u00e9"; // two bytes each
    const test::TMediaRecipe longTitle{
        .FileName = "long-title.mka",
        .Format = "matroska",
        .Source = "sine=frequency=440:sample_rate=8000:duration=0.2[out0]",
        .AudioEncoder = "pcm_s16le",
        .Metadata = "title=" + title,
    };
    ASSERT_TRUE(decoder.LoadFile(MediaFixture(longTitle)));
    TFileStreamInfo info;
    decoder.GetFileStreamInfo(info);
    EXPECT_EQ(info.Title, title);
    // 255 bytes would end inside the 128th character.
    EXPECT_NE(decoder.GetFormatText().find("  title           : " + title.substr(0, 254) + "\r\n"),
              std::string::npos)
        << decoder.GetFormatText();
}

} // namespace
