// The JPEG 2000 reader and writer against OpenJPEG's own tools, ImageMagick and Pillow:
// fixtures are made at test time by opj_compress and ImageMagick, or through OpenJPEG itself
// where the tools cannot make them (YCbCr with subsampled chroma, signed samples); pixels are
// compared with opj_decompress's planes brought to 8 bits by the reader's rule.
#include <gtest/gtest.h>

#include <QFile>

#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstring>
#include <string>
#include <vector>

#include <openjpeg.h>

#include "imaging/codecs/iej2000.h"
#include "imaging/codecs/zazodedio_params.h"
#include "imaging/core/iebitmap.h"
#include "imaging/core/zazodedproc_routines.h"
#include "imaging/io/iefileformats.h"
#include "imaging/support/IOTestSupport.h"
#include "platform/rtl/Stream.h"

using namespace imaging;

namespace {

using test::FileBytes;
using test::WriteFile;

using Bytes = std::vector<uint8_t>;

// The reader's rule: a Precision-bit unsigned sample to 8 bits.
uint8_t To8(uint32_t V, uint32_t Precision) {
    // The left shift puts the sample's top bit at bit 31 and the right shift keeps the highest
    // eight: 12-bit 0xABC becomes 0xABC00000, then 0xAB. Eight-bit samples pass unchanged.
    // Precision has to be 1 to 32, because a shift by 32 is undefined.
    return uint8_t((V << (32 - Precision)) >> 24);
}

// Bitmap becomes a Width x Height ie24RGB image of one colour.
void Paint(TIEBitmap& Bitmap, int32_t Width, int32_t Height, TIERGBPixel Colour) {
    Bitmap.Allocate(Width, Height, ie24RGB);
    for (int32_t y = 0; y < Height; ++y)
        for (int32_t x = 0; x < Width; ++x)
            Bitmap.WritePixel24(x, y, Colour);
}

// A stream that takes no more than Limit bytes.
class TShortStream : public platform::TMemoryStream {
public:
    explicit TShortStream(int64_t Limit) : fLimit(Limit) {}
    int64_t Write(const void* Buffer, int64_t Count) override {
        // The room is counted from the current position, so seeking back makes room again. With a
        // limit of 100 and the position at 90, a write of 20 is cut to 10. The lower bound of 0
        // keeps the count from going negative once the position is past the limit.
        const int64_t room = std::max<int64_t>(0, fLimit - Position());
        return TMemoryStream::Write(Buffer, std::min(Count, room));
    }

private:
    int64_t fLimit;
};

// Fixture around one bitmap and one parameter record. Both outlive the single call: options set
// for one Write still hold for the next, and what a Read stores in fParams is what a later Write
// starts from. Tests therefore set again the fields they depend on.
class J2000Codec : public test::ImagingIOTest {
protected:
    void Read(const Bytes& Data, bool ParamsOnly = false) {
        test::ByteStream stream(Data);
        // Cleared before the call, so afterwards the flag speaks for the latest read alone; the
        // cases of a loop do not inherit an earlier failure.
        fAborting = false;
        TIEProgressRecord progress;
        progress.Aborting = &fAborting;
        IEReadJ2000(stream, fBitmap, fParams, progress, ParamsOnly);
    }

    // Answers whatever the stream holds when the writer returns, also after an abort. A refused
    // write that stored nothing gives an empty result, which the refusal test checks.
    Bytes Write(TIEBitmap& Bitmap, int32_t Format) {
        platform::TMemoryStream stream;
        fAborting = false;
        TIEProgressRecord progress;
        progress.Aborting = &fAborting;
        IEWriteJ2000(stream, Bitmap, fParams, Format, progress);
        const auto* p = static_cast<const uint8_t*>(stream.Memory());
        // Copied out here because the memory belongs to the local stream and goes with it.
        return Bytes(p, p + stream.Size());
    }

    // A 64 x 48 colour picture as PPM, the source of the fixtures.
    QString Picture() {
        const std::string path = Path("picture.ppm");
        // The seed makes the random plasma repeatable. No expected pixel values are stored, as the
        // peers' decoding of the same file supplies them at run time.
        test::MakeWithImageMagick({"-seed", "4", "-size", "64x48", "plasma:fractal", "-depth", "8"},
                                  "PPM", path);
        return QString::fromStdString(path);
    }

