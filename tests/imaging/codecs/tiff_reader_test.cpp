#include "imaging/support/IOTestSupport.h"

#include "imaging/codecs/tiffilt.h"
#include "imaging/codecs/zazodedio_cmyk.h"
#include "imaging/codecs/zazodedio_params.h"
#include "imaging/core/hyiedefs_mask.h"
#include "imaging/core/hyieutils_streams.h"
#include "imaging/io/zazodedio.h"
#include "imaging/io/zazodedio_globals.h"
#include "platform/rtl/Stream.h"

#include <QFile>
#include <QFileInfo>

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

namespace imaging {
namespace {

// A small colour picture: a gradient with a green box and a white bar, odd sizes so that rows
// and tiles end ragged.
const QStringList kColour = {"-size",
                             "37x23",
                             "gradient:#ff2000-#0030ff",
                             "-fill",
                             "#20c040",
                             "-draw",
                             "rectangle 5,3 20,12",
                             "-fill",
                             "white",
                             "-draw",
                             "rectangle 0,18 36,19",
                             "-alpha",
                             "off",
                             "-depth",
                             "8"};
const QStringList kGray = {"-size",
                           "37x23",
                           "gradient:white-black",
                           "-fill",
                           "#808080",
                           "-draw",
                           "rectangle 5,3 20,12",
                           "-colorspace",
                           "Gray",
                           "-alpha",
                           "off",
                           "-depth",
                           "8"};
const QStringList kBilevel = {"-size",
                              "61x23",
                              "xc:white",
                              "-fill",
                              "black",
                              "-draw",
                              "circle 20,11 27,18",
                              "-draw",
                              "rectangle 40,2 58,6",
                              "-alpha",
                              "off",
                              "-monochrome",
                              "-depth",
                              "1"};

// Builds little-endian TIFF files by hand: a chain of IFDs whose values and data follow the
// header in the order given.
class TTIFFBuilder {
public:
    TTIFFBuilder() : fBytes{'I', 'I', 42, 0, 0, 0, 0, 0} {}
    // Appends bytes and answers their offset.
    uint32_t Data(const std::vector<uint8_t>& Bytes) {
        const auto at = uint32_t(fBytes.size());
        fBytes.insert(fBytes.end(), Bytes.begin(), Bytes.end());
        if (fBytes.size() % 2)
            fBytes.push_back(0);
        return at;
    }
    // An entry of the IFD being built; values that do not fit in four bytes go to the data.
    void Tag(uint16_t Tag, uint16_t Type, const std::vector<uint32_t>& Values) {
        const int size = Type == tiffSHORT ? 2 : Type == tiffBYTE ? 1 : 4;
        std::vector<uint8_t> bytes;
        for (uint32_t v : Values)
            for (int i = 0; i < size; ++i)
                bytes.push_back(uint8_t(v >> (8 * i)));
        uint32_t value = 0;
        if (bytes.size() <= 4)
            for (size_t i = 0; i < bytes.size(); ++i)
                value |= uint32_t(bytes[i]) << (8 * i);
        else
            value = Data(bytes);
        fEntries.push_back({Tag, Type, uint32_t(Values.size()), value});
    }
    // Writes the IFD and answers its offset; it is linked after the previous one unless Next is
    // given (its next-IFD field then holds Next).
    uint32_t EndIFD(std::optional<uint32_t> Next = std::nullopt) {
        std::sort(fEntries.begin(), fEntries.end(),
                  [](const Entry& a, const Entry& b) { return a.Tag < b.Tag; });
        const auto at = uint32_t(fBytes.size());
        Put16(uint16_t(fEntries.size()));
        for (const Entry& e : fEntries) {
            Put16(e.Tag);
            Put16(e.Type);
            Put32(e.Count);
            Put32(e.Value);
        }
        const size_t nextField = fBytes.size();
        Put32(Next.value_or(0));
        if (fLinkField)
            std::memcpy(fBytes.data() + *fLinkField, &at, 4);
        fLinkField = Next ? std::nullopt : std::optional<size_t>(nextField);
        fEntries.clear();
        return at;
    }
    const std::vector<uint8_t>& Bytes() const { return fBytes; }

private:
    struct Entry {
        uint16_t Tag, Type;
        uint32_t Count, Value;
    };
    void Put16(uint16_t v) {
        fBytes.push_back(uint8_t(v));
        fBytes.push_back(uint8_t(v >> 8));
    }
    void Put32(uint32_t v) {
        Put16(uint16_t(v));
        Put16(uint16_t(v >> 16));
    }
    std::vector<uint8_t> fBytes;
    std::vector<Entry> fEntries;
    std::optional<size_t> fLinkField = size_t(4);
};

// The tags of a one-strip page of Width x Height pixels whose strip is at Offset.
void StripPage(TTIFFBuilder& B, uint32_t Width, uint32_t Height, uint32_t Samples, uint32_t Bits,
               uint32_t Photometric, uint32_t Offset, uint32_t Count) {
    B.Tag(256, tiffLONG, {Width});
    B.Tag(257, tiffLONG, {Height});
    B.Tag(258, tiffSHORT, std::vector<uint32_t>(Samples, Bits));
    B.Tag(262, tiffSHORT, {Photometric});
    B.Tag(273, tiffLONG, {Offset});
    B.Tag(277, tiffSHORT, {Samples});
    B.Tag(279, tiffLONG, {Count});
}

class TIFFReaderTest : public test::ImagingIOTest {
protected:
    // Reads page Index of the file; the outcome stays in the fixture's members.
    void Read(const std::string& Path, int32_t Index = 0, bool Native = false,
              bool IgnoreAlpha = false, bool IsThumbnail = false) {
        test::ByteStream stream(FileBytes(Path));
        ReadStream(stream, Index, Native, IgnoreAlpha, IsThumbnail);
    }
    static std::vector<uint8_t> FileBytes(const std::string& Path) {
        QFile file(QString::fromStdString(Path));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    }
    // The bitmap's bytes, rows top first, without row padding.
    QByteArray BitmapBytes() const {
        QByteArray out;
        const int64_t row = (int64_t(Bitmap->Width()) * Bitmap->BitCount() + 7) / 8;
        for (int32_t y = 0; y < Bitmap->Height(); ++y)
            out.append(reinterpret_cast<const char*>(Bitmap->GetScanline(y)), qsizetype(row));
        return out;
    }
    QByteArray MaskBytes() const {
        QByteArray out;
        for (int32_t y = 0; y < Mask->Height; ++y)
            out.append(reinterpret_cast<const char*>(Mask->GetScanline(y)), Mask->Width);
        return out;
    }
    // Reads page 0 of the file as the component does, through a file stream under an 8192-byte
    // buffered stream: the reader decodes from the mapped file.
    void ReadFile(const std::string& Path) {
        platform::TFileStream file(Path, platform::fmOpenRead);
        TIEBufferedReadStream stream(file, false, 8192);
        ReadStream(stream);
    }
    void ReadBytes(const std::vector<uint8_t>& Bytes, int32_t Index = 0, bool Native = false) {
        test::ByteStream stream(Bytes);
        ReadStream(stream, Index, Native);
    }
    void ReadStream(platform::TStream& Stream, int32_t Index = 0, bool Native = false,
                    bool IgnoreAlpha = false, bool IsThumbnail = false) {
        Params = std::make_unique<TIOParamsVals>(nullptr);
        Params->TIFFImageIndex = Index;
        Params->NativePixelFormat = Native;
        Bitmap = std::make_unique<TIEBitmap>();
        if (IntoPlatformBitmap)
            Bitmap->ChangeLocation(ieTBitmap);
        Aborting = false;
        TIEProgressRecord progress;
        progress.Aborting = &Aborting;
        TIEMask* mask = nullptr;
        IEReadTIFF(Bitmap.get(), Stream, Pages, Params.get(), progress, false, mask, false,
                   IgnoreAlpha, IsThumbnail);
        Mask.reset(mask);
    }
    // A file made by ImageMagick from Source with the options, as TIFF.
    std::string Make(const QString& Name, const QStringList& Source, const QStringList& Options) {
        const std::string path = Path(Name + ".tif");
        test::MakeWithImageMagick(QStringList(Source) << Options, "TIFF", path);
        return path;
    }
    // The file rewritten by tiffcp with its options.
    std::string Copy(const std::string& From, const QString& Name, const QStringList& Options) {
        const std::string path = Path(Name + ".tif");
        test::RunPeer("tiffcp", QStringList(Options) << QString::fromStdString(From)
                                                     << QString::fromStdString(path));
        return path;
    }
    // Largest difference of any byte between the two pixel dumps (255 when their sizes differ).
    static int MaxDifference(const QByteArray& A, const QByteArray& B) {
        if (A.size() != B.size())
            return 255;
        int most = 0;
        for (qsizetype i = 0; i < A.size(); ++i)
            most = std::max(most, std::abs(int(uint8_t(A[i])) - int(uint8_t(B[i]))));
        return most;
    }

