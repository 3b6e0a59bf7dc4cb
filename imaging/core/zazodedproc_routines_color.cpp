/*
 * Changes pixels in place, or copies rows between packed buffers, treating 24-bit pixels as blue,
 * green, red bytes. Row conversion unpacks indices most significant bit first, then looks them up,
 * repacks them or takes them from the caller's quantizer. Histogram matching finishes counting and
 * folds the counts into a 256-entry table before it overwrites a sample. The rectangle routines
 * clip first, and for 24-bit bitmaps hand each row's inside pixels to a callback. State such as
 * the last progress value lives in locals, so nothing carries over between calls.
 */
#include "imaging/core/zazodedproc_routines_color.h"

#include "imaging/core/neurquant.h"
#include "imaging/core/zazodedproc_routines_rows.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace imaging {

int32_t IEFindNearestColor(std::span<const TIERGBPixel> Palette, const TIERGBPixel& Color) {
    int32_t best = 0;
    int32_t bestDistance = INT32_MAX;
    for (size_t i = 0; i < Palette.size(); ++i) {
        const TIERGBPixel& p = Palette[i];
        const int32_t distance =
            std::abs(p.r - Color.r) + std::abs(p.g - Color.g) + std::abs(p.b - Color.b);
        // The strict comparison is what lets the earliest of equally near entries win. Distances
        // are at most 3 x 255 = 765, so the first entry replaces the starting value.
        if (distance < bestDistance) {
            bestDistance = distance;
            best = int32_t(i);
        }
    }
    return best;
}

namespace {

int32_t RowDepthLength(uint16_t Bits, int32_t Count) {
    // Packed length without row padding: 9 pixels at 1 bit take (9 + 7) / 8 = 2 bytes. Depths not
    // listed, 32 included, give 0.
    switch (Bits) {
    case 1:
        return (Count + 7) / 8;
    case 4:
        return (Count + 1) / 2;
    case 8:
        return Count;
    case 24:
        return Count * 3;
    default:
        return 0;
    }
}

// Index I of the source row at SourceBits 1, 4 or 8.
inline int32_t IndexAt(const uint8_t* Source, uint16_t SourceBits, int32_t I) {
    // The leftmost pixel sits in the highest bits. At 1 bit, I = 10 reads byte 1 shifted right by
    // 5; at 4 bits, even pixels are the high nibble.
    switch (SourceBits) {
    case 1:
        return (Source[I >> 3] >> (7 - (I & 7))) & 1;
    case 4:
        return (I & 1) ? Source[I >> 1] & 0x0F : Source[I >> 1] >> 4;
    default:
        return Source[I];
    }
}

// Writes Count indices of Source into Dest as palette colours; indices past the palette give black.
void IndicesToRGB(const uint8_t* Source, uint16_t SourceBits, uint8_t* Dest, int32_t Count,
                  std::span<const TIERGBPixel> Palette) {
    for (int32_t i = 0; i < Count; ++i, Dest += 3) {
        const size_t index = size_t(IndexAt(Source, SourceBits, i));
        // An 8-bit row can hold indices up to 255 whatever the palette's size, so the bound is
        // checked for each pixel.
        const TIERGBPixel color = index < Palette.size() ? Palette[index] : TIERGBPixel{0, 0, 0};
        std::memcpy(Dest, &color, 3);
    }
}

// Packs Count values (each below 2^Bits) produced by Value(i) into a zeroed Dest of 1 or 4 bits.
template <class F> void PackIndices(uint8_t* Dest, uint16_t Bits, int32_t Count, F Value) {
    // The values are ORed in below, so old bits would otherwise show through. This clears Dest
    // before Value reads anything, so Dest must not overlap the source row.
    std::memset(Dest, 0, size_t(RowDepthLength(Bits, Count)));
    const int32_t perByte = 8 / Bits;
    for (int32_t i = 0; i < Count; ++i) {
        // Earlier pixels go to higher bits: at 4 bits, pixel 0 is shifted by 4 and pixel 1 by 0.
        const int32_t shift = (perByte - 1 - i % perByte) * Bits;
        Dest[i / perByte] |= uint8_t((Value(i) & ((1 << Bits) - 1)) << shift);
    }
}

} // namespace