    // The components as opj_decompress writes them: planes, 16-bit little-endian above 8 bits.
    Bytes OpjPlanes(const std::string& File) {
        // opj_decompress picks its output format by the extension; rawl is headerless samples, low
        // byte first. Each call overwrites this file, so the bytes are read into memory before
        // returning.
        const std::string raw = Path("planes.rawl");
        test::RunPeer("opj_decompress",
                      {"-i", QString::fromStdString(File), "-o", QString::fromStdString(raw)});
        return FileBytes(raw);
    }

    // What the reader should give for opj_decompress's planes of a Width x Height image whose
    // first Colours components (gray, or red, green, blue) have Precision bits: red, green, blue
    // per pixel.
    static QByteArray ExpectedRGB(const Bytes& Planes, int32_t Width, int32_t Height, int Colours,
                                  uint32_t Precision) {
        // Samples above 8 bits take two bytes, so a 64 x 48 plane is 3072 bytes at 8 bits and 6144
        // at 12. Component c starts at c times that size, as the planes follow one another without
        // gaps.
        const size_t bytes = Precision > 8 ? 2 : 1, plane = size_t(Width * Height) * bytes;
        QByteArray out;
        for (size_t i = 0; i < size_t(Width * Height); ++i)
            for (int c = 0; c < 3; ++c) {
                // Gray takes plane 0 for all three outputs. An alpha plane behind the colours is
                // never reached, since c stops at 2 for colour and the plane index stays 0 for
                // gray.
                const uint8_t* p = Planes.data() + plane * size_t(Colours == 1 ? 0 : c) + i * bytes;
                out.append(char(To8(bytes == 2 ? uint32_t(p[1] << 8 | p[0]) : p[0], Precision)));
            }
        return out;
    }

