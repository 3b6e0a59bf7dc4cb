/*
 * Checks the Targa reader, writer, content test and row encoder against hand-built byte arrays and
 * against files exchanged with Pillow and ImageMagick. The fixture's Read and Write helpers run
 * the codec on fBitmap, fParams and fMask, and the tests then inspect those members together with
 * fAborting. That state carries over from one call to the next within a test, so loops reset
 * parameters where leftovers would matter. TGAFile builds minimal files whose header bytes some
 * tests patch afterwards, and Rows spells out the expected bytes. The comparisons with other
 * programs need python3 with Pillow and ImageMagick installed.
 */
#include "CodecTestSupport.h"

#include "imaging/codecs/targafilt.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/rtl/Stream.h"

#include <cmath>

using namespace imaging;

namespace {

using test::FileBytes;

class TargaCodec : public test::CodecTest {
protected:
    // Drops the mask of the previous read first, so a mask found afterwards can only come from
    // this stream. fBitmap and fParams are handed over as the last call left them.
    void Read(platform::TStream& stream, bool paramsOnly = false) {
        fMask.reset();
        IEReadTGA(stream, fBitmap, fParams, Progress(), paramsOnly, fMask, false);
    }
    void Read(const std::string& path) {
        platform::TFileStream stream(path, platform::fmOpenRead);
        Read(stream);
    }
    // The writer gets the fixture's own fParams and may change it, as the run-length flag checked
    // in WritesEachDepthForThePeers shows. The ASSERT only leaves this helper when it fails; the
    // calling test goes on.
    void Write(TIEBitmap& image, const std::string& path, const TIEMask* mask = nullptr) {
        platform::TFileStream stream(path, platform::fmCreate);
        IEWriteTGA(stream, image, fParams, Progress(), mask);
        ASSERT_FALSE(fAborting);
    }
};

// A header of Width x Height, Depth bits, Descriptor, then Data (and nothing more).
std::vector<uint8_t> TGAFile(uint8_t type, int32_t width, int32_t height, uint8_t depth,
                             uint8_t descriptor, const std::vector<uint8_t>& data) {
    // The fixed header is 18 bytes. Those left at zero mean no image ID and no colour map, so the
    // data starts right at byte 18. Tests that need a colour map patch bytes 1 and 3 to 7 of the
    // result.
    std::vector<uint8_t> out(18, 0);
    out[2] = type;
    platform::PutLE16(out.data() + 12, uint16_t(width));
    platform::PutLE16(out.data() + 14, uint16_t(height));
    out[16] = depth;
    out[17] = descriptor;
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// Takes plain bytes, not pixels: callers pass red, green, blue triplets for colours and single
// values for alpha.
QByteArray Rows(std::initializer_list<uint8_t> rgb) {
    QByteArray out;
    for (uint8_t v : rgb)
        out.append(char(v));
    return out;
}

TEST_F(TargaCodec, ReadsWhatPillowAndImageMagickWrite) {
    const std::string source = Path("source.png");
    auto image = test::TestImage(37, 23);
    // The source as PNG through the peer: its colours, a palette of at most 256 and a gray.
    const std::string ppm = Path("source.ppm");
    {
        // The enclosing block closes the stream before another program opens the file.
        platform::TFileStream out(ppm, platform::fmCreate);
        const std::string head = "P6\n37 23\n255\n";
        out.WriteBuffer(head.data(), int64_t(head.size()));
        const QByteArray rgb = test::BitmapRGB(*image);
        out.WriteBuffer(rgb.data(), rgb.size());
    }
    struct Case {
        const char* Name;
        bool Pillow;
        QString Make; // Pillow script or ImageMagick options
        // Expected byte 2 of the header: 1 is colour-mapped, 2 true colour, 3 gray, and run-length
        // coding adds 8, giving 9, 10 and 11.
        int ImageType;
    };
    const std::vector<Case> cases{
        {"im-mapped", false, "-type Palette -compress None", 1},
        {"im-true", false, "-type TrueColor -compress None", 2},
        {"im-gray", false, "-type Grayscale -compress None", 3},
        {"im-mapped-rle", false, "-type Palette -compress RLE", 9},
        {"im-true-rle", false, "-type TrueColor -compress RLE", 10},
        {"im-gray-rle", false, "-type Grayscale -compress RLE", 11},
        {"im-alpha-rle", false, "-alpha set -channel A -fx i/w -compress RLE", 10},
        {"pil-mapped", true, "Image.open(sys.argv[2]).convert('P').save(sys.argv[1])", 1},
        {"pil-true", true, "Image.open(sys.argv[2]).save(sys.argv[1], compression=None)", 2},
        {"pil-gray-rle", true,
         "Image.open(sys.argv[2]).convert('L').save(sys.argv[1], compression='tga_rle')", 11},
        {"pil-mapped-rle", true,
         "Image.open(sys.argv[2]).convert('P').save(sys.argv[1], compression='tga_rle')", 9},
        {"pil-rgba-rle", true,
         "im = Image.open(sys.argv[2]).convert('RGBA')\n"
         "im.putalpha(Image.linear_gradient('L').resize(im.size))\n"
         "im.save(sys.argv[1], compression='tga_rle')",
         10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string file = Path(QString(c.Name) + ".tga");
        // With python3 -c the arguments start at sys.argv[1], so scripts save to argv[1] and open
        // the PPM as argv[2]. ImageMagick options are split at spaces, so no single option in the
        // table may contain one.
        if (c.Pillow)
            test::RunPeer("/usr/bin/python3",
                          {"-c", "import sys\nfrom PIL import Image\n" + c.Make,
                           QString::fromStdString(file), QString::fromStdString(ppm)});
        else
            test::MakeWithImageMagick(QStringList{QString::fromStdString(ppm)}
                                          << c.Make.split(' ', Qt::SkipEmptyParts),
                                      "TGA", file);
        // Makes sure the peer really produced the layout the case is named for; otherwise the
        // comparison below could pass without exercising that decoder path.
        ASSERT_EQ(FileBytes(file)[2], c.ImageType);
        Read(file);
        ASSERT_FALSE(fAborting);
        // ImageMagick 6 reads and writes the rows of bottom-up files (descriptor bit 5 clear)
        // top first; Pillow keeps the format's order and is the reference here.
        EXPECT_EQ(test::BitmapRGB(fBitmap), test::PillowRGB(file));
        EXPECT_EQ(test::MaskBytes(fMask.get(), 37, 23), test::PillowAlpha(file));
        // Pillow's files end with a footer whose extension offset is 0: no extension area.
        EXPECT_EQ(fParams.TGAAuthor, "");
        EXPECT_DOUBLE_EQ(fParams.TGAGamma, 2.2);
    }
}

// Layouts the peers write that the reader does not decode are refused, not loaded as colour.
TEST_F(TargaCodec, RefusesGrayWithAlpha) {
    // The text is pasted into the Python source as it stands: None is the Python constant, while
    // tga_rle has to bring its own quotes.
    for (const char* compression : {"None", "'tga_rle'"}) {
        SCOPED_TRACE(compression);
        const std::string file = Path("gray-alpha.tga");
        test::RunPeer("/usr/bin/python3",
                      {"-c",
                       QString("import sys\nfrom PIL import Image\n"
                               "Image.linear_gradient('L').resize((13, 7)).convert('LA')"
                               ".save(sys.argv[1], compression=%1)")
                           .arg(compression),
                       QString::fromStdString(file)});
        ASSERT_EQ(FileBytes(file)[16], 16); // gray and alpha, 8 bits each
        Read(file);
        EXPECT_TRUE(fAborting);
    }
}

TEST_F(TargaCodec, DecodesDepthsOrientationsAndDamage) {
    struct Case {
        const char* Name;
        std::vector<uint8_t> File;
        QByteArray Pixels; // red, green, blue, rows top first
        bool Aborts;
    };
    // Stored pixels are blue, green, red, so 1, 2, 3 is expected as 3, 2, 1. Descriptor 0x20 means
    // top row first and 0x10 right to left; 0x30 sets both. In 16 bits, the bytes 0x01 0x7C form
    // 0x7C01: red 31 and blue 1, each multiplied by 8, give 248 and 8. Packet header 0x82 repeats
    // one pixel three times, filling row 0 and half of row 1, and 0x00 then brings one literal
    // pixel. The file that ends early aborts but keeps its first row, with zeros in the second.
    const std::vector<Case> cases{
        // 2 x 2 bottom-up: the first row stored is the bottom one.
        {"bottom-up", TGAFile(2, 2, 2, 24, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}),
         Rows({9, 8, 7, 12, 11, 10, 3, 2, 1, 6, 5, 4}), false},
        {"right-to-left", TGAFile(2, 2, 1, 24, 0x30, {1, 2, 3, 4, 5, 6}), Rows({6, 5, 4, 3, 2, 1}),
         false},
        // 5-5-5: red 31, green 0, blue 1 then the top bit set and green 31.
        {"16-bit", TGAFile(2, 2, 1, 16, 0x20, {0x01, 0x7C, 0xE0, 0x83}),
         Rows({248, 0, 8, 0, 248, 0}), false},
        {"15-bit", TGAFile(2, 1, 1, 15, 0x20, {0x1F, 0x00}), Rows({0, 0, 248}), false},
        // A repeat packet of 3 runs over the end of the first 2-pixel row.
        {"packet-across-rows", TGAFile(10, 2, 2, 24, 0x20, {0x82, 1, 2, 3, 0x00, 7, 8, 9}),
         Rows({3, 2, 1, 3, 2, 1, 3, 2, 1, 9, 8, 7}), false},
        {"ends-early", TGAFile(2, 1, 2, 24, 0x20, {1, 2, 3}), Rows({3, 2, 1, 0, 0, 0}), true},
        {"1-bit-right-to-left", TGAFile(3, 10, 1, 1, 0x30, {0b1100'0000, 0b0000'0001}),
         QByteArray(), false},
        {"4-bit", TGAFile(3, 2, 1, 4, 0x20, {0x12}), QByteArray(), true},
        {"1-bit-rle", TGAFile(11, 8, 1, 1, 0x20, {0x00, 0xFF}), QByteArray(), true},
        {"bad-type", TGAFile(4, 1, 1, 24, 0x20, {1, 2, 3}), QByteArray(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        test::ByteStream stream(c.File);
        Read(stream);
        EXPECT_EQ(fAborting, c.Aborts);
        // An empty Pixels leaves the picture unchecked: that suits the refused files, and the
        // 1-bit case is examined bit by bit after the loop.
        if (!c.Pixels.isEmpty()) {
            EXPECT_EQ(test::BitmapRGB(fBitmap), c.Pixels);
        }
    }
    // The 1-bit row mirrored: 10 pixels 1100000000 read right to left give 0000000011.
    test::ByteStream mono(cases[6].File);
    // The case is picked by position, so an entry inserted before it in the table shifts this
    // index. The lowest bit set in its second byte lies past the tenth pixel and must not turn up
    // in the mirrored row.
    Read(mono);
    ASSERT_EQ(fBitmap.PixelFormat(), ie1g);
    EXPECT_EQ(fBitmap.GetScanline(0)[0], 0x00);
    // Only the top two bits of the second byte are pixels 8 and 9; the other six are padding and
    // are left out of the comparison.
    EXPECT_EQ(fBitmap.GetScanline(0)[1] & 0xC0, 0xC0);
}

TEST_F(TargaCodec, MirrorsAlphaAndReadsMapAlpha) {
    // 32 bits right to left: alpha 10, 20 read back as 20, 10.
    test::ByteStream wide(TGAFile(2, 2, 1, 32, 0x38, {1, 2, 3, 10, 4, 5, 6, 20}));
    Read(wide);
    ASSERT_TRUE(fMask);
    EXPECT_EQ(test::MaskBytes(fMask.get(), 2, 1), Rows({20, 10}));
    // Colours are mirrored along with their alpha: the pixel stored second, 4, 5, 6 with alpha 20,
    // comes out first as 6, 5, 4.
    EXPECT_EQ(test::BitmapRGB(fBitmap), Rows({6, 5, 4, 3, 2, 1}));

    // Colour map of 32-bit entries starting at index 254 with three entries: the third is past
    // 256 and dropped. Alpha 0 everywhere leaves no mask.
    std::vector<uint8_t> mapped = TGAFile(1, 2, 1, 8, 0x20, {});
    // Byte 1 announces a colour map, bytes 3 and 4 hold its first index, 5 and 6 the entry count,
    // and 7 the bits per entry.
    mapped[1] = 1;
    platform::PutLE16(mapped.data() + 3, 254);
    platform::PutLE16(mapped.data() + 5, 3);
    mapped[7] = 32;
    // The dropped third entry still has to be consumed: its four bytes stand before the pixel
    // data, and a reader stopping after two entries would take 7 and 8 as indices. Pixels 254 and
    // 255 select the first two entries stored.
    mapped.insert(mapped.end(), {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 254, 255});
    test::ByteStream map(mapped);
    Read(map);
    EXPECT_FALSE(fAborting);
    EXPECT_EQ(test::BitmapRGB(fBitmap), Rows({3, 2, 1, 6, 5, 4}));
    EXPECT_FALSE(fMask);

    // Unknown entry sizes are skipped: 2 entries of 8 bits, then the pixel data.
    std::vector<uint8_t> odd = TGAFile(2, 1, 1, 24, 0x20, {});
    odd[1] = 1;
    platform::PutLE16(odd.data() + 5, 2);
    odd[7] = 8;
    // If the two 0xEE bytes were not skipped, they would become the blue and green of the pixel
    // and 1 its red.
    odd.insert(odd.end(), {0xEE, 0xEE, 1, 2, 3});
    test::ByteStream skip(odd);
    Read(skip);
    EXPECT_EQ(test::BitmapRGB(fBitmap), Rows({3, 2, 1}));
}

// Encodes single rows and unpacks them again with a small decoder written here, so the packet
// split and the content are both checked without the codec's own reader.
TEST_F(TargaCodec, RunLengthPacketsOfOneRow) {
    struct Case {
        const char* Name;
        std::vector<uint8_t> Row;
        std::vector<uint8_t> Headers; // packet header bytes in order
    };
    std::vector<uint8_t> different130(130), different128(128), mixed{5, 5, 1, 2, 3, 3, 3};
    for (size_t i = 0; i < 130; ++i)
        different130[i] = uint8_t(i);
    for (size_t i = 0; i < 128; ++i)
        different128[i] = uint8_t(i);
    // The top header bit marks a repeat packet, and the low seven bits hold the pixel count minus
    // one. 200 equal pixels become 0xFF (128) and 0xC7 (72). 130 different ones split into 127 and
    // 3, although a literal packet can hold 128, as the next case shows. In the mixed row the
    // first 3 still belongs to the literal packet 1, 2, 3, leaving a repeat of two.
    const std::vector<Case> cases{
        {"200 equal", std::vector<uint8_t>(200, 9), {0xFF, 0xC7}},
        {"130 different", different130, {126, 2}},
        {"128 different", different128, {127}},
        {"mixed", mixed, {0x81, 2, 0x81}},
        {"single", {4}, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<uint8_t> out;
        IEEncodeTGARow(c.Row, 1, out);
        std::vector<uint8_t> headers;
        size_t decoded = 0;
        for (size_t at = 0; at < out.size();) {
            const uint8_t h = out[at];
            headers.push_back(h);
            const size_t count = (h & 0x7F) + 1;
            // A repeat packet has one data byte compared with all its pixels; a literal packet has
            // one byte per pixel.
            for (size_t i = 0; i < count; ++i)
                EXPECT_EQ(out[h & 0x80 ? at + 1 : at + 1 + i], c.Row[decoded + i]);
            decoded += count;
            // Steps over the header and its data: one byte for a repeat, count bytes for a
            // literal. This holds only for one-byte pixels.
            at += 1 + (h & 0x80 ? 1 : count);
        }
        EXPECT_EQ(headers, c.Headers);
        EXPECT_EQ(decoded, c.Row.size());
    }
}

TEST_F(TargaCodec, WritesHeaderExtensionAndFooter) {
    // At 300 pixels a row is longer than the 128 one packet can cover, so each row needs several.
    auto image = test::TestImage(300, 20);
    fParams.SamplesPerPixel = 3;
    fParams.TGAImageID = "abc";
    fParams.TGAAuthor = "An author whose name runs past forty characters for sure";
    fParams.TGAJobName = "job";
    fParams.TGAGamma = 2.2;
    fParams.TGAAspectRatio = 1.5;
    fParams.TGAKeyColor = {1, 2, 3};
    fParams.TGADate = 46000.5; // 2025-12-09 12:00:00
    const std::string file = Path("out.tga");
    Write(*image, file);
    const auto bytes = FileBytes(file);
    // The ID length counts a terminating zero after "abc", and the zero also comes back in
    // TGAImageID when the file is read.
    EXPECT_EQ(bytes[0], 4);
    EXPECT_EQ(bytes[2], 10);
    EXPECT_EQ(bytes[17], 0x20);
    EXPECT_EQ(std::string(bytes.begin() + 18, bytes.begin() + 22), std::string("abc\0", 4));
    // The footer is the last 26 bytes: the extension area's offset, a second 4-byte offset, then
    // the 18-byte signature including its final zero.
    const size_t ext = platform::GetLE32(bytes.data() + bytes.size() - 26);
    EXPECT_EQ(std::string(bytes.end() - 18, bytes.end()), std::string("TRUEVISION-XFILE.\0", 18));
    EXPECT_EQ(platform::GetLE16(bytes.data() + ext), 495);
    // Gamma is stored as a fraction of two 16-bit numbers: 22000 / 10000 is 2.2.
    EXPECT_EQ(platform::GetLE16(bytes.data() + ext + 478), 22000);
    EXPECT_EQ(platform::GetLE16(bytes.data() + ext + 480), 10000);
    EXPECT_EQ(platform::GetLE16(bytes.data() + ext + 371), 2025);

    // Clears the values set for writing, so those compared below must have come from the file.
    fParams.SetDefaultParams();
    Read(file);
    ASSERT_FALSE(fAborting);
    EXPECT_EQ(fParams.TGAImageID, std::string("abc\0", 4));
    // The author text is cut to its first 40 characters.
    EXPECT_EQ(fParams.TGAAuthor, "An author whose name runs past forty cha");
    EXPECT_EQ(fParams.TGAJobName, "job");
    EXPECT_DOUBLE_EQ(fParams.TGAGamma, 2.2);
    EXPECT_DOUBLE_EQ(fParams.TGAAspectRatio, 1.5);
    EXPECT_EQ(fParams.TGAKeyColor, (TIERGBPixel{1, 2, 3}));
    EXPECT_DOUBLE_EQ(fParams.TGADate, 46000.5);
    EXPECT_EQ(test::BitmapRGB(fBitmap), test::BitmapRGB(*image));
    EXPECT_EQ(test::ImageMagickRGB(file), test::BitmapRGB(*image));
    EXPECT_EQ(test::PillowRGB(file), test::BitmapRGB(*image));

    // A date that does not exist (30 February) keeps today's.
    auto damaged = bytes;
    // Month and day are separate 16-bit fields at offsets 367 and 369 of the extension area; the
    // year at 371 stays 2025.
    platform::PutLE16(damaged.data() + ext + 367, 2);
    platform::PutLE16(damaged.data() + ext + 369, 30);
    test::ByteStream stream(damaged);
    Read(stream, true);
    // fParams still held 46000.5 from the read before, so a different whole day shows that the
    // invalid date did not simply leave the old value in place.
    EXPECT_NE(std::floor(fParams.TGADate), 46000);
}

TEST_F(TargaCodec, WritesEachDepthForThePeers) {
    auto image = test::TestImage(40, 9);
    auto alpha = std::make_unique<TIEMask>();
    alpha->AllocateBits(40, 9, 8);
    // Alpha rises by 6 per column, reaching 234 at column 39, so it fits a byte and any shifted or
    // mirrored column would show.
    for (int32_t y = 0; y < 9; ++y)
        for (int32_t x = 0; x < 40; ++x)
            alpha->SetPixel(x, y, x * 6);
    TIEBitmap twoColors(40, 9, ie24RGB);
    twoColors.Fill(0);
    twoColors.WritePixel24(3, 3, {255, 255, 255});
    struct Case {
        const char* Name;
        TIEBitmap* Image;
        int Samples, Bits;
        bool RunLength, Gray, Alpha;
        int ImageType, Depth;
        // The value of fParams.TGARunLength after writing. The 32-bit and 1-bit cases ask for
        // run-length coding, get uncompressed files of type 2 and 3, and find the flag cleared.
        bool RunLengthAfter;
    };
    const std::vector<Case> cases{
        {"24", image.get(), 3, 8, false, false, false, 2, 24, false},
        {"24-rle", image.get(), 3, 8, true, false, false, 10, 24, true},
        {"32", image.get(), 3, 8, true, false, true, 2, 32, false},
        {"8-mapped-rle", image.get(), 1, 8, true, false, false, 9, 8, true},
        {"8-gray", image.get(), 1, 8, false, true, false, 3, 8, false},
        {"1", &twoColors, 1, 1, true, false, false, 3, 1, false},
        {"other bits as 8", &twoColors, 1, 5, false, false, false, 1, 8, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Writing and reading both work on fParams, so each case starts again from the defaults.
        fParams.SetDefaultParams();
        fParams.SamplesPerPixel = c.Samples;
        fParams.BitsPerSample = c.Bits;
        fParams.TGARunLength = c.RunLength;
        fParams.TGAWriteGray = c.Gray;
        const std::string file = Path(QString(c.Name) + ".tga");
        alpha->Full = false;
        Write(*c.Image, file, c.Alpha ? alpha.get() : nullptr);
        const auto bytes = FileBytes(file);
        EXPECT_EQ(bytes[2], c.ImageType);
        EXPECT_EQ(bytes[16], c.Depth);
        // Has to come before Read, which is given the same fParams and could change the flag.
        EXPECT_EQ(fParams.TGARunLength, c.RunLengthAfter);
        Read(file);
        ASSERT_FALSE(fAborting);
        // Palette and gray files need not match the source colours, so the reader's own result is
        // what the peers are compared with. Only the 24-bit, 32-bit and two-colour 1-bit cases are
        // also held against the source.
        const QByteArray ours = test::BitmapRGB(fBitmap);
        if (c.Depth != 1) { // ImageMagick 6 does not read 1-bit files
            EXPECT_EQ(test::ImageMagickRGB(file), ours);
        }
        EXPECT_EQ(test::PillowRGB(file), ours);
        if (c.Depth == 24 || c.Depth == 32) {
            EXPECT_EQ(ours, test::BitmapRGB(*c.Image));
        }
        if (c.Alpha) {
            EXPECT_EQ(test::MaskBytes(fMask.get(), 40, 9), test::MaskBytes(alpha.get(), 40, 9));
        }
        if (c.Depth == 1) {
            EXPECT_EQ(ours, test::BitmapRGB(twoColors));
        }
    }
}

TEST_F(TargaCodec, ContentTestAndExtensionOffsets) {
    const auto good = TGAFile(2, 1, 1, 24, 0x20, {1, 2, 3});
    test::ByteStream stream(good);
    stream.SetPosition(0);
    EXPECT_TRUE(IETryTGA(stream));
    // The content test must leave the stream where it found it, so that a load can follow.
    EXPECT_EQ(stream.Position(), 0);
    for (const auto& [offset, value] :
         std::vector<std::pair<size_t, uint8_t>>{{2, 4}, {1, 2}, {16, 12}, {12, 0}}) {
        // Each variant starts from the valid file and spoils one field: an unknown image type, a
        // colour map flag of 2, a depth of 12, or a width of zero.
        auto bad = good;
        bad[offset] = value;
        if (offset == 12)
            bad[13] = 0;
        test::ByteStream s(bad);
        EXPECT_FALSE(IETryTGA(s)) << offset;
    }
    // A footer naming an extension area past the end of the stream: no extension read.
    auto withFooter = good;
    std::vector<uint8_t> footer(26, 0);
    platform::PutLE32(footer.data(), 100000);
    // The 18 bytes are the 17 characters of the signature plus the literal's terminating zero.
    std::memcpy(footer.data() + 8, "TRUEVISION-XFILE.", 18);
    withFooter.insert(withFooter.end(), footer.begin(), footer.end());
    test::ByteStream far(withFooter);
    // Preset so that the empty author expected below proves the read clears it even when no
    // extension area can be used. The file is only 47 bytes long, far short of offset 100000.
    fParams.TGAAuthor = "left over";
    Read(far);
    EXPECT_FALSE(fAborting);
    EXPECT_EQ(fParams.TGAAuthor, "");
    EXPECT_EQ(test::BitmapRGB(fBitmap), Rows({3, 2, 1}));
}

} // namespace
