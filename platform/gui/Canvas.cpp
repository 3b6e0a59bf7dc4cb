/*
 * Carries out the canvas's drawing on a QImage through a QPainter that is opened at the first need
 * and kept open between calls. Callers give coordinates relative to the current origin; the public
 * methods add it, and the internal helpers work in surface pixels. Drawing state (pen, brush,
 * font, clip, origin, pen position) lives in fState, which SaveDC and RestoreDC stack, while flags
 * beside it record how much of that state the open painter already holds. Whatever reads or
 * replaces the surface behind the painter has to close it with EndPainting first. Composition
 * modes are set again before each paint, because the painter keeps the last one used.
 */
#include "platform/gui/Canvas.h"

#include "platform/gui/Bitmap.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace platform {
namespace {

// Pixel patterns of the styled one-pixel pens: lengths of on and off stretches in turn.
std::span<const int> DashPattern(TPenStyle style) {
    // The patterns have an even number of entries, so even indexes stay the painted stretches
    // after the pattern wraps round.
    static constexpr std::array<int, 2> dash{18, 6};
    static constexpr std::array<int, 2> dot{3, 3};
    static constexpr std::array<int, 4> dashDot{9, 6, 3, 6};
    static constexpr std::array<int, 6> dashDotDot{9, 3, 3, 3, 3, 3};
    switch (style) {
    case psDash:
        return dash;
    case psDot:
        return dot;
    case psDashDot:
        return dashDot;
    case psDashDotDot:
        return dashDotDot;
    default:
        return {};
    }
}

// Serves wide lines and the outlines of rounded rectangles and ellipses, which QPainter strokes;
// one-pixel lines take their dashes from DashPattern instead. Styles not listed come out solid.
Qt::PenStyle QtPenStyle(TPenStyle style) {
    switch (style) {
    case psDash:
        return Qt::DashLine;
    case psDot:
        return Qt::DotLine;
    case psDashDot:
        return Qt::DashDotLine;
    case psDashDotDot:
        return Qt::DashDotDotLine;
    case psClear:
        return Qt::NoPen;
    default:
        return Qt::SolidLine;
    }
}

// Codes other than the three raster operations become SourceOver, which Blit turns into a plain
// overwrite when the source image has an alpha channel.
QPainter::CompositionMode RopComposition(uint32_t rop) {
    switch (rop) {
    case cmSrcPaint:
        return QPainter::RasterOp_SourceOrDestination;
    case cmSrcAnd:
        return QPainter::RasterOp_SourceAndDestination;
    case cmSrcInvert:
        return QPainter::RasterOp_SourceXorDestination;
    default:
        return QPainter::CompositionMode_SourceOver;
    }
}

// The part of an image with its pixels of the key colour fully transparent, in one pass for
// the 32-bit layouts the canvas paints.
QImage KeyedImage(const QImage& image, const QRect& part, TColor key) {
    // The top byte is masked off on both sides of the comparison because it carries no colour in
    // Format_RGB32.
    const uint32_t keyPixel = ToPixel(key) & 0x00FFFFFF;
    // The fast path indexes the rows directly, so the part must lie wholly inside the image. Other
    // parts go through QImage::copy, which pads what lies outside.
    if (image.format() == QImage::Format_RGB32 && image.rect().contains(part)) {
        QImage keyed(part.size(), QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < part.height(); ++y) {
            const auto* from =
                reinterpret_cast<const uint32_t*>(image.constScanLine(part.y() + y)) + part.x();
            auto* to = reinterpret_cast<uint32_t*>(keyed.scanLine(y));
            for (int x = 0; x < part.width(); ++x) {
                const uint32_t rgb = from[x] & 0x00FFFFFF;
                // In a premultiplied format zero is fully transparent, and an opaque pixel keeps
                // its colour bytes unchanged, so no multiplication is needed.
                to[x] = rgb == keyPixel ? 0 : rgb | 0xFF000000u;
            }
        }
        return keyed;
    }
    QImage keyed = image.copy(part).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // After the conversion a half-transparent pixel holds scaled colour bytes that could equal the
    // key by chance, so a match also requires full opacity.
    for (int y = 0; y < keyed.height(); ++y) {
        auto* row = reinterpret_cast<uint32_t*>(keyed.scanLine(y));
        for (int x = 0; x < keyed.width(); ++x)
            if ((row[x] & 0x00FFFFFF) == keyPixel && (row[x] >> 24) == 0xFF)
                row[x] = 0;
    }
    return keyed;
}

// The pixels a signed extent covers: origin o with extent n >= 0 covers o .. o + n - 1,
// with extent -n it covers o - n + 1 .. o.
int SpanStart(int origin, int extent) {
    // With origin 10 and extent -3 the pixels are 8 to 10, and the start is 10 - 3 + 1 = 8.
    return extent >= 0 ? origin : origin + extent + 1;
}

// "&x" underlines x, "&&" is one "&", a lone "&" at the end is dropped. Answers the text
// without the marks and the position of the first underlined character (-1 for none).
QString StripPrefixes(const QString& text, int& underline) {
    QString out;
    out.reserve(text.size());
    // The position counts characters of the stripped text, not of the input: "A&&B&C" becomes
    // "A&BC" with underline 3.
    underline = -1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'&') {
            out.append(text[i]);
            continue;
        }
        // A mark with nothing after it ends the loop before the next character would be read out
        // of range.
        if (i + 1 >= text.size())
            break;
        ++i;
        // The size is taken before the append, so it is the index the marked character is about to
        // get. Later marks are removed too but do not move the underline.
        if (text[i] != u'&' && underline < 0)
            underline = int(out.size());
        out.append(text[i]);
    }
    return out;
}

