#include "imaging/core/zazodedproc_routines.h"
#include "imaging/core/zazodedproc_routines_rows.h"
#include "platform/rtl/Round.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace imaging {

namespace {

// Makes Dest hold Format at its own size; false when it cannot.
bool EnsureFormat(TIEBitmap& Dest, TIEPixelFormat Format) {
    return Dest.PixelFormat() == Format || Dest.Allocate(Dest.Width(), Dest.Height(), Format);
}

bool IsKernel(TResampleFilter Filter) {
    return Filter >= rfTriangle && Filter <= rfLinear;
}

bool IsFast(TResampleFilter Filter) {
    return Filter >= rfFastLinear && Filter <= rfProjectWB;
}

// Copies the pixel of each column's source index, a fixed number of bytes at a time.
template <int Bytes>
void PickColumns(const uint8_t* From, uint8_t* To, const std::vector<int32_t>& Columns) {
    for (const int32_t c : Columns) {
        std::memcpy(To, From + size_t(c) * Bytes, Bytes);
        To += Bytes;
    }
}

void PickColumns(const uint8_t* From, uint8_t* To, const std::vector<int32_t>& Columns,
                 int32_t PixelBytes) {
    switch (PixelBytes) {
    case 1:
        return PickColumns<1>(From, To, Columns);
    case 2:
        return PickColumns<2>(From, To, Columns);
    case 3:
        return PickColumns<3>(From, To, Columns);
    case 4:
        return PickColumns<4>(From, To, Columns);
    case 6:
        return PickColumns<6>(From, To, Columns);
    default:
        for (const int32_t c : Columns) {
            std::memcpy(To, From + size_t(c) * size_t(PixelBytes), size_t(PixelBytes));
            To += PixelBytes;
        }
    }
}

} // namespace

// ---- Nearest ---------------------------------------------------------------------------------

void IEResampleNearest(TIEBitmap& Source, TIEBitmap& Dest, void* Sender,
                       const TIEProgressEvent& OnProgress) {
    const int32_t sw = Source.Width(), sh = Source.Height();
    const int32_t dw = Dest.Width(), dh = Dest.Height();
    const TIEPixelFormat format = Source.PixelFormat();
    if (sw < 1 || sh < 1 || dw < 1 || dh < 1 || format == ieNoPixelFormat)
        return;
    if (!EnsureFormat(Dest, format))
        return;
    const double xRatio = double(sw) / dw, yRatio = double(sh) / dh;
    std::vector<int32_t> columns(static_cast<size_t>(dw));
    for (int32_t i = 0; i < dw; ++i)
        columns[size_t(i)] = std::min(int32_t(xRatio * i), sw - 1);
    const int32_t pixelBytes = Source.BitCount() / 8;
    int32_t last = -1, lastRow = -1;
    for (int32_t j = 0; j < dh; ++j) {
        const int32_t row = std::min(int32_t(yRatio * j), sh - 1);
        const uint8_t* from = Source.GetScanline(row);
        uint8_t* to = Dest.GetScanline(j);
        if (format == ie1g) {
            std::memset(to, 0, size_t((dw + 7) >> 3));
            for (int32_t i = 0; i < dw; ++i) {
                const int32_t c = columns[size_t(i)];
                if (from[c >> 3] & (0x80 >> (c & 7)))
                    to[i >> 3] |= uint8_t(0x80 >> (i & 7));
            }
        } else if (row == lastRow) {
            std::memcpy(to, Dest.GetScanline(j - 1), size_t(dw) * size_t(pixelBytes));
        } else {
            PickColumns(from, to, columns, pixelBytes);
        }
        lastRow = row;
        rows::ReportProgress(OnProgress, Sender, int32_t(j * (100 / (dh + 0.5))), last);
    }
    if (format == ie8p)
        Source.CopyPaletteTo(&Dest);
}

// ---- Two-pass kernel resample ----------------------------------------------------------------

