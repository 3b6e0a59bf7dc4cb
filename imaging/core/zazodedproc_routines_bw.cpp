/*
 * Turns images of any pixel format into 1-bit black and white, by a threshold or an ordered
 * dither, and gathers the colour statistics that can choose the threshold. The threshold path, the
 * average and the histogram of formats other than ie1g expand each row to 24-bit pixels first, so
 * they need no format cases of their own for colour. The average or the histogram, when asked for,
 * is a full pass over the source before the pass that writes bits. The in-place conversions build
 * a separate 1-bit image and assign it to the bitmap at the end.
 */
#include "imaging/core/hyieutils_numeric.h"
#include "imaging/core/iebitmap_color.h"
#include "imaging/core/zazodedproc_routines.h"
#include "imaging/core/zazodedproc_routines_rows.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace imaging {

namespace rows {

// Bitmap supplies only the format and the palette; Row must hold Count pixels in that format, and
// Out needs room for Count pixels.
void ReadRowAsRGB(TIEBitmap& Bitmap, const uint8_t* Row, int32_t Count, TIERGBPixel* Out) {
    switch (Bitmap.PixelFormat()) {
    case ie1g:
        for (int32_t x = 0; x < Count; ++x) {
            const uint8_t v = (Row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
            Out[x] = {v, v, v};
        }
        break;
    case ie8p: {
        const TIERGBPixel* palette = Bitmap.Palette();
        const int32_t length = Bitmap.GetPaletteLength();
        // An index at or beyond the palette length gives black instead of a read past the palette.
        for (int32_t x = 0; x < Count; ++x)
            Out[x] = Row[x] < length ? palette[Row[x]] : TIERGBPixel{0, 0, 0};
        break;
    }
    case ie8g:
        for (int32_t x = 0; x < Count; ++x)
            Out[x] = {Row[x], Row[x], Row[x]};
        break;
    case ie16g: {
        const auto* words = reinterpret_cast<const uint16_t*>(Row);
        // Keeping the high byte truncates: 0x80FF becomes 0x80, not 0x81.
        for (int32_t x = 0; x < Count; ++x) {
            const auto v = uint8_t(words[x] >> 8);
            Out[x] = {v, v, v};
        }
        break;
    }
    case ie24RGB:
        std::memcpy(Out, Row, size_t(Count) * 3);
        break;
    case ie32f: {
        const auto* floats = reinterpret_cast<const float*>(Row);
        for (int32_t x = 0; x < Count; ++x) {
            const uint8_t v = FloatToByte(floats[x]);
            Out[x] = {v, v, v};
        }
        break;
    }
    case ieCMYK: {
        const auto* values = reinterpret_cast<const uint32_t*>(Row);
        for (int32_t x = 0; x < Count; ++x)
            IECMYKToRGB(values[x], Out[x]);
        break;
    }
    case ieRGB48: {
        // The third word goes first, the reverse of the byte order taken for ie32RGB below, and
        // each word keeps only its high byte.
        const auto* words = reinterpret_cast<const uint16_t*>(Row);
        for (int32_t x = 0; x < Count; ++x, words += 3)
            Out[x] = {uint8_t(words[2] >> 8), uint8_t(words[1] >> 8), uint8_t(words[0] >> 8)};
        break;
    }
    case ieCIELab: {
        const auto* lab = reinterpret_cast<const TCIELab*>(Row);
        for (int32_t x = 0; x < Count; ++x)
            Out[x] = IECIELab2RGB(lab[x]);
        break;
    }
    case ie32RGB:
        for (int32_t x = 0; x < Count; ++x, Row += 4)
            Out[x] = {Row[0], Row[1], Row[2]};
        break;
    default:
        // A format without a case reads as black, so Out is filled whatever the format.
        std::memset(Out, 0, size_t(Count) * 3);
    }
}

} // namespace rows

void IEAverageColor(TIEBitmap& Bitmap, int32_t& R, int32_t& G, int32_t& B) {
    R = G = B = 0;
    const int32_t width = Bitmap.Width(), height = Bitmap.Height();
    if (width < 1 || height < 1)
        return;
    std::vector<TIERGBPixel> row(static_cast<size_t>(width));
    int64_t r = 0, g = 0, b = 0;
    for (int32_t y = 0; y < height; ++y) {
        rows::ReadRowAsRGB(Bitmap, Bitmap.GetScanline(y), width, row.data());
        int64_t sr = 0, sg = 0, sb = 0;
        for (const TIERGBPixel& p : row) {
            sr += p.r;
            sg += p.g;
            sb += p.b;
        }
        // Dividing per row drops a fraction for each row, so the result can fall below the true
        // mean: rows (1, 0) and (1, 2) give 0 + 1, then 1 / 2 = 0, where 4 / 4 would be 1.
        r += sr / width;
        g += sg / width;
        b += sb / width;
    }
    R = int32_t(r / height);
    G = int32_t(g / height);
    B = int32_t(b / height);
}

void IEGrayHistogram(TIEBitmap& Bitmap, std::array<int32_t, 256>& Histogram) {
    Histogram.fill(0);
    const int32_t width = Bitmap.Width(), height = Bitmap.Height();
    const TIEPixelFormat format = Bitmap.PixelFormat();
    const rows::TGrayWeights gray;
    std::vector<TIERGBPixel> row(static_cast<size_t>(width));
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* line = Bitmap.GetScanline(y);
        // Bits are counted directly because ReadRowAsRGB would turn a set bit into 255 and move
        // its count from bin 1 to bin 255.
        if (format == ie1g) {
            for (int32_t x = 0; x < width; ++x)
                ++Histogram[(line[x >> 3] & (0x80 >> (x & 7))) ? 1 : 0];
            continue;
        }
        rows::ReadRowAsRGB(Bitmap, line, width, row.data());
        // Gray formats count their own level; colours their luma.
        const bool grayFormat = format == ie8g || format == ie16g || format == ie32f;
        for (const TIERGBPixel& p : row)
            ++Histogram[size_t(grayFormat ? p.r : gray(p.r, p.g, p.b))];
    }
}

