#include "imaging/codecs/pcxfilt.h"

#include "imaging/codecs/iedatabound.h"
#include "imaging/codecs/iefiltstep.h"
#include "imaging/codecs/zazodedio_params.h"
#include "imaging/core/hyiedefs.h"
#include "imaging/core/iebitmap.h"
#include "imaging/core/neurquant.h"
#include "imaging/core/zazodedproc_routines.h"
#include "imaging/core/zazodedproc_routines_bilevel.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Stream.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <optional>
#include <span>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace imaging {

namespace {

constexpr int64_t kHeaderSize = 128;
constexpr int64_t kPaletteBytes = 768;
// Two bytes of run-length data give at most 63 bytes.
constexpr double kRunExpansion = 31.5;

struct TPCXHeader {
    uint8_t Version = 0, Encoding = 0, Bits = 0, Planes = 0;
    int32_t Width = 0, Height = 0, DpiX = 0, DpiY = 0, BPL = 0;
    std::array<TIERGBPixel, 16> Palette{};
};

// The header's palette entries are red, green, blue; the library's blue, green, red.
void SwapPalette(std::span<TIERGBPixel> Palette) {
    IEBGR2RGB(reinterpret_cast<uint8_t*>(Palette.data()), nullptr, int64_t(Palette.size()));
}

// Decodes the plane rows of one image: each call gives the next BPL bytes. The read position
// and a pending run carry over from row to row and plane to plane. Bytes past the data read
// as 0 and mark the data as ended.
class TPCXRowDecoder {
public:
    TPCXRowDecoder(const uint8_t* Data, int64_t Size, bool RunLength, int32_t BPL)
        : fData(Data), fSize(Size), fRunLength(RunLength), fBPL(BPL) {}

    bool Ended() const { return fEnded; }
    // Where the data read so far ends: after the image's rows, where what follows them starts.
    int64_t Position() const { return fPos; }

    void DecodeRow(uint8_t* Row) {
        if (!fRunLength) {
            const int64_t n = std::min<int64_t>(fBPL, fSize - fPos);
            if (n > 0) // an image without data has no buffer to copy from
                std::memcpy(Row, fData + fPos, size_t(n));
            fPos += n;
            if (n < fBPL)
                return EndRow(Row, n);
            return;
        }
        int32_t i = 0;
        while (i < fBPL) {
            if (fCarry > 0) {
                const int32_t n = std::min(fCarry, fBPL - i);
                std::memset(Row + i, fCarryValue, size_t(n));
                i += n;
                fCarry -= n;
                continue;
            }
            if (fPos >= fSize)
                return EndRow(Row, i);
            const uint8_t b = fData[fPos++];
            if ((b & 0xC0) != 0xC0) {
                Row[i++] = b;
                continue;
            }
            if (fPos >= fSize)
                return EndRow(Row, i);
            fCarry = b & 0x3F;
            fCarryValue = fData[fPos++];
        }
    }

private:
    void EndRow(uint8_t* Row, int64_t Done) {
        std::memset(Row + Done, 0, size_t(fBPL - Done));
        fEnded = true;
    }

