#include "imaging/core/zazodedproc_routines_yuv.h"

#include <algorithm>
#include <array>
#include <cmath>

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
    for (int32_t r = 0; r < h; ++r) {
        const uint8_t* y = Data + int64_t(w) * r;
        // The chroma row moves on at each row index divisible by Step; the last is reused.
        const int64_t cr = chroma ? std::min<int64_t>(r / Step, ch - 1) : 0;
        const uint8_t* u = chroma ? uPlane + cr * cw : &neutral;
        const uint8_t* v = chroma ? vPlane + cr * cw : &neutral;
        uint8_t* out = Bitmap.GetScanline(TargetRow(r, h, TopDown));
        int32_t x = 0;
        for (int64_t c = 0; x < covered; ++c) {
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
