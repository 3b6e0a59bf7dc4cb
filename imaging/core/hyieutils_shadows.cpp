/*
 * Paints shadows, bevels and gray backgrounds, mostly by scaling or filling the bytes of 24-bit
 * bitmap rows. Both strip calls share one routine that works in across and along offsets, which
 * Strip turns into pixels, so the vertical and horizontal shadows follow the same formulas. The
 * blurred shadow builds its own mask and multiplies the bitmap by it. The two backgrounds first
 * size the bitmap through Prepare24 and then take their grays from IEGaussianRamp.
 */
#include "imaging/core/hyieutils_shadows.h"

#include "imaging/core/iegaussblur.h"
#include "imaging/core/iegdiplus.h"

#include "platform/gui/Bitmap.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace imaging {

namespace {

// Drops the fraction and limits the result before the cast, since converting a double outside the
// byte range is undefined: 93.8 gives 93, 300 gives 255 and -4 gives 0.
uint8_t ByteClamp(double Value) {
    return uint8_t(std::clamp(std::trunc(Value), 0.0, 255.0));
}

// A shadow strip seen along its length: Thick is its thickness across (W for the vertical strip,
// H for the horizontal one), Length the other size; Point maps (across, along) offsets to pixels.
struct Strip {
    int32_t X1, Y1, X2, Y2;
    bool Vertical;

    // Both ends count, so X1 = 100 and X2 = 104 make a vertical strip 5 thick.
    int32_t Thick() const { return Vertical ? X2 - X1 + 1 : Y2 - Y1 + 1; }
    int32_t Length() const { return Vertical ? Y2 - Y1 + 1 : X2 - X1 + 1; }
    platform::TPoint Point(int32_t Across, int32_t Along) const {
        return Vertical ? platform::TPoint{X1 + Across, Y1 + Along}
                        : platform::TPoint{X1 + Along, Y1 + Across};
    }
};

// Multiplies the channels of pixels by factors: in the bitmap's rows where the pixel lies inside
// it, the rest through the canvas afterwards (so that the bitmap's rows and its canvas do not
// take turns pixel by pixel).
class Darkener {
public:
    // A bitmap of another format is treated as absent, because the row access assumes three bytes
    // per pixel; every pixel then goes through the canvas.
    Darkener(platform::TCanvas& Canvas, platform::TBitmap* Bitmap)
        : fCanvas(Canvas),
          fBitmap(Bitmap && Bitmap->PixelFormat() == platform::pf24bit ? Bitmap : nullptr) {}
    // A copy would hold the same deferred pixels and darken them a second time in its destructor.
    Darkener(const Darkener&) = delete;
    Darkener& operator=(const Darkener&) = delete;

    // Factor must lie in 0..1 so that the product fits a byte; the fraction is dropped, so 101 at
    // 0.5 becomes 50.
    void Darken(platform::TPoint P, double Factor) {
        if (fBitmap && P.X >= 0 && P.Y >= 0 && P.X < fBitmap->Width() && P.Y < fBitmap->Height()) {
            uint8_t* pixel = fBitmap->ScanLine(P.Y) + P.X * 3;
            for (int c = 0; c < 3; ++c)
                pixel[c] = uint8_t(pixel[c] * Factor);
        } else {
            fOutside.push_back({P, Factor});
        }
    }

