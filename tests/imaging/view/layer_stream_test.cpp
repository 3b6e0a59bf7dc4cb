// The layers stream and the layer record, checked against an independent reader and writer in
// Python and against ImageMagick and Pillow for the layer images.
#include "ViewTestSupport.h"

#include "imaging/core/iebitmap.h"
#include "imaging/core/iezlib.h"
#include "imaging/io/iefileformats.h"
#include "imaging/io/zazodedio.h"
#include "imaging/support/PeerProcess.h"
#include "imaging/view/ielayer.h"
#include "imaging/view/zazodedview.h"
#include "platform/rtl/Stream.h"

#include <QStringList>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using imaging::TIELayer;
using imaging::TZazodEdView;

// Reads a layers stream from standard input (format -1 images inflated, the raw layout's size
// taken from its header) and prints the header, then one line per layer.
constexpr const char* kPythonReader = R"(
import struct, sys, zlib
d = sys.stdin.buffer.read()
assert d[:13] == b'ZAZODEDLAYERS'
ver, fmt, n = struct.unpack_from('<iii', d, 13)
print('header', ver, fmt, n)
o = 25
for i in range(n):
    start = o
    def b():
        global o
        v = d[o]; o += 1
        assert v in (0, 1), 'boolean byte %d' % v
        return v
    def u(f):
        global o
        v = struct.unpack_from('<' + f, d, o)[0]; o += struct.calcsize(f)
        return v
    vis, box = b(), b()
    tr, px, py = u('i'), u('i'), u('i')
    clip, lock, lens = b(), b(), b()
    rate = u('d'); shape = u('B'); src = u('B'); op = u('B')
    w, h = u('i'), u('i')
    filt = u('B'); own = b()
    ln = u('i'); name = d[o:o + ln].decode('latin-1'); o += ln
    uds = u('i'); ud = d[o:o + uds].hex(); o += uds
    mask, sel, shade = b(), b(), b()
    pos = u('Q')
    assert o - start == 57 + ln + uds
    img = ''
    if fmt == -1:
        s = struct.unpack_from('<i', d, pos)[0]
        raw = zlib.decompress(d[pos + 4:pos + 4 + s])
        assert raw[:12] == b'TIEBITMAPRAW'
        img = 'raw %d' % len(raw)
    print('layer', vis, box, tr, px, py, clip, lock, lens, rate, shape, src, op, w, h, filt,
          own, name, ud or '-', mask, sel, shade, 'pos', pos, *([img] if img else []))
)";

// Writes a layers stream of argv[1]'s version with two BMP layers (format 5) and prints it;
// argv[2] is the signature.
constexpr const char* kPythonWriter = R"(
import struct, sys
ver = int(sys.argv[1]); sig = sys.argv[2].encode()
def bmp(w, h, seed):
    row = (w * 3 + 3) & ~3
    px = bytearray()
    for y in range(h - 1, -1, -1):
        r = bytearray()
        for x in range(w):
            r += bytes(((x * 40 + seed) & 255, (y * 50) & 255, seed))
        px += r + bytes(row - len(r))
    hdr = struct.pack('<2sIHHI', b'BM', 54 + len(px), 0, 0, 54)
    info = struct.pack('<IiiHHIIiiII', 40, w, h, 1, 24, 0, len(px), 2835, 2835, 0, 0)
    return hdr + info + bytes(px)
layers = [dict(px=0, py=0, name=b'base', img=bmp(4, 3, 10)),
          dict(px=7, py=-2, name=b'top', img=bmp(2, 2, 200))]
recs = []
for L in layers:
    r = bytes((1, 0)) + struct.pack('<iii', 128, L['px'], L['py']) + bytes((0, 1, 1))
    r += struct.pack('<d', 3.5) + bytes((2,))
    if ver >= 3: r += bytes((0,))
    r += bytes((4,)) + struct.pack('<ii', 0, 0)
    if ver >= 3:
        r += bytes((5, 1)) + struct.pack('<i', len(L['name'])) + L['name']
        r += struct.pack('<i', 2) + b'\x01\x02' + bytes((0,))
    if ver >= 4: r += bytes((0,))
    if ver >= 6: r += bytes((1,))
    recs.append(r)
pos = 25 + sum(len(r) + 8 for r in recs)
out = sig + struct.pack('<iii', ver, 5, len(layers))
for r, L in zip(recs, layers):
    out += r + struct.pack('<Q', pos)
    pos += len(L['img'])
