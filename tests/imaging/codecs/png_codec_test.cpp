/*
 * Checks the PNG reader and writer against ImageMagick, Pillow, pngcheck and a Python script that
 * builds palette files. Reading tests let a peer make a file, load it into the fixture's bitmap
 * and compare pixels, alpha and parameters; writing tests go the other way and let the peers read
 * the result. The fixture's bitmap, parameters and abort flag carry over from one read or write to
 * the next within a test, so several loops reset the parameters first. Damaged or cut input and a
 * stream that takes too little must end with the abort flag set, not with an exception.
 */
#include "CodecTestSupport.h"
#include "imaging/support/FileStorage.h"

#include "imaging/codecs/pngfilt.h"
#include "platform/gui/Graphic.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/rtl/Stream.h"

#include <QDir>
#include <zlib.h>

#include <cstdlib>
#include <cstring>

using namespace imaging;

namespace {

using test::FileBytes;

class PNGCodec : public test::CodecTest {
protected:
    // Asserts nothing about the outcome, so tests of damaged input can use it too; a caller that
    // expects success checks fAborting itself. The alpha channel goes first, because one left by
    // an earlier file in the same bitmap could make a later alpha check pass or fail wrongly.
    void Read(platform::TStream& stream, bool native = false, bool paramsOnly = false) {
        fParams.NativePixelFormat = native;
        fBitmap.RemoveAlphaChannel(false, 0);
        IEReadPNG(stream, fBitmap, fParams, Progress(), paramsOnly);
    }
    void Read(const std::string& path, bool native = false) {
        platform::TFileStream stream(path, platform::fmOpenRead);
        Read(stream, native);
    }
    // The stream is closed when this returns, so the caller can open the path at once. A fatal
    // assertion leaves only this helper, and the calling test goes on.
    void Write(TIEBitmap& image, const std::string& path, const TIEMask* mask = nullptr) {
        platform::TFileStream stream(path, platform::fmCreate);
        IEWritePNG(stream, image, fParams, Progress(), mask);
        ASSERT_FALSE(fAborting);
    }
};

// Equal within Tolerance per byte.
void ExpectNear(const QByteArray& a, const QByteArray& b, int tolerance) {
    // A fatal check, because the loop below indexes b by the size of a.
    ASSERT_EQ(a.size(), b.size());
    int worst = 0;
    // The bytes go through uint8_t because char may be signed: 0xFF against 0x00 has to count as
    // 255 apart, not as 1. Only the largest difference is kept, so a failure gives one message
    // instead of one for each byte.
    for (qsizetype i = 0; i < a.size(); ++i)
        worst = std::max(worst, std::abs(int(uint8_t(a[i])) - int(uint8_t(b[i]))));
    EXPECT_LE(worst, tolerance);
}

// Writes palette files of depth 1, 2, 4, 8, with and without transparency, plain and
// interlaced, pixel by pixel from the PNG rules, as palette-p<depth>[t]-<none|adam7>.png.
const char* kPaletteFiles = R"(
import sys, zlib, struct
W, H = 23, 13
def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
passes = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]
for depth in (1, 2, 4, 8):
    n = 1 << depth
    index = lambda x, y: (x * 3 + y * 5) % n
    for trns in (False, True):
        for adam7 in (False, True):
            raw = b''
            for xs, ys, dx, dy in (passes if adam7 else [(0, 0, 1, 1)]):
                for y in range(ys, H, dy):
                    xs_ = list(range(xs, W, dx))
                    if not xs_:
                        continue
                    bits = ''.join(format(index(x, y), '0%db' % depth) for x in xs_)
                    bits += '0' * (-len(bits) % 8)
                    raw += b'\0' + bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8))
            out = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', W, H, depth, 3, 0, 0, adam7))
            out += chunk(b'PLTE', bytes(v for i in range(n) for v in ((i * 67) % 256, (i * 29) % 256, 255 - i)))
            if trns:
                out += chunk(b'tRNS', bytes((i * 90) % 256 for i in range(n)))
            out += chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b'')
            name = 'palette-p%d%s-%s.png' % (depth, 't' if trns else '', 'adam7' if adam7 else 'none')
            open(sys.argv[1] + '/' + name, 'wb').write(out)
)";

