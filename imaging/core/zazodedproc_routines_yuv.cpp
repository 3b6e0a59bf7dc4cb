#include "imaging/core/zazodedproc_routines_yuv.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace imaging {

namespace {

// Rounded half to even, clamped to 0..255. Adding and taking away 1.5 x 2^52 rounds in the
// default rounding mode exactly as std::nearbyint for the magnitudes here (below 2^51), without
// a library call per sample.
inline uint8_t ToByte(double Value) {
    constexpr double shift = 6755399441055744.0;
    const double rounded = (Value + shift) - shift;
    return uint8_t(rounded <= 0 ? 0.0 : rounded >= 255 ? 255.0 : rounded);
}

// The products of IEYUV2RGB per 8-bit sample, the same doubles as computed one by one, and
// the blue and red results, which depend on two samples each, for every pair.
//
// Green depends on all three samples. Its coefficients have three decimals, so the exact value
// in thousandths is an integer: (Y - 16) x 1164 - (V - 128) x 813 - (U - 128) x 391. Rounded
// to the nearest whole it gives the doubles' result, except at exact halves, where the doubles'
// own rounding errors decide and the doubles are computed.
struct TYUVTables {
    // Added to the thousandths: rounds to nearest by truncation and keeps them positive.
    static constexpr int32_t GreenBias = 200 * 1000 + 500;
    std::array<double, 256> Y, GreenV, GreenU;
    std::array<int32_t, 256> GreenY, GreenV1000, GreenU1000;
    std::array<uint8_t, 256 * 256> Blue, Red; // [U or V][Y]
    TYUVTables() {
        for (int32_t i = 0; i < 256; ++i) {
            Y[size_t(i)] = (i - 16) * 1.164;
            GreenV[size_t(i)] = (i - 128) * 0.813;
            GreenU[size_t(i)] = (i - 128) * 0.391;
            GreenY[size_t(i)] = (i - 16) * 1164 + GreenBias;
            GreenV1000[size_t(i)] = (i - 128) * 813;
            GreenU1000[size_t(i)] = (i - 128) * 391;
        }
        for (int32_t c = 0; c < 256; ++c)
            for (int32_t l = 0; l < 256; ++l) {
                Blue[size_t(c * 256 + l)] = ToByte(Y[size_t(l)] + (c - 128) * 2.018);
                Red[size_t(c * 256 + l)] = ToByte(Y[size_t(l)] + (c - 128) * 1.596);
            }
    }
};

const TYUVTables& Tables() {
    static const TYUVTables tables;
    return tables;
}

// The chroma of a group resolved once for its pixels.
struct TChroma {
    const uint8_t *Blue, *Red;
    double GreenV, GreenU;
    int32_t Green1000;
    TChroma(const TYUVTables& T, uint8_t U, uint8_t V)
        : Blue(T.Blue.data() + U * 256), Red(T.Red.data() + V * 256), GreenV(T.GreenV[V]),
          GreenU(T.GreenU[U]), Green1000(T.GreenV1000[V] + T.GreenU1000[U]) {}
};

inline void Convert(const TYUVTables& T, const TChroma& C, uint8_t Y, uint8_t* Out) {
    Out[0] = C.Blue[Y];
    const auto biased = uint32_t(T.GreenY[Y] - C.Green1000);
    const uint32_t whole = biased / 1000;
    Out[1] = biased != whole * 1000 ? uint8_t(std::clamp<int32_t>(int32_t(whole) - 200, 0, 255))
                                    : ToByte(T.Y[Y] - C.GreenV - C.GreenU);
    Out[2] = C.Red[Y];
}

inline void Convert(const TYUVTables& T, uint8_t Y, uint8_t U, uint8_t V, uint8_t* Out) {
    Convert(T, TChroma(T, U, V), Y, Out);
}

// Each channel of a pixel as integers, for vector rows. With T the channel's thousandths (as
// in Convert) and K what the chroma adds to 1164 x Y in T + 500, K = 1000 x Quotient + Rest
// (0 <= Rest < 1000) gives the half-up rounding
//   floor((T + 500) / 1000) = Y + Quotient + floor((164 x Y + Rest) / 1000),
// whose last dividend stays below 42,820. That equals Convert's byte (clamped) except at exact
// halves, where the doubles' own rounding errors decide. Halves need 164 x Y + Rest to be a
// multiple of 1000: at most two luma levels of a chroma sample, Y0 and Y0 + 250. Where the
// doubles round those down, Rest is lowered by one, which moves exactly the multiples of 1000;
// a sample whose two levels round different ways is Mixed, left to Convert.
struct TChannelSplit {
    int16_t Quotient = 0, Rest = 0;
    bool Mixed = false;
};

// Channel C (blue, green, red) of the chroma U, V split as above.
TChannelSplit SplitChannel(const TYUVTables& T, int C, uint8_t U, uint8_t V) {
    constexpr int32_t lumaBias = 500 - 16 * 1164;
    const int32_t u = U - 128, v = V - 128;
    const int32_t k = C == 0   ? 2018 * u + lumaBias
                      : C == 1 ? -813 * v - 391 * u + lumaBias
                               : 1596 * v + lumaBias;
    // Floor division by 1000 of a K above -300,000.
    int32_t q = (k + 300000) / 1000 - 300, r = k - 1000 * q;
    // Whether Convert gives every level at a half as rounded half up plus Delta, clamped.
    const auto halvesRound = [&](int32_t Delta) {
        // 41 x 61 = 2501: 61 is the inverse of 41 modulo 250 (164 x Y + r = 0 modulo 1000).
        for (int32_t y = (1000 - r) / 4 * 61 % 250; y < 256; y += 250) {
            uint8_t pixel[3];
            Convert(T, TChroma(T, U, V), uint8_t(y), pixel);
            if (pixel[C] != std::clamp(y + q + (164 * y + r) / 1000 + Delta, 0, 255))
                return false;
        }
        return true;
    };
    bool mixed = false;
    if (r % 4 == 0 && !halvesRound(0)) {
        mixed = !halvesRound(-1);
        if (!mixed && --r < 0) {
            r = 999;
            --q;
        }
    }
    return {int16_t(q), int16_t(r), mixed};
}

// A split packed for vector rows: Quotient in the low 16 bits, Rest in the high.
int32_t Packed(const TChannelSplit& Split) {
    return int32_t(uint32_t(uint16_t(Split.Quotient)) | uint32_t(Split.Rest) << 16);
}

// The packed splits of every chroma: blue by U, red by V, green by both; a green entry is
// negative (its bit 31 set) when any channel of its chroma is Mixed.
struct TSplitTables {
    std::array<int32_t, 256> Blue, Red;
    std::vector<int32_t> Green; // [U x 256 + V]
    explicit TSplitTables(const TYUVTables& T) : Green(256 * 256) {
        std::array<TChannelSplit, 256> blue, red;
        for (int32_t c = 0; c < 256; ++c) {
            blue[size_t(c)] = SplitChannel(T, 0, uint8_t(c), 128);
            red[size_t(c)] = SplitChannel(T, 2, 128, uint8_t(c));
            Blue[size_t(c)] = Packed(blue[size_t(c)]);
            Red[size_t(c)] = Packed(red[size_t(c)]);
        }
        for (size_t u = 0; u < 256; ++u)
            for (size_t v = 0; v < 256; ++v) {
                const TChannelSplit green = SplitChannel(T, 1, uint8_t(u), uint8_t(v));
                const bool mixed = green.Mixed || blue[u].Mixed || red[v].Mixed;
                Green[u * 256 + v] = int32_t(uint32_t(Packed(green)) | (mixed ? 0x80000000u : 0));
            }
    }
};

const TSplitTables& SplitTables() {
    static const TSplitTables tables(Tables());
    return tables;
}

// The packed splits of one chroma row, by channel, and the samples left to Convert.
struct TChromaSplit {
    std::array<std::vector<int32_t>, 3> Channels; // blue, green, red
    std::vector<int32_t> Mixed;

