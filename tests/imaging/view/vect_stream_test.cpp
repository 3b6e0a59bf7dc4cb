// The "IEV" object stream and the combined stream: our streams parsed field by field by an
// independent Python reader (pictures decoded by Pillow), older versions written by an
// independent Python writer and read by us, round trips, and damaged input.
#include "VectTestSupport.h"

#include "support/TestSupport.h"

#include "imaging/core/iezlib.h"
#include "imaging/core/zazodedproc_routines_geometry.h"
#include "imaging/io/iefileformats.h"
#include "imaging/support/PeerProcess.h"
#include "platform/rtl/Stream.h"

#include <QStringList>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace {

using namespace imaging;

// The record layout in both directions, by version character: "read" prints a stream from
// standard input (one line per picture and per record), "write V" writes a stream of
// version V holding one record of each kind 1 to 11 and, from '3', a group.
constexpr const char* kPython = R"(
import io, struct, sys, zlib

def rec_fields(v, kind):
    # (name, struct format or special, present)
    f = []
    if v >= '<': f.append(('h', 'i'))
    f += [('x1', 'i'), ('y1', 'i'), ('x2', 'i'), ('y2', 'i'), ('kind', 'B')]
    if v >= 'M': f.append(('keep', 'B'))
    if v >= '=': f += [('shon', 'B'), ('shrad', 'd'), ('shx', 'i'), ('shy', 'i')]
    if v >= 'O': f += [('shint', 'i'), ('shcol', '3s')]
    f += [('name', 'str'), ('tag', 'i'), ('pen', 'I'), ('pstyle', 'B'), ('pw', 'i'),
          ('brush', 'I'), ('bstyle', 'B'), ('style', 'B')]
    if v >= '=': f.append(('tr', 'i'))
    if v >= '@': f.append(('and', 'B'))
    if v >= 'Q': f.append(('q', 'B'))
    if v >= 'I': f.append(('ud', 'str'))
    if kind == 0: f.append(('members', 'i'))
    if kind == 11:
        f += [('lbrush', 'I'), ('lbstyle', 'B'), ('lend', 'B')]
        if v >= 'P': f.append(('lborder', 'B'))
    if kind in (1, 11): f += [('ss', 'B'), ('es', 'B'), ('sw', 'i'), ('sl', 'i')]
    if kind == 4: f += [('a0', 'd'), ('a1', 'd')]
    if kind == 5:
        f.append(('bmp', 'i'))
        if v >= 'B': f.append(('border', 'B'))
        if v >= 'F': f.append(('text', 'str'))
    if kind in (6, 11, 12):
        if v >= '4': f.append(('align', 'B'))
        if v >= '9': f.append(('auto', 'B'))
        f += [('text', 'str'), ('font', 'font')]
        if v >= '?': f.append(('path', 'path'))
    if kind == 10:
        f += [('text', 'str'), ('font', 'font'), ('idx', 'idx'), ('fmts', 'fmts'),
              ('single', 'B'), ('auto', 'B'), ('spacing', 'i'), ('mbcol', 'I'),
              ('mbstyle', 'B'), ('align', 'B'), ('fixed', 'i')]
        if v >= 'I': f.append(('hasbmp', 'B'))
        f.append(('membmp', 'membmp'))
        if v >= 'H': f.append(('margins', '4d'))
        if v >= 'L': f.append(('back', 'B'))
    if v >= 'J': f.append(('edit', 'B'))
    if kind == 7:
        if v >= '5': f += [('unit', 'B'), ('rtype', 'B')]
        if v >= 'A': f.append(('font', 'font'))
    if kind == 8:
        if v >= '8': f.append(('points', 'points'))
        if v >= ';': f.append(('closed', 'B'))
    if kind == 9:
        if v >= ':': f.append(('angle', '6i'))
        if v >= 'K': f.append(('font', 'font'))
    if kind == 12 and v >= 'N': f.append(('custom', 'B'))
    return f

class R:
    def __init__(s, d): s.d, s.o = d, 0
    def u(s, fmt):
        v = struct.unpack_from('<' + fmt, s.d, s.o); s.o += struct.calcsize('<' + fmt)
        return v if len(v) > 1 else v[0]

def read_record(r, v, out, depth):
    kind = r.d[r.o + (20 if v >= '<' else 16)]
    vals, vals_text, hasbmp = [], '', 0
    for name, fmt in rec_fields(v, kind):
        if fmt == 'str':
            n = r.u('i'); x = r.d[r.o:r.o + n]; r.o += n
            x = x.hex() if name == 'ud' else x.decode('latin-1')
        elif fmt == 'font':
            x = 'none'
            if r.u('B') == 1:
                b = r.d[r.o:r.o + 60]; r.o += 60
                h, w, esc, ori, wt = struct.unpack_from('<5i', b, 0)
                x = '%d/%d/%d/%s/%d/%s' % (h, esc, wt, b[20:23].hex(), b[23],
                                          b[28:60].split(b'\0')[0].decode())
        elif fmt == 'path':
            n = r.u('i'); x = 'none'
            if n > 0:
                x = ','.join('%g:%g' % r.u('dd') for _ in range(n)) + '@%d' % r.u('i')
        elif fmt == 'idx':
            x = 'none'
            if v < 'C' or r.u('B') == 1:
                n = len(vals_text); x = ','.join(str(r.u('i')) for _ in range(n))
        elif fmt == 'fmts':
            n = r.u('i'); parts = []
            for _ in range(n):
                b = r.d[r.o:r.o + 280]; r.o += 280
                parts.append('%d:%s' % (struct.unpack_from('<i', b)[0],
                                        b[5:5 + b[4]].decode('latin-1')))
            x = ';'.join(parts)
        elif fmt == 'membmp':
            if not hasbmp: continue
            x = '%d/%d' % (r.u('i'), r.u('B'))
        elif fmt == 'points':
            n = r.u('i')
            x = ','.join('%d:%d' % r.u('ii') for _ in range(n)) + '@' + \
                ':'.join(str(c) for c in r.u('4i'))
        elif fmt == '3s':
            x = r.d[r.o:r.o + 3].hex(); r.o += 3
        elif fmt in ('4d', '6i'):
            x = ','.join('%g' % c for c in r.u(fmt))
        else:
            x = r.u(fmt)
            x = ('%g' % x) if fmt == 'd' else ('%x' % x if fmt == 'I' else x)
        if name == 'text': vals_text = x
        if name == 'hasbmp': hasbmp = x
        vals.append('%s=%s' % (name, x))
    out.append('  ' * depth + 'rec ' + ' '.join(vals))
    if kind == 0:
        members = [int(t[8:]) for t in vals if t.startswith('members=')][0]
        for _ in range(members): read_record(r, v, out, depth + 1)
    if kind == 12 and 'custom=1' in vals:
        n = r.u('i'); name = r.d[r.o:r.o + n]; r.o += n
        out.append('  class %s data %s' % (name.decode(), r.d[r.o:r.o + 4].hex())); r.o += 4

def read():
    d = sys.stdin.buffer.read()
    assert d[:3] == b'IEV', d[:4]
    v = chr(d[3]); length, scale, n = struct.unpack_from('<idi', d, 4)
    print('stream', v, length == len(d), '%g' % scale, n)
    o = 20
    for _ in range(n):
        c = struct.unpack_from('<i', d, o)[0]; o += 4
        if c <= 0:
            print('picture', c); continue
        assert d[o:o + 8] == b'\x89PNG\r\n\x1a\n'
        p = o + 8
        while True:
            ln, typ = struct.unpack_from('>I4s', d, p); p += 12 + ln
            if typ == b'IEND': break
        from PIL import Image
        im = Image.open(io.BytesIO(d[o:p]))
        print('picture', c, im.mode, im.size[0], im.size[1], im.convert('RGBA').tobytes().hex())
        o = p
    z = zlib.decompressobj(); data = z.decompress(d[o:])
    assert z.eof and not z.unused_data
    r = R(data); m = r.u('i'); out = []
    for _ in range(m): read_record(r, v, out, 0)
    assert r.o == len(data), (r.o, len(data))
    print('\n'.join(out))