namespace {

// For each destination index, the source indices and integer weights (x 256) it sums.
struct TContributors {
    std::vector<int32_t> Start; // per destination index, into Index / Weight; one more at the end
    std::vector<int32_t> Index;
    std::vector<int32_t> Weight;
    std::vector<rows::TByteDivider> Divide;
    // Every weight fits in 16 bits (as the kernels' weights of at most 256 do).
    bool ShortWeights = true;
    // The taps again, two neighbouring sources at a time where they follow each other: per
    // destination index from PairStart, the first source and both 16-bit weights in one word
    // (the second 0 for a lone tap).
    std::vector<int32_t> PairStart;
    std::vector<int32_t> PairIndex;
    std::vector<uint32_t> PairWeights;
    // The sources that begin a pair, each once, in order: a strong reduction reads only some.
    std::vector<int32_t> PairSources;
    // Every divisor above 0 and every sum of 8-bit samples below 2^24: the three divisions of
    // a pixel can then go in one vector.
    bool SmallSums = false;
};

uint32_t WeightPair(int32_t First, int32_t Second) {
    return uint32_t(uint16_t(First)) | uint32_t(uint16_t(Second)) << 16;
}

TContributors BuildContributors(int32_t DestSize, int32_t SourceSize, double Scale,
                                const TIEResampleKernel& Kernel) {
    TContributors c;
    c.Start.reserve(size_t(DestSize) + 1);
    c.Divide.reserve(size_t(DestSize));
    const double width = Scale >= 1 ? Kernel.Support : Kernel.Support / Scale;
    const double stretch = Scale >= 1 ? 1 : 1 / Scale;
    auto mirror = [SourceSize](int64_t j) {
        if (j < 0)
            j = -j;
        if (j >= SourceSize)
            j = 2 * int64_t(SourceSize) - 1 - j;
        return int32_t(std::clamp<int64_t>(j, 0, SourceSize - 1));
    };
    for (int32_t i = 0; i < DestSize; ++i) {
        const auto begin = int32_t(c.Index.size());
        c.Start.push_back(begin);
        const double centre = i / Scale;
        const auto first = int64_t(std::floor(centre - width));
        const auto last = int64_t(std::ceil(centre + width));
        int32_t sum = 0;
        for (int64_t j = first; j <= last; ++j) {
            const auto weight = int32_t(
                platform::Round(Kernel.Filter((centre - double(j)) / stretch) * 256 / stretch));
            if (weight == 0)
                continue;
            c.Index.push_back(mirror(j));
            c.Weight.push_back(weight);
            sum += weight;
        }
        if (int32_t(c.Index.size()) == begin) {
            // A reduction so strong that every weight rounds to 0: the plain average of the
            // kernel's range.
            for (int64_t j = first; j <= last; ++j) {
                c.Index.push_back(mirror(j));
                c.Weight.push_back(1);
                ++sum;
            }
        }
        c.Divide.emplace_back(sum);
    }
    c.Start.push_back(int32_t(c.Index.size()));
    c.ShortWeights = std::all_of(c.Weight.begin(), c.Weight.end(),
                                 [](int32_t w) { return w >= -32768 && w <= 32767; });
    for (int32_t i = 0; i < DestSize; ++i) {
        c.PairStart.push_back(int32_t(c.PairIndex.size()));
        const int32_t end = c.Start[size_t(i) + 1];
        for (int32_t k = c.Start[size_t(i)]; k < end; ++k) {
            const bool pair = k + 1 < end && c.Index[size_t(k) + 1] == c.Index[size_t(k)] + 1;
            c.PairIndex.push_back(c.Index[size_t(k)]);
            c.PairWeights.push_back(
                WeightPair(c.Weight[size_t(k)], pair ? c.Weight[size_t(k) + 1] : 0));
            k += pair;
        }
    }
    c.PairStart.push_back(int32_t(c.PairIndex.size()));
    c.SmallSums = true;
    for (int32_t i = 0; i < DestSize; ++i) {
        int64_t positive = 0;
        for (int32_t k = c.Start[size_t(i)]; k < c.Start[size_t(i) + 1]; ++k)
            positive += std::max(c.Weight[size_t(k)], 0);
        c.SmallSums = c.SmallSums && c.Divide[size_t(i)].Magic() != 0 && positive * 255 < (1 << 24);
    }
    c.PairSources = c.PairIndex;
    std::sort(c.PairSources.begin(), c.PairSources.end());
    c.PairSources.erase(std::unique(c.PairSources.begin(), c.PairSources.end()),
                        c.PairSources.end());
    return c;
}

// Reads source row Y as Channels bytes per pixel (1-bit rows as 0 or 255).
using TRowReader = std::function<const uint8_t*(int32_t Y)>;

// One row of the horizontal pass: each destination pixel sums its sources' channels.
template <int Channels>
void ResampleRowAcross(const uint8_t* From, uint8_t* To, const TContributors& Across,
                       int32_t DestWidth) {
    const int32_t* weights = Across.Weight.data();
    for (int32_t i = 0; i < DestWidth; ++i, To += Channels) {
        int32_t total[Channels] = {};
        for (int32_t k = Across.Start[size_t(i)]; k < Across.Start[size_t(i) + 1]; ++k) {
            const uint8_t* p = From + size_t(Across.Index[size_t(k)]) * Channels;
            for (int c = 0; c < Channels; ++c)
                total[c] += weights[k] * p[c];
        }
        for (int c = 0; c < Channels; ++c)
            To[c] = Across.Divide[size_t(i)](total[c]);
    }
}

#if defined(__SSE2__)
// A source pixel and the next one as 16-bit numbers, channel by channel: first channel of
// both, second of both, third of both, then two unused.
struct TPixelPair {
    __m128i Lanes;
};

// The same for 24-bit rows with 16-bit weights. Each source pixel is first paired with the
// next, so one multiply-add sums two neighbouring taps (or one, its partner weighted 0) of
// all three channels into 32-bit lanes.
void ResampleRowAcross3(const uint8_t* From, uint8_t* To, const TContributors& Across,
                        int32_t SourceWidth, int32_t DestWidth, TPixelPair* Pairs) {
    const __m128i zero = _mm_setzero_si128();
    const auto pair = [&](const uint8_t* p) {
        const __m128i wide =
            _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero);
        return _mm_unpacklo_epi16(wide, _mm_srli_si128(wide, 6));
    };
    // Eight bytes from each pixel on: the last two pixels take theirs from a padded copy.
    const int32_t inside = std::max(SourceWidth - 2, 0);
    for (const int32_t x : Across.PairSources) {
        if (x < inside) {
            Pairs[x].Lanes = pair(From + size_t(x) * 3);
        } else {
            uint8_t tail[8] = {};
            std::memcpy(tail, From + size_t(x) * 3, size_t(SourceWidth - x) * 3);
            Pairs[x].Lanes = pair(tail);
        }
    }
    const int32_t* index = Across.PairIndex.data();
    const uint32_t* weights = Across.PairWeights.data();
    for (int32_t i = 0; i < DestWidth; ++i, To += 3) {
        __m128i sum = zero;
        for (int32_t k = Across.PairStart[size_t(i)]; k < Across.PairStart[size_t(i) + 1]; ++k)
            sum = _mm_add_epi32(
                sum, _mm_madd_epi16(Pairs[index[k]].Lanes, _mm_set1_epi32(int32_t(weights[k]))));
        const rows::TByteDivider& divide = Across.Divide[size_t(i)];
        if (Across.SmallSums) {
            const auto bytes = uint32_t(_mm_cvtsi128_si32(rows::DivideSums(sum, divide)));
            To[0] = uint8_t(bytes);
            To[1] = uint8_t(bytes >> 8);
            To[2] = uint8_t(bytes >> 16);
            continue;
        }
        alignas(16) int32_t total[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(total), sum);
        for (int c = 0; c < 3; ++c)
            To[c] = divide(total[c]);
    }
}

