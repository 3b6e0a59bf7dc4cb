#include "imaging/support/IOTestSupport.h"

#include "imaging/codecs/iepsd.h"
#include "imaging/codecs/iepsd_planes.h"
#include "imaging/codecs/zazodedio_params.h"
#include "imaging/io/zazodedio.h"
#include "imaging/view/ielayer.h"
#include "imaging/view/zazodedview.h"
#include "platform/rtl/ByteOrder.h"

#include <QWidget>

#include <cstring>
#include <memory>
#include <random>

using namespace imaging;

namespace {

class PsdWriterTest : public test::ImagingIOTest {};

// Fills every byte of the image (and of its alpha channel) from a pattern.
void Pattern(TIEBitmap& Bitmap, int32_t Width, int32_t Height, TIEPixelFormat Format, bool Alpha,
             int Seed) {
    Bitmap.Allocate(Width, Height, Format);
    for (int32_t y = 0; y < Height; ++y) {
        uint8_t* row = Bitmap.GetScanline(y);
        for (int32_t i = 0; i < Bitmap.GetRowLen(); ++i)
            row[i] = uint8_t((y < Height / 2 ? i / 5 : i * 7 + y) + Seed);
    }
    if (Format == ie8p)
        for (int i = 0; i < 256; ++i)
            Bitmap.Palette()[i] = TIERGBPixel{uint8_t(i), uint8_t(255 - i), uint8_t(i * 3)};
    if (Alpha) {
        TIEBitmap* alpha = Bitmap.EnsureAlphaChannel();
        for (int32_t y = 0; y < Height; ++y)
            for (int32_t x = 0; x < Width; ++x)
                alpha->GetScanline(y)[x] = uint8_t(x * 40 + y);
        alpha->Full = false;
    }
}

// The row bytes that hold pixels (padding bits of 1-bit rows cleared).
QByteArray Pixels(TIEBitmap& Bitmap) {
    const int32_t bytes = (Bitmap.Width() * Bitmap.GetBitCount() + 7) / 8;
    QByteArray out;
    for (int32_t y = 0; y < Bitmap.Height(); ++y) {
        QByteArray row(reinterpret_cast<const char*>(Bitmap.GetScanline(y)), bytes);
        if (Bitmap.PixelFormat() == ie1g && Bitmap.Width() % 8)
            row[bytes - 1] = char(row[bytes - 1] & (0xFF << (8 - Bitmap.Width() % 8)));
        out += row;
    }
    return out;
}

struct Written {
    std::vector<uint8_t> Bytes;
    bool Aborted = false;
};

Written Write(TIEBitmap* Merged, const std::vector<TIELayer*>& Layers,
              TIOParamsVals* Params = nullptr) {
    TIOParamsVals defaults(nullptr);
    TIOParamsVals& params = Params ? *Params : defaults;
    platform::TMemoryStream stream;
    Written w;
    TIEProgressRecord progress;
    progress.Aborting = &w.Aborted;
    IEWritePSD(stream, params, progress, Merged, Layers);
    const auto* bytes = static_cast<const uint8_t*>(stream.Memory());
    w.Bytes.assign(bytes, bytes + stream.Size());
    return w;
}

struct ReadBack {
    TIEBitmap Bitmap;
    TIOParamsVals Params{nullptr};
    std::vector<std::unique_ptr<TIELayer>> Layers;
    bool Aborted = false;
};

std::unique_ptr<ReadBack> Read(const std::vector<uint8_t>& Bytes, bool LoadLayers) {
    auto r = std::make_unique<ReadBack>();
    r->Params.NativePixelFormat = true;
    test::ByteStream stream(Bytes);
    TIEProgressRecord progress;
    progress.Aborting = &r->Aborted;
    IEReadPSD(stream, &r->Bitmap, r->Params, progress, LoadLayers, &r->Layers);
    return r;
}

std::unique_ptr<TIELayer> MakeLayer(TIEPixelFormat Format, int32_t Width, int32_t Height,
                                    bool Alpha, int Seed, const std::string& Name) {
    auto layer = std::make_unique<TIELayer>(nullptr, false, nullptr);
    Pattern(*layer->Bitmap(), Width, Height, Format, Alpha, Seed);
    layer->Name = Name;
    return layer;
}

// The offset of the first layer record's extra data length, for documents without palette
// and with Resources bytes of resources.
size_t ExtraLengthAt(const std::vector<uint8_t>& Bytes, int Channels) {
    const size_t resources = 26 + 4 + 4 + platform::GetBE32(Bytes.data() + 30);
    return resources + 4 + 4 + 2 + 16 + 2 + 6 * size_t(Channels) + 12;
}

} // namespace

