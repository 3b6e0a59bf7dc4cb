// The layers stream: "ZAZODEDLAYERS", a version, the image format and the layer count, one
// property record per layer, then every layer's image at the absolute position its record
// holds, either a zlib block of the raw bitmap layout (format -1) or a file image written by
// the I/O component. The reader parses and checks the header and every record before it
// touches a layer, so a damaged stream raises with the layers as they were.
#include "imaging/view/zazodedview.h"

#include "imaging/core/hyieutils_streams.h"
#include "imaging/core/iebitmap.h"
#include "imaging/core/iezlib.h"
#include "imaging/io/iefileformats.h"
#include "imaging/io/zazodedio.h"
#include "imaging/view/ielayer_fields.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace imaging {

// One property record as read, with where its image lies.
struct TStoredLayer {
    TIELayerFields Fields;
    bool HasUserData = false;
    std::vector<uint8_t> UserData;
    int64_t ImagePosition = 0;
    int32_t CompressedSize = 0;
};

namespace {

constexpr char kSignature[13] = {'Z', 'A', 'Z', 'O', 'D', 'E', 'D', 'L', 'A', 'Y', 'E', 'R', 'S'};
constexpr int64_t kHeaderSize = 25;
constexpr int32_t kVersion = 6;
constexpr int32_t kRawFormat = -1;
// zlib never inflates one input byte into more than this many bytes.
constexpr int64_t kMaxInflateRatio = 1032;

[[noreturn]] void RaiseReadError() {
    throw platform::EReadError("Stream read error");
}

struct TLayersHeader {
    bool SignatureMatches = false;
    int32_t Version = 0;
    int32_t Format = 0;
    int32_t Count = 0;
};

// Reads the 25 header bytes; a stream too short for them has no signature.
TLayersHeader ReadHeader(platform::TStream& Stream) {
    uint8_t bytes[kHeaderSize];
    TLayersHeader header;
    if (Stream.Read(bytes, kHeaderSize) != kHeaderSize)
        return header;
    header.SignatureMatches = std::memcmp(bytes, kSignature, sizeof kSignature) == 0;
    header.Version = platform::GetLE<int32_t>(bytes + 13);
    header.Format = platform::GetLE<int32_t>(bytes + 17);
    header.Count = platform::GetLE<int32_t>(bytes + 21);
    return header;
}

// Reads one record of Version (1 to 6) over Fields, which hold the values the layer keeps for
// the fields that version lacks.
TStoredLayer ReadRecord(platform::TStream& Stream, int32_t Version, TIELayerFields Fields) {
    TStoredLayer s;
    TIELayerFields& f = Fields;
    f.Visible = ReadBool(Stream);
    f.BoxVisible = ReadBool(Stream);
    f.Transparency = Stream.ReadLE<int32_t>();
    f.PosX = Stream.ReadLE<int32_t>();
    f.PosY = Stream.ReadLE<int32_t>();
    f.ClipToBase = ReadBool(Stream);
    f.Locked = ReadBool(Stream);
    f.LensEnabled = ReadBool(Stream);
    f.LensRate = Stream.ReadLEDouble();
    f.LensShape = Stream.ReadLE<uint8_t>();
    if (Version >= 3)
        f.LensSource = Stream.ReadLE<uint8_t>();
    f.Operation = Stream.ReadLE<uint8_t>();
    f.Width = Stream.ReadLE<int32_t>();
    f.Height = Stream.ReadLE<int32_t>();
    if (Version >= 3) {
        f.ResampleFilter = ResampleFilterOf(Stream.ReadLE<uint8_t>());
        f.UseOwnFilter = ReadBool(Stream);
        IELoadStringFromStream(Stream, f.Name);
        const int64_t userDataSize = Stream.ReadLE<int32_t>();
        if (userDataSize < 0 || userDataSize > Stream.Size() - Stream.Position())
            RaiseReadError();
        s.HasUserData = true;
        s.UserData.resize(size_t(userDataSize));
        Stream.ReadBuffer(s.UserData.data(), userDataSize);
        f.MaskLayer = ReadBool(Stream);
    }
    if (Version >= 4)
        f.Selectable = ReadBool(Stream);
    if (Version >= 6)
        f.ShadeOutside = ReadBool(Stream);
    const uint64_t position = Stream.ReadLE<uint64_t>();
    if (position >= uint64_t(Stream.Size()))
        RaiseReadError();
    s.ImagePosition = int64_t(position);
    s.Fields = std::move(Fields);
    return s;
}

// Checks that a raw image's compressed block lies inside the stream; keeps its size.
void CheckRawImage(platform::TStream& Stream, TStoredLayer& Layer) {
    const int64_t back = Stream.Position();
    Stream.SetPosition(Layer.ImagePosition);
    const int32_t size = Stream.ReadLE<int32_t>();
    if (size < 0 || size > Stream.Size() - Stream.Position())
        RaiseReadError();
    Layer.CompressedSize = size;
    Stream.SetPosition(back);
}

// A zlib block held in memory, inflated as it is read and at most Limit bytes of it, so that a
// raw image goes straight into its bitmap's rows with no whole inflated copy in between. Its
// size is the limit: a reader checks its lengths against that and meets short data as short
// reads. A fault in the data is kept: Finish raises it, after inflating the rest as a whole
// inflate would have, so a damaged or truncated block raises the same error wherever the
// reader stopped.
class TInflatingReader : public platform::TStream {
public:
    TInflatingReader(const uint8_t* Data, int32_t Size, int64_t Limit) : fLimit(Limit) {
        fZ.next_in = const_cast<Bytef*>(Data);
        fZ.avail_in = uInt(Size);
        IEZCheckDecompress(inflateInit(&fZ));
    }
    ~TInflatingReader() override { inflateEnd(&fZ); }
    TInflatingReader(const TInflatingReader&) = delete;
    TInflatingReader& operator=(const TInflatingReader&) = delete;

