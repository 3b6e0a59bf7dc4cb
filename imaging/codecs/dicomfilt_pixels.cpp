/*
 * Decodes one frame of DICOM pixel data into the work bitmap. The entry point picks a coding from
 * the transfer syntax, looks at the first tag to tell item-wrapped data from plain data, joins the
 * wrapped fragments and hands the bytes to a reader. The native, run-length and lossless readers
 * settle a layout, allocate the bitmap, unpack the samples and may then window and invert them;
 * the baseline reader leaves the bitmap to the JPEG decoder. They share one context, whose stream
 * must stand at the start of the pixel value. Trouble shows just in the abort flag, possibly with
 * a partial picture in the bitmap.
 */
#include "imaging/codecs/dicomfilt.h"
#include "imaging/codecs/dicomfilt_context.h"
#include "imaging/codecs/iedatabound.h"
#include "imaging/codecs/iefiltstep.h"
#include "imaging/codecs/jpegfilt.h"
#include "imaging/codecs/zazodedio_params.h"
#include "imaging/core/hyieutils_streams.h"
#include "imaging/core/hyieutils_text.h"
#include "imaging/core/iebitmap.h"
#include "imaging/core/zazodedproc_routines_color.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/rtl/Stream.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace imaging {

namespace {

// Group FFFE, element E000, packed as group << 16 | element, the form ReadTag answers.
constexpr uint32_t kItem = 0xFFFEE000;

enum class TCoding { Native, Baseline, Lossless, RLE, Unsupported };

// The comparisons are exact, so the text must arrive without padding. The single syntaxes have to
// be tested before the prefix, which covers them too: 1.2.840.10008.1.2.4.70 would otherwise come
// out as Unsupported. What matches nothing counts as Native.
TCoding CodingOf(const std::string& Syntax) {
    if (Syntax == "1.2.840.10008.1.2.4.50")
        return TCoding::Baseline;
    if (Syntax == "1.2.840.10008.1.2.4.70" || Syntax == "1.2.840.10008.1.2.4.57")
        return TCoding::Lossless;
    if (Syntax == "1.2.840.10008.1.2.5")
        return TCoding::RLE;
    // Other JPEG processes, JPEG-LS, JPEG 2000, video and deflated data sets.
    if (Syntax.starts_with("1.2.840.10008.1.2.4.") || Syntax == "1.2.840.10008.1.2.1.99")
        return TCoding::Unsupported;
    return TCoding::Native;
}

std::string PhotometricOf(const TDICOMContext& C) {
    return IEUpperCaseStr(IETrimStr(C.PhotometricInterpretation));
}

bool IsMonochrome1(const TDICOMContext& C) {
    return PhotometricOf(C) == "MONOCHROME1";
}

// Clamps the requested index to the frames there are and writes it back, so the caller can see
// which frame was decoded. Index 7 of 5 frames becomes 4; a frame count of 0 is treated as 1 and
// gives 0. A second call answers the same.
int32_t ChosenFrame(TDICOMContext& C) {
    const int32_t frame = std::clamp(C.Params->ImageIndex(), 0, std::max(C.NumberOfFrames, 1) - 1);
    C.Params->SetImageIndex(frame);
    return frame;
}

// The values a row of the work bitmap holds: Columns x SamplesPerPixel.
int64_t RowValues(const TDICOMContext& C) {
    return int64_t(C.Columns) * C.SamplesPerPixel;
}

// Rescale, window and stretch of the gray values, through a table of every possible value:
// g := v x slope + intercept, windowed into 0..Top when a window is set; then the smallest g of
// the frame becomes 0 and the largest Top (all equal: 0).
template <typename T> void Window(TDICOMContext& C) {
    // 256 or 65536 table entries, so the floating-point work is done once per possible value and
    // not once per pixel.
    constexpr int32_t kValues = 1 << (8 * sizeof(T));
    constexpr double kTop = kValues - 1;
    TIEBitmap& bitmap = *C.Bitmap;
    // The row length is a second limit because ReadBaseline comes here with a bitmap that the JPEG
    // decoder set up, whose width need not agree with Columns.
    const int64_t perRow = std::min<int64_t>(RowValues(C), bitmap.RowLen() / int64_t(sizeof(T)));
    // A center or width of -1, the context's default, means that no window is set.
    const bool active = C.WindowCenter != -1 && C.WindowWidth != -1;
    // Center 40 and width 400 give center 39.5 and half 199.5, hence lo -160 and hi 239; for
    // bytes, the value 40 then becomes (0.5 / 399 + 0.5) x 255, about 127.8. With width 1, lo and
    // hi coincide, so a number falls into one of the two outer cases and the division by width - 1
    // is not reached.
    const double center = C.WindowCenter - 0.5, half = (C.WindowWidth - 1) / 2;
    const double lo = std::trunc(center - half), hi = std::trunc(center + half);
    std::vector<double> g(kValues);
    for (int32_t raw = 0; raw < kValues; ++raw) {
        // Signed samples are read from the full width of T, so 0xFF is -1 for bytes. Narrower
        // samples must already have their sign in the top bit: TSampleMask extends words, and
        // ReadNative shifts bytes up.
        const int32_t v = C.PixelRepresentation == 1 ? int32_t(std::make_signed_t<T>(T(raw))) : raw;
        double value = v * C.RescaleSlope + C.RescaleIntercept;
        if (active) {
            if (value <= lo)
                value = 0;
            else if (value >= hi)
                value = kTop;
            else
                value = ((value - center) / (C.WindowWidth - 1) + 0.5) * kTop;
        }
        g[size_t(raw)] = value;
    }
    // The stretch depends on the values that occur in this frame, not on what the table could
    // hold, so they are marked first.
    std::vector<uint8_t> seen(kValues, 0);
    for (int32_t y = 0; y < bitmap.Height(); ++y) {
        const T* row = reinterpret_cast<const T*>(bitmap.GetScanline(y));
        for (int64_t x = 0; x < perRow; ++x)
            seen[row[x]] = 1;
    }
    // With no pixels these stay infinite, the range is not finite, and the table below keeps its
    // zeros.
    double smallest = INFINITY, largest = -INFINITY;
    for (int32_t raw = 0; raw < kValues; ++raw)
        if (seen[size_t(raw)]) {
            smallest = std::min(smallest, g[size_t(raw)]);
            largest = std::max(largest, g[size_t(raw)]);
        }
    const double range = largest - smallest;
    std::vector<T> table(kValues, 0);
    if (std::isfinite(range) && range > 0)
        for (int32_t raw = 0; raw < kValues; ++raw) {
            // With values from 100 to 300 in a byte image, 200 becomes 127.5 and is cut to 127.
            // The clamp is for raw values absent from the frame: they can lie outside
            // smallest..largest, and converting such a result to T would be undefined.
            const double v = (g[size_t(raw)] - smallest) / range * kTop;
            table[size_t(raw)] = T(std::clamp(std::trunc(v), 0.0, kTop));
        }
    for (int32_t y = 0; y < bitmap.Height(); ++y) {
        T* row = reinterpret_cast<T*>(bitmap.GetScanline(y));
        for (int64_t x = 0; x < perRow; ++x)
            row[x] = table[row[x]];
    }
}

// The complement equals top minus value, so a byte of 10 becomes 245. Photometric interpretations
// other than MONOCHROME1 are left alone.
template <typename T> void Invert(TDICOMContext& C) {
    if (!IsMonochrome1(C))
        return;
    TIEBitmap& bitmap = *C.Bitmap;
    const int64_t perRow = std::min<int64_t>(RowValues(C), bitmap.RowLen() / int64_t(sizeof(T)));
    for (int32_t y = 0; y < bitmap.Height(); ++y) {
        T* row = reinterpret_cast<T*>(bitmap.GetScanline(y));
        for (int64_t x = 0; x < perRow; ++x)
            row[x] = T(~row[x]);
    }
}

// A sample of more than 8 bits: kept to BitsStored, sign-extended for signed images.
struct TSampleMask {
    // BitsStored must be at least 1, or the shifts are undefined; the readers make sure by calling
    // LayoutOf first. For 12 signed bits Mask is 0xFFF and Sign 0x800, so 0x0FFF becomes 0xFFFF
    // (-1) while 0x07FF stays 2047. With 16 bits the sign already stands in the top bit and Sign
    // is 0.
    explicit TSampleMask(const TDICOMContext& C)
        : Mask(C.BitsStored >= 16 ? 0xFFFF : (1u << C.BitsStored) - 1),
          Sign(C.PixelRepresentation == 1 && C.BitsStored < 16 ? 1u << (C.BitsStored - 1) : 0) {}
    uint16_t operator()(uint32_t Raw) const {
        const uint32_t v = Raw & Mask;
        return uint16_t((v & Sign) ? v | ~Mask : v);
    }
    uint32_t Mask, Sign;
};

// The frame's bytes of encapsulated data: the chosen frame's fragments joined. Empty when the
// item structure is broken.
struct TEncapsulated {
    // Set last, after the fragments were read. While it is false, Bytes may still hold the
    // fragments joined before the trouble, so test this and not the size.
    bool Valid = false;
    std::vector<uint8_t> Bytes;
};

// A tag is two 16-bit numbers, so big-endian data has its halves swapped separately, unlike the
// single 32-bit length in Read32. The bytes FE FF 00 E0 give 0xFFFEE000 in little-endian data. Ok
// is overwritten on each call and must be tested before the value is used.
uint32_t ReadTag(TDICOMContext& C, bool& Ok) {
    uint8_t raw[4];
    Ok = IEReadSome(*C.Stream, raw, 4) == 4;
    uint16_t group = platform::GetLE<uint16_t>(raw), element = platform::GetLE<uint16_t>(raw + 2);
    if (!C.LittleEndian) {
        group = __builtin_bswap16(group);
        element = __builtin_bswap16(element);
    }
    return uint32_t(group) << 16 | element;
}

uint32_t Read32(TDICOMContext& C, bool& Ok) {
    uint8_t raw[4];
    Ok = IEReadSome(*C.Stream, raw, 4) == 4;
    const uint32_t v = platform::GetLE<uint32_t>(raw);
    return C.LittleEndian ? v : __builtin_bswap32(v);
}

// The position is after the first item tag of the pixel data.
TEncapsulated ReadEncapsulated(TDICOMContext& C) {
    // The first item is the offset table, with one 32-bit offset per frame. When it is empty, the
    // stream already stands at the first fragment, and the loop below ends at the first tag that
    // is not an item.
    TEncapsulated out;
    platform::TStream& s = *C.Stream;
    bool ok = true;
    const uint32_t tableLength = Read32(C, ok);
    int64_t frameEnd = C.StreamSize;
    // The length is held against the bytes left before it sizes a buffer, so a damaged length can
    // neither claim huge memory nor read past the end.
    if (!ok || int64_t(tableLength) > C.StreamSize - s.Position())
        return out;
    if (tableLength > 0) {
        std::vector<uint8_t> table(tableLength);
        s.ReadBuffer(table.data(), tableLength);
        const int64_t tableEnd = s.Position();
        // Only whole entries count. A table without an entry for the chosen frame is refused.
        const size_t entries = tableLength / 4;
        const size_t frame = size_t(ChosenFrame(C));
        if (frame >= entries)
            return out;
        // Offsets count from the first byte after the table. If the table ends at 1000 and holds 0
        // and 5000, frame 0 runs from 1000 to 6000 and frame 1 starts at 6000. The last frame has
        // no successor, so its end stays at the stream's size and the closing tag stops the loop.
        const int64_t start = tableEnd + platform::GetLE<uint32_t>(table.data() + frame * 4);
        if (frame + 1 < entries)
            frameEnd = tableEnd + platform::GetLE<uint32_t>(table.data() + frame * 4 + 4);
        if (start >= C.StreamSize)
            return out;
        s.SetPosition(start);
    }
    // The frame's fragments, up to the next frame's or the sequence's end.
    for (bool first = true; s.Position() < frameEnd; first = false) {
        const uint32_t tag = ReadTag(C, ok);
        if (!ok || tag != kItem) {
            // At least one item must stand at the frame's start. Later, another tag or the end of
            // the data is the normal end of the frame.
            if (first)
                return out;
            break;
        }
        const uint32_t length = Read32(C, ok);
        // A fragment longer than the rest of the stream makes the whole frame invalid; nothing is
        // decoded from the part that is there.
        if (!ok || int64_t(length) > C.StreamSize - s.Position())
            return out;
        const size_t at = out.Bytes.size();
        out.Bytes.resize(at + length);
        s.ReadBuffer(out.Bytes.data() + at, length);
    }
    out.Valid = true;
    return out;
}

// Raises the abort flag itself, so callers simply return on false. BytesThere is what the frame
// can draw on: the native bytes from its offset to the end, or the size of the joined fragments.
bool Allocate(TDICOMContext& C, TIEPixelFormat Format, int64_t BytesThere) {
    // A frame its data cannot fill, a PackBits run giving at most 128 samples for two bytes, is
    // refused before anything is allocated.
    if (C.Columns <= 0 || C.Rows <= 0 ||
        !IEClaimFits(C.Columns, C.Rows, BytesThere,
                     IERowPixelsPerByte(C.Columns, RowValues(C), kIEPackBitsExpansion),
                     TIEDataCover::Whole) ||
        !C.Bitmap->Allocate(C.Columns, C.Rows, Format)) {
        IESetAbort(*C.Progress);
        return false;
    }
    return true;
}

// Gray 8-bit, 16-bit and RGB layouts the decoders produce.
enum class TLayout { Gray8, Gray16, RGB, None };

TLayout LayoutOf(const TDICOMContext& C) {
    // These limits also keep the shifts by BitsStored in TSampleMask and ReadNative in range.
    if (C.BitsStored < 1 || C.BitsStored > 16)
        return TLayout::None;
    // Palette indices and luminance-chrominance samples would read as a wrong gray or RGB
    // picture: they are not decoded.
    const std::string photometric = PhotometricOf(C);
    if (photometric == "PALETTE COLOR" || photometric.starts_with("YBR"))
        return TLayout::None;
    // The stored bits decide, not the allocated ones: 8 bits stored in 16-bit words make an 8-bit
    // gray bitmap, 12 bits a 16-bit one. Color with more than 8 bits stored has no layout.
    if (C.SamplesPerPixel == 1)
        return C.BitsStored <= 8 ? TLayout::Gray8 : TLayout::Gray16;
    return C.SamplesPerPixel == 3 && C.BitsStored <= 8 ? TLayout::RGB : TLayout::None;
}

// None has to be turned away beforehand, since it would fall through to the RGB format.
TIEPixelFormat FormatOf(TLayout Layout) {
    return Layout == TLayout::Gray8 ? ie8g : Layout == TLayout::Gray16 ? ie16g : ie24RGB;
}

// The inversion has to come last: it mirrors the stretched output range, whereas complementing raw
// samples first would send the wrong values through the rescale and window.
void Finish8(TDICOMContext& C) {
    Window<uint8_t>(C);
    Invert<uint8_t>(C);
}

void Finish16(TDICOMContext& C) {
    Window<uint16_t>(C);
    Invert<uint16_t>(C);
}

// Native data: rows from the top, BitsAllocated (8 or 16) bits a sample.
void ReadNative(TDICOMContext& C, platform::TStream& Source, int64_t Size) {
    const TLayout layout = LayoutOf(C);
    // Other allocations, such as packed 12-bit samples, give 0 and are refused below.
    const int32_t bytes = C.BitsAllocated == 16 ? 2 : C.BitsAllocated == 8 ? 1 : 0;
    if (layout == TLayout::None || bytes == 0 || (layout == TLayout::Gray16 && bytes == 1))
        return IESetAbort(*C.Progress);
    // The first factor is widened so that the product is computed in 64 bits. A 512 x 512 gray
    // frame of 16-bit words takes 524288 bytes, which puts frame 3 at offset 1572864.
    const int64_t perFrame = int64_t(C.Columns) * C.Rows * C.SamplesPerPixel * bytes;
    const int64_t start = Source.Position();
    const int64_t offset = int64_t(ChosenFrame(C)) * perFrame;
    // An offset past the end of the data would make the difference negative; it is passed on as 0
    // bytes.
    if (!Allocate(C, FormatOf(layout), std::max<int64_t>(Size - start - offset, 0)))
        return;
    const bool swap = !C.LittleEndian;
    // Byte samples in a big-endian value of words stand swapped in pairs, counted from the
    // value's start: the frame is read from an even offset and swapped back.
    const bool pairs = bytes == 1 && swap && C.PixelWords;
    // With frames of 15 bytes, frame 1 has offset 15, so lead is 1 and reading starts at 14, where
    // its first sample stands after the swap. The extra byte at the end supplies the partner of a
    // last sample whose pair would otherwise be cut.
    const int64_t lead = pairs ? offset & 1 : 0;
    // Filled with zeros, so samples that the data does not reach decode as 0.
    std::vector<uint8_t> frame(size_t(lead + perFrame + (pairs ? 1 : 0)), 0);
    // A frame cut short by the end of the data is decoded as far as it goes and refused.
    const bool complete = start + offset + perFrame <= Size;
    if (start + offset < Size) {
        Source.SetPosition(start + offset - lead);
        IEReadSome(Source, frame.data(), int64_t(frame.size()));
    }
    if (pairs) {
        for (size_t i = 0; i + 1 < frame.size(); i += 2)
            std::swap(frame[i], frame[i + 1]);
        // Drops the byte that belongs to the previous frame, so sample 0 is at index 0 again.
        frame.erase(frame.begin(), frame.begin() + lead);
    }
    const TSampleMask mask(C);
    // Takes a sample index, not a byte index, and undoes the byte order of words. Masking is left
    // to the callers.
    auto sample = [&](int64_t n) -> uint32_t {
        if (bytes == 1)
            return frame[size_t(n)];
        const uint16_t v = platform::GetLE<uint16_t>(frame.data() + n * 2);
        return swap ? __builtin_bswap16(v) : v;
    };
    // Moves short samples to the top of the byte: with 4 bits stored, 0x0F becomes 0xF0. It also
    // brings the sign of a signed sample to bit 7, where Window looks for it.
    const int32_t shift = 8 - std::min(C.BitsStored, 8);
    const int64_t pixels = int64_t(C.Columns) * C.Rows;
    for (int32_t y = 0; y < C.Rows; ++y) {
        uint8_t* row = C.Bitmap->GetScanline(y);
        const int64_t first = int64_t(y) * C.Columns;
        for (int32_t x = 0; x < C.Columns; ++x) {
            const int64_t n = first + x;
            switch (layout) {
            case TLayout::Gray8:
                row[x] = uint8_t((sample(n) & mask.Mask) << shift);
                break;
            case TLayout::Gray16:
                reinterpret_cast<uint16_t*>(row)[x] = mask(sample(n));
                break;
            default: {
                // Planar data holds one whole channel after another, otherwise the three samples
                // of a pixel stand together. With 100 pixels, channel 2 of pixel 7 is sample 207
                // in the planar form and 23 in the other.
                auto at = [&](int32_t channel) {
                    const int64_t i =
                        C.PlanarConfiguration == 1 ? channel * pixels + n : n * 3 + channel;
                    return uint8_t((sample(i) & mask.Mask) << shift);
                };
                // The pixel is filled blue first, while channel 0 of the data is red.
                reinterpret_cast<TIERGBPixel*>(row)[x] = {at(2), at(1), at(0)};
                break;
            }
            }
        }
    }
    // Signed bytes go through the window and stretch, as run-length ones do: as they stand,
    // negative values would read as the brightest.
    if (layout == TLayout::Gray8 && C.PixelRepresentation == 1)
        Finish8(C);
    else if (layout == TLayout::Gray8)
        Invert<uint8_t>(C);
    else if (layout == TLayout::Gray16)
        Finish16(C);
    if (!complete)
        IESetAbort(*C.Progress);
}

void ReadRLE(TDICOMContext& C, const std::vector<uint8_t>& Frame) {
    const TLayout layout = LayoutOf(C);
    if (layout == TLayout::None)
        return IESetAbort(*C.Progress);
    const int64_t size = int64_t(Frame.size());
    // The header is 64 little-endian bytes: the segment count and room for 15 offsets. A shorter
    // frame gets count 0 and fails the next test.
    const uint32_t count = size >= 64 ? platform::GetLE<uint32_t>(Frame.data()) : 0;
    // One segment per byte of a pixel: a 16-bit gray sample needs two, RGB three. Further segments
    // are ignored.
    const uint32_t needed = layout == TLayout::Gray8 ? 1 : layout == TLayout::Gray16 ? 2 : 3;
    // The upper limit also keeps offsets[count], written below, inside the array of 16.
    if (count < needed || count > 15)
        return IESetAbort(*C.Progress);
    std::array<int64_t, 16> offsets{};
    for (uint32_t k = 0; k < count; ++k) {
        offsets[k] = platform::GetLE<uint32_t>(Frame.data() + 4 + 4 * k);
        // Offsets must lie behind the header, inside the frame and in ascending order; otherwise
        // the segment sizes taken as differences below could be negative or reach outside the
        // buffer.
        if (offsets[k] < 64 || offsets[k] > size || (k > 0 && offsets[k] < offsets[k - 1]))
            return IESetAbort(*C.Progress);
    }
    // Closes the list, so the last segment's size is found like the others'.
    offsets[count] = size;
    if (!Allocate(C, FormatOf(layout), size))
        return;
    const int64_t pixels = int64_t(C.Columns) * C.Rows;
    // A segment that unpacks to fewer bytes than there are pixels leaves zeros in the rest of its
    // plane, and the frame is not refused for it.
    std::vector<uint8_t> planes(size_t(pixels * needed), 0);
    for (uint32_t k = 0; k < needed; ++k)
        IEDICOMUnpackBitsMemory(Frame.data() + offsets[k], offsets[k + 1] - offsets[k],
                                planes.data() + k * pixels, pixels);
    const TSampleMask mask(C);
    for (int32_t y = 0; y < C.Rows; ++y) {
        uint8_t* row = C.Bitmap->GetScanline(y);
        const int64_t first = int64_t(y) * C.Columns;
        for (int32_t x = 0; x < C.Columns; ++x) {
            const int64_t n = first + x;
            // For 16-bit gray the first plane holds the high bytes: 0x01 and 0x2C make 300.
            if (layout == TLayout::Gray8)
                row[x] = planes[size_t(n)];
            else if (layout == TLayout::Gray16)
                reinterpret_cast<uint16_t*>(row)[x] =
                    mask(uint32_t(planes[size_t(n)]) << 8 | planes[size_t(pixels + n)]);
            else
                reinterpret_cast<TIERGBPixel*>(row)[x] = {
                    planes[size_t(2 * pixels + n)], planes[size_t(pixels + n)], planes[size_t(n)]};
        }
    }
    if (layout == TLayout::Gray16)
        Finish16(C);
    else
        Finish8(C);
}

void ReadLossless(TDICOMContext& C, std::vector<uint8_t>& Frame) {
    const TLayout layout = LayoutOf(C);
    if (layout == TLayout::None)
        return IESetAbort(*C.Progress);
    if (!Allocate(C, FormatOf(layout), int64_t(Frame.size())))
        return;
    const int64_t samples = int64_t(C.Columns) * C.Rows * C.SamplesPerPixel;
    TIEMemStream source(Frame.data(), int64_t(Frame.size()));
    // One of the two buffers stays empty and is passed as null, because the decoder wants exactly
    // one output. The other cannot be empty, as Allocate has refused sizes of zero.
    std::vector<uint16_t> words;
    std::vector<uint8_t> bytes;
    if (layout == TLayout::Gray16)
        words.assign(size_t(samples), 0);
    else
        bytes.assign(size_t(samples), 0);
    // The sample count caps what the decoder writes at the size of the buffer. Samples it does not
    // produce stay 0.
    if (!IEDecodeLosslessJPEG(source, words.empty() ? nullptr : words.data(),
                              bytes.empty() ? nullptr : bytes.data(), int64_t(Frame.size()),
                              samples))
        return IESetAbort(*C.Progress);
    const int64_t perRow = RowValues(C);
    const TSampleMask mask(C);
    for (int32_t y = 0; y < C.Rows; ++y) {
        uint8_t* row = C.Bitmap->GetScanline(y);
        if (layout == TLayout::Gray16) {
            auto* out = reinterpret_cast<uint16_t*>(row);
            const uint16_t* in = words.data() + y * perRow;
            for (int64_t x = 0; x < perRow; ++x)
                out[x] = mask(in[x]);
        } else {
            std::memcpy(row, bytes.data() + y * perRow, size_t(perRow));
        }
    }
    // Color rows were copied in the order of the data, so their channels are rearranged for the
    // bitmap instead of being windowed.
    if (layout == TLayout::Gray8)
        Finish8(C);
    else if (layout == TLayout::Gray16)
        Finish16(C);
    else
        IEReorderChannels(*C.Bitmap, "RGB", nullptr, nullptr);
}

void ReadBaseline(TDICOMContext& C, std::vector<uint8_t>& Frame) {
    TIEMemStream source(Frame.data(), int64_t(Frame.size()));
    // A separate parameter object keeps what the JPEG decoder may record away from the caller's
    // parameters.
    TIOParamsVals params(nullptr);
    TIEProgressRecord progress;
    // The pointer to the caller's flag is shared, so an abort raised through this record reaches
    // the caller.
    progress.Aborting = C.Progress->Aborting;
    IEReadJPEG(source, nullptr, *C.Bitmap, params, progress, false, false, false, false, true, true,
               -1, true);
    // The decoder determines the pixel format, so it is checked before the rows are treated as
    // gray bytes.
    if (C.SamplesPerPixel == 1 && C.Bitmap->PixelFormat() == ie8g)
        Finish8(C);
}

} // namespace

