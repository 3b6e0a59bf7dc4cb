#include "CodecTestSupport.h"

#include "imaging/codecs/bmpfilt.h"
#include "imaging/codecs/zazodedio_params.h"
#include "imaging/core/hyiedefs_mask.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/rtl/Stream.h"

#include <vector>

using namespace imaging;

namespace {

class BMPReader : public test::ImagingIOTest {
protected:
    // Reads a file as the component's BMP load does (alpha when BMPReadAlpha).
    void Read(const std::string& path, bool native = false, bool readAlpha = false) {
        platform::TFileStream stream(path, platform::fmOpenRead);
        fParams.NativePixelFormat = native;
        Read(stream, readAlpha);
    }
    void Read(platform::TStream& stream, bool readAlpha = false) {
        fAborting = false;
        TIEProgressRecord progress;
        progress.Aborting = &fAborting;
        fMask.reset();
        IEReadBMP(stream, fBitmap, 0, fParams, progress, false, false, fMask, !readAlpha);
    }

    TIEBitmap fBitmap;
    TIOParamsVals fParams{nullptr};
    std::unique_ptr<TIEMask> fMask;
    bool fAborting = false;
};

// A little-endian BMP built field by field: 40-byte header unless HeaderSize says otherwise.
struct BMPBuilder {
    uint32_t HeaderSize = 40;
    int32_t Width = 1, Height = 1;
    uint16_t BitCount = 24;
    uint32_t Compression = 0;
    int32_t PelsX = 0, PelsY = 0;
    uint32_t ColorsUsed = 0;
    std::vector<std::array<uint8_t, 3>> Palette; // blue, green, red
    // Bit-field masks (red, green, blue, alpha): inside headers of 56 bytes and more, else
    // after the header.
    std::vector<uint32_t> Masks;
    std::vector<uint8_t> Pixels;

    std::vector<uint8_t> Build() const {
        std::vector<uint8_t> out(14 + HeaderSize, 0);
        out[0] = 'B';
        out[1] = 'M';
        uint8_t* h = out.data() + 14;
        platform::PutLE<uint32_t>(h, HeaderSize);
        platform::PutLE<int32_t>(h + 4, Width);
        platform::PutLE<int32_t>(h + 8, Height);
        platform::PutLE<uint16_t>(h + 12, 1);
        platform::PutLE<uint16_t>(h + 14, BitCount);
        platform::PutLE<uint32_t>(h + 16, Compression);
        platform::PutLE<int32_t>(h + 24, PelsX);
        platform::PutLE<int32_t>(h + 28, PelsY);
        platform::PutLE<uint32_t>(h + 32, ColorsUsed);
        for (size_t c = 0; c < Masks.size(); ++c) {
            if (HeaderSize >= 56) {
                platform::PutLE<uint32_t>(h + 40 + 4 * c, Masks[c]);
            } else {
                out.resize(out.size() + 4);
                platform::PutLE<uint32_t>(out.data() + out.size() - 4, Masks[c]);
            }
        }
        for (const auto& entry : Palette)
            out.insert(out.end(), {entry[0], entry[1], entry[2], 0});
        platform::PutLE<uint32_t>(out.data() + 10, uint32_t(out.size()));
        out.insert(out.end(), Pixels.begin(), Pixels.end());
        platform::PutLE<uint32_t>(out.data() + 2, uint32_t(out.size()));
        return out;
    }
};

test::ByteStream StreamOf(const std::vector<uint8_t>& bytes) {
    return test::ByteStream(bytes);
}

// Keeps the top Bits bits of each red, green, blue byte: ImageMagick widens 16-bit samples by
// replicating their bits, the reader by shifting.
QByteArray TopBits(QByteArray rgb, int redBits, int greenBits, int blueBits) {
    const int bits[3] = {redBits, greenBits, blueBits};
    for (int i = 0; i < rgb.size(); ++i)
        rgb[i] = char(uint8_t(rgb[i]) & uint8_t(0xFF << (8 - bits[i % 3])));
    return rgb;
}

} // namespace

