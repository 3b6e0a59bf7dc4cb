#include "CodecTestSupport.h"
#include "PsdDocument.h"
#include "imaging/support/IOTestSupport.h"

#include "imaging/codecs/iepsd.h"
#include "imaging/codecs/jpegfilt.h"
#include "imaging/codecs/zazodedio_params.h"
#include "imaging/io/zazodedio.h"
#include "imaging/view/ielayer.h"
#include "imaging/view/zazodedview.h"
#include "platform/gui/Bitmap.h"

#include <QRegularExpression>
#include <QWidget>

#include <cstring>
#include <memory>

using namespace imaging;

namespace {

using test::FileBytes;

class PsdReaderTest : public test::ImagingIOTest {};

struct Read {
    std::unique_ptr<platform::TBitmap> Platform; // what Bitmap keeps its pixels in, when set
    std::unique_ptr<TIEBitmap> Bitmap = std::make_unique<TIEBitmap>();
    std::unique_ptr<TIOParamsVals> Params = std::make_unique<TIOParamsVals>(nullptr);
    std::vector<std::unique_ptr<TIELayer>> Layers;
    bool Aborted = false;
    std::vector<int32_t> Progress;
};

struct ReadOptions {
    bool Native = true;
    bool LoadLayers = false;
    bool WithList = true;
    bool ParamsOnly = false;
    bool ThumbnailOnly = false;
    bool IntoPlatformBitmap = false;
};

Read ReadBytes(const std::vector<uint8_t>& Bytes, ReadOptions Options = {}) {
    Read r;
    r.Params->NativePixelFormat = Options.Native;
    r.Params->SetThumbnailOnly(Options.ThumbnailOnly);
    if (Options.IntoPlatformBitmap) {
        r.Platform = std::make_unique<platform::TBitmap>();
        r.Platform->SetSize(1, 1);
        r.Bitmap->EncapsulateTBitmap(r.Platform.get(), true);
    }
    test::ByteStream stream(Bytes);
    TIEProgressRecord progress;
    progress.Aborting = &r.Aborted;
    progress.OnProgress = [&r](void*, int32_t Percent) { r.Progress.push_back(Percent); };
    IEReadPSD(stream, Options.ParamsOnly ? nullptr : r.Bitmap.get(), *r.Params, progress,
              Options.LoadLayers, Options.WithList ? &r.Layers : nullptr);
    return r;
}

// The bytes of every row of a bitmap without row padding.
QByteArray RowBytes(TIEBitmap& Bitmap, int32_t BytesPerRow) {
    QByteArray out;
    for (int32_t y = 0; y < Bitmap.Height(); ++y)
        out.append(reinterpret_cast<const char*>(Bitmap.GetScanline(y)), BytesPerRow);
    return out;
}

// A layer's size and place as identify prints them ("%w %h %X %Y").
QString Page(const TIELayer& Layer) {
    return QString("%1 %2 +%3 +%4")
        .arg(Layer.Bitmap()->Width())
        .arg(Layer.Bitmap()->Height())
        .arg(Layer.PosX)
        .arg(Layer.PosY);
}

// The high bytes of big-endian 16-bit samples.
QByteArray HighBytes(const QByteArray& Words) {
    QByteArray out;
    for (qsizetype i = 0; i < Words.size(); i += 2)
        out.append(Words[i]);
    return out;
}

// A one-row RGB document of Columns pixels whose merged image is raw Samples (planes).
test::PsdDocument RgbDocument(uint32_t Columns, const std::vector<uint8_t>& Planes) {
    test::PsdDocument doc;
    doc.Columns = Columns;
    doc.Merged = test::RawChannel(Planes);
    return doc;
}

} // namespace

