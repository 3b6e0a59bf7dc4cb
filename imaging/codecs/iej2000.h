#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace platform {
class TStream;
}

// JPEG 2000 over OpenJPEG: the content tests of JP2 files and bare code streams, the reader of
// both and the writer. OpenJPEG reads and writes through callbacks over the caller's stream,
// from the stream's position on. Trouble sets *Progress.Aborting; nothing raises for bad data.
namespace imaging {

class TIEBitmap;
class TIOParamsVals;
struct TIEProgressRecord;

// The Format values of IEWriteJ2000.
constexpr int32_t ieJ2000FormatJP2 = 0;
constexpr int32_t ieJ2000FormatJ2K = 1;

// YCbCr to RGB in integers, indexed by the 8-bit chroma sample: red = Y + CrToRed[Cr],
// green = Y + CbToGreen[Cb] + CrToGreen[Cr], blue = Y + CbToBlue[Cb].
struct TIEJ2000YCbCrTables {
    std::array<int32_t, 256> CrToRed{}, CbToBlue{}, CrToGreen{}, CbToGreen{};
};
// Built by IEJ2000UnitInit.
inline TIEJ2000YCbCrTables IEJ2000YCbCrTables;

// Start-up of the codec: builds IEJ2000YCbCrTables.
void IEJ2000UnitInit();

// The first 12 bytes are a JP2 signature box; the position is put back.
bool IETryJP2(platform::TStream& Stream);
// The first 4 bytes are the start of a code stream (FF4F FF51); the position is put back.
bool IETryJ2K(platform::TStream& Stream);

// Reads a JP2 file or a code stream: gray images as ie24RGB (ie1g for one 1-bit sample), RGB
// and YCbCr images as ie24RGB, samples brought to 8 bits; the alpha component (the one a channel
// definition names, else one beyond the colours) into the bitmap's alpha channel. Fills Width,
// Height, StoredWidth, StoredHeight, BitsPerSample (the first colour component's precision),
// SamplesPerPixel (1 or 3), the default resolution and an empty file palette. ParamsOnly stops
// after the header. Colour spaces other than gray, RGB and YCbCr, precisions outside 1..31 and
// OpenJPEG's errors set the abort flag.
void IEReadJ2000(platform::TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params,
                 TIEProgressRecord& Progress, bool ParamsOnly);

// Writes Bitmap as a JP2 file (Format ieJ2000FormatJP2) or a bare code stream (ieJ2000FormatJ2K)
// with J2000ColorSpace (0 gray, 1 or 2 RGB with opacity for an alpha channel that is not full),
// BitsPerSample, J2000Rate and J2000ProgressionOrder. An ie1g image writes one 1-bit gray
// component and sets BitsPerSample 1 and J2000ColorSpace 0 in Params; formats other than
// ie24RGB and ie1g are written from an ie24RGB copy. An unknown colour space or format,
// OpenJPEG's errors and short writes set the abort flag.
void IEWriteJ2000(platform::TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params,
                  int32_t Format, TIEProgressRecord& Progress);

// The encoder's option text of Params: "rate=" with J2000Rate written with a point, then
// " prg=lrcp" for J2000ProgressionOrder 0 or " prg=rlcp" for 1.
std::string IEJ2000OptionText(const TIOParamsVals& Params);

} // namespace imaging