    void Fill(const uint8_t* U, const uint8_t* V, size_t Count) {
        const TSplitTables& tables = SplitTables();
        for (std::vector<int32_t>& c : Channels)
            c.resize(Count);
        Mixed.clear();
        int32_t *blue = Channels[0].data(), *green = Channels[1].data(), *red = Channels[2].data();
        for (size_t i = 0; i < Count; ++i) {
            blue[i] = tables.Blue[U[i]];
            red[i] = tables.Red[V[i]];
            const int32_t g = tables.Green[size_t(U[i] * 256 + V[i])];
            green[i] = g & 0x7FFFFFFF;
            if (g < 0)
                Mixed.push_back(int32_t(i));
        }
    }
};

#if defined(__x86_64__)
// Byte shuffles of the vector rows: the quotients and rests of four packed splits, each taken
// twice; then, for each 16 bytes of output, which of 16 blue, green and red bytes go where.
enum TShuffle { shQuotients, shRests, shInterleave };
alignas(16) constexpr int8_t kShuffles[11][16] = {
    {0, 1, 0, 1, 4, 5, 4, 5, 8, 9, 8, 9, 12, 13, 12, 13},
    {2, 3, 2, 3, 6, 7, 6, 7, 10, 11, 10, 11, 14, 15, 14, 15},
    {0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1, -1, 5},
    {-1, 0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1, -1},
    {-1, -1, 0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1},
    {-1, -1, 6, -1, -1, 7, -1, -1, 8, -1, -1, 9, -1, -1, 10, -1},
    {5, -1, -1, 6, -1, -1, 7, -1, -1, 8, -1, -1, 9, -1, -1, 10},
    {-1, 5, -1, -1, 6, -1, -1, 7, -1, -1, 8, -1, -1, 9, -1, -1},
    {-1, 11, -1, -1, 12, -1, -1, 13, -1, -1, 14, -1, -1, 15, -1, -1},
    {-1, -1, 11, -1, -1, 12, -1, -1, 13, -1, -1, 14, -1, -1, 15, -1},
    {10, -1, -1, 11, -1, -1, 12, -1, -1, 13, -1, -1, 14, -1, -1, 15},
};

// Eight pixels of one channel as 16-bit lanes: Y + Quotient + floor((164 x Y + Rest) / 1000).
__attribute__((target("ssse3"))) inline __m128i ChannelLanes(__m128i Y, __m128i Luma164,
                                                             __m128i Quotient, __m128i Rest) {
    // floor(n / 1000) = (n x 33555) >> 25 for every n below 59,074.
    const __m128i n = _mm_add_epi16(Luma164, Rest);
    const __m128i d = _mm_srli_epi16(_mm_mulhi_epu16(n, _mm_set1_epi16(int16_t(33555))), 9);
    return _mm_add_epi16(_mm_add_epi16(Y, Quotient), d);
}

__attribute__((target("ssse3"))) inline __m128i Shuffle(int Index) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(kShuffles[Index]));
}

