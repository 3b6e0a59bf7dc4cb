#pragma once

#include "platform/gui/Canvas.h"

#include <cstdint>
#include <vector>

namespace platform {
class TBitmap;
}

// Decoration around images: the drop-shadow strips right of and below an image, a soft shadow
// around a rectangle, one-pixel bevels and the two background patterns of the library's
// dialogs. Bitmaps handed in are 24-bit platform bitmaps (bytes blue, green, red); their rows
// are written directly, which the platform bitmap reconciles with its canvas. GUI thread only.
namespace imaging {

class TIECanvas;

// The shadow strip occupying columns X1..X2 right of an image (rows Y1..Y2), by Kind:
//   1 the canvas's current brush fills (X1, Y1 + W)-(X2, Y2 + 1), right and bottom excluded;
//   2 a darkening fading outwards, in Bitmap where given and inside it, else through Canvas;
//   3 gray levels set through Canvas;
// any other Kind paints nothing. W = X2 - X1 + 1, H = Y2 - Y1 + 1; kind 3 needs both >= 1.
void IEDrawShadowStripV(platform::TCanvas& Canvas, platform::TBitmap* Bitmap, int32_t X1,
                        int32_t Y1, int32_t X2, int32_t Y2, int32_t Kind);
// The same below an image, rows and columns exchanged.
void IEDrawShadowStripH(platform::TCanvas& Canvas, platform::TBitmap* Bitmap, int32_t X1,
                        int32_t Y1, int32_t X2, int32_t Y2, int32_t Kind);

// Darkens the pixels of a 24-bit Bitmap within 5 pixels around the rectangle X1 <= x < X2,
// Y1 <= y < Y2 by a blurred mask; the rectangle itself stays unchanged. Nothing for other
// formats or an empty rectangle.
void IEDrawBlurredShadow(platform::TBitmap* Bitmap, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);

// A one-pixel frame with a solid copy-mode pen: Color1 on the left and top edges, Color2 on the
// bottom and right edges. (X1, Y1) takes Color1, (X1, Y2) and (X2, Y2) Color2, (X2, Y1) is left
// untouched. The canvas's pen keeps these settings.
void IEDrawBevelLines(platform::TCanvas& Canvas, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2,
                      platform::TColor Color1, platform::TColor Color2);
void IEDrawBevelLinesIE(TIECanvas& Canvas, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2,
                        platform::TColor Color1, platform::TColor Color2);

// N values of a bell curve over t = 2i / N - 1 rescaled so that the largest is High and 0 maps
// to Low. Empty for N < 1.
std::vector<double> IEGaussianRamp(int32_t N, double Low, double High, double Sigma);

// Resize Bitmap to Width x Height, make it 24-bit and paint background style 1 (horizontal
// stripes cycling through four grays) or 2 (a gray ramp across with drifting noise).
void IEPaintStripedBackground(platform::TBitmap* Bitmap, int32_t Width, int32_t Height);
void IEPaintNoiseBackground(platform::TBitmap* Bitmap, int32_t Width, int32_t Height);

} // namespace imaging
