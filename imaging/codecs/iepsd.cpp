// The document reader. Every count and length a file gives is held against the bytes that are
// left before anything is read or allocated by it, so a damaged or hostile file ends early with
// what could be decoded.
#include "imaging/codecs/iepsd.h"

#include "imaging/codecs/iecodecglobals.h"
#include "imaging/codecs/iecodecwork.h"
#include "imaging/codecs/iedatabound.h"
#include "imaging/codecs/iefiltstep.h"
#include "imaging/codecs/iepsd_planes.h"
#include "imaging/codecs/jpegfilt.h"
#include "imaging/codecs/zazodedio_params.h"
#include "imaging/core/hyieutils_streams.h"
#include "imaging/core/iebitmap.h"
#include "imaging/core/ieicc.h"
#include "imaging/core/iezlib.h"
#include "imaging/view/ielayer.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/rtl/Stream.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace imaging {

using namespace psd;

namespace {

// Reads big-endian numbers and blocks from the stream up to a limit; past it (or past the
// stream's end) the numbers are 0 and Short is set.
class TSource {
public:
    explicit TSource(platform::TStream& Stream) : fStream(Stream), fLimit(Stream.Size()) {}

    int64_t Position() { return fStream.Position(); }
    int64_t Left() { return std::max<int64_t>(fLimit - Position(), 0); }
    // The bytes left before End, never more than the stream holds.
    int64_t LeftTo(int64_t End) { return std::clamp<int64_t>(End - Position(), 0, Left()); }
    void SeekTo(int64_t Position) { fStream.SetPosition(std::min(Position, fLimit)); }
    void Skip(int64_t Count) { SeekTo(Position() + std::max<int64_t>(Count, 0)); }

    bool Read(void* Buffer, int64_t Count) {
        if (Count > Left() || IEReadSome(fStream, Buffer, Count) != Count) {
            Short = true;
            return false;
        }
        return true;
    }
    template <typename T> T Get() {
        uint8_t bytes[sizeof(T)] = {};
        if (!Read(bytes, sizeof(T)))
            return T(0);
        return platform::GetBE<T>(bytes);
    }
    uint8_t U8() { return Get<uint8_t>(); }
    int16_t I16() { return Get<int16_t>(); }
    uint16_t U16() { return Get<uint16_t>(); }
    int32_t I32() { return Get<int32_t>(); }
    uint32_t U32() { return Get<uint32_t>(); }

    bool Short = false;

private:
    platform::TStream& fStream;
    int64_t fLimit;
};

struct THeader {
    char Signature[4];
    int32_t Version, Channels, Rows, Columns, Depth, Mode;
};

THeader ParseHeader(const uint8_t* Head) {
    THeader h{};
    std::memcpy(h.Signature, Head, 4);
    h.Version = platform::GetBE16(Head + 4);
    h.Channels = platform::GetBE16(Head + 12);
    h.Rows = int32_t(std::min<uint32_t>(platform::GetBE32(Head + 14), INT32_MAX));
    h.Columns = int32_t(std::min<uint32_t>(platform::GetBE32(Head + 18), INT32_MAX));
    h.Depth = platform::GetBE16(Head + 22);
    h.Mode = platform::GetBE16(Head + 24);
    return h;
}

bool HeaderValid(const THeader& h) {
    return std::memcmp(h.Signature, "8BPS", 4) == 0 && h.Version == 1 && h.Channels >= 1 &&
           h.Channels <= 24 && h.Depth >= 1 && h.Depth <= 16 && h.Mode < 10;
}

// Latin-1 bytes (the document's names) as UTF-8.
std::string Latin1ToUtf8(const uint8_t* Text, int32_t Count) {
    std::string out;
    out.reserve(size_t(Count));
    for (int32_t i = 0; i < Count; ++i) {
        if (Text[i] < 0x80) {
            out += char(Text[i]);
        } else {
            out += char(0xC0 | Text[i] >> 6);
            out += char(0x80 | (Text[i] & 0x3F));
        }
    }
    return out;
}

struct TChannelInfo {
    int32_t Id;
    int64_t Length;
};

struct TLayerRecord {
    std::unique_ptr<TIELayer> Layer;
    int32_t Top, Left, Bottom, Right;
    std::vector<TChannelInfo> Channels;
    int32_t MaskTop = 0, MaskLeft = 0, MaskBottom = 0, MaskRight = 0;
};

class TReader {
public:
    TReader(platform::TStream& Stream, TIOParamsVals& Params, TIEProgressRecord& Progress)
        : fSource(Stream), fParams(Params), fProgress(Progress) {}