// Totals[x] += Weights' first half × A[x] + second half × B[x] for Count bytes, sixteen at a
// time.
void AddTwoRows(int32_t* Totals, const uint8_t* A, const uint8_t* B, uint32_t Weights,
                size_t Count) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i w = _mm_set1_epi32(int32_t(Weights));
    size_t x = 0;
    for (; x + 16 <= Count; x += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(A + x));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(B + x));
        const __m128i a0 = _mm_unpacklo_epi8(a, zero), a1 = _mm_unpackhi_epi8(a, zero);
        const __m128i b0 = _mm_unpacklo_epi8(b, zero), b1 = _mm_unpackhi_epi8(b, zero);
        const __m128i products[4] = {_mm_madd_epi16(_mm_unpacklo_epi16(a0, b0), w),
                                     _mm_madd_epi16(_mm_unpackhi_epi16(a0, b0), w),
                                     _mm_madd_epi16(_mm_unpacklo_epi16(a1, b1), w),
                                     _mm_madd_epi16(_mm_unpackhi_epi16(a1, b1), w)};
        auto* t = reinterpret_cast<__m128i*>(Totals + x);
        for (int q = 0; q < 4; ++q)
            _mm_storeu_si128(t + q, _mm_add_epi32(_mm_loadu_si128(t + q), products[q]));
    }
    const auto wa = int32_t(int16_t(Weights)), wb = int32_t(int16_t(Weights >> 16));
    for (; x < Count; ++x)
        Totals[x] += wa * A[x] + wb * B[x];
}
#endif

