#pragma once

#include "imaging/core/iebitmap.h"

#include <cstdint>
#include <memory>

namespace platform {
class TBitmap;
class TCanvas;
} // namespace platform

// Two small pixel containers beside TIEBitmap, and the video-drawing wrappers.
namespace imaging {

// A 1- or 24-bit platform bitmap (rows top-down) that the platform's drawing paints into
// through its canvas (the device context of the original); the file component then imports it
// with TIEBitmap::CopyFromDibbitmap. Owns its bitmap from AllocateBits until FreeImage.
class TIEDibbitmap final : public TIEBaseBitmap {
public:
    TIEDibbitmap();
    ~TIEDibbitmap() override;
    TIEDibbitmap(const TIEDibbitmap&) = delete;
    TIEDibbitmap& operator=(const TIEDibbitmap&) = delete;

    uint8_t* GetScanline(int32_t Row) override;
    int32_t GetBitCount() override { return fBitCount; }
    int32_t GetHeight() override { return fHeight; }
    int32_t GetWidth() override { return fWidth; }
    // ie1g for 1 bit, ie24RGB for 24, else ieNoPixelFormat.
    TIEPixelFormat GetPixelFormat() override;
    int32_t GetRowLen() override { return fRowLen; }
    TIERGBPixel GetPaletteColor(int32_t) override { return TIERGBPixel{0, 0, 0}; }
    void SetPaletteColor(int32_t, const TIERGBPixel&) override {}
    int32_t GetPaletteLength() override { return 0; }
    // ie1g gives 1 bit, ie24RGB 24 bits; other formats answer False.
    bool Allocate(int32_t Width, int32_t Height, TIEPixelFormat PixelFormat) override;
    // Only from another TIEDibbitmap: same size and bit count, rows copied.
    void Assign(TIEBaseBitmap* Source) override;
    void CopyPaletteTo(TIEBaseBitmap*) override {}

    // False for sizes <= 0 or a bit count other than 1 and 24 (the current image stays) and
    // when the bitmap cannot be had (the image is then empty). Pixels start black.
    bool AllocateBits(int32_t Width, int32_t Height, int32_t BitCount);
    void FreeImage();
    // The canvas to draw on; nil while empty. Valid until the image is freed or reallocated.
    platform::TCanvas* Canvas();

private:
    std::unique_ptr<platform::TBitmap> fBitmap;
    int32_t fWidth = 0, fHeight = 0, fBitCount = 0, fRowLen = 0;
};

// A bare pixel buffer of 32-bit aligned rows, bottom-up (row y at
// Bits + RowLen * (Height - 1 - y)), for the intermediate images of resampling. Not cleared.
class TIEWorkBitmap {
public:
    // Allocates when Width and Height are above 0, else stays empty.
    TIEWorkBitmap(int32_t Width, int32_t Height, int32_t BitCount);
    ~TIEWorkBitmap();
    TIEWorkBitmap(const TIEWorkBitmap&) = delete;
    TIEWorkBitmap& operator=(const TIEWorkBitmap&) = delete;

    // Nothing when all three are unchanged (contents kept); else a new buffer. False when it
    // cannot be had (the bitmap is then empty).
    bool Allocate(int32_t Width, int32_t Height, int32_t BitCount);
    uint8_t* GetScanline(int32_t Y) { return Bits + int64_t(RowLen) * (Height - 1 - Y); }
    void FreeBits();

    int32_t Width = 0, Height = 0, BitCount = 0, RowLen = 0;
    uint8_t* Bits = nullptr;
};

// Video-drawing wrappers. IEDrawDibOpen answers 1; IEDrawDibDraw draws an uncompressed packed
// DIB (Header: the 40-byte header, then bit fields or colours; 1 to 32 bits, bit fields for 16
// and 32) from Bits, scaled from the source to the destination rectangle, onto Canvas, and
// answers False for anything else; Realize and Close do nothing.
intptr_t IEDrawDibOpen();
bool IEDrawDibDraw(intptr_t Handle, platform::TCanvas* Canvas, int32_t DstX, int32_t DstY,
                   int32_t DstWidth, int32_t DstHeight, const uint8_t* Header, const uint8_t* Bits,
                   int32_t SrcX, int32_t SrcY, int32_t SrcWidth, int32_t SrcHeight, uint32_t Flags);
uint32_t IEDrawDibRealize(intptr_t Handle, platform::TCanvas* Canvas, bool Background);
bool IEDrawDibClose(intptr_t Handle);

} // namespace imaging
