/*
 * Tests the LZW coder, the TGIFImage picture class and its links to TPicture and the clipboard.
 * Small helpers build GIF files in memory from a header, extension blocks and an image block, load
 * them and turn the result into plain byte or colour vectors. A frame keeps its code stream beside
 * the decoded bitmap, so many tests check that loading and saving leave that stream unchanged.
 * Larger files are exchanged with ImageMagick, gifsicle and Pillow. Registration of picture
 * classes and clipboard formats is process-wide, so the tests that register also unregister.
 */
#include "imaging/codecs/ClipIcon.h"
#include "imaging/codecs/RxGIF.h"
#include "imaging/codecs/RxGIF_lzw.h"
#include "imaging/support/PeerProcess.h"

#include "platform/rtl/ByteOrder.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <random>

using namespace imaging;
using platform::TBitmap;
using platform::TMemoryStream;

namespace {

using Bytes = std::vector<uint8_t>;

std::unique_ptr<TMemoryStream> StreamOf(const Bytes& bytes) {
    auto stream = std::make_unique<TMemoryStream>();
    stream->WriteBuffer(bytes.data(), int64_t(bytes.size()));
    // Writing leaves the position at the end, and readers start from the current position.
    stream->SetPosition(0);
    return stream;
}

// Copies the whole stream from its start, whatever the current position is.
Bytes BytesOf(TMemoryStream& stream) {
    const auto* data = static_cast<const uint8_t*>(stream.Memory());
    return Bytes(data, data + stream.Size());
}

Bytes Saved(TGIFImage& image) {
    TMemoryStream stream;
    image.SaveToStream(stream);
    return BytesOf(stream);
}

// With decodeFirst set, frame 0 is decoded during the load, so damaged code data throws here;
// without it the load can succeed and the damage shows later. The stream is a temporary that is
// gone once the call returns.
void Load(TGIFImage& image, const Bytes& bytes, bool decodeFirst = true) {
    image.ReadGIF(int64_t(bytes.size()), *StreamOf(bytes), decodeFirst);
}

// A code stream of the indices at code size 2 (all values below 4), encoded by our coder.
Bytes CodeOf(int width, int height, const Bytes& indices) {
    // The coder takes rows padded to the stride and stored bottom row first, while the indices
    // come top row first. For 2 x 2 indices 0, 1, 2, 3 the stride is 4: the values 2, 3 go to
    // offset 0 and 0, 1 to offset 4.
    std::vector<uint8_t> rows(size_t(GIFRowStride(width, 8)) * size_t(height), 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            rows[size_t(height - 1 - y) * size_t(GIFRowStride(width, 8)) + size_t(x)] =
                indices[size_t(y * width + x)];
    TMemoryStream code;
    GIFEncodeLZW(code, {width, height, 8, rows.data()}, false, nullptr);
    return BytesOf(code);
}

// A small GIF made by code: a 4-colour global table, and the given blocks after the header.
Bytes MakeGIF(const Bytes& body, const char* version = "89a") {
    Bytes out = {'G', 'I', 'F'};
    out.insert(out.end(), version, version + 3);
    // A 2 x 2 screen, low bytes first, then 0x81 for a global table of four entries, background
    // index 1 and aspect 0. The packed byte is at offset 10 and the table fills offsets 13 to 24,
    // which tests that patch the file rely on.
    out.insert(out.end(), {2, 0, 2, 0, 0x81, 1, 0});
    // Black, red, green and blue, so background index 1 means red and the four pixels of
    // ImageBlock show all four colours in order.
    out.insert(out.end(), {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255});
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// An image block of a 2 x 2 frame with indices 0, 1, 2, 3.
Bytes ImageBlock() {
    // Width and height are at offsets 5 to 8, where a test can overwrite them. The final 0 means
    // no local table, so the frame takes its colours from the global one.
    Bytes out = {0x2C, 0, 0, 0, 0, 2, 0, 2, 0, 0};
    const Bytes code = CodeOf(2, 2, {0, 1, 2, 3});
    out.insert(out.end(), code.begin(), code.end());
    return out;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// The colour of every pixel of a bitmap, top row first.
std::vector<platform::TColor> Colors(TBitmap& bitmap) {
    std::vector<platform::TColor> out;
    // Converting to one format first makes 1-bit, 8-bit and 32-bit bitmaps comparable with each
    // other.
    const QImage image = bitmap.Image().convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            out.push_back(platform::RGB(uint8_t(qRed(p)), uint8_t(qGreen(p)), uint8_t(qBlue(p))));
        }
    return out;
}

// Pillow's RGB pixels of frame index of a GIF file, as colours.
std::vector<platform::TColor> PillowColors(const QString& path, int index) {
    const QByteArray raw = test::RunPeer(
        "/usr/bin/python3",
        {"-c",
         "import sys\nfrom PIL import Image\nim=Image.open(sys.argv[1])\nim.seek(int(sys."
         "argv[2]))\nsys.stdout.buffer.write(im.convert('RGB').tobytes())",
         path, QString::number(index)});
    std::vector<platform::TColor> out;
    // Takes three bytes per pixel; the bound stops before an incomplete last pixel, and empty
    // output gives an empty vector.
    for (qsizetype i = 0; i + 2 < raw.size(); i += 3)
        out.push_back(platform::RGB(uint8_t(raw[i]), uint8_t(raw[i + 1]), uint8_t(raw[i + 2])));
    return out;
}

void WriteFile(const QString& path, const Bytes& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
}

Bytes ReadFile(const QString& path) {
    QFile file(path);
    // ASSERT_TRUE needs a function returning void, so a failed open is recorded here and the
    // function goes on to return no bytes.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray data = file.readAll();
    return Bytes(data.begin(), data.end());
}

// An empty result means that nothing was thrown. Exceptions not derived from std::exception pass
// through to the test.
std::string ErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "";
}

TEST(GIFLZW, RoundTripsRandomIndicesAtEveryDepthWidthAndOrder) {
    // The fixed seed repeats the same data on each run, so a failure can be reproduced.
    std::mt19937 random(7);
    for (int bits : {1, 4, 8})
        for (int width = 1; width <= 17; ++width)
            for (bool interlaced : {false, true}) {
                // Enough pixels at 8 bits for the string table to fill and clear.
                const int height = bits == 8 ? 700 : 40;
                const size_t stride = size_t(GIFRowStride(width, bits));
                // Padding bits and bytes stay 0 here and in the decoded buffer, since the final
                // comparison covers whole rows with their padding.
                Bytes source(stride * size_t(height), 0);
                // One index per pixel, top row first. The run written over the start uses the
                // value 1, which is valid even at 1 bit, and is cut to the buffer: 1 x 40 pixels
                // have only 40 values, not 90.
                Bytes values(size_t(width) * size_t(height));
                for (auto& v : values)
                    v = uint8_t(random() % (1u << bits));
                // Long runs as well, for long strings.
                std::fill(values.begin(), values.begin() + std::min<size_t>(values.size(), 90), 1);
                for (int y = 0; y < height; ++y)
                    for (int x = 0; x < width; ++x) {
                        uint8_t* row = source.data() + size_t(height - 1 - y) * stride;
                        const uint8_t v = values[size_t(y * width + x)];
                        // Packs the leftmost pixel into the highest bits. At 4 bits x = 3 goes to
                        // the low half of byte 1; at 1 bit x = 9 goes to bit 6 of byte 1.
                        if (bits == 8)
                            row[x] = v;
                        else if (bits == 4)
                            row[x / 2] |= uint8_t(v << ((x & 1) ? 0 : 4));
                        else
                            row[x / 8] |= uint8_t(v << (7 - x % 8));
                    }
                TMemoryStream code;
                GIFEncodeLZW(code, {width, height, bits, source.data()}, interlaced, nullptr);
                code.SetPosition(0);
                // The stream opens with its code size. GIF allows none below 2, so 1-bit data is
                // coded with 2.
                EXPECT_EQ(static_cast<const uint8_t*>(code.Memory())[0], bits == 1 ? 2 : bits);
                Bytes decoded(source.size(), 0);
                bool error = false;
                // The last argument turns tolerance off, so a code size out of range would throw
                // instead of only setting the flag.
                GIFDecodeLZW(code, {width, height, bits, decoded.data()}, interlaced, nullptr,
                             error, bits, false);
                EXPECT_FALSE(error);
                ASSERT_EQ(decoded, source) << bits << " bits, width " << width;
            }
}

TEST(GIFLZW, InterlacedRowsOfThreeRowsComeInOrderZeroTwoOne) {
    // Rows coded in stored order 0, 1, 2 with values 0, 1, 2 land on rows 0, 2, 1.
    const Bytes stream = CodeOf(1, 3, {0, 1, 2});
    auto code = StreamOf(stream);
    // Three rows of stride 4. The filler 0xEE is no valid index here, so a row the decoder skipped
    // would be noticed.
    Bytes rows(12, 0xEE);
    bool error = false;
    GIFDecodeLZW(*code, {1, 3, 8, rows.data()}, true, nullptr, error, 2, true);
    // Bottom-up rows: row 2 first.
    EXPECT_EQ(rows[0], 1);
    // Offset 4 is row 1, which is filled last and so gets the value 2; offset 8 is row 0 with the
    // value 0.
    EXPECT_EQ(rows[4], 2);
    EXPECT_EQ(rows[8], 0);
}

// The tolerate flag concerns the code size: out of range, it sets the error flag when tolerated
// and throws otherwise. Data that ends too early throws even with tolerance on.
TEST(GIFLZW, DamagedCodeStreamsAreFlaggedOrRefused) {
    const Bytes good = CodeOf(2, 2, {0, 1, 2, 3});
    struct Case {
        const char* name;
        Bytes code;
        bool tolerate;
        std::string error; // "" : decodes with the error flag
    };
    Bytes size1 = good;
    size1[0] = 1;
    Bytes size10 = good;
    size10[0] = 10;
    // Code size 2, a sub-block of one byte, and in its low three bits the code 4, which is the
    // clear code 1 << 2.
    Bytes dry = {2, 1, 0x04}; // clear code only, then no more data
    const Case cases[] = {
        {"code size 1, tolerated", size1, true, ""},
        {"code size 10, tolerated", size10, true, ""},
        {"code size 10", size10, false, "GIF code size not in range 2 to 9"},
        {"running dry", dry, true, "Stream read error"},
    };
    for (const Case& c : cases) {
        auto code = StreamOf(c.code);
        // Two rows of two pixels, each padded to the stride of 4.
        Bytes rows(8, 0);
        bool error = false;
        const std::string message = ErrorOf([&] {
            GIFDecodeLZW(*code, {2, 2, 8, rows.data()}, false, nullptr, error, 2, c.tolerate);
        });
        EXPECT_EQ(message, c.error) << c.name;
        if (c.error.empty()) {
            EXPECT_TRUE(error) << c.name;
        }
    }
}

TEST(GIFPicture, ReadsTheHeaderAndFramesByTheirRules) {
    const Bytes frame = ImageBlock();
    const Bytes comment = {0x21, 0xFE, 3, 'o', 'n', 'e', 0};
    // In 0x09 bit 0 declares transparency and the bits from 2 up give disposal 2. The delay counts
    // hundredths of a second, so 25 reads as 250 ms, and index 2 makes green the key colour.
    const Bytes control = {0x21, 0xF9, 4, 0x09, 25, 0, 2, 0}; // transparent 2, delay 25
    // The application block that sets looping; its last two data bytes hold the count 65535, which
    // the picture reports as 30000.
    const Bytes loop = {0x21, 0xFF, 11,  'N', 'E', 'T', 'S',  'C',  'A', 'P',
                        'E',  '2',  '.', '0', 3,   1,   0xFF, 0xFF, 0};
    const Bytes plain = {0x21, 0x01, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    {
        TGIFImage image;
        // The version letters are accepted in upper case as well. Three extensions come before the
        // frame and two stay with it, and of the two equal comments just one reaches
        // Header->Comments.
        Load(image, MakeGIF(Concat({loop, comment, control, frame, comment, {0x3B}}), "89A"));
        EXPECT_EQ(image.Version, 2);
        ASSERT_EQ(image.Count(), 1);
        TGIFFrame& f = image.Frame(0);
        EXPECT_EQ(f.DelayMs, 250);
        EXPECT_EQ(f.Disposal, 2);
        EXPECT_EQ(f.KeyColor, platform::RGB(0, 255, 0));
        EXPECT_EQ(f.Extensions.size(), 2u);
        EXPECT_EQ(image.Header->Comments, std::vector<std::string>{"one"});
        EXPECT_TRUE(image.LoopEnabled);
        EXPECT_EQ(image.LoopCount, 30000);
        EXPECT_EQ(image.BackgroundKey, platform::RGB(255, 0, 0));
        EXPECT_EQ(Colors(f.Bitmap()), (std::vector<platform::TColor>{0, platform::RGB(255, 0, 0),
                                                                     platform::RGB(0, 255, 0),
                                                                     platform::RGB(0, 0, 255)}));
        // Written back: the delay in hundredths, the comment before the trailer.
        const Bytes written = Saved(image);
        TGIFImage again;
        Load(again, written);
        EXPECT_EQ(again.Frame(0).DelayMs, 250);
        EXPECT_EQ(again.Header->Comments, std::vector<std::string>{"one"});
        // Saving copies the code stream instead of encoding the pixels again, so the bytes must be
        // identical.
        EXPECT_EQ(BytesOf(*again.Frame(0).Item->CodeStream),
                  BytesOf(*image.Frame(0).Item->CodeStream));
        // The comment block takes 7 bytes and the trailer 1, hence the last 8 bytes.
        EXPECT_EQ(Bytes(written.end() - 8, written.end()),
                  (Bytes{0x21, 0xFE, 3, 'o', 'n', 'e', 0, 0x3B}));
    }
    {
        // A plain-text extension drops the extensions collected before it.
        TGIFImage image;
        Load(image, MakeGIF(Concat({comment, control, plain, frame, {0x3B}}), "87a"));
        EXPECT_EQ(image.Version, 1);
        EXPECT_TRUE(image.Frame(0).Extensions.empty());
        // The control block was among the dropped extensions, so the frame has no transparent
        // colour.
        EXPECT_EQ(image.Frame(0).KeyColor, platform::clNone);
    }
}

TEST(GIFPicture, StrayBytesAndDamageEndAsTheyShould) {
    const Bytes frame = ImageBlock();
    Bytes truncated = frame;
    truncated.erase(truncated.end() - 3, truncated.end());
    struct Case {
        const char* name;
        Bytes file;
        std::string error;
        int frames;
    };
    // A stray byte ends the reading quietly once a frame has been read or when it is the last
    // byte; ahead of the first frame with data following, it is an error. The extension label
    // appears in hexadecimal, 0x33 as 33.
    const Case cases[] = {
        {"lower-case signature", MakeGIF(Concat({frame, {0x3B}}), "89a"), "", 1},
        {"unknown version", MakeGIF(Concat({frame, {0x3B}}), "90a"), "Unknown GIF version", 0},
        {"stray byte after a frame", MakeGIF(Concat({frame, {'x'}, frame, {0x3B}})), "", 1},
        {"stray byte before a frame", MakeGIF(Concat({{'x'}, frame, {0x3B}})), "Stream read error",
         0},
        {"stray last byte", MakeGIF({'x'}), "", 0},
        {"unknown extension", MakeGIF(Concat({{0x21, 0x33, 0}, frame})),
         "Unrecognized extension block: 33", 0},
        // Decoding frame 0 at once runs out of data.
        {"truncated sub-block", MakeGIF(truncated), "Stream read error", 0},
    };
    for (const Case& c : cases) {
        Bytes file = c.file;
        // The patch is tied to the case by its name, so renaming the case would stop it from being
        // applied.
        if (std::string(c.name) == "lower-case signature")
            file[0] = 'g';
        TGIFImage image;
        EXPECT_EQ(ErrorOf([&] { Load(image, file); }), c.error) << c.name;
        // After an error the picture holds no frames, even if the failure came while decoding one
        // already read.
        EXPECT_EQ(image.Count(), c.frames) << c.name;
    }
    TGIFImage image;
    // Without decoding, the cut sub-block does not make the load fail; the frame is kept and
    // marked instead.
    Load(image, MakeGIF(truncated), false);
    EXPECT_TRUE(image.Frame(0).HasErrors);
}

TEST(GIFPicture, RefusesLengthsAndSizesTheDataCannotHold) {
    TGIFImage image;
    // ReadData expects a four-byte length, low byte first. This one announces 2147483647 bytes
    // while three follow, so it must be refused.
    auto prefixed = StreamOf({0xFF, 0xFF, 0xFF, 0x7F, 'G', 'I', 'F'});
    EXPECT_EQ(ErrorOf([&] { image.ReadData(*prefixed); }), "Stream read error");
    // A 65535 x 65535 frame from a few code bytes.
    Bytes huge = ImageBlock();
    // Bytes 5 to 8 of the image block are its width and height. The code data still describes four
    // pixels, and the load fails instead of keeping the frame.
    huge[5] = huge[6] = huge[7] = huge[8] = 0xFF;
    EXPECT_EQ(ErrorOf([&] {
                  Load(image, MakeGIF(Concat({huge, {0x3B}})));
              }),
              "GIF encoded data is corrupt");
    EXPECT_EQ(image.Count(), 0);
}

TEST(GIFPicture, WritesAFrameWithoutColourTableWithoutDecodingIt) {
    Bytes file = MakeGIF(Concat({ImageBlock(), {0x3B}}));
    file[10] = 0; // no global table: drop the flag and the table
    // Removes the 12 table bytes, four entries of three. The flag in byte 10 has to be cleared
    // too, or the reader would take the image block for the table.
    file.erase(file.begin() + 13, file.begin() + 25);
    TGIFImage image;
    // Decoding is put off, because without any colours it would make the load itself fail.
    Load(image, file, false);
    EXPECT_EQ(ErrorOf([&] { image.Frame(0).Bitmap(); }),
              "Wrong number of colors; must be a power of 2");
    // Saving needs only the code stream, so it works although Bitmap() has just thrown. The screen
    // size in bytes 6 to 9 stays 2 x 2.
    const Bytes written = Saved(image);
    EXPECT_EQ(Bytes(written.begin() + 6, written.begin() + 10), (Bytes{2, 0, 2, 0}));
    // The failed Bitmap() call and the save do not mark the frame as damaged.
    EXPECT_FALSE(image.Frame(0).HasErrors);
}

// Gives each test its own folder, deleted with its files when the fixture is destroyed.
class GIFPeers : public ::testing::Test {
protected:
    QString Path(const char* name) const { return fDir.filePath(name); }
    QTemporaryDir fDir;
};

TEST_F(GIFPeers, ReadThenWriteKeepsEveryCodeStreamAndPillowsPixels) {
    const QString made = Path("made.gif");
    const QString recoded = Path("recoded.gif");
    // Three frames with local tables, comments, loop 65535, transparency and interlace.
    test::RunPeer("convert-im6.q16",
                  {"-size", "23x17", "-loop", "65535", "-comment", "first", "gradient:red-blue",
                   "-dispose", "background", "-transparent", "blue", "plasma:fractal", "-interlace",
                   "GIF", "xc:gray50", made});
    // Re-encoded by gifsicle: one global table, code sizes below the table's depth.
    test::RunPeer("gifsicle", {"--comment", "last", made, "-o", recoded});
    // Both files go through load, save and load: the code streams must stay byte for byte the
    // same, and the decoded pixels must match Pillow's reading of the original.
    for (const QString& path : {made, recoded}) {
        TGIFImage image;
        Load(image, ReadFile(path));
        ASSERT_EQ(image.Count(), 3);
        const Bytes written = Saved(image);
        WriteFile(Path("written.gif"), written);
        TGIFImage again;
        Load(again, written);
        ASSERT_EQ(again.Count(), 3);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(BytesOf(*again.Frame(i).Item->CodeStream),
                      BytesOf(*image.Frame(i).Item->CodeStream));
            EXPECT_EQ(Colors(image.Frame(i).Bitmap()), PillowColors(path, i))
                << path.toStdString() << " frame " << i;
        }
        // The count 65535 in the file is held as 30000, and the second load still finds that
        // value.
        EXPECT_EQ(again.LoopCount, 30000);
        EXPECT_EQ(Colors(again.Frame(0).Bitmap()), PillowColors(Path("written.gif"), 0));
    }
}

TEST_F(GIFPeers, FramesFromBitmapsDecodeInPillowAsDrawn) {
    // One bitmap for each way of getting a colour table: two colours, a ready palette, and 32-bit
    // pixels whose table has to be built from the colours in use.
    TBitmap mono(13, 5, platform::pf1bit);
    TBitmap indexed(9, 7, platform::pf8bit);
    TBitmap rgb(31, 6, platform::pf32bit);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 13; ++x)
            mono.ScanLine(y)[x / 8] |= uint8_t(((x + y) % 3 == 0) << (7 - x % 8));
    std::vector<platform::TColor> palette;
    for (int i = 0; i < 256; ++i)
        palette.push_back(platform::RGB(uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)));
    indexed.SetPalette(palette);
    // The highest index is 8 * 29 + 6 * 3 = 250, so none wraps around in a byte.
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; ++x)
            indexed.ScanLine(y)[x] = uint8_t(x * 29 + y * 3);
    // The pixels have 31 * 6 = 186 different colours, fewer than the 256 a GIF table can hold, so
    // the frame can reproduce them exactly and the comparison needs no tolerance.
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 31; ++x)
            reinterpret_cast<uint32_t*>(rgb.ScanLine(y))[x] =
                0xFF000000u | uint32_t(x * 8) << 16 | uint32_t(y * 40) << 8 | 0x33;
    int index = 0;
    for (TBitmap* bitmap : {&mono, &indexed, &rgb}) {
        TGIFImage image;
        image.Assign(*bitmap);
        const QString path = Path(("frame" + std::to_string(index++) + ".gif").c_str());
        WriteFile(path, Saved(image));
        EXPECT_EQ(PillowColors(path, 0), Colors(*bitmap)) << path.toStdString();
        test::RunPeer("gifsicle", {"--info", path});
    }
    // The file named frame0 comes from the 1-bit bitmap, the first in the list. The low three bits
    // of byte 10 give the table size as 2 << n, so 0 stands for two entries.
    EXPECT_EQ(ReadFile(Path("frame0.gif"))[10] & 7, 0); // a 2-entry table
}

