#include "imaging/core/zazodedproc_routines.h"

#include "imaging/core/zazodedproc_routines_rows.h"
#include "platform/gui/Bitmap.h"
#include "platform/rtl/ByteOrder.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cstring>

namespace imaging {

namespace {

// Eight source bits starting at bit Bit of Source (most significant first); bytes at or beyond
// Bytes read as 0.
inline uint8_t SourceOctet(const uint8_t* Source, int64_t Bytes, int64_t Bit) {
    const int64_t index = Bit >> 3;
    const int shift = int(Bit & 7);
    const uint32_t hi = index < Bytes ? Source[index] : 0;
    if (shift == 0)
        return uint8_t(hi);
    const uint32_t lo = index + 1 < Bytes ? Source[index + 1] : 0;
    return uint8_t((hi << shift) | (lo >> (8 - shift)));
}

} // namespace

void IECopyBits(uint8_t* Dest, const uint8_t* Source, int32_t DestBit, int32_t SourceBit,
                int32_t BitCount, int32_t SourceBytes) {
    if (BitCount < 1 || DestBit < 0 || SourceBit < 0)
        return;
    Dest += DestBit >> 3;
    Source += SourceBit >> 3;
    // Bytes of the source row from the run's first byte on; never negative.
    const int64_t bytes = std::max<int64_t>(int64_t(SourceBytes) - (SourceBit >> 3), 0);
    const int d = DestBit & 7;
    const int s = SourceBit & 7;
    const int64_t nd = (int64_t(BitCount) + d + 7) >> 3;
    const uint8_t keepFirst = uint8_t(0xFF00 >> d); // d high bits
    const int tail = int(nd * 8 - d - BitCount);    // low bits of the last byte
    const uint8_t keepLast = uint8_t((1u << tail) - 1);
    const uint8_t first = Dest[0];
    const uint8_t last = Dest[nd - 1];
    if (d == s) { // same alignment: byte for byte
        const int64_t whole = std::min<int64_t>(nd, bytes);
        std::copy_n(Source, whole, Dest);
        std::fill(Dest + whole, Dest + nd, uint8_t(0));
    } else {
        // Destination byte j holds run bits 8j - d .. 8j - d + 7.
        uint8_t previous = 0;
        for (int64_t j = 0; j < nd; ++j) {
            const uint8_t current = SourceOctet(Source, bytes, s + 8 * j);
            Dest[j] = uint8_t((previous << (8 - d)) | (current >> d));
            previous = current;
        }
    }
    Dest[0] = uint8_t((Dest[0] & ~keepFirst) | (first & keepFirst));
    Dest[nd - 1] = uint8_t((Dest[nd - 1] & ~keepLast) | (last & keepLast));
}

namespace {

constexpr std::array<std::array<uint8_t, 24>, 256> Make1BitExpandTable() {
    std::array<std::array<uint8_t, 24>, 256> table{};
    for (int b = 0; b < 256; ++b)
        for (int bit = 0; bit < 8; ++bit) {
            const uint8_t v = (b & (0x80 >> bit)) ? 255 : 0;
            for (int c = 0; c < 3; ++c)
                table[size_t(b)][size_t(bit * 3 + c)] = v;
        }
    return table;
}

} // namespace

void IEInvertBuffer(uint8_t* Buffer, int64_t Length) {
    for (int64_t i = 0; i < Length; ++i)
        Buffer[i] = uint8_t(~Buffer[i]);
}

namespace {

#if defined(__x86_64__)
template <bool Streamed> void Store(uint8_t* Dest, __m128i Value) {
    if constexpr (Streamed)
        _mm_stream_si128(reinterpret_cast<__m128i*>(Dest), Value);
    else
        _mm_storeu_si128(reinterpret_cast<__m128i*>(Dest), Value);
}

// Sixteen pixels (48 bytes) per step: three 16-byte loads, each output vector gathered from the
// inputs it draws on by byte shuffles (0x80 gives a zero byte) and ORed, three stores. All
// loads of a step come before its stores and steps do not overlap, so Dest may be Source
// (overlapping 12-byte steps stalled in place: each load waited for the store before it).
// Answers the pixels done, a multiple of 16; nothing past them is read or written. Streamed,
// the stores bypass the cache and Dest must lie on a 16-byte boundary.
template <bool Streamed>
__attribute__((target("ssse3"))) int64_t CopyRGBSwappedSSSE3(uint8_t* Dest, const uint8_t* Source,
                                                             int64_t N) {
    constexpr char Z = char(0x80);
    // Output bytes 0-15: pixels 0-4 and the first byte of pixel 5 (source byte 17).
    const __m128i lo0 = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, Z);
    const __m128i lo1 = _mm_setr_epi8(Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, 1);
    // Output bytes 16-31: the rest of pixel 5, pixels 6-9, the first two bytes of pixel 10.
    const __m128i mid0 = _mm_setr_epi8(Z, 15, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z);
    const __m128i mid1 = _mm_setr_epi8(0, Z, 4, 3, 2, 7, 6, 5, 10, 9, 8, 13, 12, 11, Z, 15);
    const __m128i mid2 = _mm_setr_epi8(Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, 0, Z);
    // Output bytes 32-47: the last byte of pixel 10, pixels 11-15.
    const __m128i hi1 = _mm_setr_epi8(14, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z);
    const __m128i hi2 = _mm_setr_epi8(Z, 3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10, 15, 14, 13);
    int64_t i = 0;
    for (; i + 16 <= N; i += 16, Source += 48, Dest += 48) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Source));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Source + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Source + 32));
        const __m128i out0 = _mm_or_si128(_mm_shuffle_epi8(a, lo0), _mm_shuffle_epi8(b, lo1));
        const __m128i out1 =
            _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, mid0), _mm_shuffle_epi8(b, mid1)),
                         _mm_shuffle_epi8(c, mid2));
        const __m128i out2 = _mm_or_si128(_mm_shuffle_epi8(b, hi1), _mm_shuffle_epi8(c, hi2));
        Store<Streamed>(Dest, out0);
        Store<Streamed>(Dest + 16, out1);
        Store<Streamed>(Dest + 32, out2);
    }
    return i;
}