// Every header kind, depth and compression ImageMagick writes, read pixel for pixel as
// ImageMagick reads them.
TEST_F(BMPReader, ReadsWhatImageMagickWrites) {
    struct Case {
        QString Name, Format;
        QStringList Arguments;
        uint8_t HeaderKind;
        int BitsPerSample, SamplesPerPixel;
        uint8_t Compression;
        TIEPixelFormat Native;
    };
    const Case cases[] = {
        {"core24", "BMP2", {"rose:", "-type", "TrueColor"}, 2, 8, 3, 0, ie24RGB},
        {"core8", "BMP2", {"rose:", "-colors", "200"}, 2, 8, 1, 0, ie8p},
        {"info24", "BMP3", {"rose:", "-type", "TrueColor"}, 1, 8, 3, 0, ie24RGB},
        {"info8", "BMP3", {"rose:", "-colors", "200"}, 1, 8, 1, 1, ie8p},
        {"info4", "BMP3", {"rose:", "-colors", "16"}, 1, 4, 1, 0, ie8p},
        {"info1", "BMP3", {"rose:", "-monochrome"}, 1, 1, 1, 0, ie1g},
        {"info1-colours", "BMP3", {"rose:", "-colors", "2", "-type", "Palette"}, 1, 1, 1, 0, ie8p},
        {"rle8", "BMP3", {"rose:", "-colors", "100", "-compress", "RLE"}, 1, 8, 1, 1, ie8p},
        {"v5-24", "BMP", {"rose:", "-type", "TrueColor"}, 0, 8, 3, 0, ie24RGB},
        {"v5-8", "BMP", {"rose:", "-colors", "60"}, 0, 8, 1, 1, ie8p},
        {"info8-plain", "BMP3", {"rose:", "-colors", "200", "-compress", "None"}, 1, 8, 1, 0, ie8p},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name.toStdString());
        const std::string path = Path(c.Name + ".bmp");
        test::MakeWithImageMagick(c.Arguments, c.Format, path);
        const QByteArray expected = test::ImageMagickRGB(path);
        for (bool native : {false, true}) {
            Read(path, native);
            ASSERT_FALSE(fAborting);
            EXPECT_EQ(fBitmap.Width(), 70);
            EXPECT_EQ(fBitmap.Height(), 46);
            EXPECT_EQ(fBitmap.PixelFormat(),
                      native ? c.Native : (c.Native == ie1g ? ie1g : ie24RGB));
            // ImageMagick run-length encodes the padded row (72 pixels): the two pixels past
            // the edge are dropped.
            EXPECT_EQ(test::BitmapRGB(fBitmap), expected) << "native " << native;
        }
        EXPECT_EQ(fParams.BMPHeaderKind, c.HeaderKind);
        EXPECT_EQ(fParams.BitsPerSample, c.BitsPerSample);
        EXPECT_EQ(fParams.SamplesPerPixel, c.SamplesPerPixel);
        EXPECT_EQ(fParams.BMPCompression, c.Compression);
        EXPECT_EQ(fParams.Width, 70);
        EXPECT_EQ(fParams.StoredHeight, 46);
        EXPECT_EQ(fParams.DpiX(), 300); // the files carry no resolution
        EXPECT_EQ(fMask, nullptr);
    }
}

// 16-bit files carry their masks inside the 124-byte header.
TEST_F(BMPReader, SixteenBitFieldsAreShiftedNotReplicated) {
    struct Case {
        const char* Subtype;
        int Red, Green, Blue;
    };
    for (const Case& c : {Case{"RGB565", 5, 6, 5}, Case{"RGB555", 5, 5, 5}}) {
        const std::string path = Path(QString(c.Subtype) + ".bmp");
        test::MakeWithImageMagick({"rose:", "-define", QString("bmp:subtype=") + c.Subtype}, "BMP",
                                  path);
        Read(path);
        ASSERT_FALSE(fAborting);
        EXPECT_EQ(fParams.BitsPerSample, 5);
        EXPECT_EQ(fParams.SamplesPerPixel, 3);
        EXPECT_EQ(test::BitmapRGB(fBitmap),
                  TopBits(test::ImageMagickRGB(path), c.Red, c.Green, c.Blue))
            << c.Subtype;
    }
}

