#include "imaging/support/IOTestSupport.h"

#include "imaging/codecs/dicomfilt.h"
#include "imaging/codecs/zazodedio_params.h"
#include "imaging/core/iebitmap.h"
#include "imaging/io/iefileformats.h"
#include "imaging/io/zazodedio.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/rtl/Stream.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace imaging;

namespace {

using Bytes = std::vector<uint8_t>;

const QString kMeta = "(0002,0010) UI =LittleEndianExplicit\n"
                      "(0008,0016) UI =SecondaryCaptureImageStorage\n"
                      "(0008,0018) UI [1.2.3.4]\n"
                      "(0010,0010) PN [Test^Patient]\n";

// Image elements of a dump: samples, photometric interpretation, rows, columns, bits
// allocated and stored, pixel representation.
QString ImageElements(int samples, const QString& photometric, int rows, int columns, int allocated,
                      int stored, int signedness = 0) {
    return QString("(0028,0002) US %1\n(0028,0004) CS [%2]\n(0028,0010) US %3\n"
                   "(0028,0011) US %4\n(0028,0100) US %5\n(0028,0101) US %6\n"
                   "(0028,0102) US %7\n(0028,0103) US %8\n")
        .arg(samples)
        .arg(photometric)
        .arg(rows)
        .arg(columns)
        .arg(allocated)
        .arg(stored)
        .arg(stored - 1)
        .arg(signedness);
}

// A gray pattern of Count samples below 2^Bits, with its smallest and largest value in it.
std::vector<uint16_t> Pattern(int count, int bits, int seed = 0) {
    std::vector<uint16_t> values(static_cast<size_t>(count));
    const uint32_t top = (1u << bits) - 1;
    for (int i = 0; i < count; ++i)
        values[size_t(i)] =
            uint16_t((uint32_t(i) * 2654435761u + uint32_t(seed) * 977u) % (top + 1));
    values[0] = uint16_t(top / 5);
    values[1] = uint16_t(top - 3);
    return values;
}

QByteArray Words(const std::vector<uint16_t>& values) {
    QByteArray out;
    for (const uint16_t v : values)
        out.append(char(v & 0xFF)).append(char(v >> 8));
    return out;
}

// Stretch of the values (as read with the given sign) to 0..Top: the smallest becomes 0.
std::vector<uint32_t> Stretched(const std::vector<int32_t>& values, double top) {
    const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    std::vector<uint32_t> out;
    for (const int32_t v : values)
        out.push_back(uint32_t(std::trunc(double(v - *lo) / double(*hi - *lo) * top)));
    return out;
}

class DICOMTest : public test::ImagingIOTest {
protected:
    // Writes a file with dump2dcm from the dump text; the pixel data value comes from Pixels.
    std::string Make(const QString& name, const QString& dump, const QByteArray& pixels,
                     const QString& vr = "OW") {
        const std::string raw = Path(name + ".raw");
        QFile rawFile(QString::fromStdString(raw));
        EXPECT_TRUE(rawFile.open(QIODevice::WriteOnly));
        rawFile.write(pixels);
        rawFile.close();
        const std::string text = Path(name + ".dump");
        QFile dumpFile(QString::fromStdString(text));
        EXPECT_TRUE(dumpFile.open(QIODevice::WriteOnly));
        dumpFile.write(
            (kMeta + dump + "(7fe0,0010) " + vr + " =" + QString::fromStdString(raw) + "\n")
                .toUtf8());
        dumpFile.close();
        const std::string out = Path(name + ".dcm");
        test::RunPeer("dump2dcm",
                      {"-e", QString::fromStdString(text), QString::fromStdString(out)});
        return out;
    }
    // Runs a dcmtk tool: Tool Options In Out.
    std::string Convert(const QString& tool, QStringList options, const std::string& in,
                        const QString& name) {
        const std::string out = Path(name + ".dcm");
        test::RunPeer(tool, options << QString::fromStdString(in) << QString::fromStdString(out));
        return out;
    }
    // Reads a file; answers the abort flag.
    bool Read(const std::string& path, bool paramsOnly = false) {
        platform::TFileStream stream(path, platform::fmOpenRead);
        return Read(stream, paramsOnly);
    }
    bool Read(platform::TStream& stream, bool paramsOnly = false) {
        fParams.DICOMTags.Clear();
        bool aborting = false;
        TIEProgressRecord progress;
        progress.Aborting = &aborting;
        progress.OnProgress = [](void*, int32_t) { ADD_FAILURE() << "no progress is reported"; };
        IEReadDICOM(stream, fParams, &fBitmap, paramsOnly, progress);
        return aborting;
    }
    // The samples of the bitmap, rows top first (bytes of RGB pixels in red, green, blue).
    std::vector<uint32_t> Samples() {
        std::vector<uint32_t> out;
        for (int y = 0; y < fBitmap.Height(); ++y)
            for (int x = 0; x < fBitmap.Width(); ++x)
                switch (fBitmap.PixelFormat()) {
                case ie16g:
                    out.push_back(reinterpret_cast<uint16_t*>(fBitmap.GetScanline(y))[x]);
                    break;
                case ie8g:
                    out.push_back(fBitmap.GetScanline(y)[x]);
                    break;
                default: {
                    const TIERGBPixel p = fBitmap.ReadPixel24(x, y);
                    out.insert(out.end(), {p.r, p.g, p.b});
                }
                }
        return out;
    }
    // The value of the first element Group, Element in the tag list (up to its zero), and its
    // code.
    std::pair<std::string, std::string> Tag(uint16_t group, uint16_t element) {
        for (int32_t i = 0; i < fParams.DICOMTags.Count(); ++i) {
            const TIEDICOMTag& tag = fParams.DICOMTags.GetTag(i);
            if (tag.Group == group && tag.Element == element)
                return {tag.Data ? reinterpret_cast<const char*>(tag.Data.get()) : "",
                        std::string(tag.VR, 2)};
        }
        return {"missing", ""};
    }
    int TagCount(uint16_t group, uint16_t element) {
        int n = 0;
        for (int32_t i = 0; i < fParams.DICOMTags.Count(); ++i)
            n += fParams.DICOMTags.GetTag(i).Group == group &&
                 fParams.DICOMTags.GetTag(i).Element == element;
        return n;
    }