def bmp24(w, h, rgb):
    rows = b''
    for y in range(h - 1, -1, -1):
        row = b''.join(bytes((rgb[y][x][2], rgb[y][x][1], rgb[y][x][0])) for x in range(w))
        rows += row + b'\0' * ((4 - len(row) % 4) % 4)
    head = struct.pack('<2sIHHI', b'BM', 54 + len(rows), 0, 0, 54)
    info = struct.pack('<IiiHHIIiiII', 40, w, h, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
    return head + info + rows

def write(v):
    out = bytearray(b'IEV' + v.encode() + b'\0\0\0\0')
    out += struct.pack('<i', 3) if v == '1' else struct.pack('<d', 1.5)
    out += struct.pack('<i', 1)
    px = [[(255, 0, 0), (0, 255, 0)], [(0, 0, 255), (255, 255, 255)]]
    out += struct.pack('<i', 1)
    if v < '3':
        out += bmp24(2, 2, px)
    else:
        from PIL import Image
        im = Image.new('RGB', (2, 2)); im.putdata([c for row in px for c in row])
        b = io.BytesIO(); im.save(b, 'PNG'); out += b.getvalue()
    if '7' <= v <= '<':
        alpha = bytes([10, 20, 30, 40])  # rows top to bottom: (10, 20), (30, 40)
        packed = zlib.compress(alpha[2:4] + b'\0\0' + alpha[0:2] + b'\0\0')
        out += struct.pack('<i', len(packed)) + packed
    recs = bytearray()
    def rec(kind, extra, x1=5, members=None):
        fields = rec_fields(v, kind); b = bytearray()
        vals = dict(h=9, x1=x1, y1=6, x2=40, y2=30, kind=kind, keep=1, shon=1, shrad=4.5,
                    shx=7, shy=8, shint=60, shcol=b'\x01\x02\x03', name='n%d' % kind, tag=kind,
                    pen=0x0000ff, pstyle=2, pw=3, brush=0x00ff00, bstyle=0, style=11, tr=200,
                    q=5, ud=b'\xaa\xbb', members=members or 0, lbrush=0x808080, lbstyle=1,
                    lend=0, lborder=2, ss=1, es=2, sw=11, sl=22, a0=0.5, a1=1.5, bmp=0,
                    border=1, text='t%d' % kind, align=1, auto=1, single=0, spacing=4,
                    mbcol=0x111111, mbstyle=1, fixed=0, hasbmp=1, back=1, edit=0, unit=5,
                    rtype=1, closed=1, custom=0)
        vals['and'] = 1
        vals.update(extra)
        for name, fmt in fields:
            x = vals.get(name)
            if fmt == 'str':
                x = x if isinstance(x, bytes) else x.encode(); b += struct.pack('<i', len(x)) + x
            elif fmt == 'font':
                b += b'\0'
            elif fmt == 'path':
                b += struct.pack('<i', 1) + struct.pack('<dd', 0.25, 0.75) + struct.pack('<i', 45)
            elif fmt == 'idx':
                b += (b'\1' if v >= 'C' else b'') + struct.pack('<3i', 0, 0, 0)
            elif fmt == 'fmts':
                b += struct.pack('<i', 1) + struct.pack('<i', 2) + bytes(276)
            elif fmt == 'membmp':
                if v >= 'I':
                    b += struct.pack('<i', 0) + (b'\1' if v >= 'B' else b'')
            elif fmt == 'points':
                b += struct.pack('<i', 2) + struct.pack('<4i', 0, 0, 10, 10) + \
                     struct.pack('<4i', 0, 0, 10, 10)
            elif fmt == '4d':
                b += struct.pack('<4d', 1, 2, 3, 4)
            elif fmt == '6i':
                b += struct.pack('<6i', 1, 2, 3, 4, 5, 6)
            else:
                b += struct.pack('<' + fmt, x)
        return bytes(b)
    kinds = list(range(1, 12))
    count = len(kinds) + (1 if v >= '3' else 0)
    recs += struct.pack('<i', count)
    for k in kinds: recs += rec(k, {})
    if v >= '3':
        recs += rec(0, {}, members=2) + rec(2, {'tag': 100}, x1=1) + rec(3, {'tag': 101}, x1=2)
    out += zlib.compress(bytes(recs))
    struct.pack_into('<i', out, 4, len(out))
    sys.stdout.buffer.write(bytes(out))

if sys.argv[1] == 'read': read()
else: write(sys.argv[2])
)";

// Copies the whole memory block from its start, whatever the stream position is. The array has its
// own copy, so it stays valid when the stream is cleared or written again.
QByteArray Bytes(platform::TMemoryStream& Stream) {
    return QByteArray(static_cast<const char*>(Stream.Memory()), int(Stream.Size()));
}

// Runs the script in its "read" mode and returns its output line by line. With no records the
// script still prints one blank line; skipping empty parts drops it, so line counts can be
// compared exactly.
QStringList PythonRead(platform::TMemoryStream& Stream) {
    const QString text = QString::fromUtf8(
        test::RunPeer("/usr/bin/python3", {"-c", kPython, "read"}, Bytes(Stream)));
    return text.split('\n', Qt::SkipEmptyParts);
}

void LoadBytes(platform::TMemoryStream& Stream, const QByteArray& Data) {
    Stream.Clear();
    Stream.WriteBuffer(Data.constData(), Data.size());
    // Writing leaves the position at the end, and the readers start at the current position, so it
    // has to go back to 0.
    Stream.SetPosition(0);
}

// A 'Q' stream with one empty picture entry (and Picture, when given, as entry 1 with
// count 1) and Records deflated behind it.
void PackStream(platform::TMemoryStream& Stream, const QByteArray& Records,
                const QByteArray& Picture = {}) {
    Stream.Clear();
    Stream.WriteBuffer("IEVQ", 4);
    // The length field stays 0. Streams built here are still read successfully by tests below, so
    // the reader does not depend on this value.
    Stream.WriteLE<int32_t>(0);
    Stream.WriteLEDouble(1.0);
    Stream.WriteLE<int32_t>(Picture.isEmpty() ? 1 : 2);
    // An entry with count 0 has no picture bytes behind it; the next entry, or the compressed
    // records, follow directly.
    Stream.WriteLE<int32_t>(0);
    if (!Picture.isEmpty()) {
        Stream.WriteLE<int32_t>(1);
        Stream.WriteBuffer(Picture.constData(), Picture.size());
    }
    {
        // The inner block ends the compression stream before the position is reset, so its closing
        // bytes cannot land at the start of the stream.
        TZCompressionStream zip(Stream, 2);
        zip.WriteBuffer(Records.constData(), Records.size());
        zip.Finish();
    }
    Stream.SetPosition(0);
}

QByteArray Int32(int32_t Value) {
    // Copies the value in the machine's own byte order, which matches the little-endian fields of
    // the stream on a little-endian machine.
    return QByteArray(reinterpret_cast<const char*>(&Value), 4);
}

// The 80-byte record of a box as we write it (no name, no user data).
QByteArray BoxRecord(TZazodEdVect& View) {
    // Adds a box to the given view as a side effect and serialises just that record, without
    // header or compression. The returned bytes serve as raw material that tests patch at fixed
    // offsets.
    TIEVObject r;
    r.Kind = vokBox;
    const int32_t h = View.AddObjectFromTemplate(r);
    platform::TMemoryStream stream;
    View.WriteObjectRecord(stream, h);
    return QByteArray(static_cast<const char*>(stream.Memory()), int(stream.Size()));
}

