/*
 * Reads and writes Targa images. Reading first looks at the end of the stream for a footer and its
 * extension area, then returns to the start for the header, image ID and colour map, and turns the
 * pixel rows into a 1-bit or 24-bit bitmap plus an optional 8-bit mask. TTGASource buffers the
 * stream, TTGAUnpacker draws pixels from it and TTGADecoder converts them, so once the header is
 * parsed the bytes must be taken in file order through the one source. Writing picks a depth from
 * the parameters and the mask, then puts out header, ID, colour map, rows, extension area and
 * footer in that order. Both directions count offsets from the position the stream had on entry,
 * so an image may be embedded in a larger stream.
 */
#include "imaging/codecs/targafilt.h"

#include "imaging/codecs/iecodecwork.h"
#include "imaging/codecs/iedatabound.h"
#include "imaging/codecs/iefiltstep.h"
#include "imaging/codecs/zazodedio_params.h"
#include "imaging/core/hyiedefs_mask.h"
#include "imaging/core/hyieutils_numeric.h"
#include "imaging/core/iebitmap.h"
#include "imaging/core/neurquant.h"
#include "imaging/core/zazodedproc_routines_color.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/rtl/Stream.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <ctime>
#include <string_view>

namespace imaging {

namespace {

constexpr int32_t kHeaderSize = 18;
constexpr int32_t kFooterSize = 26;
constexpr int32_t kExtensionSize = 495;
// The explicit length keeps the closing zero byte in the view, so that comparing and copying the
// signature cover all 18 bytes.
constexpr std::string_view kSignature{"TRUEVISION-XFILE.\0", 18};
constexpr int32_t kTextField = 41;
constexpr double kFractionScale = 10000.0;
// Day count of 1970-01-01 from the date-time fields' origin, 1899-12-30.
constexpr int64_t kUnixEpochDay = 25569;

// The header's fields in file order. The compiler may pad this struct, so it is filled by
// ParseHeader and not copied from the 18 bytes.
struct TTGAHeader {
    uint8_t IDLength, MapType, ImageType;
    uint16_t MapFirst, MapLength;
    uint8_t MapEntryBits;
    uint16_t OriginX, OriginY, Width, Height;
    uint8_t Depth, Descriptor;

    // Holds for types HeaderKnown has accepted: 9, 10 and 11 are the packed forms of 1, 2 and 3.
    bool RunLength() const { return ImageType >= 9; }
};

TTGAHeader ParseHeader(const uint8_t* h) {
    using platform::GetLE16;
    // The values are matched to the members by position, so this list and TTGAHeader must keep the
    // same order.
    return {h[0],
            h[1],
            h[2],
            GetLE16(h + 3),
            GetLE16(h + 5),
            h[7],
            GetLE16(h + 8),
            GetLE16(h + 10),
            GetLE16(h + 12),
            GetLE16(h + 14),
            h[16],
            h[17]};
}

// The format has no signature at its start, so a file is recognised by whether these fields hold
// plausible values. Depth 4 passes here although IEReadTGA refuses to decode it; its parameters
// can still be read.
bool HeaderKnown(const TTGAHeader& h) {
    constexpr std::array<uint8_t, 6> types{1, 2, 3, 9, 10, 11};
    constexpr std::array<uint8_t, 7> depths{1, 4, 8, 15, 16, 24, 32};
    return std::ranges::find(types, h.ImageType) != types.end() && h.MapType <= 1 &&
           std::ranges::find(depths, h.Depth) != depths.end() && h.Width > 0 && h.Height > 0;
}

// ---- Dates: day counts from 1899-12-30 with the time of day as the fraction ----------------

int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
    // Years are counted from March, which puts a leap day at the year's end: January and February
    // belong to the year before.
    y -= m <= 2;
    // Rounds down for negative years too, where plain division would round towards zero. An era is
    // 400 years, or 146097 days.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    // The day within the March-based year, from 0. January 1 has month index 10, giving (153 * 10
    // + 2) / 5 + 0 = 306.
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 is the day number of 1970-01-01 counted from 0000-03-01. For that date era is 4 and
    // doe 135080, so 584388 + 135080 - 719468 leaves 0 and the result is 25569.
    return era * 146097 + doe - 719468 + kUnixEpochDay;
}

struct TCivilTime {
    int32_t Year, Month, Day, Hour, Minute, Second;
};

// The inverse of DaysFromCivil, with the fraction split into a time. 25569.5 gives 1970-01-01
// 12:00:00.
TCivilTime CivilFromDays(double Date) {
    // Rounding down, not towards zero, keeps the time of day from being negative for dates before
    // the origin.
    const double whole = std::floor(Date);
    int64_t z = int64_t(whole) - kUnixEpochDay + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    // Takes the leap days gathered so far out of the day count before dividing by 365, so that the
    // last day of a leap year does not spill into the next year.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t day = doy - (153 * mp + 2) / 5 + 1;
    const int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const int64_t year = yoe + era * 400 + (month <= 2);
    // Rounds to whole seconds, but holds at 23:59:59: a fraction just below 1 would otherwise
    // round to 86400 and give hour 24.
    const auto seconds = std::min<int64_t>(std::llround((Date - whole) * 86400.0), 86399);
    return {int32_t(year),
            int32_t(month),
            int32_t(day),
            int32_t(seconds / 3600),
            int32_t(seconds / 60 % 60),
            int32_t(seconds % 60)};
}

// Local midnight of the current day; the time of day is dropped.
double Today() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return double(DaysFromCivil(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday));
}