// PackBits rows: runs of four or more become runs, everything else literals of at most 128,
// and the row unpacks to itself.
TEST_F(PsdWriterTest, PackedRowsUnpackToThemselves) {
    std::mt19937 random(7);
    std::vector<std::vector<uint8_t>> rows = {
        {}, {5}, {1, 2}, {3, 3, 3}, {4, 4, 4, 4}, std::vector<uint8_t>(300, 9)};
    for (int i = 0; i < 200; ++i) { // runs of 1 to 9 bytes in every mix
        std::vector<uint8_t> row;
        while (row.size() < 400)
            row.insert(row.end(), random() % 9 + 1, uint8_t(random() % 3));
        rows.push_back(row);
    }
    for (const auto& row : rows) {
        const int64_t n = int64_t(row.size());
        std::vector<uint8_t> packed(size_t(n + n / 128 + 2));
        const int64_t size = psd::PackRow(row.data(), n, packed.data());
        ASSERT_LE(size, n + (n + 127) / 128);
        std::vector<uint8_t> back(row.size());
        ASSERT_EQ(psd::UnpackRow(packed.data(), size, back.data(), n), n);
        ASSERT_EQ(back, row);
    }
    const std::vector<uint8_t> zeros(200, 0);
    uint8_t packed[8];
    ASSERT_EQ(psd::PackRow(zeros.data(), 200, packed), 4);
    EXPECT_EQ(std::vector<uint8_t>(packed, packed + 4), (std::vector<uint8_t>{0x81, 0, 0xB9, 0}));
    const uint8_t mixed[] = {1, 2, 7, 7, 7, 7, 7, 3};
    ASSERT_EQ(psd::PackRow(mixed, 8, packed), 7);
    EXPECT_EQ(std::vector<uint8_t>(packed, packed + 7),
              (std::vector<uint8_t>{1, 1, 2, 0xFC, 7, 0, 3}));
}

// Every format with two layers and a mask, through our reader: same pixels, alpha, names,
// places, visibility; the merged image as written.
TEST_F(PsdWriterTest, EveryFormatRoundTripsWithLayersAndMasks) {
    for (const TIEPixelFormat format :
         {ie1g, ie8g, ie16g, ie8p, ie24RGB, ieRGB48, ieCMYK, ieCIELab}) {
        SCOPED_TRACE(int(format));
        TIEBitmap merged;
        Pattern(merged, 11, 6, format, false, 0);
        const bool withAlpha = format != ie1g;
        auto base = MakeLayer(format, 11, 6, false, 0, "base");
        auto top = MakeLayer(format, 5, 3, withAlpha, 9, "top layer");
        top->PosX = 3, top->PosY = -1;
        top->Visible = false;
        top->Transparency = 100;
        auto mask = MakeLayer(ie8g, 4, 2, false, 33, "");
        mask->MaskLayer = true;
        mask->PosX = 2, mask->PosY = 1;
        if (format == ie8p) // the layers share the document's palette
            for (TIELayer* l : {base.get(), top.get()})
                std::memcpy(l->Bitmap()->Palette(), merged.Palette(), 256 * 3);
        const Written w = Write(&merged, {base.get(), top.get(), mask.get()});
        ASSERT_FALSE(w.Aborted);

        auto flat = Read(w.Bytes, false);
        ASSERT_FALSE(flat->Aborted);
        ASSERT_EQ(flat->Bitmap.PixelFormat(), format);
        EXPECT_EQ(Pixels(flat->Bitmap), Pixels(merged));

        auto r = Read(w.Bytes, true);
        ASSERT_FALSE(r->Aborted);
        const size_t expected = format == ie1g ? 2 : 3; // 1-bit documents carry no masks
        ASSERT_EQ(r->Layers.size(), expected);
        EXPECT_EQ(Pixels(*r->Layers[0]->Bitmap()), Pixels(*base->Bitmap()));
        EXPECT_EQ(Pixels(*r->Layers[1]->Bitmap()), Pixels(*top->Bitmap()));
        EXPECT_EQ(r->Layers[1]->Name, "top layer");
        EXPECT_EQ(r->Layers[1]->PosX, 3);
        EXPECT_EQ(r->Layers[1]->PosY, -1);
        EXPECT_FALSE(r->Layers[1]->Visible);
        EXPECT_EQ(r->Layers[1]->Transparency, 100);
        if (withAlpha) {
            EXPECT_EQ(Pixels(*r->Layers[1]->Bitmap()->EnsureAlphaChannel()),
                      Pixels(*top->Bitmap()->EnsureAlphaChannel()));
            // A layer without alpha is written opaque.
            TIEBitmap* opaque = r->Layers[0]->Bitmap()->EnsureAlphaChannel();
            EXPECT_EQ(opaque->ReadPixel8(10, 5), 255);
            const TIELayer& m = *r->Layers[2];
            EXPECT_TRUE(m.MaskLayer);
            EXPECT_EQ(m.PosX, 2);
            EXPECT_EQ(m.PosY, 1);
            EXPECT_EQ(Pixels(*m.Bitmap()), Pixels(*mask->Bitmap()));
        }
    }
}