for L in layers:
    out += L['img']
sys.stdout.buffer.write(out)
)";

// Copies the stream from its first byte to its size, whatever the current position, and leaves
// that position alone. The array owns its bytes, so later writes to the stream don't change it.
QByteArray Bytes(platform::TMemoryStream& Stream) {
    return QByteArray(static_cast<const char*>(Stream.Memory()), qsizetype(Stream.Size()));
}

// A memory stream whose positions start at Base: writing at Base and above stores the bytes
// from the buffer's start, so a stream reaching past 4 GB needs no 4 GB of memory.
class TOffsetStream : public platform::TStream {
public:
    // Base is the position the outside sees for the inner stream's byte 0. It is fixed for the
    // stream's life, since Seek both subtracts and adds it.
    explicit TOffsetStream(int64_t Base) : fBase(Base) {}
    // Read and Write need no translation: they work at the inner stream's own position, which Seek
    // has already shifted.
    int64_t Read(void* Buffer, int64_t Count) override { return fInner.Read(Buffer, Count); }
    int64_t Write(const void* Buffer, int64_t Count) override {
        return fInner.Write(Buffer, Count);
    }
    // Only an offset from the beginning is absolute and has to lose Base; the other origins are
    // relative and go through as they are. The answer gets Base back. With Base 100, Seek(105,
    // soBeginning) moves the inner stream to 5 and returns 105.
    int64_t Seek(int64_t Offset, int Origin) override {
        if (Origin == platform::soBeginning)
            Offset -= fBase;
        return fInner.Seek(Offset, Origin) + fBase;
    }
    // Gives access to the stored bytes without the shift: what was written at position Base is at
    // Memory()[0].
    platform::TMemoryStream& Inner() { return fInner; }

private:
    int64_t fBase;
    platform::TMemoryStream fInner;
};

// Raises EWriteError once Limit bytes have been written.
class TShortStream : public platform::TMemoryStream {
public:
    explicit TShortStream(int64_t Limit) : fLimit(Limit) {}
    // The check comes before the write, so a refused write stores nothing, not even the part that
    // would have fitted. A write ending exactly at the limit still passes: with a limit of 300, 4
    // bytes at position 296 are stored, while at 297 they raise.
    int64_t Write(const void* Buffer, int64_t Count) override {
        if (Position() + Count > fLimit)
            throw platform::EWriteError("Stream write error");
        return TMemoryStream::Write(Buffer, Count);
    }

private:
    int64_t fLimit;
};