// A stretch of the display string that DrawText paints as one row; the length excludes the line
// break or the blank at which it was split.
struct TextLine {
    qsizetype start;
    qsizetype length;
};

bool IsLineEnd(QChar c) {
    return c == u'\r' || c == u'\n';
}

} // namespace

TCanvas::TCanvas(QImage* surface) : fSurface(surface) {}

// The painter must end before the image it paints on can go away.
TCanvas::~TCanvas() {
    EndPainting();
}

// The open painter belongs to the old surface, so it is closed before the pointer changes; the
// next paint opens one on the new surface.
void TCanvas::SetSurface(QImage* surface) {
    EndPainting();
    fSurface = surface;
}

// Closes the painter and forgets what it had been given. A new QPainter starts without clip and
// with its own font, so stale flags would leave later drawing unclipped or in the wrong font.
// Calling it with no painter open is harmless.
void TCanvas::EndPainting() {
    if (fPainter) {
        fPainter->end();
        fPainter.reset();
    }
    fClipApplied = false;
    fPainterFont.reset();
}

// Gives access to the image itself for work outside the painter, which is closed first. The result
// is nullptr when there is no surface or the image is null. The next call to Painter opens a new
// painter.
QImage* TCanvas::DirectSurface() {
    EndPainting();
    QImage* surface = AcquireSurface();
    return surface && !surface->isNull() ? surface : nullptr;
}

// The way to the painter for the drawing methods: opens it if needed and brings its clip up to
// date. Answers nullptr without a usable surface, so callers test the result before painting.
QPainter* TCanvas::Painter() {
    if (!fPainter) {
        QImage* surface = AcquireSurface();
        if (!surface || surface->isNull())
            return nullptr;
        fPainter = std::make_unique<QPainter>(surface);
        fClipApplied = false;
    }
    ApplyClip();
    return fPainter.get();
}

// Lends the painter with the origin as its translation, so the borrower draws in canvas
// coordinates. A non-null result must be matched by ReturnPainter. The canvas's own drawing
// methods add the origin themselves, so calling them in between would shift their output twice.
QPainter* TCanvas::BorrowPainter() {
    QPainter* p = Painter();
    if (p) {
        p->save();
        p->translate(fState.origin.X, fState.origin.Y);
    }
    return p;
}

// Undoes the save made by BorrowPainter, translation included, then signals the change. If the
// borrow failed there is no painter and nothing happens.
void TCanvas::ReturnPainter() {
    if (!fPainter)
        return;
    fPainter->restore();
    Changed();
}

// Needs an open painter without a transformation, since the region is in surface pixels. The flag
// keeps the clip from being set again on each call; DrawText relies on this, as its narrower
// temporary clip would otherwise be overwritten by the next Painter call.
void TCanvas::ApplyClip() {
    if (fClipApplied)
        return;
    if (fState.clip)
        fPainter->setClipRegion(*fState.clip);
    else
        fPainter->setClipping(false);
    fClipApplied = true;
}

int TCanvas::Width() const {
    const QImage* image = SourceImage();
    return image ? image->width() : 0;
}

int TCanvas::Height() const {
    const QImage* image = SourceImage();
    return image ? image->height() : 0;
}

// Fills a rectangle given in surface pixels, subject to the clip. It does not signal a change;
// callers do so once their whole drawing is done.
void TCanvas::FillDevice(const QRect& rect, const QColor& color, QPainter::CompositionMode mode) {
    if (QPainter* p = Painter()) {
        p->setCompositionMode(mode);
        p->fillRect(rect, color);
    }
}

QColor TCanvas::PenColor() const {
    return ToQColor(fState.pen.Color);
}

// With pmXor or pmNot a pixel painted twice returns to its old value, which is why the line code
// takes care to paint shared pixels once.
QPainter::CompositionMode TCanvas::PenComposition() const {
    switch (fState.pen.Mode) {
    case pmXor:
        return QPainter::RasterOp_SourceXorDestination;
    case pmNot:
        return QPainter::RasterOp_NotDestination;
    default:
        return QPainter::CompositionMode_SourceOver;
    }
}

QBrush TCanvas::QtBrush() const {
    // The table is indexed by the numeric value of the brush style, so its order must match that
    // enumeration and a new style needs an entry here.
    static constexpr std::array<Qt::BrushStyle, 8> styles{
        Qt::SolidPattern, Qt::NoBrush,      Qt::HorPattern,   Qt::VerPattern,
        Qt::FDiagPattern, Qt::BDiagPattern, Qt::CrossPattern, Qt::DiagCrossPattern};
    return QBrush(ToQColor(fState.brush.Color), styles[fState.brush.Style]);
}

// Fills the runs with the pen's colour and mode. The runs must not overlap, or an XOR pen would
// cancel itself where they do.
void TCanvas::PaintPixels(const std::vector<QRect>& runs) {
    QPainter* p = Painter();
    if (!p || runs.empty())
        return;
    p->setCompositionMode(PenComposition());
    const QColor color = PenColor();
    for (const QRect& run : runs)
        p->fillRect(run, color);
}