// The fields come from unsigned 16-bit words, so the time needs upper limits alone. An all-zero
// date, as in an area whose date was left blank, fails on the month.
bool DateValid(const TCivilTime& t) {
    constexpr std::array<int32_t, 12> monthDays{31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (t.Month < 1 || t.Month > 12 || t.Day < 1 || t.Year < 1 || t.Year > 2499 || t.Hour > 23 ||
        t.Minute > 59 || t.Second > 59)
        return false;
    const bool leap = (t.Year % 4 == 0 && t.Year % 100 != 0) || t.Year % 400 == 0;
    // The table grants February 29 days, and the last test takes one back outside leap years: 1900
    // is not one, 2000 is.
    return t.Day <= monthDays[size_t(t.Month - 1)] && (t.Month != 2 || leap || t.Day <= 28);
}

// A numerator over a denominator, or Default when either is 0.
double Fraction(const uint8_t* Bytes, double Default) {
    const uint16_t num = platform::GetLE16(Bytes), den = platform::GetLE16(Bytes + 2);
    return num != 0 && den != 0 ? double(num) / den : Default;
}

// The text ends at the first zero byte, or at Limit when the field has none.
std::string FieldText(const uint8_t* Bytes, size_t Limit) {
    const auto* text = reinterpret_cast<const char*>(Bytes);
    return std::string(text, strnlen(text, Limit));
}

// The extension area named by a version 2 footer; none when the footer is missing, its offset
// is 0 or the area does not lie inside the stream.
void ReadExtension(platform::TStream& Stream, int64_t Start, TIOParamsVals& Params) {
    // Leaves the stream at an arbitrary position, so the caller must seek afterwards. On an early
    // return the parameters keep the defaults the caller set beforehand.
    const int64_t size = Stream.Size();
    if (size - Start < kHeaderSize + kFooterSize)
        return;
    std::array<uint8_t, kFooterSize> footer{};
    Stream.SetPosition(size - kFooterSize);
    if (IEReadSome(Stream, footer.data(), kFooterSize) < kFooterSize ||
        std::memcmp(footer.data() + 8, kSignature.data(), kSignature.size()) != 0)
        return;
    const uint32_t offset = platform::GetLE32(footer.data());
    // The offset is relative to the image's start. The area must end before the footer begins, and
    // the sum is made in 64 bits so that a large offset cannot wrap.
    if (offset == 0 || Start + int64_t(offset) + kExtensionSize > size - kFooterSize)
        return;
    std::array<uint8_t, kExtensionSize> ext{};
    Stream.SetPosition(Start + offset);
    if (IEReadSome(Stream, ext.data(), kExtensionSize) < kExtensionSize)
        return;
    Params.TGAAuthor = FieldText(ext.data() + 2, kTextField);
    Params.TGAJobName = FieldText(ext.data() + 379, kTextField);
    // The file holds red, green, blue at 471 to 473, while the pixel type lists blue first, hence
    // the descending indexes.
    Params.TGAKeyColor = {ext[473], ext[472], ext[471]};
    Params.TGAAspectRatio = Fraction(ext.data() + 474, 1.0);
    Params.TGAGamma = Fraction(ext.data() + 478, 2.2);
    const auto field = [&](int32_t at) { return int32_t(platform::GetLE16(ext.data() + at)); };
    // The file's order is month, day, year; TCivilTime starts with the year. An invalid date
    // leaves TGADate as it was.
    const TCivilTime t{field(371), field(367), field(369), field(373), field(375), field(377)};
    if (DateValid(t))
        Params.TGADate = double(DaysFromCivil(t.Year, t.Month, t.Day)) +
                         (t.Hour * 3600 + t.Minute * 60 + t.Second) / 86400.0;
}

// ---- Reading ------------------------------------------------------------------------------

// The stream through an 8192-byte buffer.
class TTGASource {
public:
    // Reading starts at the stream's current position. The buffer runs ahead of what has been
    // handed out, so the stream must not be read or moved directly while the source is in use.
    explicit TTGASource(platform::TStream& Stream) : fStream(Stream) {}

    // Copies Count bytes; False when the stream ends first (what came is copied).
    bool Read(uint8_t* Out, int64_t Count) {
        while (Count > 0) {
            // Refilling when the buffer is used up lets one request span several buffers. A Count
            // of 0 succeeds without touching the stream.
            if (fPos == fLen && !Refill())
                return false;
            const int64_t n = std::min(Count, fLen - fPos);
            std::memcpy(Out, fBuffer.data() + fPos, size_t(n));
            fPos += n;
            Out += n;
            Count -= n;
        }
        return true;
    }

private:
    bool Refill() {
        fPos = 0;
        fLen = IEReadSome(fStream, fBuffer.data(), int64_t(fBuffer.size()));
        return fLen > 0;
    }

    platform::TStream& fStream;
    std::array<uint8_t, 8192> fBuffer{};
    int64_t fPos = 0, fLen = 0;
};

// Run-length packets across rows: the packet under way carries over to the next row.
class TTGAUnpacker {
public:
    TTGAUnpacker(TTGASource& Source, int32_t PixelBytes, bool RunLength)
        : fSource(Source), fPixelBytes(PixelBytes), fRunLength(RunLength) {}

    // Count pixels into Out; False when the data ends first.
    bool Pixels(uint8_t* Out, int32_t Count) {
        // Unpacked data has no packet heads, so the row is copied as it stands.
        if (!fRunLength)
            return fSource.Read(Out, int64_t(Count) * fPixelBytes);
        while (Count > 0) {
            if (fLeft == 0) {
                uint8_t head;
                if (!fSource.Read(&head, 1))
                    return false;
                // The low seven bits hold the count less one, so a packet gives 1 to 128 pixels. A
                // head of 0x83 means one pixel value repeated 4 times, 0x03 means 4 pixels that
                // follow one by one.
                fLeft = (head & 0x7F) + 1;
                fRepeat = (head & 0x80) != 0;
                if (fRepeat && !fSource.Read(fValue.data(), fPixelBytes))
                    return false;
            }
            // Takes no more than the row still needs. With rows of 10 pixels, a packet of 16 fills
            // the first row and leaves fLeft at 6 for the next call.
            const int32_t n = std::min(Count, fLeft);
            if (!fRepeat) {
                if (!fSource.Read(Out, int64_t(n) * fPixelBytes))
                    return false;
            } else if (fPixelBytes == 1) {
                std::memset(Out, fValue[0], size_t(n));
            } else {
                for (int32_t i = 0; i < n; ++i)
                    std::memcpy(Out + i * fPixelBytes, fValue.data(), size_t(fPixelBytes));
            }
            Out += int64_t(n) * fPixelBytes;
            Count -= n;
            fLeft -= n;
        }
        return true;
    }

private:
    TTGASource& fSource;
    int32_t fPixelBytes;
    bool fRunLength;
    int32_t fLeft = 0;
    bool fRepeat = false;
    // Room for the widest pixel, 4 bytes. The repeated value is kept here because its packet may
    // go on in a later call.
    std::array<uint8_t, 4> fValue{};
};

// Five bits each, blue lowest; the top bit is ignored. Multiplying by 8 makes 31 into 248, so
// 0x7C00 becomes red 248 with no green or blue.
TIERGBPixel From555(uint16_t v) {
    return {uint8_t((v & 31) * 8), uint8_t((v >> 5 & 31) * 8), uint8_t((v >> 10 & 31) * 8)};
}

// The colour map's entries from its first index on, into Palette and Alpha; entries past 256
// are dropped, entries of unknown size skipped. False when the stream ends inside the map.
bool ReadColorMap(TTGASource& Source, const TTGAHeader& h, std::array<TIERGBPixel, 256>& Palette,
                  std::array<uint8_t, 256>& Alpha) {
    const int32_t entryBytes = (h.MapEntryBits + 7) / 8;
    // MapEntryBits is a byte, so an entry takes at most (255 + 7) / 8 = 32 bytes and fits.
    std::array<uint8_t, 32> entry{};
    for (int32_t i = 0; i < h.MapLength; ++i) {
        if (!Source.Read(entry.data(), entryBytes))
            return false;
        const int32_t index = h.MapFirst + i;
        // The check comes after the read: dropped entries must still be consumed, or the pixel
        // data would be taken from the wrong place.
        if (index >= 256)
            continue;
        switch (h.MapEntryBits) {
        case 15:
        case 16:
            Palette[size_t(index)] = From555(platform::GetLE16(entry.data()));
            break;
        case 32:
            Alpha[size_t(index)] = entry[3];
            [[fallthrough]];
        case 24:
            Palette[size_t(index)] = {entry[0], entry[1], entry[2]};
            break;
        default:
            break;
        }
    }
    return true;
}

// Swaps pixels from both ends inwards. Two differing bits are swapped by flipping both, equal ones
// need nothing, and the padding bits after Width are not touched. With Width 10, pixel 0 (byte 0,
// 0x80) pairs with pixel 9 (byte 1, 0x40).
void Mirror1Bit(uint8_t* Row, int32_t Width) {
    for (int32_t a = 0, b = Width - 1; a < b; ++a, --b) {
        const bool bitA = Row[a >> 3] & (0x80 >> (a & 7));
        const bool bitB = Row[b >> 3] & (0x80 >> (b & 7));
        if (bitA != bitB) {
            Row[a >> 3] ^= uint8_t(0x80 >> (a & 7));
            Row[b >> 3] ^= uint8_t(0x80 >> (b & 7));
        }
    }
}

// One image's decoding state.
struct TTGADecoder {
    // A reference, so the header must outlive the decoder.
    const TTGAHeader& Header;
    // Holds 256 entries, so that any 8-bit pixel value is a valid index whatever the length of the
    // file's map.
    std::array<TIERGBPixel, 256> Palette{};
    std::array<uint8_t, 256> MapAlpha{};
    bool MapHasAlpha = false;
    std::vector<uint8_t> Raw{};

    // Turns one row of file pixels into blue-green-red pixels and their alpha.
    void Convert(TIERGBPixel* Out, uint8_t* Alpha, int32_t Width) const {
        const uint8_t* raw = Raw.data();
        switch (Header.Depth) {
        case 8:
            for (int32_t x = 0; x < Width; ++x)
                Out[x] = Palette[raw[x]];
            // With a map that has no alpha, Alpha keeps what the caller put there.
            if (Alpha && MapHasAlpha)
                for (int32_t x = 0; x < Width; ++x)
                    Alpha[x] = MapAlpha[raw[x]];
            break;
        case 15:
        case 16:
            for (int32_t x = 0; x < Width; ++x)
                Out[x] = From555(platform::GetLE16(raw + 2 * x));
            break;
        case 32:
            for (int32_t x = 0; x < Width; ++x) {
                Out[x] = {raw[4 * x], raw[4 * x + 1], raw[4 * x + 2]};
                if (Alpha)
                    Alpha[x] = raw[4 * x + 3];
            }
            break;
        default: // 24 bits are decoded in place
            break;
        }
    }
};

} // namespace

