// The image container's pixels: single-pixel access, fills, rectangle and whole-image copies,
// platform-bitmap and DIB import, the alpha channel and the palette. Every operation reaches the
// pixels through GetScanline, so it works in every storage.
#include "imaging/core/iebitmap.h"

#include "imaging/core/hyieutils_numeric.h"
#include "imaging/core/iebitmap_color.h"
#include "imaging/core/iebitmap_dib.h"
#include "imaging/core/zazodedproc_routines.h"

#include "platform/gui/Bitmap.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace imaging {

namespace {

// The leftmost pixel sits in the highest bit of its byte. Pixel x is in byte x >> 3 under mask x &
// 7, so pixel 10 is in byte 1 under 0x20.
constexpr uint8_t kBitMask[8] = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};

// Copies the bytes instead of casting the pointer, because pixel offsets such as 3 * X need not be
// aligned for T.
template <typename T> T Load(const uint8_t* p) {
    T value;
    std::memcpy(&value, p, sizeof value);
    return value;
}
template <typename T> void Store(uint8_t* p, T value) {
    std::memcpy(p, &value, sizeof value);
}

// Trunc of a double into 64 bits, saturating instead of overflowing.
int64_t TruncSaturated(double value) {
    // NaN fails both comparisons below and would reach the cast, whose result is undefined for it.
    if (std::isnan(value))
        return 0;
    // The bound lies just under 2^63 (about 9.223e18), so whatever passes both tests fits the
    // cast.
    if (value >= 9.2e18)
        return std::numeric_limits<int64_t>::max();
    if (value <= -9.2e18)
        return std::numeric_limits<int64_t>::min();
    return int64_t(value);
}

// The bytes of one pixel of a fill value in a format, and whether they make an alpha plane Full.
// Rect fills write the integer part of the value into ie32f, whole fills the value itself.
struct TFillPixel {
    uint8_t Bytes[6] = {};
    int32_t Size = 0;
    bool Full = false;
};

// Gray formats keep the low bits of the truncated value, so 300 stores 44 in ie8g. Colour formats
// read its low 32 bits as a TColor and convert that. Full is judged on the value before it is
// narrowed. An unknown format leaves Size 0, and FillPixels then writes nothing.
TFillPixel FillPixelOf(TIEPixelFormat format, double value, bool exactFloat) {
    const int64_t v = TruncSaturated(value);
    const TIERGBPixel col = IETColor2RGB(platform::TColor(uint32_t(v)));
    const bool white = col == TIERGBPixel{255, 255, 255};
    TFillPixel pixel;
    switch (format) {
    case ie1g:
        // A whole byte of equal bits: Fill copies it as it is, while FillRect only asks whether it
        // is zero and sets single bits.
        pixel.Bytes[0] = v != 0 ? 255 : 0;
        pixel.Size = 1;
        pixel.Full = v != 0;
        break;
    case ie8p:
    case ie8g:
        pixel.Bytes[0] = uint8_t(v);
        pixel.Size = 1;
        pixel.Full = v == 255;
        break;
    case ie16g:
        Store(pixel.Bytes, uint16_t(v));
        pixel.Size = 2;
        pixel.Full = v == 65535;
        break;
    case ie32f:
        // With 0.5, Fill stores 0.5 and FillRect stores 0.
        Store(pixel.Bytes, exactFloat ? float(value) : float(v));
        pixel.Size = 4;
        pixel.Full = exactFloat ? value == 1.0 : v == 1;
        break;
    case ie24RGB:
    case ie32RGB:
        std::memcpy(pixel.Bytes, &col, 3);
        pixel.Size = 3;
        pixel.Full = white;
        break;
    case ieCMYK:
        Store(pixel.Bytes, IERGBToCMYK(col));
        pixel.Size = 4;
        pixel.Full = white;
        break;
    case ieRGB48:
        // Multiplying by 257 repeats the byte in both halves of the word: 128 becomes 0x8080 and
        // 255 becomes 65535. The high byte that ReadPixelAsRGB takes is therefore the original
        // value. Red comes first here, unlike the blue-first TIERGBPixel.
        Store(pixel.Bytes, uint16_t(col.r * 257));
        Store(pixel.Bytes + 2, uint16_t(col.g * 257));
        Store(pixel.Bytes + 4, uint16_t(col.b * 257));
        pixel.Size = 6;
        pixel.Full = white;
        break;
    case ieCIELab: {
        const TCIELab lab = IERGB2CIELab(col);
        std::memcpy(pixel.Bytes, &lab, 3);
        pixel.Size = 3;
        pixel.Full = white;
        break;
    }
    case ieNoPixelFormat:
        break;
    }
    return pixel;
}