// Bit fields with alpha at 16 bits, as ImageMagick writes them: colours shifted as in the 5-6-5
// layouts. The 4-bit alpha field is scaled so that its largest value is opaque (ImageMagick
// shifts it: 15 reads 240 there). ImageMagick's 1-5-5-5 file has every alpha bit clear, which
// reads as no alpha, as 32-bit fourth bytes that are all 0 do.
TEST_F(BMPReader, SixteenBitFieldsWithAlphaGiveTheirAlpha) {
    struct Case {
        const char* Subtype;
        int Bits;
        bool Alpha;
    };
    for (const Case& c : {Case{"ARGB4444", 4, true}, Case{"ARGB1555", 5, false}}) {
        SCOPED_TRACE(c.Subtype);
        const std::string path = Path(QString(c.Subtype) + ".bmp");
        test::MakeWithImageMagick({"rose:", "-alpha", "set", "-channel", "A", "-fx", "i/w",
                                   "+channel", "-define", QString("bmp:subtype=") + c.Subtype},
                                  "BMP", path);
        Read(path, false, true);
        ASSERT_FALSE(fAborting);
        EXPECT_EQ(test::BitmapRGB(fBitmap),
                  TopBits(test::ImageMagickRGB(path), c.Bits, c.Bits, c.Bits));
        ASSERT_EQ(fMask != nullptr, c.Alpha);
        if (!c.Alpha)
            continue;
        QByteArray alpha, expected = test::RunPeerAlpha(path);
        for (char& a : expected)
            a = char((uint8_t(a) >> 4) * 17);
        for (int32_t y = 0; y < 46; ++y)
            for (int32_t x = 0; x < 70; ++x)
                alpha.append(char(fMask->GetPixel(x, y)));
        EXPECT_EQ(alpha, expected);
    }
}

// 32-bit pixels described by their masks: stored red, green, blue, alpha after a 40-byte header
// (three masks, or four with alpha bit fields) or inside a 56- or 124-byte one; stored blue,
// green, red and a fourth byte that no alpha mask takes (three masks after a 40-byte header, or
// a 56-byte header whose alpha mask is 0), which are opaque as the peers read them. The pixels
// are ImageMagick's decode of a picture with an alpha ramp.
TEST_F(BMPReader, ThirtyTwoBitFieldsInAnyByteOrder) {
    const std::string source = Path("ramp.png");
    test::MakeWithImageMagick({"rose:", "-alpha", "set", "-channel", "A", "-fx", "i/w", "+channel"},
                              "PNG", source);
    const QByteArray rgba =
        test::RunPeer("convert-im6.q16", {QString::fromStdString(source), "-depth", "8", "rgba:-"});
    ASSERT_EQ(rgba.size(), 70 * 46 * 4);
    QByteArray rgb, alpha, bgra = rgba;
    for (qsizetype i = 0; i < rgba.size(); i += 4) {
        rgb.append(rgba.mid(i, 3));
        alpha.append(rgba[i + 3]);
        std::swap(bgra[i], bgra[i + 2]);
    }
    struct Case {
        uint32_t HeaderSize, Compression;
        bool BlueFirst, Alpha;
    };
    for (const Case& c :
         {Case{40, 3, false, false}, Case{40, 6, false, true}, Case{56, 3, false, true},
          Case{124, 3, false, true}, Case{56, 6, false, true}, Case{40, 3, true, false},
          Case{56, 3, true, false}}) {
        SCOPED_TRACE(std::to_string(c.HeaderSize) + " bytes, compression " +
                     std::to_string(c.Compression) + (c.BlueFirst ? ", blue first" : ""));
        BMPBuilder b;
        b.HeaderSize = c.HeaderSize;
        b.Width = 70;
        b.Height = -46;
        b.BitCount = 32;
        b.Compression = c.Compression;
        b.Masks = c.BlueFirst ? std::vector<uint32_t>{0xFF0000, 0xFF00, 0xFF}
                              : std::vector<uint32_t>{0xFF, 0xFF00, 0xFF0000};
        if (c.Alpha)
            b.Masks.push_back(0xFF000000);
        const QByteArray& pixels = c.BlueFirst ? bgra : rgba;
        b.Pixels.assign(pixels.begin(), pixels.end());
        const std::vector<uint8_t> file = b.Build();
        auto stream = StreamOf(file);
        Read(stream, true);
        ASSERT_FALSE(fAborting);
        EXPECT_EQ(test::BitmapRGB(fBitmap), rgb);
        ASSERT_EQ(fMask != nullptr, c.Alpha);
        if (c.Alpha) {
            QByteArray ours;
            for (int32_t y = 0; y < 46; ++y)
                for (int32_t x = 0; x < 70; ++x)
                    ours.append(char(fMask->GetPixel(x, y)));
            EXPECT_EQ(ours, alpha);
        }
        if (c.BlueFirst) {
            const std::string path = Path("bgr.bmp");
            test::WriteFile(path, file);
            EXPECT_EQ(test::ImageMagickRGB(path), rgb);
            EXPECT_EQ(test::ImageMagickAlpha(path), QByteArray(70 * 46, char(255)));
            if (c.HeaderSize == 40) { // Pillow reads no 56-byte header
                EXPECT_EQ(test::PillowAlpha(path), QByteArray(70 * 46, char(255)));
            }
        }
    }
}

