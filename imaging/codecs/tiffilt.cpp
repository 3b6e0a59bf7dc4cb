/*
 * Loads one page of a TIFF stream. IEReadTIFF checks the byte-order letters, walks the directory
 * chain to count the pages and pick the wanted one, and fills the load parameters from that page's
 * tags and its EXIF and GPS directories. The tags that steer decoding are gathered in a TTIFFPage,
 * from which ReadPixels sets up mask and bitmap and starts the decoder. Order matters: the height
 * and the colour map must be known before ReadPixelTags, which relies on both. Trouble found here
 * sets *Progress.Aborting, and parameters filled up to that point keep their values.
 */
#include "imaging/codecs/tiffilt.h"

#include "imaging/codecs/iecodecglobals.h"
#include "imaging/codecs/iecodecwork.h"
#include "imaging/codecs/ieexif.h"
#include "imaging/codecs/ietagshandler.h"
#include "imaging/codecs/tiffilt_exif.h"
#include "imaging/codecs/tiffilt_read.h"
#include "imaging/codecs/tiffilt_read_jpeg.h"
#include "imaging/codecs/zazodedio_params.h"
#include "imaging/core/hyiedefs_mask.h"
#include "imaging/core/ieannot.h"
#include "imaging/core/ieicc.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/rtl/Round.h"
#include "platform/rtl/Stream.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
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
    // Data is already in Intel order, so there is nothing to swap.
    if (Intel)
        return;
    // The cap of 4 is what splits an 8-byte rational into two separately swapped halves; type 12
    // is exempt because a double must be reversed across all 8 bytes.
    const int32_t unit = Type == 12 ? 8 : std::min(IETIFFTypeSize(Type), 4);
    if (unit < 2)
        return;
    // A tail shorter than one unit is left as it is: with unit 4 and Size 10, bytes 0 to 7 are
    // swapped and the last two stay.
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
    // Checked before the table is copied or walked: 12 bytes per entry after the 2-byte count, so
    // 3 entries need at least 38 bytes.
    if (count > MaxEntries || data.size() < 2 + 12 * size_t(count))
        return;
    // Starts zeroed at its full table size, so an entry skipped below stays as 12 zero bytes and
    // the count and the positions of the others still hold.
    std::vector<uint8_t> out(2 + 12 * size_t(count), 0);
    platform::PutLE16(out.data(), uint16_t(count));
    const int64_t streamSize = Exif.Stream->Size();
    for (uint32_t i = 0; i < count; ++i) {
        // A one-entry directory sharing the EXIF directory's stream, base and byte order, so that
        // ParseEntries and EntryBytes can be used on a note entry. Offsets inside the note
        // therefore count from the same base as those of the page.
        TTIFFDirectory one;
        one.Intel = Exif.Intel;
        one.Stream = Exif.Stream;
        one.Base = Exif.Base;
        one.ParseEntries(data.data() + 2 + 12 * size_t(i), 1);
        TTIFFEntry& entry = one.Entries[0];
        // One unknown type discards the whole note, including the entries already converted, since
        // nothing reaches Handler before the loop ends.
        if (entry.Type > 12) {
            Handler.Clear();
            return;
        }
        // Widened to 64 bits before multiplying: a large 32-bit Count times the type size could
        // overflow otherwise.
        const int64_t size = int64_t(entry.Count) * IETIFFTypeSize(entry.Type);
        uint8_t* place = out.data() + 2 + 12 * size_t(i);
        uint8_t value[4] = {};
        // Values of up to 4 bytes sit in the entry itself. All four raw bytes are copied but just
        // the used ones are swapped, so two 16-bit values are swapped one by one.
        if (size <= 4) {
            std::memcpy(value, entry.Raw, 4);
            ToIntel(Exif.Intel, entry.Type, value, size);
        } else {
            // A count as large as the stream cannot be genuine; rejecting it here keeps EntryBytes
            // from being asked for it.
            if (int64_t(entry.Count) >= streamSize || entry.Value == 0)
                continue;
            std::vector<uint8_t> bytes = one.EntryBytes(entry);
            if (bytes.empty())
                continue;
            ToIntel(Exif.Intel, entry.Type, bytes.data(), size);
            // The offset must be taken before the insert, while the size of out is still where the
            // value will start. With 2 entries the table takes 26 bytes, so a first long value of
            // 10 bytes gets offset 26 and the next one 36.
            platform::PutLE32(value, uint32_t(out.size()));
            out.insert(out.end(), bytes.begin(), bytes.end());
            // The insert may have moved the buffer, which would leave the earlier pointer
            // dangling.
            place = out.data() + 2 + 12 * size_t(i);
        }
        platform::PutLE16(place, entry.Tag);
        platform::PutLE16(place + 2, entry.Type);
        platform::PutLE32(place + 4, entry.Count);
        std::memcpy(place + 8, value, 4);
    }
    // The handler parses its own Data, so the rebuilt block has to be written before
    // ParseDirectory runs.
    Handler.Data.WriteBuffer(out.data(), int64_t(out.size()));
    Handler.ParseDirectory();
}

