/*
 * Keeps a selection in two forms: a polygon outline in layer pixels, whose sub-polygons are split
 * by separator points, and a pixel mask that CommitSelection fills from that outline. Selecting,
 * grip resizing and rectangle moves edit the polygon, so the mask has to be filled again
 * afterwards; other shapes shift the mask bits directly. Box edges on the right and bottom are
 * exclusive in the polygon but inclusive in the mask, hence the one-pixel corrections throughout.
 * Selections can be saved to a stream or stack and fitted to another image size. Drawing takes the
 * mask's outline once it is filled and the polygon while it is being drawn, with a timer moving
 * the dashes.
 */
#include "imaging/view/zazodedview.h"

#include "imaging/core/hyiedefs_mask.h"
#include "imaging/core/hyieutils_geometry.h"
#include "imaging/core/hyieutils_numeric.h"
#include "imaging/core/iebitmap.h"
#include "imaging/core/iegdiplus.h"

#include <QElapsedTimer>

#include <cmath>
#include <cstring>

#include "platform/rtl/Stream.h"

namespace imaging {

using platform::TPoint;
using platform::TRect;

// ---- polygon record ----

void TIESelectionPolygon::Add(int32_t X, int32_t Y) {
    Points.push_back({X, Y});
    // A separator is stored as a point but must stay out of the bounding box, which its
    // coordinates would distort.
    if (X == TIEMask::PolygonSeparator)
        return;
    // The box starts with the second point, since one point spans nothing: (5, 7) then (2, 9)
    // gives 2, 7, 5, 9. Later points can just widen it.
    if (Points.size() == 2 && Points[0].X != TIEMask::PolygonSeparator) {
        BoundingBox = {std::min(Points[0].X, X), std::min(Points[0].Y, Y), std::max(Points[0].X, X),
                       std::max(Points[0].Y, Y)};
    } else if (Points.size() > 2) {
        BoundingBox.Left = std::min(BoundingBox.Left, X);
        BoundingBox.Top = std::min(BoundingBox.Top, Y);
        BoundingBox.Right = std::max(BoundingBox.Right, X);
        BoundingBox.Bottom = std::max(BoundingBox.Bottom, Y);
    }
}

void TIESelectionPolygon::AddMarker() {
    // Skipping a leading or repeated separator keeps empty sub-polygons out of the list.
    if (!Points.empty() && Points.back().X != TIEMask::PolygonSeparator)
        Points.push_back({TIEMask::PolygonSeparator, TIEMask::PolygonSeparator});
}

bool TIESelectionPolygon::IsRectangle() const {
    if (Points.size() != 4)
        return false;
    for (size_t i = 0; i < 4; ++i) {
        const TPoint& a = Points[i];
        const TPoint& b = Points[(i + 1) % 4];
        const bool vertical = a.X == b.X, horizontal = a.Y == b.Y;
        // Sides must alternate, starting with a horizontal one from point 0 to point 1. A side of
        // zero length is both vertical and horizontal and fails here too, so a collapsed rectangle
        // doesn't count as one.
        if (vertical == horizontal || vertical != (i % 2 == 1))
            return false;
    }
    return true;
}

// ---- selecting ----

void TZazodEdView::SelectRect(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t Op) {
    AddSelectionRect(X1, Y1, X2, Y2, Op, false, false);
    if (Op == 0)
        fMask->Empty();
    // Has to follow AddSelectionRect, because the mask is filled from the points that call has
    // just replaced or extended.
    CommitSelection();
    fBackDirty = true;
    Paint();
}

// Builds the outline of a rectangle without filling the mask; CommitSelection does that. A
// rectangle without width or height leaves the selection as it is.
void TZazodEdView::AddSelectionRect(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t Op,
                                    bool Square, bool KeepInside) {
    if (X1 == X2 || Y1 == Y2)
        return;
    const TIELayer* layer = CurrentLayer();
    if (SelectionBase == iesbClientArea) {
        X1 = layer->ClientToLayerX(X1);
        Y1 = layer->ClientToLayerY(Y1);
        X2 = layer->ClientToLayerX(X2);
        Y2 = layer->ClientToLayerY(Y2);
    }
    fSelected = true;
    // Adding to an existing outline puts a separator between the shapes, so two rectangles make 4
    // + 1 + 4 points and IsRectangle no longer holds. Any other Op starts a new outline.
    if (Op == 1 && fPolygon.Count() > 0)
        fPolygon.AddMarker();
    else
        fPolygon.Clear();
    if (Op == 0)
        fMask->Empty();
    const int32_t width = fImage->Width(), height = fImage->Height();
    const double ratio = fSelectionAspectRatio;
    if (Square && ratio == -1) {
        // The height takes the signed width: X from 10 to 30 with Y1 = 5 gives Y2 = 25.
        Y2 = X2 - X1 + Y1;
    } else if (ratio > 0) {
        // The ratio is height over width: at 0.5, X from 10 to 110 and Y1 = 20 give Y2 = 70. In an
        // image 60 high that is too far, so X2 is solved for the last row: (59 - 20 + 5) / 0.5 =
        // 88. The second test does the same for row 0.
        Y2 = IERoundEven((X2 - X1) * ratio) + Y1;
        if (Y2 >= height)
            X2 = IERoundEven((height - 1 - Y1 + X1 * ratio) / ratio);
        if (Y2 < 0)
            X2 = IERoundEven((X1 * ratio - Y1) / ratio);
    }
    // Shifts the rectangle instead of cutting it, so its size survives: in an image 100 wide, X
    // from 90 to 105 becomes 84 to 99.
    if (KeepInside) {
        if (X1 < 0) {
            X2 -= X1;
            X1 = 0;
        }
        if (Y1 < 0) {
            Y2 -= Y1;
            Y1 = 0;
        }
        if (X2 >= width) {
            X1 += width - X2 - 1;
            X2 = width - 1;
        }
        if (Y2 >= height) {
            Y1 += height - Y2 - 1;
            Y2 = height - 1;
        }
    }
    IEOrderCorners(X1, Y1, X2, Y2);
    // The left and top edges name a pixel and stop at the last one, while right and bottom are
    // exclusive and may equal the image size. The inner max keeps the clamp's bounds in order when
    // the image has no area.
    X1 = std::clamp(X1, 0, std::max(width - 1, 0));
    Y1 = std::clamp(Y1, 0, std::max(height - 1, 0));
    X2 = std::clamp(X2, 0, width);
    Y2 = std::clamp(Y2, 0, height);
    // Clockwise from the top left: IsRectangle needs a horizontal first side, and SelectionGripAt
    // turns the point index straight into a corner grip.
    fPolygon.Add(X1, Y1);
    fPolygon.Add(X2, Y1);
    fPolygon.Add(X2, Y2);
    fPolygon.Add(X1, Y2);
    fPolygon.Visible = true;
    Paint();
}

void TZazodEdView::AddSelectionPoint(int32_t X, int32_t Y) {
    // Client coordinates are converted and held within the image; in the other mode X and Y go in
    // unchanged. The mask isn't touched until CommitSelection.
    if (SelectionBase == iesbClientArea) {
        const TIELayer* layer = CurrentLayer();
        X = std::clamp(layer->ClientToLayerX(X), 0, fImage->Width());
        Y = std::clamp(layer->ClientToLayerY(Y), 0, fImage->Height());
    }
    fPolygon.Add(X, Y);
    fPolygon.Visible = true;
    fBackDirty = true;
    Paint();
}

void TZazodEdView::CommitSelection() {
    fMask->FillPolygons(1, fPolygon.Points);
    // An outline that covers no pixel leaves nothing selected, so the polygon is dropped with it.
    if (fMask->IsEmpty()) {
        fSelected = false;
        fPolygon.Clear();
    }
}

void TZazodEdView::Deselect() {
    if (fSelected) {
        // Both flags go down before Paint, so that this paint already leaves the outline out.
        fSelected = false;
        fPolygon.Visible = false;
        if (fPaintLock == 0)
            Paint();
    }
    fPolygon.Clear();
    fMask->Empty();
    fDrag = dragNone;
    fDragGrip = ieNone;
    RestoreCursor();
    Update();
}

int32_t TZazodEdView::GetSelectionLeft() const {
    // While an outline is being drawn the mask doesn't hold the new shape yet, so the polygon's
    // box answers for it.
    return OutlineBeingDrawn() ? fPolygon.BoundingBox.Left : fMask->X1;
}

int32_t TZazodEdView::GetSelectionTop() const {
    return OutlineBeingDrawn() ? fPolygon.BoundingBox.Top : fMask->Y1;
}

int32_t TZazodEdView::GetSelectionRight() const {
    // The box's right edge is exclusive and the mask's X2 inclusive: a box from 10 to 20 answers
    // 19, the last selected column.
    return OutlineBeingDrawn() ? fPolygon.BoundingBox.Right - 1 : fMask->X2;
}

int32_t TZazodEdView::GetSelectionBottom() const {
    return OutlineBeingDrawn() ? fPolygon.BoundingBox.Bottom - 1 : fMask->Y2;
}

void TZazodEdView::SetSelectionOptions(TIESelectionOptions Value) {
    fSelectionOptions = Value;
    // Copies the two bits into the polygon, whose own flags are what the drawing, timer and grip
    // code test.
    fPolygon.Animated = (Value & IESO(iesoAnimated)) != 0;
    fPolygon.Sizeable = (Value & IESO(iesoSizeable)) != 0;
    Update();
}

void TZazodEdView::SetSelectionAspectRatio(double Value) {
    if (Value == fSelectionAspectRatio)
        return;
    fSelectionAspectRatio = Value;
    // Any ratio other than 0, -1 included, turns the grips on, and 0 turns them off. Going through
    // SetSelectionOptions keeps the polygon's flag in step.
    if (Value != 0)
        SetSelectionOptions(fSelectionOptions | IESO(iesoSizeable));
    else
        SetSelectionOptions(fSelectionOptions & ~IESO(iesoSizeable));
}

void TZazodEdView::SetSelectionColor1(platform::TColor Color) {
    fPolygon.Color1 = Color;
}

void TZazodEdView::SetSelectionColor2(platform::TColor Color) {
    fPolygon.Color2 = Color;
}

// ---- grips, resizing and moving ----

TIEGrip TZazodEdView::SelectionGripAt(int32_t X, int32_t Y) const {
    // Grips exist for a visible, sizeable, single rectangle, and not while one is being dragged
    // out. The check also guarantees the four points indexed below.
    if (!fPolygon.Visible || !fPolygon.Sizeable || !fPolygon.IsRectangle() || fDrag == dragRect)
        return ieNone;
    const TIELayer* layer = CurrentLayer();
    TPoint p[4];
    for (int i = 0; i < 4; ++i)
        p[i] = {layer->LayerToClientX(fPolygon.Points[size_t(i)].X),
                layer->LayerToClientY(fPolygon.Points[size_t(i)].Y)};
    const int32_t s = SelectionGripSize;
    // Corners are tested before sides, so they win where both match. The hit area is a square in
    // client pixels, inclusive at both ends: a size of 5 gives 11 by 11.
    for (int i = 0; i < 4; ++i)
        if (std::abs(X - p[i].X) <= s && std::abs(Y - p[i].Y) <= s)
            return TIEGrip(ieTopLeft + i);
    // A and B index the corners in p at the two ends of each side.
    static constexpr struct {
        int A, B;
        TIEGrip Grip;
    } kSides[] = {{0, 3, ieLeftSide}, {1, 2, ieRightSide}, {0, 1, ieTopSide}, {3, 2, ieBottomSide}};
    for (const auto& side : kSides)
        if (IEDistPointSegment(X, Y, p[side.A].X, p[side.A].Y, p[side.B].X, p[side.B].Y) < 3)
            return side.Grip;
    return ieNone;
}

namespace {

// One axis of a keep-ratio resize: the grip's edge on its driving axis follows the mouse (Edge)
// away from the opposite edge (Anchor) within 0..Limit; the other axis's extent follows from
// the ratio and must fit Room. The driving edge steps back toward its anchor until it does, so
// the anchored edges never move. Answers the driving edge and the derived extent.
struct TRatioEdges {
    int32_t Edge, Extent;
};

template <typename Derive>
TRatioEdges FitRatio(int32_t Edge, int32_t Anchor, bool BeforeAnchor, int32_t Limit, int32_t Room,
                     Derive derive) {
    Edge = std::clamp(Edge, 0, Limit);
    // An edge that would meet the opposite one stays a pixel away (beyond it where the image
    // ends there).
    if (Edge == Anchor) {
        // With the anchor at 0, an edge before it would be -1; mirroring it gives 2 * 0 + 1 = 1,
        // inside the image.
        Edge = BeforeAnchor ? Anchor - 1 : Anchor + 1;
        if (Edge < 0 || Edge > Limit)
            Edge = 2 * Anchor - Edge;
    }
    // The side is taken from where the edge really is, not from BeforeAnchor, so a grip dragged
    // across its anchor comes out on the far side.
    const int32_t side = Edge < Anchor ? -1 : 1;
    int32_t extent = std::abs(Edge - Anchor);
    // With a ratio of 3 and a Room of 30, a width of 120 derives 40 and shrinks to 91, which
    // rounds to 30.
    while (extent > 1 && derive(extent) > Room)
        --extent;
    // The loop stops at an extent of 1 even if the derived one is still too large, so that one is
    // clamped. The inner max keeps the bounds valid when Room is below 1.
    return {Anchor + side * extent, std::clamp(derive(extent), 1, std::max(1, Room))};
}

} // namespace

// Moves the edges that belong to the grip and rebuilds the polygon, leaving the mask alone. The
// result is the grip now under the mouse, which differs from Grip once an edge has crossed its
// opposite; a drag that goes on needs that one.
TIEGrip TZazodEdView::ResizeSelectionByGrip(TIEGrip Grip, int32_t X, int32_t Y, bool KeepRatio) {
    const TIELayer* layer = CurrentLayer();
    const int32_t mx = layer->ClientToLayerX(X), my = layer->ClientToLayerY(Y);
    const int32_t width = fImage->Width(), height = fImage->Height();
    TRect r = fPolygon.BoundingBox;
    const bool right = Grip == ieTopRight || Grip == ieBottomRight || Grip == ieRightSide;
    const bool left = Grip == ieTopLeft || Grip == ieBottomLeft || Grip == ieLeftSide;
    const bool top = Grip == ieTopLeft || Grip == ieTopRight || Grip == ieTopSide;
    const bool bottom = Grip == ieBottomRight || Grip == ieBottomLeft || Grip == ieBottomSide;
    if (KeepRatio) {
        // Width / height = ratio. Corners and the left and right sides drive x and derive the
        // height (the top corners and the sides move the top edge, the bottom corners the
        // bottom one); the top and bottom sides drive y and derive the width at the left edge.
        const TRect& ref = fGripReference;
        // The selection ratio is height over width, so it is inverted here. Without one, the shape
        // comes from fGripReference, which this method doesn't change; taking it from the current
        // box would let rounding add up from one mouse move to the next.
        const double ratio = fSelectionAspectRatio > 0 ? 1 / fSelectionAspectRatio
                                                       : double(ref.Right - ref.Left + 1) /
                                                             std::max(1, ref.Bottom - ref.Top + 1);
        if (left || right) {
            const int32_t anchor = left ? r.Right : r.Left;
            const bool derivesTop = Grip != ieBottomLeft && Grip != ieBottomRight;
            // The right edge is exclusive, so one is added to take in the pixel under the mouse:
            // at 49 the edge becomes 50.
            const TRatioEdges e = FitRatio(left ? mx : mx + 1, anchor, left, width,
                                           derivesTop ? r.Bottom : height - r.Top,
                                           [ratio](int32_t w) { return IERoundEven(w / ratio); });
            (left ? r.Left : r.Right) = e.Edge;
            if (derivesTop)
                r.Top = r.Bottom - e.Extent;
            else
                r.Bottom = r.Top + e.Extent;
        } else {
            const TRatioEdges e =
                FitRatio(top ? my : my + 1, top ? r.Bottom : r.Top, top, height, r.Right,
                         [ratio](int32_t h) { return IERoundEven(h * ratio); });
            (top ? r.Top : r.Bottom) = e.Edge;
            r.Left = r.Right - e.Extent;
        }
    } else {
        // An edge that would meet the opposite one stays a pixel away.
        if (right)
            r.Right = mx + 1 == r.Left ? r.Left + 1 : mx + 1;
        if (left)
            r.Left = mx == r.Right ? r.Right - 1 : mx;
        if (top)
            r.Top = my == r.Bottom ? r.Bottom - 1 : my;
        if (bottom)
            r.Bottom = my + 1 == r.Top ? r.Top + 1 : my + 1;
    }
    // Both tables are indexed by the grip's value and give its mirror image, so their entries must
    // keep the enum's order.
    static constexpr TIEGrip kFlipH[] = {ieNone,        ieTopRight,      ieTopLeft,  ieBottomLeft,
                                         ieBottomRight, ieRightSide,     ieLeftSide, ieTopSide,
                                         ieBottomSide,  ieRotationCenter};
    static constexpr TIEGrip kFlipV[] = {ieNone,    ieBottomLeft,    ieBottomRight, ieTopRight,
                                         ieTopLeft, ieLeftSide,      ieRightSide,   ieBottomSide,
                                         ieTopSide, ieRotationCenter};
    // Has to run before the corners are ordered, since the swapped edges are what shows the
    // crossing. Crossing both ways applies both tables: top left becomes top right, then bottom
    // right.
    if (r.Left > r.Right)
        Grip = kFlipH[Grip];
    if (r.Top > r.Bottom)
        Grip = kFlipV[Grip];
    // Clearing first lets Add build the bounding box anew from the four corners.
    fPolygon.Clear();
    IEOrderCorners(r.Left, r.Top, r.Right, r.Bottom);
    r.Left = std::clamp(r.Left, 0, width);
    r.Right = std::clamp(r.Right, 0, width);
    r.Top = std::clamp(r.Top, 0, height);
    r.Bottom = std::clamp(r.Bottom, 0, height);
    fPolygon.Add(r.Left, r.Top);
    fPolygon.Add(r.Right, r.Top);
    fPolygon.Add(r.Right, r.Bottom);
    fPolygon.Add(r.Left, r.Bottom);
    fPolygon.Visible = true;
    Paint();
    return Grip;
}

void TZazodEdView::MoveSelection(int32_t DX, int32_t DY) {
    const bool cut = (fSelectionOptions & IESO(iesoCutBorders)) != 0;
    if (fPolygon.IsRectangle()) {
        // The first move of a rectangle empties the mask, and from then on just the outline moves.
        // The mask has to be filled from the polygon when the move is over.
        if (fDrag != dragMoveAsPolygon) {
            fDrag = dragMoveAsPolygon;
            fMask->Empty();
            fBackDirty = true;
        }
    } else {
        fMask->Translate(DX, DY, cut);
        fBackDirty = true;
    }
    // Comes after the switch above, so a move by zero still puts a rectangle into polygon mode.
    if (DX == 0 && DY == 0)
        return;
    const int32_t width = fImage->Width(), height = fImage->Height();
    TRect& box = fPolygon.BoundingBox;
    // Without cutting, the box stops at the image border: 10 to 30 in a width of 100 allows -10 to
    // 70. With cutting it may leave entirely, which allows -30 to 90.
    if (!cut) {
        DX = std::clamp(DX, -box.Left, width - box.Right);
        DY = std::clamp(DY, -box.Top, height - box.Bottom);
    } else {
        DX = std::clamp(DX, -box.Right, width - box.Left);
        DY = std::clamp(DY, -box.Bottom, height - box.Top);
    }
    // Separators stay as they are, or the sub-polygons would run together. Points pushed past the
    // border are flattened onto it and stay flat when the selection moves back: 10 to 30 moved by
    // -20 becomes 0 to 10.
    for (TPoint& p : fPolygon.Points)
        if (p.X != TIEMask::PolygonSeparator) {
            p.X = std::clamp(p.X + DX, 0, width);
            p.Y = std::clamp(p.Y + DY, 0, height);
        }
    box = {std::clamp(box.Left + DX, 0, width), std::clamp(box.Top + DY, 0, height),
           std::clamp(box.Right + DX, 0, width), std::clamp(box.Bottom + DY, 0, height)};
    Paint();
}

// ---- selection stack and stream ----

void TZazodEdView::PushSelection() {
    auto stream = std::make_unique<platform::TMemoryStream>();
    WriteSelectionToStream(*stream);
    fSelectionStack.push_back(std::move(stream));
}

bool TZazodEdView::PopSelection(bool Remove, int32_t Mode) {
    if (fSelectionStack.empty())
        return false;
    platform::TStream& stream = *fSelectionStack.back();
    // The position is wherever the last write or read left it, and an entry that isn't removed can
    // be read again.
    stream.SetPosition(0);
    ReadSelectionFromStream(stream, Mode);
    // The stack owns the stream, so it can go only after the reading is done.
    if (Remove)
        fSelectionStack.pop_back();
    return true;
}

// The order and width of the fields must match ReadSelectionFromStream. Everything before the mask
// bits takes 58 bytes plus 8 for each point, so 90 for a rectangle.
void TZazodEdView::WriteSelectionToStream(platform::TStream& Stream) {
    Stream.WriteLE<int32_t>(fMask->Width);
    Stream.WriteLE<int32_t>(fMask->Height);
    Stream.WriteLE<int32_t>(fPolygon.Count());
    for (const TPoint& p : fPolygon.Points) {
        Stream.WriteLE<int32_t>(p.X);
        Stream.WriteLE<int32_t>(p.Y);
    }
    const TRect& b = fPolygon.BoundingBox;
    for (int32_t v : {b.Left, b.Top, b.Right, b.Bottom})
        Stream.WriteLE<int32_t>(v);
    Stream.WriteLE<uint8_t>(fSelected ? 1 : 0);
    const TIELayer* layer = CurrentLayer();
    // The layer's position lets Mode 2 of the reader put the selection back in the same place when
    // the layer has moved since.
    Stream.WriteLE<int32_t>(layer->PosX);
    Stream.WriteLE<int32_t>(layer->PosY);
    // Any depth other than 8 is written as 1, including the 0 of a mask without area, because the
    // reader accepts just these two.
    Stream.WriteLE<int32_t>(fMask->BitsPerPixel == 8 ? 8 : 1);
    for (int32_t v : {fMask->X1, fMask->Y1, fMask->X2, fMask->Y2})
        Stream.WriteLE<int32_t>(v);
    Stream.WriteLE<uint8_t>(fMask->Full ? 1 : 0);
    if (!fMask->Bits.empty())
        Stream.Write(fMask->Bits.data(), int64_t(fMask->Bits.size()));
}

namespace {

// Reads little-endian fields while bytes remain; a short read sets Failed.
class TFieldReader {
public:
    explicit TFieldReader(platform::TStream& Stream)
        : fStream(Stream), fLeft(Stream.Size() - Stream.Position()) {}
    int64_t Left() const { return fLeft; }
    bool Failed = false;
    // A failure sticks: later reads fetch nothing, so a caller can read a group of fields and test
    // Failed once at its end.
    bool Bytes(void* Buffer, int64_t Count) {
        if (Failed || Count < 0 || Count > fLeft || fStream.Read(Buffer, Count) != Count) {
            Failed = true;
            return false;
        }
        fLeft -= Count;
        return true;
    }
    int32_t Int() {
        uint8_t b[4] = {};
        Bytes(b, 4);
        // The bytes are widened to unsigned before shifting, so a high top byte can't overflow a
        // signed int. Bytes 2C 01 00 00 give 300.
        return int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 |
                       uint32_t(b[3]) << 24);
    }
    uint8_t Byte() {
        uint8_t b = 0;
        Bytes(&b, 1);
        return b;
    }

private:
    platform::TStream& fStream;
    int64_t fLeft;
};

} // namespace