// A custom object that stores a 32-bit value.
class TValueObject : public TIEVCustomObject {
public:
    std::unique_ptr<TIEVCustomObject> Clone() const override {
        return std::make_unique<TValueObject>(*this);
    }
    // Writes exactly four bytes, which is also what the Python reader takes after the class name.
    // Loading must consume the same number, because the next record follows without a separator.
    void SaveToStream(platform::TStream& Stream) override { Stream.WriteLE<int32_t>(Value); }
    void LoadFromStream(platform::TStream& Stream) override { Value = Stream.ReadLE<int32_t>(); }
    int32_t Value = 0;
};
// Stores the same data as its registered base but is another type. Without its own Clone, the copy
// made by the store would be a TValueObject and so be found in the registry.
class TUnregistered : public TValueObject {
public:
    std::unique_ptr<TIEVCustomObject> Clone() const override {
        return std::make_unique<TUnregistered>(*this);
    }
};

// A custom object that stores a block of bytes of any length.
class TBlobObject : public TIEVCustomObject {
public:
    std::unique_ptr<TIEVCustomObject> Clone() const override {
        return std::make_unique<TBlobObject>(*this);
    }
    void SaveToStream(platform::TStream& Stream) override {
        // The length goes first because the record does not tell the loader how much data belongs
        // to the custom object.
        Stream.WriteLE<int32_t>(int32_t(Blob.size()));
        Stream.WriteBuffer(Blob.data(), int64_t(Blob.size()));
    }
    void LoadFromStream(platform::TStream& Stream) override {
        Blob.resize(size_t(Stream.ReadLE<int32_t>()));
        Stream.ReadBuffer(Blob.data(), int64_t(Blob.size()));
    }
    std::string Blob;
};

// The values set in FillSample are repeated as literal text in the Python test below, so a change
// in one place needs the same change in the other.
class VectStream : public test::VectTest {
protected:
    // One object of every kind with values other than the defaults; two pictures share one
    // picture, the memo has formats and a picture of its own.
    void FillSample(TZazodEdVect& View) {
        // The class must be registered before the stream is written; otherwise the custom object
        // would be written as absent.
        IEVectRegisterClass<TValueObject>("ValueObject");
        auto red = Picture(3, 2, 10), blue = Picture(2, 2, 99);
        // Starts at 1 because kind 0 is the group, which gives no object of its own. In an empty
        // view the object of kind k therefore gets handle k - 1.
        for (uint8_t k = 1; k <= IEVLastObjectKind; ++k) {
            TIEVObject r;
            r.Kind = TIEVObjectKind(k);
            // The corners depend on k but are already in order, so adding the object leaves them
            // alone: kind 5 gets (5, 10) and (15, 25).
            r.X1 = k, r.Y1 = 2 * k, r.X2 = 10 + k, r.Y2 = 20 + k;
            r.KeepAspect = k % 2;
            r.Shadow = {true, 2.5, -1, 4, 70, {1, 2, 3}};
            r.Name = "o" + std::to_string(k);
            r.Tag = 100 + k;
            r.PenColor = 0x102030 + k;
            r.PenStyle = platform::psDot;
            r.PenWidth = k;
            r.BrushColor = 0x405060;
            r.BrushStyle = platform::bsCross;
            r.Style = 13;
            r.Transparency = 128;
            r.AndFill = k == vokBox;
            r.TextQuality = 4;
            r.LabelBrushColor = 0x707070;
            r.LabelBrushStyle = platform::bsClear;
            r.LabelAtEnd = false;
            r.LabelBorder = 3;
            r.StartShape = vleInwardArrow;
            r.EndShape = vleOutwardArrow;
            r.ShapeWidth = 12;
            r.ShapeLength = 24;
            r.ArcStart = 0.25;
            r.ArcEnd = 3.5;
            r.BitmapBorder = true;
            r.Text = "text" + std::to_string(k);
            r.TextAlign = 2;
            r.AutoSize = true;
            TIELogFont font;
            font.SetHeight(-13);
            font.SetFaceName("Serif");
            r.Font = font;
            if (k == vokText)
                r.PathPoints = {{0, 0.5}, {1, 0.25}};
            // The angle is stored only with a path, so the -10 given to the other kinds must not
            // turn up in the stream.
            r.PathCharAngle = k == vokText ? 900 : -10;
            r.TextEditable = false;
            r.MemoSingleFormat = false;
            r.MemoLineSpacing = 3;
            r.MemoBorderColor = 0x0A0B0C;
            r.MemoBorderStyle = platform::psDash;
            r.MemoFixedLineHeight = 15;
            r.MemoHasBitmap = k == vokMemo;
            r.MemoMargins = {1, 2, 3, 4.5};
            r.MemoBackStyle = platform::bsClear;
            if (k == vokMemo) {
                // The memo needs one format index for each character, here three. The stream has
                // no count for them: the Python reader takes as many as the text is long.
                r.Text = "abc";
                r.CharFormatIndex = {1, 0, 1};
                r.CharFormats.resize(2);
                for (int i = 0; i < 2; ++i) {
                    r.CharFormats[i] = IEEmptyCharFormat();
                    IESetCharFormatFace(r.CharFormats[i], std::string(1, char('A' + i)));
                }
                // The counts agree with the indices 1, 0, 1: format 0 is used once and format 1
                // twice. Reading recounts them, so other values would not survive a round trip.
                r.CharFormats[0].UseCount = 1;
                r.CharFormats[1].UseCount = 2;
            }
            r.RulerUnit = ieuMILLIMETERS;
            r.RulerType = 0;
            r.Points = {{0, 0}, {5, 9}};
            r.PointsBase = {0, 0, 5, 9};
            r.Closed = true;
            r.AnglePoints = {{{1, 2}, {3, 4}, {5, 6}}};
            if (k == vokCustom) {
                auto custom = std::make_unique<TValueObject>();
                // Four different bytes make the byte order visible: the stream holds them as 04 03
                // 02 01.
                custom->Value = 0x01020304;
                r.Custom = std::move(custom);
            }
            const int32_t h = View.AddObjectFromTemplate(r);
            // Pictures are set after the add because they go into the table of the view by handle.
            // Red takes entry 1 and blue entry 2, behind the template's entry 0.
            if (k == vokBitmap || k == vokMemo)
                View.SetObjectBitmap(h, k == vokBitmap ? red.get() : blue.get());
            if (k == vokBox) {
                // User data is given after the add because copying a record does not carry it
                // over. The block is handed to the view by pointer and is not freed here.
                void* data = std::malloc(2);
                std::memcpy(data, "\x5A\xA5", 2);
                View.SetObjectUserData(h, data);
                View.SetObjectUserDataLength(h, 2);
            }
        }
        // A second picture object sharing the first one's picture.
        TIEVObject again;
        // This thirteenth object gets handle 12 and raises the count of red to 2 without adding a
        // table entry.
        again.Kind = vokBitmap;
        View.SetObjectBitmap(View.AddObjectFromTemplate(again), red.get());
        View.SetMeasureScale(0.5);
    }
};