// Copies tags to Params by walking the field tables, each row naming the directory, tag and
// member. Members are assigned whether or not the tag exists, so values from an earlier load do
// not linger.
void ReadEXIFFields(const TTIFFDirectory& Page, const TTIFFDirectory& Exif,
                    const TTIFFDirectory& Gps, TIOParamsVals& Params) {
    auto dir = [&](TTIFFIFD Ifd) -> const TTIFFDirectory& {
        return Ifd == TTIFFIFD::Page ? Page : Ifd == TTIFFIFD::EXIF ? Exif : Gps;
    };
    for (const TEXIFStringField& f : EXIFStringFields())
        Params.*f.Field = dir(f.IFD).ReadString(f.Tag);
    // Where the table marks negative values as skipped, a missing tag is stored as -1, which keeps
    // it apart from a stored 0.
    for (const TEXIFIntegerField& f : EXIFIntegerFields())
        Params.*f.Field = dir(f.IFD).ReadInteger(f.Tag, f.SkipNegative ? -1 : 0);
    for (const TEXIFRationalField& f : EXIFRationalFields()) {
        // Presence is tested once for the tag because the fallback comes from the table row and
        // applies to all elements of the field.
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
    // The first 8 bytes of the comment name its character set and the text follows. A comment of 8
    // bytes or fewer gives an empty text.
    Params.EXIFUserCommentCharset = comment.substr(0, 8);
    Params.EXIFUserComment = comment.size() > 8 ? comment.substr(8) : std::string();
    Params.EXIFGPSVersionID.clear();
    for (uint8_t b : Gps.ReadRawData(tagGPSVersionID))
        Params.EXIFGPSVersionID += (Params.EXIFGPSVersionID.empty() ? "" : ".") + std::to_string(b);
    // An empty string means the tag is missing, whereas a stored 0 gives "0".
    Params.EXIFGPSAltitudeRef =
        Gps.Find(tagGPSAltitudeRef) ? std::to_string(Gps.ReadInteger(tagGPSAltitudeRef, 0)) : "";
    ReadMakerNote(Exif, Params.EXIFMakerNote);
}

// Translates the file's compression tag into the code kept in Params.TIFFCompression. Tag 3 yields
// 2 or 3 depending on bit 0 of the T4 options, and unlisted tags yield 11. Decoding does not use
// this result: ReadPixelTags stores the raw tag value in the layout.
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

// The colour map's 2^Bits entries (fewer when the tag holds fewer): all reds, then greens,
// then blues; 16-bit values unless every one is below 256.
void ReadColorMap(const TTIFFDirectory& Page, int32_t Bits, TIOParamsVals& Params) {
    if (!Page.Find(tagColorMap) || Bits < 1)
        return;
    const std::vector<int32_t> values = Page.ReadArray(tagColorMap);
    // The shift is capped at 16 bits, and a short map limits the entries: 8 bits with 768 values
    // gives 256 entries, with 600 values just 200, and the greens are then read from index 200.
    const size_t n = std::min(size_t(1) << std::min(Bits, 16), values.size() / 3);
    if (n == 0)
        return;
    // The scale is decided once for the whole map, over the 3 * n values in use. A highest value
    // of 65535 shifts all of them down by 8 bits, giving 255; a highest of 200 leaves all
    // unchanged.
    const int32_t highest = *std::max_element(values.begin(), values.begin() + 3 * n);
    auto level = [&](size_t i) { return uint8_t(highest < 256 ? values[i] : values[i] >> 8); };
    Params.FilePalette.resize(n);
    // The pixel is filled blue, green, red, hence the third plane of the map comes first.
    for (size_t i = 0; i < n; ++i)
        Params.FilePalette[i] = TIERGBPixel{level(2 * n + i), level(n + i), level(i)};
}

// The page's pixel layout from its tags; False when they cannot describe pixels (samples or
// bits per sample outside 1..32, or unequal bits per sample).
bool ReadLayout(const TTIFFDirectory& Page, TTIFFPage& Layout) {
    const std::vector<int32_t> bits = Page.ReadArray(tagBitsPerSample);
    // A missing tag means 1 bit per sample. The comparison below then refuses mixed depths such as
    // 5, 6, 5.
    Layout.Bits = bits.empty() ? 1 : bits.front();
    if (std::any_of(bits.begin(), bits.end(), [&](int32_t b) { return b != Layout.Bits; }))
        return false;
    Layout.Samples = Page.ReadInteger(tagSamplesPerPixel, 1);
    return Layout.Samples >= 1 && Layout.Samples <= 32 && Layout.Bits >= 1 && Layout.Bits <= 32;
}

// ReadArray delivers signed values; the conversion back to unsigned restores offsets from 2 GB up,
// so -2147483648 becomes 2147483648.
std::vector<uint32_t> ReadOffsets(const TTIFFDirectory& Page, uint16_t Tag) {
    const std::vector<int32_t> values = Page.ReadArray(Tag);
    return std::vector<uint32_t>(values.begin(), values.end());
}

// Fills the layout with what the decoders need. Layout.Height must already be set, as the strip
// height is limited by it, and Params.FilePalette must already hold the page's colour map, as it
// is copied here.
void ReadPixelTags(const TTIFFDirectory& Page, const TIOParamsVals& Params, TTIFFPage& Layout) {
    Layout.Stream = Page.Stream;
    Layout.Base = Page.Base;
    Layout.Intel = Page.Intel;
    Layout.TileWidth = std::max(Page.ReadInteger(tagTileWidth, 0), 0);
    Layout.TileLength = std::max(Page.ReadInteger(tagTileLength, 0), 0);
    Layout.TileIndex = Params.TIFFTileIndex;
    // Missing, zero, negative or too large values all mean one strip for the whole image: with
    // height 100, both -1 and 5000 become 100.
    const int32_t rowsPerStrip = Page.ReadInteger(TIFFTag::RowsPerStrip, -1);
    Layout.RowsPerStrip =
        rowsPerStrip <= 0 || rowsPerStrip > Layout.Height ? Layout.Height : rowsPerStrip;
    Layout.Planar = Page.ReadInteger(tagPlanarConfig, 1);
    Layout.Compression = Page.ReadInteger(tagCompression, 1);
    Layout.Predictor = Page.ReadInteger(TIFFTag::Predictor, 1);
    // One format a sample: the first that is not unsigned integers, when any is.
    for (int32_t format : Page.ReadArray(TIFFTag::SampleFormat))
        if (Layout.SampleFormat == 1)
            Layout.SampleFormat = format;
    Layout.T4Options = Page.ReadInteger(tagT4Options, 0);
    Layout.T6Options = Page.ReadInteger(TIFFTag::T6Options, 0);
    Layout.FillOrder = Page.ReadInteger(tagFillOrder, 1);
    Layout.YCbCrSubH = Page.ReadArrayElement(TIFFTag::YCbCrSubSampling, 0, 2);
    Layout.YCbCrSubV = Page.ReadArrayElement(TIFFTag::YCbCrSubSampling, 1, 2);
    // A stored 0 is treated like a missing tag, so the decoder gets neither factor as zero.
    if (Layout.YCbCrSubH == 0)
        Layout.YCbCrSubH = 2;
    if (Layout.YCbCrSubV == 0)
        Layout.YCbCrSubV = 2;
    Layout.JPEGProc = Page.ReadInteger(TIFFTag::JPEGProc, 0);
    Layout.JPEGInterchangeOffset = uint32_t(Page.ReadInteger(TIFFTag::JPEGInterchangeFormat, 0));
    Layout.JPEGInterchangeLength =
        uint32_t(Page.ReadInteger(TIFFTag::JPEGInterchangeFormatLength, 0));
    Layout.StripOffsets = ReadOffsets(Page, TIFFTag::StripOffsets);
    Layout.StripByteCounts = ReadOffsets(Page, TIFFTag::StripByteCounts);
    Layout.TileOffsets = ReadOffsets(Page, TIFFTag::TileOffsets);
    Layout.TileByteCounts = ReadOffsets(Page, TIFFTag::TileByteCounts);
    for (int32_t v : Page.ReadArray(TIFFTag::ExtraSamples))
        if (Layout.ExtraSamples.size() < 10)
            Layout.ExtraSamples.push_back(uint16_t(v));
    Layout.ColorMap = Params.FilePalette;
    Layout.JPEGTables = Page.ReadRawData(TIFFTag::JPEGTables);
    Layout.Software = Page.ReadString(TIFFTag::Software);
    // A decoder set in Params takes precedence over the global one. Both may be null; IEReadTIFF
    // then aborts for compression 5.
    Layout.LZW = Params.TIFFLZWDecoder ? Params.TIFFLZWDecoder : IETIFFLZWDecoder;
}

// The tags the page's pixels are decoded by whose values may be stored apart from the
// directory's entries: lost, they change the pixels, where other tags only change what is said
// about them.
constexpr uint16_t kPixelValueTags[] = {
    tagBitsPerSample,      TIFFTag::StripOffsets, TIFFTag::StripByteCounts,
    tagColorMap,           TIFFTag::TileOffsets,  TIFFTag::TileByteCounts,
    TIFFTag::ExtraSamples, TIFFTag::SampleFormat, TIFFTag::JPEGTables,
};

// Whether the stream holds the page's directory as far as its pixels need it: all its entries
// and the values of the pixel tags. A file cut short inside them loads as a failure.
bool PixelTagsWhole(const TTIFFDirectory& Page) {
    return !Page.Cut &&
           std::all_of(std::begin(kPixelValueTags), std::end(kPixelValueTags), [&](uint16_t Tag) {
               const TTIFFEntry* entry = Page.Find(Tag);
               // A missing tag does not count as cut off, since the readers have defaults for it.
               return !entry || Page.ValueInside(*entry);
           });
}

// Decides whether the page gets a mask. Four samples with photometric 2 qualify even without an
// ExtraSamples tag, while four samples with photometric 5 qualify only when that tag is present.
// Two samples count as gray plus alpha unless they are 1 bit each.
bool NeedsAlpha(const TTIFFPage& Page) {
    const int32_t s = Page.Samples;
    const int32_t firstExtra = Page.ExtraSamples.empty() ? 0 : Page.ExtraSamples.front();
    return (s == 4 && firstExtra == 2) || (s > 3 && !Page.ExtraSamples.empty()) ||
           (s == 2 && Page.Bits > 1) || (s == 4 && Page.Photometric == 2);
}

// Allocates the bitmap (and mask) and decodes the page's pixels.
void ReadPixels(TTIFFPage& Page, TIEBitmap& Bitmap, TIEMask*& Mask, bool IgnoreAlpha,
                bool IsThumbnail, TIOParamsVals& Params, TIEProgressRecord& Progress) {
    constexpr int32_t LargestThumbnail = 400;
    // Must come before the mask and bitmap are allocated, so that a size the page cannot back up
    // costs no memory.
    if (!Page.ClaimFits()) {
        SetAbort(Progress);
        return;
    }
    // Old-style JPEG pages skip this test because they go to a decoder of their own further down.
    if (!Page.IsOldJPEG() && !Page.Decodable(Page.PixelFormat(Params.NativePixelFormat))) {
        SetAbort(Progress);
        return;
    }
    if (!IgnoreAlpha && NeedsAlpha(Page)) {
        // An existing mask is reused. One created here belongs to the caller, even when a later
        // step aborts.
        if (!Mask)
            Mask = new TIEMask;
        Mask->AllocateBits(Page.Width, Page.Height, 8);
        // Fully opaque to start with, so pixels the decoder does not reach stay visible. The page
        // gets the mask only if it really has 8 bits per pixel after allocation.
        Mask->Fill(255);
        Page.Mask = Mask->BitsPerPixel == 8 ? Mask : nullptr;
    }
    // Either side above the limit refuses the thumbnail: 400 x 400 passes, 401 x 10 aborts.
    if (IsThumbnail && (Page.Width > LargestThumbnail || Page.Height > LargestThumbnail)) {
        SetAbort(Progress);
        return;
    }
    if (Page.IsOldJPEG()) {
        TIFFDecodeOldJPEG(Page, Bitmap, Progress);
        return;
    }
    const TIEPixelFormat format = Page.PixelFormat(Params.NativePixelFormat);
    TIEReadImage target(Bitmap, format);
    TIEBitmap& image = target.Image();
    // Sizes of 0 or less can get here, because IEReadTIFF lets thumbnails through without checking
    // their size.
    if (Page.Width <= 0 || Page.Height <= 0 || !image.Allocate(Page.Width, Page.Height, format)) {
        SetAbort(Progress);
        return;
    }
    // Done after Allocate, which sets up the ie8p image whose palette is filled. Entries beyond
    // 256 are ignored.
    if (format == ie8p)
        for (size_t i = 0; i < Params.FilePalette.size() && i < 256; ++i)
            image.SetPaletteColor(int32_t(i), Params.FilePalette[i]);
    if (IsThumbnail)
        image.Fill(0);
    // Decoding goes into the target's image, and HandOver must follow it; the early return above
    // leaves without handing over.
    TIFFDecodePage(Page, image, Progress);
    target.HandOver(Progress);
}

} // namespace