// The source byte that byte G of a run of pixels takes: red and blue change places.
constexpr int SwappedSource(int G) {
    return G + (G % 3 == 0 ? 2 : G % 3 == 2 ? -2 : 0);
}

// Indices for a two-register byte permute: output vector K of a 96-byte step (bytes 32K to
// 32K + 31) draws on source bytes 32K - 2 to 32K + 33, which lie inside the 64-byte window
// starting at kSwapWindow[K]; each index counts from that window's start.
constexpr int kSwapWindow[3] = {0, 30, 32};
struct TSwapPermute {
    alignas(32) uint8_t Index[3][32];
};
constexpr TSwapPermute MakeSwapPermute() {
    TSwapPermute p{};
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 32; ++j)
            p.Index[k][j] = uint8_t(SwappedSource(32 * k + j) - kSwapWindow[k]);
    return p;
}
constexpr TSwapPermute kSwapPermute = MakeSwapPermute();

__attribute__((target("avx2"))) inline __m256i Load32(const uint8_t* At) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(At));
}

template <bool Streamed>
__attribute__((target("avx2"))) inline void Store32(uint8_t* At, __m256i Value) {
    if constexpr (Streamed)
        _mm256_stream_si256(reinterpret_cast<__m256i*>(At), Value);
    else
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(At), Value);
}