namespace {

// The first step of 0 .. steps - 1 at which reached(step) turns true (steps when it never
// does); reached must be false for a run of steps and true for the rest.
template <typename TReached> int64_t FirstStepReaching(int64_t steps, TReached reached) {
    // Steps below low are known to be false and those from high on true, so the range halves until
    // both meet. Even a line across the whole int range takes about 32 probes per search.
    int64_t low = 0, high = steps;
    while (low < high) {
        const int64_t middle = low + (high - low) / 2;
        if (reached(middle))
            high = middle;
        else
            low = middle + 1;
    }
    return low;
}

// How far the minor coordinate has moved at a step of a line: the nearest pixel, halves away
// from the start (the product needs more than 64 bits for lines across the whole int range).
int64_t MinorOffset(int64_t step, int64_t minor, int64_t steps) {
    // With 4 steps and a minor distance of 2, steps 0 to 3 give 0, 1, 1, 2: step 1 is exactly 0.5
    // and rounds to 1. The number of steps must not be zero; PaintLine ensures it by returning
    // early when both ends are equal.
    return int64_t((__int128(2) * step * minor + steps) / (__int128(2) * steps));
}

} // namespace

// One-pixel lines are walked here rather than by QPainter, which paints the end pixel too:
// the start pixel is painted, the end pixel is not, and the minor coordinate is rounded to
// the nearest pixel (halves away from the start). Consecutive pixels on one row or column
// are filled as one run. Only the steps whose pixels lie on the surface are walked (the
// dash pattern is advanced over those before them), so a line reaching far beyond the
// surface costs no more than one across it.
void TCanvas::PaintLine(TPoint from, TPoint to) {
    const TPen& pen = fState.pen;
    // Equal ends mean no pixels, as the end pixel is left out, and they would also make the step
    // count zero.
    if (pen.Style == psClear || from == to)
        return;
    QPainter* p = Painter();
    if (!p)
        return;
    // Wide pens are stroked by QPainter with round ends, so the rule about the unpainted end pixel
    // applies to one-pixel pens alone.
    if (pen.Width > 1) {
        p->setCompositionMode(PenComposition());
        p->setPen(QPen(PenColor(), pen.Width, QtPenStyle(pen.Style), Qt::RoundCap, Qt::RoundJoin));
        p->drawLine(from.X, from.Y, to.X, to.Y);
        return;
    }
    // The difference of two ints can exceed the int range, so it is taken in 64 bits.
    const int64_t dx = std::abs(int64_t(to.X) - from.X);
    const int64_t dy = std::abs(int64_t(to.Y) - from.Y);
    const int sx = to.X >= from.X ? 1 : -1;
    const int sy = to.Y >= from.Y ? 1 : -1;
    // The longer axis moves one pixel per step and the other follows by rounding, so the line has
    // no gaps. An exact diagonal counts as x-major.
    const bool xMajor = dx >= dy;
    const int64_t steps = xMajor ? dx : dy;
    const int64_t minor = xMajor ? dy : dx;
    const auto pixelX = [&](int64_t i) {
        return from.X + sx * (xMajor ? i : MinorOffset(i, minor, steps));
    };
    const auto pixelY = [&](int64_t i) {
        return from.Y + sy * (xMajor ? MinorOffset(i, minor, steps) : i);
    };

    // Each coordinate moves one way along the line, so the steps on the surface are one run:
    // from the last entry into the surface's columns and rows to the first exit from either.
    const int64_t width = p->device()->width(), height = p->device()->height();
    // Entry depends on the direction: moving right or down the line is in from 0 on, moving left
    // or up as soon as it is below the limit.
    const auto entered = [](int64_t c, int direction, int64_t limit) {
        return direction > 0 ? c >= 0 : c < limit;
    };
    const auto left = [](int64_t c, int direction, int64_t limit) {
        return direction > 0 ? c >= limit : c < 0;
    };
    // On a surface 100 wide, a level line from x = -50 to x = 200 enters at step 50 and leaves at
    // step 150, so just x = 0 to 99 are walked. A line that misses the surface gets an end no
    // greater than first, and the loop below does nothing.
    const int64_t first = std::max(
        FirstStepReaching(steps, [&](int64_t i) { return entered(pixelX(i), sx, width); }),
        FirstStepReaching(steps, [&](int64_t i) { return entered(pixelY(i), sy, height); }));
    const int64_t end =
        std::min(FirstStepReaching(steps, [&](int64_t i) { return left(pixelX(i), sx, width); }),
                 FirstStepReaching(steps, [&](int64_t i) { return left(pixelY(i), sy, height); }));

    const std::span<const int> pattern = DashPattern(pen.Style);
    size_t stretch = 0;
    // Pixels left in the current stretch, the one about to be painted included.
    int remaining = pattern.empty() ? 0 : pattern[0];
    const auto advancePattern = [&] {
        if (--remaining == 0) {
            stretch = (stretch + 1) % pattern.size();
            remaining = pattern[stretch];
        }
    };
    if (!pattern.empty()) {
        int period = 0;
        for (const int length : pattern)
            period += length;
        // Whole periods change nothing, so the remainder is enough: for psDash the period is 24,
        // and with 50 steps before the surface the pattern advances by 2, leaving 16 of the first
        // 18 pixels.
        for (int64_t skipped = first % period; skipped > 0; --skipped)
            advancePattern();
    }

    std::vector<QRect> runs;
    for (int64_t i = first; i < end; ++i) {
        const int x = int(pixelX(i));
        const int y = int(pixelY(i));
        bool on = true;
        if (!pattern.empty()) {
            on = stretch % 2 == 0;
            // The pattern advances on unpainted pixels too, otherwise a gap would never end.
            advancePattern();
        }
        if (!on)
            continue;
        // A line from (0, 0) to (4, 1) gives two runs: x = 0 to 1 on row 0 and x = 2 to 3 on row
        // 1. Both neighbours are tested because a line may run left or up.
        if (!runs.empty()) {
            QRect& last = runs.back();
            if (xMajor && last.top() == y && (x == last.right() + 1 || x == last.left() - 1)) {
                last.setLeft(std::min(last.left(), x));
                last.setRight(std::max(last.right(), x));
                continue;
            }
            if (!xMajor && last.left() == x && (y == last.bottom() + 1 || y == last.top() - 1)) {
                last.setTop(std::min(last.top(), y));
                last.setBottom(std::max(last.bottom(), y));
                continue;
            }
        }
        runs.emplace_back(x, y, 1, 1);
    }
    PaintPixels(runs);
}