    // The deferred canvas pixels are written only here, so the canvas must outlive this object and
    // the darkening is complete only once its scope ends.
    ~Darkener() {
        for (const auto& [p, factor] : fOutside) {
            const platform::TColor color = fCanvas.Pixel(p.X, p.Y);
            if (color == platform::clNone)
                continue;
            fCanvas.SetPixel(p.X, p.Y,
                             platform::RGB(uint8_t(platform::GetRValue(color) * factor),
                                           uint8_t(platform::GetGValue(color) * factor),
                                           uint8_t(platform::GetBValue(color) * factor)));
        }
    }

private:
    platform::TCanvas& fCanvas;
    platform::TBitmap* fBitmap;
    std::vector<std::pair<platform::TPoint, double>> fOutside;
};

void DrawShadowStrip(platform::TCanvas& Canvas, platform::TBitmap* Bitmap, const Strip& S,
                     int32_t Kind) {
    const int32_t thick = S.Thick(), length = S.Length();
    switch (Kind) {
    case 1:
        // Offset along the strip by its thickness, so that the shadow looks cast.
        Canvas.FillRect(S.Vertical ? platform::TRect{S.X1, S.Y1 + thick, S.X2, S.Y2 + 1}
                                   : platform::TRect{S.X1 + thick, S.Y1, S.X2 + 1, S.Y2});
        break;
    case 2: {
        const double sigma = thick / 3.0;
        // The vertical strip runs two pixels further down than the horizontal one runs right.
        const int32_t endExtra = S.Vertical ? 3 : 1;
        Darkener darkener(Canvas, Bitmap);
        for (int32_t a = 0; a < thick; ++a) {
            // d falls from 3 at the image's edge towards 0 outwards, whatever the thickness. For a
            // thickness of 5, offset 0 keeps exp(-1.6), about 0.20 of the colour, and offset 4
            // keeps exp(-0.16), about 0.85.
            const double d = (thick - a) / sigma;
            const double factor = std::exp(-0.1 - d * d / 6);
            // Each step outwards ends one pixel later, which slants the far end. With length 100
            // and thickness 5 the vertical strip ends at 97 for offset 0 and at 101 for offset 4,
            // the horizontal one at 95 and 99.
            for (int32_t along = thick; along <= length - 1 - thick + a + endExtra; ++along)
                darkener.Darken(S.Point(a, along), factor);
        }
        break;
    }
    case 3: {
        // Both sizes are divisors below; a thickness of 0 would give 0 / 0 at the first pixel.
        if (thick < 1 || length < 1)
            break;
        for (int32_t i = 0; i <= length; ++i) {
            // Dividing by e makes this 255 * exp(-3i / length): close to full brightness at the
            // start and 12 at i = length.
            const uint8_t m =
                ByteClamp(255 * std::exp(double(length - 3 * i) / length) / std::numbers::e);
            // Cuts the far corner diagonally: with length 100 and thickness 5, row 97 starts at
            // offset 1 and row 100 at offset 4.
            const int32_t first = std::max(0, i - (length - thick + 1));
            for (int32_t j = first; j <= thick; ++j) {
                // The lighter of the two fades wins. Across the strip the level rises from 93 at
                // the image's edge to about 255 at the outer one, so the start of the strip stays
                // light and the rest darkens towards the image.
                const uint8_t level =
                    std::max(ByteClamp(255 * std::exp(double(j) / thick) / std::numbers::e), m);
                const platform::TPoint p = S.Point(j, i);
                Canvas.SetPixel(p.X, p.Y, platform::RGB(level, level, level));
            }
        }
        break;
    }
    default:
        break;
    }
}

} // namespace

void IEDrawShadowStripV(platform::TCanvas& Canvas, platform::TBitmap* Bitmap, int32_t X1,
                        int32_t Y1, int32_t X2, int32_t Y2, int32_t Kind) {
    DrawShadowStrip(Canvas, Bitmap, Strip{X1, Y1, X2, Y2, true}, Kind);
}

void IEDrawShadowStripH(platform::TCanvas& Canvas, platform::TBitmap* Bitmap, int32_t X1,
                        int32_t Y1, int32_t X2, int32_t Y2, int32_t Kind) {
    DrawShadowStrip(Canvas, Bitmap, Strip{X1, Y1, X2, Y2, false}, Kind);
}

