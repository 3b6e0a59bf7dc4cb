/*
 * Stateless arithmetic for drawing and dragging vector objects, and pixel copies between QImage
 * planes and 24-bit bitmaps. Triangle corners, text offsets and polyline coordinates become pixels
 * through IEVRoundCoord. Area and perimeter share one walker that cuts the point list at
 * separators. The merge works by Dest rows: it gathers source row pointers, then blends a whole
 * row at factor 1 or averages blocks at larger factors, and both ways end in MergePixel.
 */
#include "imaging/view/zazodedvect_shapes.h"

#include "imaging/core/iebitmap.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/gui/PixelRows.h"
#include "platform/rtl/Round.h"

namespace imaging {

namespace {

int32_t RoundToInt(double V) {
    return IEVRoundCoord(V);
}

// Direction of the line from A to B in radians (screen orientation); a vertical line points up
// or down by the sign of its height.
double LineDirection(TPoint A, TPoint B) {
    const double dx = B.X - A.X, dy = B.Y - A.Y;
    // Coinciding points come here too and give pi / 2, straight down the screen, where atan2(0, 0)
    // would give 0.
    if (dx == 0)
        return dy < 0 ? -std::numbers::pi / 2 : std::numbers::pi / 2;
    return std::atan2(dy, dx);
}

// Calls Visit(points of one sub-polygon) for each run between separators.
template <typename Visit>
void ForEachSubPolygon(std::span<const TPoint> Points, int32_t Separator, Visit visit) {
    size_t start = 0;
    for (size_t i = 0; i <= Points.size(); ++i)
        if (i == Points.size() || Points[i].X == Separator) {
            // Empty runs are skipped, so Visit can rely on at least one point. Its second argument
            // is true only for a run that reaches the end of the list; after a trailing separator
            // no run gets it.
            if (i > start)
                visit(Points.subspan(start, i - start), i == Points.size());
            start = i + 1;
        }
}

// (V + 127) / 255 for V up to 255 x 255 + 127, without a division so that the loop using it
// vectorises.
inline uint32_t DivideBy255(uint32_t V) {
    return (V + 1 + (V >> 8)) >> 8;
}

// A colour laid over an old pixel by an alpha 0..255: each channel
// (new x alpha + old x (255 - alpha) + 127) / 255, so alpha 255 gives the new colour exactly;
// the result is opaque.
inline uint32_t MergePixel(uint32_t Old, uint32_t Colour, uint32_t Alpha) {
    // For a channel with old 200, new 100 and alpha 128: 100 x 128 + 200 x 127 + 127 = 38327,
    // which divides to 150.
    uint32_t merged = 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8)
        merged |= DivideBy255((Colour >> shift & 0xFF) * Alpha +
                              (Old >> shift & 0xFF) * (255 - Alpha) + 127)
                  << shift;
    return merged;
}

// A row of colours merged by their alphas; pixels of alpha 0 stay untouched. Branch-free, so
// that the compiler vectorises it.
void MergeRow(uint32_t* Dest, const uint32_t* Colour, const uint8_t* Alpha, int32_t Count) {
    for (int32_t x = 0; x < Count; ++x)
        Dest[x] = Alpha[x] != 0 ? MergePixel(Dest[x], Colour[x], Alpha[x]) : Dest[x];
}

} // namespace

int32_t IEVRoundCoord(double V) {
    // Tested first because clamp passes a NaN through, and converting one to an integer is
    // undefined.
    if (std::isnan(V))
        return 0;
    // The clamp comes before the conversion, so the value fits an int32_t. With the default
    // rounding mode 2.5 gives 2 and 3.5 gives 4.
    return int32_t(std::nearbyint(std::clamp<double>(V, -kVectCoordLimit, kVectCoordLimit)));
}

// Ends are widened to double before subtracting, so that far-apart values do not overflow; a base
// of no extent gives 1. Base 0..50 in box 10..110 gives 2, and IEVMapPolylineCoord then puts P =
// 25 at 10 + 25 x 2 = 60.
double IEVPolylineScale(int32_t BoxFrom, int32_t BoxTo, int32_t BaseFrom, int32_t BaseTo) {
    return BaseTo != BaseFrom ? (double(BoxTo) - BoxFrom) / (double(BaseTo) - BaseFrom) : 1;
}

int32_t IEVMapPolylineCoord(int32_t P, int32_t BaseFrom, int32_t BoxFrom, double Scale) {
    return IEVRoundCoord(BoxFrom + (double(P) - BaseFrom) * Scale);
}

