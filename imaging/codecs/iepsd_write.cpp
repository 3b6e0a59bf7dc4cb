// The document writer: header, palette, resources, one record per layer with its run-length
// channels, the merged image. Lengths that depend on what follows are written as placeholders
// and patched once known.
#include "imaging/codecs/iepsd.h"

#include "imaging/codecs/iefiltstep.h"
#include "imaging/codecs/iepsd_planes.h"
#include "imaging/codecs/jpegfilt.h"
#include "imaging/codecs/zazodedio_params.h"
#include "imaging/core/iebitmap.h"
#include "imaging/core/ieicc.h"
#include "imaging/proc/zazodedproc.h"
#include "imaging/view/ielayer.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Stream.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace imaging {

using namespace psd;

namespace {

// Buffered big-endian output that can patch what it already wrote. Every write goes through
// IESafeWrite: a short write sets the abort flag and nothing further is written.
class TSink {
public:
    // fBase is the stream position where fBuffer will land, so nothing else may move the stream
    // while the sink is in use. Aborting is the caller's flag held by reference, which makes a
    // failure here visible outside at once.
    TSink(platform::TStream& Stream, bool& Aborting)
        : fStream(Stream), fAborting(Aborting), fBase(Stream.Position()) {}

    int64_t Position() const { return fBase + int64_t(fBuffer.size()); }
    void Put(const void* Data, size_t Count) {
        // The buffer has to go out first, or this block would overtake bytes put earlier. fBase
        // advances even after an abort, so Position keeps counting and the callers' length
        // arithmetic stays consistent.
        if (Count >= kBufferSize) { // large blocks go straight through
            Flush();
            if (!fAborting)
                IESafeWrite(fStream, fAborting, Data, int64_t(Count));
            fBase += int64_t(Count);
            return;
        }
        const auto* bytes = static_cast<const uint8_t*>(Data);
        fBuffer.insert(fBuffer.end(), bytes, bytes + Count);
        if (fBuffer.size() >= kBufferSize)
            Flush();
    }
    template <typename T> void Num(T Value) {
        uint8_t bytes[sizeof(T)];
        platform::PutBE<T>(bytes, Value);
        Put(bytes, sizeof(T));
    }
    void Zeros(size_t Count) { fBuffer.insert(fBuffer.end(), Count, 0); }
    void Flush() {
        if (!fAborting)
            IESafeWrite(fStream, fAborting, fBuffer.data(), int64_t(fBuffer.size()));
        fBase += int64_t(fBuffer.size());
        fBuffer.clear();
    }
    // Overwrites Count bytes at At (written before).
    void Patch(int64_t At, const void* Data, size_t Count) {
        // What is still buffered is changed in memory. Otherwise the buffer is flushed first,
        // because the range may start in the stream and end in the buffer. After that fBase is the
        // end of the output, and the stream must be put back there for the next write. This needs
        // a stream that can seek backwards.
        if (At >= fBase) {
            std::memcpy(fBuffer.data() + (At - fBase), Data, Count);
            return;
        }
        Flush();
        if (fAborting)
            return;
        fStream.SetPosition(At);
        IESafeWrite(fStream, fAborting, Data, int64_t(Count));
        fStream.SetPosition(fBase);
    }
    bool& Aborting() { return fAborting; }
    template <typename T> void PatchNum(int64_t At, T Value) {
        uint8_t bytes[sizeof(T)];
        platform::PutBE<T>(bytes, Value);
        Patch(At, bytes, sizeof(T));
    }
    // A 32-bit length placeholder; answers its position.
    int64_t LengthPlaceholder() {
        const int64_t at = Position();
        Num<uint32_t>(0);
        return at;
    }
    // Patches the placeholder at At with the bytes written after it.
    void PatchLength(int64_t At) { PatchNum<uint32_t>(At, uint32_t(Position() - At - 4)); }

private:
    static constexpr size_t kBufferSize = 1 << 20;
    platform::TStream& fStream;
    bool& fAborting;
    int64_t fBase;
    std::vector<uint8_t> fBuffer;
};

int32_t DepthOf(TIEPixelFormat Format) {
    return Format == ie1g ? 1 : Format == ie16g || Format == ieRGB48 ? 16 : 8;
}

int32_t ModeOf(TIEPixelFormat Format) {
    switch (Format) {
    case ie1g:
        return cmBitmap;
    case ie8g:
    case ie16g:
        return cmGrayscale;
    case ie8p:
        return cmIndexed;
    case ie24RGB:
    case ieRGB48:
    case ie32RGB:
        return cmRGB;
    case ieCMYK:
        return cmCMYK;
    case ieCIELab:
        return cmLab;
    default:
        return cmNone;
    }
}

// UTF-8 as Latin-1 ("?" for other characters), at most 255 characters.
std::string Utf8ToLatin1(const std::string& Text) {
    std::string out;
    for (size_t i = 0; i < Text.size() && out.size() < 255;) {
        const auto lead = uint8_t(Text[i]);
        // The lead byte gives the length of the sequence. Characters from U+0080 to U+00FF have
        // the lead bytes C2 and C3, so C3 A9 becomes (3 << 6) | 0x29 = 0xE9, while a longer
        // sequence such as E2 82 AC is skipped whole and yields a single question mark.
        const size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        if (lead < 0x80)
            out += char(lead);
        else if (length == 2 && lead <= 0xC3 && i + 1 < Text.size())
            out += char((lead & 0x03) << 6 | (uint8_t(Text[i + 1]) & 0x3F));
        else
            out += '?';
        i += length;
    }
    return out;
}

// Where one channel of a layer or the merged image comes from; a nil Bitmap stands for an
// opaque alpha channel.
struct TChannel {
    int16_t Id;
    TIEBitmap* Bitmap;
    TPlane Plane;
};

// A layer as it is written: its bitmap in the document's format at its display size, and its
// mask. Copies are made only when the view's bitmaps do not already fit.
struct TOutLayer {
    // Bitmap and MaskBitmap own nothing: they point either at a bitmap that belongs to someone
    // else or at the copy held beside them. Moving the struct keeps them valid, as a moved
    // unique_ptr leaves its object where it is. Layer is nil when the merged image stands in as
    // the one layer.
    const TIELayer* Layer = nullptr;
    TIEBitmap* Bitmap = nullptr;
    std::unique_ptr<TIEBitmap> Copy;
    const TIELayer* Mask = nullptr;
    TIEBitmap* MaskBitmap = nullptr;
    std::unique_ptr<TIEBitmap> MaskCopy;
    bool AlwaysAlpha = true;
};

// Bitmap itself when it has Format and the size; else a converted (and resampled) copy.
TIEBitmap* Fitted(TIEBitmap* Bitmap, TIEPixelFormat Format, int32_t Width, int32_t Height,
                  TResampleFilter Filter, std::unique_ptr<TIEBitmap>& Copy) {
    const bool resize = Width != Bitmap->Width() || Height != Bitmap->Height();
    if (Bitmap->PixelFormat() == Format && !resize)
        return Bitmap;
    // The work is done on a copy so that the source keeps its format and size; the answer is valid
    // as long as Copy holds it. A target width or height of zero skips the resampling, and the
    // copy then keeps the source's size.
    Copy = std::make_unique<TIEBitmap>();
    Copy->Assign(Bitmap);
    if (Copy->PixelFormat() != Format)
        Copy->ChangePixelFormat(Format);
    if (resize && Width > 0 && Height > 0 && !Copy->IsEmpty()) {
        TZazodEdProc proc;
        proc.SetAttachedBitmap(Copy.get());
        auto resampled = std::make_unique<TIEBitmap>();
        proc.ResampleTo(*resampled, Width, Height, Filter);
        Copy = std::move(resampled);
    }
    return Copy.get();
}

// Answers whether a pixel has index 255. Run has that index declared transparent only when neither
// the merged image nor a layer uses it, since pixels holding it would otherwise turn transparent.
bool UsesIndex255(TIEBitmap* Bitmap) {
    if (!Bitmap || Bitmap->PixelFormat() != ie8p)
        return false;
    for (int32_t y = 0; y < Bitmap->Height(); ++y) {
        const uint8_t* row = Bitmap->GetScanline(y);
        if (std::find(row, row + Bitmap->Width(), 255) != row + Bitmap->Width())
            return true;
    }
    return false;
}

class TWriter {
public:
    TWriter(platform::TStream& Stream, TIOParamsVals& Params, TIEProgressRecord& Progress,
            bool& Aborting)
        : fSink(Stream, Aborting), fParams(Params), fProgress(Progress), fStart(Stream.Position()) {
    }