// Bytes 16 x K to 16 x K + 15 of the pixels of three channels' 16 bytes.
__attribute__((target("ssse3"))) inline void PutInterleaved(uint8_t* Out, const __m128i* Channels,
                                                            int K) {
    const int first = shInterleave + 3 * K;
    const __m128i v = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(Channels[0], Shuffle(first)),
                                                _mm_shuffle_epi8(Channels[1], Shuffle(first + 1))),
                                   _mm_shuffle_epi8(Channels[2], Shuffle(first + 2)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Out), v);
}

// Sixteen pixels of a 2 x 2 chroma row at a time from Luma (chroma sample X / 2 of Split), as
// Convert gives them except at the samples Split lists. Answers the pixels done (a multiple of
// 16, at most Count).
__attribute__((target("ssse3"))) int32_t
ConvertSpan2x2(const TChromaSplit& Split, const uint8_t* Luma, uint8_t* Out, int32_t Count) {
    const __m128i zero = _mm_setzero_si128(), lumaFactor = _mm_set1_epi16(164);
    const __m128i quotients = Shuffle(shQuotients), rests = Shuffle(shRests);
    int32_t x = 0;
    for (; x + 16 <= Count; x += 16) {
        const __m128i luma = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Luma + x));
        const __m128i yLow = _mm_unpacklo_epi8(luma, zero), yHigh = _mm_unpackhi_epi8(luma, zero);
        const __m128i mLow = _mm_mullo_epi16(yLow, lumaFactor);
        const __m128i mHigh = _mm_mullo_epi16(yHigh, lumaFactor);
        __m128i channels[3];
        for (size_t c = 0; c < 3; ++c) {
            // The packed splits of eight pixel pairs: each quotient and rest taken twice.
            const int32_t* split = Split.Channels[c].data() + x / 2;
            const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(split));
            const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(split + 4));
            channels[c] =
                _mm_packus_epi16(ChannelLanes(yLow, mLow, _mm_shuffle_epi8(low, quotients),
                                              _mm_shuffle_epi8(low, rests)),
                                 ChannelLanes(yHigh, mHigh, _mm_shuffle_epi8(high, quotients),
                                              _mm_shuffle_epi8(high, rests)));
        }
        uint8_t* out = Out + 3 * x;
        for (int k = 0; k < 3; ++k)
            PutInterleaved(out + 16 * k, channels, k);
    }
    return x;
}