// All fields are read and checked before the view is touched, so every false result leaves the
// current selection as it was.
bool TZazodEdView::ReadSelectionFromStream(platform::TStream& Stream, int32_t Mode) {
    TFieldReader in(Stream);
    const int32_t width = in.Int(), height = in.Int(), count = in.Int();
    // The point count is checked against the bytes left before memory is taken for it, in 64 bits
    // because 300,000,000 * 8 would overflow an int32.
    if (in.Failed || width < 0 || height < 0 || count < 0 || int64_t(count) * 8 > in.Left())
        return false;
    std::vector<TPoint> points(static_cast<size_t>(count));
    for (TPoint& p : points) {
        p.X = in.Int();
        p.Y = in.Int();
    }
    TRect box;
    box.Left = in.Int();
    box.Top = in.Int();
    box.Right = in.Int();
    box.Bottom = in.Int();
    const bool exists = in.Byte() != 0;
    const int32_t posX = in.Int(), posY = in.Int();
    const int32_t bits = in.Int();
    if (in.Failed || (bits != 1 && bits != 8))
        return false;
    // The mask's box and Full flag: recomputed from the bits below.
    for (int i = 0; i < 4; ++i)
        in.Int();
    in.Byte();
    // Rows are padded to 4 bytes: a width of 10 takes 4 bytes at 1 bit and 12 at 8 bits. Even the
    // largest width and height keep the product below within 64 bits.
    const int64_t rowLen = ((int64_t(width) * bits + 31) >> 5) << 2;
    if (in.Failed || rowLen * height > in.Left())
        return false;
    std::vector<uint8_t> rows(static_cast<size_t>(rowLen * height));
    if (!rows.empty() && !in.Bytes(rows.data(), int64_t(rows.size())))
        return false;

    // Every early return lies above this line, so the lock is released by the EndUpdateLock at the
    // end.
    BeginUpdateLock();
    const int32_t imageWidth = fImage->Width(), imageHeight = fImage->Height();
    fMask->AllocateBits(width, height, bits);
    // Equal sizes show that the mask lays out its rows as computed here, which the move of the
    // bytes relies on.
    if (!rows.empty() && fMask->Bits.size() == rows.size()) {
        fMask->Bits = std::move(rows);
        fMask->SyncRect();
        fMask->SyncFull();
    } else {
        // A mask without area (or without room for it): an empty one of the image's size.
        fMask->AllocateBits(imageWidth, imageHeight, 1);
    }
    // Points beyond the stored mask land on its border (the outline plots them pixel by pixel).
    for (TPoint& p : points)
        if (p.X != TIEMask::PolygonSeparator) {
            p.X = std::clamp(p.X, 0, width);
            p.Y = std::clamp(p.Y, 0, height);
        }
    fPolygon.Points = std::move(points);
    fPolygon.BoundingBox = {std::clamp(box.Left, 0, width), std::clamp(box.Top, 0, height),
                            std::clamp(box.Right, 0, width), std::clamp(box.Bottom, 0, height)};
    fSelected = exists;
    // Without an image area the mask has no bits: nothing to move or resize.
    const bool hasBits = fMask->BitsPerPixel != 0;
    // Mode 2 keeps the selection's place relative to the layer positions: stored at 50 with the
    // layer now at 20, it moves 30 to the right. The mask is first enlarged to hold both sizes, so
    // nothing is cut before the shift, and then cropped to the image. The points wouldn't follow
    // the shift, so they are dropped.
    if (hasBits && Mode == 2) {
        fPolygon.Clear();
        fMask->Resize(std::max(width, imageWidth), std::max(height, imageHeight));
        // Stored and current positions are any two int32 values: their difference is taken in
        // 64 bits, and one beyond the mask's size moves every pixel out all the same.
        const auto shift = [](int32_t Stored, int32_t Current, int32_t Size) {
            return int32_t(std::clamp<int64_t>(int64_t(Stored) - Current, -int64_t(Size), Size));
        };
        int32_t dx = shift(posX, CurrentLayer()->PosX, fMask->Width);
        int32_t dy = shift(posY, CurrentLayer()->PosY, fMask->Height);
        fMask->Translate(dx, dy, true);
        fMask->Resize(imageWidth, imageHeight);
        fMask->SyncFull();
        fMask->SyncRect();
    } else if (hasBits && (fMask->Width != imageWidth || fMask->Height != imageHeight)) {
        // Mode 1 pulls a selection that hangs over the right or bottom edge back in before the
        // crop: X2 = 119 in a width of 100 gives -20. It doesn't move anything right or down.
        if (!fMask->IsEmpty() && Mode == 1) {
            int32_t dx = std::min(0, imageWidth - 1 - fMask->X2);
            int32_t dy = std::min(0, imageHeight - 1 - fMask->Y2);
            if (dx != 0 || dy != 0)
                fMask->Translate(dx, dy, true);
        }
        fMask->Resize(imageWidth, imageHeight);
        fMask->SyncFull();
        fMask->SyncRect();
    }
    // The final mask decides, whatever the stored flag said: cropping or shifting may have left no
    // pixel.
    if (fMask->IsEmpty()) {
        Deselect();
    } else {
        fSelected = true;
        fPolygon.Visible = true;
    }
    EndUpdateLock();
    return true;
}