// Fixture for the tests below: MakeLayeredView builds the scene that most of them write out, and
// ExpectSameBitmap compares an image before and after the trip. The sizes and values set here are
// repeated as literals in the expected peer output, the patch offsets and the record sizes, so a
// change here has to be carried through to them.
class LayerStreamTest : public test::ViewTest {
protected:
    // Three layers: the 6 x 5 pattern, an 8-bit gray layer with every stored property set,
    // and a 3 x 2 mask layer.
    TZazodEdView& MakeLayeredView() {
        TZazodEdView& view = MakeView(40, 30);
        FillPattern(*view.GetImageBitmap(), 6, 5);
        // The base bitmap was filled directly, behind the view's back; the update lets the view
        // take up its 6 x 5 size before layers are added.
        view.Update();
        view.AddLayer();
        // AddLayer has made the new layer the current one, which is why CurrentLayer is used here
        // and again for the mask layer.
        TIELayer& top = *view.CurrentLayer();
        top.Bitmap()->Allocate(4, 3, imaging::ie8g);
        // Each pixel differs from the others, so swapped rows or columns would show. The largest
        // value is 3 * 60 + 2 = 182, which fits the byte.
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x)
                top.Bitmap()->GetScanline(y)[x] = uint8_t(x * 60 + y);
        top.Visible = false;
        top.BoxVisible = false;
        top.Transparency = 77;
        top.PosX = -3;
        top.PosY = 9;
        top.ClipToBase = true;
        top.Locked = true;
        top.LensEnabled = true;
        top.LensRate = 1.25;
        top.LensShape = 2;
        // LensSource 0, Selectable false and ShadeOutside true are the opposite of what a layer
        // holds when a stream lacks them (1, true and false, see the version 2 case), so a field
        // that was dropped can't pass unnoticed.
        top.LensSource = 0;
        top.Operation = 6;
        top.Width = 20;
        top.Height = 11;
        top.ResampleFilter = imaging::rfLanczos3;
        top.UseOwnFilter = true;
        // The 3 bytes of the name and the 3 of user data lengthen this layer's stream record from
        // 57 to 63 bytes; the offsets in the damage test count on the name's length.
        top.Name = "sky";
        // The size is passed explicitly because the data is raw bytes, not text. The Python reader
        // prints them as abcdef.
        top.SetUserDataBytes("\xAB\xCD\xEF", 3);
        top.Selectable = false;
        top.ShadeOutside = true;
        view.AddLayer();
        view.CurrentLayer()->Bitmap()->Allocate(3, 2, imaging::ie8g);
        view.CurrentLayer()->MaskLayer = true;
        // The mask layer, index 2, is left as the current one; tests that need layer 1 current
        // have to select it themselves.
        return view;
    }

    // The ASSERT lines leave only this helper, not the calling test, but they do keep the row loop
    // from reading rows that one of the bitmaps lacks.
    static void ExpectSameBitmap(imaging::TIEBitmap& A, imaging::TIEBitmap& B) {
        ASSERT_EQ(A.Width(), B.Width());
        ASSERT_EQ(A.Height(), B.Height());
        ASSERT_EQ(A.PixelFormat(), B.PixelFormat());
        // The pixels only: a row's padding is not part of the image.
        const size_t bytes = size_t(A.Width() * A.BitCount() + 7) / 8;
        // The byte count is rounded up to whole bytes: 6 pixels of 24 bits give (144 + 7) / 8 =
        // 18, and 4 gray pixels give 4.
        for (int y = 0; y < A.Height(); ++y)
            EXPECT_EQ(0, std::memcmp(A.GetScanline(y), B.GetScanline(y), bytes)) << "row " << y;
    }
};

// Checks the writer twice: first against the Python reader, which shares no code with it, then
// through ReadLayersStream. A mistake made alike in writing and reading would pass the second
// check but not the first.
TEST_F(LayerStreamTest, RawRoundTripKeepsEveryPropertyAndTheBytesMatchAnIndependentReader) {
    TZazodEdView& view = MakeLayeredView();
    platform::TMemoryStream stream;
    view.WriteLayersStream(stream, -1);
    const QString text =
        QString::fromUtf8(test::RunPeer("/usr/bin/python3", {"-c", kPythonReader}, Bytes(stream)));
    const QStringList lines = text.split('\n', Qt::SkipEmptyParts);
    // One header line and three layer lines. This must be an ASSERT, as the lines are indexed
    // below.
    ASSERT_EQ(lines.size(), 4) << text.toStdString();
    EXPECT_EQ(lines[0], "header 6 -1 3");
    // The fields stand in the order the reader prints them, from Visible to ShadeOutside; the 5
    // after 20 11 is rfLanczos3. Only the start is compared, because the image position and the
    // raw size follow it.
    EXPECT_TRUE(
        lines[2].startsWith("layer 0 0 77 -3 9 1 1 1 1.25 2 0 6 20 11 5 1 sky abcdef 0 0 1 pos "))
        << lines[2].toStdString();
    // The mask layer's last three flags: MaskLayer set, Selectable set, ShadeOutside clear.
    EXPECT_TRUE(lines[3].contains(" 1 1 0 pos ")) << lines[3].toStdString();

    // Into a fresh view, whose single layer the stream's layers replace.
    TZazodEdView other(nullptr);
    // With this extra layer the view holds two before the read, so a count of 3 afterwards shows
    // replacement; appending would give 5.
    other.AddLayer();
    stream.SetPosition(0);
    ASSERT_TRUE(other.ReadLayersStream(stream));
    ASSERT_EQ(other.GetLayerCount(), 3);
    for (int i = 0; i < 3; ++i)
        ExpectSameBitmap(*view.GetLayer(i)->Bitmap(), *other.GetLayer(i)->Bitmap());
    const TIELayer& a = *view.GetLayer(1);
    const TIELayer& b = *other.GetLayer(1);
    // The two ties are compared element by element, so both must list the same fields in the same
    // order. A new stored property is only covered once it is added to both. User data is a
    // pointer with a size and is compared separately below.
    EXPECT_EQ(std::tie(a.Visible, a.BoxVisible, a.Transparency, a.PosX, a.PosY, a.ClipToBase,
                       a.Locked, a.LensEnabled, a.LensRate, a.LensShape, a.LensSource, a.Operation,
                       a.Width, a.Height, a.ResampleFilter, a.UseOwnFilter, a.Name, a.MaskLayer,
                       a.Selectable, a.ShadeOutside),
              std::tie(b.Visible, b.BoxVisible, b.Transparency, b.PosX, b.PosY, b.ClipToBase,
                       b.Locked, b.LensEnabled, b.LensRate, b.LensShape, b.LensSource, b.Operation,
                       b.Width, b.Height, b.ResampleFilter, b.UseOwnFilter, b.Name, b.MaskLayer,
                       b.Selectable, b.ShadeOutside));
    // The size is asserted first so that memcmp doesn't run past a shorter buffer.
    ASSERT_EQ(b.UserDataSize, 3);
    EXPECT_EQ(0, std::memcmp(b.UserData, "\xAB\xCD\xEF", 3));
    EXPECT_TRUE(other.GetLayer(2)->MaskLayer);
}