// ChannelLanes for 16 pixels.
__attribute__((target("avx2"))) inline __m256i ChannelLanes256(__m256i Y, __m256i Luma164,
                                                               __m256i Quotient, __m256i Rest) {
    const __m256i n = _mm256_add_epi16(Luma164, Rest);
    const __m256i d =
        _mm256_srli_epi16(_mm256_mulhi_epu16(n, _mm256_set1_epi16(int16_t(33555))), 9);
    return _mm256_add_epi16(_mm256_add_epi16(Y, Quotient), d);
}

__attribute__((target("avx2"))) inline __m256i Shuffle256(int Index) {
    return _mm256_broadcastsi128_si256(
        _mm_load_si128(reinterpret_cast<const __m128i*>(kShuffles[Index])));
}

// As PutInterleaved for 32 pixels: each half of the channels holds 16 of them.
__attribute__((target("avx2"))) inline void PutInterleaved256(uint8_t* Out, const __m256i* Channels,
                                                              int K) {
    const int first = shInterleave + 3 * K;
    const __m256i v =
        _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(Channels[0], Shuffle256(first)),
                                        _mm256_shuffle_epi8(Channels[1], Shuffle256(first + 1))),
                        _mm256_shuffle_epi8(Channels[2], Shuffle256(first + 2)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Out), _mm256_castsi256_si128(v));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + 48), _mm256_extracti128_si256(v, 1));
}

// The packed splits of the eight chroma samples from First, from the tables; Mixed ones are
// added to Mixed.
__attribute__((target("avx2"))) inline void GatherSplits(const TSplitTables& Tables,
                                                         const uint8_t* U, const uint8_t* V,
                                                         int32_t First, __m256i* Splits,
                                                         std::vector<int32_t>& Mixed) {
    const __m256i u =
        _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(U + First)));
    const __m256i v =
        _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(V + First)));
    const __m256i green = _mm256_i32gather_epi32(Tables.Green.data(),
                                                 _mm256_add_epi32(_mm256_slli_epi32(u, 8), v), 4);
    Splits[0] = _mm256_i32gather_epi32(Tables.Blue.data(), u, 4);
    Splits[1] = _mm256_and_si256(green, _mm256_set1_epi32(0x7FFFFFFF));
    Splits[2] = _mm256_i32gather_epi32(Tables.Red.data(), v, 4);
    for (int mixed = _mm256_movemask_ps(_mm256_castsi256_ps(green)); mixed != 0; mixed &= mixed - 1)
        Mixed.push_back(First + __builtin_ctz(unsigned(mixed)));
}

