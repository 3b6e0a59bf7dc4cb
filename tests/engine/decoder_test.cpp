// The decoder component: opening, stream information, seeking, decoding and the format text,
// checked on fixtures made at test time and against what ffprobe reports for the same files.

#include "engine/FFDecode.h"
#include "platform/rtl/Exception.h"
#include "support/MediaFixtures.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <chrono>
#include <filesystem>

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

int64_t ProbeMicroseconds(const QJsonValue& seconds) {
    return seconds.isUndefined() ? AV_NOPTS_VALUE
                                 : std::llround(seconds.toString().toDouble() * 1000000);
}

class DecoderTest : public ::testing::Test {
protected:
    void SetUp() override { test::LoadMediaLibraries(); }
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

TEST_F(DecoderTest, SeekLandsOnAKeyFrameAtOrBeforeTheTarget) {
    ASSERT_TRUE(decoder.LoadFile(MediaFixture(test::kBFramesMp4)));
    ASSERT_TRUE(decoder.Decode());
    ASSERT_TRUE(decoder.Seek(AVSEEK_FLAG_BACKWARD, 1500000));
    ASSERT_TRUE(decoder.Decode());
    EXPECT_TRUE(decoder.KeyFrame);
    // Key frames every second (25 frames); times measured by decoding timestamps.
    EXPECT_NEAR(double(decoder.FrameTime), 1000000.0, 100000.0);
}

TEST_F(DecoderTest, CopyToBitmapGivesTheBarsAtEveryDepthWithoutShear) {
    ASSERT_TRUE(decoder.LoadFile(MediaFixture(test::kOddSizeBars)));
    QImage bitmap(5, 5, QImage::Format_RGB32);
    bitmap.fill(Qt::green);
    EXPECT_FALSE(decoder.CopyToBitmap(bitmap));
    EXPECT_EQ(decoder.LastErrMsg, "picture not ready, please decode first");
    EXPECT_EQ(bitmap.size(), QSize(5, 5));

    ASSERT_TRUE(decoder.Decode());
    // The top two thirds hold seven bars at 75 %: gray, yellow, cyan, green, magenta, red, blue.
    const QColor bars[] = {{191, 191, 191}, {191, 191, 0}, {0, 191, 191}, {0, 191, 0},
                           {191, 0, 191},   {191, 0, 0},   {0, 0, 191}};
    const int barWidth = 46; // 321 / 7 rounded up to the chroma grid
    for (const int bits : {8, 15, 16, 24, 32}) {
        SCOPED_TRACE(bits);
        decoder.Converter().SetBitsPixel(bits);
        ASSERT_TRUE(decoder.CopyToBitmap(bitmap));
        ASSERT_EQ(bitmap.size(), QSize(321, 241));
        const int tolerance = bits == 8 ? 80 : 16;
        for (int bar = 0; bar < 7; ++bar)
            for (const int y : {4, 150}) {
                const QColor got = bitmap.pixelColor(bar * barWidth + barWidth / 2, y);
                EXPECT_NEAR(got.red(), bars[bar].red(), tolerance) << bar << "," << y;
                EXPECT_NEAR(got.green(), bars[bar].green(), tolerance) << bar << "," << y;
                EXPECT_NEAR(got.blue(), bars[bar].blue(), tolerance) << bar << "," << y;
            }
    }
}

TEST_F(DecoderTest, StillImagesAreDecodedOnceAndNotSought) {
    ASSERT_TRUE(decoder.LoadFile(MediaFixture(test::kPngSequence)));
    ASSERT_TRUE(decoder.Decode());
    const int64_t first = decoder.FrameTime;
    ASSERT_TRUE(decoder.Decode());
    EXPECT_EQ(decoder.FrameTime, first);
    EXPECT_FALSE(decoder.Seek(0, 0));
    EXPECT_EQ(decoder.LastErrMsg, "\"image2\" format cannot to be seeked.");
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
    // Codec descriptions and rates as FFmpeg 5.1 writes them.
    for (const char* line :
         {"Metadata:\r\n  title           : Line one\r\n                  : line two\r\n",
          "Duration: 00:00:01.505, start: 0.000000, bitrate: ",
          "Chapter #0: start 0.000000, end 0.500000\r\n  Metadata:\r\n"
          "    title           : Opening\r\n",
          "Chapter #1: start 0.500000, end 1.000000\r\n",
          "  Stream #0, 1/1000: Video: ffv1 (FFV1 / 0x31564646), yuv420p, 160x120, 10 fps, 10 "
          "tbr, 1k tbn, 1k tbc, start: 0.000000\r\n",
          "  Stream #1(eng), 1/1000: Subtitle: subrip, start: 0.500000\r\n",
          "  Stream #2, 1/90000: Attachment: none, start: 0.000000, duration: 00:00:01.505\r\n"
          "  Metadata:\r\n    filename        : notes.txt\r\n    mimetype        : "
          "text/plain\r\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\nin:\n" << text;
    EXPECT_EQ(text.find("language"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
}

} // namespace
