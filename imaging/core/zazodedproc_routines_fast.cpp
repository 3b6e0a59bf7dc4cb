#include "imaging/core/zazodedproc_routines.h"
#include "imaging/core/zazodedproc_routines_rows.h"
#include "platform/rtl/Round.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <tmmintrin.h>
#endif

namespace imaging {

#if defined(__SSE2__)
bool rows::VectorCode = __builtin_cpu_supports("ssse3");
#else
bool rows::VectorCode = false;
#endif

namespace {

constexpr int32_t FractionBits = 17; // 131072 = 1.0

inline bool Bit(const uint8_t* Row, int32_t X) {
    return (Row[X >> 3] & (0x80 >> (X & 7))) != 0;
}

// ---- Fast linear -------------------------------------------------------------------------

// Per destination index: first source index, 17-bit fraction and last index of the average.
struct TLinearTable {
    std::vector<int32_t> Start, Fraction, End;
};

TLinearTable LinearTable(int32_t DestSize, int32_t SourceSize, double Ratio) {
    TLinearTable t;
    for (int32_t i = 0; i < DestSize; ++i) {
        const double f = i / Ratio;
        const auto start = int32_t(f);
        t.Start.push_back(std::min(start, SourceSize - 1));
        t.Fraction.push_back(int32_t((f - start) * (1 << FractionBits)));
        const auto end = int32_t(std::min(i + 1, DestSize - 1) / Ratio + 1e-10);
        t.End.push_back(std::clamp(end, t.Start.back(), SourceSize - 1));
    }
    return t;
}

inline int32_t Lerp(int32_t A, int32_t B, int32_t Fraction) {
    return A + (((B - A) * Fraction) >> FractionBits);
}

// One row of the horizontal pass from destination column First on: enlarging interpolates
// between two neighbours, reducing averages the sources from Start to End.
template <int Channels>
void FastLinearAcross(const uint8_t* From, uint8_t* To, const TLinearTable& Columns,
                      const std::vector<rows::TByteDivider>& Average, int32_t SourceWidth,
                      int32_t DestWidth, bool Enlarge, int32_t First) {
    To += size_t(First) * Channels;
    for (int32_t i = First; i < DestWidth; ++i, To += Channels) {
        const int32_t a = Columns.Start[size_t(i)];
        if (Enlarge) {
            const int32_t b = std::min(a + 1, SourceWidth - 1);
            for (int c = 0; c < Channels; ++c)
                To[c] = uint8_t(Lerp(From[a * Channels + c], From[b * Channels + c],
                                     Columns.Fraction[size_t(i)]));
            continue;
        }
        int32_t sum[Channels] = {};
        for (int32_t k = a; k <= Columns.End[size_t(i)]; ++k)
            for (int c = 0; c < Channels; ++c)
                sum[c] += From[k * Channels + c];
        for (int c = 0; c < Channels; ++c)
            To[c] = Average[size_t(i)](sum[c]);
    }
}

// The Count means of Terms bytes whose sums are Sums, truncated, into To.
void MeanRow(const int32_t* Sums, uint8_t* To, size_t Count, int32_t Terms) {
    const rows::TByteDivider divide(Terms);
    size_t x = 0;
#if defined(__SSE2__)
    // Four at a time while the sums stay below 2^24, as the division in vectors needs.
    if (rows::VectorCode && Terms < (1 << 24) / 255)
        for (; x + 4 <= Count; x += 4) {
            const __m128i sums = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Sums + x));
            const auto bytes = uint32_t(_mm_cvtsi128_si32(rows::DivideSums(sums, divide)));
            std::memcpy(To + x, &bytes, 4);
        }
#endif
    for (; x < Count; ++x)
        To[x] = divide(Sums[x]);
}

#if defined(__SSE2__)
// From 16 bytes of up to five 24-bit pixels, byte shuffles that gather the first channel's
// bytes of Count pixels into the low half and the third's into the high half (Outer), and the
// second's into the low half (Middle); the other lanes become 0.
struct TChannelShuffles {
    alignas(16) uint8_t Outer[16];
    alignas(16) uint8_t Middle[16];
};
constexpr int32_t kRunPixels = 5;