std::array<TPoint, 3> IEVLineEndTriangle(TPoint End, TPoint Other, uint8_t Shape, double Width,
                                         double Length) {
    const double a = LineDirection(End, Other);
    const double ux = std::cos(a), uy = std::sin(a);
    // Half the width across the line, on its normal.
    const double nx = -uy * Width / 2, ny = ux * Width / 2;
    // Any shape but kLineEndOutward, kLineEndNone included, gets the inward form. With End (0, 0),
    // Other (10, 0), Width 4 and Length 6, inward gives tip (6, 0) and base (0, 2), (0, -2);
    // outward gives tip (0, 0) and base (6, 2), (6, -2).
    const double baseX = Shape == kLineEndOutward ? End.X + ux * Length : End.X;
    const double baseY = Shape == kLineEndOutward ? End.Y + uy * Length : End.Y;
    const double tipX = Shape == kLineEndOutward ? End.X : End.X + ux * Length;
    const double tipY = Shape == kLineEndOutward ? End.Y : End.Y + uy * Length;
    return {TPoint{RoundToInt(tipX), RoundToInt(tipY)},
            TPoint{RoundToInt(baseX + nx), RoundToInt(baseY + ny)},
            TPoint{RoundToInt(baseX - nx), RoundToInt(baseY - ny)}};
}

std::vector<TIEVRulerTick> IEVRulerTicks(TPoint Start, TPoint Stop, double Spacing, double Zoom,
                                         const TRect& Clip) {
    std::vector<TIEVRulerTick> ticks;
    const double dx = double(Stop.X) - Start.X, dy = double(Stop.Y) - Start.Y;
    const double length = std::hypot(dx, dy);
    if (!std::isfinite(Spacing) || Spacing < 1 || length == 0)
        return ticks;
    const double ux = dx / length, uy = dy / length;
    // The stretch of the line whose feet can show: [from, to] along it.
    const double reach = 12 * std::abs(Zoom) + 1;
    double from = 0, to = length;
    // Narrows [from, to] to the distances t where P + U x t lies between Low and High. An axis the
    // line does not move along sets no limit or, outside the band, empties the stretch through to
    // = -1, as from is never below 0.
    const auto clip = [&](double P, double U, double Low, double High) {
        if (U == 0) {
            if (P < Low || P > High)
                to = -1;
            return;
        }
        double a = (Low - P) / U, b = (High - P) / U;
        // A line running towards smaller coordinates has a negative U, which swaps the two limits.
        if (a > b)
            std::swap(a, b);
        from = std::max(from, a);
        to = std::min(to, b);
    };
    clip(Start.X, ux, Clip.Left - reach, Clip.Right + reach);
    clip(Start.Y, uy, Clip.Top - reach, Clip.Bottom + reach);
    if (to < from)
        return ticks;
    const double left = std::min(Start.X, Stop.X), right = std::max(Start.X, Stop.X);
    const double top = std::min(Start.Y, Stop.Y), bottom = std::max(Start.Y, Stop.Y);
    // Ticks are counted from Start, so their indexes and lengths do not depend on Clip. A line
    // from (0, 0) to (1000, 0) with spacing 10, zoom 1 and Clip 200..300 across has reach 13 and
    // stretch 187..313, so i runs from 19 to 31.
    for (int64_t i = int64_t(std::ceil(from / Spacing)); i <= int64_t(std::floor(to / Spacing));
         ++i) {
        const double footX = Start.X + ux * Spacing * double(i);
        const double footY = Start.Y + uy * Spacing * double(i);
        // A foot a rounding error outside a horizontal or vertical ruler still counts.
        if (footX < left - 0.5 || footX > right + 0.5 || footY < top - 0.5 || footY > bottom + 0.5)
            continue;
        const double size = (i % 10 == 0 ? 12 : i % 5 == 0 ? 8 : 6) * Zoom;
        ticks.push_back({footX, footY, footX - uy * size, footY + ux * size, int32_t(i)});
    }
    return ticks;
}

TPoint IEVTextOffset(int32_t BoxWidth, int32_t BoxHeight, int32_t TextWidth, int32_t TextHeight,
                     int32_t Escapement, uint8_t Align, bool PenClear, int32_t PenWidth,
                     double Zoom) {
    const double e = Escapement / 10.0 * std::numbers::pi / 180;
    const double s = std::sin(e), c = std::cos(e);
    const double inset = PenClear ? 0 : (PenWidth + 1) * Zoom;
    // Centres the turned text vertically. For a box 100 x 40 and a text 60 x 20, no turn gives (40
    // - 20) / 2 = 10 and Escapement 900 gives (40 + 60) / 2 = 50.
    const double y = (BoxHeight - c * TextHeight + s * TextWidth) / 2;
    double x;
    switch (Align) {
    case 0:
        x = std::abs(s * TextHeight) + inset;
        break;
    case 1:
        x = BoxWidth - c * TextWidth - inset;
        break;
    default:
        x = (BoxWidth - c * TextWidth - s * TextHeight) / 2;
        break;
    }
    return {RoundToInt(x), RoundToInt(y)};
}

