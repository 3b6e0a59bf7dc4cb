#include "imaging/core/zazodedproc_routines_rotate.h"

#include "imaging/core/hyieutils_numeric.h"
#include "imaging/core/zazodedproc_routines_geometry.h"
#include "imaging/core/zazodedproc_routines_rows.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <numbers>
#include <vector>

namespace imaging {

namespace {

// Gives Bitmap the pixels of Result (left empty or as it was), keeping Bitmap's own alpha
// channel, as TIEBitmap::AssignImage does; between bitmaps in memory with rows alike the
// storage moves instead of being copied (not under an alpha channel of another size, which
// the moved storage would refuse).
void TakePixels(TIEBitmap& Bitmap, TIEBitmap& Result) {
    const bool otherSize = Bitmap.Width() != Result.Width() || Bitmap.Height() != Result.Height();
    if (Bitmap.Location() != ieMemory || Result.Location() != ieMemory || Bitmap.IsAlpha() ||
        Bitmap.RowAlignment() != Result.RowAlignment() || (Bitmap.HasAlphaChannel() && otherSize)) {
        Bitmap.AssignImage(&Result);
        return;
    }
    std::unique_ptr<TIEBitmap> alpha;
    if (Bitmap.HasAlphaChannel()) {
        alpha = std::make_unique<TIEBitmap>();
        alpha->Assign(Bitmap.EnsureAlphaChannel());
    }
    Result.TransferImageTo(&Bitmap);
    if (alpha)
        Bitmap.AttachAlphaChannel(std::move(alpha));
}

// Round half to even of a size computed in doubles; False when it is no usable side.
bool RotatedSide(double Value, int32_t& Side) {
    const double rounded = std::nearbyint(Value);
    if (!(rounded >= 1 && rounded <= INT32_MAX))
        return false;
    Side = int32_t(rounded);
    return true;
}

} // namespace

// The nearest inverse mapping of IERotateInto: destination pixel i of a row at dy maps to the
// source pixel (Round(cx + dx cos - dy sin), Round(cy + dx sin + dy cos)), dx = i - the
// destination centre; pixels from outside the source are left as they are. Along a row both
// source coordinates are monotonic in i (each is a rounded product plus constants), so the
// pixels inside the source form one span.
struct TInverseMap {
    std::vector<const uint8_t*> Rows;
    int32_t Width, Height;
    std::vector<double> ColumnX, ColumnY; // cx + dx cos, cy + dx sin per destination column
    double Cos, Sin;                      // of the angle

    // Whether destination column I of the row at (RowX, RowY) maps inside the source.
    bool Inside(size_t I, double RowX, double RowY) const {
        const double sx = ColumnX[I] - RowX;
        const double sy = ColumnY[I] + RowY;
        // Kept in range of the source before any conversion to an integer.
        if (!(sx >= -0.5 && sx <= Width - 0.5 && sy >= -0.5 && sy <= Height - 0.5))
            return false;
        const int32_t x = RoundHalfEven(sx), y = RoundHalfEven(sy);
        return x >= 0 && x < Width && y >= 0 && y < Height;
    }

    // The span [First, Last) of columns mapping inside the source (empty: First = Last).
    void Span(double RowX, double RowY, size_t& First, size_t& Last) const {
        const size_t count = ColumnX.size();
        // Estimated from the lines' crossings of the source's edges, then set exactly.
        double low = 0, high = double(count) - 1;
        const auto clip = [&](double Step, double At0, double Min, double Max) {
            if (std::abs(Step) < 1e-9)
                return;
            const double a = (Min - At0) / Step, b = (Max - At0) / Step;
            low = std::max(low, std::min(a, b));
            high = std::min(high, std::max(a, b));
        };
        clip(Cos, ColumnX[0] - RowX, -0.5, Width - 0.5);
        clip(Sin, ColumnY[0] + RowY, -0.5, Height - 0.5);
        const auto column = [&](double At) {
            return size_t(std::clamp(At, 0.0, double(count) - 1));
        };
        size_t middle = low <= high ? column((low + high) / 2) : count;
        if (middle == count || !Inside(middle, RowX, RowY)) {
            // The estimate missed: the span, if any, is searched for.
            middle = 0;
            while (middle < count && !Inside(middle, RowX, RowY))
                ++middle;
            if (middle == count) {
                First = Last = 0;
                return;
            }
        }
        First = std::min(column(low), middle);
        if (Inside(First, RowX, RowY))
            while (First > 0 && Inside(First - 1, RowX, RowY))
                --First;
        else
            while (!Inside(First, RowX, RowY))
                ++First;
        Last = std::max(column(high), middle);
        if (Inside(Last, RowX, RowY))
            while (Last + 1 < count && Inside(Last + 1, RowX, RowY))
                ++Last;
        else
            while (!Inside(Last, RowX, RowY))
                --Last;
        ++Last;
    }

