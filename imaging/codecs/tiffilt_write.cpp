/*
 * Writes one TIFF page, either as a new file or linked into the page chain of an existing one.
 * PlanPage settles the bitmap, sample layout and compression, then AddImage writes the pixel data
 * and gathers the tags in a TIFDBuilder, which sends longer values to the stream at once. The
 * directory therefore follows its data, and the header or link that points to it is filled in last
 * by seeking back. All steps share one abort flag, which short writes and positions beyond the
 * format's offsets set.
 */
#include "imaging/codecs/tiffilt.h"

#include "imaging/codecs/ietagshandler.h"
#include "imaging/codecs/jpegfilt.h"
#include "imaging/codecs/tiffilt_exif.h"
#include "imaging/codecs/tiffilt_strips.h"
#include "imaging/codecs/zazodedio_params.h"
#include "imaging/core/ieannot.h"
#include "imaging/core/ieicc.h"
#include "imaging/core/neurquant.h"
#include "imaging/core/zazodedproc_routines_bilevel.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/rtl/Round.h"
#include "platform/rtl/Stream.h"

#include <QString>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <sstream>

namespace imaging {

void IEDoubleToRational(double Value, int32_t& Numerator, int32_t& Denominator) {
    constexpr double Largest = 2147483640.0;
    // Starts with six decimals and gives up one at a time until the numerator fits 32 bits: 72.5
    // becomes 72500000/1000000, while 5000.25 would need 5000250000 and becomes 500025000/100000.
    // The fraction is not reduced.
    int64_t denominator = 1000000;
    while (denominator > 1 && std::fabs(Value) * double(denominator) > Largest)
        denominator /= 10;
    // The clamp catches values too large even with denominator 1: 3000000000 is written as
    // 2147483647/1.
    const double numerator = std::clamp(double(platform::Round(Value * double(denominator))),
                                        -2147483647.0, 2147483647.0);
    Numerator = int32_t(numerator);
    Denominator = int32_t(denominator);
}

namespace {

// The writer's output: data blocks at even offsets; every offset is the
// absolute stream position. Short writes set the abort flag.
class TTIFFOutput {
public:
    TTIFFOutput(platform::TStream& Stream, bool& Aborting) : fStream(Stream), fAborting(Aborting) {}

    void Write(const void* Data, int64_t Count) {
        if (Count > 0)
            IESafeWrite(fStream, fAborting, Data, Count);
    }
    // Call this right before writing a block, as the answer is the block's offset only while
    // nothing else is written in between.
    uint32_t Even() {
        if (fStream.Position() % 2 != 0)
            Write("", 1);
        return IETIFFOffset(fStream.Position(), fAborting);
    }
    uint32_t Block(const std::vector<uint8_t>& Bytes) {
        const uint32_t position = Even();
        Write(Bytes.data(), int64_t(Bytes.size()));
        return position;
    }
    platform::TStream& Stream() { return fStream; }
    bool& Aborting() { return fAborting; }

private:
    platform::TStream& fStream;
    bool& fAborting;
};

// The entries of one IFD, collected by the entry builders; values above four
// bytes are written as data blocks at once.
class TIFDBuilder {
public:
    explicit TIFDBuilder(TTIFFOutput& Out) : fOut(Out) {}