    void Run(TIEBitmap& Merged, const std::vector<TIELayer*>& Layers);

private:
    void WriteHeader(TIEBitmap& Merged);
    void WriteResources(bool IndexResource);
    void BeginResource(uint16_t Id);
    void WriteThumbnail();
    void WriteLayerSection(std::vector<TOutLayer>& Layers);
    void WriteRecord(const TOutLayer& Out, std::vector<TChannel>& Channels,
                     std::vector<int64_t>& LengthFields);
    std::vector<TChannel> ChannelsOf(const TOutLayer& Out);
    // PackBits rows of one channel; their 16-bit byte counts are appended to Counts, and the
    // packed bytes to Kept when given.
    void WriteRows(const TChannel& Channel, int32_t Width, int32_t Height,
                   std::vector<uint8_t>& Counts, std::vector<uint8_t>* Kept = nullptr);
    void WriteMerged(TIEBitmap& Merged, bool ReportProgress);

    TSink fSink;
    TIOParamsVals& fParams;
    TIEProgressRecord& fProgress;
    int64_t fStart;
    int32_t fMode = cmNone, fDepth = 8;
    // The merged image's alpha channel follows its colour channels.
    bool fMergedAlpha = false;
    std::vector<uint8_t> fRow, fPacked;
    // The colour channels of a layer that is the merged image itself, as packed for the layer:
    // the merged image data repeats them instead of packing them again.
    TIEBitmap* fMerged = nullptr;
    struct TKeptChannel {
        std::vector<uint8_t> Counts, Data;
    };
    std::vector<TKeptChannel> fKept;
};

// Settles mode, depth and alpha first, as the later steps read them, then prepares the layers and
// writes the sections in file order. WriteLayerSection has to precede WriteMerged also because it
// fills fKept.
void TWriter::Run(TIEBitmap& Merged, const std::vector<TIELayer*>& Layers) {
    fMerged = &Merged;
    fMode = ModeOf(Merged.PixelFormat());
    fDepth = DepthOf(Merged.PixelFormat());
    // Readers that show the merged image take its transparency from the channel after the
    // colours, marked by a negative layer count; an indexed image keeps its transparent index.
    fMergedAlpha = fDepth != 1 && fMode != cmIndexed && Merged.HasAlphaChannel();
    const TIEPixelFormat layerFormat = FormatOf(fMode, fDepth);
    std::vector<TOutLayer> out;
    for (size_t i = 0; i < Layers.size(); ++i) {
        TIELayer* layer = Layers[i];
        // A mask is picked up by the layer directly before it, so a mask layer that follows no
        // ordinary layer is not written.
        if (layer->MaskLayer)
            continue;
        TOutLayer o;
        o.Layer = layer;
        const TResampleFilter filter = layer->UseOwnFilter ? layer->ResampleFilter : rfNone;
        // WriteRecord takes the layer's rectangle from the bitmap's size, so a stretched layer
        // must be resampled to its displayed size here.
        o.Bitmap = Fitted(layer->Bitmap(), layerFormat, layer->GetWidth(), layer->GetHeight(),
                          filter, o.Copy);
        // 1-bit documents carry neither alpha nor masks.
        o.AlwaysAlpha = fDepth != 1;
        if (fDepth != 1 && i + 1 < Layers.size() && Layers[i + 1]->MaskLayer) {
            o.Mask = Layers[i + 1];
            TIEBitmap* mask = o.Mask->Bitmap();
            // The mask keeps its own size and is brought to one byte per pixel, the layout that
            // the default TPlane in ChannelsOf expects.
            o.MaskBitmap = Fitted(mask, ie8g, mask->Width(), mask->Height(), rfNone, o.MaskCopy);
        }
        out.push_back(std::move(o));
    }
    bool index255 = UsesIndex255(&Merged);
    for (const TOutLayer& o : out)
        index255 = index255 || UsesIndex255(o.Bitmap);

    WriteHeader(Merged);
    WriteResources(fMode == cmIndexed && !index255);
    if (out.empty()) { // the merged image is the one layer, alpha only when it has one
        TOutLayer o;
        o.Bitmap = &Merged;
        o.AlwaysAlpha = false;
        out.push_back(std::move(o));
    }
    WriteLayerSection(out);
    WriteMerged(Merged, !Layers.empty());
    fSink.Flush();
}

void TWriter::WriteHeader(TIEBitmap& Merged) {
    fSink.Put("8BPS", 4);
    fSink.Num<uint16_t>(1);
    fSink.Zeros(6);
    // An RGB image with alpha gives 3 + 1 = 4. WriteMerged derives its channel count in the same
    // way, and the two must agree.
    fSink.Num<uint16_t>(uint16_t(ColorChannelsOf(fMode) + (fMergedAlpha ? 1 : 0)));
    fSink.Num<uint32_t>(uint32_t(Merged.Height()));
    fSink.Num<uint32_t>(uint32_t(Merged.Width()));
    fSink.Num<uint16_t>(uint16_t(fDepth));
    fSink.Num<uint16_t>(uint16_t(fMode));
    if (fMode != cmIndexed) {
        fSink.Num<uint32_t>(0);
        return;
    }
    fSink.Num<uint32_t>(768);
    // The palette is stored as planes, 256 reds, then the greens and the blues: entry 5 goes to
    // bytes 5, 261 and 517. Entries beyond the palette's length stay zero, which is black.
    uint8_t planes[768] = {};
    const TIERGBPixel* palette = Merged.Palette();
    for (int i = 0; palette && i < std::min(256, Merged.GetPaletteLength()); ++i) {
        planes[i] = palette[i].r;
        planes[256 + i] = palette[i].g;
        planes[512 + i] = palette[i].b;
    }
    fSink.Put(planes, sizeof planes);
}

// A block's signature, id and empty name, at an even position of the document.
void TWriter::BeginResource(uint16_t Id) {
    // Pads the previous block when its data had an odd size. The pad byte is not part of that
    // block's own length, but it does count in the section's.
    if ((fSink.Position() - fStart) % 2 != 0)
        fSink.Zeros(1);
    fSink.Put("8BIM", 4);
    fSink.Num<uint16_t>(Id);
    fSink.Num<uint16_t>(0);
}

void TWriter::WriteResources(bool IndexResource) {
    const int64_t section = fSink.LengthPlaceholder();
    BeginResource(resResolution);
    // Two axes of 4 + 2 + 2 bytes. The resolution is a fixed-point number with 16 fraction bits:
    // 300 dpi becomes 0x012C0000.
    fSink.Num<uint32_t>(16);
    for (const int32_t dpi : {fParams.DpiX(), fParams.DpiY()}) {
        fSink.Num<uint32_t>(uint32_t(dpi) << 16);
        fSink.Num<uint16_t>(1);
        fSink.Num<uint16_t>(1);
    }
    if (IndexResource) {
        BeginResource(resTransparencyIndex);
        fSink.Num<uint32_t>(2);
        fSink.Num<uint16_t>(255);
    }
    const auto block = [&](uint16_t Id, const void* Data, size_t Size) {
        if (Size == 0)
            return;
        BeginResource(Id);
        fSink.Num<uint32_t>(uint32_t(Size));
        fSink.Put(Data, Size);
    };
    std::vector<uint8_t> iptc;
    fParams.IPTCInfoList.SaveToBuffer(iptc, false);
    block(resIPTC, iptc.data(), iptc.size());
    if (fParams.SourceProfile)
        block(resICCProfile, fParams.SourceProfile->Raw().data(),
              fParams.SourceProfile->Raw().size());
    WriteThumbnail();
    block(resXMP, fParams.XMPPacket.data(), fParams.XMPPacket.size());
    // The last block gets its padding before the length is patched, so that the section's length
    // covers it.
    if ((fSink.Position() - fStart) % 2 != 0)
        fSink.Zeros(1);
    fSink.PatchLength(section);
}

void TWriter::WriteThumbnail() {
    TIEBitmap* thumbnail = fParams.EXIFThumbnail.get();
    if (!thumbnail || thumbnail->IsEmpty())
        return;
    platform::TMemoryStream jpeg;
    TIOParamsVals defaults(nullptr);
    // The thumbnail has its own abort flag: when the JPEG encoder sets it, the document goes on
    // without this resource. For that reason the block is begun after the encoding, when nothing
    // would have to be taken back.
    bool failed = false;
    TIEProgressRecord progress;
    progress.Aborting = &failed;
    IEWriteJPEG(jpeg, *thumbnail, defaults, progress);
    if (failed)
        return;
    const uint32_t width = uint32_t(thumbnail->Width()), height = uint32_t(thumbnail->Height());
    BeginResource(resThumbnail);
    // 28 is the size of the fields before the JPEG data: six 32-bit numbers and two 16-bit ones.
    fSink.Num<uint32_t>(uint32_t(28 + jpeg.Size()));
    for (const uint32_t value :
         {1u, width, height, width * 3, width * height * 3, uint32_t(jpeg.Size())})
        fSink.Num<uint32_t>(value);
    fSink.Num<uint16_t>(24);
    fSink.Num<uint16_t>(1);
    fSink.Put(jpeg.Memory(), size_t(jpeg.Size()));
}

// The order counts: WriteRecord lists the channels in it, and WriteLayerSection writes their data
// in the same sequence. Id -1 is alpha, 0 and up are the colours, -2 is the user mask. Alpha and
// mask use the default plane, one byte per pixel.
std::vector<TChannel> TWriter::ChannelsOf(const TOutLayer& Out) {
    std::vector<TChannel> channels;
    if (fDepth != 1 && (Out.AlwaysAlpha || Out.Bitmap->HasAlphaChannel()))
        channels.push_back(
            {-1, Out.Bitmap->HasAlphaChannel() ? Out.Bitmap->EnsureAlphaChannel() : nullptr,
             TPlane{}});
    const TIEPixelFormat format = Out.Bitmap->PixelFormat();
    for (int32_t c = 0; c < ColorChannelsOf(fMode); ++c)
        channels.push_back({int16_t(c), Out.Bitmap, PlaneOf(format, c)});
    if (Out.MaskBitmap)
        channels.push_back({-2, Out.MaskBitmap, TPlane{}});
    return channels;
}

void TWriter::WriteRecord(const TOutLayer& Out, std::vector<TChannel>& Channels,
                          std::vector<int64_t>& LengthFields) {
    const TIELayer* layer = Out.Layer;
    const int32_t x = layer ? layer->PosX : 0, y = layer ? layer->PosY : 0;
    // Top, left, bottom, right, the last two exclusive: a bitmap of 100 x 50 at PosX 10, PosY 20
    // gives 20, 10, 70, 110.
    for (const int32_t side : {y, x, y + Out.Bitmap->Height(), x + Out.Bitmap->Width()})
        fSink.Num<int32_t>(side);
    Channels = ChannelsOf(Out);
    fSink.Num<uint16_t>(uint16_t(Channels.size()));
    for (const TChannel& c : Channels) {
        fSink.Num<int16_t>(c.Id);
        // The data length is unknown until the rows are packed. The positions pile up over the
        // layers in writing order, and WriteLayerSection consumes them in that order.
        LengthFields.push_back(fSink.LengthPlaceholder());
    }
    fSink.Put("8BIMnorm", 8);
    // Transparency is written as the opacity, 255 being opaque; the clamp keeps values outside the
    // byte's range from wrapping round.
    fSink.Num<uint8_t>(uint8_t(layer ? std::clamp(layer->Transparency, 0, 255) : 255));
    fSink.Num<uint8_t>(0);
    fSink.Num<uint8_t>(layer && !layer->Visible ? 2 : 0);
    fSink.Num<uint8_t>(0);
    const std::string name = layer ? Utf8ToLatin1(layer->Name) : std::string();
    // Mask length field, mask data, length of the blending ranges, name length byte and name. The
    // other parts being multiples of four, the padding rounds the name with its length byte up to
    // one: without a mask, a name of 5 characters gives 4 + 4 + 1 + 5 = 14, so 2 bytes are added
    // and 16 is written.
    const size_t unpadded = 4 + (Out.MaskBitmap ? 20 : 0) + 4 + 1 + name.size();
    const size_t padding = (4 - unpadded % 4) % 4;
    fSink.Num<uint32_t>(uint32_t(unpadded + padding));
    if (Out.MaskBitmap) {
        const int32_t mx = Out.Mask->PosX, my = Out.Mask->PosY;
        fSink.Num<uint32_t>(20);
        for (const int32_t side :
             {my, mx, my + Out.MaskBitmap->Height(), mx + Out.MaskBitmap->Width()})
            fSink.Num<int32_t>(side);
        fSink.Zeros(4); // default colour, flags, two bytes of padding
    } else {
        fSink.Num<uint32_t>(0);
    }
    fSink.Num<uint32_t>(0); // blending ranges
    fSink.Num<uint8_t>(uint8_t(name.size()));
    fSink.Put(name.data(), name.size());
    for (size_t i = 0; i < padding; ++i)
        fSink.Num<uint8_t>(1);
}

void TWriter::WriteRows(const TChannel& Channel, int32_t Width, int32_t Height,
                        std::vector<uint8_t>& Counts, std::vector<uint8_t>* Kept) {
    const int32_t fileBytes = fDepth == 16 ? 2 : 1;
    const int64_t rowBytes = FileRowBytes(Width, fDepth);
    fRow.resize(size_t(rowBytes));
    fPacked.resize(size_t(rowBytes + rowBytes / 128 + 2));
    // Filled once, as a row of 255 bytes suits every line and 8-bit and 16-bit samples alike; the
    // loop leaves fRow alone when there is no bitmap.
    if (!Channel.Bitmap) // an opaque alpha channel
        std::fill(fRow.begin(), fRow.end(), 255);
    for (int32_t y = 0; y < Height; ++y) {
        if (Channel.Bitmap)
            GatherRow(Channel.Bitmap->GetScanline(y), Channel.Plane, fileBytes, fRow.data(), Width);
        const int64_t packed = PackRow(fRow.data(), rowBytes, fPacked.data());
        if (packed > 0xFFFF)
            IERefuseWrite(fSink.Aborting(),
                          platform::Format("A PSD row of %d bytes run-length coded does not fit "
                                           "the format's 16-bit row length",
                                           packed));
        fSink.Put(fPacked.data(), size_t(packed));
        if (Kept)
            Kept->insert(Kept->end(), fPacked.begin(), fPacked.begin() + packed);
        Counts.push_back(uint8_t(packed >> 8));
        Counts.push_back(uint8_t(packed));
    }
}

// Works in two passes, since the records of the layers stand before the channel data. The first
// leaves a zero length for each channel, the second writes the data and fills those fields in. The
// index field runs through lengthFields across layer borders, so both passes must visit the
// channels in the same order.
void TWriter::WriteLayerSection(std::vector<TOutLayer>& Layers) {
    const int64_t section = fSink.LengthPlaceholder();
    const int64_t info = fSink.LengthPlaceholder();
    const auto count = int16_t(Layers.size());
    fSink.Num<int16_t>(fMergedAlpha ? int16_t(-count) : count);
    std::vector<std::vector<TChannel>> channels(Layers.size());
    std::vector<int64_t> lengthFields;
    for (size_t i = 0; i < Layers.size(); ++i)
        WriteRecord(Layers[i], channels[i], lengthFields);
    size_t field = 0;
    std::vector<uint8_t> counts;
    for (size_t i = 0; i < Layers.size() && !IEAborted(fProgress); ++i) {
        for (const TChannel& c : channels[i]) {
            TIEBitmap* size = c.Id == -2 ? Layers[i].MaskBitmap : Layers[i].Bitmap;
            const int64_t start = fSink.Position();
            fSink.Num<uint16_t>(1);
            const int64_t table = fSink.Position();
            // Reserves the table of row lengths, 2 bytes per row, which stands before the rows but
            // is known only after they are packed.
            fSink.Zeros(size_t(size->Height()) * 2);
            counts.clear();
            // Keeps the packed rows the first time a colour channel of the merged bitmap itself
            // goes by. Ids rise from 0, so the resize adds one entry at a time; a later layer
            // sharing the bitmap finds its channels already kept.
            const bool keep = c.Bitmap == fMerged && c.Id >= 0 && fKept.size() <= size_t(c.Id);
            if (keep)
                fKept.resize(size_t(c.Id) + 1);
            WriteRows(c, size->Width(), size->Height(), counts,
                      keep ? &fKept[size_t(c.Id)].Data : nullptr);
            if (keep)
                fKept[size_t(c.Id)].Counts = counts;
            if (!counts.empty())
                fSink.Patch(table, counts.data(), counts.size());
            // The length includes the compression word and the table: a channel of 100 rows has 2
            // + 200 bytes plus its packed data.
            fSink.PatchNum<uint32_t>(lengthFields[field++], uint32_t(fSink.Position() - start));
        }
        IEFireProgress(fProgress, int32_t(int64_t(i) * 100 / int64_t(Layers.size())));
    }
    if ((fSink.Position() - info) % 2 != 0) // the layer information has an even length
        fSink.Zeros(1);
    fSink.PatchLength(info);
    fSink.Num<uint32_t>(0); // global layer mask information
    fSink.PatchLength(section);
}

void TWriter::WriteMerged(TIEBitmap& Merged, bool ReportProgress) {
    const int32_t colors = ColorChannelsOf(fMode);
    const int32_t channels = colors + (fMergedAlpha ? 1 : 0);
    const int32_t height = Merged.Height();
    // One compression word and one table serve the whole image, unlike in the layers, where each
    // channel has its own. That is why counts gathers the channels one after another before the
    // table is patched.
    fSink.Num<uint16_t>(1);
    const int64_t table = fSink.Position();
    fSink.Zeros(size_t(channels) * size_t(height) * 2);
    std::vector<uint8_t> counts;
    for (int32_t c = 0; c < channels && !IEAborted(fProgress); ++c) {
        // fKept holds colour channels alone, so the index c matches the channel id, and the alpha
        // channel is packed afresh below.
        if (size_t(c) < fKept.size()) {
            const TKeptChannel& kept = fKept[size_t(c)];
            fSink.Put(kept.Data.data(), kept.Data.size());
            counts.insert(counts.end(), kept.Counts.begin(), kept.Counts.end());
        } else if (c == colors) {
            WriteRows({-1, Merged.EnsureAlphaChannel(), TPlane{}}, Merged.Width(), height, counts);
        } else {
            WriteRows({int16_t(c), &Merged, PlaneOf(Merged.PixelFormat(), c)}, Merged.Width(),
                      height, counts);
        }
        if (ReportProgress)
            IEFireProgress(fProgress, c * 100 / channels);
    }
    if (!counts.empty())
        fSink.Patch(table, counts.data(), counts.size());
}

} // namespace

void IEWritePSD(platform::TStream& Stream, TIOParamsVals& Params, TIEProgressRecord& Progress,
                TIEBitmap* Bitmap, const std::vector<TIELayer*>& Layers) {
    bool aborting = false;
    bool& flag = Progress.Aborting ? *Progress.Aborting : aborting;
    if (!Bitmap || ModeOf(Bitmap->PixelFormat()) == cmNone || Bitmap->IsEmpty()) {
        flag = true;
        return;
    }
    // Four bytes per pixel of which the fourth is unused: written as three channels.
    std::unique_ptr<TIEBitmap> merged24;
    // PlaneOf has no layout for ie32RGB, so such a bitmap would be read with the one-byte default
    // plane. The copy is owned by merged24, which outlives the call to Run.
    if (Bitmap->PixelFormat() == ie32RGB) {
        merged24 = std::make_unique<TIEBitmap>();
        merged24->Assign(Bitmap);
        merged24->ChangePixelFormat(ie24RGB);
        Bitmap = merged24.get();
    }
    TWriter(Stream, Params, Progress, flag).Run(*Bitmap, Layers);
}

} // namespace imaging