// What a save does to the layers stays in the document: the view's bitmaps keep their format,
// size and (missing) alpha; a resampled copy is stored at the display size.
TEST_F(PsdWriterTest, LayersAreNotChangedBySaving) {
    TIEBitmap merged;
    Pattern(merged, 8, 8, ie24RGB, false, 0);
    auto gray = MakeLayer(ie8g, 8, 8, false, 1, "gray");
    auto stretched = MakeLayer(ie24RGB, 4, 4, false, 2, "stretched");
    stretched->Width = 8, stretched->Height = 6;
    const QByteArray before = Pixels(*gray->Bitmap());
    const Written w = Write(&merged, {gray.get(), stretched.get()});
    EXPECT_EQ(gray->Bitmap()->PixelFormat(), ie8g);
    EXPECT_FALSE(gray->Bitmap()->HasAlphaChannel());
    EXPECT_EQ(Pixels(*gray->Bitmap()), before);
    EXPECT_EQ(stretched->Bitmap()->Width(), 4);
    auto r = Read(w.Bytes, true);
    ASSERT_EQ(r->Layers.size(), 2u);
    EXPECT_EQ(r->Layers[0]->Bitmap()->PixelFormat(), ie24RGB);
    EXPECT_EQ(r->Layers[0]->Bitmap()->ReadPixel24(3, 3), gray->Bitmap()->ReadPixelAsRGB(3, 3));
    EXPECT_EQ(r->Layers[1]->Bitmap()->Width(), 8);
    EXPECT_EQ(r->Layers[1]->Bitmap()->Height(), 6);
}

