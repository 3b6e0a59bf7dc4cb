#pragma once

#include "imaging/core/hyiedefs.h"
#include "imaging/core/iebitmap.h"

#include <cstdint>
#include <vector>

// The processing unit's exact geometric routines that the metadata code shares: quarter and
// half turns, mirrors, and the packed device-independent bitmap (DIB) in both directions.
// Angles are degrees, positive counter-clockwise. Turns at other angles are the rotation
// engines' (not here): the routines below that take an angle answer False for them and leave
// the bitmap as it is.
namespace imaging {

// Exact quarter turns of an ie24RGB Source into Dest (allocated Height x Width, ie24RGB).
// Clockwise: Dest(x, y) = Source(y, H - 1 - x); counter-clockwise: Dest(x, y) = Source(W - 1 - y,
// x).
void IERotate90CW(TIEBitmap& Source, TIEBitmap& Dest);
void IERotate90CCW(TIEBitmap& Source, TIEBitmap& Dest);
// The same for one byte per pixel (ie8g, ie8p; the palette is copied).
void IERotate90CW8(TIEBitmap& Source, TIEBitmap& Dest);
void IERotate90CCW8(TIEBitmap& Source, TIEBitmap& Dest);

// True when Angle has no fractional part and is a multiple of 90.
bool IEIsMultipleOf90(double Angle);

// Writes Source turned by a multiple of 90 degrees into Dest, any pixel format (Trunc(Angle)
// mod 360: 90 and -270 counter-clockwise, 270 and -90 clockwise, 180 and -180 both axes
// reversed, 0 a copy). Dest's alpha channel is not touched.
bool IERotateInto(TIEBitmap& Source, TIEBitmap& Dest, double Angle);
// IERotateInto in place; the bitmap's own alpha channel is kept as it is.
bool IERotateAnyFormat(TIEBitmap& Bitmap, double Angle);
// In place, ie1g, at exactly 90 (counter-clockwise), -90 or 270 (clockwise), 180 or -180.
bool IERotate1Bit(TIEBitmap& Bitmap, double Angle);
// The shear rotation's quarter-turn step, in place: turns an ie24RGB bitmap by quarter turns
// until the rest of the angle lies in -45..45 (thousandths of a degree), which must then be 0;
// other formats go to IERotate1Bit.
bool IERotateShear24(TIEBitmap& Bitmap, double Angle);

// Mirrors the bitmap horizontally (Direction 0) or vertically (1), every pixel format (whole
// pixels; bits for ie1g), the alpha channel too. Other directions do nothing.
void IEFlipBitmap(TIEBitmap& Bitmap, int32_t Direction);

// A packed DIB (40-byte header, colour table, rows bottom-up, 4-byte aligned) of the rectangle
// X1..X2-1, Y1..Y2-1 (X2 or Y2 of 0: the width or height; clipped to the image): 1-bit for
// ie1g, 8-bit for ie8p and ie8g, 24-bit for ie24RGB, other formats through a 24-bit copy.
// Resolution in pixels per metre; four zero bytes end the block. Its steps go to the library's
// debug log. Empty when the block cannot be had.
std::vector<uint8_t> _CopyBitmaptoDIBEx(TIEBitmap& Bitmap, int32_t X1, int32_t Y1, int32_t X2,
                                        int32_t Y2, int32_t DpiX, int32_t DpiY);

// Fills Bitmap from the packed DIB of Length bytes (1-bit as ie1g, 4, 8, 16, 24 and 32 bits as
// ie24RGB). The pixels follow the header and colour table unless Bits (BitsLength bytes) is
// given. A FourCC compression code decodes a YUV video frame from Bits (required), rows
// top-down for a positive height except the bottom-up layouts (Y41P, cyuv). Answers
// biBitCount, or 0 when nothing was written: a header, colour table or rows that do not fit
// the given bytes, an unknown or unsupported layout.
int32_t IECopyDIBToBitmap(const uint8_t* DIB, int64_t Length, TIEBitmap& Bitmap,
                          const uint8_t* Bits = nullptr, int64_t BitsLength = 0);

// Draws the uncompressed packed DIB of Length bytes (1 to 32 bits; bit fields for 16 and 32)
// into Dest, allocated at its size with 1 bit for a 1-bit DIB, else 24 bits. The pixels follow
// the header, masks and colour table unless Bits (BitsLength bytes) is given. Answers
// biBitCount, Dest empty when there is nothing to draw (a compressed or YUV frame); 0, Dest
// untouched, when the header, colour table or rows do not fit the given bytes or the bit count
// is unknown.
int32_t IECopyDIBToDibbitmap(const uint8_t* DIB, int64_t Length, TIEDibbitmap& Dest,
                             const uint8_t* Bits = nullptr, int64_t BitsLength = 0);

// True when A and B have the same size, pixel format, palette (ie8p) and presence of an alpha
// channel, and the same pixels and alpha values; row padding is not compared.
bool IEBitmapsEqual(TIEBitmap& A, TIEBitmap& B);

} // namespace imaging