TEST(GIFPicture, SecondBitmapFrameGetsALocalTableAndCopiesShareData) {
    TBitmap a(4, 4), b(6, 3);
    a.Canvas().Brush().Color = platform::clRed;
    a.Canvas().FillRect({0, 0, 4, 4});
    b.Canvas().Brush().Color = platform::clBlue;
    b.Canvas().FillRect({0, 0, 6, 3});
    TGIFImage image;
    image.AppendFrame(a);
    // One plain frame needs nothing beyond version 87a, shown as 1; appending the second raises it
    // to 89a, shown as 2.
    EXPECT_EQ(image.Version, 1);
    image.AppendFrame(b);
    EXPECT_EQ(image.Version, 2);
    const Bytes written = Saved(image);
    // The first frame's colours become the global table, so only the second needs a local one. The
    // flags are checked after saving.
    EXPECT_FALSE(image.Frame(0).UsesLocalTable);
    EXPECT_TRUE(image.Frame(1).UsesLocalTable);
    // The logical screen covers both frames in each direction: the greater of 4 and 6 wide, and of
    // 4 and 3 high.
    EXPECT_EQ(image.LogicalWidth, 6);
    EXPECT_EQ(image.LogicalHeight, 4);

    TGIFImage copy;
    // The cast picks the overload that takes any graphic, the one used when pictures are assigned
    // to each other.
    copy.Assign(static_cast<const platform::TGraphic*>(&image));
    EXPECT_TRUE(copy.Equals(&image));
    // Compares pointers: the copy refers to the same frame data and does not duplicate it.
    EXPECT_EQ(copy.Frame(1).Item, image.Frame(1).Item);
    EXPECT_EQ(ErrorOf([&] { copy.SetWidth(3); }), "Cannot change the Size of a GIF image");

    TGIFImage empty;
    // An empty bitmap still makes a frame, but one with nothing to encode, so the refusal comes
    // only when saving.
    empty.Assign(TBitmap());
    EXPECT_EQ(empty.Count(), 1);
    EXPECT_EQ(empty.Version, 1);
    EXPECT_EQ(ErrorOf([&] { Saved(empty); }), "No GIF Data to write");
}