TEST_F(PsdWriterTest, RecordBytesAndResources) {
    TIEBitmap image;
    Pattern(image, 3, 2, ie24RGB, false, 0);
    // Names: "abc" fills 12 bytes of extra data, "ab" 11 and one padding byte of value 1.
    struct Case {
        std::string Name;
        uint32_t Extra;
        std::vector<uint8_t> Tail;
    };
    for (const Case& c : {Case{"abc", 12, {3, 'a', 'b', 'c'}}, Case{"ab", 12, {2, 'a', 'b', 1}},
                          Case{"\xc3\xa9\xe2\x82\xac", 12, {2, 0xE9, '?', 1}}}) {
        auto layer = MakeLayer(ie24RGB, 3, 2, false, 0, c.Name);
        const Written w = Write(&image, {layer.get()});
        const size_t at = ExtraLengthAt(w.Bytes, 4);
        EXPECT_EQ(platform::GetBE32(w.Bytes.data() + at), c.Extra) << c.Name;
        EXPECT_EQ(std::vector<uint8_t>(w.Bytes.begin() + ptrdiff_t(at + 12),
                                       w.Bytes.begin() + ptrdiff_t(at + 16)),
                  c.Tail)
            << c.Name;
    }
    // A name of 300 characters keeps 255 of them.
    auto longName = MakeLayer(ie24RGB, 3, 2, false, 0, std::string(300, 'n'));
    EXPECT_EQ(Read(Write(&image, {longName.get()}).Bytes, true)->Layers[0]->Name,
              std::string(255, 'n'));

    // No layers: the image is the one layer, with alpha only when it has one.
    auto plain = Read(Write(&image, {}).Bytes, true);
    ASSERT_EQ(plain->Layers.size(), 1u);
    EXPECT_FALSE(plain->Layers[0]->Bitmap()->HasAlphaChannel());
    EXPECT_EQ(Pixels(*plain->Layers[0]->Bitmap()), Pixels(image));

    // ie32RGB: three channels of depth 8, no alpha read back.
    TIEBitmap wide;
    Pattern(wide, 3, 2, ie32RGB, false, 0);
    const Written w32 = Write(&wide, {});
    EXPECT_EQ(platform::GetBE16(w32.Bytes.data() + 12), 3);
    auto r32 = Read(w32.Bytes, false);
    EXPECT_EQ(r32->Bitmap.PixelFormat(), ie24RGB);
    EXPECT_FALSE(r32->Bitmap.HasAlphaChannel());

    // Lab with negative a and b survives the trip (their sign once flipped).
    TIEBitmap lab(2, 1, ieCIELab);
    const int8_t values[6] = {100, -50, 60, 0, 127, -128};
    std::memcpy(lab.GetScanline(0), values, 6);
    EXPECT_EQ(std::memcmp(Read(Write(&lab, {}).Bytes, false)->Bitmap.GetScanline(0), values, 6), 0);

    // Indexed: the transparency index 255 only when no pixel uses 255.
    TIEBitmap indexed(4, 1, ie8p);
    std::memcpy(indexed.GetScanline(0), "\x01\x02\x03\x04", 4);
    auto unused = Read(Write(&indexed, {}).Bytes, false);
    EXPECT_TRUE(unused->Bitmap.HasAlphaChannel());
    indexed.GetScanline(0)[2] = 255;
    auto used = Read(Write(&indexed, {}).Bytes, false);
    EXPECT_FALSE(used->Bitmap.HasAlphaChannel());

    // Resources: resolution, IPTC, profile bytes, XMP.
    TIOParamsVals params(nullptr);
    params.SetDpiX(72);
    params.SetDpiY(144);
    params.XMPPacket = "<x:xmpmeta/>";
    params.IPTCInfoList.AddBufferItem(2, 5, "title", 5);
    params.EXIFThumbnail = std::make_unique<TIEBitmap>(8, 6, ie24RGB);
    params.EXIFThumbnail->Fill(0x808080);
    auto meta = Read(Write(&image, {}, &params).Bytes, false);
    EXPECT_EQ(meta->Params.DpiX(), 72);
    EXPECT_EQ(meta->Params.DpiY(), 144);
    EXPECT_EQ(meta->Params.XMPPacket, "<x:xmpmeta/>");
    const TIEIPTCInfoList& iptc = meta->Params.IPTCInfoList;
    ASSERT_GE(iptc.Count(), 1);
    EXPECT_EQ(iptc.DataSet(iptc.Count() - 1), 5);
    ASSERT_TRUE(meta->Params.EXIFThumbnail);
    EXPECT_EQ(meta->Params.EXIFThumbnail->Width(), 8);
}

TEST_F(PsdWriterTest, RefusalsAndFailingStreams) {
    TIEBitmap floats(2, 2, ie32f);
    Written w = Write(&floats, {});
    EXPECT_TRUE(w.Aborted);
    EXPECT_TRUE(w.Bytes.empty());
    EXPECT_TRUE(Write(nullptr, {}).Aborted);

    // A stream that takes 100 bytes and then no more: the save reports it.
    class ShortStream : public platform::TMemoryStream {
    public:
        int64_t Write(const void* Buffer, int64_t Count) override {
            const int64_t room = std::max<int64_t>(0, 100 - Position());
            return TMemoryStream::Write(Buffer, std::min(Count, room));
        }
    } stream;
    TIEBitmap image;
    Pattern(image, 64, 64, ie24RGB, false, 0);
    TIOParamsVals params(nullptr);
    bool aborted = false;
    TIEProgressRecord progress;
    progress.Aborting = &aborted;
    IEWritePSD(stream, params, progress, &image, {});
    EXPECT_TRUE(aborted);
}