TEST_F(LayerStreamTest, FileFormatImagesReadByThePeers) {
    TZazodEdView& view = MakeLayeredView();
    // Layer 1 is not selectable: only with the option off can it become current.
    view.SelectableLayersOnly = false;
    view.SetCurrentLayer(1);
    view.SelectableLayersOnly = true;
    // Format is the code asked for and Stored the one the header must carry. Program gets one
    // layer's image on standard input and must print it as 8-bit RGB, top row first.
    struct Case {
        int32_t Format, Stored;
        QString Program;
        QStringList Arguments;
    };
    const Case cases[] = {
        {imaging::iefBMP, 5, "convert-im6.q16", {"bmp:-", "-depth", "8", "rgb:-"}},
        // TIFF's code is written as PNG.
        {imaging::iefTIFF,
         8,
         "/usr/bin/python3",
         {"-c", "import sys, io\nfrom PIL import Image\nsys.stdout.buffer.write(Image.open("
                "io.BytesIO(sys.stdin.buffer.read())).convert('RGB').tobytes())"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Format);
        platform::TMemoryStream stream;
        view.WriteLayersStream(stream, c.Format);
        // Writing must leave both the selection and the option as they were, even though layer 1
        // could not be selected again while the option is on.
        EXPECT_EQ(view.CurrentLayerIndex(), 1);
        EXPECT_TRUE(view.SelectableLayersOnly);
        const QByteArray bytes = Bytes(stream);
        const QStringList lines =
            QString::fromUtf8(test::RunPeer("/usr/bin/python3", {"-c", kPythonReader}, bytes))
                .split('\n', Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 4);
        EXPECT_EQ(lines[0], QString("header 6 %1 3").arg(c.Stored));
        // For formats other than -1 the position is the last field of a layer line. The images lie
        // back to back in layer order, so layer 0's image runs from its own position up to that of
        // layer 1.
        const qsizetype start = lines[1].section(' ', -1).toLongLong();
        const qsizetype end = lines[2].section(' ', -1).toLongLong();
        const QByteArray rgb = test::RunPeer(c.Program, c.Arguments, bytes.mid(start, end - start));
        imaging::TIEBitmap& base = *view.GetLayer(0)->Bitmap();
        ASSERT_EQ(rgb.size(), 6 * 5 * 3);
        // The peer prints red first while the scanline holds blue first, hence 2 - k. For x = 1
        // and k = 0 on the top row, byte 3 of the peer's output is compared with byte 5 of the
        // scanline.
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 6; ++x)
                for (int k = 0; k < 3; ++k)
                    ASSERT_EQ(uint8_t(rgb[(y * 6 + x) * 3 + k]), base.GetScanline(y)[x * 3 + 2 - k])
                        << c.Format << " at " << x << "," << y;

        // A view of platform bitmaps, as views are by default: the gray mask layer stored as an
        // 8-bit BMP reads into a bitmap that reports itself gray.
        TZazodEdView other(nullptr);
        stream.SetPosition(0);
        ASSERT_TRUE(other.ReadLayersStream(stream));
        ExpectSameBitmap(base, *other.GetLayer(0)->Bitmap());
        // 6 is the width of layer 0, so the parameters must describe the base image and not the
        // later layers, which are 4 and 3 wide.
        EXPECT_EQ(other.GetAttachedIO()->Params().StoredWidth, 6);
    }
}

