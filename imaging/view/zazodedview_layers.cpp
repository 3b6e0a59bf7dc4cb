/*
 * Keeps the view's stack of layers: switching, adding, removing and clearing them, evening out
 * their sizes, and baking display size, cropping or rotation into their pixels. fCurrentLayer and
 * fImage form a pair, so code that changes the current layer sets both before it calls
 * NotifyListeners. NotifyImageLeaving comes before the current image is switched or edited. The
 * baking methods take an index, or -1 for every layer, and change bitmap and placement together;
 * BakeLayerRotations builds on ApplyLayerSizes and CropToVisible.
 */
#include "imaging/view/zazodedview.h"

#include "imaging/core/hyieutils_geometry.h"
#include "imaging/core/iebitmap.h"
#include "imaging/core/zazodedproc_routines_crop.h"
#include "imaging/proc/zazodedproc.h"

#include <algorithm>
#include <span>

namespace imaging {

TIELayer* TZazodEdView::GetLayer(int32_t Index) const {
    return Index >= 0 && Index < GetLayerCount() ? fLayers[size_t(Index)].get() : nullptr;
}

void TZazodEdView::SetCurrentLayer(int32_t Index) {
    const auto changes = [&] {
        return Index >= 0 && Index < GetLayerCount() && Index != fCurrentLayer;
    };
    if (!changes())
        return;
    NotifyImageLeaving();
    // Tested again because the notification may have changed the stack or the current layer,
    // leaving Index out of range or already current.
    if (!changes())
        return;
    // The selection is pushed while fImage is still the old image and popped once the new one is
    // in place.
    const bool pushed = fSelected;
    if (pushed)
        PushSelection();
    // Steps down to the nearest selectable layer: with 3 and 2 not selectable and 1 selectable,
    // asking for 3 gives 1. Layer 0 ends the search even when it is not selectable.
    while (SelectableLayersOnly && Index > 0 && !fLayers[size_t(Index)]->Selectable)
        --Index;
    fCurrentLayer = Index;
    fImage = fLayers[size_t(Index)]->Bitmap();
    if (pushed)
        PopSelection(true, 2);
    NotifyListeners();
    Update();
}

int32_t TZazodEdView::AddLayer() {
    NotifyImageLeaving();
    // The new layer is built from the outgoing fImage, so fImage may be replaced only after this.
    fLayers.push_back(std::make_unique<TIELayer>(this, false, fImage));
    const int32_t index = GetLayerCount() - 1;
    fCurrentLayer = index;
    fImage = fLayers.back()->Bitmap();
    FillWithBackground();
    // The attached components work on the current image: they follow it to the new layer.
    NotifyListeners();
    return index;
}

// Removes a layer together with a mask directly above it. The last remaining layer is never
// removed, and an index out of range does nothing.
void TZazodEdView::RemoveLayer(int32_t Index) {
    const auto removable = [&] {
        return GetLayerCount() >= 2 && Index >= 0 && Index < GetLayerCount();
    };
    if (!removable())
        return;
    NotifyImageLeaving();
    if (!removable())
        return;
    const int32_t count = GetLayerCount();
    // The current index follows its layer: it drops by the layers removed below it; a removed
    // current layer gives way to min(Index, count - 1).
    int32_t removedBelow = 0;
    bool currentRemoved = false;
    // Compares against the fCurrentLayer of before the removal, so that field must stay untouched
    // until both erasures are done.
    const auto removeAt = [&](int32_t i) {
        if (i < fCurrentLayer)
            ++removedBelow;
        else if (i == fCurrentLayer)
            currentRemoved = true;
        fLayers.erase(fLayers.begin() + i);
    };
    // The mask goes first because it has the higher index, which leaves Index valid for the second
    // erasure. With only two layers the mask stays, so that one layer remains.
    if (Index + 1 < count && fLayers[size_t(Index + 1)]->MaskLayer && count > 2)
        removeAt(Index + 1);
    removeAt(Index);
    const int32_t remaining = GetLayerCount();
    // With five layers, current 4, Index 1 and a mask at 2, two layers below go and the current
    // index becomes 2. Had layer 1 or 2 been current, the result would be min(1, 2) = 1.
    fCurrentLayer = currentRemoved ? std::min(Index, remaining - 1) : fCurrentLayer - removedBelow;
    fImage = fLayers[size_t(fCurrentLayer)]->Bitmap();
    NotifyListeners();
    Update();
}

void TZazodEdView::ClearLayers() {
    NotifyImageLeaving();
    ++fUpdateLock;
    // Removing from the top leaves layer 0 in place; its object is reset below rather than
    // replaced.
    while (GetLayerCount() > 1)
        RemoveLayer(GetLayerCount() - 1);
    TIELayer* base = fLayers.front().get();
    base->SetDefaults();
    base->BoxVisible = false;
    base->Locked = true;
    fCurrentLayer = 0;
    fImage = base->Bitmap();
    EndUpdateLockNoRefresh();
    FillWithBackground();
}

void TZazodEdView::SyncLayers() {
    if (fLegacy && fImage->Location() == ieTBitmap)
        fImage->SyncFromTBitmap();
    TIEBitmap* base = fLayers.front()->Bitmap();
    fImageWidth = base->Width();
    fImageHeight = base->Height();
    if (!ShareLayersSize || GetLayerCount() < 2)
        return;
    // The shared size takes the largest width and the largest height separately: layers of 100x50
    // and 60x80 both become 100x80. Bitmaps only grow here.
    int32_t width = 0, height = 0;
    for (const auto& layer : fLayers) {
        width = std::max(width, layer->Bitmap()->Width());
        height = std::max(height, layer->Bitmap()->Height());
    }
    const double fill = BackgroundPixelValue();
    for (const auto& layer : fLayers) {
        TIEBitmap* bitmap = layer->Bitmap();
        if (bitmap->Width() < width || bitmap->Height() < height)
            bitmap->ResizeCanvas(width, height, fill, 0, 0, 0);
    }
    fImageWidth = width;
    fImageHeight = height;
}

// Returns the grip squares in a fixed order: four corners, the middles of the left, right, top and
// bottom sides, then the pivot. An unknown index gives nine zero rectangles.
std::array<platform::TRect, 9> TZazodEdView::GetLayerGripRects(int32_t Index) {
    std::array<platform::TRect, 9> rects{};
    TIELayer* layer = GetLayer(Index);
    if (!layer)
        return rects;
    const int32_t s = LayerGripSize;
    const platform::TRect& d = layer->DisplayRect;
    std::array<platform::TPoint, 4> corners = {
        platform::TPoint{d.Left, d.Top}, {d.Right, d.Top}, {d.Right, d.Bottom}, {d.Left, d.Bottom}};
    if (layer->Rotate() != 0)
        corners = layer->RotatedCorners;
    const auto middle = [](platform::TPoint a, platform::TPoint b) {
        return platform::TPoint{(a.X + b.X) / 2, (a.Y + b.Y) / 2};
    };
    const platform::TPoint points[9] = {
        corners[0],
        corners[1],
        corners[2],
        corners[3],
        middle(corners[0], corners[3]),
        middle(corners[1], corners[2]),
        middle(corners[0], corners[1]),
        middle(corners[2], corners[3]),
        {layer->LayerToClientX(IERoundEven(layer->Bitmap()->Width() * layer->PivotX)),
         layer->LayerToClientY(IERoundEven(layer->Bitmap()->Height() * layer->PivotY))}};
    // LayerGripSize is half the edge: size 5 at point (40, 30) gives 35, 25, 45, 35.
    for (int i = 0; i < 9; ++i)
        rects[size_t(i)] = {points[i].X - s, points[i].Y - s, points[i].X + s, points[i].Y + s};
    return rects;
}

namespace {

// The layers an operation on Index covers: every layer for -1, else that one when it exists.
std::span<const std::unique_ptr<TIELayer>>
LayersOf(const std::vector<std::unique_ptr<TIELayer>>& Layers, int32_t Index) {
    if (Index == -1)
        return Layers;
    if (Index < 0 || size_t(Index) >= Layers.size())
        return {};
    // The span looks into the vector itself, so no layer may be added or removed while it is in
    // use. BakeLayerRotations also relies on this to get an index from an element's address.
    return std::span(Layers).subspan(size_t(Index), 1);
}

// Crops the layer's bitmap to its non-transparent pixels and moves the layer by the cut-off
// border, in display pixels, so the picture stays where it was; an explicit display size
// shrinks in proportion. False, nothing done, for a bitmap without a transparent border or a
// fully transparent one.
bool CropToVisible(TIELayer& Layer) {
    TIEBitmap* bitmap = Layer.Bitmap();
    platform::TRect box;
    // Bitmap and display sizes are read before the crop changes them, and in 64 bits so the
    // products below cannot overflow.
    const int64_t w = bitmap->Width(), h = bitmap->Height();
    if (!IEAlphaBoundingBox(*bitmap, box) ||
        (box.Left == 0 && box.Top == 0 && box.Right == w - 1 && box.Bottom == h - 1))
        return false;
    const int64_t dw = Layer.GetWidth(), dh = Layer.GetHeight();
    TZazodEdProc proc;
    proc.SetAttachedBitmap(bitmap);
    proc.CropToRect(box);
    // For a 400 pixel wide bitmap shown 200 wide, a box from 40 to 239 moves PosX by 40 * 200 /
    // 400 = 20 and makes an explicit Width 100. The minimum of 1 keeps a tiny result from becoming
    // 0, which stands for no explicit size.
    Layer.PosX += int32_t(box.Left * dw / w);
    Layer.PosY += int32_t(box.Top * dh / h);
    if (Layer.Width > 0)
        Layer.Width = std::max<int32_t>(1, int32_t((box.Right - box.Left + 1) * dw / w));
    if (Layer.Height > 0)
        Layer.Height = std::max<int32_t>(1, int32_t((box.Bottom - box.Top + 1) * dh / h));
    return true;
}

} // namespace

void TZazodEdView::LeaveImageOfLayers(int32_t Index) {
    if (Index == -1 || Index == fCurrentLayer)
        NotifyImageLeaving();
}

// Resamples the pixels to the display size, then clears Width and Height so the scaling is not
// applied a second time. Layers with neither set are skipped.
void TZazodEdView::ApplyLayerSizes(int32_t Index) {
    LeaveImageOfLayers(Index);
    bool changed = false;
    for (const auto& layer : LayersOf(fLayers, Index)) {
        if (layer->Width == 0 && layer->Height == 0)
            continue;
        TZazodEdProc proc;
        proc.SetAttachedBitmap(layer->Bitmap());
        proc.Resample(layer->GetWidth(), layer->GetHeight(),
                      layer->UseOwnFilter ? layer->ResampleFilter : ZoomFilter);
        layer->Width = layer->Height = 0;
        changed = true;
    }
    if (changed)
        Update();
}

void TZazodEdView::CropLayerBorders(int32_t Index) {
    LeaveImageOfLayers(Index);
    bool changed = false;
    // CropToVisible stands first so that it runs for each layer; the other way round, || would
    // skip it after the first change.
    for (const auto& layer : LayersOf(fLayers, Index))
        changed = CropToVisible(*layer) || changed;
    if (changed)
        Update();
}

void TZazodEdView::BakeLayerRotations(int32_t Index) {
    LeaveImageOfLayers(Index);
    bool changed = false;
    ++fUpdateLock;
    for (const auto& layer : LayersOf(fLayers, Index)) {
        if (layer->Rotate() == 0)
            continue;
        changed = true;
        // Display size is baked first, so that bitmap pixels match display pixels and the corner
        // offsets below can be added to PosX and PosY.
        ApplyLayerSizes(int32_t(&layer - fLayers.data()));
        TIEBitmap* bitmap = layer->Bitmap();
        // Taken after the resampling but before the turn, since the corners are those of the
        // unrotated bitmap.
        const int32_t w = bitmap->Width(), h = bitmap->Height();
        TZazodEdProc proc;
        proc.SetAttachedBitmap(bitmap);
        proc.SetBackground(Background());
        proc.Rotate(layer->Rotate(), RotateAntialias, RotateAntialiasMode, Background());
        // The turned corners of the old rectangle give the new top-left.
        std::array<platform::TPoint, 4> corners{platform::TPoint{0, 0}, platform::TPoint{w, 0},
                                                platform::TPoint{w, h}, platform::TPoint{0, h}};
        // A quarter turn of 100x40 about its centre (50, 20) spans 30 to 70 across and -30 to 70
        // down, so PosX grows by 30 and PosY drops by 30.
        IERotatePoints(corners, w * layer->PivotX, h * layer->PivotY, layer->Rotate());
        int32_t left = corners[0].X, top = corners[0].Y;
        for (const platform::TPoint& c : corners) {
            left = std::min(left, c.X);
            top = std::min(top, c.Y);
        }
        layer->PosX += left;
        layer->PosY += top;
        layer->Width = layer->Height = 0;
        // The pixels now hold the turn, so the angle is cleared before CropToVisible trims any
        // transparent border and adjusts the position again.
        layer->SetRotate(0);
        CropToVisible(*layer);
    }
    EndUpdateLockNoRefresh();
    if (changed)
        Update();
}

} // namespace imaging