const std::array<TChannelShuffles, kRunPixels + 1>& ChannelShuffles() {
    static const auto shuffles = [] {
        std::array<TChannelShuffles, kRunPixels + 1> all;
        for (int32_t count = 0; count <= kRunPixels; ++count) {
            TChannelShuffles& s = all[size_t(count)];
            std::memset(&s, 0x80, sizeof s);
            for (int32_t k = 0; k < count; ++k) {
                s.Outer[k] = uint8_t(3 * k);
                s.Outer[8 + k] = uint8_t(3 * k + 2);
                s.Middle[k] = uint8_t(3 * k + 1);
            }
        }
        return all;
    }();
    return shuffles;
}

// The channel sums of the Count (1 to 5) pixels at P in the first three 32-bit lanes.
__attribute__((target("ssse3"))) inline __m128i SumRun3(const uint8_t* P,
                                                        const TChannelShuffles& S) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(P));
    const __m128i zero = _mm_setzero_si128();
    const __m128i outer = _mm_sad_epu8(
        _mm_shuffle_epi8(bytes, _mm_load_si128(reinterpret_cast<const __m128i*>(S.Outer))), zero);
    const __m128i middle = _mm_sad_epu8(
        _mm_shuffle_epi8(bytes, _mm_load_si128(reinterpret_cast<const __m128i*>(S.Middle))), zero);
    return _mm_or_si128(outer, _mm_slli_epi64(middle, 32));
}

// The averaging horizontal pass of 24-bit rows, five source pixels per step, while the reads
// stay inside the row; answers the first column left to the plain loop.
__attribute__((target("ssse3"))) int32_t
AverageAcross3(const uint8_t* From, uint8_t* To, const TLinearTable& Columns,
               const std::vector<rows::TByteDivider>& Average, int32_t SourceWidth,
               int32_t DestWidth) {
    const auto& shuffles = ChannelShuffles();
    int32_t i = 0;
    for (; i < DestWidth && int64_t(Columns.End[size_t(i)]) * 3 + 16 <= int64_t(SourceWidth) * 3;
         ++i, To += 3) {
        int32_t k = Columns.Start[size_t(i)];
        const int32_t end = Columns.End[size_t(i)] + 1;
        __m128i sum = _mm_setzero_si128();
        for (; k < end; k += kRunPixels)
            sum = _mm_add_epi32(sum, SumRun3(From + size_t(k) * 3,
                                             shuffles[size_t(std::min(end - k, kRunPixels))]));
        const auto bytes = uint32_t(_mm_cvtsi128_si32(rows::DivideSums(sum, Average[size_t(i)])));
        To[0] = uint8_t(bytes);
        To[1] = uint8_t(bytes >> 8);
        To[2] = uint8_t(bytes >> 16);
    }
    return i;
}
#endif

// One horizontal row of Channels bytes per pixel.
void FastLinearRow(const uint8_t* From, uint8_t* To, const TLinearTable& Columns,
                   const std::vector<rows::TByteDivider>& Average, int32_t Channels,
                   int32_t SourceWidth, int32_t DestWidth, bool Enlarge, bool VectorSums) {
    if (Channels == 1) {
        FastLinearAcross<1>(From, To, Columns, Average, SourceWidth, DestWidth, Enlarge, 0);
        return;
    }
    int32_t first = 0;
#if defined(__SSE2__)
    if (VectorSums)
        first = AverageAcross3(From, To, Columns, Average, SourceWidth, DestWidth);
#endif
    FastLinearAcross<3>(From, To, Columns, Average, SourceWidth, DestWidth, Enlarge, first);
}

// The rows of a horizontal pass, each made by Make (Y, To) when first asked for and kept in a
// ring of Count rows. A vertical pass that asks for rows in rising order, never more than
// Count apart for one output row, makes each row once and keeps the rows it reads in the cache.
template <typename TMake> class TWorkRows {
public:
    TWorkRows(size_t RowBytes, int32_t Count, TMake Make)
        : fRowBytes(RowBytes), fRows(RowBytes * size_t(Count)), fHeld(size_t(Count), -1),
          fMake(std::move(Make)) {}

    // Row Y, made now unless the ring holds it.
    const uint8_t* Row(int32_t Y) {
        const size_t slot = size_t(Y) % fHeld.size();
        uint8_t* row = fRows.data() + fRowBytes * slot;
        if (fHeld[slot] != Y) {
            fHeld[slot] = Y;
            fMake(Y, row);
        }
        return row;
    }

private:
    size_t fRowBytes;
    std::vector<uint8_t> fRows;
    std::vector<int32_t> fHeld; // the row each slot holds, -1 for none
    TMake fMake;
};

