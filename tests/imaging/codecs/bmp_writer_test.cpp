/*
 * Exercises the BMP writer from settings to bytes to pixels. FillPattern draws a small image,
 * fParams selects header kind, depth and compression, and Write returns the file as bytes. Tests
 * then check header fields at fixed offsets, or decode the bytes again and compare colours.
 * IEWriteBMP also stores the palette it wrote in fParams, so palette checks must follow the write.
 * The row encoders are called directly, and the last test uses its own stream to make writing
 * fail.
 */
#include "imaging/support/IOTestSupport.h"

#include "imaging/codecs/bmpfilt.h"
#include "imaging/codecs/zazodedio_params.h"
#include "imaging/core/hyiedefs_mask.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/rtl/Stream.h"

#include <QFile>

#include <vector>

using namespace imaging;

namespace {

class BMPWriter : public test::ImagingIOTest {
protected:
    // Writes Image with fParams into a memory stream and answers the bytes.
    std::vector<uint8_t> Write(TIEBitmap& image, bool writeAlpha = false) {
        platform::TMemoryStream stream;
        fAborting = false;
        TIEProgressRecord progress;
        // The writer reports failure through this pointer, so the flag must outlive the call.
        // Keeping it in the fixture lets a test check it after Write returns.
        progress.Aborting = &fAborting;
        IEWriteBMP(stream, image, fParams, progress, writeAlpha);
        const auto* data = static_cast<const uint8_t*>(stream.Memory());
        // Copies the bytes out because the stream's memory goes away with the stream at the end of
        // this function.
        return std::vector<uint8_t>(data, data + stream.Size());
    }
    void ReadBack(const std::vector<uint8_t>& bytes, TIEBitmap& into) {
        test::ByteStream stream(bytes);
        // Fresh parameters rather than fParams, so the reader gets nothing from the writer's
        // settings and the palette kept in fParams stays as written.
        TIOParamsVals params(nullptr);
        bool aborting = false;
        TIEProgressRecord progress;
        progress.Aborting = &aborting;
        std::unique_ptr<TIEMask> mask;
        IEReadBMP(stream, into, 0, params, progress, false, false, mask, true);
        EXPECT_FALSE(aborting);
    }

    // GoogleTest builds a new fixture for each test, so settings don't leak between tests. Within
    // one test they persist from one Write to the next.
    TIOParamsVals fParams{nullptr};
    bool fAborting = false;
};

// A 23 x 9 image of twelve colours (two colours with TwoColours).
void FillPattern(TIEBitmap& image, bool twoColours = false) {
    image.Allocate(23, 9, ie24RGB);
    for (int32_t y = 0; y < 9; ++y)
        for (int32_t x = 0; x < 23; ++x) {
            // 7 and 12 share no factor, so any twelve neighbouring pixels in a row take all twelve
            // values of k. With two colours k is 0 or 11, in blocks three pixels wide that swap on
            // each row.
            const int k = twoColours ? ((x / 3 + y) % 2) * 11 : (x * 7 + y * 3) % 12;
            image.WritePixel24(
                x, y,
                TIERGBPixel{uint8_t(20 * k), uint8_t(255 - 15 * k), uint8_t(k % 2 ? 200 : 10)});
        }
}

// BMP fields are little-endian whatever the host. The caller must make sure that offset + 4 lies
// within bytes.
uint32_t At32(const std::vector<uint8_t>& bytes, size_t offset) {
    return platform::GetLE<uint32_t>(bytes.data() + offset);
}
uint16_t At16(const std::vector<uint8_t>& bytes, size_t offset) {
    return platform::GetLE<uint16_t>(bytes.data() + offset);
}

void SaveFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    QFile file(QString::fromStdString(path));
    // A failed ASSERT returns from this function only, so the calling test carries on. The file is
    // closed when it goes out of scope, before other programs read it.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
}

} // namespace

