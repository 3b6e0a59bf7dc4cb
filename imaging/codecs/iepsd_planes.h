#pragma once

#include <cstdint>

#include "imaging/core/hyiedefs.h"

// What the document reader and writer share: the colour modes, the pixel format of each mode
// and depth, where a channel's samples sit in a bitmap row, and the PackBits rows.
namespace imaging::psd {

constexpr int32_t kHeaderSize = 26;

enum TColorMode : int32_t {
    cmBitmap = 0,
    cmGrayscale = 1,
    cmIndexed = 2,
    cmRGB = 3,
    cmCMYK = 4,
    cmMultichannel = 7,
    cmDuotone = 8,
    cmLab = 9,
    cmNone = -1,
};

// The resources the codec reads and writes.
enum TResource : uint16_t {
    resResolution = 1005,
    resIPTC = 1028,
    resThumbnail = 1036,
    resICCProfile = 1039,
    resTransparencyIndex = 1047,
    resXMP = 1060,
};

// The bitmap format a mode and depth read into; ieNoPixelFormat for the unsupported ones.
TIEPixelFormat FormatOf(int32_t Mode, int32_t Depth);
// The colour channels a mode has in the bitmap formats (1, 3 or 4); 0 for unsupported modes.
int32_t ColorChannelsOf(int32_t Mode);

// Where one channel's samples sit in a bitmap row: the byte of the first pixel's sample, the
// bytes from one pixel to the next, the bytes a sample has there (1 or 2: native 16-bit words)
// and what the file's bytes are XORed with (Lab's a and b are stored plus 128). Packed: the
// channel is a 1-bit row, stored inverted (1 is black in the file, white in ie1g).
struct TPlane {
    int32_t Offset = 0;
    int32_t Stride = 1;
    int32_t SampleBytes = 1;
    uint8_t Xor = 0;
    bool Packed = false;
};
// The place of colour channel Channel (0 .. ColorChannelsOf - 1) in Format.
TPlane PlaneOf(TIEPixelFormat Format, int32_t Channel);

// Stores one file row of Width samples of FileBytes (1 or 2, big-endian) into Dest by Plane;
// 16-bit samples into 8-bit places keep their high bytes.
void StoreRow(const uint8_t* Source, int32_t FileBytes, uint8_t* Dest, const TPlane& Plane,
              int32_t Width);
// The inverse: gathers Width samples from Source into a file row of FileBytes per sample;
// 8-bit places into 16-bit samples become value x 257.
void GatherRow(const uint8_t* Source, const TPlane& Plane, int32_t FileBytes, uint8_t* Dest,
               int32_t Width);
// Bytes of one file row.
inline int64_t FileRowBytes(int64_t Width, int32_t Depth) {
    return (Width * Depth + 7) / 8;
}

// Unpacks one PackBits row of SourceCount bytes into Count bytes; answers the bytes produced
// (never more than Count, never reading past SourceCount). Control byte -128 is skipped.
int64_t UnpackRow(const uint8_t* Source, int64_t SourceCount, uint8_t* Dest, int64_t Count);
// Packs Count bytes: runs of 4 to 128 equal bytes as (1 - length, byte), the rest in literal
// groups of at most 128 as (count - 1, bytes). Dest needs Count + Count / 128 + 2 bytes.
// Answers the bytes written.
int64_t PackRow(const uint8_t* Source, int64_t Count, uint8_t* Dest);

} // namespace imaging::psd