// Thirty-two pixels (96 bytes) per step with AVX-512 VBMI's two-register byte permute on
// 32-byte vectors: each output vector is one permute of its window, read as two overlapping
// loads inside the step. Three permutes replace the seven shuffles and four ORs that the
// SSSE3 steps spend on 48 bytes, which is what remains of the swap's cost once its stores
// stream. As there, all loads of a step come before its stores, so Dest may be Source;
// streamed, Dest must lie on a 32-byte boundary.
template <bool Streamed>
__attribute__((target("avx2,avx512vl,avx512vbmi"))) int64_t
CopyRGBSwappedVBMI(uint8_t* Dest, const uint8_t* Source, int64_t N) {
    const __m256i index0 =
        _mm256_load_si256(reinterpret_cast<const __m256i*>(kSwapPermute.Index[0]));
    const __m256i index1 =
        _mm256_load_si256(reinterpret_cast<const __m256i*>(kSwapPermute.Index[1]));
    const __m256i index2 =
        _mm256_load_si256(reinterpret_cast<const __m256i*>(kSwapPermute.Index[2]));
    int64_t i = 0;
    for (; i + 32 <= N; i += 32, Source += 96, Dest += 96) {
        const __m256i a = Load32(Source), b = Load32(Source + 32), c = Load32(Source + 64);
        const __m256i midLow = Load32(Source + kSwapWindow[1]),
                      midHigh = Load32(Source + kSwapWindow[1] + 32);
        const __m256i out0 = _mm256_permutex2var_epi8(a, index0, b);
        const __m256i out1 = _mm256_permutex2var_epi8(midLow, index1, midHigh);
        const __m256i out2 = _mm256_permutex2var_epi8(b, index2, c);
        Store32<Streamed>(Dest, out0);
        Store32<Streamed>(Dest + 32, out1);
        Store32<Streamed>(Dest + 64, out2);
    }
    return i;
}

// The pixels to copy before Dest + 3k lies on a Bytes boundary (16 or 32): 3k = -Dest modulo
// Bytes, and 3 * 11 = 1 modulo both.
int64_t PixelsToBoundary(const uint8_t* Dest, int64_t Bytes) {
    return int64_t((0 - reinterpret_cast<uintptr_t>(Dest)) * 11 & uintptr_t(Bytes - 1));
}
#endif

int WidestSwapVector() {
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi"))
        return 32;
    if (__builtin_cpu_supports("ssse3"))
        return 16;
#endif
    return 0;
}

} // namespace

int IERGBSwapVectorBytes = WidestSwapVector();

void IECopyRGBSwappedPlain(uint8_t* Dest, const uint8_t* Source, int64_t N) {
    int64_t i = 0;
    // Four pixels at a time as three 32-bit words, all read before any is written (so Dest may
    // be Source): a = r0 g0 b0 r1, b = g1 b1 r2 g2, c = b2 r3 g3 b3, lowest byte first.
    for (; i + 4 <= N; i += 4, Dest += 12, Source += 12) {
        const uint32_t a = platform::GetLE32(Source), b = platform::GetLE32(Source + 4),
                       c = platform::GetLE32(Source + 8);
        platform::PutLE32(Dest, (a >> 16 & 0xFF) | (a & 0xFF00) | (a & 0xFF) << 16 |
                                    (b >> 8 & 0xFF) << 24);
        platform::PutLE32(Dest + 4,
                          (b & 0xFF) | (a >> 24) << 8 | (c & 0xFF) << 16 | (b & 0xFF000000));
        platform::PutLE32(Dest + 8, (b >> 16 & 0xFF) | (c >> 24) << 8 | (c & 0xFF0000) |
                                        (c >> 8 & 0xFF) << 24);
    }
    for (; i < N; ++i, Dest += 3, Source += 3) {
        const uint8_t first = Source[0];
        Dest[0] = Source[2];
        Dest[1] = Source[1];
        Dest[2] = first;
    }
}

void IECopyRGBSwapped(uint8_t* Dest, const uint8_t* Source, int64_t N) {
    int64_t i = 0;
#if defined(__x86_64__)
    if (IERGBSwapVectorBytes >= 32)
        i = CopyRGBSwappedVBMI<false>(Dest, Source, N);
    else if (IERGBSwapVectorBytes >= 16)
        i = CopyRGBSwappedSSSE3<false>(Dest, Source, N);
#endif
    IECopyRGBSwappedPlain(Dest + 3 * i, Source + 3 * i, N - i);
}