    // N bytes per pixel; 0 for single bits (set bits copied). Background, when given, is a row
    // of the background that pixels outside the source take.
    template <int N>
    void Row(uint8_t* Out, double RowX, double RowY, const uint8_t* Background) const {
        size_t first = 0, last = 0;
        Span(RowX, RowY, first, last);
        if constexpr (N > 0)
            if (Background) {
                std::memcpy(Out, Background, first * N);
                std::memcpy(Out + last * N, Background + last * N, (ColumnX.size() - last) * N);
            }
        for (size_t i = first; i < last; ++i) {
            const int32_t x = RoundHalfEven(ColumnX[i] - RowX);
            const uint8_t* in = Rows[size_t(RoundHalfEven(ColumnY[i] + RowY))];
            if constexpr (N == 0) {
                if (in[x >> 3] & (0x80 >> (x & 7)))
                    Out[i >> 3] |= uint8_t(0x80 >> (i & 7));
            } else {
                std::memcpy(Out + i * N, in + size_t(x) * N, N);
            }
        }
    }

    // As std::nearbyint in the default rounding mode, for magnitudes below 2^51.
    static int32_t RoundHalfEven(double Value) {
        constexpr double shift = 6755399441055744.0;
        return int32_t((Value + shift) - shift);
    }
};

bool IERotateInto(TIEBitmap& Source, TIEBitmap& Dest, platform::TColor Background, void* Sender,
                  const TIEProgressEvent& OnProgress, double Angle) {
    if (!std::isfinite(Angle))
        return false;
    if (IEIsMultipleOf90(Angle))
        return IERotateInto(Source, Dest, Angle);
    const int32_t w = Source.Width();
    const int32_t h = Source.Height();
    const TIEPixelFormat format = Source.PixelFormat();
    if (w < 1 || h < 1 || format == ieNoPixelFormat)
        return false;
    const double theta = Angle * std::numbers::pi / 180;
    const double cosT = std::cos(theta), sinT = std::sin(theta);
    int32_t dw = 0, dh = 0;
    if (!RotatedSide(std::abs(cosT * w) + std::abs(sinT * h), dw) ||
        !RotatedSide(std::abs(sinT * w) + std::abs(cosT * h), dh) || !Dest.Allocate(dw, dh, format))
        return false;
    if (format == ie8p)
        Source.CopyPaletteTo(&Dest);
    // Bits are set into a cleared image; other rows take the background outside their span
    // from one row filled with it.
    TIEBitmap background;
    if (format == ie1g) {
        Dest.Fill(0.0);
    } else {
        if (!background.Allocate(dw, 1, format))
            return false;
        // Bytes the fill leaves alone (ie32RGB's fourth) are 0, not whatever the allocation held.
        std::memset(background.GetScanline(0), 0, size_t(background.RowLen()));
        background.Fill(double(Background));
    }

    // Every destination row reads source rows in any order: all of them are held.
    const TIERowTable sourceRows(Source);
    TInverseMap map{{sourceRows.Rows().begin(), sourceRows.Rows().end()}, w, h, {}, {}, cosT, sinT};
    // The column products, the same doubles as computed per pixel.
    const double cx = (w - 1) / 2.0, cy = (h - 1) / 2.0;
    const double dcx = (dw - 1) / 2.0, dcy = (dh - 1) / 2.0;
    map.ColumnX.resize(size_t(dw));
    map.ColumnY.resize(size_t(dw));
    for (int32_t i = 0; i < dw; ++i) {
        map.ColumnX[size_t(i)] = cx + (i - dcx) * cosT;
        map.ColumnY[size_t(i)] = cy + (i - dcx) * sinT;
    }
    int32_t last = -1;
    for (int32_t j = 0; j < dh; ++j) {
        const double dy = j - dcy;
        uint8_t* out = Dest.GetScanline(j);
        const uint8_t* fill = format == ie1g ? nullptr : background.GetScanline(0);
        switch (IEBitsPerPixel[format]) {
        case 1:
            map.Row<0>(out, dy * sinT, dy * cosT, fill);
            break;
        case 8:
            map.Row<1>(out, dy * sinT, dy * cosT, fill);
            break;
        case 16:
            map.Row<2>(out, dy * sinT, dy * cosT, fill);
            break;
        case 24:
            map.Row<3>(out, dy * sinT, dy * cosT, fill);
            break;
        case 32:
            map.Row<4>(out, dy * sinT, dy * cosT, fill);
            break;
        case 48:
            map.Row<6>(out, dy * sinT, dy * cosT, fill);
            break;
        }
        rows::ReportProgress(OnProgress, Sender, int32_t(int64_t(j) * 100 / dh), last);
    }
    return true;
}

bool IERotateAnyFormat(TIEBitmap& Bitmap, platform::TColor Background, void* Sender,
                       const TIEProgressEvent& OnProgress, double Angle) {
    if (std::isfinite(Angle) && IEIsMultipleOf90(Angle))
        return IERotateAnyFormat(Bitmap, Angle);
    TIEBitmap rotated;
    if (!IERotateInto(Bitmap, rotated, Background, Sender, OnProgress, Angle))
        return false;
    TakePixels(Bitmap, rotated);
    return true;
}

namespace {

// One line of N-byte pixels placed at Offset into a line of Length pixels (pixels outside are
// dropped). With Antialias each output pixel blends the previous source pixel (the background
// first) by weight B and the current one by 4096 - B; when B > 0 and the line ends inside, one
// more pixel blends the last pixel with the background.
template <int N>
void PlaceLine(const uint8_t* Source, ptrdiff_t SourceStep, int32_t Count, uint8_t* Dest,
               ptrdiff_t DestStep, int32_t Length, int32_t Offset, bool Antialias, int32_t B,
               const uint8_t* Background) {
    const auto put = [&](int32_t Position, const uint8_t* Previous, const uint8_t* Current) {
        if (Position < 0 || Position >= Length)
            return;
        uint8_t* out = Dest + Position * DestStep;
        if (!Antialias) {
            std::memcpy(out, Current, N);
            return;
        }
        const int32_t c = 4096 - B;
        for (int k = 0; k < N; ++k) {
            const int32_t v = (Previous[k] * B + Current[k] * c + 2048) >> 12;
            out[k] = uint8_t(std::clamp(v, 0, 255));
        }
    };
    const uint8_t* previous = Background;
    for (int32_t i = 0; i < Count; ++i) {
        const uint8_t* current = Source + i * SourceStep;
        put(Offset + i, previous, current);
        previous = current;
    }
    if (Antialias && B > 0 && Count > 0)
        put(Offset + Count, previous, Background);
}

int32_t RoundToInt(double Value) {
    return int32_t(std::nearbyint(Value));
}

template <int N>
bool ShearRotate(TIEBitmap& Bitmap, double Degrees, bool Antialias, const uint8_t* Background,
                 void* Sender, const TIEProgressEvent& OnProgress) {
    const int32_t w = Bitmap.Width();
    const int32_t h = Bitmap.Height();
    if (w < 1 || h < 1)
        return false;
    const double theta = Degrees * std::numbers::pi / 180;
    const double t = std::abs(std::sin(theta / 2) / std::cos(theta / 2));
    const double s = std::abs(std::sin(theta));
    const bool positive = theta > 0;
    // The sizes are checked in doubles before they become integers.
    const double w1d = std::nearbyint(h * t + w + 1);
    const double k2d = std::nearbyint((w1d - w) * s);
    const double h2ad = std::nearbyint(s * w1d + h + 1);
    const double k3d = std::nearbyint(t * (h2ad - h - k2d));
    const double h2d = std::nearbyint(h2ad - 2 * k2d);
    const double w3d = std::nearbyint(t * h2d + w1d + 1 - 2 * k3d);
    constexpr double most = 1 << 30;
    if (!(w1d < most && h2d < most && w3d < most && h2d >= 1 && w3d >= 1))
        return false;
    const int32_t w1 = int32_t(w1d), k2 = int32_t(k2d), k3 = int32_t(k3d);
    const int32_t h2 = int32_t(h2d), w3 = int32_t(w3d);
    std::vector<uint8_t> first, second;
    try {
        first.resize(size_t(int64_t(w1) * h * N));
        second.resize(size_t(int64_t(w1) * h2 * N));
    } catch (const std::bad_alloc&) {
        return false;
    }
    const auto fillBackground = [&](uint8_t* Line, int64_t Pixels) {
        for (int64_t i = 0; i < Pixels; ++i)
            std::memcpy(Line + i * N, Background, N);
    };
    fillBackground(first.data(), int64_t(w1) * h);
    fillBackground(second.data(), int64_t(w1) * h2);
    const int64_t total = int64_t(h) + w1 + h2;
    int32_t last = -1;
    const auto report = [&](int64_t n) {
        rows::ReportProgress(OnProgress, Sender, int32_t(n * 100 / total), last);
    };
    for (int32_t r = 0; r < h; ++r) { // shear 1: rows
        const double g = (positive ? r : h - r) * t;
        const int32_t offset = RoundToInt(g);
        const int32_t b = int32_t((g - offset) * 4096);
        PlaceLine<N>(Bitmap.GetScanline(r), N, w, first.data() + int64_t(r) * w1 * N, N, w1, offset,
                     Antialias, b, Background);
        report(r);
    }
    for (int32_t x = 0; x < w1; ++x) { // shear 2: columns
        const double g = (positive ? w1 - x : x) * s;
        const int32_t offset = RoundToInt(g);
        const int32_t b = RoundToInt((g - offset) * 4096);
        PlaceLine<N>(first.data() + int64_t(x) * N, ptrdiff_t(w1) * N, h,
                     second.data() + int64_t(x) * N, ptrdiff_t(w1) * N, h2, offset - k2, Antialias,
                     b, Background);
        report(int64_t(h) + x);
    }
    std::vector<TIERGBPixel> palette;
    if (Bitmap.PixelFormat() == ie8p && Bitmap.Palette())
        palette.assign(Bitmap.Palette(), Bitmap.Palette() + Bitmap.GetPaletteLength());
    TIEBitmap result;
    if (!result.Allocate(w3, h2, Bitmap.PixelFormat()))
        return false;
    for (size_t i = 0; i < palette.size(); ++i)
        result.SetPaletteColor(int32_t(i), palette[i]);
    for (int32_t r = 0; r < h2; ++r) { // shear 3: rows
        const double g = (positive ? r : h2 - r) * t;
        const int32_t offset = RoundToInt(g);
        const int32_t b = RoundToInt((g - offset) * 4096);
        uint8_t* out = result.GetScanline(r);
        fillBackground(out, w3);
        PlaceLine<N>(second.data() + int64_t(r) * w1 * N, N, w1, out, N, w3, offset - k3, Antialias,
                     b, Background);
        report(int64_t(h) + w1 + r);
    }
    TakePixels(Bitmap, result);
    return true;
}

// The angle in thousandths of a degree brought into -45..45; Turn counts the quarter turns
// (counter-clockwise positive). False for an angle that is not finite.
bool ShearAngle(double Angle, double& Rest, int32_t& Turn) {
    if (!std::isfinite(Angle) || std::abs(Angle) > 1e15)
        return false;
    Rest = std::fmod(std::trunc(Angle * 1000), 360000.0) / 1000;
    Turn = 0;
    for (; Rest > 45; Rest -= 90)
        ++Turn;
    for (; Rest < -45; Rest += 90)
        --Turn;
    return true;
}

template <int N>
bool ShearWithTurns(TIEBitmap& Bitmap, bool Antialias, const uint8_t* Background, void* Sender,
                    const TIEProgressEvent& OnProgress, double Angle) {
    if (Angle == 0)
        return true;
    double rest = 0;
    int32_t turn = 0;
    if (!ShearAngle(Angle, rest, turn))
        return false;
    if (turn != 0 && !IERotateAnyFormat(Bitmap, 90.0 * turn))
        return false;
    return rest == 0 || ShearRotate<N>(Bitmap, rest, Antialias, Background, Sender, OnProgress);
}

} // namespace

bool IERotateShear8(TIEBitmap& Bitmap, bool Antialias, uint8_t Background, void* Sender,
                    const TIEProgressEvent& OnProgress, double Angle) {
    if (Bitmap.PixelFormat() != ie8g && Bitmap.PixelFormat() != ie8p)
        return false;
    return ShearWithTurns<1>(Bitmap, Antialias, &Background, Sender, OnProgress, Angle);
}

bool IERotateShear24(TIEBitmap& Bitmap, bool Antialias, void* Sender,
                     const TIEProgressEvent& OnProgress, const TIERGBPixel& Background,
                     double Angle) {
    switch (Bitmap.PixelFormat()) {
    case ie24RGB:
        return ShearWithTurns<3>(Bitmap, Antialias, reinterpret_cast<const uint8_t*>(&Background),
                                 Sender, OnProgress, Angle);
    case ie8g:
    case ie8p:
        return IERotateShear8(
            Bitmap, Antialias,
            uint8_t(rows::TGrayWeights()(Background.r, Background.g, Background.b)), Sender,
            OnProgress, Angle);
    case ie1g: {
        if (Angle == 0)
            return true;
        TIEProgressRecord progress;
        progress.OnProgress = OnProgress;
        progress.Sender = Sender;
        return IERotate1Bit(Bitmap, Background.r && Background.g && Background.b, progress, Angle);
    }
    default:
        return Angle == 0 ||
               IERotateAnyFormat(Bitmap, IERGB2TColor(Background), Sender, OnProgress, Angle);
    }
}

namespace {

// Pixels of the source seen inside a Border-pixel frame of background.
template <int N> struct TBordered {
    std::vector<const uint8_t*> Rows;
    int32_t Width, Height; // of the bordered image
    const uint8_t* Background;
    static constexpr int32_t Border = 3;
    const uint8_t* At(int32_t X, int32_t Y) const {
        X -= Border;
        Y -= Border;
        if (X < 0 || Y < 0 || X >= Width - 2 * Border || Y >= Height - 2 * Border)
            return Background;
        return Rows[size_t(Y)] + X * N;
    }
    // Whether the Size x Size block with its top-left at (X, Y) lies inside the source image.
    bool Inside(int32_t X, int32_t Y, int32_t Size) const {
        return X >= Border && Y >= Border && X + Size <= Width - Border &&
               Y + Size <= Height - Border;
    }
    // Whether the Size x Size block with its top-left at (X, Y) lies wholly outside it.
    bool Outside(int32_t X, int32_t Y, int32_t Size) const {
        return X + Size <= Border || Y + Size <= Border || X >= Width - Border ||
               Y >= Height - Border;
    }
    // The pixel at (X, Y) of a block known to be inside.
    const uint8_t* Direct(int32_t X, int32_t Y) const {
        return Rows[size_t(Y - Border)] + (X - Border) * N;
    }
};

// Trunc of an interpolated value, a negative one folded by abs, at most 255.
inline uint8_t ToSample(double Value) {
    return uint8_t(std::min(std::abs(std::trunc(Value)), 255.0));
}

// Keys' cubic weights (a = -1) for offsets -1, 0, +1, +2 at fraction F.
std::array<double, 4> CubicWeights(double F) {
    return {-F * (1 - F) * (1 - F), 1 - 2 * F * F + F * F * F, F * (1 + F - F * F),
            F * F * (F - 1)};
}

#if defined(__x86_64__)
// The bicubic sum of a 3-byte pixel whose 4 x 4 neighbours lie inside the source (Rows: the
// first of four adjacent pixels in each of four rows), the channels side by side in vector lanes:
// the same products and sums in the same order as one channel at a time, so the same doubles.
__attribute__((target("avx2"))) void CubicPixel3(const uint8_t* const* Rows,
                                                 const std::array<double, 4>& Wx,
                                                 const std::array<double, 4>& Wy, uint8_t* Out) {
    // Pixel dx of twelve bytes as four 32-bit lanes: blue, green, red, 0.
    alignas(16) static constexpr int8_t spread[4][16] = {
        {0, -1, -1, -1, 1, -1, -1, -1, 2, -1, -1, -1, -1, -1, -1, -1},
        {3, -1, -1, -1, 4, -1, -1, -1, 5, -1, -1, -1, -1, -1, -1, -1},
        {6, -1, -1, -1, 7, -1, -1, -1, 8, -1, -1, -1, -1, -1, -1, -1},
        {9, -1, -1, -1, 10, -1, -1, -1, 11, -1, -1, -1, -1, -1, -1, -1}};
    __m256d value = _mm256_setzero_pd();
    for (size_t dy = 0; dy < 4; ++dy) {
        // Exactly the twelve bytes of the four pixels.
        uint32_t last = 0;
        std::memcpy(&last, Rows[dy] + 8, 4);
        const __m128i bytes = _mm_insert_epi32(
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(Rows[dy])), int32_t(last), 2);
        __m256d across = _mm256_setzero_pd();
        for (size_t dx = 0; dx < 4; ++dx) {
            const __m256d samples = _mm256_cvtepi32_pd(_mm_shuffle_epi8(
                bytes, _mm_load_si128(reinterpret_cast<const __m128i*>(spread[dx]))));
            across = _mm256_add_pd(across, _mm256_mul_pd(_mm256_set1_pd(Wx[dx]), samples));
        }
        value = _mm256_add_pd(value, _mm256_mul_pd(_mm256_set1_pd(Wy[dy]), across));
    }
    // ToSample in every lane: truncated, the sign dropped, at most 255.
    const __m256d truncated = _mm256_round_pd(value, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
    const __m256d folded = _mm256_andnot_pd(_mm256_set1_pd(-0.0), truncated);
    const __m128i samples = _mm256_cvttpd_epi32(_mm256_min_pd(folded, _mm256_set1_pd(255)));
    Out[0] = uint8_t(_mm_cvtsi128_si32(samples));
    Out[1] = uint8_t(_mm_extract_epi32(samples, 1));
    Out[2] = uint8_t(_mm_extract_epi32(samples, 2));
}

const bool gHasAVX2 = __builtin_cpu_supports("avx2");
#endif

template <int N>
bool InterpolatingRotate(TIEBitmap& Bitmap, const uint8_t* Background, uint8_t Mode, void* Sender,
                         const TIEProgressEvent& OnProgress, double Angle) {
    if ((Mode != 1 && Mode != 2) || !std::isfinite(Angle) || Bitmap.Width() < 1 ||
        Bitmap.Height() < 1)
        return false;
    TBordered<N> source{{}, Bitmap.Width() + 6, Bitmap.Height() + 6, Background};
    const double theta = Angle * std::numbers::pi / 180;
    const double cosT = std::cos(theta), sinT = std::sin(theta);
    const int32_t w = source.Width, h = source.Height;
    const double nwd = std::nearbyint(std::abs(sinT * (h - 1)) + std::abs(cosT * (w - 1)));
    const double nhd = std::nearbyint(std::abs(cosT * (h - 1)) + std::abs(sinT * (w - 1)));
    // The result loses the border again: 6 pixels each way.
    if (!(nwd > 6 && nhd > 6 && nwd < (1 << 30) && nhd < (1 << 30)))
        return false;
    const int32_t nw = int32_t(nwd), nh = int32_t(nhd);
    TIEBitmap result;
    if (!result.Allocate(nw - 6, nh - 6, Bitmap.PixelFormat()))
        return false;
    Bitmap.CopyPaletteTo(&result);
    const double cx = (w - 1) / 2.0, cy = (h - 1) / 2.0;
    const double ncx = (nw - 1) / 2.0, ncy = (nh - 1) / 2.0;
    int32_t last = -1;
    // Each destination pixel reads four to sixteen source rows: all of them are held until the
    // result takes the bitmap's place.
    {
        const TIERowTable sourceRows(Bitmap);
        source.Rows.assign(sourceRows.Rows().begin(), sourceRows.Rows().end());
        for (int32_t j = 3; j < nh - 3; ++j) {
            uint8_t* out = result.GetScanline(j - 3);
            for (int32_t i = 3; i < nw - 3; ++i, out += N) {
                double sx = cx + (i - ncx) * cosT - (j - ncy) * sinT;
                double sy = cy + (i - ncx) * sinT + (j - ncy) * cosT;
                // Far outside every neighbour is background; kept in range before Trunc.
                sx = std::clamp(sx, -8.0, double(w) + 8);
                sy = std::clamp(sy, -8.0, double(h) + 8);
                const int32_t x0 = int32_t(sx), y0 = int32_t(sy);
                if (Mode == 1) {
                    const double fx = sx - std::floor(sx), fy = sy - std::floor(sy);
                    const uint8_t *p00 = source.At(x0, y0), *p10 = source.At(x0 + 1, y0);
                    const uint8_t *p01 = source.At(x0, y0 + 1), *p11 = source.At(x0 + 1, y0 + 1);
                    for (int k = 0; k < N; ++k) {
                        const double top = p00[k] + (p10[k] - p00[k]) * fx;
                        const double bottom = p01[k] + (p11[k] - p01[k]) * fx;
                        out[k] = ToSample(top + (bottom - top) * fy);
                    }
                    continue;
                }
                // The weights and the 4 x 4 neighbours once for all channels.
                const auto wx = CubicWeights(sx - x0), wy = CubicWeights(sy - y0);
                if (source.Outside(x0 - 1, y0 - 1, 4)) {
                    // Every neighbour is the background: each row of them sums alike.
                    for (int k = 0; k < N; ++k) {
                        double across = 0;
                        for (int dx = 0; dx < 4; ++dx)
                            across += wx[size_t(dx)] * Background[k];
                        double value = 0;
                        for (int dy = 0; dy < 4; ++dy)
                            value += wy[size_t(dy)] * across;
                        out[k] = ToSample(value);
                    }
                    continue;
                }
                const bool inside = source.Inside(x0 - 1, y0 - 1, 4);
#if defined(__x86_64__)
                if (N == 3 && inside && gHasAVX2) {
                    const uint8_t* rows[4];
                    for (int dy = 0; dy < 4; ++dy)
                        rows[dy] = source.Direct(x0 - 1, y0 + dy - 1);
                    CubicPixel3(rows, wx, wy, out);
                    continue;
                }
#endif
                const uint8_t* around[4][4];
                for (int dy = 0; dy < 4; ++dy)
                    for (int dx = 0; dx < 4; ++dx)
                        around[dy][dx] = inside ? source.Direct(x0 + dx - 1, y0 + dy - 1)
                                                : source.At(x0 + dx - 1, y0 + dy - 1);
                for (int k = 0; k < N; ++k) {
                    double value = 0;
                    for (int dy = 0; dy < 4; ++dy) {
                        double across = 0;
                        for (int dx = 0; dx < 4; ++dx)
                            across += wx[size_t(dx)] * around[dy][dx][k];
                        value += wy[size_t(dy)] * across;
                    }
                    out[k] = ToSample(value);
                }
            }
            if (N == 3)
                rows::ReportProgress(OnProgress, Sender, int32_t(int64_t(j) * 100 / nh), last);
        }
    }
    TakePixels(Bitmap, result);
    return true;
}

} // namespace

bool IERotateAntialias24(TIEBitmap& Bitmap, platform::TColor Background, uint8_t Mode, void* Sender,
                         const TIEProgressEvent& OnProgress, double Angle) {
    if (Bitmap.PixelFormat() != ie24RGB)
        return false;
    const TIERGBPixel background = IETColor2RGB(Background);
    return InterpolatingRotate<3>(Bitmap, reinterpret_cast<const uint8_t*>(&background), Mode,
                                  Sender, OnProgress, Angle);
}

bool IERotateAntialias8(TIEBitmap& Bitmap, uint8_t Background, uint8_t Mode, double Angle) {
    if (Bitmap.PixelFormat() != ie8g && Bitmap.PixelFormat() != ie8p)
        return false;
    return InterpolatingRotate<1>(Bitmap, &Background, Mode, nullptr, {}, Angle);
}

namespace {

bool IsExactTurn(double Angle) {
    return Angle == 90 || Angle == -90 || Angle == 270 || Angle == 180 || Angle == -180;
}

// The nearest mapping of the 1- and 8-bit engines: cos and sin cut to four decimals, the source
// column Trunc(W / 2 - 0.5 + sin ty) + Trunc(cos tx) and row Trunc(H / 2 - 0.5 + cos ty) +
// Trunc(-sin tx).
bool NearestRotate(TIEBitmap& Bitmap, uint8_t Background, double Angle, void* Sender,
                   const TIEProgressEvent& OnProgress) {
    const int32_t w = Bitmap.Width(), h = Bitmap.Height();
    const TIEPixelFormat format = Bitmap.PixelFormat();
    if (!std::isfinite(Angle) || w < 1 || h < 1)
        return false;
    const double a = -Angle * std::numbers::pi / 180;
    const double cosA = std::trunc(std::cos(a) * 10000) / 10000;
    const double sinA = std::trunc(std::sin(a) * 10000) / 10000;
    const double nwd = std::trunc(std::abs(w * cosA) + std::abs(h * sinA));
    const double nhd = std::trunc(std::abs(w * sinA) + std::abs(h * cosA));
    if (!(nwd >= 1 && nhd >= 1 && nwd < (1 << 30) && nhd < (1 << 30)))
        return false;
    const int32_t nw = int32_t(nwd), nh = int32_t(nhd);
    TIEBitmap result;
    if (!result.Allocate(nw, nh, format))
        return false;
    Bitmap.CopyPaletteTo(&result);
    const bool bits = format == ie1g;
    result.Fill(bits ? (Background ? 1.0 : 0.0) : double(Background));
    const double ox = w / 2.0 - 0.5, oy = h / 2.0 - 0.5;
    const double ocx = nw / 2.0 - 0.5, ocy = nh / 2.0 - 0.5;
    // Trunc(cos tx) and Trunc(-sin tx) per destination column, computed once.
    std::vector<int32_t> columnX(static_cast<size_t>(nw)), columnY(static_cast<size_t>(nw));
    for (int32_t k = 0; k < nw; ++k) {
        const double tx = k - ocx;
        columnX[size_t(k)] = int32_t(std::trunc(cosA * tx));
        columnY[size_t(k)] = int32_t(std::trunc(-sinA * tx));
    }
    int32_t last = -1;
    // Every destination row reads source rows in any order: all of them are held until the
    // result takes the bitmap's place.
    {
        const TIERowTable sourceRows(Bitmap);
        for (int32_t j = 0; j < nh; ++j) {
            const double ty = j - ocy;
            // Both bases lie within a few source sizes of the image: safe as integers.
            const int32_t baseX = int32_t(std::trunc(ox + sinA * ty));
            const int32_t baseY = int32_t(std::trunc(oy + cosA * ty));
            uint8_t* out = result.GetScanline(j);
            for (int32_t k = 0; k < nw; ++k) {
                const int32_t x = baseX + columnX[size_t(k)];
                const int32_t y = baseY + columnY[size_t(k)];
                if (x < 0 || x >= w || y < 0 || y >= h)
                    continue;
                const uint8_t* in = sourceRows[y];
                if (bits)
                    IESetBit(out, k, IEGetBit(in, x) != 0);
                else
                    out[k] = in[x];
            }
            rows::ReportProgress(OnProgress, Sender, int32_t(int64_t(j) * 100 / nh), last);
        }
    }
    TakePixels(Bitmap, result);
    return true;
}

} // namespace

bool IERotate1Bit(TIEBitmap& Bitmap, bool BackgroundBit, TIEProgressRecord& Progress,
                  double Angle) {
    if (Bitmap.PixelFormat() != ie1g)
        return false;
    if (IsExactTurn(Angle))
        return IERotate1Bit(Bitmap, Angle);
    return NearestRotate(Bitmap, BackgroundBit ? 1 : 0, Angle, Progress.Sender,
                         Progress.OnProgress);
}

bool IERotate8Nearest(TIEBitmap& Bitmap, uint8_t Background, double Angle) {
    if (Bitmap.PixelFormat() != ie8g && Bitmap.PixelFormat() != ie8p)
        return false;
    if (IsExactTurn(Angle))
        return IERotateAnyFormat(Bitmap, Angle);
    return NearestRotate(Bitmap, Background, Angle, nullptr, {});
}

} // namespace imaging