// The two luma rows (Rows of them: 1 or 2) of one chroma row, 32 pixels at a time with 16 lanes
// a channel, the chroma's splits gathered once for both: the bytes of Convert, except at the
// samples added to Mixed. Answers the pixels done in each row (a multiple of 32, at most Count).
__attribute__((target("avx2"))) int32_t
ConvertRowsAVX2(const uint8_t* U, const uint8_t* V, const uint8_t* const* Luma, uint8_t* const* Out,
                int Rows, int32_t Count, std::vector<int32_t>& Mixed) {
    const TSplitTables& tables = SplitTables();
    const __m256i lumaFactor = _mm256_set1_epi16(164);
    const __m256i quotients = Shuffle256(shQuotients), rests = Shuffle256(shRests);
    int32_t x = 0;
    for (; x + 32 <= Count; x += 32) {
        // Per channel the quotients and rests of pixels 0-15 and 16-31.
        __m256i low[3], high[3], q[3][2], r[3][2];
        GatherSplits(tables, U, V, x / 2, low, Mixed);
        GatherSplits(tables, U, V, x / 2 + 8, high, Mixed);
        for (size_t c = 0; c < 3; ++c) {
            q[c][0] = _mm256_shuffle_epi8(low[c], quotients);
            r[c][0] = _mm256_shuffle_epi8(low[c], rests);
            q[c][1] = _mm256_shuffle_epi8(high[c], quotients);
            r[c][1] = _mm256_shuffle_epi8(high[c], rests);
        }
        for (int row = 0; row < Rows; ++row) {
            const uint8_t* luma = Luma[row] + x;
            const __m256i yLow =
                _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(luma)));
            const __m256i yHigh =
                _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(luma + 16)));
            const __m256i mLow = _mm256_mullo_epi16(yLow, lumaFactor);
            const __m256i mHigh = _mm256_mullo_epi16(yHigh, lumaFactor);
            __m256i channels[3];
            for (size_t c = 0; c < 3; ++c) {
                // Pixels 0-15 and 16-31 packed per half: 0-7, 16-23 | 8-15, 24-31, put in order.
                const __m256i packed =
                    _mm256_packus_epi16(ChannelLanes256(yLow, mLow, q[c][0], r[c][0]),
                                        ChannelLanes256(yHigh, mHigh, q[c][1], r[c][1]));
                channels[c] = _mm256_permute4x64_epi64(packed, 0xD8);
            }
            uint8_t* out = Out[row] + 3 * x;
            for (int k = 0; k < 3; ++k)
                PutInterleaved256(out + 16 * k, channels, k);
        }
    }
    return x;
}

const bool gHasAVX2 = __builtin_cpu_supports("avx2");
const bool gHasSSSE3 = __builtin_cpu_supports("ssse3");
#endif

bool Usable(TIEBitmap& Bitmap) {
    return Bitmap.PixelFormat() == ie24RGB && Bitmap.Width() > 0 && Bitmap.Height() > 0;
}

// The image row that data row R fills.
int32_t TargetRow(int32_t R, int32_t Height, bool TopDown) {
    return TopDown ? R : Height - 1 - R;
}

// A packed layout: GroupBytes bytes give Pixels pixels; pixel p reads its luma at YAt[p] and
// its chroma at UAt[p], VAt[p] within the group.
struct TPackedLayout {
    int32_t GroupBytes, Pixels;
    std::array<uint8_t, 8> YAt, UAt, VAt;
};

constexpr TPackedLayout kYUY2{4, 2, {0, 2}, {1, 1}, {3, 3}};
constexpr TPackedLayout kUYVY{4, 2, {1, 3}, {0, 0}, {2, 2}};
constexpr TPackedLayout kYVYU{4, 2, {0, 2}, {3, 3}, {1, 1}};
constexpr TPackedLayout kIYU1{6, 4, {1, 2, 4, 5}, {0, 0, 0, 0}, {3, 3, 3, 3}};
constexpr TPackedLayout kIYU2{3, 1, {1}, {0}, {2}};
constexpr TPackedLayout kY41P{
    12, 8, {1, 3, 5, 7, 8, 9, 10, 11}, {0, 0, 0, 0, 4, 4, 4, 4}, {2, 2, 2, 2, 6, 6, 6, 6}};
