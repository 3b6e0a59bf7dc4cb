/*
 * Converts positions along one axis between client pixels and bitmap pixels, with lookup tables
 * where they cover the position and arithmetic elsewhere. Calls build on each other: SetZoom,
 * UpdateExtent, UpdateVisible, then RebuildTables, which needs the DstSize just computed. Snapped
 * reads the tables of the previous build, so UpdateVisible may still see old ones.
 */
#include "imaging/view/zazodedview_axis.h"

#include <algorithm>
#include <cmath>

namespace imaging {

int32_t IERoundEven(double Value) {
    return int32_t(std::nearbyint(Value));
}

void TIEViewAxis::SetZoom(double Value) {
    Zoom = Value;
    Factor = Value / 100;
    InvFactor = 100 / Value;
}

void TIEViewAxis::UpdateExtent(int32_t Image) {
    Extent = IERoundEven(Image * Factor);
}

int32_t TIEViewAxis::Snapped() const {
    if (View >= 0 && View < Extent && size_t(View) < Columns.size()) {
        const int32_t pixel = Columns[size_t(View)];
        if (pixel >= 0 && size_t(pixel) < Pixels.size())
            return Pixels[size_t(pixel)];
    }
    // Reached before the tables exist or when View lies outside them: the origin stays unsnapped
    // and a negative one becomes 0.
    return std::max(View, 0);
}

void TIEViewAxis::UpdateVisible(int32_t Image, int32_t DrawSize, bool Center) {
    Visible = std::min(Extent, DrawSize);
    Offset = Center && Visible < DrawSize ? (DrawSize - Visible) / 2 : 0;
    if (Extent == 0) {
        SrcPos = SrcSize = 0;
        DstSize = Visible;
        return;
    }
    const int32_t v = Snapped();
    SrcPos = IERoundEven(double(v) * Image / Extent);
    SrcSize = IERoundEven(double(Image) / Extent * Visible);
    // Two separate roundings can overshoot by a pixel: Image 3, Extent 2, Visible 1, origin 1
    // gives SrcPos 2 and SrcSize 2, cut to 1.
    if (SrcPos + SrcSize > Image)
        --SrcSize;
    DstSize = Visible;
    if (Zoom > 100) {
        DstSize = int32_t(SrcSize * Factor);
        // Adds a partly visible last pixel: at zoom 300 with Visible 10, 3 source pixels cover 9,
        // so 4 are taken and DstSize becomes 12.
        if (DstSize < Visible && SrcPos + SrcSize < Image) {
            ++SrcSize;
            DstSize = int32_t(SrcSize * Factor);
        }
    }
}

bool TIEViewAxis::RebuildTables(int32_t Image) {
    if (Zoom == TableZoom && DstSize == TableDst && Image == TableImage)
        return false;
    // Leaves before the key is stored, so the next non-empty call still rebuilds.
    if (DstSize <= 0 || Image <= 0)
        return false;
    TableZoom = Zoom;
    TableDst = DstSize;
    TableImage = Image;
    // The extra DstSize entries keep a window starting anywhere inside the extent within Columns.
    const int64_t length = int64_t(Extent) + DstSize + 1;
    if (Zoom > 100) {
        const int64_t pixels = int64_t(double(length - 1) * 100 / Zoom) + 2;
        Columns.assign(size_t(length), 0);
        Pixels.assign(size_t(pixels), 0);
        // Running downwards lets the lowest column win: at zoom 200, columns 3 and 2 both write
        // Pixels[1], leaving 2.
        for (int64_t j = length - 1; j >= 0; --j) {
            const int64_t k = int64_t(double(j) * 100 / Zoom);
            Pixels[size_t(k)] = int32_t(j);
            Columns[size_t(j)] = int32_t(std::min<int64_t>(k, Image - 1));
        }
    } else {
        const int64_t last = int64_t(double(length) * 100 / Zoom);
        Columns.assign(size_t(length) + 1, 0);
        Pixels.assign(size_t(last) + 1, 0);
        for (int64_t k = last; k >= 0; --k) {
            const int64_t j = int64_t(double(k) * Zoom / 100);
            Pixels[size_t(k)] = int32_t(j);
            Columns[size_t(j)] = int32_t(std::min<int64_t>(k, Image - 1));
        }
    }
    return true;
}

int32_t TIEViewAxis::ToBitmap(int32_t X) const {
    const int32_t d = X - Offset;
    const int32_t v = Snapped();
    if (d >= 0 && d < DstSize && size_t(v + d) < Columns.size())
        return Columns[size_t(v + d)];
    return int32_t(d * 100 / Zoom + SrcPos);
}

int32_t TIEViewAxis::ToClient(int32_t X) const {
    const int32_t d = X - SrcPos;
    const int32_t v = Snapped();
    if (!Columns.empty() && size_t(v) < Columns.size()) {
        const int32_t base = std::max(0, Columns[size_t(v)] - SrcPos);
        if (d >= 0 && d < int32_t(DstSize * 100 / Zoom) && size_t(base + d) < Pixels.size())
            return Pixels[size_t(base + d)] + Offset;
    }
    return IERoundEven((X + IERoundEven(-v * 100 / Zoom)) * Zoom / 100 + Offset);
}

// The pointer is invalidated when RebuildTables reassigns Columns.
const int32_t* TIEViewAxis::ColumnWindow() const {
    return Columns.data() + Snapped();
}

} // namespace imaging
