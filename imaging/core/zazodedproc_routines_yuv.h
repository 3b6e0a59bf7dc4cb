#pragma once

#include "imaging/core/hyiedefs.h"
#include "imaging/core/iebitmap.h"

#include <cstdint>

// Decoders of the packed and planar YUV layouts of video frames into ie24RGB bitmaps.
namespace imaging {

// One sample to blue, green, red: y = (Y - 16) x 1.164; blue = y + (U - 128) x 2.018; green =
// y - (V - 128) x 0.813 - (U - 128) x 0.391; red = y + (V - 128) x 1.596; each rounded (halves
// to even) and clamped to 0..255.
void IEYUV2RGB(int32_t Y, int32_t U, int32_t V, TIERGBPixel& Pixel);

// Each decoder fills the already allocated ie24RGB Bitmap from Length bytes of frame Data, rows
// without padding, the first row of the data into image row 0 when TopDown (else into the last
// row). Packed layouts give each row whole groups (a last group may be partly outside the
// image; only pixels inside it are written). Planar layouts hold a Width x Height luma plane
// and chroma planes of (Width div 2) x (Height div 2) (YVU9: div 4); an odd size reuses the
// last chroma sample and row, a side below the chroma step takes neutral chroma. False, the
// bitmap untouched, for another format or a frame shorter than its layout needs.
bool IEDecodeI420(const uint8_t* Data, int64_t Length, TIEBitmap& Bitmap, bool TopDown); // Y U V
bool IEDecodeYV12(const uint8_t* Data, int64_t Length, TIEBitmap& Bitmap, bool TopDown); // Y V U
bool IEDecodeYVU9(const uint8_t* Data, int64_t Length, TIEBitmap& Bitmap, bool TopDown); // Y V U
bool IEDecodeYUY2(const uint8_t* Data, int64_t Length, TIEBitmap& Bitmap, bool TopDown); // Y0UY1V
bool IEDecodeUYVY(const uint8_t* Data, int64_t Length, TIEBitmap& Bitmap, bool TopDown); // UY0VY1
bool IEDecodeYVYU(const uint8_t* Data, int64_t Length, TIEBitmap& Bitmap, bool TopDown); // Y0VY1U
// U Y0 Y1 V Y2 Y3 for four pixels.
bool IEDecodeIYU1(const uint8_t* Data, int64_t Length, TIEBitmap& Bitmap, bool TopDown);
// U Y V for each pixel.
bool IEDecodeIYU2(const uint8_t* Data, int64_t Length, TIEBitmap& Bitmap, bool TopDown);
// U0 Y0 V0 Y1 U4 Y2 V4 Y3 Y4 Y5 Y6 Y7 for eight pixels.
bool IEDecodeY41P(const uint8_t* Data, int64_t Length, TIEBitmap& Bitmap, bool TopDown);
// Y0 U Y1 V for four pixels, each Y doubled.
bool IEDecodeY211(const uint8_t* Data, int64_t Length, TIEBitmap& Bitmap, bool TopDown);
// A little-endian word per four pixels: V bits 0-5, U 6-11, Y0..Y3 five bits each from bit 12;
// the fields are widened to 8 bits (Y x 8 + Y div 4, U and V x 4 + div 16).
bool IEDecodeCLJR(const uint8_t* Data, int64_t Length, TIEBitmap& Bitmap, bool TopDown);

// The decoder of a FourCC code (read as a little-endian number), and whether its rows run the
// other way (bottom-up for a positive DIB height); nullptr for an unknown code.
using TIEYUVDecoder = bool (*)(const uint8_t*, int64_t, TIEBitmap&, bool);
TIEYUVDecoder IEYUVDecoderOf(uint32_t FourCC, bool& BottomUp);

} // namespace imaging