TEST_F(LayerStreamTest, StreamsOfTheIndependentWriterByVersion) {
    // Answer is expected from both IEIsLayersStream and ReadLayersStream. Layers is the count
    // afterwards, where 1 means that the view kept its own single layer. Version 7, above the 6
    // that the writer stores, is still accepted.
    struct Case {
        int Version;
        const char* Signature;
        bool Answer;
        int Layers;
    };
    const Case cases[] = {
        {2, "ZAZODEDLAYERS", true, 2},
        {7, "ZAZODEDLAYERS", true, 2},
        {0, "ZAZODEDLAYERS", false, 1},
        {6, "ZAZODEDLAYERX", false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Version);
        TZazodEdView view(nullptr);
        FillPattern(*view.GetImageBitmap(), 6, 5);
        view.Update();
        // Unseen by the view until it updates.
        view.GetImageBitmap()->Allocate(9, 9, imaging::ie24RGB);
        const QByteArray bytes = test::RunPeer(
            "/usr/bin/python3", {"-c", kPythonWriter, QString::number(c.Version), c.Signature});
        platform::TMemoryStream stream;
        stream.WriteBuffer(bytes.constData(), bytes.size());
        stream.SetPosition(0);
        // The probe must put the position back, since the read below starts from where it is left.
        EXPECT_EQ(imaging::IEIsLayersStream(stream), c.Answer);
        EXPECT_EQ(stream.Position(), 0);
        EXPECT_EQ(view.ReadLayersStream(stream), c.Answer);
        ASSERT_EQ(view.GetLayerCount(), c.Layers);
        // A wrong signature leaves even the update undone.
        EXPECT_EQ(view.ImageWidth(), c.Answer ? 4 : c.Version == 0 ? 9 : 6);
        if (!c.Answer)
            continue;
        const TIELayer& top = *view.GetLayer(1);
        EXPECT_EQ(top.Bitmap()->Width(), 2);
        // Blue of the pixel at x = 1, y = 1. The writer computes it as x * 40 + seed, here 1 * 40
        // + 200 = 240, which still fits the byte.
        EXPECT_EQ(top.Bitmap()->GetScanline(1)[3 + 0], 40 + 200);
        EXPECT_EQ(
            std::tie(top.PosX, top.PosY, top.Transparency, top.Locked, top.LensRate, top.Operation),
            std::make_tuple(7, -2, 128, true, 3.5, uint8_t(4)));
        // Version 2 lacks the name, the filter, the user data, Selectable and ShadeOutside.
        const bool v2 = c.Version == 2;
        // For version 2 the expected values are those a layer has when nothing was read for it;
        // for version 7 they are the ones the Python writer stored.
        EXPECT_EQ(top.Name, v2 ? "" : "top");
        EXPECT_EQ(top.ResampleFilter, v2 ? imaging::rfNone : imaging::rfLanczos3);
        EXPECT_EQ(top.UserDataSize, v2 ? 0 : 2);
        EXPECT_EQ(top.Selectable, v2);
        EXPECT_EQ(top.ShadeOutside, !v2);
        EXPECT_EQ(top.LensSource, v2 ? 1 : 0);
    }
}

