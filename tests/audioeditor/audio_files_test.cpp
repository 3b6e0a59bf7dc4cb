/*
 * These tests send generated tones through WriteAudioFile, ReadAudioFile and ConvertPcm and
 * compare format, length, samples or level with the source buffer. Lossless paths must return
 * equal samples, while lossy or resampled ones are judged by RMS, tone share or a sample
 * tolerance. Tests that touch the disk use a TempFolder of their own, so a count of its entries
 * shows whether a failed or stopped write left anything behind. The A-law and mu-law files come
 * from the `ffmpeg` tool, which has to be on the path.
 */
#include <gtest/gtest.h>

#include <QProcess>
#include <filesystem>
#include <fstream>

#include "AudioFixtures.h"
#include "audioeditor/AudioFileReader.h"
#include "audioeditor/AudioFileWriter.h"
#include "audioeditor/PcmConverter.h"
#include "platform/rtl/Exception.h"
#include "support/MediaFixtures.h"
#include "support/TestSupport.h"

using namespace audioeditor;

namespace {

// Only platform::Exception is turned into text; an exception of another type passes through and
// fails the test. A call that succeeds gives "(no error)", which holds none of the expected parts,
// so the check on the message fails and shows why.
std::string ErrorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const platform::Exception& e) {
        return e.what();
    }
    return "(no error)";
}

} // namespace

// Every writable type of the list, written and read back: WAV exactly, the lossy ones as the
// same tone at the same level and length, headerless ones at their fixed 8000 Hz mono.
TEST(AudioFiles, EveryWritableTypeRoundTrips) {
    struct Case {
        const char* extension;
        bool headerless;
        double lengthTolerance; // seconds
    } const cases[] = {
        {".wav", false, 0},    {".mp3", false, 0.06}, {".vox", true, 0.01},  {".raw", true, 0},
        {".g726", true, 0.01}, {".ogg", false, 0.01}, {".g721", true, 0.01}, {".g723", true, 0.01},
        {".wma", false, 0.1},  {".mp2", false, 0.06},
    };
    test::TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extension);
        // A headerless file stores neither rate nor channel count, so its source must already have
        // the format the reader assumes, or the format check below fails.
        const TPcmBuffer source =
            c.headerless ? test::Tone(8000, 1, 1.0, 440) : test::Tone(44100, 2, 1.0, 440);
        const std::string path = folder.File(std::string("tone") + c.extension);
        WriteAudioFile(path, source, 0, source.Frames(), {}, {});
        const TPcmBuffer back = ReadAudioFile(path, {}, {});
        // An ASSERT, because the channel loop below indexes the read buffer by the source's
        // channel count. It leaves the whole test, so later types are not tried after a mismatch.
        ASSERT_EQ(back.Format, source.Format);
        // These are the two types with a length tolerance of 0: their samples must match one for
        // one, which covers length and level as well.
        if (std::string(c.extension) == ".wav" || std::string(c.extension) == ".raw") {
            EXPECT_EQ(back.Samples, source.Samples);
            continue;
        }
        // The tolerance in seconds becomes frames at the source's rate: 0.06 s of .mp3 at 44100 Hz
        // allows 2646 frames, 0.01 s of .vox at 8000 Hz allows 80.
        EXPECT_NEAR(back.Frames(), source.Frames(), c.lengthTolerance * source.Format.SampleRate);
        // The two checks complement each other: the tone share finds noise or a wrong pitch at the
        // right loudness, the RMS ratio (0.88 to 1.12) finds a clean tone at the wrong level.
        for (int channel = 0; channel < source.Format.Channels; ++channel) {
            EXPECT_GT(test::ToneShare(back, channel, 440), 0.9) << "channel " << channel;
            EXPECT_NEAR(test::Rms(back, channel) / test::Rms(source, channel), 1.0, 0.12)
                << "channel " << channel;
        }
    }
}