// Kernel resample of Channels-byte rows (sw x sh from Read) into dw x dh rows that Write takes.
// The horizontal pass makes each source row the vertical pass reads when it first comes to it,
// so the rows are still in the cache when they are summed.
void KernelResample(int32_t sw, int32_t sh, int32_t dw, int32_t dh, int32_t Channels,
                    TResampleFilter Filter, const TRowReader& Read,
                    const std::function<void(int32_t Y, const uint8_t* Row)>& Write,
                    const std::function<void(int32_t Done, int32_t Of)>& Progress) {
    std::vector<uint8_t> line(size_t(dw) * Channels);
    if (sw == 1 && sh == 1) {
        // A single pixel fills the destination.
        const uint8_t* pixel = Read(0);
        for (int32_t x = 0; x < dw; ++x)
            std::memcpy(line.data() + size_t(x) * Channels, pixel, size_t(Channels));
        for (int32_t y = 0; y < dh; ++y)
            Write(y, line.data());
        return;
    }
    const TIEResampleKernel& kernel = IEResampleKernels[Filter];
    const double fx = sw == 1 || dw == 1 ? double(dw) / sw : double(dw - 1) / (sw - 1);
    const double fy = sh == 1 || dh == 1 ? double(dh) / sh : double(dh - 1) / (sh - 1);
    const TContributors across = BuildContributors(dw, sw, fx, kernel);
    const TContributors down = BuildContributors(dh, sh, fy, kernel);

    // Horizontal pass: a source row when a destination row first needs it, into a ring of
    // work rows that holds every row one destination row sums (a row pushed out and needed
    // again, by a mirrored edge, is made again).
    const size_t workRow = size_t(dw) * Channels;
    int32_t span = 1;
    for (int32_t j = 0; j < dh; ++j) {
        const auto first = down.Index.begin() + down.Start[size_t(j)];
        const auto last = down.Index.begin() + down.Start[size_t(j) + 1];
        const auto [low, high] = std::minmax_element(first, last);
        span = std::max(span, *high - *low + 1);
    }
    const auto ring = size_t(std::min(span, sh));
    std::vector<uint8_t> work(workRow * ring);
    std::vector<int32_t> held(ring, -1); // the source row each work row holds
    std::vector<uint8_t> counted(size_t(sh), 0);
#if defined(__SSE2__)
    std::vector<TPixelPair> pixels(Channels == 3 && across.ShortWeights ? size_t(sw) : 0);
#endif
    // Progress counts each source row made and each destination row written once.
    int32_t done = 0;
    auto workRowOf = [&](int32_t y) { return work.data() + workRow * (size_t(y) % ring); };
    auto acrossRow = [&](int32_t y) {
        if (held[size_t(y) % ring] == y)
            return;
        held[size_t(y) % ring] = y;
        uint8_t* to = workRowOf(y);
        const uint8_t* from = Read(y);
        if (Channels == 1)
            ResampleRowAcross<1>(from, to, across, dw);
#if defined(__SSE2__)
        else if (!pixels.empty())
            ResampleRowAcross3(from, to, across, sw, dw, pixels.data());
#endif
        else
            ResampleRowAcross<3>(from, to, across, dw);
        if (!counted[size_t(y)]) {
            counted[size_t(y)] = 1;
            Progress(++done, sh + dh);
        }
    };
    // Vertical pass, a whole destination row at a time.
    std::vector<int32_t> totals(workRow);
    for (int32_t j = 0; j < dh; ++j) {
        const int32_t begin = down.Start[size_t(j)], end = down.Start[size_t(j) + 1];
        for (int32_t k = begin; k < end; ++k)
            acrossRow(down.Index[size_t(k)]);
        std::fill(totals.begin(), totals.end(), 0);
        int32_t* t = totals.data();
#if defined(__SSE2__)
        if (down.ShortWeights) {
            // Two rows at a time (the last alone, its partner weighted 0).
            for (int32_t k = begin; k < end; k += 2) {
                const bool two = k + 1 < end;
                AddTwoRows(t, workRowOf(down.Index[size_t(k)]),
                           workRowOf(down.Index[size_t(two ? k + 1 : k)]),
                           WeightPair(down.Weight[size_t(k)], two ? down.Weight[size_t(k) + 1] : 0),
                           workRow);
            }
        } else
#endif
        {
            for (int32_t k = begin; k < end; ++k) {
                const uint8_t* from = workRowOf(down.Index[size_t(k)]);
                const int32_t w = down.Weight[size_t(k)];
                for (size_t x = 0; x < workRow; ++x)
                    t[x] += w * from[x];
            }
        }
        const rows::TByteDivider& divide = down.Divide[size_t(j)];
        for (size_t x = 0; x < workRow; ++x)
            line[x] = divide(t[x]);
        Write(j, line.data());
        Progress(++done, sh + dh);
    }
    // Source rows no destination row reads count as done at the end.
    if (done < sh + dh)
        Progress(sh + dh, sh + dh);
}

