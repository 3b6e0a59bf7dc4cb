/*
 * Draws one object of a vector view onto a destination bitmap. DrawObject builds a TDrawing, whose
 * constructor maps the object's corners to destination pixels, sets up pen and brush and resets
 * the record's DrawnRect; it then drops hidden or clipped-away objects and picks a drawing method
 * by kind. The drawing methods share those mapped corners, the scales and one canvas wrapper, and
 * they grow DrawnRect as they paint. Callbacks run before and after the drawing, and the first can
 * replace it. The record is written to while it is drawn, so it must be the live object and not a
 * constant copy.
 */
#include "imaging/view/zazodedvect.h"

#include "imaging/core/hyieutils_geometry.h"
#include "imaging/core/hyieutils_numeric.h"
#include "imaging/core/hyieutils_text.h"
#include "imaging/core/iebitmap.h"
#include "imaging/core/iegdiplus.h"
#include "imaging/core/ielibrary.h"
#include "imaging/core/ielogfont.h"
#include "imaging/view/ietextc.h"
#include "imaging/view/zazodedvect_shapes.h"

#include <QFontMetrics>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <span>
#include <utility>
#include <vector>

#include "platform/gui/Bitmap.h"

namespace imaging {

namespace {

// LOGFONT quality of each TextQuality index.
constexpr uint8_t kTextQuality[] = {4, 5, 6, 0, 1, 3, 2};

// Radians in one degree: multiplying by it turns degrees into radians, dividing turns radians into
// degrees.
constexpr double kDegree = std::numbers::pi / 180;
// Text is never drawn taller than this many pixels.
constexpr int32_t kMaxFontHeight = 4096;

int32_t RoundInt(double V) {
    return IEVRoundCoord(V);
}

// Kinds whose X2, Y2 is an end point of a line; for the others it is the last pixel inside a box,
// which is mapped differently.
bool LineKind(TIEVObjectKind Kind) {
    return Kind == vokLine || Kind == vokLabelLine || Kind == vokRuler;
}

// P inside R, its right and bottom edges included.
bool Within(const TPoint& P, const TRect& R) {
    return P.X >= R.Left && P.X <= R.Right && P.Y >= R.Top && P.Y <= R.Bottom;
}

// The part of the segment A-B inside R (Liang-Barsky), false when none is; a segment wholly
// inside comes back unchanged.
bool ClipSegment(TPoint& A, TPoint& B, const TRect& R) {
    if (Within(A, R) && Within(B, R))
        return true;
    // The conversion to double comes before the subtraction, so that far-apart int32 coordinates
    // cannot overflow.
    const double dx = double(B.X) - A.X, dy = double(B.Y) - A.Y;
    // The visible stretch of the segment as fractions of its length, narrowed by each side in
    // turn.
    double from = 0, to = 1;
    // Each side: the motion away from it and the room left to it.
    const std::pair<double, double> sides[] = {{-dx, double(A.X) - R.Left},
                                               {dx, double(R.Right) - A.X},
                                               {-dy, double(A.Y) - R.Top},
                                               {dy, double(R.Bottom) - A.Y}};
    // A negative p means the segment enters through that side and raises from; a positive p means
    // it leaves and lowers to. For A (-10,5), B (30,5) and R from 0 to 20 across, the left side
    // gives -10 / -40 = 0.25 and the right 30 / 40 = 0.75, so the ends become (0,5) and (20,5).
    for (const auto& [p, q] : sides) {
        // Parallel to this side: there is no crossing to divide for, and the segment is either
        // outside along its whole length or not limited by this side. A single point outside R is
        // rejected here too.
        if (p == 0) {
            if (q < 0)
                return false;
            continue;
        }
        const double t = q / p;
        if (p < 0)
            from = std::max(from, t);
        else
            to = std::min(to, t);
    }
    // The segment leaves R through one side before it has entered through another, so it passes by
    // a corner.
    if (from > to)
        return false;
    // B is computed from the old A as well, so A has to be kept before it is overwritten.
    const TPoint a = A;
    A = {IEVRoundCoord(a.X + from * dx), IEVRoundCoord(a.Y + from * dy)};
    B = {IEVRoundCoord(a.X + to * dx), IEVRoundCoord(a.Y + to * dy)};
    return true;
}

// The part of a closed polygon inside R (one edge of R at a time); a polygon wholly inside
// comes back unchanged. Shapes reaching far beyond the destination so draw only what can show:
// the canvas would otherwise spend its time on millions of pixels (or dashes) nobody sees.
std::vector<TPoint> ClipPolygon(std::span<const TPoint> Points, const TRect& R) {
    // An empty polygon passes the test below, as all_of holds for no points, and comes back empty.
    std::vector<TPoint> out(Points.begin(), Points.end());
    if (std::all_of(out.begin(), out.end(), [&](const TPoint& P) { return Within(P, R); }))
        return out;
    // Each edge of R: which coordinate it bounds (X or Y), its value, and whether points
    // inside lie above it.
    struct Edge {
        bool OnX;
        double Limit;
        bool KeepAbove;
    };
    const Edge edges[] = {{true, double(R.Left), true},
                          {true, double(R.Right), false},
                          {false, double(R.Top), true},
                          {false, double(R.Bottom), false}};
    // Each pass cuts the result of the pass before it. Once a pass leaves no points the remaining
    // ones have nothing to walk, and the result stays empty.
    for (const Edge& e : edges) {
        const auto at = [&](const TPoint& P) { return e.OnX ? double(P.X) : double(P.Y); };
        const auto inside = [&](const TPoint& P) {
            return e.KeepAbove ? at(P) >= e.Limit : at(P) <= e.Limit;
        };
        std::vector<TPoint> kept;
        for (size_t i = 0; i < out.size(); ++i) {
            // For i = 0 this is the last point, which brings in the closing edge. The size is
            // added before 1 is taken off so that the unsigned index does not wrap.
            const TPoint& a = out[(i + out.size() - 1) % out.size()];
            const TPoint& b = out[i];
            // With a and b on different sides of the limit their coordinates differ, so the
            // division below is never by zero.
            if (inside(a) != inside(b)) {
                // Where the edge a-b crosses the limit.
                const double t = (e.Limit - at(a)) / (at(b) - at(a));
                const double other =
                    e.OnX ? a.Y + t * (double(b.Y) - a.Y) : a.X + t * (double(b.X) - a.X);
                const int32_t limit = int32_t(e.Limit), across = IEVRoundCoord(other);
                kept.push_back(e.OnX ? TPoint{limit, across} : TPoint{across, limit});
            }
            // Comes after the crossing point, so that the kept points stay in the order of the
            // outline.
            if (inside(b))
                kept.push_back(b);
        }
        out = std::move(kept);
    }
    return out;
}

// One DrawObject call: the mapping from bitmap to destination pixels, the drawing wrapper on
// the destination's canvas, and the record whose DrawnRect grows with every point drawn.
class TDrawing {
public:
    // The scales have to be set before the pen width, which uses MinZoom(), and the pen width
    // before any drawing, as Reach() depends on it.
    TDrawing(TZazodEdVect& Vect, TIEVObject& Obj, platform::TBitmap& Destination, bool AlphaPass,
             int32_t Factor, bool ScreenScale, bool Antialias, bool Opaque)
        : V(Vect), O(Obj), Dest(Destination), Alpha(AlphaPass), F(Factor), Screen(ScreenScale),
          C(Destination.Canvas(), !AlphaPass, Antialias) {
        // Destination pixels for one bitmap pixel: with ZoomX() at 200 and a factor of 2 this is
        // 4. Without Screen the factor alone counts.
        ZX = (Screen ? V.ZoomX() / 100 : 1) * F;
        ZY = (Screen ? V.ZoomY() / 100 : 1) * F;
        X1 = MapX(O.X1);
        Y1 = MapY(O.Y1);
        // A box covers its last pixel as well, so X2 + 1 is mapped and not X2: with Screen off and
        // F = 3, X1 = 10 and X2 = 19 become 30 and 60, three pixels for each of the ten columns. A
        // line's end is a point and is mapped as it stands.
        if (LineKind(O.Kind)) {
            X2 = MapX(O.X2);
            Y2 = MapY(O.Y2);
        } else {
            // The exclusive right and bottom (the largest coordinate stays itself).
            X2 = MapX(O.X2 < INT32_MAX ? O.X2 + 1 : O.X2);
            Y2 = MapY(O.Y2 < INT32_MAX ? O.Y2 + 1 : O.Y2);
        }
        // This changes the record itself, so the pen width of 1 stays with the object after the
        // drawing.
        if (O.AndFill && O.Kind == vokBox)
            O.PenWidth = 1;
        // A pen wider than twice the destination shows nothing more.
        const double widest = 2.0 * std::max(Dest.Width(), Dest.Height()) + 2;
        // A zoomed pen is rounded up and kept at 1 or more so that it does not vanish: width 3 at
        // a zoom of 0.5 gives ceil(1.5) = 2. An unzoomed pen may stay at 0.
        PenWidth = int32_t(
            std::clamp(V.ZoomObjectsWidth ? std::ceil(MinZoom() * O.PenWidth) : double(O.PenWidth),
                       V.ZoomObjectsWidth ? 1.0 : 0.0, widest));
        TIEPen& pen = C.Pen();
        pen.SetStyle(O.PenStyle);
        pen.SetWidth(float(PenWidth));
        pen.SetMode(platform::pmCopy);
        pen.SetColor(O.PenColor);
        // Into the render cache's colour plane the object goes opaque: its alpha plane carries
        // the transparency, which would otherwise apply twice and tint it with the plane's fill.
        const uint8_t transparency = Opaque ? 255 : uint8_t(std::clamp(O.Transparency, 0, 255));
        pen.SetTransparency(transparency);
        TIEBrush& brush = C.Brush();
        brush.SetColor(O.BrushColor);
        brush.SetStyle(O.BrushStyle);
        brush.SetTransparency(transparency);
        // Inverted on purpose, with left beyond right, so that the first point added sets all four
        // sides. An object that draws nothing keeps this value, which tells it apart from one that
        // was drawn.
        O.DrawnRect = TRect{2000000000, 2000000000, -2000000000, -2000000000};
        O.DrawnPenWidth = PenWidth;
    }

