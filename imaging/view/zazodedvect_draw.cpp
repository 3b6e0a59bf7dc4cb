#include "imaging/view/zazodedvect.h"

#include "imaging/core/hyieutils_geometry.h"
#include "imaging/core/hyieutils_system.h"
#include "imaging/core/iebitmap.h"
#include "imaging/core/iegdiplus.h"
#include "imaging/core/zazodedproc_routines_filter.h"
#include "imaging/view/zazodedvect_shapes.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "platform/gui/Bitmap.h"
#include "platform/gui/Timer.h"

namespace imaging {

namespace {

// The grips' pen and brush: solid, the pen 1 pixel wide, both at alpha 180.
void UseGripLook(TIECanvas& Canvas, platform::TColor Pen, platform::TColor Brush) {
    Canvas.Pen().SetColor(Pen);
    Canvas.Pen().SetStyle(platform::psSolid);
    Canvas.Pen().SetWidth(1);
    Canvas.Pen().SetTransparency(180);
    Canvas.Brush().SetColor(Brush);
    Canvas.Brush().SetStyle(platform::bsSolid);
    Canvas.Brush().SetTransparency(180);
}

// The common part of A and B; where they do not meet, an empty rectangle (Right == Left,
// Bottom == Top) rather than an inverted one, so loops over it run no step.
TRect Intersect(const TRect& A, const TRect& B) {
    const int32_t left = std::max(A.Left, B.Left), top = std::max(A.Top, B.Top);
    return {left, top, std::max(left, std::min(A.Right, B.Right)),
            std::max(top, std::min(A.Bottom, B.Bottom))};
}

TRect Union(const TRect& A, const TRect& B) {
    if (A.Right <= A.Left || A.Bottom <= A.Top)
        return B;
    if (B.Right <= B.Left || B.Bottom <= B.Top)
        return A;
    return {std::min(A.Left, B.Left), std::min(A.Top, B.Top), std::max(A.Right, B.Right),
            std::max(A.Bottom, B.Bottom)};
}

bool Contains(const TRect& Outer, const TRect& Inner) {
    return Inner.Right <= Inner.Left || Inner.Bottom <= Inner.Top ||
           (Inner.Left >= Outer.Left && Inner.Top >= Outer.Top && Inner.Right <= Outer.Right &&
            Inner.Bottom <= Outer.Bottom);
}

// Sets every pixel of R (clipped) in a 32-bit plane.
void FillPlane(QImage& Plane, const TRect& R, uint32_t Pixel) {
    const TRect r = Intersect(R, TRect{0, 0, Plane.width(), Plane.height()});
    for (int32_t y = r.Top; y < r.Bottom; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(Plane.scanLine(y));
        std::fill(row + r.Left, row + r.Right, Pixel);
    }
}

// The pixels of Dest under R of the plane (Factor times Dest's scale), each repeated Factor
// times on both axes.
void CopyUnder(QImage& Plane, const QImage& Dest, const TRect& R, int32_t Factor) {
    const TRect r = Intersect(R, TRect{0, 0, Plane.width(), Plane.height()});
    for (int32_t y = r.Top; y < r.Bottom; ++y) {
        const int32_t dy = y / Factor;
        if (dy >= Dest.height())
            break;
        const auto* from = reinterpret_cast<const uint32_t*>(Dest.constScanLine(dy));
        auto* row = reinterpret_cast<uint32_t*>(Plane.scanLine(y));
        for (int32_t x = r.Left; x < r.Right && x / Factor < Dest.width(); ++x)
            row[x] = from[x / Factor];
    }
}

// Grows R by N on every side.
TRect Grown(const TRect& R, int32_t N) {
    return {R.Left - N, R.Top - N, R.Right + N, R.Bottom + N};
}

} // namespace

bool TZazodEdVect::DrawsStraight(const TIEVObject& Obj) const {
    const bool shadow = Obj.Shadow.Enabled;
    return fQuickDrawing ||
           (!shadow && !Obj.AndFill &&
            (Obj.Transparency >= 255 || (Obj.Kind != vokText && Obj.Kind != vokMemo)));
}

void TZazodEdVect::RenderLayers(TIEBitmap* Dest, bool DrawDecorations, bool DrawBackground,
                                const TRect& ClipRect) {
    // Painting while the primary button is held starts quick drawing.
    if (!fQuickDrawTimer.Enabled() && !fQuickDrawing && fQuickDrawAllowed &&
        IEIsPrimaryButtonDown()) {
        fQuickDrawing = true;
        fQuickDrawTimer.SetEnabled(true);
    }
    TZazodEdView::RenderLayers(Dest, DrawDecorations, DrawBackground, ClipRect);
    if (ObjectsCount() > 0 || fCreatedHandle >= 0 || fCreating == vokRuler)
        if (platform::TBitmap* destination = Dest->GetVclBitmap())
            DrawObjectsOnBackBuffer(*destination);
}

void TZazodEdVect::DrawObjectsOnBackBuffer(platform::TBitmap& Destination) {
    RenderObjects(GetImageBitmap(), false, -1, ObjAntialias, Destination);
    DrawPendingObject(Destination);
    DrawSelectionGrips(Destination);
    if ((fVectInteract & IEVI(viEditPolylinePoints)) && SelectedPolyline())
        DrawPolylinePointGrips(Destination, *SelectedPolyline());
}

void TZazodEdVect::DrawObjectsOntoImage(bool Antialias) {
    // An image without pixels (a size but no pixel format, as resizing an empty image gives)
    // has no rows to draw on.
    TIEBitmap* image = GetImageBitmap();
    if (!image || image->IsEmpty())
        return;
    {
        // Forced antialiasing as asked and no quick drawing for this drawing only: the view's
        // own settings come back however it ends, before anyone hears of the change.
        struct TDrawingSettings {
            TZazodEdVect& View;
            bool ForceAntialias, QuickDrawing;
            ~TDrawingSettings() {
                View.fForceAntialias = ForceAntialias;
                View.fQuickDrawing = QuickDrawing;
            }
        } settings{*this, fForceAntialias, fQuickDrawing};
        fForceAntialias = Antialias;
        fQuickDrawing = false;
        if (image->Location() == ieTBitmap && image->PixelFormat() == ie24RGB) {
            // Drawn into the image's own rows. A raise puts the rows back as they were, as an
            // image of another format keeps its pixels when its drawn copy is dropped: a burn is
            // either whole and announced or leaves no trace, so a caller's copy or undo never
            // misses a change and the objects can be burnt in again.
            platform::TBitmap& destination = *image->GetVclBitmap();
            platform::TBitmap before;
            before.Assign(destination);
            try {
                RenderObjects(image, true, -1, Antialias, destination);
            } catch (...) {
                destination.Assign(before);
                throw;
            }
        } else {
            // Drawn on a 24-bit copy, converted back to the image's own pixel format.
            const TIEPixelFormat format = image->PixelFormat();
            TIEBitmap work;
            work.Assign(image);
            if (work.HasAlphaChannel())
                work.RemoveAlphaChannel(false, 0);
            work.ChangePixelFormat(ie24RGB);
            work.ChangeLocation(ieTBitmap);
            if (platform::TBitmap* destination = work.GetVclBitmap())
                RenderObjects(&work, true, -1, Antialias, *destination);
            work.ChangeLocation(ieMemory);
            work.ChangePixelFormat(format);
            image->AssignImage(&work);
        }
    }
    Update();
    NotifyImageChanged();
}

void TZazodEdVect::RenderObjects(TIEBitmap* Image, bool ToImage, int32_t OnlyHandle, bool Antialias,
                                 platform::TBitmap& Destination) {
    (void)Image;
    if (Destination.Empty())
        return;
    std::vector<int32_t> handles;
    if (OnlyHandle != -1)
        handles.push_back(OnlyHandle);
    else
        handles = DrawingOrder();
    const bool screen = !ToImage;
    // Forced antialiasing without the antialiased drawing layer: every object goes through the
    // cache at twice the size (once with Antialias off), save while quick drawing.
    const bool supersample = fForceAntialias && !handles.empty() && !IEGDIPlusActive();
    const int32_t factor = supersample && Antialias ? 2 : 1;
    for (int32_t h : handles) {
        TIEVObject* obj = GetObjectRecord(h);
        if (!obj)
            continue;
        if (supersample ? fQuickDrawing : DrawsStraight(*obj))
            DrawObject(*obj, h, false, 1, nullptr, screen, screen, Destination);
        else
            DrawThroughCache(*obj, h, factor, screen, Destination);
    }
}

void TZazodEdVect::EnsureRenderCache(int32_t Width, int32_t Height) {
    if (fRenderCache && fRenderCache->Width() == Width && fRenderCache->Height() == Height)
        return;
    fRenderCache = std::make_unique<TIEBitmap>(Width, Height, ie24RGB);
    fRenderCache->ChangeLocation(ieTBitmap);
    auto alpha = std::make_unique<TIEBitmap>(Width, Height, ie8g);
    alpha->ChangeLocation(ieTBitmap);
    if (platform::TBitmap* plane = alpha->GetVclBitmap()) {
        IESetGrayColorTable(*plane);
        if (QImage* surface = plane->Canvas().DirectSurface())
            surface->fill(0xFF000000u);
    }
    fRenderCache->AttachAlphaChannel(std::move(alpha));
}

void TZazodEdVect::DrawThroughCache(TIEVObject& Obj, int32_t hobj, int32_t Factor, bool Screen,
                                    platform::TBitmap& Destination) {
    QImage* dest = Destination.Canvas().DirectSurface();
    if (!dest)
        return;
    const int32_t w = dest->width() * Factor, h = dest->height() * Factor;
    EnsureRenderCache(w, h);
    TIEBitmap* alphaBitmap = fRenderCache->EnsureAlphaChannel();
    platform::TBitmap* colorPlane = fRenderCache->GetVclBitmap();
    platform::TBitmap* alphaPlane = alphaBitmap->GetVclBitmap();
    if (!colorPlane || !alphaPlane)
        return;
    const TRect whole{0, 0, w, h};
    // The alpha plane is left clear for the next object, also when drawing raises: what this
    // object left there (its grey, a picture's own alpha) would show through the next one.
    // Until the drawn area is known, that is the whole plane.
    struct TAlphaClearing {
        QImage& Plane;
        TRect Area;
        ~TAlphaClearing() { FillPlane(Plane, Area, 0xFF000000u); }
    } clearing{*alphaPlane->Canvas().DirectSurface(), whole};
    const auto prepare = [&](const TRect& R) {
        QImage* color = colorPlane->Canvas().DirectSurface();
        FillPlane(*color, R, platform::ToPixel(Obj.PenColor));
        if (Obj.AndFill)
            CopyUnder(*color, *Destination.Canvas().DirectSurface(), R, Factor);
    };
    // Where the object is likely to draw: its box with room for pens and end shapes. Should it
    // draw beyond, the colour plane is prepared there too and the object drawn again.
    const auto mapX = [&](int32_t X) {
        return IEVRoundCoord(double(Screen ? BitmapToClientX(X) : X) * Factor);
    };
    const auto mapY = [&](int32_t Y) {
        return IEVRoundCoord(double(Screen ? BitmapToClientY(Y) : Y) * Factor);
    };
    const auto next = [](int32_t V) { return V < INT32_MAX ? V + 1 : V; };
    const double zoom = (Screen ? std::max(ZoomX(), ZoomY()) / 100 : 1) * Factor;
    const int32_t room = IEVRoundCoord(std::clamp(
        (double(Obj.PenWidth) + std::max(Obj.ShapeWidth, Obj.ShapeLength)) * zoom + 4, 0.0, 1e6));
    const int32_t x1 = mapX(Obj.X1), x2 = mapX(next(Obj.X2));
    const int32_t y1 = mapY(Obj.Y1), y2 = mapY(next(Obj.Y2));
    TRect reach{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
    reach = Intersect(Grown(reach, room), whole);
    prepare(reach);
    if (!DrawObject(Obj, hobj, false, Factor, fRenderCache.get(), Screen, Screen, *colorPlane)) {
        clearing.Area = {}; // nothing was drawn
        return;
    }
    TRect area = Intersect(Grown(Obj.DrawnRect, Obj.DrawnPenWidth + 1), whole);
    if (!Contains(reach, area)) {
        reach = Union(reach, area);
        prepare(reach);
        DrawObject(Obj, hobj, false, Factor, fRenderCache.get(), Screen, Screen, *colorPlane);
    }
    if (Obj.Kind != vokBitmap) {
        const uint32_t gray =
            0x02000000u + uint32_t(std::clamp(Obj.Transparency, 0, 255)) * 0x010101u;
        {
            // The object's own colours come back however the pass ends.
            struct TColors {
                TIEVObject& Obj;
                platform::TColor Pen, Brush, LabelBrush, MemoBorder;
                ~TColors() {
                    Obj.PenColor = Pen;
                    Obj.BrushColor = Brush;
                    Obj.LabelBrushColor = LabelBrush;
                    Obj.MemoBorderColor = MemoBorder;
                }
            } colors{Obj, Obj.PenColor, Obj.BrushColor, Obj.LabelBrushColor, Obj.MemoBorderColor};
            Obj.PenColor = Obj.BrushColor = Obj.LabelBrushColor = Obj.MemoBorderColor = gray;
            DrawObject(Obj, hobj, true, Factor, fRenderCache.get(), Screen, Screen, *alphaPlane);
        }
        area = Union(area, Intersect(Grown(Obj.DrawnRect, Obj.DrawnPenWidth + 1), whole));
    }
    const TRect drawn = Union(reach, area);
    if (Factor > 1)
        area = Grown(area, -2);
    const TIEVSoftShadow* shadow = Obj.Shadow.Enabled ? &Obj.Shadow : nullptr;
    double radius = 0;
    int32_t ox = 0, oy = 0, margin = 0;
    TIERGBPixel shadowColor{};
    if (shadow) {
        radius = shadow->Radius * Factor;
        ox = shadow->OffsetX * Factor;
        oy = shadow->OffsetY * Factor;
        IEVLimitShadow(radius, ox, oy, w, h);
        shadowColor = shadow->ShadowColor;
        TIEBitmap none; // without an alpha channel: only the margin is answered
        margin = IEAddSoftShadow(none, radius, ox, oy, shadow->Intensity, shadowColor, 0, 0, 0, 0);
    }
    const TRect object = area;
    area = Intersect(Grown(area, margin), whole);
    // Whole blocks of Factor pixels.
    area.Left -= area.Left % Factor;
    area.Top -= area.Top % Factor;
    area.Right = std::min(area.Right + (Factor - area.Right % Factor) % Factor, w);
    area.Bottom = std::min(area.Bottom + (Factor - area.Bottom % Factor) % Factor, h);
    if (area.Right > area.Left && area.Bottom > area.Top) {
        TIEBitmap planes;
        IEVExtractPlanes(*colorPlane->Canvas().DirectSurface(),
                         *alphaPlane->Canvas().DirectSurface(), area, planes);
        if (shadow)
            IEAddSoftShadow(planes, radius, ox, oy, shadow->Intensity, shadowColor,
                            object.Left - area.Left, object.Top - area.Top,
                            object.Right - 1 - area.Left, object.Bottom - 1 - area.Top);
        IEVMergeBitmap(*dest, planes, area.Left, area.Top, Factor);
    }
    clearing.Area = Union(drawn, area);
}

void TZazodEdVect::DrawSelectionGrips(platform::TBitmap& Destination) {
    for (int32_t h : fSelection) {
        const TIEVObject* obj = GetObjectRecord(h);
        if (!obj)
            continue;
        std::vector<TPoint> grips;
        const int32_t x1 = BitmapToClientX(obj->X1), y1 = BitmapToClientY(obj->Y1);
        const int32_t x2 = BitmapToClientX(obj->X2), y2 = BitmapToClientY(obj->Y2);
        if (obj->Kind == vokAngle) {
            for (const TPoint& p : obj->AnglePoints)
                if (p.X != IEVUnsetCoord || p.Y != IEVUnsetCoord)
                    grips.push_back({BitmapToClientX(p.X), BitmapToClientY(p.Y)});
        } else if (obj->Kind == vokLine || obj->Kind == vokRuler || obj->Kind == vokLabelLine) {
            grips = {{x1, y1}, {x2, y2}};
        } else {
            const int32_t mx = (x1 + x2) / 2, my = (y1 + y2) / 2;
            grips = {{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2},
                     {x1, my}, {x2, my}, {mx, y1}, {mx, y2}};
        }
        for (const TPoint& p : grips)
            DrawGrip(Destination, p);
        if (fCenterMoveGrip)
            DrawCenterMoveGrip(Destination, {(x1 + x2) / 2, (y1 + y2) / 2});
    }
}

void TZazodEdVect::DrawGrip(platform::TBitmap& Destination, TPoint P) {
    if (!fGripImage.Empty()) {
        const int32_t w = fGripImage.Width(), h = fGripImage.Height();
        fGripImage.Graphic()->Draw(Destination.Canvas(), TRect{P.X - w / 2, P.Y - h / 2,
                                                               P.X - w / 2 + w, P.Y - h / 2 + h});
        return;
    }
    TIECanvas canvas(Destination.Canvas());
    UseGripLook(canvas, fGripPenColor, fGripBrushColor);
    const int32_t size = GripSize();
    const TRect r{P.X - size, P.Y - size, P.X + size, P.Y + size};
    if (fGripShape == 0)
        canvas.Rectangle(r);
    else
        canvas.Ellipse(r);
}

// A diamond of the grips' size and look.
void TZazodEdVect::DrawCenterMoveGrip(platform::TBitmap& Destination, TPoint P) {
    TIECanvas canvas(Destination.Canvas());
    UseGripLook(canvas, fGripPenColor, fGripBrushColor);
    const int32_t size = GripSize();
    const TPoint diamond[] = {
        {P.X, P.Y - size}, {P.X + size, P.Y}, {P.X, P.Y + size}, {P.X - size, P.Y}};
    canvas.Polygon(diamond);
}

void TZazodEdVect::DrawPolylinePointGrips(platform::TBitmap& Destination, const TIEVObject& Obj) {
    TIECanvas canvas(Destination.Canvas());
    canvas.Pen().SetColor(platform::clBlack);
    canvas.Pen().SetWidth(1);
    canvas.Brush().SetColor(platform::clRed);
    canvas.Brush().SetStyle(platform::bsSolid);
    for (const TPoint& p : Obj.GripPoints)
        canvas.Ellipse(TRect{p.X - 3, p.Y - 3, p.X + 3, p.Y + 3});
}

void TZazodEdVect::DrawPendingObject(platform::TBitmap& Destination) {
    if (fCreating == vokRuler && fDragging) {
        // The template, turned into the ruler from the press to the mouse for this drawing
        // only: its values come back however the drawing ends.
        struct TTemplateValues {
            TIEVObjectValues& Template;
            TIEVObjectValues Saved;
            ~TTemplateValues() { Template = std::move(Saved); }
        } templateValues{fTemplate, fTemplate};
        const TPoint a = ToBitmap(fAnchor), b = ToBitmap(fCurrentPoint);
        fTemplate.Kind = vokRuler;
        fTemplate.X1 = a.X;
        fTemplate.Y1 = a.Y;
        fTemplate.X2 = b.X;
        fTemplate.Y2 = b.Y;
        DrawObject(fTemplate, IEV_TEMPLATE, false, 1, nullptr, true, false, Destination);
        return;
    }
    TIEVObject* angle = CreatedObject(vokAngle);
    if (!angle)
        return;
    // The angle's next point follows the mouse for this drawing only: it is unset again
    // however the drawing ends.
    auto& points = angle->AnglePoints;
    const auto next = std::find_if(points.begin(), points.end(), [](const TPoint& P) {
        return P.X == IEVUnsetCoord && P.Y == IEVUnsetCoord;
    });
    if (next == points.end())
        return;
    struct TUnsetPoint {
        TPoint& Point;
        ~TUnsetPoint() { Point = TPoint{IEVUnsetCoord, IEVUnsetCoord}; }
    } unset{*next};
    *next = ToBitmap(fCurrentPoint);
    DrawObject(*angle, fCreatedHandle, false, 1, nullptr, true, false, Destination);
}

int32_t TZazodEdVect::GripSize() const {
    return fGripImage.Empty() ? fGripSize : std::max(fGripImage.Width(), fGripImage.Height()) / 2;
}

void TZazodEdVect::QuickDrawTick() {
    if (IEIsPrimaryButtonDown())
        return;
    fQuickDrawTimer.SetEnabled(false);
    fQuickDrawing = false;
    Update();
}

} // namespace imaging