// A control byte n from 0 to 127 copies the next n + 1 bytes, one from -1 to -127 repeats the next
// byte 1 - n times, and -128 is skipped. So 02 10 20 30 FD 07 gives 10 20 30 07 07 07 07, as FD is
// -3 and repeats 4 times.
int64_t IEDICOMUnpackBitsMemory(const uint8_t* Input, int64_t Size, uint8_t* Output,
                                int64_t Capacity) {
    int64_t in = 0, out = 0;
    while (out < Capacity && in < Size) {
        const int8_t n = int8_t(Input[in++]);
        if (n >= 0) {
            // A literal run is cut to the input left and the room left. The input index still
            // advances by the full run, which may carry it past Size and so ends the loop.
            const int64_t count = std::min<int64_t>({n + 1, Size - in, Capacity - out});
            std::memcpy(Output + out, Input + in, size_t(count));
            in += n + 1;
            out += count;
        } else if (n != -128) {
            // A repeat control at the very end has no byte to repeat.
            if (in >= Size)
                break;
            const int64_t count = std::min<int64_t>(1 - n, Capacity - out);
            std::memset(Output + out, Input[in++], size_t(count));
            out += count;
        }
    }
    return out;
}

// A negative Count reads nothing, and the buffer shrinks to the bytes actually read, so a stream
// that ends early yields a shorter result. The stream moves past the bytes read even when Capacity
// is reached sooner.
int64_t IEDICOMUnpackBits(platform::TStream& Stream, uint8_t* Output, int64_t Capacity,
                          int64_t Count) {
    std::vector<uint8_t> input(size_t(std::max<int64_t>(Count, 0)));
    input.resize(size_t(IEReadSome(Stream, input.data(), int64_t(input.size()))));
    return IEDICOMUnpackBitsMemory(input.data(), int64_t(input.size()), Output, Capacity);
}