// Each header kind, depth and compression, read back by us, ImageMagick and Pillow.
TEST_F(BMPWriter, EveryKindReadsBackEverywhere) {
    struct Depth {
        int BitsPerSample, SamplesPerPixel;
        bool Alpha;
        uint16_t BitCount;
    };
    // One sample per pixel selects a palette image, three select direct colour. The last column is
    // the bit count expected in the header: 8 x 3 = 24, or 32 when the image has an alpha channel.
    const Depth depths[] = {
        {1, 1, false, 1}, {4, 1, false, 4}, {8, 1, false, 8}, {8, 3, false, 24}, {8, 3, true, 32}};
    for (uint8_t kind : {1, 2, 3})
        for (const Depth& d : depths)
            for (uint8_t compression : {0, 1}) {
                const std::string name = "k" + std::to_string(kind) + "-" +
                                         std::to_string(d.BitCount) + "-" +
                                         std::to_string(compression);
                SCOPED_TRACE(name);
                TIEBitmap image;
                FillPattern(image, d.BitCount == 1);
                if (d.Alpha)
                    image.EnsureAlphaChannel()->Fill(128);
                fParams.BMPHeaderKind = kind;
                fParams.BMPCompression = compression;
                fParams.BitsPerSample = d.BitsPerSample;
                fParams.SamplesPerPixel = d.SamplesPerPixel;
                const auto bytes = Write(image);
                ASSERT_FALSE(fAborting);
                const uint32_t headerSize = kind == 2 ? 12 : (kind == 3 ? 64 : 40);
                EXPECT_EQ(At32(bytes, 14), headerSize);
                // The 12-byte header has 16-bit width and height, so its bit count sits at 14 + 10
                // = 24. The larger headers use 32-bit sizes, which moves it to 14 + 14 = 28.
                EXPECT_EQ(At16(bytes, kind == 2 ? 24 : 28), d.BitCount);
                EXPECT_EQ(At32(bytes, 2), bytes.size());
                if (kind != 2) {
                    // Only 4 and 8 bits have a run-length form, stored as compression 2 and 1.
                    // Other depths must record 0 even when compression was requested.
                    const bool rle = compression && (d.BitCount == 4 || d.BitCount == 8);
                    EXPECT_EQ(At32(bytes, 30), rle ? (d.BitCount == 8 ? 1u : 2u) : 0u);
                }
                const QByteArray expected = test::BitmapRGB(image);
                TIEBitmap back;
                ReadBack(bytes, back);
                if (d.BitCount == 1) {
                    // Bit 0 is the darker colour, which comes first in the palette.
                    ASSERT_EQ(fParams.FilePaletteCount(), 2);
                    // Pixel (3, 0) has x / 3 = 1, so k = 11, the darker of the two colours.
                    EXPECT_EQ(fParams.FilePalette[0], image.ReadPixel24(3, 0));
                }
                EXPECT_EQ(test::BitmapRGB(back), expected);
                const std::string path = Path(QString::fromStdString(name) + ".bmp");
                SaveFile(path, bytes);
                // ImageMagick takes the palette after a 64-byte header as 3-byte entries;
                // Pillow reads odd RLE4 absolute runs one nibble short.
                if (kind != 3 || d.BitCount > 8) {
                    EXPECT_EQ(test::ImageMagickRGB(path), expected);
                }
                if (!(compression && d.BitCount == 4)) {
                    EXPECT_EQ(test::PillowRGB(path), expected);
                }
            }
}

TEST_F(BMPWriter, DefaultHeaderResolutionAndThirtyTwoBits) {
    TIEBitmap image;
    FillPattern(image);
    fParams.SetDpiX(300);
    fParams.SetDpiY(96);
    const auto plain = Write(image);
    EXPECT_EQ(At32(plain, 10), 54u);
    EXPECT_EQ(At32(plain, 14), 40u);
    EXPECT_EQ(At16(plain, 28), 24);
    // Resolution is stored in pixels per metre, rounded to nearest: 300 / 0.0254 = 11811.02 and 96
    // / 0.0254 = 3779.53, giving 3780.
    EXPECT_EQ(At32(plain, 38), 11811u);
    EXPECT_EQ(At32(plain, 42), 3780u);
    EXPECT_EQ(At32(plain, 34), plain.size() - 54);
    // Row padding is zero: 23 * 3 = 69 bytes, padded to 72.
    EXPECT_EQ(plain[54 + 69], 0);
    EXPECT_EQ(plain[54 + 71], 0);
    fParams.BMPCompression = 1; // nothing to compress at 24 bits
    EXPECT_EQ(At32(Write(image), 30), 0u);

    auto* alpha = image.EnsureAlphaChannel();
    alpha->Fill(255);
    alpha->WritePixel8(0, 8, 7); // the bottom row comes first
    const auto withAlpha = Write(image, true);
    EXPECT_EQ(At16(withAlpha, 28), 32);
    EXPECT_EQ(withAlpha[54 + 3], 7);
    EXPECT_EQ(withAlpha[54 + 7], 255);
    // The image still has its alpha channel, but without writeAlpha the fourth byte is 255 instead
    // of the stored 7.
    const auto opaque = Write(image, false);
    EXPECT_EQ(opaque[54 + 3], 255);
}

TEST_F(BMPWriter, CoreHeaderWritesPlainRowsAndThreeBytePalettes) {
    TIEBitmap image;
    FillPattern(image);
    fParams.BMPHeaderKind = 2;
    fParams.BMPCompression = 1;
    fParams.SamplesPerPixel = 1;
    const auto bytes = Write(image);
    EXPECT_EQ(At32(bytes, 10), 14u + 12u + 256u * 3u);
    // Each row of 23 one-byte pixels is padded to 24, so the file has 14 + 12 + 768 + 216 = 1010
    // bytes. The compression setting has no effect with this header.
    EXPECT_EQ(bytes.size(), 14u + 12u + 256u * 3u + 24u * 9u);
    EXPECT_EQ(fParams.FilePaletteCount(), 256);
    EXPECT_EQ(bytes[26], fParams.FilePalette[0].b);
    EXPECT_EQ(bytes[29], fParams.FilePalette[1].b);
}

