// Files cut short (a download that stopped, a copy onto a full disk): every reader fails the
// load when its file ends inside the image, and loads a file that holds the whole image and
// only lacks what follows it (a GIF's trailer, RLE closing codes) as it loads the whole file.
// The files are made at test time by ImageMagick, Pillow, netpbm, icoutils and dcmtk; the BMP
// RLE4 file, which none of them writes, by the library's own writer (and checked against
// ImageMagick), and the BMP information headers none of them writes from ImageMagick's files.
#include "imaging/support/IOTestSupport.h"
#include "imaging/support/PeerProcess.h"

#include "imaging/codecs/bmpfilt.h"
#include "imaging/codecs/tiffilt.h"
#include "imaging/codecs/zazodedio_params.h"
#include "imaging/io/iefileformats.h"
#include "imaging/io/zazodedio.h"
#include "platform/rtl/ByteOrder.h"

#include <algorithm>
#include <vector>

using namespace imaging;

namespace {

using Bytes = std::vector<uint8_t>;

// The rose with its last pixel black, so that the last sample of a text anymap is one digit
// and a cut through it leaves no shorter number behind (drawing adds an alpha channel: off).
const QStringList kSource = {"rose:", "-fill", "black", "-draw", "point 69,45", "-alpha", "off"};

class CutFiles : public test::ImagingIOTest {
protected:
    // Loads Data as Format through the component; answers the abort flag.
    bool Load(const Bytes& Data, TIEFileFormat Format, int32_t Index = 0) {
        test::ByteStream stream(Data);
        fIO.Params().SetImageIndex(Index);
        fIO.LoadFromStreamFormat(stream, Format);
        return fIO.Aborting;
    }
    Bytes Magick(const QStringList& Arguments, const QString& Format) {
        const std::string path = Path("peer." + Format.toLower());
        test::MakeWithImageMagick(kSource + Arguments, Format, path);
        return test::FileBytes(path);
    }
    // Input rewritten by a peer that reads it on its standard input (a netpbm filter, python3
    // with Pillow).
    Bytes Through(const Bytes& Input, const QString& Program, const QStringList& Arguments) {
        return ToBytes(test::RunPeer(Program, Arguments, ToBytes(Input)));
    }
    // An icon (or with "--cursor" a cursor) icotool makes of the rose ImageMagick writes as
    // Format: PNG8 gives 8 bits a pixel, PNG 24 (32 with "-b 32").
    Bytes Icotool(const QString& Format, const QStringList& Options = {}) {
        const std::string png = Path("icotool.png"), icon = Path("icotool.ico");
        test::MakeWithImageMagick(kSource, Format, png);
        test::RunPeer("icotool", QStringList{"-c"} + Options +
                                     QStringList{"-o", QString::fromStdString(icon),
                                                 QString::fromStdString(png)});
        return test::FileBytes(icon);
    }
    // RLE4, which no peer writes: the 16-colour rose through the library's writer.
    Bytes RLE4(const Bytes& FourBit) {
        EXPECT_FALSE(Load(FourBit, iefBMP));
        TIOParamsVals params(nullptr);
        params.BitsPerSample = 4;
        params.SamplesPerPixel = 1;
        params.BMPCompression = 1;
        platform::TMemoryStream out;
        bool aborting = false;
        TIEProgressRecord progress;
        progress.Aborting = &aborting;
        IEWriteBMP(out, *fIO.IEBitmap(), params, progress, false);
        const auto* data = static_cast<const uint8_t*>(out.Memory());
        Bytes file(data, data + out.Size());
        const std::string path = Path("rle4.bmp");
        test::WriteFile(path, file);
        EXPECT_EQ(test::ImageMagickRGB(path), test::BitmapRGB(*fIO.IEBitmap()));
        return file;
    }

    static Bytes ToBytes(const QByteArray& Data) { return Bytes(Data.begin(), Data.end()); }
    static QByteArray ToBytes(const Bytes& Data) {
        return QByteArray(reinterpret_cast<const char*>(Data.data()), qsizetype(Data.size()));
    }