int32_t IEConvertRowDepth(const uint8_t* Source, uint8_t* Dest, uint16_t SourceBits,
                          uint16_t DestBits, uint16_t Count, std::span<const TIERGBPixel> Palette,
                          TIEQuantizer* Quantizer) {
    const int32_t n = Count;
    const int32_t result = RowDepthLength(DestBits, n);
    // Dereferences Quantizer, so it may be called only behind the null tests below. A negative
    // index becomes entry 0.
    const auto quantized = [&](int32_t i) {
        TIERGBPixel pixel;
        std::memcpy(&pixel, Source + 3 * i, 3);
        return std::max(Quantizer->RGBIndex(pixel), 0);
    };
    if (SourceBits == DestBits && SourceBits != 32) { // same depth: a copy
        if (result > 0)
            std::memcpy(Dest, Source, size_t(result));
        return result;
    }
    // The pair is encoded as source x 100 + destination, so 2408 means 24 to 8 bits.
    switch (SourceBits * 100 + DestBits) {
    case 104:
        PackIndices(Dest, 4, n, [&](int32_t i) { return IndexAt(Source, 1, i); });
        break;
    case 108:
    case 408:
        for (int32_t i = 0; i < n; ++i)
            Dest[i] = uint8_t(IndexAt(Source, SourceBits, i));
        break;
    case 124:
    case 424:
    case 824:
        IndicesToRGB(Source, SourceBits, Dest, n, Palette);
        break;
    // PackIndices masks to one bit, so the index's lowest bit decides, not its brightness: index 2
    // gives 0 and index 3 gives 1.
    case 801:
        PackIndices(Dest, 1, n, [&](int32_t i) { return Source[i]; });
        break;
    // Only the low four bits of an index are stored, so Quantizer should hold at most 16 colours;
    // index 17 would be written as 1.
    case 2404:
        if (Quantizer)
            PackIndices(Dest, 4, n, quantized);
        break;
    case 2408:
        if (Quantizer)
            for (int32_t i = 0; i < n; ++i)
                Dest[i] = uint8_t(quantized(i));
        break;
    case 3224:
        for (int32_t i = 0; i < n; ++i)
            std::memcpy(Dest + 3 * i, Source + 4 * i, 3);
        break;
    default:
        break;
    }
    // The length depends on DestBits alone, so a non-zero answer does not prove that Dest was
    // written.
    return result;
}

bool IEReorderChannels(TIEBitmap& Bitmap, std::string_view Order, void* Sender,
                       const TIEProgressEvent& OnProgress) {
    if (Bitmap.PixelFormat() != ie24RGB || Order.size() < 3)
        return false;
    // from[i] is the input offset for output byte i: "RGB" gives {2, 1, 0}, which swaps blue and
    // red. Letters may repeat, so "GGG" spreads green over all three bytes; letters after the
    // third are ignored.
    std::array<int, 3> from{};
    for (size_t i = 0; i < 3; ++i) {
        switch (Order[i]) {
        case 'B':
        case 'b':
            from[i] = 0;
            break;
        case 'G':
        case 'g':
            from[i] = 1;
            break;
        case 'R':
        case 'r':
            from[i] = 2;
            break;
        default:
            return false;
        }
    }
    const int32_t w = Bitmap.Width();
    const int32_t h = Bitmap.Height();
    const bool identity = from == std::array<int, 3>{0, 1, 2};
    int32_t last = -1;
    for (int32_t y = 0; y < h; ++y) {
        if (!identity) {
            uint8_t* p = Bitmap.GetScanline(y);
            for (int32_t x = 0; x < w; ++x, p += 3) {
                // The pixel is copied first because the writes go to the same bytes; without it a
                // swap would read an already replaced value.
                const uint8_t in[3] = {p[0], p[1], p[2]};
                p[0] = in[from[0]];
                p[1] = in[from[1]];
                p[2] = in[from[2]];
            }
        }
        rows::ReportProgress(OnProgress, Sender, int32_t(double(y) / h * 100), last);
    }
    return true;
}