    // Count is in units of Type, not bytes: two SHORTs fill the entry's four bytes, while three
    // take six and go to a data block, with the entry holding their offset. An Add can thus write
    // to the stream, so it must not fall in the middle of another block.
    void Add(uint16_t Tag, uint16_t Type, uint32_t Count, const std::vector<uint8_t>& Bytes) {
        TTIFFEntry entry;
        entry.Tag = Tag;
        entry.Type = Type;
        entry.Count = Count;
        if (Bytes.size() <= 4)
            std::copy(Bytes.begin(), Bytes.end(), entry.Raw);
        else
            platform::PutLE32(entry.Raw, fOut.Block(Bytes));
        fEntries.push_back(entry);
    }
    // An entry whose data the caller wrote at Offset.
    void AddAt(uint16_t Tag, uint16_t Type, uint32_t Count, uint32_t Offset) {
        TTIFFEntry entry;
        entry.Tag = Tag;
        entry.Type = Type;
        entry.Count = Count;
        platform::PutLE32(entry.Raw, Offset);
        fEntries.push_back(entry);
    }
    void Long(uint16_t Tag, uint32_t Value) {
        std::vector<uint8_t> bytes(4);
        platform::PutLE32(bytes.data(), Value);
        Add(Tag, tiffLONG, 1, bytes);
    }
    // Values are cut to their low 16 bits and stored low byte first: 300 becomes the bytes 44 and
    // 1.
    void Shorts(uint16_t Tag, std::initializer_list<int32_t> Values) {
        std::vector<uint8_t> bytes;
        for (int32_t v : Values)
            bytes.insert(bytes.end(), {uint8_t(v), uint8_t(v >> 8)});
        Add(Tag, tiffSHORT, uint32_t(Values.size()), bytes);
    }
    void Shorts(uint16_t Tag, const std::vector<uint16_t>& Values) {
        std::vector<uint8_t> bytes(Values.size() * 2);
        for (size_t i = 0; i < Values.size(); ++i)
            platform::PutLE16(bytes.data() + 2 * i, Values[i]);
        Add(Tag, tiffSHORT, uint32_t(Values.size()), bytes);
    }
    // One LONG in the entry, or an array written out.
    void Longs(uint16_t Tag, const std::vector<uint32_t>& Values) {
        std::vector<uint8_t> bytes(Values.size() * 4);
        for (size_t i = 0; i < Values.size(); ++i)
            platform::PutLE32(bytes.data() + 4 * i, Values[i]);
        Add(Tag, tiffLONG, uint32_t(Values.size()), bytes);
    }
    // At eight bytes a rational does not fit the entry, so each call writes a data block.
    void Rational(uint16_t Tag, uint32_t Numerator, uint32_t Denominator) {
        std::vector<uint8_t> bytes(8);
        platform::PutLE32(bytes.data(), Numerator);
        platform::PutLE32(bytes.data() + 4, Denominator);
        Add(Tag, tiffRATIONAL, 1, bytes);
    }
    // Value/1.
    void Whole(uint16_t Tag, int32_t Value) { Rational(Tag, uint32_t(Value), 1); }
    void Byte(uint16_t Tag, uint16_t Type, int32_t Value) { Add(Tag, Type, 1, {uint8_t(Value)}); }
    void Rationals(uint16_t Tag, const std::vector<double>& Values, bool Signed) {
        std::vector<uint8_t> bytes(Values.size() * 8);
        for (size_t i = 0; i < Values.size(); ++i) {
            int32_t numerator, denominator;
            IEDoubleToRational(Values[i], numerator, denominator);
            platform::PutLE32(bytes.data() + 8 * i, uint32_t(numerator));
            platform::PutLE32(bytes.data() + 8 * i + 4, uint32_t(denominator));
        }
        Add(Tag, Signed ? tiffSRATIONAL : tiffRATIONAL, uint32_t(Values.size()), bytes);
    }
    // ASCII: nothing for an empty text; up to four characters in the entry
    // without a zero, longer texts written out with their zero.
    void Ascii(uint16_t Tag, const std::string& Text) {
        if (Text.empty())
            return;
        std::vector<uint8_t> bytes(Text.begin(), Text.end());
        if (bytes.size() > 4)
            bytes.push_back(0);
        Add(Tag, tiffASCII, uint32_t(bytes.size()), bytes);
    }
    // Exactly the text's bytes (count = length).
    void Bytes(uint16_t Tag, uint16_t Type, const std::string& Text) {
        Add(Tag, Type, uint32_t(Text.size()), std::vector<uint8_t>(Text.begin(), Text.end()));
    }
    // Little-endian UTF-16 with a zero character, as BYTEs.
    void UTF16(uint16_t Tag, const std::string& Text) {
        // The count is in bytes and includes the closing zero: a text of two plain letters gives
        // 6. Characters beyond the 16-bit range take two units.
        std::vector<uint8_t> bytes;
        for (char16_t unit : QString::fromStdString(Text).toStdU16String())
            bytes.insert(bytes.end(), {uint8_t(unit), uint8_t(unit >> 8)});
        bytes.insert(bytes.end(), {0, 0});
        Add(Tag, tiffBYTE, uint32_t(bytes.size()), bytes);
    }