    int64_t Read(void* Buffer, int64_t Count) override {
        auto* out = static_cast<uint8_t*>(Buffer);
        int64_t delivered = 0;
        Count = std::min(Count, fLimit - int64_t(fZ.total_out));
        while (delivered < Count && !fEnded && fFault.empty()) {
            fZ.next_out = out + delivered;
            fZ.avail_out = uInt(std::min<int64_t>(Count - delivered, 1 << 30));
            const uLong before = fZ.total_out;
            const int code = inflate(&fZ, Z_NO_FLUSH);
            delivered += int64_t(fZ.total_out - before);
            if (code == Z_STREAM_END)
                fEnded = true;
            else if (code < 0 || code == Z_NEED_DICT)
                fFault = zError(code);
        }
        if (!fFault.empty())
            throw EZDecompressionError(fFault);
        return delivered;
    }
    int64_t Write(const void*, int64_t) override {
        throw EZDecompressionError("Invalid ZStream operation!");
    }
    // Only the position can be asked.
    int64_t Seek(int64_t Offset, int Origin) override {
        if (Offset != 0 || Origin != platform::soCurrent)
            throw EZDecompressionError("Invalid ZStream operation!");
        return int64_t(fZ.total_out);
    }
    int64_t Size() override { return fLimit; }

    void Finish() {
        std::vector<uint8_t> rest(size_t(1) << 16);
        while (fFault.empty() && !fEnded && int64_t(fZ.total_out) < fLimit)
            Read(rest.data(), int64_t(rest.size()));
        if (!fFault.empty())
            throw EZDecompressionError(fFault);
    }

private:
    z_stream fZ{};
    int64_t fLimit;
    bool fEnded = false;
    std::string fFault;
};

// Inflates the raw block at the stream's position (its size already read) into Bitmap. A stream
// in memory is inflated where it lies; any other is read into a copy first.
void ReadRawImage(platform::TStream& Stream, int32_t Size, TIEBitmap& Bitmap) {
    std::vector<uint8_t> copy;
    const uint8_t* compressed = nullptr;
    if (auto* memory = dynamic_cast<platform::TCustomMemoryStream*>(&Stream)) {
        compressed = static_cast<const uint8_t*>(memory->Memory()) + memory->Position();
        memory->Seek(Size, platform::soCurrent);
    } else {
        copy.resize(static_cast<size_t>(Size));
        Stream.ReadBuffer(copy.data(), Size);
        compressed = copy.data();
    }
    const int64_t limit = std::min<int64_t>(kMaxInflateRatio * std::max(Size, 1),
                                            std::numeric_limits<int32_t>::max());
    TInflatingReader raw(compressed, Size, limit);
    const bool loaded = Bitmap.LoadRawFromStream(nullptr, 0, &raw);
    raw.Finish();
    if (!loaded)
        RaiseReadError();
}

// Deflates Bitmap's raw layout behind a 4-byte size at the stream's position.
void WriteRawImage(platform::TStream& Stream, TIEBitmap& Bitmap) {
    const int64_t sizeAt = Stream.Position();
    Stream.WriteLE<int32_t>(0);
    {
        TZCompressionStream deflater(Stream, 2);
        Bitmap.SaveRawToStream(&deflater);
        deflater.Finish();
    }
    const int64_t end = Stream.Position();
    const int64_t size = end - sizeAt - 4;
    if (size > std::numeric_limits<int32_t>::max())
        throw platform::EWriteError("Stream write error");
    Stream.SetPosition(sizeAt);
    Stream.WriteLE<int32_t>(int32_t(size));
    Stream.SetPosition(end);
}

// Keeps the component's jobs on the calling thread while it lives: the layer images go
// through the component one at a time, each outcome read at once.
class TSynchronousJobs {
public:
    explicit TSynchronousJobs(TZazodEdIO& IO)
        : fIO(IO), fAsync(std::exchange(IO.AsyncMode, false)) {}
    ~TSynchronousJobs() { fIO.AsyncMode = fAsync; }
    TSynchronousJobs(const TSynchronousJobs&) = delete;
    TSynchronousJobs& operator=(const TSynchronousJobs&) = delete;

private:
    TZazodEdIO& fIO;
    const bool fAsync;
};

} // namespace

