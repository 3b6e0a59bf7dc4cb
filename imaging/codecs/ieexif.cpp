/*
 * Moves EXIF and XMP data between byte blocks and the parameter record, leaving the directory work
 * to the TIFF reader and writer. Loading parses the tags into a temporary record, copies the EXIF
 * group to the caller's, then rewinds the stream and decodes the thumbnail with the same temporary
 * record. RAW previews take that path with two candidate pages. The TIFF calls run with abort
 * flags of their own, so a failed thumbnail does not abort the caller's operation.
 */
#include "imaging/codecs/ieexif.h"

#include "imaging/codecs/ietagshandler.h"
#include "imaging/codecs/tiffilt.h"
#include "imaging/codecs/zazodedio_params.h"
#include "imaging/core/hyieutils_streams.h"
#include "imaging/core/iebitmap.h"
#include "imaging/core/zazodedproc_routines_geometry.h"
#include "platform/rtl/ByteOrder.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace imaging {

namespace {

constexpr uint8_t EXIFHeader[6] = {'E', 'x', 'i', 'f', 0, 0};
// The explicit length keeps the closing zero byte, which a view built from the bare literal would
// drop.
constexpr std::string_view XMPSignature{"http://ns.adobe.com/xap/1.0/\0", 29};
constexpr int32_t TIFFHeaderSearch = 131072;

// A progress record with its own cleared abort flag.
struct TQuietProgress {
    bool Aborting = false;
    TIEProgressRecord Record;
    // Record points at this object's own flag, so a copied object would still report to the
    // original.
    TQuietProgress() { Record.Aborting = &Aborting; }
};

// Restores a stream's position when it goes out of scope.
class TPositionGuard {
public:
    explicit TPositionGuard(platform::TStream& Stream)
        : fStream(Stream), fPosition(Stream.Position()) {}
    ~TPositionGuard() { fStream.SetPosition(fPosition); }
    int64_t Position() const { return fPosition; }

private:
    platform::TStream& fStream;
    int64_t fPosition;
};

// Params' thumbnail, created when missing, emptied.
TIEBitmap& EmptyThumbnail(TIOParamsVals& Params) {
    if (!Params.EXIFThumbnail)
        Params.EXIFThumbnail = std::make_unique<TIEBitmap>();
    Params.EXIFThumbnail->FreeImage(true);
    return *Params.EXIFThumbnail;
}

// The abort flag ends with this call: callers go on with whatever tags Temp received.
void ReadTags(platform::TStream& Stream, TIOParamsVals& Temp) {
    TQuietProgress progress;
    TIEMask* mask = nullptr;
    int32_t pages = 0;
    IEReadTIFF(nullptr, Stream, pages, &Temp, progress.Record, true, mask, true, true, false);
}

void ReadThumbnailPage(platform::TStream& Stream, TIOParamsVals& Temp, int32_t Page,
                       TIEBitmap& Bitmap) {
    TQuietProgress progress;
    TIEMask* mask = nullptr;
    int32_t pages = 0;
    Temp.SetImageIndex(Page);
    IEReadTIFF(&Bitmap, Stream, pages, &Temp, progress.Record, false, mask, true, true, true);
    // A failed decode leaves no partial picture, so callers need only test for an empty bitmap.
    if (progress.Aborting)
        Bitmap.FreeImage(true);
}

} // namespace