// Writes the pixel into Count pixels of a row from pixel X on, Stride bytes apart (ie32RGB's
// fourth byte is not written).
void FillPixels(uint8_t* row, int32_t x, int32_t count, const TFillPixel& pixel, int32_t stride) {
    uint8_t* p = row + int64_t(x) * stride;
    for (int32_t i = 0; i < count; ++i, p += stride)
        std::memcpy(p, pixel.Bytes, size_t(pixel.Size));
}

// Whole bytes only: a 1-bit format would give 0, so callers handle ie1g before they step by this.
int32_t PixelStride(TIEPixelFormat format) {
    return IEBitsPerPixel[format] / 8;
}

// Clips a copy of a Width x Height rectangle from (SrcX, SrcY) of a Source of sw x sh to
// (DstX, DstY) of a Dest of dw x dh; false when nothing is left.
bool ClipCopy(int32_t sw, int32_t sh, int32_t dw, int32_t dh, int32_t& SrcX, int32_t& SrcY,
              int32_t& DstX, int32_t& DstY, int32_t& Width, int32_t& Height) {
    // A negative destination start cuts the part that falls outside off the source too. DstX -3
    // with SrcX 0 and Width 10 becomes DstX 0, SrcX 3 and Width 7.
    if (DstX < 0) {
        SrcX -= DstX;
        Width += DstX;
        DstX = 0;
    }
    if (DstY < 0) {
        SrcY -= DstY;
        Height += DstY;
        DstY = 0;
    }
    // Must come before the clamps: std::clamp is undefined when its upper bound, here size - 1, is
    // below 0.
    if (sw < 1 || sh < 1 || dw < 1 || dh < 1)
        return false;
    SrcX = std::clamp(SrcX, 0, sw - 1);
    SrcY = std::clamp(SrcY, 0, sh - 1);
    DstX = std::clamp(DstX, 0, dw - 1);
    DstY = std::clamp(DstY, 0, dh - 1);
    // The smallest of the request and what remains on either side. Width 10 from SrcX 4 of 10
    // columns to DstX 5 of 8 gives min(10, 6, 3) = 3. A negative request survives the minimum and
    // is turned down by the return below.
    Width = std::min({Width, sw - SrcX, dw - DstX});
    Height = std::min({Height, sh - SrcY, dh - DstY});
    return Width > 0 && Height > 0;
}

} // namespace

// ---- single pixels ----

uint8_t TIEBitmap::ReadPixel8(int32_t X, int32_t Y) {
    // X is not checked, here or in the other single-pixel methods; the caller keeps it inside the
    // row.
    return GetScanline(Y)[X];
}
void TIEBitmap::WritePixel8(int32_t X, int32_t Y, uint8_t Value) {
    GetScanline(Y)[X] = Value;
    // The flag only goes down here. Writing 255 over the last lower pixel does not raise it again;
    // UpdateFullFlag does that by looking at all the bytes.
    if (Value != 255)
        Full = false;
}
uint16_t TIEBitmap::ReadPixel16(int32_t X, int32_t Y) {
    return Load<uint16_t>(GetScanline(Y) + 2 * X);
}
void TIEBitmap::WritePixel16(int32_t X, int32_t Y, uint16_t Value) {
    Store(GetScanline(Y) + 2 * X, Value);
    if (Value != 65535)
        Full = false;
}
float TIEBitmap::ReadPixel32f(int32_t X, int32_t Y) {
    return Load<float>(GetScanline(Y) + 4 * X);
}
void TIEBitmap::WritePixel32f(int32_t X, int32_t Y, float Value) {
    Store(GetScanline(Y) + 4 * X, Value);
    // Written as a negation so that NaN clears Full as well; values above 1 keep it.
    if (!(Value >= 1.0f))
        Full = false;
}
uint32_t TIEBitmap::ReadPixel32(int32_t X, int32_t Y) {
    return Load<uint32_t>(GetScanline(Y) + 4 * X);
}
void TIEBitmap::WritePixel32(int32_t X, int32_t Y, uint32_t Value) {
    Store(GetScanline(Y) + 4 * X, Value);
}
TIERGBPixel TIEBitmap::ReadPixel24(int32_t X, int32_t Y) {
    return Load<TIERGBPixel>(GetScanline(Y) + 3 * X);
}
void TIEBitmap::WritePixel24(int32_t X, int32_t Y, const TIERGBPixel& Value) {
    Store(GetScanline(Y) + 3 * X, Value);
}
// The address points into the row itself, so it is good only as long as that row's storage.
TIERGBPixel* TIEBitmap::Pixel24Address(int32_t X, int32_t Y) {
    return reinterpret_cast<TIERGBPixel*>(GetScanline(Y) + 3 * X);
}
std::array<uint16_t, 3> TIEBitmap::ReadPixel48(int32_t X, int32_t Y) {
    return Load<std::array<uint16_t, 3>>(GetScanline(Y) + 6 * X);
}
void TIEBitmap::WritePixel48(int32_t X, int32_t Y, const std::array<uint16_t, 3>& Value) {
    Store(GetScanline(Y) + 6 * X, Value);
    if (Value[0] != 65535 || Value[1] != 65535 || Value[2] != 65535)
        Full = false;
}