void IECopyRGBSwappedStreamed(uint8_t* Dest, const uint8_t* Source, int64_t N) {
    int64_t done = 0;
#if defined(__x86_64__)
    if (IERGBSwapVectorBytes >= 16) {
        // The first pixels plainly, up to the boundary the vector stores need.
        const int64_t head = std::min(N, PixelsToBoundary(Dest, IERGBSwapVectorBytes));
        IECopyRGBSwappedPlain(Dest, Source, head);
        done =
            head + (IERGBSwapVectorBytes >= 32
                        ? CopyRGBSwappedVBMI<true>(Dest + 3 * head, Source + 3 * head, N - head)
                        : CopyRGBSwappedSSSE3<true>(Dest + 3 * head, Source + 3 * head, N - head));
    }
#endif
    IECopyRGBSwappedPlain(Dest + 3 * done, Source + 3 * done, N - done);
}

void IEEndStreamedStores() {
#if defined(__x86_64__)
    _mm_sfence();
#endif
}

void IESwapRedBlue(uint8_t* Buffer, int64_t N) {
    IECopyRGBSwapped(Buffer, Buffer, N);
}

void IEBGR2RGB(uint8_t* Buffer, const void*, int64_t N) {
    IESwapRedBlue(Buffer, N);
}

void IESwapRedBlue48(uint16_t* Buffer, int64_t N) {
    for (int64_t i = 0; i < N; ++i, Buffer += 3)
        std::swap(Buffer[0], Buffer[2]);
}

const std::array<std::array<uint8_t, 24>, 256> IE1BitExpandTable = Make1BitExpandTable();

void IECopyTBitmap(const platform::TBitmap& Source, platform::TBitmap& Dest) {
    if (Source.Empty()) {
        Dest.SetPixelFormat(Source.PixelFormat());
        Dest.SetSize(1, 1);
        return;
    }
    if (Dest.Width() != Source.Width() || Dest.Height() != Source.Height() ||
        Dest.PixelFormat() != Source.PixelFormat()) {
        Dest.SetSize(1, 1);
        Dest.SetPixelFormat(Source.PixelFormat());
        Dest.SetSize(Source.Width(), Source.Height());
    }
    if (Source.PixelFormat() == platform::pf8bit)
        Dest.SetPalette(Source.Palette());
    const size_t bytes = size_t(std::min(Source.BytesPerLine(), Dest.BytesPerLine()));
    for (int y = 0; y < Source.Height(); ++y)
        std::memcpy(Dest.ScanLine(y), Source.ScanLine(y), bytes);
}

std::unique_ptr<platform::TBitmap> IECloneTBitmap(const platform::TBitmap& Source) {
    auto clone = std::make_unique<platform::TBitmap>();
    IECopyTBitmap(Source, *clone);
    return clone;
}

void IEConvert1BitTBitmapTo24(const platform::TBitmap& Source, platform::TBitmap& Dest,
                              TIEProgressRecord& Progress) {
    Dest.SetSize(1, 1);
    Dest.SetPixelFormat(platform::pf24bit);
    Dest.SetSize(Source.Width(), Source.Height());
    if (Source.PixelFormat() != platform::pf1bit)
        return;
    const int width = Source.Width(), height = Source.Height();
    const int whole = width >> 3, rest = width & 7;
    Progress.PerStep = 100 / (height + 0.5);
    int32_t last = -1;
    for (int y = 0; y < height; ++y) {
        const uint8_t* from = Source.ScanLine(y);
        uint8_t* to = Dest.ScanLine(y);
        for (int b = 0; b < whole; ++b, to += 24)
            std::memcpy(to, IE1BitExpandTable[from[b]].data(), 24);
        if (rest)
            std::memcpy(to, IE1BitExpandTable[from[whole]].data(), size_t(rest) * 3);
        rows::ReportProgress(Progress.OnProgress, Progress.Sender,
                             int32_t(Progress.PerStep * (y + 1)), last);
    }
}

} // namespace imaging