// Every field of every kind as the independent reader sees it.
TEST_F(VectStream, PythonReadsEveryFieldOfOurStream) {
    TZazodEdVect& view = MakeVect();
    FillSample(view);
    platform::TMemoryStream stream;
    view.WriteObjectsStream(stream);
    const QStringList lines = PythonRead(stream);
    // The script prints a font as height, escapement, weight, bytes 20 to 22 in hex, byte 23 and
    // the face name.
    const QString font = "-13/0/0/000000/0/Serif";
    // The fields every kind has, as FillSample set them for kind k.
    const auto head = [&](int k, int h) {
        // For kind 5, with handle 4, this gives x1=5 y1=10 x2=15 y2=25, keep=1, name=o5, tag=105,
        // pen=102035 and pw=5. User data and the "and" flag are set for the box alone.
        return QString::asprintf("rec h=%d x1=%d y1=%d x2=%d y2=%d kind=%d keep=%d shon=1 "
                                 "shrad=2.5 shx=-1 shy=4 shint=70 shcol=010203 name=o%d tag=%d "
                                 "pen=%x pstyle=2 pw=%d brush=405060 bstyle=6 style=13 tr=128 "
                                 "and=%d q=4 ud=%s",
                                 h, k, 2 * k, 10 + k, 20 + k, k, k % 2, k, 100 + k, 0x102030 + k, k,
                                 k == vokBox ? 1 : 0, k == vokBox ? "5aa5" : "");
    };
    // The first line gives the version, whether the length field equals the stream size, the scale
    // and three picture entries. The template's picture has no object using it and is written as
    // 0; red has two users and blue one. The custom object adds a line of its own below its
    // record.
    const QStringList expected = {
        "stream Q True 0.5 3",
        "picture 0",
        "picture 2 RGB 3 2 " + QString(), // pixels checked below
        "picture 1 RGB 2 2 ",
        head(1, 0) + " ss=1 es=2 sw=12 sl=24 edit=0",
        head(2, 1) + " edit=0",
        head(3, 2) + " edit=0",
        head(4, 3) + " a0=0.25 a1=3.5 edit=0",
        head(5, 4) + " bmp=1 border=1 text=text5 edit=0",
        head(6, 5) + " align=2 auto=1 text=text6 font=" + font + " path=0:0.5,1:0.25@900 edit=0",
        head(7, 6) + " edit=0 unit=5 rtype=0 font=" + font,
        head(8, 7) + " edit=0 points=0:0,5:9@0:0:5:9 closed=1",
        head(9, 8) + " edit=0 angle=1,2,3,4,5,6 font=" + font,
        head(10, 9) + " text=abc font=" + font +
            " idx=1,0,1 fmts=1:A;2:B single=0 auto=1 spacing=3 mbcol=a0b0c mbstyle=1 align=2 "
            "fixed=15 hasbmp=1 membmp=2/1 margins=1,2,3,4.5 back=1 edit=0",
        head(11, 10) +
            " lbrush=707070 lbstyle=1 lend=0 lborder=3 ss=1 es=2 sw=12 sl=24 "
            "align=2 auto=1 text=text11 font=" +
            font + " path=none edit=0",
        head(12, 11) + " align=2 auto=1 text=text12 font=" + font + " path=none edit=0 custom=1",
        "  class ValueObject data 04030201",
    };
    // The expected list has 17 lines. The one extra is the second picture object, which is checked
    // by itself further down.
    ASSERT_EQ(lines.size(), expected.size() + 1) << lines.join('\n').toStdString();
    for (int i = 0; i < expected.size(); ++i) {
        const QString& line = lines[i];
        if (i == 2 || i == 3) {
            EXPECT_TRUE(line.startsWith(expected[i])) << line.toStdString();
        } else
            EXPECT_EQ(line.toStdString(), expected[i].toStdString());
    }
    // The last picture object shares picture 1.
    EXPECT_TRUE(lines.last().contains(" kind=5 ") && lines.last().contains(" bmp=1 "))
        << lines.last().toStdString();
    // Pillow decodes the same pixels we hold (RGBA, opaque).
    for (int entry : {1, 2}) {
        TIEBitmap& ours = *view.GetSharedBitmap(entry);
        QString hex;
        for (int y = 0; y < ours.Height(); ++y)
            for (int x = 0; x < ours.Width(); ++x) {
                // A scanline holds blue, green, red for each pixel, while Pillow gives red, green,
                // blue and an opaque alpha. The bytes are therefore taken in the order 2, 1, 0
                // with ff appended.
                const uint8_t* p = ours.GetScanline(y) + 3 * x;
                hex += QString::asprintf("%02x%02x%02xff", p[2], p[1], p[0]);
            }
        EXPECT_TRUE(lines[1 + entry].endsWith(" " + hex)) << lines[1 + entry].toStdString();
    }
}

TEST_F(VectStream, RoundTripKeepsEveryObjectInOrderWithSharedPictures) {
    TZazodEdVect& source = MakeVect();
    FillSample(source);
    source.GetObjectRecord(IEV_TEMPLATE)->Kind = vokBox; // template values stay the view's
    platform::TMemoryStream stream;
    source.WriteObjectsStream(stream);
    // The writer leaves the position at the end, although the total length it stores belongs near
    // the start.
    EXPECT_EQ(stream.Position(), stream.Size());

    TZazodEdVect& target = MakeVect();
    stream.SetPosition(0);
    ASSERT_TRUE(target.ReadObjectsStream(stream));
    ASSERT_EQ(target.ObjectsCount(), source.ObjectsCount());
    EXPECT_DOUBLE_EQ(target.MeasureScale(), 0.5);
    for (int32_t h = 0; h < source.ObjectsCount(); ++h) {
        SCOPED_TRACE(h);
        // Handles are given out in stream order on reading, so both the handles and the drawing
        // order run from 0 upwards.
        EXPECT_EQ(target.DrawingOrder()[h], h);
        const TIEVObject& a = *source.GetObjectRecord(h);
        const TIEVObject& b = *target.GetObjectRecord(h);
        EXPECT_EQ(b.Kind, a.Kind);
        EXPECT_EQ(std::vector<int32_t>({b.X1, b.Y1, b.X2, b.Y2}),
                  std::vector<int32_t>({a.X1, a.Y1, a.X2, a.Y2}));
        EXPECT_EQ(b.Name, a.Name);
        EXPECT_EQ(b.Tag, a.Tag);
        EXPECT_EQ(b.PenColor, a.PenColor);
        EXPECT_EQ(b.PenStyle, a.PenStyle);
        EXPECT_EQ(b.BrushStyle, a.BrushStyle);
        EXPECT_EQ(b.Style, a.Style);
        EXPECT_EQ(b.Transparency, a.Transparency);
        EXPECT_EQ(b.Shadow.Radius, a.Shadow.Radius);
        EXPECT_EQ(b.Shadow.ShadowColor, a.Shadow.ShadowColor);
        EXPECT_EQ(b.TextEditable, a.TextEditable);
        EXPECT_EQ(b.UserDataLength, a.UserDataLength);
        // The length was compared above. The bytes are compared only when there are some, so
        // memcmp does not get the null pointer of an object without user data.
        if (a.UserDataLength > 0) {
            EXPECT_EQ(std::memcmp(a.UserData, b.UserData, size_t(a.UserDataLength)), 0);
        }
        // Text and font are compared for the four kinds whose records store both. A difference in
        // another kind would say nothing about the stream.
        if (a.Kind == vokText || a.Kind == vokMemo || a.Kind == vokLabelLine ||
            a.Kind == vokCustom) {
            EXPECT_EQ(b.Text, a.Text);
            EXPECT_EQ(b.Font, a.Font);
        }
        if (a.Kind == vokText) {
            EXPECT_EQ(b.PathPoints, a.PathPoints);
        }
        if (a.Kind == vokMemo) {
            EXPECT_EQ(b.CharFormatIndex, a.CharFormatIndex);
            ASSERT_EQ(b.CharFormats.size(), a.CharFormats.size());
            for (size_t i = 0; i < a.CharFormats.size(); ++i) {
                EXPECT_TRUE(IECharFormatsEqual(b.CharFormats[i], a.CharFormats[i]));
                EXPECT_EQ(b.CharFormats[i].UseCount, a.CharFormats[i].UseCount);
            }
            EXPECT_EQ(b.MemoMargins, a.MemoMargins);
        }
        if (a.Kind == vokPolyline) {
            EXPECT_EQ(b.Points, a.Points);
            EXPECT_EQ(b.PointsBase, a.PointsBase);
        }
        if (a.Kind == vokAngle) {
            EXPECT_EQ(b.AnglePoints, a.AnglePoints);
        }
        if (a.Kind == vokCustom) {
            ASSERT_NE(b.Custom, nullptr);
            EXPECT_EQ(static_cast<TValueObject&>(*b.Custom).Value, 0x01020304);
            EXPECT_EQ(b.Custom->Handle, h);
            EXPECT_EQ(b.Custom->Owner, &target);
        }
        // Each view looks up its own index, because the same picture may sit at different entries
        // in the two tables.
        const TIEBitmap* pa = source.GetSharedBitmap(a.BitmapIndex);
        TIEBitmap* pb = target.GetSharedBitmap(b.BitmapIndex);
        if (a.Kind == vokBitmap || a.Kind == vokMemo) {
            ASSERT_NE(pb, nullptr);
            EXPECT_TRUE(IEBitmapsEqual(*const_cast<TIEBitmap*>(pa), *pb));
            // Equal counts show that sharing was restored: the picture used by two objects has two
            // users again and was not loaded twice.
            EXPECT_EQ(target.SharedBitmapRefCount(b.BitmapIndex),
                      source.SharedBitmapRefCount(a.BitmapIndex));
        }
    }
    // The template keeps its picture; the two picture objects still share one entry.
    EXPECT_NE(target.GetSharedBitmap(target.GetObjectRecord(IEV_TEMPLATE)->BitmapIndex), nullptr);
    // Handle 4 is the object of kind 5 and the last added one is the second picture object; both
    // were given red in FillSample.
    EXPECT_EQ(target.GetObjectRecord(4)->BitmapIndex,
              target.GetObjectRecord(IEV_LAST_ADDED)->BitmapIndex);
}