    TIEBitmap fBitmap;
    TIOParamsVals fParams{nullptr};
    bool fAborting = false;
};

TEST_F(J2000Codec, ReadsPeerFilesAsOpjDecompressDecodesThem) {
    const QString ppm = Picture();
    const std::string pgm8 = Path("gray8.pgm"), pgm12 = Path("gray12.pgm"), png = Path("rgba.png"),
                      grayAlpha = Path("graya.png");
    test::MakeWithImageMagick({ppm, "-colorspace", "gray", "-depth", "8"}, "PGM", pgm8);
    test::MakeWithImageMagick({ppm, "-colorspace", "gray", "-depth", "12"}, "PGM", pgm12);
    // Opacity grows with the column: 0 at the left edge, 63/64 at the right. No pixel is fully
    // opaque, so the alpha channel read back cannot count as full.
    test::MakeWithImageMagick({ppm, "-alpha", "set", "-channel", "A", "-fx", "i/w"}, "PNG", png);
    test::MakeWithImageMagick({QString::fromStdString(png), "-colorspace", "gray"}, "PNG",
                              grayAlpha);
    struct Case {
        // Also the name of the file made. Its extension tells the encoder whether to write a JP2
        // file or a bare code stream, and the test which format detection has to answer.
        const char* Name;
        QString Source;
        QStringList Options;
        // Counts the components without alpha; it is also the index of the alpha plane in the
        // decoded planes.
        int Colours;
        uint32_t Precision;
        bool Magick;        // made by ImageMagick instead of opj_compress
        bool Alpha = false; // the component after the colours is alpha
    } cases[] = {
        {"gray8.jp2", QString::fromStdString(pgm8), {}, 1, 8, false},
        {"gray12.j2k", QString::fromStdString(pgm12), {}, 1, 12, false},
        {"rgb.jp2", ppm, {}, 3, 8, false},
        {"rate.j2k", ppm, {"-r", "10"}, 3, 8, false},
        // A channel definition names the alpha component; a code stream has none.
        {"rgba.jp2", QString::fromStdString(png), {}, 3, 8, false, true},
        {"graya.j2k", QString::fromStdString(grayAlpha), {}, 1, 8, false, true},
        {"tiled.jp2", ppm, {"-t", "16,16", "-n", "5"}, 3, 8, false},
        {"nomct.j2k", ppm, {"-mct", "0"}, 3, 8, false},
        {"magick.jp2", ppm, {"-quality", "30"}, 3, 8, true},
        {"magick12.j2k", QString::fromStdString(pgm12), {}, 1, 12, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string path = Path(c.Name);
        // The two programs order their arguments differently: ImageMagick takes source, options,
        // output, while opj_compress names both files by switches and accepts its options after
        // them.
        if (c.Magick)
            test::RunPeer("convert-im6.q16", QStringList(c.Source)
                                                 << c.Options << QString::fromStdString(path));
        else
            test::RunPeer("opj_compress",
                          QStringList{"-i", c.Source, "-o", QString::fromStdString(path)}
                              << c.Options);
        const Bytes file = FileBytes(path);
        test::ByteStream stream(file);
        EXPECT_EQ(IEDetectFileFormat(stream), QString(c.Name).endsWith("jp2") ? iefJP2 : iefJ2K);
        Read(file);
        ASSERT_FALSE(fAborting);
        EXPECT_EQ(fParams.Width, 64);
        EXPECT_EQ(fParams.Height, 48);
        EXPECT_EQ(fParams.BitsPerSample, int32_t(c.Precision));
        // Alpha is not counted: rgba.jp2 has four components and reports 3, graya.j2k has two and
        // reports 1.
        EXPECT_EQ(fParams.SamplesPerPixel, c.Colours);
        // Gray files arrive as 24-bit colour too, at 12 bits as well as 8, which is why
        // ExpectedRGB repeats the gray plane three times.
        EXPECT_EQ(fBitmap.PixelFormat(), ie24RGB);
        const Bytes planes = OpjPlanes(path);
        EXPECT_EQ(test::BitmapRGB(fBitmap), ExpectedRGB(planes, 64, 48, c.Colours, c.Precision));
        ASSERT_EQ(fBitmap.HasAlphaChannel(), c.Alpha);
        if (c.Alpha) {
            TIEBitmap& alpha = *fBitmap.EnsureAlphaChannel();
            EXPECT_FALSE(alpha.Full);
            QByteArray expected, got;
            for (int32_t y = 0; y < 48; ++y)
                for (int32_t x = 0; x < 64; ++x) {
                    // Skips the colour planes: alpha starts at byte 9216 for rgba.jp2 and 3072 for
                    // graya.j2k. One byte per sample is enough here because both alpha cases have
                    // 8-bit samples.
                    expected.append(char(planes[size_t(c.Colours * 64 * 48 + y * 64 + x)]));
                    got.append(char(alpha.GetScanline(y)[x]));
                }
            EXPECT_EQ(got, expected);
        }
        // The bitmap is shared by all cases. Without this, a channel left by rgba.jp2 could answer
        // the alpha check of the next case.
        fBitmap.RemoveAlphaChannel(false, 0);
    }
}

// Builds a code stream through OpenJPEG from component planes (all of the image's size unless
// subsampled by Step), so that the reader meets layouts the tools cannot write.
Bytes EncodeWithOpenJPEG(OPJ_CODEC_FORMAT Format, OPJ_COLOR_SPACE Space, uint32_t Width,
                         uint32_t Height, const std::vector<std::vector<int32_t>>& Planes,
                         const std::vector<uint32_t>& Steps, bool Signed) {
    std::vector<opj_image_cmptparm_t> parms(Planes.size());
    for (size_t i = 0; i < Planes.size(); ++i) {
        parms[i] = {};
        parms[i].dx = parms[i].dy = Steps[i];
        // Rounded up, so a partly covered last column still gets a sample: width 4 at step 2 gives
        // 2, width 3 at step 2 gives 2 as well. Each plane passed in must hold exactly w times h
        // values in this sense, because its whole length is copied below.
        parms[i].w = (Width + Steps[i] - 1) / Steps[i];
        parms[i].h = (Height + Steps[i] - 1) / Steps[i];
        parms[i].prec = 8;
        parms[i].sgnd = Signed;
    }
    opj_image_t* image = opj_image_create(uint32_t(Planes.size()), parms.data(), Space);
    // opj_image_create sizes the components but leaves the image area at zero. The encoder works
    // from this area, so it has to be set by hand; the origin stays at 0, 0.
    image->x1 = Width;
    image->y1 = Height;
    for (size_t i = 0; i < Planes.size(); ++i)
        std::memcpy(image->comps[i].data, Planes[i].data(), Planes[i].size() * sizeof(int32_t));
    opj_cparameters_t parameters;
    opj_set_default_encoder_parameters(&parameters);
    // Every further resolution level halves the picture, and the default count is too many for
    // images a few pixels wide. One level means no halving and fits even 3 x 1.
    parameters.numresolution = 1;
    parameters.tcp_numlayers = 1;
    // The layer's rate keeps its default of zero, which OpenJPEG takes as lossless. The tests
    // compute expected pixels from the exact samples, so loss would break them.
    parameters.cp_disto_alloc = 1;
    opj_codec_t* codec = opj_create_compress(Format);
    // The process id keeps test programs running side by side from writing to the same file.
    // Within one process the name can be reused, since the file is removed before returning.
    const std::string path = "/tmp/vantrel_j2000_" + std::to_string(getpid()) + ".bin";
    opj_stream_t* stream = opj_stream_create_default_file_stream(path.c_str(), OPJ_FALSE);
    // The chain keeps the order the encoder needs and stops at the first step that fails. The
    // outcome is checked only after everything has been released, so a failed encoding leaks
    // nothing.
    const bool done = opj_setup_encoder(codec, &parameters, image) &&
                      opj_start_compress(codec, image, stream) && opj_encode(codec, stream) &&
                      opj_end_compress(codec, stream);
    // Destroying the stream closes the file; only then are all bytes on disk for FileBytes to
    // read.
    opj_stream_destroy(stream);
    opj_destroy_codec(codec);
    opj_image_destroy(image);
    EXPECT_TRUE(done);
    Bytes out = FileBytes(path);
    QFile::remove(QString::fromStdString(path));
    return out;
}

TEST_F(J2000Codec, ConvertsYCbCrWithSubsampledChromaAndSignedSamples) {
    // 4 x 2 pixels, chroma 2 x 1 samples each covering 2 x 2 pixels: Cr 255 pushes red to 306
    // (stored 255), Cr 0 the other way.
    const Bytes ycc = EncodeWithOpenJPEG(
        OPJ_CODEC_JP2, OPJ_CLRSPC_SYCC, 4, 2,
        {{128, 128, 60, 60, 128, 128, 60, 60}, {128, 200}, {255, 0}}, {1, 2, 2}, false);
    Read(ycc);
    ASSERT_FALSE(fAborting);
    EXPECT_EQ(fParams.SamplesPerPixel, 3);
    const auto& t = IEJ2000YCbCrTables;
    // The table entry is 178, which is 1.402 times the distance of 255 from the middle value 128,
    // rounded. The sum exceeds a byte, so the red checks below depend on clamping.
    EXPECT_EQ(128 + t.CrToRed[255], 306);
    // Expected pixel from the library's own tables, in the field order blue, green, red. Green
    // takes a part from each chroma value, blue only from Cb and red only from Cr.
    const auto pixel = [&](int y, int cb, int cr) {
        const auto clamp = [](int v) { return uint8_t(std::clamp(v, 0, 255)); };
        return TIERGBPixel{clamp(y + t.CbToBlue[size_t(cb)]),
                           clamp(y + t.CbToGreen[size_t(cb)] + t.CrToGreen[size_t(cr)]),
                           clamp(y + t.CrToRed[size_t(cr)])};
    };
    for (int32_t y = 0; y < 2; ++y) {
        // Literal numbers, so this pixel also checks the tables themselves: Cb 128 leaves blue at
        // 128, Cr 255 takes about 91 from green (37) and lifts red to 306, stored as 255.
        EXPECT_EQ(fBitmap.ReadPixel24(0, y), (TIERGBPixel{128, 37, 255}));
        EXPECT_EQ(fBitmap.ReadPixel24(1, y), pixel(128, 128, 255));
        // Columns 2 and 3 share the second chroma sample. Cr 0 takes about 179 from red, so 60
        // ends below zero and is stored as 0. Both rows agree because the one chroma row covers
        // them both.
        EXPECT_EQ(fBitmap.ReadPixel24(2, y), pixel(60, 200, 0));
        EXPECT_EQ(fBitmap.ReadPixel24(3, y), pixel(60, 200, 0));
    }

    // Signed gray samples sit around the middle: -128 black, -1 just below the middle.
    const Bytes gray = EncodeWithOpenJPEG(OPJ_CODEC_J2K, OPJ_CLRSPC_UNSPECIFIED, 3, 1,
                                          {{-128, -1, 127}}, {1}, true);
    Read(gray);
    ASSERT_FALSE(fAborting);
    // Half the range, 128, is added before display: -128 gives 0, -1 gives 127 and 127 gives 255.
    EXPECT_EQ(fBitmap.ReadPixel24(0, 0).g, 0);
    EXPECT_EQ(fBitmap.ReadPixel24(1, 0).g, 127);
    EXPECT_EQ(fBitmap.ReadPixel24(2, 0).g, 255);
}

TEST_F(J2000Codec, WritesFilesThePeersReadExactly) {
    TIEBitmap picture;
    picture.Allocate(37, 23, ie24RGB);
    for (int32_t y = 0; y < 23; ++y)
        for (int32_t x = 0; x < 37; ++x)
            picture.WritePixel24(x, y, {uint8_t(x * 7), uint8_t(y * 11), uint8_t(x * y)});
    const QByteArray rgb = test::BitmapRGB(picture);
    for (const int32_t format : {ieJ2000FormatJP2, ieJ2000FormatJ2K}) {
        SCOPED_TRACE(format);
        fParams.J2000ColorSpace = 1;
        // Rate 1 compresses without loss, which the exact comparisons with three peers need.
        fParams.J2000Rate = 1;
        const Bytes file = Write(picture, format);
        ASSERT_FALSE(fAborting);
        const std::string path = Path(format == ieJ2000FormatJP2 ? "ours.jp2" : "ours.j2k");
        WriteFile(path, file);
        EXPECT_EQ(ExpectedRGB(OpjPlanes(path), 37, 23, 3, 8), rgb);
        EXPECT_EQ(test::ImageMagickRGB(path), rgb);
        if (format == ieJ2000FormatJP2) {
            EXPECT_EQ(test::PillowRGB(path), rgb);
        }
        Read(file);
        EXPECT_EQ(test::BitmapRGB(fBitmap), rgb);
    }

    // Gray: the library's weights, scaled to the precision (12 bits here).
    fParams.J2000ColorSpace = 0;
    // Set after the loop because its last read stored the 8 bits of that file in the same record.
    fParams.BitsPerSample = 12;
    const std::string gray = Path("gray.jp2");
    WriteFile(gray, Write(picture, ieJ2000FormatJP2));
    const Bytes planes = OpjPlanes(gray);
    // One plane of two-byte samples, 1702 bytes: neither colour nor alpha was written.
    ASSERT_EQ(planes.size(), size_t(37 * 23 * 2));
    for (int32_t y = 0; y < 23; y += 5)
        for (int32_t x = 0; x < 37; x += 3) {
            const TIERGBPixel p = picture.ReadPixel24(x, y);
            const int32_t level =
                (p.r * IEGrayWeightRed + p.g * IEGrayWeightGreen + p.b * IEGrayWeightBlue) / 100;
            const size_t at = size_t(y * 37 + x) * 2;
            // The gray level is truncated to 8 bits first and scaled afterwards, multiplying
            // before dividing: level 255 gives 4095, level 100 gives 409500 / 255 = 1605. Scaling
            // in another order would differ in the last digits.
            EXPECT_EQ(planes[at + 1] << 8 | planes[at], level * 4095 / 255) << x << "," << y;
        }
}

TEST_F(J2000Codec, WritesBilevelAlphaAndTinyImages) {
    // ie1g: one 1-bit component, and the record says so.
    TIEBitmap bits(9, 3, ie1g);
    // Only row 1 has set bits, at the odd columns. Nine columns need more than one byte per row,
    // so the packing across a byte boundary is covered.
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 9; ++x)
            IESetBit(bits.GetScanline(y), x, y == 1 && x % 2 == 1);
    // Both fields start at values other than those expected after the write, so the checks below
    // show that the writer changed them.
    fParams.BitsPerSample = 8;
    fParams.J2000ColorSpace = 2;
    const Bytes bilevel = Write(bits, ieJ2000FormatJP2);
    ASSERT_FALSE(fAborting);
    EXPECT_EQ(fParams.BitsPerSample, 1);
    EXPECT_EQ(fParams.J2000ColorSpace, 0);
    Read(bilevel);
    ASSERT_EQ(fBitmap.PixelFormat(), ie1g);
    for (int32_t x = 0; x < 9; ++x) {
        EXPECT_EQ(IEGetBit(fBitmap.GetScanline(1), x) != 0, x % 2 == 1) << x;
        EXPECT_EQ(IEGetBit(fBitmap.GetScanline(2), x), 0) << x;
    }

    // An alpha channel that is not full travels as opacity; a full one is left out.
    TIEBitmap picture;
    Paint(picture, 5, 4, {0x33, 0x66, 0x99});
    TIEBitmap& alpha = *picture.EnsureAlphaChannel();
    for (int32_t y = 0; y < 4; ++y)
        std::memset(alpha.GetScanline(y), 255, 5);
    // Writing through GetScanline cannot update the flag, so the test keeps it in step with the
    // bytes by hand, here and again after the one pixel is made see-through.
    alpha.Full = true;
    // The bilevel write left 1 bit and colour space 0 in the record; both must be put back before
    // colour is written.
    fParams.BitsPerSample = 8;
    fParams.J2000ColorSpace = 1;
    const std::string opaque = Path("opaque.jp2"), seeThrough = Path("alpha.jp2");
    WriteFile(opaque, Write(picture, ieJ2000FormatJP2));
    alpha.GetScanline(1)[2] = 40;
    alpha.Full = false;
    WriteFile(seeThrough, Write(picture, ieJ2000FormatJP2));
    EXPECT_EQ(OpjPlanes(opaque).size(), size_t(5 * 4 * 3));
    const Bytes planes = OpjPlanes(seeThrough);
    ASSERT_EQ(planes.size(), size_t(5 * 4 * 4));
    // Three colour planes of 20 bytes, one row of 5 and column 2: byte 67 is the pixel changed
    // above.
    EXPECT_EQ(planes[3 * 20 + 1 * 5 + 2], 40);
    Read(FileBytes(seeThrough));
    ASSERT_TRUE(fBitmap.HasAlphaChannel());
    EXPECT_EQ(fBitmap.EnsureAlphaChannel()->GetScanline(1)[2], 40);
    EXPECT_EQ(fBitmap.EnsureAlphaChannel()->GetScanline(1)[1], 255);

    // 1 x 1 and 3 x 2 images go through with fewer resolution levels.
    for (const auto& [w, h] : {std::pair{1, 1}, std::pair{3, 2}}) {
        TIEBitmap tiny;
        Paint(tiny, w, h, {0x10, 0x20, 0x30});
        Read(Write(tiny, ieJ2000FormatJ2K));
        ASSERT_FALSE(fAborting) << w << "x" << h;
        EXPECT_EQ(test::BitmapRGB(fBitmap), test::BitmapRGB(tiny));
    }
}

TEST_F(J2000Codec, RateAndProgressionMakeTheOptionTextWithAPointInAnyLocale) {
    // The text setlocale answers may be overwritten by the next call, so it is copied into a
    // string before the locale changes.
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    // German numbers use a decimal comma, so a locale-dependent conversion would give rate=0,5 and
    // the option text would no longer mean one half.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    fParams.J2000Rate = 0.5;
    fParams.J2000ProgressionOrder = 0;
    EXPECT_EQ(IEJ2000OptionText(fParams), "rate=0.5 prg=lrcp");
    fParams.J2000ProgressionOrder = 1;
    EXPECT_EQ(IEJ2000OptionText(fParams), "rate=0.5 prg=rlcp");
    fParams.J2000ProgressionOrder = 2;
    // Order 2 adds no prg part to the text; the rate stands alone.
    EXPECT_EQ(IEJ2000OptionText(fParams), "rate=0.5");
    // The locale belongs to the whole process, so later tests would otherwise inherit the comma.
    std::setlocale(LC_NUMERIC, saved.c_str());

    // A rate below 1 compresses with loss; the default is lossless.
    TIEBitmap noise(64, 64, ie24RGB);
    for (int32_t y = 0; y < 64; ++y)
        for (int32_t x = 0; x < 64; ++x)
            noise.WritePixel24(x, y, {uint8_t(x * y * 37), uint8_t(x * 91 + y), uint8_t(y * 53)});
    fParams.J2000Rate = 1;
    const Bytes lossless = Write(noise, ieJ2000FormatJ2K);
    fParams.J2000Rate = 0.1;
    const Bytes lossy = Write(noise, ieJ2000FormatJ2K);
    ASSERT_FALSE(fAborting);
    EXPECT_LT(lossy.size(), lossless.size() / 4);
    // A tenth of the 12288 raw bytes is 1228; another 64 are allowed on top, so the limit is 1292
    // bytes.
    EXPECT_LE(lossy.size(), size_t(64 * 64 * 3 / 10 + 64));
}

TEST_F(J2000Codec, RefusesWhatItCannotReadOrWrite) {
    // Signatures are tested in place.
    const Bytes jp2 = {0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
    test::ByteStream stream(jp2);
    stream.SetPosition(0);
    EXPECT_TRUE(IETryJP2(stream));
    EXPECT_FALSE(IETryJ2K(stream));
    // Neither test may move the stream, so callers can try one format after another from the same
    // place.
    EXPECT_EQ(stream.Position(), 0);

    TIEBitmap picture;
    Paint(picture, 40, 40, {0x80, 0x80, 0x80});
    fParams.J2000ColorSpace = 1;
    const Bytes good = Write(picture, ieJ2000FormatJP2);
    ASSERT_FALSE(fAborting);
    struct Case {
        const char* Name;
        Bytes Data;
    } reads[] = {
        {"not JPEG 2000", Bytes(64, 0x41)},
        {"signature only", jp2},
        {"truncated", Bytes(good.begin(), good.begin() + long(good.size() / 2))},
    };
    for (const Case& c : reads) {
        SCOPED_TRACE(c.Name);
        Read(c.Data);
        EXPECT_TRUE(fAborting);
    }

    // Header only: the sizes without pixels.
    fBitmap.Allocate(1, 1, ie24RGB);
    // The 1 x 1 bitmap shows whether pixels were touched: the record takes the file's width of 40
    // while the bitmap keeps its own.
    Read(good, true);
    EXPECT_FALSE(fAborting);
    EXPECT_EQ(fParams.Width, 40);
    EXPECT_EQ(fBitmap.Width(), 1);

    // An unknown colour space or format, and a stream that takes only part of the file.
    fParams.J2000ColorSpace = 3;
    // An empty result means the refusal comes before the first byte is written, not after a
    // partial file.
    EXPECT_TRUE(Write(picture, ieJ2000FormatJP2).empty());
    EXPECT_TRUE(fAborting);
    // Back to a valid colour space, so the unknown format 2 is the only reason left for the next
    // abort.
    fParams.J2000ColorSpace = 1;
    Write(picture, 2);
    EXPECT_TRUE(fAborting);
    TShortStream shortStream(100);
    bool aborting = false;
    TIEProgressRecord progress;
    progress.Aborting = &aborting;
    // Called directly because the fixture's Write brings its own unlimited stream.
    IEWriteJ2000(shortStream, picture, fParams, ieJ2000FormatJP2, progress);
    EXPECT_TRUE(aborting);
}

} // namespace