    const uint8_t* fData;
    int64_t fSize;
    int64_t fPos = 0;
    bool fRunLength;
    int32_t fBPL;
    int32_t fCarry = 0;
    uint8_t fCarryValue = 0;
    bool fEnded = false;
};

// The trailing palette with each entry widened to 4 bytes (the fourth 0), so that a pixel of an
// 8-bit row is one 4-byte store whose extra byte the next pixel overwrites.
using TPCXWidePalette = std::array<uint32_t, 256>;

TPCXWidePalette WidenPalette(std::span<const TIERGBPixel> Palette) {
    TPCXWidePalette wide{};
    for (size_t i = 0; i < Palette.size(); ++i)
        std::memcpy(&wide[i], &Palette[i], sizeof(TIERGBPixel));
    return wide;
}

// Count (at least 1) pixels at Out from their indexes into Palette.
void ExpandIndexes(const uint8_t* Indexes, int32_t Count, const TPCXWidePalette& Palette,
                   uint8_t* Out) {
    for (int32_t x = 0; x < Count - 1; ++x)
        std::memcpy(Out + 3 * x, &Palette[Indexes[x]], 4);
    std::memcpy(Out + 3 * (Count - 1), &Palette[Indexes[Count - 1]], sizeof(TIERGBPixel));
}

// The pixels of one image row from its decoded plane rows (Planes x BPL bytes at Buffer).
// Pixels past the plane row's bytes are black.
void StoreRow(const TPCXHeader& Header, const uint8_t* Buffer, uint8_t* Out,
              std::span<const TIERGBPixel> HeaderPalette, const TPCXWidePalette& TrailingPalette) {
    const int32_t width = Header.Width, bpl = Header.BPL;
    auto* pixels = reinterpret_cast<TIERGBPixel*>(Out);
    if (Header.Planes == 1 && Header.Bits == 1) {
        const int32_t bytes = (width + 7) / 8, copied = std::min(bytes, bpl);
        std::memcpy(Out, Buffer, size_t(copied));
        std::memset(Out + copied, 0, size_t(bytes - copied));
        return;
    }
    int32_t x = 0;
    if (Header.Planes == 1 && Header.Bits == 8) {
        x = std::min(width, bpl);
        ExpandIndexes(Buffer, x, TrailingPalette, Out);
    } else if (Header.Planes == 1) { // 4 bits
        for (const int32_t n = std::min(width, 2 * bpl); x < n; ++x)
            pixels[x] = HeaderPalette[(x & 1) ? Buffer[x >> 1] & 0x0F : Buffer[x >> 1] >> 4];
    } else if (Header.Planes == 3) {
        const uint8_t *red = Buffer, *green = Buffer + bpl, *blue = Buffer + 2 * bpl;
        for (const int32_t n = std::min(width, bpl); x < n; ++x)
            pixels[x] = {blue[x], green[x], red[x]};
    } else { // 4 planes of 1 bit
        for (const int32_t n = std::min<int64_t>(width, int64_t(bpl) * 8); x < n; ++x) {
            int32_t index = 0;
            for (int32_t plane = 0; plane < 4; ++plane)
                if (IEGetBit(Buffer + plane * bpl, x))
                    index |= 1 << plane;
            pixels[x] = HeaderPalette[index];
        }
    }
    std::memset(pixels + x, 0, size_t(width - x) * sizeof(TIERGBPixel));
}

bool Decodable(const TPCXHeader& Header) {
    if (Header.Planes == 1)
        return Header.Bits == 1 || Header.Bits == 4 || Header.Bits == 8;
    return (Header.Planes == 3 && Header.Bits == 8) || (Header.Planes == 4 && Header.Bits == 1);
}

// Refuses (nil) what is not a PCX header, or one whose extent is negative.
std::optional<TPCXHeader> ParseHeader(const uint8_t* Raw) {
    TPCXHeader h;
    h.Version = Raw[1];
    h.Encoding = Raw[2];
    h.Bits = Raw[3];
    const int32_t xmin = platform::GetLE<uint16_t>(Raw + 4),
                  ymin = platform::GetLE<uint16_t>(Raw + 6);
    const int32_t xmax = platform::GetLE<uint16_t>(Raw + 8),
                  ymax = platform::GetLE<uint16_t>(Raw + 10);
    if (Raw[0] != 10 || h.Bits > 8 || h.Encoding > 1 || xmax < xmin || ymax < ymin)
        return std::nullopt;
    h.Width = xmax - xmin + 1;
    h.Height = ymax - ymin + 1;
    h.DpiX = platform::GetLE<uint16_t>(Raw + 12);
    h.DpiY = platform::GetLE<uint16_t>(Raw + 14);
    std::memcpy(h.Palette.data(), Raw + 16, 48);
    h.Planes = Raw[65];
    h.BPL = platform::GetLE<uint16_t>(Raw + 66);
    return h;
}

void SetParams(const TPCXHeader& Header, TIOParamsVals& Params,
               std::span<const TIERGBPixel> TrailingPalette) {
    Params.SetDpiX(Header.DpiX);
    Params.SetDpiY(Header.DpiY);
    if (Params.DpiX() == 0 || Params.DpiY() == 0) {
        Params.SetDpiX(IEDefaultDPIX);
        Params.SetDpiY(IEDefaultDPIY);
    }
    Params.BitsPerSample = Header.Bits;
    Params.SamplesPerPixel = Header.Planes;
    Params.Width = Params.StoredWidth = Header.Width;
    Params.Height = Params.StoredHeight = Header.Height;
    Params.PCXVersion = Header.Version;
    Params.FilePalette.clear();
    if (Header.Bits == 8 && Header.Planes == 1) {
        Params.FilePalette.assign(TrailingPalette.begin(), TrailingPalette.end());
    } else if (Header.Bits == 1 && Header.Planes == 4) {
        Params.FilePalette.assign(Header.Palette.begin(), Header.Palette.end());
        Params.BitsPerSample = 4;
        Params.SamplesPerPixel = 1;
    } else if (Header.Bits < 8) {
        const size_t n = std::min<size_t>(size_t(1) << Header.Bits, Header.Palette.size());
        Params.FilePalette.assign(Header.Palette.begin(), Header.Palette.begin() + n);
    }
}

// Decodes the image from Data (the bytes after the header); answers where its rows end in Data.
int64_t DecodeImage(const TPCXHeader& Header, const std::vector<uint8_t>& Data, TIEBitmap& Bitmap,
                    std::span<const TIERGBPixel> TrailingPalette, TIEProgressRecord& Progress) {
    if (!Bitmap.Allocate(Header.Width, Header.Height,
                         Header.Bits == 1 && Header.Planes == 1 ? ie1g : ie24RGB)) {
        IESetAbort(Progress);
        return 0;
    }
    std::vector<uint8_t> buffer(size_t(Header.BPL) * Header.Planes * 2 + 32);
    const TPCXWidePalette wideTrailing = WidenPalette(TrailingPalette);
    TPCXRowDecoder decoder(Data.data(), int64_t(Data.size()), Header.Encoding == 1, Header.BPL);
    TIERowProgress progress(Progress, Header.Height);
    for (int32_t y = 0; y < Header.Height; ++y) {
        progress.Row(y);
        if (IEAborted(Progress))
            return decoder.Position();
        uint8_t* out = Bitmap.GetScanline(y);
        if (decoder.Ended()) { // the rows the data does not reach stay black
            std::memset(out, 0, size_t(Bitmap.RowLen()));
            continue;
        }
        for (int32_t plane = 0; plane < Header.Planes; ++plane)
            decoder.DecodeRow(buffer.data() + size_t(plane) * Header.BPL);
        StoreRow(Header, buffer.data(), out, Header.Palette, wideTrailing);
    }
    if (decoder.Ended())
        IESetAbort(Progress);
    return decoder.Position();
}

using TPCXPalette = std::array<TIERGBPixel, 256>;

// The trailing palette at From in Data: as many whole entries as the data holds there, the
// rest black; red and blue exchanged.
TPCXPalette TrailingPaletteAt(const std::vector<uint8_t>& Data, int64_t From) {
    TPCXPalette palette{};
    const int64_t bytes = std::clamp<int64_t>(int64_t(Data.size()) - From, 0, kPaletteBytes);
    if (bytes > 0)
        std::memcpy(palette.data(), Data.data() + From, size_t(bytes - bytes % 3));
    SwapPalette(palette);
    return palette;
}

// Finds the trailing palette of an 8-bit image whose rows end at PixelEnd in Data: the 768
// bytes after the byte 12 that follows the rows, or, without that byte, the last 768 bytes.
// Data that ends before them is a file cut short: the answer is False, and Palette holds the
// entries there are.
bool FindTrailingPalette(const std::vector<uint8_t>& Data, int64_t PixelEnd, TPCXPalette& Palette) {
    const auto size = int64_t(Data.size());
    const bool marked = PixelEnd < size && Data[size_t(PixelEnd)] == 12;
    const int64_t from = marked ? PixelEnd + 1 : std::max(PixelEnd, size - kPaletteBytes);
    Palette = TrailingPaletteAt(Data, from);
    return size - from >= kPaletteBytes;
}

} // namespace