// Reading the alpha of an image that has no channel creates one, so even a read can allocate and
// change the container.
uint8_t TIEBitmap::ReadAlpha(int32_t X, int32_t Y) {
    if (fIsAlpha)
        return ReadPixel8(X, Y);
    return EnsureAlphaChannel()->ReadPixel8(X, Y);
}

void TIEBitmap::WriteAlpha(int32_t X, int32_t Y, uint8_t Value) {
    // An alpha channel has no alpha of its own: it writes its own byte.
    TIEBitmap* alpha = fIsAlpha ? this : EnsureAlphaChannel();
    alpha->WritePixel8(X, Y, Value);
    // WritePixel8 has dealt with the flag of the channel; this clears the flag of the image it
    // belongs to.
    if (Value != 255)
        Full = false;
}

TIERGBPixel TIEBitmap::ReadPixelAsRGB(int32_t X, int32_t Y) {
    const auto gray = [](uint8_t v) { return TIERGBPixel{v, v, v}; };
    switch (GetPixelFormat()) {
    case ie1g:
        // Only black and white come out of a 1-bit image: a set bit is white.
        return gray((GetScanline(Y)[X >> 3] & kBitMask[X & 7]) ? 255 : 0);
    case ie8p:
        return GetPaletteColor(ReadPixel8(X, Y));
    case ie8g:
        return gray(ReadPixel8(X, Y));
    case ie16g:
        return gray(uint8_t(ReadPixel16(X, Y) >> 8));
    case ie24RGB:
        return ReadPixel24(X, Y);
    case ie32f:
        // The product is truncated, not rounded: 0.5 gives 127.5 and then 127. TruncSaturated also
        // makes NaN a defined 0.
        return gray(uint8_t(TruncSaturated(double(ReadPixel32f(X, Y)) * 255)));
    case ieCMYK: {
        TIERGBPixel rgb;
        IECMYKToRGB(ReadPixel32(X, Y), rgb);
        return rgb;
    }
    case ieRGB48: {
        const auto words = ReadPixel48(X, Y);
        // The words are stored red first and TIERGBPixel is built blue first, hence the reversed
        // order.
        return TIERGBPixel{uint8_t(words[2] >> 8), uint8_t(words[1] >> 8), uint8_t(words[0] >> 8)};
    }
    case ieCIELab:
        return IECIELab2RGB(Load<TCIELab>(GetScanline(Y) + 3 * X));
    case ie32RGB:
        // Takes the first three of the four bytes; the fourth has no part in the colour.
        return Load<TIERGBPixel>(GetScanline(Y) + 4 * X);
    case ieNoPixelFormat:
        break;
    }
    return TIERGBPixel{0, 0, 0};
}

// ---- fills ----

void TIEBitmap::Fill(double Value) {
    if (IsEmpty())
        return;
    const TFillPixel pixel = FillPixelOf(fPixelFormat, Value, true);
    // Copying a prepared row would overwrite the fourth byte of each pixel, so this format is
    // written pixel by pixel.
    if (fPixelFormat == ie32RGB) {
        for (int32_t y = 0; y < fHeight; ++y)
            FillPixels(GetScanline(y), 0, fWidth, pixel, 4);
    } else {
        // One row built once and copied into every row (1-bit rows take whole bytes).
        std::vector<uint8_t> row(size_t(fRowLen), 0);
        // The unused bits at the end of a row take the value too. AllPixelBytes looks at whole
        // bytes, so a white row 10 pixels wide needs its 6 spare bits set to count as full.
        if (fPixelFormat == ie1g)
            std::fill(row.begin(), row.end(), pixel.Bytes[0]);
        else
            FillPixels(row.data(), 0, fWidth, pixel, pixel.Size);
        for (int32_t y = 0; y < fHeight; ++y)
            std::memcpy(GetScanline(y), row.data(), row.size());
    }
    // Every pixel now has the same value, so the flag can be raised here as well as cleared.
    Full = pixel.Full;
}