// Each file is read twice, first into the plain formats and then with NativePixelFormat, and both
// results are held against what the peers show of the same file. The expected values come from the
// file's own header bytes, not from the options that asked for it, so a peer that picks another
// layout is still judged by what it wrote.
TEST_F(PNGCodec, ReadsEveryLayoutAsThePeerDoes) {
    const std::string source = Path("source.png");
    // A width of 23 is no multiple of 8, so rows of low depth end in padding: at 1 bit a row takes
    // 3 bytes and leaves 1 bit unused.
    test::MakeWithImageMagick({"-size", "23x13", "gradient:red-blue", "-swirl", "90"}, "PNG",
                              source);
    // Alpha rises from 0 in the first column to 22/23 in the last, so partly transparent pixels
    // occur, which needs a full alpha channel.
    const QString alphaRamp = "-alpha set -channel A -fx i/w +channel";
    // Each third column is fully transparent and the rest opaque. Alpha with just these two values
    // fits a tRNS chunk, which in gray and RGB files names a single sample value as transparent.
    // The expression must hold no spaces, since the options are split at them further down.
    const QString holes = "-alpha set -channel A -fx (i%3==0)?0:1 +channel";
    // A name that ends in t marks a file with a transparency chunk. The loop below finds it by
    // searching the path for "t-", the t followed by the hyphen before the interlace suffix, so a
    // new name has to keep to this.
    const std::vector<std::pair<const char*, QString>> made{
        {"gray1", "-colorspace Gray -define png:bit-depth=1 -define png:color-type=0"},
        {"gray1t", "-colorspace Gray -threshold 50% " + holes +
                       " -define png:bit-depth=1 -define png:color-type=0"},
        {"gray2", "-colorspace Gray -define png:bit-depth=2 -define png:color-type=0"},
        {"gray4", "-colorspace Gray -define png:bit-depth=4 -define png:color-type=0"},
        {"gray8", "-colorspace Gray -define png:bit-depth=8 -define png:color-type=0"},
        {"gray16", "-colorspace Gray -depth 16 -define png:bit-depth=16 -define png:color-type=0"},
        {"gray8t",
         "-colorspace Gray " + holes + " -define png:bit-depth=8 -define png:color-type=0"},
        {"gray16t", "-colorspace Gray " + holes +
                        " -depth 16 -define png:bit-depth=16 -define png:color-type=0"},
        {"rgb8", "-define png:color-type=2 -depth 8"},
        {"rgb16", "-define png:color-type=2 -depth 16"},
        {"rgb8t", holes + " -define png:bit-depth=8 -define png:color-type=2"},
        {"grayalpha8", "-colorspace Gray " + alphaRamp + " -define png:color-type=4 -depth 8"},
        {"grayalpha16", "-colorspace Gray " + alphaRamp + " -define png:color-type=4 -depth 16"},
        {"rgba8", alphaRamp + " -define png:color-type=6 -depth 8"},
        {"rgba16", alphaRamp + " -define png:color-type=6 -depth 16"},
    };
    std::vector<std::string> files;
    for (const auto& [name, options] : made)
        for (const QString interlace : {"none", "png"}) {
            const std::string file = Path(QString(name) + "-" + interlace + ".png");
            test::MakeWithImageMagick(QStringList{QString::fromStdString(source)}
                                          << options.split(' ', Qt::SkipEmptyParts) << "-interlace"
                                          << interlace,
                                      "PNG", file);
            files.push_back(file);
        }
    test::RunPeer("/usr/bin/python3", {"-c", kPaletteFiles, fDir.path()});
    for (const QString& name : QDir(fDir.path()).entryList({"palette-*.png"}))
        files.push_back(Path(name));
    // 15 layouts, each plain and interlaced, give 30 files; the script adds 4 depths, with and
    // without transparency, plain and interlaced, which is 16, so 46 in all. The check stops the
    // test if a peer left some out, as the loop would then pass without them.
    ASSERT_EQ(files.size(), made.size() * 2 + 16);

    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        const auto bytes = FileBytes(file);
        // The signature takes 8 bytes, the chunk length and type 8 more, width and height another
        // 8, so the depth lies at 24 and the colour type at 25. The compression and filter methods
        // follow, and the interlace byte is at 28.
        const int depth = bytes[24], type = bytes[25];
        const bool interlaced = bytes[28];
        const bool transparent = file.find("t-") != std::string::npos;
        const std::string tRNS = "tRNS";
        // Bit 4 of the colour type means alpha stored with each pixel (types 4 and 6), where no
        // tRNS chunk is needed. For the others the chunk must really be in the file, or the
        // reader's handling of it would go untested.
        if (transparent && !(type & 4)) {
            ASSERT_NE(std::search(bytes.begin(), bytes.end(), tRNS.begin(), tRNS.end()),
                      bytes.end());
        }
        std::vector<int32_t> steps;
        auto& progress = Progress();
        // The callback refers to steps, which lives for one turn of the loop; each turn installs a
        // new callback before its first read.
        progress.OnProgress = [&](void*, int32_t p) { steps.push_back(p); };
        platform::TFileStream stream(file, platform::fmOpenRead);
        fParams.NativePixelFormat = false;
        fBitmap.RemoveAlphaChannel(false, 0);
        IEReadPNG(stream, fBitmap, fParams, progress, false);
        ASSERT_FALSE(fAborting);
        // The reader must consume the file to its last byte, the end chunk included.
        EXPECT_EQ(stream.Position(), stream.Size());
        EXPECT_EQ(fParams.BitsPerSample, depth);
        EXPECT_EQ(fParams.PNGInterlaced, interlaced);
        // Without native formats only opaque 1-bit gray keeps a format of its own. gray1-none.png
        // becomes ie1g, while gray1t-none.png, which has a transparency chunk, becomes ie24RGB
        // because of it.
        EXPECT_EQ(fBitmap.PixelFormat(), depth == 1 && type == 0 && !transparent ? ie1g : ie24RGB);
        EXPECT_EQ(steps.back(), 100);
        // Sixteen-bit samples may differ by one, as one side cuts and the other rounds: 4863
        // (0x12FF) has the high byte 18, but 4863 / 257 is 18.9 and rounds to 19.
        ExpectNear(test::BitmapRGB(fBitmap), test::ImageMagickRGB(file), depth == 16 ? 1 : 0);
        // 1-bit files with a transparency chunk included.
        ExpectNear(test::AlphaBytes(fBitmap), test::ImageMagickAlpha(file), depth == 16 ? 1 : 0);
        EXPECT_EQ(fBitmap.HasAlphaChannel(), (type & 4) || transparent);

        // Native layouts: 8-bit palette and 8- or 16-bit gray keep their own formats.
        Read(file, true);
        // For the layouts not named here the last arm takes the format just read, so the
        // comparison below constrains only these three.
        const TIEPixelFormat native = type == 3 && depth == 8    ? ie8p
                                      : type == 0 && depth == 8  ? ie8g
                                      : type == 0 && depth == 16 ? ie16g
                                                                 : fBitmap.PixelFormat();
        EXPECT_EQ(fBitmap.PixelFormat(), native);
        if (native == ie8p || native == ie8g) {
            EXPECT_EQ(test::BitmapRGB(fBitmap), test::ImageMagickRGB(file));
        }
        if (native == ie16g) {
            // Into an image kept in a platform bitmap: the high bytes of the samples.
            TIEBitmap held;
            // The location is set before the read, so the reader has to choose a format that a
            // platform bitmap can hold. The Read call above left NativePixelFormat on, and still
            // the result is 8-bit gray.
            held.ChangeLocation(ieTBitmap);
            platform::TFileStream again(file, platform::fmOpenRead);
            IEReadPNG(again, held, fParams, Progress(), false);
            EXPECT_FALSE(fAborting);
            EXPECT_EQ(held.PixelFormat(), ie8g);
            EXPECT_EQ(test::BitmapRGB(held), test::BitmapRGB(fBitmap));
            // The last pixel of the 23 by 13 image, where a wrong row length or byte order would
            // show. The peer prints its sample as two big-endian bytes, and the hex text turns
            // them into a number: 0x12 0x34 becomes "1234" and then 4660.
            EXPECT_EQ(fBitmap.ReadPixel16(22, 12),
                      uint16_t(test::RunPeer("convert-im6.q16",
                                             {QString::fromStdString(file), "-crop", "1x1+22+12",
                                              "-depth", "16", "-endian", "MSB", "gray:-"})
                                   .toHex()
                                   .toUInt(nullptr, 16)));
        }
    }
}