// Fast linear resample of rows of Channels bytes per pixel. The vertical pass asks for each
// horizontal row when it first needs it, so the rows it sums are still in the cache.
void FastLinear(TIEBitmap& Source, TIEBitmap& Dest, int32_t Channels, void* Sender,
                const TIEProgressEvent& OnProgress) {
    const int32_t sw = Source.Width(), sh = Source.Height();
    const int32_t dw = Dest.Width(), dh = Dest.Height();
    if (sw < 1 || sh < 1 || dw < 1 || dh < 1)
        return;
    const double cx = double(dw) / sw, cy = double(dh) / sh;
    if (cx == 1 && cy == 1) {
        Dest.Assign(&Source);
        return;
    }
    const TLinearTable columns = LinearTable(dw, sw, cx);
    std::vector<rows::TByteDivider> average;
    average.reserve(size_t(dw));
    int32_t widest = 0;
    for (int32_t i = 0; i < dw; ++i) {
        const int32_t count = columns.End[size_t(i)] - columns.Start[size_t(i)] + 1;
        average.emplace_back(count);
        widest = std::max(widest, count);
    }
    // The vector sums stay below 2^24, as the division in vectors needs.
    const bool vectorSums = rows::VectorCode && cx <= 1 && widest < (1 << 24) / 255;
    // Per destination row: the first and last work row it reads.
    std::vector<std::pair<int32_t, int32_t>> down(static_cast<size_t>(dh));
    int32_t span = 1;
    for (int32_t j = 0; j < dh; ++j) {
        const double f = j / cy;
        const int32_t h = std::min(int32_t(f), sh - 1);
        const int32_t end = cy > 1 ? std::min(h + 1, sh - 1)
                                   : std::clamp(int32_t(std::min(j + 1, dh - 1) / cy), h, sh - 1);
        down[size_t(j)] = {h, end};
        span = std::max(span, end - h + 1);
    }
    const size_t workRow = size_t(dw) * Channels;
    // Progress counts the rows made and written, in the order they are.
    int32_t done = 0, last = -1;
    auto progress = [&] {
        rows::ReportProgress(OnProgress, Sender, int32_t(done++ * 100 / (sh + dh + 0.5)), last);
    };
    TWorkRows work(workRow, span, [&](int32_t y, uint8_t* to) {
        FastLinearRow(Source.GetScanline(y), to, columns, average, Channels, sw, dw, cx > 1,
                      vectorSums);
        progress();
    });
    std::vector<int32_t> sums(workRow);
    for (int32_t j = 0; j < dh; ++j) {
        uint8_t* to = Dest.GetScanline(j);
        const auto [h, end] = down[size_t(j)];
        if (cy > 1) {
            const int32_t fraction = int32_t((j / cy - h) * (1 << FractionBits));
            const uint8_t* a = work.Row(h);
            const uint8_t* b = work.Row(end);
            for (size_t x = 0; x < workRow; ++x)
                to[x] = uint8_t(Lerp(a[x], b[x], fraction));
        } else {
            // The rows from h to end summed a whole row at a time.
            std::fill(sums.begin(), sums.end(), 0);
            int32_t* s = sums.data();
            for (int32_t k = h; k <= end; ++k) {
                const uint8_t* from = work.Row(k);
                for (size_t x = 0; x < workRow; ++x)
                    s[x] += from[x];
            }
            MeanRow(s, to, workRow, end - h + 1);
        }
        progress();
    }
    // Source rows no destination row reads count as done at the end.
    if (done < sh + dh) {
        done = sh + dh - 1;
        progress();
    }
}

} // namespace

void IEResampleFastLinear24(TIEBitmap& Source, TIEBitmap& Dest, void* Sender,
                            const TIEProgressEvent& OnProgress) {
    FastLinear(Source, Dest, 3, Sender, OnProgress);
}