    // The IFD at an even offset: count, entries sorted by tag, next-IFD offset.
    // Answers its position.
    uint32_t WriteIFD(uint32_t Next) {
        // Tags are added in whatever order suits the writer, but the format wants them ascending.
        // The stable sort keeps entries that share a tag in the order they were added.
        std::stable_sort(fEntries.begin(), fEntries.end(),
                         [](const TTIFFEntry& a, const TTIFFEntry& b) { return a.Tag < b.Tag; });
        // Two bytes of count, 12 per entry and 4 for the next link: 10 entries make 126 bytes.
        std::vector<uint8_t> ifd(2 + 12 * fEntries.size() + 4);
        platform::PutLE16(ifd.data(), uint16_t(fEntries.size()));
        uint8_t* p = ifd.data() + 2;
        for (const TTIFFEntry& entry : fEntries) {
            platform::PutLE16(p, entry.Tag);
            platform::PutLE16(p + 2, entry.Type);
            platform::PutLE32(p + 4, entry.Count);
            std::memcpy(p + 8, entry.Raw, 4);
            p += 12;
        }
        platform::PutLE32(p, Next);
        return fOut.Block(ifd);
    }

private:
    TTIFFOutput& fOut;
    std::vector<TTIFFEntry> fEntries;
};

// The maker-note directory of Handler as one UNDEFINED block: the entries with
// a known type and less than 1,024 bytes of data, their long values after them
// at even offsets, the offsets made absolute.
void WriteMakerNote(TTIFFOutput& Out, TIFDBuilder& Exif, TIETagsHandler& Handler) {
    // Data shorter than one 12-byte entry gives no maker note at all, not an empty one.
    if (Handler.Data.Size() < 12)
        return;
    std::vector<const TTIFFEntry*> kept;
    for (const TTIFFEntry& entry : Handler.Directory.Entries)
        if (entry.Type <= 12 && int64_t(entry.Count) * IETIFFTypeSize(entry.Type) < 1024)
            kept.push_back(&entry);
    // Taken before the block is built, because the offsets inside it are start plus the place in
    // the block. Nothing else may be written to Out until the whole block goes out below.
    const uint32_t start = Out.Even();
    std::vector<uint8_t> block(2 + 12 * kept.size());
    platform::PutLE16(block.data(), uint16_t(kept.size()));
    for (size_t i = 0; i < kept.size(); ++i) {
        const TTIFFEntry& entry = *kept[i];
        uint8_t* p = block.data() + 2 + 12 * i;
        platform::PutLE16(p, entry.Tag);
        platform::PutLE16(p + 2, entry.Type);
        platform::PutLE32(p + 4, entry.Count);
        std::memcpy(p + 8, entry.Raw, 4);
        if (int64_t(entry.Count) * IETIFFTypeSize(entry.Type) > 4) {
            const std::vector<uint8_t> data = Handler.Directory.EntryBytes(entry);
            if (block.size() % 2 != 0)
                block.push_back(0);
            // The address is worked out afresh instead of through p, because growing the block may
            // have moved its memory. With two entries kept, the table ends at 26, so the first
            // long value gets the offset start + 26. As start is even, an even place in the block
            // is an even offset.
            platform::PutLE32(block.data() + 2 + 12 * i + 8, start + uint32_t(block.size()));
            block.insert(block.end(), data.begin(), data.end());
            // When fewer bytes could be had than the entry counts, zeros make up the rest, so that
            // the count in the table stays true.
            block.resize(block.size() + (int64_t(entry.Count) * IETIFFTypeSize(entry.Type) -
                                         int64_t(data.size())));
        }
    }
    Out.Write(block.data(), int64_t(block.size()));
    Exif.AddAt(tagMakerNote, tiffUNDEFINED, uint32_t(block.size()), start);
}

// The fields of one directory from the tables.
void AddTableFields(TIFDBuilder& Ifd, TTIFFIFD Which, TIOParamsVals& Params) {
    // The string and integer tables name their fields by pointers to members of Params. Each loop
    // passes over the rows that belong to another directory, so the function is called once per
    // directory.
    for (const TEXIFStringField& f : EXIFStringFields()) {
        if (f.IFD != Which)
            continue;
        const std::string& text = Params.*f.Field;
        if (!f.InEntry)
            Ifd.Ascii(f.Tag, text);
        else if (f.Always || !text.empty())
            Ifd.Bytes(f.Tag, f.WriteType, text);
    }
    for (const TEXIFIntegerField& f : EXIFIntegerFields()) {
        const int32_t value = Params.*f.Field;
        if (f.IFD != Which || (f.SkipNegative && value < 0))
            continue;
        if (f.WriteType == tiffLONG)
            Ifd.Long(f.Tag, uint32_t(value));
        else if (f.WriteType == tiffSHORT)
            Ifd.Shorts(f.Tag, {value});
        else
            Ifd.Byte(f.Tag, f.WriteType, value);
    }
    for (const TEXIFRationalField& f : EXIFRationalFields()) {
        // Only the first element decides whether an array is left out; the others are written
        // along with it.
        if (f.IFD != Which || (f.SkipNegative && f.Element(Params, 0) < 0))
            continue;
        std::vector<double> values;
        for (int32_t i = 0; i < f.Count; ++i)
            values.push_back(f.Element(Params, i));
        Ifd.Rationals(f.Tag, values, f.Signed);
    }
}

// The GPS version "2.2.0.0" as its four bytes.
std::string GPSVersionBytes(const std::string& Text) {
    // Missing parts stay 0 and parts after the fourth are ignored: "2.3" gives the bytes 2, 3, 0,
    // 0.
    std::string bytes(4, '\0');
    std::istringstream in(Text);
    std::string part;
    for (size_t i = 0; i < 4 && std::getline(in, part, '.'); ++i)
        bytes[i] = char(std::atoi(part.c_str()));
    return bytes;
}

// Fills the page's directory from the EXIF fields and writes the EXIF and GPS directories
// completely, since the page's entries need their offsets. The page's own directory is still open
// afterwards and is written by IEWriteTIFF.
void AddEXIFSet(TTIFFOutput& Out, TIFDBuilder& Page, TIOParamsVals& Params) {
    AddTableFields(Page, TTIFFIFD::Page, Params);
    // The resolution is written as a whole number. One between 0 and 1 is cut to 0 and gets no
    // tag, just like one that is 0.
    if (const int32_t x = int32_t(Params.EXIFXResolution); x != 0)
        Page.Whole(tagXResolution, x);
    if (const int32_t y = int32_t(Params.EXIFYResolution); y != 0)
        Page.Whole(tagYResolution, y);
    Page.Shorts(tagOrientation, {Params.TIFFOrientation()});
    Page.Shorts(tagResolutionUnit, {2});
    for (const TEXIFUTF16Field& f : EXIFUTF16Fields())
        if (!(Params.*f.Field).empty())
            Page.UTF16(f.Tag, Params.*f.Field);

    TIFDBuilder exif(Out);
    AddTableFields(exif, TTIFFIFD::EXIF, Params);
    exif.Shorts(tagISOSpeedRatings, {Params.EXIFISOSpeedRatings[0], Params.EXIFISOSpeedRatings[1]});
    exif.Ascii(tagUserComment, Params.EXIFUserCommentCharset + Params.EXIFUserComment);
    WriteMakerNote(Out, exif, Params.EXIFMakerNote);
    // The maker note and the other long values are in the stream by now, so the directory can
    // follow them. Its next link is 0 because it hangs from a page entry and is not part of the
    // page chain.
    Page.Long(tagEXIFIFD, exif.WriteIFD(0));

    // The version decides for the whole GPS directory: when it is empty, the other GPS fields are
    // not written either.
    if (Params.EXIFGPSVersionID.empty())
        return;
    TIFDBuilder gps(Out);
    gps.Bytes(tagGPSVersionID, tiffBYTE, GPSVersionBytes(Params.EXIFGPSVersionID));
    gps.Byte(tagGPSAltitudeRef, tiffBYTE, std::atoi(Params.EXIFGPSAltitudeRef.c_str()));
    AddTableFields(gps, TTIFFIFD::GPS, Params);
    Page.Long(tagGPSIFD, gps.WriteIFD(0));
}

// Where a new page goes in a file written before: the link (the header's first-IFD field or a
// next-IFD field) that will point to it, and that link's old value.
struct TInsertPoint {
    int64_t Link = 4;
    uint32_t OldValue = 0;
    // Counts the pages of the whole chain, also those after the insert point.
    int32_t Pages = 0;
};

// Walks the IFD chain from the header. False for a file not starting with "II" and for a link
// that points outside the stream or to an IFD seen before (the chain would never end).
bool FindInsertPoint(platform::TStream& Stream, int32_t Index, TInsertPoint& Point) {
    uint8_t bytes[4];
    if (!TTIFFDirectory::ReadAt(Stream, 0, bytes, 4) || bytes[0] != 'I' || bytes[1] != 'I')
        return false;
    const int64_t size = Stream.Size();
    std::set<uint32_t> seen;
    int64_t link = 4;
    bool found = false;
    // Each turn stands on the link to page i. In a chain of two pages with Index 1, turn 0 reads
    // the header's link, turn 1 records the link to the second page, and turn 2 reads the closing
    // 0 and ends with Pages at 2. An Index past the end is met by the closing 0, so the page is
    // appended.
    for (int32_t i = 0;; ++i) {
        if (!TTIFFDirectory::ReadAt(Stream, link, bytes, 4))
            return false;
        const uint32_t value = platform::GetLE32(bytes);
        // The walk goes on after the point is found, to count the remaining pages and check their
        // links before anything is written.
        if (!found && (i == Index || value == 0)) {
            Point.Link = link;
            Point.OldValue = value;
            found = true;
        }
        if (value == 0)
            return true;
        if (value + int64_t(2) > size || !seen.insert(value).second ||
            !TTIFFDirectory::ReadAt(Stream, value, bytes, 2))
            return false;
        // The next link follows the 2-byte count and the 12-byte entries: for a directory at 1000
        // with 10 entries it is at 1122.
        link = int64_t(value) + 2 + 12 * int64_t(platform::GetLE16(bytes));
        ++Point.Pages;
    }
}

// The page to write and how, from the bitmap and the parameter record.
struct TPagePlan {
    // Points at the caller's bitmap or at Owned. Code that changes pixels must go through Own
    // first, so that the caller's bitmap stays as it was.
    TIEBitmap* Image = nullptr;
    std::unique_ptr<TIEBitmap> Owned;
    // Kept with the plan because the quantizer is built on it before the rows are written and the
    // colour map is written from it afterwards.
    std::vector<TIERGBPixel> Palette;
    std::unique_ptr<TIEQuantizer> Quantizer;
    TTIFFStripJob Job;
    uint8_t JPEGColorSpace = 0;
    int32_t Samples = 3;
    std::vector<uint16_t> Bits;
    uint16_t Photometric = 2;