// Counts the pages in PageCount and loads the one chosen by Params->TIFFImageIndex. With Params
// null, or an index outside the chain, it returns after counting, without setting the abort flag
// or touching Bitmap and Mask. ParamsOnly fills Params but decodes no pixels.
void IEReadTIFF(TIEBitmap* Bitmap, platform::TStream& Stream, int32_t& PageCount,
                TIOParamsVals* Params, TIEProgressRecord& Progress, bool ParamsOnly, TIEMask*& Mask,
                bool RelativeOffsets, bool IgnoreAlpha, bool IsThumbnail) {
    PageCount = 0;
    TTIFFDirectory page;
    page.Stream = &Stream;
    // The header is where the stream stands; offsets count from there or from the start.
    const int64_t start = Stream.Position();
    page.Base = RelativeOffsets ? start : 0;
    uint8_t header[8];
    if (!TTIFFDirectory::ReadAt(Stream, start, header, 8) ||
        !((header[0] == 'I' && header[1] == 'I') || (header[0] == 'M' && header[1] == 'M'))) {
        SetAbort(Progress);
        return;
    }
    // Has to be set before Get32 reads the first offset, and before walk is copied from page,
    // since both depend on the byte order.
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
        // Recorded before the directory is read, so one whose next offset points to itself also
        // ends the chain.
        seen.insert(offset);
        int64_t next = 0;
        // A directory that cannot be read is not counted; the pages before it remain usable.
        if (!walk.ReadIFD(offset, &next))
            break;
        ++PageCount;
        // The walk goes on after the wanted page is found, because PageCount must cover the whole
        // chain.
        if (index == wanted) {
            page.Entries = std::move(walk.Entries);
            page.Cut = walk.Cut;
            found = true;
        }
        // The header takes the first 8 bytes, so no directory can start below 8. The cast also
        // makes offsets from 2 GB up negative, which ends the chain too.
        if (int32_t(next) < 8 || page.Base + next >= streamSize || seen.count(next))
            next = 0;
        offset = next;
    }
    if (!found)
        return;
    // Params cannot be null here: without it wanted is -1, which no index equals, so found stays
    // false.
    TIOParamsVals& params = *Params;

    if (params.TIFFSubImageIndex >= 0) {
        const int32_t sub = page.ReadArrayElement(tagSubIFDs, params.TIFFSubImageIndex, 0);
        // Read into a copy, so that a sub-image that is missing or unreadable leaves the main
        // page's entries in place.
        TTIFFDirectory subPage = page;
        if (sub > 0 && subPage.ReadIFD(sub)) {
            page.Entries = std::move(subPage.Entries);
            page.Cut = subPage.Cut;
        }
    }
    // Copied for the stream, base and byte order. The entries are then cleared, so that without an
    // EXIF or GPS directory the lookups find nothing instead of the page's own tags.
    TTIFFDirectory exif = page, gps = page;
    exif.Entries.clear();
    gps.Entries.clear();
    const int32_t exifOffset = page.ReadInteger(tagEXIFIFD, 0);
    const int32_t gpsOffset = page.ReadInteger(tagGPSIFD, 0);
    if (exifOffset > 0 && exif.ReadIFD(exifOffset))
        params.EXIFPresent = true;
    if (gpsOffset > 0)
        gps.ReadIFD(gpsOffset);

    TTIFFPage layout;
    if (!ReadLayout(page, layout)) {
        SetAbort(Progress);
        return;
    }
    const int32_t bitsPerSample = layout.Bits, samples = layout.Samples;
    int32_t width = page.ReadInteger(tagImageWidth, 0),
            height = page.ReadInteger(tagImageLength, 0);
    // A single tile is loaded as an image of its own. Without tile tags both sizes become -1, and
    // the size test further down aborts unless a thumbnail is being read.
    if (params.TIFFTileIndex != -1) {
        width = page.ReadInteger(tagTileWidth, -1);
        height = page.ReadInteger(tagTileLength, -1);
    }
    const int32_t compression = page.ReadInteger(tagCompression, 1);
    int32_t photometric = page.ReadInteger(tagPhotometric, 2);
    // Photometric 2 means RGB, which one 1-bit sample cannot be, and it is also the default for a
    // missing tag. Such pages are taken as 0, white is zero.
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
    // Values 0 to 6 are kept and 8 becomes 7; others leave the parameter as it was. The decoder
    // gets the unmapped value through layout.Photometric.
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
    // Per-centimetre values become per inch: 118.11 * 2.54 is 299.9994, which rounds to 300 dpi.
    // The EXIF fields keep the unrounded figure, and a dpi that rounds to 0 is replaced by the
    // default.
    const double xResolution = page.ReadRational(tagXResolution) * factor;
    const double yResolution = page.ReadRational(tagYResolution) * factor;
    const int32_t dpiX = int32_t(platform::Round(xResolution));
    const int32_t dpiY = int32_t(platform::Round(yResolution));
    params.SetDpiX(dpiX != 0 ? dpiX : IEDefaultDPIX);
    params.SetDpiY(dpiY != 0 ? dpiY : IEDefaultDPIY);
    params.EXIFXResolution = xResolution;
    params.EXIFYResolution = yResolution;
    // Positions are truncated, not rounded: 1.9 becomes 1.
    params.TIFFXPosition = int32_t(page.ReadRational(tagXPosition) * factor);
    params.TIFFYPosition = int32_t(page.ReadRational(tagYPosition) * factor);
    // Must run before ReadPixelTags and ReadPixels, which take the palette from
    // params.FilePalette.
    ReadColorMap(page, bitsPerSample, params);

    if ((width > 0 && height > 0) || IsThumbnail) {
        layout.Width = width;
        layout.Height = height;
        layout.Photometric = photometric;
        layout.Params = &params;
        ReadPixelTags(page, params, layout);
        // Tested before ParamsOnly is considered, so an LZW page without a decoder aborts even
        // when just the parameters are wanted.
        if (layout.Compression == 5 && !layout.LZW) {
            SetAbort(Progress);
        } else if (!ParamsOnly && !Bitmap) {
            SetAbort(Progress);
        } else if (!ParamsOnly) {
            ReadPixels(layout, *Bitmap, Mask, IgnoreAlpha, IsThumbnail, params, Progress);
            // Checked after decoding, so whatever could be decoded stays in the bitmap while the
            // load still counts as failed.
            if (!PixelTagsWhole(page))
                SetAbort(Progress);
        }
        if (!ParamsOnly && Bitmap && params.TIFFApplyOrientation)
            IEApplyExifOrientation(*Bitmap, params.TIFFOrientation());
    } else {
        SetAbort(Progress);
    }
    // Releases just the transform; the profile itself stays in params for the caller.
    if (TIEICC* profile = params.SourceProfile.get(); profile && profile->HasTransform())
        profile->FreeTransform();
}

} // namespace imaging
