#pragma once

#include "platform/gui/Color.h"
#include "platform/gui/Rect.h"

#include <cstdint>
#include <limits>
#include <span>
#include <vector>

namespace platform {
class TBitmap;
class TCanvas;
} // namespace platform

namespace imaging {

class TIEBitmap;

// A selection over an image: one value per pixel, 1 bit (selected or not) or 8 bits (degree of
// selection, 255 fully selected), with the bounding box of the selected pixels and a Full flag.
// Rows are stored bottom-up (row y at Bits + RowLen * (Height - 1 - y)); 1-bit pixels most
// significant bit first. The box covers at least every selected pixel: operations that only
// add pixels grow it, SyncRect makes it exact. Single-threaded, like the image it selects on.
class TIEMask {
public:
    static constexpr int32_t EmptyBoxX1 = std::numeric_limits<int32_t>::max();

    TIEMask() = default;
    TIEMask(const TIEMask&) = delete;
    TIEMask& operator=(const TIEMask&) = delete;

    int32_t Width = 0;
    int32_t Height = 0;
    int32_t BitsPerPixel = 0; // 1 or 8; 0 without bits
    int32_t RowLen = 0;       // ((Width * BitsPerPixel + 31) shr 5) shl 2
    std::vector<uint8_t> Bits;
    // Bounding box of the selected pixels, inclusive; empty: X1 = Y1 = MaxInt, X2 = Y2 = 0.
    int32_t X1 = EmptyBoxX1, Y1 = EmptyBoxX1, X2 = 0, Y2 = 0;
    bool Full = false;

    // Frees the old bits and allocates zero-filled ones (BitsPerPixel 1 or 8); empty box, not
    // Full. A size below 1, another depth or a failed allocation leaves the mask without bits.
    void AllocateBits(int32_t AWidth, int32_t AHeight, int32_t ABitsPerPixel);
    // Frees the bits and the stretch buffer; size, depth and row length 0.
    void FreeBits();
    // New zero-filled bits of the new size keeping the overlapping top-left part; a non-empty
    // box is clipped to the new size. Full and the stretch buffer are left alone.
    void Resize(int32_t NewWidth, int32_t NewHeight);

    uint8_t* GetScanline(int32_t Y) { return Bits.data() + size_t(RowLen) * (Height - 1 - Y); }
    const uint8_t* GetScanline(int32_t Y) const {
        return Bits.data() + size_t(RowLen) * (Height - 1 - Y);
    }
    // 0 outside the mask; 0 or 1 for 1 bit; 0..255 for 8 bits.
    int32_t GetPixel(int32_t X, int32_t Y) const;
    bool IsPointInside(int32_t X, int32_t Y) const { return GetPixel(X, Y) != 0; }
    // Ignored outside the mask. A non-zero Value grows the box; 1 bit sets on non-zero.
    void SetPixel(int32_t X, int32_t Y, int32_t Value);
    // Writes Value over X1..X2 of row Y (clamped into the mask); 1 bit sets only for Value 1
    // and clears for any other. The box is not changed. Answers the number of pixels written.
    int32_t FillSpan(int32_t Value, int32_t AX1, int32_t AX2, int32_t Y);
    // Every byte of the bits becomes Value; Full := Value = 255.
    void Fill(int32_t Value);
    // Fill(0) and an empty box.
    void Empty();
    bool IsEmpty() const { return X1 == EmptyBoxX1; }
    // Recomputes the box from the bits; Full from the bits (True without bits).
    void SyncRect();
    void SyncFull();

    // Fills the polygon (mask coordinates, not clamped) by the even-odd rule, rows from the
    // smallest vertex row to the row before the largest. A non-zero Value grows the box by the
    // vertices; a polygon that writes no pixel leaves the box as it was.
    void FillPolygon(int32_t Value, std::span<const platform::TPoint> Points);
    // Several polygons separated by a point whose X is PolygonSeparator; then SyncFull.
    void FillPolygons(int32_t Value, std::span<const platform::TPoint> Points);
    static constexpr int32_t PolygonSeparator = 0xFFFFF;