bool IEIsLayersStream(platform::TStream& Stream) {
    const int64_t start = Stream.Position();
    TLayersHeader header;
    try {
        header = ReadHeader(Stream);
    } catch (...) {
        Stream.SetPosition(start);
        throw;
    }
    Stream.SetPosition(start);
    return header.SignatureMatches && header.Version > 0;
}

void TZazodEdView::WriteLayersStream(platform::TStream& Stream, int32_t Format) {
    if (Format == iefTIFF)
        Format = iefPNG;
    // Every layer becomes current in turn.
    NotifyImageLeaving();
    std::optional<TSynchronousJobs> synchronous;
    if (Format != kRawFormat)
        synchronous.emplace(*GetAttachedIO());
    const int32_t current = fCurrentLayer;
    const bool selectableOnly = SelectableLayersOnly;
    SelectableLayersOnly = false;
    struct TRestore {
        TZazodEdView& View;
        int32_t Current;
        bool SelectableOnly;
        ~TRestore() {
            View.SetCurrentLayer(Current);
            View.SelectableLayersOnly = SelectableOnly;
        }
    } restore{*this, current, selectableOnly};

    const int32_t count = GetLayerCount();
    Stream.WriteBuffer(kSignature, sizeof kSignature);
    Stream.WriteLE<int32_t>(kVersion);
    Stream.WriteLE<int32_t>(Format);
    Stream.WriteLE<int32_t>(count);
    std::vector<int64_t> positionSlots;
    for (const auto& layer : fLayers) {
        const TIELayerFields f = TIELayerFields::Of(*layer);
        WriteBool(Stream, f.Visible);
        WriteBool(Stream, f.BoxVisible);
        Stream.WriteLE<int32_t>(f.Transparency);
        Stream.WriteLE<int32_t>(f.PosX);
        Stream.WriteLE<int32_t>(f.PosY);
        WriteBool(Stream, f.ClipToBase);
        WriteBool(Stream, f.Locked);
        WriteBool(Stream, f.LensEnabled);
        Stream.WriteLEDouble(f.LensRate);
        Stream.WriteLE<uint8_t>(f.LensShape);
        Stream.WriteLE<uint8_t>(f.LensSource);
        Stream.WriteLE<uint8_t>(f.Operation);
        Stream.WriteLE<int32_t>(f.Width);
        Stream.WriteLE<int32_t>(f.Height);
        Stream.WriteLE<uint8_t>(f.ResampleFilter);
        WriteBool(Stream, f.UseOwnFilter);
        IESaveStringToStream(Stream, f.Name);
        const bool hasUserData = layer->UserDataSize > 0 && layer->UserData;
        const int32_t userDataSize = hasUserData ? layer->UserDataSize : 0;
        Stream.WriteLE<int32_t>(userDataSize);
        Stream.WriteBuffer(layer->UserData, userDataSize);
        WriteBool(Stream, f.MaskLayer);
        WriteBool(Stream, f.Selectable);
        WriteBool(Stream, f.ShadeOutside);
        positionSlots.push_back(Stream.Position());
        Stream.WriteLE<uint64_t>(0);
    }
    for (int32_t i = 0; i < count; ++i) {
        const int64_t position = Stream.Position();
        Stream.SetPosition(positionSlots[size_t(i)]);
        Stream.WriteLE<uint64_t>(uint64_t(position));
        Stream.SetPosition(position);
        SetCurrentLayer(i);
        TIEBitmap& bitmap = *fLayers[size_t(i)]->Bitmap();
        if (Format == kRawFormat) {
            WriteRawImage(Stream, bitmap);
        } else {
            TZazodEdIO* io = GetAttachedIO();
            const TIEPixelFormat pf = bitmap.PixelFormat();
            io->Params().BitsPerSample = pf == ie1g ? 1 : 8;
            io->Params().SamplesPerPixel = pf == ie1g || pf == ie8g ? 1 : 3;
            io->SaveToStream(Stream, Format);
            if (io->Aborting)
                throw platform::EWriteError("Stream write error");
        }
        Stream.Seek(0, platform::soEnd);
    }
}