void IEMatchChannelHistogram(TIEBitmap& Bitmap, int32_t Channel,
                             const std::array<int64_t, 256>& Histogram, int64_t PixelCount) {
    const TIEPixelFormat format = Bitmap.PixelFormat();
    if ((format != ie24RGB && format != ieRGB48) || Channel < 0 || Channel > 2 || PixelCount < 1)
        return;
    const int32_t w = Bitmap.Width();
    const int32_t h = Bitmap.Height();
    if (w < 1 || h < 1)
        return;
    const bool wide = format == ieRGB48;
    // The channel's sample of pixel x in a row, as a bin (high byte for 16-bit words).
    const auto sample = [&](uint8_t* row, int32_t x) -> uint8_t* {
        // 16-bit pixels are stored red, green, blue, the reverse of the 24-bit order, so Channel 0
        // (blue) is at byte 4 and Channel 2 (red) at byte 0.
        return wide ? row + 6 * x + (4 - 2 * Channel) : row + 3 * x + Channel;
    };
    const auto bin = [&](const uint8_t* s) {
        if (!wide)
            return int32_t(*s);
        uint16_t word;
        std::memcpy(&word, s, 2);
        return int32_t(word >> 8);
    };
    std::array<int64_t, 256> own{};
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = Bitmap.GetScanline(y);
        for (int32_t x = 0; x < w; ++x)
            ++own[size_t(bin(sample(row, x)))];
    }
    // Equalizing then mapping onto the target curve is one table per bin.
    std::array<double, 256> target{};
    int64_t cumulative = 0;
    // Scales the running count to 0..255, which assumes that the bins of Histogram add up to
    // PixelCount.
    for (size_t i = 0; i < 256; ++i) {
        cumulative += Histogram[i];
        target[i] = 255.0 / double(PixelCount) * double(cumulative);
    }
    std::array<uint8_t, 256> inverse{};
    // Inverts the curve: each level i gets the bin whose cumulative value is nearest, the lowest
    // bin on ties. If all reference pixels are in bin 100, the curve is 0 before it and 255 from
    // it on, so level 127 maps to bin 0 and level 128 to bin 100.
    for (size_t i = 0; i < 256; ++i) {
        size_t best = 0;
        for (size_t j = 1; j < 256; ++j)
            if (std::abs(target[j] - double(i)) < std::abs(target[best] - double(i)))
                best = j;
        inverse[i] = uint8_t(best);
    }
    std::array<uint8_t, 256> map{};
    cumulative = 0;
    // Widened before multiplying so that a large bitmap's pixel count cannot overflow 32 bits.
    const double total = double(int64_t(w) * h);
    for (size_t i = 0; i < 256; ++i) {
        cumulative += own[i];
        // The bitmap's own cumulative share is the equalized level, which then selects the
        // matching reference bin.
        map[i] = inverse[size_t(std::clamp(int32_t(double(cumulative) * 255 / total), 0, 255))];
    }
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = Bitmap.GetScanline(y);
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* s = sample(row, x);
            if (wide) {
                // Multiplying by 257 repeats the byte in both halves, so 255 becomes 65535. The
                // sample's original low byte is lost, leaving at most 256 levels per channel.
                const uint16_t v = uint16_t(map[size_t(bin(s))] * 257);
                std::memcpy(s, &v, 2);
            } else {
                *s = map[*s];
            }
        }
    }
}

void IEMatchHistogram(TIEBitmap& Reference, TIEBitmap& Target) {
    if (Reference.PixelFormat() != ie24RGB || Reference.Width() < 1 || Reference.Height() < 1 ||
        Target.Width() < 1 || Target.Height() < 1)
        return;
    // All three channels are counted before Target is touched, so the counts hold even if both
    // arguments are the same bitmap. Index c is the byte offset, which matches the Channel
    // numbering.
    std::array<std::array<int64_t, 256>, 3> histograms{};
    for (int32_t y = 0; y < Reference.Height(); ++y) {
        const uint8_t* p = Reference.GetScanline(y);
        for (int32_t x = 0; x < Reference.Width(); ++x, p += 3)
            for (size_t c = 0; c < 3; ++c)
                ++histograms[c][p[c]];
    }
    const int64_t pixels = int64_t(Reference.Width()) * Reference.Height();
    for (int32_t c = 0; c < 3; ++c)
        IEMatchChannelHistogram(Target, c, histograms[size_t(c)], pixels);
}