constexpr TPackedLayout kY211{4, 4, {0, 0, 2, 2}, {1, 1, 1, 1}, {3, 3, 3, 3}};

// Bytes of one row of whole groups, or -1 when the frame of Height rows needs more than Length.
int64_t PackedRowBytes(int32_t Width, int32_t Height, int32_t Pixels, int32_t GroupBytes,
                       int64_t Length) {
    const int64_t rowBytes = (int64_t(Width) + Pixels - 1) / Pixels * GroupBytes;
    return rowBytes * Height <= Length ? rowBytes : -1;
}

bool DecodePacked(const TPackedLayout& L, const uint8_t* Data, int64_t Length, TIEBitmap& Bitmap,
                  bool TopDown) {
    if (!Data || !Usable(Bitmap))
        return false;
    const int32_t w = Bitmap.Width(), h = Bitmap.Height();
    const int64_t rowBytes = PackedRowBytes(w, h, L.Pixels, L.GroupBytes, Length);
    if (rowBytes < 0)
        return false;
    const TYUVTables& t = Tables();
    for (int32_t r = 0; r < h; ++r) {
        const uint8_t* group = Data + rowBytes * r;
        uint8_t* out = Bitmap.GetScanline(TargetRow(r, h, TopDown));
        const int32_t whole = w / L.Pixels * L.Pixels;
        int32_t x = 0;
        for (; x < whole; x += L.Pixels, group += L.GroupBytes)
            for (int32_t p = 0; p < L.Pixels; ++p)
                Convert(t, group[L.YAt[size_t(p)]], group[L.UAt[size_t(p)]],
                        group[L.VAt[size_t(p)]], out + size_t(x + p) * 3);
        for (int32_t p = 0; x + p < w; ++p) // the last group, partly inside
            Convert(t, group[L.YAt[size_t(p)]], group[L.UAt[size_t(p)]], group[L.VAt[size_t(p)]],
                    out + size_t(x + p) * 3);
    }
    return true;
}