    void Run(TIEBitmap* Bitmap, bool LoadLayers, std::vector<std::unique_ptr<TIELayer>>* Layers);

private:
    bool ReadHeader();
    void ReadColorModeData();
    void ReadResources(TIEBitmap* Target);
    void HandleResource(uint16_t Id, const uint8_t* Data, int64_t Size, TIEBitmap* Target);
    void ReadLayers(bool LoadLayers, std::vector<std::unique_ptr<TIELayer>>* Layers, int64_t End);
    void ReadMerged(TIEBitmap& Bitmap);
    // Allocates a plane that Available bytes of data expanding at most Expansion times can fill.
    bool AllocatePlane(TIEBitmap& Bitmap, int64_t Width, int64_t Height, TIEPixelFormat Format,
                       int64_t Available, double Expansion);
    double LayerExpansion(const TLayerRecord& Record, int64_t End);
    // Where channel Id of a document image goes in Bitmap; nil Dest when nowhere.
    TIEBitmap* PlaneFor(TIEBitmap& Bitmap, int32_t Id, TPlane& Plane);
    void DecodeRows(const uint8_t* Data, int64_t Size, const uint8_t* Counts, TIEBitmap* Dest,
                    const TPlane& Plane);
    bool DecodeLayerChannel(const std::vector<uint8_t>& Data, TIEBitmap* Dest, const TPlane& Plane);
    bool InflateRows(const uint8_t* Data, int64_t Size, bool Predicted, TIEBitmap* Dest,
                     const TPlane& Plane);
    void FinishIndexed(TIEBitmap& Bitmap);
    void ConvertToRGB(TIEBitmap& Bitmap);
    bool Aborted() const { return IEAborted(fProgress); }
    void Abort() { IESetAbort(fProgress); }