// Both corners belong to the rectangle: X1 2 and X2 5 fill four columns. Parts outside the image
// are cut off, and a rectangle that is inverted or wholly outside changes nothing.
void TIEBitmap::FillRect(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, double Value) {
    if (IsEmpty())
        return;
    X1 = std::max(X1, 0);
    Y1 = std::max(Y1, 0);
    X2 = std::min(X2, fWidth - 1);
    Y2 = std::min(Y2, fHeight - 1);
    if (Y2 < Y1 || X2 < X1)
        return;
    const TFillPixel pixel = FillPixelOf(fPixelFormat, Value, false);
    for (int32_t y = Y1; y <= Y2; ++y) {
        uint8_t* row = GetScanline(y);
        // Bits are set or cleared one at a time because the first and last byte may also hold
        // pixels outside the rectangle.
        if (fPixelFormat == ie1g) {
            for (int32_t x = X1; x <= X2; ++x)
                row[x >> 3] =
                    pixel.Bytes[0] ? row[x >> 3] | kBitMask[x & 7] : row[x >> 3] & ~kBitMask[x & 7];
        } else {
            // The step comes from the format and not from pixel.Size: ie32RGB moves on by 4 bytes
            // but writes 3.
            FillPixels(row, X1, X2 - X1 + 1, pixel, PixelStride(fPixelFormat));
        }
    }
}

// ---- copies ----

void TIEBitmap::CopyRectTo(TIEBitmap* Dest, int32_t SrcX, int32_t SrcY, int32_t DstX, int32_t DstY,
                           int32_t Width, int32_t Height) {
    // ClipCopy changes the coordinates and the size in place, so everything below works on the
    // clipped rectangle.
    if (!Dest || !ClipCopy(GetWidth(), fHeight, Dest->GetWidth(), Dest->fHeight, SrcX, SrcY, DstX,
                           DstY, Width, Height))
        return;
    const TIEPixelFormat from = fPixelFormat, to = Dest->fPixelFormat;
    if (from == ie1g && to == ie1g) {
        // Bit runs, the neighbouring bits of Dest kept; a copy within one bitmap reads its
        // rows from a copy so that overlapping runs come out whole.
        std::vector<uint8_t> row;
        for (int32_t y = 0; y < Height; ++y) {
            const uint8_t* s = GetScanline(SrcY + y);
            if (Dest == this) {
                row.assign(s, s + fRowLen);
                s = row.data();
            }
            IECopyBits(Dest->GetScanline(DstY + y), s, DstX, SrcX, Width, fRowLen);
        }
        return;
    }
    // The one conversion done here is 1-bit to 24-bit; any other pair of different formats copies
    // nothing, without telling the caller.
    if (from != to && !(from == ie1g && to == ie24RGB))
        return;
    const int32_t stride = PixelStride(to);
    for (int32_t y = 0; y < Height; ++y) {
        const uint8_t* s = GetScanline(SrcY + y);
        uint8_t* d = Dest->GetScanline(DstY + y) + int64_t(DstX) * stride;
        if (from == ie1g) {
            for (int32_t x = 0; x < Width; ++x, d += 3) {
                const int32_t sx = SrcX + x;
                // One bit becomes three equal bytes, so white or black needs no regard to channel
                // order.
                std::memset(d, (s[sx >> 3] & kBitMask[sx & 7]) ? 255 : 0, 3);
            }
        } else {
            // The two runs may overlap within a row when Dest is this bitmap, which memcpy does
            // not allow.
            std::memmove(d, s + int64_t(SrcX) * stride, size_t(Width) * size_t(stride));
        }
    }
}

// Joins two alpha channels by keeping the higher value at each pixel: 100 merged onto 180 leaves
// 180. Either channel is created when missing. A bitmap that is itself an alpha channel gets nil
// from EnsureAlphaChannel, and the call then does nothing.
void TIEBitmap::MergeAlphaRectTo(TIEBitmap* Dest, int32_t SrcX, int32_t SrcY, int32_t DstX,
                                 int32_t DstY, int32_t Width, int32_t Height) {
    if (!Dest)
        return;
    TIEBitmap* from = EnsureAlphaChannel();
    TIEBitmap* to = Dest->EnsureAlphaChannel();
    if (!from || !to || from->fPixelFormat != ie8g || to->fPixelFormat != ie8g ||
        !ClipCopy(from->fWidth, from->fHeight, to->fWidth, to->fHeight, SrcX, SrcY, DstX, DstY,
                  Width, Height))
        return;
    for (int32_t y = 0; y < Height; ++y) {
        const uint8_t* s = from->GetScanline(SrcY + y) + SrcX;
        uint8_t* d = to->GetScanline(DstY + y) + DstX;
        for (int32_t x = 0; x < Width; ++x)
            d[x] = std::max(d[x], s[x]);
    }
}