// TextOut leaves the advance of its text unmeasured; it is measured here at the first question,
// with the font stored at that time, so a later font change has no effect on it. Code that needs
// the current position must go through this method rather than read fState.penPos.
TPoint TCanvas::PenPos() const {
    if (fPendingAdvance) {
        const int width =
            QFontMetrics(fPendingAdvance->font).horizontalAdvance(fPendingAdvance->text);
        const_cast<TCanvas*>(this)->fState.penPos.X += width;
        fPendingAdvance.reset();
    }
    return fState.penPos;
}

void TCanvas::MoveTo(int x, int y) {
    // An advance still pending belongs to the old position and would otherwise be added to the new
    // one.
    fPendingAdvance.reset();
    fState.penPos = {x, y};
}

void TCanvas::LineTo(int x, int y) {
    // PenPos must be asked before the position is overwritten, as it may still have to add a text
    // advance.
    const TPoint from = PenPos();
    fState.penPos = {x, y};
    const TPoint o = fState.origin;
    // The end pixel stays unpainted with a one-pixel pen, and the next LineTo starts on it, so a
    // chain paints its joints once.
    PaintLine({from.X + o.X, from.Y + o.Y}, {x + o.X, y + o.Y});
    Changed();
}

// Joins the points without closing the figure and leaves the pen position alone. Fewer than two
// points draw nothing.
void TCanvas::Polyline(std::span<const TPoint> points) {
    const TPoint o = fState.origin;
    for (size_t i = 1; i < points.size(); ++i)
        PaintLine({points[i - 1].X + o.X, points[i - 1].Y + o.Y},
                  {points[i].X + o.X, points[i].Y + o.Y});
    Changed();
}

// Paints the interior alone and leaves the outline and the change signal to Polygon. The pen's
// mode does not apply to the filling, and regions enclosed an even number of times stay empty.
void TCanvas::FillPolygon(std::span<const TPoint> points) {
    QPainter* p = Painter();
    if (!p || fState.brush.Style == bsClear || points.size() < 3)
        return;
    QPolygon polygon;
    polygon.reserve(qsizetype(points.size()));
    for (const TPoint& point : points)
        polygon.append(QPoint(point.X + fState.origin.X, point.Y + fState.origin.Y));
    p->setCompositionMode(QPainter::CompositionMode_SourceOver);
    p->setPen(Qt::NoPen);
    p->setBrush(QtBrush());
    p->drawPolygon(polygon, Qt::OddEvenFill);
}

void TCanvas::Polygon(std::span<const TPoint> points) {
    if (points.empty())
        return;
    FillPolygon(points);
    const TPoint o = fState.origin;
    for (size_t i = 0; i < points.size(); ++i) {
        const TPoint& a = points[i];
        // The remainder leads the last point back to the first, which closes the outline.
        const TPoint& b = points[(i + 1) % points.size()];
        PaintLine({a.X + o.X, a.Y + o.Y}, {b.X + o.X, b.Y + o.Y});
    }
    Changed();
}

void TCanvas::Rectangle(const TRect& rect) {
    const TRect r = rect.Normalized().Offset(fState.origin.X, fState.origin.Y);
    if (r.IsEmpty())
        return;
    const bool outline = fState.pen.Style != psClear;
    if (fState.brush.Style != bsClear) {
        // With an outline the filling stops one pixel short, so the edge pixels are combined by
        // the pen's mode with what was there before, not with the brush colour.
        const TRect inside = outline ? r.Inflate(-1, -1) : r;
        if (!inside.IsEmpty())
            if (QPainter* p = Painter()) {
                p->setCompositionMode(QPainter::CompositionMode_SourceOver);
                p->fillRect(ToQRect(inside), QtBrush());
            }
    }
    if (outline) {
        // In a rectangle one pixel wide the edges down and up would share a column, and an XOR pen
        // would erase part of its own line.
        if (r.Width() <= 2 || r.Height() <= 2) {
            // Every pixel is an edge pixel: paint each once.
            FillDevice(ToQRect(r), PenColor(), PenComposition());
        } else {
            // Right and Bottom lie just outside, hence the - 1. Each edge leaves its end pixel to
            // the next one: a 5 x 4 rectangle takes 4 + 3 + 4 + 3 = 14 pixels with a one-pixel
            // pen, its whole border with no corner painted twice.
            const TPoint corners[] = {{r.Left, r.Top},
                                      {r.Right - 1, r.Top},
                                      {r.Right - 1, r.Bottom - 1},
                                      {r.Left, r.Bottom - 1}};
            for (size_t i = 0; i < 4; ++i)
                PaintLine(corners[i], corners[(i + 1) % 4]);
        }
    }
    Changed();
}

void TCanvas::RoundRect(const TRect& rect, int cornerWidth, int cornerHeight) {
    const TRect r = rect.Normalized().Offset(fState.origin.X, fState.origin.Y);
    QPainter* p = Painter();
    if (!p || r.IsEmpty())
        return;
    p->setCompositionMode(PenComposition());
    // Width 0 is Qt's cosmetic pen, one pixel wide whatever the pen's own width is.
    p->setPen(QPen(PenColor(), 0, QtPenStyle(fState.pen.Style)));
    p->setBrush(QtBrush());
    // Qt's outline reaches one pixel beyond the size it is given, hence the - 1. The corner sizes
    // are full diameters and Qt wants radii, so a corner width of 10 becomes 5.
    p->drawRoundedRect(QRect(r.Left, r.Top, r.Width() - 1, r.Height() - 1), cornerWidth / 2.0,
                       cornerHeight / 2.0);
    Changed();
}