TEST(GIFPicture, PictureLoadsByExtensionAndTheClipboardRoundTrips) {
    // Other code in the same process may have registered the class already, so the state is noted
    // before registering and decides whether the last check applies.
    const bool registeredBefore = !platform::TPicture::FileFormatDescription("gif").empty();
    RegisterGIFPictureClass();
    EXPECT_EQ(platform::TPicture::FileFormatDescription("gif"), "CompuServe GIF Image");
    QTemporaryDir dir;
    const QString path = dir.filePath("small.gif");
    WriteFile(path, MakeGIF(Concat({ImageBlock(), {0x3B}})));
    platform::TPicture picture;
    picture.LoadFromFile(path.toStdString());
    ASSERT_NE(dynamic_cast<TGIFImage*>(picture.Graphic()), nullptr);
    EXPECT_EQ(picture.Width(), 2);
    // The message gives the extension in lower case, although the name has .QQQ.
    EXPECT_EQ(ErrorOf([&] { picture.LoadFromFile(dir.filePath("x.QQQ").toStdString()); }),
              "Unknown picture file extension (.qqq)");

    picture.CopyToClipboard();
    EXPECT_TRUE(QGuiApplication::clipboard()->mimeData()->hasFormat(kGIFClipboardFormat));
    platform::TPicture pasted;
    pasted.PasteFromClipboard();
    auto* gif = dynamic_cast<TGIFImage*>(pasted.Graphic());
    ASSERT_NE(gif, nullptr);
    // Equal code streams show that the GIF itself went through the clipboard; a paste from the
    // plain bitmap would have had to encode it anew.
    EXPECT_EQ(BytesOf(*gif->Frame(0).Item->CodeStream),
              BytesOf(*dynamic_cast<TGIFImage*>(picture.Graphic())->Frame(0).Item->CodeStream));

    // Frames without code streams put only the bitmap.
    TGIFImage fromBitmap;
    fromBitmap.Assign(TBitmap(3, 3));
    // Uses its own data object, so the formats offered can be checked without touching the
    // clipboard.
    auto data = std::make_unique<QMimeData>();
    fromBitmap.SaveToClipboardFormat(*data);
    EXPECT_FALSE(data->hasFormat(kGIFClipboardFormat));
    EXPECT_TRUE(data->hasImage());

    // Assignment between pictures: a bitmap picture takes the GIF's pixels; the reverse
    // makes a one-frame GIF; an unrelated direction is refused by name.
    platform::TBitmapGraphic bitmap;
    // The graphic is still owned by pasted, which must stay alive while gif is in use.
    bitmap.Assign(gif);
    EXPECT_EQ(bitmap.Width(), 2);
    TGIFImage back;
    back.Assign(&bitmap);
    EXPECT_EQ(back.Count(), 1);
    UnregisterGIFPictureClass();
    // When the class was registered before this test, unregistering need not make the extension
    // unknown, so the check is left out.
    if (!registeredBefore) {
        EXPECT_EQ(ErrorOf([&] { picture.LoadFromFile(path.toStdString()); }),
                  "Unknown picture file extension (.gif)");
    }
}

