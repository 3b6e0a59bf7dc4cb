/*
 * Composes the view's layers into a 24-bit bitmap and draws the background, selection, grid and
 * layer boxes around them. RenderLayers walks the layers from the bottom up, choosing each one's
 * alpha, and hands it to RenderLayer, which turns it if needed and passes it to DrawLayerBitmap.
 * That last step records in the layer where it landed, and clipping to the base, the outer modes,
 * the boxes, the selection and the grid all read those rectangles, so drawing has to come before
 * them. RenderAllLayersTo sends the same path to another bitmap by swapping the view's axes for a
 * while. The remaining code sets background options and keeps a navigator view's selection in step
 * with the visible area.
 */
#include "imaging/view/zazodedview.h"

#include "imaging/core/hyiedefs_mask.h"
#include "imaging/core/hyieutils_geometry.h"
#include "imaging/core/iebitmap.h"
#include "imaging/core/iebitmap_render.h"
#include "imaging/core/iegdiplus.h"
#include "imaging/core/zazodedproc_routines_resamplebitmap.h"
#include "imaging/core/zazodedproc_routines_rotate.h"

#include <cmath>
#include <cstring>

#include "platform/gui/Bitmap.h"
#include "platform/gui/Graphic.h"

namespace imaging {

using platform::TPoint;
using platform::TRect;

namespace {

// The first client pixel of bitmap position P, moved by one when mapping back misses P.
int32_t ClientEdge(int32_t P, int32_t (TZazodEdView::*ToClient)(int32_t) const,
                   int32_t (TZazodEdView::*ToBitmap)(int32_t) const, const TZazodEdView& View) {
    const int32_t c = (View.*ToClient)(P);
    return (View.*ToBitmap)(c) == P ? c : c + 1;
}

// A layer above the first that shows the enlarged area under it.
bool IsMagnifier(const TIELayer& Layer, int32_t Index) {
    return Index > 0 && Layer.LensEnabled && Layer.LensRate >= 1;
}

// Every channel of the pixels outside R: Op(pixel byte, x + y).
template <typename Op> void ForOutside(TIEBitmap* Dest, const TRect& R, Op op) {
    // Walks the whole of Dest, not just a clip, and steps three bytes per pixel, so Dest has to be
    // a 24-bit bitmap. An empty R matches no pixel, and then every pixel goes to the operation.
    for (int32_t y = 0; y < Dest->Height(); ++y) {
        uint8_t* row = Dest->GetScanline(y);
        const bool insideRow = y >= R.Top && y < R.Bottom;
        for (int32_t x = 0; x < Dest->Width(); ++x) {
            if (insideRow && x >= R.Left && x < R.Right) {
                // Lands on the last inside column so that the loop's increment continues at
                // R.Right. With R from 10 to 50, x jumps from 10 to 49 and the next pixel handled
                // is 50.
                x = R.Right - 1;
                continue;
            }
            op(row + size_t(x) * 3, x + y);
        }
    }
}

} // namespace

// Decides from the first layer alone whether painting the background can be skipped. A caller that
// draws the image by a combined alpha passes it in; with null the image's own channel is used.
bool TZazodEdView::BackgroundHidden(TIEBitmap* Dest, TIEBitmap* ImageAlpha) const {
    const TIELayer* first = fLayers.front().get();
    if (!ImageAlpha && fImage->HasAlphaChannel())
        ImageAlpha = fImage->EnsureAlphaChannel();
    // An alpha plane counts as opaque when its Full flag is set, and it does not matter at all
    // while EnableAlphaChannel is off.
    const bool opaque = !ImageAlpha || !EnableAlphaChannel || ImageAlpha->Full;
    return fX.Offset < 1 && fY.Offset < 1 && fX.DstSize >= Dest->Width() &&
           fY.DstSize >= Dest->Height() && opaque && first->Transparency > 254;
}

// The solid style straight into the 24-bit rows: only around the image when one opaque layer
// covers it, everywhere else in the clip otherwise. (The platform canvas of a 24-bit bitmap
// paints on a 32-bit copy, converted both ways.)
void TZazodEdView::FillSolidBackground(TIEBitmap* Dest, const TRect& ClipRect) {
    // The colour holds red in its low byte while the rows store blue first. 0x00FF8000 becomes the
    // bytes 255, 128, 0.
    const platform::TColor c = platform::ColorToRGB(Background());
    const uint8_t bgr[3] = {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)};
    const int32_t x1 = std::max(ClipRect.Left, 0), x2 = std::min(ClipRect.Right, Dest->Width());
    const int32_t y1 = std::max(ClipRect.Top, 0), y2 = std::min(ClipRect.Bottom, Dest->Height());
    if (x1 >= x2 || y1 >= y2)
        return;
    // One row of colour is built once and copied in pieces. Each piece starts at the pattern's
    // first byte and at a whole pixel in the row, so the channel order stays right.
    std::vector<uint8_t> pattern(size_t(x2 - x1) * 3);
    for (size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = bgr[i % 3];
    const TIELayer* base = fLayers.front().get();
    // The area under the image may be left out only if one unmoved, unsized, fully opaque layer
    // will overwrite it. In all other cases something could show through, and the whole clip is
    // filled.
    const bool covered =
        GetLayerCount() == 1 && base->PosX == 0 && base->PosY == 0 && base->Width == 0 &&
        base->Height == 0 && base->Transparency > 254 &&
        (!fImage->HasAlphaChannel() || !EnableAlphaChannel || fImage->EnsureAlphaChannel()->Full);
    const TRect image{fX.Offset, fY.Offset, fX.Offset + fX.DstSize, fY.Offset + fY.DstSize};
    const auto fill = [&](uint8_t* row, int32_t from, int32_t to) {
        from = std::max(from, x1);
        to = std::min(to, x2);
        if (from < to)
            std::memcpy(row + size_t(from) * 3, pattern.data(), size_t(to - from) * 3);
    };
    // Beside a covered image only the side strips are written: with a clip from 0 to 100 and an
    // image from 20 to 80, columns 0 to 19 and 80 to 99. The lambda clamps to the clip, so an
    // image reaching past it gives an empty strip.
    for (int32_t y = y1; y < y2; ++y) {
        uint8_t* row = Dest->GetScanline(y);
        if (!covered || y < image.Top || y >= image.Bottom) {
            fill(row, x1, x2);
        } else {
            fill(row, x1, image.Left);
            fill(row, image.Right, x2);
        }
    }
}

void TZazodEdView::PaintBackground(TIEBitmap* Dest, const TRect& ClipRect, TIEBitmap* ImageAlpha) {
    if (BackgroundHidden(Dest, ImageAlpha))
        return;
    // The direct fill knows one plain colour and 24-bit rows. A handler, a wallpaper, another
    // style or another pixel format has to go through the canvas below.
    if (fBackgroundStyle == iebsSolid && !OnDrawBackground &&
        (!fWallPaper || fWallPaper->Empty()) && Dest->PixelFormat() == ie24RGB) {
        FillSolidBackground(Dest, ClipRect);
        return;
    }
    platform::TBitmap* bitmap = Dest->GetVclBitmap();
    if (!bitmap)
        return;
    platform::TCanvas& canvas = bitmap->Canvas();
    canvas.SaveDC();
    // The clip goes again however the handler ends: a raising one would leave a saved state
    // behind at every paint.
    struct TSavedState {
        platform::TCanvas& Canvas;
        ~TSavedState() { Canvas.RestoreDC(-1); }
    } saved{canvas};
    canvas.IntersectClipRect(
        TRect{ClipRect.Left - 1, ClipRect.Top - 1, ClipRect.Right + 1, ClipRect.Bottom + 1});
    const TRect whole{0, 0, Dest->Width(), Dest->Height()};
    // A handler that draws but leaves this false gets the chosen style painted over its work; it
    // must set it to true to keep its own background.
    bool handled = false;
    if (OnDrawBackground)
        OnDrawBackground(this, canvas, whole, handled);
    if (!handled)
        IEDrawBackground(
            canvas, bitmap, fWallPaperStyle, fWallPaper.get(), GradientEndColor,
            fChessboardBrushStyle, fChessboardSize,
            TRect{fX.Offset, fY.Offset, fX.Offset + fX.DstSize, fY.Offset + fY.DstSize}, whole,
            Background(), fBackgroundStyle);
}

// Builds an 8-bit plane of the layer bitmap's size, holding per pixel the smaller of the mask's
// gray value and the layer's own alpha. Positions are compared in bitmap coordinates: with the
// layer at 10 and the mask at 30, layer column 5 is mask column -15, which is outside and gives 0.
// Without a mask, pixels beyond the base take LayersOuterValue and the others 255.
std::unique_ptr<TIEBitmap> TZazodEdView::CombinedMaskAlpha(TIELayer* Layer, TIELayer* Mask) {
    TIEBitmap* bitmap = Layer->Bitmap();
    auto result = std::make_unique<TIEBitmap>(bitmap->Width(), bitmap->Height(), ie8g);
    std::unique_ptr<TIEBitmap> gray;
    if (Mask) {
        gray = std::make_unique<TIEBitmap>();
        gray->Assign(Mask->Bitmap());
        if (gray->HasAlphaChannel())
            gray->RemoveAlphaChannel(true, platform::clWhite);
        gray->ChangePixelFormat(ie8g);
    }
    TIEBitmap* base = fLayers.front()->Bitmap();
    const bool own = bitmap->HasAlphaChannel();
    for (int32_t y = 0; y < bitmap->Height(); ++y) {
        uint8_t* out = result->GetScanline(y);
        const int32_t by = Layer->PosY + y;
        for (int32_t x = 0; x < bitmap->Width(); ++x) {
            const int32_t bx = Layer->PosX + x;
            int32_t value = 255;
            if (gray) {
                const int32_t mx = bx - Mask->PosX, my = by - Mask->PosY;
                value = mx >= 0 && my >= 0 && mx < gray->Width() && my < gray->Height()
                            ? gray->GetScanline(my)[mx]
                            : 0;
            } else if (bx < 0 || by < 0 || bx >= base->Width() || by >= base->Height()) {
                value = LayersOuterValue;
            }
            // The minimum can only lower the layer's own alpha: mask 200 over alpha 128 stays 128.
            // A layer without alpha uses 255 here, which also keeps a larger outer value from
            // wrapping in the byte cast.
            out[x] = uint8_t(std::min<int32_t>(value, own ? bitmap->ReadAlpha(x, y) : 255));
        }
    }
    return result;
}

// Returns a plane owned by the layer, so callers must not delete it or keep it past the next reset
// of the cache.
TIEBitmap* TZazodEdView::MaskAlpha(TIELayer* Layer, TIELayer* Mask) {
    TIEBitmap* bitmap = Layer->Bitmap();
    std::unique_ptr<TIEBitmap>& cache = Layer->CachedMaskAlpha;
    // Only the size is compared. Code that moves the layer or changes the mask or LayersOuterValue
    // has to reset CachedMaskAlpha itself, or the old plane stays in use.
    if (cache && (cache->Width() != bitmap->Width() || cache->Height() != bitmap->Height()))
        cache.reset();
    if (!cache) {
        cache = CombinedMaskAlpha(Layer, Mask);
        // BackgroundHidden reads the Full flag of this plane when it belongs to the image, so the
        // flag must match the pixels just written.
        cache->UpdateFullFlag();
    }
    return cache.get();
}

// Produces the rotated copy in three steps: attach the alpha to draw by, resize to the layer's
// shown size, then turn. Corners receives the turned outline relative to the layer's unrotated
// top-left, and is filled only on success; null means that an allocation or a rotation failed.
std::unique_ptr<TIEBitmap> TZazodEdView::TurnedLayer(TIELayer* Layer, TIEBitmap* Alpha,
                                                     std::array<TPoint, 4>& Corners) {
    TIEBitmap* source = Layer->Bitmap();
    // Drawn by another alpha than its own: a copy of the image carries it.
    TIEBitmap masked;
    if (Alpha) {
        masked.AssignImage(source);
        auto alpha = std::make_unique<TIEBitmap>();
        alpha->Assign(Alpha);
        masked.AttachAlphaChannel(std::move(alpha));
        source = &masked;
    }
    const int32_t w = Layer->GetWidth(), h = Layer->GetHeight();
    TIEBitmap sized;
    // Resizing comes before turning. A 50 by 50 bitmap shown at 200 by 100 would come out skewed
    // if it were turned first and stretched afterwards.
    if (w != source->Width() || h != source->Height()) {
        if (!sized.Allocate(w, h, source->PixelFormat()))
            return nullptr;
        IEResampleBitmap(*source, sized, Layer->UseOwnFilter ? Layer->ResampleFilter : ZoomFilter,
                         nullptr, {});
        source = &sized;
    }
    // Without an alpha channel of its own the layer is opaque: the turned corners stay clear.
    TIEBitmap opaque;
    // The pointer may name the still empty plane; the branch below allocates it and fills it with
    // 255 before the rotation reads it.
    TIEBitmap* alpha = source->HasAlphaChannel() ? source->EnsureAlphaChannel() : &opaque;
    if (!source->HasAlphaChannel()) {
        if (!opaque.Allocate(source->Width(), source->Height(), ie8g))
            return nullptr;
        opaque.Fill(255);
    }
    auto turned = std::make_unique<TIEBitmap>();
    auto turnedAlpha = std::make_unique<TIEBitmap>();
    // Image and alpha are turned separately by the same angle so that their pixels still
    // correspond. The area uncovered by the turn takes the background colour in the image and 0 in
    // the alpha.
    if (!IERotateInto(*source, *turned, Background(), nullptr, {}, Layer->Rotate()) ||
        !IERotateInto(*alpha, *turnedAlpha, 0, nullptr, {}, Layer->Rotate()))
        return nullptr;
    turned->AttachAlphaChannel(std::move(turnedAlpha));
    Corners = {TPoint{0, 0}, TPoint{w, 0}, TPoint{w, h}, TPoint{0, h}};
    // The pivot is a fraction of the shown size: 0.5 on a width of 200 turns about column 100.
    IERotatePoints(Corners, w * Layer->PivotX, h * Layer->PivotY, Layer->Rotate());
    return turned;
}

void TZazodEdView::RenderLayer(TIEBitmap* Dest, TIELayer* Layer, TIEBitmap* Alpha, int32_t Index,
                               bool PlainCase, bool FirstOverSolid, const TRect& ClipRect) {
    // A rotated layer is drawn from a turned copy placed at its turned corners' top-left; its
    // own position and size come back afterwards, also when drawing raises.
    std::unique_ptr<TIEBitmap> turned;
    struct TPlacement {
        TIELayer& Layer;
        int32_t X, Y, Width, Height;
        ~TPlacement() {
            Layer.PosX = X;
            Layer.PosY = Y;
            Layer.Width = Width;
            Layer.Height = Height;
        }
    } placement{*Layer, Layer->PosX, Layer->PosY, Layer->Width, Layer->Height};
    // Comes before the turn and the draw, while Dest holds only what has been composed beneath
    // this layer.
    if (!PlainCase && IsMagnifier(*Layer, Index))
        FillMagnifier(Dest, Layer);
    if (!PlainCase && Layer->Rotate() != 0) {
        std::array<TPoint, 4> corners;
        turned = TurnedLayer(Layer, Alpha, corners);
        if (!turned)
            return;
        int32_t left = corners[0].X, top = corners[0].Y;
        // The smallest corner coordinates say how far the turned copy's top-left lies from the
        // original one. A 200 by 100 layer turned by 90 degrees about its centre spans 50 to 150
        // across and -50 to 150 down, so a layer at 10, 20 is drawn at 60, -30.
        for (const TPoint& c : corners) {
            left = std::min(left, c.X);
            top = std::min(top, c.Y);
        }
        // Must run before the position is shifted below, because the corners are relative to the
        // unrotated place. The dotted box of a rotated layer is drawn from these client points.
        for (size_t k = 0; k < 4; ++k)
            Layer->RotatedCorners[k] = {BitmapToClientX(Layer->PosX + corners[k].X),
                                        BitmapToClientY(Layer->PosY + corners[k].Y)};
        // LayerClientRect takes position and size from the layer, not from the bitmap passed
        // along, so the layer has to describe the turned copy while it is drawn.
        Layer->PosX += left;
        Layer->PosY += top;
        Layer->Width = turned->Width();
        Layer->Height = turned->Height();
    }
    // A turned copy carries the alpha it is drawn by.
    DrawLayerBitmap(Dest, Layer, turned ? turned.get() : Layer->Bitmap(), turned ? nullptr : Alpha,
                    Index, PlainCase, FirstOverSolid, ClipRect);
}

// The right and bottom edges are the client positions of the first bitmap column and row after the
// layer. Two layers that touch in the bitmap therefore share an edge, without gap or overlap.
TRect TZazodEdView::LayerClientRect(const TIELayer* Layer) const {
    return TRect{ClientEdge(Layer->PosX, &TZazodEdView::BitmapToClientX,
                            &TZazodEdView::ClientToBitmapX, *this),
                 ClientEdge(Layer->PosY, &TZazodEdView::BitmapToClientY,
                            &TZazodEdView::ClientToBitmapY, *this),
                 ClientEdge(Layer->PosX + Layer->GetWidth(), &TZazodEdView::BitmapToClientX,
                            &TZazodEdView::ClientToBitmapX, *this),
                 ClientEdge(Layer->PosY + Layer->GetHeight(), &TZazodEdView::BitmapToClientY,
                            &TZazodEdView::ClientToBitmapY, *this)};
}

// Resampling waits until the countdown has reached 0. An unsized layer at 100 percent on both axes
// maps pixel to pixel and needs no filter.
TResampleFilter TZazodEdView::LayerFilter(const TIELayer* Layer) const {
    const bool sized = Layer->Width > 0 || Layer->Height > 0;
    if (fFilterCountdown == 0 && (sized || fX.Zoom != 100 || fY.Zoom != 100))
        return Layer->UseOwnFilter ? Layer->ResampleFilter : ZoomFilter;
    return rfNone;
}

// Fills the render parameters in one of two ways. The plain case uses the view's axes as they are,
// so the layer's own position and size play no part; otherwise the target comes from
// LayerClientRect and may be cut to the base.
void TZazodEdView::DrawLayerBitmap(TIEBitmap* Dest, TIELayer* Layer, TIEBitmap* Bitmap,
                                   TIEBitmap* Alpha, int32_t Index, bool PlainCase,
                                   bool FirstOverSolid, const TRect& ClipRect) {
    TIERenderParams p;
    p.Dest = Dest;
    // The update rectangle includes its last column and row, while ClipRect ends one past them: 0
    // to 640 becomes 0 to 639.
    p.UpdateRect = std::array<int32_t, 4>{ClipRect.Left, ClipRect.Top, ClipRect.Right - 1,
                                          ClipRect.Bottom - 1};
    p.Transparency = Layer->Transparency;
    p.Operation = Layer->Operation;
    p.EnableAlpha = EnableAlphaChannel;
    p.Alpha = Alpha;
    p.DuplicateRows = FirstOverSolid;
    p.Filter = LayerFilter(Layer);
    if (PlainCase) {
        p.DstX = fX.Offset;
        p.DstY = fY.Offset;
        p.DstWidth = fX.DstSize;
        p.DstHeight = fY.DstSize;
        p.SrcX = fX.SrcPos;
        p.SrcY = fY.SrcPos;
        p.SrcWidth = fX.SrcSize;
        p.SrcHeight = fY.SrcSize;
        // The prepared lookup tables serve unfiltered drawing only, and only when both axes have
        // one. The start from ColumnWindow and the length reduced by Snapped have to agree, or the
        // span would run past the end of Columns.
        if (p.Filter == rfNone && !fX.Columns.empty() && !fY.Columns.empty()) {
            p.ColumnTable = std::span<const int32_t>(fX.ColumnWindow(),
                                                     fX.Columns.size() - size_t(fX.Snapped()));
            p.RowTable = std::span<const int32_t>(fY.ColumnWindow(),
                                                  fY.Columns.size() - size_t(fY.Snapped()));
        }
        Layer->DisplayRect = TRect{p.DstX, p.DstY, p.DstX + p.DstWidth, p.DstY + p.DstHeight};
    } else {
        Layer->DisplayRect = LayerClientRect(Layer);
        const auto [x1, y1, x2, y2] = Layer->DisplayRect;
        p.DstX = x1;
        p.DstY = y1;
        p.DstWidth = x2 - x1;
        p.DstHeight = y2 - y1;
        p.SrcWidth = Bitmap->Width();
        p.SrcHeight = Bitmap->Height();
        // Uses the rectangle recorded when the first layer was drawn, which is why the base has to
        // come earlier in the loop. A layer wholly outside it is not drawn.
        if (Layer->ClipToBase && Index > 0) {
            const TRect base = fLayers.front()->DisplayRect;
            const int32_t cx1 = std::max(x1, base.Left), cy1 = std::max(y1, base.Top);
            const int32_t cx2 = std::min(x2, base.Right), cy2 = std::min(y2, base.Bottom);
            if (cx2 <= cx1 || cy2 <= cy1 || p.DstWidth <= 0 || p.DstHeight <= 0)
                return;
            // Cuts the source in the same proportion as the target. With 200 source pixels shown
            // from 100 to 500 and a base from 200 to 400, SrcX is 100 * 200 / 400 = 50 and
            // SrcWidth 200 * 200 / 400 = 100. The offsets must be computed before SrcWidth and
            // SrcHeight are replaced, and all four before the target size is; the 64-bit products
            // avoid overflow.
            p.SrcX = int32_t(int64_t(cx1 - x1) * p.SrcWidth / p.DstWidth);
            p.SrcY = int32_t(int64_t(cy1 - y1) * p.SrcHeight / p.DstHeight);
            p.SrcWidth = int32_t(int64_t(cx2 - cx1) * p.SrcWidth / p.DstWidth);
            p.SrcHeight = int32_t(int64_t(cy2 - cy1) * p.SrcHeight / p.DstHeight);
            p.DstX = cx1;
            p.DstY = cy1;
            p.DstWidth = cx2 - cx1;
            p.DstHeight = cy2 - cy1;
        }
    }
    // Integer division can leave a clipped sliver with no source pixel, as in 1 * 1 / 400 = 0.
    // Nothing is drawn then, and DrawRect and SrcRect keep their former values.
    if (p.DstWidth <= 0 || p.DstHeight <= 0 || p.SrcWidth <= 0 || p.SrcHeight <= 0)
        return;
    Bitmap->RenderToTIEBitmap(p);
    // In DrawRect and SrcRect the Right and Bottom fields hold a width and a height, unlike
    // DisplayRect, where they are edges. Every reader has to add Left and Top to get the far side.
    Layer->DrawRect = TRect{p.DstX, p.DstY, p.DstWidth, p.DstHeight};
    Layer->SrcRect = TRect{p.SrcX, p.SrcY, p.SrcWidth, p.SrcHeight};
}

void TZazodEdView::RenderLayers(TIEBitmap* Dest, bool DrawDecorations, bool DrawBackground,
                                const TRect& ClipRect) {
    SyncLayers();
    // While RenderAllLayersTo holds its own axes, recomputing them from the window would undo its
    // zoom and margins.
    if (!fGeometryHeld) {
        UpdateVisibleArea();
        RebuildCoordTables();
    }
    if (fImage->Width() == 0 || fImage->Height() == 0)
        return;
    // With an alpha plane of another size than the image nothing is painted, not even the
    // background.
    if (fImage->HasAlphaChannel()) {
        TIEBitmap* alpha = fImage->EnsureAlphaChannel();
        if (alpha->Width() != fImage->Width() || alpha->Height() != fImage->Height())
            return;
    }
    const bool destEmpty = Dest->Width() == 0 || Dest->Height() == 0;
    const TIELayer* base = fLayers.front().get();
    // True when every layer can be drawn through the view's one pair of axes. Positions, sizes,
    // rotation and lenses are then ignored.
    const bool plain = ShareLayersSize || (GetLayerCount() == 1 && base->Width == 0 &&
                                           base->Height == 0 && base->PosX == 0 && base->PosY == 0);
    const bool solid =
        fBackgroundStyle == iebsSolid && !OnDrawBackground && (!fWallPaper || fWallPaper->Empty());
    bool drawn = false;
    for (int32_t i = 0; i < GetLayerCount() && !destEmpty; ++i) {
        TIELayer* layer = fLayers[size_t(i)].get();
        TIEBitmap* bitmap = layer->Bitmap();
        // Size excludes a layer only if both sides are below the minimum, so a long thin one is
        // still drawn.
        if (!layer->Visible || (bitmap->Width() < MinLayerSize && bitmap->Height() < MinLayerSize))
            continue;
        TIELayer* mask = nullptr;
        // A mask belongs to the layer directly below it. Mask layers are not masked themselves,
        // and a rotated layer gets no mask.
        if (i + 1 < GetLayerCount() && fLayers[size_t(i + 1)]->MaskLayer && !layer->MaskLayer &&
            layer->Rotate() == 0)
            mask = fLayers[size_t(i + 1)].get();
        // A magnifier's alpha is its lens shape: no mask applies to it.
        const bool masked =
            (mask || (LayersOuterMode == 1 && i > 0)) && (plain || !IsMagnifier(*layer, i));
        // The layer is drawn by the combined alpha; its own planes stay as they are (a job may
        // be saving them meanwhile).
        TIEBitmap* alpha = masked ? MaskAlpha(layer, mask) : nullptr;
        // The background waits for the first layer that is really drawn, because the alpha of that
        // layer may decide whether it can be skipped. The combined alpha is passed only when the
        // layer shows the image itself; otherwise the image's own channel is consulted.
        if (!drawn && DrawBackground)
            PaintBackground(Dest, ClipRect, bitmap == fImage ? alpha : nullptr);
        RenderLayer(Dest, layer, alpha, i, plain, !drawn && solid, ClipRect);
        // Drawn right after its layer, so the layers above can cover the box and grips.
        if (DrawDecorations && layer->BoxVisible)
            DrawLayerDecorations(Dest, layer, i);
        drawn = true;
    }
    if (LayersOuterMode == 2 || LayersOuterMode == 3) {
        // These modes change finished pixels, so they also affect the parts of upper layers that
        // lie outside the base.
        const TRect& d = fLayers.front()->DrawRect;
        const TRect inside{d.Left, d.Top, d.Left + d.Right, d.Top + d.Bottom};
        if (LayersOuterMode == 2)
            ForOutside(Dest, inside, [](uint8_t* p, int32_t xy) {
                // Testing x + y for evenness gives a checkerboard: pixels 0,0 and 1,1 turn gray
                // while 1,0 keeps its colour.
                if ((xy & 1) == 0)
                    p[0] = p[1] = p[2] = 128;
            });
        else
            ForOutside(Dest, inside, [v = LayersOuterValue](uint8_t* p, int32_t) {
                // Brightens each channel and stops at 255: 200 plus 100 gives 255 rather than
                // wrapping to 44.
                for (int c = 0; c < 3; ++c)
                    p[c] = uint8_t(std::min(255, p[c] + v));
            });
    }
    if (!drawn && DrawBackground)
        PaintBackground(Dest, ClipRect);
    if (DrawDecorations) {
        DrawSelectionOverlays(Dest);
        DrawGrid(Dest);
    }
}

// Works out first what is wanted for this layer and leaves early if nothing is. The current layer
// shows its box by the mouse modes, the others by DrawAllLayerBoxes, and a locked layer gets no
// sizing grips.
void TZazodEdView::DrawLayerDecorations(TIEBitmap* Dest, TIELayer* Layer, int32_t Index) {
    const bool current = Index == fCurrentLayer;
    const bool box = current ? (fMouseInteract & (IEMI(miMoveLayers) | IEMI(miResizeLayers))) != 0
                             : DrawAllLayerBoxes;
    const bool grips = current && (fMouseInteract & IEMI(miResizeLayers)) && !Layer->Locked;
    const bool center = current && (fMouseInteract & IEMI(miRotateLayers));
    const bool shade = current && Layer->ShadeOutside;
    if (!box && !grips && !center && !shade)
        return;
    // Shading goes first so that the box and grips end up on top of it.
    if (shade)
        ForOutside(Dest, Layer->DisplayRect, [](uint8_t* p, int32_t xy) {
            if ((xy & 1) == 0)
                p[0] = p[1] = p[2] = 97;
        });
    platform::TBitmap* bitmap = Dest->GetVclBitmap();
    if (!bitmap)
        return;
    platform::TCanvas& canvas = bitmap->Canvas();
    if (box && OnDrawLayerBox) {
        OnDrawLayerBox(this, *bitmap, Layer);
    } else if (box) {
        // Inverting the pixels keeps the dots visible on light and dark images alike. The pen and
        // brush are set back afterwards because later drawing may use the same canvas.
        canvas.Pen().Style = platform::psDot;
        canvas.Pen().Mode = platform::pmNot;
        canvas.Pen().Width = 1;
        canvas.Brush().Style = platform::bsClear;
        if (Layer->Rotate() != 0)
            canvas.Polygon(Layer->RotatedCorners);
        else
            canvas.Rectangle(Layer->DisplayRect);
        canvas.Pen().Mode = platform::pmCopy;
        canvas.Pen().Style = platform::psSolid;
        canvas.Brush().Style = platform::bsSolid;
    }
    if (!grips && !center)
        return;
    // Entries 0 to 7 are the sizing grips and entry 8 is the rotation centre.
    const auto rects = GetLayerGripRects(Index);
    // The handler is called for every rectangle, also when only the grips or only the centre
    // applies, and it replaces the built-in drawing entirely.
    if (OnDrawLayerGrip) {
        for (size_t i = 0; i < rects.size(); ++i)
            OnDrawLayerGrip(this, *bitmap, Layer, int32_t(i), rects[i]);
        return;
    }
    TIECanvas ie(canvas);
    ie.Pen().SetStyle(platform::psSolid);
    ie.Pen().SetColor(LayerGripPenColor);
    ie.Pen().SetWidth(1);
    ie.Brush().SetStyle(LayerGripBrushStyle);
    ie.Brush().SetColor(LayerGripBrushColor);
    if (grips)
        for (int i = 0; i < 8; ++i) {
            if (LayerGripShape == 0)
                ie.Rectangle(rects[size_t(i)]);
            else
                ie.Ellipse(rects[size_t(i)]);
        }
    if (center)
        ie.Ellipse(rects[8]);
}

// Places the selection through the current layer's last drawn rectangles, so it follows that
// layer's zoom and scroll. It relies on the layer having been drawn already.
void TZazodEdView::DrawSelectionOverlays(TIEBitmap* Dest) {
    if (!fPolygon.Visible || fMask->IsEmpty())
        return;
    const TIELayer* layer = CurrentLayer();
    const TRect& d = layer->DrawRect;
    const TRect& s = layer->SrcRect;
    platform::TBitmap* bitmap = Dest->GetVclBitmap();
    if (!bitmap || d.Right <= 0 || d.Bottom <= 0)
        return;
    if (fSelectionOptions & IESO(iesoFilled))
        fMask->DrawInvert(bitmap->Canvas(), d.Left, d.Top, d.Right, d.Bottom, s.Left, s.Top,
                          s.Right, s.Bottom);
    if (fSelectionOptions & IESO(iesoMarkOuter))
        fMask->DrawMarkOuter(*bitmap, d.Left, d.Top, d.Right, d.Bottom, s.Left, s.Top, s.Right,
                             s.Bottom);
}

// Draws a line at each source pixel boundary of the current layer, once either axis has reached
// the minimum zoom. The check for a positive source size also guards the divisions below.
void TZazodEdView::DrawGrid(TIEBitmap* Dest) {
    const TIELayer* layer = CurrentLayer();
    if (!DisplayGrid || !layer->Visible || (fX.Zoom < IEGridMinZoom && fY.Zoom < IEGridMinZoom))
        return;
    if (fImageWidth <= 1 && fImageHeight <= 1)
        return;
    platform::TBitmap* bitmap = Dest->GetVclBitmap();
    const TRect& d = layer->DrawRect;
    const TRect& s = layer->SrcRect;
    if (!bitmap || s.Right <= 0 || s.Bottom <= 0)
        return;
    platform::TCanvas& canvas = bitmap->Canvas();
    canvas.Pen().Mode = platform::pmNot;
    canvas.Pen().Style = platform::psSolid;
    canvas.Pen().Width = 1;
    // Each line is computed from its index instead of by adding a step, so rounding does not build
    // up: 3 pixels over a width of 100 give lines at 0, 33, 67 and 100. The loop includes the last
    // index to close the far side.
    for (int32_t g = 0; g <= s.Right; ++g) {
        const int32_t x = d.Left + IERoundEven(double(g) * d.Right / s.Right);
        canvas.MoveTo(x, d.Top);
        canvas.LineTo(x, d.Top + d.Bottom);
    }
    for (int32_t g = 0; g <= s.Bottom; ++g) {
        const int32_t y = d.Top + IERoundEven(double(g) * d.Bottom / s.Bottom);
        canvas.MoveTo(d.Left, y);
        canvas.LineTo(d.Left + d.Right, y);
    }
    canvas.Pen().Mode = platform::pmCopy;
    // A negative coordinate on either axis means that no pixel is marked. The frame runs from this
    // pixel's edge to the next one's.
    if (MarkedPixelX >= 0 && MarkedPixelY >= 0) {
        canvas.Pen().Color = platform::clRed;
        canvas.Pen().Width = 2;
        canvas.Brush().Style = platform::bsClear;
        canvas.RoundRect(TRect{BitmapToClientX(MarkedPixelX), BitmapToClientY(MarkedPixelY),
                               BitmapToClientX(MarkedPixelX + 1),
                               BitmapToClientY(MarkedPixelY + 1)},
                         5, 5);
        canvas.Brush().Style = platform::bsSolid;
        canvas.Pen().Width = 1;
    }
}

// Sizes Dest to hold the base and the layers reaching past it. For a base 100 wide, a layer at -20
// and another at 90 with width 40, left is 20 and right is 130, so the result is 150 wide. A layer
// clipped to the base does not extend the right or bottom.
void TZazodEdView::RenderAllLayersTo(TIEBitmap* Dest) {
    TIEBitmap* base = fLayers.front()->Bitmap();
    int32_t right = base->Width(), bottom = base->Height(), left = 0, top = 0;
    for (const auto& layer : fLayers) {
        if (!layer->ClipToBase) {
            right = std::max(right, layer->PosX + layer->GetWidth());
            bottom = std::max(bottom, layer->PosY + layer->GetHeight());
        }
        left = std::max(left, -layer->PosX);
        top = std::max(top, -layer->PosY);
    }
    Dest->Allocate(right + left, bottom + top, ie24RGB);
    // RenderLayers is called below without a background, so the areas no layer covers have to be
    // filled here.
    Dest->Fill(BackgroundPixelValue());
    // The view's geometry for this composition: zoom 100 at origin 0, the extensions as the
    // margins. The window's geometry comes back however the composition ends.
    struct TGeometryHold {
        TZazodEdView& View;
        TIEViewAxis X, Y;
        ~TGeometryHold() {
            View.fGeometryHeld = false;
            View.fX = std::move(X);
            View.fY = std::move(Y);
            View.MarkDirty();
        }
    } hold{*this, fX, fY};
    const auto setAxis = [](TIEViewAxis& a, int32_t extension, int32_t size) {
        // Shows the base in full, one output pixel per source pixel, and moved in by the margin so
        // that layers at negative positions fit. The window's old tables are dropped before new
        // ones are built for this size.
        a.SetZoom(100);
        a.View = 0;
        a.Visible = a.Extent = a.SrcSize = a.DstSize = size;
        a.SrcPos = 0;
        a.Columns.clear();
        a.Pixels.clear();
        a.TableZoom = -1;
        a.RebuildTables(size);
        a.Offset = extension;
    };
    setAxis(fX, left, base->Width());
    setAxis(fY, top, base->Height());
    fGeometryHeld = true;
    // The view's own composition (masks, magnifiers, outer modes), without what a derived view
    // draws over its back buffer.
    TZazodEdView::RenderLayers(Dest, false, false, TRect{0, 0, Dest->Width(), Dest->Height()});
}

void TZazodEdView::FlattenLayers() {
    // A job on the current image ends first: the layers composed are those it leaves.
    NotifyImageLeaving();
    TIEBitmap flat;
    // Has to finish before ClearLayers, since it reads the layers. The image then takes the
    // composed size, which is larger than the base if layers reached past it.
    RenderAllLayersTo(&flat);
    ClearLayers();
    fImage->Assign(&flat);
    Update();
}

// ---- background settings, version text, navigator ----

void TZazodEdView::SetBackgroundStyle(TIEBackgroundStyle Value) {
    fBackgroundStyle = Value;
    Invalidate();
    Update();
}

// Null empties the picture but keeps the object, which is why the background code tests both the
// pointer and Empty.
void TZazodEdView::SetWallPaper(const platform::TPicture* Value) {
    if (!fWallPaper)
        fWallPaper = std::make_unique<platform::TPicture>();
    if (Value)
        fWallPaper->Assign(*Value);
    else
        fWallPaper->SetGraphic(nullptr);
    Update();
}

void TZazodEdView::SetWallPaperStyle(TIEWallPaperStyle Value) {
    if (Value == fWallPaperStyle)
        return;
    fWallPaperStyle = Value;
    Update();
}

void TZazodEdView::SetChessboardParams(int32_t Size, platform::TBrushStyle BrushStyle) {
    // A cell below one pixel would never advance.
    fChessboardSize = std::max(Size, 1);
    // No repaint is requested here; the new pattern appears with the next paint.
    fChessboardBrushStyle = BrushStyle;
}

void TZazodEdView::SetDrawVersion(bool Value) {
    fDrawVersion = Value;
    Paint();
}

// Passes an empty image rectangle, so the background is drawn for the whole client area and not
// around an image.
void TZazodEdView::DrawBackgroundOn(platform::TCanvas& Canvas) {
    IEDrawBackground(Canvas, nullptr, fWallPaperStyle, fWallPaper.get(), GradientEndColor,
                     fChessboardBrushStyle, fChessboardSize, TRect{},
                     TRect{0, 0, width(), height()}, Background(), fBackgroundStyle);
}

// The font is set before the text is measured, because the measured size places the text in the
// bottom right corner of the draw area.
void TZazodEdView::DrawVersionText(platform::TCanvas& Canvas) {
    const std::string text = "ZazodEd Version " + IEVersionString + " - 23/10/2008";
    Canvas.Font().Name = "Arial";
    Canvas.Font().Height = 13;
    Canvas.Font().Color = platform::clBlack;
    Canvas.Brush().Style = platform::bsSolid;
    Canvas.Brush().Color = platform::clWhite;
    const platform::TSize size = Canvas.TextExtent(text);
    Canvas.TextOut(GetDrawAreaWidth() - size.cx, GetDrawAreaHeight() - size.cy, text);
}

// Releases the previous navigator before wiring the new one; null only detaches. The navigator is
// not deleted here, merely referenced.
void TZazodEdView::SetNavigator(TZazodEdView* View) {
    if (fNavigator) {
        fNavigator->OnSelectionChanging = nullptr;
        fNavigator->SetExternalBitmap(nullptr);
        // Without this the old view's later destruction would still run its handler and clear the
        // pointer to the new navigator.
        QObject::disconnect(fNavigatorDestroyed);
    }
    fNavigator = View;
    if (!View)
        return;
    View->EnableAlphaChannel = EnableAlphaChannel;
    View->SetAutoFit(true);
    View->SetMouseInteract(IEMI(miSelect));
    View->SelectionBase = iesbBitmap;
    View->SetSelectionOptions(IESO(iesoMoveable) | IESO(iesoCanScroll));
    View->SetExternalBitmap(fImage);
    // Turns a moved selection in the navigator into a scroll of this view: a left edge at 120 with
    // a factor of 2 gives origin 240.
    View->OnSelectionChanging = [this](TZazodEdView* Navigator) {
        if (fNavigatorGuard)
            return;
        // Shared with RefreshNavigatorRect, so that scrolling from here does not move the
        // selection in turn and the two views do not keep answering each other.
        fNavigatorGuard = true;
        // Each axis by its own zoom.
        SetViewOrigin(IERoundEven(Navigator->GetSelectionLeft() * fX.Factor),
                      IERoundEven(Navigator->GetSelectionTop() * fY.Factor));
        fNavigatorGuard = false;
    };
    fNavigatorDestroyed =
        connect(View, &QObject::destroyed, this, [this] { fNavigator = nullptr; });
    RefreshNavigatorRect();
}

// The opposite direction: sets the navigator's selection to the bitmap area now visible in this
// view. It does nothing while a change from the navigator is being handled.
void TZazodEdView::RefreshNavigatorRect() {
    if (!fNavigator || fNavigatorGuard)
        return;
    fNavigatorGuard = true;
    Paint();
    const int32_t a = ClientToBitmapX(fX.Offset), b = ClientToBitmapY(fY.Offset);
    const int32_t c = ClientToBitmapX(fX.Offset + fX.Visible);
    const int32_t d = ClientToBitmapY(fY.Offset + fY.Visible);
    // The selection keeps the size of the visible area, so dragging it scrolls without resizing.
    // With 400 view pixels visible at 200 percent it is 200 bitmap pixels wide.
    fNavigator->SelectionFixedWidth = c - a;
    fNavigator->SelectionFixedHeight = d - b;
    fNavigator->SetSelectionAspectRatio(0);
    fNavigator->SelectRect(a, b, c, d, 0);
    fNavigatorGuard = false;
}

} // namespace imaging