void TCanvas::Ellipse(const TRect& rect) {
    const TRect r = rect.Normalized().Offset(fState.origin.X, fState.origin.Y);
    QPainter* p = Painter();
    if (!p || r.IsEmpty())
        return;
    // The pen's mode governs the filling as well as the outline here, since QPainter paints both
    // in one call.
    p->setCompositionMode(PenComposition());
    p->setPen(QPen(PenColor(), 0, QtPenStyle(fState.pen.Style)));
    p->setBrush(QtBrush());
    p->drawEllipse(QRect(r.Left, r.Top, r.Width() - 1, r.Height() - 1));
    Changed();
}

// Uses the brush alone: no outline, and neither painting nor a change signal for an empty
// rectangle or a clear brush.
void TCanvas::FillRect(const TRect& rect) {
    const TRect r = rect.Normalized().Offset(fState.origin.X, fState.origin.Y);
    if (r.IsEmpty() || fState.brush.Style == bsClear)
        return;
    if (QPainter* p = Painter()) {
        p->setCompositionMode(QPainter::CompositionMode_SourceOver);
        if (fState.brush.Style == bsSolid)
            p->fillRect(ToQRect(r), ToQColor(fState.brush.Color));
        else
            p->fillRect(ToQRect(r), QtBrush());
    }
    Changed();
}

// Draws a one-pixel frame with the brush, not the pen. The side columns leave out the corners, and
// the size tests keep a frame one pixel wide or high from being painted twice.
void TCanvas::FrameRect(const TRect& rect) {
    const TRect r = rect.Normalized().Offset(fState.origin.X, fState.origin.Y);
    QPainter* p = Painter();
    if (!p || r.IsEmpty() || fState.brush.Style == bsClear)
        return;
    p->setCompositionMode(QPainter::CompositionMode_SourceOver);
    const QBrush brush = QtBrush();
    p->fillRect(QRect(r.Left, r.Top, r.Width(), 1), brush);
    if (r.Height() > 1)
        p->fillRect(QRect(r.Left, r.Bottom - 1, r.Width(), 1), brush);
    if (r.Height() > 2) {
        p->fillRect(QRect(r.Left, r.Top + 1, 1, r.Height() - 2), brush);
        if (r.Width() > 1)
            p->fillRect(QRect(r.Right - 1, r.Top + 1, 1, r.Height() - 2), brush);
    }
    Changed();
}

// The dots lie where x + y is even, as the system's checkered focus pattern has them.
void TCanvas::DrawFocusRect(const TRect& rect) {
    const TRect r = rect.Normalized().Offset(fState.origin.X, fState.origin.Y);
    QPainter* p = Painter();
    if (!p || r.IsEmpty())
        return;
    std::vector<QRect> dots;
    auto dot = [&](int x, int y) {
        // Parity is taken in surface pixels, so a second call with the same rectangle and origin
        // hits the same dots.
        if ((x + y) % 2 == 0)
            dots.emplace_back(x, y, 1, 1);
    };
    for (int x = r.Left; x < r.Right; ++x) {
        dot(x, r.Top);
        // A pixel visited twice would be inverted back, so the second row and column are skipped
        // when they coincide with the first.
        if (r.Height() > 1)
            dot(x, r.Bottom - 1);
    }
    for (int y = r.Top + 1; y < r.Bottom - 1; ++y) {
        dot(r.Left, y);
        if (r.Width() > 1)
            dot(r.Right - 1, y);
    }
    // XOR with white inverts the dots, so drawing the same rectangle again removes it.
    p->setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    for (const QRect& d : dots)
        p->fillRect(d, Qt::white);
    Changed();
}

// Reads from the source image without opening a painter and ignores the clip. A position outside
// the image, or a canvas without an image, gives clNone.
TColor TCanvas::Pixel(int x, int y) const {
    const QImage* image = SourceImage();
    x += fState.origin.X;
    y += fState.origin.Y;
    if (!image || !image->valid(x, y))
        return clNone;
    return FromPixel(image->pixel(x, y));
}

void TCanvas::SetPixel(int x, int y, TColor color) {
    // The pixel goes through the painter, so the clip applies, but the pen's mode does not.
    FillDevice(QRect(x + fState.origin.X, y + fState.origin.Y, 1, 1), ToQColor(color),
               QPainter::CompositionMode_Source);
    Changed();
}

// Rebuilds the metrics when the font differs from the one they were made for. As a side effect it
// refreshes fQtFont, which PaintTextLine and TextOut use right after calling it. The reference
// describes the font at the time of the call, so it should not be held across a font change.
const QFontMetrics& TCanvas::Metrics() const {
    if (!fMetricsFont || !(*fMetricsFont == fState.font)) {
        fQtFont = fState.font.ToQFont();
        fMetrics.emplace(fQtFont);
        fMetricsFont = fState.font;
    }
    return *fMetrics;
}

// The height is that of one line even if the text contains line breaks, and tabs are not expanded.
TSize TCanvas::TextExtent(std::string_view text) const {
    const QFontMetrics& metrics = Metrics();
    return {metrics.horizontalAdvance(QString::fromUtf8(text.data(), qsizetype(text.size()))),
            metrics.height()};
}