void IESaveEXIFToBuffer(TIOParamsVals& Params, std::vector<uint8_t>& Buffer) {
    platform::TMemoryStream tiff;
    TQuietProgress progress;
    // No bitmap is passed, so this first pass writes the tags alone.
    IEWriteTIFF(tiff, false, nullptr, Params, progress.Record);
    if (Params.EXIFThumbnail && !Params.EXIFThumbnail->IsEmpty()) {
        // The thumbnail goes into a copy: a failed page write leaves the tags
        // alone.
        platform::TMemoryStream withThumbnail;
        withThumbnail.WriteBuffer(tiff.Memory(), tiff.Size());
        // Writing left the position at the end; the second TIFF write starts from the first byte
        // of the existing stream and adds page index 1 behind the tags.
        withThumbnail.SetPosition(0);
        TIOParamsVals thumbnailParams(nullptr);
        thumbnailParams.SetImageIndex(1);
        thumbnailParams.TIFFCompression = 6;
        TQuietProgress thumbnailProgress;
        IEWriteTIFF(withThumbnail, true, Params.EXIFThumbnail.get(), thumbnailParams,
                    thumbnailProgress.Record);
        if (!thumbnailProgress.Aborting) {
            tiff.Clear();
            tiff.WriteBuffer(withThumbnail.Memory(), withThumbnail.Size());
        }
    }
    // Replaces whatever Buffer held. The TIFF stream follows the six header bytes, and its offsets
    // count from its own first byte.
    Buffer.assign(std::begin(EXIFHeader), std::end(EXIFHeader));
    const auto* bytes = static_cast<const uint8_t*>(tiff.Memory());
    Buffer.insert(Buffer.end(), bytes, bytes + tiff.Size());
}

bool IELoadEXIFFromBuffer(const uint8_t* Data, int32_t Length, TIOParamsVals& Params) {
    if (!IEIsEXIFBlock(Data, Length))
        return false;
    TIOParamsVals temp(Params.OwnerIO());
    TIEMemStream stream(Data + 6, Length - 6);
    // Emptied before reading, so a block without a thumbnail does not leave the previous one in
    // Params.
    TIEBitmap& thumbnail = EmptyThumbnail(Params);
    ReadTags(stream, temp);
    IECopyEXIF(temp, Params);
    // IECopyEXIF deliberately leaves this flag alone, so it is set here.
    Params.EXIFPresent = true;
    stream.SetPosition(0);
    // Page 0 carries the main image's tags; the thumbnail is page 1.
    ReadThumbnailPage(stream, temp, 1, thumbnail);
    // The orientation was read with the tags and copied above, so this must follow IECopyEXIF.
    IEApplyExifOrientation(thumbnail, Params.EXIFOrientation());
    return true;
}

void IECopyEXIF(const TIOParamsVals& Source, TIOParamsVals& Dest) {
    if (&Source == &Dest)
        return;
    // Kept across the group assignment: the caller decides whether Dest counts as having EXIF.
    const bool present = Dest.EXIFPresent;
    static_cast<TIEEXIFFields&>(Dest) = static_cast<const TIEEXIFFields&>(Source);
    Dest.EXIFPresent = present;
    Dest.SetEXIFOrientation(Source.EXIFOrientation());
    Dest.EXIFMakerNote.Assign(Source.EXIFMakerNote);
}

const uint8_t* IEFindXMPPacket(const uint8_t* Data, int32_t Length) {
    // At least one byte must follow the 29-byte signature, but only its first 24 bytes are
    // compared. The packet then starts after the first zero byte wherever that lies, at offset 29
    // for the full signature. If the zero is the last byte, the result is Data + Length, an empty
    // packet rather than nil.
    if (!Data || Length < 30 || std::memcmp(Data, XMPSignature.data(), 24) != 0)
        return nullptr;
    const uint8_t* zero = std::find(Data, Data + Length, uint8_t(0));
    return zero == Data + Length ? nullptr : zero + 1;
}

bool IEReadXMPPacket(const uint8_t* Data, int32_t Length, TIOParamsVals& Params) {
    const uint8_t* packet = IEFindXMPPacket(Data, Length);
    if (!packet)
        return false;
    Params.XMPPacket.assign(packet, Data + Length);
    return true;
}

void IEBuildXMPPacket(const TIOParamsVals& Params, std::vector<uint8_t>& Buffer) {
    Buffer.assign(XMPSignature.begin(), XMPSignature.end());
    Buffer.insert(Buffer.end(), Params.XMPPacket.begin(), Params.XMPPacket.end());
}