// Kernel resample of a 24-bit or 8-bit image into the same format.
void KernelResampleBytes(TIEBitmap& Source, TIEBitmap& Dest, TResampleFilter Filter,
                         int32_t Channels, void* Sender, const TIEProgressEvent& OnProgress) {
    const int32_t sw = Source.Width(), sh = Source.Height();
    const int32_t dw = Dest.Width(), dh = Dest.Height();
    if (sw < 1 || sh < 1 || dw < 1 || dh < 1)
        return;
    int32_t last = -1;
    KernelResample(
        sw, sh, dw, dh, Channels, Filter, [&](int32_t y) { return Source.GetScanline(y); },
        [&](int32_t y, const uint8_t* row) {
            std::memcpy(Dest.GetScanline(y), row, size_t(dw) * Channels);
        },
        [&](int32_t done, int32_t of) {
            rows::ReportProgress(OnProgress, Sender, int32_t(done * 100 / (of + 0.5)), last);
        });
}

} // namespace

// ---- Dispatch ------------------------------------------------------------------------------

void IEResampleGray8(TIEBitmap& Source, TIEBitmap& Dest, TResampleFilter Filter) {
    if (Source.IsEmpty() || Dest.Width() < 1 || Dest.Height() < 1)
        return;
    if (Filter == rfNone) {
        IEResampleNearest(Source, Dest, nullptr, nullptr);
        return;
    }
    if (!EnsureFormat(Dest, Source.PixelFormat()))
        return;
    if (IsFast(Filter))
        IEResampleFastLinear8(Source, Dest, nullptr, nullptr);
    else if (IsKernel(Filter))
        KernelResampleBytes(Source, Dest, Filter, 1, nullptr, nullptr);
}

