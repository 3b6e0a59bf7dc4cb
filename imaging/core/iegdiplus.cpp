/*
 * Each drawing call goes one of two ways: straight to the platform canvas, or through that
 * canvas's own QPainter with the wrapped pen and brush translated to Qt. The load count and the
 * allowed flag decide whether the layer is active. A TIECanvas reads that answer once, in its
 * constructor, and keeps it for its lifetime. The pen and brush wrappers hold their own values for
 * the Qt path and write them through for the plain one. On the Qt path a shape is built as a path
 * or point list, and a Painting object borrows the painter for that one call.
 */
#include "imaging/core/iegdiplus.h"

#include "imaging/core/hyieutils_geometry.h"
#include "imaging/core/hyieutils_numeric.h"

#include "platform/rtl/Exception.h"
#include "platform/rtl/Round.h"

#include <QPainterPath>
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace imaging {

namespace {

// Loads not yet matched by an unload; gLoaded falls only when an unload brings this to exactly 0.
int32_t gLoadCount = 0;
bool gLoaded = false;

// fromRgba keeps the alpha byte; QColor's constructor from a QRgb would drop it and make every
// colour opaque.
QColor ToQColorARGB(platform::TColor Color, uint8_t Alpha) {
    return QColor::fromRgba(IETColor2ARGB(Color, Alpha));
}

// The dash patterns of the antialiased layer, in pen widths, by pen style (Qt's own differ).
const QList<qreal>* DashPattern(platform::TPenStyle Style) {
    // Qt scales the entries by the pen width: psDash at width 2 gives 6 pixels on and 2 off. The
    // array is static, so the returned pointers stay valid.
    static const std::array<QList<qreal>, 4> patterns{QList<qreal>{3, 1}, QList<qreal>{1, 1},
                                                      QList<qreal>{3, 1, 1, 1},
                                                      QList<qreal>{3, 1, 1, 1, 1, 1}};
    switch (Style) {
    case platform::psDash:
        return &patterns[0];
    case platform::psDot:
        return &patterns[1];
    case platform::psDashDot:
        return &patterns[2];
    case platform::psDashDotDot:
        return &patterns[3];
    default:
        return nullptr;
    }
}

// Hatch styles matched by name.
Qt::BrushStyle HatchPattern(platform::TBrushStyle Style) {
    switch (Style) {
    case platform::bsHorizontal:
        return Qt::HorPattern;
    case platform::bsVertical:
        return Qt::VerPattern;
    case platform::bsFDiagonal:
        return Qt::FDiagPattern;
    case platform::bsBDiagonal:
        return Qt::BDiagPattern;
    case platform::bsCross:
        return Qt::CrossPattern;
    case platform::bsDiagCross:
        return Qt::DiagCrossPattern;
    default:
        return Qt::SolidPattern;
    }
}

void Order(int32_t& A, int32_t& B) {
    if (A > B)
        std::swap(A, B);
}

constexpr double kDegreesPerRadian = 57.295779513082320877;

} // namespace

// The count rises even when the layer is not allowed, so each later unload still has its partner.
void IEGDIPlusLoad() {
    ++gLoadCount;
    if (IEGDIPlusAllowed)
        gLoaded = true;
}

// With two loads outstanding, the first unload leaves the count at 1 and the layer loaded; the
// second clears it.
void IEGDIPlusUnload() {
    --gLoadCount;
    if (gLoaded && gLoadCount == 0)
        gLoaded = false;
}

bool IEGDIPlusLoaded() {
    return gLoaded;
}

// The allowed flag is tested again here, so clearing it after a load stops new canvases from using
// the layer; a TIECanvas already made keeps its choice.
bool IEGDIPlusActive() {
    return IEGDIPlusAllowed && gLoaded;
}

void IEGDIPlusUnitInit() {
    IEGDIPlusAllowed = true;
    gLoaded = false;
    gLoadCount = 0;
}

void IEGDIPlusUnitFinal() {}

// ---- TIEPen ----

TIEPen::TIEPen(platform::TPen& Pen)
    : fPen(Pen), fColor(Pen.Color), fWidth(float(Pen.Width)), fStyle(Pen.Style) {}

void TIEPen::SetColor(platform::TColor Value) {
    fColor = Value;
    fPen.Color = Value;
}

// The fraction survives only in fWidth: 2.7 strokes 2.7 wide through Qt, while the platform pen
// gets 2.
void TIEPen::SetWidth(float Value) {
    fWidth = Value;
    fPen.Width = int(std::trunc(Value));
}

void TIEPen::SetStyle(platform::TPenStyle Value) {
    fStyle = Value;
    fPen.Style = Value;
}

// Builds a fresh pen on each call, so changes to colour, width or style show in the next stroke.
QPen TIEPen::QtPen() const {
    QPen pen(ToQColorARGB(fColor, fStyle == platform::psClear ? 0 : fTransparency));
    pen.setWidthF(fWidth);
    pen.setCapStyle(Qt::FlatCap);
    static constexpr std::array<Qt::PenJoinStyle, 3> joins{Qt::MiterJoin, Qt::BevelJoin,
                                                           Qt::RoundJoin};
    // A join value past the table falls back to round instead of reading outside it.
    pen.setJoinStyle(fLineJoin < joins.size() ? joins[fLineJoin] : Qt::RoundJoin);
    pen.setMiterLimit(10);
    // Setting a pattern also switches the pen to a custom dash style; styles without one keep
    // QPen's solid line.
    if (const QList<qreal>* dashes = DashPattern(fStyle))
        pen.setDashPattern(*dashes);
    return pen;
}

// ---- TIEBrush ----

TIEBrush::TIEBrush(platform::TBrush& Brush)
    : fBrush(Brush), fColor(Brush.Color), fStyle(Brush.Style) {}

void TIEBrush::SetColor(platform::TColor Value) {
    fColor = Value;
    fBrush.Color = Value;
}

void TIEBrush::SetStyle(platform::TBrushStyle Value) {
    fStyle = Value;
    fBrush.Style = Value;
}

void TIEBrush::Fill(QPainter& Painter, const QPainterPath& Path) const {
    if (fStyle == platform::bsClear)
        return;
    if (fStyle == platform::bsSolid) {
        Painter.fillPath(Path, ToQColorARGB(fColor, fTransparency));
        return;
    }
    // Qt's hatch brush paints only the pattern's lines, so the background has to go down first to
    // show in the gaps.
    if (BackTransparency > 0)
        Painter.fillPath(Path, ToQColorARGB(BackColor, BackTransparency));
    Painter.fillPath(Path, QBrush(ToQColorARGB(fColor, fTransparency), HatchPattern(fStyle)));
}

// ---- TIECanvas ----

class TIECanvas::Painting {
public:
    explicit Painting(TIECanvas& Owner)
        : fCanvas(Owner.fCanvas), fPainter(Owner.fCanvas.BorrowPainter()) {
        if (!fPainter)
            return;
        fPainter->setCompositionMode(QPainter::CompositionMode_SourceOver);
        fPainter->setRenderHint(QPainter::Antialiasing, Owner.fAntiAlias);
        fPainter->setBrush(Qt::NoBrush);
        // Antialiased, pixel centres lie on whole coordinates; Qt's aliased drawing already
        // fills the pixel right of and below a whole coordinate.
        if (Owner.fAntiAlias)
            fPainter->translate(0.5, 0.5);
    }
    // Gives the painter back on every way out of the scope, and only if one was really borrowed.
    ~Painting() {
        if (fPainter)
            fCanvas.ReturnPainter();
    }
    // A copy would return the same painter a second time.
    Painting(const Painting&) = delete;
    Painting& operator=(const Painting&) = delete;
    QPainter* get() const { return fPainter; }

private:
    platform::TCanvas& fCanvas;
    QPainter* fPainter;
};

TIECanvas::TIECanvas(platform::TCanvas& Canvas, bool UseGDIPlus, bool AntiAlias)
    : fCanvas(Canvas), fPen(Canvas.Pen()), fBrush(Canvas.Brush()),
      fUseGDIPlus(UseGDIPlus && IEGDIPlusActive()) {
    // Only the Qt path needs a surface; with the layer off, an empty canvas is accepted.
    if (fUseGDIPlus && (Canvas.Width() == 0 || Canvas.Height() == 0))
        throw platform::Exception("Cannot create TIECanvas. GdipCreateFromHDC failed.");
    SetSmoothingMode(AntiAlias ? 5 : 2);
    // Starts from the canvas's own pen position, so a LineTo without a MoveTo continues from
    // there.
    fPos = Canvas.PenPos();
}

// The order decides who owns the inner half of the outline: filling first leaves the whole stroke
// visible, filling last paints over its inside half.
void TIECanvas::StrokeAndFill(const QPainterPath& Path, bool FillFirst) {
    Painting painting(*this);
    QPainter* p = painting.get();
    if (!p)
        return;
    const bool stroke = fPen.Style() != platform::psClear;
    if (FillFirst)
        fBrush.Fill(*p, Path);
    if (stroke)
        p->strokePath(Path, fPen.QtPen());
    if (!FillFirst)
        fBrush.Fill(*p, Path);
}

void TIECanvas::MoveTo(int32_t X, int32_t Y) {
    fPos = {X, Y};
    if (!fUseGDIPlus)
        fCanvas.MoveTo(X, Y);
}

// Both branches must update fPos, since the Qt path takes the next line's start from it and PenPos
// reports it.
void TIECanvas::LineTo(int32_t X, int32_t Y) {
    if (!fUseGDIPlus) {
        fCanvas.LineTo(X, Y);
        fPos = {X, Y};
        return;
    }
    DrawLine(fPos.X, fPos.Y, X, Y);
    fPos = {X, Y};
}

void TIECanvas::DrawLine(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
    if (!fUseGDIPlus) {
        // Two points enclose no area, so the polygon comes out as just the line.
        const std::array<platform::TPoint, 2> points{platform::TPoint{X1, Y1}, {X2, Y2}};
        fCanvas.Polygon(points);
        return;
    }
    if (fPen.Style() == platform::psClear)
        return;
    Painting painting(*this);
    if (QPainter* p = painting.get()) {
        p->setPen(fPen.QtPen());
        p->drawLine(QPointF(X1, Y1), QPointF(X2, Y2));
    }
}

void TIECanvas::FillRect(const platform::TRect& R) {
    if (!fUseGDIPlus) {
        fCanvas.FillRect(R);
        return;
    }
    int32_t l = R.Left, t = R.Top, r = R.Right, b = R.Bottom;
    Order(l, r);
    Order(t, b);
    QPainterPath path;
    // Right and bottom are exclusive. Left 10 and right 20 give a path from 10 to 19, which the
    // half-pixel shift moves to 10.5 to 19.5: pixels 10 and 19 are half covered, 11 to 18 fully.
    path.addRect(QRectF(l, t, r - l - 1, b - t - 1));
    Painting painting(*this);
    if (QPainter* p = painting.get())
        fBrush.Fill(*p, path);
}

void TIECanvas::RectangleXY(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
    if (!fUseGDIPlus) {
        fCanvas.Rectangle(X1, Y1, X2, Y2);
        return;
    }
    Order(X1, X2);
    Order(Y1, Y2);
    QPainterPath path;
    // The outline runs through the centres of the first and last pixels: for 10 to 20 a one-pixel
    // pen covers columns 10 and 19.
    path.addRect(QRectF(X1, Y1, X2 - X1 - 1, Y2 - Y1 - 1));
    StrokeAndFill(path, true);
}

void TIECanvas::EllipseXY(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
    if (!fUseGDIPlus) {
        fCanvas.Ellipse(platform::TRect{X1, Y1, X2, Y2});
        return;
    }
    Order(X1, X2);
    Order(Y1, Y2);
    // For a box from 0 to 20 and width 4, d is 2: the box becomes 2 to 18, the ellipse spans 2 to
    // 17, and the stroke reaches from 0 to 19.
    if (fPen.Width() != 1) {
        // Pulled in so that the stroke stays inside the box.
        const int32_t d = int32_t(platform::Round(fPen.Width() / 2.0));
        X1 += d;
        Y1 += d;
        X2 -= d;
        Y2 -= d;
    }
    QPainterPath path;
    path.addEllipse(QRectF(X1, Y1, X2 - X1 - 1, Y2 - Y1 - 1));
    StrokeAndFill(path, true);
}

void TIECanvas::Polygon(std::span<const platform::TPoint> Points) {
    if (!fUseGDIPlus) {
        fCanvas.Polygon(Points);
        return;
    }
    if (Points.empty())
        return;
    QPolygonF polygon;
    for (const platform::TPoint& point : Points)
        polygon.append(QPointF(point.X, point.Y));
    QPainterPath path;
    path.setFillRule(Qt::OddEvenFill);
    path.addPolygon(polygon);
    // addPolygon leaves the figure open; without this the stroke would miss the edge from the last
    // point to the first.
    path.closeSubpath();
    StrokeAndFill(path, false);
}

void TIECanvas::Polyline(std::span<const platform::TPoint> Points) {
    if (!fUseGDIPlus) {
        fCanvas.Polyline(Points);
        return;
    }
    if (Points.size() < 2 || fPen.Style() == platform::psClear)
        return;
    QPolygonF polyline;
    for (const platform::TPoint& point : Points)
        polyline.append(QPointF(point.X, point.Y));
    Painting painting(*this);
    if (QPainter* p = painting.get()) {
        p->setPen(fPen.QtPen());
        p->drawPolyline(polyline);
    }
}

void TIECanvas::Arc(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3,
                    int32_t X4, int32_t Y4) {
    // From the end point's direction a clockwise turn by the angle at the centre from the start
    // point to the end point (Qt counts angles counter-clockwise): the arc runs counter-clockwise
    // from the start point's direction to the end point's.
    const int32_t cx = (X1 + X2) / 2, cy = (Y1 + Y2) / 2;
    const double a = IELineAngle(cx, cy, X4, Y4) * kDegreesPerRadian;
    const double s = IEAngleAtVertex(X3, Y3, cx, cy, X4, Y4) * kDegreesPerRadian;
    const QRectF box(X1, Y1, X2 - X1 + 1, Y2 - Y1 + 1);
    QPainterPath path;
    path.arcMoveTo(box, a);
    // A negative sweep is clockwise in Qt: with a = 90 and s = 90 the path goes from the top to
    // the right-hand side.
    path.arcTo(box, a, -s);
    if (fPen.Style() == platform::psClear)
        return;
    if (fUseGDIPlus) {
        Painting painting(*this);
        if (QPainter* p = painting.get())
            p->strokePath(path, fPen.QtPen());
        return;
    }
    // The platform canvas has no arc call of its own: the same outline, aliased, opaque.
    if (QPainter* p = fCanvas.BorrowPainter()) {
        // This painter is borrowed without Painting, so the hints it needs are set here and it
        // must be returned by hand.
        p->setRenderHint(QPainter::Antialiasing, false);
        p->setCompositionMode(QPainter::CompositionMode_SourceOver);
        p->strokePath(path, QPen(ToQColorARGB(fPen.Color(), 255), std::max(1, int(fPen.Width()))));
        fCanvas.ReturnPainter();
    }
}

void TIECanvas::RoundRect(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t W, int32_t H) {
    if (!fUseGDIPlus) {
        fCanvas.RoundRect(platform::TRect{X1, Y1, X2, Y2}, W, H);
        return;
    }
    Order(X1, X2);
    Order(Y1, Y2);
    const int32_t width = X2 - X1, height = Y2 - Y1;
    // W and H are the full diameters of the corner ellipses. Capping them at the box keeps the
    // arcs from crossing: width 10 with W 30 gives 10, and the straight top edge vanishes.
    W = std::min(W, width);
    H = std::min(H, height);
    // Four corner arcs, each a quarter turn clockwise on the screen, then back up the left edge.
    const QRectF topLeft(X1, Y1, W, H), topRight(X1 + width - W, Y1, W, H),
        bottomRight(X1 + width - W, Y1 + height - H, W, H), bottomLeft(X1, Y1 + height - H, W, H);
    QPainterPath path;
    path.setFillRule(Qt::OddEvenFill);
    path.arcMoveTo(topLeft, 180);
    // arcTo first draws a line from the current point to the arc's start, so the straight edges
    // between corners come from the next three calls.
    path.arcTo(topLeft, 180, -90);
    path.arcTo(topRight, 90, -90);
    path.arcTo(bottomRight, 0, -90);
    path.arcTo(bottomLeft, 270, -90);
    // Back to where the first arc began; dividing by 2.0 keeps the half for odd H, so 5 gives 2.5.
    path.lineTo(X1, Y1 + H / 2.0);
    StrokeAndFill(path, true);
}

void TIECanvas::TextRect(const platform::TRect& R, int32_t X, int32_t Y, std::string_view S) {
    // The saved state confines the narrowed clip to this one text; without the restore, later
    // drawing would stay clipped to R.
    const int saved = fCanvas.SaveDC();
    fCanvas.IntersectClipRect(R);
    fCanvas.TextOut(X, Y, S);
    fCanvas.RestoreDC(saved);
}

} // namespace imaging
