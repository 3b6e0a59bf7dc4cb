/*
 * Reads a DICOM stream into image parameters, a list of tags and pixels. IEReadDICOM prepares one
 * context, steps over the preamble if its mark is found, and hands over to Walk, which takes
 * element headers from TElementReader, loads their values and passes those outside nested
 * sequences to ApplyToContext. Order matters: the transfer syntax sets the byte order in which the
 * reader takes later elements, and the image's properties must be in the context before the pixel
 * data, where Walk copies them to Params, decodes if asked and stops.
 */
#include "imaging/codecs/dicomfilt.h"

#include "imaging/codecs/dicomfilt_context.h"
#include "imaging/codecs/iecodecglobals.h"
#include "imaging/codecs/iecodecwork.h"
#include "imaging/codecs/iefiltstep.h"
#include "imaging/codecs/zazodedio_params.h"
#include "imaging/core/hyieutils_streams.h"
#include "imaging/core/hyieutils_text.h"
#include "imaging/core/iebitmap.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/rtl/Stream.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

namespace imaging {

namespace {

// VR is two letters and a terminating zero. Rows must be in ascending order of group, then
// element, because the lookup is a binary search.
struct TVRRow {
    uint16_t Group, Element;
    char VR[3];
};

// "xs": the file's explicit code decides (also for elements not listed); "!!": no code in the
// file and a 32-bit length (items and delimiters).
constexpr TVRRow kVRTable[] = {
#include "imaging/codecs/dicomvr.inc"
};

// Group and element are compared as one number, so (0x0028, 0x0010) is looked up as 0x00280010.
// The view returned points into static data and stays valid after the call.
std::string_view LookUpVR(uint16_t Group, uint16_t Element) {
    const uint32_t key = uint32_t(Group) << 16 | Element;
    const auto* row = std::lower_bound(
        std::begin(kVRTable), std::end(kVRTable), key,
        [](const TVRRow& r, uint32_t k) { return (uint32_t(r.Group) << 16 | r.Element) < k; });
    if (row == std::end(kVRTable) || row->Group != Group || row->Element != Element)
        return "xs";
    return {row->VR, 2};
}

// Explicit codes followed by two reserved bytes and a 32-bit length.
bool HasLongLength(std::string_view VR) {
    static constexpr std::string_view kLong[] = {"OB", "OD", "OF", "OL", "OV", "OW", "SQ",
                                                 "SV", "UC", "UN", "UR", "UT", "UV"};
    return std::find(std::begin(kLong), std::end(kLong), VR) != std::end(kLong);
}

// Codes not named here, text and OW among them, count as single bytes. The result is used as a
// divisor, so it must not be 0.
int32_t ElementSize(std::string_view VR) {
    if (VR == "SS" || VR == "US")
        return 2;
    if (VR == "UL" || VR == "SL" || VR == "FL")
        return 4;
    return VR == "FD" ? 8 : 1;
}

bool IsUpperLetter(uint8_t C) {
    return C >= 'A' && C <= 'Z';
}

constexpr uint32_t kUndefinedLength = 0xFFFFFFFF;
constexpr uint32_t kPixelData = 0x7FE00010;
constexpr uint32_t kSequenceDelimitation = 0xFFFEE0DD;

// One element's header as the walk reads it.
struct TElement {
    uint16_t Group = 0, Element = 0;
    std::string VR;
    uint32_t Length = 0;
    uint32_t Tag() const { return uint32_t(Group) << 16 | Element; }
};

// Holds the context by reference because LittleEndian can change during the walk, and the next
// header must be read by the new setting.
class TElementReader {
public:
    explicit TElementReader(TDICOMContext& Context) : fContext(Context), fStream(*Context.Stream) {}