    // With Screen the view turns the bitmap coordinate into a client one, which F then enlarges.
    // The product is taken in double and goes through IEVRoundCoord, since int32 could overflow.
    int32_t MapX(int32_t X) const {
        return IEVRoundCoord(double(Screen ? V.BitmapToClientX(X) : X) * F);
    }
    int32_t MapY(int32_t Y) const {
        return IEVRoundCoord(double(Screen ? V.BitmapToClientY(Y) : Y) * F);
    }
    // What the canvas can paint, with room for the pen: shapes are clipped to it so that what
    // lies beyond costs nothing (the canvas would walk every pixel of a line a billion long).
    TRect Reach() {
        // Clipping a polygon adds edges along this rectangle. A margin wider than half the pen
        // keeps the stroke of those edges outside what the canvas paints.
        const int32_t room = PenWidth + 2;
        const TRect r = C.Canvas().ClipRect();
        return {r.Left - room, r.Top - room, r.Right + room, r.Bottom + room};
    }
    void Polygon(std::span<const TPoint> Points) {
        const std::vector<TPoint> visible = ClipPolygon(Points, Reach());
        if (!visible.empty())
            C.Polygon(visible);
    }
    // A rectangle's outline and fill, its sides beyond the reach moved onto it (unseen there).
    void Rectangle(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) {
        const TRect r = Reach();
        C.RectangleXY(std::clamp(Left, r.Left, r.Right), std::clamp(Top, r.Top, r.Bottom),
                      std::clamp(Right, r.Left, r.Right), std::clamp(Bottom, r.Top, r.Bottom));
    }
    // The points are taken by value because ClipSegment moves them.
    void Segment(TPoint A, TPoint B) {
        if (ClipSegment(A, B, Reach()))
            C.DrawLine(A.X, A.Y, B.X, B.Y);
    }
    // The reverse of MapX: the factor is taken off first, then the view's mapping. The integer
    // division drops the fraction, so the way back is exact to a client pixel at best.
    int32_t BackX(int32_t X) const { return Screen ? V.ClientToBitmapX(X / F) : X / F; }
    int32_t BackY(int32_t Y) const { return Screen ? V.ClientToBitmapY(Y / F) : Y / F; }
    double MinZoom() const { return std::min(ZX, ZY); }
    void Extend(int32_t X, int32_t Y) { IEExtendRectToPoint(O.DrawnRect, X, Y); }
    void Extend(const TRect& R) {
        Extend(R.Left, R.Top);
        Extend(R.Right, R.Bottom);
    }
    // Adding two opposite corners as points also covers a box whose corners are reversed.
    void ExtendBox() { Extend(TRect{X1, Y1, X2, Y2}); }
    // The text colour, font and rotation of the object, its height times the zoom (Height0:
    // the height taken for a LOGFONT height of 0).
    void SelectFont(int32_t Height0) {
        platform::TFont& font = C.Font();
        const TIELogFont lf = O.Font.value_or(TIELogFont{});
        IELogFontToFont(lf, font);
        const int32_t h = lf.Height() != 0 ? RoundInt(lf.Height() * ZY) : Height0;
        // A small font can round to 0, which as a font height would mean the default size, so -1
        // is used: -12 at a ZY of 0.02 gives -0.24 and then 0. A Height0 of 0 ends as -1 in the
        // same way.
        font.Height = h == 0 ? -1 : std::clamp(h, -kMaxFontHeight, kMaxFontHeight);
        // An index past the end of the table falls back to 0, the default quality.
        font.Quality = O.TextQuality < std::size(kTextQuality) ? kTextQuality[O.TextQuality] : 0;
        font.Color = O.PenColor;
        C.Canvas().Brush().Style = platform::bsClear;
    }
    int32_t Escapement() const { return O.Font ? O.Font->Escapement() : 0; }

