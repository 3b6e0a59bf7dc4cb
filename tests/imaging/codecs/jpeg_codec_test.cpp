// The JPEG reader and writer against libjpeg's own tools, ImageMagick and Pillow: fixtures are
// made at test time, pixels compared with djpeg's output of the same file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "imaging/codecs/jpegfilt.h"
#include "imaging/codecs/zazodedio_params.h"
#include "imaging/core/iebitmap.h"
#include "imaging/core/ieicc.h"
#include "imaging/io/zazodedio.h"
#include "imaging/io/zazodedio_jpeg.h"
#include "imaging/support/IOTestSupport.h"
#include "imaging/support/TestProfiles.h"
#include "platform/rtl/Stream.h"

using namespace imaging;

namespace {

using test::FileBytes;
using test::WriteFile;

using Bytes = std::vector<uint8_t>;

// The pixel bytes of a binary PNM (after its header of three or four numbers).
Bytes PNMPixels(const QByteArray& Pnm) {
    // P5 and P6 headers hold width, height and maximum value after the two-letter mark. For "P6",
    // 97 61 and 255 on separate lines, the loop ends at index 12, on the last line break, and the
    // pixels begin at 13.
    int numbers = Pnm.startsWith("P5") || Pnm.startsWith("P6") ? 3 : 0;
    qsizetype p = 2;
    while (numbers > 0) {
        while (p < Pnm.size() && QChar(Pnm[p]).isSpace())
            ++p;
        while (p < Pnm.size() && QChar(Pnm[p]).isDigit())
            ++p;
        --numbers;
    }
    // Exactly one separator is skipped here. Skipping all white space would eat leading pixels
    // whose values happen to be those of a space or line break.
    ++p;
    return Bytes(Pnm.begin() + p, Pnm.end());
}

// Rows top first: red, green, blue of ie24RGB, the bytes of ie8g and ieCMYK.
Bytes BitmapBytes(TIEBitmap& Bitmap) {
    Bytes out;
    for (int32_t y = 0; y < Bitmap.Height(); ++y) {
        // Fetched row by row and copied only up to the pixel width, so anything behind a row's
        // last pixel stays out of the comparison.
        const uint8_t* row = Bitmap.GetScanline(y);
        if (Bitmap.PixelFormat() == ie24RGB) {
            for (int32_t x = 0; x < Bitmap.Width(); ++x)
                out.insert(out.end(), {row[3 * x + 2], row[3 * x + 1], row[3 * x]});
        } else {
            const int32_t n = Bitmap.Width() * (Bitmap.PixelFormat() == ieCMYK ? 4 : 1);
            out.insert(out.end(), row, row + n);
        }
    }
    return out;
}

// Fixture with one bitmap and one parameter record for a whole test. Settings such as the scale,
// the colour space or the thumbnail mode stay in fParams across calls, and reads write the file's
// values into it, so loops set or reset what their next turn relies on.
class JPEGCodec : public test::ImagingIOTest {
protected:
    // Reads a file as the component's loads do; answers the rows.
    int32_t Read(const Bytes& Data, bool Native = false, bool ParamsOnly = false,
                 int64_t Offset = 0) {
        test::ByteStream stream(Data);
        // Offset lets a test start in the middle of the data, as a load from a stream already
        // moved forward does.
        stream.SetPosition(Offset);
        fAborting = false;
        TIEProgressRecord progress;
        progress.Aborting = &fAborting;
        // No separate tables stream, and -1 means no limit on the rows. Native decides whether
        // gray and CMYK files keep their own pixel format or become ie24RGB. Tests that need a
        // tables stream, a row limit or a placement call IEReadJPEG themselves.
        return IEReadJPEG(stream, nullptr, fBitmap, fParams, progress, ParamsOnly, false, true,
                          false, true, true, -1, Native);
    }

    Bytes Write(TIEBitmap& Bitmap) {
        platform::TMemoryStream stream;
        fAborting = false;
        TIEProgressRecord progress;
        progress.Aborting = &fAborting;
        IEWriteJPEG(stream, Bitmap, fParams, progress);
        const auto* p = static_cast<const uint8_t*>(stream.Memory());
        // The bytes are copied while the local stream still owns them; whatever was written before
        // an abort is included.
        return Bytes(p, p + stream.Size());
    }

    std::string Make(const QString& Name, const QString& Program, QStringList Arguments) {
        const std::string path = Path(Name);
        // The output path goes last, so this suits programs whose final argument is the output, as
        // ImageMagick's is. The cjpeg calls use -outfile and go through RunPeer directly.
        Arguments << QString::fromStdString(path);
        test::RunPeer(Program, Arguments);
        return path;
    }

    // A 97 x 61 colour picture as PPM, the source of the cjpeg fixtures.
    std::string Picture() {
        // Neither side is a multiple of 8 or 16: 97 is 6 x 16 + 1 and 61 is 3 x 16 + 13. The
        // fixtures therefore have partly filled blocks at the right and bottom edges.
        return Make("picture.ppm", "convert-im6.q16",
                    {"-seed", "4", "-size", "97x61", "plasma:fractal", "-depth", "8"});
    }

    Bytes Djpeg(const std::string& Path, const QStringList& Options = {}) {
        // With -pnm djpeg writes one byte per pixel for gray files and three for colour. The
        // options stand before the file name, where djpeg expects them.
        return PNMPixels(
            test::RunPeer("djpeg", QStringList(Options) << "-pnm" << QString::fromStdString(Path)));
    }