    // Leaves the stream at the first byte of the value, which the caller has to consume before the
    // next call. An end of stream within the header gives no element.
    std::optional<TElement> Next() {
        TElement e;
        uint8_t head[4];
        if (IEReadSome(fStream, head, 4) < 4)
            return std::nullopt;
        e.Group = platform::GetLE<uint16_t>(head);
        e.Element = platform::GetLE<uint16_t>(head + 2);
        // Group 2 is little-endian in every file, so the group is read that way first and swapped
        // only if it is another one: bytes 00 28 read as 0x2800 and become 0x0028.
        const bool swap = e.Group != 2 && !fContext.LittleEndian;
        if (swap) {
            e.Group = __builtin_bswap16(e.Group);
            e.Element = __builtin_bswap16(e.Element);
        }
        e.VR = LookUpVR(e.Group, e.Element);
        // The two bytes after the tag: an explicit code, or the first half of a 32-bit length
        // (kept rather than read again, which would refill the reader's buffer).
        uint8_t raw[4];
        if (IEReadSome(fStream, raw, 2) < 2)
            return std::nullopt;
        const std::string fileVR(reinterpret_cast<const char*>(raw), 2);
        // Without a code, these bytes are the low half of the length: a length of 10 gives 0A 00,
        // which are not letters.
        const bool isExplicit = e.Group == 2 || (IsUpperLetter(raw[0]) && IsUpperLetter(raw[1]));
        if (!isExplicit || e.VR == "!!") {
            if (IEReadSome(fStream, raw + 2, 2) < 2)
                return std::nullopt;
            e.Length = platform::GetLE<uint32_t>(raw);
            e.Length = swap ? __builtin_bswap32(e.Length) : e.Length;
            return e;
        }
        if (e.VR == "xs")
            e.VR = fileVR;
        // The width of the length field depends on the code written in the file, even when the
        // table's code has been kept for interpreting the value.
        if (!HasLongLength(fileVR)) {
            if (IEReadSome(fStream, raw, 2) < 2)
                return std::nullopt;
            const uint16_t length = platform::GetLE<uint16_t>(raw);
            e.Length = swap ? __builtin_bswap16(length) : length;
            return e;
        }
        uint8_t reserved[2];
        if (IEReadSome(fStream, reserved, 2) < 2 || IEReadSome(fStream, raw, 4) < 4)
            return std::nullopt;
        e.Length = platform::GetLE<uint32_t>(raw);
        e.Length = swap ? __builtin_bswap32(e.Length) : e.Length;
        return e;
    }

private:
    TDICOMContext& fContext;
    platform::TStream& fStream;
};

// The value's single number (count 1 of size 1, 2 or 4), in the element's byte order.
std::optional<int64_t> SingleNumber(const TElement& E, const uint8_t* Value, bool Swap) {
    // The division counts values: a US element of 2 bytes holds one, while 4 bytes hold two and
    // give no number. An empty value counts 0 and is refused too.
    const int32_t size = ElementSize(E.VR);
    if (E.Length == kUndefinedLength || E.Length / uint32_t(size) != 1)
        return std::nullopt;
    switch (size) {
    case 1:
        return Value[0];
    case 2: {
        const uint16_t v = platform::GetLE<uint16_t>(Value);
        const uint16_t n = Swap ? __builtin_bswap16(v) : v;
        // Only SS is sign-extended: 0xFFFE becomes -2, but 65534 as US.
        return E.VR == "SS" ? int64_t(int16_t(n)) : int64_t(n);
    }
    case 4: {
        const uint32_t v = platform::GetLE<uint32_t>(Value);
        return Swap ? __builtin_bswap32(v) : v;
    }
    default:
        return std::nullopt;
    }
}

// Stops at the first zero byte, which drops zero padding, and never looks beyond Length.
std::string TextOf(const uint8_t* Value, uint32_t Length) {
    if (!Value)
        return {};
    const auto* text = reinterpret_cast<const char*>(Value);
    return std::string(text, strnlen(text, Length));
}

// Value may be null, for an empty or undefined-length element for instance. Numeric properties
// then become 0 and text is empty, which the parsers turn into their defaults.
void ApplyToContext(TDICOMContext& C, const TElement& E, const uint8_t* Value) {
    const bool swap = E.Group != 2 && !C.LittleEndian;
    const auto number = Value ? SingleNumber(E, Value, swap) : std::nullopt;
    const int32_t n = number ? int32_t(*number) : 0;
    const std::string text = TextOf(Value, E.Length);
    switch (E.Tag()) {
    case 0x00020010:
        // Trimming matters because the comparison is exact. The switch to big-endian takes effect
        // with the first element outside group 2.
        C.TransferSyntax = IETrimStr(text);
        if (C.TransferSyntax == kDICOMBigEndianSyntax)
            C.LittleEndian = false;
        break;
    case 0x00280002:
        C.SamplesPerPixel = n;
        break;
    case 0x00280004:
        C.PhotometricInterpretation = text;
        break;
    case 0x00280006:
        C.PlanarConfiguration = n;
        break;
    case 0x00280008:
        C.NumberOfFrames = IEStrToIntDef(IETrimStr(text), 1);
        break;
    case 0x00280010:
        C.Rows = n;
        break;
    case 0x00280011:
        C.Columns = n;
        break;
    case 0x00280100:
        C.BitsAllocated = n;
        // Each of the two bit counts stands in for the other until its own element arrives: 16
        // allocated sets both to 16, and a following 12 stored changes only BitsStored.
        if (C.BitsStored == 0)
            C.BitsStored = n;
        break;
    case 0x00280101:
        C.BitsStored = n;
        if (C.BitsAllocated == 0)
            C.BitsAllocated = n;
        break;
    case 0x00280103:
        C.PixelRepresentation = n;
        break;
    case 0x00281050:
        C.WindowCenter = IEDICOMStrToFloat(text, -1);
        // A center of 0 ends up as the same -1 that unreadable text gives.
        if (C.WindowCenter == 0)
            C.WindowCenter = -1;
        break;
    case 0x00281051:
        C.WindowWidth = IEDICOMStrToFloat(text, -1);
        break;
    // An empty or unreadable rescale keeps the identity (a slope of -1 would invert the image).
    case 0x00281052:
        C.RescaleIntercept = IEDICOMStrToFloat(text, 0);
        break;
    case 0x00281053:
        C.RescaleSlope = IEDICOMStrToFloat(text, 1);
        break;
    default:
        break;
    }
}

// Called only on reaching the pixel data, so a stream without any leaves the size and sample
// fields of Params as they were.
void SetImageParams(TDICOMContext& C) {
    TIOParamsVals& p = *C.Params;
    p.BitsPerSample = C.BitsStored;
    p.SamplesPerPixel = C.SamplesPerPixel;
    p.Width = p.StoredWidth = C.Columns;
    p.Height = p.StoredHeight = C.Rows;
    p.SetImageCount(C.NumberOfFrames);
}

// Walks the elements to the end of the stream or to the image's pixel data. Elements inside an
// undefined-length sequence (or encapsulated data) are stored but describe no image.
void Walk(TDICOMContext& C, bool ParamsOnly) {
    platform::TStream& stream = *C.Stream;
    TElementReader reader(C);
    int32_t depth = 0;
    while (stream.Position() < C.StreamSize) {
        const auto e = reader.Next();
        if (!e)
            break;
        // Pixel data inside an undefined-length sequence, such as an icon's, must not be taken for
        // the image; it is stored like any other tag.
        if (e->Tag() == kPixelData && depth == 0) {
            C.PixelWords = e->VR == "OW";
            SetImageParams(C);
            if (!ParamsOnly)
                IEDICOMReadPixels(C);
            return;
        }
        std::unique_ptr<uint8_t[]> value;
        const int64_t left = C.StreamSize - stream.Position();
        // The length is checked against what remains before allocating, so a damaged header cannot
        // ask for more memory than the stream could fill.
        if (e->Length != kUndefinedLength && e->Length > 0 && int64_t(e->Length) <= left) {
            value = std::make_unique<uint8_t[]>(size_t(e->Length) + 1);
            stream.ReadBuffer(value.get(), e->Length);
            const uint32_t size = uint32_t(ElementSize(e->VR));
            // Clears the byte after the last whole number: a US value of 5 bytes has index 4
            // zeroed. The index is at most Length, which the extra byte allocated above makes
            // valid.
            value[e->Length / size * size] = 0;
            value[e->Length] = 0;
        }
        // This has to come before AddTag, which is given ownership of the value.
        if (depth == 0)
            ApplyToContext(C, *e, value.get());
        // Only sequence delimiters close a level, so items (group 0xFFFE) must not open one. An
        // undefined-length sequence goes to depth 1, its items leave it there, and its delimiter
        // returns it to 0. A stray delimiter cannot take it below 0. Sequences with a defined
        // length are loaded whole as one value and need no level.
        if (e->Length == kUndefinedLength && e->Group != 0xFFFE)
            ++depth;
        else if (e->Tag() == kSequenceDelimitation && depth > 0)
            --depth;
        // An undefined length is stored as -1 after the conversion.
        C.Params->DICOMTags.AddTag(e->Group, e->Element, int32_t(e->Length), std::move(value),
                                   e->VR);
    }
    // No pixel data (not a DICOM file, a deflated data set, a file cut short): no image.
    if (!ParamsOnly)
        IESetAbort(*C.Progress);
}

} // namespace

double IEDICOMStrToFloat(std::string_view Text, double Default) {
    // Several values are separated by backslashes and only the first is used: 40\400 gives 40.
    // Without a separator the whole text is taken.
    const size_t slash = Text.find('\\');
    return IEStrToFloatDef(IETrimStr(Text.substr(0, slash)), Default);
}

bool IETryDICOM(platform::TStream& Stream) {
    const int64_t start = Stream.Position();
    char magic[4] = {};
    bool result = false;
    // The mark is required here, whereas IEReadDICOM also accepts a stream that begins directly
    // with elements.
    if (Stream.Seek(128, platform::soCurrent) == start + 128 && IEReadSome(Stream, magic, 4) == 4)
        result = std::memcmp(magic, "DICM", 4) == 0;
    Stream.SetPosition(start);
    return result;
}

void IEReadDICOM(platform::TStream& Stream, TIOParamsVals& Params, TIEBitmap* Bitmap,
                 bool ParamsOnly, TIEProgressRecord& Progress) {
    if (!Bitmap && !ParamsOnly)
        return IESetAbort(Progress);
    TDICOMContext context;
    context.Params = &Params;
    context.Progress = &Progress;
    std::unique_ptr<TIEBitmap> work;
    // An ieTBitmap target is not decoded into directly; the pixels go to a work bitmap and are
    // assigned to the target at the end.
    if (Bitmap && Bitmap->Location() == ieTBitmap)
        work = std::make_unique<TIEBitmap>();
    context.Bitmap = work ? work.get() : Bitmap;
    TIEBufferedReadStream buffered(Stream, IEBufferedReadRelative, 8192);
    context.Stream = &buffered;
    context.StreamSize = buffered.Size();
    const int64_t start = buffered.Position();
    char magic[4] = {};
    buffered.Seek(128, platform::soCurrent);
    // Without the mark the elements are taken to begin at the start position; with it, reading
    // goes on right after its 4 bytes.
    if (IEReadSome(buffered, magic, 4) < 4 || std::memcmp(magic, "DICM", 4) != 0)
        buffered.SetPosition(start);
    Walk(context, ParamsOnly);
    if (work && !ParamsOnly) {
        // One-bit images keep their format, and everything else becomes ie24RGB before the
        // assignment.
        if (work->PixelFormat() != ie1g)
            work->ChangePixelFormat(ie24RGB);
        IEAssignReadImage(*work, *Bitmap, Progress);
    }
    // Walk sets the count only at the pixel data, so this also covers a stream that has none.
    Params.SetImageCount(context.NumberOfFrames);
}

} // namespace imaging
