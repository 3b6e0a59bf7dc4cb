#pragma once

#include "imaging/core/hyiedefs.h"
#include "imaging/core/iebitmap.h"
#include "imaging/core/zazodedproc_routines.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Row readers shared by the pixel routines and the format conversion (internal to them).
namespace imaging::rows {

// A float sample clamped into 0..1 (NaN as 0) before any integer rule reads it.
inline float Clamp01(float F) {
    return F > 0 ? (F < 1 ? F : 1.0f) : 0.0f;
}
inline uint8_t FloatToByte(float F) {
    return uint8_t(Clamp01(F) * 255);
}
inline uint16_t FloatToWord(float F) {
    return uint16_t(Clamp01(F) * 65535);
}

// GrayW of 8-bit channels with the library's weights, read at each call.
struct TGrayWeights {
    int32_t R = IEGrayWeightRed, G = IEGrayWeightGreen, B = IEGrayWeightBlue;
    int32_t operator()(int32_t Red, int32_t Green, int32_t Blue) const {
        return (Red * R + Green * G + Blue * B) / 100;
    }
};

// Reads Count pixels of Row (a row of Bitmap) as 8-bit RGB: ie1g white or black, ie8p through
// the palette, gray formats by their high byte, ie32f clamped, ieCMYK and ieCIELab through
// their conversions, ie32RGB and ieRGB48 by their colour bytes (high bytes).
void ReadRowAsRGB(TIEBitmap& Bitmap, const uint8_t* Row, int32_t Count, TIERGBPixel* Out);

// The ordered-dither level (0..64) of a gray byte or three channel bytes: 64 when all are 251
// or more (white stays white), else the gray shr 2.
inline int32_t OrderedLevel(int32_t Gray) {
    return Gray >= 251 ? 64 : Gray >> 2;
}
inline int32_t OrderedLevel(const TGrayWeights& W, int32_t R, int32_t G, int32_t B) {
    return R >= 251 && G >= 251 && B >= 251 ? 64 : W(R, G, B) >> 2;
}
// Sets bit X of a 1-bit row (first cleared by the caller) when the level beats the matrix.
inline void DitherBit(uint8_t* Row, int32_t X, int32_t Y, int32_t Level) {
    if (IEBayerMatrix[size_t(X & 7)][size_t(Y & 7)] < Level)
        Row[X >> 3] |= uint8_t(0x80 >> (X & 7));
}

// Reports Percent through the progress event when it differs from Last.
inline void ReportProgress(const TIEProgressEvent& Event, void* Sender, int32_t Percent,
                           int32_t& Last) {
    if (Event && Percent != Last) {
        Last = Percent;
        Event(Sender, Percent);
    }
}

// Divides totals by one divisor and clamps the truncated quotient to 0..255, with a
// multiplication and a shift for positive divisors: Magic = floor(2^(32 + L) / D) + 1 with
// 2^L >= D gives the exact quotient of every total below 2^32 (negative totals give 0). A
// divisor of 0 takes the total's bits above the lowest 8; a negative one divides as it comes.
class TByteDivider {
public:
    explicit TByteDivider(int32_t Divisor) : fDivisor(Divisor) {
        if (Divisor <= 0)
            return;
        int32_t log = 0;
        while ((int64_t(1) << log) < Divisor)
            ++log;
        fShift = 32 + log;
        fMagic = ((uint64_t(1) << fShift) / uint64_t(Divisor)) + 1;
    }

    uint8_t operator()(int32_t Total) const {
        if (fMagic == 0) {
            const int64_t v = fDivisor != 0 ? Total / fDivisor : int64_t(uint32_t(Total) >> 8);
            return uint8_t(std::clamp<int64_t>(v, 0, 255));
        }
        const uint64_t q = (uint64_t(std::max(Total, 0)) * fMagic) >> fShift;
        return uint8_t(std::min<uint64_t>(q, 255));
    }

    // The multiply-and-shift the division takes (Magic 0: a divisor of 0 or less).
    uint64_t Magic() const { return fMagic; }
    int32_t Shift() const { return fShift; }

private:
    int32_t fDivisor;
    uint64_t fMagic = 0;
    int32_t fShift = 0;
};

// Whether the routines take their vector paths: set when the processor has SSSE3; tests
// clear it to check that the plain loops give the same.
extern bool VectorCode;

#if defined(__SSE2__)
// TByteDivider on four sums at once, the quotients as bytes in the low lanes. A sum T below
// 2^24 (negative ones count as 0) times the magic number M, shifted right by 32 + L, equals
// (T × (M >> 32) + (T × (M mod 2^32) >> 32)) >> L, all in 32 bits. M lies in (2^32, 2^33], so
// its high part is 1 or 2. The divider's Magic must not be 0.
inline __m128i DivideSums(__m128i Sums, const TByteDivider& Divide) {
    const __m128i t = _mm_andnot_si128(_mm_srai_epi32(Sums, 31), Sums);
    const __m128i low = _mm_set1_epi32(int32_t(uint32_t(Divide.Magic())));
    const __m128i even = _mm_srli_epi64(_mm_mul_epu32(t, low), 32);
    const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(t, 32), low);
    const __m128i high = _mm_or_si128(even, _mm_and_si128(odd, _mm_set_epi32(-1, 0, -1, 0)));
    const __m128i whole = (Divide.Magic() >> 32) == 2 ? _mm_add_epi32(t, t) : t;
    const __m128i q =
        _mm_srl_epi32(_mm_add_epi32(whole, high), _mm_cvtsi32_si128(Divide.Shift() - 32));
    const __m128i words = _mm_packs_epi32(q, q);
    return _mm_packus_epi16(words, words);
}
#endif

} // namespace imaging::rows