bool IETryTGA(platform::TStream& Stream) {
    const int64_t start = Stream.Position();
    std::array<uint8_t, kHeaderSize> head{};
    const bool complete = IEReadSome(Stream, head.data(), kHeaderSize) == kHeaderSize;
    // The position is put back whether or not the header could be read.
    Stream.SetPosition(start);
    return complete && HeaderKnown(ParseHeader(head.data()));
}

void IEReadTGA(platform::TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params,
               TIEProgressRecord& Progress, bool ParamsOnly, std::unique_ptr<TIEMask>& Mask,
               bool NoMask) {
    const int64_t start = Stream.Position();
    // Defaults first: ReadExtension replaces them where the file has an extension area, and the
    // parameters of an earlier image do not linger.
    Params.TGAAuthor.clear();
    Params.TGAJobName.clear();
    Params.TGADate = Today();
    Params.TGAKeyColor = {0, 0, 0};
    Params.TGAAspectRatio = 1.0;
    Params.TGAGamma = 2.2;
    ReadExtension(Stream, start, Params);

    std::array<uint8_t, kHeaderSize> head{};
    // ReadExtension may have moved to the end of the stream.
    Stream.SetPosition(start);
    if (IEReadSome(Stream, head.data(), kHeaderSize) < kHeaderSize)
        return IESetAbort(Progress);
    const TTGAHeader h = ParseHeader(head.data());
    if (!HeaderKnown(h))
        return IESetAbort(Progress);
    TTGASource source(Stream);
    std::string id(h.IDLength, '\0');
    if (!source.Read(reinterpret_cast<uint8_t*>(id.data()), h.IDLength))
        return IESetAbort(Progress);
    Params.TGAImageID = std::move(id);

    TTGADecoder decoder{h};
    decoder.MapAlpha.fill(255);
    // A stand-by palette for indexes the file's map does not define: the low two bits of the index
    // give blue, the next three green, the top three red. Index 0 is blue 60, green 28, red 28;
    // index 255 is 252 in all three.
    for (int32_t i = 0; i < 256; ++i)
        decoder.Palette[size_t(i)] = {uint8_t(60 + 64 * (i % 4)), uint8_t(28 + 32 * (i / 4 % 8)),
                                      uint8_t(28 + 32 * (i / 32))};
    Params.FilePalette.clear();
    // The map is read whatever the image type, since its bytes stand before the pixels even when
    // those do not index it.
    if (h.MapType == 1) {
        if (!ReadColorMap(source, h, decoder.Palette, decoder.MapAlpha))
            return IESetAbort(Progress);
        decoder.MapHasAlpha = h.MapEntryBits == 32;
        Params.FilePalette.assign(decoder.Palette.begin(),
                                  decoder.Palette.begin() + std::min<int32_t>(h.MapLength, 256));
        Params.TGAWriteGray = false;
    } else if (h.Depth == 8) {
        for (int32_t i = 0; i < 256; ++i)
            decoder.Palette[size_t(i)] = {uint8_t(i), uint8_t(i), uint8_t(i)};
        Params.TGAWriteGray = true;
    } else if (h.Depth == 1) {
        decoder.Palette[0] = {0, 0, 0};
        decoder.Palette[1] = {255, 255, 255};
    }

    const int32_t width = h.Width, height = h.Height;
    Params.Width = Params.StoredWidth = width;
    Params.Height = Params.StoredHeight = height;
    Params.TGAOriginX = h.OriginX;
    Params.TGAOriginY = h.OriginY;
    Params.TGARunLength = h.RunLength();
    Params.SetDpiX(IEDefaultDPIX);
    Params.SetDpiY(IEDefaultDPIY);
    switch (h.Depth) {
    case 15:
    case 16:
        Params.BitsPerSample = 5, Params.SamplesPerPixel = 3;
        break;
    case 24:
    case 32:
        Params.BitsPerSample = 8, Params.SamplesPerPixel = h.Depth / 8;
        break;
    default:
        Params.BitsPerSample = h.Depth, Params.SamplesPerPixel = 1;
    }
    // Parameters are complete at this point, so they are also given for files whose pixels are
    // refused just below.
    if (ParamsOnly)
        return;
    // Gray pixels wider than 8 bits carry an alpha byte (or more) that is not decoded.
    const bool gray = h.ImageType == 3 || h.ImageType == 11;
    if (h.Depth == 4 || (h.Depth == 1 && h.RunLength()) || (gray && h.Depth > 8))
        return IESetAbort(Progress);
    // One-bit rows are read as whole bytes, so a unit is then a byte of 8 pixels: a width of 10
    // needs 2 units. At other depths a unit is a pixel, with 15 bits taking 2 bytes.
    const int32_t pixelBytes = h.Depth == 1 ? 1 : (h.Depth + 7) / 8;
    const int32_t rowUnits = h.Depth == 1 ? (width + 7) / 8 : width;
    // A run-length packet gives at most 128 pixels for its count byte and one pixel's bytes.
    const double pixelsPerByte = h.RunLength()
                                     ? 128.0 / (1 + pixelBytes)
                                     : IERowPixelsPerByte(width, int64_t(rowUnits) * pixelBytes);
    if (!IEClaimFits(width, height, Stream.Size() - start, pixelsPerByte,
                     h.RunLength() ? TIEDataCover::Whole : TIEDataCover::Partial))
        return IESetAbort(Progress);

    // The refusals above come before this, so that they leave Bitmap with its former contents.
    if (!Bitmap.Allocate(width, height, h.Depth == 1 ? ie1g : ie24RGB))
        return IESetAbort(Progress);
    TIEMask* mask = nullptr;
    std::vector<uint8_t> alpha;
    // A mask the caller passed in is reused and overwritten; when the file carries no alpha it is
    // left alone.
    if (!NoMask && (h.Depth == 32 || decoder.MapHasAlpha)) {
        if (!Mask)
            Mask = std::make_unique<TIEMask>();
        mask = Mask.get();
        mask->AllocateBits(width, height, 8);
        mask->Fill(255);
        mask->Full = false;
        alpha.assign(size_t(width), 255);
    }

    decoder.Raw.resize(size_t(rowUnits) * size_t(pixelBytes));
    TTGAUnpacker unpacker(source, pixelBytes, h.RunLength());
    // Descriptor bit 0x20 means the first row is the top one, 0x10 that rows run from right to
    // left. With neither set, row 0 of the file becomes the bitmap's last line.
    const bool topDown = h.Descriptor & 0x20, rightToLeft = h.Descriptor & 0x10;
    TIERowProgress progress(Progress, height);
    bool ended = false;
    for (int32_t row = 0; row < height && !IEAborted(Progress); ++row) {
        const int32_t y = topDown ? row : height - 1 - row;
        uint8_t* line = Bitmap.GetScanline(y);
        auto* pixels = reinterpret_cast<TIERGBPixel*>(line);
        // One-bit and 24-bit pixels already have the bitmap's layout, so they go straight into the
        // line; the other depths pass through Raw.
        uint8_t* target = h.Depth == 1 || h.Depth == 24 ? line : decoder.Raw.data();
        // Once the data has ended, the unpacker is not asked again. A row that came in part is
        // blacked out as a whole.
        if (ended || !unpacker.Pixels(target, rowUnits)) {
            // The rest of the image is missing: black rows, then the abort.
            std::memset(line, 0, size_t(Bitmap.RowLen()));
            ended = true;
        } else if (h.Depth == 1) {
            if (rightToLeft)
                Mirror1Bit(line, width);
        } else {
            decoder.Convert(pixels, mask ? alpha.data() : nullptr, width);
            if (rightToLeft) {
                std::reverse(pixels, pixels + width);
                // Alpha is mirrored with its pixels to stay aligned with them; without a mask it
                // is empty and this does nothing.
                std::reverse(alpha.begin(), alpha.end());
            }
        }
        if (mask)
            std::memcpy(mask->GetScanline(y), alpha.data(), alpha.size());
        progress.Row(row + 1);
    }
    if (ended)
        IESetAbort(Progress);
    // The mask's bounds are brought up to date after the last row, and a mask that then counts as
    // empty is dropped, so the caller ends up with none, even in place of one it passed in.
    if (mask) {
        mask->SyncRect();
        if (mask->IsEmpty())
            Mask.reset();
    }
}