    TIEBitmap fBitmap;
    TIOParamsVals fParams{nullptr};
    bool fAborting = false;
};

TEST_F(JPEGCodec, ReadsLibjpegFilesAsDjpegDecodesThem) {
    const QString ppm = QString::fromStdString(Picture());
    // A sequential file of one scan per component: several scans, no progression.
    const std::string script = Path("scans.txt");
    // Each line of the script is one scan and names one component, so the three components come
    // one after another instead of interleaved.
    const std::string scans = "0;\n1;\n2;\n";
    WriteFile(script, Bytes(scans.begin(), scans.end()));
    struct Case {
        const char* Name;
        QStringList Options;
        // The numbers used throughout these tests: 0 RGB, 1 gray, 2 YCbCr, 3 CMYK, 4 YCCK.
        int ColorSpace;
        bool Progressive;
    } cases[] = {{"baseline", {"-quality", "85"}, 2, false},
                 {"progressive", {"-progressive"}, 2, true},
                 {"gray", {"-grayscale"}, 1, false},
                 {"rgb", {"-rgb"}, 0, false},
                 {"arithmetic", {"-arithmetic"}, 2, false},
                 {"restarts", {"-restart", "1"}, 2, false},
                 {"multi-scan", {"-scans", QString::fromStdString(script)}, 2, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string path = Path(QString(c.Name) + ".jpg");
        test::RunPeer("cjpeg", QStringList(c.Options)
                                   << "-outfile" << QString::fromStdString(path) << ppm);
        const Bytes file = FileBytes(path);
        EXPECT_EQ(Read(file), 61);
        EXPECT_FALSE(fAborting);
        EXPECT_EQ(fBitmap.PixelFormat(), ie24RGB);
        EXPECT_EQ(fBitmap.Width(), 97);
        EXPECT_EQ(fParams.JPEGColorSpace, c.ColorSpace);
        EXPECT_EQ(fParams.JPEGProgressive, c.Progressive);
        Bytes expected = Djpeg(path);
        // A gray file is checked twice: read natively it must equal djpeg's single bytes, and read
        // normally each byte must appear three times.
        if (c.ColorSpace == 1) {
            Bytes rgb;
            for (uint8_t v : expected)
                rgb.insert(rgb.end(), {v, v, v});
            EXPECT_EQ(Read(file, true), 61);
            EXPECT_EQ(fBitmap.PixelFormat(), ie8g);
            EXPECT_EQ(BitmapBytes(fBitmap), expected);
            // The native read left an ie8g bitmap, so the file is read again before the 24-bit
            // comparison that all cases share.
            Read(file);
            expected = rgb;
        }
        EXPECT_EQ(BitmapBytes(fBitmap), expected);
    }
}

TEST_F(JPEGCodec, ScalesAsDjpegAndChoosesTheAutomaticScaleByBothSides) {
    const std::string path = Path("scaled.jpg");
    test::RunPeer("cjpeg",
                  {"-outfile", QString::fromStdString(path), QString::fromStdString(Picture())});
    const Bytes file = FileBytes(path);
    for (int scale : {2, 3, 4}) {
        fParams.JPEGScale = uint8_t(scale);
        Read(file);
        // Scale settings 2, 3 and 4 stand for a half, a quarter and an eighth: 1 << 1, 1 << 2 and
        // 1 << 3.
        const int denominator = 1 << (scale - 1);
        EXPECT_EQ(fParams.JPEGAppliedScale, denominator);
        EXPECT_EQ(BitmapBytes(fBitmap), Djpeg(path, {"-scale", QString("1/%1").arg(denominator)}));
    }
    // The target is 300 x 200. At 1/8 a 2400 x 1600 image just fills it, but 2399 / 8 is below
    // 300, so the width alone forces 1/4 although the height would still do.
    for (auto [width, expected] : {std::pair{2400, 8}, std::pair{2399, 4}}) {
        const std::string big =
            Make("big.jpg", "convert-im6.q16", {"-size", QString("%1x1600").arg(width), "xc:gray"});
        // Set again for each file, because a read replaces Width and Height with the file's values
        // and the automatic choice takes its target from them. The following read takes only the
        // parameters, which is enough to choose a scale.
        fParams.JPEGScale = 0;
        fParams.Width = 300;
        fParams.Height = 200;
        Read(FileBytes(big), false, true);
        EXPECT_EQ(fParams.JPEGAppliedScale, expected);
    }
}

TEST_F(JPEGCodec, AdobeCMYKAndYCCKAreStoredAsRead) {
    const std::string picture = Make("cmyk-source.png", "convert-im6.q16",
                                     {"-seed", "2", "-size", "40x30", "plasma:fractal"});
    const std::string path = Path("cmyk.jpg");
    test::RunPeer("/usr/bin/python3",
                  {"-c",
                   "import sys\nfrom PIL import Image\n"
                   "Image.open(sys.argv[1]).convert('CMYK').save(sys.argv[2], quality=95)",
                   QString::fromStdString(picture), QString::fromStdString(path)});
    const Bytes file = FileBytes(path);
    EXPECT_EQ(Read(file, true), 30);
    EXPECT_EQ(fParams.JPEGColorSpace, 3);
    EXPECT_EQ(fBitmap.PixelFormat(), ieCMYK);
    // ImageMagick's ink amounts, inverted as Adobe files store them.
    auto magick = [](const std::string& Path) {
        // The output name cmyk:- sends raw samples to standard output, four bytes per pixel
        // without a header, so they line up with BitmapBytes of an ieCMYK bitmap.
        const QByteArray cmyk = test::RunPeer(
            "convert-im6.q16", {QString::fromStdString(Path), "-depth", "8", "cmyk:-"});
        Bytes inverted(cmyk.begin(), cmyk.end());
        for (uint8_t& b : inverted)
            b = uint8_t(255 - b);
        return inverted;
    };
    EXPECT_EQ(BitmapBytes(fBitmap), magick(path));
    // The Adobe marker is kept, the JFIF header never.
    EXPECT_GE(fParams.JPEGMarkerList.IndexOf(0xEE), 0);
    EXPECT_LT(fParams.JPEGMarkerList.IndexOf(0xE0), 0);
    // The same file without the native flag is converted; only the resulting format and row count
    // are checked.
    EXPECT_EQ(Read(file, false), 30);
    EXPECT_EQ(fBitmap.PixelFormat(), ie24RGB);

    // ImageMagick writes YCCK: libjpeg's CMYK lands in the native format the same way.
    const std::string ycck = Make("ycck.jpg", "convert-im6.q16",
                                  {QString::fromStdString(picture), "-colorspace", "CMYK"});
    EXPECT_EQ(Read(FileBytes(ycck), true), 30);
    EXPECT_EQ(fParams.JPEGColorSpace, 4);
    EXPECT_EQ(fBitmap.PixelFormat(), ieCMYK);
    EXPECT_EQ(BitmapBytes(fBitmap), magick(ycck));
}

TEST_F(JPEGCodec, FindsTheStartWithin150PositionsAndReadsDensity) {
    TIEBitmap picture(31, 17, ie24RGB);
    fParams.JPEGColorSpace = 2;
    Bytes file = Write(picture);
    // JFIF units 2 (dots per centimetre), 118 by 118.
    ASSERT_EQ(std::string(file.begin() + 6, file.begin() + 10), "JFIF");
    // With the JFIF segment directly after the two start bytes, the unit is at byte 13 and the two
    // densities follow as big-endian pairs at 14 and 16.
    file[13] = 2;
    file[14] = 0, file[15] = 118, file[16] = 0, file[17] = 118;
    // Positions 0 to 149 are searched: with 149 filler bytes the image starts at the last of them,
    // with 150 it lies one too far. The filler value 0x11 cannot be taken for a start marker.
    for (auto [lead, found] : {std::pair{149, true}, std::pair{150, false}}) {
        Bytes data(size_t(lead), 0x11);
        data.insert(data.end(), file.begin(), file.end());
        test::ByteStream stream(data);
        EXPECT_EQ(IETryJPEG(stream), found ? lead : -1);
        // The search puts the stream back where it was, so the caller can go on to load from the
        // same place.
        EXPECT_EQ(stream.Position(), 0);
        Read(data);
        // The reader searches the same window as IETryJPEG, so what one does not find the other
        // aborts on.
        EXPECT_EQ(fAborting, !found);
    }
    Read(file);
    // 118 per centimetre times 2.54 is 299.72; the fraction is dropped, not rounded.
    EXPECT_EQ(fParams.DpiX(), 299);
    EXPECT_EQ(fParams.DpiY(), 299);
}

TEST_F(JPEGCodec, JoinsICCChunksBySequenceNumber) {
    const Bytes profile = test::SRGBProfileBytes();
    TIEBitmap picture(8, 8, ie24RGB);
    const Bytes plain = Write(picture);
    // Just the start marker. The profile segments go right behind it and the rest of the written
    // file follows after the loop.
    Bytes file(plain.begin(), plain.begin() + 2);
    // The added 1 makes three pieces cover the profile even when its size is not divisible by
    // three; a size of 10 gives pieces of 4, 4 and 2.
    const size_t third = profile.size() / 3 + 1;
    // The file order 2, 1, 3 differs from the sequence order, so joining the chunks as they come
    // would give a broken profile. Numbers 0 and 7 lie outside the stated count of 3.
    for (int sequence : {2, 1, 3, 0, 7}) {
        // Both bounds keep the range inside the profile: sequence 0 would otherwise start before
        // it and the third piece would end behind it.
        const size_t from = std::min(profile.size(), size_t(std::max(sequence - 1, 0)) * third);
        const size_t to =
            sequence >= 1 && sequence <= 3 ? std::min(profile.size(), from + third) : from + 5;
        // The identifier with its closing zero takes 12 bytes, followed by the chunk's number and
        // the number of chunks.
        Bytes chunk{'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, uint8_t(sequence), 3};
        // Chunks numbered 0 or above the count are skipped (their bytes are junk here).
        if (sequence >= 1 && sequence <= 3)
            chunk.insert(chunk.end(), profile.begin() + long(from), profile.begin() + long(to));
        else
            chunk.insert(chunk.end(), 5, 0xAB);
        // The length field counts its own two bytes but not the marker, hence the 2 added to the
        // chunk's size.
        const size_t length = chunk.size() + 2;
        file.insert(file.end(), {0xFF, 0xE2, uint8_t(length >> 8), uint8_t(length)});
        file.insert(file.end(), chunk.begin(), chunk.end());
    }
    file.insert(file.end(), plain.begin() + 2, plain.end());
    test::ByteStream stream(file);
    TIOParamsVals params(nullptr);
    IEJpegReadICCProfile(stream, params);
    ASSERT_TRUE(params.SourceProfile);
    EXPECT_TRUE(params.SourceProfile->IsValid());
    // Reading the profile leaves the stream at its start, so the length measured next covers the
    // whole file.
    EXPECT_EQ(stream.Position(), 0);
    EXPECT_EQ(IEJpegStreamLength(stream), int32_t(file.size()));
}

TEST_F(JPEGCodec, TruncatedDataLoadsWithWarningsAndEmptyDataAborts) {
    const std::string path = Path("whole.jpg");
    test::RunPeer("cjpeg",
                  {"-outfile", QString::fromStdString(path), QString::fromStdString(Picture())});
    const Bytes whole = FileBytes(path);
    // Half of the file still answers all 61 rows: libjpeg ends the data itself, fills in what is
    // missing and counts a warning instead of failing.
    EXPECT_EQ(Read(Bytes(whole.begin(), whole.begin() + long(whole.size() / 2))), 61);
    EXPECT_FALSE(fAborting);
    EXPECT_GT(fParams.JPEGWarningCount, 0);
    EXPECT_EQ(Read(Bytes{}), 0);
    EXPECT_TRUE(fAborting);
    // Twenty bytes are the start marker and the JFIF segment (2 + 18). No image size has been read
    // by then, so there is nothing to load, unlike the half file above.
    EXPECT_EQ(Read(Bytes(whole.begin(), whole.begin() + 20)), 0);
    EXPECT_TRUE(fAborting);
}

// A memory stream over the first Count bytes of Data that reports the size of all of Data.
class OverstatedStream : public platform::TCustomMemoryStream {
public:
    // Reads are bounded by Count, while Size answers the length of the whole vector. A reader that
    // trusted Size and used the memory directly would run past the block.
    OverstatedStream(const Bytes& Data, int64_t Count) : fClaimed(int64_t(Data.size())) {
        // The cast is needed only for the pointer's type. Write below stores nothing, so the
        // vector's bytes stay unchanged.
        SetPointer(const_cast<uint8_t*>(Data.data()), Count);
    }
    int64_t Write(const void*, int64_t) override { return 0; }
    int64_t Size() override { return fClaimed; }

private:
    int64_t fClaimed;
};

TEST_F(JPEGCodec, ReadsMemoryAndFileStreamsAlike) {
    // Large enough for several reads of a file stream.
    const std::string ppm =
        Make("large.ppm", "convert-im6.q16",
             {"-seed", "7", "-size", "800x600", "plasma:fractal", "-depth", "8"});
    const std::string path = Path("large.jpg");
    test::RunPeer("cjpeg", {"-quality", "100", "-outfile", QString::fromStdString(path),
                            QString::fromStdString(ppm)});
    const Bytes file = FileBytes(path);
    ASSERT_GT(file.size(), 3u * 65536);
    const Bytes expected = Djpeg(path);
    test::ByteStream memory(file);
    platform::TFileStream onDisk(path, platform::fmOpenRead);
    // A block of half the file that claims the whole: the rest, though it lies right behind the
    // block, is not read; the image loads as a truncated file does.
    OverstatedStream overstated(file, int64_t(file.size() / 2));
    struct Case {
        const char* Name;
        platform::TStream& Stream;
        // Whether the stream can deliver the full file. It decides both whether warnings are
        // expected and whether the pixels are compared.
        bool Whole;
    } cases[] = {
        {"memory", memory, true}, {"file", onDisk, true}, {"overstated", overstated, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        fAborting = false;
        TIEProgressRecord progress;
        progress.Aborting = &fAborting;
        // Called directly because the fixture's Read would wrap the data in its own memory stream
        // and hide the kind of stream under test.
        EXPECT_EQ(IEReadJPEG(c.Stream, nullptr, fBitmap, fParams, progress, false, false, false,
                             false, false, false, -1, false),
                  600);
        EXPECT_FALSE(fAborting);
        // Warnings must appear for the overstated stream and for no other: an unnoticed end of
        // data would fail here as much as a needless warning.
        EXPECT_EQ(fParams.JPEGWarningCount > 0, !c.Whole);
        if (c.Whole) {
            EXPECT_EQ(BitmapBytes(fBitmap), expected);
        }
    }
}

// Splits a JPEG file into a tables-only stream (SOI, its DQT and DHT segments, EOI) and the
// abbreviated image stream without them, as TIFF files hold JPEG data.
std::pair<Bytes, Bytes> SplitTables(const Bytes& File) {
    Bytes tables{0xFF, 0xD8}, image{0xFF, 0xD8};
    size_t at = 2;
    // Walks the segments behind the start marker up to the start of scan (0xDA). After that marker
    // comes coded data without segment lengths, so the walk cannot continue there.
    while (at + 4 <= File.size() && File[at] == 0xFF && File[at + 1] != 0xDA) {
        // The stored length includes its own two bytes but not the two of the marker: a segment
        // with length 67 takes 69 bytes.
        const size_t end = at + 2 + size_t((File[at + 2] << 8) | File[at + 3]);
        Bytes& to = File[at + 1] == 0xDB || File[at + 1] == 0xC4 ? tables : image;
        to.insert(to.end(), File.begin() + long(at), File.begin() + long(end));
        at = end;
    }
    tables.insert(tables.end(), {0xFF, 0xD9});
    // Everything from the start of scan on, the coded data and the end marker included, is copied
    // as it stands.
    image.insert(image.end(), File.begin() + long(at), File.end());
    return {tables, image};
}

// The first strip and the JPEG tables of a little-endian TIFF's first directory.
std::pair<Bytes, Bytes> TIFFStripAndTables(const Bytes& File) {
    const auto u16 = [&](size_t at) { return uint32_t(File[at] | File[at + 1] << 8); };
    const auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    // The TIFF header holds the offset of the first directory at byte 4.
    const size_t ifd = u32(4);
    uint32_t offset = 0, count = 0, tablesAt = 0, tablesCount = 0;
    for (uint32_t i = 0; i < u16(ifd); ++i) {
        // A directory is a two-byte count followed by entries of 12 bytes: tag, type, count and
        // value.
        const size_t entry = ifd + 2 + 12 * i;
        const uint32_t tag = u16(entry);
        // Type 3 is a 16-bit value, stored in the first two bytes of the value field; the other
        // types are read as 32 bits.
        const uint32_t value = u16(entry + 2) == 3 ? u16(entry + 8) : u32(entry + 8);
        // The strip offset and size are read straight from their entries, which works while the
        // file has a single strip; with several, the field would hold the place of a list. The
        // tables are longer than four bytes, so their field is an offset and the entry's count is
        // their length.
        if (tag == 273)
            offset = value;
        else if (tag == 279)
            count = value;
        else if (tag == 347)
            tablesAt = value, tablesCount = u32(entry + 4);
    }
    return {Bytes(File.begin() + offset, File.begin() + offset + count),
            Bytes(File.begin() + tablesAt, File.begin() + tablesAt + tablesCount)};
}

TEST_F(JPEGCodec, ReadsAbbreviatedStreamsWithTheirTables) {
    const std::string path = Path("full.jpg");
    test::RunPeer("cjpeg",
                  {"-outfile", QString::fromStdString(path), QString::fromStdString(Picture())});
    const auto [tables, image] = SplitTables(FileBytes(path));
    test::ByteStream tablesStream(tables), imageStream(image);
    TIEProgressRecord progress;
    progress.Aborting = &fAborting;
    // The second stream supplies the quantisation and Huffman tables that the image stream lacks.
    // The result must equal djpeg's decoding of the file before it was split.
    EXPECT_EQ(IEReadJPEG(imageStream, &tablesStream, fBitmap, fParams, progress, false, false,
                         false, false, false, false, -1, false),
              61);
    EXPECT_FALSE(fAborting);
    EXPECT_EQ(BitmapBytes(fBitmap), Djpeg(path));
    // Without its tables the image stream cannot be decoded.
    EXPECT_EQ(Read(image), 0);
    EXPECT_TRUE(fAborting);

    // libtiff's RGB-coded JPEG strips (component ids R, G, B) decode as libtiff decodes them,
    // also when the caller asks for raw colours (only YCbCr-labelled data reads raw).
    const std::string tiff = Path("rgb.tif");
    test::RunPeer("convert-im6.q16", {QString::fromStdString(Picture()), "-compress", "none",
                                      QString::fromStdString(Path("plain.tif"))});
    // jpeg:r keeps the colours as RGB inside the JPEG data, and -r 61 puts all rows into one
    // strip, as TIFFStripAndTables needs.
    test::RunPeer("tiffcp", {"-c", "jpeg:r", "-r", "61", QString::fromStdString(Path("plain.tif")),
                             QString::fromStdString(tiff)});
    test::RunPeer("tiffcp", {"-c", "none", QString::fromStdString(tiff),
                             QString::fromStdString(Path("decoded.tif"))});
    const QByteArray libtiff = test::ImageMagickRGB(Path("decoded.tif"));
    const auto [strip, stripTables] = TIFFStripAndTables(FileBytes(tiff));
    for (bool raw : {false, true}) {
        SCOPED_TRACE(raw);
        // Fresh streams for each turn, since a read moves the position of both.
        test::ByteStream stripStream(strip), stripTablesStream(stripTables);
        fAborting = false;
        EXPECT_EQ(IEReadJPEG(stripStream, &stripTablesStream, fBitmap, fParams, progress, false,
                             raw, false, false, false, false, -1, false),
                  61);
        EXPECT_FALSE(fAborting);
        EXPECT_EQ(fParams.JPEGColorSpace, 0);
        EXPECT_EQ(test::BitmapRGB(fBitmap), libtiff);
    }
}

TEST_F(JPEGCodec, MaxRowsEndsTheReadEarlyAndAbortsWhenNotReached) {
    const std::string path = Path("rows.jpg");
    test::RunPeer("cjpeg",
                  {"-outfile", QString::fromStdString(path), QString::fromStdString(Picture())});
    const Bytes file = FileBytes(path);
    const Bytes expected = Djpeg(path);
    // The limits lie below, at and above the 61 rows of the image. Only a limit the image cannot
    // reach counts as an abort, and even then all 61 rows have been decoded.
    for (auto [maxRows, rows, aborts] :
         {std::tuple{10, 10, false}, std::tuple{61, 61, false}, std::tuple{80, 61, true}}) {
        SCOPED_TRACE(maxRows);
        test::ByteStream stream(file);
        fAborting = false;
        TIEProgressRecord progress;
        progress.Aborting = &fAborting;
        EXPECT_EQ(IEReadJPEG(stream, nullptr, fBitmap, fParams, progress, false, false, false,
                             false, false, false, maxRows, false),
                  rows);
        EXPECT_EQ(fAborting, aborts);
        const Bytes got = BitmapBytes(fBitmap);
        // Just the rows answered are compared, 10 x 291 = 2910 bytes for the first case. What the
        // bitmap holds below an early end is not part of the check.
        const size_t n = size_t(rows) * 97 * 3;
        EXPECT_TRUE(std::equal(expected.begin(), expected.begin() + long(n), got.begin()));
    }
}

// A placed read writes the decoded pixels into the caller's bitmap from the place on, clipped
// to it, and leaves the rest of the bitmap as it was; a bitmap of another pixel format aborts it.
TEST_F(JPEGCodec, PlacedReadsFillTheCallersBitmapClipped) {
    const std::string path = Path("placed.jpg");
    test::RunPeer("cjpeg",
                  {"-outfile", QString::fromStdString(path), QString::fromStdString(Picture())});
    const Bytes file = FileBytes(path);
    const Bytes decoded = Djpeg(path); // 97 x 61, R, G, B
    struct Case {
        const char* Name;
        // Size of the caller's bitmap and the place of the image's top left pixel in it. In
        // "clipped", bitmap columns 10 to 59 take image columns 0 to 49 and rows 5 to 39 take 0 to
        // 34. In "outside" the place lies beyond both edges, so no pixel lands.
        int32_t Width, Height, X, Y;
        TIEPixelFormat Format;
    } cases[] = {{"whole", 97, 61, 0, 0, ie24RGB},
                 {"inside", 120, 80, 11, 7, ie24RGB},
                 {"clipped", 60, 40, 10, 5, ie24RGB},
                 {"outside", 50, 30, 55, 35, ie24RGB},
                 {"gray", 97, 61, 0, 0, ie8g}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const bool placed = c.Format == ie24RGB;
        const int32_t channels = placed ? 3 : 1;
        TIEBitmap bitmap(c.Width, c.Height, c.Format);
        for (int32_t y = 0; y < c.Height; ++y)
            std::memset(bitmap.GetScanline(y), 0x5A, size_t(c.Width * channels));
        test::ByteStream stream(file);
        fAborting = false;
        TIEProgressRecord progress;
        progress.Aborting = &fAborting;
        const TJpegPlacement place{c.X, c.Y};
        const int32_t rows = IEReadJPEG(stream, nullptr, bitmap, fParams, progress, false, false,
                                        false, false, false, false, -1, false, &place);
        // The answer counts decoded rows, not stored ones: 61 also when the image is clipped or
        // falls wholly outside. A gray bitmap gives 0 rows and an abort.
        EXPECT_EQ(rows, placed ? 61 : 0);
        EXPECT_EQ(fAborting, !placed);
        // An ordinary read sizes the bitmap to the image; a placed one must keep the caller's size
        // and format.
        ASSERT_EQ(bitmap.Width(), c.Width);
        ASSERT_EQ(bitmap.Height(), c.Height);
        ASSERT_EQ(bitmap.PixelFormat(), c.Format);
        const Bytes got = BitmapBytes(bitmap);
        for (int32_t y = 0; y < c.Height; ++y)
            for (int32_t x = 0; x < c.Width; ++x) {
                // Back from the bitmap to the image: in "inside", pixel 11, 7 is image pixel 0, 0
                // and pixel 107, 67 is the last one, 96, 60.
                const int32_t sx = x - c.X, sy = y - c.Y;
                const bool inside = placed && sx >= 0 && sy >= 0 && sx < 97 && sy < 61;
                for (int32_t k = 0; k < channels; ++k) {
                    const uint8_t want =
                        inside ? decoded[size_t((sy * 97 + sx) * 3 + k)] : uint8_t(0x5A);
                    ASSERT_EQ(got[size_t((y * c.Width + x) * channels + k)], want) << x << "," << y;
                }
            }
    }
}

TEST_F(JPEGCodec, ExifResolutionOnlyWithoutAJFIFDensity) {
    TIEBitmap picture(16, 16, ie24RGB);
    struct Case {
        int ColorSpace; // 0 writes no JFIF header: libjpeg reports 1 by 1
        const char* Unit;
        // The resolution expected after the read: 100 per inch stays 100, 100 per centimetre
        // becomes 254, and in the last case the JFIF density of 300 wins over the EXIF value.
        int Expected;
    } cases[] = {{0, "inches", 100}, {0, "cm", 254}, {2, "cm", 300}};
    // 100 pixels per centimetre are 254 dpi: the EXIF reader converts them once, not twice.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Unit + std::to_string(c.ColorSpace));
        // The previous turn's read left its resolution and EXIF fields in the record; without the
        // reset they would be part of the next file written.
        fParams.SetDefaultParams();
        fParams.SetDpiX(300);
        fParams.SetDpiY(300);
        fParams.JPEGColorSpace = uint8_t(c.ColorSpace);
        const std::string path = Path("exif.jpg");
        WriteFile(path, Write(picture));
        // exiftool adds the fields to the finished file, so the writer has no part in them. With
        // -overwrite_original no backup copy is left beside it.
        test::RunPeer("exiftool",
                      {"-q", "-overwrite_original", "-EXIF:XResolution=100",
                       "-EXIF:YResolution=100", QString("-EXIF:ResolutionUnit=") + c.Unit,
                       QString::fromStdString(path)});
        Read(FileBytes(path));
        EXPECT_FALSE(fAborting);
        EXPECT_EQ(fParams.DpiX(), c.Expected);
        EXPECT_EQ(fParams.DpiY(), c.Expected);
        // The EXIF fields agree with the resolution taken.
        EXPECT_EQ(fParams.EXIFXResolution, c.Expected);
    }
}

TEST_F(JPEGCodec, ThumbnailModeWithoutAThumbnailReadsTheImageFromTheEntryPosition) {
    const std::string path = Path("nothumb.jpg");
    test::RunPeer("cjpeg",
                  {"-outfile", QString::fromStdString(path), QString::fromStdString(Picture())});
    // Another JPEG's start before the entry position: reading from 0 would find it first.
    Bytes data{0xFF, 0xD8, 0xFF, 0xE0, 0, 0};
    // Fills up to byte 20, where the real image begins; the entry position passed to Read below is
    // the same number.
    data.resize(20, 0x11);
    const Bytes file = FileBytes(path);
    data.insert(data.end(), file.begin(), file.end());
    fParams.SetJPEGLoadEXIFThumbnail(true);
    // Placeholder sizes that must give way to the full image's 97 once the search for a thumbnail
    // finds none.
    fParams.Width = 5;
    fParams.Height = 6;
    EXPECT_EQ(Read(data, false, false, 20), 61);
    EXPECT_FALSE(fAborting);
    // Falling back to the full image does not switch the mode off: the setting is the caller's and
    // must survive the read.
    EXPECT_TRUE(fParams.JPEGLoadEXIFThumbnail());
    EXPECT_EQ(fParams.Width, 97);
    EXPECT_EQ(BitmapBytes(fBitmap), Djpeg(path));
}

TEST_F(JPEGCodec, WritesEachColourSpaceReadableByPeers) {
    TIEBitmap picture(64, 48, ie24RGB);
    for (int32_t y = 0; y < 48; ++y)
        for (int32_t x = 0; x < 64 * 3; ++x)
            picture.GetScanline(y)[x] = uint8_t(x * 3 + y * 5);
    struct Case {
        int ColorSpace;
        const char* Magick;
        // Horizontal by vertical factors per component. The two luma-chroma spaces with 2x2 keep
        // chroma at half size in both directions; in YCCK the black component stays at full size
        // like luma.
        const char* Sampling;
    } cases[] = {{0, "sRGB", "1x1,1x1,1x1"},
                 {1, "Gray", "1x1"},
                 {2, "sRGB", "2x2,1x1,1x1"},
                 {3, "CMYK", "1x1,1x1,1x1,1x1"},
                 {4, "CMYK", "2x2,1x1,1x1,2x2"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ColorSpace);
        fParams.SetDefaultParams();
        // A density of 0 does not reach the file: where a JFIF header is written, it reads back as
        // 300.
        fParams.SetDpiX(0);
        fParams.SetDpiY(0);
        fParams.JPEGColorSpace = uint8_t(c.ColorSpace);
        fParams.JPEGQuality = 95;
        const Bytes file = Write(picture);
        EXPECT_FALSE(fAborting);
        const std::string path = Path(QString("cs%1.jpg").arg(c.ColorSpace));
        WriteFile(path, file);
        const QString described =
            test::RunPeer("identify-im6.q16", {"-format", "%[colorspace] %[jpeg:sampling-factor]",
                                               QString::fromStdString(path)});
        EXPECT_EQ(described, QString("%1 %2").arg(c.Magick, c.Sampling));
        // The JFIF segment comes directly after the start marker when there is one, so its name is
        // at bytes 6 to 9. Colour spaces 1 to 3 have it, 0 and 4 do not.
        const bool jfif = std::string(file.begin() + 6, file.begin() + 10) == "JFIF";
        EXPECT_EQ(jfif, c.ColorSpace >= 1 && c.ColorSpace <= 3);
        EXPECT_EQ(Read(file, true), 48);
        EXPECT_EQ(fParams.JPEGColorSpace, c.ColorSpace);
        // Read natively, gray keeps one channel and both four-ink spaces land in ieCMYK; RGB and
        // YCbCr give ie24RGB.
        EXPECT_EQ(fBitmap.PixelFormat(), c.ColorSpace == 1   ? ie8g
                                         : c.ColorSpace >= 3 ? ieCMYK
                                                             : ie24RGB);
        if (c.ColorSpace == 0) {
            EXPECT_EQ(BitmapBytes(fBitmap), Djpeg(path));
        }
        // Written at the default 300 dpi; files without JFIF read libjpeg's 1 by 1.
        EXPECT_EQ(fParams.DpiX(), jfif ? 300 : 1);
    }
}

TEST_F(JPEGCodec, WritesStoredMarkersOnceAndConvertsACopy) {
    TIEBitmap gray(20, 10, ie8g);
    fParams.JPEGColorSpace = 0;
    const char comment[] = "a comment";
    // The length of 12 takes in the literal's closing zero: five letters, six written zeros and
    // that one.
    fParams.JPEGMarkerList.AddMarker(0xEE, "Adobe\0\0\0\0\0\0", 12);
    // The comment is stored without its closing zero, hence the size less 1.
    fParams.JPEGMarkerList.AddMarker(0xFE, comment, int32_t(sizeof comment - 1));
    fParams.JPEGMarkerList.AddMarker(0xE5, "app5", 4);
    const Bytes file = Write(gray);
    // Colour space 0 needs three channels, so the gray bitmap has to be converted on the way; the
    // caller's own must come out unchanged.
    EXPECT_EQ(gray.PixelFormat(), ie8g);
    Read(file);
    ASSERT_EQ(fParams.JPEGMarkerList.Count(), 3);
    int adobe = 0;
    for (int32_t i = 0; i < fParams.JPEGMarkerList.Count(); ++i)
        adobe += fParams.JPEGMarkerList.MarkerType(i) == 0xEE;
    // libjpeg writes an Adobe marker of its own for RGB files. Writing the stored one too would
    // give two in the file.
    EXPECT_EQ(adobe, 1);
    // The markers come back with 0xE5 before 0xFE although they were added the other way round.
    EXPECT_EQ(fParams.JPEGMarkerList.MarkerType(1), 0xE5);
    EXPECT_EQ(fParams.JPEGMarkerList.MarkerType(2), 0xFE);
}

TEST_F(JPEGCodec, WriterFailures) {
    class ShortStream : public platform::TMemoryStream {
    public:
        int64_t Write(const void* Buffer, int64_t Count) override {
            // The cap applies to each call, not to the stream as a whole. A larger block is thus
            // taken only in part, which the writer has to notice from the count returned.
            return TMemoryStream::Write(Buffer, std::min<int64_t>(Count, 100));
        }
    } stream;
    TIEBitmap picture(300, 300, ie24RGB);
    bool aborting = false;
    TIEProgressRecord progress;
    progress.Aborting = &aborting;
    IEWriteJPEG(stream, picture, fParams, progress);
    EXPECT_TRUE(aborting);

    // Wider than the 16-bit size field of a JPEG file can express. This case raises an exception,
    // while the short stream before and the empty bitmap after it end with the abort flag.
    TIEBitmap wide(70000, 1, ie24RGB);
    aborting = false;
    platform::TMemoryStream out;
    try {
        IEWriteJPEG(out, wide, fParams, progress);
        ADD_FAILURE() << "no exception";
    } catch (const EIEJpegException& e) {
        // The message keeps a question mark where libjpeg's text would show the number.
        EXPECT_EQ(std::string(e.what()), "Maximum supported image dimension is ? pixels");
    }
    TIEBitmap empty;
    aborting = false;
    IEWriteJPEG(out, empty, fParams, progress);
    EXPECT_TRUE(aborting);
    EXPECT_EQ(IEJpegMessageText(53), "Not a JPEG file: starts with ?");
    EXPECT_EQ(IEJpegMessageText(1), "Sorry, there are legal restrictions on arithmetic coding");
    EXPECT_EQ(IEJpegMessageText(47), "Not implemented yet");
    EXPECT_EQ(IEJpegMessageText(73), "");
    EXPECT_EQ(IEJpegMessageText(124), "Corrupted");
}

class JPEGComponent : public test::ImagingIOTest {
protected:
    TZazodEdIO fIO;
};

TEST_F(JPEGComponent, StreamHeaderPositionsAndSavedMetadata) {
    fIO.IEBitmap()->Allocate(40, 30, ie8g);
    fIO.Params().EXIFPresent = true;
    fIO.Params().EXIFMake = "Vantrel Cameras";
    fIO.Params().XMPPacket = "<x:xmpmeta xmlns:x='adobe:ns:meta/'></x:xmpmeta>";
    fIO.StreamHeaders = true;
    platform::TMemoryStream stream;
    const Bytes lead(100, 0x11);
    // The save must start at the current position, so the header is expected at byte 100 and not
    // at 0.
    stream.WriteBuffer(lead.data(), 100);
    fIO.SaveToStreamJPEG(stream);
    ASSERT_FALSE(fIO.Aborting);
    // The caller's gray image is saved from a converted copy.
    EXPECT_EQ(fIO.IEBitmap()->PixelFormat(), ie8g);
    const auto* bytes = static_cast<const uint8_t*>(stream.Memory());
    // The header is eight bytes of name, padded with zeros, and a four-byte little-endian length:
    // 12 in all, so the image begins at 112. The explicit size 8 keeps the string from ending at
    // the first zero.
    EXPECT_EQ(std::string(bytes + 100, bytes + 108), std::string("JFIF\0\0\0\0", 8));
    const int32_t length = platform::GetLE<int32_t>(bytes + 108);
    EXPECT_EQ(stream.Size(), 112 + length);
    const std::string path = Path("saved.jpg");
    // The last use of the pointer into the stream's memory. The trailer written further down may
    // make the stream move its buffer, after which the pointer would no longer hold.
    WriteFile(path, Bytes(bytes + 112, bytes + stream.Size()));
    EXPECT_EQ(test::RunPeer("exiftool", {"-s3", "-Make", QString::fromStdString(path)}).trimmed(),
              "Vantrel Cameras");

    // Loads with and without the header end at the same place: after the image.
    const int64_t end = stream.Size();
    const Bytes trailer(7, 0x22);
    // Seven foreign bytes behind the image, so a load that simply ran to the end of the stream
    // would stop at the wrong place.
    stream.WriteBuffer(trailer.data(), 7);
    // Byte 100 is the stream header and byte 112 the image itself; with StreamHeaders on, the load
    // has to accept both.
    for (int64_t from : {int64_t(100), int64_t(112)}) {
        // Shrinking the bitmap first makes the width of 40 proof that the load filled it.
        fIO.IEBitmap()->Allocate(1, 1, ie24RGB);
        stream.SetPosition(from);
        fIO.LoadFromStreamJPEG(stream);
        EXPECT_FALSE(fIO.Aborting);
        EXPECT_EQ(fIO.IEBitmap()->Width(), 40);
        EXPECT_EQ(fIO.Params().EXIFMake, "Vantrel Cameras");
        if (from == 100) {
            EXPECT_EQ(stream.Position(), end);
        }
    }
    // A file load reads the file through the buffered stream: the same image and metadata.
    fIO.IEBitmap()->Allocate(1, 1, ie24RGB);
    fIO.LoadFromFileJPEG(path);
    EXPECT_FALSE(fIO.Aborting);
    EXPECT_EQ(fIO.IEBitmap()->Width(), 40);
    EXPECT_EQ(fIO.Params().EXIFMake, "Vantrel Cameras");
    EXPECT_EQ(fIO.Params().FileName, path);
}

TEST(JPEGMarkers, APP13ResolutionStaysInsideTheMarker) {
    // "8BIM", resource 0x03ED, an odd-length name padded to even, size 16, the record.
    Bytes app13{'P', 'h', 'o', 't', 'o',  's',  'h', 'o', 'p', ' ', '3', '.', '0', 0,
                '8', 'B', 'I', 'M', 0x03, 0xED, 2,   'a', 'b', 0,   0,   0,   0,   16};
    app13.resize(app13.size() + 16, 0);
    TIEMarkerList markers;
    markers.AddMarker(0xED, app13.data(), int32_t(app13.size()));
    IEUpdateAPP13Resolution(markers, 300, 72);
    // The record starts at byte 28: 14 for the program name with its zero, 4 for 8BIM, 2 for the
    // resource number, 4 for the padded name and 4 for the size.
    const uint8_t* record = markers.MarkerData(0) + 28;
    // Resolutions are 16.16 fixed-point numbers, so 300 is stored as 300 << 16. The horizontal one
    // is at offset 0, its unit at 4 and the vertical one at 8.
    EXPECT_EQ(platform::GetBE<uint32_t>(record), 300u << 16);
    EXPECT_EQ(platform::GetBE<uint16_t>(record + 4), 1);
    EXPECT_EQ(platform::GetBE<uint32_t>(record + 8), 72u << 16);
    // A record cut short by the marker's end is left alone.
    const Bytes cut(app13.begin(), app13.end() - 4);
    markers.SetMarker(0, 0xED, cut.data(), int32_t(cut.size()));
    // A resolution of 1 differs from the zeros in the record, so any partial update would show in
    // the comparison.
    IEUpdateAPP13Resolution(markers, 1, 1);
    EXPECT_TRUE(std::equal(cut.begin(), cut.end(), markers.MarkerData(0)));
}

// ---- the flat decoder interface

// One session, taken down in the interface's order.
struct FlatSession {
    // The member initialisers run before this body, so the error manager is already attached when
    // the decompressor is set up.
    FlatSession() { IEJpegCreateDecompress(D); }
    ~FlatSession() {
        IEJpegDestroyDecompress(D);
        IEJpegFreeDecompressor(D);
        // Freed last, so the error manager still exists while the decompressor is being destroyed.
        IEJpegFreeErrorManager(Errors);
    }
    // Must stay declared before Errors: members are initialised in the order of declaration, and
    // the error manager is made from D.
    TIEJpegDecompressor* D = IEJpegNewDecompressor();
    TIEJpegErrorManager* Errors = IEJpegNewErrorManager(D);
};

// What the feeding routine hands out, 100 bytes a call.
const Bytes* gFeed = nullptr;
size_t gFed = 0;
int FeedHundredBytes(TIEJpegDecompressor* Decompressor) {
    // The last portion is shorter: with 250 bytes the calls give 100, 100 and 50.
    const size_t count = std::min<size_t>(100, gFeed->size() - gFed);
    IEJpegSetSourceBuffer(Decompressor, gFeed->data() + gFed, count);
    gFed += count;
    return 1;
}

// The rows as the interface gives them, top first.
Bytes FlatDecode(const Bytes& File, TIEJpegFillInputBuffer Feed) {
    test::ByteStream stream(File);
    FlatSession session;
    // The stream source is set first and the feeding routine, if given, replaces its way of
    // refilling the buffer. The bytes then come from gFeed, so it has to hold the same file.
    IEJpegSetStreamSource(session.D, stream);
    if (Feed)
        IEJpegSetFillInputBuffer(session.D, Feed);
    EXPECT_EQ(IEJpegReadHeader(session.D, true), 1);
    EXPECT_TRUE(IEJpegStartDecompress(session.D));
    // Width and component count are those of the output, which are settled once decompression has
    // started; asked for earlier they could not size the row.
    const uint32_t rowBytes = IEJpegOutputWidth(session.D) * IEJpegOutputComponents(session.D);
    uint8_t** row = IEJpegAllocRows(session.D, 1, rowBytes, 1);
    Bytes out;
    // IEJpegReadScanlines moves the output line on by itself, so the loop needs no counter. The
    // one row buffer is used again each time and must be copied out before the next read.
    while (IEJpegOutputScanline(session.D) < IEJpegOutputHeight(session.D)) {
        EXPECT_EQ(IEJpegReadScanlines(session.D, row, 1), 1u);
        out.insert(out.end(), row[0], row[0] + rowBytes);
    }
    // libjpeg raises an error when finishing before all rows have been taken, so this comes only
    // after the loop.
    EXPECT_TRUE(IEJpegFinishDecompress(session.D));
    return out;
}

TEST_F(JPEGCodec, FlatDecoderReadsAsDjpegFromAStreamOrAFeedingRoutine) {
    const std::string path = Path("flat.jpg");
    test::RunPeer("cjpeg",
                  {"-outfile", QString::fromStdString(path), QString::fromStdString(Picture())});
    const Bytes file = FileBytes(path);
    // djpeg's red, green, blue as the interface's blue, green, red.
    Bytes expected = Djpeg(path);
    ASSERT_EQ(expected.size(), 97u * 61 * 3);
    for (size_t i = 0; i < expected.size(); i += 3)
        std::swap(expected[i], expected[i + 2]);
    EXPECT_EQ(FlatDecode(file, nullptr), expected);
    gFeed = &file;
    gFed = 0;
    EXPECT_EQ(FlatDecode(file, FeedHundredBytes), expected);
    // Shows that the data really came through the feeding routine, and to the last byte.
    EXPECT_EQ(gFed, file.size());
}

TEST_F(JPEGCodec, FlatDecoderRaisesLibjpegErrors) {
    const Bytes notJpeg(64, 'x');
    test::ByteStream stream(notJpeg);
    // Declared outside the try block, so the session outlives the exception and is taken down in
    // the usual order when the test ends.
    FlatSession session;
    IEJpegSetStreamSource(session.D, stream);
    try {
        IEJpegReadHeader(session.D, true);
        FAIL() << "no exception";
    } catch (const EIEJpegException& e) {
        // libjpeg's error arrives as a C++ exception from the call that met it, with the same text
        // that IEJpegMessageText gives for number 53.
        EXPECT_STREQ(e.what(), "Not a JPEG file: starts with ?");
    }
}

} // namespace