void IEResampleFastLinear8(TIEBitmap& Source, TIEBitmap& Dest, void* Sender,
                           const TIEProgressEvent& OnProgress) {
    FastLinear(Source, Dest, 1, Sender, OnProgress);
}

void IEResample1BitLinear(TIEBitmap& Source, TIEBitmap& Dest, void* Sender,
                          const TIEProgressEvent& OnProgress) {
    const int32_t sw = Source.Width(), sh = Source.Height();
    const int32_t dw = Dest.Width(), dh = Dest.Height();
    if (sw < 1 || sh < 1 || dw < 1 || dh < 1)
        return;
    const double cx = double(dw) / sw, cy = double(dh) / sh;
    if (cx == 1 && cy == 1) {
        Dest.Assign(&Source);
        return;
    }
    if (cx < 1 && cy < 1) {
        IEStretch1BitToGray(Source, 0, 0, sw - 1, sh - 1, Dest);
        return;
    }
    const TLinearTable columns = LinearTable(dw, sw, cx);
    std::vector<uint8_t> work(size_t(dw) * sh);
    int32_t last = -1;
    auto progress = [&](int32_t row) {
        rows::ReportProgress(OnProgress, Sender, int32_t(row * 100 / (sh + dh + 0.5)), last);
    };
    for (int32_t y = 0; y < sh; ++y) {
        const uint8_t* bits = Source.GetScanline(y);
        for (int32_t i = 0; i < dw; ++i) {
            const int32_t a = columns.Start[size_t(i)], b = std::min(a + 1, sw - 1);
            work[size_t(dw) * y + i] = uint8_t(
                Lerp(Bit(bits, a) ? 255 : 0, Bit(bits, b) ? 255 : 0, columns.Fraction[size_t(i)]));
        }
        progress(y);
    }
    for (int32_t j = 0; j < dh; ++j) {
        const double f = j / cy;
        const int32_t h = std::min(int32_t(f), sh - 1);
        const int32_t fraction = int32_t((f - h) * (1 << FractionBits));
        const uint8_t* a = work.data() + size_t(dw) * h;
        const uint8_t* b = work.data() + size_t(dw) * std::min(h + 1, sh - 1);
        uint8_t* to = Dest.GetScanline(j);
        for (int32_t x = 0; x < dw; ++x, to += 3)
            to[0] = to[1] = to[2] = uint8_t(Lerp(a[x], b[x], fraction));
        progress(sh + j);
    }
}

// ---- Projections ---------------------------------------------------------------------------

namespace {

// Projects source blocks onto ie1g destination pixels; Decides(x, y) tells whether a source
// pixel is of the winning colour.
template <typename TDecides>
void Project(TIEBitmap& Source, TIEBitmap& Dest, bool WhiteWins, void* Sender,
             const TIEProgressEvent& OnProgress, TDecides Decides) {
    const int32_t sw = Source.Width(), sh = Source.Height();
    if (sw < 1 || sh < 1 || Dest.Width() < 1 || Dest.Height() < 1)
        return;
    if (Dest.PixelFormat() != ie1g && !Dest.Allocate(Dest.Width(), Dest.Height(), ie1g))
        return;
    const int32_t dw = Dest.Width(), dh = Dest.Height();
    const double xRatio = double(sw) / dw, yRatio = double(sh) / dh;
    auto column = [&](int32_t k) { return std::min(int32_t(xRatio * k), sw - 1); };
    auto row = [&](int32_t j) { return std::min(int32_t(yRatio * j), sh - 1); };
    int32_t last = -1;
    for (int32_t j = 0; j < dh; ++j) {
        uint8_t* to = Dest.GetScanline(j);
        std::memset(to, WhiteWins ? 0 : 0xFF, size_t((dw + 7) >> 3));
        const int32_t firstRow = j == 0 ? 0 : row(j - 1), lastRow = row(j);
        for (int32_t k = 0; k < dw; ++k) {
            const int32_t firstColumn = k == 0 ? 0 : column(k - 1), lastColumn = column(k);
            bool decided = false;
            for (int32_t y = firstRow; y <= lastRow && !decided; ++y) {
                const uint8_t* from = Source.GetScanline(y);
                for (int32_t x = firstColumn; x <= lastColumn && !decided; ++x)
                    decided = Decides(from, x);
            }
            if (decided)
                to[k >> 3] ^= uint8_t(0x80 >> (k & 7));
        }
        rows::ReportProgress(OnProgress, Sender, int32_t(j * 100 / (dh + 0.5)), last);
    }
}

} // namespace