// The peers read what we write: ImageMagick the merged pixels and the layers' names and
// places, Pillow the layers of RGB documents. Neither reads indexed documents with layers
// (ImageMagick 6 refuses every indexed document, Pillow layers of a colour and an alpha
// channel), so the indexed one has its merged image as its one layer.
TEST_F(PsdWriterTest, PeersReadOurDocuments) {
    struct Case {
        TIEPixelFormat Format;
        bool Layered, Magick, Pillow;
    };
    for (const Case& c : {Case{ie24RGB, true, true, true}, Case{ieRGB48, true, true, false},
                          Case{ie8g, true, true, false}, Case{ieCMYK, true, true, false},
                          Case{ie8p, false, false, true}, Case{ie1g, false, true, false}}) {
        SCOPED_TRACE(int(c.Format));
        TIEBitmap merged;
        Pattern(merged, 13, 7, c.Format, false, 0);
        auto base = MakeLayer(c.Format, 13, 7, false, 0, "Base");
        auto part = MakeLayer(c.Format, 6, 4, true, 5, "Part two");
        part->PosX = 4, part->PosY = 2;
        std::vector<TIELayer*> layers;
        if (c.Layered)
            layers = {base.get(), part.get()};
        const std::string path = Path("ours.psd");
        {
            platform::TFileStream file(path, platform::fmCreate);
            TIOParamsVals params(nullptr);
            bool aborted = false;
            TIEProgressRecord progress;
            progress.Aborting = &aborted;
            IEWritePSD(file, params, progress, &merged, layers);
            ASSERT_FALSE(aborted);
        }
        const QString first = QString::fromStdString(path) + "[0]";
        if (c.Format == ieRGB48) {
            QByteArray words = test::RunPeer("convert-im6.q16",
                                             {first, "-depth", "16", "-endian", "LSB", "rgb:-"});
            QByteArray ours;
            for (int32_t y = 0; y < 7; ++y)
                ours.append(reinterpret_cast<const char*>(merged.GetScanline(y)), 13 * 6);
            EXPECT_EQ(ours, words);
        } else if (c.Format == ieCMYK) {
            QByteArray ink = test::RunPeer("convert-im6.q16", {first, "-depth", "8", "cmyk:-"});
            for (char& b : ink)
                b = char(255 - uint8_t(b));
            EXPECT_EQ(Pixels(merged), ink);
        } else if (c.Magick) {
            EXPECT_EQ(test::BitmapRGB(merged), test::ImageMagickRGB(first.toStdString()));
        } else {
            EXPECT_EQ(test::BitmapRGB(merged), test::PillowRGB(path));
        }
        if (c.Magick && c.Layered) {
            const QString geometry = test::RunPeer(
                "identify", {"-format", "%l|%w %h %X %Y\\n", QString::fromStdString(path)});
            EXPECT_TRUE(geometry.contains("Part two|6 4 +4 +2")) << geometry.toStdString();
        }
        if (c.Pillow && c.Layered) {
            const QString boxes = test::RunPeer(
                "/usr/bin/python3",
                {"-c",
                 "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\nim.load()\n"
                 "print([(n, b) for n, m, b, t in im.layers])\n",
                 QString::fromStdString(path)});
            EXPECT_TRUE(boxes.contains("('Part two', (4, 2, 10, 6))")) << boxes.toStdString();
        }
    }
}

// An image with alpha keeps it where the peers look for it: in the merged image, after its
// colours. It loads back with the same alpha here.
TEST_F(PsdWriterTest, AlphaReachesThePeersMergedImage) {
    TZazodEdIO io;
    TIEBitmap& image = *io.IEBitmap();
    image.Allocate(9, 5, ie24RGB);
    QByteArray alpha;
    for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 9; ++x) {
            image.WritePixel24(x, y, {uint8_t(x * 20), uint8_t(y * 40), 100});
            image.WriteAlpha(x, y, uint8_t(x * 28 + y * 10));
            alpha.append(char(x * 28 + y * 10));
        }
    const std::string path = Path("alpha.psd");
    io.SaveToFilePSD(path);
    ASSERT_FALSE(io.Aborting);
    EXPECT_EQ(test::RunPeerAlpha(path + "[0]"), alpha);
    EXPECT_EQ(test::RunPeer("/usr/bin/python3",
                            {"-c",
                             "import sys; from PIL import Image; sys.stdout.buffer.write("
                             "Image.open(sys.argv[1]).convert('RGBA').getchannel('A').tobytes())",
                             QString::fromStdString(path)}),
              alpha);
    TZazodEdIO back;
    back.LoadFromFilePSD(path);
    ASSERT_FALSE(back.Aborting);
    ASSERT_TRUE(back.IEBitmap()->HasAlphaChannel());
    QByteArray read;
    for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 9; ++x)
            read.append(char(back.IEBitmap()->ReadAlpha(x, y)));
    EXPECT_EQ(read, alpha);
}