TEST_F(LayerStreamTest, DamagedStreamsRaiseBeforeAnyLayerChanges) {
    TZazodEdView& source = MakeLayeredView();
    platform::TMemoryStream good;
    source.WriteLayersStream(good, -1);
    const QByteArray bytes = Bytes(good);
    // 25 bytes of header, the first record with its 57 fixed bytes (no name or user data), then 38
    // bytes into the second record. User data's length follows at nameAt + 4 + 3, behind the
    // length field and the 3 letters of "sky".
    const int nameAt = 25 + 57 + 38; // the second record's name length
    // Both helpers patch a copy, so every case starts from the sound stream and carries a single
    // fault. Offset 21 is the layer count, behind the signature (13 bytes), the version and the
    // format.
    const auto patch32 = [&](int At, int32_t V) {
        QByteArray b = bytes;
        platform::PutLE<int32_t>(b.data() + At, V);
        return b;
    };
    const auto patch64 = [&](int At, int64_t V) {
        QByteArray b = bytes;
        platform::PutLE<int64_t>(b.data() + At, V);
        return b;
    };
    // The names are more than trace text: the loop below picks the expected exception by comparing
    // two of them, so a renamed case must be renamed there too.
    const std::map<std::string, QByteArray> cases = {
        {"negative count", patch32(21, -1)},
        {"count past the records", patch32(21, 40000000)},
        {"name past the end", patch32(nameAt, 1 << 30)},
        {"user data past the end", patch32(nameAt + 4 + 3, 1 << 30)},
        {"position past the end", patch64(25 + 49, int64_t(1) << 40)},
        {"compressed size past the end",
         [&] {
             // The first layer's image position sits at byte 49 of its record. It leads to a
             // 4-byte compressed size, followed by the zlib data.
             const int64_t pos = platform::GetLE<int64_t>(bytes.constData() + 25 + 49);
             // This size lies in the image block and not in a record, yet it is expected to be
             // refused as early as the record faults, with the layers untouched.
             return patch32(int(pos), 1 << 30);
         }()},
        {"corrupt deflate data",
         [&] {
             const int64_t pos = platform::GetLE<int64_t>(bytes.constData() + 25 + 49);
             QByteArray b = bytes;
             // Skips the 4-byte size and lands 10 bytes into the zlib data, past its 2-byte
             // header, so that it is the deflate data that gets damaged.
             b[qsizetype(pos) + 4 + 10] = char(b[qsizetype(pos) + 4 + 10] ^ 0x5A);
             b[qsizetype(pos) + 4 + 11] = char(b[qsizetype(pos) + 4 + 11] ^ 0xA5);
             return b;
         }()},
        // the block's checksum, after every byte of the raw image
        {"damaged checksum",
         [&] {
             const int64_t pos = platform::GetLE<int64_t>(bytes.constData() + 25 + 49);
             const int32_t size = platform::GetLE<int32_t>(bytes.constData() + pos);
             QByteArray b = bytes;
             // The last byte of the block belongs to the Adler-32 that ends a zlib stream. All
             // pixels inflate correctly, so the error only appears if the reader goes on to the
             // checksum after it has the bytes it wants.
             b[qsizetype(pos) + 4 + size - 1] = char(b[qsizetype(pos) + 4 + size - 1] ^ 0x01);
             return b;
         }()},
        {"truncated", bytes.left(bytes.size() - 7)},
    };
    for (const auto& [name, data] : cases) {
        SCOPED_TRACE(name);
        TZazodEdView view(nullptr);
        view.AddLayer();
        // A marker: finding this name and two layers after the exception shows that the read
        // replaced nothing.
        view.GetLayer(1)->Name = "mine";
        platform::TMemoryStream stream;
        stream.WriteBuffer(data.constData(), data.size());
        stream.SetPosition(0);
        if (name == "corrupt deflate data" || name == "damaged checksum") {
            // Found while reading the images: zlib's error, but the records were sound.
            EXPECT_THROW(view.ReadLayersStream(stream), imaging::EZDecompressionError);
            continue;
        }
        EXPECT_THROW(view.ReadLayersStream(stream), platform::EReadError);
        ASSERT_EQ(view.GetLayerCount(), 2);
        EXPECT_EQ(view.GetLayer(1)->Name, "mine");
    }
}

TEST_F(LayerStreamTest, PositionsPastFourGigabytes) {
    TZazodEdView& view = MakeLayeredView();
    // Just past 4 GB, so a position cut to 32 bits would come out far below base and fail the
    // comparison with firstImage.
    const int64_t base = (int64_t(1) << 32) + 10;
    TOffsetStream stream(base);
    stream.SetPosition(base);
    view.WriteLayersStream(stream, -1);
    // The stored position is absolute in the outer stream, so it includes base, while the bytes
    // holding it are found at the usual offset in the inner memory.
    const int64_t firstImage =
        platform::GetLE<int64_t>(static_cast<const uint8_t*>(stream.Inner().Memory()) + 25 + 49);
    EXPECT_GT(firstImage, base);
    TZazodEdView other(nullptr);
    stream.SetPosition(base);
    ASSERT_TRUE(other.ReadLayersStream(stream));
    ASSERT_EQ(other.GetLayerCount(), 3);
    ExpectSameBitmap(*view.GetLayer(1)->Bitmap(), *other.GetLayer(1)->Bitmap());
}

