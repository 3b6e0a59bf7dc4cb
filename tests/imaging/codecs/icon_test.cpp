/*
 * Checks the reading and writing of icon and cursor streams against icotool, Pillow and
 * ImageMagick, and against small files built byte by byte. The reading tests decode a stream into
 * the fixture's bitmap, mask and parameters, then compare those with what a peer extracts or with
 * values worked out by hand. The writing fixture derives from the reading one, so bytes it
 * produces can be decoded again through the same members. Parameters live as long as one test and
 * carry over from one read to the next, so the image index and backgrounds have to be set before
 * the read that depends on them.
 */
#include "imaging/support/IOTestSupport.h"

#include "imaging/codecs/icofilt.h"
#include "imaging/codecs/zazodedio_params.h"
#include "imaging/core/hyiedefs_mask.h"
#include "imaging/io/zazodedio.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/rtl/Stream.h"

#include <QDir>
#include <QFile>

#include <vector>

using namespace imaging;

namespace {

// Draws a Side x Side RGBA picture with Pillow: Colors distinct colours (0: a smooth gradient;
// 2: black and white, or two colours with Tinted) and, with Transparent, a transparent diagonal
// band.
void DrawPNG(const std::string& path, int side, int colors, bool transparent, bool tinted = false) {
    // With two colours k reduces to (x + y) % 2, a checkerboard. With more, the multipliers 53, 97
    // and 29 are odd, so each k below 256 gives a different value in every channel and the colours
    // stay distinct. At side 32 the band is |x - y| < 6. Its pixels keep their colour under alpha
    // 0, so only alpha marks them as transparent.
    test::RunPeer("/usr/bin/python3",
                  {"-c",
                   "import sys\nfrom PIL import Image\n"
                   "s,n,t,g=int(sys.argv[2]),int(sys.argv[3]),sys.argv[4]=='1',sys.argv[5]=='1'\n"
                   "im=Image.new('RGBA',(s,s))\n"
                   "for y in range(s):\n"
                   " for x in range(s):\n"
                   "  k=(x*7+y*3)%n if n else 0\n"
                   "  c=((k*53)%256,(k*97)%256,(k*29)%256) if n>2 else "
                   "((200,40,60),(30,90,160))[k] if g else "
                   "(255*k,)*3 if n else (x*255//s,y*255//s,128)\n"
                   "  a=0 if t and abs(x-y)<s//5 else 255\n"
                   "  im.putpixel((x,y),c+(a,))\n"
                   "im.save(sys.argv[1])\n",
                   QString::fromStdString(path), QString::number(side), QString::number(colors),
                   transparent ? "1" : "0", tinted ? "1" : "0"});
}

// The pixels of a PNG as Pillow reads them: red, green, blue, alpha bytes.
QByteArray PillowRGBA(const std::string& path) {
    // Converting to RGBA first gives four bytes a pixel, row by row from the top, whatever mode
    // the PNG was saved in. ExpectLikeExtracted depends on that fixed stride.
    return test::RunPeer("/usr/bin/python3",
                         {"-c",
                          "import sys\nfrom PIL import Image\n"
                          "sys.stdout.buffer.write(Image.open(sys.argv[1]).convert('RGBA')"
                          ".tobytes())",
                          QString::fromStdString(path)});
}

// Returns the whole file. A file that does not open records a failure but does not stop the test,
// since the ASSERT macros need a void function; the caller then goes on with an empty vector.
std::vector<uint8_t> FileBytes(const std::string& path) {
    QFile file(QString::fromStdString(path));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray data = file.readAll();
    return {data.begin(), data.end()};
}

// Holds the outcome of the latest read, so a test calls Read or ReadFile first and then examines
// the members. ExpectLikeExtracted also looks at that latest read, so its icon and index must be
// the ones just decoded.
class IconTest : public test::ImagingIOTest {
protected:
    // Failure is reported through fAborting, which the progress record only points to, so it can
    // still be tested after the record is gone. The flag and the mask are cleared first: otherwise
    // an abort or a mask from an earlier read could pass for a result of this one.
    void Read(platform::TStream& stream, bool cursor, bool ignoreAlpha = false) {
        fAborting = false;
        TIEProgressRecord progress;
        progress.Aborting = &fAborting;
        fMask.reset();
        if (cursor)
            IEReadCUR(stream, fBitmap, fParams, false, progress, fMask, ignoreAlpha);
        else
            IEReadICO(stream, fBitmap, fParams, false, progress, fMask, ignoreAlpha);
    }
    // Reads the image chosen by fParams.ICOImageIndex when the file is an icon, so set the index
    // before calling.
    void ReadFile(const std::string& path, bool cursor = false) {
        test::ByteStream stream(FileBytes(path));
        Read(stream, cursor);
    }
    // Our pixels and alpha against the PNG icotool extracts: alpha equal everywhere, colour
    // equal where opaque.
    void ExpectLikeExtracted(const std::string& icon, int index) {
        // The index counts from 0 here and from 1 in icotool, hence the + 1 below. Each index has
        // its own directory, which must be empty beforehand because exactly one PNG may be found
        // in it; tests that extract the same index repeatedly remove it after each round.
        const QString out = QString::fromStdString(Path(QString("x%1").arg(index)));
        QDir().mkpath(out);
        test::RunPeer("icotool", {"-x", "-i", QString::number(index + 1), "-o", out,
                                  QString::fromStdString(icon)});
        const QStringList files = QDir(out).entryList({"*.png"});
        ASSERT_EQ(files.size(), 1);
        const QByteArray peer = PillowRGBA((out + "/" + files[0]).toStdString());
        // Guards the loop below, which indexes the peer's bytes by the bitmap's own width and
        // height.
        ASSERT_EQ(peer.size(), fBitmap.Width() * fBitmap.Height() * 4);
        int mismatches = 0;
        for (int32_t y = 0; y < fBitmap.Height(); ++y)
            for (int32_t x = 0; x < fBitmap.Width(); ++x) {
                // Four bytes a pixel: in a 32-wide image, pixel (1, 2) starts at byte (2 * 32 + 1)
                // * 4 = 260.
                const auto* p = reinterpret_cast<const uint8_t*>(peer.constData()) +
                                (y * fBitmap.Width() + x) * 4;
                // An image without a mask counts as fully opaque, so a missing mask still fails
                // where the peer sees transparency.
                const int alpha = fMask ? fMask->GetPixel(x, y) : 255;
                const TIERGBPixel c = fBitmap.ReadPixelAsRGB(x, y);
                // Colour under alpha 0 is left out because the reader may repaint such pixels,
                // with a background colour for example, while the peer keeps the stored one.
                const bool same =
                    alpha == p[3] && (p[3] == 0 || (c.r == p[0] && c.g == p[1] && c.b == p[2]));
                mismatches += !same;
            }
        // Mismatches are counted and checked once, so a wrong image gives one failure and not one
        // for each pixel.
        EXPECT_EQ(mismatches, 0);
    }