bool TZazodEdView::ReadLayersStream(platform::TStream& Stream) {
    const TLayersHeader header = ReadHeader(Stream);
    if (!header.SignatureMatches)
        return false;
    if (header.Version <= 0) {
        Update();
        return false;
    }
    const int32_t version = std::min(header.Version, kVersion);
    if (header.Count < 0)
        RaiseReadError();
    std::vector<TStoredLayer> stored;
    for (int32_t i = 0; i < header.Count; ++i) {
        // Fields the version lacks keep layer 0's own values, and a new layer's defaults.
        const TIELayerFields keep =
            i == 0 ? TIELayerFields::Of(*fLayers.front()) : TIELayerFields{};
        stored.push_back(ReadRecord(Stream, version, keep));
    }
    if (header.Format == kRawFormat)
        for (TStoredLayer& s : stored)
            CheckRawImage(Stream, s);

    ApplyStoredLayers(Stream, header.Format, stored);
    Update();
    return true;
}

void TZazodEdView::ApplyStoredLayers(platform::TStream& Stream, int32_t Format,
                                     const std::vector<TStoredLayer>& Stored) {
    // Layer 0 keeps its bitmap, which is read over.
    NotifyImageLeaving();
    std::optional<TSynchronousJobs> synchronous;
    if (Format != kRawFormat)
        synchronous.emplace(*GetAttachedIO());
    ++fUpdateLock;
    const bool selectableOnly = SelectableLayersOnly;
    SelectableLayersOnly = false;
    struct TRestore {
        TZazodEdView& View;
        bool SelectableOnly;
        ~TRestore() {
            View.SelectableLayersOnly = SelectableOnly;
            View.EndUpdateLockNoRefresh();
        }
    } restore{*this, selectableOnly};

    while (GetLayerCount() > 1)
        RemoveLayer(GetLayerCount() - 1);
    for (size_t i = 0; i < Stored.size(); ++i) {
        const TStoredLayer& s = Stored[i];
        if (i > 0)
            AddLayer();
        TIELayer& layer = *fLayers[i];
        s.Fields.ApplyTo(layer);
        if (s.HasUserData)
            layer.SetUserDataBytes(s.UserData.data(), int32_t(s.UserData.size()));
        layer.DisplayRect = platform::TRect{};
        const int64_t back = Stream.Position();
        SetCurrentLayer(int32_t(i));
        if (Format == kRawFormat) {
            Stream.SetPosition(s.ImagePosition + 4);
            ReadRawImage(Stream, s.CompressedSize, *layer.Bitmap());
        } else {
            Stream.SetPosition(s.ImagePosition);
            TZazodEdIO* io = GetAttachedIO();
            const bool native = io->NativePixelFormat();
            if (layer.MaskLayer)
                io->SetNativePixelFormat(true);
            try {
                io->LoadFromStreamFormat(Stream, Format);
            } catch (...) {
                io->SetNativePixelFormat(native);
                throw;
            }
            io->SetNativePixelFormat(native);
            if (io->Aborting)
                RaiseReadError();
        }
        Stream.SetPosition(back);
    }
    if (fIO) {
        TIOParamsVals& params = fIO->Params();
        params.Width = params.StoredWidth = fLayers.front()->Bitmap()->Width();
        params.Height = params.StoredHeight = fLayers.front()->Bitmap()->Height();
    }
}

bool TZazodEdView::ReadLayersFile(const std::string& FileName) {
    TIEWideFileStream file(FileName, platform::fmOpenRead | platform::fmShareDenyWrite);
    return ReadLayersStream(file);
}

} // namespace imaging