// A read replacing objects gives what a read into an empty view gives, whatever the replaced
// objects held: more of them than the stream brings, or fewer.
TEST_F(VectStream, ReadingOverObjectsGivesWhatAnEmptyViewReads) {
    TZazodEdVect& source = MakeVect();
    FillSample(source);
    platform::TMemoryStream stream;
    source.WriteObjectsStream(stream);
    // Reads the stream into a view and writes that view out again. Comparing the resulting bytes
    // covers every field that is written, so a value left over from a replaced object shows
    // without checking fields one by one.
    const auto readInto = [&](TZazodEdVect& View) {
        stream.SetPosition(0);
        EXPECT_TRUE(View.ReadObjectsStream(stream));
        platform::TMemoryStream written;
        View.WriteObjectsStream(written);
        return Bytes(written);
    };
    const QByteArray fresh = readInto(MakeVect());
    // FillSample adds 13 objects and the polyline one more, so the view holds 1, 14 or 40 objects
    // before 13 are read over them: both fewer and more than the stream brings.
    for (const int copies : {0, 1, 3}) {
        SCOPED_TRACE(copies);
        TZazodEdVect& used = MakeVect();
        for (int i = 0; i < copies; ++i)
            FillSample(used);
        TIEVObject odd;
        odd.Kind = vokPolyline;
        // Fifty points leave far more behind than the two-point polyline in the stream would
        // overwrite.
        odd.Points.assign(50, {7, 7});
        used.AddObjectFromTemplate(odd);
        // Marks the old records with long strings, extra grip points and a flipped shadow. If
        // reading reuses a record without resetting it, these values reach the rewritten stream or
        // change how it is written.
        for (int32_t h = 0; h < used.ObjectsCount(); ++h) {
            TIEVObject& r = *used.GetObjectRecord(h);
            r.Name = std::string(40, 'n');
            r.Text = std::string(40, 't');
            r.GripPoints.assign(4, {1, 1});
            r.Shadow.Enabled = !r.Shadow.Enabled;
        }
        EXPECT_EQ(readInto(used), fresh);
        EXPECT_EQ(used.ObjectsCount(), source.ObjectsCount());
        // Reading again into the same view reuses what the first read made.
        EXPECT_EQ(readInto(used), fresh);
    }
}

// Records are parsed as they inflate: a stream many times longer than what is inflated at
// once, with records of every length, a text and a custom object's data longer than that,
// reads back to what was written.
TEST_F(VectStream, LongStreamsReadBackAsWritten) {
    IEVectRegisterClass<TBlobObject>("BlobObject");
    TZazodEdVect& source = MakeVect();
    TIEVObject r;
    std::string noise(900000, ' ');
    // The letters follow from i alone, so each run uses the same text: index 1 gives 'b', and
    // index 7 gives (49 + 1) % 26 = 24, which is 'y'.
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = char('a' + (i * i + i / 7) % 26);
    // Name lengths repeat after 113 records and text lengths after 301, so record ends fall at
    // ever different places in the inflated data. Empty names and texts occur as well.
    for (int i = 0; i < 4000; ++i) {
        r.Kind = i % 3 ? vokText : vokBox;
        r.Name = noise.substr(size_t(i), size_t(i % 113));
        r.Text = noise.substr(size_t(i) * 2, size_t(i % 301));
        source.AddObjectFromTemplate(r);
        // Adds one more object right behind number 1000, so it gets handle 1001. The kind carries
        // over from that pass: 1000 % 3 is 1, so it is a text and its 700000 characters are
        // stored.
        if (i == 1000) {
            r.Text = noise.substr(0, 700000);
            source.AddObjectFromTemplate(r);
        }
        // The objects 0 to 3000 and the long text take handles 0 to 3001, so this custom object
        // gets 3002, the handle used in the checks.
        if (i == 3000) {
            r.Kind = vokCustom;
            auto blob = std::make_unique<TBlobObject>();
            blob->Blob = noise.substr(5, 600000);
            r.Custom = std::move(blob);
            source.AddObjectFromTemplate(r);
            // Clears the block so that the objects added later do not carry it.
            r.Custom.reset();
        }
    }
    platform::TMemoryStream stream;
    source.WriteObjectsStream(stream);
    TZazodEdVect& target = MakeVect();
    stream.SetPosition(0);
    ASSERT_TRUE(target.ReadObjectsStream(stream));
    // Reading has to stop exactly where the compressed data ends; taking more or less would
    // misplace whatever follows in the same stream.
    EXPECT_EQ(stream.Position(), stream.Size());
    ASSERT_EQ(target.ObjectsCount(), source.ObjectsCount());
    EXPECT_EQ(target.GetObjectRecord(1001)->Text.size(), 700000u);
    ASSERT_NE(target.GetObjectRecord(3002)->Custom, nullptr);
    EXPECT_EQ(static_cast<TBlobObject&>(*target.GetObjectRecord(3002)->Custom).Blob,
              noise.substr(5, 600000));
    platform::TMemoryStream again;
    // Only two records are checked in detail above. Writing the objects again and comparing bytes
    // covers the rest.
    target.WriteObjectsStream(again);
    EXPECT_EQ(Bytes(again), Bytes(stream));
}

TEST_F(VectStream, TheTemplatePictureAloneIsWrittenAsAnEmptyEntry) {
    TZazodEdVect& view = MakeVect();
    platform::TMemoryStream stream;
    view.WriteObjectsStream(stream);
    // No object uses the template's picture, so its entry has count 0 and no image data. The scale
    // is the default 1.
    EXPECT_EQ(PythonRead(stream), QStringList({"stream Q True 1 1", "picture 0"}));
    TZazodEdVect& other = MakeVect();
    stream.SetPosition(0);
    ASSERT_TRUE(other.ReadObjectsStream(stream));
    EXPECT_EQ(other.ObjectsCount(), 0);
    // The empty entry must not replace the target's own template picture.
    EXPECT_NE(other.GetSharedBitmap(other.GetObjectRecord(IEV_TEMPLATE)->BitmapIndex), nullptr);
}