TEST_F(BMPReader, ThirtyTwoBitAlphaOnlyWhenAskedAndNotAllOpaqueOrClear) {
    const std::string path = Path("alpha.bmp");
    test::MakeWithImageMagick({"rose:", "-alpha", "set", "-channel", "A", "-fx", "i/w"}, "BMP",
                              path);
    const QByteArray alpha = test::RunPeerAlpha(path);
    Read(path, false, false);
    EXPECT_EQ(fMask, nullptr);
    EXPECT_EQ(fParams.SamplesPerPixel, 4);
    Read(path, false, true);
    ASSERT_NE(fMask, nullptr);
    ASSERT_EQ(fMask->Width, 70);
    QByteArray ours;
    for (int32_t y = 0; y < 46; ++y)
        for (int32_t x = 0; x < 70; ++x)
            ours.append(char(fMask->GetPixel(x, y)));
    EXPECT_EQ(ours, alpha);
    EXPECT_FALSE(fMask->Full);

    // Fourth bytes all 0 or all 255: no mask.
    for (uint8_t fourth : {0, 255}) {
        BMPBuilder b;
        b.Width = 2;
        b.Height = 1;
        b.BitCount = 32;
        b.Pixels = {1, 2, 3, fourth, 4, 5, 6, fourth};
        auto stream = StreamOf(b.Build());
        Read(stream, true);
        EXPECT_EQ(fMask, nullptr) << int(fourth);
        EXPECT_EQ(fBitmap.ReadPixel24(1, 0), (TIERGBPixel{4, 5, 6}));
    }
}

TEST_F(BMPReader, ReadsWhatPillowWrites) {
    for (const char* mode : {"RGB", "P", "L", "1"}) {
        const std::string path = Path(QString("pillow-") + mode + ".bmp");
        test::RunPeer(
            "/usr/bin/python3",
            {"-c", QString("from PIL import Image; "
                           "im = Image.radial_gradient('L').resize((37, 23)).convert('RGB'); "
                           "im.paste((200, 30, 90), (5, 5, 20, 12)); "
                           "im.convert('%1').save('%2')")
                       .arg(mode, QString::fromStdString(path))});
        Read(path);
        ASSERT_FALSE(fAborting) << mode;
        EXPECT_EQ(test::BitmapRGB(fBitmap), test::PillowRGB(path)) << mode;
    }
}

