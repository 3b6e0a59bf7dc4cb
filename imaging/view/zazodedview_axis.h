#pragma once

#include <cstdint>
#include <vector>

// One axis of the view's mapping between client pixels and bitmap pixels: the zoom, the view
// origin, the zoomed extent, the visible part and its centring offset, the shown source span
// and the lookup tables. The view keeps one for x and one for y, so that every rule is written
// once.
namespace imaging {

// Largest zoomed extent in pixels: zooms are capped so that no extent passes it.
constexpr int64_t IEMaxExtent = int64_t(1) << 22;

// Nearest integer, halves to the even neighbour.
int32_t IERoundEven(double Value);

struct TIEViewAxis {
    double Zoom = 100;
    double Factor = 1;               // Zoom / 100
    double InvFactor = 1;            // 100 / Zoom
    int32_t View = 0;                // view origin in display pixels
    int32_t Extent = 0;              // the whole zoomed image
    int32_t Visible = 0;             // part of the extent inside the draw area
    int32_t Offset = 0;              // centring margin
    int32_t SrcPos = 0, SrcSize = 0; // shown bitmap pixels
    int32_t DstSize = 0;             // client pixels they are drawn to
    // Display column -> bitmap pixel (first pixel landing on it) and bitmap pixel -> first
    // display column, with what they were built for.
    std::vector<int32_t> Columns;
    std::vector<int32_t> Pixels;
    // Scroll bar: (draw size + maximum origin) / 65536, and whether it is shown.
    double ScrollFactor = 1;
    bool BarShown = false;
    double TableZoom = -1;
    int32_t TableDst = -1, TableImage = -1;

    void SetZoom(double Value);
    void UpdateExtent(int32_t Image);
    // The origin snapped to the first display column of a bitmap pixel.
    int32_t Snapped() const;
    void UpdateVisible(int32_t Image, int32_t DrawSize, bool Center);
    // Rebuilds the tables when zoom, destination or image size changed (and both are not
    // empty); answers whether they were rebuilt.
    bool RebuildTables(int32_t Image);
    int32_t ToBitmap(int32_t X) const;
    int32_t ToClient(int32_t X) const;
    // The destination tables for the renderer: the bitmap pixel of each destination pixel.
    const int32_t* ColumnWindow() const;
};

} // namespace imaging