void IEReadPCX(platform::TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params, bool ParamsOnly,
               TIEProgressRecord& Progress, int64_t Size) {
    try {
        const int64_t start = Stream.Position();
        Size = std::min(Size, Stream.Size() - start);
        uint8_t raw[kHeaderSize];
        std::optional<TPCXHeader> header;
        if (Size >= kHeaderSize && IEReadSome(Stream, raw, kHeaderSize) == kHeaderSize)
            header = ParseHeader(raw);
        if (!header)
            return IESetAbort(Progress);
        // The trailing palette, where a whole file has it: the last 768 bytes (black when the
        // image is too short to hold one). The rows read tell where it is (below).
        const bool trailingPalette = header->Planes == 1 && header->Bits > 4;
        TPCXPalette trailing{};
        if (trailingPalette && Size >= kHeaderSize + kPaletteBytes + 1) {
            Stream.SetPosition(start + Size - kPaletteBytes);
            IEReadSome(Stream, trailing.data(), kPaletteBytes);
            Stream.SetPosition(start + kHeaderSize);
        }
        SwapPalette(header->Palette);
        SwapPalette(trailing);
        SetParams(*header, Params, trailing);
        if (ParamsOnly)
            return;
        // The rows walked, of Planes x BPL bytes, and the image's pixels, of which a row's
        // planes give at most 8 x BPL: each within what the data can fill.
        const int64_t rowBytes = int64_t(header->Planes) * header->BPL;
        const int64_t dataSize = Size - kHeaderSize;
        if (!Decodable(*header) || header->BPL == 0 ||
            !IEDataCovers(rowBytes * header->Height, dataSize, kRunExpansion,
                          TIEDataCover::Whole) ||
            !IEClaimFits(header->Width, header->Height, dataSize,
                         IERowPixelsPerByte(std::min<int64_t>(header->Width, 8 * header->BPL),
                                            rowBytes, kRunExpansion),
                         TIEDataCover::Whole))
            return IESetAbort(Progress);
        std::vector<uint8_t> data(size_t(dataSize), 0);
        data.resize(size_t(IEReadSome(Stream, data.data(), dataSize)));
        // The rows are read through the last 768 bytes first. Where the palette lies elsewhere
        // (bytes follow it, or the file is cut short) they are read again through it, without
        // a second round of progress events.
        TIEProgressRecord again = Progress;
        again.OnProgress = nullptr;
        for (TIEProgressRecord* progress = &Progress;; progress = &again) {
            const int64_t pixelEnd = DecodeImage(*header, data, Bitmap, trailing, *progress);
            if (!trailingPalette || IEAborted(Progress))
                return;
            TPCXPalette found{};
            const bool whole = FindTrailingPalette(data, pixelEnd, found);
            if (found == trailing) {
                if (!whole)
                    IESetAbort(Progress);
                return;
            }
            trailing = found;
            Params.FilePalette.assign(found.begin(), found.end());
        }
    } catch (...) {
        IESetAbort(Progress);
    }
}