bool IEVKeepAspectEdge(int32_t Fixed, int32_t NewWidth, int32_t BaseWidth, int32_t BaseHeight,
                       int32_t Sign, int32_t& Edge) {
    if (BaseWidth == 0 || BaseHeight == 0 || NewWidth == 0)
        return false;
    // A negative NewWidth gives the same height as a positive one; Sign alone picks the side. With
    // Fixed 100, base 200 x 100 and NewWidth 50 the height is 25, so Edge is 125 or 75.
    const double h = double(NewWidth) * BaseHeight / BaseWidth;
    Edge = int32_t(std::clamp<double>(Fixed + Sign * platform::Round(std::abs(h)), INT32_MIN / 2,
                                      INT32_MAX / 2));
    return true;
}

void IEVLimitShadow(double& Radius, int32_t& OffsetX, int32_t& OffsetY, int32_t DestWidth,
                    int32_t DestHeight) {
    Radius = std::isnan(Radius) ? 0 : std::clamp(Radius, 0.0, 1000.0);
    const int32_t side = std::max({DestWidth, DestHeight, 0});
    OffsetX = std::clamp(OffsetX, -side, side);
    OffsetY = std::clamp(OffsetY, -side, side);
}

double IEVPolygonArea(std::span<const TPoint> Points, int32_t Separator) {
    double area = 0;
    // The sum of each run is made positive before it is added, so direction does not matter and a
    // sub-polygon inside another adds area instead of cutting a hole. A 10 x 10 square sums to 200
    // and gives 100.
    ForEachSubPolygon(Points, Separator, [&](std::span<const TPoint> Poly, bool) {
        double sum = 0;
        for (size_t i = 0; i < Poly.size(); ++i) {
            const TPoint& a = Poly[i];
            const TPoint& b = Poly[(i + 1) % Poly.size()];
            sum += double(a.X) * b.Y - double(b.X) * a.Y;
        }
        area += std::abs(sum) / 2;
    });
    return area;
}

double IEVPolygonPerimeter(std::span<const TPoint> Points, int32_t Separator, double ScaleX,
                           double ScaleY, bool CloseLast) {
    double length = 0;
    ForEachSubPolygon(Points, Separator, [&](std::span<const TPoint> Poly, bool Last) {
        // Only the run that ends the list can stay open; earlier ones are closed. Points (0, 0),
        // (3, 0), (3, 4) at scale 1 measure 7 open and 12 closed.
        const size_t edges = Last && !CloseLast ? Poly.size() - 1 : Poly.size();
        for (size_t i = 0; i < edges && Poly.size() > 1; ++i) {
            const TPoint& a = Poly[i];
            const TPoint& b = Poly[(i + 1) % Poly.size()];
            length += std::hypot((b.X - a.X) * ScaleX, (b.Y - a.Y) * ScaleY);
        }
    });
    return length;
}

void IEVExtractPlanes(const QImage& Color, const QImage& Alpha, const TRect& Area, TIEBitmap& Out) {
    const int32_t w = Area.Right - Area.Left, h = Area.Bottom - Area.Top;
    Out.Allocate(w, h, ie24RGB);
    TIEBitmap* alpha = Out.EnsureAlphaChannel();
    alpha->Full = false;
    const platform::TPixelRowKernels& kernels = platform::PixelRowKernels();
    for (int32_t y = 0; y < h; ++y) {
        const auto* c =
            reinterpret_cast<const uint32_t*>(Color.constScanLine(Area.Top + y)) + Area.Left;
        const auto* a =
            reinterpret_cast<const uint32_t*>(Alpha.constScanLine(Area.Top + y)) + Area.Left;
        kernels.PackBGR(Out.GetScanline(y), c, w);
        uint8_t* out = alpha->GetScanline(y);
        for (int32_t x = 0; x < w; ++x)
            out[x] = uint8_t(a[x]);
    }
}

