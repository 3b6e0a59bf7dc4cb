#pragma once

#include "platform/gui/Rect.h"

#include <QImage>

#include <array>
#include <cstdint>
#include <span>
#include <vector>

// Plain geometry and pixel routines of the vector layer's drawing and mouse editing: end
// shapes of lines, ruler ticks, text placement in a box, keep-aspect resizing, shadow limits,
// measures of the selection polygon and the merge of a drawn object onto its destination.
// They take plain values and hold no state.
namespace imaging {

class TIEBitmap;

using platform::TPoint;
using platform::TRect;

// The largest destination coordinate drawing works with: positions beyond it (objects far off
// the destination, sizes from a damaged stream) are held there, and so cannot overflow.
constexpr int32_t kVectCoordLimit = 1 << 28;
// V rounded (halves to even) and held within +/- kVectCoordLimit; not a number gives 0.
int32_t IEVRoundCoord(double V);

// The end shapes of lines (TIEVLineEnd ordinals).
constexpr uint8_t kLineEndNone = 0;
constexpr uint8_t kLineEndInward = 1;
constexpr uint8_t kLineEndOutward = 2;

// The triangle of an end shape at End on the line that comes from Other: Width across the line,
// Length along it. Inward: the base centred on End, the tip Length into the line; outward: the
// tip on End, the base Length into the line. A vertical line points up or down by the sign of
// its height.
std::array<TPoint, 3> IEVLineEndTriangle(TPoint End, TPoint Other, uint8_t Shape, double Width,
                                         double Length);

// One tick of a ruler: its foot on the line, its far end, and its count from the start.
struct TIEVRulerTick {
    double FootX, FootY, EndX, EndY;
    int32_t Index;
};
// The ticks of a ruler from Start to Stop every Spacing client pixels, perpendicular to the
// line (to the right of its direction; below a left-to-right line): 6 long, 8 every fifth, 12
// every tenth, all times Zoom. Only ticks whose foot lies within the rectangle spanned by the
// two ends and whose foot lies within Clip grown by the longest tick are kept. A spacing below
// one pixel or not finite gives no ticks (a huge measure scale would otherwise place ticks
// without end).
std::vector<TIEVRulerTick> IEVRulerTicks(TPoint Start, TPoint Stop, double Spacing, double Zoom,
                                         const TRect& Clip);

// Offsets of a text of TextWidth x TextHeight inside a box of BoxWidth x BoxHeight, the text
// turned by Escapement tenths of a degree: vertical (box height - cos E x text height +
// sin E x text width) / 2; horizontal by Align: 0 |sin E x text height| plus the pen inset, 1
// box width - cos E x text width less the pen inset, 2 and 3 (box width - cos E x text width -
// sin E x text height) / 2. The pen inset is (PenWidth + 1) x Zoom, 0 for a clear pen.
TPoint IEVTextOffset(int32_t BoxWidth, int32_t BoxHeight, int32_t TextWidth, int32_t TextHeight,
                     int32_t Escapement, uint8_t Align, bool PenClear, int32_t PenWidth,
                     double Zoom);

// The other vertical edge of a box resized with keep-aspect: Fixed +/- round(NewWidth x
// BaseHeight / BaseWidth) (Sign 1 for a bottom edge below Fixed, -1 for a top edge above it).
// False, nothing to change, when the base box has no width or height or the new width is 0.
bool IEVKeepAspectEdge(int32_t Fixed, int32_t NewWidth, int32_t BaseWidth, int32_t BaseHeight,
                       int32_t Sign, int32_t& Edge);

// The soft shadow's radius and offsets kept where its margin stays small: radius 0..1000 (not a
// number gives 0), offsets within +/- the destination's larger side.
void IEVLimitShadow(double& Radius, int32_t& OffsetX, int32_t& OffsetY, int32_t DestWidth,
                    int32_t DestHeight);

// The polygon's sub-polygons (split at points whose x is Separator): the shoelace area
// |sum| / 2 over each closed sub-polygon, and the length of the outline, each sub-polygon
// closed when Closed is set, else left open (being drawn). Lengths are scaled by ScaleX and
// ScaleY on each axis before measuring.
double IEVPolygonArea(std::span<const TPoint> Points, int32_t Separator);
double IEVPolygonPerimeter(std::span<const TPoint> Points, int32_t Separator, double ScaleX,
                           double ScaleY, bool CloseLast);

// Copies Area of the colour plane Color (32-bit) and of the alpha plane Alpha (gray, the blue
// byte read) into Out: 24-bit with an ie8g alpha channel of Area's size. Area must lie inside
// both planes.
void IEVExtractPlanes(const QImage& Color, const QImage& Alpha, const TRect& Area, TIEBitmap& Out);
// Copies Source (24-bit with an alpha channel) into the colour plane Color and the alpha plane
// Alpha (both 32-bit; the alpha as a gray), Source's top-left at (X, Y); clipped to the planes.
void IEVCopyToPlanes(TIEBitmap& Source, QImage& Color, QImage& Alpha, int32_t X, int32_t Y);
// Blends Source (24-bit with an alpha channel) by its alpha onto Dest (32-bit), Source's top-left
// at (X, Y) of Dest in Source pixels, every Factor x Factor block of Source making one Dest pixel
// (its colours weighted by their alpha, the alpha averaged). Clipped to Dest.
void IEVMergeBitmap(QImage& Dest, TIEBitmap& Source, int32_t X, int32_t Y, int32_t Factor);

} // namespace imaging