namespace {

// The length of the run of P[0] among the first Most bytes of P (Most at least 1), sixteen
// bytes at a time.
int32_t ByteRun(const uint8_t* P, int32_t Most) {
    int32_t run = 1;
#if defined(__SSE2__)
    const __m128i value = _mm_set1_epi8(char(P[0]));
    for (; run + 16 <= Most; run += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(P + run));
        const auto same = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, value)));
        if (same != 0xFFFF)
            return run + std::countr_one(same);
    }
#endif
    while (run < Most && P[run] == P[0])
        ++run;
    return run;
}

// The run-length coder; a fixed element distance (Fixed, 0 for Stride) lets the run scan
// compile to plain byte compares, or compare sixteen bytes at once for adjacent ones.
template <int32_t Fixed>
int32_t EncodeRow(uint8_t* Dest, const uint8_t* In, int32_t Count, int32_t Stride) {
    const int64_t stride = Fixed ? Fixed : Stride;
    uint8_t* out = Dest;
    for (int32_t n = 0; n < Count;) {
        const uint8_t* p = In + n * stride;
        const uint8_t value = *p;
        const int32_t most = std::min(63, Count - n);
        int32_t run = 1;
        if constexpr (Fixed == 1)
            run = ByteRun(p, most);
        else
            while (run < most && p[run * stride] == value)
                ++run;
        if (run > 1 || value >= 0xC0)
            *out++ = uint8_t(0xC0 | run);
        *out++ = value;
        n += run;
    }
    if (Count & 1)
        *out++ = 0;
    return int32_t(out - Dest);
}

} // namespace

int32_t IEPCXEncodeRow(uint8_t* Dest, const uint8_t* Source, int32_t Count, int32_t Offset,
                       int32_t Stride) {
    const uint8_t* in = Source + Offset;
    switch (Stride) {
    case 1:
        return EncodeRow<1>(Dest, in, Count, Stride);
    case 3:
        return EncodeRow<3>(Dest, in, Count, Stride);
    default:
        return EncodeRow<0>(Dest, in, Count, Stride);
    }
}