TEST_F(BMPWriter, RunLengthRowEncodings) {
    std::vector<uint8_t> out(2 * 300 + 4);
    const std::vector<uint8_t> equal(300, 9);
    // A run count is one byte, so 300 equal pixels split into 255 + 45. The pair 0, 0 ends the
    // row.
    int32_t n = IEEncodeRLE8Row(equal.data(), 300, out.data());
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + n),
              (std::vector<uint8_t>{255, 9, 45, 9, 0, 0}));

    std::vector<uint8_t> alternating(256);
    for (size_t i = 0; i < alternating.size(); ++i)
        alternating[i] = uint8_t(i % 2 ? 3 : 4);
    n = IEEncodeRLE8Row(alternating.data(), 256, out.data());
    // No two neighbours are equal, so 255 pixels go into one absolute block (0, count, pixels).
    // Its odd length needs a zero pad byte, and the remaining pixel, a 3, becomes a run of one.
    std::vector<uint8_t> expected{0, 255};
    expected.insert(expected.end(), alternating.begin(), alternating.begin() + 255);
    expected.insert(expected.end(), {0, 1, 3, 0, 0});
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + n), expected);

    // RLE4: runs repeat the nibble; one and two literal pixels become runs; longer pieces
    // are packed and padded to an even byte count.
    const std::vector<uint8_t> mixed{5, 5, 5, 1, 2, 3, 4, 5, 6, 7, 8};
    n = IEEncodeRLE4Row(mixed.data(), int32_t(mixed.size()), out.data());
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + n),
              (std::vector<uint8_t>{3, 0x55, 0, 8, 0x12, 0x34, 0x56, 0x78, 0, 0}));
    // After a zero byte, 0, 1 and 2 are escape codes, so an absolute block needs at least three
    // pixels. The run 2, 0x12 alternates its nibbles and yields 1, 2.
    const std::vector<uint8_t> twoLiterals{1, 2, 7, 7};
    n = IEEncodeRLE4Row(twoLiterals.data(), 4, out.data());
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + n),
              (std::vector<uint8_t>{2, 0x12, 2, 0x77, 0, 0}));
}

TEST_F(BMPWriter, PaletteImagesAtFourBitsKeepTheirColours) {
    TIEBitmap image;
    image.Allocate(4, 1, ie8p);
    for (int i = 0; i < 256; ++i)
        image.SetPaletteColor(i, TIERGBPixel{uint8_t(i), uint8_t(255 - i), 7});
    // Index 200 doesn't fit in four bits, so the writer must renumber the colours. Only three of
    // the 256 palette entries are used, and those must come back exactly.
    const uint8_t indices[4] = {1, 2, 200, 1};
    std::memcpy(image.GetScanline(0), indices, 4);
    fParams.BitsPerSample = 4;
    TIEBitmap back;
    ReadBack(Write(image), back);
    EXPECT_EQ(back.ReadPixel24(2, 0), (TIERGBPixel{200, 55, 7}));
    EXPECT_EQ(back.ReadPixel24(3, 0), (TIERGBPixel{1, 254, 7}));
}

// A stream that takes fewer bytes than asked: the abort flag is set and the headers are not
// patched.
TEST_F(BMPWriter, AShortWriteLeavesTheHeadersUnpatched) {
    class ShortStream : public platform::TMemoryStream {
    public:
        int64_t Write(const void* buffer, int64_t count) override {
            // Caps the stream at 100 bytes: with 90 stored, a request for 72 takes 10, and from
            // then on each write takes 0.
            const int64_t n = std::min<int64_t>(count, std::max<int64_t>(0, 100 - Size()));
            return platform::TMemoryStream::Write(buffer, n);
        }
    } stream;
    TIEBitmap image;
    FillPattern(image);
    bool aborting = false;
    TIEProgressRecord progress;
    progress.Aborting = &aborting;
    IEWriteBMP(stream, image, fParams, progress, false);
    EXPECT_TRUE(aborting);
    const auto* data = static_cast<const uint8_t*>(stream.Memory());
    // File size and bit count are still the zeros first written in their place, since the real
    // values are filled in only after the pixel data succeeds.
    EXPECT_EQ(platform::GetLE<uint32_t>(data + 2), 0u);
    EXPECT_EQ(platform::GetLE<uint16_t>(data + 28), 0);
}