// The component: layers into an attached view and back out.
TEST_F(PsdWriterTest, ComponentMovesLayersBetweenDocumentsAndViews) {
    QWidget parent;
    TZazodEdView view(&parent);
    TZazodEdIO& io = *view.GetAttachedIO();
    // A document with an offset first layer and a second one.
    TIEBitmap merged;
    Pattern(merged, 20, 10, ie24RGB, false, 0);
    auto a = MakeLayer(ie24RGB, 6, 5, true, 1, "a");
    a->PosX = 2, a->PosY = 3;
    auto b = MakeLayer(ie24RGB, 20, 10, false, 2, "b");
    const Written doc = Write(&merged, {a.get(), b.get()});

    io.Params().PSDReadLayers = true;
    io.Params().PSDLayersReplace = true;
    test::ByteStream stream(doc.Bytes);
    io.LoadFromStreamPSD(stream);
    ASSERT_FALSE(io.Aborting);
    EXPECT_EQ(io.Params().FileType, iefPSD);
    // A transparent base of the document's size, then the two layers.
    ASSERT_EQ(view.GetLayerCount(), 3);
    TIEBitmap* blank = view.GetLayer(0)->Bitmap();
    EXPECT_EQ(blank->Width(), 20);
    EXPECT_EQ(blank->EnsureAlphaChannel()->ReadPixel8(5, 5), 0);
    EXPECT_EQ(view.GetLayer(1)->Name, "a");
    EXPECT_EQ(view.GetLayer(1)->PosX, 2);
    EXPECT_EQ(Pixels(*view.GetLayer(1)->Bitmap()), Pixels(*a->Bitmap()));
    EXPECT_EQ(view.GetLayer(2)->Name, "b");

    // Added, not replacing: the layers come after the ones there.
    io.Params().PSDLayersReplace = false;
    stream.SetPosition(0);
    io.LoadFromStreamPSD(stream);
    EXPECT_EQ(view.GetLayerCount(), 6);

    // Back out: the view's layers and their rendering; the view is left as it was.
    const QByteArray layerBefore = Pixels(*view.GetLayer(1)->Bitmap());
    platform::TMemoryStream saved;
    io.SaveToStreamPSD(saved);
    ASSERT_FALSE(io.Aborting);
    EXPECT_EQ(view.GetLayerCount(), 6);
    EXPECT_EQ(Pixels(*view.GetLayer(1)->Bitmap()), layerBefore);
    const auto* bytes = static_cast<const uint8_t*>(saved.Memory());
    auto back = Read(std::vector<uint8_t>(bytes, bytes + saved.Size()), true);
    ASSERT_EQ(back->Layers.size(), 6u);
    EXPECT_EQ(back->Layers[4]->Name, "a");
    EXPECT_EQ(back->Layers[4]->PosY, 3);

    // Replacing again clears the six layers (the current one among the removed) first.
    io.Params().PSDLayersReplace = true;
    stream.SetPosition(0);
    io.LoadFromStreamPSD(stream);
    ASSERT_FALSE(io.Aborting);
    EXPECT_EQ(view.GetLayerCount(), 3);
    EXPECT_EQ(view.GetLayer(2)->Name, "b");

    // Without layers into a view: the merged image, with a single layer's alpha placed by its
    // offset.
    TZazodEdIO plain;
    auto only = MakeLayer(ie24RGB, 3, 2, true, 7, "only");
    only->PosX = 1, only->PosY = 1;
    TIEBitmap single;
    Pattern(single, 5, 4, ie24RGB, false, 0);
    test::ByteStream one(Write(&single, {only.get()}).Bytes);
    plain.LoadFromStreamPSD(one);
    ASSERT_FALSE(plain.Aborting);
    TIEBitmap& image = *plain.IEBitmap();
    EXPECT_EQ(test::BitmapRGB(image), test::BitmapRGB(single));
    ASSERT_TRUE(image.HasAlphaChannel());
    TIEBitmap* alpha = image.EnsureAlphaChannel();
    EXPECT_EQ(alpha->ReadPixel8(0, 0), 0);
    EXPECT_EQ(alpha->ReadPixel8(1, 1), only->Bitmap()->EnsureAlphaChannel()->ReadPixel8(0, 0));
    EXPECT_EQ(alpha->ReadPixel8(3, 2), only->Bitmap()->EnsureAlphaChannel()->ReadPixel8(2, 1));

    // Header-only reads and detection.
    one.SetPosition(0);
    EXPECT_EQ(IEDetectFileFormat(one), iefPSD);
    plain.ParamsFromStream(one);
    EXPECT_EQ(plain.Params().FileType, iefPSD);
    EXPECT_EQ(plain.Params().Width, 5);
}