TEST(AudioFiles, ReadsWavVariantsOfOtherWriters) {
    test::TempFolder folder;
    const TPcmBuffer quad = test::Counting(22050, 4, 3000);
    // The mask has one bit for each of the four channels: 0x33 = 0x01 + 0x02 + 0x10 + 0x20.
    test::WriteWav(folder.File("quad.wav"), quad, 0x33); // FL FR BL BR, WAVE_FORMAT_EXTENSIBLE
    const TPcmBuffer quadBack = ReadAudioFile(folder.File("quad.wav"), {}, {});
    EXPECT_EQ(quadBack.Format, quad.Format);
    EXPECT_EQ(quadBack.Samples, quad.Samples);

    const TPcmBuffer tone = test::Tone(16000, 2, 0.5, 1000);
    test::WriteWav(folder.File("pcm.wav"), tone);
    // Both codecs keep 8 bits per sample on a logarithmic scale, so the decoded values only come
    // near the 16-bit source; hence the tolerance of 400 below.
    for (const char* codec : {"pcm_alaw", "pcm_mulaw"}) {
        SCOPED_TRACE(codec);
        const std::string path = folder.File(std::string(codec) + ".wav");
        ASSERT_EQ(QProcess::execute("ffmpeg", {"-v", "error", "-y", "-i",
                                               QString::fromStdString(folder.File("pcm.wav")),
                                               "-c:a", codec, QString::fromStdString(path)}),
                  0);
        const TPcmBuffer back = ReadAudioFile(path, {}, {});
        EXPECT_EQ(back.Format, tone.Format);
        // The loop below indexes the source by the read buffer's length, so the lengths have to
        // agree first: 0.5 s at 16000 Hz is 8000 frames, or 16000 samples for two channels.
        ASSERT_EQ(back.Frames(), tone.Frames());
        for (int64_t i = 0; i < back.Frames() * 2; ++i)
            ASSERT_NEAR(back.Samples[i], tone.Samples[i], 400) << "sample " << i;
    }
}

TEST(AudioFiles, FailuresSayWhatAndWhy) {
    test::TempFolder folder;
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before it is read.
    std::ofstream(folder.File("text.wav")) << "this is not a wave file at all";
    std::ofstream(folder.File("empty.mp3"));
    const TPcmBuffer tone = test::Tone(8000, 1, 0.1, 440);
    // The lambdas hold references to folder and tone and run later, inside ErrorOf. song.flac is
    // never created, yet the expected message is about its type and not about a missing file.
    const struct {
        std::function<void()> call;
        std::vector<std::string> parts;
    } cases[] = {
        {[&] { ReadAudioFile(folder.File("missing.wav"), {}, {}); },
         {"Cannot open", "missing.wav", "No such file"}},
        {[&] { ReadAudioFile(folder.File("text.wav"), {}, {}); },
         {"Cannot open", "text.wav", "Invalid data"}},
        {[&] { ReadAudioFile(folder.File("empty.mp3"), {}, {}); }, {"empty.mp3"}},
        {[&] { ReadAudioFile(folder.File("song.flac"), {}, {}); },
         {"does not read \".flac\" files"}},
        {[&] { WriteAudioFile(folder.File("a.mpc"), tone, 0, tone.Frames(), {}, {}); },
         {"does not write \".mpc\" files"}},
        {[&] { WriteAudioFile(folder.File("no/such/folder/a.wav"), tone, 0, 10, {}, {}); },
         {"Cannot write", "a.wav"}},
    };
    for (const auto& c : cases) {
        const std::string error = ErrorOf(c.call);
        for (const std::string& part : c.parts)
            EXPECT_NE(error.find(part), std::string::npos) << error << " lacks " << part;
    }
    // The two entries are text.wav and empty.mp3, made above. The count is not recursive, but a
    // folder "no" created by the last case would still add one.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 2)
        << "nothing is left behind";
}

