#pragma once

#include "imaging/core/hyiedefs.h"
#include "imaging/core/iebitmap.h"
#include "imaging/core/zazodedproc_routines.h"

#include <cmath>
#include <cstdint>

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

} // namespace imaging::rows
