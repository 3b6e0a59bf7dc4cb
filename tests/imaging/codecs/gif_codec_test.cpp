/*
 * Checks IEReadGIF and IEWriteGIF against other GIF programs and against files assembled byte by
 * byte. The fixture keeps one parameter record, bitmap, mask and frame count, which a read
 * overwrites and the tests then inspect. The LZW coder is reached through function pointers in
 * that record, so they must be set before a read or write. Reading tests take files from Pillow,
 * gifsicle and ImageMagick or from GIFFile; the writing test saves images, reads them back and
 * compares the pixels with what ImageMagick and Pillow see. Failures of the codec show in
 * fAborting.
 */
#include "CodecTestSupport.h"

#include "imaging/codecs/giffilt.h"
#include "imaging/codecs/giflzw.h"
#include "imaging/io/zazodedio_globals.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/rtl/Stream.h"

using namespace imaging;

namespace {

// The two LZW pointers set here belong to fParams, so a test that resets the record with
// SetDefaultParams assigns them again before it goes on.
class GIFCodec : public test::CodecTest {
protected:
    void SetUp() override {
        CodecTest::SetUp();
        fParams.GIFLZWDecoder = GIFLZWDecompress;
        fParams.GIFLZWEncoder = GIFLZWCompress;
    }
    void Read(platform::TStream& stream, int32_t index = 0, bool paramsOnly = false) {
        // Drops the mask of an earlier read, so that a null fMask afterwards means this frame had
        // no transparent pixel.
        fMask.reset();
        fParams.GIFImageIndex = index;
        IEReadGIF(stream, fBitmap, fFrames, fParams, Progress(), paramsOnly, fMask, false);
    }
    void Read(const std::string& path, int32_t index = 0) {
        platform::TFileStream stream(path, platform::fmOpenRead);
        Read(stream, index);
    }
    void Write(TIEBitmap& image, const std::string& path) {
        platform::TFileStream stream(path, platform::fmCreate);
        IEWriteGIF(stream, image, fParams, Progress());
        ASSERT_FALSE(fAborting);
    }