// Lifts the rectangle into a temporary bitmap, fills its old place, then puts it down at the new
// one. The fill must come before the second copy, or it would erase the part where both places
// overlap. Moving columns 0 to 3 to column 2 leaves 0 and 1 filled and the saved pixels in 2 to 5.
void TIEBitmap::MoveRect(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t DstX, int32_t DstY,
                         double FillValue) {
    TIEBitmap saved;
    // Without the temporary copy the image is left as it was, since nothing has been filled yet.
    if (!saved.Allocate(X2 - X1 + 1, Y2 - Y1 + 1, GetPixelFormat()))
        return;
    CopyRectTo(&saved, X1, Y1, 0, 0, saved.fWidth, saved.fHeight);
    FillRect(X1, Y1, X2, Y2, FillValue);
    saved.CopyRectTo(this, 0, 0, DstX, DstY, saved.fWidth, saved.fHeight);
}

void TIEBitmap::Assign(TIEBaseBitmap* Source) {
    // A nil source, or a container of another class, is ignored.
    if (auto* source = dynamic_cast<TIEBitmap*>(Source)) {
        ReallocateNext = true;
        AssignFrom(*source, false);
    }
}

void TIEBitmap::Assign(platform::TBitmap* Source) {
    ReallocateNext = true;
    CopyFromTBitmap(Source);
}

void TIEBitmap::AssignImage(TIEBitmap* Source) {
    if (!Source)
        return;
    ReallocateNext = true;
    AssignFrom(*Source, true);
}

void TIEBitmap::AssignKeepingStorage(TIEBitmap* Source) {
    if (Source)
        AssignFrom(*Source, false, true);
}

// Assign (ImageOnly False) and AssignImage (True, keeping this alpha channel and RowAlignment);
// with KeepStorage, storage of the source's layout is written over.
void TIEBitmap::AssignFrom(TIEBitmap& Source, bool ImageOnly, bool KeepStorage) {
    if (&Source == this)
        return;
    // Written over or made anew, the image is another one.
    ++fImageChanges;
    const bool empty = Source.IsEmpty();
    // Size, format and row alignment must all agree, because the old buffer is then used again
    // without a new allocation. Platform bitmaps always take the branch below.
    const bool keep = KeepStorage && !empty && fLocation != ieTBitmap && !IsEmpty() &&
                      fWidth == Source.fWidth && fHeight == Source.fHeight &&
                      fPixelFormat == Source.fPixelFormat && fRowAlignment == Source.fRowAlignment;
    if (keep) {
        // The rows, alpha channel and palette are written over below.
    } else if (fLocation == ieTBitmap) {
        platform::TPixelFormat layout;
        // An empty source, or a format the platform bitmap cannot hold, leaves the present pixels
        // in place.
        if (empty || !TBitmapFormatOf(Source.fPixelFormat, layout))
            return;
        // Platform rows are always 32-bit aligned: RowAlignment stays.
        fWidth = Source.fWidth;
        fHeight = Source.fHeight;
        fPixelFormat = Source.fPixelFormat;
        // Has to follow the new size and format and precede the allocation, which uses the row
        // length.
        SetLayout();
        if (!AllocateTBitmap(int64_t(fRowLen) * fHeight)) {
            FreeImage(false);
            return;
        }
    } else {
        // AssignImage from an empty source keeps the present image, while Assign goes on and drops
        // it.
        if (empty && ImageOnly)
            return;
        FreeImage(!ImageOnly);
        if (!ImageOnly)
            fRowAlignment = Source.fRowAlignment;
        fWidth = Source.fWidth;
        fHeight = Source.fHeight;
        fPixelFormat = Source.fPixelFormat;
        if (!AllocateStorage()) {
            FreeImage(false);
            // A full assignment that fails must not leave the old channel behind without an image.
            // AssignImage promises to keep the channel, so it is spared.
            if (!ImageOnly)
                fAlphaChannel.reset();
            return;
        }
    }
    bool copied = false;
    // CopyTo moves raw bytes, row padding included, so both row lengths must match. A refused copy
    // may have written some of the bytes; that does no harm, because CopyRowsFrom copies the rows
    // again once the storage is in memory.
    if (fLocation == ieFile && Source.fLocation == ieFile && fRowLen == Source.fRowLen) {
        // File to file; what this file refuses goes to memory.
        copied = Source.fFileBuffer->CopyTo(*fFileBuffer, 0, int64_t(fRowLen) * fHeight) ||
                 (MoveFileToMemory() && CopyRowsFrom(Source));
    } else {
        copied = CopyRowsFrom(Source);
    }
    if (!copied) {
        // Neither the file nor memory took the rows: no image, as when none can be allocated.
        FreeImage(false);
        if (!ImageOnly)
            fAlphaChannel.reset();
        return;
    }
    // AssignImage combines new pixels with a channel it did not copy, so it makes no claim and
    // leaves the flag down.
    Full = ImageOnly ? false : Source.Full;
    // An alpha channel has none of its own, which also ends the nested assignment after one level.
    // The source's field is read directly, so a source without a channel does not gain one by
    // being copied.
    if (!ImageOnly && !fIsAlpha) {
        if (Source.fAlphaChannel && KeepStorage)
            EnsureAlphaChannel()->AssignKeepingStorage(Source.fAlphaChannel.get());
        else if (Source.fAlphaChannel)
            EnsureAlphaChannel()->Assign(Source.fAlphaChannel.get());
        else
            fAlphaChannel.reset();
    }
    // Comes after the storage is made, because it may hand the colours to the platform bitmap. It
    // also removes an old palette when the source has none.
    Source.CopyPaletteTo(this);
    MonoReduction = Source.MonoReduction;
}

