#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace platform {
class TStream;
}

// The Windows bitmap codec: 1, 4, 8, 16, 24 and 32 bits per pixel, uncompressed, run-length
// (RLE8, RLE4) and bit-field data, core (12-byte) and long information headers. Both routines
// follow the codec convention: trouble sets *Progress.Aborting, nothing raises for bad data.
// They run on the caller's thread and neither keeps the stream.
namespace imaging {

class TIEBitmap;
class TIEMask;
class TIOParamsVals;
struct TIEProgressRecord;
struct TIERGBPixel;

// Reads a bitmap from the stream's position (the file header; with InsideIcon the information
// header, as icons store it). DataSize: the bytes the bitmap occupies, 0 or less for unknown.
// ParamsOnly fills Params alone. Unless IgnoreAlpha, the alpha of an image (the fourth bytes of
// 32-bit pixels in blue, green, red order, or the field of an alpha bit-field mask) that is
// neither all 0 nor all 255 comes back in AlphaMask (created when nil; 8 bits, image size; the
// caller owns it); otherwise AlphaMask is left nil. Bit-field masks (compression 3, and 6 with
// alpha) are decoded at 16, 24 and 32 bits when each is one run of bits and none overlap.
//
// Params gets Width, Height, the stored pair, BitsPerSample, SamplesPerPixel, BMPHeaderKind
// (12 -> 2, 40 -> 1, 64 -> 3, else 0), BMPCompression, the resolution (IEDefaultDPIX/Y when
// the file has none) and the file's palette. Pixel formats: ie1g for 1 bit with a black and white
// palette; ie8p for other palettes with Params.NativePixelFormat; ie24RGB otherwise. A file cut
// inside its headers or its pixels aborts; a bit count, compression code (embedded JPEG or PNG
// data among them) or masks not decoded abort before the bitmap is touched.
void IEReadBMP(platform::TStream& Stream, TIEBitmap& Bitmap, int64_t DataSize,
               TIOParamsVals& Params, TIEProgressRecord& Progress, bool ParamsOnly, bool InsideIcon,
               std::unique_ptr<TIEMask>& AlphaMask, bool IgnoreAlpha);

// Whether a 1-bit image's palette is black and white (in either order), which an ie1g bitmap
// holds (1 = white); white first flips the bits.
bool IEIsBlackAndWhitePalette(const std::vector<TIERGBPixel>& Palette);

// Writes Bitmap from the stream's position: 1 or 4 bits when Params.BitsPerSample says so,
// else 8 bits when SamplesPerPixel is 1, else 32 bits when the image has an alpha channel
// (its alpha when WriteAlpha, else 255), else 24. Params.BMPHeaderKind chooses the header
// (2 core, 3 64 bytes, else 40) and BMPCompression 1 run-length rows at 4 and 8 bits. The
// palette written at 1, 4 and 8 bits replaces Params.FilePalette. Bitmap is not changed; other
// pixel formats are written from an ie24RGB copy.
void IEWriteBMP(platform::TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params,
                TIEProgressRecord& Progress, bool WriteAlpha);

// The row encoders of IEWriteBMP: Count indices (one per byte) to tokens ending with the end
// of line (0, 0); Out needs room for 2 * Count + 4 bytes. Answer the bytes written.
int32_t IEEncodeRLE8Row(const uint8_t* Indices, int32_t Count, uint8_t* Out);
int32_t IEEncodeRLE4Row(const uint8_t* Indices, int32_t Count, uint8_t* Out);

// True when the stream holds an enhanced metafile header (record type 1, " EMF" at byte 40).
// The position is put back.
bool IETryEMF(platform::TStream& Stream);
// True when the stream holds a memory metafile header (type 1, 9 words, no parameters), after
// a placeable header when the stream starts with its key. The position is put back.
bool IETryWMF(platform::TStream& Stream);

// Fills Bitmap, allocated by the caller at its size and pixel format, from headerless pixels:
// Params.RawPixelsHeaderSize bytes skipped, rows aligned to RawPixelsRowAlign bits, planes
// when RawPixelsPlanar (ie24RGB, ieRGB48, ieCMYK), red and blue exchanged unless RawPixelsBGR.
// Rows past the end of the stream keep what they held. An empty bitmap, a negative header size
// or an alignment that is not a positive multiple of 8 sets the abort flag.
void IEReadRawPixels(platform::TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params,
                     TIEProgressRecord& Progress);

} // namespace imaging