void IEDrawBlurredShadow(platform::TBitmap* Bitmap, int32_t X1, int32_t Y1, int32_t X2,
                         int32_t Y2) {
    const int64_t w = int64_t(X2) - X1 + 1, h = int64_t(Y2) - Y1 + 1;
    if (!Bitmap || Bitmap->PixelFormat() != platform::pf24bit || w < 1 || h < 1)
        return;
    // Clip the work to the part of the shadow's reach that lies inside the bitmap.
    const int32_t left = int32_t(std::max<int64_t>(int64_t(X1) - 5, 0));
    const int32_t top = int32_t(std::max<int64_t>(int64_t(Y1) - 5, 0));
    const int32_t right = int32_t(std::min<int64_t>(int64_t(X2) + 5, Bitmap->Width() - 1));
    const int32_t bottom = int32_t(std::min<int64_t>(int64_t(Y2) + 5, Bitmap->Height() - 1));
    if (left > right || top > bottom)
        return;
    // The mask: the rectangle, extended by two pixels right and down, at (5, 5) of a frame
    // 5 pixels wider on every side, blurred.
    const int32_t maskWidth = int32_t(w + 10), maskHeight = int32_t(h + 10);
    std::vector<uint8_t> mask(static_cast<size_t>(maskWidth) * size_t(maskHeight), 0);
    // For a rectangle 10 pixels wide the mask has 20 columns, and 12 of them, 5 to 16, are set;
    // the rows follow the same rule.
    for (int32_t y = 5; y <= maskHeight - 4; ++y)
        std::fill_n(mask.data() + size_t(y) * maskWidth + 5, maskWidth - 8, uint8_t(255));
    std::vector<uint8_t*> rows(static_cast<size_t>(maskHeight));
    for (int32_t y = 0; y < maskHeight; ++y)
        rows[y] = mask.data() + size_t(y) * maskWidth;
    IEBlurRows(rows, 0, maskWidth - 1, 2.5);
    for (int32_t y = top; y <= bottom; ++y) {
        uint8_t* row = Bitmap->ScanLine(y);
        // The clipping above keeps this index within the mask: y = Y1 - 5 reads row 0 and y = Y2 +
        // 5 the last row. Columns work alike.
        const uint8_t* maskRow = rows[y - Y1 + 5];
        const bool besideRect = y >= Y1 && y < Y2;
        for (int32_t x = left; x <= right; ++x) {
            if (besideRect && x >= X1 && x < X2)
                continue;
            // Mask 0 leaves the pixel as it is and 255 makes it black; mask 102 keeps 0.6, so a
            // byte of 101 becomes 60.
            const double keep = 1 - maskRow[x - X1 + 5] / 255.0;
            uint8_t* pixel = row + x * 3;
            for (int c = 0; c < 3; ++c)
                pixel[c] = uint8_t(pixel[c] * keep);
        }
    }
}

void IEDrawBevelLines(platform::TCanvas& Canvas, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2,
                      platform::TColor Color1, platform::TColor Color2) {
    platform::TPen& pen = Canvas.Pen();
    pen.Style = platform::psSolid;
    pen.Mode = platform::pmCopy;
    pen.Width = 1;
    pen.Color = Color1;
    Canvas.MoveTo(X1, Y2);
    Canvas.LineTo(X1, Y1);
    Canvas.LineTo(X2, Y1);
    // The second colour must come last: both strokes start at (X1, Y2), and this one overwrites
    // that pixel. LineTo leaves out its end point, which is why (X2, Y1) stays untouched.
    pen.Color = Color2;
    Canvas.MoveTo(X1, Y2);
    Canvas.LineTo(X2, Y2);
    Canvas.LineTo(X2, Y1);
}