void IEVCopyToPlanes(TIEBitmap& Source, QImage& Color, QImage& Alpha, int32_t X, int32_t Y) {
    if (Source.PixelFormat() != ie24RGB)
        return;
    TIEBitmap* alpha = Source.EnsureAlphaChannel();
    // The clipped range is in plane coordinates, and s turns it back into Source columns: with X =
    // -5 and a Source 20 wide, x runs 0..14 and s 5..19.
    const int32_t x0 = std::max(X, 0), y0 = std::max(Y, 0);
    const int32_t x1 = std::min({X + Source.Width(), Color.width(), Alpha.width()});
    const int32_t y1 = std::min({Y + Source.Height(), Color.height(), Alpha.height()});
    for (int32_t y = y0; y < y1; ++y) {
        const uint8_t* rgb = Source.GetScanline(y - Y);
        const uint8_t* a = alpha->GetScanline(y - Y);
        auto* c = reinterpret_cast<uint32_t*>(Color.scanLine(y));
        auto* g = reinterpret_cast<uint32_t*>(Alpha.scanLine(y));
        for (int32_t x = x0; x < x1; ++x) {
            const int32_t s = x - X;
            c[x] = 0xFF000000u | uint32_t(rgb[s * 3 + 2]) << 16 | uint32_t(rgb[s * 3 + 1]) << 8 |
                   rgb[s * 3];
            // The multiplication repeats the alpha in the three colour bytes, 0x80 giving
            // 0x808080; IEVExtractPlanes reads it back from the low byte.
            g[x] = 0xFF000000u | uint32_t(a[s]) * 0x010101u;
        }
    }
}

void IEVMergeBitmap(QImage& Dest, TIEBitmap& Source, int32_t X, int32_t Y, int32_t Factor) {
    // The upper limit also bounds the sums below: 16 x 16 x 255 x 255 = 16646400 fits an int32_t.
    Factor = std::clamp(Factor, 1, 16);
    if (!Source.HasAlphaChannel() || Source.PixelFormat() != ie24RGB)
        return;
    TIEBitmap* alpha = Source.EnsureAlphaChannel();
    const int32_t dx0 = std::max(0, X / Factor), dy0 = std::max(0, Y / Factor);
    const int32_t dx1 = std::min(Dest.width(), (X + Source.Width()) / Factor);
    const int32_t dy1 = std::min(Dest.height(), (Y + Source.Height()) / Factor);
    const int32_t n = Factor * Factor;
    // Every source row the merge reads, valid together.
    const int32_t top = dy0 * Factor - Y, bottom = dy1 * Factor - Y - 1;
    const TIERowTable rgbTable(Source, top, bottom), alphaTable(*alpha, top, bottom);
    std::vector<const uint8_t*> rgbRows(static_cast<size_t>(Factor)),
        alphaRows(static_cast<size_t>(Factor));
    // A row of the source's colours as 32-bit pixels, for merging at full size.
    std::vector<uint32_t> colours(Factor == 1 ? size_t(std::max(dx1 - dx0, 0)) : 0);
    const platform::TPixelRowKernels& kernels = platform::PixelRowKernels();
    for (int32_t dy = dy0; dy < dy1; ++dy) {
        for (int32_t j = 0; j < Factor; ++j) {
            rgbRows[size_t(j)] = rgbTable[dy * Factor + j - Y];
            alphaRows[size_t(j)] = alphaTable[dy * Factor + j - Y];
        }
        auto* d = reinterpret_cast<uint32_t*>(Dest.scanLine(dy));
        if (Factor == 1) {
            const int32_t count = dx1 - dx0;
            kernels.ExpandBGR(colours.data(), rgbRows[0] + size_t(dx0 - X) * 3, count);
            MergeRow(d + dx0, colours.data(), alphaRows[0] + (dx0 - X), count);
            continue;
        }
        for (int32_t dx = dx0; dx < dx1; ++dx) {
            int32_t sa = 0, sb = 0, sg = 0, sr = 0;
            for (int32_t j = 0; j < Factor; ++j)
                for (int32_t i = 0; i < Factor; ++i) {
                    const int32_t sx = dx * Factor + i - X;
                    const int32_t o = alphaRows[size_t(j)][sx];
                    const uint8_t* p = rgbRows[size_t(j)] + size_t(sx) * 3;
                    sa += o;
                    sb += p[0] * o;
                    sg += p[1] * o;
                    sr += p[2] * o;
                }
            // A fully transparent block leaves Dest as it is; going on would divide by zero.
            if (sa == 0)
                continue;
            // Weighting by alpha keeps transparent pixels from tinting the result. With Factor 2,
            // one pixel of red 200 at alpha 255 and three at alpha 0: red is (51000 + 127) / 255 =
            // 200 and the alpha (255 + 2) / 4 = 64.
            const uint32_t average = uint32_t((sr + sa / 2) / sa) << 16 |
                                     uint32_t((sg + sa / 2) / sa) << 8 |
                                     uint32_t((sb + sa / 2) / sa);
            d[dx] = MergePixel(d[dx], average, uint32_t((sa + n / 2) / n));
        }
    }
}

} // namespace imaging
