#include "imaging/core/hyieutils_streams.h"
#include "imaging/core/iebitmap.h"
#include "imaging/core/iezlib.h"
#include "imaging/io/zazodedio.h"
#include "imaging/view/zazodedvect.h"
#include "platform/rtl/ByteOrder.h"

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace imaging {

namespace {

// The version characters that brought each field (a field is read when the stream's version
// is the same or later).
constexpr char kFirstVersion = '1';
constexpr char kVersion = 'Q';
constexpr char vDoubleScale = '2', vPNG = '3', vTextAlign = '4', vRuler = '5', vAlphaRows = '7',
               vPoints = '8', vAutoSize = '9', vAnglePoints = ':', vClosed = ';', vHandles = '<',
               vShadow = '=', vPath = '?', vAndFill = '@', vRulerFont = 'A', vBorder = 'B',
               vIndexFlag = 'C', vPictureText = 'F', vMargins = 'H', vUserData = 'I',
               vEditable = 'J', vAngleFont = 'K', vBackStyle = 'L', vKeepAspect = 'M',
               vCustom = 'N', vShadowColor = 'O', vLabelBorder = 'P', vQuality = 'Q';
// The last version with alpha rows after each picture.
constexpr char vLastAlphaRows = '<';

constexpr int32_t kMaxGroupDepth = 64;
// Deflate cannot expand data by more than this ratio; a larger claim is a corrupt stream.
constexpr int64_t kInflateRatio = 1032;
constexpr int32_t kRulerFontHeight = 12, kAngleFontHeight = 10;
constexpr uint8_t kLastTextQuality = 6, kLastTextAlign = 3, kLastLabelBorder = 3,
                  kLastRulerType = 3;
constexpr uint8_t kZDefaultLevel = 2;

// A registered-class name the reader does not know: the record's own data has no length, so
// the reading stops there.
struct TUnknownClass {};

[[noreturn]] void Corrupt() {
    throw platform::EReadError("Stream read error");
}

} // namespace

// The records of a stream, parsed where they lie: in a block in memory, or in the window of
// an inflater that is refilled as the parse moves on. It is a stream too (custom objects read
// their own data through it), with inline reads for the fields. Every read and every count is
// checked against the bytes left: bytes not at hand yet are inflated before the check.
class TIEVRecordReader final : public platform::TStream {
public:
    TIEVRecordReader(const uint8_t* Data, int64_t Size)
        : fAt(Data), fEnd(Data + Size), fBase(Data) {}
    explicit TIEVRecordReader(TZInflateWindow& Source) : fSource(&Source) { Hold(); }

    // Makes Count bytes available at At(); raises the read error when fewer are left (or
    // Count is negative, which the unsigned comparison sends the slow way).
    void Need(int64_t Count) {
        if (uint64_t(Count) > uint64_t(fEnd - fAt)) [[unlikely]]
            NeedMore(Count);
    }
    const uint8_t* At() const { return fAt; }
    void Skip(int64_t Count) { fAt += Count; }
    void Take(void* Out, int64_t Count) {
        Need(Count);
        if (Count > 0)
            std::memcpy(Out, fAt, size_t(Count));
        fAt += Count;
    }
    int64_t Consumed() const { return fBaseOffset + (fAt - fBase); }

    int64_t Read(void* Buffer, int64_t Count) override {
        int64_t done = 0;
        while (done < Count && (fAt < fEnd || Refill(1))) {
            const int64_t n = std::min(Count - done, int64_t(fEnd - fAt));
            std::memcpy(static_cast<uint8_t*>(Buffer) + done, fAt, size_t(n));
            fAt += n;
            done += n;
        }
        return done;
    }
    int64_t Write(const void*, int64_t) override { return 0; }
    // Moves within the bytes at hand or forward; the bytes an inflater has let go of are gone.
    int64_t Seek(int64_t Offset, int Origin) override {
        const int64_t target = Offset + (Origin == platform::soBeginning ? 0
                                         : Origin == platform::soCurrent ? Consumed()
                                                                         : Size());
        if (target < fBaseOffset)
            Corrupt();
        if (target > fBaseOffset + (fEnd - fBase))
            Refill(target - Consumed());
        fAt = fBase + std::min<int64_t>(target - fBaseOffset, fEnd - fBase);
        return Consumed();
    }
    // Inflates the rest to tell.
    int64_t Size() override {
        Refill(std::numeric_limits<int64_t>::max());
        return fBaseOffset + (fEnd - fBase);
    }

private:
    [[gnu::noinline]] void NeedMore(int64_t Count) {
        if (Count < 0 || !Refill(Count))
            Corrupt();
    }
    // Hands what was consumed back to the inflater and asks it for Count bytes from the current
    // one on; false in memory or when the data ends first.
    bool Refill(int64_t Count) {
        if (!fSource)
            return false;
        fSource->Consume(fAt - fBase);
        const bool enough = fSource->Require(Count);
        Hold();
        return enough;
    }
    void Hold() {
        fBase = fAt = fSource->Data();
        fEnd = fBase + fSource->Available();
        fBaseOffset = fSource->Consumed();
    }

    TZInflateWindow* fSource = nullptr;
    const uint8_t* fAt = nullptr;
    const uint8_t* fEnd = nullptr;
    const uint8_t* fBase = nullptr; // the first byte at hand, at offset fBaseOffset
    int64_t fBaseOffset = 0;
};

// Record bytes gathered in a block that stays in cache and handed on to another stream each
// time it fills: the fields are appended inline instead of one virtual stream call each. It is
// a stream too, so that custom objects write their own data through it. Flush hands on what
// is left; whatever is not flushed is lost.
class TIEVRecordWriter final : public platform::TStream {
public:
    explicit TIEVRecordWriter(platform::TStream& Dest)
        : fDest(Dest), fBlock(std::make_unique_for_overwrite<uint8_t[]>(kBlockSize)),
          fAt(fBlock.get()), fEnd(fAt + kBlockSize) {}

    template <typename T> void Put(T Value) {
        if (fEnd - fAt < int64_t(sizeof(T)))
            Flush();
        platform::PutLE<T>(fAt, Value);
        fAt += sizeof(T);
    }
    void PutDouble(double Value) { Put(std::bit_cast<uint64_t>(Value)); }
    void PutBytes(const void* Data, int64_t Count) {
        if (Count <= 0)
            return;
        if (Count > fEnd - fAt) {
            Flush();
            // What the block cannot hold goes on directly.
            if (Count > kBlockSize) {
                fDest.WriteBuffer(Data, Count);
                return;
            }
        }
        std::memcpy(fAt, Data, size_t(Count));
        fAt += Count;
    }
    void Flush() {
        fDest.WriteBuffer(fBlock.get(), fAt - fBlock.get());
        fAt = fBlock.get();
    }

    int64_t Write(const void* Buffer, int64_t Count) override {
        PutBytes(Buffer, Count);
        return std::max<int64_t>(Count, 0);
    }
    int64_t Read(void*, int64_t) override { return 0; }
    // Hands on the block first, then moves the other stream.
    int64_t Seek(int64_t Offset, int Origin) override {
        Flush();
        return fDest.Seek(Offset, Origin);
    }

private:
    static constexpr int64_t kBlockSize = 65536;
    platform::TStream& fDest;
    std::unique_ptr<uint8_t[]> fBlock;
    uint8_t* fAt;
    uint8_t* fEnd;
};

namespace {

template <typename T> T Get(TIEVRecordReader& S) {
    S.Need(sizeof(T));
    const T v = platform::GetLE<T>(S.At());
    S.Skip(sizeof(T));
    return v;
}

// A count of items of ItemSize bytes each (plus Extra bytes) that must all still be there.
int32_t ReadCount(TIEVRecordReader& S, int64_t ItemSize, int64_t Extra = 0) {
    const int32_t n = Get<int32_t>(S);
    if (n < 0)
        Corrupt();
    S.Need(int64_t(n) * ItemSize + Extra);
    return n;
}

uint8_t ReadU8(TIEVRecordReader& S) {
    return Get<uint8_t>(S);
}

bool ReadBool(TIEVRecordReader& S) {
    return Get<uint8_t>(S) != 0;
}

int32_t ReadI32(TIEVRecordReader& S) {
    return Get<int32_t>(S);
}

// An enumeration byte; a value above Last takes Fallback.
template <typename E> E ReadEnum(TIEVRecordReader& S, uint8_t Last, E Fallback) {
    const uint8_t v = Get<uint8_t>(S);
    return v <= Last ? E(v) : Fallback;
}

double ReadFinite(TIEVRecordReader& S, double Fallback) {
    const double v = std::bit_cast<double>(Get<uint64_t>(S));
    return std::isfinite(v) ? v : Fallback;
}

// Into Text's own storage, which a reused record already has.
void ReadString(TIEVRecordReader& S, std::string& Text) {
    const int32_t n = ReadCount(S, 1);
    Text.assign(reinterpret_cast<const char*>(S.At()), size_t(n));
    S.Skip(n);
}

void WriteString(TIEVRecordWriter& S, const std::string& Text) {
    S.Put<int32_t>(int32_t(Text.size()));
    S.PutBytes(Text.data(), int64_t(Text.size()));
}

// The font flag and, when it is 1, the 60-byte record, into Font.
void ReadFont(TIEVRecordReader& S, std::optional<TIELogFont>& Font) {
    if (ReadU8(S) != 1) {
        Font.reset();
        return;
    }
    S.Take(Font.emplace().Bytes.data(), TIELogFont::Size);
}

void WriteFont(TIEVRecordWriter& S, const std::optional<TIELogFont>& Font) {
    S.Put<uint8_t>(Font ? 1 : 0);
    if (Font)
        S.PutBytes(Font->Bytes.data(), TIELogFont::Size);
}

bool HasTextFields(TIEVObjectKind Kind) {
    return Kind == vokText || Kind == vokLabelLine || Kind == vokCustom;
}

// The alpha plane of a picture of versions '7' to '<': S bytes of zlib data holding its rows,
// last row first. Rows beyond what the data holds stay opaque.
// A count in the stream around the records, checked like ReadCount.
int32_t ReadOuterCount(platform::TStream& S, int64_t ItemSize) {
    const int32_t n = S.ReadLE<int32_t>();
    if (n < 0 || int64_t(n) * ItemSize > S.Size() - S.Position())
        Corrupt();
    return n;
}

// A picture cannot hold more pixels than its bytes could carry at deflate's largest ratio, nor
// a header longer than the bytes left: such a picture is corrupt (its reader would allocate
// the claim before finding out). So is one too short to hold its header.
void CheckPictureClaim(platform::TStream& S, bool Png) {
    uint8_t head[26] = {};
    const int64_t at = S.Position();
    const int64_t left = S.Size() - at;
    const int64_t got = S.Read(head, sizeof head);
    S.SetPosition(at);
    if (got < int64_t(sizeof head))
        Corrupt();
    int64_t width = 0, height = 0;
    if (Png) {
        width = platform::GetBE<uint32_t>(head + 16);
        height = platform::GetBE<uint32_t>(head + 20);
    } else {
        const uint32_t infoSize = platform::GetLE<uint32_t>(head + 14);
        if (infoSize < 12 || infoSize > left - 14)
            Corrupt();
        const bool core = infoSize == 12;
        width = core ? platform::GetLE<uint16_t>(head + 18)
                     : std::abs(int64_t(platform::GetLE<int32_t>(head + 18)));
        height = core ? platform::GetLE<uint16_t>(head + 20)
                      : std::abs(int64_t(platform::GetLE<int32_t>(head + 22)));
    }
    const int64_t limit = kInflateRatio * left;
    if (height > 0 && width > limit / height)
        Corrupt();
}

void ReadAlphaRows(platform::TStream& S, TIEBitmap& Picture) {
    const int32_t size = ReadOuterCount(S, 1);
    std::vector<uint8_t> packed(static_cast<size_t>(size));
    S.ReadBuffer(packed.data(), size);
    TIEBitmap* alpha = Picture.EnsureAlphaChannel();
    const int32_t rowLen = alpha->RowLen();
    const int32_t height = alpha->Height();
    void* rows = nullptr;
    int32_t got = 0;
    IEZDecompressBuffer(packed.data(), size, rows, got, 0, rowLen * height);
    const std::unique_ptr<void, decltype(&std::free)> owned(rows, &std::free);
    const auto* data = static_cast<const uint8_t*>(rows);
    for (int32_t i = 0; rowLen > 0 && i < height && (i + 1) * rowLen <= got; ++i)
        std::memcpy(alpha->GetScanline(height - 1 - i), data + size_t(i) * rowLen, rowLen);
}

// Memo character indices that name no format read 0; without formats there are no indices.
// The use counts are recounted from the indices.
void RepairMemoFormats(TIEVObject& R) {
    const int32_t formats = int32_t(R.CharFormats.size());
    if (formats == 0) {
        R.CharFormatIndex.clear();
        return;
    }
    for (TIECharFormat& format : R.CharFormats)
        format.UseCount = 0;
    // Characters come in runs of one format: each run is counted at once, which spares a
    // chain of increments on one count.
    int32_t runFormat = 0, runLength = 0;
    for (int32_t& index : R.CharFormatIndex) {
        if (index < 0 || index >= formats)
            index = 0;
        if (index != runFormat) {
            R.CharFormats[runFormat].UseCount += runLength;
            runFormat = index;
            runLength = 0;
        }
        ++runLength;
    }
    R.CharFormats[runFormat].UseCount += runLength;
}

} // namespace

bool IEIsObjectsStream(platform::TStream& Stream) {
    const int64_t start = Stream.Position();
    char head[4];
    const bool ok = Stream.Read(head, 4) == 4 && std::memcmp(head, "IEV", 3) == 0 &&
                    head[3] >= kFirstVersion && head[3] <= kVersion;
    Stream.SetPosition(start);
    return ok;
}

bool IEIsLayersAndObjectsStream(platform::TStream& Stream) {
    const int64_t start = Stream.Position();
    bool ok = false;
    int32_t offset = 0;
    if (Stream.Read(&offset, 4) == 4) {
        offset = platform::GetLE<int32_t>(&offset);
        if (offset >= 0 && offset < Stream.Size() && IEIsLayersStream(Stream)) {
            Stream.SetPosition(offset);
            ok = IEIsObjectsStream(Stream);
        }
    }
    Stream.SetPosition(start);
    return ok;
}

// ---- writing ----

void TZazodEdVect::WriteObjectsStream(platform::TStream& Stream) {
    PackSharedBitmaps();
    const int64_t start = Stream.Position();
    Stream.WriteBuffer("IEV", 3);
    Stream.WriteLE<uint8_t>(kVersion);
    Stream.WriteLE<int32_t>(0);
    Stream.WriteLEDouble(fMeasureScale);
    Stream.WriteLE<int32_t>(int32_t(fPictures.size()));
    for (int32_t i = 0; i < int32_t(fPictures.size()); ++i) {
        // The template's own reference is not part of the stream.
        const int32_t count = fPictures[i].RefCount - (i == fTemplate.BitmapIndex ? 1 : 0);
        Stream.WriteLE<int32_t>(count);
        if (count <= 0)
            continue;
        TZazodEdIO io;
        io.SetAttachedIEBitmap(fPictures[i].Bitmap.get());
        io.SaveToStreamPNG(Stream);
        if (io.Aborting)
            throw platform::EWriteError("Stream write error");
    }
    // The records deflate block by block as they are written.
    TZCompressionStream zip(Stream, kZDefaultLevel);
    TIEVRecordWriter records(zip);
    records.Put<int32_t>(ObjectsCount());
    WriteRecord(records, IEV_ALL_OBJECTS);
    records.Flush();
    zip.Finish();
    const int64_t end = Stream.Position();
    Stream.SetPosition(start + 4);
    Stream.WriteLE<int32_t>(int32_t(end - start));
    Stream.SetPosition(end);
}

void TZazodEdVect::WriteObjectRecord(platform::TStream& Stream, int32_t hobj) {
    TIEVRecordWriter writer(Stream);
    WriteRecord(writer, hobj);
    writer.Flush();
}

void TZazodEdVect::WriteRecord(TIEVRecordWriter& Stream, int32_t hobj) {
    TIEVObject* found = GetObjectRecord(hobj);
    if (!found) {
        for (int32_t h : fOrder)
            WriteRecord(Stream, h);
        return;
    }
    if (hobj < 0)
        return;
    const TIEVObject& r = *found;
    auto& s = Stream;
    s.Put<int32_t>(hobj);
    for (int32_t v : {r.X1, r.Y1, r.X2, r.Y2})
        s.Put<int32_t>(v);
    s.Put<uint8_t>(r.Kind);
    s.Put<uint8_t>(r.KeepAspect);
    s.Put<uint8_t>(r.Shadow.Enabled);
    s.PutDouble(r.Shadow.Radius);
    s.Put<int32_t>(r.Shadow.OffsetX);
    s.Put<int32_t>(r.Shadow.OffsetY);
    s.Put<int32_t>(r.Shadow.Intensity);
    s.PutBytes(&r.Shadow.ShadowColor, 3);
    WriteString(s, r.Name);
    s.Put<int32_t>(r.Tag);
    s.Put<int32_t>(int32_t(r.PenColor));
    s.Put<uint8_t>(r.PenStyle);
    s.Put<int32_t>(r.PenWidth);
    s.Put<int32_t>(int32_t(r.BrushColor));
    s.Put<uint8_t>(r.BrushStyle);
    s.Put<uint8_t>(r.Style);
    s.Put<int32_t>(r.Transparency);
    s.Put<uint8_t>(r.AndFill);
    s.Put<uint8_t>(r.TextQuality);
    const int32_t userLength = r.UserData ? std::max(0, r.UserDataLength) : 0;
    s.Put<int32_t>(userLength);
    s.PutBytes(r.UserData, userLength);
    if (r.Kind == vokLabelLine) {
        s.Put<int32_t>(int32_t(r.LabelBrushColor));
        s.Put<uint8_t>(r.LabelBrushStyle);
        s.Put<uint8_t>(r.LabelAtEnd);
        s.Put<uint8_t>(r.LabelBorder);
    }
    if (r.Kind == vokLine || r.Kind == vokLabelLine) {
        s.Put<uint8_t>(r.StartShape);
        s.Put<uint8_t>(r.EndShape);
        s.Put<int32_t>(r.ShapeWidth);
        s.Put<int32_t>(r.ShapeLength);
    }
    if (r.Kind == vokArc) {
        s.PutDouble(r.ArcStart);
        s.PutDouble(r.ArcEnd);
    }
    if (r.Kind == vokBitmap) {
        s.Put<int32_t>(r.BitmapIndex);
        s.Put<uint8_t>(r.BitmapBorder);
        WriteString(s, r.Text);
    }
    if (HasTextFields(r.Kind)) {
        s.Put<uint8_t>(r.TextAlign);
        s.Put<uint8_t>(r.AutoSize);
        WriteString(s, r.Text);
        WriteFont(s, r.Font);
        s.Put<int32_t>(int32_t(r.PathPoints.size()));
        if (!r.PathPoints.empty()) {
            for (const TIEVPathPoint& p : r.PathPoints) {
                s.PutDouble(p.X);
                s.PutDouble(p.Y);
            }
            s.Put<int32_t>(r.PathCharAngle);
        }
    }
    if (r.Kind == vokMemo) {
        WriteString(s, r.Text);
        WriteFont(s, r.Font);
        // One index per character of the text, or none.
        const bool indices =
            !r.CharFormatIndex.empty() && r.CharFormatIndex.size() >= r.Text.size();
        s.Put<uint8_t>(indices);
        if (indices)
            s.PutBytes(r.CharFormatIndex.data(), int64_t(r.Text.size()) * 4);
        s.Put<int32_t>(int32_t(r.CharFormats.size()));
        uint8_t bytes[kIECharFormatSize];
        for (const TIECharFormat& format : r.CharFormats) {
            IECharFormatToBytes(format, bytes);
            s.PutBytes(bytes, kIECharFormatSize);
        }
        s.Put<uint8_t>(r.MemoSingleFormat);
        s.Put<uint8_t>(r.AutoSize);
        s.Put<int32_t>(r.MemoLineSpacing);
        s.Put<int32_t>(int32_t(r.MemoBorderColor));
        s.Put<uint8_t>(r.MemoBorderStyle);
        s.Put<uint8_t>(r.TextAlign);
        s.Put<int32_t>(r.MemoFixedLineHeight);
        s.Put<uint8_t>(r.MemoHasBitmap);
        if (r.MemoHasBitmap) {
            s.Put<int32_t>(r.BitmapIndex);
            s.Put<uint8_t>(r.BitmapBorder);
        }
        for (double m : r.MemoMargins)
            s.PutDouble(m);
        s.Put<uint8_t>(r.MemoBackStyle);
    }
    s.Put<uint8_t>(r.TextEditable);
    if (r.Kind == vokRuler) {
        s.Put<uint8_t>(r.RulerUnit);
        s.Put<uint8_t>(r.RulerType);
        WriteFont(s, r.Font);
    }
    if (r.Kind == vokPolyline) {
        s.Put<int32_t>(int32_t(r.Points.size()));
        for (const platform::TPoint& p : r.Points) {
            s.Put<int32_t>(p.X);
            s.Put<int32_t>(p.Y);
        }
        for (int32_t v :
             {r.PointsBase.Left, r.PointsBase.Top, r.PointsBase.Right, r.PointsBase.Bottom})
            s.Put<int32_t>(v);
        s.Put<uint8_t>(r.Closed);
    }
    if (r.Kind == vokAngle) {
        for (const platform::TPoint& p : r.AnglePoints) {
            s.Put<int32_t>(p.X);
            s.Put<int32_t>(p.Y);
        }
        WriteFont(s, r.Font);
    }
    if (r.Kind == vokCustom) {
        // An instance of a class nobody registered could never be read back: it is written
        // as absent so that the records after it stay readable.
        const std::string name = r.Custom ? IEVectRegisteredClassName(*r.Custom) : std::string();
        s.Put<uint8_t>(!name.empty());
        if (!name.empty()) {
            WriteString(s, name);
            r.Custom->SaveToStream(s);
        }
    }
}

// ---- reading ----

bool TZazodEdVect::ReadObjectsStream(platform::TStream& Stream) {
    char head[4];
    if (Stream.Read(head, 4) != 4 || std::memcmp(head, "IEV", 3) != 0 || head[3] < kFirstVersion ||
        head[3] > kVersion)
        return false;
    const char version = head[3];

    const bool savedShare = ShareBitmaps;
    ShareBitmaps = true;
    std::unique_ptr<TIEBitmap> templatePicture;
    if (TIEBitmap* picture = GetSharedBitmap(fTemplate.BitmapIndex)) {
        templatePicture = std::make_unique<TIEBitmap>();
        templatePicture->Assign(picture);
        ReleaseSharedBitmap(fTemplate.BitmapIndex);
        fTemplate.BitmapIndex = -1;
    }
    const bool savedAutoUndo = ObjAutoUndo;
    ObjAutoUndo = false;
    // The new records reuse the old ones.
    ClearObjects(true);
    ObjAutoUndo = savedAutoUndo;
    // Whatever happens below, the view gets its settings and the template its picture back,
    // and the records the read did not reuse go.
    struct TRestore {
        TZazodEdVect& View;
        bool Share;
        std::unique_ptr<TIEBitmap>& Picture;
        ~TRestore() {
            View.fSpareRecords.clear();
            View.ShareBitmaps = Share;
            if (Picture)
                View.SetObjectBitmap(IEV_TEMPLATE, Picture.get());
            View.Update();
        }
    } restore{*this, savedShare, templatePicture};

    Stream.ReadLE<int32_t>(); // the total length; the zlib data says where it ends
    if (version < vDoubleScale) {
        fMeasureScale = Stream.ReadLE<int32_t>();
    } else {
        const double scale = Stream.ReadLEDouble();
        fMeasureScale = std::isfinite(scale) ? scale : 1.0;
    }
    RecomputeUnitScale();

    const int32_t pictures = ReadOuterCount(Stream, 4);
    fPictures.clear();
    fPictures.resize(size_t(pictures));
    for (TSharedPicture& entry : fPictures) {
        if (Stream.ReadLE<int32_t>() <= 0)
            continue;
        CheckPictureClaim(Stream, version >= vPNG);
        auto picture = std::make_unique<TIEBitmap>();
        TZazodEdIO io;
        io.SetAttachedIEBitmap(picture.get());
        if (version < vPNG)
            io.LoadFromStreamBMP(Stream);
        else
            io.LoadFromStreamPNG(Stream);
        // The next entry begins where the picture ends, which only a finished read tells.
        if (io.Aborting)
            Corrupt();
        if (version >= vAlphaRows && version <= vLastAlphaRows)
            ReadAlphaRows(Stream, *picture);
        entry.Bitmap = std::move(picture);
    }

    const int64_t packedSize = Stream.Size() - Stream.Position();
    if (packedSize <= 0 || packedSize > std::numeric_limits<int32_t>::max())
        Corrupt();
    // The records are parsed as they inflate, in a window that stays in cache.
    TZInflateWindow inflater(
        Stream, std::min<int64_t>(packedSize * kInflateRatio, std::numeric_limits<int32_t>::max()));
    TIEVRecordReader records(inflater);
    try {
        const int32_t count = ReadCount(records, 1);
        for (int32_t i = 0; i < count; ++i)
            ReadRecord(records, version, true, 0);
    } catch (const TUnknownClass&) {
        return false;
    }
    // The rest of the block is checked to its end, and the stream left there.
    inflater.Finish();
    Stream.Seek(0, platform::soEnd);
    return true;
}

int32_t TZazodEdVect::ReadObjectRecord(platform::TStream& Stream, char Version, bool WithPictures) {
    // The record's length is known only once it is read: the rest of the stream is parsed in
    // memory and the stream left after the record.
    const int64_t start = Stream.Position();
    std::vector<uint8_t> rest(size_t(std::max<int64_t>(0, Stream.Size() - start)));
    Stream.ReadBuffer(rest.data(), int64_t(rest.size()));
    TIEVRecordReader reader(rest.data(), int64_t(rest.size()));
    const int32_t hobj = ReadRecord(reader, Version, WithPictures, 0);
    Stream.SetPosition(start + reader.Consumed());
    return hobj;
}

int32_t TZazodEdVect::ReadRecord(TIEVRecordReader& S, char v, bool WithPictures, int32_t Depth) {
    std::unique_ptr<TIEVObject> record = RecordFromTemplate();
    TIEVObject& r = *record;
    const TIEVObjectValues& t = fTemplate;
    const auto pictureIndex = [&](int32_t Index) {
        return WithPictures && Index >= 0 && Index < SharedBitmapsCount() ? Index : -1;
    };

    if (v >= vHandles)
        ReadI32(S);
    r.X1 = ReadI32(S);
    r.Y1 = ReadI32(S);
    r.X2 = ReadI32(S);
    r.Y2 = ReadI32(S);
    const uint8_t kind = ReadU8(S);
    if (kind > IEVLastObjectKind)
        Corrupt();
    r.Kind = TIEVObjectKind(kind);
    r.KeepAspect = v >= vKeepAspect ? ReadBool(S) : false;
    r.Shadow = {};
    r.Shadow.OffsetX = r.Shadow.OffsetY = 2;
    if (v >= vShadow) {
        r.Shadow.Enabled = ReadBool(S);
        r.Shadow.Radius = ReadFinite(S, t.Shadow.Radius);
        r.Shadow.OffsetX = ReadI32(S);
        r.Shadow.OffsetY = ReadI32(S);
    }
    if (v >= vShadowColor) {
        r.Shadow.Intensity = ReadI32(S);
        S.Take(&r.Shadow.ShadowColor, 3);
    }
    ReadString(S, r.Name);
    r.Tag = ReadI32(S);
    r.PenColor = platform::TColor(ReadI32(S));
    r.PenStyle = ReadEnum(S, platform::psClear, t.PenStyle);
    r.PenWidth = ReadI32(S);
    r.BrushColor = platform::TColor(ReadI32(S));
    r.BrushStyle = ReadEnum(S, platform::bsDiagCross, t.BrushStyle);
    r.Style = ReadU8(S);
    r.Transparency = v >= vShadow ? std::clamp(ReadI32(S), 0, 255) : 255;
    r.AndFill = v >= vAndFill ? ReadBool(S) : false;
    r.TextQuality = v >= vQuality ? ReadEnum(S, kLastTextQuality, t.TextQuality) : 0;
    if (v >= vUserData) {
        const int32_t length = ReadCount(S, 1);
        if (length > 0) {
            r.UserData = std::malloc(size_t(length));
            r.UserDataLength = length;
            S.Take(r.UserData, length);
        }
    }

    int32_t members = 0;
    if (r.Kind == vokGroup) {
        if (Depth >= kMaxGroupDepth)
            Corrupt();
        members = ReadCount(S, 1);
    }
    if (r.Kind == vokLabelLine) {
        r.LabelBrushColor = platform::TColor(ReadI32(S));
        r.LabelBrushStyle = ReadEnum(S, platform::bsDiagCross, t.LabelBrushStyle);
        r.LabelAtEnd = ReadBool(S);
        if (v >= vLabelBorder)
            r.LabelBorder = ReadEnum(S, kLastLabelBorder, t.LabelBorder);
    }
    if (r.Kind == vokLine || r.Kind == vokLabelLine) {
        r.StartShape = ReadEnum(S, IEVLastLineEnd, t.StartShape);
        r.EndShape = ReadEnum(S, IEVLastLineEnd, t.EndShape);
        r.ShapeWidth = ReadI32(S);
        r.ShapeLength = ReadI32(S);
    }
    if (r.Kind == vokArc) {
        r.ArcStart = ReadFinite(S, t.ArcStart);
        r.ArcEnd = ReadFinite(S, t.ArcEnd);
    }
    if (r.Kind == vokBitmap) {
        r.BitmapIndex = pictureIndex(ReadI32(S));
        r.BitmapBorder = v >= vBorder ? ReadBool(S) : false;
        if (v >= vPictureText)
            ReadString(S, r.Text);
        else
            r.Text.clear();
    }
    if (HasTextFields(r.Kind)) {
        if (v >= vTextAlign)
            r.TextAlign = ReadEnum(S, kLastTextAlign, t.TextAlign);
        if (v >= vAutoSize)
            r.AutoSize = ReadBool(S);
        ReadString(S, r.Text);
        ReadFont(S, r.Font);
        r.PathPoints.clear();
        r.PathCharAngle = -10;
        if (v >= vPath) {
            const int32_t points = ReadI32(S);
            if (points > 0) {
                S.Need(int64_t(points) * 16 + 4);
                r.PathPoints.resize(size_t(points));
                for (TIEVPathPoint& p : r.PathPoints) {
                    p.X = ReadFinite(S, 0);
                    p.Y = ReadFinite(S, 0);
                }
                r.PathCharAngle = ReadI32(S);
            }
        }
    }
    if (r.Kind == vokMemo) {
        ReadString(S, r.Text);
        ReadFont(S, r.Font);
        r.CharFormatIndex.clear();
        if (v < vIndexFlag || ReadU8(S) == 1) {
            const int64_t chars = int64_t(r.Text.size());
            S.Need(chars * 4);
            r.CharFormatIndex.resize(size_t(chars));
            S.Take(r.CharFormatIndex.data(), chars * 4);
            for (int32_t& index : r.CharFormatIndex)
                index = platform::GetLE<int32_t>(&index);
        }
        // The count is checked against the bytes left, so the records are at hand.
        const int32_t formats = ReadCount(S, int64_t(kIECharFormatSize));
        r.CharFormats.resize(size_t(formats));
        for (TIECharFormat& format : r.CharFormats) {
            format = IECharFormatFromBytes(S.At());
            S.Skip(kIECharFormatSize);
        }
        RepairMemoFormats(r);
        r.MemoSingleFormat = ReadBool(S);
        r.AutoSize = ReadBool(S);
        r.MemoLineSpacing = ReadI32(S);
        r.MemoBorderColor = platform::TColor(ReadI32(S));
        r.MemoBorderStyle = ReadEnum(S, platform::psClear, t.MemoBorderStyle);
        r.TextAlign = ReadEnum(S, kLastTextAlign, t.TextAlign);
        r.MemoFixedLineHeight = ReadI32(S);
        r.MemoHasBitmap = v >= vUserData ? ReadBool(S) : false;
        if (r.MemoHasBitmap) {
            r.BitmapIndex = pictureIndex(ReadI32(S));
            r.BitmapBorder = v >= vBorder ? ReadBool(S) : false;
        }
        r.MemoMargins = {};
        if (v >= vMargins)
            for (double& m : r.MemoMargins)
                m = ReadFinite(S, 0);
        r.MemoBackStyle = v >= vBackStyle ? ReadEnum(S, platform::bsDiagCross, t.MemoBackStyle)
                                          : platform::bsSolid;
    }
    r.TextEditable = v >= vEditable ? ReadBool(S) : true;
    if (r.Kind == vokRuler) {
        if (v >= vRuler) {
            r.RulerUnit = ReadEnum(S, IELastUnit, t.RulerUnit);
            r.RulerType = ReadEnum(S, kLastRulerType, t.RulerType);
        }
        if (v >= vRulerFont)
            ReadFont(S, r.Font);
        if (v >= vRuler && (v < vRulerFont || !r.Font)) {
            r.Font = t.Font.value_or(TIELogFont{});
            r.Font->SetHeight(kRulerFontHeight);
            r.Font->SetFaceName("Arial");
        }
    }
    if (r.Kind == vokPolyline) {
        r.Points.clear();
        r.PointsBase = {};
        if (v >= vPoints) {
            const int32_t points = ReadCount(S, 8, 16);
            r.Points.resize(size_t(points));
            for (platform::TPoint& p : r.Points) {
                p.X = ReadI32(S);
                p.Y = ReadI32(S);
            }
            r.PointsBase.Left = ReadI32(S);
            r.PointsBase.Top = ReadI32(S);
            r.PointsBase.Right = ReadI32(S);
            r.PointsBase.Bottom = ReadI32(S);
        }
        r.Closed = v >= vClosed ? ReadBool(S) : false;
    }
    if (r.Kind == vokAngle) {
        if (v >= vAnglePoints)
            for (platform::TPoint& p : r.AnglePoints) {
                p.X = ReadI32(S);
                p.Y = ReadI32(S);
            }
        if (v >= vAngleFont)
            ReadFont(S, r.Font);
        else
            r.Font.reset();
        if (!r.Font) {
            r.Font = t.Font.value_or(TIELogFont{});
            r.Font->SetHeight(kAngleFontHeight);
            r.Font->SetFaceName("Arial");
        }
    }
    std::unique_ptr<TIEVCustomObject> custom;
    if (r.Kind == vokCustom && v >= vCustom && ReadU8(S) == 1) {
        std::string name;
        IELoadStringFromStream(S, name);
        custom = IEVectCreateRegisteredObject(name);
        if (!custom)
            throw TUnknownClass{};
        custom->Owner = this;
        custom->Initialize();
        custom->LoadFromStream(S);
    }

    if (r.Kind == vokGroup) {
        // The members follow the group's record.
        for (int32_t i = 0; i < members; ++i)
            ReadRecord(S, v, true, Depth + 1);
        return -1;
    }
    const int32_t hobj = AdoptRecord(std::move(record));
    if (custom) {
        TIEVObject& added = *GetObjectRecord(hobj);
        added.Custom = std::move(custom);
        added.Custom->AttachToObject(hobj);
    }
    return hobj;
}

bool TZazodEdVect::ReadObjectsFile(const std::string& FileName) {
    if (FileName.empty())
        return false;
    TIEWideFileStream file(FileName, platform::fmOpenRead | platform::fmShareDenyWrite);
    return ReadObjectsStream(file);
}

// ---- the combined stream ----

void TZazodEdVect::WriteLayersAndObjectsStream(platform::TStream& Stream, int32_t ImageFormat) {
    Stream.WriteLE<int32_t>(0);
    WriteLayersStream(Stream, ImageFormat);
    const int64_t objects = Stream.Position();
    Stream.SetPosition(0);
    Stream.WriteLE<int32_t>(int32_t(objects));
    Stream.SetPosition(objects);
    WriteObjectsStream(Stream);
}

bool TZazodEdVect::ReadLayersAndObjectsStream(platform::TStream& Stream) {
    const int32_t offset = Stream.ReadLE<int32_t>();
    if (offset < 0 || offset >= Stream.Size())
        return false;
    if (!ReadLayersStream(Stream))
        return false;
    Stream.SetPosition(offset);
    return ReadObjectsStream(Stream);
}

bool TZazodEdVect::ReadLayersAndObjectsFile(const std::string& FileName) {
    if (FileName.empty())
        return false;
    TIEWideFileStream file(FileName, platform::fmOpenRead | platform::fmShareDenyWrite);
    return ReadLayersAndObjectsStream(file);
}

} // namespace imaging