void IEDICOMReadPixels(TDICOMContext& Context) {
    TDICOMContext& c = Context;
    const TCoding coding = CodingOf(c.TransferSyntax);
    if (coding == TCoding::Unsupported)
        return IESetAbort(*c.Progress);
    const int64_t start = c.Stream->Position();
    bool ok = true;
    // Reading the tag moves the stream: wrapped data continues right behind it, as
    // ReadEncapsulated expects, while plain data needs the position put back, since those four
    // bytes are its first samples.
    const bool encapsulated = ReadTag(c, ok) == kItem && ok;
    if (!encapsulated) {
        c.Stream->SetPosition(start);
        if (coding != TCoding::Native) // compressed data always comes in items
            return IESetAbort(*c.Progress);
        return ReadNative(c, *c.Stream, c.StreamSize);
    }
    TEncapsulated frame = ReadEncapsulated(c);
    if (!frame.Valid)
        return IESetAbort(*c.Progress);
    switch (coding) {
    case TCoding::Baseline:
        return ReadBaseline(c, frame.Bytes);
    case TCoding::Lossless:
        return ReadLossless(c, frame.Bytes);
    case TCoding::RLE:
        return ReadRLE(c, frame.Bytes);
    // A native syntax whose value nevertheless begins with an item: the joined bytes are read as
    // plain samples from memory, with their own size as the limit.
    default: {
        TIEMemStream source(frame.Bytes.data(), int64_t(frame.Bytes.size()));
        return ReadNative(c, source, source.Size());
    }
    }
}

} // namespace imaging
