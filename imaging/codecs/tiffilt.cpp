#include "imaging/codecs/tiffilt.h"

#include "imaging/codecs/tiffilt_exif.h"
#include "imaging/core/ieannot.h"
#include "imaging/core/ieicc.h"
#include "imaging/core/ietagshandler.h"
#include "imaging/io/zazodedio_params.h"
#include "imaging/view/ieview.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/rtl/Round.h"
#include "platform/rtl/Stream.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

namespace imaging {

// ---------------------------------------------------------------- reading one
// page

namespace {

void SetAbort(TIEProgressRecord& Progress) {
    if (Progress.Aborting)
        *Progress.Aborting = true;
}

// Element by element to Intel order: 16- and 32-bit values swapped, rationals
// by halves, doubles whole; bytes and texts unchanged.
void ToIntel(bool Intel, uint16_t Type, uint8_t* Data, int64_t Size) {
    if (Intel)
        return;
    const int32_t unit = Type == 12 ? 8 : std::min(IETIFFTypeSize(Type), 4);
    if (unit < 2)
        return;
    for (int64_t i = 0; i + unit <= Size; i += unit)
        std::reverse(Data + i, Data + i + unit);
}

// The maker note of the EXIF directory into Handler, in Intel order with its
// long values packed after the entries (offsets from the start of the handler's
// data).
void ReadMakerNote(const TTIFFDirectory& Exif, TIETagsHandler& Handler) {
    constexpr uint32_t MaxEntries = 256;
    Handler.Clear();
    const TTIFFEntry* note = Exif.Find(tagMakerNote);
    if (!note)
        return;
    const std::vector<uint8_t> data = Exif.EntryBytes(*note);
    if (data.size() < 2)
        return;
    const uint32_t count = Exif.Get16(data.data());
    if (count > MaxEntries || data.size() < 2 + 12 * size_t(count))
        return;
    std::vector<uint8_t> out(2 + 12 * size_t(count), 0);
    platform::PutLE16(out.data(), uint16_t(count));
    const int64_t streamSize = Exif.Stream->Size();
    for (uint32_t i = 0; i < count; ++i) {
        TTIFFDirectory one;
        one.Intel = Exif.Intel;
        one.Stream = Exif.Stream;
        one.Base = Exif.Base;
        one.ParseEntries(data.data() + 2 + 12 * size_t(i), 1);
        TTIFFEntry& entry = one.Entries[0];
        if (entry.Type > 12) {
            Handler.Clear();
            return;
        }
        const int64_t size = int64_t(entry.Count) * IETIFFTypeSize(entry.Type);
        uint8_t* place = out.data() + 2 + 12 * size_t(i);
        uint8_t value[4] = {};
        if (size <= 4) {
            std::memcpy(value, entry.Raw, 4);
            ToIntel(Exif.Intel, entry.Type, value, size);
        } else {
            if (int64_t(entry.Count) >= streamSize || entry.Value == 0)
                continue;
            std::vector<uint8_t> bytes = one.EntryBytes(entry);
            if (bytes.empty())
                continue;
            ToIntel(Exif.Intel, entry.Type, bytes.data(), size);
            platform::PutLE32(value, uint32_t(out.size()));
            out.insert(out.end(), bytes.begin(), bytes.end());
            place = out.data() + 2 + 12 * size_t(i);
        }
        platform::PutLE16(place, entry.Tag);
        platform::PutLE16(place + 2, entry.Type);
        platform::PutLE32(place + 4, entry.Count);
        std::memcpy(place + 8, value, 4);
    }
    Handler.Data.WriteBuffer(out.data(), int64_t(out.size()));
    Handler.ParseDirectory();
}

void ReadEXIFFields(const TTIFFDirectory& Page, const TTIFFDirectory& Exif,
                    const TTIFFDirectory& Gps, TIOParamsVals& Params) {
    auto dir = [&](TTIFFIFD Ifd) -> const TTIFFDirectory& {
        return Ifd == TTIFFIFD::Page ? Page : Ifd == TTIFFIFD::EXIF ? Exif : Gps;
    };
    for (const TEXIFStringField& f : EXIFStringFields())
        Params.*f.Field = dir(f.IFD).ReadString(f.Tag);
    for (const TEXIFIntegerField& f : EXIFIntegerFields())
        Params.*f.Field = dir(f.IFD).ReadInteger(f.Tag, f.SkipNegative ? -1 : 0);
    for (const TEXIFRationalField& f : EXIFRationalFields()) {
        const bool present = dir(f.IFD).Find(f.Tag) != nullptr;
        for (int32_t i = 0; i < f.Count; ++i)
            f.Element(Params, i) = present ? dir(f.IFD).ReadRational(f.Tag, i) : f.Default;
    }
    for (const TEXIFUTF16Field& f : EXIFUTF16Fields())
        Params.*f.Field = Page.ReadUTF16(f.Tag);
    Params.EXIFResolutionUnit = Page.ReadInteger(tagResolutionUnit, 0);
    for (int32_t i = 0; i < 2; ++i)
        Params.EXIFISOSpeedRatings[size_t(i)] = Exif.ReadArrayElement(tagISOSpeedRatings, i, 0);
    const std::string comment = Exif.ReadString(tagUserComment);
    Params.EXIFUserCommentCharset = comment.substr(0, 8);
    Params.EXIFUserComment = comment.size() > 8 ? comment.substr(8) : std::string();
    Params.EXIFGPSVersionID.clear();
    for (uint8_t b : Gps.ReadRawData(tagGPSVersionID))
        Params.EXIFGPSVersionID += (Params.EXIFGPSVersionID.empty() ? "" : ".") + std::to_string(b);
    Params.EXIFGPSAltitudeRef =
        Gps.Find(tagGPSAltitudeRef) ? std::to_string(Gps.ReadInteger(tagGPSAltitudeRef, 0)) : "";
    ReadMakerNote(Exif, Params.EXIFMakerNote);
}

uint8_t CompressionCode(int32_t Tag, int32_t T4Options) {
    switch (Tag) {
    case 1:
        return 0;
    case 2:
        return 1;
    case 3:
        return (T4Options & 1) ? 3 : 2;
    case 4:
        return 4;
    case 5:
        return 5;
    case 6:
        return 6;
    case 7:
        return 7;
    case 32773:
        return 8;
    case 32946:
        return 9;
    case 8:
        return 10;
    default:
        return 11;
    }
}

// The colour map's 2^Bits entries: all reds, then greens, then blues; 16-bit
// values unless every one is below 256.
void ReadColorMap(const TTIFFDirectory& Page, int32_t Bits, TIOParamsVals& Params) {
    if (!Page.Find(tagColorMap) || Bits < 1 || Bits > 16)
        return;
    const size_t n = size_t(1) << Bits;
    const std::vector<int32_t> values = Page.ReadArray(tagColorMap);
    if (values.size() < 3 * n)
        return;
    const int32_t highest = *std::max_element(values.begin(), values.begin() + 3 * n);
    auto level = [&](size_t i) { return uint8_t(highest < 256 ? values[i] : values[i] >> 8); };
    Params.FilePalette.resize(n);
    for (size_t i = 0; i < n; ++i)
        Params.FilePalette[i] = TIERGBPixel{level(2 * n + i), level(n + i), level(i)};
}

} // namespace

void IEReadTIFF(TIEBitmap* Bitmap, platform::TStream& Stream, int32_t& PageCount,
                TIOParamsVals* Params, TIEProgressRecord& Progress, bool ParamsOnly, TIEMask*& Mask,
                bool RelativeOffsets, bool IgnoreAlpha, bool IsThumbnail) {
    (void)Bitmap;
    (void)Mask;
    (void)IgnoreAlpha;
    PageCount = 0;
    TTIFFDirectory page;
    page.Stream = &Stream;
    page.Base = RelativeOffsets ? Stream.Position() : 0;
    uint8_t header[8];
    if (!TTIFFDirectory::ReadAt(Stream, page.Base, header, 8) ||
        !((header[0] == 'I' && header[1] == 'I') || (header[0] == 'M' && header[1] == 'M'))) {
        SetAbort(Progress);
        return;
    }
    page.Intel = header[0] == 'I';
    int64_t offset = page.Get32(header + 4);

    // The IFD chain: an offset seen before, pointing backwards into the header or
    // past the stream ends it.
    const int32_t wanted = Params ? Params->TIFFImageIndex : -1;
    const int64_t streamSize = Stream.Size();
    bool found = false;
    std::set<int64_t> seen;
    TTIFFDirectory walk = page;
    for (int32_t index = 0; offset != 0; ++index) {
        seen.insert(offset);
        int64_t next = 0;
        if (!walk.ReadIFD(offset, &next))
            break;
        ++PageCount;
        if (index == wanted) {
            page.Entries = std::move(walk.Entries);
            found = true;
        }
        if (int32_t(next) < 8 || page.Base + next >= streamSize || seen.count(next))
            next = 0;
        offset = next;
    }
    if (!found)
        return;
    TIOParamsVals& params = *Params;

    if (params.TIFFSubImageIndex >= 0) {
        const int32_t sub = page.ReadArrayElement(tagSubIFDs, params.TIFFSubImageIndex, 0);
        TTIFFDirectory subPage = page;
        if (sub > 0 && subPage.ReadIFD(sub))
            page.Entries = std::move(subPage.Entries);
    }
    TTIFFDirectory exif = page, gps = page;
    exif.Entries.clear();
    gps.Entries.clear();
    const int32_t exifOffset = page.ReadInteger(tagEXIFIFD, 0);
    const int32_t gpsOffset = page.ReadInteger(tagGPSIFD, 0);
    if (exifOffset > 0 && exif.ReadIFD(exifOffset))
        params.EXIFPresent = true;
    if (gpsOffset > 0)
        gps.ReadIFD(gpsOffset);

    const std::vector<int32_t> bits = page.ReadArray(tagBitsPerSample);
    const int32_t bitsPerSample = bits.empty() ? 1 : bits.front();
    if (std::any_of(bits.begin(), bits.end(), [&](int32_t b) { return b != bitsPerSample; })) {
        SetAbort(Progress);
        return;
    }
    const int32_t samples = page.ReadInteger(tagSamplesPerPixel, 1);
    int32_t width = page.ReadInteger(tagImageWidth, 0),
            height = page.ReadInteger(tagImageLength, 0);
    if (params.TIFFTileIndex != -1) {
        width = page.ReadInteger(tagTileWidth, -1);
        height = page.ReadInteger(tagTileLength, -1);
    }
    const int32_t compression = page.ReadInteger(tagCompression, 1);
    int32_t photometric = page.ReadInteger(tagPhotometric, 2);
    if (samples == 1 && bitsPerSample == 1 && compression >= 1 && compression <= 4 &&
        photometric == 2)
        photometric = 0;

    params.BitsPerSample = bitsPerSample;
    params.SamplesPerPixel = samples;
    params.Width = params.StoredWidth = width;
    params.Height = params.StoredHeight = height;
    params.TIFFByteOrder = page.Intel;
    params.SetImageCount(PageCount);
    params.SetTIFFOrientation(page.ReadInteger(tagOrientation, 1));
    params.TIFFCompression = CompressionCode(compression, page.ReadInteger(tagT4Options, 0));
    if (photometric >= 0 && photometric <= 6)
        params.TIFFPhotometric = uint8_t(photometric);
    else if (photometric == 8)
        params.TIFFPhotometric = 7;
    params.TIFFPlanarConfig = page.ReadInteger(tagPlanarConfig, 1);
    params.TIFFDocumentName = page.ReadString(tagDocumentName);
    params.TIFFImageDescription = page.ReadString(tagImageDescription);
    params.TIFFPageName = page.ReadString(tagPageName);
    params.TIFFPageNumber = page.ReadArrayElement(tagPageNumber, 0, 0);
    params.TIFFPageCount = page.ReadArrayElement(tagPageNumber, 1, 0);
    params.TIFFFillOrder = page.ReadInteger(tagFillOrder, 1);
    ReadEXIFFields(page, exif, gps, params);

    // Metadata blocks.
    if (const TTIFFEntry* iptc = page.Find(tagIPTC)) {
        const std::vector<uint8_t> block = page.EntryBytes(*iptc);
        params.IPTCInfoList.LoadFromBuffer(block.data(), int32_t(block.size()));
    } else {
        params.IPTCInfoList.Clear();
    }
    if (const TTIFFEntry* xmp = page.Find(tagXMP);
        xmp && (xmp->Type == tiffBYTE || xmp->Type == tiffUNDEFINED)) {
        const std::vector<uint8_t> bytes = page.EntryBytes(*xmp);
        params.XMPPacket.assign(bytes.begin(), bytes.end());
    }
    if (page.Find(tagAnnotations)) {
        const std::vector<uint8_t> bytes = page.ReadRawData(tagAnnotations);
        params.GetImagingAnnot()->LoadFromBuffer(bytes.data(), int32_t(bytes.size()));
    }
    if (page.Find(tagICCProfile)) {
        const std::vector<uint8_t> bytes = page.ReadRawData(tagICCProfile);
        params.GetSourceProfile()->LoadFromBuffer(bytes.data(), int32_t(bytes.size()));
    }

    // Resolution in dots per inch (unit 3: centimetres).
    const double factor = page.ReadInteger(tagResolutionUnit, 2) == 3 ? 2.54 : 1.0;
    const double xResolution = page.ReadRational(tagXResolution) * factor;
    const double yResolution = page.ReadRational(tagYResolution) * factor;
    const int32_t dpiX = int32_t(platform::Round(xResolution));
    const int32_t dpiY = int32_t(platform::Round(yResolution));
    params.SetDpiX(dpiX != 0 ? dpiX : IEDefaultDPIX);
    params.SetDpiY(dpiY != 0 ? dpiY : IEDefaultDPIY);
    params.EXIFXResolution = xResolution;
    params.EXIFYResolution = yResolution;
    params.TIFFXPosition = int32_t(page.ReadRational(tagXPosition) * factor);
    params.TIFFYPosition = int32_t(page.ReadRational(tagYPosition) * factor);
    ReadColorMap(page, bitsPerSample, params);

    // Pixels: the decoders are not part of this layer.
    if (!((params.Width > 0 && params.Height > 0) || IsThumbnail) || !ParamsOnly)
        SetAbort(Progress);
    if (TIEICC* profile = params.SourceProfile.get(); profile && profile->HasTransform())
        profile->FreeTransform();
}

} // namespace imaging