// Draws the same strokes in the same order as IEDrawBevelLines, so a change to the frame belongs
// in both.
void IEDrawBevelLinesIE(TIECanvas& Canvas, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2,
                        platform::TColor Color1, platform::TColor Color2) {
    TIEPen& pen = Canvas.Pen();
    pen.SetStyle(platform::psSolid);
    pen.SetMode(platform::pmCopy);
    pen.SetWidth(1);
    pen.SetColor(Color1);
    Canvas.MoveTo(X1, Y2);
    Canvas.LineTo(X1, Y1);
    Canvas.LineTo(X2, Y1);
    pen.SetColor(Color2);
    Canvas.MoveTo(X1, Y2);
    Canvas.LineTo(X2, Y2);
    Canvas.LineTo(X2, Y1);
}

std::vector<double> IEGaussianRamp(int32_t N, double Low, double High, double Sigma) {
    if (N < 1)
        return {};
    std::vector<double> values(static_cast<size_t>(N));
    const double scale = Sigma * std::sqrt(2 * std::numbers::pi);
    for (int32_t i = 0; i < N; ++i) {
        // t runs from -1 to just below 1; for N = 4 it is -1, -0.5, 0 and 0.5. Sigma multiplies t,
        // so a larger Sigma makes the bell narrower.
        const double t = 2.0 * i / N - 1;
        values[i] = std::exp(-0.5 * Sigma * Sigma * t * t) / scale;
    }
    // Dividing by the largest value makes High reached even when no t is exactly 0, as with N = 5,
    // and cancels the scale factor.
    const double top = *std::max_element(values.begin(), values.end());
    for (double& v : values)
        v = v / top * (High - Low) + Low;
    return values;
}

namespace {

// Answers false without a bitmap or when it is empty after sizing, so the painters can rely on at
// least one pixel.
bool Prepare24(platform::TBitmap* Bitmap, int32_t Width, int32_t Height) {
    if (!Bitmap)
        return false;
    Bitmap->SetPixelFormat(platform::pf24bit);
    Bitmap->SetSize(Width, Height);
    return !Bitmap->Empty();
}

} // namespace

void IEPaintStripedBackground(platform::TBitmap* Bitmap, int32_t Width, int32_t Height) {
    if (!Prepare24(Bitmap, Width, Height))
        return;
    // Gives 240, 251, 255 and 251 after truncation, repeated every four rows.
    const std::vector<double> ramp = IEGaussianRamp(4, 130, 255, 0.5);
    for (int32_t y = 0; y < Bitmap->Height(); ++y)
        std::fill_n(Bitmap->ScanLine(y), size_t(Bitmap->Width()) * 3, uint8_t(ramp[y % 4]));
}

void IEPaintNoiseBackground(platform::TBitmap* Bitmap, int32_t Width, int32_t Height) {
    if (!Prepare24(Bitmap, Width, Height))
        return;
    const int32_t width = Bitmap->Width();
    const std::vector<double> ramp = IEGaussianRamp(width, 160, 208, 3.0);
    // A fixed seed: the same size paints the same pattern.
    std::minstd_rand random(1);
    // The bounds are valid because Prepare24 refuses an empty bitmap. The standard leaves the
    // algorithm of these distributions open, so another standard library may paint another pattern
    // from the same seed.
    std::uniform_int_distribution<int32_t> below(0, width - 1);
    std::uniform_int_distribution<int32_t> offsets(0, 10);
    int32_t offset = 0, count = 0;
    for (int32_t y = 0; y < Bitmap->Height(); ++y) {
        uint8_t* pixel = Bitmap->ScanLine(y);
        for (int32_t x = 0; x < width; ++x, pixel += 3) {
            ++count;
            // The offset changes 101 to width + 100 pixels after the last change, 101 to 300 for a
            // width of 200. The count carries on from row to row, so patches run over row ends.
            if (count > below(random) + 100) {
                offset = offsets(random);
                count = 0;
            }
            // The ramp peaks at 208 and the offset at 10, so the sum of at most 218 fits a byte.
            std::fill_n(pixel, 3, uint8_t(int32_t(ramp[x]) + offset));
        }
    }
}

} // namespace imaging