// The icon unit binds its clipboard format to the picture system's icon class: an icon copied
// from a picture is pasted back as the same icon file.
TEST_F(GIFPeers, IconsGoThroughTheClipboardAsIcons) {
    const QString path = Path("small.ico");
    // The alpha rises from left to right, so the icon has partial transparency that must survive
    // the copy.
    test::RunPeer("convert-im6.q16", {"rose:", "-resize", "24x16!", "-alpha", "set", "-channel",
                                      "A", "-fx", "i/w", "+channel", "ICO:" + path});
    RegisterIconClipboardFormat();
    auto icon = std::make_unique<platform::TIcon>();
    icon->LoadFromFile(path.toStdString());
    // The reference is what the icon saves after loading, not the file on disk, so both sides of
    // the later comparison come from the same writer. It is taken now because the icon is moved
    // into the picture next.
    const Bytes file = [&] {
        TMemoryStream stream;
        icon->SaveToStream(stream);
        return BytesOf(stream);
    }();
    platform::TPicture picture;
    picture.SetGraphic(std::move(icon));
    EXPECT_EQ(picture.Width(), 24);
    EXPECT_EQ(picture.Height(), 16);
    picture.CopyToClipboard();
    EXPECT_TRUE(QGuiApplication::clipboard()->mimeData()->hasFormat(kIconClipboardFormat));
    platform::TPicture pasted;
    pasted.PasteFromClipboard();
    auto* back = dynamic_cast<platform::TIcon*>(pasted.Graphic());
    ASSERT_NE(back, nullptr);
    TMemoryStream stream;
    back->SaveToStream(stream);
    EXPECT_EQ(BytesOf(stream), file);
    EXPECT_EQ(back->Width(), 24);
    EXPECT_EQ(ErrorOf([&] { back->SetWidth(8); }), "Cannot change the size of an icon");
    EXPECT_EQ(ErrorOf([&] {
                  // A bare six-byte header with type 2, which marks a cursor where an icon has 1,
                  // and a count of one with no entry after it.
                  back->LoadFromStream(*StreamOf(Bytes{0, 0, 2, 0, 1, 0}));
              }),
              "Icon image is not valid");
    // The rejected load leaves the earlier icon in place, so its height is still 16.
    EXPECT_EQ(back->Height(), 16);

    // Once the unit stops, icons have no clipboard format.
    UnregisterIconClipboardFormat();
    QMimeData data;
    // The icon object still exists and is valid; only the format binding is gone, and the copy is
    // refused with an error instead of producing empty data.
    EXPECT_EQ(ErrorOf([&] { back->SaveToClipboardFormat(data); }), "Unsupported clipboard format");
}

} // namespace