TEST(AudioFiles, StoppedWriteLeavesTheOldFile) {
    test::TempFolder folder;
    const std::string path = folder.File("keep.wav");
    std::ofstream(path) << "old";
    const TPcmBuffer tone = test::Tone(44100, 2, 3.0, 440);
    int reports = 0;
    // The exception thrown in the progress callback must come out of WriteAudioFile with its type
    // unchanged. The 3 s tone (132300 frames) has to bring at least three reports, or nothing is
    // thrown and this check fails.
    EXPECT_THROW(WriteAudioFile(path, tone, 0, tone.Frames(), {},
                                [&](int64_t, int64_t) {
                                    if (++reports == 3)
                                        throw TOperationStopped{};
                                }),
                 TOperationStopped);
    std::ifstream in(path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old");
    // The one entry is keep.wav, so a partly written file under another name would be noticed too.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 1);
}

// Channels change by the standard matrices: mono spreads to stereo at -3 dB on each side (on
// saving with another output format and in memory alike), and stereo folds to mono at half
// level per side, so that a sound on both sides keeps its level.
TEST(AudioFiles, OutputFormatAndConversionKeepLevels) {
    test::TempFolder folder;
    const TPcmBuffer mono = test::Tone(22050, 1, 0.5, 300);
    WriteAudioFile(folder.File("wide.wav"), mono, 0, mono.Frames(), {44100, 2, 24}, {});
    const TPcmBuffer wide = ReadAudioFile(folder.File("wide.wav"), {}, {});
    EXPECT_EQ(wide.Format, (TPcmFormat{44100, 2}));
    // 0.5 s at 22050 Hz is 11025 frames, so twice the rate gives 22050; the resampler may be off
    // by two.
    EXPECT_NEAR(wide.Frames(), 2 * mono.Frames(), 2);
    for (int c = 0; c < 2; ++c)
        EXPECT_NEAR(test::Rms(wide, c) / test::Rms(mono, 0), M_SQRT1_2, 0.02);

    const TPcmBuffer up = ConvertPcm(mono, {44100, 2}, {});
    EXPECT_NEAR(up.Frames(), 2 * mono.Frames(), 2);
    for (int c = 0; c < 2; ++c)
        EXPECT_NEAR(test::Rms(up, c) / test::Rms(mono, 0), M_SQRT1_2, 0.02);
    // The fold is compared with the stereo buffer, not with the first mono one: each side is at
    // 0.707, and half of each adds up to 0.707 again. Against the first mono tone the ratio would
    // be 0.707, not 1.
    const TPcmBuffer down = ConvertPcm(up, {22050, 1}, {});
    EXPECT_NEAR(down.Frames(), mono.Frames(), 2);
    EXPECT_NEAR(test::Rms(down, 0) / test::Rms(up, 0), 1.0, 0.02);
    // With an equal format nothing is resampled or scaled, so the samples must be identical.
    const TPcmBuffer same = ConvertPcm(mono, mono.Format, {});
    EXPECT_EQ(same.Samples, mono.Samples);
}

// A 5.1 sound whose tone is in the centre only (as the prepare pass writes a video's AC-3
// sound): reading it as stereo and writing it as stereo both downmix with FFmpeg's default
// matrix, the centre at -3 dB on each side, as the `ffmpeg` tool does for a floating-point
// encoder (the mux's AAC).
TEST(AudioFiles, ADownmixKeepsTheDefaultMatrixLevels) {
    test::TempFolder folder;
    const std::string surround =
        test::MediaFixture({.FileName = "centre51.wav",
                            .Format = "wav",
                            .Source = "sine=frequency=440:sample_rate=48000:duration=1,"
                                      "aformat=sample_fmts=s16:channel_layouts=5.1[out0]",
                            .AudioEncoder = "pcm_s16le"});
    const TPcmBuffer own = ReadAudioFile(surround, {}, {});
    // The centre is read at index 2 below (front left, front right, centre), which needs all six
    // channels to be present.
    ASSERT_EQ(own.Format.Channels, 6);
    const double centre = test::Rms(own, 2);
    // A silent centre would make both the expected level and its tolerance 0, and silent downmixes
    // would then pass.
    ASSERT_GT(centre, 1000);
    // A centre RMS of 2000, for example, calls for about 1414 on each side.
    const double minus3dB = centre * M_SQRT1_2;

    const TPcmBuffer read = ReadAudioFile(surround, {48000, 2}, {});
    EXPECT_NEAR(test::Rms(read, 0), minus3dB, minus3dB * 0.02);
    EXPECT_NEAR(test::Rms(read, 1), minus3dB, minus3dB * 0.02);

    const std::string stereo = folder.File("stereo.wav");
    // Here the six-channel buffer goes in unchanged and the writer does the downmix, whereas above
    // the reader did it.
    WriteAudioFile(stereo, own, 0, own.Frames(), {48000, 2, 16}, {});
    const TPcmBuffer written = ReadAudioFile(stereo, {}, {});
    ASSERT_EQ(written.Format.Channels, 2);
    EXPECT_NEAR(test::Rms(written, 0), minus3dB, minus3dB * 0.02);
}