void TIEBitmap::CopyFromTBitmap(platform::TBitmap* Bitmap) {
    if (!Bitmap)
        return;
    Full = false;
    if (fLocation == ieTBitmap) {
        // Assigning the bitmap already held must stop here: the next step frees it, and there
        // would be nothing left to copy.
        if (Bitmap == fVclBitmap)
            return;
        FreeImage(false);
        fOwnedVclBitmap = std::make_unique<platform::TBitmap>();
        fVclBitmap = fOwnedVclBitmap.get();
        IECopyTBitmap(*Bitmap, *fVclBitmap);
        // Only 1, 24 and 32 bits stay; the copy (never the caller's bitmap) is converted.
        const auto layout = fVclBitmap->PixelFormat();
        if (layout != platform::pf1bit && layout != platform::pf24bit &&
            layout != platform::pf32bit)
            fVclBitmap->SetPixelFormat(platform::pf24bit);
        // Follows the conversion so that the container takes on the final layout of the copy.
        SyncFromTBitmap();
        return;
    }
    const platform::TPixelFormat layout = Bitmap->PixelFormat();
    TIEPixelFormat format = ie24RGB;
    if (layout == platform::pf1bit)
        format = ie1g;
    else if (layout == platform::pf8bit)
        format = ie8p;
    else if (layout == platform::pf32bit)
        format = ie32RGB;
    if (!Allocate(Bitmap->Width(), Bitmap->Height(), format))
        return;
    Full = false;
    if (format == ie8p) {
        // The bitmap's colour table may be shorter than the palette; the entries it does not reach
        // stay black.
        std::fill(fPalette.begin(), fPalette.end(), TIERGBPixel{0, 0, 0});
        TakeColorTable(*Bitmap);
    }
    const bool words = layout == platform::pf15bit || layout == platform::pf16bit;
    for (int32_t y = 0; y < fHeight; ++y) {
        const uint8_t* s = Bitmap->ScanLine(y);
        uint8_t* d = GetScanline(y);
        if (!words) {
            // The two rows may be padded differently, so only the length both have is copied.
            std::memcpy(d, s, size_t(std::min(fRowLen, Bitmap->BytesPerLine())));
            continue;
        }
        // Expands 5- and 6-bit channels by shifting, with the low bits left 0. A 16-bit white,
        // 0xFFFF, becomes red 248, green 252 and blue 248, not 255. Blue sits in the lowest five
        // bits in both layouts.
        for (int32_t x = 0; x < fWidth; ++x, d += 3) {
            const uint32_t w = Load<uint16_t>(s + 2 * x);
            if (layout == platform::pf15bit) {
                d[2] = uint8_t(((w >> 10) & 31) << 3);
                d[1] = uint8_t(((w >> 5) & 31) << 3);
            } else {
                d[2] = uint8_t((w >> 11) << 3);
                d[1] = uint8_t(((w >> 5) & 63) << 2);
            }
            d[0] = uint8_t((w & 31) << 3);
        }
    }
}