    TSource fSource;
    TIOParamsVals& fParams;
    TIEProgressRecord& fProgress;
    int64_t fStart = 0;
    THeader fHeader{};
    TIEPixelFormat fFormat = ieNoPixelFormat;
    int32_t fColorChannels = 0;
    std::vector<TIERGBPixel> fPalette;
    int32_t fTransparentIndex = -1;
    bool fHasProfile = false;
    bool fThumbnailReplaced = false;
    // Rows and columns of the plane being decoded (at the document's depth).
    int32_t fRows = 0, fColumns = 0;
    std::vector<uint8_t> fRow;
    // The rows of a zlib-compressed layer channel, and what inflates them.
    std::vector<uint8_t> fInflated;
    TIEDeflateDecompressor fDecompressor;
};

void TReader::Run(TIEBitmap* Bitmap, bool LoadLayers,
                  std::vector<std::unique_ptr<TIELayer>>* Layers) {
    IEFireProgress(fProgress, 0);
    fStart = fSource.Position();
    if (!ReadHeader())
        return Abort();
    // A bitmap kept in a platform bitmap receives the image at the end, in a format the
    // platform bitmap holds.
    TIEBitmap temporary;
    TIEBitmap* target = Bitmap && Bitmap->Location() == ieTBitmap ? &temporary : Bitmap;
    ReadColorModeData();
    ReadResources(target);
    if (!target || Aborted())
        return;
    const uint32_t sectionLength = fSource.U32();
    const int64_t sectionEnd =
        fSource.Position() + std::min<int64_t>(sectionLength, fSource.Left());
    ReadLayers(LoadLayers, Layers, sectionEnd);
    if (Aborted())
        return;
    fSource.SeekTo(sectionEnd);
    const bool readMerged = !(LoadLayers && Layers && !Layers->empty()) && !fThumbnailReplaced;
    if (readMerged)
        ReadMerged(*target);
    if (Aborted())
        return;
    if (!fParams.NativePixelFormat) {
        if (Layers)
            for (const auto& layer : *Layers)
                if (!layer->MaskLayer)
                    ConvertToRGB(*layer->Bitmap());
        if (readMerged)
            ConvertToRGB(*target);
    }
    if (target == Bitmap)
        return;
    if (!TIEBitmap::TBitmapHolds(target->PixelFormat()))
        ConvertToRGB(*target);
    IEAssignReadImage(*target, *Bitmap, fProgress);
}

bool TReader::ReadHeader() {
    uint8_t head[kHeaderSize];
    if (!fSource.Read(head, kHeaderSize))
        return false;
    fHeader = ParseHeader(head);
    if (!HeaderValid(fHeader))
        return false;
    fFormat = FormatOf(fHeader.Mode, fHeader.Depth);
    fColorChannels = ColorChannelsOf(fHeader.Mode);
    fParams.Width = fParams.StoredWidth = fHeader.Columns;
    fParams.Height = fParams.StoredHeight = fHeader.Rows;
    fParams.BitsPerSample = fHeader.Depth;
    fParams.SamplesPerPixel = fHeader.Channels;
    fParams.SetDpiX(96);
    fParams.SetDpiY(96);
    return true;
}

void TReader::ReadColorModeData() {
    const int64_t length = std::min<int64_t>(fSource.U32(), fSource.Left());
    if (length == 768) {
        uint8_t planes[768];
        fSource.Read(planes, 768);
        fPalette.resize(256);
        for (int i = 0; i < 256; ++i)
            fPalette[size_t(i)] = TIERGBPixel{planes[512 + i], planes[256 + i], planes[i]};
    } else {
        fSource.Skip(length);
    }
}

void TReader::ReadResources(TIEBitmap* Target) {
    const int64_t length = std::min<int64_t>(fSource.U32(), fSource.Left());
    const int64_t sectionStart = fSource.Position();
    std::vector<uint8_t> section(static_cast<size_t>(length));
    fSource.Read(section.data(), length);
    const uint8_t* p = section.data();
    int64_t at = 0;
    while (at < length) {
        if ((sectionStart + at - fStart) % 2 != 0)
            ++at;
        if (length - at < 8 || std::memcmp(p + at, "8BIM", 4) != 0)
            break;
        const uint16_t id = platform::GetBE16(p + at + 4);
        at += 6;
        // The name: a length byte and the characters, padded to an even size.
        const int64_t nameBytes = (1 + int64_t(p[at]) + 1) & ~int64_t(1);
        at += nameBytes;
        if (length - at < 4)
            break;
        const int64_t size = platform::GetBE32(p + at);
        at += 4;
        if (size > length - at)
            break;
        if (size > 0)
            HandleResource(id, p + at, size, Target);
        at += size;
    }
}

void TReader::HandleResource(uint16_t Id, const uint8_t* Data, int64_t Size, TIEBitmap* Target) {
    switch (Id) {
    case resResolution:
        if (Size >= 12) {
            fParams.SetDpiX(int32_t(platform::GetBE32(Data) >> 16));
            fParams.SetDpiY(int32_t(platform::GetBE32(Data + 8) >> 16));
        }
        break;
    case resIPTC:
        fParams.IPTCInfoList.LoadFromBuffer(Data, int32_t(Size));
        break;
    case resThumbnail: {
        if (Size <= 28)
            break;
        TIEMemStream jpeg(Data + 28, Size - 28);
        if (!fParams.EXIFThumbnail)
            fParams.EXIFThumbnail = std::make_unique<TIEBitmap>();
        // The thumbnail's own parameters and abort flag: a broken thumbnail does not end the
        // document's read.
        TIOParamsVals thumbnailParams(nullptr);
        bool thumbnailAborting = false;
        TIEProgressRecord thumbnailProgress;
        thumbnailProgress.Aborting = &thumbnailAborting;
        IEReadJPEG(jpeg, nullptr, *fParams.EXIFThumbnail, thumbnailParams, thumbnailProgress, false,
                   false, false, false, false, false, -1, false);
        if (fParams.ThumbnailOnly() && Target) {
            Target->Assign(fParams.EXIFThumbnail.get());
            fThumbnailReplaced = true;
        }
        break;
    }
    case resICCProfile:
        fParams.GetSourceProfile()->LoadFromBuffer(Data, int32_t(Size));
        fHasProfile = true;
        break;
    case resTransparencyIndex:
        if (Size >= 2)
            fTransparentIndex = platform::GetBE16(Data);
        break;
    case resXMP:
        fParams.XMPPacket.assign(reinterpret_cast<const char*>(Data), size_t(Size));
        break;
    default:
        break;
    }
}

bool TReader::AllocatePlane(TIEBitmap& Bitmap, int64_t Width, int64_t Height, TIEPixelFormat Format,
                            int64_t Available, double Expansion) {
    if (Width < 1 || Height < 1 || Width > INT32_MAX || Height > INT32_MAX ||
        Format == ieNoPixelFormat)
        return false;
    // A plane claiming more than its coded rows could give is not allocated.
    if (!IEClaimFits(Width, Height, Available,
                     IERowPixelsPerByte(Width, FileRowBytes(Width, fHeader.Depth), Expansion),
                     TIEDataCover::Whole))
        return false;
    if (!Bitmap.Allocate(int32_t(Width), int32_t(Height), Format)) {
        Abort();
        return false;
    }
    Bitmap.RemoveAlphaChannel(false, 0);
    if (Format == ie8p && !fPalette.empty())
        std::copy(fPalette.begin(), fPalette.end(), Bitmap.Palette());
    return true;
}

TIEBitmap* TReader::PlaneFor(TIEBitmap& Bitmap, int32_t Id, TPlane& Plane) {
    if (Bitmap.IsEmpty())
        return nullptr;
    if (Id >= 0 && Id < fColorChannels) {
        Plane = PlaneOf(Bitmap.PixelFormat(), Id);
        return &Bitmap;
    }
    // Alpha samples are bytes (or words): none in 1-bit documents.
    if ((Id == -1 || Id == fColorChannels) && fHeader.Depth != 1) {
        Plane = TPlane{};
        return Bitmap.EnsureAlphaChannel();
    }
    return nullptr;
}

// Rows of Dest from Data: raw rows one after the other, or PackBits rows of the byte counts
// in Counts (16 bits each, one per row). Rows the data does not cover become 0.
void TReader::DecodeRows(const uint8_t* Data, int64_t Size, const uint8_t* Counts, TIEBitmap* Dest,
                         const TPlane& Plane) {
    if (!Dest)
        return;
    const int32_t fileBytes = fHeader.Depth == 16 ? 2 : 1;
    const int64_t rowBytes = FileRowBytes(fColumns, fHeader.Depth);
    fRow.resize(size_t(rowBytes));
    int64_t at = 0;
    for (int32_t y = 0; y < fRows; ++y) {
        const uint8_t* row = fRow.data();
        if (Counts) {
            const int64_t count = std::min<int64_t>(platform::GetBE16(Counts + 2 * y), Size - at);
            const int64_t got = UnpackRow(Data + at, count, fRow.data(), rowBytes);
            std::fill(fRow.begin() + got, fRow.end(), 0);
            at += count;
        } else if (Size - at >= rowBytes) {
            row = Data + at;
            at += rowBytes;
        } else {
            const int64_t got = Size - at;
            std::copy(Data + at, Data + Size, fRow.begin());
            std::fill(fRow.begin() + got, fRow.end(), 0);
            at = Size;
        }
        StoreRow(row, fileBytes, Dest->GetScanline(y), Plane, fColumns);
    }
}

// One layer channel as stored: the compression word, then raw rows (0), the byte counts and the
// PackBits rows (1), or a zlib stream of the raw rows (2) whose samples may be stored as
// differences from the one before in the row (3). Answers false when the plane cannot be
// decoded: fewer bytes than the compression word, raw rows or the run-length rows their
// byte-count table counts, an unknown compression, a byte-count table longer than the data, a
// zlib stream that is damaged or does not hold the plane's rows exactly.
bool TReader::DecodeLayerChannel(const std::vector<uint8_t>& Data, TIEBitmap* Dest,
                                 const TPlane& Plane) {
    const int64_t size = int64_t(Data.size());
    if (!Dest)
        return true;
    if (size < 2)
        return false;
    switch (platform::GetBE16(Data.data())) {
    case 0:
        if (size - 2 < FileRowBytes(fColumns, fHeader.Depth) * fRows)
            return false;
        DecodeRows(Data.data() + 2, size - 2, nullptr, Dest, Plane);
        return true;
    case 1: {
        const int64_t table = 2 * int64_t(fRows);
        if (size - 2 < table)
            return false;
        int64_t packed = 0;
        for (int32_t y = 0; y < fRows; ++y)
            packed += platform::GetBE16(Data.data() + 2 + 2 * y);
        if (size - 2 - table < packed)
            return false;
        DecodeRows(Data.data() + 2 + table, size - 2 - table, Data.data() + 2, Dest, Plane);
        return true;
    }
    case 2:
        return InflateRows(Data.data() + 2, size - 2, false, Dest, Plane);
    case 3:
        return InflateRows(Data.data() + 2, size - 2, true, Dest, Plane);
    default:
        return false;
    }
}

// The plane's rows from a zlib stream that must hold them exactly; Predicted adds each sample
// to the one before it in its row.
bool TReader::InflateRows(const uint8_t* Data, int64_t Size, bool Predicted, TIEBitmap* Dest,
                          const TPlane& Plane) {
    const int32_t depth = fHeader.Depth;
    // Differences are of byte or word samples.
    if (Predicted && depth != 8 && depth != 16)
        return false;
    const int64_t rowBytes = FileRowBytes(fColumns, depth);
    const size_t planeBytes = size_t(rowBytes * fRows);
    if (!fDecompressor)
        fDecompressor.reset(libdeflate_alloc_decompressor());
    fInflated.resize(planeBytes);
    size_t produced = 0;
    if (!fDecompressor ||
        libdeflate_zlib_decompress(fDecompressor.get(), Data, size_t(Size), fInflated.data(),
                                   planeBytes, &produced) != LIBDEFLATE_SUCCESS ||
        produced != planeBytes)
        return false;
    if (Predicted) {
        for (int32_t y = 0; y < fRows; ++y) {
            uint8_t* row = fInflated.data() + rowBytes * y;
            if (depth == 8) {
                for (int64_t x = 1; x < rowBytes; ++x)
                    row[x] = uint8_t(row[x] + row[x - 1]);
                continue;
            }
            for (int64_t x = 2; x + 1 < rowBytes; x += 2) { // big-endian words
                const uint16_t sum =
                    uint16_t((row[x] << 8 | row[x + 1]) + (row[x - 2] << 8 | row[x - 1]));
                row[x] = uint8_t(sum >> 8);
                row[x + 1] = uint8_t(sum);
            }
        }
    }
    DecodeRows(fInflated.data(), int64_t(planeBytes), nullptr, Dest, Plane);
    return true;
}

// The most one byte of a channel's data decodes to, by its compression word.
double ChannelExpansion(const uint8_t* Data, int64_t Size) {
    const uint16_t compression = Size >= 2 ? platform::GetBE16(Data) : 0;
    return compression == 2 || compression == 3 ? kIEDeflateExpansion : kIEPackBitsExpansion;
}

// The most one byte of a layer's channel data decodes to: the largest of its channels', read
// from their compression words ahead (the stream's position is kept).
double TReader::LayerExpansion(const TLayerRecord& Record, int64_t End) {
    const int64_t start = fSource.Position();
    double expansion = kIEPackBitsExpansion;
    int64_t at = start;
    for (const TChannelInfo& c : Record.Channels) {
        fSource.SeekTo(at);
        uint8_t compression[2];
        if (c.Length >= 2 && fSource.LeftTo(End) >= 2 && fSource.Read(compression, 2))
            expansion = std::max(expansion, ChannelExpansion(compression, 2));
        at += c.Length;
    }
    fSource.SeekTo(start);
    return expansion;
}

void TReader::ReadLayers(bool LoadLayers, std::vector<std::unique_ptr<TIELayer>>* Layers,
                         int64_t End) {
    const int64_t infoLength = std::min<int64_t>(fSource.U32(), fSource.LeftTo(End));
    const int64_t infoEnd = fSource.Position() + infoLength;
    if (infoLength <= 0)
        return;
    const int32_t count = std::abs(int32_t(fSource.I16()));
    if ((count > 1 && !LoadLayers) || !Layers)
        return;
    std::vector<TLayerRecord> records;
    for (int32_t i = 0; i < count && !fSource.Short; ++i) {
        // The smallest record: rectangle, channel count, blend data, extra data length.
        if (fSource.LeftTo(infoEnd) < 34)
            break;
        TLayerRecord r;
        r.Top = fSource.I32();
        r.Left = fSource.I32();
        r.Bottom = fSource.I32();
        r.Right = fSource.I32();
        const int32_t channels = fSource.U16();
        if (int64_t(channels) * 6 > fSource.LeftTo(infoEnd))
            break;
        for (int32_t c = 0; c < channels; ++c) {
            const int32_t id = fSource.I16();
            r.Channels.push_back({id, int64_t(fSource.U32())});
        }
        fSource.Skip(8); // blend signature and key
        r.Layer = std::make_unique<TIELayer>(nullptr, false, nullptr);
        TIELayer& layer = *r.Layer;
        layer.PosX = r.Left;
        layer.PosY = r.Top;
        layer.Transparency = fSource.U8();
        layer.ClipToBase = fSource.U8() == 0;
        layer.Visible = (fSource.U8() & 2) == 0;
        fSource.Skip(1);
        const int64_t extraLength = std::min<int64_t>(fSource.U32(), fSource.LeftTo(infoEnd));
        const int64_t extraEnd = fSource.Position() + extraLength;
        const int64_t maskLength = std::min<int64_t>(fSource.U32(), fSource.LeftTo(extraEnd));
        const int64_t maskEnd = fSource.Position() + maskLength;
        if (maskLength >= 16) {
            r.MaskTop = fSource.I32();
            r.MaskLeft = fSource.I32();
            r.MaskBottom = fSource.I32();
            r.MaskRight = fSource.I32();
        }
        fSource.SeekTo(maskEnd);
        fSource.Skip(std::min<int64_t>(fSource.U32(), fSource.LeftTo(extraEnd)));
        const int32_t nameLength =
            int32_t(std::min<int64_t>(fSource.U8(), fSource.LeftTo(extraEnd)));
        uint8_t name[256];
        fSource.Read(name, nameLength);
        layer.Name = Latin1ToUtf8(name, nameLength);
        fSource.SeekTo(extraEnd);
        records.push_back(std::move(r));
    }

    std::vector<uint8_t> data;
    for (size_t i = 0; i < records.size() && !Aborted(); ++i) {
        TLayerRecord& r = records[i];
        // The layer's channels follow from here: what they can hold bounds its size.
        int64_t available = 0;
        for (const TChannelInfo& c : r.Channels)
            available += c.Length;
        available = std::min(available, fSource.LeftTo(infoEnd));
        TIEBitmap& bitmap = *r.Layer->Bitmap();
        // A rectangle with a negative side leaves the layer empty.
        if (AllocatePlane(bitmap, int64_t(r.Right) - r.Left, int64_t(r.Bottom) - r.Top, fFormat,
                          available, LayerExpansion(r, infoEnd)))
            bitmap.Fill(0);
        // The layer and the mask layers that follow it, left out together when a channel
        // cannot be decoded.
        const size_t first = Layers->size();
        Layers->push_back(std::move(r.Layer));
        bool decoded = true;
        for (const TChannelInfo& c : r.Channels) {
            const int64_t length = std::min(c.Length, fSource.LeftTo(infoEnd));
            data.resize(size_t(length));
            fSource.Read(data.data(), length);
            TIEBitmap* dest = nullptr;
            TPlane plane;
            if (c.Id == -2) {
                auto mask = std::make_unique<TIELayer>(nullptr, false, nullptr);
                mask->MaskLayer = true;
                mask->Visible = false;
                mask->PosX = r.MaskLeft;
                mask->PosY = r.MaskTop;
                const int64_t w = int64_t(r.MaskRight) - r.MaskLeft;
                const int64_t h = int64_t(r.MaskBottom) - r.MaskTop;
                // Mask samples are bytes or words: documents of other depths have none.
                const bool byteSamples = fHeader.Depth == 8 || fHeader.Depth == 16;
                if (byteSamples && AllocatePlane(*mask->Bitmap(), w, h, ie8g, length,
                                                 ChannelExpansion(data.data(), length)))
                    dest = mask->Bitmap();
                fRows = dest ? int32_t(h) : 0;
                fColumns = dest ? int32_t(w) : 0;
                decoded = DecodeLayerChannel(data, dest, plane) && decoded;
                Layers->push_back(std::move(mask));
                continue;
            }
            dest = PlaneFor(bitmap, c.Id, plane);
            fRows = bitmap.Height();
            fColumns = bitmap.Width();
            decoded = DecodeLayerChannel(data, dest, plane) && decoded;
        }
        if (!decoded)
            Layers->erase(Layers->begin() + ptrdiff_t(first), Layers->end());
        else if (bitmap.PixelFormat() == ie8p)
            FinishIndexed(bitmap);
        IEFireProgress(fProgress, int32_t(int64_t(i) * 100 / int64_t(records.size())));
    }
    // Layers without pixels go, each with the mask layer that follows it.
    for (size_t i = 0; i < Layers->size();) {
        TIEBitmap* bitmap = (*Layers)[i]->Bitmap();
        if (bitmap->Width() > 0 && bitmap->Height() > 0) {
            ++i;
            continue;
        }
        const bool maskFollows =
            i + 1 < Layers->size() && (*Layers)[i + 1]->MaskLayer && !(*Layers)[i]->MaskLayer;
        Layers->erase(Layers->begin() + ptrdiff_t(i),
                      Layers->begin() + ptrdiff_t(i + (maskFollows ? 2 : 1)));
    }
}

void TReader::ReadMerged(TIEBitmap& Bitmap) {
    const uint16_t compression = fSource.U16();
    const int64_t rows = fHeader.Rows, channels = fHeader.Channels;
    const int64_t rowBytes = FileRowBytes(fHeader.Columns, fHeader.Depth);
    std::vector<uint8_t> counts;
    if (compression == 1) {
        if (rows * channels * 2 > fSource.Left())
            return Abort();
        counts.resize(size_t(rows * channels * 2));
        fSource.Read(counts.data(), int64_t(counts.size()));
    } else if (compression != 0) {
        return Abort();
    }
    // Unsupported modes and empty documents leave the bitmap alone; a size the data could
    // not fill is refused.
    if (fFormat == ieNoPixelFormat || rows < 1 || fHeader.Columns < 1)
        return;
    if (!AllocatePlane(Bitmap, fHeader.Columns, rows, fFormat, fSource.Left(),
                       kIEPackBitsExpansion))
        return Abort();
    fRows = int32_t(rows);
    fColumns = fHeader.Columns;
    std::vector<uint8_t> data;
    // Channels cut short by the end of the file leave rows blank: what they hold is decoded
    // and the read is refused.
    bool complete = true;
    for (int32_t c = 0; c < channels && !Aborted(); ++c) {
        int64_t size = rows * rowBytes;
        const uint8_t* table = nullptr;
        if (compression == 1) {
            table = counts.data() + size_t(c * rows * 2);
            size = 0;
            for (int64_t y = 0; y < rows; ++y)
                size += platform::GetBE16(table + 2 * y);
        }
        complete = complete && size <= fSource.Left();
        size = std::min(size, fSource.Left());
        TPlane plane;
        TIEBitmap* dest = PlaneFor(Bitmap, c, plane);
        if (!dest) {
            fSource.Skip(size);
            continue;
        }
        data.resize(size_t(size));
        fSource.Read(data.data(), size);
        DecodeRows(data.data(), size, table, dest, plane);
    }
    if (Bitmap.PixelFormat() == ie8p)
        FinishIndexed(Bitmap);
    if (!complete)
        Abort();
}

// Pixels of the transparency index become transparent; the others keep their alpha.
void TReader::FinishIndexed(TIEBitmap& Bitmap) {
    if (fTransparentIndex < 0 || fTransparentIndex > 255)
        return;
    TIEBitmap* alpha = Bitmap.EnsureAlphaChannel();
    for (int32_t y = 0; y < Bitmap.Height(); ++y) {
        const uint8_t* index = Bitmap.GetScanline(y);
        uint8_t* out = alpha->GetScanline(y);
        for (int32_t x = 0; x < Bitmap.Width(); ++x)
            if (index[x] == fTransparentIndex)
                out[x] = 0;
    }
    alpha->Full = false;
}

void TReader::ConvertToRGB(TIEBitmap& Bitmap) {
    const TIEPixelFormat format = Bitmap.PixelFormat();
    if (Bitmap.IsEmpty() || format == ie1g || format == ie24RGB)
        return;
    TIEICC* source = fParams.SourceProfile.get();
    if (fHasProfile && IEApplyICCProfiles && source && source->IsValid() && !source->IsApplied() &&
        fParams.GetTargetProfile()->IsValid() &&
        source->TransformBitmap(Bitmap, ie24RGB, *fParams.TargetProfile))
        return;
    Bitmap.ChangePixelFormat(ie24RGB);
}

} // namespace

bool IETryPSD(platform::TStream& Stream) {
    const int64_t start = Stream.Position();
    uint8_t head[kHeaderSize];
    const bool complete = IEReadSome(Stream, head, kHeaderSize) == kHeaderSize;
    Stream.SetPosition(start);
    return complete && HeaderValid(ParseHeader(head));
}

void IEReadPSD(platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& Params,
               TIEProgressRecord& Progress, bool LoadLayers,
               std::vector<std::unique_ptr<TIELayer>>* Layers) {
    TReader(Stream, Params, Progress).Run(Bitmap, LoadLayers, Layers);
}

} // namespace imaging