int TCanvas::LineWidth(const QString& line, bool expandTabs) const {
    const QFontMetrics& metrics = Metrics();
    if (!expandTabs || !line.contains(u'\t'))
        return metrics.horizontalAdvance(line);
    // At least 1, as the tab stop is a divisor below.
    const int tabStop = std::max(1, 8 * metrics.averageCharWidth());
    int width = 0;
    const QStringList pieces = line.split(u'\t');
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        width += metrics.horizontalAdvance(pieces[i]);
        // A tab moves to the next stop even from exactly on one: with stops every 56 pixels, both
        // 56 and 60 lead to 112. PaintTextLine repeats this arithmetic, and the two must agree or
        // the background and underline would not fit the text.
        if (i + 1 < pieces.size())
            width = (width / tabStop + 1) * tabStop;
    }
    return width;
}

// Paints one line of text with its top-left at the surface pixel (x, y): the background in
// the brush colour unless the brush is clear, the text in the font colour, and an underline
// under the character at position underline (none for -1).
void TCanvas::PaintTextLine(int x, int y, const QString& line, bool expandTabs, int underline) {
    QPainter* p = Painter();
    if (!p)
        return;
    // Must come before setFont below, because it brings fQtFont up to date.
    const QFontMetrics& metrics = Metrics();
    if (fState.brush.Style != bsClear)
        FillDevice(QRect(x, y, LineWidth(line, expandTabs), metrics.height()),
                   ToQColor(fState.brush.Color));
    // The painter keeps its font between calls, so it is set just when it differs. Code that
    // restores the painter's state must reset fPainterFont, as the painter then has its earlier
    // font back.
    if (!fPainterFont || !(*fPainterFont == fState.font)) {
        p->setFont(fQtFont);
        fPainterFont = fState.font;
    }
    const QColor color = ToQColor(fState.font.Color);
    p->setCompositionMode(QPainter::CompositionMode_SourceOver);
    p->setPen(color);
    // QPainter places text by its baseline, while callers give the top of the line.
    const int baseline = y + metrics.ascent();
    if (!expandTabs || !line.contains(u'\t')) {
        p->drawText(QPoint(x, baseline), line);
    } else {
        const int tabStop = std::max(1, 8 * metrics.averageCharWidth());
        int offset = 0;
        const QStringList pieces = line.split(u'\t');
        for (qsizetype i = 0; i < pieces.size(); ++i) {
            p->drawText(QPoint(x + offset, baseline), pieces[i]);
            offset += metrics.horizontalAdvance(pieces[i]);
            if (i + 1 < pieces.size())
                offset = (offset / tabStop + 1) * tabStop;
        }
    }
    if (underline >= 0 && underline < line.size()) {
        // The underline starts where the text before the marked character ends, with tabs counted
        // as they were painted.
        const int start = LineWidth(line.left(underline), expandTabs);
        const int length = metrics.horizontalAdvance(line.mid(underline, 1));
        FillDevice(QRect(x + start, baseline + metrics.underlinePos(), length,
                         std::max(1, metrics.lineWidth())),
                   color);
    }
}

void TCanvas::TextOut(int x, int y, std::string_view text) {
    const QString line = QString::fromUtf8(text.data(), qsizetype(text.size()));
    const int angle = fState.font.Orientation;
    if (angle == 0) {
        PaintTextLine(x + fState.origin.X, y + fState.origin.Y, line, false, -1);
    } else if (QPainter* p = Painter()) {
        // The cell turns about its top-left corner.
        p->save();
        p->translate(x + fState.origin.X, y + fState.origin.Y);
        // Orientation is in tenths of a degree counterclockwise and Qt turns clockwise, hence the
        // sign: 900 becomes -90 and the text runs upward.
        p->rotate(-angle / 10.0);
        // The translation already holds the position, so the line is painted at (0, 0). Background
        // and text turn together, as both go through the same painter.
        PaintTextLine(0, 0, line, false, -1);
        p->restore();
        fPainterFont.reset();
    }
    Metrics(); // the Qt font of the current font
    fState.penPos = {x, y};
    // After text 14 pixels wide at (10, 5), PenPos answers (24, 5).
    fPendingAdvance = PendingAdvance{fQtFont, line};
    Changed();
}