void IEQuantizeBitmap(TIEBitmap& Bitmap, int32_t NumColors, std::span<TIERGBPixel> Palette,
                      void* Sender, const TIEProgressEvent& OnProgress) {
    if (Bitmap.PixelFormat() != ie24RGB || NumColors < 1)
        return;
    // Backs the Palette span when the caller gives none, so it must outlive the quantizer and the
    // pixel loop.
    std::vector<TIERGBPixel> own;
    if (Palette.empty()) {
        own.resize(size_t(NumColors));
        Palette = own;
    }
    NumColors = std::min<int32_t>(NumColors, int32_t(Palette.size()));
    Palette = Palette.first(size_t(NumColors));
    TIEQuantizer quantizer(Bitmap, Palette, 134217727, NumColors);
    const int32_t w = Bitmap.Width();
    const int32_t h = Bitmap.Height();
    // The extra half row keeps progress below 100: with one row, 100 / 1.5 is reported as 66.
    const double step = 100 / (h + 0.5);
    int32_t last = -1;
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* p = Bitmap.GetScanline(y);
        for (int32_t x = 0; x < w; ++x, p += 3) {
            TIERGBPixel pixel;
            std::memcpy(&pixel, p, 3);
            const int32_t index = quantizer.RGBIndex(pixel);
            // A pixel for which the quantizer gives no usable index keeps its original colour.
            if (index >= 0 && index < NumColors)
                std::memcpy(p, &Palette[size_t(index)], 3);
        }
        rows::ReportProgress(OnProgress, Sender, int32_t(step * (y + 1)), last);
    }
}

namespace {

// Cuts the rectangle to the bitmap; False when nothing is left.
bool ClipRect(TIEBitmap& Bitmap, int32_t& X1, int32_t& Y1, int32_t& X2, int32_t& Y2) {
    // Adjusts the caller's variables themselves. On a bitmap 100 wide, X from -5 to 120 becomes 0
    // to 100; a reversed range fails the final test.
    X1 = std::max(X1, 0);
    Y1 = std::max(Y1, 0);
    X2 = std::min(X2, Bitmap.Width());
    Y2 = std::min(Y2, Bitmap.Height());
    return X1 < X2 && Y1 < Y2;
}

// Walks the rows of an ie24RGB rectangle with the rectangle routines' progress.
template <class F>
void ForEachRectRow(TIEBitmap& Bitmap, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, void* Sender,
                    const TIEProgressEvent& OnProgress, F Row) {
    // Needs at least one row, which ClipRect ensures. The divisor is half a row short, so the last
    // row overshoots (a single row gives 200) and the cap at 100 below is needed.
    const double step = 100 / (Y2 - Y1 - 1 + 0.5);
    int32_t last = -1;
    for (int32_t y = Y1; y < Y2; ++y) {
        // The offset assumes 3 bytes per pixel, so callers must check for ie24RGB first. Row gets
        // the first inside pixel and the number of pixels.
        Row(Bitmap.GetScanline(y) + 3 * X1, X2 - X1);
        rows::ReportProgress(OnProgress, Sender, std::min(int32_t((y - Y1 + 1) * step), 100), last);
    }
}

} // namespace

void IEGrayRect(TIEBitmap& Bitmap, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, void* Sender,
                const TIEProgressEvent& OnProgress) {
    if (Bitmap.PixelFormat() != ie24RGB || !ClipRect(Bitmap, X1, Y1, X2, Y2))
        return;
    const rows::TGrayWeights luma;
    // The weights take red, green, blue, hence the reversed byte order; the luma is computed
    // before any of the three bytes is overwritten.
    ForEachRectRow(Bitmap, X1, Y1, X2, Y2, Sender, OnProgress, [&](uint8_t* p, int32_t n) {
        for (int32_t x = 0; x < n; ++x, p += 3)
            p[0] = p[1] = p[2] = uint8_t(luma(p[2], p[1], p[0]));
    });
}

void IEFillRect(TIEBitmap& Bitmap, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, void* Sender,
                const TIEProgressEvent& OnProgress, const TIERGBPixel& Color) {
    if (!ClipRect(Bitmap, X1, Y1, X2, Y2))
        return;
    if (Bitmap.PixelFormat() == ie24RGB) {
        ForEachRectRow(Bitmap, X1, Y1, X2, Y2, Sender, OnProgress, [&](uint8_t* p, int32_t n) {
            for (int32_t x = 0; x < n; ++x, p += 3)
                std::memcpy(p, &Color, 3);
        });
    } else if (Bitmap.PixelFormat() == ie1g) {
        for (int32_t y = Y1; y < Y2; ++y) {
            uint8_t* row = Bitmap.GetScanline(y);
            for (int32_t x = X1; x < X2; ++x) {
                // Selects one pixel's bit so that its neighbours in the byte survive, which
                // matters where the rectangle starts or ends inside a byte: x = 10 is mask 0x20 in
                // byte 1.
                const uint8_t mask = uint8_t(0x80 >> (x & 7));
                row[x >> 3] = Color.r ? uint8_t(row[x >> 3] | mask) : uint8_t(row[x >> 3] & ~mask);
            }
        }
    }
}

} // namespace imaging
