// The mask's exchange with the image container: the container's alpha plane from and to a
// mask, and the copy of selected pixels between two bitmaps.

#include "imaging/core/hyiedefs_mask.h"
#include "imaging/core/hyieutils_numeric.h"
#include "imaging/core/iebitmap.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace imaging {

// A null mask passes 255, the level of a fully selected pixel, to Fill and changes nothing else
// here. Otherwise the bitmap is reallocated to the mask's size, so its earlier content is not
// kept.
void TIEBitmap::CopyFromMask(TIEMask* Mask) {
    if (!Mask) {
        Fill(255);
        return;
    }
    // A mask without bits has depth 0 and also stops here, leaving the bitmap as it was.
    if (Mask->BitsPerPixel != 1 && Mask->BitsPerPixel != 8)
        return;
    // An alpha channel holds levels: a 1-bit mask becomes 0 and 255.
    const bool levels = fIsAlpha || Mask->BitsPerPixel == 8;
    if (!Allocate(Mask->Width, Mask->Height, levels ? ie8g : ie1g))
        return;
    // The two row lengths may differ, so the shorter one bounds the copy on both sides. It serves
    // only the equal-depth branch; the expansion below writes one byte per pixel.
    const size_t bytes = size_t(std::min(RowLen(), Mask->RowLen));
    for (int32_t y = 0; y < Mask->Height; ++y) {
        const uint8_t* from = Mask->GetScanline(y);
        uint8_t* to = GetScanline(y);
        if (levels && Mask->BitsPerPixel == 1) {
            // Pixel 10, for example, is tested in byte 1 with the bit 0x80 >> 2 = 0x20.
            for (int32_t x = 0; x < Mask->Width; ++x)
                to[x] = from[x >> 3] & (0x80 >> (x & 7)) ? 255 : 0;
        } else {
            std::memcpy(to, from, bytes);
        }
    }
    Full = Mask->Full;
}

// 1-bit and 8-bit gray rows are copied as they are, and 24-bit pixels are reduced to one gray
// byte. For another format the function returns before AllocateBits, so the mask keeps its old
// selection.
void TIEBitmap::CopyToMask(TIEMask* Mask) {
    if (!Mask)
        return;
    const TIEPixelFormat format = PixelFormat();
    const int32_t width = Width(), height = Height();
    if (format == ie1g || format == ie8g) {
        Mask->AllocateBits(width, height, format == ie1g ? 1 : 8);
        const size_t bytes = size_t(std::min(RowLen(), Mask->RowLen));
        // The bound is the mask's own height: after a failed allocation it is 0, and no row is
        // touched.
        for (int32_t y = 0; y < Mask->Height; ++y)
            std::memcpy(Mask->GetScanline(y), GetScanline(y), bytes);
        Mask->Full = Full;
    } else if (format == ie24RGB) {
        // AllocateBits clears Full, so the flag is saved first and put back after the rows are
        // written.
        const bool full = Mask->Full;
        Mask->AllocateBits(width, height, 8);
        for (int32_t y = 0; y < Mask->Height; ++y) {
            const auto* p = reinterpret_cast<const TIERGBPixel*>(GetScanline(y));
            uint8_t* out = Mask->GetScanline(y);
            for (int32_t x = 0; x < width; ++x)
                out[x] = uint8_t(IERGB2Gray(p[x]) >> 2);
        }
        Mask->Full = full;
    } else {
        return;
    }
    // The box covers the selected pixels, as every mask's does.
    Mask->SyncRect();
}

namespace {

// The part of the box that both bitmaps hold, with the offsets of each into mask coordinates.
struct TCopyArea {
    int32_t X1, Y1, X2, Y2; // mask coordinates, inclusive; empty when X1 > X2 or Y1 > Y2
    // Added to a mask coordinate, these give the bitmap coordinate. With a box starting at X1 = 10
    // and a source holding only the box, SourceDX is -10 and mask column 12 reads source column 2.
    int32_t SourceDX, SourceDY, DestDX, DestDY;
};

// Callers rule out an empty box first, since its X1 and Y1 are MaxInt. The right and bottom edges
// are cut to the mask because the box may reach past the selected pixels.
TCopyArea CopyArea(const TIEMask& Mask, TIEBitmap& Dest, TIEBitmap& Source, bool DestIsBox,
                   bool SourceIsBox) {
    TCopyArea a{Mask.X1,
                Mask.Y1,
                std::min(Mask.X2, Mask.Width - 1),
                std::min(Mask.Y2, Mask.Height - 1),
                0,
                0,
                0,
                0};
    a.SourceDX = SourceIsBox ? -Mask.X1 : 0;
    a.SourceDY = SourceIsBox ? -Mask.Y1 : 0;
    a.DestDX = DestIsBox ? -Mask.X1 : 0;
    a.DestDY = DestIsBox ? -Mask.Y1 : 0;
    // Keep every read and write inside its bitmap.
    a.X1 = std::max({a.X1, 0, -a.SourceDX, -a.DestDX});
    a.Y1 = std::max({a.Y1, 0, -a.SourceDY, -a.DestDY});
    // Each bitmap's last column is turned back into mask coordinates. With a box of 10..40 and a
    // box-only Dest 20 pixels wide, the limit is 20 - 1 + 10 = 29, so columns 30..40 are dropped.
    a.X2 = std::min({a.X2, Source.Width() - 1 - a.SourceDX, Dest.Width() - 1 - a.DestDX});
    a.Y2 = std::min({a.Y2, Source.Height() - 1 - a.SourceDY, Dest.Height() - 1 - a.DestDY});
    return a;
}

inline bool Bit(const uint8_t* Row, int32_t X) {
    return (Row[X >> 3] & (0x80 >> (X & 7))) != 0;
}

// Only the addressed bit changes; the seven neighbours in the byte are written back unchanged.
inline void PutBit(uint8_t* Row, int32_t X, bool On) {
    const auto mask = uint8_t(0x80 >> (X & 7));
    Row[X >> 3] = On ? uint8_t(Row[X >> 3] | mask) : uint8_t(Row[X >> 3] & ~mask);
}

// The library's blend of s over d by m: m = 255 copies s, m = 0 keeps d.
inline uint8_t Blend(int32_t S, int32_t D, int32_t M) {
    // Adding 127 before the division rounds to the nearest level. S = 200, D = 100, M = 128 gives
    // (25600 + 12700 + 127) / 255 = 150.
    return uint8_t((S * M + D * (255 - M) + 127) / 255);
}

} // namespace

