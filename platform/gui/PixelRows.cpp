#include "platform/gui/PixelRows.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace platform {
namespace {

constexpr uint32_t kOpaque = 0xFF000000u;

void ExpandBGRPlain(uint32_t* To, const uint8_t* From, int Pixels) {
    for (int x = 0; x < Pixels; ++x, From += 3)
        To[x] = kOpaque | uint32_t(From[2]) << 16 | uint32_t(From[1]) << 8 | From[0];
}

void PackBGRPlain(uint8_t* To, const uint32_t* From, int Pixels) {
    for (int x = 0; x < Pixels; ++x, To += 3) {
        const uint32_t pixel = From[x];
        To[0] = uint8_t(pixel);
        To[1] = uint8_t(pixel >> 8);
        To[2] = uint8_t(pixel >> 16);
    }
}

constexpr TPixelRowKernels kPlain{ExpandBGRPlain, PackBGRPlain};

#if defined(__x86_64__)
// Four pixels of twelve bytes spread to 32 bits each, opaque.
__attribute__((target("ssse3"))) inline void PutFour(uint32_t* At, __m128i Twelve) {
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(At),
                     _mm_or_si128(_mm_shuffle_epi8(Twelve, spread), _mm_set1_epi32(int(kOpaque))));
}

// Four 32-bit pixels squeezed to their first twelve bytes; the last four bytes are zero.
__attribute__((target("ssse3"))) inline __m128i TakeFour(const uint32_t* At) {
    const __m128i squeeze = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(At)), squeeze);
}

// Sixteen pixels a step: 48 bytes as three loads, each group of four pixels (twelve bytes)
// shuffled into its own 16-byte lane with the alpha byte set. Reads no byte past the row.
__attribute__((target("ssse3"))) void ExpandBGRSSSE3(uint32_t* To, const uint8_t* From,
                                                     int Pixels) {
    int x = 0;
    for (; x + 16 <= Pixels; x += 16, From += 48) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(From));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(From + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(From + 32));
        PutFour(To + x, a);
        PutFour(To + x + 4, _mm_alignr_epi8(b, a, 12));
        PutFour(To + x + 8, _mm_alignr_epi8(c, b, 8));
        PutFour(To + x + 12, _mm_srli_si128(c, 4));
    }
    ExpandBGRPlain(To + x, From, Pixels - x);
}

// Sixteen pixels a step: four groups of twelve bytes joined into three stores.
__attribute__((target("ssse3"))) void PackBGRSSSE3(uint8_t* To, const uint32_t* From, int Pixels) {
    int x = 0;
    for (; x + 16 <= Pixels; x += 16, To += 48) {
        const __m128i s0 = TakeFour(From + x), s1 = TakeFour(From + x + 4);
        const __m128i s2 = TakeFour(From + x + 8), s3 = TakeFour(From + x + 12);
        auto* out = reinterpret_cast<__m128i*>(To);
        _mm_storeu_si128(out, _mm_or_si128(s0, _mm_slli_si128(s1, 12)));
        _mm_storeu_si128(out + 1, _mm_or_si128(_mm_srli_si128(s1, 4), _mm_slli_si128(s2, 8)));
        _mm_storeu_si128(out + 2, _mm_or_si128(_mm_srli_si128(s2, 8), _mm_slli_si128(s3, 4)));
    }
    PackBGRPlain(To, From + x, Pixels - x);
}

constexpr TPixelRowKernels kSSSE3{ExpandBGRSSSE3, PackBGRSSSE3};
#endif

} // namespace

// Without a branch in the loop, so that it vectorises: every level is written and the
// differences between blue and green and between green and red gathered.
bool PackGrayRow(uint8_t* To, const uint32_t* From, int Pixels) {
    uint32_t notGray = 0;
    for (int x = 0; x < Pixels; ++x) {
        const uint32_t pixel = From[x];
        notGray |= (pixel ^ pixel >> 8) & 0xFFFF;
        To[x] = uint8_t(pixel);
    }
    return notGray == 0;
}

const TPixelRowKernels& PlainPixelRowKernels() {
    return kPlain;
}

const TPixelRowKernels& PixelRowKernels() {
#if defined(__x86_64__)
    static const TPixelRowKernels& fastest = __builtin_cpu_supports("ssse3") ? kSSSE3 : kPlain;
    return fastest;
#else
    return kPlain;
#endif
}

} // namespace platform