// Streams of older versions written by the Python writer.
TEST_F(VectStream, OlderVersionsReadWithTheirDefaults) {
    // Versions are single characters compared by their code: digits come first, then ':' to '@',
    // then letters. The list picks versions on both sides of many of the steps at which fields
    // were added.
    for (const char* version : {"1", "2", "3", "7", ":", "<", "=", "C", "M", "P", "Q"}) {
        SCOPED_TRACE(version);
        const char v = version[0];
        TZazodEdVect& view = MakeVect();
        platform::TMemoryStream stream;
        LoadBytes(stream, test::RunPeer("/usr/bin/python3", {"-c", kPython, "write", version}));
        ASSERT_TRUE(view.ReadObjectsStream(stream));
        // Version '1' stores the scale as the 32-bit integer 3, later ones as a floating-point
        // 1.5.
        EXPECT_DOUBLE_EQ(view.MeasureScale(), v == '1' ? 3.0 : 1.5);
        // From '3' on the writer adds a group with two members. The group is dissolved on reading:
        // its members become ordinary objects behind the first eleven, and the group itself gives
        // none.
        const int32_t members = v >= '3' ? 2 : 0;
        ASSERT_EQ(view.ObjectsCount(), 11 + members);
        // The picture: red, green / blue, white; alpha rows from '7' to '<'.
        TIEVObject& picture = *view.GetObjectRecord(4);
        ASSERT_EQ(picture.Kind, vokBitmap);
        TIEBitmap* p = view.GetSharedBitmap(picture.BitmapIndex);
        ASSERT_NE(p, nullptr);
        // Byte 2 is the red part of the first pixel in the top row; byte 3 of the next row starts
        // the second pixel, which is white. Rows in the wrong order would fail here.
        EXPECT_EQ(p->GetScanline(0)[2], 255);
        EXPECT_EQ(p->GetScanline(1)[3 + 0], 255);
        // These versions keep alpha in a separate compressed block, bottom row first and padded to
        // four bytes. Finding 10 at the top left and 40 at the bottom right shows that rows were
        // turned and padding skipped.
        const bool alpha = v >= '7' && v <= '<';
        EXPECT_EQ(p->HasAlphaChannel(), alpha);
        if (alpha) {
            EXPECT_EQ(p->EnsureAlphaChannel()->GetScanline(0)[0], 10);
            EXPECT_EQ(p->EnsureAlphaChannel()->GetScanline(1)[1], 40);
        }
        const TIEVObject& line = *view.GetObjectRecord(0);
        // From here on, the first value of each pair is what the writer stores and the second is
        // what the reader supplies when the version lacks the field, for example transparency 200
        // or 255.
        EXPECT_EQ(line.KeepAspect, v >= 'M');
        EXPECT_EQ(line.Shadow.Enabled, v >= '=');
        EXPECT_EQ(line.Shadow.OffsetX, v >= '=' ? 7 : 2);
        EXPECT_EQ(line.Shadow.Intensity, v >= 'O' ? 60 : 100);
        EXPECT_EQ(line.Transparency, v >= '=' ? 200 : 255);
        // The field came with 'J' and is written as 0; older streams lack it and read as editable.
        EXPECT_EQ(line.TextEditable, v < 'J');
        EXPECT_EQ(line.UserDataLength, v >= 'I' ? 2 : 0);
        const TIEVObject& angle = *view.GetObjectRecord(8);
        ASSERT_EQ(angle.Kind, vokAngle);
        // The last of the six stored numbers is 6. Before ':' no points are stored, and the reader
        // supplies three of its own, the last with Y 50.
        EXPECT_EQ(angle.AnglePoints[2].Y, v >= ':' ? 6 : 50);
        // The writer gives the angle no font, or has no field for one. The reader still supplies a
        // font, of height 10 here and 12 for the ruler below.
        EXPECT_EQ(angle.Font->Height(), 10);
        const TIEVObject& label = *view.GetObjectRecord(10);
        ASSERT_EQ(label.Kind, vokLabelLine);
        EXPECT_EQ(label.LabelBorder, v >= 'P' ? 2 : 1);
        const TIEVObject& memo = *view.GetObjectRecord(9);
        EXPECT_EQ(memo.Text, "t10");
        EXPECT_EQ(memo.MemoHasBitmap, v >= 'I');
        // Use counts are recounted from the indices that exist.
        ASSERT_EQ(memo.CharFormats.size(), 1u);
        // The writer stores a use count of 2, but three indices, one for each character of "t10",
        // name format 0. Equality with the index count shows that the stored number was not
        // trusted.
        EXPECT_EQ(size_t(memo.CharFormats[0].UseCount), memo.CharFormatIndex.size());
        const TIEVObject& ruler = *view.GetObjectRecord(6);
        EXPECT_EQ(ruler.RulerUnit, v >= '5' ? ieuMILLIMETERS : ieuPIXELS);
        if (v >= '5') {
            EXPECT_EQ(ruler.Font->Height(), 12);
        }
        if (members) {
            EXPECT_EQ(view.GetObjectRecord(11)->Tag, 100);
            EXPECT_EQ(view.GetObjectRecord(12)->Tag, 101);
        }
    }
}

TEST_F(VectStream, ObjectsStreamTestTakesVersionsOneToQ) {
    const struct {
        const char* Bytes;
        // Length is given separately so that "IEV" is offered as three bytes with no version
        // behind it; such a short stream must give False and not raise.
        int Length;
        bool Answer;
    } cases[] = {{"IEV0", 4, false}, {"IEVR", 4, false}, {"IEV1", 4, true},
                 {"IEVQ", 4, true},  {"IEV", 3, false},  {"iEVQ", 4, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Bytes);
        platform::TMemoryStream stream;
        stream.WriteBuffer(c.Bytes, c.Length);
        stream.SetPosition(0);
        EXPECT_EQ(IEIsObjectsStream(stream), c.Answer);
        // The test has to put the position back, so that the caller can go on to read the stream
        // from its header.
        EXPECT_EQ(stream.Position(), 0);
    }
}

TEST_F(VectStream, AWrongHeaderConsumesFourBytesAndKeepsTheObjects) {
    TZazodEdVect& view = MakeVect();
    TIEVObject r;
    r.Kind = vokBox;
    view.AddObjectFromTemplate(r);
    // '0' lies just below the first known version and 'R' just above the last; the third header
    // has the wrong letters. The four bytes consumed are the letters and the version.
    for (const char* head : {"IEV0xxxxxxxx", "IEVRxxxxxxxx", "XYZQxxxxxxxx"}) {
        platform::TMemoryStream stream;
        stream.WriteBuffer(head, 12);
        stream.SetPosition(0);
        EXPECT_FALSE(view.ReadObjectsStream(stream));
        EXPECT_EQ(stream.Position(), 4);
        // The header is checked before the old objects are dropped, so the box is still there
        // after all three refusals.
        EXPECT_EQ(view.ObjectsCount(), 1);
    }
}