void TIEBitmap::CopyFromDibbitmap(TIEDibbitmap* Dib) {
    if (!Dib)
        return;
    const int32_t bits = Dib->GetBitCount();
    const TIEPixelFormat format = bits == 1 ? ie1g : bits == 8 ? ie8g : ie24RGB;
    if (bits != 1 && bits != 8 && bits != 24)
        return;
    // Platform storage has no 8-bit gray layout. Like the check above, this refusal comes before
    // anything is freed, so the current image stays.
    if (fLocation == ieTBitmap && bits == 8)
        return;
    if (fLocation == ieTBitmap) {
        FreeImage(false);
        fWidth = Dib->GetWidth();
        fHeight = Dib->GetHeight();
        fPixelFormat = format;
        SetLayout();
        // A row length of 0 or less means there is nothing to hold, and the container ends up
        // empty.
        if (fRowLen <= 0 || !AllocateTBitmap(int64_t(fRowLen) * fHeight)) {
            FreeImage(false);
            return;
        }
    } else if (!Allocate(Dib->GetWidth(), Dib->GetHeight(), format)) {
        return;
    }
    // A copy that fails partway leaves no image rather than a mixture of rows.
    if (!CopyRowsFrom(*Dib))
        FreeImage(false);
}

// ---- alpha channel ----

TIEBitmap* TIEBitmap::EnsureAlphaChannel() {
    // Nil tells the caller that this bitmap is itself a channel, so code that may meet one has to
    // test the result.
    if (fIsAlpha)
        return nullptr;
    // Made on first demand, with the size and storage kind of the image; later calls return the
    // same object.
    if (!fAlphaChannel)
        fAlphaChannel = CreateAsAlphaChannel(GetWidth(), fHeight, fLocation);
    return fAlphaChannel.get();
}

void TIEBitmap::AttachAlphaChannel(std::unique_ptr<TIEBitmap> Alpha) {
    // The sizes must be equal because RemoveAlphaChannel walks image and channel with the same x
    // and y. The parameter owns the bitmap, so one that is refused is destroyed on return.
    if (!Alpha || fIsAlpha || Alpha.get() == this || Alpha->GetWidth() != GetWidth() ||
        Alpha->GetHeight() != fHeight)
        return;
    // From now on the bitmap answers alpha requests with its own bytes and gets no channel of its
    // own.
    Alpha->fIsAlpha = true;
    fAlphaChannel = std::move(Alpha);
}

void TIEBitmap::RemoveAlphaChannel(bool Merge, platform::TColor Background) {
    if (fIsAlpha || !fAlphaChannel)
        return;
    // Other formats lose their channel without any blending, even when Merge is True.
    if (Merge && GetPixelFormat() == ie24RGB) {
        const TIERGBPixel back = IETColor2RGB(Background);
        // Blue first, matching the order of the bytes p walks through. Adding 127 before dividing
        // by 255 rounds to the nearest value: pixel 200 over background 100 at alpha 128 gives
        // 38427 / 255 = 150. Alpha 255 returns the pixel exactly and alpha 0 the background.
        const uint8_t b[3] = {back.b, back.g, back.r};
        for (int32_t y = 0; y < fHeight; ++y) {
            uint8_t* p = GetScanline(y);
            const uint8_t* a = fAlphaChannel->GetScanline(y);
            for (int32_t x = 0; x < fWidth; ++x)
                for (int c = 0; c < 3; ++c, ++p)
                    *p = uint8_t((*p * a[x] + b[c] * (255 - a[x]) + 127) / 255);
        }
    }
    fAlphaChannel.reset();
}

// Whether every pixel byte of every row (padding left out) answers Test.
template <typename Test> static bool AllPixelBytes(TIEBitmap& bitmap, Test test) {
    // Rounds up to whole bytes: 10 pixels of 1 bit take 2 bytes, 10 of 24 bits take 30. With 1-bit
    // images the spare bits of the last byte are therefore tested too. A bitmap with no rows
    // answers True.
    const int64_t bytes = (int64_t(bitmap.Width()) * bitmap.BitCount() + 7) / 8;
    for (int32_t y = 0; y < bitmap.Height(); ++y) {
        const uint8_t* row = bitmap.GetScanline(y);
        if (!std::all_of(row, row + bytes, test))
            return false;
    }
    return true;
}