// ---- Writing ------------------------------------------------------------------------------

void IEEncodeTGARow(std::span<const uint8_t> Row, int32_t PixelBytes, std::vector<uint8_t>& Out) {
    // Appends to Out without clearing it. Called once per row, so packets do not cross rows.
    // Example: A A B C C C gives a run of 2 A, the literals B C, then a run of 2 C, because a
    // literal packet takes in the first pixel of the run that stops it.
    const auto n = int32_t(Row.size() / size_t(PixelBytes));
    const uint8_t* pixels = Row.data();
    const auto at = [&](int32_t i) { return pixels + ptrdiff_t(i) * PixelBytes; };
    const auto same = [&](int32_t a, int32_t b) {
        const uint8_t *pa = at(a), *pb = at(b);
        // Compares one byte or three, so pixels with a fourth byte would be judged without it.
        return pa[0] == pb[0] && (PixelBytes == 1 || (pa[1] == pb[1] && pa[2] == pb[2]));
    };
    int32_t p = 0;
    while (p < n) {
        int32_t run = 1;
        while (p + run < n && run < 128 && same(p, p + run))
            ++run;
        if (run >= 2) {
            Out.push_back(uint8_t((run - 1) | 0x80));
            Out.insert(Out.end(), at(p), at(p + 1));
            p += run;
            continue;
        }
        int32_t count = 1;
        // Stops at 127, not 128, so that the joining pixel below still fits: 128 pixels give a
        // head of 127, whose high bit is clear. That bit would mark a run.
        while (count < 127 && p + count < n && !same(p + count, p + count - 1))
            ++count;
        if (p + count == n - 1)
            ++count; // the row's last pixel joins the packet
        Out.push_back(uint8_t(count - 1));
        Out.insert(Out.end(), at(p), at(p + count));
        p += count;
    }
}