TEST_F(LayerStreamTest, ARaisingSaveRestoresTheCurrentLayer) {
    TZazodEdView& view = MakeLayeredView();
    view.SelectableLayersOnly = false;
    view.SetCurrentLayer(1);
    view.SelectableLayersOnly = true;
    // The header and the three records take 25 + 57 + 63 + 57 = 202 bytes, so the write that
    // crosses 300 belongs to an image, when the save is already under way.
    TShortStream stream(300);
    EXPECT_THROW(view.WriteLayersStream(stream, -1), platform::EWriteError);
    EXPECT_EQ(view.CurrentLayerIndex(), 1);
    EXPECT_TRUE(view.SelectableLayersOnly);
}

TEST_F(LayerStreamTest, LayerRecordRoundTripAndRefusals) {
    TZazodEdView& view = MakeLayeredView();
    TIELayer& layer = *view.GetLayer(1);
    layer.SetRotate(33.5);
    layer.PivotX = 0.25;
    layer.DisplayRect = {1, 2, 30, 40};
    platform::TMemoryStream stream;
    stream.WriteLE<uint16_t>(0xBEEF); // the record need not start the stream
    layer.WriteToStream(stream, false);
    // Two marker bytes, the fixed part of 123 bytes and the 3 letters of the name. The user data
    // adds nothing, as it is not stored in this record.
    EXPECT_EQ(stream.Size(), 2 + 123 + 3);
    // Skips the marker, so the offsets below count from the record's first byte. The length found
    // there, 126, includes its own 4 bytes.
    const uint8_t* record = static_cast<const uint8_t*>(stream.Memory()) + 2;
    EXPECT_EQ(platform::GetLE<int32_t>(record), 126);
    // The reserved bytes around the lens fields and the user-data slot are zero.
    for (const int at : {62, 63, 64, 65, 66, 67, 68, 79, 80, 81, 82, 83, 84, 86, 87, 88, 89})
        EXPECT_EQ(record[at], 0) << at;
    stream.SetPosition(stream.Size());
    // The second record carries the bitmap and is put right behind the first, so the two reads
    // below can follow each other without a seek.
    layer.WriteToStream(stream, true);

    TIELayer copy(&view, false, nullptr);
    stream.SetPosition(2);
    copy.ReadFromStream(stream);
    EXPECT_EQ(stream.Position(), 2 + 126);
    EXPECT_EQ(copy.LayerID, layer.LayerID);
    EXPECT_EQ(copy.Rotate(), 33.5);
    EXPECT_EQ(copy.PivotX, 0.25);
    EXPECT_EQ(copy.DisplayRect.Right, 30);
    EXPECT_EQ(copy.Name, "sky");
    // The source layer has user data, but the record keeps only a zeroed slot for it, so the copy
    // ends up with none.
    EXPECT_EQ(copy.UserData, nullptr);
    EXPECT_EQ(copy.Bitmap()->Width(), 0);
    // The same object is read again from where the first read stopped. Ending at the stream's size
    // shows that the record and its bitmap were consumed exactly.
    copy.ReadFromStream(stream);
    EXPECT_EQ(stream.Position(), stream.Size());
    ExpectSameBitmap(*layer.Bitmap(), *copy.Bitmap());

    // The length below the fixed part, past the end, or a name past the record's length.
    const QByteArray bytes = Bytes(stream);
    const int nameAt = 2 + 92;
    // 122 is one below the fixed part. A name length of 4 is one too many, as 123 + 4 = 127
    // exceeds the record's 126 bytes.
    for (const auto& [at, value] : std::vector<std::pair<int, int32_t>>{
             {2, 122}, {2, 1 << 20}, {2, -5}, {nameAt, 4}, {nameAt, -1}}) {
        SCOPED_TRACE(at);
        // Keeps the marker and the first record only, so that a length of 1 << 20 really does
        // point past the end.
        QByteArray b = bytes.left(2 + 126);
        platform::PutLE<int32_t>(b.data() + at, value);
        platform::TMemoryStream bad;
        bad.WriteBuffer(b.constData(), b.size());
        bad.SetPosition(2);
        TIELayer target(&view, false, nullptr);
        target.Name = "kept";
        EXPECT_THROW(target.ReadFromStream(bad), platform::EReadError);
        // The old name must survive, so the lengths have to be checked before the layer's name is
        // overwritten.
        EXPECT_EQ(target.Name, "kept");
    }
}

} // namespace