    TZazodEdIO fIO;
};

// What a file cut right after its image data, before what follows it, is.
enum class TAtDataEnd { Untested, Loads, Fails };

struct TCutCase {
    const char* Name;
    TIEFileFormat Format;
    Bytes File;
    size_t Trailer = 0; // the bytes that follow the image data
    TAtDataEnd AtDataEnd = TAtDataEnd::Untested;
};

// Bytes after the last non-blank one (the line end after a text anymap's last sample).
size_t TrailingBlanks(const Bytes& File) {
    return size_t(std::find_if(File.rbegin(), File.rend(),
                               [](uint8_t c) { return c != ' ' && c != '\n' && c != '\r'; }) -
                  File.rbegin());
}

// File, a BMP, with its information header cut or padded with zeros to Size bytes (the pixel
// offset and file size moved to match): the header kinds no peer here writes.
Bytes WithInfoHeader(const Bytes& File, uint32_t Size) {
    const uint32_t old = platform::GetLE<uint32_t>(File.data() + 14);
    Bytes out(File.begin(), File.begin() + 14 + std::min(old, Size));
    out.resize(14 + size_t(Size), 0);
    out.insert(out.end(), File.begin() + 14 + old, File.end());
    platform::PutLE<uint32_t>(out.data() + 2, uint32_t(out.size()));
    platform::PutLE<uint32_t>(out.data() + 10,
                              platform::GetLE<uint32_t>(File.data() + 10) + Size - old);
    platform::PutLE<uint32_t>(out.data() + 14, Size);
    return out;
}

// The headers whose every cut is tried: a BMP's file and information headers, an icon's
// directory and the first image's header.
size_t HeadersLength(const TCutCase& c) {
    switch (c.Format) {
    case iefBMP:
        return 14 + platform::GetLE<uint32_t>(c.File.data() + 14);
    case iefICO:
    case iefCUR:
        return platform::GetLE<uint32_t>(c.File.data() + 18) + 40;
    default:
        return 0;
    }
}

// A TIFF whose directory follows its strips: the directory and its values.
size_t DirectoryAndValues(const Bytes& File) {
    return File.size() - platform::GetLE<uint32_t>(File.data() + 4);
}

TEST_F(CutFiles, EveryReaderFailsAFileThatEndsInsideItsImage) {
    const Bytes bmp4 = Magick({"-colors", "16", "-type", "palette"}, "BMP3");
    const Bytes bmp24 = Magick({}, "BMP3");
    const Bytes bmp16 = Magick({"-define", "bmp:subtype=RGB555"}, "BMP");
    const Bytes pcx8 = Magick({"-colors", "200"}, "PCX");
    const Bytes gif = Magick({}, "GIF");
    const Bytes ppm = Magick({}, "PPM"), pgm = Magick({}, "PGM"), pbm = Magick({}, "PBM");
    const Bytes ppm16 = Magick({"-depth", "16"}, "PPM");
    const Bytes tiff = Magick({"-compress", "None"}, "TIFF");
    const Bytes tiffLZW = Magick({"-compress", "LZW"}, "TIFF");
    const Bytes pillowTIFF =
        Through(ppm, "/usr/bin/python3",
                {"-c", "import sys, io; from PIL import Image; out = io.BytesIO(); "
                       "Image.open(io.BytesIO(sys.stdin.buffer.read())).save(out, 'TIFF'); "
                       "sys.stdout.buffer.write(out.getvalue())"});
    const std::string dicomSource = Path("dicom.bmp");
    test::WriteFile(dicomSource, Magick({}, "BMP3"));
    test::RunPeer("img2dcm", {"-i", "BMP", QString::fromStdString(dicomSource),
                              QString::fromStdString(Path("cut.dcm"))});
    const auto plain = [&](const Bytes& Raw) { return Through(Raw, "pnmtoplainpnm", {}); };
    const Bytes plainPPM = plain(ppm), plainPGM = plain(pgm), plainPBM = plain(pbm);
    const Bytes plainPPM16 = plain(ppm16);
    constexpr auto Loads = TAtDataEnd::Loads;

    const std::vector<TCutCase> cases = {
        {"BMP 24-bit", iefBMP, bmp24},
        {"BMP 32-bit", iefBMP, Magick({"-alpha", "set"}, "BMP")},
        {"BMP 16-bit", iefBMP, bmp16},
        {"BMP core header", iefBMP, Magick({}, "BMP2")},
        {"BMP OS/2 16-byte header", iefBMP, WithInfoHeader(bmp24, 16)},
        {"BMP OS/2 64-byte header", iefBMP, WithInfoHeader(bmp24, 64)},
        {"BMP 52-byte header", iefBMP, WithInfoHeader(bmp16, 52)},
        {"BMP 56-byte header", iefBMP, WithInfoHeader(bmp16, 56)},
        {"BMP 108-byte header", iefBMP, WithInfoHeader(bmp16, 108)},
        {"BMP 8-bit", iefBMP,
         Magick({"-colors", "200", "-type", "palette", "-compress", "None"}, "BMP3")},
        {"BMP 4-bit", iefBMP, bmp4},
        {"BMP 1-bit", iefBMP, Magick({"-monochrome"}, "BMP3")},
        // The last row's pixels are followed by an end of line and the end of bitmap, in
        // ImageMagick's file after a run over the two columns that pad rows to 72.
        {"BMP RLE8", iefBMP,
         Magick({"-colors", "200", "-type", "palette", "-compress", "RLE"}, "BMP3"), 6, Loads},
        {"BMP RLE4", iefBMP, RLE4(bmp4), 4, Loads},
        {"GIF", iefGIF, gif, 1, Loads},
        {"PPM raw", iefPXM, ppm},
        {"PGM raw", iefPXM, pgm},
        {"PBM raw", iefPXM, pbm},
        {"PPM raw 16-bit", iefPXM, ppm16},
        {"PGM raw 16-bit", iefPXM, Magick({"-depth", "16"}, "PGM")},
        {"PPM plain", iefPXM, plainPPM, TrailingBlanks(plainPPM), Loads},
        {"PGM plain", iefPXM, plainPGM, TrailingBlanks(plainPGM), Loads},
        {"PBM plain", iefPXM, plainPBM, TrailingBlanks(plainPBM), Loads},
        {"PPM plain 16-bit", iefPXM, plainPPM16, TrailingBlanks(plainPPM16), Loads},
        {"WBMP", iefWBMP, Magick({}, "WBMP")},
        // The directory follows the strips: a file cut anywhere in them has lost it.
        {"TIFF", iefTIFF, tiff, DirectoryAndValues(tiff), TAtDataEnd::Fails},
        {"TIFF LZW", iefTIFF, tiffLZW, DirectoryAndValues(tiffLZW), TAtDataEnd::Fails},
        {"TIFF directory first", iefTIFF, pillowTIFF},
        {"PNG", iefPNG, Magick({}, "PNG"), 12},
        {"PCX 24-bit", iefPCX, Magick({}, "PCX")},
        // The palette follows the rows: a file that ends before it, or inside it, is cut short.
        {"PCX 8-bit", iefPCX, pcx8, 769, TAtDataEnd::Fails},
        {"PCX 8-bit with its palette", iefPCX, pcx8},
        {"ICO 8-bit", iefICO, Icotool("PNG8")},
        {"ICO 4-bit", iefICO, Magick({"-colors", "16"}, "ICO")},
        // A 32-bit image's own alpha leaves its transparency rows unread.
        {"ICO 32-bit", iefICO, Icotool("PNG", {"-b", "32"}), 46 * 12, Loads},
        {"CUR 8-bit", iefCUR, Icotool("PNG8", {"--cursor"})},
        {"Targa", iefTGA, Magick({}, "TGA")},
        {"Targa RLE", iefTGA, Magick({"-compress", "RLE"}, "TGA")},
        {"PSD", iefPSD, Magick({}, "PSD")},
        {"JPEG 2000 code stream", iefJ2K, Magick({}, "J2K"), 2},
        {"JPEG 2000 file", iefJP2, Magick({}, "JP2"), 2},
        {"DICOM", iefDICOM, test::FileBytes(Path("cut.dcm"))},
    };
    for (const TCutCase& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_FALSE(Load(c.File, c.Format));
        const QByteArray whole = test::BitmapRGB(*fIO.IEBitmap());
        ASSERT_EQ(fIO.IEBitmap()->Width(), 70);
        ASSERT_EQ(fIO.IEBitmap()->Height(), 46);
        const size_t dataEnd = c.File.size() - c.Trailer;
        const auto upTo = [&](size_t end) {
            return Bytes(c.File.begin(), c.File.begin() + ptrdiff_t(end));
        };
        // Inside the header (at every byte of those HeadersLength names), halfway through the
        // data, one byte short of it.
        std::vector<size_t> cuts{1, 10, dataEnd / 2, dataEnd - 1};
        for (size_t cut = 2; cut < HeadersLength(c); ++cut)
            cuts.push_back(cut);
        for (const size_t cut : cuts)
            EXPECT_TRUE(Load(upTo(cut), c.Format)) << "cut at " << cut << " of " << c.File.size();
        if (c.AtDataEnd == TAtDataEnd::Untested)
            continue;
        EXPECT_EQ(Load(upTo(dataEnd), c.Format), c.AtDataEnd == TAtDataEnd::Fails);
        if (c.AtDataEnd == Loads) {
            EXPECT_TRUE(test::BitmapRGB(*fIO.IEBitmap()) == whole);
        }
    }
}

// Halfway from a JPEG file's last marker Code to the marker after it.
size_t HalfwayAfterLast(const Bytes& File, uint8_t Code) {
    const Bytes marker{0xFF, Code};
    const auto at = std::find_end(File.begin(), File.end(), marker.begin(), marker.end());
    if (at == File.end())
        return 0;
    auto next = at + 2 + platform::GetBE<uint16_t>(&at[2]);
    // Inside coded data a 0xFF is followed by 0 (a coded 0xFF) or by a restart marker.
    while (next + 1 < File.end() &&
           (next[0] != 0xFF || next[1] == 0 || (next[1] >= 0xD0 && next[1] <= 0xD7)))
        ++next;
    return size_t(at - File.begin()) + size_t(next - at) / 2;
}

// A JPEG cut inside its coded data loads as libjpeg decodes it, the rows it lacks grey; what
// tells the caller is libjpeg's count of warnings: the premature end, and whatever the decoder
// adds (the Huffman decoder finds its data segment short). The arithmetic decoder takes the end
// of its data as legal and adds nothing. A file cut inside its header fails, with the premature
// end counted once however often libjpeg reads past it (a comment's every two bytes here). The
// files are made by cjpeg.
TEST_F(CutFiles, AJPEGCutShortCountsItsWarnings) {
    const Bytes ppm = Magick({}, "PPM");
    const auto cjpeg = [&](const QStringList& Options) { return Through(ppm, "cjpeg", Options); };
    constexpr uint8_t kScan = 0xDA, kComment = 0xFE;
    const struct {
        const char* Name;
        Bytes File;
        uint8_t CutAfter; // the cut lies halfway after the last of these markers
        bool Loads;
        int32_t Warnings;
    } cases[] = {
        {"Huffman", cjpeg({}), kScan, true, 2},
        {"Huffman progressive", cjpeg({"-progressive"}), kScan, true, 2},
        {"arithmetic", cjpeg({"-arithmetic"}), kScan, true, 1},
        {"arithmetic progressive", cjpeg({"-arithmetic", "-progressive"}), kScan, true, 1},
        {"a long comment", Through(cjpeg({}), "wrjpgcom", {"-comment", QString(1000, 'c')}),
         kComment, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const Bytes& file = c.File;
        ASSERT_FALSE(Load(file, iefJPEG));
        EXPECT_EQ(fIO.Params().JPEGWarningCount, 0);
        const size_t cut = HalfwayAfterLast(file, c.CutAfter);
        ASSERT_GT(cut, 0u);
        EXPECT_EQ(Load(Bytes(file.begin(), file.begin() + ptrdiff_t(cut)), iefJPEG), !c.Loads);
        if (c.Loads) {
            EXPECT_EQ(fIO.IEBitmap()->Width(), 70);
            EXPECT_EQ(fIO.IEBitmap()->Height(), 46);
        }
        EXPECT_EQ(fIO.Params().JPEGWarningCount, c.Warnings);
    }
}

// A frame that is whole loads when a later one is cut; the cut one fails.
TEST_F(CutFiles, AGIFCutAfterAWholeFrameLoadsThatFrame) {
    const Bytes two = Magick({"(", "rose:", "-flip", ")", "-coalesce"}, "GIF");
    ASSERT_FALSE(Load(two, iefGIF, 0));
    const QByteArray first = test::BitmapRGB(*fIO.IEBitmap());
    const Bytes cut(two.begin(), two.end() - 100); // inside the second frame's data
    EXPECT_FALSE(Load(cut, iefGIF, 0));
    EXPECT_TRUE(test::BitmapRGB(*fIO.IEBitmap()) == first);
    EXPECT_TRUE(Load(cut, iefGIF, 1));
}

// Through the component a TIFF page the file does not hold is a failed load: an index past the
// chain, a directory cut inside its entries or inside the values of its pixel tags. Values of
// other tags cut away lose only what they said. Counting pages is unchanged.
TEST_F(CutFiles, ATIFFPageWithoutItsDirectoryFails) {
    const Bytes tiff = Magick({"-compress", "None"}, "TIFF");
    ASSERT_FALSE(Load(tiff, iefTIFF, 0));
    const QByteArray whole = test::BitmapRGB(*fIO.IEBitmap());
    EXPECT_TRUE(Load(tiff, iefTIFF, 1));

    const size_t directory = platform::GetLE<uint32_t>(tiff.data() + 4);
    const size_t entries = platform::GetLE<uint16_t>(tiff.data() + directory);
    const size_t valuesStart = directory + 2 + 12 * entries + 4;
    // The values follow the directory in tag order: bits per sample (a pixel tag) first.
    ASSERT_EQ(platform::GetLE<uint16_t>(tiff.data() + directory + 2 + 12 * 2), 258);
    ASSERT_EQ(platform::GetLE<uint32_t>(tiff.data() + directory + 2 + 12 * 2 + 8), valuesStart);
    const auto upTo = [&](size_t end) {
        return Bytes(tiff.begin(), tiff.begin() + ptrdiff_t(end));
    };
    EXPECT_TRUE(Load(upTo(directory + 2 + 12 * 5), iefTIFF)) << "inside the entries";
    EXPECT_TRUE(Load(upTo(valuesStart + 2), iefTIFF)) << "inside bits per sample";
    EXPECT_FALSE(Load(upTo(tiff.size() - 1), iefTIFF)) << "inside the last value";
    EXPECT_TRUE(test::BitmapRGB(*fIO.IEBitmap()) == whole);

    test::ByteStream stream(upTo(directory - 1));
    int32_t pages = -1;
    bool aborting = false;
    TIEProgressRecord progress;
    progress.Aborting = &aborting;
    TIEMask* mask = nullptr;
    IEReadTIFF(nullptr, stream, pages, nullptr, progress, false, mask, false, false, false);
    EXPECT_EQ(pages, 0);
    EXPECT_FALSE(aborting);
}

} // namespace