void TIEBitmap::UpdateFullFlag() {
    Full = AllPixelBytes(*this, [](uint8_t v) { return v == 255; });
}

bool TIEBitmap::IsAllZero() {
    return AllPixelBytes(*this, [](uint8_t v) { return v == 0; });
}

bool IEIsGrayBitmap(TIEBitmap* Bitmap) {
    const auto equal = [](int r, int g, int b) { return r == g && g == b; };
    const TIEPixelFormat format = Bitmap->GetPixelFormat();
    // Every palette entry counts, including those no pixel uses, so one coloured entry is enough
    // for False.
    if (format == ie8p) {
        for (int32_t i = 0; i < Bitmap->GetPaletteLength(); ++i) {
            const TIERGBPixel p = Bitmap->Palette()[i];
            if (!equal(p.r, p.g, p.b))
                return false;
        }
        return true;
    }
    if (format != ie24RGB && format != ieRGB48 && format != ie32RGB)
        return true;
    for (int32_t y = 0; y < Bitmap->Height(); ++y) {
        const uint8_t* p = Bitmap->GetScanline(y);
        for (int32_t x = 0; x < Bitmap->Width(); ++x) {
            // The channels must be exactly equal. In ieRGB48 whole words are compared, so 0x8000
            // beside 0x8001 is not gray, although both show the same high byte.
            const bool gray = format == ieRGB48
                                  ? equal(Load<uint16_t>(p + 6 * x), Load<uint16_t>(p + 6 * x + 2),
                                          Load<uint16_t>(p + 6 * x + 4))
                                  : equal(p[x * (format == ie24RGB ? 3 : 4)],
                                          p[x * (format == ie24RGB ? 3 : 4) + 1],
                                          p[x * (format == ie24RGB ? 3 : 4) + 2]);
            if (!gray)
                return false;
        }
    }
    return true;
}

// ---- palette ----

TIERGBPixel TIEBitmap::GetPaletteColor(int32_t Index) {
    if (Index < 0 || Index >= GetPaletteLength())
        return TIERGBPixel{0, 0, 0};
    return fPalette[size_t(Index)];
}

void TIEBitmap::SetPaletteColor(int32_t Index, const TIERGBPixel& Color) {
    if (Index < 0 || Index >= GetPaletteLength())
        return;
    fPalette[size_t(Index)] = Color;
    // Each change sends the whole colour table to the platform bitmap, so setting many entries one
    // by one repeats that work.
    PushPaletteToTBitmap();
}

void TIEBitmap::CopyPaletteTo(TIEBaseBitmap* Dest) {
    auto* dest = dynamic_cast<TIEBitmap*>(Dest);
    // Copying to itself must stop here, since the next step clears the destination's palette.
    if (!dest || dest == this)
        return;
    dest->fPalette.clear();
    // 256 is the value a destination is left with when the source has no palette.
    dest->UsedPaletteEntries = 256;
    if (fPalette.empty())
        return;
    dest->fPalette = fPalette;
    dest->UsedPaletteEntries = UsedPaletteEntries;
    dest->PushPaletteToTBitmap();
}

void TIEBitmap::PushPaletteToTBitmap() {
    // Does nothing for memory and file storage, so palette changes can call it without checking.
    if (fLocation != ieTBitmap || !fVclBitmap || fPalette.empty())
        return;
    std::vector<platform::TColor> colors;
    colors.reserve(fPalette.size());
    for (const TIERGBPixel& p : fPalette)
        colors.push_back(platform::RGB(p.r, p.g, p.b));
    fVclBitmap->SetPalette(colors);
}

void TIEBitmap::TakeColorTable(const platform::TBitmap& Bitmap) {
    const auto& colors = Bitmap.Palette();
    // Entries past the shorter table keep their old colours; CopyFromTBitmap blackens them
    // beforehand, IECopyColorTableToPalette does not.
    const size_t count = std::min<size_t>(colors.size(), fPalette.size());
    for (size_t i = 0; i < count; ++i)
        fPalette[i] = TIERGBPixel{platform::GetBValue(colors[i]), platform::GetGValue(colors[i]),
                                  platform::GetRValue(colors[i])};
}

void IECopyColorTableToPalette(platform::TBitmap* Bitmap, TIEBitmap* Dest) {
    // Both sides must be 8-bit palette images; anything else, nil included, is left untouched.
    if (Bitmap && Dest && Bitmap->PixelFormat() == platform::pf8bit &&
        Dest->GetPixelFormat() == ie8p)
        Dest->TakeColorTable(*Bitmap);
}

} // namespace imaging
