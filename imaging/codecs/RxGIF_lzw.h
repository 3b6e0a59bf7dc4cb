#pragma once

// The GIF picture class's own LZW decoder and encoder over bottom-up pixel rows of 1, 4 or 8
// bits per pixel (row stride ((width x bits + 31) div 32) x 4 bytes).

#include "platform/gui/Graphic.h"
#include "platform/rtl/Stream.h"

#include <cstddef>
#include <cstdint>

namespace imaging {

struct TGIFPixelRows {
    int Width = 0;
    int Height = 0;
    int Bits = 8; // 1, 4 or 8
    uint8_t* Rows = nullptr;
    // Row y (0 the top row) lies at Rows + (Height - 1 - y) x Stride; 0 takes GIFRowStride.
    // A negative stride with Rows at the bottom row addresses top-down rows.
    ptrdiff_t Stride = 0;
};

int GIFRowStride(int width, int bits);

// Decodes the code stream from its current position into rows (which start zeroed). error is
// set for damage the tolerance lets through; without tolerance it raises EInvalidGraphic.
// Running out of code data before the end code and the last row raises EReadError.
void GIFDecodeLZW(platform::TMemoryStream& code, const TGIFPixelRows& target, bool interlaced,
                  platform::TGraphic* progress, bool& error, int itemBits, bool tolerate);

// Appends the code stream of rows: minimum code size byte, sub-blocks, terminator.
void GIFEncodeLZW(platform::TStream& code, const TGIFPixelRows& source, bool interlaced,
                  platform::TGraphic* progress);

} // namespace imaging