int64_t IEFindTIFFHeader(TIEBufferedReadStream& Stream) {
    const TPositionGuard guard(Stream);
    std::vector<uint8_t> head(TIFFHeaderSearch);
    const int64_t count = Stream.Read(head.data(), TIFFHeaderSearch);
    const int64_t size = Stream.Size();
    // A short read only shortens the search; a header needs all 8 bytes inside what was read.
    for (int64_t offset = 0; offset + 8 <= count; ++offset) {
        const uint8_t* p = head.data() + offset;
        const bool intel = p[0] == 'I' && p[1] == 'I';
        if (!intel && !(p[0] == 'M' && p[1] == 'M'))
            continue;
        const uint16_t version = intel ? platform::GetLE16(p + 2) : platform::GetBE16(p + 2);
        const int32_t first = int32_t(intel ? platform::GetLE32(p + 4) : platform::GetBE32(p + 4));
        // The letters alone occur by chance, so version and first directory offset must fit too.
        // Bytes 49 49 2A 00 08 00 00 00 give version 42 and offset 8, accepted when the stream is
        // longer than 8 bytes. An offset with its top bit set turns negative and is refused.
        if (first >= 0 && first < size && (version == 42 || version == 0x4F52 || version == 0x5352))
            return offset;
    }
    return -1;
}

bool IEReadRawTIFFPreview(TIEBufferedReadStream& Stream, TIOParamsVals& Params) {
    const TPositionGuard guard(Stream);
    TIOParamsVals temp(Params.OwnerIO());
    TIEBitmap a, b;
    EmptyThumbnail(Params);
    ReadTags(Stream, temp);
    IECopyEXIF(temp, Params);
    Params.EXIFPresent = true;
    // Each TIFF read moves the position, so both page reads first return to the start the guard
    // recorded.
    Stream.SetPosition(guard.Position());
    ReadThumbnailPage(Stream, temp, 0, a);
    Stream.SetPosition(guard.Position());
    ReadThumbnailPage(Stream, temp, 1, b);
    // The narrower image that is not all black; equal widths give none.
    const int32_t wa = a.IsEmpty() ? 0 : a.Width(), wb = b.IsEmpty() ? 0 : b.Width();
    // Widths 160 and 1024 pick a. If a is all black, b does not step in, since 1024 is not below
    // 160, and the thumbnail stays empty. A page that failed to decode counts as width 0 and
    // leaves the choice to the other.
    if (wa > 0 && (wa < wb || wb == 0) && !a.IsAllZero())
        Params.EXIFThumbnail->Assign(&a);
    else if (wb > 0 && (wb < wa || wa == 0) && !b.IsAllZero())
        Params.EXIFThumbnail->Assign(&b);
    return true;
}

void IEApplyExifOrientation(TIEBitmap& Bitmap, int32_t Orientation) {
    constexpr int32_t Horizontal = 0, Vertical = 1;
    // Exact quarter turn (positive: counter-clockwise), the alpha channel too.
    auto turn = [&](double Angle) {
        const TIEPixelFormat format = Bitmap.PixelFormat();
        if (format == ie24RGB || format == ie1g)
            IERotateShear24(Bitmap, Angle);
        else
            IERotateAnyFormat(Bitmap, Angle);
        // The alpha channel is a bitmap of its own and must turn with the pixels to keep matching
        // their size.
        if (Bitmap.HasAlphaChannel())
            IERotateAnyFormat(*Bitmap.EnsureAlphaChannel(), Angle);
    };
    switch (Orientation) {
    case 2:
        IEFlipBitmap(Bitmap, Horizontal);
        break;
    case 3:
        // Two flips make a half turn without swapping width and height.
        IEFlipBitmap(Bitmap, Vertical);
        IEFlipBitmap(Bitmap, Horizontal);
        break;
    case 4:
        IEFlipBitmap(Bitmap, Vertical);
        break;
    case 5:
        // The clockwise turn takes pixel (x, y) of an image of height H to (H-1-y, x), and the
        // flip takes that to (y, x), swapping rows and columns. Flipping first would give the
        // result of orientation 7 instead.
        turn(-90);
        IEFlipBitmap(Bitmap, Horizontal);
        break;
    case 6:
        turn(-90);
        break;
    case 7:
        turn(90);
        IEFlipBitmap(Bitmap, Horizontal);
        break;
    case 8:
        turn(90);
        break;
    default:
        break;
    }
}

} // namespace imaging