TEST_F(PNGCodec, ReadsParametersAndStopsAtTheEnd) {
    const std::string file = Path("params.png");
    test::RunPeer("/usr/bin/python3",
                  {"-c",
                   "import sys\nfrom PIL import Image, PngImagePlugin\n"
                   "info = PngImagePlugin.PngInfo()\n"
                   "info.add_text('Title', 'caf\\u00e9')\n"
                   "info.add_itxt('Note', '\\u65e5\\u672c')\n"
                   "info.add_text('Long', 'z' * 300, zip=True)\n"
                   "Image.new('RGB', (3, 2), (1, 2, 3)).save(sys.argv[1], pnginfo=info,\n"
                   "    dpi=(72, 150))\n",
                   QString::fromStdString(file)});
    // The file, then bytes of something else.
    auto bytes = FileBytes(file);
    // Taken before the extra bytes are added: this is where the reader has to stop, so that
    // whatever follows a PNG in a stream can still be read from there.
    const auto size = int64_t(bytes.size());
    bytes.insert(bytes.end(), {'n', 'e', 'x', 't'});
    test::ByteStream stream(bytes);
    Read(stream);
    ASSERT_FALSE(fAborting);
    EXPECT_EQ(stream.Position(), size);
    EXPECT_EQ(fParams.PNGTextKeys, (std::vector<std::string>{"Title", "Note", "Long"}));
    // Three kinds of text chunk come back as UTF-8. The plain one holds é as the single Latin-1
    // byte E9 and has to be converted to C3 A9, the international one is UTF-8 already, and the
    // long one is stored compressed.
    EXPECT_EQ(fParams.PNGTextValues,
              (std::vector<std::string>{"caf\u00e9", "\u65e5\u672c", std::string(300, 'z')}));
    // PNG stores whole pixels per metre, so the values pass through a conversion: 72 dpi is stored
    // as 2835, and 2835 × 0.0254 gives 72.009, which must come back as 72.
    EXPECT_EQ(fParams.DpiX(), 72);
    EXPECT_EQ(fParams.DpiY(), 150);
    EXPECT_EQ(fParams.SamplesPerPixel, 3);

    // The background chunk read at the file's depth, for each depth and colour type.
    struct Case {
        const char* Mode;
        const char* Background;
        TIERGBPixel Expected;
    };
    // The two RGB rows use the same 8-bit file type: samples of 200 and of 0xC800 (200 × 256) must
    // both give 200. Gray at 16 bits keeps the high byte, 0xC000 giving 192; at 1 bit the sample 1
    // is scaled to 255. The palette row holds index 1, which stands for the entry 10, 20, 30.
    const std::vector<Case> backgrounds{
        {"RGB", "'>HHH', 200, 100, 50", {50, 100, 200}},
        {"RGB", "'>HHH', 0xC800, 0x6400, 0x3200", {50, 100, 200}},
        {"L", "'>H', 128", {128, 128, 128}},
        {"I;16", "'>H', 0xC000", {192, 192, 192}},
        {"1", "'>H', 1", {255, 255, 255}},
        {"P", "'B', 1", {30, 20, 10}},
    };
    for (const Case& c : backgrounds) {
        SCOPED_TRACE(c.Mode);
        // Each case overwrites the same file. The placeholders are filled by number, not by their
        // place in the text, so %1 is the mode although %2 comes first.
        test::RunPeer("/usr/bin/python3",
                      {"-c",
                       QString("import sys, struct\nfrom PIL import Image, PngImagePlugin\n"
                               "info = PngImagePlugin.PngInfo()\n"
                               "info.add(b'bKGD', struct.pack(%2))\n"
                               "im = Image.new('%1', (2, 2))\n"
                               "if im.mode == 'P': im.putpalette([0, 0, 0, 10, 20, 30])\n"
                               "im.save(sys.argv[1], pnginfo=info)\n")
                           .arg(c.Mode, c.Background),
                       QString::fromStdString(file)});
        Read(file);
        EXPECT_EQ(fParams.PNGBackground, c.Expected);
    }
}