    // Moves the selected content by (DX, DY). Without CutBorders the move is reduced so that
    // the box stays inside (the caller sees the reduced values); with it the part of the box
    // that would leave the mask is dropped.
    void Translate(int32_t& DX, int32_t& DY, bool CutBorders);

    // Copies the selected pixels of Source into Dest at the same position, or relative to the
    // box when SourceIsBox / DestIsBox (that bitmap holds only the box area). A 1-bit mask
    // copies whole pixels; an 8-bit mask blends by its value. WithAlpha runs CopyAlpha too.
    void CopyBitmap(TIEBitmap& Dest, TIEBitmap& Source, bool DestIsBox, bool SourceIsBox,
                    bool WithAlpha);
    // Dest's alpha (created on demand) over the box: the source alpha where selected (limited
    // by the mask value for 8 bits), 0 elsewhere.
    void CopyAlpha(TIEBitmap& Dest, TIEBitmap& Source, bool DestIsBox, bool SourceIsBox);

    // Drawing over the view: the destination rectangle on the canvas, then the mask rectangle
    // shown in it. DrawInvert inverts the canvas under selected pixels of a 1-bit mask.
    void DrawInvert(platform::TCanvas& Canvas, int32_t DstX, int32_t DstY, int32_t DstWidth,
                    int32_t DstHeight, int32_t SrcX, int32_t SrcY, int32_t SrcWidth,
                    int32_t SrcHeight);
    // The selection's border as dashes of ColorA and ColorB that move with Phase.
    void DrawOutline(platform::TCanvas& Canvas, int32_t DstX, int32_t DstY, int32_t DstWidth,
                     int32_t DstHeight, int32_t SrcX, int32_t SrcY, int32_t SrcWidth,
                     int32_t SrcHeight, int32_t Phase, platform::TColor ColorA,
                     platform::TColor ColorB);
    // Shades the unselected area of a 24-bit (or 32-bit) platform bitmap with a one-pixel
    // checkerboard of gray 97.
    void DrawMarkOuter(platform::TBitmap& Bitmap, int32_t DstX, int32_t DstY, int32_t DstWidth,
                       int32_t DstHeight, int32_t SrcX, int32_t SrcY, int32_t SrcWidth,
                       int32_t SrcHeight);

private:
    // Stretches the mask into the stretch buffer (reallocated when the size changes).
    void Stretch(int32_t DstWidth, int32_t DstHeight, int32_t SrcX, int32_t SrcY, int32_t SrcWidth,
                 int32_t SrcHeight);
    bool StretchedPixel(int32_t X, int32_t Y) const;

    std::vector<uint8_t> fStretchBuffer;
    int32_t fStretchWidth = 0;
    int32_t fStretchHeight = 0;
    int32_t fStretchRowLen = 0;
};

// Nearest-pixel stretch of a mask rectangle (SrcX, SrcY, SrcWidth, SrcHeight) into Dest,
// DstWidth x DstHeight pixels of BitsPerPixel, rows bottom-up, each padded to 4 bytes. Dest is
// cleared; only the rows and columns over the box (X1, Y1)-(X2, Y2) are written. Mask pixels
// outside MaskWidth x MaskHeight read as unselected. Factors are 18.14 fixed point.
void IEStretchMaskBits(int32_t BitsPerPixel, uint8_t* Dest, int32_t DstWidth, int32_t DstHeight,
                       int32_t SrcX, int32_t SrcY, int32_t SrcWidth, int32_t SrcHeight,
                       const uint8_t* MaskBits, int32_t MaskWidth, int32_t MaskHeight, int32_t X1,
                       int32_t Y1, int32_t X2, int32_t Y2);

} // namespace imaging
