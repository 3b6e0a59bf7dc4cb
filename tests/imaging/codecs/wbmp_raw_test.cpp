/*
 * Checks the WBMP reader and writer, the metafile probes and the headerless pixel reader, mostly
 * on byte arrays built in place. Both fixtures wrap the codec calls: bytes go in through an
 * in-memory stream, and the outcome comes back in the fixture's abort flag, which each call clears
 * first. Parameters and the WBMP bitmap stay from one call to the next, so a test that calls twice
 * sees what the earlier call left. The comparisons with ImageMagick and netpbm run those programs
 * and exchange images with them through files.
 */
#include "imaging/support/IOTestSupport.h"

#include "imaging/codecs/bmpfilt.h"
#include "imaging/codecs/wbmpfilt.h"
#include "imaging/codecs/zazodedio_params.h"
#include "imaging/io/zazodedio.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/rtl/Stream.h"

#include <QFile>

#include <vector>

using namespace imaging;

namespace {

// A file that does not open records a test failure but does not stop the test: the caller then
// gets an empty array.
QByteArray ReadAll(const std::string& path) {
    QFile file(QString::fromStdString(path));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

std::vector<uint8_t> ToBytes(const QByteArray& data) {
    return {data.begin(), data.end()};
}

class WBMPTest : public test::ImagingIOTest {
protected:
    void Read(const std::vector<uint8_t>& bytes) {
        test::ByteStream stream(bytes);
        fAborting = false;
        TIEProgressRecord progress;
        progress.Aborting = &fAborting;
        IEReadWBMP(stream, fBitmap, fParams, false, progress);
    }
    std::vector<uint8_t> Write(TIEBitmap& image) {
        platform::TMemoryStream stream;
        fAborting = false;
        TIEProgressRecord progress;
        progress.Aborting = &fAborting;
        IEWriteWBMP(stream, image, fParams, progress);
        const auto* data = static_cast<const uint8_t*>(stream.Memory());
        // The bytes are copied out here because the memory belongs to the stream, which ends with
        // this call.
        return {data, data + stream.Size()};
    }

    TIEBitmap fBitmap;
    TIOParamsVals fParams{nullptr};
    bool fAborting = false;
};

TEST_F(WBMPTest, PeerFilesBothWays) {
    for (const int width : {200, 300}) {
        SCOPED_TRACE(width);
        const std::string pbm = Path("src.pbm"), wbmp = Path("src.wbmp");
        test::MakeWithImageMagick(
            {"-size", QString("%1x40").arg(width), "pattern:checkerboard", "-threshold", "50%"},
            "PBM", pbm);
        // The word after the script becomes $0, which makes the two paths $1 and $2.
        test::RunPeer("sh", {"-c", "pbmtowbmp $1 > $2", "sh", QString::fromStdString(pbm),
                             QString::fromStdString(wbmp)});
        Read(ToBytes(ReadAll(wbmp)));
        ASSERT_FALSE(fAborting);
        EXPECT_EQ(fBitmap.Width(), width);
        EXPECT_EQ(fParams.DpiX(), 300);
        EXPECT_EQ(test::BitmapRGB(fBitmap), test::ImageMagickRGB(pbm));

        // Written back: 255 wide at most, cut at the top left, read by both peers.
        const auto bytes = Write(fBitmap);
        ASSERT_FALSE(fAborting);
        // The height shrinks in proportion to the width's cut, truncated: 300 x 40 becomes 255 x
        // 34, while 200 x 40 stays whole.
        const int cutWidth = std::min(width, 255), cutHeight = width > 255 ? 40 * 255 / width : 40;
        const std::string ours = Path("ours.wbmp");
        {
            QFile file(QString::fromStdString(ours));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
        }
        const QByteArray magick = test::ImageMagickRGB(ours);
        // Plain output is ASCII digits; dropping the two header lines and the white space leaves
        // one character for each pixel.
        const QByteArray netpbm =
            test::RunPeer("sh", {"-c", "wbmptopbm $1 | pnmtopnm -plain | tail -n +3 | tr -d ' \\n'",
                                 "sh", QString::fromStdString(ours)});
        ASSERT_EQ(magick.size(), cutWidth * cutHeight * 3);
        ASSERT_EQ(netpbm.size(), cutWidth * cutHeight);
        for (int32_t y = 0; y < cutHeight; ++y)
            for (int32_t x = 0; x < cutWidth; ++x) {
                // In PBM a 1 is black, so white has to come back as 255 from one peer and as the
                // digit 0 from the other.
                const bool white = fBitmap.ReadPixelAsRGB(x, y).r == 255;
                ASSERT_EQ(uint8_t(magick[(y * cutWidth + x) * 3]), white ? 255 : 0);
                ASSERT_EQ(netpbm[y * cutWidth + x], white ? '0' : '1');
            }
    }
}

TEST_F(WBMPTest, HeaderEdgeCases) {
    // 16 x 16 round trip: 4 + 16 x 2 bytes.
    TIEBitmap image(16, 16, ie1g);
    image.Fill(0);
    image.GetScanline(3)[1] = 0xA5;
    const auto bytes = Write(image);
    EXPECT_EQ(bytes.size(), 4u + 32u);
    Read(bytes);
    EXPECT_EQ(fBitmap.GetScanline(3)[1], 0xA5);
    // 200 is written as two bytes.
    TIEBitmap wide(200, 1, ie1g);
    wide.Fill(1);
    const auto wideBytes = Write(wide);
    // 200 is 1 x 128 + 72: the first byte carries 1 with the high bit set to announce another, the
    // second carries 72, or 0x48.
    EXPECT_EQ(std::vector<uint8_t>(wideBytes.begin(), wideBytes.begin() + 5),
              (std::vector<uint8_t>{0, 0, 0x81, 0x48, 1}));
    // A tall image is cut to trunc(w * 255 / h) x 255.
    TIEBitmap tall(100, 300, ie1g);
    tall.Fill(1);
    const auto tallBytes = Write(tall);
    Read(tallBytes);
    EXPECT_EQ(fBitmap.Width(), 85);
    EXPECT_EQ(fBitmap.Height(), 255);
    struct Case {
        const char* What;
        std::vector<uint8_t> Data;
    };
    // The side of five bytes has four with the continuation bit before the closing 1. The last
    // case ends on such a bit, so the width is incomplete.
    for (const Case& c : {Case{"type 1", {1, 0, 8, 1, 0xFF}}, Case{"fixed header 1", {0, 1, 8, 1}},
                          Case{"width 0", {0, 0, 0, 1}},
                          Case{"five-byte side", {0, 0, 0x81, 0x81, 0x81, 0x81, 1, 1}},
                          Case{"cut short", {0, 0, 0x81}}}) {
        SCOPED_TRACE(c.What);
        Read(c.Data);
        EXPECT_TRUE(fAborting);
    }
    // Rows past the end of the data are not read; the rows that are there stay, and the load
    // fails.
    Read({0, 0, 8, 3, 0xF0});
    EXPECT_TRUE(fAborting);
    EXPECT_EQ(fBitmap.GetScanline(0)[0], 0xF0);
}

// ---- metafile content tests and headerless pixels ----

class RawPixelsTest : public test::ImagingIOTest {
protected:
    // The caller passes the bitmap in because headerless data tells nothing of size or format: the
    // bitmap's own decide how the bytes are split. Earlier progress reports are dropped, so
    // fPercents holds those of the last load.
    void Read(const std::vector<uint8_t>& bytes, TIEBitmap& bitmap) {
        test::ByteStream stream(bytes);
        fAborting = false;
        fPercents.clear();
        TIEProgressRecord progress;
        progress.Aborting = &fAborting;
        progress.OnProgress = [this](void*, int32_t p) { fPercents.push_back(p); };
        IEReadRawPixels(stream, bitmap, fParams, progress);
    }
    TIOParamsVals fParams{nullptr};
    bool fAborting = false;
    std::vector<int32_t> fPercents;
};

TEST_F(RawPixelsTest, MetafileHeaders) {
    std::vector<uint8_t> emf(100, 0);
    platform::PutLE<uint32_t>(emf.data(), 1);
    platform::PutLE<uint32_t>(emf.data() + 40, 0x464D4520);
    // A placeable metafile: key, 22-byte header, then the memory metafile header.
    std::vector<uint8_t> wmf(22 + 18, 0);
    platform::PutLE<uint32_t>(wmf.data(), 0x9AC6CDD7);
    platform::PutLE<uint16_t>(wmf.data() + 22, 1);
    platform::PutLE<uint16_t>(wmf.data() + 24, 9);
    auto disk = wmf;
    // Only the type word after the 22-byte header differs from wmf, which is enough to be turned
    // down.
    platform::PutLE<uint16_t>(disk.data() + 22, 2);
    const std::vector<uint8_t> plain(wmf.begin() + 22, wmf.end());
    struct Case {
        std::vector<uint8_t> Data;
        bool EMF, WMF;
    };
    for (const Case& c :
         {Case{emf, true, false}, Case{wmf, false, true}, Case{disk, false, false},
          Case{plain, false, true},
          Case{std::vector<uint8_t>(emf.begin(), emf.begin() + 30), false, false}}) {
        test::ByteStream stream(c.Data);
        EXPECT_EQ(IETryEMF(stream), c.EMF);
        EXPECT_EQ(IETryWMF(stream), c.WMF);
        // Both probes have to put the position back: the second one and any later load start from
        // it.
        EXPECT_EQ(stream.Position(), 0);
    }
    test::ByteStream stream(wmf);
    EXPECT_EQ(IEDetectFileFormat(stream), iefWMF);
}

TEST_F(RawPixelsTest, InterleavedRowsAlignmentAndRefusals) {
    // Width 3, red-green-blue, 8-bit alignment: 9-byte rows into 12-byte bitmap rows.
    std::vector<uint8_t> data;
    for (uint8_t i = 0; i < 18; ++i)
        data.push_back(i);
    TIEBitmap rgb(3, 2, ie24RGB);
    // Byte 9 is the first of the three padding bytes; the mark shows whether a row copy runs past
    // its 9 pixel bytes.
    rgb.GetScanline(0)[9] = 0xAB;
    Read(data, rgb);
    ASSERT_FALSE(fAborting);
    // The pixel's members run blue, green, red, so stream bytes 0, 1, 2 appear reversed. Pixel (2,
    // 1) starts at 9 + 2 x 3 = 15.
    EXPECT_EQ(rgb.ReadPixel24(0, 0), (TIERGBPixel{2, 1, 0}));
    EXPECT_EQ(rgb.ReadPixel24(2, 1), (TIERGBPixel{17, 16, 15}));
    EXPECT_EQ(rgb.GetScanline(0)[9], 0xAB);
    // Alignment 32 on 3 gray pixels: 4 bytes a row, none skipped.
    fParams.RawPixelsRowAlign = 32;
    TIEBitmap gray(3, 2, ie8g);
    Read(data, gray);
    EXPECT_EQ(gray.GetScanline(1)[0], 4);
    // A header is skipped.
    fParams.RawPixelsHeaderSize = 2;
    Read(data, gray);
    EXPECT_EQ(gray.GetScanline(0)[0], 2);
    struct Refusal {
        int32_t Align, Header;
    };
    for (const Refusal r : {Refusal{0, 0}, Refusal{12, 0}, Refusal{-8, 0}, Refusal{8, -1}}) {
        fParams.RawPixelsRowAlign = r.Align;
        fParams.RawPixelsHeaderSize = r.Header;
        Read(data, gray);
        EXPECT_TRUE(fAborting);
    }
    // With valid settings back in place, the refusal below can come only from the bitmap without a
    // size.
    fParams.RawPixelsRowAlign = 8;
    fParams.RawPixelsHeaderSize = 0;
    TIEBitmap empty;
    Read(data, empty);
    EXPECT_TRUE(fAborting);
}

TEST_F(RawPixelsTest, PlanarLikeImageMagick) {
    const std::string png = Path("p.png");
    test::MakeWithImageMagick({"-size", "31x17", "plasma:fractal", "-seed", "4"}, "PNG", png);
    // This order gives the whole red plane, then green, then blue, each of 31 x 17 = 527 bytes.
    const QByteArray planes =
        test::RunPeer("convert-im6.q16",
                      {QString::fromStdString(png), "-interlace", "plane", "-depth", "8", "rgb:-"});
    fParams.RawPixelsPlanar = true;
    TIEBitmap bitmap(31, 17, ie24RGB);
    Read(ToBytes(planes), bitmap);
    ASSERT_FALSE(fAborting);
    EXPECT_EQ(test::BitmapRGB(bitmap), test::ImageMagickRGB(png));
    // One report at the start and one after each plane: 100 / 3 and 200 / 3 are truncated.
    EXPECT_EQ(fPercents, (std::vector<int32_t>{0, 33, 66, 100}));
    TIEBitmap cmyk(31, 17, ieCMYK);
    Read(ToBytes(planes + planes), cmyk);
    EXPECT_EQ(fPercents, (std::vector<int32_t>{0, 25, 50, 75, 100}));
    // The component's load keeps the caller's size and format.
    TZazodEdIO io;
    io.IEBitmap()->Allocate(31, 17, ie24RGB);
    io.Params().RawPixelsPlanar = true;
    const auto bytes = ToBytes(planes);
    test::ByteStream stream(bytes);
    io.LoadFromStreamRawPixels(stream);
    ASSERT_FALSE(io.Aborting);
    EXPECT_EQ(io.Params().FileType, iefRawPixels);
    EXPECT_EQ(test::BitmapRGB(*io.IEBitmap()), test::ImageMagickRGB(png));
}

} // namespace