namespace {

// The threshold that maximises the summed entropies of the two classes of the luma histogram;
// -2 when no split leaves pixels on both sides.
int32_t MaximumEntropyThreshold(TIEBitmap& Source) {
    // Split t puts bins 0 to t - 1 in the dark class and the rest in the light one, which matches
    // the "at least the threshold" test in IEConvertToBW. The running sums below and hb hold the
    // dark class's share and its part of the total entropy ht, so each split costs constant time.
    std::array<int32_t, 256> histogram;
    IEGrayHistogram(Source, histogram);
    const double total = double(Source.Width()) * Source.Height();
    std::array<double, 256> p;
    double ht = 0;
    for (size_t i = 0; i < 256; ++i) {
        p[i] = histogram[i] / total;
        if (p[i] != 0)
            ht -= p[i] * std::log(p[i]);
    }
    int32_t threshold = -2;
    double best = -std::numeric_limits<double>::infinity();
    double below = 0, hb = 0;
    for (int32_t t = 1; t < 256; ++t) {
        below += p[size_t(t - 1)];
        if (p[size_t(t - 1)] > 0)
            hb -= p[size_t(t - 1)] * std::log(p[size_t(t - 1)]);
        // An empty class would put 0 into the logarithm and a divisor. An image of a single luma
        // is skipped at every t and leaves the threshold at -2.
        if (below <= 0 || below >= 1)
            continue;
        // The two class entropies are log(P) + hb / P and log(1 - P) + (ht - hb) / (1 - P), with P
        // = below; the first logarithm here is the sum of both, as P - P * P = P * (1 - P).
        const double e = std::log(below - below * below) + hb / below + (ht - hb) / (1 - below);
        // The strict comparison keeps the lowest of equal splits: with half the pixels at luma 10
        // and half at 200, every t from 11 to 200 scores the same and 11 is returned.
        if (e > best) {
            best = e;
            threshold = t;
        }
    }
    return threshold;
}

} // namespace

