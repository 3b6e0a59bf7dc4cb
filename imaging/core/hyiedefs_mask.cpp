/*
 * Keeps a selection mask of 1 or 8 bits per pixel, with the bottom row first in memory, and draws
 * it scaled. Two summaries go with the bits: the box X1, Y1, X2, Y2 around the selected pixels and
 * the Full flag. Pixel and span writes keep them only roughly, while SyncRect and SyncFull work
 * them out again from the bits. Polygons become row spans written by FillSpan. The draw methods
 * first have Stretch resample the mask into one shared buffer and then read that buffer, so a
 * later Stretch replaces what an earlier one left there.
 */
#include "imaging/core/hyiedefs_mask.h"

#include "imaging/core/zazodedproc_routines.h"
#include "platform/gui/Bitmap.h"
#include "platform/gui/Canvas.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>

namespace imaging {

namespace {

// Rows are padded to whole 32-bit words: 33 pixels at 1 bit give (33 + 31) >> 5 = 2 words, so 8
// bytes. The 64-bit product keeps wide 8-bit rows from overflowing.
inline int32_t MaskRowLen(int32_t Width, int32_t BitsPerPixel) {
    return int32_t(((int64_t(Width) * BitsPerPixel + 31) >> 5) << 2);
}

// The leftmost pixel is the highest bit of its byte, so X = 10 is bit 0x20 of byte 1.
inline bool TestBit(const uint8_t* Row, int64_t X) {
    return (Row[X >> 3] & (0x80 >> (X & 7))) != 0;
}

inline void SetBit(uint8_t* Row, int64_t X) {
    Row[X >> 3] |= uint8_t(0x80 >> (X & 7));
}

// Fills bits X1..X2 of a row with ones (Set) or zeros.
void FillBits(uint8_t* Row, int32_t X1, int32_t X2, bool Set) {
    const int32_t b1 = X1 >> 3, b2 = X2 >> 3;
    // For X1 = 3 and X2 = 12 head is 0x1F (bits 3..7 of byte 0) and tail is 0xF8 (bits 0..4 of
    // byte 1). Both ends are inclusive.
    const uint8_t head = uint8_t(0xFF >> (X1 & 7));
    const uint8_t tail = uint8_t(0xFF00 >> ((X2 & 7) + 1));
    auto apply = [Set](uint8_t& byte, uint8_t mask) {
        byte = Set ? uint8_t(byte | mask) : uint8_t(byte & ~mask);
    };
    // Both ends in one byte need the masks joined, or the pixels beside the span would change too:
    // 2..5 gives 0x3F & 0xFC = 0x3C.
    if (b1 == b2) {
        apply(Row[b1], uint8_t(head & tail));
        return;
    }
    apply(Row[b1], head);
    std::fill(Row + b1 + 1, Row + b2, Set ? uint8_t(0xFF) : uint8_t(0));
    apply(Row[b2], tail);
}

} // namespace

// ---- Storage ---------------------------------------------------------------------------------

void TIEMask::AllocateBits(int32_t AWidth, int32_t AHeight, int32_t ABitsPerPixel) {
    // Everything is reset before the arguments are checked, so a bad size, a bad depth or a failed
    // allocation leaves a mask with zero dimensions and no bits.
    FreeBits();
    X1 = Y1 = EmptyBoxX1;
    X2 = Y2 = 0;
    Full = false;
    if (AWidth < 1 || AHeight < 1 || (ABitsPerPixel != 1 && ABitsPerPixel != 8))
        return;
    const int32_t rowLen = MaskRowLen(AWidth, ABitsPerPixel);
    try {
        Bits.assign(size_t(rowLen) * size_t(AHeight), 0);
    } catch (const std::bad_alloc&) {
        Bits = {};
        return;
    }
    Width = AWidth;
    Height = AHeight;
    BitsPerPixel = ABitsPerPixel;
    RowLen = rowLen;
}

// Leaves the box and Full as they are; AllocateBits resets those itself.
void TIEMask::FreeBits() {
    Bits = {};
    fStretchBuffer = {};
    fStretchWidth = fStretchHeight = fStretchRowLen = 0;
    Width = Height = BitsPerPixel = RowLen = 0;
}

// Keeps the picture at the top left and fills new area with zeros. The new bits are built before
// any member changes, so a failed allocation leaves the mask as it was.
void TIEMask::Resize(int32_t NewWidth, int32_t NewHeight) {
    NewWidth = std::max(NewWidth, 0);
    NewHeight = std::max(NewHeight, 0);
    const int32_t newRowLen = MaskRowLen(NewWidth, BitsPerPixel);
    std::vector<uint8_t> bits(size_t(newRowLen) * size_t(NewHeight), 0);
    const int32_t rows = std::min(Height, NewHeight);
    const int32_t bytes = std::min(RowLen, newRowLen);
    // Row y lies at a different offset in each buffer because rows count from the bottom, so the
    // rows are copied one by one even when the row length stays the same.
    for (int32_t y = 0; y < rows; ++y)
        std::copy_n(GetScanline(y), bytes, bits.data() + size_t(newRowLen) * (NewHeight - 1 - y));
    Bits = std::move(bits);
    Width = NewWidth;
    Height = NewHeight;
    RowLen = newRowLen;
    if (X1 <= X2) { // a box, even one pixel wide
        X1 = std::min(X1, NewWidth - 1);
        X2 = std::min(X2, NewWidth - 1);
        Y1 = std::min(Y1, NewHeight - 1);
        Y2 = std::min(Y2, NewHeight - 1);
    }
}

// ---- Pixels --------------------------------------------------------------------------------

int32_t TIEMask::GetPixel(int32_t X, int32_t Y) const {
    if (X < 0 || Y < 0 || X >= Width || Y >= Height)
        return 0;
    const uint8_t* row = GetScanline(Y);
    return BitsPerPixel == 1 ? (TestBit(row, X) ? 1 : 0) : row[X];
}

void TIEMask::SetPixel(int32_t X, int32_t Y, int32_t Value) {
    if (X < 0 || Y < 0 || X >= Width || Y >= Height)
        return;
    // The box only grows here. Clearing a pixel on its edge does not shrink it, so it may be
    // larger than the selection until SyncRect runs.
    if (Value != 0) {
        X1 = std::min(X1, X);
        Y1 = std::min(Y1, Y);
        X2 = std::max(X2, X);
        Y2 = std::max(Y2, Y);
    }
    uint8_t* row = GetScanline(Y);
    if (BitsPerPixel == 1) {
        if (Value != 0) {
            SetBit(row, X);
        } else {
            row[X >> 3] &= uint8_t(~(0x80 >> (X & 7)));
            Full = false;
        }
    } else {
        // Full can be lost here but not gained; finding out that the last gap was closed takes
        // SyncFull.
        row[X] = uint8_t(Value);
        if (uint8_t(Value) != 255)
            Full = false;
    }
}

// Writes columns AX1..AX2, both inclusive, and returns how many pixels that was after clipping.
// The box is left to the caller. In a 1-bit mask Value 1 sets the pixels and other values clear
// them.
int32_t TIEMask::FillSpan(int32_t Value, int32_t AX1, int32_t AX2, int32_t Y) {
    if (Bits.empty())
        return 0;
    // Columns are clipped, but a row outside the mask is moved to the nearest one, so callers that
    // want such rows dropped must skip them first, as FillPolygon does.
    Y = std::clamp(Y, 0, Height - 1);
    AX1 = std::max(AX1, 0);
    AX2 = std::min(AX2, Width - 1);
    if (AX2 < AX1)
        return 0;
    uint8_t* row = GetScanline(Y);
    if (BitsPerPixel == 1) {
        FillBits(row, AX1, AX2, Value == 1);
        if (Value != 1)
            Full = false;
    } else {
        std::fill(row + AX1, row + AX2 + 1, uint8_t(Value));
        if (uint8_t(Value) != 255)
            Full = false;
    }
    return AX2 - AX1 + 1;
}

// Writes Value into whole bytes, padding included, so it takes 255 to select every pixel of a
// 1-bit mask. The box is not touched; Empty resets it after calling this.
void TIEMask::Fill(int32_t Value) {
    std::fill(Bits.begin(), Bits.end(), uint8_t(Value));
    Full = Value == 255;
}

void TIEMask::Empty() {
    Fill(0);
    X1 = Y1 = EmptyBoxX1;
    X2 = Y2 = 0;
}

// Scans all rows for nonzero pixels. When none is found the box keeps the empty marks set at the
// start.
void TIEMask::SyncRect() {
    X1 = Y1 = EmptyBoxX1;
    X2 = Y2 = 0;
    for (int32_t y = 0; y < Height; ++y) {
        const uint8_t* row = GetScanline(y);
        int32_t first = -1, last = -1;
        if (BitsPerPixel == 1) {
            const int32_t bytes = (Width + 7) >> 3;
            // Padding bits may be set, for example after Fill(255), and must not widen the box.
            // With Width = 10 the last byte keeps only 0xC0, its first two pixels.
            const uint8_t lastMask = uint8_t(0xFF00 >> (((Width - 1) & 7) + 1));
            for (int32_t b = 0; b < bytes; ++b) {
                const uint8_t v = b == bytes - 1 ? uint8_t(row[b] & lastMask) : row[b];
                if (v == 0)
                    continue;
                if (first < 0)
                    first = b * 8 + std::countl_zero(v);
                // A byte 0x18 at b = 2 has three zeros on either side, so it gives first = 16 + 3
                // = 19 and last = 16 + 7 - 3 = 20.
                last = b * 8 + 7 - std::countr_zero(v);
            }
        } else {
            for (int32_t x = 0; x < Width; ++x)
                if (row[x] != 0) {
                    if (first < 0)
                        first = x;
                    last = x;
                }
        }
        if (first < 0)
            continue;
        X1 = std::min(X1, first);
        X2 = std::max(X2, last);
        Y1 = std::min(Y1, y);
        Y2 = std::max(Y2, y);
    }
}

void TIEMask::SyncFull() {
    Full = true;
    for (int32_t y = 0; y < Height && Full; ++y) {
        const uint8_t* row = GetScanline(y);
        if (BitsPerPixel == 1) {
            // Only the whole bytes are compared with 0xFF; the pixels of a partly used last byte
            // are tested singly, so padding bits have no say.
            const int32_t whole = Width >> 3;
            Full = std::all_of(row, row + whole, [](uint8_t v) { return v == 0xFF; });
            for (int32_t x = whole * 8; x < Width && Full; ++x)
                Full = TestBit(row, x);
        } else {
            Full = std::all_of(row, row + Width, [](uint8_t v) { return v == 0xFF; });
        }
    }
}

// ---- Polygons ------------------------------------------------------------------------------

namespace {

// One polygon edge, oriented downwards, stepped row by row with an error term.
struct TPolygonEdge {
    int64_t X;  // current column
    int64_t DX; // end x - start x
    int64_t DY; // end y - start y, > 0
    // The exact column is X + Error / (2 * DY). Error stays within -DY..DY, which keeps X the
    // nearest column.
    int64_t Error;
    int64_t StartY, EndY;