TEST_F(BMPReader, TopDownRowsGiveTheSameImage) {
    BMPBuilder b;
    b.Width = 2;
    b.Height = 2;
    b.BitCount = 24;
    // File order: first row, second row; each 6 bytes + 2 padding.
    b.Pixels = {1, 1, 1, 2, 2, 2, 0, 0, 3, 3, 3, 4, 4, 4, 0, 0};
    auto bottomUp = StreamOf(b.Build());
    Read(bottomUp);
    EXPECT_EQ(fBitmap.ReadPixel24(0, 1), (TIERGBPixel{1, 1, 1}));
    EXPECT_EQ(fBitmap.ReadPixel24(1, 0), (TIERGBPixel{4, 4, 4}));
    b.Height = -2;
    auto topDown = StreamOf(b.Build());
    Read(topDown);
    EXPECT_EQ(fBitmap.ReadPixel24(0, 0), (TIERGBPixel{1, 1, 1}));
    EXPECT_EQ(fBitmap.ReadPixel24(1, 1), (TIERGBPixel{4, 4, 4}));
    EXPECT_EQ(fParams.Height, 2);
}

TEST_F(BMPReader, ResolutionRoundsHalfToEvenAndZeroMeansTheDefault) {
    struct Case {
        int32_t Pels;
        int32_t Dpi;
    };
    // 11811 ppm is 300 dpi; 2559 ppm is 64.9986 -> 65; 2560 ppm is 65.024 -> 65;
    // 59 ppm is 1.4986 -> 1; 0 -> 300.
    for (const Case& c :
         {Case{11811, 300}, Case{2559, 65}, Case{59, 1}, Case{0, 300}, Case{-3937, -100}}) {
        BMPBuilder b;
        b.PelsX = c.Pels;
        b.PelsY = 3780;
        b.Pixels = {0, 0, 0, 0};
        auto stream = StreamOf(b.Build());
        Read(stream);
        EXPECT_EQ(fParams.DpiX(), c.Dpi) << c.Pels;
        EXPECT_EQ(fParams.DpiY(), 96);
    }
}

TEST_F(BMPReader, PalettesAndOneBitInversion) {
    struct Case {
        std::vector<std::array<uint8_t, 3>> Palette;
        uint8_t FirstPixel; // the image bit of the file's bit 1
    };
    // White, black: inverted so that 0 is black. Black, white: kept. Other pairs read as the
    // palette's colours (the table of ImageMagick's files above).
    for (const auto& [palette, bit] :
         {Case{{{255, 255, 255}, {0, 0, 0}}, 0}, Case{{{0, 0, 0}, {255, 255, 255}}, 1}}) {
        BMPBuilder b;
        b.Width = 1;
        b.BitCount = 1;
        b.Palette = palette;
        b.Pixels = {0x80, 0, 0, 0};
        auto stream = StreamOf(b.Build());
        Read(stream);
        ASSERT_EQ(fBitmap.PixelFormat(), ie1g);
        EXPECT_EQ(fBitmap.GetScanline(0)[0] >> 7, bit);
        EXPECT_EQ(fParams.FilePaletteCount(), 2);
    }
    // Colours used above 256 count as none: 256 entries of an 8-bit file.
    BMPBuilder b;
    b.BitCount = 8;
    b.ColorsUsed = 300;
    b.Palette.assign(256, {0, 0, 0});
    b.Palette[7] = {10, 20, 30};
    b.Pixels = {7, 0, 0, 0};
    auto stream = StreamOf(b.Build());
    Read(stream);
    EXPECT_EQ(fParams.FilePaletteCount(), 256);
    EXPECT_EQ(fBitmap.ReadPixel24(0, 0), (TIERGBPixel{10, 20, 30}));
    // A palette shorter than the indices: those past it read black.
    b.ColorsUsed = 2;
    b.Palette = {{1, 1, 1}, {2, 2, 2}};
    auto shortPalette = StreamOf(b.Build());
    Read(shortPalette);
    EXPECT_EQ(fBitmap.ReadPixel24(0, 0), (TIERGBPixel{0, 0, 0}));
}