namespace {

// The image as the writer stores it: an ie1g or ie24RGB bitmap, the caller's or a converted
// copy, with the two colours of a 1-bit image.
struct TPCXWorkImage {
    TIEBitmap* Image = nullptr;
    std::unique_ptr<TIEBitmap> Owned;
    TIERGBPixel Colors[2] = {{0, 0, 0}, {255, 255, 255}};
};

TPCXWorkImage MakeWorkImage(TIEBitmap& Bitmap, int32_t Depth) {
    TPCXWorkImage work;
    work.Image = &Bitmap;
    const TIEPixelFormat wanted = Depth == 1 ? ie1g : ie24RGB;
    if (Bitmap.PixelFormat() == wanted)
        return work;
    if (Depth == 1) {
        TIERGBPixel darker, lighter;
        work.Owned = IEMakeBilevelFromTwoColors(Bitmap, darker, lighter);
        if (work.Owned) {
            work.Colors[0] = darker;
            work.Colors[1] = lighter;
        } else {
            work.Owned = std::make_unique<TIEBitmap>();
            work.Owned->Allocate(Bitmap.Width(), Bitmap.Height(), ie1g);
            work.Owned->ConvertCopyFrom(&Bitmap);
        }
    } else {
        work.Owned = std::make_unique<TIEBitmap>();
        work.Owned->Assign(&Bitmap);
        work.Owned->ChangePixelFormat(ie24RGB);
    }
    work.Image = work.Owned.get();
    return work;
}

uint32_t ColorKey(const TIERGBPixel& Color) {
    return uint32_t(Color.b) | uint32_t(Color.g) << 8 | uint32_t(Color.r) << 16;
}

int32_t OutputDepth(const TIOParamsVals& Params) {
    if (Params.BitsPerSample == 1)
        return 1;
    const int32_t product = Params.BitsPerSample * Params.SamplesPerPixel;
    return product == 4 || product == 8 ? product : 24;
}

// Writes Count bytes of plane row (Source[Offset + n x Stride]): run-length coded, or raw and
// padded with zeros to BPL.
class TPCXRowWriter {
public:
    TPCXRowWriter(platform::TStream& Stream, bool& Aborting, bool RunLength, int32_t BPL)
        : fStream(Stream), fAborting(Aborting), fRunLength(RunLength), fBPL(BPL),
          fBuffer(size_t(BPL) * 2 + 2) {}

    void Write(const uint8_t* Source, int32_t Count, int32_t Offset, int32_t Stride) {
        if (fRunLength) {
            const int32_t n = IEPCXEncodeRow(fBuffer.data(), Source, Count, Offset, Stride);
            return IESafeWrite(fStream, fAborting, fBuffer.data(), n);
        }
        for (int32_t n = 0; n < Count; ++n)
            fBuffer[size_t(n)] = Source[Offset + int64_t(n) * Stride];
        std::fill(fBuffer.begin() + Count, fBuffer.begin() + fBPL, uint8_t(0));
        IESafeWrite(fStream, fAborting, fBuffer.data(), fBPL);
    }

private:
    platform::TStream& fStream;
    bool& fAborting;
    bool fRunLength;
    int32_t fBPL;
    std::vector<uint8_t> fBuffer;
};

} // namespace