namespace {

// Takes at most 40 characters and writes no terminator: it relies on the field being zeroed
// beforehand, which also lets FieldText find the end.
void PutText(uint8_t* Field, const std::string& Text) {
    std::memcpy(Field, Text.data(), std::min<size_t>(Text.size(), kTextField - 1));
}

// The denominator is 10000, so a gamma of 2.2 is stored as 22000 / 10000. Digits past the fourth
// decimal are cut off.
void PutFraction(uint8_t* Field, double Value) {
    platform::PutLE16(Field, uint16_t(int64_t(Value * kFractionScale)));
    platform::PutLE16(Field + 2, uint16_t(kFractionScale));
}

std::array<uint8_t, kExtensionSize> ExtensionArea(const TIOParamsVals& Params) {
    std::array<uint8_t, kExtensionSize> ext{};
    platform::PutLE16(ext.data(), kExtensionSize);
    PutText(ext.data() + 2, Params.TGAAuthor);
    const TCivilTime t = CivilFromDays(Params.TGADate);
    // Month and day come before the year, the order ReadExtension expects from offset 367 on.
    const std::array<int32_t, 6> date{t.Month, t.Day, t.Year, t.Hour, t.Minute, t.Second};
    for (size_t i = 0; i < date.size(); ++i)
        platform::PutLE16(ext.data() + 367 + 2 * i, uint16_t(date[i]));
    PutText(ext.data() + 379, Params.TGAJobName);
    ext[471] = Params.TGAKeyColor.r;
    ext[472] = Params.TGAKeyColor.g;
    ext[473] = Params.TGAKeyColor.b;
    PutFraction(ext.data() + 474, Params.TGAAspectRatio);
    PutFraction(ext.data() + 478, Params.TGAGamma);
    return ext;
}

} // namespace