void IEProject1Bit(TIEBitmap& Source, TIEBitmap& Dest, bool WhiteWins, void* Sender,
                   const TIEProgressEvent& OnProgress) {
    if (Source.PixelFormat() != ie1g)
        return;
    Project(Source, Dest, WhiteWins, Sender, OnProgress,
            [WhiteWins](const uint8_t* Row, int32_t X) { return Bit(Row, X) == WhiteWins; });
}

void IEProject24To1Bit(TIEBitmap& Source, TIEBitmap& Dest, bool WhiteWins, void* Sender,
                       const TIEProgressEvent& OnProgress) {
    if (Source.PixelFormat() != ie24RGB)
        return;
    Project(Source, Dest, WhiteWins, Sender, OnProgress,
            [WhiteWins](const uint8_t* Row, int32_t X) {
                const uint8_t* p = Row + size_t(X) * 3;
                return WhiteWins ? p[0] > 128 && p[1] > 128 && p[2] > 128
                                 : p[0] <= 127 && p[1] <= 127 && p[2] <= 127;
            });
}

// ---- Area-interpolating resample -------------------------------------------------------------

namespace {

// One piece of a row (or column) where a single source pixel overlaps a single destination
// pixel: its length, the two indices, and where it ends inside the source pixel (1 at its end).
struct TSegment {
    int32_t Dest;
    int32_t Source;
    double Length;
    double End;
};

std::vector<TSegment> Segments(int32_t SourceSize, int32_t DestSize) {
    const double g = double(SourceSize) / DestSize;
    std::vector<TSegment> segments;
    segments.reserve(size_t(SourceSize) + DestSize);
    double position = 0;
    int32_t s = 0, d = 0; // the pixels the walk is in
    while (s < SourceSize && d < DestSize) {
        const double sourceEdge = s + 1.0, destEdge = (d + 1) * g;
        if (sourceEdge + 0.0001 >= destEdge) {
            segments.push_back({d, s, destEdge - position, destEdge - s});
            position = destEdge;
            ++d;
        } else {
            segments.push_back({d, s, sourceEdge - position, 1});
            position = sourceEdge;
            ++s;
        }
    }
    return segments;
}

// The nearest whole number, halves to even, as platform::Round gives it in the default
// rounding mode but without a library call: adding and taking away 2^52 drops the fraction.
inline double RoundHalfEven(double V) {
    constexpr double Big = 4503599627370496.0; // 2^52: from here on every double is whole
    if (!(std::fabs(V) < Big))
        return V;
    const double shift = std::copysign(Big, V);
    return (V + shift) - shift;
}

// Keys' cubic weights for the four samples around a fraction.
std::array<double, 4> CubicWeights(double T) {
    auto w = [](double x) {
        x = std::fabs(x);
        return x < 1 ? x * x * x - 2 * x * x + 1
                     : (x < 2 ? -x * x * x + 5 * x * x - 8 * x + 4 : 0.0);
    };
    return {w(T + 1), w(T), w(T - 1), w(T - 2)};
}

// The pieces of one source row, each adding its area (its length times RowLength) times its
// source pixel to the destination pixel it lies in. The pieces of one destination pixel follow
// each other: their sums stay in registers until the last of them.
template <typename TSample, int Channels>
void AddAreas(const TSample* Row, const std::vector<TSegment>& Across, double RowLength,
              double* Accumulator) {
    const TSegment* hs = Across.data();
    const TSegment* const end = hs + Across.size();
    while (hs != end) {
        const int32_t dest = hs->Dest;
        double* acc = Accumulator + size_t(dest) * Channels;
        double sum[Channels];
        for (int c = 0; c < Channels; ++c)
            sum[c] = acc[c];
        for (; hs != end && hs->Dest == dest; ++hs) {
            const double area = hs->Length * RowLength;
            if (area == 0)
                continue;
            const TSample* p = Row + size_t(hs->Source) * Channels;
            for (int c = 0; c < Channels; ++c)
                sum[c] += area * double(p[c]);
        }
        for (int c = 0; c < Channels; ++c)
            acc[c] = sum[c];
    }
}

// True when every piece is a whole source pixel or empty (where a source pixel ends exactly at
// a destination edge): the image shrinks by a whole factor, every area is 1 or 0 and the sums
// of areas times samples are whole numbers.
bool WholePieces(const std::vector<TSegment>& Segments) {
    return std::all_of(Segments.begin(), Segments.end(),
                       [](const TSegment& s) { return s.Length == 1.0 || s.Length == 0.0; });
}

// For a reduction by whole factors: per destination index, the first source index and the
// number of whole pieces (each a source pixel) it takes, read off the segments in their order.
std::vector<std::pair<int32_t, int32_t>> WholeBlocks(const std::vector<TSegment>& Segments,
                                                     int32_t DestSize) {
    std::vector<std::pair<int32_t, int32_t>> blocks(size_t(DestSize), {0, 0});
    for (const TSegment& s : Segments) {
        if (s.Length == 0)
            continue;
        auto& [first, count] = blocks[size_t(s.Dest)];
        if (count++ == 0)
            first = s.Source;
    }
    return blocks;
}

// Sums, per destination pixel, the column sums of its block's source columns.
template <int Channels>
void SumBlocksAcross(const uint32_t* Columns,
                     const std::vector<std::pair<int32_t, int32_t>>& Blocks, uint32_t* Sums) {
    for (const auto& [first, count] : Blocks) {
        uint32_t sum[Channels] = {};
        const uint32_t* p = Columns + size_t(first) * Channels;
        for (int32_t k = 0; k < count; ++k, p += Channels)
            for (int c = 0; c < Channels; ++c)
                sum[c] += p[c];
        for (int c = 0; c < Channels; ++c)
            Sums[c] = sum[c];
        Sums += Channels;
    }
}

template <typename TSample>
void AreaInterp(TIEBitmap& Source, TIEBitmap& Dest, bool Bicubic, void* Sender,
                const TIEProgressEvent& OnProgress) {
    constexpr double High = sizeof(TSample) == 1 ? 255 : 65535;
    const TIEPixelFormat format = Source.PixelFormat();
    const int32_t n = format == ie24RGB || format == ieRGB48 ? 3 : 1;
    const int32_t sw = Source.Width(), sh = Source.Height();
    const int32_t dw = Dest.Width(), dh = Dest.Height();
    if (sw < 1 || sh < 1 || dw < 1 || dh < 1 || Dest.PixelFormat() != format)
        return;
    const double gx = double(sw) / dw, gy = double(sh) / dh;
    const bool acrossInterp = gx < 1, downInterp = gy < 1;
    const std::vector<TSegment> across = Segments(sw, dw), down = Segments(sh, dh);

    // Column neighbours (edge pixels repeat) and cubic weights per horizontal segment.
    std::vector<std::array<int32_t, 4>> columns(across.size());
    std::vector<std::array<double, 4>> columnWeights(across.size());
    for (size_t i = 0; i < across.size(); ++i) {
        const int32_t c = across[i].Source;
        const int32_t next = std::min(c + 1, sw - 1);
        columns[i] = {std::max(c - 1, 0), c, next, std::min(next + 1, sw - 1)};
        columnWeights[i] = CubicWeights(across[i].End);
    }
    auto rowAt = [&](int32_t y) {
        return reinterpret_cast<const TSample*>(Source.GetScanline(std::clamp(y, 0, sh - 1)));
    };
    std::vector<double> accumulator(size_t(dw) * n, 0.0);
    const double scale = 1 / (gx * gy);
    int32_t last = -1;
    auto flush = [&](int32_t row) {
        auto* to = reinterpret_cast<TSample*>(Dest.GetScanline(row));
        for (size_t x = 0; x < accumulator.size(); ++x) {
            to[x] = TSample(std::clamp<double>(RoundHalfEven(accumulator[x] * scale), 0, High));
            accumulator[x] = 0;
        }
        rows::ReportProgress(OnProgress, Sender, int32_t((row + 1) / double(dh) * 100), last);
    };

    // A reduction by whole factors both ways sums the samples in integers: every area is 1,
    // so the sums in doubles are the same whole numbers, whatever their order. Each block's
    // rows are summed first, a whole row at a time, then each destination pixel's columns.
    if (!acrossInterp && !downInterp && WholePieces(across) && WholePieces(down) &&
        High * gx * gy < 4294967296.0) {
        const auto blocks = WholeBlocks(across, dw);
        const auto rowBlocks = WholeBlocks(down, dh);
        const size_t rowSamples = size_t(sw) * n;
        std::vector<uint32_t> columns(rowSamples), sums(accumulator.size());
        for (int32_t j = 0; j < dh; ++j) {
            std::fill(columns.begin(), columns.end(), 0);
            const auto [first, count] = rowBlocks[size_t(j)];
            for (int32_t y = first; y < first + count; ++y) {
                const TSample* row = rowAt(y);
                uint32_t* c = columns.data();
                for (size_t x = 0; x < rowSamples; ++x)
                    c[x] += row[x];
            }
            if (n == 3)
                SumBlocksAcross<3>(columns.data(), blocks, sums.data());
            else
                SumBlocksAcross<1>(columns.data(), blocks, sums.data());
            for (size_t x = 0; x < sums.size(); ++x)
                accumulator[x] = double(sums[x]);
            flush(j);
        }
        return;
    }

    for (size_t v = 0; v < down.size(); ++v) {
        const TSegment& vs = down[v];
        const int32_t j = vs.Source;
        const int32_t nextRow = std::min(j + 1, sh - 1);
        const TSample* rows4[4] = {rowAt(j - 1), rowAt(j), rowAt(nextRow), rowAt(nextRow + 1)};
        const double g = vs.End;
        if (!acrossInterp && !downInterp) {
            // A reduction both ways: each piece adds its area times the source pixel.
            if (n == 3)
                AddAreas<TSample, 3>(rows4[1], across, vs.Length, accumulator.data());
            else
                AddAreas<TSample, 1>(rows4[1], across, vs.Length, accumulator.data());
            if (v + 1 == down.size() || down[v + 1].Dest != vs.Dest)
                flush(vs.Dest);
            continue;
        }
        const std::array<double, 4> rowWeights = CubicWeights(g);
        for (size_t h = 0; h < across.size(); ++h) {
            const TSegment& hs = across[h];
            const double area = hs.Length * vs.Length;
            if (area == 0)
                continue;
            const double l = hs.End;
            const auto& cols = columns[h];
            double* acc = accumulator.data() + size_t(hs.Dest) * n;
            for (int32_t ch = 0; ch < n; ++ch) {
                auto p = [&](int32_t r, int32_t k) { return double(rows4[r][cols[k] * n + ch]); };
                double value;
                if (!Bicubic) {
                    auto lerpAcross = [&](int32_t r) { return (1 - l) * p(r, 1) + l * p(r, 2); };
                    if (acrossInterp && downInterp)
                        value = (1 - g) * lerpAcross(1) + g * lerpAcross(2);
                    else if (acrossInterp)
                        value = lerpAcross(1);
                    else if (downInterp)
                        value = (1 - g) * p(1, 1) + g * p(2, 1);
                    else
                        value = p(1, 1);
                } else {
                    const auto& cw = columnWeights[h];
                    auto cubicAcross = [&](int32_t r) {
                        return std::clamp(cw[0] * p(r, 0) + cw[1] * p(r, 1) + cw[2] * p(r, 2) +
                                              cw[3] * p(r, 3),
                                          0.0, High);
                    };
                    if (acrossInterp && downInterp) {
                        double v4[4];
                        for (int32_t r = 0; r < 4; ++r)
                            v4[r] = double(platform::Round(cubicAcross(r)));
                        value = std::clamp(rowWeights[0] * v4[0] + rowWeights[1] * v4[1] +
                                               rowWeights[2] * v4[2] + rowWeights[3] * v4[3],
                                           0.0, High);
                    } else if (acrossInterp) {
                        value = cubicAcross(1);
                    } else if (downInterp) {
                        value = std::clamp(rowWeights[0] * p(0, 1) + rowWeights[1] * p(1, 1) +
                                               rowWeights[2] * p(2, 1) + rowWeights[3] * p(3, 1),
                                           0.0, High);
                    } else {
                        value = p(1, 1);
                    }
                }
                acc[ch] += area * value;
            }
        }
        if (v + 1 == down.size() || down[v + 1].Dest != vs.Dest)
            flush(vs.Dest);
    }
}

} // namespace