    void Advance() {
        // With DX = 5 and DY = 3 each step adds 1 to X and 4 to Error. Step one passes 3, so X
        // becomes 2 and Error -2; step two gives 3 and 2; step three ends at 5 with Error 0,
        // exactly on the end point.
        Error += 2 * (DX % DY);
        X += DX / DY;
        if (Error > DY) {
            ++X;
            Error -= 2 * DY;
        } else if (Error < -DY) {
            --X;
            Error += 2 * DY;
        }
    }

    // The state after Steps advances from the start, without walking them.
    void Skip(int64_t Steps) {
        // The product of remainder and step count can pass 64 bits for far-off points, hence the
        // wider type. For DX = 5, DY = 3 and two steps the magnitude is 8 and c is 1, so X moves
        // by 3 and Error is 2, the same as two calls of Advance.
        const __int128 r = DX % DY;
        const __int128 magnitude = 2 * (r < 0 ? -r : r) * Steps;
        // Corrections keep |error| within dy: c = ceil((2|r|n - dy) / 2dy), not below 0.
        __int128 c = 0;
        if (magnitude > DY)
            c = (magnitude - DY + 2 * DY - 1) / (2 * DY);
        const int64_t sign = r < 0 ? -1 : 1;
        X += (DX / DY) * Steps + sign * int64_t(c);
        Error = int64_t(sign * (magnitude - 2 * DY * c));
    }