    void Replace(std::unique_ptr<TIEBitmap> Bitmap) {
        Owned = std::move(Bitmap);
        Image = Owned.get();
    }
    void ConvertTo(TIEPixelFormat Format) {
        // The copy is filled before Replace runs, since Image may point at the Owned bitmap that
        // Replace frees.
        auto copy = std::make_unique<TIEBitmap>(Image->Width(), Image->Height(), Format);
        copy->ConvertCopyFrom(Image);
        Replace(std::move(copy));
    }
    // The image made ours (a copy while it is the caller's).
    TIEBitmap& Own() {
        if (!Owned) {
            auto copy = std::make_unique<TIEBitmap>();
            copy->Assign(Image);
            Replace(std::move(copy));
        }
        return *Image;
    }
};

bool IsOneOf(int32_t Value, std::initializer_list<int32_t> Values) {
    return std::find(Values.begin(), Values.end(), Value) != Values.end();
}

int32_t LargestIndex(TIEBitmap& Bitmap) {
    int32_t largest = 0;
    for (int32_t y = 0; y < Bitmap.Height(); ++y) {
        const uint8_t* row = Bitmap.GetScanline(y);
        // Needs a width of at least 1, as an empty row has no largest element to read. IEWriteTIFF
        // turns empty bitmaps away.
        largest = std::max<int32_t>(largest, *std::max_element(row, row + Bitmap.Width()));
    }
    return largest;
}

// Takes the numbering of Params.TIFFPhotometric, which is not quite that of the file: 7 selects
// Lab here, and PlanPage writes 8 for it. Values not listed, 6 among them, are laid out as RGB.
TTIFFLayout LayoutOfPhotometric(int32_t Photometric) {
    switch (Photometric) {
    case 0:
    case 1:
        return TTIFFLayout::Gray;
    case 3:
        return TTIFFLayout::Palette;
    case 5:
        return TTIFFLayout::CMYK;
    case 7:
        return TTIFFLayout::Lab;
    default:
        return TTIFFLayout::RGB;
    }
}

// Steps 1 to 6 of a page: the image to write, its sample layout, compression and predictor.
// The four layout fields of Params are normalised in place.
void PlanPage(TIEBitmap& Bitmap, TIOParamsVals& Params, TPagePlan& Plan) {
    Plan.Image = &Bitmap;
    // Formats without a row layout of their own are written as 24-bit colour.
    if (!IsOneOf(Bitmap.PixelFormat(), {ie1g, ie8p, ie8g, ie16g, ie24RGB, ieCMYK, ieRGB48}))
        Plan.ConvertTo(ie24RGB);
    // The bitmap's format is brought in line with the request in both directions, because the code
    // below takes ie1g to mean a bilevel page.
    const bool bilevel = Params.BitsPerSample == 1 && Params.SamplesPerPixel == 1;
    if (!bilevel && Plan.Image->PixelFormat() == ie1g) {
        Plan.ConvertTo(ie24RGB);
    } else if (bilevel && Plan.Image->PixelFormat() != ie1g) {
        TIERGBPixel dark, light;
        if (auto twoColors = IEMakeBilevelFromTwoColors(*Plan.Image, dark, light))
            Plan.Replace(std::move(twoColors));
        else
            Plan.ConvertTo(ie1g);
    }
    TIEBitmap* image = Plan.Image;

    int32_t& bits = Params.BitsPerSample;
    int32_t& samples = Params.SamplesPerPixel;
    uint8_t& photometric = Params.TIFFPhotometric;
    uint8_t& compression = Params.TIFFCompression;
    if (samples == 1 && ((bits >= 2 && bits <= 8) || bits == 16)) {
        // The number of levels or colours: 16 for 4 bits, and 256 for 8 bits as well as for 16.
        const int32_t count = std::min(1 << bits, 256);
        // Palette images whose palette is gray, or whose indexes do not fit the depth, are
        // written from their colours.
        if (image->PixelFormat() == ie8p &&
            (IEIsGrayBitmap(image) || (bits < 8 && LargestIndex(*image) >= (1 << bits)))) {
            Plan.ConvertTo(ie24RGB);
            // The conversion may have freed the bitmap the old pointer named, and the quantizer
            // below must see the converted one.
            image = Plan.Image;
        }
        Plan.Palette.resize(size_t(count));
        Plan.Quantizer = std::make_unique<TIEQuantizer>(*image, Plan.Palette, 0, count);
        // Gray and palette pages keep the compression choices 5, 8 and 9. Any other, JPEG's 7
        // included, becomes 0, which the switch below writes uncompressed.
        if (!IsOneOf(compression, {5, 8, 9}))
            compression = 0;
        if (Plan.Quantizer->IsGray()) {
            photometric = 1;
        } else {
            // The quantizer found colours, so its indexes are written with a colour map. With at
            // most 256 entries they fit 8 bits, and RGBRow relies on 16-bit rows being gray.
            photometric = 3;
            if (bits == 16)
                bits = 8;
        }
    }
    const TIEPixelFormat format = image->PixelFormat();
    if (photometric == 3 && samples > 1)
        photometric = 2;
    // The rules from here on depend on their order, since each sees what the ones before it set.
    // This one runs twice: a 48-bit image set to 16 bits and 3 samples is lowered to 8 bits by the
    // next test, and the second call puts the 16 bits back.
    const auto rgb48 = [&] {
        if (format == ieRGB48) {
            samples = 3;
            bits = 16;
            photometric = 2;
        }
    };
    rgb48();
    if (bits > 8 && samples != 1) {
        samples = 3;
        bits = 8;
        photometric = 2;
    }
    if (photometric <= 1 && bits == 8 && samples == 3)
        photometric = 2;
    if (photometric == 2 && samples == 1 && bits == 1)
        photometric = 1;
    if (photometric == 6 && compression != 7)
        photometric = 2;
    if (photometric == 2 && samples > 3)
        samples = 3;
    rgb48();
    // Comes last so that no rule above can undo it: a CMYK bitmap has four samples of 8 bits
    // whatever was asked for.
    if (format == ieCMYK) {
        samples = 4;
        bits = 8;
        photometric = 5;
    }

    TTIFFStripJob& job = Plan.Job;
    job.Layout = LayoutOfPhotometric(photometric);
    switch (compression) {
    case 1:
    case 2:
    case 3:
    case 4:
        job.Compression = std::array<uint16_t, 4>{tiffCCITTRLE, tiffCCITTFax3, tiffCCITTFax3,
                                                  tiffCCITTFax4}[compression - 1];
        // Choices 2 and 3 share one compression code and differ only in this flag.
        job.TwoDimensional = compression == 3;
        break;
    case 5:
        job.LZW = Params.TIFFLZWEncoder ? Params.TIFFLZWEncoder : IETIFFLZWEncoder;
        // The encoder in Params goes before the general one. With neither set, the page is written
        // uncompressed.
        job.Compression = job.LZW ? tiffLZW : tiffNone;
        break;
    case 6:
    case 7:
        // For these two, the number in Params equals the TIFF code, so it is passed on unchanged.
        job.Compression = compression;
        break;
    case 8:
        job.Compression = tiffPackBits;
        break;
    case 9:
    case 10:
        job.Compression = tiffDeflate;
        break;
    default:
        job.Compression = tiffNone;
    }
    const bool fax = IsOneOf(job.Compression, {tiffCCITTRLE, tiffCCITTFax3, tiffCCITTFax4});
    // The fax encoders take rows of single bits, so any other bitmap is written uncompressed.
    if (fax && format != ie1g)
        job.Compression = tiffNone;
    const bool jpeg = job.Compression == tiffOJPEG || job.Compression == tiffJPEG;
    if (jpeg) {
        // The JPEG data decides the samples: 8 bits each, count and photometric by its colour
        // space.
        struct TJPEGLayout {
            TTIFFLayout Layout;
            uint8_t ColorSpace;
            int32_t Samples;
            uint16_t Photometric;
        };
        static constexpr TJPEGLayout kJPEG[5] = {{TTIFFLayout::RGB, 0, 3, 2},
                                                 {TTIFFLayout::Gray, 1, 1, 1},
                                                 {TTIFFLayout::RGB, 2, 3, 6},
                                                 {TTIFFLayout::CMYK, 3, 4, 5},
                                                 {TTIFFLayout::RGB, 0, 3, 2}};
        // The colour space picks the row of the table, and values of 5 and above take row 0.
        const TJPEGLayout& j = kJPEG[Params.TIFFJPEGColorSpace < 5 ? Params.TIFFJPEGColorSpace : 0];
        job.Layout = j.Layout;
        Plan.JPEGColorSpace = j.ColorSpace;
        Plan.Samples = j.Samples;
        Plan.Photometric = j.Photometric;
        Plan.Bits.assign(size_t(j.Samples), 8);
        // The rest of the job, its Image included, stays unset: JPEG pages are written from
        // Plan.Image and do not pass through IEWriteTIFFStrips.
        return;
    }

    if (format == ie1g) {
        job.Layout = TTIFFLayout::Bilevel;
    } else if ((job.Layout == TTIFFLayout::Gray || job.Layout == TTIFFLayout::Palette) &&
               !Plan.Quantizer) {
        // Gray and palette rows need the quantizer, built only for one sample of 2 to 8 or 16
        // bits: other depths are written as colour.
        job.Layout = TTIFFLayout::RGB;
    }
    // RGBRow makes the RGB, CMYK and Lab rows from 24-bit pixels, so gray and palette bitmaps are
    // converted first. Fill would otherwise lay them out as one sample per pixel.
    if (job.Layout != TTIFFLayout::Gray && job.Layout != TTIFFLayout::Palette &&
        IsOneOf(format, {ie8p, ie8g, ie16g}))
        Plan.ConvertTo(ie24RGB);
    image = Plan.Image;
    job.Image = image;
    job.Quantizer = Plan.Quantizer.get();
    job.BitsPerSample = bits;
    job.FillOrder = Params.TIFFFillOrder == 2 ? 2 : 1;
    // libdeflate's levels for TIFFDeflateLevel 0, 1 and 2 (fastest, default, best). Its scale is
    // zlib's stretched to 12: 1 is its fastest and 6 its default, as in zlib, and 12 its
    // smallest output (its 9, zlib's best, gives about what its 6 gives; 10 to 12 search
    // harder, at a few times the time). Any other value takes the default.
    static constexpr int32_t kDeflateLevels[] = {1, 6, 12};
    job.DeflateLevel =
        kDeflateLevels[IsOneOf(Params.TIFFDeflateLevel, {0, 1, 2}) ? Params.TIFFDeflateLevel : 1];
    // These conditions describe the rows RGBRow can difference: three interleaved 8-bit channels
    // without an alpha byte. AddPageExtras writes the predictor tag from the same flag, so rows
    // and tag agree.
    job.Predictor = job.Compression == tiffLZW && bits == 8 && (samples == 1 || samples == 3) &&
                    job.Layout == TTIFFLayout::RGB && image->PixelFormat() == ie24RGB &&
                    !image->HasAlphaChannel();
    // HasAlphaChannel is tested first, so that EnsureAlphaChannel is called only on a bitmap that
    // has one. A channel marked Full adds no sample, and Deflate pages are written without alpha.
    job.AddAlpha = job.Layout == TTIFFLayout::RGB && image->PixelFormat() == ie24RGB &&
                   image->HasAlphaChannel() && !image->EnsureAlphaChannel()->Full &&
                   IsOneOf(job.Compression, {tiffNone, tiffLZW, tiffPackBits});

    switch (job.Layout) {
    case TTIFFLayout::Bilevel:
        Plan.Samples = 1;
        Plan.Bits = {1};
        Plan.Photometric = fax ? 0 : 1;
        break;
    case TTIFFLayout::Gray:
    case TTIFFLayout::Palette:
        Plan.Samples = 1;
        Plan.Bits = {uint16_t(bits)};
        Plan.Photometric = job.Layout == TTIFFLayout::Gray ? 1 : 3;
        break;
    case TTIFFLayout::CMYK:
        Plan.Samples = 4;
        Plan.Bits.assign(4, 8);
        Plan.Photometric = 5;
        break;
    case TTIFFLayout::Lab:
        Plan.Samples = 3;
        Plan.Bits.assign(3, 8);
        Plan.Photometric = 8;
        break;
    case TTIFFLayout::RGB:
        Plan.Samples = job.AddAlpha ? 4 : 3;
        Plan.Bits.assign(size_t(Plan.Samples), image->PixelFormat() == ieRGB48 ? 16 : 8);
        Plan.Photometric = 2;
        break;
    }
    // TRowLayout sizes its 8-bit colour rows by this number, so it must match what RGBRow writes
    // per pixel: 4 with alpha, else 3 for RGB.
    job.Samples = Plan.Samples;
    // Fax files are WhiteIsZero; ie1g holds 1 for white.
    if (fax)
        IEInvertBitmap(Plan.Own());
    // Set again because Own may have put a copy in place of the image.
    job.Image = Plan.Image;
}

// JPEG pages: one strip of JPEG data; the old-style form also points at the whole stream and
// puts its strip at the start of scan.
void WriteJPEGPage(TTIFFOutput& Out, TIFDBuilder& Page, TPagePlan& Plan, TIOParamsVals& Params,
                   TIEProgressRecord& Progress) {
    // A fresh record, so that only the quality and the colour space reach the JPEG writer and none
    // of the page's other settings do.
    TIOParamsVals jpeg(nullptr);
    jpeg.JPEGQuality = Params.TIFFJPEGQuality;
    jpeg.JPEGColorSpace = Plan.JPEGColorSpace;
    const bool inks = Plan.Job.Layout == TTIFFLayout::CMYK;
    TIEBitmap& image = *Plan.Image;
    const auto height = uint32_t(image.Height());
    if (Plan.Job.Compression == tiffJPEG) {
        // Taken before the JPEG writer runs, as the byte count below is the distance from here to
        // where the stream then stands.
        const uint32_t start = Out.Even();
        IEWriteJPEG(Out.Stream(), image, jpeg, Progress, inks);
        Page.Long(tagRowsPerStrip, height);
        Page.Long(tagStripOffsets, start);
        Page.Long(tagStripByteCounts, uint32_t(Out.Stream().Position() - start));
        return;
    }
    // The tags need the place of the scan inside the data, so the JPEG is first made in memory,
    // where it can be searched.
    platform::TMemoryStream data;
    IEWriteJPEG(data, image, jpeg, Progress, inks);
    const auto* bytes = static_cast<const uint8_t*>(data.Memory());
    const auto size = uint32_t(data.Size());
    const uint32_t start = Out.Even();
    Out.Write(bytes, size);
    // Looks for the first FF DA pair, JPEG's start-of-scan marker. Found at 600 in 5000 bytes, it
    // puts the strip at start + 600 with 4400 bytes. Without one, scan returns to 0 and the strip
    // covers the whole data.
    uint32_t scan = 0;
    while (scan + 1 < size && !(bytes[scan] == 0xFF && bytes[scan + 1] == 0xDA))
        ++scan;
    if (scan + 1 >= size)
        scan = 0;
    Page.Long(tagJPEGInterchangeFormat, start);
    Page.Long(tagJPEGInterchangeFormatLength, size);
    Page.Long(tagRowsPerStrip, height);
    Page.Long(tagStripOffsets, start + scan);
    Page.Long(tagStripByteCounts, size - scan);
    Page.Shorts(tagJPEGProc, {1});
    if (Plan.Photometric == 6)
        Page.Shorts(tagYCbCrSubSampling, {2, 2});
}

// The tags after the pixel data.
void AddPageExtras(TIFDBuilder& Page, TPagePlan& Plan, TIOParamsVals& Params) {
    const TTIFFStripJob& job = Plan.Job;
    Page.Shorts(tagSamplesPerPixel, {Plan.Samples});
    if (job.AddAlpha)
        Page.Shorts(tagExtraSamples, {2});
    // A reader undoes the differencing only when it finds this tag, so it must be written exactly
    // when the rows were differenced.
    if (job.Predictor)
        Page.Shorts(tagPredictor, {2});
    Page.Ascii(tagPageName, Params.TIFFPageName);
    // The fixed denominator keeps four decimals: 1.25 is written as 12500/10000.
    if (Params.TIFFXPosition != 0)
        Page.Rational(tagXPosition, uint32_t(Params.TIFFXPosition * 10000), 10000);
    if (Params.TIFFYPosition != 0)
        Page.Rational(tagYPosition, uint32_t(Params.TIFFYPosition * 10000), 10000);
    // Each fax code has its own options tag (libtiff reports the other one as unknown).
    if (job.Compression == tiffCCITTFax3)
        Page.Long(tagT4Options, job.TwoDimensional ? 1 : 0);
    if (job.Compression == tiffCCITTFax4)
        Page.Long(tagT6Options, 0);
    Page.Long(tagNewSubfileType, 0);
    if (Params.TIFFPageNumber >= 0 || Params.TIFFPageCount >= 0)
        Page.Shorts(tagPageNumber, {Params.TIFFPageNumber, Params.TIFFPageCount});
    std::vector<uint8_t> block;
    Params.IPTCInfoList.SaveToBuffer(block, false);
    if (!block.empty()) {
        // LONGs: the block padded with zeros to whole units.
        const auto units = uint32_t((block.size() + 3) / 4);
        // A block of 10 bytes makes 3 units and is padded to 12 bytes.
        block.resize(size_t(units) * 4);
        Page.Add(tagIPTC, tiffLONG, units, block);
    }
    if (!Params.XMPPacket.empty())
        Page.Bytes(tagXMP, tiffBYTE, Params.XMPPacket);
    if (Params.ImagingAnnot) {
        block.clear();
        Params.ImagingAnnot->SaveToBuffer(block);
        if (!block.empty())
            Page.Add(tagAnnotations, tiffBYTE, uint32_t(block.size()), block);
    }
    // A profile that has already been applied no longer describes the pixels, so it is left out.
    if (const TIEICC* profile = Params.SourceProfile.get();
        profile && profile->IsValid() && !profile->IsApplied())
        Page.Add(tagICCProfile, tiffUNDEFINED, uint32_t(profile->Raw().size()), profile->Raw());
    if (job.Layout == TTIFFLayout::Palette) {
        const size_t count = Plan.Palette.size();
        // The map holds all reds, then all greens, then all blues, widened from 8 to 16 bits by
        // 257. With 16 colours it has 48 values, and colour 3 is found at 3, 19 and 35.
        std::vector<uint16_t> map(3 * count);
        for (size_t i = 0; i < count; ++i) {
            map[i] = uint16_t(Plan.Palette[i].r * 257);
            map[count + i] = uint16_t(Plan.Palette[i].g * 257);
            map[2 * count + i] = uint16_t(Plan.Palette[i].b * 257);
        }
        Page.Shorts(tagColorMap, map);
    }
}

void AddImage(TTIFFOutput& Out, TIFDBuilder& Page, TIEBitmap& Bitmap, TIOParamsVals& Params,
              TIEProgressRecord& Progress) {
    TPagePlan plan;
    PlanPage(Bitmap, Params, plan);
    TIEBitmap& image = *plan.Image;
    const TTIFFStripJob& job = plan.Job;
    Page.Long(tagImageWidth, uint32_t(image.Width()));
    Page.Long(tagImageLength, uint32_t(image.Height()));
    Page.Shorts(tagBitsPerSample, plan.Bits);
    Page.Shorts(tagCompression, {job.Compression});
    Page.Shorts(tagPhotometric, {plan.Photometric});
    Page.Ascii(tagDocumentName, Params.TIFFDocumentName);
    // PlanPage gives photometric 0 to fax pages alone, so this test stands for them.
    if (plan.Photometric == 0) {
        Page.Shorts(tagFillOrder, {job.FillOrder});
        Page.Shorts(tagPlanarConfig, {1});
        Page.Shorts(tagCleanFaxData, {0});
    }
    if (job.Compression == tiffJPEG || job.Compression == tiffOJPEG) {
        WriteJPEGPage(Out, Page, plan, Params, Progress);
    } else {
        const TTIFFStrips strips = IEWriteTIFFStrips(Out.Stream(), job, Progress, Out.Aborting());
        Page.Long(tagRowsPerStrip, uint32_t(strips.RowsPerStrip));
        Page.Longs(tagStripOffsets, strips.Offsets);
        Page.Longs(tagStripByteCounts, strips.ByteCounts);
    }
    // After an abort the remaining tags are skipped, as their longer values would be written out
    // as further data blocks.
    if (!Out.Aborting())
        AddPageExtras(Page, plan, Params);
}

} // namespace

// Answers the number of pages in the file with the new one counted, or 0 when the bitmap is empty
// or the chain cannot be followed. With a null Bitmap the page holds only the description or EXIF
// tags and the resolution.
int32_t IEWriteTIFF(platform::TStream& Stream, bool InsertMode, TIEBitmap* Bitmap,
                    TIOParamsVals& Params, TIEProgressRecord& Progress) {
    bool ownFlag = false;
    // A caller without an abort flag gets a local one, so that the code below can use the
    // reference without asking.
    bool& aborting = Progress.Aborting ? *Progress.Aborting : ownFlag;
    if (Bitmap && (Bitmap->Width() <= 0 || Bitmap->Height() <= 0)) {
        aborting = true;
        return 0;
    }
    TTIFFOutput out(Stream, aborting);
    const int64_t start = Stream.Position();
    TInsertPoint insert;
    if (InsertMode) {
        // The whole chain is checked before the first write, so a file that fails here is left
        // unchanged.
        if (!FindInsertPoint(Stream, Params.TIFFImageIndex, insert)) {
            aborting = true;
            return 0;
        }
        Stream.SetPosition(Stream.Size());
    } else {
        // Holds the place of the header until the directory's position is known.
        const uint8_t placeholder[8] = {};
        out.Write(placeholder, 8);
    }
    TIFDBuilder page(out);
    if (Params.EXIFPresent) {
        AddEXIFSet(out, page, Params);
    } else {
        page.Ascii(tagImageDescription, Params.TIFFImageDescription);
        page.Whole(tagXResolution, Params.DpiX());
        page.Whole(tagYResolution, Params.DpiY());
        page.Shorts(tagResolutionUnit, {2});
    }
    if (Bitmap)
        AddImage(out, page, *Bitmap, Params, Progress);
    // The new page takes over the old value of the link that will point to it. Inserted at index 1
    // between pages A and B, it points to B, and A's link is then changed to point to it.
    const uint32_t ifd = page.WriteIFD(InsertMode ? insert.OldValue : 0);
    // Filling in the link moves the stream, so the end is kept here and restored for the caller.
    const int64_t end = Stream.Position();
    uint8_t link[8] = {'I', 'I', 42, 0};
    platform::PutLE32(link + 4, ifd);
    // An existing file needs only the 4-byte offset, the second half of the header bytes. Until
    // this write its chain still reads as before, since the new data was added behind the old end.
    if (InsertMode) {
        Stream.SetPosition(insert.Link);
        out.Write(link + 4, 4);
    } else {
        Stream.SetPosition(start);
        out.Write(link, 8);
    }
    Stream.SetPosition(end);
    return InsertMode ? insert.Pages + 1 : 1;
}

} // namespace imaging