void IEResampleAreaInterp8(TIEBitmap& Source, TIEBitmap& Dest, bool Bicubic, void* Sender,
                           const TIEProgressEvent& OnProgress) {
    if (Source.PixelFormat() == ie24RGB || Source.PixelFormat() == ie8g)
        AreaInterp<uint8_t>(Source, Dest, Bicubic, Sender, OnProgress);
}

void IEResampleAreaInterp16(TIEBitmap& Source, TIEBitmap& Dest, bool Bicubic, void* Sender,
                            const TIEProgressEvent& OnProgress) {
    if (Source.PixelFormat() == ieRGB48 || Source.PixelFormat() == ie16g)
        AreaInterp<uint16_t>(Source, Dest, Bicubic, Sender, OnProgress);
}

// ---- 1-bit to gray -------------------------------------------------------------------------

void IEStretch1BitToGray(TIEBitmap& Source, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2,
                         TIEBitmap& Dest) {
    const int32_t sw = Source.Width(), sh = Source.Height();
    const int32_t dw = Dest.Width(), dh = Dest.Height();
    if (sw < 1 || sh < 1 || dw < 1 || dh < 1 || Source.PixelFormat() != ie1g ||
        Dest.PixelFormat() != ie24RGB)
        return;
    // Only the rectangle's part inside the image is read.
    const int32_t left = std::clamp(X1, 0, sw - 1), right = std::clamp(X2, left, sw - 1);
    const int32_t top = std::clamp(Y1, 0, sh - 1), bottom = std::clamp(Y2, top, sh - 1);
    const double fx = double(X2 - X1 + 1) / dw, fy = double(Y2 - Y1 + 1) / dh;
    std::vector<int32_t> firstColumn(static_cast<size_t>(dw)), lastColumn(static_cast<size_t>(dw));
    for (int32_t j = 0; j < dw; ++j) {
        const int64_t first = int64_t(X1) + std::max<int64_t>(int64_t(fx * j - fx / 2), 0);
        const int64_t lastC = int64_t(X1) + int64_t(fx / 2 + fx * j);
        firstColumn[size_t(j)] = int32_t(std::clamp<int64_t>(first, left, right));
        lastColumn[size_t(j)] = int32_t(std::clamp<int64_t>(lastC, firstColumn[size_t(j)], right));
    }
    // Set bits per column of the current block of rows.
    std::vector<int32_t> counts(size_t(right) + 1);
    for (int32_t i = 0; i < dh; ++i) {
        const int64_t first =
            int64_t(Y1) + std::clamp<int64_t>(int64_t(fy * i - fy / 2), 0, sh - 1);
        const int64_t lastR =
            int64_t(Y1) + std::clamp<int64_t>(int64_t(std::trunc(fy) / 2 + fy * i), 0, sh - 1);
        const auto y0 = int32_t(std::clamp<int64_t>(first, top, bottom));
        const auto y1 = int32_t(std::clamp<int64_t>(lastR, y0, bottom));
        std::fill(counts.begin(), counts.end(), 0);
        for (int32_t y = y0; y <= y1; ++y) {
            const uint8_t* bits = Source.GetScanline(y);
            for (int32_t x = left; x <= right; ++x)
                counts[size_t(x)] += Bit(bits, x);
        }
        const int32_t rowCount = y1 - y0 + 1;
        uint8_t* to = Dest.GetScanline(i);
        for (int32_t j = 0; j < dw; ++j, to += 3) {
            int64_t set = 0;
            for (int32_t x = firstColumn[size_t(j)]; x <= lastColumn[size_t(j)]; ++x)
                set += counts[size_t(x)];
            const int32_t pixels = rowCount * (lastColumn[size_t(j)] - firstColumn[size_t(j)] + 1);
            to[0] = to[1] = to[2] = uint8_t(255 * set / pixels);
        }
    }
}

} // namespace imaging
