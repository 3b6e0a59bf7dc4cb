#include "imaging/codecs/tiffilt.h"

#include "imaging/codecs/tiffilt_exif.h"
#include "imaging/core/ietagshandler.h"
#include "imaging/io/zazodedio_params.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/rtl/Round.h"
#include "platform/rtl/Stream.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>

namespace imaging {

void IEDoubleToRational(double Value, int32_t& Numerator, int32_t& Denominator) {
    constexpr double Largest = 2147483640.0;
    int64_t denominator = 1000000;
    while (denominator > 1 && std::fabs(Value) * double(denominator) > Largest)
        denominator /= 10;
    const double numerator = std::clamp(double(platform::Round(Value * double(denominator))),
                                        -2147483647.0, 2147483647.0);
    Numerator = int32_t(numerator);
    Denominator = int32_t(denominator);
}

namespace {

// The writer's output: data blocks at even offsets; every offset is the
// absolute stream position.
class TTIFFOutput {
public:
    TTIFFOutput(platform::TStream& Stream, TIEProgressRecord& Progress)
        : fStream(Stream), fProgress(Progress) {}

    void Write(const void* Data, int64_t Count) {
        if (Count > 0 && fStream.Write(Data, Count) != Count && fProgress.Aborting)
            *fProgress.Aborting = true;
    }
    uint32_t Even() {
        if (fStream.Position() % 2 != 0)
            Write("", 1);
        return uint32_t(fStream.Position());
    }
    uint32_t Block(const std::vector<uint8_t>& Bytes) {
        const uint32_t position = Even();
        Write(Bytes.data(), int64_t(Bytes.size()));
        return position;
    }
    platform::TStream& Stream() { return fStream; }

private:
    platform::TStream& fStream;
    TIEProgressRecord& fProgress;
};

// The entries of one IFD, collected by the entry builders; values above four
// bytes are written as data blocks at once.
class TIFDBuilder {
public:
    explicit TIFDBuilder(TTIFFOutput& Out) : fOut(Out) {}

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
    void Shorts(uint16_t Tag, std::initializer_list<int32_t> Values) {
        std::vector<uint8_t> bytes;
        for (int32_t v : Values)
            bytes.insert(bytes.end(), {uint8_t(v), uint8_t(v >> 8)});
        Add(Tag, tiffSHORT, uint32_t(Values.size()), bytes);
    }
    // Value/1.
    void Whole(uint16_t Tag, int32_t Value) {
        std::vector<uint8_t> bytes(8);
        platform::PutLE32(bytes.data(), uint32_t(Value));
        platform::PutLE32(bytes.data() + 4, 1);
        Add(Tag, tiffRATIONAL, 1, bytes);
    }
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
        std::vector<uint8_t> bytes;
        for (char16_t unit : QString::fromStdString(Text).toStdU16String())
            bytes.insert(bytes.end(), {uint8_t(unit), uint8_t(unit >> 8)});
        bytes.insert(bytes.end(), {0, 0});
        Add(Tag, tiffBYTE, uint32_t(bytes.size()), bytes);
    }

    // The IFD at an even offset: count, entries sorted by tag, next-IFD offset.
    // Answers its position.
    uint32_t WriteIFD(uint32_t Next) {
        std::stable_sort(fEntries.begin(), fEntries.end(),
                         [](const TTIFFEntry& a, const TTIFFEntry& b) { return a.Tag < b.Tag; });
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
    if (Handler.Data.Size() < 12)
        return;
    std::vector<const TTIFFEntry*> kept;
    for (const TTIFFEntry& entry : Handler.Directory.Entries)
        if (entry.Type <= 12 && int64_t(entry.Count) * IETIFFTypeSize(entry.Type) < 1024)
            kept.push_back(&entry);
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
            platform::PutLE32(block.data() + 2 + 12 * i + 8, start + uint32_t(block.size()));
            block.insert(block.end(), data.begin(), data.end());
            block.resize(block.size() + (int64_t(entry.Count) * IETIFFTypeSize(entry.Type) -
                                         int64_t(data.size())));
        }
    }
    Out.Write(block.data(), int64_t(block.size()));
    Exif.AddAt(tagMakerNote, tiffUNDEFINED, uint32_t(block.size()), start);
}

// The fields of one directory from the tables.
void AddTableFields(TIFDBuilder& Ifd, TTIFFIFD Which, TIOParamsVals& Params) {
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
    std::string bytes(4, '\0');
    std::istringstream in(Text);
    std::string part;
    for (size_t i = 0; i < 4 && std::getline(in, part, '.'); ++i)
        bytes[i] = char(std::atoi(part.c_str()));
    return bytes;
}

void AddEXIFSet(TTIFFOutput& Out, TIFDBuilder& Page, TIOParamsVals& Params) {
    AddTableFields(Page, TTIFFIFD::Page, Params);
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
    Page.Long(tagEXIFIFD, exif.WriteIFD(0));

    if (Params.EXIFGPSVersionID.empty())
        return;
    TIFDBuilder gps(Out);
    gps.Bytes(tagGPSVersionID, tiffBYTE, GPSVersionBytes(Params.EXIFGPSVersionID));
    gps.Byte(tagGPSAltitudeRef, tiffBYTE, std::atoi(Params.EXIFGPSAltitudeRef.c_str()));
    AddTableFields(gps, TTIFFIFD::GPS, Params);
    Page.Long(tagGPSIFD, gps.WriteIFD(0));
}

} // namespace

int32_t IEWriteTIFF(platform::TStream& Stream, bool InsertMode, TIEBitmap* Bitmap,
                    TIOParamsVals& Params, TIEProgressRecord& Progress) {
    if (Bitmap || InsertMode) {
        if (Progress.Aborting)
            *Progress.Aborting = true;
        return 0;
    }
    TTIFFOutput out(Stream, Progress);
    const int64_t start = Stream.Position();
    const uint8_t placeholder[8] = {};
    out.Write(placeholder, 8);
    TIFDBuilder page(out);
    if (Params.EXIFPresent) {
        AddEXIFSet(out, page, Params);
    } else {
        page.Ascii(tagImageDescription, Params.TIFFImageDescription);
        page.Whole(tagXResolution, Params.DpiX());
        page.Whole(tagYResolution, Params.DpiY());
        page.Shorts(tagResolutionUnit, {2});
    }
    const uint32_t ifd = page.WriteIFD(0);
    const int64_t end = Stream.Position();
    uint8_t header[8] = {'I', 'I', 42, 0};
    platform::PutLE32(header + 4, ifd);
    Stream.SetPosition(start);
    out.Write(header, 8);
    Stream.SetPosition(end);
    return 1;
}

} // namespace imaging