// Damaged streams: each raises a read error (or answers False for an unknown class) and keeps
// the objects read before the damage.
TEST_F(VectStream, DamagedRecordsKeepTheObjectsReadBefore) {
    TZazodEdVect& writer = MakeVect();
    TIEVObject r;
    r.Kind = vokBox;
    writer.AddObjectFromTemplate(r);
    r.Kind = vokText;
    r.Text = "hello";
    writer.AddObjectFromTemplate(r);
    platform::TMemoryStream good;
    writer.WriteObjectsStream(good);
    // The inflated records, to damage and pack again behind the same header.
    const int64_t recordsAt = 20 + 4; // header, one empty picture entry
    const QByteArray all = Bytes(good);
    const QByteArray plain =
        test::RunPeer("/usr/bin/python3",
                      {"-c", "import sys, zlib; d = sys.stdin.buffer.read(); "
                             "sys.stdout.buffer.write(zlib.decompress(d[24:]))"},
                      all);
    // Puts the unchanged 24 header bytes in front of freshly compressed records and corrects the
    // length at offset 4. The result is a well-formed stream whose only damage is the one made in
    // the records.
    const auto pack = [&](const QByteArray& Records) {
        return test::RunPeer("/usr/bin/python3",
                             {"-c",
                              "import sys, zlib, struct; h = bytes.fromhex(sys.argv[1]);"
                              "d = sys.stdin.buffer.read();"
                              "o = bytearray(h) + zlib.compress(d);"
                              "struct.pack_into('<i', o, 4, len(o));"
                              "sys.stdout.buffer.write(bytes(o))",
                              QString::fromLatin1(all.left(recordsAt).toHex())},
                             Records);
    };
    // The text record follows the count and the 80-byte box record.
    const int kindAt = 4 + 80 + 4 + 16;
    // Confirms the offset 4 + 80 + 4 + 16 = 104 before a byte is changed there. If the record
    // layout changes, the test stops here instead of damaging another field.
    ASSERT_EQ(plain[kindAt], char(vokText));
    // Looks for the length and the text together, which avoids a match inside the header fields.
    // The explicit 9 is needed because the zero bytes would end a plain C string.
    const int textLengthAt = plain.indexOf(QByteArray("\x05\x00\x00\x00hello", 9));
    ASSERT_GT(textLengthAt, kindAt);

    QByteArray badKind = plain, longText = plain, truncated = plain.left(plain.size() - 3),
               manyObjects = plain;
    // One above 12, the last kind that FillSample writes.
    badKind[kindAt] = char(13);
    // Changes the lowest length byte, so the text claims 127 bytes instead of 5, more than the
    // rest of the records holds.
    longText[textLengthAt] = char(0x7F);
    // Sets the highest byte of the object count, turning 2 into 0x40000002, more than a thousand
    // million objects.
    manyObjects[3] = char(0x40);
    for (const auto& [Name, Records] :
         {std::pair{"kind 13", badKind}, std::pair{"text length past the end", longText},
          std::pair{"truncated", truncated}, std::pair{"count past the end", manyObjects}}) {
        SCOPED_TRACE(Name);
        TZazodEdVect& view = MakeVect();
        platform::TMemoryStream stream;
        LoadBytes(stream, pack(Records));
        // An impossible count is refused before the first record is read, so no object exists. In
        // the other cases the damage lies in the second record or at the end, after the box has
        // been read.
        const bool countBad = std::string(Name) == "count past the end";
        EXPECT_THROW(view.ReadObjectsStream(stream), platform::EReadError);
        EXPECT_EQ(view.ObjectsCount(), countBad ? 0 : 1);
        // A failed read must still leave the template with a picture, or later work with the view
        // would find an index without an entry.
        EXPECT_NE(view.GetSharedBitmap(view.GetObjectRecord(IEV_TEMPLATE)->BitmapIndex), nullptr);
    }
}

TEST_F(VectStream, CorruptCompressedDataRaisesTheDecoderError) {
    TZazodEdVect& writer = MakeVect();
    TIEVObject r;
    r.Kind = vokBox;
    writer.AddObjectFromTemplate(r);
    platform::TMemoryStream stream;
    writer.WriteObjectsStream(stream);
    // The last four bytes are the zlib checksum, so this flips a byte of the compressed data just
    // before it. The error then comes from the decompressor and not from the record parser.
    static_cast<uint8_t*>(stream.Memory())[stream.Size() - 6] ^= 0xFF;
    stream.SetPosition(0);
    TZazodEdVect& view = MakeVect();
    EXPECT_THROW(view.ReadObjectsStream(stream), EZDecompressionError);
}

// Offsets in the box record: kind 20, shadow radius 23, pen style 58, brush style 68 - 1,
// transparency 69, text quality 74.
TEST_F(VectStream, OutOfRangeValuesTakeTheTemplateValues) {
    TZazodEdVect& view = MakeVect();
    QByteArray box = BoxRecord(view);
    ASSERT_EQ(box.size(), 80);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The replacements keep the record at 80 bytes, so the offsets of the fields behind them stay
    // valid.
    box.replace(23, 8, QByteArray(reinterpret_cast<const char*>(&nan), 8));
    box[58] = char(200);
    box[67] = char(8);
    box.replace(69, 4, Int32(-5));
    box[74] = char(7);
    platform::TMemoryStream stream;
    // The records start with their count, here one box.
    PackStream(stream, Int32(1) + box);
    ASSERT_TRUE(view.ReadObjectsStream(stream));
    const TIEVObject& r = *view.GetObjectRecord(0);
    EXPECT_EQ(r.Shadow.Radius, 3.0);
    EXPECT_EQ(r.PenStyle, platform::psSolid);
    EXPECT_EQ(r.BrushStyle, platform::bsClear);
    // The negative transparency is raised to 0, the lowest value, and does not become the
    // template's 255.
    EXPECT_EQ(r.Transparency, 0);
    EXPECT_EQ(r.TextQuality, 0);
}

TEST_F(VectStream, MemoIndicesNamingNoFormatReadZeroAndUseCountsAreRecounted) {
    TZazodEdVect& writer = MakeVect();
    TIEVObject memo;
    memo.Kind = vokMemo;
    memo.Text = "abcd";
    // With two formats, 5 and -1 name none and both read back as 0. Format 0 then has three users
    // and format 1 has one, and the stored count of 40 is ignored.
    memo.CharFormatIndex = {5, -1, 1, 0};
    memo.CharFormats.assign(2, IEEmptyCharFormat());
    memo.CharFormats[0].UseCount = 40;
    writer.AddObjectFromTemplate(memo);
    // Without formats, indices would name records that do not exist: none are kept.
    memo.CharFormats.clear();
    writer.AddObjectFromTemplate(memo);
    platform::TMemoryStream stream;
    writer.WriteObjectsStream(stream);
    TZazodEdVect& reader = MakeVect();
    stream.SetPosition(0);
    ASSERT_TRUE(reader.ReadObjectsStream(stream));
    const TIEVObject& first = *reader.GetObjectRecord(0);
    EXPECT_EQ(first.CharFormatIndex, std::vector<int32_t>({0, 0, 1, 0}));
    EXPECT_EQ(first.CharFormats[0].UseCount, 3);
    EXPECT_EQ(first.CharFormats[1].UseCount, 1);
    // A memo without formats must come back without indices, even though four were set on the
    // record before it was added.
    EXPECT_TRUE(reader.GetObjectRecord(1)->CharFormatIndex.empty());
}

TEST_F(VectStream, GroupsNestUpTo64Deep) {
    TZazodEdVect& view = MakeVect();
    const QByteArray box = BoxRecord(view);
    // Makes a group from the box: the member count goes in front of the final editable byte, where
    // the layout has it, and the kind at offset 20, behind the handle and four corners, becomes
    // vokGroup.
    QByteArray group = box.left(79) + Int32(1) + box.right(1);
    group[20] = char(vokGroup);
    for (int depth : {64, 65}) {
        SCOPED_TRACE(depth);
        // One top-level group holds one group, and so on down to the box. Each has one member, so
        // nesting is just a row of group records.
        QByteArray records = Int32(1);
        for (int i = 0; i < depth; ++i)
            records += group;
        records += box;
        platform::TMemoryStream stream;
        PackStream(stream, records);
        if (depth == 64) {
            ASSERT_TRUE(view.ReadObjectsStream(stream));
            // Groups give no objects of their own, so 64 levels around one box leave one object.
            // With 65 the read fails before the box is reached, and the object from the pass
            // before is already gone.
            EXPECT_EQ(view.ObjectsCount(), 1);
        } else {
            EXPECT_THROW(view.ReadObjectsStream(stream), platform::EReadError);
            EXPECT_EQ(view.ObjectsCount(), 0);
        }
    }
}