// Planar: a luma plane, then the first and second chroma planes at 1 / Step of each side.
bool DecodePlanar(int32_t Step, bool UFirst, const uint8_t* Data, int64_t Length, TIEBitmap& Bitmap,
                  bool TopDown) {
    if (!Data || !Usable(Bitmap))
        return false;
    const int32_t w = Bitmap.Width(), h = Bitmap.Height();
    const int64_t cw = w / Step, ch = h / Step;
    const int64_t luma = int64_t(w) * h;
    if (luma + 2 * cw * ch > Length)
        return false;
    // A side below the chroma step leaves no chroma samples: every pixel takes neutral chroma.
    static const uint8_t neutral = 128;
    const bool chroma = cw > 0 && ch > 0;
    const uint8_t* first = Data + luma;
    const uint8_t* second = first + cw * ch;
    const uint8_t* uPlane = UFirst ? first : second;
    const uint8_t* vPlane = UFirst ? second : first;
    const int32_t covered = chroma ? int32_t(std::min<int64_t>(cw * Step, w)) : 0;
    const int64_t lastSample = chroma ? cw - 1 : 0;
    const TYUVTables& t = Tables();
#if defined(__x86_64__)
    const bool vector = gHasSSSE3 && Step == 2 && chroma;
    TChromaSplit split;
    int64_t splitRow = -1;
    int32_t splitFrom = 0, pairDone = 0;
    std::vector<int32_t> pairMixed;
#endif
    for (int32_t r = 0; r < h; ++r) {
        const uint8_t* y = Data + int64_t(w) * r;
        // The chroma row moves on at each row index divisible by Step; the last is reused.
        const int64_t cr = chroma ? std::min<int64_t>(r / Step, ch - 1) : 0;
        const uint8_t* u = chroma ? uPlane + cr * cw : &neutral;
        const uint8_t* v = chroma ? vPlane + cr * cw : &neutral;
        uint8_t* out = Bitmap.GetScanline(TargetRow(r, h, TopDown));
        int32_t x = 0;
#if defined(__x86_64__)
        // Rows r and r + 1 (r even) share their chroma row.
        if (vector && gHasAVX2 && r % 2 == 0) {
            const int rows = r + 1 < h ? 2 : 1;
            const uint8_t* luma[2] = {y, y + (rows == 2 ? w : 0)};
            uint8_t* outs[2] = {out,
                                rows == 2 ? Bitmap.GetScanline(TargetRow(r + 1, h, TopDown)) : out};
            pairMixed.clear();
            pairDone = ConvertRowsAVX2(u, v, luma, outs, rows, covered, pairMixed);
            for (const int32_t c : pairMixed)
                for (int row = 0; row < rows; ++row)
                    for (int32_t i = 2 * c; i < 2 * c + 2; ++i)
                        Convert(t, TChroma(t, u[c], v[c]), luma[row][i], outs[row] + size_t(i) * 3);
        }
        if (vector && gHasAVX2)
            x = pairDone;
        // What is left, sixteen pixels at a time.
        if (vector && covered - x >= 16) {
            if (splitRow != cr || splitFrom != x) {
                split.Fill(u + x / 2, v + x / 2, size_t((covered - x) / 2));
                splitRow = cr;
                splitFrom = x;
            }
            const int32_t from = x;
            x += ConvertSpan2x2(split, y + x, out + size_t(x) * 3, covered - x);
            for (const int32_t c : split.Mixed)
                for (int32_t i = from + 2 * c; i < from + 2 * c + 2 && i < x; ++i)
                    Convert(t, TChroma(t, u[i / 2], v[i / 2]), y[i], out + size_t(i) * 3);
        }
#endif
        for (int64_t c = x / Step; x < covered; ++c) {
            const TChroma chromaOf(t, u[c], v[c]);
            for (const int32_t end = x + Step; x < end; ++x)
                Convert(t, chromaOf, y[x], out + size_t(x) * 3);
        }
        const TChroma last(t, u[lastSample], v[lastSample]);
        for (; x < w; ++x)
            Convert(t, last, y[x], out + size_t(x) * 3);
    }
    return true;
}

} // namespace

void IEYUV2RGB(int32_t Y, int32_t U, int32_t V, TIERGBPixel& Pixel) {
    const double y = (Y - 16) * 1.164;
    Pixel.b = ToByte(y + (U - 128) * 2.018);
    Pixel.g = ToByte(y - (V - 128) * 0.813 - (U - 128) * 0.391);
    Pixel.r = ToByte(y + (V - 128) * 1.596);
}

bool IEDecodeI420(const uint8_t* Data, int64_t Length, TIEBitmap& Bitmap, bool TopDown) {
    return DecodePlanar(2, true, Data, Length, Bitmap, TopDown);
}
bool IEDecodeYV12(const uint8_t* Data, int64_t Length, TIEBitmap& Bitmap, bool TopDown) {
    return DecodePlanar(2, false, Data, Length, Bitmap, TopDown);
}
bool IEDecodeYVU9(const uint8_t* Data, int64_t Length, TIEBitmap& Bitmap, bool TopDown) {
    return DecodePlanar(4, false, Data, Length, Bitmap, TopDown);
}
bool IEDecodeYUY2(const uint8_t* Data, int64_t Length, TIEBitmap& Bitmap, bool TopDown) {
    return DecodePacked(kYUY2, Data, Length, Bitmap, TopDown);
}
bool IEDecodeUYVY(const uint8_t* Data, int64_t Length, TIEBitmap& Bitmap, bool TopDown) {
    return DecodePacked(kUYVY, Data, Length, Bitmap, TopDown);
}
bool IEDecodeYVYU(const uint8_t* Data, int64_t Length, TIEBitmap& Bitmap, bool TopDown) {
    return DecodePacked(kYVYU, Data, Length, Bitmap, TopDown);
}
bool IEDecodeIYU1(const uint8_t* Data, int64_t Length, TIEBitmap& Bitmap, bool TopDown) {
    return DecodePacked(kIYU1, Data, Length, Bitmap, TopDown);
}
bool IEDecodeIYU2(const uint8_t* Data, int64_t Length, TIEBitmap& Bitmap, bool TopDown) {
    return DecodePacked(kIYU2, Data, Length, Bitmap, TopDown);
}
bool IEDecodeY41P(const uint8_t* Data, int64_t Length, TIEBitmap& Bitmap, bool TopDown) {
    return DecodePacked(kY41P, Data, Length, Bitmap, TopDown);
}
bool IEDecodeY211(const uint8_t* Data, int64_t Length, TIEBitmap& Bitmap, bool TopDown) {
    return DecodePacked(kY211, Data, Length, Bitmap, TopDown);
}

