#pragma once

#include "imaging/core/hyiedefs.h"
#include "imaging/core/iebitmap.h"

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

// The processing unit's colour routines that the codecs and the processing component share:
// row depth conversion, nearest palette entry, channel reordering, histogram matching, palette
// quantization and the gray and fill rectangles.
namespace imaging {

class TIEQuantizer;

// The index of the entry of Palette with the smallest abs(dR) + abs(dG) + abs(dB) to Color; the
// first entry wins ties; 0 for an empty palette.
int32_t IEFindNearestColor(std::span<const TIERGBPixel> Palette, const TIERGBPixel& Color);

// Converts Count pixels of Source (SourceBits per pixel) into Dest (DestBits per pixel) and
// answers the destination length for DestBits (1: (Count + 7) div 8, 4: (Count + 1) div 2,
// 8: Count, 24: Count x 3, other 0). Conversions: 1 to 1, 4, 8, 24; 4 to 4, 8, 24; 8 to 1, 8, 24;
// 24 to 4, 8 (palette indices by Quantizer), 24; 32 to 24. Other pairs leave Dest unchanged.
// Indexed to 24 bits reads only Palette's entries (an index past it gives black); the packing
// targets (1 and 4 bits) are zeroed before their bits are ORed in. Without a Quantizer the 24 to
// 4 and 8 conversions leave Dest unchanged. Nothing is kept after the call.
int32_t IEConvertRowDepth(const uint8_t* Source, uint8_t* Dest, uint16_t SourceBits,
                          uint16_t DestBits, uint16_t Count, std::span<const TIERGBPixel> Palette,
                          TIEQuantizer* Quantizer);

// Rewrites every pixel of an ie24RGB bitmap: output byte i takes the input byte named by letter
// i of Order (case ignored; B byte 0, G byte 1, R byte 2). Order must have at least three such
// letters; answers False and changes nothing for other orders and other pixel formats. After
// row y (from 0) OnProgress, when set, gets Trunc(y / H x 100).
bool IEReorderChannels(TIEBitmap& Bitmap, std::string_view Order, void* Sender,
                       const TIEProgressEvent& OnProgress);

// Matches Target's channel histograms (ie24RGB or ieRGB48) to those of the non-empty ie24RGB
// Reference; nothing otherwise.
void IEMatchHistogram(TIEBitmap& Reference, TIEBitmap& Target);
// One channel (0 blue, 1 green, 2 red) of an ie24RGB or ieRGB48 bitmap equalized and mapped
// onto the cumulative curve of Histogram, counted over PixelCount pixels. Other formats and a
// PixelCount below 1 are left alone.
void IEMatchChannelHistogram(TIEBitmap& Bitmap, int32_t Channel,
                             const std::array<int64_t, 256>& Histogram, int64_t PixelCount);

// Replaces every pixel of an ie24RGB bitmap by its nearest entry of a palette of NumColors
// colours built by TIEQuantizer. Palette, when not empty, receives the palette (at most its own
// size is written, and NumColors is cut to it). Other formats and NumColors below 1 are left
// alone. After row r (from 1) OnProgress gets Trunc(100 / (H + 0.5) x r).
void IEQuantizeBitmap(TIEBitmap& Bitmap, int32_t NumColors, std::span<TIERGBPixel> Palette,
                      void* Sender, const TIEProgressEvent& OnProgress);

// Gives every ie24RGB pixel of the rectangle X1..X2-1, Y1..Y2-1 (cut to the bitmap) its luma in
// all three channels. Other formats are left alone. Progress at most 100.
void IEGrayRect(TIEBitmap& Bitmap, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, void* Sender,
                const TIEProgressEvent& OnProgress);
// Fills the rectangle X1..X2-1, Y1..Y2-1 (cut to the bitmap) with Color: ie24RGB pixels take it,
// ie1g bits become 1 when its red is non-zero, else 0; other formats are left alone. Progress
// (ie24RGB only) at most 100.
void IEFillRect(TIEBitmap& Bitmap, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, void* Sender,
                const TIEProgressEvent& OnProgress, const TIERGBPixel& Color);

} // namespace imaging