    // Active-list order: by x, ties by slope dx / dy ascending.
    friend bool operator<(const TPolygonEdge& a, const TPolygonEdge& b) {
        if (a.X != b.X)
            return a.X < b.X;
        // Compares the slopes by cross-multiplying, which needs no division and keeps the order
        // because DY is positive. Edges that leave one vertex together share a column, and the one
        // heading further left has to come first for the pairing in FillPolygon.
        return __int128(a.DX) * b.DY < __int128(b.DX) * a.DY;
    }
};

} // namespace

// Fills by the even-odd rule, with the right column and the bottom row left out: the square (2,2),
// (5,2), (5,5), (2,5) covers columns and rows 2..4. Neighbouring polygons with a common edge
// therefore do not overlap. Full is not raised here; FillPolygons sees to that.
void TIEMask::FillPolygon(int32_t Value, std::span<const platform::TPoint> Points) {
    const int32_t foundX1 = X1, foundY1 = Y1, foundX2 = X2, foundY2 = Y2;
    if (Value != 0 && Width > 0 && Height > 0) {
        for (const platform::TPoint& p : Points) {
            X1 = std::min(X1, p.X);
            Y1 = std::min(Y1, p.Y);
            // The right and bottom edges are not filled, so the box ends one pixel before the
            // largest coordinate.
            if (X2 < p.X)
                X2 = p.X - 1;
            if (Y2 < p.Y)
                Y2 = p.Y - 1;
        }
        X1 = std::clamp(X1, 0, Width - 1);
        X2 = std::clamp(X2, 0, Width - 1);
        Y1 = std::clamp(Y1, 0, Height - 1);
        Y2 = std::clamp(Y2, 0, Height - 1);
    }

    std::vector<TPolygonEdge> edges;
    edges.reserve(Points.size());
    int64_t minY = INT64_MAX, maxY = INT64_MIN;
    for (size_t i = 0; i < Points.size(); ++i) {
        const platform::TPoint a = Points[i];
        // The modulo joins the last point to the first, so callers need not repeat the starting
        // point.
        const platform::TPoint b = Points[(i + 1) % Points.size()];
        minY = std::min<int64_t>(minY, a.Y);
        maxY = std::max<int64_t>(maxY, a.Y);
        // Horizontal edges cross no row, and their zero DY would be a divisor in Advance.
        if (a.Y == b.Y)
            continue;
        const platform::TPoint& top = a.Y < b.Y ? a : b;
        const platform::TPoint& bottom = a.Y < b.Y ? b : a;
        edges.push_back(
            {top.X, int64_t(bottom.X) - top.X, int64_t(bottom.Y) - top.Y, 0, top.Y, bottom.Y});
    }
    // Only rows inside the mask are walked; edges that start above it join at row 0 in the
    // state the stepping would have reached.
    const int64_t firstRow = std::max<int64_t>(minY, 0);
    const int64_t endRow = std::min<int64_t>(maxY, Height - 1);
    std::sort(edges.begin(), edges.end(),
              [](const TPolygonEdge& a, const TPolygonEdge& b) { return a.StartY < b.StartY; });
    size_t next = 0;
    std::vector<TPolygonEdge> active;
    int64_t written = 0;
    for (int64_t y = firstRow; y <= endRow && Bits.size(); ++y) {
        // An edge does not count on its end row. Where one edge ends at row 5 and the next begins
        // there, only the second is active, so the vertex is counted once and the pairs stay in
        // step.
        std::erase_if(active, [y](const TPolygonEdge& e) { return e.EndY <= y; });
        // Edges already active move on before new ones join, since a new edge is already at its
        // column for this row.
        for (TPolygonEdge& e : active)
            e.Advance();
        for (; next < edges.size() && edges[next].StartY <= y; ++next) {
            TPolygonEdge e = edges[next];
            if (e.EndY <= y)
                continue;
            if (e.StartY < y)
                e.Skip(y - e.StartY);
            active.push_back(e);
        }
        // Edges may cross between rows, so the order is made anew on each row before columns are
        // paired as left and right ends.
        std::sort(active.begin(), active.end());
        for (size_t i = 0; i + 1 < active.size(); i += 2) {
            const int64_t left = std::max<int64_t>(active[i].X, 0);
            const int64_t right = std::min<int64_t>(active[i + 1].X - 1, Width - 1);
            if (left <= right)
                written += FillSpan(Value, int32_t(left), int32_t(right), int32_t(y));
        }
    }
    // A polygon that wrote nothing, such as one wholly outside the mask, would otherwise leave a
    // box clamped onto the mask's border.
    if (written == 0) {
        X1 = foundX1;
        Y1 = foundY1;
        X2 = foundX2;
        Y2 = foundY2;
    }
}

// Points holds several polygons, divided by points whose X is PolygonSeparator. Each is filled by
// itself, so where two overlap they do not cancel out as the loops of a single polygon would.
void TIEMask::FillPolygons(int32_t Value, std::span<const platform::TPoint> Points) {
    size_t start = 0;
    // The extra pass at i == size fills the last polygon, which has no separator after it. An
    // empty run, as between two separators, writes nothing and leaves the box alone.
    for (size_t i = 0; i <= Points.size(); ++i)
        if (i == Points.size() || Points[i].X == PolygonSeparator) {
            FillPolygon(Value, Points.subspan(start, i - start));
            start = i + 1;
        }
    SyncFull();
}

// ---- Moving ----------------------------------------------------------------------------------

void TIEMask::Translate(int32_t& DX, int32_t& DY, bool CutBorders) {
    // An empty box may just be out of date, so the pixels are searched once before giving up.
    if (IsEmpty())
        SyncRect();
    if (IsEmpty() || Bits.empty())
        return;
    int64_t bx1 = X1, by1 = Y1, bx2 = X2, by2 = Y2;
    if (CutBorders) {
        // Narrows the source box to the pixels that land inside. With Width = 100, a box of 80..95
        // and DX = 10, bx2 becomes 89 and the pixels arrive at 90..99.
        bx1 = std::max<int64_t>(bx1, -int64_t(DX));
        by1 = std::max<int64_t>(by1, -int64_t(DY));
        bx2 = std::min<int64_t>(bx2, int64_t(Width) - 1 - DX);
        by2 = std::min<int64_t>(by2, int64_t(Height) - 1 - DY);
        if (bx1 > bx2 || by1 > by2) { // everything leaves the mask
            Empty();
            return;
        }
    } else {
        // Without cutting, the shift is shortened until the box fits: a box ending at 95 in a mask
        // 100 wide turns DX = 10 into 4. DX and DY are references, so the caller sees the shift
        // really used.
        if (bx1 + DX < 0)
            DX = int32_t(-bx1);
        if (bx2 + DX > Width - 1)
            DX = int32_t(Width - 1 - bx2);
        if (by1 + DY < 0)
            DY = int32_t(-by1);
        if (by2 + DY > Height - 1)
            DY = int32_t(Height - 1 - by2);
    }
    if (DX == 0 && DY == 0)
        return;
    const int32_t boxWidth = int32_t(bx2 - bx1 + 1);
    const int32_t boxHeight = int32_t(by2 - by1 + 1);
    const int32_t tx = int32_t(bx1 + DX), ty = int32_t(by1 + DY);
    if (BitsPerPixel == 1) {
        // The old and new places may overlap, so the box is saved, the whole mask cleared and the
        // box then put back. Selected pixels outside the box are lost, which is why it must
        // enclose the selection.
        const int32_t boxRowLen = (boxWidth + 7) >> 3;
        std::vector<uint8_t> saved(size_t(boxRowLen) * boxHeight, 0);
        for (int32_t y = 0; y < boxHeight; ++y)
            IECopyBits(saved.data() + size_t(boxRowLen) * y, GetScanline(int32_t(by1) + y), 0,
                       int32_t(bx1), boxWidth, RowLen);
        std::fill(Bits.begin(), Bits.end(), uint8_t(0));
        for (int32_t y = 0; y < boxHeight; ++y)
            IECopyBits(GetScanline(ty + y), saved.data() + size_t(boxRowLen) * y, tx, 0, boxWidth,
                       boxRowLen);
    } else {
        const std::vector<uint8_t> saved = Bits;
        std::fill(Bits.begin(), Bits.end(), uint8_t(0));
        for (int32_t y = 0; y < boxHeight; ++y) {
            const uint8_t* from = saved.data() + size_t(RowLen) * (Height - 1 - (by1 + y)) + bx1;
            std::copy_n(from, boxWidth, GetScanline(ty + y) + tx);
        }
    }
    X1 = std::clamp(tx, 0, Width - 1);
    Y1 = std::clamp(ty, 0, Height - 1);
    X2 = std::clamp(tx + boxWidth - 1, 0, Width - 1);
    Y2 = std::clamp(ty + boxHeight - 1, 0, Height - 1);
}

// ---- Drawing -------------------------------------------------------------------------------

void IEStretchMaskBits(int32_t BitsPerPixel, uint8_t* Dest, int32_t DstWidth, int32_t DstHeight,
                       int32_t SrcX, int32_t SrcY, int32_t SrcWidth, int32_t SrcHeight,
                       const uint8_t* MaskBits, int32_t MaskWidth, int32_t MaskHeight, int32_t X1,
                       int32_t Y1, int32_t X2, int32_t Y2) {
    // Fills Dest by nearest-pixel sampling, with the layout of the mask itself. Only destination
    // pixels that the box X1..Y2 can reach are visited; the clearing below takes care of the
    // others.
    if (DstWidth < 1 || DstHeight < 1)
        return;
    const int64_t dstRowLen = MaskRowLen(DstWidth, BitsPerPixel);
    std::fill_n(Dest, dstRowLen * DstHeight, uint8_t(0));
    if (SrcWidth < 1 || SrcHeight < 1 || MaskWidth < 1 || MaskHeight < 1 || X1 > X2)
        return;
    const int64_t maskRowLen = MaskRowLen(MaskWidth, BitsPerPixel);
    // Source steps are fixed-point numbers with 14 fraction bits. Showing 50 mask columns on 100
    // gives 8192, so destination column 7 reads (7 * 8192) >> 14 = 3.
    const int64_t zoomX = 16384 * int64_t(SrcWidth) / DstWidth;
    const int64_t zoomY = 16384 * int64_t(SrcHeight) / DstHeight;
    const int64_t firstRow = std::max<int64_t>((int64_t(Y1) - SrcY) * DstHeight / SrcHeight, 0);
    const int64_t lastRow =
        std::min<int64_t>((int64_t(Y2) - SrcY + 1) * DstHeight / SrcHeight, DstHeight - 1);
    const int64_t firstCol = std::max<int64_t>((int64_t(X1) - SrcX) * DstWidth / SrcWidth, 0);
    const int64_t lastCol =
        std::min<int64_t>((int64_t(X2) - SrcX + 1) * DstWidth / SrcWidth, DstWidth - 1);
    // Also keeps the size of the column table below from going negative.
    if (firstCol > lastCol)
        return;
    // Mask column of every visited destination column; -1 outside the mask.
    std::vector<int32_t> columns(size_t(lastCol - firstCol + 1));
    for (int64_t x = firstCol; x <= lastCol; ++x) {
        const int64_t mx = SrcX + ((x * zoomX) >> 14);
        columns[size_t(x - firstCol)] = mx >= 0 && mx < MaskWidth ? int32_t(mx) : -1;
    }
    // Columns shown 1:1 copy as bit runs; rows that show the same mask row repeat the last one.
    const bool runs = BitsPerPixel == 1 && zoomX == 16384;
    // The bit run may cover only columns inside the mask: with SrcX = -5 it starts at destination
    // column 5.
    const int64_t runFirst = std::max<int64_t>(firstCol, -int64_t(SrcX));
    const int64_t runLast = std::min<int64_t>(lastCol, int64_t(MaskWidth) - 1 - SrcX);
    int64_t previousRow = -1;
    const uint8_t* previous = nullptr;
    for (int64_t y = firstRow; y <= lastRow; ++y) {
        // Rows past the end of the mask show its last row, while rows above its start are skipped
        // and stay zero.
        const int64_t my = std::min<int64_t>(SrcY + ((y * zoomY) >> 14), MaskHeight - 1);
        if (my < 0)
            continue;
        uint8_t* to = Dest + dstRowLen * (DstHeight - 1 - y);
        // When enlarging, several destination rows show one mask row, and copying the finished row
        // is cheaper than sampling it again. previousRow starts at -1, which my cannot be here, so
        // previous is set before it is read.
        if (my == previousRow) {
            std::memcpy(to, previous, size_t(dstRowLen));
            continue;
        }
        previousRow = my;
        previous = to;
        const uint8_t* from = MaskBits + maskRowLen * (MaskHeight - 1 - my);
        if (runs) {
            if (runFirst <= runLast)
                IECopyBits(to, from, int32_t(runFirst), int32_t(SrcX + runFirst),
                           int32_t(runLast - runFirst + 1), int32_t(maskRowLen));
            continue;
        }
        for (int64_t x = firstCol; x <= lastCol; ++x) {
            const int32_t mx = columns[size_t(x - firstCol)];
            if (mx < 0)
                continue;
            if (BitsPerPixel == 1) {
                if (TestBit(from, mx))
                    SetBit(to, x);
            } else {
                to[x] = from[mx];
            }
        }
    }
}

void TIEMask::Stretch(int32_t DstWidth, int32_t DstHeight, int32_t SrcX, int32_t SrcY,
                      int32_t SrcWidth, int32_t SrcHeight) {
    // The buffer is kept between calls of the same size. The row length is compared as well
    // because a change of bit depth can alter it at equal dimensions. The contents are sampled
    // afresh on each call.
    if (DstWidth != fStretchWidth || DstHeight != fStretchHeight || fStretchBuffer.empty() ||
        fStretchRowLen != MaskRowLen(DstWidth, BitsPerPixel)) {
        fStretchRowLen = MaskRowLen(DstWidth, BitsPerPixel);
        fStretchBuffer.assign(size_t(fStretchRowLen) * DstHeight, 0);
        fStretchWidth = DstWidth;
        fStretchHeight = DstHeight;
    }
    IEStretchMaskBits(BitsPerPixel, fStretchBuffer.data(), DstWidth, DstHeight, SrcX, SrcY,
                      SrcWidth, SrcHeight, Bits.data(), Width, Height, X1, Y1, X2, Y2);
}

// Reads what the last Stretch left and checks no bounds, so X and Y must lie inside the buffer.
bool TIEMask::StretchedPixel(int32_t X, int32_t Y) const {
    const uint8_t* row = fStretchBuffer.data() + size_t(fStretchRowLen) * (fStretchHeight - 1 - Y);
    return BitsPerPixel == 1 ? TestBit(row, X) : row[X] != 0;
}

// Works on 1-bit masks only. Drawing the same mask twice at the same place brings the canvas back,
// since the colour bits are flipped by XOR.
void TIEMask::DrawInvert(platform::TCanvas& Canvas, int32_t DstX, int32_t DstY, int32_t DstWidth,
                         int32_t DstHeight, int32_t SrcX, int32_t SrcY, int32_t SrcWidth,
                         int32_t SrcHeight) {
    if (IsEmpty() || BitsPerPixel != 1 || DstWidth < 1 || DstHeight < 1 || SrcWidth < 1 ||
        SrcHeight < 1)
        return;
    QImage* surface = Canvas.DirectSurface();
    if (!surface)
        return;
    Stretch(DstWidth, DstHeight, SrcX, SrcY, SrcWidth, SrcHeight);
    // Selected pixels turn the canvas pixel's colour bits over; alpha stays.
    const platform::TPoint origin = Canvas.ViewportOrg();
    // The surface knows nothing of the canvas origin, so it is added here. Clipping happens in
    // surface coordinates, and subtracting left and top leads back to the buffer position.
    const int64_t left = int64_t(DstX) + origin.X, top = int64_t(DstY) + origin.Y;
    const int64_t x0 = std::max<int64_t>(left, 0);
    const int64_t x1 = std::min<int64_t>(left + DstWidth, surface->width());
    const int64_t y0 = std::max<int64_t>(top, 0);
    const int64_t y1 = std::min<int64_t>(top + DstHeight, surface->height());
    for (int64_t y = y0; y < y1; ++y) {
        auto* pixels = reinterpret_cast<uint32_t*>(surface->scanLine(int(y)));
        const uint8_t* row =
            fStretchBuffer.data() + size_t(fStretchRowLen) * (fStretchHeight - 1 - (y - top));
        for (int64_t x = x0; x < x1; ++x)
            if (TestBit(row, x - left))
                pixels[x] ^= 0x00FFFFFFu;
    }
}

// Draws dashes in two colours on the selected pixels that border unselected ones. Raising Phase by
// 1 moves the dashes one pixel towards the top left.
void TIEMask::DrawOutline(platform::TCanvas& Canvas, int32_t DstX, int32_t DstY, int32_t DstWidth,
                          int32_t DstHeight, int32_t SrcX, int32_t SrcY, int32_t SrcWidth,
                          int32_t SrcHeight, int32_t Phase, platform::TColor ColorA,
                          platform::TColor ColorB) {
    if (DstWidth < 1 || DstHeight < 1 || SrcWidth < 1 || SrcHeight < 1 || IsEmpty() || Bits.empty())
        return;
    QImage* surface = Canvas.DirectSurface();
    if (!surface)
        return;
    Stretch(DstWidth, DstHeight, SrcX, SrcY, SrcWidth, SrcHeight);
    // The lower limit of 1 matters because these values are divisors below, and at extreme
    // enlargement the quotient would be 0.
    const int64_t zoomX = std::max<int64_t>(16384 * int64_t(SrcWidth) / DstWidth, 1);
    const int64_t zoomY = std::max<int64_t>(16384 * int64_t(SrcHeight) / DstHeight, 1);
    const int64_t firstRow = std::max<int64_t>(((int64_t(Y1) - SrcY) << 14) / zoomY, 0);
    const int64_t lastRow =
        std::min<int64_t>(((int64_t(Y2) - SrcY + 1) << 14) / zoomY + 1, DstHeight - 1);
    const int64_t firstCol = std::max<int64_t>(((int64_t(X1) - SrcX) << 14) / zoomX, 0);
    const int64_t lastCol =
        std::min<int64_t>(((int64_t(X2) - SrcX + 1) << 14) / zoomX + 1, DstWidth - 1);
    const uint32_t pixelA = platform::ToPixel(ColorA), pixelB = platform::ToPixel(ColorB);
    const platform::TPoint origin = Canvas.ViewportOrg();
    const int surfaceWidth = surface->width(), surfaceHeight = surface->height();

    auto plot = [&](int64_t i, int64_t j) {
        const int64_t x = DstX + i, y = DstY + j;
        const int64_t sx = x + origin.X, sy = y + origin.Y;
        if (sx < 0 || sy < 0 || sx >= surfaceWidth || sy >= surfaceHeight)
            return;
        // Along a row the colour changes every four pixels: with Phase 0, x + y = 3 takes pixelB
        // and 4 takes pixelA.
        reinterpret_cast<uint32_t*>(surface->scanLine(int(sy)))[sx] =
            (x + y + Phase) % 8 < 4 ? pixelB : pixelA;
    };
    auto unselectedAround = [&](int64_t i, int64_t j) {
        for (int64_t v = j - 1; v <= j + 1; ++v)
            for (int64_t u = i - 1; u <= i + 1; ++u)
                if (!StretchedPixel(int32_t(u), int32_t(v)))
                    return true;
        return false;
    };
    // The edge rules form one chain: only pixels strictly inside the visited area reach the
    // neighbour test, whose neighbours therefore lie in the buffer.
    auto onBorder = [&](int64_t i, int64_t j) {
        // At an edge of the drawn area a line belongs only where the selection really ends. With
        // SrcX = 10 and X1 = 4 the selection goes on to the left of the view, so column 0 gets no
        // line.
        if (i == 0)
            return SrcX + ((i * zoomX) >> 14) <= X1;
        if (i == lastCol)
            return SrcX + ((i * zoomX) >> 14) >= X2 || SrcWidth == Width;
        if (j == 0)
            return SrcY + ((j * zoomY) >> 14) <= Y1;
        if (j == lastRow)
            return SrcY + ((j * zoomY) >> 14) >= Y2 || SrcHeight == Height;
        return unselectedAround(i, j);
    };

    for (int64_t j = firstRow; j <= lastRow; ++j) {
        const uint8_t* row =
            fStretchBuffer.data() + size_t(fStretchRowLen) * (fStretchHeight - 1 - j);
        if (BitsPerPixel == 1 && j > 0 && j < lastRow) {
            // Whole bytes at a time: a selected pixel is inside when it and its eight
            // neighbours are all selected.
            const uint8_t* above = row + fStretchRowLen;
            // Rows lie bottom first, so the row above on screen is at the higher address. The test
            // on j guarantees that both neighbours exist.
            const uint8_t* below = row - fStretchRowLen;
            const int64_t firstByte = firstCol >> 3, lastByte = lastCol >> 3;
            auto across = [&](const uint8_t* r, int64_t b) {
                const uint32_t prev = b > 0 ? r[b - 1] : 0;
                const uint32_t next = b + 1 < fStretchRowLen ? r[b + 1] : 0;
                const uint32_t cur = r[b];
                // A bit survives only if its left and right neighbours are set too, with the bits
                // at the byte's ends taken from prev and next. For cur = 0xFF, prev = 0 and next =
                // 0xFF the result is 0x7F: the first pixel touches a gap.
                return uint8_t(cur & ((cur << 1) | (next >> 7)) & ((cur >> 1) | (prev << 7)));
            };
            const int64_t lastRowByte = fStretchRowLen - 1;
            auto forced = [&](int64_t b) {
                // These bytes hold columns that onBorder judges by its edge rules, so the shortcut
                // for full bytes must not skip them.
                return b == (firstCol >> 3) || b == (lastCol >> 3) || b == 0;
            };
            for (int64_t b = firstByte; b <= lastByte; ++b) {
                const uint8_t cur = row[b];
                if (cur == 0)
                    continue;
                // A full byte inside a full neighbourhood holds no border pixel.
                if (cur == 0xFF && b > 0 && b < lastRowByte && above[b] == 0xFF &&
                    below[b] == 0xFF && (above[b - 1] & row[b - 1] & below[b - 1] & 1) &&
                    (above[b + 1] & row[b + 1] & below[b + 1] & 0x80) && !forced(b))
                    continue;
                const uint8_t inside =
                    uint8_t(cur & across(above, b) & across(row, b) & across(below, b));
                uint8_t candidates = uint8_t(cur & ~inside);
                // The first and last visited columns follow their own rules.
                if (forced(b))
                    for (int64_t i : {firstCol, lastCol, int64_t(0)})
                        if ((i >> 3) == b)
                            candidates |= uint8_t(cur & (0x80 >> (i & 7)));
                // Takes the candidates from left to right: 0x24 yields bit 2, then bit 5. onBorder
                // has the last word, as the byte test knows nothing of the edge rules.
                while (candidates) {
                    const int bit = std::countl_zero(candidates);
                    candidates &= uint8_t(~(0x80 >> bit));
                    const int64_t i = b * 8 + bit;
                    if (i >= firstCol && i <= lastCol && onBorder(i, j))
                        plot(i, j);
                }
            }
            continue;
        }
        // The first and last rows, where onBorder applies its edge rules, and all rows of 8-bit
        // masks go pixel by pixel.
        for (int64_t i = firstCol; i <= lastCol; ++i)
            if ((BitsPerPixel == 1 ? TestBit(row, i) : row[i] != 0) && onBorder(i, j))
                plot(i, j);
    }
}

// Lays a gray checkerboard over the unselected part, so the selection stands out. It handles
// 24-bit and 32-bit bitmaps and does nothing when the mask is empty.
void TIEMask::DrawMarkOuter(platform::TBitmap& Bitmap, int32_t DstX, int32_t DstY, int32_t DstWidth,
                            int32_t DstHeight, int32_t SrcX, int32_t SrcY, int32_t SrcWidth,
                            int32_t SrcHeight) {
    if (DstWidth < 1 || DstHeight < 1 || SrcWidth < 1 || SrcHeight < 1 || IsEmpty() || Bits.empty())
        return;
    const int bytesPerPixel = Bitmap.PixelFormat() == platform::pf24bit   ? 3
                              : Bitmap.PixelFormat() == platform::pf32bit ? 4
                                                                          : 0;
    if (bytesPerPixel == 0)
        return;
    if (DstX < 0) {
        // A destination starting left of the bitmap is cut, and the source with it in proportion:
        // DstX = -20, DstWidth = 100 and SrcWidth = 50 drop 10 mask columns, leaving 40 shown on
        // 80. The row pointer below relies on DstX not being negative.
        const int32_t shift = int32_t(std::nearbyint(-double(DstX) * SrcWidth / DstWidth));
        SrcX += shift;
        SrcWidth -= shift;
        DstWidth += DstX;
        DstX = 0;
    }
    if (DstY < 0) {
        const int32_t shift = int32_t(std::nearbyint(-double(DstY) * SrcHeight / DstHeight));
        SrcY += shift;
        SrcHeight -= shift;
        DstHeight += DstY;
        DstY = 0;
    }
    if (DstWidth < 1 || DstHeight < 1 || SrcWidth < 1 || SrcHeight < 1)
        return;
    Stretch(DstWidth, DstHeight, SrcX, SrcY, SrcWidth, SrcHeight);
    const int32_t rows = std::min(DstHeight, Bitmap.Height() - DstY);
    const int32_t cols = std::min(DstWidth, Bitmap.Width() - DstX);
    for (int32_t j = 0; j < rows; ++j) {
        uint8_t* line = Bitmap.ScanLine(DstY + j) + size_t(DstX) * bytesPerPixel;
        // Starting at j & 1 shifts every other row by one pixel, which makes the checkerboard.
        // Three bytes are written per pixel, so the fourth byte of a 32-bit pixel keeps its value.
        for (int32_t i = j & 1; i < cols; i += 2)
            if (!StretchedPixel(i, j))
                std::fill_n(line + size_t(i) * bytesPerPixel, 3, uint8_t(97));
    }
}

} // namespace imaging