bool IEDecodeCLJR(const uint8_t* Data, int64_t Length, TIEBitmap& Bitmap, bool TopDown) {
    if (!Data || !Usable(Bitmap))
        return false;
    const int32_t w = Bitmap.Width(), h = Bitmap.Height();
    const int64_t rowBytes = PackedRowBytes(w, h, 4, 4, Length);
    if (rowBytes < 0)
        return false;
    const TYUVTables& t = Tables();
    const auto widen5 = [](uint32_t F) { return uint8_t(F * 8 + F / 4); };
    const auto widen6 = [](uint32_t F) { return uint8_t(F * 4 + F / 16); };
    for (int32_t r = 0; r < h; ++r) {
        const uint8_t* in = Data + rowBytes * r;
        uint8_t* out = Bitmap.GetScanline(TargetRow(r, h, TopDown));
        for (int32_t x = 0; x < w; x += 4, in += 4) {
            const uint32_t word = uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 |
                                  uint32_t(in[3]) << 24;
            const uint8_t v = widen6(word & 63), u = widen6(word >> 6 & 63);
            for (int32_t p = 0; p < 4 && x + p < w; ++p)
                Convert(t, widen5(word >> (12 + 5 * p) & 31), u, v, out + size_t(x + p) * 3);
        }
    }
    return true;
}

TIEYUVDecoder IEYUVDecoderOf(uint32_t FourCC, bool& BottomUp) {
    const auto code = [](const char(&Text)[5]) {
        return uint32_t(uint8_t(Text[0])) | uint32_t(uint8_t(Text[1])) << 8 |
               uint32_t(uint8_t(Text[2])) << 16 | uint32_t(uint8_t(Text[3])) << 24;
    };
    struct TEntry {
        uint32_t Code;
        TIEYUVDecoder Decoder;
        bool BottomUp;
    };
    const TEntry entries[] = {
        {code("I420"), IEDecodeI420, false}, {code("IYUV"), IEDecodeI420, false},
        {code("YV12"), IEDecodeYV12, false}, {code("YVU9"), IEDecodeYVU9, false},
        {code("YUY2"), IEDecodeYUY2, false}, {code("YUNV"), IEDecodeYUY2, false},
        {code("UYVY"), IEDecodeUYVY, false}, {code("UYNV"), IEDecodeUYVY, false},
        {code("cyuv"), IEDecodeUYVY, true},  {code("YVYU"), IEDecodeYVYU, false},
        {code("IYU1"), IEDecodeIYU1, false}, {code("IYU2"), IEDecodeIYU2, false},
        {code("Y41P"), IEDecodeY41P, true},  {code("Y211"), IEDecodeY211, false},
        {code("CLJR"), IEDecodeCLJR, false},
    };
    for (const TEntry& e : entries)
        if (e.Code == FourCC) {
            BottomUp = e.BottomUp;
            return e.Decoder;
        }
    BottomUp = false;
    return nullptr;
}

} // namespace imaging