    std::unique_ptr<TIOParamsVals> Params;
    std::unique_ptr<TIEBitmap> Bitmap;
    std::unique_ptr<TIEMask> Mask;
    bool Aborting = false;
    int32_t Pages = 0;
    bool IntoPlatformBitmap = false; // the next reads go to an image kept in a platform bitmap
};

TEST_F(TIFFReaderTest, PeerFilesReadLikeImageMagickReadsThem) {
    const std::string colour = Make("colour", kColour, {"-compress", "None"});
    const std::string gray = Make("gray", kGray, {"-compress", "None"});
    const std::string bilevel = Make("bilevel", kBilevel, {"-compress", "None"});
    struct Case {
        const char* Name;
        std::string Base;
        QStringList ImageMagick, Tiffcp;
        int Tolerance;
    } cases[] = {
        {"rgb-none", colour, {"-compress", "None"}, {}, 0},
        {"rgb-lzw", colour, {"-compress", "LZW"}, {}, 0},
        {"rgb-packbits", colour, {"-compress", "RLE"}, {}, 0},
        {"rgb-deflate", colour, {"-compress", "Zip"}, {}, 0},
        {"rgb-lzw-predictor", colour, {}, {"-c", "lzw:2"}, 0},
        {"rgb-deflate-predictor", colour, {}, {"-c", "zip:2"}, 0},
        {"rgb-strips", colour, {}, {"-r", "4", "-c", "packbits"}, 0},
        {"rgb-big-endian", colour, {}, {"-B", "-c", "lzw:2"}, 0},
        {"rgb-planar", colour, {}, {"-p", "separate", "-c", "lzw:2"}, 0},
        {"rgb-planar-none", colour, {}, {"-p", "separate"}, 0},
        {"rgb-tiles", colour, {}, {"-t", "-w", "16", "-l", "16", "-c", "zip"}, 0},
        {"rgb-16", colour, {"-depth", "16", "-compress", "LZW"}, {}, 1},
        {"rgb-16-big-endian", colour, {"-depth", "16", "-endian", "MSB"}, {}, 1},
        {"rgb-16-predictor", colour, {"-depth", "16"}, {"-c", "zip:2"}, 1},
        {"rgb-jpeg", colour, {"-compress", "JPEG", "-quality", "95"}, {}, 1},
        {"rgb-jpeg-tiles", colour, {}, {"-t", "-w", "16", "-l", "16", "-c", "jpeg:r"}, 1},
        {"rgb-jpeg-ycbcr-tiles", colour, {}, {"-t", "-w", "16", "-l", "16", "-c", "jpeg"}, 1},
        {"rgb-jpeg-ycbcr-strips", colour, {}, {"-r", "16", "-c", "jpeg"}, 1},
        {"gray-jpeg-tiles", gray, {}, {"-t", "-w", "16", "-l", "16", "-c", "jpeg"}, 1},
        {"palette", colour, {"-type", "Palette", "-colors", "20"}, {}, 1},
        {"palette-4", colour, {"-type", "Palette", "-colors", "12", "-depth", "4"}, {}, 0},
        {"gray-8", gray, {"-compress", "LZW"}, {}, 0},
        {"gray-4", gray, {"-depth", "4"}, {}, 0},
        {"gray-2", gray, {"-depth", "2"}, {}, 0},
        {"gray-16", gray, {"-depth", "16"}, {}, 1},
        {"gray-16-big-endian", gray, {"-depth", "16"}, {"-B"}, 1},
        {"gray-miniswhite", gray, {"-define", "quantum:polarity=min-is-white"}, {}, 0},
        {"bilevel-none", bilevel, {"-compress", "None"}, {}, 0},
        {"bilevel-packbits-lsb", bilevel, {}, {"-c", "packbits", "-f", "lsb2msb"}, 0},
        {"bilevel-mh", bilevel, {"-compress", "Fax"}, {}, 0},
        {"bilevel-g4", bilevel, {"-compress", "Group4"}, {}, 0},
        {"bilevel-g3-1d", bilevel, {}, {"-c", "g3:1d"}, 0},
        {"bilevel-g3-1d-fill", bilevel, {}, {"-c", "g3:1d:fill"}, 0},
        {"bilevel-g3-2d", bilevel, {}, {"-c", "g3:2d", "-r", "5"}, 0},
        {"bilevel-g4-lsb", bilevel, {}, {"-c", "g4", "-f", "lsb2msb"}, 0},
        {"bilevel-tiles", bilevel, {}, {"-t", "-w", "16", "-l", "16", "-c", "g4"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::string path = c.Base;
        if (!c.ImageMagick.isEmpty())
            path = Make(QString(c.Name) + "-im", {QString::fromStdString(path)}, c.ImageMagick);
        if (!c.Tiffcp.isEmpty())
            path = Copy(path, c.Name, c.Tiffcp);
        Read(path);
        EXPECT_FALSE(Aborting);
        EXPECT_LE(MaxDifference(test::BitmapRGB(*Bitmap), test::ImageMagickRGB(path)), c.Tolerance);
        // From the mapped file, the same pixels as from memory.
        const QByteArray fromMemory = BitmapBytes();
        ReadFile(path);
        EXPECT_FALSE(Aborting);
        EXPECT_EQ(BitmapBytes(), fromMemory);
    }
}

// Every layout the peers write either reads as they read it or is refused with the abort flag
// (through the component too, whose load then fails): none loads as an image the file does not
// hold. ImageMagick writes each page (tiffcp rewrites some); where ImageMagick misreads a layout
// itself, its reading of the file the layout was copied from is the reference (libtiff, through
// tifffile, reads those copies as we do).
TEST_F(TIFFReaderTest, PeerLayoutsReadAsThePeersReadThemOrAreRefused) {
    const QStringList alpha = {"-alpha", "set", "-channel", "A", "-fx", "i/w", "+channel"};
    const std::string colour = Make("colour", kColour, {"-compress", "None"});
    const std::string gray = Make("gray", kGray, {"-compress", "None"});
    const std::string rgba = Make("rgba", QStringList(kColour) << alpha, {});
    const std::string grayAlpha = Make("gray-alpha", QStringList(kGray) << alpha, {});
    const std::string ycbcr =
        Make("ycbcr", {QString::fromStdString(colour)}, {"-colorspace", "YCbCr", "-depth", "8"});
    const std::string float32 =
        Make("float-32", {QString::fromStdString(gray)},
             {"-define", "quantum:format=floating-point", "-depth", "32", "-compress", "Zip"});
    constexpr int kRefused = -1;
    struct Case {
        const char* Name;
        std::string Base;
        QStringList ImageMagick, Tiffcp;
        int Tolerance;              // kRefused: the page is refused
        bool MisreadByPeer = false; // ImageMagick misreads the copy: its source is the reference
    } cases[] = {
        // Depths other than whole bytes: samples scaled to 0..255.
        {"gray-12", gray, {"-depth", "12"}, {}, 1},
        {"rgb-12", colour, {"-depth", "12", "-compress", "LZW"}, {}, 1},
        {"rgba-12", rgba, {"-depth", "12"}, {}, 1},
        {"rgb-4", colour, {"-depth", "4"}, {}, 0},
        {"rgba-4", rgba, {"-depth", "4", "-compress", "Zip"}, {}, 0},
        {"rgb-2", colour, {"-depth", "2"}, {}, 0},
        {"rgb-1", colour, {"-depth", "1"}, {}, 0},
        {"gray-alpha-4", grayAlpha, {"-depth", "4"}, {}, 0},
        {"gray-alpha-2", grayAlpha, {"-depth", "2", "-compress", "RLE"}, {}, 0},
        {"rgb-planar-4", colour, {"-depth", "4", "-interlace", "plane"}, {}, 0},
        {"rgb-planar-12", colour, {"-depth", "12", "-interlace", "plane"}, {}, 1},
        // 32-bit integers by their high byte.
        {"gray-32", gray, {"-depth", "32"}, {}, 1},
        {"rgb-32", colour, {"-depth", "32"}, {}, 1},
        {"rgba-32", rgba, {"-depth", "32"}, {}, 1},
        {"rgb-32-predictor", colour, {"-depth", "32"}, {"-c", "zip:2"}, 1},
        {"rgb-32-big-endian", colour, {"-depth", "32"}, {"-B", "-c", "lzw:2"}, 1},
        {"rgb-planar-32", colour, {"-depth", "32", "-interlace", "plane"}, {}, 1},
        // Planes of any layout, one plane alike.
        {"gray-planar", gray, {}, {"-p", "separate"}, 0},
        {"gray-alpha-planar", grayAlpha, {}, {"-p", "separate", "-c", "lzw:2"}, 0, true},
        {"ycbcr-planar", ycbcr, {}, {"-p", "separate"}, 2},
        {"ycbcr", ycbcr, {}, {}, 2},
        // Colours premultiplied by their alpha, divided back.
        {"gray-alpha-associated", grayAlpha, {"-define", "tiff:alpha=associated"}, {}, 1},
        {"rgba-16-associated", rgba, {"-depth", "16", "-define", "tiff:alpha=associated"}, {}, 1},
        // A palette index with its unassociated alpha (0 transparent, as for every other layout).
        {"palette-alpha", rgba, {"-type", "PaletteAlpha"}, {}, 1},
        // Bits stored in reverse order within every byte.
        {"rgb-lsb-none", colour, {}, {"-f", "lsb2msb"}, 0},
        {"rgb-lsb-deflate", colour, {}, {"-f", "lsb2msb", "-c", "zip"}, 0},
        {"gray-4-lsb", gray, {"-depth", "4"}, {"-f", "lsb2msb"}, 0},
        {"bilevel-lsb-none", Make("bilevel", kBilevel, {}), {}, {"-f", "lsb2msb"}, 0},
        // Refused: floating-point and signed samples, 24-bit samples (peers store them in either
        // byte order), 16-bit Lab, one-bit gray with alpha (peers read it differently), codings
        // not decoded, JPEG streams of WhiteIsZero and Lab samples.
        {"gray-float-32", float32, {}, {}, kRefused},
        {"gray-float-32-none", float32, {}, {"-c", "none"}, kRefused},
        {"rgb-float-16",
         colour,
         {"-define", "quantum:format=floating-point", "-depth", "16", "-compress", "Zip"},
         {},
         kRefused},
        {"gray-signed-16",
         gray,
         {"-define", "quantum:format=signed", "-depth", "16"},
         {},
         kRefused},
        {"rgba-24", rgba, {"-depth", "24"}, {}, kRefused},
        {"lab-16", colour, {"-colorspace", "Lab", "-depth", "16"}, {}, kRefused},
        {"gray-alpha-1", grayAlpha, {"-depth", "1"}, {}, kRefused},
        {"rgb-lzma", colour, {"-compress", "LZMA"}, {}, kRefused},
        {"rgb-zstd", colour, {}, {"-c", "zstd"}, kRefused},
        {"gray-white-is-zero-jpeg",
         gray,
         {"-define", "quantum:polarity=min-is-white"},
         {"-r", "16", "-c", "jpeg"},
         kRefused},
        {"lab-jpeg", colour, {"-colorspace", "Lab"}, {"-r", "16", "-c", "jpeg"}, kRefused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::string path = c.Base;
        if (!c.ImageMagick.isEmpty())
            path = Make(QString(c.Name) + "-im", {QString::fromStdString(path)}, c.ImageMagick);
        const std::string reference = c.MisreadByPeer ? path : std::string();
        if (!c.Tiffcp.isEmpty())
            path = Copy(path, c.Name, c.Tiffcp);
        ReadFile(path);
        if (c.Tolerance == kRefused) {
            // Refused before anything is allocated.
            EXPECT_TRUE(Aborting);
            EXPECT_TRUE(Bitmap->IsEmpty());
            EXPECT_FALSE(Mask);
            TZazodEdIO io;
            io.LoadFromFileTIFF(path);
            EXPECT_TRUE(io.Aborting);
            continue;
        }
        const std::string& peer = reference.empty() ? path : reference;
        EXPECT_FALSE(Aborting);
        EXPECT_LE(MaxDifference(test::BitmapRGB(*Bitmap), test::ImageMagickRGB(peer)), c.Tolerance);
        EXPECT_EQ(Mask != nullptr, c.Base == rgba || c.Base == grayAlpha);
        if (Mask) {
            EXPECT_LE(MaxDifference(MaskBytes(), test::RunPeerAlpha(peer)), c.Tolerance);
        }
    }
}

// Bit-reversed PackBits data is reversed in a copy: a strip the page names twice decodes alike
// both times, from the mapped file as from memory.
TEST_F(TIFFReaderTest, ReversedPackBitsStripNamedTwice) {
    TTIFFBuilder b;
    // Reversed: the code 1 (two literal bytes), then 0x01 and 0x80.
    const uint32_t strip = b.Data({0x80, 0x80, 0x01});
    b.Tag(256, tiffLONG, {16});
    b.Tag(257, tiffLONG, {2});
    b.Tag(258, tiffSHORT, {1});
    b.Tag(259, tiffSHORT, {32773});
    b.Tag(262, tiffSHORT, {1});
    b.Tag(266, tiffSHORT, {2});
    b.Tag(273, tiffLONG, {strip, strip});
    b.Tag(277, tiffSHORT, {1});
    b.Tag(278, tiffLONG, {1});
    b.Tag(279, tiffLONG, {3, 3});
    b.EndIFD();
    const std::string path = Path("reversed.tif");
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char*>(b.Bytes().data()), qint64(b.Bytes().size()));
    file.close();
    for (const bool mapped : {false, true}) {
        SCOPED_TRACE(mapped ? "mapped" : "memory");
        mapped ? ReadFile(path) : ReadBytes(b.Bytes());
        EXPECT_FALSE(Aborting);
        ASSERT_EQ(Bitmap->PixelFormat(), ie1g);
        EXPECT_EQ(BitmapBytes(), QByteArray("\x01\x80\x01\x80", 4));
    }
}

// A page larger than the caches (its RGB rows are swapped into the bitmap past the cache), with
// rows starting at every offset from a 16-byte boundary, reads like ImageMagick reads it, from
// the mapped file and from memory.
TEST_F(TIFFReaderTest, LargeRGBPagesReadWhole) {
    const std::string path = Make(
        "large", {"-seed", "1", "-size", "2401x2400", "plasma:", "-alpha", "off", "-depth", "8"},
        {"-compress", "None"});
    const QByteArray expected = test::ImageMagickRGB(path);
    ReadFile(path);
    EXPECT_FALSE(Aborting);
    EXPECT_TRUE(test::BitmapRGB(*Bitmap) == expected);
    Read(path);
    EXPECT_FALSE(Aborting);
    EXPECT_TRUE(test::BitmapRGB(*Bitmap) == expected);
}

// Another program shortening the file while its page is read from the mapping: the read ends
// as a truncated file's does, with the rows the file still held, where a bus error used to end
// the program.
TEST_F(TIFFReaderTest, FileCutWhileItsPageIsRead) {
    const std::string path =
        Make("cut", {"-seed", "2", "-size", "700x600", "plasma:", "-alpha", "off", "-depth", "8"},
             {"-compress", "None"});
    const QByteArray expected = test::ImageMagickRGB(path);
    const off_t half = off_t(QFileInfo(QString::fromStdString(path)).size() / 2);
    platform::TFileStream file(path, platform::fmOpenRead);
    TIEBufferedReadStream stream(file, false, 8192);
    TIOParamsVals params(nullptr);
    TIEBitmap bitmap;
    bool aborting = false, cut = false;
    TIEProgressRecord progress;
    progress.Aborting = &aborting;
    progress.OnProgress = [&](void*, int32_t) {
        if (!cut)
            cut = ::truncate(path.c_str(), half) == 0;
    };
    TIEMask* mask = nullptr;
    int32_t pages = 0;
    IEReadTIFF(&bitmap, stream, pages, &params, progress, false, mask, false, false, false);
    delete mask;
    ASSERT_TRUE(cut);
    EXPECT_TRUE(aborting);
    ASSERT_EQ(bitmap.Width(), 700);
    ASSERT_EQ(bitmap.Height(), 600);
    // The image data comes first in the file: its first hundred rows lie well inside the half
    // left, the last row past it.
    const QByteArray rows = test::BitmapRGB(bitmap);
    const qsizetype row = 700 * 3;
    EXPECT_TRUE(rows.left(100 * row) == expected.left(100 * row));
    EXPECT_TRUE(rows.right(row) == QByteArray(row, 0));
}

TEST_F(TIFFReaderTest, NativeFormatsKeepTheFileSamples) {
    const std::string colour = Make("colour", kColour, {"-compress", "None"});
    const std::string gray = Make("gray", kGray, {"-compress", "None"});
    auto peer = [](const std::string& path, const char* format, const char* depth = "8") {
        return test::RunPeer("convert-im6.q16", {QString::fromStdString(path), "-depth", depth,
                                                 QString(format) + ":-"});
    };
    auto inverted = [](QByteArray bytes) {
        for (char& c : bytes)
            c = char(255 - uint8_t(c));
        return bytes;
    };
    auto highBytes = [](const QByteArray& words, bool intel) {
        QByteArray out;
        for (qsizetype i = intel ? 1 : 0; i < words.size(); i += 2)
            out.append(words[i]);
        return out;
    };
    const QStringList tiles = {"-t", "-w", "16", "-l", "16"};
    struct Case {
        const char* Name;
        std::string Base;
        QStringList ImageMagick;
        TIEPixelFormat Format;
        QStringList Tiffcp = {}; // rewritten by tiffcp with these options, when given
    } cases[] = {
        {"gray-8", gray, {"-compress", "LZW"}, ie8g},
        {"gray-miniswhite", gray, {"-define", "quantum:polarity=min-is-white"}, ie8g},
        {"gray-16", gray, {"-depth", "16"}, ie16g},
        {"gray-16-deflate", gray, {"-depth", "16", "-compress", "Zip"}, ie16g},
        {"gray-16-big-endian", gray, {"-depth", "16"}, ie16g, {"-B", "-c", "lzw"}},
        {"gray-16-miniswhite",
         gray,
         {"-depth", "16", "-define", "quantum:polarity=min-is-white"},
         ie16g},
        {"gray-16-tiles", gray, {"-depth", "16"}, ie16g, tiles},
        {"gray-16-tiles-deflate", gray, {"-depth", "16"}, ie16g, tiles + QStringList{"-c", "zip"}},
        {"palette", colour, {"-type", "Palette", "-colors", "60"}, ie8p},
        {"rgb-16", colour, {"-depth", "16"}, ieRGB48},
        {"rgb-16-tiles", colour, {"-depth", "16"}, ieRGB48, tiles},
        {"rgb-16-tiles-lzw", colour, {"-depth", "16"}, ieRGB48, tiles + QStringList{"-c", "lzw"}},
        {"cmyk-8", colour, {"-colorspace", "CMYK", "-compress", "LZW"}, ieCMYK},
        {"cmyk-8-tiles", colour, {"-colorspace", "CMYK"}, ieCMYK, tiles},
        {"cmyk-8-tiles-deflate",
         colour,
         {"-colorspace", "CMYK"},
         ieCMYK,
         tiles + QStringList{"-c", "zip"}},
        {"cmyk-16", colour, {"-colorspace", "CMYK", "-depth", "16"}, ieCMYK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::string path = Make(c.Name, {QString::fromStdString(c.Base)}, c.ImageMagick);
        if (!c.Tiffcp.isEmpty())
            path = Copy(path, QString(c.Name) + "-copy", c.Tiffcp);
        // Into an image kept in a platform bitmap: 16-bit gray arrives as its high bytes, the
        // formats a platform bitmap cannot hold are refused.
        IntoPlatformBitmap = true;
        Read(path, 0, true);
        IntoPlatformBitmap = false;
        const QByteArray held = test::BitmapRGB(*Bitmap);
        EXPECT_EQ(Aborting, !TIEBitmap::TBitmapHolds(c.Format));
        Read(path, 0, true);
        EXPECT_FALSE(Aborting);
        ASSERT_EQ(Bitmap->PixelFormat(), c.Format);
        if (TIEBitmap::TBitmapHolds(c.Format)) {
            EXPECT_EQ(held, test::BitmapRGB(*Bitmap));
        }
        switch (c.Format) {
        case ie8g:
            EXPECT_EQ(BitmapBytes(), peer(path, "gray"));
            break;
        case ie16g: // little-endian words against the high bytes of ImageMagick's
            EXPECT_EQ(highBytes(BitmapBytes(), true), highBytes(peer(path, "gray", "16"), false));
            break;
        case ie8p:
            EXPECT_LE(MaxDifference(test::BitmapRGB(*Bitmap), test::ImageMagickRGB(path)), 1);
            break;
        case ieRGB48:
            EXPECT_EQ(highBytes(BitmapBytes(), true), highBytes(peer(path, "rgb", "16"), false));
            break;
        default: // stored CMYK is inverted ink; 16-bit ink keeps its high byte, not rounded
            EXPECT_LE(MaxDifference(BitmapBytes(), inverted(peer(path, "cmyk"))), 1);
            break;
        }
    }
}

TEST_F(TIFFReaderTest, AlphaGoesToTheMask) {
    const QStringList rgba = {"-size",    "29x17",  "gradient:#ff0000-#0000ff",
                              "-alpha",   "set",    "-channel",
                              "A",        "-fx",    "i/w",
                              "+channel", "-depth", "8"};
    const QStringList grayAlpha = QStringList(rgba) << "-colorspace"
                                                    << "Gray";
    const std::string unassociated = Make("rgba", rgba, {"-compress", "LZW"});
    const std::string jpeg = Make("rgba-jpeg", rgba, {"-compress", "JPEG", "-quality", "95"});
    struct Case {
        const char* Name;
        std::string Path;
        int Tolerance;              // 16-bit samples are narrowed by their high byte
        std::string Reference = {}; // the file ImageMagick's pixels are taken from, when not Path
    } cases[] = {
        {"rgba", unassociated, 0},
        {"rgba-planar", Copy(unassociated, "rgba-planar", {"-p", "separate"}), 0},
        {"gray-alpha", Make("gray-alpha", grayAlpha, {"-depth", "8"}), 0},
        // Premultiplied colours are divided back by their alpha.
        {"associated", Make("rgba-associated", rgba, {"-define", "tiff:alpha=associated"}), 0},
        {"rgba-16", Make("rgba-16", rgba, {"-depth", "16", "-compress", "LZW"}), 1},
        {"rgba-16-planar-deflate",
         Make("rgba-16-planar", rgba, {"-depth", "16", "-interlace", "plane", "-compress", "Zip"}),
         1},
        {"gray-alpha-16", Make("gray-alpha-16", grayAlpha, {"-depth", "16"}), 1},
        // ImageMagick reads these colours wrong itself: libtiff decodes them into a copy.
        {"rgba-jpeg", jpeg, 0, Copy(jpeg, "rgba-jpeg-none", {"-c", "none"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string& reference = c.Reference.empty() ? c.Path : c.Reference;
        const QByteArray colours = test::ImageMagickRGB(reference);
        Read(c.Path);
        EXPECT_FALSE(Aborting);
        ASSERT_TRUE(Mask);
        EXPECT_FALSE(Mask->Full);
        EXPECT_LE(MaxDifference(MaskBytes(), test::RunPeerAlpha(reference)), c.Tolerance);
        EXPECT_LE(MaxDifference(test::BitmapRGB(*Bitmap), colours), 1);
        Read(c.Path, 0, false, true);
        EXPECT_FALSE(Mask);
        EXPECT_LE(MaxDifference(test::BitmapRGB(*Bitmap), colours), 1);
    }
}

TEST_F(TIFFReaderTest, PagesAndTheirTags) {
    const std::string colour = Make("colour", kColour, {"-compress", "None"});
    const std::string gray = Make("gray", kGray, {"-compress", "None"});
    const std::string three = Path("three.tif");
    test::RunPeer("tiffcp",
                  {"-c", "lzw", QString::fromStdString(colour), QString::fromStdString(gray),
                   QString::fromStdString(colour), QString::fromStdString(three)});
    Read(three, 1);
    EXPECT_FALSE(Aborting);
    EXPECT_EQ(Pages, 3);
    EXPECT_EQ(Params->ImageCount(), 3);
    EXPECT_EQ(Params->TIFFImageCount, 3);
    EXPECT_EQ(test::BitmapRGB(*Bitmap), test::ImageMagickRGB(gray));
    Read(three, 2);
    EXPECT_EQ(test::BitmapRGB(*Bitmap), test::ImageMagickRGB(colour));
    Read(three, 3);
    EXPECT_FALSE(Aborting);
    EXPECT_EQ(Pages, 3);
    EXPECT_TRUE(Bitmap->IsEmpty());

    // Big-endian files whose width is a SHORT read as the little-endian ones.
    const std::string bigEndian = Copy(colour, "big", {"-B"});
    Read(bigEndian);
    EXPECT_EQ(Params->Width, 37);
    EXPECT_FALSE(Params->TIFFByteOrder);
    EXPECT_EQ(test::BitmapRGB(*Bitmap), test::ImageMagickRGB(colour));

    // Centimetres: 118.11 pixels a centimetre are 300 dots an inch.
    const std::string metric = Make("metric", {QString::fromStdString(gray)},
                                    {"-units", "PixelsPerCentimeter", "-density", "118.11"});
    Read(metric);
    EXPECT_EQ(Params->DpiX(), 300);
    EXPECT_NEAR(Params->EXIFXResolution, 299.9994, 1e-5);

    // Thumbnails above 400 pixels are refused; smaller ones are read.
    const std::string large = Make("large", {"-size", "640x480", "xc:red"}, {"-depth", "8"});
    Read(large, 0, false, true, true);
    EXPECT_TRUE(Aborting);
    const std::string small = Make("small", {"-size", "160x120", "xc:red"}, {"-depth", "8"});
    Read(small, 0, false, true, true);
    EXPECT_FALSE(Aborting);
    EXPECT_EQ(Bitmap->Width(), 160);
}

TEST_F(TIFFReaderTest, HandBuiltLayouts) {
    // Uncompressed YCbCr with 2 x 1 subsampling: Y0 Y1 Cb Cr groups; gray where Cb = Cr = 128.
    {
        TTIFFBuilder b;
        const uint32_t at =
            b.Data({10, 200, 128, 128, 90, 90, 128, 128, 30, 60, 128, 128, 250, 250, 128, 128});
        StripPage(b, 3, 2, 3, 8, 6, at, 16);
        b.Tag(530, tiffSHORT, {2, 1});
        b.EndIFD();
        ReadBytes(b.Bytes());
        EXPECT_FALSE(Aborting);
        const uint8_t want[] = {10, 200, 90, 30, 60, 250};
        for (int i = 0; i < 6; ++i)
            EXPECT_NEAR(Bitmap->ReadPixelAsRGB(i % 3, i / 3).g, want[i], 1) << i;
    }
    // 2 x 2 subsampling without JPEG is not decoded: the page is refused.
    {
        TTIFFBuilder b;
        const uint32_t at = b.Data(std::vector<uint8_t>(12, 77));
        StripPage(b, 4, 2, 3, 8, 6, at, 12);
        b.EndIFD();
        ReadBytes(b.Bytes());
        EXPECT_TRUE(Aborting);
        EXPECT_TRUE(Bitmap->IsEmpty());
    }
    // A page none of whose strips lies in the file, or without strip offsets, holds no pixels.
    for (const bool withOffsets : {true, false}) {
        TTIFFBuilder b;
        b.Tag(256, tiffLONG, {4});
        b.Tag(257, tiffLONG, {2});
        b.Tag(258, tiffSHORT, {8});
        b.Tag(262, tiffSHORT, {1});
        if (withOffsets)
            b.Tag(273, tiffLONG, {100000, 100004});
        b.Tag(278, tiffLONG, {1});
        b.Tag(279, tiffLONG, {4, 4});
        b.EndIFD();
        ReadBytes(b.Bytes());
        EXPECT_TRUE(Aborting);
    }
    // Sub-IFDs: TIFFSubImageIndex picks one; a cycle of three IFDs ends the walk.
    {
        TTIFFBuilder b;
        const uint32_t mainPixels = b.Data({11, 22, 33, 44});
        const uint32_t subPixels = b.Data({99, 88});
        StripPage(b, 2, 1, 1, 8, 1, subPixels, 2);
        const uint32_t sub = b.EndIFD(0);
        StripPage(b, 4, 1, 1, 8, 1, mainPixels, 4);
        b.Tag(330, tiffLONG, {sub});
        const uint32_t first = b.EndIFD();
        StripPage(b, 4, 1, 1, 8, 1, mainPixels, 4);
        b.EndIFD();
        StripPage(b, 4, 1, 1, 8, 1, mainPixels, 4);
        b.EndIFD(first); // back to the first page
        std::vector<uint8_t> bytes = b.Bytes();
        std::memcpy(bytes.data() + 4, &first, 4);
        ReadBytes(bytes, 0, true);
        EXPECT_EQ(Pages, 3);
        EXPECT_EQ(BitmapBytes(), QByteArray("\x0b\x16\x21\x2c"));
        test::ByteStream stream(bytes);
        Params = std::make_unique<TIOParamsVals>(nullptr);
        Params->NativePixelFormat = true;
        Params->TIFFSubImageIndex = 0;
        TIEProgressRecord progress;
        TIEMask* mask = nullptr;
        IEReadTIFF(Bitmap.get(), stream, Pages, Params.get(), progress, false, mask, false, false,
                   false);
        EXPECT_EQ(BitmapBytes(), QByteArray("\x63\x58"));
    }
    // PackBits: a full literal and a run fill a row; a row whose codes end early (no-op codes
    // after a short literal) keeps zeros past its decoded bytes.
    {
        std::vector<uint8_t> strip{127};
        QByteArray want;
        for (int i = 0; i < 128; ++i) {
            strip.push_back(uint8_t(i + 1));
            want.append(char(i + 1));
        }
        strip.insert(strip.end(), {uint8_t(-71), 9, 1, 5, 6});
        strip.insert(strip.end(), 130, 0x80);
        want.append(72, char(9)).append(char(5)).append(char(6)).append(198, char(0));
        TTIFFBuilder b;
        const uint32_t at = b.Data(strip);
        StripPage(b, 200, 2, 1, 8, 1, at, uint32_t(strip.size()));
        b.Tag(259, tiffSHORT, {32773});
        b.EndIFD();
        ReadBytes(b.Bytes(), 0, true);
        EXPECT_FALSE(Aborting);
        EXPECT_EQ(BitmapBytes(), want);
    }
    // Bits per sample and samples outside 1..32 and unequal bits abort.
    for (const std::vector<uint32_t>& bits :
         {std::vector<uint32_t>{8, 16, 8}, std::vector<uint32_t>{0, 0, 0},
          std::vector<uint32_t>{40, 40, 40}}) {
        TTIFFBuilder b;
        const uint32_t at = b.Data(std::vector<uint8_t>(64, 1));
        b.Tag(256, tiffLONG, {2});
        b.Tag(257, tiffLONG, {2});
        b.Tag(258, tiffSHORT, bits);
        b.Tag(273, tiffLONG, {at});
        b.Tag(277, tiffSHORT, {3});
        b.Tag(279, tiffLONG, {64});
        b.EndIFD();
        ReadBytes(b.Bytes());
        EXPECT_TRUE(Aborting);
    }
}

// Deflate strips that are damaged, cut or hold more or fewer rows than their page: the rows
// the data holds are read, and data that cannot be inflated up to the page's rows aborts the
// read. A strip whose stream goes on past its rows, or lacks only its checksum, still reads.
TEST_F(TIFFReaderTest, DamagedDeflateStrips) {
    constexpr uint32_t kWidth = 16, kHeight = 4;
    std::vector<uint8_t> pixels(kWidth * 6);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint8_t(i * 37 + i / 7);
    // The zlib stream of the first Rows rows; with a dictionary, one that needs it.
    const auto deflated = [&](uint32_t Rows, bool Dictionary = false) {
        z_stream z{};
        EXPECT_EQ(deflateInit(&z, Z_DEFAULT_COMPRESSION), Z_OK);
        if (Dictionary)
            deflateSetDictionary(&z, pixels.data(), 8);
        std::vector<uint8_t> out(deflateBound(&z, Rows * kWidth));
        z.next_in = pixels.data();
        z.avail_in = Rows * kWidth;
        z.next_out = out.data();
        z.avail_out = uInt(out.size());
        EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
        out.resize(z.total_out);
        deflateEnd(&z);
        return out;
    };
    const auto withByte = [](std::vector<uint8_t> Data, size_t At, uint8_t Value) {
        Data[At] = Value;
        return Data;
    };
    const std::vector<uint8_t> whole = deflated(kHeight);
    struct Case {
        const char* Name;
        std::vector<uint8_t> Strip;
        int64_t Cut; // bytes of the strip left out of its byte count
        uint32_t RowsRead;
        bool Aborts;
    } cases[] = {
        {"whole", whole, 0, kHeight, false},
        {"more rows than the page", deflated(6), 0, kHeight, false},
        {"fewer rows than the page", deflated(2), 0, 2, false},
        {"without its checksum", whole, 4, kHeight, false},
        // The first block after the header of the reserved type 3.
        {"bad data", withByte(whole, 2, uint8_t(whole[2] | 0x06)), 0, 0, true},
        {"wrong checksum", withByte(whole, whole.size() - 1, uint8_t(~whole.back())), 0, 0, true},
        {"cut short", whole, 10, 0, true},
        {"needs a preset dictionary", deflated(kHeight, true), 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TTIFFBuilder b;
        const uint32_t at = b.Data(c.Strip);
        StripPage(b, kWidth, kHeight, 1, 8, 1, at, uint32_t(int64_t(c.Strip.size()) - c.Cut));
        b.Tag(259, tiffSHORT, {8});
        b.EndIFD();
        ReadBytes(b.Bytes(), 0, true);
        EXPECT_EQ(Aborting, c.Aborts);
        ASSERT_EQ(Bitmap->PixelFormat(), ie8g);
        const QByteArray read = BitmapBytes();
        EXPECT_EQ(read.left(c.RowsRead * kWidth),
                  QByteArray(reinterpret_cast<const char*>(pixels.data()), c.RowsRead * kWidth));
    }
}

TEST_F(TIFFReaderTest, OldStyleJPEGPages) {
    const std::string jpegPath = Path("strip.jpg");
    test::MakeWithImageMagick({"-size", "16x32", "gradient:#ff0000-#0000ff", "-quality", "95"},
                              "JPEG", jpegPath);
    const std::vector<uint8_t> jpeg = FileBytes(jpegPath);
    const QByteArray expected = test::ImageMagickRGB(jpegPath);
    // The stream at the interchange-format offset, without strip byte counts.
    {
        TTIFFBuilder b;
        const uint32_t at = b.Data(jpeg);
        b.Tag(256, tiffLONG, {16});
        b.Tag(257, tiffLONG, {32});
        b.Tag(259, tiffSHORT, {6});
        b.Tag(262, tiffSHORT, {6});
        b.Tag(277, tiffSHORT, {3});
        b.Tag(513, tiffLONG, {at});
        b.Tag(514, tiffLONG, {uint32_t(jpeg.size())});
        b.EndIFD();
        ReadBytes(b.Bytes());
        EXPECT_FALSE(Aborting);
        EXPECT_LE(MaxDifference(test::BitmapRGB(*Bitmap), expected), 1);
    }
    // One strip whose end is cut off: more than half its rows still come, so no abort.
    {
        TTIFFBuilder b;
        const uint32_t at = b.Data(jpeg);
        StripPage(b, 16, 32, 3, 8, 6, at, uint32_t(jpeg.size() - 40));
        b.Tag(259, tiffSHORT, {6});
        b.Tag(278, tiffLONG, {32});
        b.EndIFD();
        ReadBytes(b.Bytes());
        EXPECT_FALSE(Aborting);
        EXPECT_EQ(Bitmap->Width(), 16);
        EXPECT_EQ(Bitmap->Height(), 32);
    }
}

TEST_F(TIFFReaderTest, TheComponentLoadsPagesAndHeaders) {
    const QStringList rgba = {"-size",    "29x17",  "gradient:#ff0000-#0000ff",
                              "-alpha",   "set",    "-channel",
                              "A",        "-fx",    "i/w",
                              "+channel", "-depth", "8"};
    const std::string path = Make("rgba", rgba, {"-compress", "LZW"});
    TZazodEdIO io;
    EXPECT_EQ(io.LoadFromFileTIFF(path), 1);
    EXPECT_FALSE(io.Aborting);
    EXPECT_EQ(io.Params().FileType, iefTIFF);
    EXPECT_EQ(test::BitmapRGB(*io.IEBitmap()), test::ImageMagickRGB(path));
    ASSERT_TRUE(io.IEBitmap()->HasAlphaChannel());
    EXPECT_GT(io.IEBitmap()->EnsureAlphaChannel()->ReadPixelAsRGB(28, 0).g, 240);
    EXPECT_LT(io.IEBitmap()->EnsureAlphaChannel()->ReadPixelAsRGB(0, 0).g, 10);

    TIEBitmap untouched;
    io.SetAttachedIEBitmap(&untouched);
    io.ParamsFromFile(path);
    EXPECT_EQ(io.Params().FileType, iefTIFF);
    EXPECT_EQ(io.Params().Width, 29);
    EXPECT_EQ(io.Params().TIFFImageCount, 1);
    EXPECT_TRUE(untouched.IsEmpty());

    // With stream headers: "TIFF", then the image's length; the stream is left after it. The
    // file's offsets count from its header, so the buffered stream counts from there too.
    const std::vector<uint8_t> tiff = FileBytes(path);
    std::vector<uint8_t> bytes = {'x', 'T', 'I', 'F', 'F', 0, 0, 0, 0, 0, 0, 0, 0};
    const auto length = uint32_t(tiff.size());
    std::memcpy(bytes.data() + 9, &length, 4);
    bytes.insert(bytes.end(), tiff.begin(), tiff.end());
    bytes.push_back('!');
    test::ByteStream stream(bytes);
    TZazodEdIO headers;
    headers.StreamHeaders = true;
    stream.SetPosition(1);
    IEBufferedReadRelative = true;
    EXPECT_EQ(headers.LoadFromStreamTIFF(stream), 1);
    IEBufferedReadRelative = false;
    EXPECT_EQ(test::BitmapRGB(*headers.IEBitmap()), test::ImageMagickRGB(path));
    EXPECT_FALSE(headers.Aborting);
    EXPECT_EQ(stream.Position(), int64_t(bytes.size()) - 1);
    stream.SetPosition(0);
    EXPECT_EQ(headers.LoadFromStreamTIFF(stream), 0);
    EXPECT_TRUE(headers.Aborting);

    // The loads answer the reader's page count, also for a page past the last.
    const std::string three =
        Make("three", {"-size", "4x3", "xc:red", "xc:lime", "xc:blue"}, {"-compress", "None"});
    const struct {
        int32_t Index;
        bool Aborts;
    } pages[] = {{2, false}, {3, true}};
    for (const auto& p : pages) {
        io.Params().TIFFImageIndex = p.Index;
        EXPECT_EQ(io.LoadFromFileTIFF(three), 3) << p.Index;
        EXPECT_EQ(io.Aborting, p.Aborts) << p.Index;
    }
}

TEST_F(TIFFReaderTest, EXIFThumbnailsDecodeInsideJPEGFiles) {
    const std::string photo = Path("photo.jpg"), thumb = Path("thumb.jpg");
    test::MakeWithImageMagick({"-size", "64x48", "xc:blue"}, "JPEG", photo);
    test::MakeWithImageMagick({"-size", "16x12", "xc:#ff0000"}, "JPEG", thumb);
    test::RunPeer("exiftool",
                  {"-q", "-overwrite_original", "-ThumbnailImage<=" + QString::fromStdString(thumb),
                   QString::fromStdString(photo)});
    TZazodEdIO io;
    io.LoadFromFileJPEG(photo);
    EXPECT_FALSE(io.Aborting);
    ASSERT_TRUE(io.Params().EXIFThumbnail);
    TIEBitmap& thumbnail = *io.Params().EXIFThumbnail;
    ASSERT_EQ(thumbnail.Width(), 16);
    EXPECT_EQ(thumbnail.Height(), 12);
    EXPECT_GT(thumbnail.ReadPixelAsRGB(8, 6).r, 240);
    EXPECT_LT(thumbnail.ReadPixelAsRGB(8, 6).b, 20);
}

TEST_F(TIFFReaderTest, LabAndCMYKPagesConvertTheirSamples) {
    const std::string colour = Make("colour", kColour, {"-compress", "None"});
    struct Case {
        const char* Name;
        QStringList ImageMagick, Tiffcp;
        int32_t Layout; // of the converter, for the file's samples
    } cases[] = {
        {"lab", {"-colorspace", "Lab"}, {}, 4},
        {"cmyk", {"-colorspace", "CMYK"}, {"-c", "lzw:2"}, 2},
        {"cmyk-planar", {"-colorspace", "CMYK"}, {"-p", "separate"}, 2},
        // The alpha sample is left out; 16-bit samples give their high byte.
        {"cmyk-alpha-16",
         {"-alpha", "set", "-channel", "A", "-fx", "i/w", "+channel", "-colorspace", "CMYK",
          "-depth", "16"},
         {},
         2},
        {"cmyk-alpha-16-planar",
         {"-alpha", "set", "-channel", "A", "-fx", "i/w", "+channel", "-colorspace", "CMYK",
          "-depth", "16", "-interlace", "plane"},
         {},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::string path = Make(c.Name, {QString::fromStdString(colour)}, c.ImageMagick);
        // The colour samples as tifffile reads them, 16-bit ones by their high byte.
        const QByteArray samples = test::RunPeer(
            "/usr/bin/python3",
            {"-c",
             "import sys, tifffile\n"
             "a = tifffile.imread(sys.argv[1])\n"
             "a = (a >> 8 * (a.itemsize - 1)).astype('uint8')[..., :int(sys.argv[2])]\n"
             "sys.stdout.buffer.write(a.tobytes())",
             QString::fromStdString(path), QString::number(c.Layout == 2 ? 4 : 3)});
        if (!c.Tiffcp.isEmpty())
            path = Copy(path, QString(c.Name) + "-copy", c.Tiffcp);
        std::vector<uint8_t> source(samples.begin(), samples.end());
        if (c.Layout == 2) // stored CMYK is inverted ink
            for (uint8_t& v : source)
                v = uint8_t(255 - v);
        Read(path);
        EXPECT_FALSE(Aborting);
        const int32_t count = Bitmap->Width() * Bitmap->Height();
        ASSERT_EQ(int64_t(source.size()), int64_t(count) * (c.Layout == 2 ? 4 : 3));
        std::vector<uint8_t> expected(size_t(count) * 3);
        IEConvertColorRow(source.data(), c.Layout, expected.data(), Params.get(), count, 1);
        QByteArray got;
        for (int32_t y = 0; y < Bitmap->Height(); ++y)
            got.append(reinterpret_cast<const char*>(Bitmap->GetScanline(y)), Bitmap->Width() * 3);
        EXPECT_EQ(got, QByteArray(reinterpret_cast<const char*>(expected.data()),
                                  qsizetype(expected.size())));
    }
}

TEST(TIFFContentTests, SignatureAndCameraRAW) {
    auto page = [](uint32_t Width, uint16_t ExtraTag, uint16_t Type, std::vector<uint32_t> Values,
                   bool WithHeight = true) {
        TTIFFBuilder b;
        b.Tag(256, tiffLONG, {Width});
        if (WithHeight)
            b.Tag(257, tiffLONG, {Width});
        if (ExtraTag)
            b.Tag(ExtraTag, Type, Values);
        b.EndIFD();
        return b.Bytes();
    };
    std::vector<uint8_t> tiffEP = page(100, 330, tiffLONG, {8});
    TTIFFBuilder withStandard;
    withStandard.Tag(256, tiffLONG, {100});
    withStandard.Tag(257, tiffLONG, {100});
    withStandard.Tag(330, tiffLONG, {8});
    withStandard.Tag(37398, tiffBYTE, {1, 0, 0, 0});
    withStandard.EndIFD();
    TTIFFBuilder wideStandard;
    wideStandard.Tag(256, tiffLONG, {300});
    wideStandard.Tag(257, tiffLONG, {100});
    wideStandard.Tag(330, tiffLONG, {8});
    wideStandard.Tag(37398, tiffBYTE, {1, 0, 0, 0});
    wideStandard.EndIFD();
    struct Case {
        const char* Name;
        std::vector<uint8_t> Bytes;
        bool IsTIFF, IsRaw;
    } cases[] = {
        {"plain", page(10, 0, 0, {}), true, false},
        {"no height", page(10, 0, 0, {}, false), false, false},
        {"nine bytes, IFD outside", {'I', 'I', 42, 0, 100, 0, 0, 0, 0}, false, false},
        {"big-endian followed by 0xBA", {'M', 'M', 0, 42, 0, 0, 0, 8, 0xBA, 0, 0, 0}, false, false},
        {"DNG version", page(10, 50706, tiffBYTE, {1, 4, 0, 0}), true, true},
        {"colour filter array", page(10, 262, tiffSHORT, {32803}), true, true},
        {"linear raw", page(10, 262, tiffSHORT, {34892}), true, true},
        {"sub-IFDs alone", tiffEP, true, false},
        {"TIFF/EP small", withStandard.Bytes(), true, true},
        {"TIFF/EP wide", wideStandard.Bytes(), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<uint8_t> bytes = {'#'};
        bytes.insert(bytes.end(), c.Bytes.begin(), c.Bytes.end());
        test::ByteStream stream(bytes);
        stream.SetPosition(1);
        EXPECT_EQ(IETryTIFF(stream), c.IsTIFF);
        EXPECT_EQ(stream.Position(), 1);
        EXPECT_EQ(IEIsRawInTIFF(stream), c.IsRaw);
        EXPECT_EQ(stream.Position(), 1);
    }
}

} // namespace
} // namespace imaging