void IEConvertToBW(TIEBitmap& Source, TIEBitmap& Dest, int32_t Threshold,
                   TIEProgressRecord& Progress) {
    const int32_t width = Source.Width(), height = Source.Height();
    if (width < 1 || height < 1)
        return;
    if (Dest.PixelFormat() != ie1g || Dest.Width() != width || Dest.Height() != height)
        if (!Dest.Allocate(width, height, ie1g))
            return;
    const int32_t bytes = (width + 7) >> 3;
    // A 1-bit source is copied as it stands: Threshold is ignored and no progress is reported.
    if (Source.PixelFormat() == ie1g) {
        for (int32_t y = 0; y < height; ++y)
            std::memcpy(Dest.GetScanline(y), Source.GetScanline(y), size_t(bytes));
        return;
    }
    const rows::TGrayWeights gray;
    if (Threshold == -1) {
        int32_t r, g, b;
        IEAverageColor(Source, r, g, b);
        // A pixel equal to the threshold turns white, so an image of one uniform colour becomes
        // all white here.
        Threshold = gray(r, g, b);
    } else if (Threshold == -2) {
        // If this returns -2 again, no luma lies below it and every pixel becomes white.
        Threshold = MaximumEntropyThreshold(Source);
    }
    std::vector<TIERGBPixel> row(static_cast<size_t>(width));
    int32_t last = -1;
    for (int32_t y = 0; y < height; ++y) {
        rows::ReadRowAsRGB(Source, Source.GetScanline(y), width, row.data());
        uint8_t* out = Dest.GetScanline(y);
        // The loop only sets bits, so the row has to start cleared; this also zeroes the unused
        // bits of its last byte.
        std::memset(out, 0, size_t(bytes));
        for (int32_t x = 0; x < width; ++x) {
            const TIERGBPixel& p = row[size_t(x)];
            if (gray(p.r, p.g, p.b) >= Threshold)
                out[x >> 3] |= uint8_t(0x80 >> (x & 7));
        }
        // The extra 0.5 keeps the last row below 100 percent: with 4 rows it reports 400 / 4.5,
        // cut to 88.
        rows::ReportProgress(Progress.OnProgress, Progress.Sender,
                             int32_t((y + 1) * 100 / (height + 0.5)), last);
    }
}

void IEConvertTo1BitThreshold(TIEBitmap& Bitmap, int32_t Threshold, TIEProgressRecord& Progress) {
    if (Bitmap.PixelFormat() != ie24RGB || Bitmap.IsEmpty())
        return;
    // The result is built apart because Bitmap is still being read; if allocation fails, Bitmap
    // keeps its 24-bit pixels.
    TIEBitmap result;
    if (!result.Allocate(Bitmap.Width(), Bitmap.Height(), ie1g))
        return;
    IEConvertToBW(Bitmap, result, Threshold, Progress);
    Bitmap.AssignImage(&result);
}

void IEConvertToBWOrdered(TIEBitmap& Bitmap, TIEProgressRecord& Progress) {
    if (Bitmap.PixelFormat() != ie24RGB || Bitmap.IsEmpty())
        return;
    const int32_t width = Bitmap.Width(), height = Bitmap.Height();
    TIEBitmap result;
    if (!result.Allocate(width, height, ie1g))
        return;
    const rows::TGrayWeights gray;
    int32_t last = -1;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* p = Bitmap.GetScanline(y);
        uint8_t* out = result.GetScanline(y);
        std::memset(out, 0, size_t((width + 7) >> 3));
        // Pixels are stored blue first, hence p[2] for red. A level of 32 whitens half of each 8 x
        // 8 cell; the matrix entries reach 63, so only level 64 whitens it all.
        for (int32_t x = 0; x < width; ++x, p += 3)
            rows::DitherBit(out, x, y, rows::OrderedLevel(gray, p[2], p[1], p[0]));
        rows::ReportProgress(Progress.OnProgress, Progress.Sender,
                             int32_t(100 / (height + 0.5) * (y + 1)), last);
    }
    Bitmap.AssignImage(&result);
}

} // namespace imaging