// ImageMagick's documents read as ImageMagick reads them: colour formats through RGB, native
// formats by their stored values.
TEST_F(PsdReaderTest, ImageMagickDocumentsMatchImageMagicksPixels) {
    const QStringList gradient = {"-size", "37x23", "gradient:red-blue"};
    // Colours come from ImageMagick's reading, except for the indexed document (ImageMagick 6
    // refuses to read its own) and the one with alpha (it reads the merged colours back
    // changed): those come from Pillow's.
    struct Case {
        const char* Name;
        QStringList Arguments;
        TIEPixelFormat Native;
        bool ColoursFromPillow = false;
    };
    const Case cases[] = {
        {"rgb8", gradient + QStringList{"-depth", "8"}, ie24RGB},
        {"rgb8raw", gradient + QStringList{"-depth", "8", "-compress", "None"}, ie24RGB},
        {"rgb16", gradient + QStringList{"-depth", "16"}, ieRGB48},
        {"gray", gradient + QStringList{"-colorspace", "Gray", "-depth", "8"}, ie8g},
        {"indexed", gradient + QStringList{"-depth", "8", "-type", "palette"}, ie8p, true},
        {"bitmap",
         {"-size", "37x23", "pattern:checkerboard", "-depth", "1", "-type", "bilevel"},
         ie1g},
        {"cmyk", gradient + QStringList{"-depth", "8", "-colorspace", "CMYK"}, ieCMYK},
        {"alpha",
         gradient + QStringList{"-depth", "8", "-alpha", "set", "-channel", "A", "-fx", "(i+j)/60",
                                "+channel"},
         ie24RGB, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string path = Path(QString(c.Name) + ".psd");
        test::MakeWithImageMagick(c.Arguments, "PSD", path);
        const std::vector<uint8_t> bytes = FileBytes(path);
        const QString first = QString::fromStdString(path) + "[0]";

        Read native = ReadBytes(bytes);
        ASSERT_FALSE(native.Aborted);
        TIEBitmap& image = *native.Bitmap;
        ASSERT_EQ(image.PixelFormat(), c.Native);
        ASSERT_EQ(image.Width(), 37);
        ASSERT_EQ(image.Height(), 23);
        if (c.Native == ieRGB48) {
            QByteArray words = test::RunPeer("convert-im6.q16",
                                             {first, "-depth", "16", "-endian", "LSB", "rgb:-"});
            EXPECT_EQ(RowBytes(image, 37 * 6), words);
        } else if (c.Native == ie8g) {
            EXPECT_EQ(RowBytes(image, 37),
                      test::RunPeer("convert-im6.q16", {first, "-depth", "8", "gray:-"}));
        } else if (c.Native == ieCMYK) {
            QByteArray ink = test::RunPeer("convert-im6.q16", {first, "-depth", "8", "cmyk:-"});
            for (char& b : ink)
                b = char(255 - uint8_t(b));
            EXPECT_EQ(RowBytes(image, 37 * 4), ink);
        } else {
            EXPECT_EQ(test::BitmapRGB(image), c.ColoursFromPillow
                                                  ? test::PillowRGB(path)
                                                  : test::ImageMagickRGB(first.toStdString()));
        }
        if (std::string(c.Name) == "alpha") {
            ASSERT_TRUE(image.HasAlphaChannel());
            EXPECT_EQ(RowBytes(*image.EnsureAlphaChannel(), 37),
                      test::RunPeer("convert-im6.q16",
                                    {first, "-alpha", "extract", "-depth", "8", "gray:-"}));
        }
        Read rgb = ReadBytes(bytes, {.Native = false});
        if (c.Native == ie24RGB || c.Native == ie8g || c.Native == ie8p) {
            EXPECT_EQ(rgb.Bitmap->PixelFormat(), ie24RGB);
            EXPECT_EQ(test::BitmapRGB(*rgb.Bitmap), test::BitmapRGB(image));
        }
        // Into an image kept in a platform bitmap, the native read arrives whole, a format the
        // platform bitmap cannot hold (CMYK, 48-bit RGB) in the colours of a read without it.
        Read held = ReadBytes(bytes, {.IntoPlatformBitmap = true});
        ASSERT_FALSE(held.Aborted);
        EXPECT_EQ(held.Bitmap->Width(), 37);
        EXPECT_EQ(held.Bitmap->Height(), 23);
        EXPECT_TRUE(TIEBitmap::TBitmapHolds(held.Bitmap->PixelFormat()));
        EXPECT_EQ(test::BitmapRGB(*held.Bitmap), test::BitmapRGB(*rgb.Bitmap));
    }
}

// A layered document from several images: names, sizes and offsets as the peers see them.
TEST_F(PsdReaderTest, ImageMagickLayersMatchPillowAndIdentify) {
    const std::string path = Path("layered.psd");
    test::MakeWithImageMagick({"-size",
                               "40x30",
                               "gradient:red-blue",
                               "(",
                               "-size",
                               "10x8",
                               "xc:green",
                               "-set",
                               "label",
                               "Gr\xc3\xbcn one",
                               "-repage",
                               "+5+7",
                               ")",
                               "(",
                               "-size",
                               "12x6",
                               "xc:yellow",
                               "-alpha",
                               "set",
                               "-channel",
                               "A",
                               "-evaluate",
                               "set",
                               "50%",
                               "+channel",
                               "-set",
                               "label",
                               "two",
                               "-repage",
                               "+20+3",
                               ")",
                               "-depth",
                               "8"},
                              "PSD", path);
    Read r = ReadBytes(FileBytes(path), {.LoadLayers = true});
    ASSERT_FALSE(r.Aborted);
    // Pillow's layers: name (Latin-1 as stored, here in UTF-8), box.
    const QString layers = test::RunPeer(
        "/usr/bin/python3",
        {"-c",
         "import sys\nfrom PIL import PsdImagePlugin as P\n"
         "im = P.PsdImageFile(open(sys.argv[1], 'rb'))\n"
         "for name, mode, box, tile in im.layers:\n"
         "    sys.stdout.buffer.write(('%s|%d %d %d %d\\n' % ((name,) + box)).encode())\n",
         QString::fromStdString(path)});
    const QStringList geometry = QString(test::RunPeer("identify", {"-format", "%w %h %X %Y\\n",
                                                                    QString::fromStdString(path)}))
                                     .split('\n', Qt::SkipEmptyParts)
                                     .mid(1);
    const QStringList lines = layers.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(r.Layers.size(), size_t(lines.size()));
    ASSERT_EQ(lines.size(), geometry.size());
    for (size_t i = 0; i < r.Layers.size(); ++i) {
        const TIELayer& l = *r.Layers[i];
        const QStringList peer = lines[int(i)].split('|');
        EXPECT_EQ(QString::fromStdString(l.Name), peer[0]);
        const QString box = QString("%1 %2 %3 %4")
                                .arg(l.PosX)
                                .arg(l.PosY)
                                .arg(l.PosX + l.Bitmap()->Width())
                                .arg(l.PosY + l.Bitmap()->Height());
        EXPECT_EQ(box, peer[1]);
        EXPECT_EQ(Page(l), geometry[int(i)]);
    }
    // The merged image is not read when the layers are.
    EXPECT_TRUE(r.Bitmap->IsEmpty());
    EXPECT_EQ(r.Layers[1]->Transparency, 255);
    EXPECT_TRUE(r.Layers[1]->Bitmap()->HasAlphaChannel());
    EXPECT_EQ(r.Layers[1]->Bitmap()->EnsureAlphaChannel()->ReadPixel8(0, 0), 128);
}

TEST_F(PsdReaderTest, HeaderTest) {
    test::PsdDocument doc = RgbDocument(1, {1, 2, 3});
    struct Case {
        const char* Name;
        size_t Offset;
        std::vector<uint8_t> Bytes;
        bool Valid;
    };
    const Case cases[] = {
        {"as made", 0, {}, true},           {"signature", 0, {'8', 'B', 'P', 'B'}, false},
        {"version 2", 4, {0, 2}, false},    {"no channel", 12, {0, 0}, false},
        {"24 channels", 12, {0, 24}, true}, {"25 channels", 12, {0, 25}, false},
        {"depth 0", 22, {0, 0}, false},     {"depth 17", 22, {0, 17}, false},
        {"mode 9", 24, {0, 9}, true},       {"mode 10", 24, {0, 10}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<uint8_t> bytes = doc.Bytes();
        std::copy(c.Bytes.begin(), c.Bytes.end(), bytes.begin() + ptrdiff_t(c.Offset));
        test::ByteStream stream(bytes);
        stream.SetPosition(0);
        EXPECT_EQ(IETryPSD(stream), c.Valid);
        EXPECT_EQ(stream.Position(), 0);
        if (!c.Valid) {
            EXPECT_TRUE(ReadBytes(bytes).Aborted);
        }
    }
    std::vector<uint8_t> shortHeader = doc.Bytes();
    shortHeader.resize(25);
    test::ByteStream stream(shortHeader);
    EXPECT_FALSE(IETryPSD(stream));
}

// The edge cases of the reader, each on a document of its own.
TEST_F(PsdReaderTest, DocumentsOfEveryKind) {
    // Resolution: 72 pixels per inch as 16.16, then without the resource.
    {
        test::PsdDocument doc = RgbDocument(1, {1, 2, 3});
        std::vector<uint8_t> resolution;
        test::PutBE(resolution, 72u << 16, 4);
        test::PutBE(resolution, 0x00010001, 4);
        test::PutBE(resolution, (72u << 16) | 0x8000, 4);
        test::PutBE(resolution, 0x00010001, 4);
        doc.Resources = {{1005, "", resolution}};
        doc.Rows = 1;
        Read r = ReadBytes(doc.Bytes());
        EXPECT_EQ(r.Params->DpiX(), 72);
        EXPECT_EQ(r.Params->DpiY(), 72);
        doc.Resources.clear();
        EXPECT_EQ(ReadBytes(doc.Bytes()).Params->DpiX(), 96);
    }
    // Indexed with transparency index 5: alpha 0 exactly there; the palette as stored.
    {
        test::PsdDocument doc;
        doc.Channels = 1;
        doc.Mode = 2;
        doc.Columns = 4;
        doc.ColorData.assign(768, 0);
        doc.ColorData[5] = 200;       // red of 5
        doc.ColorData[256 + 5] = 100; // green of 5
        doc.ColorData[512 + 7] = 50;  // blue of 7
        doc.Resources = {{1047, "", {0, 5}}};
        doc.Merged = test::RawChannel({5, 7, 5, 255});
        Read r = ReadBytes(doc.Bytes());
        ASSERT_EQ(r.Bitmap->PixelFormat(), ie8p);
        TIEBitmap* alpha = r.Bitmap->EnsureAlphaChannel();
        EXPECT_EQ(RowBytes(*alpha, 4), QByteArray("\x00\xff\x00\xff", 4));
        EXPECT_EQ(r.Bitmap->Palette()[5], (TIERGBPixel{0, 100, 200}));
        EXPECT_EQ(r.Bitmap->Palette()[7], (TIERGBPixel{50, 0, 0}));
    }
    // Lab, 8 and 16 bits: a and b are the stored values minus 128.
    for (const uint16_t depth : {8, 16}) {
        test::PsdDocument doc;
        doc.Mode = 9;
        doc.Depth = depth;
        doc.Columns = 2;
        const std::vector<uint8_t> planes8 = {255, 0, 128, 0, 20, 250};
        std::vector<uint8_t> planes;
        for (uint8_t v : planes8)
            planes.insert(planes.end(), depth == 16 ? std::initializer_list<uint8_t>{v, 0x55}
                                                    : std::initializer_list<uint8_t>{v});
        doc.Merged = test::RawChannel(planes);
        Read r = ReadBytes(doc.Bytes());
        ASSERT_EQ(r.Bitmap->PixelFormat(), ieCIELab);
        const uint8_t* row = r.Bitmap->GetScanline(0);
        const int8_t expected[6] = {-1, 0, -108, 0, -128, 122};
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(int8_t(row[i]), expected[i]) << depth << " " << i;
    }
    // Run-length rows: -128 is skipped, runs and literals fill the row.
    {
        test::PsdDocument doc;
        doc.Channels = 1;
        doc.Mode = 1;
        doc.Columns = 8;
        const std::vector<uint8_t> row = {0x80, 0xFD, 7, 0x80, 2, 1, 2, 3, 0xFF, 9};
        doc.Merged = {0, 1, 0, uint8_t(row.size())};
        doc.Merged.insert(doc.Merged.end(), row.begin(), row.end());
        Read r = ReadBytes(doc.Bytes());
        ASSERT_FALSE(r.Aborted);
        EXPECT_EQ(RowBytes(*r.Bitmap, 8), QByteArray("\x07\x07\x07\x07\x01\x02\x03\x09", 8));
    }
    // Bitmap mode: every byte inverted.
    {
        test::PsdDocument doc;
        doc.Channels = 1;
        doc.Mode = 0;
        doc.Depth = 1;
        doc.Columns = 10;
        doc.Rows = 2;
        doc.Merged = test::RawChannel({0x80, 0x40, 0xFF, 0x00});
        Read r = ReadBytes(doc.Bytes(), {.Native = false});
        ASSERT_EQ(r.Bitmap->PixelFormat(), ie1g);
        EXPECT_EQ(RowBytes(*r.Bitmap, 2), QByteArray("\x7f\xbf\x00\xff", 4));
    }
}

TEST_F(PsdReaderTest, LayersMasksAndTheirSelection) {
    test::PsdDocument doc;
    doc.Rows = 4;
    doc.Columns = 4;
    doc.Merged = test::RawChannel(std::vector<uint8_t>(48, 9));
    test::PsdLayer visible;
    visible.Top = 1, visible.Left = 2, visible.Bottom = 3, visible.Right = 4;
    visible.Name = "\xe9t\xe9"; // Latin-1
    visible.Opacity = 128;
    visible.Clipping = 1;
    for (int16_t id : {-1, 0, 1, 2})
        visible.Channels.push_back({id, test::RawChannel({uint8_t(10 + id), 1, 2, 3})});
    visible.HasMask = true;
    visible.MaskTop = 0, visible.MaskLeft = 1, visible.MaskBottom = 2, visible.MaskRight = 4;
    visible.Channels.push_back({-2, test::RawChannel({1, 2, 3, 4, 5, 6})});
    test::PsdLayer hidden;
    hidden.Bottom = 1, hidden.Right = 1;
    hidden.Flags = 2;
    hidden.Name = "hidden";
    for (int16_t id : {0, 1, 2})
        hidden.Channels.push_back({id, test::RawChannel({uint8_t(id)})});
    test::PsdLayer empty; // removed
    empty.Name = "empty";
    test::PsdLayer inverted = hidden; // a negative side: removed with its mask
    inverted.Bottom = -5;
    inverted.HasMask = true;
    inverted.MaskBottom = 1, inverted.MaskRight = 1;
    inverted.Channels.push_back({-2, test::RawChannel({7})});
    doc.Layers = {visible, hidden, empty, inverted};

    Read r = ReadBytes(doc.Bytes(), {.LoadLayers = true});
    ASSERT_FALSE(r.Aborted);
    ASSERT_EQ(r.Layers.size(), 3u);
    const TIELayer& first = *r.Layers[0];
    EXPECT_EQ(first.Name, "\xc3\xa9t\xc3\xa9");
    EXPECT_EQ(first.PosX, 2);
    EXPECT_EQ(first.PosY, 1);
    EXPECT_EQ(first.Transparency, 128);
    EXPECT_TRUE(first.Visible);
    EXPECT_FALSE(first.ClipToBase);
    EXPECT_FALSE(first.MaskLayer);
    EXPECT_EQ(first.Bitmap()->ReadPixel24(0, 0), (TIERGBPixel{12, 11, 10}));
    EXPECT_EQ(first.Bitmap()->EnsureAlphaChannel()->ReadPixel8(0, 0), 9);
    const TIELayer& mask = *r.Layers[1];
    EXPECT_TRUE(mask.MaskLayer);
    EXPECT_FALSE(mask.Visible);
    EXPECT_EQ(mask.PosX, 1);
    EXPECT_EQ(mask.PosY, 0);
    ASSERT_EQ(mask.Bitmap()->PixelFormat(), ie8g);
    EXPECT_EQ(RowBytes(*mask.Bitmap(), 3), QByteArray("\x01\x02\x03\x04\x05\x06", 6));
    EXPECT_FALSE(r.Layers[2]->Visible);
    EXPECT_TRUE(r.Layers[2]->ClipToBase);
    EXPECT_EQ(r.Layers[2]->Name, "hidden");
    EXPECT_TRUE(r.Bitmap->IsEmpty()); // the layers stand for the merged image
    EXPECT_EQ(r.Progress.front(), 0);
    EXPECT_EQ(r.Progress.size(), 5u); // 0, then after each of the four layers

    // Several layers without LoadLayers: the section is skipped, the merged image read.
    Read merged = ReadBytes(doc.Bytes());
    EXPECT_TRUE(merged.Layers.empty());
    EXPECT_EQ(merged.Bitmap->ReadPixel24(3, 3), (TIERGBPixel{9, 9, 9}));
    // A single layer is read into a given list even so, but not without a list.
    doc.Layers = {hidden};
    EXPECT_EQ(ReadBytes(doc.Bytes()).Layers.size(), 1u);
    EXPECT_FALSE(ReadBytes(doc.Bytes(), {.WithList = false}).Bitmap->IsEmpty());
    // Without NativePixelFormat layers become ie24RGB, masks stay 8-bit gray.
    doc.Layers = {visible};
    Read rgb = ReadBytes(doc.Bytes(), {.Native = false, .LoadLayers = true});
    ASSERT_EQ(rgb.Layers.size(), 2u);
    EXPECT_EQ(rgb.Layers[0]->Bitmap()->PixelFormat(), ie24RGB);
    EXPECT_EQ(rgb.Layers[1]->Bitmap()->PixelFormat(), ie8g);
}

TEST_F(PsdReaderTest, ResourcesIncludingNamedOnesAndTheThumbnail) {
    test::PsdDocument doc = RgbDocument(2, {1, 2, 3, 4, 5, 6});
    TIEBitmap thumbnail(6, 4, ie24RGB);
    thumbnail.Fill(0x336699);
    platform::TMemoryStream jpeg;
    TIOParamsVals jpegParams(nullptr);
    bool jpegAborted = false;
    TIEProgressRecord jpegProgress;
    jpegProgress.Aborting = &jpegAborted;
    IEWriteJPEG(jpeg, thumbnail, jpegParams, jpegProgress);
    std::vector<uint8_t> thumb(28, 0);
    const auto* jpegBytes = static_cast<const uint8_t*>(jpeg.Memory());
    thumb.insert(thumb.end(), jpegBytes, jpegBytes + jpeg.Size());
    std::vector<uint8_t> resolution(16, 0);
    resolution[1] = 150, resolution[9] = 150;
    doc.Resources = {
        {1000, "a named block", {1, 2, 3}}, // odd name and data sizes: padding both
        {1042, "", {}},                     // empty data
        {1060, "xmp", {'<', 'x', '/', '>'}},
        {1036, "", thumb},
        {1005, "", resolution},
    };
    Read r = ReadBytes(doc.Bytes());
    EXPECT_EQ(r.Params->XMPPacket, "<x/>");
    EXPECT_EQ(r.Params->DpiX(), 150);
    ASSERT_TRUE(r.Params->EXIFThumbnail);
    EXPECT_EQ(r.Params->EXIFThumbnail->Width(), 6);
    EXPECT_EQ(r.Bitmap->Width(), 2);
    // ThumbnailOnly: the thumbnail stands for the image; header-only reads leave it alone.
    Read thumbOnly = ReadBytes(doc.Bytes(), {.ThumbnailOnly = true});
    EXPECT_EQ(thumbOnly.Bitmap->Width(), 6);
    Read header = ReadBytes(doc.Bytes(), {.ParamsOnly = true});
    EXPECT_EQ(header.Params->Width, 2);
    EXPECT_EQ(header.Params->DpiX(), 150);
    EXPECT_TRUE(header.Bitmap->IsEmpty());
}

// Damaged documents end early with what could be read; nothing is read or allocated on the
// strength of a count the file cannot back.
TEST_F(PsdReaderTest, DamagedDocumentsNeitherCrashNorOverreach) {
    test::PsdDocument doc;
    doc.Rows = 2;
    doc.Columns = 3;
    doc.Merged = test::RawChannel(std::vector<uint8_t>(18, 7));
    const std::vector<uint8_t> good = doc.Bytes();
    // Cut anywhere: never a crash, always refused; the full file reads.
    for (size_t size = 0; size < good.size(); ++size)
        EXPECT_TRUE(ReadBytes(std::vector<uint8_t>(good.begin(), good.begin() + ptrdiff_t(size)),
                              {.LoadLayers = true})
                        .Aborted)
            << size;
    EXPECT_FALSE(ReadBytes(good).Aborted);
    // A huge claimed size with little data: refused, not allocated.
    test::PsdDocument huge = doc;
    huge.Rows = huge.Columns = 30000;
    EXPECT_TRUE(ReadBytes(huge.Bytes()).Aborted);
    // Run-length counts beyond the data, a layer channel longer than the file, an unknown
    // channel compression.
    test::PsdDocument rle = doc;
    rle.Merged = {0, 1};
    for (int i = 0; i < 6; ++i)
        test::PutBE(rle.Merged, 0xFFFF, 2);
    rle.Merged.insert(rle.Merged.end(), {0xFE, 5});
    Read r = ReadBytes(rle.Bytes());
    EXPECT_TRUE(r.Aborted);
    EXPECT_EQ(r.Bitmap->ReadPixel24(0, 0), (TIERGBPixel{0, 0, 5}));
    test::PsdDocument layered = doc;
    test::PsdLayer layer;
    layer.Bottom = 2, layer.Right = 2;
    layer.Channels = {{0, {0, 2, 1, 1}}, {1, test::RawChannel({1, 2, 3, 4})}};
    layered.Layers = {layer};
    // The channel in compression 2 is no zlib stream: its layer is left out, the merged
    // image read in its place.
    Read unknown = ReadBytes(layered.Bytes(), {.LoadLayers = true});
    EXPECT_TRUE(unknown.Layers.empty());
    ASSERT_FALSE(unknown.Bitmap->IsEmpty());
    EXPECT_EQ(unknown.Bitmap->ReadPixel24(1, 1), (TIERGBPixel{7, 7, 7}));
    std::vector<uint8_t> bytes = layered.Bytes();
    // The first channel's length field claims 2^32 - 1 bytes.
    const size_t lengthAt = 26 + 4 + 4 + 4 + 4 + 2 + 16 + 2 + 2;
    std::fill(bytes.begin() + ptrdiff_t(lengthAt), bytes.begin() + ptrdiff_t(lengthAt + 4), 0xFF);
    ReadBytes(bytes, {.LoadLayers = true});
}

// An RGBA picture that ImageMagick turns into a document keeps its colours and its alpha, in
// each compression ImageMagick writes its one layer with (ZIP by default, run-length, none):
// loaded, the image is the picture, and the layer read by itself is the picture too.
TEST_F(PsdReaderTest, ImageMagickRgbaDocumentsKeepTheirAlpha) {
    const std::string png = Path("rgba.png");
    for (const QString depth : {"8", "16"}) {
        test::MakeWithImageMagick({"-size", "37x23", "gradient:red-blue", "-attenuate", "0.3",
                                   "+noise", "Uniform", "-alpha", "set", "-channel", "A", "-fx",
                                   "(i+j)/58", "+channel", "-depth", depth},
                                  "PNG", png);
        const QString source = QString::fromStdString(png);
        // The picture as ImageMagick reads it, in 8 bits (the high bytes of 16-bit samples, as
        // this reader keeps them) and in native words.
        const QByteArray rgbWords =
            test::RunPeer("convert-im6.q16", {source, "-depth", "16", "-endian", "MSB", "rgb:-"});
        const QByteArray alphaWords =
            test::RunPeer("convert-im6.q16", {source, "-alpha", "extract", "-depth", "16",
                                              "-endian", "MSB", "gray:-"});
        const bool wide = depth == "16";
        const QByteArray rgb = wide ? HighBytes(rgbWords) : test::ImageMagickRGB(png);
        const QByteArray alpha = wide ? HighBytes(alphaWords) : test::RunPeerAlpha(png);
        for (const QString compression : {"", "RLE", "None"}) {
            SCOPED_TRACE((depth + " bits, compression " + compression).toStdString());
            const std::string path = Path("rgba.psd");
            test::RunPeer("convert-im6.q16",
                          QStringList{source} +
                              (compression.isEmpty() ? QStringList{}
                                                     : QStringList{"-compress", compression}) +
                              QStringList{"PSD:" + QString::fromStdString(path)});
            TZazodEdIO io;
            io.LoadFromFilePSD(path);
            ASSERT_FALSE(io.Aborting);
            EXPECT_EQ(test::BitmapRGB(*io.IEBitmap()), rgb);
            EXPECT_EQ(test::AlphaBytes(*io.IEBitmap()), alpha);

            Read layer = ReadBytes(FileBytes(path), {.LoadLayers = true});
            ASSERT_FALSE(layer.Aborted);
            ASSERT_EQ(layer.Layers.size(), 1u);
            TIEBitmap& bitmap = *layer.Layers[0]->Bitmap();
            if (wide) {
                ASSERT_EQ(bitmap.PixelFormat(), ieRGB48);
                QByteArray words = RowBytes(bitmap, 37 * 6);
                for (qsizetype i = 0; i < words.size(); i += 2)
                    std::swap(words[i], words[i + 1]);
                EXPECT_EQ(words, rgbWords);
            } else {
                EXPECT_EQ(test::BitmapRGB(bitmap), rgb);
            }
            EXPECT_EQ(test::AlphaBytes(bitmap), alpha);
        }
    }
}

// ImageMagick documents whose merged image ends before its last channel does are refused, not
// loaded with rows or an alpha channel left blank: cut short, or an indexed document with alpha
// whose merged image ImageMagick writes without the alpha channel its header counts.
TEST_F(PsdReaderTest, ShortMergedImagesAreRefused) {
    const QStringList picture = {
        "-size", "37x23", "gradient:red-blue", "-alpha", "set", "-channel", "A",
        "-fx",   "i/w",   "+channel"};
    struct Case {
        const char* Name;
        QStringList Options;
        int KeptPercent;
    };
    const Case cases[] = {
        {"raw", {"-alpha", "off", "-compress", "None"}, 90},
        {"runlength", {"-alpha", "off", "-compress", "RLE"}, 99},
        {"words", {"-alpha", "off", "-depth", "16", "-compress", "RLE"}, 90},
        {"alpha", {"-compress", "RLE"}, 95},
        {"indexed alpha",
         {"-depth", "8", "-colors", "16", "-type", "PaletteAlpha", "-compress", "None"},
         100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string path = Path("short.psd");
        test::MakeWithImageMagick(picture + c.Options, "PSD", path);
        std::vector<uint8_t> bytes = FileBytes(path);
        bytes.resize(bytes.size() * size_t(c.KeptPercent) / 100);
        test::WriteFile(path, bytes);
        TZazodEdIO io;
        io.LoadFromFilePSD(path);
        EXPECT_TRUE(io.Aborting);
    }
}

// The ZIP-compressed layers of an ImageMagick document reach an attached view as ImageMagick
// reads them: colours, alpha and place (ImageMagick's first picture is the merged image; the
// view puts a transparent base under a first layer placed off the origin).
TEST_F(PsdReaderTest, ImageMagickZipLayersReachTheView) {
    const std::string path = Path("layers.psd");
    test::MakeWithImageMagick({"-size",
                               "40x30",
                               "gradient:red-blue",
                               "(",
                               "-size",
                               "10x8",
                               "gradient:green-white",
                               "-alpha",
                               "set",
                               "-channel",
                               "A",
                               "-fx",
                               "(i+j)/16",
                               "+channel",
                               "-repage",
                               "+5+7",
                               ")",
                               "(",
                               "-size",
                               "12x6",
                               "xc:yellow",
                               "-repage",
                               "+20+3",
                               ")",
                               "-depth",
                               "8",
                               "-compress",
                               "Zip"},
                              "PSD", path);
    QWidget parent;
    TZazodEdView view(&parent);
    TZazodEdIO& io = *view.GetAttachedIO();
    io.Params().PSDReadLayers = true;
    io.Params().PSDLayersReplace = true;
    io.LoadFromFilePSD(path);
    ASSERT_FALSE(io.Aborting);
    ASSERT_EQ(view.GetLayerCount(), 3);
    EXPECT_EQ(test::AlphaBytes(*view.GetLayer(0)->Bitmap()), QByteArray(40 * 30, 0));
    for (int32_t i = 1; i < 3; ++i) {
        SCOPED_TRACE(i);
        const QString layer = QString::fromStdString(path) + QString("[%1]").arg(i);
        TIELayer& l = *view.GetLayer(i);
        EXPECT_EQ(Page(l), QString(test::RunPeer("identify", {"-format", "%w %h %X %Y", layer})));
        EXPECT_EQ(test::BitmapRGB(*l.Bitmap()), test::ImageMagickRGB(layer.toStdString()));
        EXPECT_EQ(test::AlphaBytes(*l.Bitmap()), test::ImageMagickAlpha(layer.toStdString()));
    }
}

// ZIP channels with prediction (compression 3) hold each sample as its difference from the one
// before in its row: bytes in 8-bit documents, big-endian words in 16-bit ones. ImageMagick
// reads the same documents to the same pixels.
TEST_F(PsdReaderTest, PredictedZipChannelsDecodeLikeImageMagick) {
    struct Case {
        uint16_t Depth;
        bool Predicted;
    };
    for (const Case c : {Case{8, false}, Case{8, true}, Case{16, true}}) {
        SCOPED_TRACE(testing::Message() << c.Depth << " bits, predicted " << c.Predicted);
        const int sampleBytes = c.Depth / 8;
        test::PsdDocument doc;
        doc.Rows = 3;
        doc.Columns = 5;
        doc.Depth = c.Depth;
        doc.Channels = 4;
        doc.Merged = test::RawChannel(std::vector<uint8_t>(15 * 4 * size_t(sampleBytes), 0));
        test::PsdLayer layer;
        layer.Bottom = 3, layer.Right = 5;
        for (int16_t id : {0, 1, 2, -1}) {
            std::vector<uint8_t> samples;
            for (int i = 0; i < 15 * sampleBytes; ++i) // rising, falling, wrapping
                samples.push_back(uint8_t(i * (id + 3) * 37 + 250));
            layer.Channels.push_back(
                {id, test::ZipChannel(samples, c.Predicted, 5 * size_t(sampleBytes), sampleBytes)});
        }
        doc.Layers = {layer};
        const std::string path = Path("predicted.psd");
        test::WriteFile(path, doc.Bytes());
        Read r = ReadBytes(doc.Bytes(), {.LoadLayers = true});
        ASSERT_EQ(r.Layers.size(), 1u);
        TIEBitmap& bitmap = *r.Layers[0]->Bitmap();
        const QString peerLayer = QString::fromStdString(path) + "[1]";
        if (c.Depth == 16) {
            QByteArray words = RowBytes(bitmap, 5 * 6);
            for (qsizetype i = 0; i < words.size(); i += 2)
                std::swap(words[i], words[i + 1]);
            EXPECT_EQ(words, test::RunPeer("convert-im6.q16",
                                           {peerLayer, "-depth", "16", "-endian", "MSB", "rgb:-"}));
        } else {
            EXPECT_EQ(test::BitmapRGB(bitmap), test::ImageMagickRGB(peerLayer.toStdString()));
        }
        EXPECT_EQ(test::AlphaBytes(bitmap),
                  c.Depth == 16 ? HighBytes(test::RunPeer("convert-im6.q16",
                                                          {peerLayer, "-alpha", "extract", "-depth",
                                                           "16", "-endian", "MSB", "gray:-"}))
                                : test::ImageMagickAlpha(peerLayer.toStdString()));
    }
}

// A layer channel that cannot be decoded leaves its layer out (with its mask), so that the
// merged image stands: loaded, a one-layer document keeps the merged image's alpha.
TEST_F(PsdReaderTest, UndecodableLayerChannelsLeaveTheirLayerOut) {
    const std::vector<uint8_t> alpha = {10, 20, 30, 40, 50, 60};
    const std::vector<uint8_t> stream = test::ZipChannel(alpha);
    std::vector<uint8_t> corrupt = stream;
    corrupt[corrupt.size() / 2] ^= 0x5A;
    corrupt[corrupt.size() / 2 + 1] ^= 0xA5;
    struct Case {
        const char* What;
        std::vector<uint8_t> Alpha; // the layer's alpha channel as stored
        bool Decoded;
    };
    const Case cases[] = {
        {"a zlib stream", stream, true},
        {"predicted", test::ZipChannel(alpha, true, 3), true},
        {"cut short", std::vector<uint8_t>(stream.begin(), stream.end() - 7), false},
        {"corrupt", corrupt, false},
        {"two pixels short", test::ZipChannel({10, 20, 30, 40}), false},
        {"a pixel too many", test::ZipChannel({10, 20, 30, 40, 50, 60, 70}), false},
        {"no zlib header", {0, 2, 1, 2, 3, 4}, false},
        {"compression 4", {0, 4, 10, 20, 30, 40, 50, 60}, false},
        {"byte counts beyond the data", {0, 1, 0, 3}, false},
        {"raw", test::RawChannel(alpha), true},
        {"run-length", {0, 1, 0, 4, 0, 4, 2, 10, 20, 30, 2, 40, 50, 60}, true},
        {"no compression word", {}, false},
        {"raw rows cut short", {0, 0, 10, 20, 30, 40, 50}, false},
        {"run-length rows cut short", {0, 1, 0, 4, 0, 4, 2, 10, 20, 30}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        test::PsdDocument doc;
        doc.Rows = 2;
        doc.Columns = 3;
        doc.Channels = 4;
        std::vector<uint8_t> merged(18, 9);
        merged.insert(merged.end(), 6, 77);
        doc.Merged = test::RawChannel(merged);
        test::PsdLayer layer;
        layer.Bottom = 2, layer.Right = 3;
        for (int16_t id : {0, 1, 2})
            layer.Channels.push_back({id, test::ZipChannel(std::vector<uint8_t>(6, 100))});
        layer.Channels.push_back({-1, c.Alpha});
        layer.HasMask = true;
        layer.MaskBottom = 1, layer.MaskRight = 1;
        layer.Channels.push_back({-2, test::RawChannel({200})});
        doc.Layers = {layer};

        Read r = ReadBytes(doc.Bytes(), {.LoadLayers = true});
        ASSERT_FALSE(r.Aborted);
        ASSERT_EQ(r.Layers.size(), c.Decoded ? 2u : 0u);
        EXPECT_EQ(r.Bitmap->IsEmpty(), c.Decoded); // the merged image read in its place
        test::ByteStream file(doc.Bytes());
        TZazodEdIO io;
        io.LoadFromStreamPSD(file);
        ASSERT_FALSE(io.Aborting);
        EXPECT_EQ(io.IEBitmap()->ReadPixel24(2, 1), (TIERGBPixel{9, 9, 9}));
        const std::vector<uint8_t> expected = c.Decoded ? alpha : std::vector<uint8_t>(6, 77);
        EXPECT_EQ(test::AlphaBytes(*io.IEBitmap()),
                  QByteArray(reinterpret_cast<const char*>(expected.data()), 6));
    }
    // Differences of 1-bit samples are not a thing: such a layer is left out; unpredicted it
    // reads.
    test::PsdDocument bilevel;
    bilevel.Channels = 1;
    bilevel.Mode = 0;
    bilevel.Depth = 1;
    bilevel.Columns = 8;
    bilevel.Merged = test::RawChannel({0x0F});
    test::PsdLayer layer;
    layer.Bottom = 1, layer.Right = 8;
    for (const bool predicted : {false, true}) {
        layer.Channels = {{0, test::ZipChannel({0xF0}, predicted, 1)}};
        bilevel.Layers = {layer};
        Read r = ReadBytes(bilevel.Bytes(), {.LoadLayers = true});
        ASSERT_EQ(r.Layers.size(), predicted ? 0u : 1u);
        if (!predicted) {
            EXPECT_EQ(r.Layers[0]->Bitmap()->GetScanline(0)[0], 0x0F);
        }
    }
}