// Splits the text into lines, then either measures them into rect or paints them. The result is
// the text's height, or for a vertically centred or bottom-aligned single line the distance from
// rect.Top to the text's lower edge. It is the same when there is no surface to paint on.
int TCanvas::DrawText(std::string_view text, TRect& rect, uint32_t flags) {
    const bool singleLine = flags & DT_SINGLELINE;
    const bool expandTabs = flags & DT_EXPANDTABS;
    QString display = QString::fromUtf8(text.data(), qsizetype(text.size()));
    if (singleLine)
        display.remove(u'\r').remove(u'\n');
    int underline = -1;
    // Marks are removed before the text is measured, so they take no room and underline counts in
    // the same string as the line positions.
    if (!(flags & DT_NOPREFIX))
        display = StripPrefixes(display, underline);

    // Lines: paragraphs end at CR, LF or CR LF; word breaking splits them further, greedily
    // and only at blanks. A word wider than the rectangle keeps a line of its own.
    std::vector<TextLine> lines;
    const int maxWidth = rect.Width();
    auto addParagraph = [&](qsizetype start, qsizetype end) {
        qsizetype lineStart = start;
        if (flags & DT_WORDBREAK) {
            qsizetype lineEnd = -1; // end of the last word on the line; -1 while it has none
            qsizetype pos = start;
            while (true) {
                qsizetype wordEnd = display.indexOf(u' ', pos);
                // The search runs over the whole text, so a blank found in a later paragraph is
                // cut back to this one's end.
                if (wordEnd < 0 || wordEnd > end)
                    wordEnd = end;
                // Where five characters fit in a fixed-width font, "aa bb cc" is measured as "aa",
                // "aa bb" and then the whole, which is too wide; the line ends after "bb" and "cc"
                // starts the next. The blank at the break belongs to neither line.
                if (lineEnd >= 0 &&
                    LineWidth(display.mid(lineStart, wordEnd - lineStart), expandTabs) > maxWidth) {
                    lines.push_back({lineStart, lineEnd - lineStart});
                    lineStart = pos;
                }
                lineEnd = wordEnd;
                if (wordEnd >= end)
                    break;
                pos = wordEnd + 1;
            }
        }
        // Adds the rest of the paragraph. An empty paragraph gives a line of length 0, which keeps
        // blank lines at full height.
        lines.push_back({lineStart, end - lineStart});
    };
    if (singleLine) {
        lines.push_back({0, display.size()});
    } else {
        qsizetype start = 0;
        // The loop goes one past the last character so that the final paragraph is closed too;
        // empty text thus yields one empty line.
        for (qsizetype i = 0; i <= display.size(); ++i) {
            if (i < display.size() && !IsLineEnd(display[i]))
                continue;
            addParagraph(start, i);
            // CR LF counts as one break, so the LF is skipped; otherwise it would add an empty
            // line.
            if (i + 1 < display.size() && display[i] == u'\r' && display[i + 1] == u'\n')
                ++i;
            start = i + 1;
        }
    }

    const QFontMetrics& metrics = Metrics();
    const int lineHeight = metrics.height();
    const int height = lineHeight * int(lines.size());
    int top = rect.Top;
    if (singleLine && (flags & DT_VCENTER))
        top = rect.Top + (rect.Height() - lineHeight) / 2;
    else if (singleLine && (flags & DT_BOTTOM))
        top = rect.Bottom - lineHeight;
    // In a rectangle 40 high with a line height of 16, a centred line starts 12 below the top and
    // the result is 28; aligned to the bottom it is 40.
    const int result =
        singleLine && (flags & (DT_VCENTER | DT_BOTTOM)) ? top + height - rect.Top : height;

    // Measuring moves just the right and bottom edges and returns before a painter is opened.
    if (flags & DT_CALCRECT) {
        int widest = 0;
        for (const TextLine& line : lines)
            widest = std::max(widest, LineWidth(display.mid(line.start, line.length), expandTabs));
        rect.Right = rect.Left + widest;
        rect.Bottom = rect.Top + height;
        return result;
    }

    QPainter* p = Painter();
    if (!p)
        return result;
    const TPoint o = fState.origin;
    // The clip and layout direction set below apply to this call alone and are undone by the
    // restore.
    p->save();
    if (!(flags & DT_NOCLIP))
        p->setClipRect(ToQRect(rect.Normalized().Offset(o.X, o.Y)), Qt::IntersectClip);
    if (flags & DT_RTLREADING)
        p->setLayoutDirection(Qt::RightToLeft);
    int y = top;
    for (const TextLine& line : lines) {
        const QString piece = display.mid(line.start, line.length);
        const int width = LineWidth(piece, expandTabs);
        int x = rect.Left;
        // A line wider than the rectangle gets a negative margin and sticks out on both sides when
        // centred, or on the left when right-aligned.
        if (flags & DT_CENTER)
            x = rect.Left + (rect.Width() - width) / 2;
        else if (flags & DT_RIGHT)
            x = rect.Right - width;
        // Turns the position in the whole text into one within this line, or -1 for lines that do
        // not contain it.
        const int mark = underline >= line.start && underline < line.start + line.length
                             ? int(underline - line.start)
                             : -1;
        PaintTextLine(x + o.X, y + o.Y, piece, expandTabs, mark);
        y += lineHeight;
    }
    p->restore();
    // The restore gave the painter its earlier font back, so the record of it is no longer valid.
    fPainterFont.reset();
    Changed();
    return result;
}

// Takes surface pixels for dest and image pixels for source, and scales when their sizes differ.
// Mirroring works on a flipped copy of the source part. Signalling the change is left to the
// caller.
void TCanvas::DrawImage(const QRect& dest, const QImage& image, const QRect& source, bool mirrorX,
                        bool mirrorY, QPainter::CompositionMode mode) {
    QPainter* p = Painter();
    if (!p)
        return;
    p->setCompositionMode(mode);
    if (mirrorX || mirrorY) {
        const QImage flipped = image.copy(source).mirrored(mirrorX, mirrorY);
        p->drawImage(dest, flipped, flipped.rect());
    } else {
        p->drawImage(dest, image, source);
    }
}

void TCanvas::Blit(int x, int y, int width, int height, const TCanvas& source, int sx, int sy,
                   int sw, int sh, QPainter::CompositionMode mode, std::optional<TColor> key) {
    if (width == 0 || height == 0 || sw == 0 || sh == 0)
        return;
    // Open the painter first: a bitmap copying onto itself may switch buffers here.
    QPainter* p = Painter();
    // Asked after the painter is open, so that it sees the buffer now in use.
    const QImage* image = source.SourceImage();
    if (!p || !image || image->isNull())
        return;
    const QRect dest(SpanStart(x, width) + fState.origin.X, SpanStart(y, height) + fState.origin.Y,
                     std::abs(width), std::abs(height));
    const QRect from(SpanStart(sx, sw) + source.fState.origin.X,
                     SpanStart(sy, sh) + source.fState.origin.Y, std::abs(sw), std::abs(sh));
    // Two negative extents cancel out: the picture is mirrored along an axis when just one side
    // runs backwards.
    const bool mirrorX = (width < 0) != (sw < 0);
    const bool mirrorY = (height < 0) != (sh < 0);
    const auto* target = static_cast<const QImage*>(p->device());
    // Painting an image onto itself could read pixels already overwritten, so the source part is
    // copied out first. The keyed case needs no such test, since KeyedImage returns a separate
    // image.
    const bool sameMemory = image->constBits() == target->constBits();

    if (key) {
        const QImage keyed = KeyedImage(*image, from, *key);
        DrawImage(dest, keyed, keyed.rect(), mirrorX, mirrorY,
                  QPainter::CompositionMode_SourceOver);
    } else if (sameMemory) {
        const QImage piece = image->copy(from);
        DrawImage(dest, piece, piece.rect(), mirrorX, mirrorY, mode);
    } else {
        // A plain copy replaces the target's pixels; SourceOver would blend in those with alpha
        // instead.
        if (mode == QPainter::CompositionMode_SourceOver && image->hasAlphaChannel())
            mode = QPainter::CompositionMode_Source;
        DrawImage(dest, *image, from, mirrorX, mirrorY, mode);
    }
    Changed();
}