void IEWriteTGA(platform::TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params,
                TIEProgressRecord& Progress, const TIEMask* Mask) {
    bool ownFlag = false;
    bool& aborting = Progress.Aborting ? *Progress.Aborting : ownFlag;
    const int64_t start = Stream.Position();
    std::unique_ptr<TIEBitmap> holder;
    TIEBitmap* image = &Bitmap;
    if (image->PixelFormat() != ie1g)
        image = &IERGBWorkImage(Bitmap, holder);
    const int32_t width = image->Width(), height = image->Height();
    // The header has 16 bits for each side. This is tested before the first write, so a refused
    // image leaves the stream unchanged.
    if (width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF)
        return IESetAbort(Progress);

    int32_t depth = 24;
    // One sample per pixel gives 1, 4 or 8 bits, with 8 for any other sample size. Colour images
    // get 32 bits when there is an 8-bit mask, not marked Full, that covers the whole image; its
    // rows are read without further checks below.
    if (Params.SamplesPerPixel == 1)
        depth = Params.BitsPerSample == 1 || Params.BitsPerSample == 4 ? Params.BitsPerSample : 8;
    else if (Mask && !Mask->Full && Mask->Width >= width && Mask->Height >= height &&
             Mask->BitsPerPixel == 8)
        depth = 32;
    if (depth == 1)
        image = &IEBilevelWorkImage(*image, holder);
    // Run-length rows are encoded as 1-byte or 3-byte pixels, which suits depths 8 and 24. The
    // change is made in Params, so the caller sees that packing was turned off.
    if (depth != 8 && depth != 24)
        Params.TGARunLength = false;
    const bool gray = depth == 8 && Params.TGAWriteGray;
    const bool mapped = depth == 4 || (depth == 8 && !gray);
    const bool runLength = Params.TGARunLength;

    // The palette of 1-bit pixels, or the reduced colours of a 24-bit image.
    std::vector<TIERGBPixel> palette(256, TIERGBPixel{0, 0, 0});
    palette[1] = {255, 255, 255};
    std::unique_ptr<TIEQuantizer> quantizer;
    // A 1-bit image written at 4 or 8 bits skips this and keeps the black and white entries set
    // above.
    if ((depth == 4 || depth == 8) && image->PixelFormat() == ie24RGB) {
        quantizer = std::make_unique<TIEQuantizer>(*image, palette, 255, 1 << depth);
        Params.FilePalette.assign(palette.begin(), palette.begin() + (1 << depth));
    }

    std::array<uint8_t, kHeaderSize> head{};
    // The ID is written with a closing zero, and its length has to fit one byte: 254 + 1 = 255.
    const std::string id = Params.TGAImageID.substr(0, 254);
    head[0] = uint8_t(id.size() + 1);
    head[1] = mapped ? 1 : 0;
    // Type 3 is gray or bilevel, 1 colour-mapped, 2 true colour; packing adds 8, so a packed
    // 24-bit image is type 10.
    head[2] = uint8_t((depth == 1 || gray ? 3 : mapped ? 1 : 2) + (runLength ? 8 : 0));
    platform::PutLE16(head.data() + 5, uint16_t(mapped ? 1 << depth : gray ? 256 : 0));
    head[7] = mapped || gray ? 24 : 0;
    platform::PutLE16(head.data() + 8, uint16_t(Params.TGAOriginX));
    platform::PutLE16(head.data() + 10, uint16_t(Params.TGAOriginY));
    platform::PutLE16(head.data() + 12, uint16_t(width));
    platform::PutLE16(head.data() + 14, uint16_t(height));
    head[16] = uint8_t(depth);
    // 0x20 says the rows run from the top, matching the loop below; 0x28 adds the count of 8 alpha
    // bits.
    head[17] = depth == 32 ? 0x28 : 0x20;
    IESafeWrite(Stream, aborting, head.data(), kHeaderSize);
    IESafeWrite(Stream, aborting, id.c_str(), int64_t(id.size()) + 1);
    // Three bytes per entry, blue first: 48 bytes for 4-bit pixels, 768 for 8-bit ones. The size
    // must agree with the entry count in the header.
    if (mapped)
        IESafeWrite(Stream, aborting, palette.data(), int64_t(3) << depth);

    // For gray files the converted row holds palette indexes; this table turns each index into the
    // gray level of its colour.
    std::array<uint8_t, 256> grayOf{};
    for (size_t i = 0; i < grayOf.size(); ++i)
        grayOf[i] = uint8_t(IERGB2Gray(palette[i]));
    const int32_t sourceBits = image->PixelFormat() == ie1g ? 1 : 24;
    // A 32-bit row is converted as 24 bits, and the mask's alpha is woven in afterwards.
    const int32_t rowDepth = depth == 32 ? 24 : depth;
    std::vector<uint8_t> converted(size_t(width) * 3 + 8), out, encoded;
    TIERowProgress progress(Progress, height);
    for (int32_t y = 0; y < height; ++y) {
        const int32_t length =
            IEConvertRowDepth(image->GetScanline(y), converted.data(), uint16_t(sourceBits),
                              uint16_t(rowDepth), uint16_t(width), palette, quantizer.get());
        std::span<const uint8_t> row(converted.data(), size_t(length));
        if (depth == 32) {
            const uint8_t* alpha = Mask->GetScanline(y);
            out.resize(size_t(width) * 4);
            for (int32_t x = 0; x < width; ++x) {
                std::memcpy(&out[size_t(x) * 4], &converted[size_t(x) * 3], 3);
                out[size_t(x) * 4 + 3] = alpha[x];
            }
            row = out;
        } else if (gray) {
            // Works in place: row still points at converted and so sees the gray levels.
            for (int32_t x = 0; x < width; ++x)
                converted[size_t(x)] = grayOf[converted[size_t(x)]];
        }
        if (runLength) {
            encoded.clear();
            IEEncodeTGARow(row, depth == 24 ? 3 : 1, encoded);
            // The view is taken after encoding, since growing the vector may move its data.
            row = encoded;
        }
        IESafeWrite(Stream, aborting, row.data(), int64_t(row.size()));
        progress.Row(y + 1);
    }

    // Must be noted before the area is written. Counting from start matches ReadExtension, which
    // adds its own start to this offset.
    const int64_t extension = Stream.Position() - start;
    const auto ext = ExtensionArea(Params);
    IESafeWrite(Stream, aborting, ext.data(), kExtensionSize);
    std::array<uint8_t, kFooterSize> footer{};
    platform::PutLE32(footer.data(), uint32_t(extension));
    std::memcpy(footer.data() + 8, kSignature.data(), kSignature.size());
    IESafeWrite(Stream, aborting, footer.data(), kFooterSize);
}

} // namespace imaging