TEST_F(PNGCodec, RefusesDamagedFilesQuietly) {
    auto image = test::TestImage(20, 10);
    const std::string file = Path("good.png");
    fParams.SamplesPerPixel = 3;
    Write(*image, file);
    const auto good = FileBytes(file);
    auto badCRC = good;
    // Signature and header chunk end at byte 33, the next chunk's length fills 33 to 36 and its
    // type 37 to 40. The flip therefore hits the last letter of that type, makes it a byte that is
    // no letter, and also breaks the chunk's checksum, which covers the type.
    badCRC[40] ^= 0xFF;
    // The first case fails at the signature. The second keeps 60 bytes, which include the whole
    // 33-byte start, so the header can be read and the failure comes after it.
    const std::vector<std::pair<const char*, std::vector<uint8_t>>> cases{
        {"not a PNG", {1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"cut in the data", std::vector<uint8_t>(good.begin(), good.begin() + 60)},
        {"damaged", badCRC},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        test::ByteStream stream(bytes);
        Read(stream);
        EXPECT_TRUE(fAborting);
    }
    test::ByteStream signature(good);
    // Probing must put the stream back where it was, since a caller goes on to read the file from
    // the same position.
    EXPECT_TRUE(IETryPNG(signature));
    EXPECT_EQ(signature.Position(), 0);
}

// File with its image data joined into one chunk (libpng writes chunks of 8 KB), as other
// writers store it.
std::vector<uint8_t> WithOneDataChunk(const std::vector<uint8_t>& File) {
    // head starts with the 8-byte signature, which is no chunk and would upset the walk below.
    std::vector<uint8_t> head(File.begin(), File.begin() + 8), data, tail;
    // A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte checksum, so 12 bytes is
    // the smallest there is. Data chunks follow one another in a PNG, so what comes before the
    // first goes to head and what comes after goes to tail, and the order is kept.
    for (size_t at = 8; at + 12 <= File.size();) {
        const uint32_t length = platform::GetBE<uint32_t>(&File[at]);
        const auto chunk = File.begin() + ptrdiff_t(at);
        if (std::memcmp(&File[at + 4], "IDAT", 4) == 0)
            data.insert(data.end(), chunk + 8, chunk + 8 + length);
        else if (data.empty())
            head.insert(head.end(), chunk, chunk + 12 + length);
        else
            tail.insert(tail.end(), chunk, chunk + 12 + length);
        at += 12 + size_t(length);
    }
    std::vector<uint8_t> idat(8 + data.size() + 4);
    platform::PutBE<uint32_t>(idat.data(), uint32_t(data.size()));
    std::memcpy(&idat[4], "IDAT", 4);
    std::copy(data.begin(), data.end(), idat.begin() + 8);
    // The checksum covers type and data but not the length. For 100 data bytes the chunk has 112:
    // the sum runs over bytes 4 to 107 and is stored at 108.
    platform::PutBE<uint32_t>(&idat[8 + data.size()],
                              uint32_t(crc32(0, &idat[4], uInt(4 + data.size()))));
    head.insert(head.end(), idat.begin(), idat.end());
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// The pixels Pillow shows of a cut file when it loads what it holds: red, green and blue bytes,
// then the alpha bytes (255 everywhere for a file without alpha), rows top first.
QByteArray TruncatedInPillow(const std::string& Path) {
    // The flag has to be set before convert, as open reads only the header and convert decodes the
    // pixels; without it Pillow raises an error on a cut file.
    return test::RunPeer(
        "/usr/bin/python3",
        {"-c",
         "import sys; from PIL import Image, ImageFile; "
         "ImageFile.LOAD_TRUNCATED_IMAGES = True; "
         "im = Image.open(sys.argv[1]).convert('RGBA'); "
         "sys.stdout.buffer.write(im.convert('RGB').tobytes() + im.tobytes()[3::4])",
         QString::fromStdString(Path)});
}

// A file cut inside its image data fails the load with the same pixels whatever the bitmap held
// before and wherever it keeps them: the rows it reaches, and zero bytes (black, transparent)
// where neither a row nor an interlace pass reaches. They are the rows Pillow shows of it, also
// when the cut falls inside the file's only data chunk.
TEST_F(PNGCodec, ACutFileShowsTheSamePixelsInEveryBitmap) {
    const auto image = test::TestImage(200, 100);
    TIEMask mask;
    mask.AllocateBits(200, 100, 8);
    // The sum wraps at 256. At (199, 99) it is 298, stored as 42, so an alpha of 0 found there
    // later can only mean that the row was never reached.
    for (int32_t y = 0; y < 100; ++y)
        for (int32_t x = 0; x < 200; ++x)
            mask.SetPixel(x, y, uint8_t(x + y));
    for (const bool masked : {false, true})
        for (const bool interlaced : {false, true})
            for (const bool oneChunk : {false, true}) {
                SCOPED_TRACE(std::string(masked ? "rgba" : "rgb") + (interlaced ? " adam7" : "") +
                             (oneChunk ? " in one chunk" : ""));
                // The reads of the turn before filled these parameters from their file, so each
                // combination starts from the defaults.
                fParams.SetDefaultParams();
                fParams.SamplesPerPixel = 3;
                fParams.PNGInterlaced = interlaced;
                fParams.PNGCompressionLevel = 0; // the rows stored as they are: a cut halves them
                platform::TMemoryStream out;
                IEWritePNG(out, *image, fParams, Progress(), masked ? &mask : nullptr);
                const auto* bytes = static_cast<const uint8_t*>(out.Memory());
                std::vector<uint8_t> file(bytes, bytes + out.Size());
                if (oneChunk)
                    file = WithOneDataChunk(file);
                // Uncompressed, an RGB row takes 601 bytes with its filter byte, so half the file
                // reaches to about row 50 of 100 when it is not interlaced.
                const std::vector<uint8_t> cut(file.begin(),
                                               file.begin() + ptrdiff_t(file.size() / 2));
                std::vector<std::string> dumps;
                for (const int target : {0, 1, 2}) {
                    // One that held another image of the size, a new one, a new file-backed one.
                    const test::LibraryStorage storage(target == 2 ? ieFile : ieMemory);
                    TIEBitmap bitmap;
                    if (target == 0) {
                        bitmap.Allocate(200, 100, ie24RGB);
                        // Rows that the reader failed to clear would keep this fill and show up as
                        // a difference between the dumps.
                        bitmap.Fill(200);
                    }
                    test::ByteStream stream(cut);
                    IEReadPNG(stream, bitmap, fParams, Progress(), false);
                    EXPECT_TRUE(fAborting);
                    // Even a failed load must leave a bitmap of the full size; the pixel checks
                    // below depend on it.
                    ASSERT_EQ(bitmap.Width(), 200);
                    EXPECT_EQ(bitmap.HasAlphaChannel(), masked);
                    // Row 99 is the last line of a plain file and also of the last interlace pass,
                    // so half a file cannot reach it.
                    EXPECT_EQ(bitmap.ReadPixel24(199, 99), (TIERGBPixel{0, 0, 0}));
                    if (masked) {
                        EXPECT_EQ(bitmap.ReadAlpha(199, 99), 0);
                    }
                    if (!interlaced) {
                        EXPECT_EQ(bitmap.ReadPixel24(5, 0), image->ReadPixel24(5, 0));
                    }
                    dumps.push_back(test::ImageDump(bitmap));
                    // Pillow is asked once per combination. The dumps of the other two bitmaps are
                    // compared with each other below, which extends its verdict to them.
                    if (target == 1) {
                        const std::string path = Path("cut.png");
                        test::WriteFile(path, cut);
                        EXPECT_EQ(test::BitmapRGB(bitmap) + test::AlphaBytes(bitmap),
                                  TruncatedInPillow(path));
                    }
                }
                EXPECT_EQ(dumps[1], dumps[0]);
                EXPECT_EQ(dumps[2], dumps[0]);
            }
}

TEST_F(PNGCodec, WritesEveryLayoutThePeersRead) {
    auto colour = test::TestImage(31, 17);
    TIEBitmap gray8(31, 17, ie8g), gray16(31, 17, ie16g), grayPalette(31, 17, ie8p),
        twoColors(31, 17, ie24RGB);
    for (int32_t y = 0; y < 17; ++y)
        for (int32_t x = 0; x < 31; ++x) {
            gray8.GetScanline(y)[x] = uint8_t(x * 8 + y);
            // Stays within 16 bits, at most 60049 (0xEA91) in the last pixel, and uses both bytes,
            // so swapped or dropped low bytes would show.
            gray16.WritePixel16(x, y, uint16_t(x * 2000 + y * 3 + 1));
            // The indices run from 255 down to 225 and never equal their colours: index 255 stands
            // for gray 127. A writer that stored indices as gray samples would fail.
            grayPalette.GetScanline(y)[x] = uint8_t(255 - x);
            twoColors.WritePixel24(x, y,
                                   (x + y) % 3 ? TIERGBPixel{0, 0, 0} : TIERGBPixel{255, 255, 255});
        }
    for (int32_t i = 0; i < 256; ++i)
        grayPalette.SetPaletteColor(i, {uint8_t(i / 2), uint8_t(i / 2), uint8_t(i / 2)});
    // Columns 0 to 4 are transparent, 5 to 9 half transparent and the rest opaque, so the half
    // value shows what a format without graded alpha does with it.
    TIEMask mask;
    mask.AllocateBits(31, 17, 8);
    for (int32_t y = 0; y < 17; ++y)
        for (int32_t x = 0; x < 31; ++x)
            mask.SetPixel(x, y, x < 5 ? 0 : x < 10 ? 128 : 255);
    // Samples and Bits are what is asked for; ColorType and Depth are what the header must hold,
    // and BitsAfter is what the writer must leave in the parameters.
    struct Case {
        const char* Name;
        TIEBitmap* Image;
        int32_t Samples, Bits;
        bool Masked, Interlaced;
        int ColorType, Depth;
        int32_t BitsAfter;
        bool Exact; // the peers read the image's own pixels
    };
    // The request is not always what gets written: a palette asked for at 4 bits comes out at 8,
    // and a palette of grays becomes a gray file of type 0. Colour images reduced to a palette
    // lose colours, hence not Exact.
    const std::vector<Case> cases{
        {"rgb", colour.get(), 3, 8, false, false, 2, 8, 8, true},
        {"rgb interlaced", colour.get(), 3, 8, false, true, 2, 8, 8, true},
        {"rgba", colour.get(), 3, 8, true, true, 6, 8, 8, true},
        {"palette", colour.get(), 1, 8, false, false, 3, 8, 8, false},
        {"palette from 4 bits", colour.get(), 1, 4, false, true, 3, 8, 8, false},
        {"palette with mask", colour.get(), 1, 8, true, false, 3, 8, 8, false},
        {"gray 8", &gray8, 1, 8, false, false, 0, 8, 8, true},
        {"gray 8 at 16", &gray8, 1, 16, false, false, 0, 16, 16, true},
        {"gray 16", &gray16, 1, 16, false, true, 0, 16, 16, true},
        {"gray palette", &grayPalette, 1, 8, false, false, 0, 8, 8, true},
        {"bilevel", &twoColors, 1, 1, false, false, 0, 1, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        fParams.SetDefaultParams();
        fParams.SamplesPerPixel = c.Samples;
        fParams.BitsPerSample = c.Bits;
        fParams.PNGInterlaced = c.Interlaced;
        fParams.PNGRowFilter = 2;
        fParams.PNGBackground = {50, 100, 200};
        // Spaces become hyphens. The checks after the loop open gray-16.png and gray-8-at-16.png
        // by these names, so renaming those cases breaks them.
        const std::string file = Path(QString(c.Name).replace(' ', '-') + ".png");
        Write(*c.Image, file, c.Masked ? &mask : nullptr);
        EXPECT_EQ(fParams.BitsPerSample, c.BitsAfter);
        const auto bytes = FileBytes(file);
        EXPECT_EQ(bytes[24], c.Depth);
        EXPECT_EQ(bytes[25], c.ColorType);
        EXPECT_EQ(bytes[28], c.Interlaced ? 1 : 0);
        test::RunPeer("pngcheck", {"-v", QString::fromStdString(file)});

        // Clears what was set for writing. Otherwise the background checked below could be the
        // value assigned above and not the one read from the file.
        fParams.SetDefaultParams();
        Read(file);
        ASSERT_FALSE(fAborting);
        const QByteArray ours = test::BitmapRGB(fBitmap);
        // 16-bit samples: libpng strips to the high byte where ImageMagick rounds, and Pillow
        // clips its 32-bit integers at 255 on the way to RGB.
        ExpectNear(test::ImageMagickRGB(file), ours, c.Depth == 16 ? 1 : 0);
        if (c.Depth != 16) {
            EXPECT_EQ(test::PillowRGB(file), ours);
        }
        if (c.Exact) {
            EXPECT_EQ(ours, test::BitmapRGB(*c.Image));
        }
        if (c.Masked) {
            QByteArray expected = test::MaskBytes(&mask, 31, 17);
            if (c.ColorType == 3) // a palette entry is either transparent or opaque
                expected.replace(char(128), char(0));
            EXPECT_EQ(test::AlphaBytes(fBitmap), expected);
            EXPECT_EQ(test::ImageMagickAlpha(file), expected);
        }
        // The background comes back exactly from colour files and the masked palette's entry 0.
        if (c.ColorType == 2 || c.ColorType == 6 || c.Masked) {
            EXPECT_EQ(fParams.PNGBackground, (TIERGBPixel{50, 100, 200}));
        }
    }
    // 16-bit gray keeps its whole samples.
    fParams.SetDefaultParams();
    Read(Path("gray-16.png"), true);
    ASSERT_EQ(fBitmap.PixelFormat(), ie16g);
    EXPECT_EQ(fBitmap.ReadPixel16(30, 16), gray16.ReadPixel16(30, 16));
    Read(Path("gray-8-at-16.png"), true);
    // An 8-bit sample widens by repeating its byte, which is multiplying by 257: 3 × 8 + 2 = 26
    // (0x1A) becomes 6682 (0x1A1A).
    EXPECT_EQ(fBitmap.ReadPixel16(3, 2), (3 * 8 + 2) * 257);
}

TEST_F(PNGCodec, WritesTextsAndRefusesWhatLibpngCannotHold) {
    auto image = test::TestImage(8, 8);
    fParams.SamplesPerPixel = 3;
    // Three keys against two values: the key without a value is left out, and reading beyond the
    // end of the shorter list would be an error.
    fParams.PNGTextKeys = {"Title", "Note", "Dropped"};
    fParams.PNGTextValues = {"caf\u00e9", "\u65e5\u672c"};
    const std::string file = Path("texts.png");
    Write(*image, file);
    const QByteArray check = test::RunPeer("pngcheck", {"-v", QString::fromStdString(file)});
    // The writer picks the chunk by content: é fits Latin-1 and goes into a tEXt chunk, while the
    // Japanese text does not and needs iTXt.
    EXPECT_TRUE(check.contains("tEXt")) << check.toStdString();
    EXPECT_TRUE(check.contains("iTXt")) << check.toStdString();
    fParams.SetDefaultParams();
    Read(file);
    EXPECT_EQ(fParams.PNGTextKeys, (std::vector<std::string>{"Title", "Note"}));
    EXPECT_EQ(fParams.PNGTextValues, (std::vector<std::string>{"caf\u00e9", "\u65e5\u672c"}));

    // A stream that takes only 100 bytes: the abort flag, and no end chunk.
    class ShortStream : public platform::TMemoryStream {
    public:
        int64_t Write(const void* buffer, int64_t count) override {
            // Takes what still fits and reports that count: with 90 bytes held, a write of 33
            // stores 10 and returns 10, and later ones return 0. The writer has to notice the
            // short count.
            const int64_t n = std::clamp<int64_t>(100 - Size(), 0, count);
            return n > 0 ? TMemoryStream::Write(buffer, n) : 0;
        }
    } shortStream;
    fParams.SetDefaultParams();
    fParams.SamplesPerPixel = 3;
    IEWritePNG(shortStream, *test::TestImage(200, 200), fParams, Progress(), nullptr);
    EXPECT_TRUE(fAborting);
    EXPECT_EQ(shortStream.Size(), 100);
}

// PNG has no 16-bit palette: a colour image asked for 16 bits and one sample is written as the
// 8-bit palette file it gives when asked for 8 bits, from every colour format and storage.
TEST_F(PNGCodec, AColourImageAskedForSixteenBitsAndOneSampleWritesTheEightBitPalette) {
    // Starts from the defaults on each call, so two results differ only by the bits asked for. The
    // bytes are copied out because the stream ends with the call.
    const auto written = [&](TIEBitmap& Image, int32_t Bits) {
        fParams.SetDefaultParams();
        fParams.SamplesPerPixel = 1;
        fParams.BitsPerSample = Bits;
        platform::TMemoryStream out;
        EXPECT_NO_THROW(IEWritePNG(out, Image, fParams, Progress(), nullptr));
        EXPECT_FALSE(fAborting);
        return QByteArray(static_cast<const char*>(out.Memory()), qsizetype(out.Size()));
    };
    for (const TIELocation storage : test::kStorages)
        for (const TIEPixelFormat format : {ie8p, ie24RGB, ie32RGB, ieCMYK, ieRGB48, ieCIELab}) {
            SCOPED_TRACE(std::string(test::StorageName(storage)) + " format " +
                         std::to_string(int(format)));
            const test::LibraryStorage library(storage);
            const auto image = test::PatternImage(37, 23, format);
            // Makes sure that the pattern image really is in the storage under test, or the loop
            // would repeat one case under several names.
            ASSERT_EQ(image->Location(), storage);
            const QByteArray file = written(*image, 16);
            // Guards the header bytes indexed next: depth at 24, and colour type at 25, where 3
            // means palette.
            ASSERT_GT(file.size(), 28);
            EXPECT_EQ(file[24], 8);
            EXPECT_EQ(file[25], 3);
            EXPECT_EQ(file, written(*image, 8));
        }
}

} // namespace