void IEWritePCX(platform::TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params,
                TIEProgressRecord& Progress) {
    const int32_t width = Bitmap.Width(), height = Bitmap.Height();
    if (width <= 0 || height <= 0 || width > 65536 || height > 65536)
        return IESetAbort(Progress);
    bool ownFlag = false;
    bool& aborting = Progress.Aborting ? *Progress.Aborting : ownFlag;
    const int32_t depth = OutputDepth(Params);
    TPCXWorkImage work = MakeWorkImage(Bitmap, depth);
    TIEBitmap& image = *work.Image;

    std::array<TIERGBPixel, 16> headerPalette{};
    std::array<TIERGBPixel, 256> palette{};
    std::unique_ptr<TIEQuantizer> quantizer;
    int32_t bpl = width, planes = 1, bits = 8, count = width;
    switch (depth) {
    case 1:
        bits = 1;
        bpl = count = (width + 7) / 8;
        headerPalette[0] = work.Colors[0];
        headerPalette[1] = work.Colors[1];
        break;
    case 4:
        bits = 4;
        bpl = count = (width + 1) / 2;
        quantizer = std::make_unique<TIEQuantizer>(image, headerPalette, 15, 16, true);
        break;
    case 8:
        quantizer = std::make_unique<TIEQuantizer>(image, palette, 255, 256, true);
        break;
    default:
        planes = 3;
        break;
    }
    bpl += bpl & 1;
    if (bpl > 0xFFFF)
        IERefuseWrite(aborting, platform::Format("A PCX plane line of %d bytes does not fit the "
                                                 "format's 16-bit bytes-per-line field",
                                                 bpl));
    SwapPalette(headerPalette);
    SwapPalette(palette);

    uint8_t header[kHeaderSize] = {};
    header[0] = 10;
    header[1] = uint8_t(Params.PCXVersion);
    header[2] = Params.PCXCompression ? 1 : 0;
    header[3] = uint8_t(bits);
    platform::PutLE<uint16_t>(header + 8, uint16_t(width - 1));
    platform::PutLE<uint16_t>(header + 10, uint16_t(height - 1));
    platform::PutLE<uint16_t>(header + 12, uint16_t(Params.DpiX()));
    platform::PutLE<uint16_t>(header + 14, uint16_t(Params.DpiY()));
    std::memcpy(header + 16, headerPalette.data(), 48);
    header[65] = uint8_t(planes);
    platform::PutLE<uint16_t>(header + 66, uint16_t(bpl));
    platform::PutLE<uint16_t>(header + 68, uint16_t(depth == 24 ? 0 : 1));
    IESafeWrite(Stream, aborting, header, kHeaderSize);

    // The palette index of a pixel; runs of one colour ask the quantizer once.
    TIERGBPixel lastColor{};
    int32_t lastIndex = -1;
    auto index = [&](const TIERGBPixel& color) {
        if (lastIndex < 0 || !(color == lastColor)) {
            lastColor = color;
            lastIndex = std::max(quantizer->RGBIndex(color), 0);
        }
        return lastIndex;
    };
    // An image of few enough colours has every pixel's index from the quantizer's own pass.
    const uint8_t* exact = quantizer ? quantizer->ExactIndexes() : nullptr;
    TPCXRowWriter writer(Stream, aborting, Params.PCXCompression, bpl);
    std::vector<uint8_t> indexes(size_t(bpl) + 1);
    TIERowProgress progress(Progress, height);
    for (int32_t y = 0; y < height; ++y) {
        progress.Row(y);
        if (aborting)
            break;
        const uint8_t* row = image.GetScanline(y);
        const auto* pixels = reinterpret_cast<const TIERGBPixel*>(row);
        switch (depth) {
        case 1:
            writer.Write(row, count, 0, 1);
            break;
        case 4: {
            const uint8_t* in = exact ? exact + size_t(y) * size_t(width) : nullptr;
            const auto at = [&](int32_t x) { return in ? int32_t(in[x]) : index(pixels[x]); };
            for (int32_t x = 0; x < width; x += 2) {
                const int32_t high = at(x);
                const int32_t low = x + 1 < width ? at(x + 1) : 0;
                indexes[size_t(x / 2)] = uint8_t((high & 0x0F) << 4 | (low & 0x0F));
            }
            writer.Write(indexes.data(), count, 0, 1);
            break;
        }
        case 8:
            if (exact) {
                writer.Write(exact + size_t(y) * size_t(width), count, 0, 1);
                break;
            }
            for (int32_t x = 0, end; x < width; x = end) {
                const uint32_t key = ColorKey(pixels[x]);
                for (end = x + 1; end < width && ColorKey(pixels[end]) == key;)
                    ++end;
                std::memset(indexes.data() + x, index(pixels[x]), size_t(end - x));
            }
            writer.Write(indexes.data(), count, 0, 1);
            break;
        default:
            for (int32_t channel = 2; channel >= 0; --channel)
                writer.Write(row, count, channel, 3);
            break;
        }
    }
    if (depth == 8 && !aborting) {
        const uint8_t marker = 12;
        Stream.Write(&marker, 1);
        IESafeWrite(Stream, aborting, palette.data(), kPaletteBytes);
    }
}

} // namespace imaging