    TIEBitmap fBitmap;
    TIOParamsVals fParams{nullptr};
    // Null after a read means that the image came without transparency; otherwise 0 is transparent
    // and 255 opaque.
    std::unique_ptr<TIEMask> fMask;
    bool fAborting = false;
};

// Covers depths 1 to 32 as icotool writes them. One bit does not by itself mean ie1g: the tinted
// case has two colours other than black and white and must come out as ie24RGB, or its colours
// would be lost.
TEST_F(IconTest, EachDepthMadeByIcotoolReadsLikeItsExtraction) {
    struct Case {
        int Depth, Colors;
        bool Transparent;
        TIEPixelFormat Format;
        bool Tinted = false; // two colours that are not black and white
    };
    for (const Case c :
         {Case{1, 2, true, ie1g}, Case{1, 2, false, ie24RGB, true}, Case{4, 12, true, ie24RGB},
          Case{8, 200, true, ie24RGB}, Case{24, 0, false, ie24RGB}, Case{24, 0, true, ie24RGB},
          Case{32, 0, true, ie24RGB}}) {
        SCOPED_TRACE(testing::Message() << c.Depth << (c.Tinted ? " tinted" : ""));
        const std::string png = Path("d.png"), ico = Path("d.ico");
        DrawPNG(png, 32, c.Colors, c.Transparent, c.Tinted);
        test::RunPeer("icotool", {"-c", "-b", QString::number(c.Depth), "-o",
                                  QString::fromStdString(ico), QString::fromStdString(png)});
        fParams.ICOImageIndex = 0;
        ReadFile(ico);
        ASSERT_FALSE(fAborting);
        EXPECT_EQ(fBitmap.PixelFormat(), c.Format);
        EXPECT_EQ(fParams.Width, 32);
        EXPECT_EQ(fParams.ICOImageDepths[0], c.Depth);
        // A mask must exist exactly when the picture has the transparent band, so an opaque 24-bit
        // icon has to leave it null.
        EXPECT_EQ(fMask != nullptr, c.Transparent);
        ExpectLikeExtracted(ico, 0);
        // The next case extracts index 0 into the same directory, where a leftover PNG could break
        // the count of one.
        QDir(QString::fromStdString(Path("x0"))).removeRecursively();
    }
}

// A 1-bit image whose palette holds white first stays ie1g with its bits flipped.
TEST_F(IconTest, ABlackAndWhiteIconWithWhiteFirstStaysBilevel) {
    const std::string png = Path("bw.png"), ico = Path("bw.ico");
    DrawPNG(png, 32, 2, true);
    test::RunPeer("icotool", {"-c", "-b", "1", "-o", QString::fromStdString(ico),
                              QString::fromStdString(png)});
    std::vector<uint8_t> file = FileBytes(ico);
    // Header 6, entry 16, information header 40, palette 2 x 4, then 32 colour rows of 4 bytes.
    constexpr size_t palette = 6 + 16 + 40, rows = palette + 8;
    // Rows start at byte 62 + 8 = 70 and take 128 bytes, so the edits below need at least 198
    // bytes.
    ASSERT_GE(file.size(), rows + 32 * 4);
    // The swap only makes sense if icotool put black first and white second, so that is checked
    // before anything is changed.
    ASSERT_EQ(file[palette], 0);
    ASSERT_EQ(file[palette + 4], 255);
    // Swaps the three colour bytes of the two entries and leaves the fourth, reserved byte of each
    // alone.
    for (size_t i = 0; i < 3; ++i)
        std::swap(file[palette + i], file[palette + 4 + i]);
    // Inverting the indices makes up for the swapped palette, so the picture looks the same as
    // before. The loop stops at the end of the colour rows; going further would invert the
    // transparency rows too.
    for (size_t i = rows; i < rows + 32 * 4; ++i)
        file[i] = uint8_t(~file[i]);
    const std::string flipped = Path("flipped.ico");
    QFile out(QString::fromStdString(flipped));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(reinterpret_cast<const char*>(file.data()), qsizetype(file.size()));
    // Closing flushes the data, which ReadFile and icotool then read by path.
    out.close();
    fParams.ICOImageIndex = 0;
    ReadFile(flipped);
    ASSERT_FALSE(fAborting);
    EXPECT_EQ(fBitmap.PixelFormat(), ie1g);
    ExpectLikeExtracted(flipped, 0);
}

// Puts three sizes and depths into one file, so taking the wrong directory entry shows up as a
// wrong width as well as wrong pixels.
TEST_F(IconTest, ThreeImagesListTheirSizesByPositionAndEachIndexReadsItsImage) {
    DrawPNG(Path("a.png"), 16, 10, true);
    DrawPNG(Path("b.png"), 32, 100, true);
    DrawPNG(Path("c.png"), 256, 0, true);
    const std::string ico = Path("three.ico");
    test::RunPeer("icotool", {"-c", "-o", QString::fromStdString(ico), "-b", "4",
                              QString::fromStdString(Path("a.png")), "-b", "8",
                              QString::fromStdString(Path("b.png")), "-b", "32",
                              QString::fromStdString(Path("c.png"))});
    for (int index : {0, 1, 2}) {
        SCOPED_TRACE(index);
        fParams.ICOImageIndex = index;
        ReadFile(ico);
        ASSERT_FALSE(fAborting);
        const int32_t widths[] = {16, 32, 256};
        EXPECT_EQ(fBitmap.Width(), widths[index]);
        ExpectLikeExtracted(ico, index);
        QDir(QString::fromStdString(Path(QString("x%1").arg(index)))).removeRecursively();
    }
    EXPECT_EQ(fParams.ICOImageSizes[0], (std::array<int32_t, 2>{16, 16}));
    EXPECT_EQ(fParams.ICOImageSizes[1], (std::array<int32_t, 2>{32, 32}));
    // A directory entry has one byte for each side and stores 256 as 0, and the list keeps that
    // raw 0. The true size comes from the decoded bitmap, whose width was checked as 256 above.
    EXPECT_EQ(fParams.ICOImageSizes[2], (std::array<int32_t, 2>{0, 0}));
    EXPECT_EQ(fParams.ICOImageDepths[0], 4);
    EXPECT_EQ(fParams.ICOImageDepths[1], 8);
    EXPECT_EQ(fParams.ICOImageDepths[2], 0);
}

// CountByte replaces the colour count in the directory entry, and -1 keeps the one icotool wrote.
// Both 255 and 0 must still give 256 palette entries at 8 bits.
TEST_F(IconTest, CursorsKeepHotSpotPaletteAndAlphaChannel) {
    struct Case {
        int Depth, Colors, CountByte;
    };
    for (const Case c : {Case{1, 2, -1}, Case{4, 12, -1}, Case{8, 200, 255}, Case{8, 200, 0}}) {
        SCOPED_TRACE(testing::Message() << c.Depth << " " << c.CountByte);
        const std::string png = Path("c.png"), cur = Path("c.cur");
        DrawPNG(png, 32, c.Colors, true);
        test::RunPeer("icotool",
                      {"-c", "--cursor", "-X", "3", "-Y", "7", "-b", QString::number(c.Depth), "-o",
                       QString::fromStdString(cur), QString::fromStdString(png)});
        std::vector<uint8_t> bytes = FileBytes(cur);
        // The colour count is the third byte of the first entry, after the 6-byte file header:
        // byte 8.
        if (c.CountByte >= 0)
            bytes[6 + 2] = uint8_t(c.CountByte);
        test::ByteStream stream(bytes);
        Read(stream, true);
        ASSERT_FALSE(fAborting);
        EXPECT_EQ(fParams.CURHotSpotX, 3);
        EXPECT_EQ(fParams.CURHotSpotY, 7);
        EXPECT_EQ(fParams.SamplesPerPixel, 1);
        EXPECT_EQ(fParams.BitsPerSample, c.Depth);
        // Without the 255 override the count follows the depth: 2 at 1 bit, 16 at 4 bits and 256
        // at 8 bits.
        EXPECT_EQ(fParams.FilePaletteCount(), c.CountByte == 255 ? 256 : 1 << c.Depth);
        ASSERT_TRUE(fMask);
        EXPECT_FALSE(fMask->Full);
        ExpectLikeExtracted(cur, 0);
        QDir(QString::fromStdString(Path("x0"))).removeRecursively();
    }
}

// A one-image icon built field by field: the directory entry, a 40-byte header and the data.
std::vector<uint8_t> MakeIcon(int side, int bits, const std::vector<uint8_t>& data,
                              uint16_t type = 1) {
    // Fields not set below stay zero, among them the compression, which means plain rows. The data
    // must hold the palette if there is one, then the colour rows and the transparency rows, both
    // from the bottom up and padded to 4 bytes.
    std::vector<uint8_t> out(6 + 16 + 40, 0);
    platform::PutLE<uint16_t>(out.data() + 2, type);
    platform::PutLE<uint16_t>(out.data() + 4, 1);
    out[6] = uint8_t(side);
    out[7] = uint8_t(side);
    // In a cursor (type 2) these two bytes hold the vertical hot spot and not the depth, so there
    // only the header below tells the depth.
    platform::PutLE<uint16_t>(out.data() + 6 + 6, uint16_t(bits));
    platform::PutLE<uint32_t>(out.data() + 6 + 8, uint32_t(40 + data.size()));
    // The picture starts right after the file header and the single entry: 6 + 16 = 22.
    platform::PutLE<uint32_t>(out.data() + 6 + 12, 22);
    uint8_t* h = out.data() + 22;
    platform::PutLE<uint32_t>(h, 40);
    platform::PutLE<int32_t>(h + 4, side);
    // The header height counts the colour rows and the transparency rows together, hence twice the
    // side. A test that wants another height has to patch both this field and byte 7 of the entry.
    platform::PutLE<int32_t>(h + 8, side * 2);
    platform::PutLE<uint16_t>(h + 12, 1);
    platform::PutLE<uint16_t>(h + 14, uint16_t(bits));
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// Separates what the content test looks at from what only the reader finds out: a stream can pass
// IETryICO and still abort when read.
TEST_F(IconTest, ContentTestsAndRefusals) {
    // 2 x 2 at 32 bits: all alpha bytes 0, so the transparency rows (top-left set) decide.
    std::vector<uint8_t> data(2 * 8, 0x40);
    // The alpha bytes are at 3, 7, 11 and 15, the fourth byte of each pixel.
    for (size_t i = 3; i < data.size(); i += 4)
        data[i] = 0;
    data.insert(data.end(), {0, 0, 0, 0, 0x80, 0, 0, 0}); // bottom row clear, top row x=0 set
    const auto icon = MakeIcon(2, 32, data);
    {
        test::ByteStream stream(icon);
        EXPECT_TRUE(IETryICO(stream));
        EXPECT_FALSE(IETryCUR(stream));
        // Both content tests must put the position back, or the read that follows would start in
        // the wrong place.
        EXPECT_EQ(stream.Position(), 0);
        Read(stream, false);
        ASSERT_FALSE(fAborting);
        ASSERT_TRUE(fMask);
        // Rows are stored from the bottom up, so the second transparency row, 0x80, is the top of
        // the image, and its highest bit is x = 0.
        EXPECT_EQ(fMask->GetPixel(0, 0), 0);
        EXPECT_EQ(fMask->GetPixel(1, 0), 255);
        EXPECT_EQ(fMask->GetPixel(0, 1), 255);
    }
    {
        // Inside a larger stream the offsets count from the icon's start.
        std::vector<uint8_t> shifted(100, 0xEE);
        shifted.insert(shifted.end(), icon.begin(), icon.end());
        test::ByteStream stream(shifted);
        stream.SetPosition(100);
        EXPECT_TRUE(IETryICO(stream));
        EXPECT_EQ(stream.Position(), 100);
    }
    // One damaged copy of the good icon: Value overwrites Width bytes at Offset. TestPasses tells
    // whether IETryICO still accepts it; if so, the reader has to be the one that aborts.
    struct Refusal {
        const char* What;
        size_t Offset;
        uint32_t Value;
        int Width; // 1, 2 or 4 bytes
        bool TestPasses;
    };
    // Offset 10 falls inside the first 22 bytes, which belong to the header and the entry.
    // 0x474E5089 is stored as 89 50 4E 47, the start of a PNG signature, and 0xFFFFFFFE is -2 as a
    // signed width.
    for (const Refusal r : {Refusal{"offset into the directory", 6 + 12, 10, 4, false},
                            Refusal{"zero byte count", 6 + 8, 0, 4, false},
                            Refusal{"PNG entry header", 22, 0x474E5089, 4, true},
                            Refusal{"depth 16", 22 + 14, 16, 2, true},
                            Refusal{"negative header width", 22 + 4, 0xFFFFFFFE, 4, true}}) {
        SCOPED_TRACE(r.What);
        auto bytes = icon;
        // Writes the value lowest byte first, as the format stores numbers: depth 16 becomes 10
        // 00.
        for (int i = 0; i < r.Width; ++i)
            bytes[r.Offset + size_t(i)] = uint8_t(r.Value >> (8 * i));
        test::ByteStream stream(bytes);
        EXPECT_EQ(IETryICO(stream), r.TestPasses);
        if (r.TestPasses) {
            Read(stream, false);
            EXPECT_TRUE(fAborting);
        }
    }
    // A stream of 22 bytes is never an icon.
    test::ByteStream tiny(std::vector<uint8_t>(icon.begin(), icon.begin() + 22));
    EXPECT_FALSE(IETryICO(tiny));
    // An index out of range reads nothing and keeps the image.
    fBitmap.Allocate(5, 5, ie24RGB);
    // The icon has one image, so index 1 is the first one out of range.
    fParams.ICOImageIndex = 1;
    test::ByteStream stream(icon);
    Read(stream, false);
    EXPECT_TRUE(fAborting);
    EXPECT_EQ(fBitmap.Width(), 5);
}

// Palette entries are stored as blue, green, red and a reserved byte, so entry n starts at data[4
// * n].
TEST_F(IconTest, AFourBitIconPaintsTransparentPixelsInTheBackground) {
    // 2 x 1 at 4 bits: indices 1 and 2; the second pixel transparent.
    std::vector<uint8_t> data(16 * 4, 0);
    data[4] = 0x10;                                          // palette 1: blue 0x10
    data[8 + 2] = 0x20;                                      // palette 2: red 0x20
    // The high half of a byte is the left pixel, so 0x12 gives index 1 and then index 2. In the
    // transparency row 0x40 is the second bit from the left, x = 1.
    data.insert(data.end(), {0x12, 0, 0, 0, 0x40, 0, 0, 0}); // colour row, transparency row
    auto bytes = MakeIcon(2, 4, data);
    bytes[7] = 1; // height 1
    // One colour row plus one transparency row makes a header height of 2.
    platform::PutLE<int32_t>(bytes.data() + 22 + 8, 2);
    // This colour is not in the palette, so finding it in the bitmap proves that the pixel was
    // painted and not merely decoded.
    fParams.ICOBackground = {1, 2, 3};
    test::ByteStream stream(bytes);
    Read(stream, false);
    ASSERT_FALSE(fAborting);
    EXPECT_EQ(fBitmap.ReadPixel24(0, 0), (TIERGBPixel{0x10, 0, 0}));
    EXPECT_EQ(fBitmap.ReadPixel24(1, 0), (TIERGBPixel{1, 2, 3}));
    ASSERT_TRUE(fMask);
    EXPECT_EQ(fMask->GetPixel(1, 0), 0);
}

// A 1-bit image's transparent pixels: an icon inverts their bits over a white background only,
// a cursor paints them in its background.
TEST_F(IconTest, OneBitTransparentPixelsByBackground) {
    struct Case {
        uint16_t Type;
        TIERGBPixel Background;
        uint8_t Bits;
    };
    // 4 x 1: colour bits 1 0 1 0, the first two pixels transparent.
    std::vector<uint8_t> data = {0, 0, 0, 0, 255, 255, 255, 0};
    // 0xA0 is 1010 and 0xC0 is 1100 in the top four bits, the only ones that a 4-pixel row uses.
    data.insert(data.end(), {0xA0, 0, 0, 0, 0xC0, 0, 0, 0});
    // For an icon over white, 1010 with its first two bits inverted is 0110, or 0x60; over any
    // other background here it stays 0xA0. For a cursor the first two bits take the background:
    // 1110 (0xE0) for white and 0010 (0x20) for black.
    for (const Case& c :
         {Case{1, {255, 255, 255}, 0x60}, Case{1, {0, 0, 0}, 0xA0}, Case{1, {1, 2, 3}, 0xA0},
          Case{2, {255, 255, 255}, 0xE0}, Case{2, {0, 0, 0}, 0x20}}) {
        SCOPED_TRACE(testing::Message()
                     << "type " << c.Type << " background " << int(c.Background.r));
        auto bytes = MakeIcon(4, 1, data, c.Type);
        bytes[7] = 1; // height 1
        platform::PutLE<int32_t>(bytes.data() + 22 + 8, 2);
        fParams.ICOBackground = fParams.CURBackground = c.Background;
        test::ByteStream stream(bytes);
        Read(stream, c.Type == 2);
        ASSERT_FALSE(fAborting);
        ASSERT_EQ(fBitmap.PixelFormat(), ie1g);
        // Only the top four bits are pixels; the rest of the byte is padding and is masked off.
        EXPECT_EQ(fBitmap.GetScanline(0)[0] & 0xF0, c.Bits);
        ASSERT_TRUE(fMask);
        EXPECT_EQ(fMask->GetPixel(0, 0), 0);
        EXPECT_EQ(fMask->GetPixel(2, 0), 255);
    }
}

// ---- the writer ----

class IconWriterTest : public IconTest {
protected:
    // Sizes and depths pair up by position, one image for each. The bytes are copied out because
    // the stream owns its memory and is gone on return. The caller checks fAborting and, after an
    // abort, must not index into the result.
    std::vector<uint8_t> Write(TIEBitmap& source, std::vector<std::array<int32_t, 2>> sizes,
                               std::vector<int32_t> depths) {
        platform::TMemoryStream stream;
        fAborting = false;
        TIEProgressRecord progress;
        progress.Aborting = &fAborting;
        IEWriteICO(stream, source, fParams, progress, sizes, depths);
        const auto* data = static_cast<const uint8_t*>(stream.Memory());
        return {data, data + stream.Size()};
    }
    // The 40 x 30 shape matches none of the square sizes asked for, so the writer has to resample.
    // The channels reach at most 39 * 6 = 234 and 29 * 8 = 232, so nothing wraps around. With
    // alpha, the ten left columns are transparent.
    void Picture(TIEBitmap& b, bool alpha) {
        b.Allocate(40, 30, ie24RGB);
        for (int32_t y = 0; y < 30; ++y)
            for (int32_t x = 0; x < 40; ++x)
                b.WritePixel24(x, y, {uint8_t(x * 6), uint8_t(y * 8), uint8_t(x < 20 ? 200 : 30)});
        if (alpha)
            for (int32_t y = 0; y < 30; ++y)
                for (int32_t x = 0; x < 40; ++x)
                    b.WriteAlpha(x, y, x < 10 ? 0 : 255);
    }
};

TEST_F(IconWriterTest, DefaultParametersGiveTheKnownLayout) {
    TIEBitmap source;
    Picture(source, false);
    const auto bytes = Write(source, {{64, 64}}, {8});
    ASSERT_FALSE(fAborting);
    // The picture takes 40 (header) + 256 * 4 (palette) + 64 * 64 (colour rows) + 64 * 8
    // (transparency rows) = 5672 bytes, after the 22 bytes of header and entry.
    ASSERT_EQ(bytes.size(), 22u + 5672u);
    const std::vector<uint8_t> entry(bytes.begin() + 6, bytes.begin() + 22);
    // The bytes 0x28, 0x16 are 5672 with the low byte first, and 22 is the offset of the picture.
    // Planes and depth are 0 in the entry, so the depth has to be taken from the picture's own
    // header.
    EXPECT_EQ(entry,
              (std::vector<uint8_t>{64, 64, 255, 0, 0, 0, 0, 0, 0x28, 0x16, 0, 0, 22, 0, 0, 0}));
    EXPECT_EQ(platform::GetLE<int32_t>(bytes.data() + 22 + 8), 128);
    // The image size in the header leaves out the header and the palette: 4096 + 512 = 4608.
    EXPECT_EQ(platform::GetLE<uint32_t>(bytes.data() + 22 + 20), 4608u);
    // No alpha channel: the transparency rows are zero.
    EXPECT_TRUE(std::all_of(bytes.end() - 64 * 8, bytes.end(), [](uint8_t b) { return b == 0; }));
}

// Each depth is written with and without alpha, read back here, and compared with ImageMagick and
// Pillow reading the same bytes from disk.
TEST_F(IconWriterTest, EachDepthReadsBackHereAndInThePeers) {
    for (const bool alpha : {false, true})
        for (const int depth : {1, 4, 8, 24, 32}) {
            SCOPED_TRACE(testing::Message() << depth << (alpha ? " alpha" : ""));
            TIEBitmap source;
            Picture(source, alpha);
            const auto bytes = Write(source, {{32, 32}}, {depth});
            ASSERT_FALSE(fAborting);
            const std::string path = Path("w.ico");
            {
                // The inner block closes the file, and so flushes it, before the peers open it.
                QFile file(QString::fromStdString(path));
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
            }
            fParams.ICOImageIndex = 0;
            test::ByteStream stream(bytes);
            Read(stream, false);
            ASSERT_FALSE(fAborting);
            EXPECT_EQ(fBitmap.Width(), 32);
            // At 24 bits no mask is expected even from a source with alpha, so every pixel of that
            // image is compared below.
            const bool transparent = alpha && depth != 24;
            EXPECT_EQ(fMask != nullptr, transparent);
            if (transparent) {
                EXPECT_EQ(fMask->GetPixel(0, 0), 0);
            }
            EXPECT_TRUE(test::RunPeer("icotool", {"-l", QString::fromStdString(path)})
                            .contains("--width=32"));
            const QByteArray ours = test::BitmapRGB(fBitmap);
            const QByteArray magick = test::ImageMagickRGB(path);
            const QByteArray pillow = test::PillowRGB(path);
            ASSERT_EQ(magick.size(), ours.size());
            ASSERT_EQ(pillow.size(), ours.size());
            // Opaque pixels agree with both peers.
            int differ = 0;
            for (int32_t i = 0; i < 32 * 32; ++i) {
                // The colour stored under a transparent pixel is not shown, and each reader may
                // fill it in differently.
                if (transparent && fMask->GetPixel(i % 32, i / 32) == 0)
                    continue;
                for (int c = 0; c < 3; ++c)
                    differ += ours[i * 3 + c] != magick[i * 3 + c] ||
                              ours[i * 3 + c] != pillow[i * 3 + c];
            }
            EXPECT_EQ(differ, 0);
        }
}

// A depth of 0 is taken from the parameters as bits times samples: 8 * 3 = 24 and 8 * 4 = 32. A
// side of 256 is the largest allowed and is stored as 0; 257 and 0 abort with nothing written.
TEST_F(IconWriterTest, SizesAndDepthsFromParams) {
    struct Case {
        int32_t Side, BitCount, ParamsBits, ParamsSamples;
        bool Aborts;
        uint8_t SizeByte;
        uint16_t HeaderBits;
    };
    for (const Case c : {Case{16, 8, 8, 3, false, 16, 8}, Case{256, 32, 8, 3, false, 0, 32},
                         Case{257, 8, 8, 3, true, 0, 0}, Case{0, 8, 8, 3, true, 0, 0},
                         Case{16, 0, 8, 3, false, 16, 24}, Case{16, 0, 8, 4, false, 16, 32}}) {
        SCOPED_TRACE(testing::Message() << c.Side << " " << c.BitCount);
        TIEBitmap source;
        Picture(source, false);
        fParams.BitsPerSample = c.ParamsBits;
        fParams.SamplesPerPixel = c.ParamsSamples;
        const auto bytes = Write(source, {{c.Side, c.Side}}, {c.BitCount});
        EXPECT_EQ(fAborting, c.Aborts);
        // An aborted write leaves an empty vector, so the byte checks below must be skipped.
        if (c.Aborts) {
            EXPECT_TRUE(bytes.empty());
            continue;
        }
        EXPECT_EQ(bytes[6], c.SizeByte);
        EXPECT_EQ(platform::GetLE<uint16_t>(bytes.data() + 22 + 14), c.HeaderBits);
    }
    // An ie1g source with BitCounts 0 is written at one bit.
    TIEBitmap bilevel(20, 20, ie1g);
    bilevel.Fill(1);
    // The last case left 8 bits and 4 samples in the parameters, which would give 32, so the
    // result of 1 shows that the ie1g source takes precedence.
    const auto bytes = Write(bilevel, {{16, 16}}, {0});
    EXPECT_EQ(platform::GetLE<uint16_t>(bytes.data() + 22 + 14), 1);
}

TEST_F(IconWriterTest, TheComponentSavesAndLoadsThroughItsRows) {
    TZazodEdIO io;
    Picture(*io.IEBitmap(), true);
    // Clears all the rows first, so only the two sizes set below are asked for.
    io.Params().ICOImageSizes = {};
    io.Params().ICOImageSizes[0] = {16, 16};
    io.Params().ICOImageSizes[1] = {48, 48};
    io.Params().ICOImageDepths[0] = 32;
    io.Params().ICOImageDepths[1] = 8;
    const std::string path = Path("saved.ico");
    io.SaveToFile(path);
    ASSERT_FALSE(io.Aborting);
    EXPECT_EQ(IEFindFileFormat(path, true), iefICO);
    TZazodEdIO reader;
    // Selects the second row, 48 x 48 at 8 bits. That depth has no alpha bytes, so the alpha
    // channel expected below has to come from the transparency rows.
    reader.Params().ICOImageIndex = 1;
    reader.LoadFromFile(path);
    ASSERT_FALSE(reader.Aborting);
    EXPECT_EQ(reader.IEBitmap()->Width(), 48);
    EXPECT_TRUE(reader.IEBitmap()->HasAlphaChannel());
    EXPECT_EQ(reader.Params().FileType, iefICO);
}

} // namespace