void IEResampleFiltered(TIEBitmap& Source, TIEBitmap& Dest, TResampleFilter Filter, void* Sender,
                        const TIEProgressEvent& OnProgress) {
    const TIEPixelFormat format = Source.PixelFormat();
    if (Source.IsEmpty() || Dest.Width() < 1 || Dest.Height() < 1)
        return;
    if (Filter == rfNone) {
        IEResampleNearest(Source, Dest, Sender, OnProgress);
        return;
    }
    const bool area = Filter == rfBilinear || Filter == rfBicubic;
    if (area && (format == ie24RGB || format == ie8g)) {
        if (EnsureFormat(Dest, format))
            IEResampleAreaInterp8(Source, Dest, Filter == rfBicubic, Sender, OnProgress);
    } else if (area && (format == ieRGB48 || format == ie16g)) {
        if (EnsureFormat(Dest, format))
            IEResampleAreaInterp16(Source, Dest, Filter == rfBicubic, Sender, OnProgress);
    } else if (format == ie8g) {
        IEResampleGray8(Source, Dest, Filter);
    } else if (format != ie24RGB) {
        return; // nothing is written
    } else if (Filter == rfProjectBW || Filter == rfProjectWB) {
        IEProject24To1Bit(Source, Dest, Filter == rfProjectWB, Sender, OnProgress);
    } else if (EnsureFormat(Dest, ie24RGB)) {
        if (Filter == rfFastLinear)
            IEResampleFastLinear24(Source, Dest, Sender, OnProgress);
        else if (IsKernel(Filter))
            KernelResampleBytes(Source, Dest, Filter, 3, Sender, OnProgress);
    }
}

void IEResample1Bit(TIEBitmap& Source, TIEBitmap& Dest, TResampleFilter Filter) {
    if (Source.PixelFormat() != ie1g || Source.IsEmpty() || Dest.Width() < 1 || Dest.Height() < 1)
        return;
    if (Filter == rfProjectBW || Filter == rfProjectWB) {
        IEProject1Bit(Source, Dest, Filter == rfProjectWB, nullptr, nullptr);
        return;
    }
    if (Filter == rfNone) {
        IEResampleNearest(Source, Dest, nullptr, nullptr);
        return;
    }
    if (!EnsureFormat(Dest, ie24RGB))
        return;
    if (IsFast(Filter)) {
        IEResample1BitLinear(Source, Dest, nullptr, nullptr);
        return;
    }
    // The kernels on the bits read as 0 or 255, gray written into all three channels.
    const int32_t sw = Source.Width(), sh = Source.Height();
    const int32_t dw = Dest.Width(), dh = Dest.Height();
    std::vector<uint8_t> levels(static_cast<size_t>(sw));
    KernelResample(
        sw, sh, dw, dh, 1, Filter,
        [&](int32_t y) {
            const uint8_t* bits = Source.GetScanline(y);
            for (int32_t x = 0; x < sw; ++x)
                levels[size_t(x)] = (bits[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
            return levels.data();
        },
        [&](int32_t y, const uint8_t* row) {
            uint8_t* to = Dest.GetScanline(y);
            for (int32_t x = 0; x < dw; ++x, to += 3)
                to[0] = to[1] = to[2] = row[x];
        },
        [](int32_t, int32_t) {});
}

} // namespace imaging