void TCanvas::StretchBlt(int x, int y, int width, int height, const TCanvas& source, int sx, int sy,
                         int sw, int sh, uint32_t rop) {
    Blit(x, y, width, height, source, sx, sy, sw, sh, RopComposition(rop), std::nullopt);
}

void TCanvas::StretchBltKeyed(int x, int y, int width, int height, const TCanvas& source, int sx,
                              int sy, int sw, int sh, TColor key) {
    // The key is resolved to an RGB value before it is compared with pixels. SourceOver lets the
    // keyed pixels leave the target as it is.
    Blit(x, y, width, height, source, sx, sy, sw, sh, QPainter::CompositionMode_SourceOver,
         ColorToRGB(key));
}

// The rectangles are passed on without being normalized, so a negative width or height reaches
// Blit and mirrors the picture.
void TCanvas::CopyRect(const TRect& dest, const TCanvas& source, const TRect& sourceRect) {
    StretchBlt(dest.Left, dest.Top, dest.Width(), dest.Height(), source, sourceRect.Left,
               sourceRect.Top, sourceRect.Width(), sourceRect.Height(), fState.copyMode);
}

void TCanvas::Draw(int x, int y, const TBitmap& bitmap) {
    StretchDraw(Bounds(x, y, bitmap.Width(), bitmap.Height()), bitmap);
}

// A transparent bitmap is drawn by its colour key and ignores the copy mode; others follow the
// copy mode.
void TCanvas::StretchDraw(const TRect& dest, const TBitmap& bitmap) {
    const TCanvas& source = bitmap.Canvas();
    if (bitmap.Transparent())
        StretchBltKeyed(dest.Left, dest.Top, dest.Width(), dest.Height(), source, 0, 0,
                        bitmap.Width(), bitmap.Height(), bitmap.TransparentColor());
    else
        StretchBlt(dest.Left, dest.Top, dest.Width(), dest.Height(), source, 0, 0, bitmap.Width(),
                   bitmap.Height(), fState.copyMode);
}

// Draws the image at its own size and blends its alpha, unlike a plain copy through Blit.
void TCanvas::DrawQImage(int x, int y, const QImage& image) {
    if (QPainter* p = Painter()) {
        p->setCompositionMode(QPainter::CompositionMode_SourceOver);
        p->drawImage(QPoint(x + fState.origin.X, y + fState.origin.Y), image);
        Changed();
    }
}

// The region is taken in surface pixels and is not moved by the origin; nullptr removes the clip.
// The painter receives it at the next call to Painter.
void TCanvas::SelectClipRegion(const TRegion* region) {
    if (region)
        fState.clip = region->ToQRegion();
    else
        fState.clip.reset();
    fClipApplied = false;
}

// The rectangle is relative to the origin and is shifted before it is stored, so a later change of
// origin does not move the clip. Without a clip so far, the rectangle becomes the clip.
void TCanvas::IntersectClipRect(const TRect& rect) {
    const QRegion area(ToQRect(rect.Normalized().Offset(fState.origin.X, fState.origin.Y)));
    fState.clip = fState.clip ? *fState.clip & area : area;
    fClipApplied = false;
}

// Answers the bounding box of the visible area relative to the origin, which can be larger than a
// clip of irregular shape. If nothing is visible the result is a default rectangle, not shifted by
// the origin.
TRect TCanvas::ClipRect() const {
    QRect bounds(0, 0, Width(), Height());
    if (fState.clip)
        bounds &= fState.clip->boundingRect();
    if (bounds.isEmpty())
        return {};
    return FromQRect(bounds).Offset(-fState.origin.X, -fState.origin.Y);
}

int TCanvas::SaveDC() {
    PenPos(); // settles a pending text advance into the saved state
    fSaved.push_back(fState);
    // The number returned is the depth counted from 1, the value RestoreDC accepts.
    return int(fSaved.size());
}

bool TCanvas::RestoreDC(int saved) {
    // Negative numbers count back from the latest: with three saved states -1 means 3 and -3 means
    // 1, while -4 gives 0 and is refused, as is 0 itself.
    const int depth = saved < 0 ? int(fSaved.size()) + saved + 1 : saved;
    if (depth < 1 || depth > int(fSaved.size()))
        return false;
    // A text advance made since the save belongs to the position being discarded.
    fPendingAdvance.reset();
    fState = fSaved[size_t(depth - 1)];
    // The restored state and those saved after it are dropped, so their numbers become invalid.
    fSaved.resize(size_t(depth - 1));
    // The open painter still holds the clip from before the restore, so it has to be set again.
    fClipApplied = false;
    return true;
}

} // namespace platform