TEST_F(VectStream, PictureIndicesOutsideTheTableReadAsNone) {
    TZazodEdVect& writer = MakeVect();
    TIEVObject r;
    r.Kind = vokBitmap;
    const int32_t h = writer.AddObjectFromTemplate(r);
    platform::TMemoryStream one;
    writer.WriteObjectRecord(one, h);
    QByteArray record(static_cast<const char*>(one.Memory()), int(one.Size()));
    // The index follows the 80 bytes every kind has, before the editable byte.
    ASSERT_EQ(record.mid(79, 4), Int32(-1));
    TZazodEdVect& view = MakeVect();
    // Tries the empty entry itself, the first index past a table of one, a negative index and a
    // very large one. The read goes on in each case, and the object ends up without a picture.
    for (int32_t index : {0, 1, -7, 1 << 30}) {
        SCOPED_TRACE(index);
        record.replace(79, 4, Int32(index));
        platform::TMemoryStream stream;
        PackStream(stream, Int32(1) + record);
        ASSERT_TRUE(view.ReadObjectsStream(stream));
        EXPECT_EQ(view.GetObjectRecord(0)->BitmapIndex, -1); // the only entry is empty
    }
}

TEST_F(VectStream, APictureThatCannotBeReadRaises) {
    TZazodEdVect& view = MakeVect();
    platform::TMemoryStream stream;
    // The eight signature bytes are right and the other 20 are plain text, so the decoder is
    // chosen but finds no image. With no records behind it, the error can only come from the
    // picture.
    PackStream(stream, Int32(0), QByteArray("\x89PNG\r\n\x1a\nnot a picture at all", 28));
    EXPECT_THROW(view.ReadObjectsStream(stream), platform::Exception);
    EXPECT_EQ(view.ObjectsCount(), 0);
    // The view keeps a template picture even when the picture table of the stream could not be
    // loaded.
    EXPECT_NE(view.GetSharedBitmap(view.GetObjectRecord(IEV_TEMPLATE)->BitmapIndex), nullptr);
}

TEST_F(VectStream, APictureClaimingMorePixelsThanItsBytesCouldHoldIsCorrupt) {
    TZazodEdVect& view = MakeVect();
    QByteArray png("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    // Width and height are both 65536 at 8 bits per channel in RGB, about 12 GiB of pixels, while
    // the PNG has only 29 bytes. The claim must be refused from these numbers, before memory of
    // that size is asked for.
    png += QByteArray("\x00\x01\x00\x00\x00\x01\x00\x00\x08\x02\0\0\0", 13);
    platform::TMemoryStream stream;
    PackStream(stream, Int32(0), png);
    EXPECT_THROW(view.ReadObjectsStream(stream), platform::EReadError);
}

TEST_F(VectStream, DetectionKnowsBothStreams) {
    TZazodEdVect& view = MakeVect(20, 10);
    platform::TMemoryStream objects, combined;
    view.WriteObjectsStream(objects);
    view.WriteLayersAndObjectsStream(combined, -1);
    // Both writers leave the position at the end; detection looks at the bytes from the current
    // position, so the streams are rewound first.
    objects.SetPosition(0);
    combined.SetPosition(0);
    EXPECT_EQ(IEDetectFileFormat(objects), iefIEV);
    EXPECT_EQ(IEDetectFileFormat(combined), iefALL);
}

TEST_F(VectStream, CustomObjectsOfUnknownClassesStopTheRead) {
    IEVectRegisterClass<TValueObject>("ValueObject");
    TZazodEdVect& writer = MakeVect();
    TIEVObject r;
    r.Kind = vokBox;
    writer.AddObjectFromTemplate(r);
    r.Kind = vokCustom;
    r.Custom = std::make_unique<TValueObject>();
    writer.AddObjectFromTemplate(r);
    // Derives from a registered class but is not registered itself, so finding a class name must
    // go by the exact type and not by the base.
    r.Custom = std::make_unique<TUnregistered>();
    writer.AddObjectFromTemplate(r);
    r.Custom.reset();
    r.Kind = vokEllipse;
    writer.AddObjectFromTemplate(r);
    platform::TMemoryStream stream;
    writer.WriteObjectsStream(stream);

    // An instance of an unregistered class is written as absent: all four come back.
    TZazodEdVect& view = MakeVect();
    stream.SetPosition(0);
    ASSERT_TRUE(view.ReadObjectsStream(stream));
    ASSERT_EQ(view.ObjectsCount(), 4);
    EXPECT_NE(view.GetObjectRecord(1)->Custom, nullptr);
    // The record of the unregistered instance survives with its other fields and only loses the
    // custom object.
    EXPECT_EQ(view.GetObjectRecord(2)->Custom, nullptr);

    // A reader that does not know the class stops at its record.
    IEVectClearClassRegistry();
    stream.SetPosition(0);
    // The box is read before the first custom record names the unknown class. The stream gives no
    // length for custom data, so the reader cannot step over it, and the ellipse behind it is not
    // reached either.
    EXPECT_FALSE(view.ReadObjectsStream(stream));
    EXPECT_EQ(view.ObjectsCount(), 1);
}

TEST_F(VectStream, CombinedStreamHoldsLayersThenObjects) {
    TZazodEdVect& writer = MakeVect(40, 30);
    writer.AddLayer();
    TIEVObject r;
    r.Kind = vokEllipse;
    r.Tag = 77;
    writer.AddObjectFromTemplate(r);
    platform::TMemoryStream stream;
    writer.WriteLayersAndObjectsStream(stream, -1);
    stream.SetPosition(0);
    // Like the test for the plain object stream, this one leaves the position where it was, so the
    // read below can start without a rewind.
    EXPECT_TRUE(IEIsLayersAndObjectsStream(stream));
    EXPECT_EQ(stream.Position(), 0);

    // The reader starts with another size and one layer less; both layers and the object come from
    // the stream.
    TZazodEdVect& reader = MakeVect(10, 10);
    ASSERT_TRUE(reader.ReadLayersAndObjectsStream(stream));
    EXPECT_EQ(reader.GetLayerCount(), 2);
    ASSERT_EQ(reader.ObjectsCount(), 1);
    EXPECT_EQ(reader.GetObjectRecord(0)->Tag, 77);

    // Offsets before the start or past the end are refused.
    for (int32_t offset : {-1, int32_t(stream.Size()), std::numeric_limits<int32_t>::max()}) {
        SCOPED_TRACE(offset);
        platform::TMemoryStream bad;
        // Each pass damages a fresh copy and overwrites only its first four bytes, where the
        // offset is kept.
        bad.WriteBuffer(stream.Memory(), stream.Size());
        bad.SetPosition(0);
        // -1 lies before the start, and the stream size leaves not a single byte to read. The
        // largest 32-bit value would overflow if a position were added to it in 32 bits.
        bad.WriteLE<int32_t>(offset);
        bad.SetPosition(0);
        EXPECT_FALSE(IEIsLayersAndObjectsStream(bad));
        EXPECT_FALSE(reader.ReadLayersAndObjectsStream(bad));
        // Refusal comes before anything is replaced, so the object loaded from the good stream is
        // still there.
        EXPECT_EQ(reader.ObjectsCount(), 1);
    }
}

TEST_F(VectStream, FilesReadByName) {
    test::TempFolder folder;
    TZazodEdVect& writer = MakeVect();
    TIEVObject r;
    r.Kind = vokBox;
    writer.AddObjectFromTemplate(r);
    {
        // The inner block closes the file before the reader opens it, so the data is complete on
        // disk and the file is no longer held for writing.
        platform::TFileStream file(folder.File("a.iev"), platform::fmCreate);
        writer.WriteObjectsStream(file);
    }
    TZazodEdVect& reader = MakeVect();
    // An empty name gives False and raises nothing.
    EXPECT_FALSE(reader.ReadObjectsFile(""));
    EXPECT_TRUE(reader.ReadObjectsFile(folder.File("a.iev")));
    EXPECT_EQ(reader.ObjectsCount(), 1);
}

} // namespace