    int32_t fFrames = 0;
};

using Table = std::vector<std::array<uint8_t, 3>>; // red, green, blue

// One frame of a file made by code: its table (none when empty), its indices and, when set,
// the graphic control bytes (packed, delay, transparent index) before it.
struct Frame {
    // GIFFile trusts the sizes: Indices needs Width * Height values, one byte per pixel.
    int32_t Width = 1, Height = 1;
    Table Local;
    std::vector<uint8_t> Indices;
    // Holds exactly four bytes when set, because the block length written before it is fixed at 4;
    // the delay takes two of them, low byte first.
    std::vector<uint8_t> Control;
};

// Writes no padding, so a table needs a power-of-two number of entries to match the size that
// SizeField declares.
void PutTable(std::vector<uint8_t>& out, const Table& table) {
    for (const auto& e : table)
        out.insert(out.end(), e.begin(), e.end());
}

// Finds the smallest s for which 2 << s entries hold the table, which is how GIF stores table
// sizes: 2 entries give 0, 4 give 1 and 256 give 7.
uint8_t SizeField(const Table& table) {
    uint8_t s = 0;
    while ((2u << s) < table.size())
        ++s;
    return s;
}

// The width and height are those of the logical screen and are not derived from the frames, so a
// caller with a larger frame passes them too.
std::vector<uint8_t> GIFFile(const Table& global, const std::vector<Frame>& frames,
                             int32_t width = 1, int32_t height = 1) {
    // These 13 bytes are the signature, the screen size with low bytes first, the packed byte, the
    // background index and the aspect ratio. For a two-entry global table the packed byte is 0x80;
    // without a table it is 0.
    std::vector<uint8_t> out{'G',
                             'I',
                             'F',
                             '8',
                             '9',
                             'a',
                             uint8_t(width),
                             uint8_t(width >> 8),
                             uint8_t(height),
                             uint8_t(height >> 8),
                             uint8_t(global.empty() ? 0 : 0x80 | SizeField(global)),
                             0,
                             0};
    PutTable(out, global);
    for (const Frame& f : frames) {
        // The control block must come directly before the image it describes, since it applies to
        // the next frame.
        if (!f.Control.empty()) {
            out.insert(out.end(), {0x21, 0xF9, 4});
            out.insert(out.end(), f.Control.begin(), f.Control.end());
            out.push_back(0);
        }
        out.insert(out.end(), {0x2C, 0, 0, 0, 0, uint8_t(f.Width), uint8_t(f.Width >> 8),
                               uint8_t(f.Height), uint8_t(f.Height >> 8),
                               uint8_t(f.Local.empty() ? 0 : 0x80 | SizeField(f.Local))});
        PutTable(out, f.Local);
        platform::TMemoryStream data;
        // The coder takes the height before the width. Coding at 8 bits whatever the table size
        // lets a test store an index beyond the table, such as 7 with two colours.
        GIFLZWCompress(data, f.Height, f.Width, false, f.Indices.data(), 8);
        out.insert(out.end(), static_cast<const uint8_t*>(data.Memory()),
                   static_cast<const uint8_t*>(data.Memory()) + data.Size());
    }
    out.push_back(0x3B);
    return out;
}

// The order matters: with black at index 0 a frame reads as ie1g, while the reversed table reads
// as ie24RGB.
const Table kBlackWhite{{0, 0, 0}, {255, 255, 255}};

QByteArray Bytes(std::initializer_list<uint8_t> values) {
    QByteArray out;
    for (uint8_t v : values)
        out.append(char(v));
    return out;
}

// Pillow makes the base file, gifsicle rebuilds it with one option per case, and ImageMagick
// supplies the expected pixels and alpha.
TEST_F(GIFCodec, ReadsWhatThePeersWrite) {
    const std::string base = Path("base.gif");
    // The palettes differ by 50 per frame, so taking the wrong frame or table changes the colours.
    // The durations are in milliseconds and GIF stores hundredths of a second: 70, 120 and 40
    // become the delays 7, 12 and 4 expected below.
    test::RunPeer(
        "/usr/bin/python3",
        {"-c",
         "import sys\nfrom PIL import Image\n"
         "frames = []\n"
         "for k in range(3):\n"
         "    im = Image.new('P', (29, 17))\n"
         "    im.putpalette([(i * 37 + k * 50) % 256 for i in range(768)])\n"
         "    im.putdata([(x * 3 + y * 5 + k) % 200 for y in range(17) for x in range(29)])\n"
         "    frames.append(im)\n"
         "frames[0].save(sys.argv[1], save_all=True, append_images=frames[1:],\n"
         "               duration=[70, 120, 40], comment=b'made by pillow')\n",
         QString::fromStdString(base)});
    // The frames apart; gifsicle's frame options apply to the input file after them.
    test::RunPeer("gifsicle", {"--explode", QString::fromStdString(base), "-o",
                               QString::fromStdString(Path("frame"))});
    // Gifsicle numbers the exploded frames with three digits; the fixed "00" leaves room for one
    // digit, so k stays below 10.
    const auto frame = [&](int k) {
        return QString::fromStdString(Path("frame.00")) + char('0' + k);
    };
    struct Case {
        const char* Name;
        QStringList Gifsicle; // options, empty for the Pillow file itself
        int32_t Frame;
        int32_t Delay;
        int32_t Disposal;
        bool Transparent, Interlaced;
        // When empty, the comments are not compared at all.
        std::vector<std::string> Comments;
    };
    // A gifsicle option acts on the inputs after it, so frame 2 gets the delay 33 in one case and
    // the disposal "previous", stored as 3, in another. The comments case reads frame 2 and still
    // expects the comments placed before frames 0 and 1.
    const std::vector<Case> cases{
        {"pillow", {}, 1, 12, 0, false, false, {"made by pillow"}},
        {"comments",
         {frame(0), "--comment", "first line", frame(1), "-d", "33", frame(2)},
         2,
         33,
         0,
         false,
         false,
         {"made by pillow", "first line"}},
        {"disposal",
         {frame(0), "--disposal", "background", frame(1), "--disposal", "previous", frame(2)},
         2,
         4,
         3,
         false,
         false,
         {}},
        {"transparency", {"-t", "5", frame(0), frame(1), frame(2)}, 0, 7, 0, true, false, {}},
        {"interlaced", {"-i", QString::fromStdString(base)}, 2, 4, 0, false, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::string file = base;
        if (!c.Gifsicle.isEmpty()) {
            file = Path(QString(c.Name) + ".gif");
            test::RunPeer("gifsicle", QStringList(c.Gifsicle)
                                          << "-o" << QString::fromStdString(file));
        }
        Read(file, c.Frame);
        ASSERT_FALSE(fAborting);
        EXPECT_EQ(fFrames, 3);
        EXPECT_EQ(fParams.GIFDelayTime, c.Delay);
        EXPECT_EQ(fParams.GIFDisposal, c.Disposal);
        EXPECT_EQ(fParams.GIFHasTransparentColor, c.Transparent);
        EXPECT_EQ(fParams.GIFInterlaced, c.Interlaced);
        if (!c.Comments.empty()) {
            EXPECT_EQ(fParams.GIFComments, c.Comments);
        }
        // ImageMagick picks a single frame by the index in brackets, counted from 0 as in Read.
        const std::string frameFile = file + "[" + std::to_string(c.Frame) + "]";
        EXPECT_EQ(test::BitmapRGB(fBitmap), test::ImageMagickRGB(frameFile));
        // The size is passed along because the mask pointer is null for a frame without
        // transparency.
        EXPECT_EQ(test::MaskBytes(fMask.get(), 29, 17), test::ImageMagickAlpha(frameFile));
    }

    // An ImageMagick animation whose second frame is a smaller one, placed at an offset.
    const std::string anim = Path("anim.gif");
    test::RunPeer("convert-im6.q16",
                  {"-size", "20x10", "gradient:red-blue", "(", "-size", "6x4", "xc:lime", "-repage",
                   "+3+2", ")", "-delay", "25", QString::fromStdString(anim)});
    // The frame is returned by itself and not drawn onto the 20 x 10 canvas: the width is 6, and
    // its place is given only by the left and top values.
    Read(anim, 1);
    ASSERT_FALSE(fAborting);
    EXPECT_EQ(fFrames, 2);
    EXPECT_EQ(fParams.Width, 6);
    EXPECT_EQ(fParams.GIFFrameLeft, 3);
    EXPECT_EQ(fParams.GIFFrameTop, 2);
    EXPECT_EQ(test::BitmapRGB(fBitmap), test::ImageMagickRGB(anim + "[1]"));
}

TEST_F(GIFCodec, DecodesFramesMadeByCode) {
    // Three frames, the second wanted: its graphic control is the last before it.
    std::vector<Frame> three(3);
    for (auto& f : three)
        f.Indices = {1};
    // The packed byte holds the disposal from bit 2 up and the transparency flag in bit 0. The
    // three frames thus have disposals 1, 2 and 3 and delays 10, 20 and 30, so a value from the
    // wrong control block would show.
    three[0].Control = {0x04 | 1, 10, 0, 0};
    three[1].Control = {0x08 | 1, 20, 0, 1};
    three[2].Control = {0x0C, 30, 0, 0};
    const Table colours{{10, 20, 30}, {200, 100, 50}};
    test::ByteStream animated(GIFFile(colours, three));
    Read(animated, 1);
    EXPECT_EQ(fFrames, 3);
    EXPECT_EQ(fParams.GIFImageCount, 3);
    EXPECT_EQ(fParams.GIFDelayTime, 20);
    EXPECT_EQ(fParams.GIFDisposal, 2);
    // TIERGBPixel lists blue first, so table entry 1, red 200, green 100 and blue 50, appears as
    // 50, 100, 200.
    EXPECT_EQ(fParams.GIFTransparentColor, (TIERGBPixel{50, 100, 200}));
    // The only pixel has index 1, which is also the transparent index, so its mask byte is 0.
    EXPECT_EQ(test::MaskBytes(fMask.get(), 1, 1), Bytes({0}));

    struct Case {
        const char* Name;
        Table Global;
        Frame Only;
        TIEPixelFormat Format;
        QByteArray Pixels;
    };
    // Each case fixes one rule for choosing the format or colour. Index 7 in a two-entry table
    // gives black, and without any table indices 0 and 1 give black and white. In the last case
    // index 1 is declared transparent but the pixel uses 0, so no mask may be made.
    const std::vector<Case> cases{
        {"black-white 9 wide", kBlackWhite, Frame{9, 1, {}, {1, 0, 1, 0, 1, 0, 1, 0, 1}, {}}, ie1g,
         Bytes({255, 255, 255, 0, 0,   0,   255, 255, 255, 0, 0,   0,   255, 255,
                255, 0,   0,   0, 255, 255, 255, 0,   0,   0, 255, 255, 255})},
        {"white-black is colour",
         {{255, 255, 255}, {0, 0, 0}},
         Frame{2, 1, {}, {0, 1}, {}},
         ie24RGB,
         Bytes({255, 255, 255, 0, 0, 0})},
        {"local table wins", colours, Frame{1, 1, {{7, 8, 9}, {1, 2, 3}}, {0}, {}}, ie24RGB,
         Bytes({7, 8, 9})},
        {"past the table reads black", colours, Frame{2, 1, {}, {1, 7}, {}}, ie24RGB,
         Bytes({200, 100, 50, 0, 0, 0})},
        {"no table: gray ramp",
         {},
         Frame{4, 1, {}, {0, 1, 0, 1}, {}},
         ie1g,
         Bytes({0, 0, 0, 255, 255, 255, 0, 0, 0, 255, 255, 255})},
        {"unused transparent index", colours, Frame{1, 1, {}, {0}, {1, 0, 0, 1}}, ie24RGB,
         Bytes({10, 20, 30})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        test::ByteStream stream(GIFFile(c.Global, {c.Only}, c.Only.Width, 1));
        Read(stream);
        ASSERT_FALSE(fAborting);
        EXPECT_EQ(fBitmap.PixelFormat(), c.Format);
        EXPECT_EQ(test::BitmapRGB(fBitmap), c.Pixels);
        EXPECT_FALSE(fMask);
    }
    // The 9-pixel black-and-white row takes two bytes, the ninth pixel in the second.
    test::ByteStream nine(GIFFile(kBlackWhite, {cases[0].Only}, 9, 1));
    Read(nine);
    // Indices 1, 0, 1, 0 and so on fill the first byte from the high bit down, giving 10101010 or
    // 0xAA. The ninth index is 1 and takes the top bit of the next byte; the unused bits stay 0,
    // which gives 0x80.
    EXPECT_EQ(fBitmap.GetScanline(0)[0], 0xAA);
    EXPECT_EQ(fBitmap.GetScanline(0)[1], 0x80);
}

// A refused file is reported through fAborting, without an exception leaving IEReadGIF.
TEST_F(GIFCodec, RefusesWhatCannotBeRead) {
    // 65535 x 65535 pixels over a few bytes: refused before anything is allocated.
    auto huge = GIFFile(kBlackWhite, {Frame{1, 1, {}, {0}, {}}});
    // The image block starts after the 13 header bytes and the 6 bytes of the two-colour table;
    // its width lies 5 bytes in and its height 7. A control block or a larger table would move
    // both.
    platform::PutLE16(huge.data() + 13 + 6 + 5, 0xFFFF);
    platform::PutLE16(huge.data() + 13 + 6 + 7, 0xFFFF);
    // The last case has a complete 1 x 1 image block whose code size is 15, above what GIF
    // permits, with no code data after it.
    const std::vector<std::pair<const char*, std::vector<uint8_t>>> cases{
        {"huge frame", huge},
        {"not a GIF", {'G', 'I', 'X', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0x3B}},
        {"header only", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0}},
        {"data that does not decode", {'G', 'I',  'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0,
                                       0,   0x2C, 0,   0,   0,   0,   1, 0, 1, 0, 0, 0x0F}},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        test::ByteStream stream(bytes);
        Read(stream);
        EXPECT_TRUE(fAborting);
    }
    // Without a decoder, the record's or the library's, nothing can be read.
    fParams.GIFLZWDecoder = nullptr;
    // The reader falls back on this global when the record has no decoder, so both must be null
    // here. It is shared by the whole process and is put back before the check.
    const TGIFLZWDecompressor library = IEGIFLZWDecoder;
    IEGIFLZWDecoder = nullptr;
    test::ByteStream stream(GIFFile(kBlackWhite, {Frame{1, 1, {}, {0}, {}}}));
    Read(stream);
    IEGIFLZWDecoder = library;
    EXPECT_TRUE(fAborting);
}

TEST_F(GIFCodec, WritesFilesThePeersRead) {
    auto image = test::TestImage(33, 21);
    auto alphaImage = test::TestImage(33, 21);
    TIEBitmap* alpha = alphaImage->EnsureAlphaChannel();
    // Clears all 33 pixels of one row. With the single 254 set next, 34 pixels lie below 255, and
    // the test expects every one of them to become fully transparent.
    for (int32_t x = 0; x < 33; ++x)
        alpha->GetScanline(5)[x] = 0;
    alpha->GetScanline(6)[0] = 254;
    TIEBitmap twoColors(33, 21, ie24RGB);
    twoColors.Fill(0);
    twoColors.WritePixel24(2, 2, {255, 255, 255});
    twoColors.EnsureAlphaChannel()->GetScanline(3)[3] = 0;
    TIEBitmap palette(33, 21, ie8p);
    palette.Fill(0);
    // Entry 200 does not fit in 4 bits, yet the case asks for 4. The exact colour comparison at
    // the end fails if the index is merely cut to its low bits, which would give 8.
    palette.SetPaletteColor(200, {1, 2, 3});
    palette.GetScanline(1)[1] = 200;
    struct Case {
        const char* Name;
        TIEBitmap* Image;
        int32_t Bits;
        std::string Version;
        bool Interlaced;
        int32_t TransparentPixels; // pixels with alpha below 255, -1 without transparency
    };
    const std::vector<Case> cases{
        {"8 bits", image.get(), 8, "GIF89a", false, -1},
        {"4 bits interlaced 87a", image.get(), 4, "GIF87a", true, -1},
        {"8 bits alpha", alphaImage.get(), 8, "GIF89a", false, 34},
        {"1 bit alpha", &twoColors, 1, "GIF89a", false, 1},
        {"palette past 16 entries at 4 bits", &palette, 4, "GIF89a", false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // The previous pass ended with a read that filled this record, so it is reset to keep
        // those values out of the next write.
        fParams.SetDefaultParams();
        fParams.GIFLZWDecoder = GIFLZWDecompress;
        fParams.GIFLZWEncoder = GIFLZWCompress;
        fParams.BitsPerSample = c.Bits;
        fParams.GIFVersion = c.Version;
        fParams.GIFInterlaced = c.Interlaced;
        // Covers the comment limits: the empty one is left out of the file, and a GIF sub-block
        // holds at most 255 bytes, so 300 characters come back as 255 and 45.
        fParams.GIFComments = {"one", "", std::string(300, 'x')};
        const std::string file = Path(QString(c.Name) + ".gif");
        std::vector<int32_t> steps;
        auto& progress = Progress();
        progress.OnProgress = [&](void*, int32_t p) { steps.push_back(p); };
        {
            // The inner scope closes the file before gifsicle and the other readers open it.
            platform::TFileStream stream(file, platform::fmCreate);
            IEWriteGIF(stream, *c.Image, fParams, progress);
        }
        ASSERT_FALSE(fAborting);
        EXPECT_EQ(steps, (std::vector<int32_t>{0, 30, 70, 100}));
        // The writer itself sets this flag from the image's alpha, as the reset above left no
        // transparency request from the test.
        EXPECT_EQ(fParams.GIFHasTransparentColor, c.TransparentPixels >= 0);
        const QByteArray info = test::RunPeer("gifsicle", {"--info", QString::fromStdString(file)});
        EXPECT_TRUE(info.contains("1 image")) << info.toStdString();
        EXPECT_EQ(info.contains("interlaced"), c.Interlaced);

        // Resetting again makes the version and comments checked below come from the file and not
        // from the values just written.
        fParams.SetDefaultParams();
        fParams.GIFLZWDecoder = GIFLZWDecompress;
        Read(file);
        ASSERT_FALSE(fAborting);
        EXPECT_EQ(fParams.GIFVersion, c.Version);
        EXPECT_EQ(fParams.GIFComments,
                  (std::vector<std::string>{"one", std::string(255, 'x'), std::string(45, 'x')}));
        const QByteArray ours = test::BitmapRGB(fBitmap);
        EXPECT_EQ(ours, test::ImageMagickRGB(file));
        EXPECT_EQ(ours, test::PillowRGB(file));
        const QByteArray mask = test::MaskBytes(fMask.get(), 33, 21);
        EXPECT_EQ(mask, test::ImageMagickAlpha(file));
        // The count is of fully transparent pixels; max turns the -1 of an opaque case into 0.
        EXPECT_EQ(mask.count(char(0)), std::max(c.TransparentPixels, 0));
        // The two test images may lose colours when reduced to 256 or 16 entries, so only the
        // images with a handful of colours are compared with their source.
        if (c.Image != image.get() && c.Image != alphaImage.get()) { // exact colours
            EXPECT_EQ(ours, test::BitmapRGB(*c.Image));
        }
    }
}

} // namespace