    void Line();
    void LineEnd(TPoint End, TPoint Other, uint8_t Shape);
    void Label();
    void Box();
    void Ellipse();
    void Arc();
    void Picture(TIEBitmap* Bitmap, TResampleFilter Filter, QImage* AlphaPlane);
    void Text(bool Edited);
    void PathText();
    void Memo(bool Edited, TIEBitmap* Bitmap, QImage* AlphaPlane);
    void Ruler();
    std::vector<TPoint> Polyline();
    void Angle(bool Reflex);

    TZazodEdVect& V;
    // The live record: DrawnRect, LabelRect and PenWidth are written through it, and Memo borrows
    // its text buffers.
    TIEVObject& O;
    platform::TBitmap& Dest;
    // Set while an alpha plane is being drawn and not colours. Box then stores its value unmasked,
    // and Memo leaves out its picture.
    bool Alpha;
    // Enlargement of the destination over client pixels, or over bitmap pixels when Screen is off.
    // It also divides in BackX, BackY and Polyline, so it must not be 0.
    int32_t F;
    // Whether coordinates go through the view's bitmap-to-client mapping or are taken as bitmap
    // pixels.
    bool Screen;
    TIECanvas C;
    double ZX = 1, ZY = 1;
    // The mapped corners, in destination pixels. Right and bottom are exclusive except for the
    // line kinds, and the corners may be reversed.
    int32_t X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
    // In destination pixels, after zoom and limits, unlike the record's own PenWidth.
    int32_t PenWidth = 1;
};

void TDrawing::Line() {
    Segment({X1, Y1}, {X2, Y2});
    ExtendBox();
    // The end triangles take their size from ShapeWidth and ShapeLength, so a thick pen must not
    // swell their outline; the line's own width is put back afterwards.
    C.Pen().SetWidth(1);
    LineEnd({X1, Y1}, {X2, Y2}, O.StartShape);
    LineEnd({X2, Y2}, {X1, Y1}, O.EndShape);
    C.Pen().SetWidth(float(PenWidth));
}

void TDrawing::LineEnd(TPoint End, TPoint Other, uint8_t Shape) {
    if (Shape != kLineEndInward && Shape != kLineEndOutward)
        return;
    // The triangle is sized in destination pixels, its width by the horizontal scale and its
    // length by the vertical one.
    const auto t = IEVLineEndTriangle(End, Other, Shape, O.ShapeWidth * ZX, O.ShapeLength * ZY);
    Polygon(t);
    // The corners are added unclipped, so DrawnRect can reach beyond the destination.
    for (const TPoint& p : t)
        Extend(p.X, p.Y);
}

void TDrawing::Label() {
    if (O.Text.empty())
        return;
    // Has to come before the measuring below, which uses the canvas's current font.
    SelectFont(0);
    const std::string& text = O.Text;
    platform::TCanvas& canvas = C.Canvas();
    const int32_t tw = canvas.TextWidth(text), th = canvas.TextHeight(text);
    const TPoint at = O.LabelAtEnd ? TPoint{X2, Y2} : TPoint{X1, Y1};
    const TPoint other = O.LabelAtEnd ? TPoint{X1, Y1} : TPoint{X2, Y2};
    TRect box{at.X, at.Y, at.X + tw, at.Y + th};
    // The label is put on the side away from the line's other end. For a line from (100,50) to
    // (200,50) labelled at its start, a text 40 by 12 gets the box 60 to 100 across; the equal Y
    // leaves it below the line, 50 to 62.
    if (at.X < other.X)
        box = {at.X - tw, box.Top, at.X, box.Bottom};
    if (at.Y < other.Y)
        box = {box.Left, at.Y - th, box.Right, at.Y};
    TIEBrush& brush = C.Brush();
    brush.SetColor(O.LabelBrushColor);
    brush.SetStyle(O.LabelBrushStyle);
    // Without a border the pen is clear, yet the default case below still draws the rectangle so
    // that the label's background is filled.
    C.Pen().SetStyle(O.LabelBorder != 0 ? platform::psSolid : platform::psClear);
    C.Pen().SetWidth(1);
    switch (O.LabelBorder) {
    case 2:
        C.RoundRect(box.Left, box.Top, box.Right, box.Bottom, 10, 10);
        break;
    case 3:
        // The ellipse reaches one text height above and below the box, to leave the text room
        // inside the curve, so DrawnRect needs this taller rectangle too.
        C.EllipseXY(box.Left, box.Top - th, box.Right, box.Bottom + th);
        Extend(TRect{box.Left, box.Top - th, box.Right, box.Bottom + th});
        break;
    default:
        C.Rectangle(box);
        break;
    }
    Extend(box);
    const TPoint off = IEVTextOffset(box.Right - box.Left, box.Bottom - box.Top, tw, th,
                                     Escapement(), O.TextAlign, true, 0, ZY);
    C.TextRect(box, box.Left + off.X, box.Top + off.Y, text);
    // Kept in bitmap coordinates, so that it does not depend on the factor of this drawing. It is
    // the text's box, without the extra height of an elliptical border.
    O.LabelRect = TRect{BackX(box.Left), BackY(box.Top), BackX(box.Right), BackY(box.Bottom)};
}

void TDrawing::Box() {
    if (!O.AndFill) {
        Rectangle(X1, Y1, X2, Y2);
        ExtendBox();
        return;
    }
    // Every pixel of the box keeps only the bits of the brush colour; an alpha plane takes the
    // value itself.
    QImage* surface = C.Canvas().DirectSurface();
    if (!surface)
        return;
    // These pixels are written directly, past the canvas and its clipping, so the box is ordered
    // and cut to the surface here. A box wholly outside gives empty loops.
    const int32_t left = std::max(std::min(X1, X2), 0),
                  right = std::min(std::max(X1, X2), surface->width());
    const int32_t top = std::max(std::min(Y1, Y2), 0),
                  bottom = std::min(std::max(Y1, Y2), surface->height());
    // As an example, a pixel of 0x80C0FF under a mask of 0xFF00FF becomes 0x8000FF.
    const uint32_t mask = platform::ToPixel(O.BrushColor);
    for (int32_t y = top; y < bottom; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(surface->scanLine(y));
        for (int32_t x = left; x < right; ++x)
            row[x] = Alpha ? mask : (row[x] & mask);
    }
    ExtendBox();
}

void TDrawing::Ellipse() {
    C.EllipseXY(X1, Y1, X2, Y2);
    ExtendBox();
}

void TDrawing::Arc() {
    // The arc's limits are passed as points on the ellipse. As Y grows downwards, angles grow
    // clockwise on screen: in a box 100 by 50 at the origin, an angle of 0 gives (100,25) and a
    // quarter turn gives (50,50).
    const double cx = (X1 + X2) / 2.0, cy = (Y1 + Y2) / 2.0;
    const double rx = (X2 - X1) / 2.0, ry = (Y2 - Y1) / 2.0;
    C.Arc(X1, Y1, X2, Y2, RoundInt(cx + rx * std::cos(O.ArcStart)),
          RoundInt(cy + ry * std::sin(O.ArcStart)), RoundInt(cx + rx * std::cos(O.ArcEnd)),
          RoundInt(cy + ry * std::sin(O.ArcEnd)));
    ExtendBox();
}

void TDrawing::Picture(TIEBitmap* Bitmap, TResampleFilter Filter, QImage* AlphaPlane) {
    // Comes first so that the box is recorded even when one of the returns below is taken.
    ExtendBox();
    const int32_t left = std::min(X1, X2), top = std::min(Y1, Y2);
    const int32_t width = std::abs(X2 - X1), height = std::abs(Y2 - Y1);
    // A missing or empty bitmap shows as a crossed box, which keeps the object visible.
    if (!Bitmap || Bitmap->Width() == 0 || Bitmap->Height() == 0) {
        Rectangle(X1, Y1, X2, Y2);
        C.DrawLine(left, top, left + width - 1, top + height - 1);
        C.DrawLine(left + width - 1, top, left, top + height - 1);
        return;
    }
    QImage* surface = C.Canvas().DirectSurface();
    if (!surface || width == 0 || height == 0)
        return;
    // The box cut to the surface, which limits the temporary bitmap to what can be seen however
    // far the zoom enlarges the picture.
    const TRect shown{std::max(left, 0), std::max(top, 0), std::min(left + width, surface->width()),
                      std::min(top + height, surface->height())};
    if (shown.Right <= shown.Left || shown.Bottom <= shown.Top)
        return;
    // Only the shown part of the box is stretched, into a bitmap of its own.
    TIEBitmap part(shown.Right - shown.Left, shown.Bottom - shown.Top, ie24RGB);
    // The target offset is zero or negative: for a box 100 wide at -30 on a surface 50 wide, the
    // part is 50 wide and the stretch starts at -30, so the part holds the box's columns 30 to 79.
    Bitmap->StretchRectTo(&part, left - shown.Left, top - shown.Top, width, height, 0, 0,
                          Bitmap->Width(), Bitmap->Height(), Filter,
                          std::clamp(O.Transparency, 0, 255));
    // With a separate alpha plane, colour and alpha are stored side by side to be blended later;
    // without one the picture is blended into the surface now.
    if (AlphaPlane)
        IEVCopyToPlanes(part, *surface, *AlphaPlane, shown.Left, shown.Top);
    else
        IEVMergeBitmap(*surface, part, shown.Left, shown.Top, 1);
    if (!O.BitmapBorder)
        return;
    // The frame grows inwards from the box's edges.
    const int32_t t = std::min({PenWidth, (width + 1) / 2, (height + 1) / 2});
    const uint32_t color = platform::ToPixel(O.PenColor);
    // Paints a band in the pen colour on the surface and, where there is an alpha plane, fully
    // opaque there, as the frame would otherwise take on the picture's transparency. Both are cut
    // to the plane's own size.
    const auto fill = [&](int32_t L, int32_t T, int32_t R, int32_t B) {
        for (QImage* plane : {surface, AlphaPlane}) {
            if (!plane)
                continue;
            const uint32_t value = plane == surface ? color : 0xFFFFFFFFu;
            for (int32_t y = std::max(T, 0); y < std::min(B, plane->height()); ++y) {
                auto* row = reinterpret_cast<uint32_t*>(plane->scanLine(y));
                for (int32_t x = std::max(L, 0); x < std::min(R, plane->width()); ++x)
                    row[x] = value;
            }
        }
    };
    fill(left, top, left + width, top + t);
    fill(left, top + height - t, left + width, top + height);
    fill(left, top, left + t, top + height);
    fill(left + width - t, top, left + width, top + height);
}

void TDrawing::Text(bool Edited) {
    // Without text the box is not drawn either, and DrawnRect stays inverted.
    if (O.Text.empty())
        return;
    if (Edited) {
        // The in-place editor shows the text; the box only keeps its place.
        C.Pen().SetStyle(platform::psClear);
        C.Brush().SetStyle(platform::bsClear);
        // With pen and brush both clear this paints nothing; the box, one pixel larger on each
        // side, still counts as drawn.
        Rectangle(X1 - 1, Y1 - 1, X2 + 1, Y2 + 1);
        Extend(TRect{X1 - 1, Y1 - 1, X2 + 1, Y2 + 1});
        return;
    }
    if (!O.PathPoints.empty()) {
        PathText();
        return;
    }
    C.Pen().SetLineJoin(ieljMiter);
    // The box goes first so that its fill lies under the text.
    Rectangle(X1, Y1, X2, Y2);
    ExtendBox();
    // A font without a height of its own takes the height of the box.
    SelectFont(Y2 - Y1);
    platform::TCanvas& canvas = C.Canvas();
    const int32_t tw = canvas.TextWidth(O.Text), th = canvas.TextHeight(O.Text);
    const TPoint off = IEVTextOffset(X2 - X1, Y2 - Y1, tw, th, Escapement(), O.TextAlign,
                                     O.PenStyle == platform::psClear, O.PenWidth, ZY);
    C.TextRect(TRect{X1, Y1, X2, Y2}, X1 + off.X, Y1 + off.Y, O.Text);
}

void TDrawing::PathText() {
    SelectFont(Y2 - Y1);
    const double w = X2 - X1, h = Y2 - Y1;
    std::vector<QPointF> path;
    // Path points are fractions of the box, so the path follows when the object is moved or
    // resized: (0.5, 1) in a box from 100 to 300 across and 0 to 50 down is (200, 50).
    for (const auto& p : O.PathPoints)
        path.emplace_back(X1 + p.X * w, Y1 + p.Y * h);
    // Counted as a QString, a letter such as é takes one place on the path, though it has two
    // bytes in UTF-8.
    const QString text = QString::fromStdString(O.Text);
    if (path.size() < 2 || text.isEmpty())
        return;
    double length = 0;
    for (size_t i = 1; i < path.size(); ++i)
        length += std::hypot(path[i].x() - path[i - 1].x(), path[i].y() - path[i - 1].y());
    // The characters are spread evenly over the path at whole-pixel steps, whatever their widths:
    // a length of 103 with 10 characters gives a step of 10, with the last one at 90.
    const double spacing = std::nearbyint(length / double(text.size()));
    platform::TCanvas& canvas = C.Canvas();
    platform::TFont& font = canvas.Font();
    // Made once, before the loop turns the font, so that the advances and ascent below are those
    // of upright text.
    const QFontMetrics metrics(font.ToQFont());
    size_t segment = 1;
    double segmentStart = 0; // path length before the current segment
    for (qsizetype i = 0; i < text.size(); ++i) {
        const double at = spacing * double(i);
        double segLength = 0;
        // The distance grows with each character, so the search goes on from the segment last
        // reached. The last segment is kept even when the rounded step runs past its end; the
        // position is then extended along it.
        while (segment < path.size()) {
            const QPointF d = path[segment] - path[segment - 1];
            segLength = std::hypot(d.x(), d.y());
            if (at <= segmentStart + segLength || segment + 1 == path.size())
                break;
            segmentStart += segLength;
            ++segment;
        }
        const QPointF a = path[segment - 1], b = path[segment];
        const double t = segLength > 0 ? (at - segmentStart) / segLength : 0;
        const QPointF pos = a + (b - a) * t;
        // The value -10 means that characters follow the path; other values are tenths of a
        // degree. The sign is turned because Y grows downwards while font angles run
        // anticlockwise: a segment falling to the right at 45 degrees gives -45, then 315, and an
        // orientation of 3150.
        double degrees = O.PathCharAngle == -10
                             ? -std::atan2(b.y() - a.y(), b.x() - a.x()) / kDegree
                             : O.PathCharAngle / 10.0;
        if (degrees < 0)
            degrees += 360;
        font.Orientation = RoundInt(degrees * 10);
        const QString ch = text.mid(i, 1);
        const std::string utf8 = ch.toStdString();
        const double cw = metrics.horizontalAdvance(ch), ascent = metrics.ascent();
        const double r = degrees * kDegree, cs = std::cos(r), sn = std::sin(r);
        // The cell's top-left, so that the character's baseline centre lies on the path.
        const double x = pos.x() - cw / 2 * cs - ascent * sn;
        // At 0 degrees this is pos.y() - ascent; at 90 degrees, with the text running upwards, it
        // is pos.y() + cw / 2.
        const double y = pos.y() + cw / 2 * sn - ascent * cs;
        canvas.TextOut(RoundInt(x), RoundInt(y), utf8);
        Extend(RoundInt(x), RoundInt(y));
        Extend(RoundInt(pos.x() + cw), RoundInt(pos.y() + cw));
        Extend(RoundInt(pos.x() - cw), RoundInt(pos.y() - cw));
    }
}

void TDrawing::Ruler() {
    double ux = 1, uy = 1;
    V.ComputeUnitScale(ux, uy, O.RulerUnit);
    const double length =
        std::hypot(std::abs(double(O.X2) - O.X1) * ux, std::abs(double(O.Y2) - O.Y1) * uy);
    SelectFont(0);
    C.Pen().SetColor(O.PenColor);
    Segment({X1, Y1}, {X2, Y2});
    ExtendBox();
    platform::TCanvas& canvas = C.Canvas();
    if (O.RulerType == 0) {
        canvas.Font().Orientation = 0;
        const TRect clip{0, 0, Dest.Width(), Dest.Height()};
        // The step is a tenth of a unit in destination pixels: with ux = 0.1 and ZX = 2 it is 2 /
        // 1 = 2 pixels, so the whole units, which alone get a number, lie 20 pixels apart.
        for (const TIEVRulerTick& t : IEVRulerTicks({X1, Y1}, {X2, Y2}, ZX / (ux * 10), ZX, clip)) {
            C.DrawLine(RoundInt(t.FootX), RoundInt(t.FootY), RoundInt(t.EndX), RoundInt(t.EndY));
            Extend(RoundInt(t.EndX), RoundInt(t.EndY));
            if (t.Index % 10 != 0)
                continue;
            const std::string label = std::to_string(t.Index / 10);
            const int32_t tw = canvas.TextWidth(label), th = canvas.TextHeight(label);
            // Centred on the tick's end, with the bottom of the number 20 pixels below it.
            const int32_t x = RoundInt(t.EndX) - tw / 2, y = RoundInt(t.EndY) + 20 - th;
            canvas.TextOut(x, y, label);
            Extend(TRect{x, y, x + tw, y + th});
        }
        return;
    }
    // End caps across both ends.
    const double dx = X2 - X1, dy = Y2 - Y1, len = std::hypot(dx, dy);
    // The unit vector across the line. A line of no length has no direction, so (0, 1) is used in
    // place of a division by zero.
    const double nx = len > 0 ? -dy / len : 0, ny = len > 0 ? dx / len : 1;
    // Half the cap's length, which makes a whole cap 9 bitmap pixels at the current zoom.
    const double cap = 9 * ZX / 2;
    for (const TPoint& e : {TPoint{X1, Y1}, TPoint{X2, Y2}}) {
        const TPoint a{RoundInt(e.X + nx * cap), RoundInt(e.Y + ny * cap)};
        const TPoint b{RoundInt(e.X - nx * cap), RoundInt(e.Y - ny * cap)};
        Segment(a, b);
        Extend(a.X, a.Y);
        Extend(b.X, b.Y);
    }
    const std::string value = IEFloatToStrF(length, ffFixed, V.FloatPrecision, V.FloatDigits) +
                              " " + std::string(IEUnitName(O.RulerUnit));
    double degrees = IELineAngle(X1, Y1, X2, Y2) / kDegree;
    TPoint start{X1, Y1}, stop{X2, Y2};
    // A line running leftwards would carry its text upside down, so it is read from its other end:
    // 180 degrees becomes 0 with the ends swapped, and 100 becomes -80 and then 280.
    if (degrees > 90 && degrees < 270) {
        degrees -= 180;
        std::swap(start, stop);
    }
    if (degrees < 0)
        degrees += 360;
    // The space holds the number off the end cap it stands next to. It is part of the measured
    // width, so the placing below allows for it.
    const std::string text = O.RulerType == 1   ? " " + value
                             : O.RulerType == 3 ? value + " "
                                                : value;
    canvas.Font().Orientation = RoundInt(degrees * 10);
    const int32_t tw = canvas.TextWidth(text), th = canvas.TextHeight(text);
    const double r = degrees * kDegree, cs = std::cos(r), sn = std::sin(r);
    const double lineLength = std::hypot(double(stop.X - start.X), double(stop.Y - start.Y));
    // Type 1 stands at the start, type 2 in the middle and the others at the far end: on a line of
    // 200 with a text of 60 that is 0, 70 and 140.
    const double along = O.RulerType == 1   ? 0
                         : O.RulerType == 2 ? (lineLength - tw) / 2
                                            : lineLength - tw;
    // The text stands on the line: its cell's bottom-left lies at the point along it.
    const double x = start.X + along * cs - th * sn;
    const double y = start.Y - along * sn - th * cs;
    canvas.TextOut(RoundInt(x), RoundInt(y), text);
    // The four corners of the turned text cell, as its top-left and size alone would not cover it
    // at an angle.
    Extend(RoundInt(x), RoundInt(y));
    Extend(RoundInt(x + tw * cs), RoundInt(y - tw * sn));
    Extend(RoundInt(x + tw * cs + th * sn), RoundInt(y - tw * sn + th * cs));
    Extend(RoundInt(x + th * sn), RoundInt(y + th * cs));
}

// Returns the points without the factor, in client pixels when Screen is set; DrawObject stores
// them as the object's grips.
std::vector<TPoint> TDrawing::Polyline() {
    std::vector<TPoint> grips;
    C.Pen().SetLineJoin(ieljRound);
    const TRect& base = O.PointsBase;
    // A base that is a single point gives nothing to scale from; one that is flat in one direction
    // is still drawn.
    if (O.Points.empty() || (base.Left == base.Right && base.Top == base.Bottom))
        return grips;
    // Points stay in the coordinates of PointsBase and are stretched to the object's present
    // corners, so a resize need not rewrite them.
    const double sx = IEVPolylineScale(O.X1, O.X2, base.Left, base.Right);
    const double sy = IEVPolylineScale(O.Y1, O.Y2, base.Top, base.Bottom);
    std::vector<TPoint> points;
    points.reserve(O.Points.size());
    for (const TPoint& p : O.Points) {
        const TPoint q{MapX(IEVMapPolylineCoord(p.X, base.Left, O.X1, sx)),
                       MapY(IEVMapPolylineCoord(p.Y, base.Top, O.Y1, sy))};
        points.push_back(q);
        grips.push_back({q.X / F, q.Y / F});
        Extend(q.X, q.Y);
    }
    // Only the outline that is painted gets clipped; the grips and DrawnRect have already taken
    // the full points.
    if (O.Closed)
        Polygon(points);
    else
        C.Polyline(points);
    return grips;
}

void TDrawing::Angle(bool Reflex) {
    C.Pen().SetLineJoin(ieljMiter);
    C.Pen().SetStyle(platform::psSolid);
    SelectFont(0);
    platform::TCanvas& canvas = C.Canvas();
    // Replaces the height set by SelectFont, with the sign dropped and at least 3 pixels, so that
    // the number stays visible when zoomed far out.
    canvas.Font().Height = std::clamp(
        RoundInt(std::abs(double(O.Font ? O.Font->Height() : 0)) * ZY), 3, kMaxFontHeight);
    canvas.Font().Orientation = 0;
    // A Greek system writes the angle in the Greek character set.
    if (IESystemLanguage() == msGreek)
        canvas.Font().Charset = 161;
    std::vector<TPoint> points;
    for (const TPoint& p : O.AnglePoints) {
        // The first unset point ends the list. Two set points give a single line without number or
        // arc, and fewer than two draw nothing.
        if (p.X == IEVUnsetCoord && p.Y == IEVUnsetCoord)
            break;
        points.push_back({MapX(p.X), MapY(p.Y)});
        Extend(points.back().X, points.back().Y);
    }
    if (points.size() >= 2)
        C.Polyline(points);
    if (points.size() < 3)
        return;
    // The angle comes from the bitmap coordinates, so the rounding of the mapped points does not
    // affect it; the vertex is the second point.
    const TPoint &p1 = O.AnglePoints[0], &v = O.AnglePoints[1], &p3 = O.AnglePoints[2];
    double degrees = IEAngleAtVertex(p1.X, p1.Y, v.X, v.Y, p3.X, p3.Y) / kDegree;
    // With Reflex set, an angle of 180 or more is shown as what is left to 360: 270 becomes 90,
    // and the arc's ends are swapped below so that it spans the same side. Otherwise 270 is shown
    // as it is.
    const bool reflex = Reflex && degrees >= 180;
    if (reflex)
        degrees = 360 - degrees;
    const std::string text =
        IEFloatToStrF(degrees, ffFixed, V.FloatPrecision, V.FloatDigits) + "\u00B0";
    const TPoint& cv = points[1];
    canvas.TextOut(cv.X, cv.Y, text);
    Extend(TRect{cv.X, cv.Y, cv.X + canvas.TextWidth(text), cv.Y + canvas.TextHeight(text)});
    // A quarter of the shorter arm, so that the arc touches both: arms of 80 and 200 give a radius
    // of 20. Below one pixel no arc is drawn.
    const double r = std::min(IEDistance(cv.X, cv.Y, points[0].X, points[0].Y),
                              IEDistance(cv.X, cv.Y, points[2].X, points[2].Y)) /
                     4;
    const int32_t ri = RoundInt(r);
    if (ri < 1)
        return;
    const TPoint& from = reflex ? points[0] : points[2];
    const TPoint& to = reflex ? points[2] : points[0];
    C.Arc(cv.X - ri, cv.Y - ri, cv.X + ri, cv.Y + ri, from.X, from.Y, to.X, to.Y);
}

void TDrawing::Memo(bool Edited, TIEBitmap* Bitmap, QImage* AlphaPlane) {
    // Drawn first, so that the text lies over it.
    if (O.MemoHasBitmap && !Alpha)
        Picture(Bitmap, rfNone, AlphaPlane);
    ExtendBox();
    if (Edited)
        return;
    // A control of its own lays the text out and draws it, then hands the buffers back.
    TIETextControl control;
    IELogFontToFont(O.Font.value_or(TIELogFont{}), control.Font);
    control.Font.Color = O.PenColor;
    control.TextBrush = platform::TBrush{O.BrushColor, O.MemoBackStyle};
    control.TextAlign = O.TextAlign;
    control.FrameBrush = platform::TBrush{O.BrushColor, O.BrushStyle};
    control.SetSingleFormat(O.MemoSingleFormat);
    control.AutoHeight = O.AutoSize;
    control.LineSpacing = O.MemoLineSpacing;
    control.FramePen = platform::TPen{O.MemoBorderColor, 1, O.MemoBorderStyle, platform::pmCopy};
    control.FixedLineHeight = O.MemoFixedLineHeight;
    control.MarginLeft = O.MemoMargins[0];
    control.MarginTop = O.MemoMargins[1];
    control.MarginRight = O.MemoMargins[2];
    control.MarginBottom = O.MemoMargins[3];
    control.Zoom = ZY;
    control.AlphaPass = Alpha;
    // The record's text and formats are moved out, not copied, and stay unusable until TakeBuffers
    // returns them. An early return in between would lose the object's text.
    control.LendBuffers(std::move(O.Text), std::move(O.CharFormatIndex), std::move(O.CharFormats));
    control.Reset();
    // Width and height go in without the zoom, as the control has a Zoom of its own: 400 pixels at
    // a ZX of 2 are passed as 200. The position stays in destination pixels.
    control.LayOutAndDraw(C, X1, Y1, RoundInt((X2 - X1) / ZX), RoundInt((Y2 - Y1) / ZY));
    control.TakeBuffers(O.Text, O.CharFormatIndex, O.CharFormats);
}

} // namespace

// Returns false for a hidden object or one outside the drawing area, and neither callback runs for
// these. Otherwise it returns true, even when the callback did the drawing or the kind is unknown.
bool TZazodEdVect::DrawObject(TIEVObject& Record, int32_t hobj, bool AlphaPass, int32_t Factor,
                              TIEBitmap* CacheBitmap, bool ScreenScale, bool Clip,
                              platform::TBitmap& Destination) {
    // Built before the visibility test, so DrawnRect and DrawnPenWidth are reset for hidden
    // objects as well. The object is drawn opaque when the colours go into a cache bitmap.
    TDrawing d(*this, Record, Destination, AlphaPass, Factor, ScreenScale,
               ObjAntialias && !fQuickDrawing, CacheBitmap && !AlphaPass);
    if (!(Record.Style & IEVS(vosVisible)))
        return false;
    const TRect box{std::min(d.X1, d.X2), std::min(d.Y1, d.Y2), std::max(d.X1, d.X2),
                    std::max(d.Y1, d.Y2)};
    // The box is in destination pixels, so the view's area is multiplied by the same factor before
    // the two are compared.
    if (Clip && !IERectsOverlap(box.Left, box.Top, box.Right, box.Bottom, 0, 0,
                                GetDrawAreaWidth() * Factor, GetDrawAreaHeight() * Factor))
        return false;
    // The cache's alpha plane takes a picture's own alpha.
    QImage* alphaPlane = nullptr;
    // If no plane is found the pointer stays null, and Picture blends into the destination
    // instead.
    if (CacheBitmap && !AlphaPass && CacheBitmap->HasAlphaChannel())
        if (platform::TBitmap* plane = CacheBitmap->EnsureAlphaChannel()->GetVclBitmap())
            alphaPlane = plane->Canvas().DirectSurface();
    bool handled = false;
    // Setting handled skips the built-in drawing below. OnAfterDrawObject still runs and receives
    // the flag.
    if (OnBeforeDrawObject)
        OnBeforeDrawObject(this, hobj, Destination, box, AlphaPass, handled);
    if (!handled) {
        // A negative handle does not count as edited, even if fEditedHandle holds the same
        // negative value.
        const bool edited = hobj >= 0 && hobj == fEditedHandle;
        switch (Record.Kind) {
        case vokLine:
            d.Line();
            break;
        case vokLabelLine:
            d.Line();
            d.Label();
            break;
        case vokBox:
            d.Box();
            break;
        case vokEllipse:
            d.Ellipse();
            break;
        case vokArc:
            d.Arc();
            break;
        case vokBitmap:
            d.Picture(GetSharedBitmap(Record.BitmapIndex),
                      fDragging ? rfNone : BitmapResampleFilter, alphaPlane);
            break;
        case vokText:
            d.Text(edited);
            break;
        case vokMemo:
            d.Memo(edited, GetSharedBitmap(Record.BitmapIndex), alphaPlane);
            break;
        case vokRuler:
            d.Ruler();
            break;
        case vokPolyline:
            // Replaced at each drawing, and emptied when there are no points. When a callback
            // handles the object the former grips remain.
            Record.GripPoints = d.Polyline();
            break;
        case vokAngle:
            d.Angle(fReflexAngle);
            break;
        case vokCustom:
            // The custom object gets the mapped corners and both scales. DrawnRect takes the box
            // even when there is none, and anything painted outside the box is not recorded.
            if (Record.Custom)
                Record.Custom->Draw(Destination, d.X1, d.Y1, d.X2, d.Y2, AlphaPass, d.ZX, d.ZY);
            d.ExtendBox();
            break;
        default:
            break;
        }
    }
    if (OnAfterDrawObject)
        OnAfterDrawObject(this, hobj, Destination, box, AlphaPass, handled);
    return true;
}

} // namespace imaging
