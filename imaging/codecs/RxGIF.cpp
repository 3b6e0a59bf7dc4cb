/*
 * Keeps GIF pictures as lists of frames and converts them to and from bitmaps, streams and the
 * clipboard. A frame holds LZW code in a TGIFItem, a bitmap, or both: Bitmap decodes the code on
 * first use, and EncodeFromBitmap makes new code from the bitmap. Copies of a frame share its
 * Item, so new code goes into a new item; copies of an image share its Header, by which Equals
 * knows them. Frame assignments make the owning image work out its logical size anew. ReadGIF and
 * WriteGIF do the stream work.
 */
#include "imaging/codecs/RxGIF.h"

#include "controls/VCLUtils.h"
#include "imaging/codecs/RxGIF_lzw.h"
#include "imaging/codecs/RxGraph.h"
#include "imaging/codecs/iedatabound.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/sys/Clipboard.h"

#include <QImage>
#include <QMimeData>
#include <algorithm>

namespace imaging {

using platform::EInvalidGraphic;
using platform::TGraphic;
using platform::TMemoryStream;

namespace {

// Register calls not yet undone; the class is registered while this is above zero.
int gRegistrations = 0;

bool HasCode(const TGIFItem& item) {
    return item.CodeStream && item.CodeStream->Size() > 0;
}

} // namespace

// Accepts exact powers from 2 to 256: 16 gives 4, while 1, 3 or 512 throw.
int ColorsToBits(int count) {
    for (int bits = 1; bits <= 8; ++bits)
        if (count == 1 << bits)
            return bits;
    throw EInvalidGraphic("Wrong number of colors; must be a power of 2");
}

// ---- TGIFFrame ----

TGIFFrame::TGIFFrame(TGIFImage* owner) : fOwner(owner) {
    MakeFresh();
}

void TGIFFrame::MakeFresh() {
    // A new item instead of a cleared one, because Assign lets several frames share it. The bitmap
    // and the extensions are not touched; callers deal with the bitmap themselves.
    Item = std::make_shared<TGIFItem>();
    GrayOnly = false;
    HasErrors = false;
    Interlaced = false;
    KeyColor = platform::clNone;
    Left = 0;
    Top = 0;
    UsesLocalTable = false;
    DelayMs = 0;
    Disposal = 0;
}

void TGIFFrame::SetBitmap(std::unique_ptr<TBitmap> bitmap) {
    fBitmap = std::move(bitmap);
}

TBitmap& TGIFFrame::Bitmap() {
    if (fBitmap && !fBitmap->Empty())
        return *fBitmap;
    // DecodeBitmap puts its result here only when it has finished; without code, or when it
    // throws, this fresh bitmap remains.
    fBitmap = std::make_unique<TBitmap>();
    if (HasCode(*Item))
        DecodeBitmap();
    return *fBitmap;
}

void TGIFFrame::DecodeBitmap() {
    const TGIFItem& item = *Item;
    int bits;
    // Depths are rounded up to a row layout of 1, 4 or 8 bits: 3 bits per pixel gives 4-bit rows.
    // The decoder is still told the item's own depth.
    if (item.BitsPerPixel == 1)
        bits = 1;
    else if (item.BitsPerPixel >= 2 && item.BitsPerPixel <= 4)
        bits = 4;
    else if (item.BitsPerPixel >= 5 && item.BitsPerPixel <= 8)
        bits = 8;
    else
        throw EInvalidGraphic("Wrong number of colors; must be a power of 2");
    const int width = item.Width;
    const int height = item.Height;
    // A frame its code stream cannot fill is refused before its rows are allocated.
    if (!IEClaimFits(width, height, item.CodeStream->Size(), kIELZWExpansion, TIEDataCover::Whole))
        throw EInvalidGraphic("GIF encoded data is corrupt");
    // Only black first and white second fits the 1-bit bitmap; the reverse order or other colours
    // become an 8-bit bitmap with a palette.
    const bool blackWhite = bits == 1 && item.Table.Count == 2 &&
                            GIFTableColor(item.Table, 0) == platform::clBlack &&
                            GIFTableColor(item.Table, 1) == platform::RGB(255, 255, 255);
    auto bitmap =
        std::make_unique<TBitmap>(width, height, blackWhite ? platform::pf1bit : platform::pf8bit);
    if (!blackWhite) {
        // Grey fills what the table does not cover, so each index a row can hold has a colour: 8
        // colours at 4 bits leave entries 8 to 15 grey.
        std::vector<TColor> palette(size_t(1) << bits, platform::RGB(128, 128, 128));
        for (int i = 0; i < std::min<int>(item.Table.Count, int(palette.size())); ++i)
            palette[size_t(i)] = GIFTableColor(item.Table, i);
        bitmap->SetPalette(palette);
    }
    // 8-bit and black-and-white rows have the bitmap's own layout: decoded in place (the
    // bitmap's rows run top-down, hence the negative stride from its bottom row). 4-bit and
    // other 1-bit rows are decoded apart and widened to 8 bits.
    const bool inPlace = (blackWhite || bits == 8) && width > 0 && height > 0;
    const size_t stride = size_t(GIFRowStride(width, bits));
    std::vector<uint8_t> rows(inPlace ? 0 : stride * size_t(height), 0);
    const TGIFPixelRows target =
        inPlace ? TGIFPixelRows{width, height, bits, bitmap->ScanLine(height - 1),
                                -ptrdiff_t(bitmap->BytesPerLine())}
                : TGIFPixelRows{width, height, bits, rows.data()};
    bool error = false;
    // Copies of the frame share this stream and its position, so it is rewound before use and
    // again afterwards.
    item.CodeStream->SetPosition(0);
    GIFDecodeLZW(*item.CodeStream, target, Interlaced, fOwner, error, item.BitsPerPixel,
                 GIFTolerateErrors);
    item.CodeStream->SetPosition(0);
    HasErrors = HasErrors || error;
    if (!inPlace)
        for (int y = 0; y < height; ++y) {
            // Decoded rows start with the bottom one: at height 3, y = 0 reads row 2.
            const uint8_t* source = rows.data() + size_t(height - 1 - y) * stride;
            uint8_t* row = bitmap->ScanLine(y);
            // In 4-bit rows an even x is the high half of its byte, so x = 5 is the low half of
            // byte 2. In 1-bit rows the highest bit comes first: x = 10 is bit 5 of byte 1.
            for (int x = 0; x < width; ++x)
                row[x] = uint8_t(bits == 4 ? ((x & 1) ? source[x >> 1] & 15 : source[x >> 1] >> 4)
                                           : (source[x >> 3] >> (7 - (x & 7))) & 1);
        }
    fBitmap = std::move(bitmap);
}

int TGIFFrame::Width() {
    // Without bitmap and code stream the answer needs no bitmap; otherwise asking for the size may
    // decode the frame and throw as Bitmap does.
    if (!fBitmap && !Item->CodeStream)
        return 0;
    return Bitmap().Width();
}

int TGIFFrame::Height() {
    if (!fBitmap && !Item->CodeStream)
        return 0;
    return Bitmap().Height();
}

std::vector<std::string>* TGIFFrame::Comment(bool forWriting) {
    for (auto it = Extensions.rbegin(); it != Extensions.rend(); ++it)
        if ((*it)->Kind == gekComment)
            return &(*it)->Lines;
    if (!forWriting)
        return nullptr;
    auto comment = std::make_unique<TExtension>();
    comment->Kind = gekComment;
    Extensions.push_back(std::move(comment));
    return &Extensions.back()->Lines;
}

void TGIFFrame::Draw(platform::TCanvas& canvas, const platform::TRect& rect, bool transparent) {
    TBitmap& bitmap = Bitmap();
    if (KeyColor != platform::clNone && transparent)
        controls::StretchDrawBitmapRectKeyed(
            canvas, rect.Left, rect.Top, rect.Right - rect.Left, rect.Bottom - rect.Top,
            {0, 0, bitmap.Width(), bitmap.Height()}, bitmap, KeyColor);
    else
        canvas.StretchDraw(rect, bitmap);
}

void TGIFFrame::Assign(const TGIFFrame* source) {
    if (!source) {
        MakeFresh();
        fBitmap.reset();
    } else if (source != this) {
        // Shared, not copied; EncodeFromBitmap of either frame replaces its own pointer and leaves
        // the other's code alone.
        Item = source->Item;
        // A frame of another image was coded against a table this owner may not have, so it must
        // carry its own. TGIFImage::Assign, which shares the header as well, sets the flag back.
        UsesLocalTable = source->fOwner == fOwner ? source->UsesLocalTable : true;
        Left = source->Left;
        Top = source->Top;
        Interlaced = source->Interlaced;
        KeyColor = source->KeyColor;
        DelayMs = source->DelayMs;
        Disposal = source->Disposal;
        GrayOnly = source->GrayOnly;
        HasErrors = source->HasErrors;
        if (source->fBitmap) {
            fBitmap = std::make_unique<TBitmap>();
            fBitmap->Assign(*source->fBitmap);
        }
        // Of the extensions only the last comment is carried over. The const_cast changes nothing,
        // as Comment(false) adds no extension.
        auto* sourceComment = const_cast<TGIFFrame*>(source)->Comment(false);
        if (sourceComment && !sourceComment->empty())
            *Comment(true) = *sourceComment;
    }
    if (fOwner)
        fOwner->UpdateLogicalSize();
}

void TGIFFrame::Assign(const TGIFImage* source) {
    if (!source || source->FrameList.empty()) {
        Assign(static_cast<const TGIFFrame*>(nullptr));
        return;
    }
    const int index = source->CurrentFrame < 0 ? 0 : source->CurrentFrame;
    Assign(source->FrameList.at(size_t(index)).get());
}

void TGIFFrame::Assign(const TBitmap& source) {
    // The fresh item has no code, so the bitmap is the frame's only data until EncodeFromBitmap
    // runs.
    MakeFresh();
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->Assign(source);
    fBitmap = std::move(bitmap);
    if (source.Transparent())
        KeyColor = source.TransparentColor();
    if (fOwner)
        fOwner->UpdateLogicalSize();
}

void TGIFFrame::Assign(const TGraphic* source) {
    if (const auto* gif = dynamic_cast<const TGIFImage*>(source)) {
        Assign(gif);
        return;
    }
    auto* graphic = const_cast<TGraphic*>(source);
    if (!graphic || graphic->Empty()) {
        Assign(static_cast<const TGIFFrame*>(nullptr));
        return;
    }
    if (const auto* bitmapGraphic = dynamic_cast<platform::TBitmapGraphic*>(graphic)) {
        Assign(const_cast<platform::TBitmapGraphic*>(bitmapGraphic)->Bitmap());
        return;
    }
    MakeFresh();
    // Any other picture is drawn over the key colour magenta.
    constexpr TColor kDrawKey = 0xFF00FF;
    auto bitmap = std::make_unique<TBitmap>(graphic->Width(), graphic->Height());
    bitmap->Canvas().Brush().Color = kDrawKey;
    bitmap->Canvas().FillRect({0, 0, bitmap->Width(), bitmap->Height()});
    graphic->Draw(bitmap->Canvas(), {0, 0, bitmap->Width(), bitmap->Height()});
    fBitmap = std::move(bitmap);
    // Where a transparent picture painted nothing, magenta still shows and becomes the key; an
    // opaque one gets no key.
    if (graphic->Transparent())
        KeyColor = kDrawKey;
    if (fOwner)
        fOwner->UpdateLogicalSize();
}

void TGIFFrame::AssignTo(TBitmap& dest) {
    dest.Assign(Bitmap());
    if (KeyColor != platform::clNone) {
        dest.SetTransparentColor(KeyColor & 0xFFFFFF);
        dest.SetTransparent(true);
    }
}

// Saves the bitmap as a BMP image in memory and reads size, palette and pixels back from its
// headers, so that all depths share one path to the encoder. Item changes only after coding has
// succeeded or was aborted.
void TGIFFrame::EncodeFromBitmap() {
    if (!fBitmap || fBitmap->Empty())
        throw EInvalidGraphic("No GIF Data to write");
    // The bitmap as a BMP file image: as it is at 1, 4 or 8 bits, else reduced to 8 bits.
    std::vector<uint8_t> saved;
    std::unique_ptr<TMemoryStream> reduced;
    const int depth = fBitmap->BitsPerPixel();
    if (depth == 1 || depth == 4 || depth == 8) {
        saved = fBitmap->SaveToBmp();
    } else {
        const TReductionMethod method = GrayOnly ? rmGrayscale : DefaultReductionMethod;
        reduced = BitmapToDIBStream(*fBitmap, 8, method);
        GrayOnly = method == rmGrayscale;
    }
    uint8_t* image = reduced ? static_cast<uint8_t*>(reduced->Memory()) : saved.data();
    const int64_t size = reduced ? reduced->Size() : int64_t(saved.size());
    // A BMP has a 14-byte file header and a 40-byte info header; the reads at offsets 10 to 46
    // below rely on both being there.
    if (size < 54)
        throw EInvalidGraphic("GIF image encoding error");
    const int bits = platform::GetLE16(image + 28);
    if (bits != 1 && bits != 4 && bits != 8)
        throw EInvalidGraphic("GIF image encoding error");
    const uint32_t pixelOffset = platform::GetLE32(image + 10);
    const int width = int32_t(platform::GetLE32(image + 18));
    const int height = int32_t(platform::GetLE32(image + 22));
    const int64_t rowBytes = int64_t(GIFRowStride(width, bits)) * height;
    // Makes sure that the encoder reads inside the image. A height above zero also means rows
    // stored bottom-up, the order TGIFPixelRows takes here.
    if (width <= 0 || height <= 0 || pixelOffset < 54 || pixelOffset + rowBytes > size)
        throw EInvalidGraphic("GIF image encoding error");
    // The image's own colour count, within the bytes before its pixels; the rest grey.
    const int maxColors = 1 << bits;
    int used = int(platform::GetLE32(image + 46));
    // Zero in this BMP field stands for the full palette, 256 entries at 8 bits.
    if (used <= 0 || used > maxColors)
        used = maxColors;
    // A pixel offset of 118 leaves room for (118 - 54) / 4 = 16 entries.
    used = std::min<int>(used, int((pixelOffset - 54) / 4));
    Interlaced = false;
    TGIFColorTable table;
    table.Count = maxColors;
    for (int i = 0; i < maxColors; ++i) {
        uint8_t* entry = table.Entries.data() + 3 * i;
        if (i < used) {
            // BMP palette entries are four bytes, blue first; the GIF table takes three, red
            // first.
            const uint8_t* bgr = image + 54 + 4 * i;
            entry[0] = bgr[2];
            entry[1] = bgr[1];
            entry[2] = bgr[0];
        } else
            entry[0] = entry[1] = entry[2] = 128;
    }
    auto item = std::make_shared<TGIFItem>();
    item->Table = table;
    item->CodeStream = std::make_unique<TMemoryStream>();
    try {
        GIFEncodeLZW(*item->CodeStream, {width, height, bits, image + pixelOffset}, false, fOwner);
    } catch (const controls::EAbort&) {
        // After an abort the frame has no code and keeps only its bitmap.
        Item = std::make_shared<TGIFItem>();
        throw;
    }
    item->CodeStream->SetPosition(0);
    item->BitsPerPixel = uint8_t(GIFBitsFor(table.Count));
    item->Width = width;
    item->Height = height;
    Item = item;
    if (fOwner) {
        TGIFData& header = *fOwner->Header;
        // The first frame coded without a global table present gives its own table to the image;
        // later ones keep theirs as local tables.
        if (header.GlobalTable.Count != 0)
            UsesLocalTable = true;
        else {
            header.GlobalTable = item->Table;
            header.BitsPerPixel = item->BitsPerPixel;
            UsesLocalTable = false;
        }
        fOwner->LogicalWidth = uint16_t(std::max<int>(fOwner->LogicalWidth, Left + width));
        fOwner->LogicalHeight = uint16_t(std::max<int>(fOwner->LogicalHeight, Top + height));
    }
}

// ---- TGIFImage ----

TGIFImage::TGIFImage() {
    ResetImage();
    SetTransparent(true);
    Modified = false;
}

TGIFImage::~TGIFImage() {
    OnChange = nullptr;
}

void TGIFImage::ResetImage() {
    // Replaced, not cleared, as other images may share the old header. Changed is left to the
    // caller.
    Header = std::make_shared<TGIFData>();
    FrameList.clear();
    HasErrors = false;
    CurrentFrame = -1;
    BackgroundKey = platform::clNone;
    LoopCount = 1;
    LoopEnabled = false;
    Version = 0;
}

void TGIFImage::Draw(platform::TCanvas& canvas, const platform::TRect& rect) {
    if (CurrentFrame >= 0 && CurrentFrame < Count())
        Frame(CurrentFrame).Draw(canvas, rect, Transparent());
}

bool TGIFImage::Empty() {
    if (FrameList.empty())
        return true;
    // Answers from the data at hand without decoding; with no current frame the first one is
    // judged.
    TGIFFrame& frame = Frame(std::max(CurrentFrame, 0));
    if (frame.fBitmap)
        return false;
    return !HasCode(*frame.Item);
}

int TGIFImage::Width() {
    if (Empty() || CurrentFrame < 0 || CurrentFrame >= Count())
        return 0;
    return Frame(CurrentFrame).Bitmap().Width();
}

int TGIFImage::Height() {
    if (Empty() || CurrentFrame < 0 || CurrentFrame >= Count())
        return 0;
    return Frame(CurrentFrame).Bitmap().Height();
}

void TGIFImage::SetWidth(int) {
    throw EInvalidGraphic("Cannot change the Size of a GIF image");
}

void TGIFImage::SetHeight(int) {
    throw EInvalidGraphic("Cannot change the Size of a GIF image");
}

std::vector<TColor> TGIFImage::Palette() {
    // Tested here because CurrentBitmap would add a frame to an image without any.
    if (FrameList.empty())
        return {};
    return CurrentBitmap().Palette();
}

bool TGIFImage::Transparent() {
    return TGraphic::Transparent() &&
           std::any_of(FrameList.begin(), FrameList.end(),
                       [](const auto& frame) { return frame->KeyColor != platform::clNone; });
}

TBitmap& TGIFImage::CurrentBitmap() {
    if (FrameList.empty()) {
        CurrentFrame = 0;
        AppendFrame(TBitmap());
        return Frame(0).Bitmap();
    }
    // An index out of range falls back to the first frame, and CurrentFrame stays as it is.
    const int index = CurrentFrame >= 0 && CurrentFrame < Count() ? CurrentFrame : 0;
    return Frame(index).Bitmap();
}

int TGIFImage::AppendFrame(const TBitmap& bitmap) {
    // The frame joins the list before it is filled, so that the UpdateLogicalSize its Assign calls
    // already counts it.
    FrameList.push_back(std::make_unique<TGIFFrame>(this));
    CurrentFrame = Count() - 1;
    FrameList.back()->Assign(bitmap);
    // The first frame turns 0 into 1 and the second sets 2; a single frame keeps a version already
    // set.
    Version = Count() > 1 ? 2 : (Version == 0 ? 1 : Version);
    return CurrentFrame;
}

int TGIFImage::AppendFrame(const TGraphic* graphic) {
    FrameList.push_back(std::make_unique<TGIFFrame>(this));
    CurrentFrame = Count() - 1;
    FrameList.back()->Assign(graphic);
    Version = Count() > 1 ? 2 : (Version == 0 ? 1 : Version);
    return CurrentFrame;
}

void TGIFImage::UpdateLogicalSize() {
    int width = 0;
    int height = 0;
    for (const auto& frame : FrameList) {
        // A bitmap's size counts only while the frame has no code, and nothing is decoded. Frames
        // at Left 10 and 0 with widths 100 and 90 give 110.
        const int w =
            frame->fBitmap && !HasCode(*frame->Item) ? frame->fBitmap->Width() : frame->Item->Width;
        const int h = frame->fBitmap && !HasCode(*frame->Item) ? frame->fBitmap->Height()
                                                               : frame->Item->Height;
        width = std::max(width, frame->Left + w);
        height = std::max(height, frame->Top + h);
    }
    LogicalWidth = uint16_t(std::clamp(width, 0, 65535));
    LogicalHeight = uint16_t(std::clamp(height, 0, 65535));
}

void TGIFImage::LoadFromStream(platform::TStream& stream) {
    ReadGIF(stream.Size() - stream.Position(), stream, true);
}

void TGIFImage::SaveToStream(platform::TStream& stream) {
    WriteGIF(stream, false);
}

void TGIFImage::ReadData(platform::TStream& stream) {
    const int64_t length = int32_t(stream.ReadLE<uint32_t>());
    // Checked first, so that ReadGIF is not sent past the end of the stream.
    if (length > stream.Size() - stream.Position())
        throw platform::EReadError("Stream read error");
    ReadGIF(length, stream, true);
}

void TGIFImage::WriteData(platform::TStream& stream) {
    WriteGIF(stream, true);
}

bool TGIFImage::Equals(const TGraphic* other) {
    const auto* gif = dynamic_cast<const TGIFImage*>(other);
    // Compares identity, not pixels: an image equals its copy while both hold the same header.
    return gif && gif->Header == Header;
}

void TGIFImage::Assign(const TGraphic* source) {
    if (!source) {
        ResetImage();
        Changed();
        return;
    }
    if (const auto* gif = dynamic_cast<const TGIFImage*>(source)) {
        // ResetImage would otherwise empty the source before it is copied.
        if (gif == this)
            return;
        ResetImage();
        Header = gif->Header;
        Version = gif->Version;
        BackgroundKey = gif->BackgroundKey;
        LoopCount = gif->LoopCount;
        LoopEnabled = gif->LoopEnabled;
        HasErrors = gif->HasErrors;
        for (const auto& sourceFrame : gif->FrameList) {
            FrameList.push_back(std::make_unique<TGIFFrame>(this));
            FrameList.back()->Assign(sourceFrame.get());
            // Frame assignment marked the frame as having a local table; with the shared header
            // the source's choice holds again.
            FrameList.back()->UsesLocalTable = sourceFrame->UsesLocalTable;
        }
        // Set after the frames, whose assignment recomputed both values.
        LogicalWidth = gif->LogicalWidth;
        LogicalHeight = gif->LogicalHeight;
        CurrentFrame = gif->CurrentFrame;
        Changed();
        return;
    }
    if (const auto* bitmap = dynamic_cast<const platform::TBitmapGraphic*>(source)) {
        Assign(const_cast<platform::TBitmapGraphic*>(bitmap)->Bitmap());
        return;
    }
    TGraphic::Assign(source);
}

void TGIFImage::Assign(const TGIFFrame* source) {
    if (!source) {
        Assign(static_cast<const TGraphic*>(nullptr));
        return;
    }
    ResetImage();
    if (const TGIFImage* owner = source->Owner()) {
        // Copied field by field into an own header, so Equals does not take the result for the
        // source image.
        Header->AspectByte = owner->Header->AspectByte;
        Header->BitsPerPixel = owner->Header->BitsPerPixel;
        Header->ColorResolution = owner->Header->ColorResolution;
        Header->GlobalTable = owner->Header->GlobalTable;
    }
    FrameList.push_back(std::make_unique<TGIFFrame>(this));
    FrameList.back()->Assign(source);
    CurrentFrame = Count() - 1;
    if (Version == 0)
        Version = 1;
    Changed();
}

void TGIFImage::Assign(const TBitmap& source) {
    ResetImage();
    AppendFrame(source);
    Changed();
}

bool TGIFImage::AssignTo(TGraphic* dest) const {
    if (auto* gif = dynamic_cast<TGIFImage*>(dest)) {
        gif->Assign(this);
        return true;
    }
    auto* self = const_cast<TGIFImage*>(this);
    if (auto* bitmap = dynamic_cast<platform::TBitmapGraphic*>(dest)) {
        // An empty image leaves dest as it was and still counts as handled.
        if (self->Empty())
            return true;
        // Only this branch passes the key colour on; without a current frame the plain bitmap of
        // the first one is copied.
        if (CurrentFrame >= 0 && CurrentFrame < Count())
            self->Frame(CurrentFrame).AssignTo(bitmap->Bitmap());
        else
            bitmap->Bitmap().Assign(self->CurrentBitmap());
        return true;
    }
    return false;
}

void TGIFImage::SaveToClipboardFormat(QMimeData& data) {
    if (FrameList.empty())
        return;
    data.setImageData(Frame(0).Bitmap().Image().copy());
    // The GIF bytes are offered only when all frames have code; otherwise other programs get just
    // the image of the first frame.
    if (!std::all_of(FrameList.begin(), FrameList.end(),
                     [](const auto& frame) { return HasCode(*frame->Item); }))
        return;
    TMemoryStream stream;
    // Written with true like WriteData, since LoadFromClipboardFormat reads a 32-bit length before
    // the GIF.
    WriteGIF(stream, true);
    data.setData(kGIFClipboardFormat,
                 QByteArray(static_cast<const char*>(stream.Memory()), qsizetype(stream.Size())));
}

void TGIFImage::LoadFromClipboardFormat(const QMimeData& data) {
    if (data.hasFormat(kGIFClipboardFormat)) {
        const QByteArray bytes = data.data(kGIFClipboardFormat);
        TMemoryStream stream;
        stream.WriteBuffer(bytes.constData(), bytes.size());
        stream.SetPosition(0);
        const int64_t length = int32_t(stream.ReadLE<uint32_t>());
        if (length > stream.Size() - stream.Position())
            throw platform::EReadError("Stream read error");
        ReadGIF(length, stream, false);
        if (!FrameList.empty()) {
            CurrentFrame = 0;
            const QImage image = qvariant_cast<QImage>(data.imageData());
            // An image that came along becomes the first frame's bitmap, so Bitmap need not decode
            // the code.
            if (data.hasImage() && !image.isNull()) {
                platform::TBitmapGraphic pasted;
                pasted.LoadFromClipboardFormat(data);
                auto bitmap = std::make_unique<TBitmap>();
                bitmap->Assign(pasted.Bitmap());
                Frame(0).SetBitmap(std::move(bitmap));
            }
        }
        return;
    }
    platform::TBitmapGraphic pasted;
    pasted.LoadFromClipboardFormat(data);
    Assign(pasted.Bitmap());
}

// ---- Registration ----

void RegisterGIFPictureClass() {
    // Of two calls only the first registers, and only the second undo unregisters.
    if (gRegistrations++ > 0)
        return;
    platform::RegisterClipboardFormatA(kGIFClipboardFormat);
    const platform::TGraphicFactory factory = [] { return std::make_unique<TGIFImage>(); };
    platform::TPicture::RegisterFileFormat("gif", "CompuServe GIF Image", "TGIFImage", factory);
    platform::TPicture::RegisterClipboardFormat(kGIFClipboardFormat, "TGIFImage", factory);
}

void UnregisterGIFPictureClass() {
    // A call without a matching registration is ignored, which keeps the count from going below
    // zero.
    if (gRegistrations == 0 || --gRegistrations > 0)
        return;
    platform::TPicture::UnregisterGraphicClass("TGIFImage");
}

} // namespace imaging