// ---- outline ----

namespace {

// The pixels of a line from (X1, Y1) toward (X2, Y2), the end pixel left out.
template <typename Plot> void LineDDA(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, Plot plot) {
    // Integer error stepping: err tells which axis lags behind. From (0, 0) to (3, 1) it plots (0,
    // 0), (1, 0) and (2, 1). Leaving out the end keeps a corner shared by two sides from being
    // plotted twice and using up two dash steps.
    const int32_t dx = std::abs(X2 - X1), dy = -std::abs(Y2 - Y1);
    const int32_t sx = X1 < X2 ? 1 : -1, sy = Y1 < Y2 ? 1 : -1;
    int32_t err = dx + dy, x = X1, y = Y1;
    while (x != X2 || y != Y2) {
        plot(x, y);
        const int32_t e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}

QRgb QtColor(platform::TColor C) {
    // TColor holds red in its lowest byte, while qRgb packs it above green and blue, so the
    // channels are taken apart and put together again.
    C = platform::ColorToRGB(C);
    return qRgb(int(C & 0xFF), int((C >> 8) & 0xFF), int((C >> 16) & 0xFF));
}

} // namespace

void TZazodEdView::PlotPolygonOutline(platform::TCanvas& Canvas) {
    QImage* surface = Canvas.DirectSurface();
    if (!surface)
        return;
    const TIELayer* layer = CurrentLayer();
    const QRgb colors[2] = {QtColor(fPolygon.Color1), QtColor(fPolygon.Color2)};
    // The dash has eight steps, 0 to 3 in the first color and 4 to 7 in the second. Phase runs up
    // to 9; starting at 7, 8 or 9 gives one pixel of the second color and then step 0.
    int32_t counter = fPolygon.Phase;
    const auto plot = [&](int32_t x, int32_t y) {
        // Pixels off the surface aren't written but still count below, so the visible dashes don't
        // jump when part of the outline is scrolled away.
        if (x >= 0 && y >= 0 && x < surface->width() && y < surface->height())
            reinterpret_cast<QRgb*>(surface->scanLine(y))[x] = colors[counter < 4 ? 0 : 1];
        if (++counter > 7)
            counter = 0;
    };
    // A side from a to b, b being point End of the polygon (the corner for a rectangle).
    const auto side = [&](TPoint a, TPoint b, size_t End) {
        // A still outline restarts its dashes at each side; an animated one carries them round the
        // corners.
        if (!fPolygon.Animated)
            counter = 0;
        LineDDA(a.X, a.Y, b.X, b.Y, plot);
        if (OnDrawPolygon) {
            OnDrawPolygon(this, fPolygon, int32_t(End), Canvas, b.X, b.Y);
            // The handler may have drawn through the canvas: take its surface back.
            surface = Canvas.DirectSurface();
        }
    };
    const auto client = [&](TPoint p) {
        return TPoint{layer->LayerToClientX(p.X), layer->LayerToClientY(p.Y)};
    };
    if (fPolygon.IsRectangle()) {
        const TRect& b = fPolygon.BoundingBox;
        const TPoint tl = client({b.Left, b.Top}), br = client({b.Right, b.Bottom});
        // Right and bottom are exclusive, and the 1 comes off after the conversion, so a zoomed
        // outline runs along the last screen pixel of the last image pixel.
        const TPoint c[4] = {
            {tl.X, tl.Y}, {br.X - 1, tl.Y}, {br.X - 1, br.Y - 1}, {tl.X, br.Y - 1}};
        for (size_t i = 0; i < 4; ++i)
            side(c[i], c[(i + 1) % 4], (i + 1) % 4);
        return;
    }
    // Each sub-polygon closes at its marker; the last one stays open while it is being drawn.
    size_t start = 0;
    const auto& pts = fPolygon.Points;
    // Running one past the last point lets the end of the list act as a final marker. For A, B, C,
    // separator, D, E the sides are AB, BC, CA, then DE and ED, the last one left out while
    // drawing is active.
    for (size_t i = 0; i <= pts.size(); ++i) {
        if (i < pts.size() && pts[i].X != TIEMask::PolygonSeparator)
            continue;
        for (size_t k = start; k + 1 < i; ++k)
            side(client(pts[k]), client(pts[k + 1]), k + 1);
        if (i > start + 1 && !(i == pts.size() && fPolygonActive))
            side(client(pts[i - 1]), client(pts[start]), start);
        start = i + 1;
    }
}

// Needs an outline of four corners, which DrawOutline checks before calling.
void TZazodEdView::DrawSelectionGrips(platform::TCanvas& Canvas) {
    const TIELayer* layer = CurrentLayer();
    TIECanvas ie(Canvas);
    ie.Pen().SetColor(SelectionGripPenColor);
    ie.Pen().SetStyle(platform::psSolid);
    ie.Pen().SetWidth(1);
    ie.Brush().SetColor(SelectionGripBrushColor);
    ie.Brush().SetStyle(SelectionGripBrushStyle);
    const int32_t s = SelectionGripSize;
    TPoint c[4];
    for (int i = 0; i < 4; ++i)
        c[i] = {layer->LayerToClientX(fPolygon.Points[size_t(i)].X),
                layer->LayerToClientY(fPolygon.Points[size_t(i)].Y)};
    const auto grip = [&](int32_t x, int32_t y) { ie.EllipseXY(x - s, y - s, x + s, y + s); };
    for (const TPoint& p : c)
        grip(p.X, p.Y);
    if (ShowMiddleGrips) {
        const int32_t mx = (c[0].X + c[2].X) / 2, my = (c[0].Y + c[2].Y) / 2;
        grip(c[0].X, my);
        grip(c[2].X, my);
        grip(mx, c[0].Y);
        grip(mx, c[2].Y);
    }
}

void TZazodEdView::DrawOutline(platform::TCanvas& Canvas) {
    if (!HasParentWindow() || !ShowSelection || !fPolygon.Visible)
        return;
    if (fPaintLock > 0 || fAutoScrolling)
        return;
    if (fPolygon.Sizeable && fPolygon.IsRectangle() && fDrag != dragRect && fDrag != dragMove &&
        fDrag != dragMoveAsPolygon)
        DrawSelectionGrips(Canvas);
    if (!fMask->IsEmpty() && !OutlineBeingDrawn()) {
        // The mask's outline waits for this countdown; OutlineTick runs it down and asks for a
        // repaint when it reaches zero.
        if (fFilterCountdown > 0)
            return;
        const TIELayer* layer = CurrentLayer();
        const TRect& d = layer->DrawRect;
        const TRect& s = layer->SrcRect;
        QElapsedTimer clock;
        clock.start();
        fMask->DrawOutline(Canvas, d.Left, d.Top, d.Right, d.Bottom, s.Left, s.Top, s.Right,
                           s.Bottom, fMaskPhase, fPolygon.Color1, fPolygon.Color2);
        // Feeds the measured drawing time back into the timer, so a slow outline is redrawn less
        // often.
        AdaptOutlineTimer(clock.nsecsElapsed());
    } else {
        PlotPolygonOutline(Canvas);
    }
    UpdateOutlineTimer();
}

void TZazodEdView::AdaptOutlineTimer(int64_t Nanoseconds) {
    if (fTimerDivisor >= 0)
        return;
    const int64_t ms = Nanoseconds / 1000000;
    // The interval is five times the drawing time, about a fifth of the time spent drawing, and at
    // least 210 ms: 60 ms gives 300, while up to 42 ms stays at 210.
    fOutlineTimer.setInterval(int(std::max<int64_t>(210, ms * 100 / 20)));
}

void TZazodEdView::UpdateOutlineTimer() {
    const bool run = (parentWidget() || HasParentWindow()) &&
                     ((fPolygon.Visible && fPolygon.Animated) || fFilterCountdown > 0);
    // Starting a running QTimer would restart its interval, and frequent paints could then hold
    // the tick off, so it is started only when idle.
    if (run && !fOutlineTimer.isActive())
        fOutlineTimer.start();
    else if (!run && fOutlineTimer.isActive())
        fOutlineTimer.stop();
}

QRegion TZazodEdView::OutlineRegion() const {
    if (!fPolygon.Visible || fPolygon.Points.empty())
        return {};
    const TIELayer* layer = CurrentLayer();
    // The mask's inclusive edges get one added to match the polygon's exclusive ones. The
    // reference may bind to the temporary, whose life it extends.
    const TRect& b = fPolygon.IsRectangle() || fMask->IsEmpty()
                         ? fPolygon.BoundingBox
                         : TRect{fMask->X1, fMask->Y1, fMask->X2 + 1, fMask->Y2 + 1};
    const int32_t x1 = layer->LayerToClientX(b.Left), y1 = layer->LayerToClientY(b.Top);
    const int32_t x2 = layer->LayerToClientX(b.Right), y2 = layer->LayerToClientY(b.Bottom);
    if (!fPolygon.IsRectangle())
        return QRegion(x1 - 1, y1 - 1, x2 - x1 + 2, y2 - y1 + 2);
    // Four strips one pixel wide cover a rectangle's border, so a tick doesn't repaint the
    // interior.
    QRegion region;
    region += QRect(x1, y1, x2 - x1, 1);
    region += QRect(x1, y2 - 1, x2 - x1, 1);
    region += QRect(x1, y1, 1, y2 - y1);
    region += QRect(x2 - 1, y1, 1, y2 - y1);
    return region;
}

void TZazodEdView::OutlineTick() {
    // The dashes stand still during a drag, while the countdowns below go on.
    if (fPolygon.Visible && fPolygon.Animated && fDrag == dragNone) {
        fPolygon.Phase = fPolygon.Phase >= 9 ? 0 : fPolygon.Phase + 1;
        ++fMaskPhase;
    }
    if (fOutlineCountdown > 0)
        --fOutlineCountdown;
    // The decrement sits behind the test, so the count stops at zero and the repaint is asked for
    // once.
    if (fFilterCountdown > 0 && --fFilterCountdown == 0)
        Update();
    if (HasParentWindow() && ShowSelection)
        viewport()->update(OutlineRegion());
    // Stops the timer when the countdown has just ended and nothing is animated.
    UpdateOutlineTimer();
}

} // namespace imaging
