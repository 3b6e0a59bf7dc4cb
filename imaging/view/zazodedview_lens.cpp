#include "imaging/view/zazodedview.h"

#include "imaging/core/iebitmap.h"
#include "imaging/core/iebitmap_render.h"

#include <cmath>
#include <cstring>

// Magnifier layers: before a magnifier is drawn, its bitmap is filled with the enlarged area
// under its centre and takes the lens shape as its alpha.
namespace imaging {

using platform::TRect;

namespace {

// Stretches Area of Source (in Source's pixels; it may reach beyond them) over the whole of
// Target: the part inside Source lands on the matching part of Target, the rest takes Fill.
void StretchAreaInto(TIEBitmap& Source, const TRect& Area, TIEBitmap& Target,
                     TResampleFilter Filter, double Fill) {
    const TRect inside = Area.Intersect(TRect{0, 0, Source.Width(), Source.Height()});
    if (inside != Area)
        Target.Fill(Fill);
    if (inside.IsEmpty())
        return;
    // Target position of a source position, in proportion along one axis.
    const auto at = [](int32_t V, int32_t From, int32_t Size, int32_t Span) {
        return int32_t(int64_t(V - From) * Span / Size);
    };
    TIERenderParams p;
    p.Dest = &Target;
    p.DstX = at(inside.Left, Area.Left, Area.Width(), Target.Width());
    p.DstY = at(inside.Top, Area.Top, Area.Height(), Target.Height());
    p.DstWidth = at(inside.Right, Area.Left, Area.Width(), Target.Width()) - p.DstX;
    p.DstHeight = at(inside.Bottom, Area.Top, Area.Height(), Target.Height()) - p.DstY;
    p.SrcX = inside.Left;
    p.SrcY = inside.Top;
    p.SrcWidth = inside.Width();
    p.SrcHeight = inside.Height();
    p.EnableAlpha = false;
    p.Filter = Filter;
    Source.RenderToTIEBitmap(p);
}

// Alpha 255 for the pixels whose centre lies in the ellipse inscribed in the bitmap, else 0.
void ShapeAsEllipse(TIEBitmap& Bitmap) {
    TIEBitmap* alpha = Bitmap.EnsureAlphaChannel();
    const double rx = alpha->Width() / 2.0, ry = alpha->Height() / 2.0;
    for (int32_t y = 0; y < alpha->Height(); ++y) {
        uint8_t* row = alpha->GetScanline(y);
        std::memset(row, 0, size_t(alpha->Width()));
        const double dy = (y + 0.5 - ry) / ry;
        if (dy * dy > 1)
            continue;
        const double half = rx * std::sqrt(1 - dy * dy);
        const int32_t x1 = std::max(0, int32_t(std::ceil(rx - half - 0.5)));
        const int32_t x2 = std::min(alpha->Width() - 1, int32_t(std::floor(rx + half - 0.5)));
        if (x1 <= x2)
            std::memset(row + x1, 255, size_t(x2 - x1 + 1));
    }
    alpha->Full = false;
}

} // namespace

void TZazodEdView::FillMagnifier(TIEBitmap* Dest, TIELayer* Layer) {
    TIEBitmap* lens = Layer->Bitmap();
    // While a grip drags it, the bitmap keeps its size and is stretched to the display size.
    const bool gripDrag = fLayerDrag == ldGrip;
    const int32_t w = !gripDrag && Layer->Width > 0 ? Layer->Width : lens->Width();
    const int32_t h = !gripDrag && Layer->Height > 0 ? Layer->Height : lens->Height();
    if ((w != lens->Width() || h != lens->Height() || lens->PixelFormat() != ie24RGB) &&
        !lens->Allocate(w, h, ie24RGB))
        return;
    // The area under the layer's centre that, enlarged LensRate times, fills the layer.
    const TRect display = LayerClientRect(Layer);
    const int32_t cx = (display.Left + display.Right) / 2, cy = (display.Top + display.Bottom) / 2;
    const int32_t aw = std::max(1, IERoundEven(Layer->GetWidth() * fX.Factor / Layer->LensRate));
    const int32_t ah = std::max(1, IERoundEven(Layer->GetHeight() * fY.Factor / Layer->LensRate));
    const TRect area{cx - aw / 2, cy - ah / 2, cx - aw / 2 + aw, cy - ah / 2 + ah};
    if (Layer->LensSource == 0) {
        const TIELayer* base = fLayers.front().get();
        const TRect source{base->ClientToLayerX(area.Left), base->ClientToLayerY(area.Top),
                           base->ClientToLayerX(area.Right), base->ClientToLayerY(area.Bottom)};
        // Only an area wholly inside the image is drawn; elsewhere the layer keeps its pixels.
        const TRect image{0, 0, base->Bitmap()->Width(), base->Bitmap()->Height()};
        if (!source.IsEmpty() && source.Intersect(image) == source)
            StretchAreaInto(*base->Bitmap(), source, *lens, LayerFilter(Layer),
                            BackgroundPixelValue());
    } else {
        StretchAreaInto(*Dest, area, *lens, rfNone, BackgroundPixelValue());
    }
    if (Layer->LensShape == 1)
        ShapeAsEllipse(*lens);
    else
        lens->RemoveAlphaChannel(false, Background());
}

} // namespace imaging