// Pixels are copied only between bitmaps of the same format, because they move as raw bytes. A
// format mismatch skips just that part; the alpha step at the end still runs.
void TIEMask::CopyBitmap(TIEBitmap& Dest, TIEBitmap& Source, bool DestIsBox, bool SourceIsBox,
                         bool WithAlpha) {
    if (IsEmpty() || Bits.empty())
        return;
    const TIEPixelFormat format = Source.PixelFormat();
    const TCopyArea a = CopyArea(*this, Dest, Source, DestIsBox, SourceIsBox);
    if (format == Dest.PixelFormat() && a.X1 <= a.X2 && a.Y1 <= a.Y2) {
        // This is 0 for 1-bit images, which is why ie1g has to be handled before the branches that
        // use it.
        const int32_t pixelBytes = Source.BitCount() / 8;
        const bool byteBlend = format == ie24RGB || format == ie8g || format == ie8p;
        for (int32_t y = a.Y1; y <= a.Y2; ++y) {
            const uint8_t* mask = GetScanline(y);
            const uint8_t* from = Source.GetScanline(y + a.SourceDY);
            uint8_t* to = Dest.GetScanline(y + a.DestDY);
            for (int32_t x = a.X1; x <= a.X2; ++x) {
                const int32_t m = BitsPerPixel == 1 ? (Bit(mask, x) ? 255 : 0) : mask[x];
                if (m == 0)
                    continue;
                const int32_t sx = x + a.SourceDX, dx = x + a.DestDX;
                // A single bit cannot be blended, so any non-zero mask value copies it whole, even
                // from an 8-bit mask.
                if (format == ie1g) {
                    PutBit(to, dx, Bit(from, sx));
                } else if (BitsPerPixel == 1) {
                    std::memcpy(to + size_t(dx) * pixelBytes, from + size_t(sx) * pixelBytes,
                                size_t(pixelBytes));
                } else if (byteBlend) { // an 8-bit mask blends only these formats
                    for (int32_t c = 0; c < pixelBytes; ++c) {
                        uint8_t& d = to[size_t(dx) * pixelBytes + c];
                        d = Blend(from[size_t(sx) * pixelBytes + c], d, m);
                    }
                }
            }
        }
    }
    if (WithAlpha)
        CopyAlpha(Dest, Source, DestIsBox, SourceIsBox);
}

// Unlike CopyBitmap, which skips unselected pixels, this writes every pixel of the shared area, so
// Dest's earlier alpha there is lost. Alpha outside the area is not written.
void TIEMask::CopyAlpha(TIEBitmap& Dest, TIEBitmap& Source, bool DestIsBox, bool SourceIsBox) {
    if (IsEmpty() || Bits.empty())
        return;
    TIEBitmap* destAlpha = Dest.EnsureAlphaChannel();
    if (!destAlpha)
        return;
    // The channel is requested only if it already exists, so that reading does not add one to
    // Source. Without one, the source counts as opaque (255).
    TIEBitmap* sourceAlpha = Source.HasAlphaChannel() ? Source.EnsureAlphaChannel() : nullptr;
    const TCopyArea a = CopyArea(*this, Dest, Source, DestIsBox, SourceIsBox);
    for (int32_t y = a.Y1; y <= a.Y2; ++y) {
        const uint8_t* mask = GetScanline(y);
        const uint8_t* from = sourceAlpha ? sourceAlpha->GetScanline(y + a.SourceDY) : nullptr;
        uint8_t* to = destAlpha->GetScanline(y + a.DestDY);
        for (int32_t x = a.X1; x <= a.X2; ++x) {
            const int32_t m = BitsPerPixel == 1 ? (Bit(mask, x) ? 255 : 0) : mask[x];
            const int32_t source = from ? from[x + a.SourceDX] : 255;
            // The mask value caps the alpha and does not scale it: source 200 under mask 128 gives
            // 128, under mask 255 it stays 200.
            to[x + a.DestDX] = m == 0 ? 0 : uint8_t(std::min(source, m));
        }
    }
    // The channel may now hold values below 255, so it must not stay flagged as full.
    destAlpha->Full = false;
}

} // namespace imaging
