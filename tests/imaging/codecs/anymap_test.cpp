/*
 * Checks the PXM reader and writer against netpbm, ImageMagick and Pillow, against hand-made
 * headers and samples, and through the TZazodEdIO component. The fixture wraps the codec calls:
 * Read decodes into fBitmap or a given image and Written returns the encoded bytes, both reporting
 * failure through fAborting. Tests look at fAborting first, then at pixels and at what the reader
 * left in fParams. fParams lives for a whole test, so settings and results of one call are still
 * there at the next. The peers run as external programs and must be installed.
 */
#include "imaging/support/IOTestSupport.h"

#include "imaging/codecs/pxmfilt.h"
#include "imaging/codecs/zazodedio_params.h"
#include "imaging/io/zazodedio.h"
#include "platform/rtl/Stream.h"

#include <QFile>

#include <string>
#include <vector>

using namespace imaging;

namespace {

// Goes by the string's length, so zero bytes inside binary samples are kept.
std::vector<uint8_t> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

// A failed ASSERT_TRUE leaves this helper but not the calling test. The file is closed on return,
// so a peer started afterwards sees the whole content.
void WriteFile(const std::string& path, const QByteArray& data) {
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
}

// EXPECT_TRUE rather than ASSERT_TRUE, because a fatal assertion cannot be used in a function that
// returns a value.
QByteArray ReadAll(const std::string& path) {
    QFile file(QString::fromStdString(path));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

// Fixture for the codec calls. Each test gets a new instance, so bitmap and parameters do not leak
// from one test to another.
class AnymapTest : public test::ImagingIOTest {
protected:
    // Reads into Into, or the fixture's bitmap.
    void Read(platform::TStream& stream, bool native = false, TIEBitmap* into = nullptr) {
        // Cleared before the call, so that afterwards the flag speaks for this read and not for an
        // earlier one that was refused.
        fAborting = false;
        fParams.NativePixelFormat = native;
        TIEProgressRecord progress;
        progress.Aborting = &fAborting;
        IEReadPXM(stream, into ? *into : fBitmap, fParams, false, progress);
    }
    void Read(const std::vector<uint8_t>& bytes, bool native = false, TIEBitmap* into = nullptr) {
        test::ByteStream stream(bytes);
        Read(stream, native, into);
    }
    void ReadPath(const std::string& path, bool native = false, TIEBitmap* into = nullptr) {
        const QByteArray data = ReadAll(path);
        Read(std::vector<uint8_t>(data.begin(), data.end()), native, into);
    }
    QByteArray Written(TIEBitmap& image) {
        platform::TMemoryStream stream;
        fAborting = false;
        TIEProgressRecord progress;
        progress.Aborting = &fAborting;
        IEWritePXM(stream, image, fParams, progress);
        // The bytes are copied into the QByteArray before the stream and its memory go away.
        return {static_cast<const char*>(stream.Memory()), int(stream.Size())};
    }

    TIEBitmap fBitmap;
    TIOParamsVals fParams{nullptr};
    bool fAborting = false;
};

TEST_F(AnymapTest, PeerFilesReadLikeImageMagickReadsThem) {
    const std::string source = Path("src.ppm");
    test::MakeWithImageMagick({"-size", "37x23", "gradient:red-blue", "-fill", "white", "-draw",
                               "circle 18,11 18,4", "-depth", "8"},
                              "PPM", source);
    // Each peer command runs through sh -c with $1 the source and $2 the output.
    const std::string out = Path("out.pnm");
    // Passing the paths as $1 and $2 keeps them out of the script text, so the table below can
    // hold fixed scripts.
    const auto env = [&](const QString& script) {
        return QStringList{"-c", script, "sh", QString::fromStdString(source),
                           QString::fromStdString(out)};
    };
    // The tail offsets count from 1 and rest on netpbm's header layout. "P6\n37 23\n255\n" is 3 +
    // 6 + 4 = 13 bytes, so +14 starts at the first sample and +15 leaves out one byte, which the
    // "#" replaces. The bitmap header has no maximum and takes 9 bytes, hence +11. In the "255 #c"
    // files the three bytes "#c\n" stand in for three samples, hence +17. A source of another size
    // would need new offsets.
    for (const auto& [name, script] : std::vector<std::pair<const char*, QString>>{
             {"P6", "cp $1 $2"},
             {"P5", "ppmtopgm $1 > $2"},
             {"P4", "ppmtopgm $1 | pgmtopbm -threshold > $2"},
             {"P3", "pnmtoplainpnm $1 > $2"},
             {"P2", "ppmtopgm $1 | pnmtoplainpnm > $2"},
             {"P1", "ppmtopgm $1 | pgmtopbm -threshold | pnmtoplainpnm > $2"},
             // A comment right after the maximum, in place of the header's last line end.
             {"P6 comment after the maximum",
              "( printf 'P6 37 23 255#c\\n'; tail -c +14 $1 ) > $2"},
             {"P5 comment after the maximum",
              "ppmtopgm $1 | ( printf 'P5 37 23 255#c\\n'; tail -c +14 ) > $2"},
             {"P3 comment after the maximum",
              "pnmtoplainpnm $1 | ( printf 'P3 37 23 255#c\\n'; tail -c +14 ) > $2"},
             {"P2 comment after the maximum",
              "ppmtopgm $1 | pnmtoplainpnm | ( printf 'P2 37 23 255#c\\n'; tail -c +14 ) > $2"},
             // A "#" after the blank that ends the header is a sample: the first one, the
             // first of two images in one stream, and after "255 " (netpbm's headers are
             // "P6\n37 23\n255\n" and "P4\n37 23\n").
             {"P6 first sample 35", "( printf 'P6\\n37 23\\n255\\n#'; tail -c +15 $1 ) > $2"},
             {"P5 first sample 35",
              "ppmtopgm $1 | ( printf 'P5\\n37 23\\n255\\n#'; tail -c +15 ) > $2"},
             {"P4 first byte 35",
              "ppmtopgm $1 | pgmtopbm -threshold | ( printf 'P4\\n37 23\\n#'; tail -c +11 ) > $2"},
             {"P5 two images, the first's first sample 35",
              "ppmtopgm $1 > $2.1; ( printf 'P5\\n37 23\\n255\\n#'; tail -c +15 $2.1; cat $2.1 ) "
              "> $2"},
             {"P6 '255 #c'", "( printf 'P6 37 23 255 #c\\n'; tail -c +17 $1 ) > $2"},
             {"P5 '255 #c'", "ppmtopgm $1 | ( printf 'P5 37 23 255 #c\\n'; tail -c +17 ) > $2"},
             {"P6 comments", "( echo P6; echo '# made by hand'; echo '#   second  '; "
                             "tail -c +3 $1 ) > $2"},
             {"P6 maximum 65535", "pamdepth 65535 $1 > $2"},
             {"P3 maximum 65535", "pamdepth 65535 $1 | pnmtoplainpnm > $2"}}) {
        SCOPED_TRACE(name);
        test::RunPeer("sh", env(script));
        ReadPath(out);
        ASSERT_FALSE(fAborting);
        EXPECT_EQ(fParams.Width, 37);
        // These formats store no resolution, so 300 is the reader's default.
        EXPECT_EQ(fParams.DpiX(), 300);
        // "[0]" takes the first image, which matters for the stream that holds two.
        EXPECT_EQ(test::BitmapRGB(fBitmap), test::ImageMagickRGB(out + "[0]"));
    }
    // The last file of the loop has no comment, so the comments of an earlier one must not linger
    // in fParams.
    EXPECT_EQ(fParams.PXMComments, std::vector<std::string>{});
    test::RunPeer("sh", env("( echo P6; echo '# made by hand'; echo '#   second  '; "
                            "tail -c +3 $1 ) > $2"));
    ReadPath(out);
    // The "#" and the blanks around the text are removed.
    EXPECT_EQ(fParams.PXMComments, (std::vector<std::string>{"made by hand", "second"}));
}

// Two-byte samples scale by the file's maximum: trunc(v * 255 / max) into ie24RGB, and with
// NativePixelFormat v * 65535 / max rounded half up into ieRGB48 and ie16g, which is how netpbm
// and ImageMagick read them.
TEST_F(AnymapTest, SixteenBitSamplesScaleByTheirMaximum) {
    // 1 x 1 pixmap, maximum 1023, samples 1023, 512, 0.
    const std::vector<uint8_t> bytes{'P', '6', ' ',  '1',  ' ',  '1',  ' ',  '1',  '0',
                                     '2', '3', '\n', 0x03, 0xFF, 0x02, 0x00, 0x00, 0x00};
    Read(bytes, true);
    ASSERT_EQ(fBitmap.PixelFormat(), ieRGB48);
    // 512 * 65535 / 1023 is 32799.5 and a little more, which rounds to 32800.
    EXPECT_EQ(fBitmap.ReadPixel48(0, 0), (std::array<uint16_t, 3>{65535, 32800, 0}));
    Read(bytes, false);
    ASSERT_EQ(fBitmap.PixelFormat(), ie24RGB);
    // Blue comes first here, so the file's red sample 1023 is the last value. The middle one is
    // 512 * 255 / 1023 = 127.6, cut to 127.
    EXPECT_EQ(fBitmap.ReadPixel24(0, 0), (TIERGBPixel{0, 127, 255}));
    // A graymap of maximum 1000: 1000 and 500 (32767.5 rounds up); 1001 is clamped.
    const std::vector<uint8_t> gray{'P', '5', ' ',  '3',  ' ',  '1',  ' ',  '1',  '0',
                                    '0', '0', '\n', 0x03, 0xE8, 0x01, 0xF4, 0x03, 0xE9};
    Read(gray, false);
    EXPECT_EQ(fBitmap.ReadPixel24(0, 0), (TIERGBPixel{255, 255, 255}));
    // 500 * 255 / 1000 is 127.5, cut to 127; the native read below rounds its half up instead.
    EXPECT_EQ(fBitmap.ReadPixel24(1, 0), (TIERGBPixel{127, 127, 127}));
    EXPECT_EQ(fBitmap.ReadPixel24(2, 0), (TIERGBPixel{255, 255, 255}));
    Read(gray, true);
    ASSERT_EQ(fBitmap.PixelFormat(), ie16g);
    EXPECT_EQ(fBitmap.ReadPixel16(0, 0), 65535);
    EXPECT_EQ(fBitmap.ReadPixel16(1, 0), 32768);
    EXPECT_EQ(fBitmap.ReadPixel16(2, 0), 65535);

    // netpbm's files of 10- and 12-bit maxima from a noisy 16-bit picture.
    const std::string source = Path("src16.ppm");
    // Depth 16 gives the source a maximum of 65535, which the "P5 maximum 65535" entry relies on,
    // as it runs no pamdepth.
    test::MakeWithImageMagick({"-size", "37x23", "gradient:red-blue", "-attenuate", "0.5", "+noise",
                               "Uniform", "-depth", "16"},
                              "PPM", source);
    const std::string out = Path("out.pnm");
    for (const auto& [name, script] : std::vector<std::pair<const char*, QString>>{
             {"P6 maximum 1000", "pamdepth 1000 $1 > $2"},
             {"P6 maximum 4095", "pamdepth 4095 $1 > $2"},
             {"P5 maximum 1000", "ppmtopgm $1 | pamdepth 1000 > $2"},
             {"P5 maximum 65535", "ppmtopgm $1 > $2"},
             {"P3 maximum 4095", "pamdepth 4095 $1 | pnmtoplainpnm > $2"},
             {"P2 maximum 1000", "ppmtopgm $1 | pamdepth 1000 | pnmtoplainpnm > $2"}}) {
        SCOPED_TRACE(name);
        test::RunPeer("sh", {"-c", script, "sh", QString::fromStdString(source),
                             QString::fromStdString(out)});
        ReadPath(out);
        ASSERT_FALSE(fAborting);
        ASSERT_EQ(fBitmap.PixelFormat(), ie24RGB);
        EXPECT_EQ(test::BitmapRGB(fBitmap), test::ImageMagickRGB(out));
        // The label's second character is the format digit and steers the checks below, so a new
        // entry's name must start with its real kind.
        const bool binary = name[1] == '5' || name[1] == '6';
        ReadPath(out, true);
        // Plain text files come out as ie24RGB even when the native format is asked for.
        ASSERT_EQ(fBitmap.PixelFormat(), !binary ? ie24RGB : name[1] == '6' ? ieRGB48 : ie16g);
        if (!binary)
            continue;
        // Into an image kept in a platform bitmap a graymap arrives as the high bytes of its
        // native samples; a pixmap, which such an image cannot hold, is refused.
        TIEBitmap held;
        held.ChangeLocation(ieTBitmap);
        ReadPath(out, true, &held);
        // The refusal of a pixmap must also leave the target image empty.
        EXPECT_EQ(fAborting, name[1] == '6');
        EXPECT_EQ(held.IsEmpty(), name[1] == '6');
        if (name[1] == '5') {
            EXPECT_EQ(held.PixelFormat(), ie8g);
            // fBitmap still holds the native read from above, since the last read went into held.
            EXPECT_EQ(test::BitmapRGB(held), test::BitmapRGB(fBitmap));
        }
        // Three two-byte samples a pixel for a pixmap, one for a graymap.
        const int32_t rowBytes = fBitmap.Width() * (name[1] == '6' ? 6 : 2);
        QByteArray words;
        // Copying row by row takes just the sample bytes, whatever the spacing between scanlines.
        for (int32_t y = 0; y < fBitmap.Height(); ++y)
            words.append(reinterpret_cast<const char*>(fBitmap.GetScanline(y)), rowBytes);
        // pamdepth stretches the samples to the full 16-bit range. Keeping the last words.size()
        // bytes drops the header without having to know its length.
        const QByteArray stretched = test::RunPeer(
            "sh", {"-c", "pamdepth 65535 $1 | tail -c " + QString::number(words.size()), "sh",
                   QString::fromStdString(out)});
        QByteArray native = stretched; // big-endian as stored, to the machine's order
        // Swapping each pair gives the machine's order on a little-endian machine, which this
        // comparison assumes.
        for (qsizetype i = 0; i + 1 < native.size(); i += 2)
            std::swap(native[i], native[i + 1]);
        EXPECT_EQ(words, native);
        // Both peers must agree on the stretched samples, so the expected values do not rest on
        // netpbm's rounding alone.
        EXPECT_EQ(stretched, test::RunPeer("convert-im6.q16",
                                           {QString::fromStdString(out), "-depth", "16", "-endian",
                                            "MSB", name[1] == '6' ? "rgb:-" : "gray:-"}));
    }
}

TEST_F(AnymapTest, HeaderAndSampleEdgeCases) {
    // FirstGray is compared only when the read succeeds; entries that abort carry a 0 there.
    struct Case {
        const char* What;
        std::string Data;
        bool Aborts, Detected;
        uint8_t FirstGray; // red of pixel 0
    };
    // Binary entries give their length explicitly, since a zero sample would otherwise end the
    // string: "P6 1 1 15\n" is 10 bytes and three samples make 13. The text value 7 of 15 gives 7
    // * 255 / 15 = 119.
    for (const Case& c : std::vector<Case>{
             {"text gray 15 of 15", "P2 1 1 15 15", false, true, 255},
             {"text gray 7 of 15", "P2 1 1 15 7", false, true, 119},
             {"sample above maximum clamps", "P2 1 1 15 40", false, true, 255},
             {"non-number sample is 0", "P2 1 1 15 x", false, true, 0},
             {"binary bitmap 0x0F", std::string("P4 8 1\n\x0F", 8), false, true, 255},
             {"P6 maximum 15 scales", std::string("P6 1 1 15\n\x0F\x07\x00", 13), false, true, 255},
             {"maximum 0", "P2 1 1 0 5", true, true, 0},
             {"maximum not a number", "P2 1 1 x 5", true, true, 0},
             {"maximum -5", "P2 1 1 -5 5", true, true, 0},
             {"binary maximum 0", std::string("P5 1 1 0\n\x05", 10), true, true, 0},
             {"binary maximum -5", std::string("P5 1 1 -5\n\x05", 11), true, true, 0},
             {"binary maximum not a number", std::string("P5 1 1 x\n\x05", 10), true, true, 0},
             {"width -2", "P2 -2 1 255 5 5", true, false, 0},
             {"P7", "P7 1 1 255 5", true, false, 0},
             {"no width", "P2 x 1 255 5", true, false, 0},
             {"P6 maximum above 65535", "P6 1 1 70000\n", true, true, 0}}) {
        SCOPED_TRACE(c.What);
        test::ByteStream stream(Bytes(c.Data));
        // Detection and reading differ on purpose in the table: a bad maximum is still detected as
        // this format and refused only by the read, while a bad width or an unknown kind fails
        // both.
        EXPECT_EQ(IETryPXM(stream), c.Detected);
        // Detection must put the stream back, because the Read below starts from the current
        // position.
        EXPECT_EQ(stream.Position(), 0);
        Read(stream);
        EXPECT_EQ(fAborting, c.Aborts);
        if (!c.Aborts) {
            EXPECT_EQ(fBitmap.ReadPixelAsRGB(0, 0).r, c.FirstGray);
        }
    }
    // 0x0F: four white pixels, then four black ones.
    Read(Bytes(std::string("P4 8 1\n\x0F", 8)));
    for (int32_t x = 0; x < 8; ++x)
        EXPECT_EQ(fBitmap.ReadPixelAsRGB(x, 0).r, x < 4 ? 255 : 0);
    // A comment inside the header counts; its text is trimmed.
    Read(Bytes(std::string("P5\n# made by hand \n2 1 255\n") + "\x10\x20"));
    EXPECT_EQ(fParams.PXMComments, std::vector<std::string>{"made by hand"});
    // The maximum is 255, so the second sample arrives unscaled; this also shows that the samples
    // were taken from right after the header.
    EXPECT_EQ(fBitmap.ReadPixel24(1, 0).r, 0x20);
}

// The format's maximum is 65535 (two bytes a binary sample); a larger one, which would size the
// sample tables past their end, is refused in text and binary files alike.
TEST_F(AnymapTest, AMaximumAbove65535IsRefusedInEveryKind) {
    for (const std::string kind : {"P2", "P3", "P5", "P6"}) {
        const int samples = kind == "P3" || kind == "P6" ? 3 : 1;
        const bool text = kind == "P2" || kind == "P3";
        // 65535 is the accepted control; the others start one above the limit.
        for (const int64_t maximum : {65535, 65536, 70000, 50'000'000}) {
            // Two pixels: every sample 65535, then every sample 0.
            std::string data = kind + " 2 1 " + std::to_string(maximum) + "\n";
            // The byte also selects the text form: 0xFF twice is the binary sample 65535, 0 twice
            // is 0. The data is complete for both pixels, so a refusal can only come from the
            // maximum.
            for (const char byte : {'\xFF', '\0'})
                for (int s = 0; s < samples; ++s)
                    data += text ? (byte ? "65535 " : "0 ") : std::string(2, byte);
            for (const bool native : {false, true}) {
                SCOPED_TRACE(kind + " maximum " + std::to_string(maximum) +
                             (native ? " native" : ""));
                Read(Bytes(data), native);
                EXPECT_EQ(fAborting, maximum > 65535);
                if (!fAborting) {
                    // Green is checked because it is set from the file in graymaps and pixmaps
                    // alike.
                    EXPECT_EQ(fBitmap.ReadPixelAsRGB(0, 0).g, 255);
                    EXPECT_EQ(fBitmap.ReadPixelAsRGB(1, 0).g, 0);
                }
            }
        }
    }
}

TEST_F(AnymapTest, WriterFormsHaveExactHeadersAndReadInPeers) {
    TIEBitmap image(5, 3, ie24RGB);
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 5; ++x)
            image.WritePixel24(x, y, {uint8_t(x * 50), uint8_t(y * 100), uint8_t(x * 10 + y)});
    // These two fields choose the form that is written for an ie24RGB image.
    fParams.BitsPerSample = 8;
    fParams.SamplesPerPixel = 3;
    EXPECT_TRUE(Written(image).startsWith("P6 5 3 255\n"));
    fParams.PXMComments = {"one", "two\nlines"};
    // Each comment gets a line of its own and is cut at its first line break, so "lines" does not
    // reach the header, where it would be read as a number.
    EXPECT_TRUE(Written(image).startsWith("P6 \n# one\n\n# two\n5 3 255\n"));
    // Left in place, the comments would break the exact headers expected below.
    fParams.PXMComments.clear();

    TIEBitmap rgb48(5, 3, ieRGB48);
    rgb48.Fill(0);
    // A multiple of 257 is the exact 16-bit form of an 8-bit value: 1028 * 255 / 65535 is 4 with
    // no remainder, so cutting and rounding agree.
    rgb48.WritePixel48(0, 0, {4 * 257, 8 * 257, 65535}); // samples both peers scale alike
    TIEBitmap bilevel(5, 3, ie1g);
    bilevel.Fill(1);
    struct Form {
        const char* Header;
        int Bits, Samples;
        TIEBitmap* Image;
    };
    // The ie24RGB image follows the requested bits and samples. The ieRGB48 and ie1g images are
    // asked for 8 bits and 3 samples too, yet keep their own depth, as the headers 65535 and P4
    // show.
    for (const Form& f :
         {Form{"P4 5 3\n", 1, 1, &image}, Form{"P5 5 3 255\n", 8, 1, &image},
          Form{"P6 5 3 65535\n", 16, 3, &image}, Form{"P6 5 3 65535\n", 8, 3, &rgb48},
          Form{"P6 5 3 255\n", 8, 3, &image}, Form{"P4 5 3\n", 8, 3, &bilevel}}) {
        SCOPED_TRACE(f.Header);
        // Set again in each round, as the Read at the end of the previous one was handed the same
        // fParams.
        fParams.BitsPerSample = f.Bits;
        fParams.SamplesPerPixel = f.Samples;
        const QByteArray data = Written(*f.Image);
        ASSERT_FALSE(fAborting);
        EXPECT_TRUE(data.startsWith(f.Header));
        const std::string path = Path("w.pnm");
        WriteFile(path, data);
        // pamfile parses the header independently, so this checks the dimensions as a peer sees
        // them.
        EXPECT_TRUE(test::RunPeer("pamfile", {QString::fromStdString(path)}).contains("5 by 3"));
        const QByteArray pillow = test::PillowRGB(path);
        Read(std::vector<uint8_t>(data.begin(), data.end()));
        ASSERT_FALSE(fAborting);
        // Our reader and Pillow must decode the written file to the same pixels, which catches an
        // error that our writer and reader might share.
        EXPECT_EQ(test::BitmapRGB(fBitmap), pillow);
    }
}

// The same codec through the component: saving gets nothing but the path, and loading goes through
// a second component, so no state of the first can help it.
TEST_F(AnymapTest, TheComponentDetectsLoadsAndSaves) {
    TZazodEdIO io;
    io.IEBitmap()->Allocate(4, 4, ie8g);
    io.IEBitmap()->Fill(77);
    const std::string path = Path("gray.pgm");
    io.SaveToFile(path);
    ASSERT_FALSE(io.Aborting);
    EXPECT_EQ(IEFindFileFormat(path, true), iefPXM);
    TZazodEdIO reader;
    reader.LoadFromFileAuto(path);
    ASSERT_FALSE(reader.Aborting);
    EXPECT_EQ(reader.Params().FileType, iefPXM);
    // An 8-bit gray of 77 must survive the round trip unchanged.
    EXPECT_EQ(reader.IEBitmap()->ReadPixelAsRGB(2, 2).r, 77);
}

} // namespace
