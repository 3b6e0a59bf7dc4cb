#pragma once

#include "platform/gui/Canvas.h"
#include "platform/gui/Color.h"

#include <QImage>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// Pixel layouts of a bitmap's rows (bits per pixel; the 15-bit rows take 16 bits).
enum TPixelFormat : uint8_t { pf1bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit };

// A bitmap in memory: rows top-down, each padded to a multiple of 4 bytes, laid out so that
// a QImage wraps the same memory without a copy:
//   pf1bit  Format_Mono (first pixel in the high bit; colour table black, white)
//   pf8bit  Format_Indexed8 with the palette (by default 3-3-2: index bits bbgggrrr)
//   pf15bit Format_RGB555 (16-bit words 0RRRRRGGGGGBBBBB, little-endian)
//   pf16bit Format_RGB16 (16-bit words RRRRRGGGGGGBBBBB, little-endian)
//   pf24bit Format_BGR888 (bytes blue, green, red)
//   pf32bit Format_RGB32 (bytes blue, green, red, unused)
// A new bitmap is empty (0 x 0) with pf32bit; new pixels are black. A row holds at most
// 2^31 - 32 bits (a QImage row's bit count is an int): a size or layout with longer rows raises
// platform::Exception and leaves the bitmap as it was.
//
// The canvas paints 32-bit pixels: on a pf32bit bitmap it paints the rows themselves; on the
// other formats it paints a 32-bit copy that goes back into the rows when they are next read
// (ScanLine, Image, saving, changing size or format). Reading the rows while a canvas paints
// is therefore always safe, but alternating the two on a non-32-bit bitmap converts each time.
// Not copyable: Assign copies another bitmap's content. GUI thread only while a canvas is in
// use; a bitmap that no canvas touches may be filled by any one thread at a time.
class TBitmap {
public:
    TBitmap();
    TBitmap(int width, int height, TPixelFormat format = pf32bit);
    ~TBitmap();
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;

    // Copies size, format, pixels, palette and transparency (not the change event).
    void Assign(const TBitmap& source);

    int Width() const { return fWidth; }
    int Height() const { return fHeight; }
    bool Empty() const { return fWidth == 0 || fHeight == 0; }
    // Resizes keeping the pixels of the common top-left part; the rest is black.
    void SetSize(int width, int height);
    void SetWidth(int width) { SetSize(width, fHeight); }
    void SetHeight(int height) { SetSize(fWidth, height); }

    TPixelFormat PixelFormat() const { return fFormat; }
    // Converts the pixels to the new layout (nearest palette entry for indexed layouts).
    void SetPixelFormat(TPixelFormat format);
    int BitsPerPixel() const;
    int BytesPerLine() const { return fStride; }
    // Row y (0 is the top); nullptr outside 0..Height()-1. The pointer stays valid until the
    // size or the format changes or the canvas paints again.
    uint8_t* ScanLine(int y);
    const uint8_t* ScanLine(int y) const;

    // The rows as a QImage sharing this bitmap's memory (no copy); valid until the size or
    // format changes. Painting on it bypasses the canvas.
    QImage Image();

    TCanvas& Canvas();
    const TCanvas& Canvas() const;

    // The palette of a pf8bit bitmap (up to 256 entries); black and white for pf1bit.
    const std::vector<TColor>& Palette() const { return fPalette; }
    void SetPalette(const std::vector<TColor>& palette);

    // The colour drawn as transparent when Transparent() is on. clDefault (the initial
    // value) means the bottom-left pixel's colour.
    TColor TransparentColor() const;
    void SetTransparentColor(TColor color);
    bool Transparent() const { return fTransparent; }
    void SetTransparent(bool transparent);
    bool Monochrome() const { return fFormat == pf1bit; }
    // On: converts to pf1bit; off: converts a monochrome bitmap to pf32bit.
    void SetMonochrome(bool monochrome);

    // Reads any image file Qt reads, resource paths (":/...") included, taking the closest
    // layout: 1-bit black-and-white images pf1bit, indexed images pf8bit with their colour
    // table, images that Qt reads as 15, 16 or 24 bits their layout, anything else pf32bit
    // (Qt reads 24-bit BMP and PNG files as 32 bits).
    // Raises platform::Exception when the file cannot be read; the bitmap is then unchanged.
    void LoadFromFile(const std::string& path);
    // Loads the program's built-in bitmap of that name (the resource ":/bitmaps/<name>.bmp").
    void LoadFromResourceName(const std::string& name);
    // Writes a Windows bitmap file in the bitmap's own layout (rows bottom-up, as the format
    // stores them). Raises platform::Exception when the file cannot be written.
    void SaveToFile(const std::string& path) const;
    std::vector<uint8_t> SaveToBmp() const;
    // Loads a Windows bitmap file image held in memory, with the layouts of LoadFromFile.
    // Raises platform::Exception "Bitmap image is not valid" when Qt cannot read it.
    void LoadFromBmp(const std::vector<uint8_t>& bytes);

    // Fires after every change of size, format, pixels drawn through the canvas, palette or
    // transparency, and after loading or assigning; not for writes through ScanLine.
    std::function<void(TBitmap& sender)> OnChange;

private:
    class BitmapCanvas;
    friend class BitmapCanvas;

    // Lays the bitmap out anew, black. Rows too long to address raise platform::Exception, a
    // failed allocation std::bad_alloc; either leaves the bitmap as it was.
    void Allocate(int width, int height, TPixelFormat format);
    void RebuildView();
    void TakeImage(const QImage& image, TPixelFormat format);
    // Takes a decoded file image in its closest layout and signals the change.
    void TakeLoadedImage(const QImage& image);
    // Writes painted pixels back into the rows and closes the canvas's painter.
    void Flush() const;
    // Writes the paint copy back into 24-bit or gray 8-bit rows; false for other layouts or
    // when a pixel has no gray level (the rows are then written another way).
    bool PackRows();
    QImage* PaintSurface();
    const QImage* CurrentPixels() const;
    void Changed();

    int fWidth = 0;
    int fHeight = 0;
    int fStride = 0;
    TPixelFormat fFormat = pf32bit;
    std::vector<uint8_t> fBits;
    std::vector<TColor> fPalette;
    QImage fView; // wraps fBits
    // The 32-bit copy that a non-32-bit bitmap's canvas paints; current while fPainted.
    mutable QImage fPaintCopy;
    mutable bool fPainted = false;
    TColor fTransparentColor = clDefault;
    bool fTransparent = false;
    std::unique_ptr<BitmapCanvas> fCanvas;
};

} // namespace platform