TEST_F(BMPReader, LongHeadersKeepThePaletteAfterTheWholeHeader) {
    for (uint32_t size : {52u, 56u, 64u, 108u, 124u}) {
        BMPBuilder b;
        b.HeaderSize = size;
        b.BitCount = 8;
        b.ColorsUsed = 2;
        b.Palette = {{1, 2, 3}, {4, 5, 6}};
        b.Pixels = {1, 0, 0, 0};
        auto stream = StreamOf(b.Build());
        Read(stream);
        EXPECT_EQ(fParams.BMPHeaderKind, size == 64 ? 3 : 0) << size;
        EXPECT_EQ(fBitmap.ReadPixel24(0, 0), (TIERGBPixel{4, 5, 6})) << size;
    }
}

// Run-length data made by hand: runs past the edge are cut; deltas skip, absolute runs are
// padded to even byte counts.
TEST_F(BMPReader, RunLengthTokens) {
    BMPBuilder b;
    b.Width = 4;
    b.Height = 2;
    b.BitCount = 8;
    b.Compression = 1;
    b.ColorsUsed = 16;
    for (uint8_t i = 0; i < 16; ++i)
        b.Palette.push_back({i, i, i});
    // Row 0 (bottom): 2 x 5, then absolute 3: 7 8 9 (+pad); row 1: delta (1,0), run of 9 x 3.
    b.Pixels = {2, 5, 0, 3, 7, 8, 9, 0, 0, 0, 0, 2, 1, 0, 9, 3, 0, 1};
    b.Pixels.resize(b.Pixels.size() + 2);
    auto rle8 = StreamOf(b.Build());
    fParams.NativePixelFormat = true;
    Read(rle8);
    ASSERT_EQ(fBitmap.PixelFormat(), ie8p);
    const auto row = [&](int y) {
        const uint8_t* p = fBitmap.GetScanline(y);
        return std::vector<uint8_t>(p, p + 4);
    };
    EXPECT_EQ(row(1), (std::vector<uint8_t>{5, 5, 7, 8})); // 9 falls past the edge
    EXPECT_EQ(row(0), (std::vector<uint8_t>{0, 3, 3, 3}));

    b.BitCount = 4;
    b.Compression = 2;
    // Row 0: run of 6 alternating 1,2 (cut at 4), then absolute 3 nibbles 4 5 6 (+pad).
    b.Pixels = {6, 0x12, 0, 3, 0x45, 0x60, 0, 0, 0, 1};
    auto rle4 = StreamOf(b.Build());
    Read(rle4);
    EXPECT_EQ(row(1), (std::vector<uint8_t>{1, 2, 1, 2}));
    EXPECT_EQ(row(0), (std::vector<uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(fBitmap.UsedPaletteEntries, 16);
}

// Input the reader refuses, and input it reads as far as it goes, without touching memory
// outside the data.
TEST_F(BMPReader, RefusedAndTruncatedInput) {
    platform::TMemoryStream notBMP;
    notBMP.WriteBuffer("PK\3\4 not a bitmap", 18);
    notBMP.SetPosition(0);
    fBitmap.Allocate(3, 3, ie8g);
    Read(notBMP);
    EXPECT_TRUE(fAborting);
    EXPECT_EQ(fBitmap.Width(), 3);

    struct Case {
        const char* Name;
        int32_t Width, Height;
        bool Aborts;
    };
    for (const Case& c : {Case{"zero width", 0, 5, true}, Case{"zero height", 5, 0, true},
                          Case{"height -2^31", 2, INT32_MIN, true},
                          Case{"negative width", -4, 2, true}, Case{"plain", 2, 2, false}}) {
        BMPBuilder b;
        b.Width = c.Width;
        b.Height = c.Height;
        b.Pixels = std::vector<uint8_t>(16, 9); // two rows of two 24-bit pixels, padded
        auto stream = StreamOf(b.Build());
        Read(stream);
        EXPECT_EQ(fAborting, c.Aborts) << c.Name;
    }
    // A layout the reader does not decode is no image: the load fails, the bitmap is untouched.
    // Embedded JPEG (4) and PNG (5) data, run-length codes and unknown codes at 16, 24 and 32
    // bits among them, and masks that are no runs of bits or that overlap.
    struct Layout {
        const char* Name;
        uint16_t BitCount;
        uint32_t Compression;
        std::vector<uint32_t> Masks = {};
    };
    for (const Layout& c :
         std::vector<Layout>{{"2 bits", 2, 0},
                             {"1 bit RLE", 1, 1},
                             {"8 bits RLE4", 8, 2},
                             {"JPEG inside", 0, 4},
                             {"24 bits JPEG inside", 24, 4},
                             {"24 bits PNG inside", 24, 5},
                             {"24 bits code 9", 24, 9},
                             {"24 bits RLE8", 24, 1},
                             {"32 bits JPEG inside", 32, 4},
                             {"32 bits PNG inside", 32, 5},
                             {"32 bits code 9", 32, 9},
                             {"16 bits PNG inside", 16, 5},
                             {"32 bits overlapping masks", 32, 3, {0xFF, 0xFFFF, 0xFF0000}},
                             {"16 bits split mask", 16, 3, {0xF00F, 0x00F0, 0x0F00}},
                             {"16 bits mask past the pixel", 16, 3, {0x1F0000, 0x07E0, 0x001F}},
                             {"32 bits no colour mask", 32, 6, {0, 0, 0, 0xFF000000}}}) {
        BMPBuilder b;
        b.BitCount = c.BitCount;
        b.Compression = c.Compression;
        b.Masks = c.Masks;
        b.Pixels = std::vector<uint8_t>(4, 9);
        auto stream = StreamOf(b.Build());
        fBitmap.Allocate(3, 3, ie8g);
        Read(stream);
        EXPECT_TRUE(fAborting) << c.Name;
        EXPECT_EQ(fBitmap.Width(), 3) << c.Name;
    }
    // A truncated 8-bit block and RLE data whose size field claims more than there is: the rows
    // read stay, and the load fails.
    for (uint32_t compression : {0u, 1u}) {
        BMPBuilder b;
        b.Width = 3;
        b.Height = 3;
        b.BitCount = 8;
        b.Compression = compression;
        b.ColorsUsed = 1;
        b.Palette = {{50, 50, 50}};
        b.Pixels = compression ? std::vector<uint8_t>{3, 0} : std::vector<uint8_t>{0, 0, 0, 0, 0};
        auto bytes = b.Build();
        platform::PutLE<uint32_t>(bytes.data() + 2, 1u << 30); // file size far beyond the data
        auto stream = StreamOf(bytes);
        Read(stream);
        EXPECT_TRUE(fAborting);
        EXPECT_EQ(fBitmap.ReadPixel24(0, 2), (TIERGBPixel{50, 50, 50})) << compression;
        EXPECT_EQ(fBitmap.ReadPixel24(0, 0), (TIERGBPixel{0, 0, 0})) << compression;
    }
}

TEST_F(BMPReader, ParamsOnlyLeavesTheBitmapAlone) {
    const std::string path = Path("p.bmp");
    test::MakeWithImageMagick({"rose:", "-colors", "16"}, "BMP3", path);
    fBitmap.Allocate(2, 2, ie24RGB);
    platform::TFileStream stream(path, platform::fmOpenRead);
    bool aborting = false;
    TIEProgressRecord progress;
    progress.Aborting = &aborting;
    IEReadBMP(stream, fBitmap, stream.Size(), fParams, progress, true, false, fMask, true);
    EXPECT_EQ(fBitmap.Width(), 2);
    EXPECT_EQ(fParams.Width, 70);
    EXPECT_EQ(fParams.BitsPerSample, 4);
    EXPECT_EQ(fParams.FilePaletteCount(), 16);
}