    TIEBitmap fBitmap;
    TIOParamsVals fParams{nullptr};
};

// 12-bit samples in every native transfer syntax, with and without the preamble, load as the
// same stretched 16-bit image.
TEST_F(DICOMTest, NativeSyntaxesLoadAlike) {
    const auto values = Pattern(24 * 17, 12);
    const std::string source =
        Make("native12", ImageElements(1, "MONOCHROME2", 17, 24, 16, 12), Words(values));
    ASSERT_FALSE(Read(source));
    ASSERT_EQ(fBitmap.PixelFormat(), ie16g);
    EXPECT_EQ(Samples(), Stretched({values.begin(), values.end()}, 65535));
    EXPECT_EQ(fParams.BitsPerSample, 12);
    EXPECT_EQ(fParams.SamplesPerPixel, 1);
    EXPECT_EQ(fParams.Width, 24);
    EXPECT_EQ(fParams.Height, 17);
    EXPECT_EQ(fParams.DICOMImageCount, 1);
    EXPECT_EQ(Tag(0x0010, 0x0010), std::make_pair(std::string("Test^Patient"), std::string("PN")));
    EXPECT_EQ(TagCount(0x7FE0, 0x0010), 0); // the pixel data is not stored
    const auto expected = Samples();

    const std::string implicitFile = Convert("dcmconv", {"+ti"}, source, "implicit");
    const std::string bigEndian = Convert("dcmconv", {"+tb"}, source, "big");
    QFile whole(QString::fromStdString(source));
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray bare = whole.readAll().mid(132);
    platform::TMemoryStream noPreamble;
    noPreamble.WriteBuffer(bare.constData(), bare.size());
    noPreamble.SetPosition(0);
    EXPECT_FALSE(IETryDICOM(noPreamble));
    {
        platform::TFileStream file(source, platform::fmOpenRead);
        EXPECT_TRUE(IETryDICOM(file));
        EXPECT_EQ(file.Position(), 0);
    }
    for (const std::string& path : {implicitFile, bigEndian}) {
        fBitmap.FreeImage(true);
        ASSERT_FALSE(Read(path)) << path;
        EXPECT_EQ(Samples(), expected) << path;
    }
    ASSERT_FALSE(Read(noPreamble));
    EXPECT_EQ(Samples(), expected);
    // the header-only read sets the parameters and leaves the bitmap
    TIEBitmap untouched;
    fParams.Width = 0;
    bool aborting = false;
    TIEProgressRecord progress;
    progress.Aborting = &aborting;
    platform::TFileStream file(bigEndian, platform::fmOpenRead);
    IEReadDICOM(file, fParams, nullptr, true, progress);
    EXPECT_FALSE(aborting);
    EXPECT_EQ(fParams.Width, 24);
}

// Rescale, window, sign, inversion and the sample width of native gray data on a 4 x 1 image.
TEST_F(DICOMTest, TheComponentDetectsAndLoads) {
    const std::string file = Make("component", ImageElements(1, "MONOCHROME2", 2, 3, 8, 8),
                                  QByteArray("\x01\x02\x03\x04\x05\x06", 6), "OB");
    EXPECT_EQ(IEFindFileFormat(file, true), iefDICOM);
    TZazodEdIO io;
    io.LoadFromFileAuto(file);
    ASSERT_FALSE(io.Aborting);
    EXPECT_EQ(io.Params().FileType, iefDICOM);
    EXPECT_EQ(io.IEBitmap()->Width(), 3);
    EXPECT_EQ(io.IEBitmap()->ReadPixelAsRGB(2, 1).r, 6);
    EXPECT_GT(io.Params().DICOMTags.Count(), 5);
}

TEST_F(DICOMTest, GrayValuesThroughRescaleWindowAndInversion) {
    struct Case {
        const char* Name;
        QString Extra; // elements added to the dump
        int Allocated, Stored, Signed;
        QString Photometric;
        std::vector<uint16_t> Values;
        std::vector<uint32_t> Expected;
    };
    const std::vector<uint16_t> plain = {100, 200, 300, 400};
    const std::vector<uint32_t> ramp = {0, 21845, 43690, 65535};
    const Case cases[] = {
        {"stretched", "", 16, 16, 0, "MONOCHROME2", plain, ramp},
        {"inverted", "", 16, 16, 0, "monochrome1 ", plain, {65535, 43690, 21845, 0}},
        {"window",
         "(0028,1050) DS [250]\n(0028,1051) DS [101\\7]\n",
         16,
         16,
         0,
         "MONOCHROME2",
         plain,
         {0, 327, 65535, 65535}},
        {"window center 0", "(0028,1050) DS [0]\n(0028,1051) DS [10]\n", 16, 16, 0, "MONOCHROME2",
         plain, ramp},
        {"empty rescale", "(0028,1052) DS []\n(0028,1053) DS []\n", 16, 16, 0, "MONOCHROME2", plain,
         ramp},
        {"negative slope",
         "(0028,1052) DS [-50]\n(0028,1053) DS [-1]\n",
         16,
         16,
         0,
         "MONOCHROME2",
         plain,
         {65535, 43690, 21845, 0}},
        {"signed",
         "",
         16,
         16,
         1,
         "MONOCHROME2",
         {uint16_t(-100), 0, 100, 300},
         {0, 16383, 32767, 65535}},
        {"bits above the stored ones", "", 16, 12, 0, "MONOCHROME2", {0xF064, 200, 300, 400}, ramp},
        {"signed 12 bits",
         "",
         16,
         12,
         1,
         "MONOCHROME2",
         {0xF9C, 0, 0x064, 0x12C},
         {0, 16383, 32767, 65535}},
        {"8 stored in 16", "", 16, 8, 0, "MONOCHROME2", {1, 2, 3, 0xFF04}, {1, 2, 3, 4}},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string file =
            Make(QString("gray%1").arg(n++),
                 ImageElements(1, c.Photometric, 1, 4, c.Allocated, c.Stored, c.Signed) + c.Extra,
                 Words(c.Values));
        ASSERT_FALSE(Read(file)) << c.Name;
        EXPECT_EQ(Samples(), c.Expected) << c.Name;
    }
    // 8-bit samples are only shifted to the top of the byte (6 bits stored: 63 is 252).
    const std::string shifted = Make("shifted", ImageElements(1, "MONOCHROME2", 1, 4, 8, 6),
                                     QByteArray("\x3F\x01\x20\x00", 4), "OB");
    ASSERT_FALSE(Read(shifted));
    EXPECT_EQ(fBitmap.PixelFormat(), ie8g);
    EXPECT_EQ(Samples(), (std::vector<uint32_t>{252, 4, 128, 0}));
    // Signed bytes (-100, 0, 100, 127) are stretched by their signed values.
    const std::string signedBytes = Make("signed8", ImageElements(1, "MONOCHROME2", 1, 4, 8, 8, 1),
                                         QByteArray("\x9C\x00\x64\x7F", 4), "OB");
    ASSERT_FALSE(Read(signedBytes));
    EXPECT_EQ(Samples(), (std::vector<uint32_t>{0, 112, 224, 255}));
}

TEST_F(DICOMTest, ColourPlanesAndFrames) {
    // 2 x 2 RGB, by pixel and by plane
    const QByteArray byPixel("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C", 12);
    const QByteArray byPlane("\x01\x04\x07\x0A\x02\x05\x08\x0B\x03\x06\x09\x0C", 12);
    const std::vector<uint32_t> expected = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    for (const int planar : {0, 1}) {
        const std::string file =
            Make(QString("rgb%1").arg(planar),
                 ImageElements(3, "RGB", 2, 2, 8, 8) + QString("(0028,0006) US %1\n").arg(planar),
                 planar ? byPlane : byPixel, "OB");
        ASSERT_FALSE(Read(file)) << planar;
        EXPECT_EQ(fBitmap.PixelFormat(), ie24RGB);
        EXPECT_EQ(Samples(), expected) << planar;
    }
    // three native frames of 2 x 1 bytes: the chosen one is read, clamped to the last
    const std::string frames =
        Make("frames", ImageElements(1, "MONOCHROME2", 1, 2, 8, 8) + "(0028,0008) IS [3 ]\n",
             QByteArray("\x01\x02\x03\x04\x05\x06", 6), "OB");
    fParams.SetImageIndex(1);
    ASSERT_FALSE(Read(frames));
    EXPECT_EQ(Samples(), (std::vector<uint32_t>{3, 4}));
    EXPECT_EQ(fParams.DICOMImageCount, 3);
    fParams.SetImageIndex(5);
    ASSERT_FALSE(Read(frames));
    EXPECT_EQ(Samples(), (std::vector<uint32_t>{5, 6}));
    EXPECT_EQ(fParams.ImageIndex(), 2);
}

// Byte samples of a big-endian file stand in a value of words swapped in pairs (as dcmconv
// writes them): they load as the little-endian file does, also for an odd sample count and a
// frame starting at an odd offset.
TEST_F(DICOMTest, BigEndianByteSamplesLoadAsLittleEndian) {
    QByteArray bytes;
    for (int i = 0; i < 27; ++i)
        bytes.append(char(i * 9 + 1));
    struct Case {
        const char* Name;
        QString Elements;
        int Frame;
    };
    const Case cases[] = {
        {"rgb", ImageElements(3, "RGB", 3, 3, 8, 8) + "(0028,0006) US 0\n", 0},
        {"gray frames", ImageElements(1, "MONOCHROME2", 3, 3, 8, 8) + "(0028,0008) IS [3]\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string little = Make("little", c.Elements, bytes);
        const std::string big = Convert("dcmconv", {"+tb"}, little, "big");
        fParams.SetImageIndex(c.Frame);
        ASSERT_FALSE(Read(little));
        const auto expected = Samples();
        fParams.SetImageIndex(c.Frame);
        ASSERT_FALSE(Read(big));
        EXPECT_EQ(Samples(), expected);
    }
}

// Layouts the reader does not decode, data sets it cannot walk to the pixels and frames cut
// short are refused, not loaded as an empty, gray or partly blank image.
TEST_F(DICOMTest, UndecodedLayoutsAndShortFramesAreRefused) {
    QByteArray bytes;
    for (int i = 0; i < 64 * 4; ++i)
        bytes.append(char(i * 7));
    const QString byPixel = "(0028,0006) US 0\n";
    const std::string rgb =
        Make("rgb", ImageElements(3, "RGB", 4, 4, 8, 8) + byPixel, bytes.left(48), "OB");
    const std::string ybr =
        Make("ybr", ImageElements(3, "YBR_FULL", 4, 4, 8, 8) + byPixel, bytes.left(48), "OB");
    std::vector<uint8_t> cut = test::FileBytes(rgb);
    cut.resize(cut.size() - 5);
    const std::string shortFrame = Path("short.dcm");
    test::WriteFile(shortFrame, cut);
    cut.resize(200);
    const std::string noPixels = Path("nopixels.dcm");
    test::WriteFile(noPixels, cut);
    const std::string refused[] = {
        Make("rgb16", ImageElements(3, "RGB", 4, 4, 16, 16), bytes.left(96)),
        Make("gray32", ImageElements(1, "MONOCHROME2", 4, 4, 32, 32), bytes.left(64)),
        Make("cmyk", ImageElements(4, "CMYK", 4, 4, 8, 8), bytes.left(64), "OB"),
        Make("bits1", ImageElements(1, "MONOCHROME2", 4, 16, 1, 1), bytes.left(8), "OB"),
        Make("palette", ImageElements(1, "PALETTE COLOR", 4, 4, 8, 8), bytes.left(16), "OB"),
        ybr,
        Convert("dcmcrle", {}, ybr, "ybrrle"),
        Convert("dcmconv", {"+td"}, rgb, "deflated"),
        shortFrame,
        noPixels,
    };
    ASSERT_FALSE(Read(rgb));
    for (const std::string& path : refused) {
        fBitmap.FreeImage(true);
        EXPECT_TRUE(Read(path)) << path;
    }
}

// An icon image in an undefined-length sequence does not describe the image, and its pixel data
// does not end the walk. Private elements are stored, with the file's code when it has one.
TEST_F(DICOMTest, IconSequenceAndPrivateElements) {
    const QString dump = ImageElements(1, "MONOCHROME2", 3, 4, 8, 8) +
                         "(0009,0010) LO [PRIVATE CREATOR]\n"
                         "(0009,1001) LO [private value]\n"
                         "(0088,0200) SQ (Sequence with undefined length)\n"
                         "(fffe,e000) na (Item with undefined length)\n" +
                         ImageElements(1, "MONOCHROME2", 2, 2, 8, 8) +
                         "(7fe0,0010) OB 01\\02\\03\\04\n"
                         "(fffe,e00d) na (ItemDelimitationItem)\n"
                         "(fffe,e0dd) na (SequenceDelimitationItem)\n";
    QByteArray pixels;
    for (int i = 0; i < 12; ++i)
        pixels.append(char(10 + i));
    const std::string explicitFile = Make("icon", dump, pixels, "OB");
    const std::string implicitFile = Convert("dcmconv", {"+ti", "-e"}, explicitFile, "iconi");
    for (const std::string& path : {explicitFile, implicitFile}) {
        ASSERT_FALSE(Read(path)) << path;
        EXPECT_EQ(fBitmap.Width(), 4) << path;
        EXPECT_EQ(fBitmap.Height(), 3) << path;
        EXPECT_EQ(Samples()[11], 21u) << path;
        EXPECT_EQ(TagCount(0x0028, 0x0010), 2) << path; // the icon's rows are stored
        EXPECT_EQ(Tag(0x0009, 0x1001).first, "private value ") << path; // padded to even
    }
    // implicit: an element the table lacks keeps "xs"
    EXPECT_EQ(Tag(0x0009, 0x1001).second, "xs");
    ASSERT_FALSE(Read(explicitFile));
    EXPECT_EQ(Tag(0x0009, 0x1001).second, "LO");
}

// Compressed 16-bit frames load exactly as the native file.
TEST_F(DICOMTest, LosslessAndRLE16BitEqualTheNativeLoad) {
    const auto values = Pattern(64 * 40, 16, 3);
    const std::string source =
        Make("src16", ImageElements(1, "MONOCHROME2", 40, 64, 16, 16), Words(values));
    ASSERT_FALSE(Read(source));
    const auto expected = Samples();
    struct Case {
        QString Tool;
        QStringList Options;
    };
    QList<Case> cases = {{"dcmcjpeg", {"+e1"}},
                         {"dcmcjpeg", {"+e1", "+fs", "1"}},
                         {"dcmcjpeg", {"+e1", "-ot"}},
                         {"dcmcrle", {}}};
    for (int sv = 1; sv <= 7; ++sv)
        cases.append({"dcmcjpeg", {"+el", "+sv", QString::number(sv)}});
    int n = 0;
    for (const Case& c : cases) {
        const std::string file = Convert(c.Tool, c.Options, source, QString("c16_%1").arg(n++));
        fBitmap.FreeImage(true);
        ASSERT_FALSE(Read(file)) << c.Options.join(' ').toStdString();
        EXPECT_EQ(Samples(), expected) << c.Options.join(' ').toStdString();
    }
}

// 8-bit gray and RGB frames: lossless and RLE loads are the window (a stretch) over the source
// samples; lossless RGB is not windowed.
TEST_F(DICOMTest, Lossless8BitAndRGB) {
    QByteArray gray, rgb;
    std::vector<int32_t> graySamples, rgbSamples;
    for (int i = 0; i < 16 * 9; ++i) {
        gray.append(char(20 + i % 200));
        graySamples.push_back(20 + i % 200);
        for (int c = 0; c < 3; ++c) {
            rgb.append(char(30 + (i * (c + 3)) % 180));
            rgbSamples.push_back(30 + (i * (c + 3)) % 180);
        }
    }
    const std::string grayFile =
        Make("g8", ImageElements(1, "MONOCHROME2", 9, 16, 8, 8), gray, "OB");
    const std::string rgbFile =
        Make("rgb8", ImageElements(3, "RGB", 9, 16, 8, 8) + "(0028,0006) US 0\n", rgb, "OB");
    const auto grayExpected = Stretched(graySamples, 255);
    const auto rgbStretched = Stretched(rgbSamples, 255);
    const std::vector<uint32_t> rgbPlain(rgbSamples.begin(), rgbSamples.end());
    struct Case {
        std::string Source;
        QString Tool;
        QStringList Options;
        const std::vector<uint32_t>* Expected;
    };
    const Case cases[] = {
        {grayFile, "dcmcjpeg", {"+e1"}, &grayExpected},
        {grayFile, "dcmcrle", {}, &grayExpected},
        {rgbFile, "dcmcjpeg", {"+e1"}, &rgbPlain},
        {rgbFile, "dcmcrle", {}, &rgbStretched},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string file = Convert(c.Tool, c.Options, c.Source, QString("c8_%1").arg(n++));
        ASSERT_FALSE(Read(file)) << n;
        EXPECT_EQ(Samples(), *c.Expected) << n;
    }
}

TEST_F(DICOMTest, BaselineWithinTwoOfThePeer) {
    QByteArray rgb;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 32; ++x)
            rgb.append(char(x * 8)).append(char(y * 10)).append(char(128 + (x - y) * 2));
    const std::string source =
        Make("base", ImageElements(3, "RGB", 24, 32, 8, 8) + "(0028,0006) US 0\n", rgb, "OB");
    const std::string jpeg = Convert("dcmcjpeg", {"+eb"}, source, "jpeg");
    const std::string decoded = Convert("dcmdjpeg", {}, jpeg, "decoded");
    ASSERT_FALSE(Read(decoded));
    const auto peer = Samples();
    ASSERT_FALSE(Read(jpeg));
    const auto ours = Samples();
    ASSERT_EQ(ours.size(), peer.size());
    for (size_t i = 0; i < ours.size(); ++i)
        ASSERT_LE(std::abs(int(ours[i]) - int(peer[i])), 2) << i;
    // other JPEG processes are refused, not read as native bytes
    const std::string extended = Convert("dcmcjpeg", {"+ee"}, source, "extended");
    EXPECT_TRUE(Read(extended));
}

TEST_F(DICOMTest, RLEFrameByOffsetTable) {
    QByteArray frames;
    for (int f = 0; f < 3; ++f)
        for (int i = 0; i < 6; ++i)
            frames.append(char(f * 50 + i * (f + 1)));
    const std::string source = Make(
        "rle3", ImageElements(1, "MONOCHROME2", 2, 3, 8, 8) + "(0028,0008) IS [3]\n", frames, "OB");
    const std::string rle = Convert("dcmcrle", {}, source, "rle3c");
    fParams.SetImageIndex(5);
    ASSERT_FALSE(Read(rle));
    EXPECT_EQ(fParams.ImageIndex(), 2);
    // frame 2 holds 100, 103 ... 115: stretched to 0 .. 255
    EXPECT_EQ(Samples(), (std::vector<uint32_t>{0, 51, 102, 153, 204, 255}));
}

TEST(DICOMUnpackBits, LiteralsRepeatsAndTheNoOperation) {
    struct Case {
        Bytes Input;
        int64_t Capacity;
        Bytes Expected;
    };
    const Case cases[] = {
        {{0x02, 1, 2, 3, 0x80, 0xFE, 9}, 16, {1, 2, 3, 9, 9, 9}},
        {{0x81, 7}, 200, Bytes(128, 7)},
        {{0xFE, 5, 0x01, 6}, 4, {5, 5, 5, 6}}, // stops at the capacity
        {{0x05, 1, 2}, 16, {1, 2}},            // input ends inside a literal run
    };
    for (const Case& c : cases) {
        test::ByteStream stream(c.Input);
        Bytes out(size_t(c.Capacity), 0xEE);
        const int64_t n =
            IEDICOMUnpackBits(stream, out.data(), c.Capacity, int64_t(c.Input.size()));
        out.resize(size_t(n));
        EXPECT_EQ(out, c.Expected);
    }
}

// A lossless stream with predictor 1 and a restart marker after every line, every difference
// category coded in five bits.
Bytes EncodeSV1(const std::vector<uint16_t>& samples, int width, int height, int precision) {
    Bytes out = {0xFF, 0xD8,           0xFF, 0xC3, 0,    11, uint8_t(precision), 0, uint8_t(height),
                 0,    uint8_t(width), 1,    1,    0x11, 0};
    Bytes dht = {0xFF, 0xC4, 0, 3 + 16 + 17, 0x00};
    for (int i = 0; i < 16; ++i)
        dht.push_back(i == 4 ? 17 : 0);
    for (int s = 0; s <= 16; ++s)
        dht.push_back(uint8_t(s));
    out.insert(out.end(), dht.begin(), dht.end());
    const Bytes dri = {0xFF, 0xDD, 0, 4, 0, uint8_t(width)};
    const Bytes sos = {0xFF, 0xDA, 0, 8, 1, 1, 0x00, 1, 0, 0};
    out.insert(out.end(), dri.begin(), dri.end());
    out.insert(out.end(), sos.begin(), sos.end());
    uint32_t bits = 0;
    int count = 0;
    auto put = [&](uint32_t value, int n) {
        for (int i = n - 1; i >= 0; --i) {
            bits = bits << 1 | ((value >> i) & 1);
            if (++count == 8) {
                out.push_back(uint8_t(bits));
                if (uint8_t(bits) == 0xFF)
                    out.push_back(0);
                bits = 0;
                count = 0;
            }
        }
    };
    for (int y = 0; y < height; ++y) {
        if (y > 0) {
            while (count != 0)
                put(1, 1);
            out.push_back(0xFF);
            out.push_back(uint8_t(0xD0 + (y - 1) % 8));
        }
        for (int x = 0; x < width; ++x) {
            const int prediction =
                x == 0 ? 1 << (precision - 1) : samples[size_t(y * width + x - 1)];
            int d = (samples[size_t(y * width + x)] - prediction) & 0xFFFF;
            if (d >= 32768)
                d -= 65536;
            int s = 0;
            while (s < 16 && (1 << s) <= std::abs(d))
                ++s;
            if (d == -32768)
                s = 16;
            put(uint32_t(s), 5);
            if (s > 0 && s < 16)
                put(uint32_t(d > 0 ? d : d + (1 << s) - 1), s);
        }
    }
    while (count != 0)
        put(1, 1);
    out.push_back(0xFF);
    out.push_back(0xD9);
    return out;
}

TEST(DICOMLossless, RestartIntervalsResetThePrediction) {
    const int width = 7, height = 5;
    auto values = Pattern(width * height, 16, 9);
    values[0] = 0; // a difference of -32768: category 16
    values[8] = 0xFFFF;
    const Bytes stream = EncodeSV1(values, width, height, 16);
    platform::TMemoryStream input;
    input.WriteBuffer(stream.data(), int64_t(stream.size()));
    input.SetPosition(0);
    std::vector<uint16_t> out(values.size() + 3, 0x5555);
    ASSERT_TRUE(
        IEDecodeLosslessJPEG(input, out.data(), nullptr, input.Size(), int64_t(values.size())));
    EXPECT_EQ(std::vector<uint16_t>(out.begin(), out.begin() + long(values.size())), values);
    EXPECT_EQ(out.back(), 0x5555); // nothing past the samples asked for
}

} // namespace
