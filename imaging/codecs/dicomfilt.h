#pragma once

#include <cstdint>
#include <string_view>

namespace platform {
class TStream;
}

// DICOM files: the data elements go into Params.DICOMTags, the image elements describe the
// picture, and one frame of the pixel data is decoded: native, JPEG baseline, JPEG lossless or
// RLE. Gray images are rescaled, windowed and stretched to the target's full range. Trouble
// sets *Progress.Aborting; no progress event is called.
namespace imaging {

class TIEBitmap;
class TIOParamsVals;
struct TIEProgressRecord;

// Whether "DICM" follows 128 bytes from the stream's position; the position is kept.
bool IETryDICOM(platform::TStream& Stream);

// Reads from the stream's position to its end (a file without preamble from its first byte).
// Bitmap may be null when ParamsOnly. Frame Params.ImageIndex() of a multi-frame file.
void IEReadDICOM(platform::TStream& Stream, TIOParamsVals& Params, TIEBitmap* Bitmap,
                 bool ParamsOnly, TIEProgressRecord& Progress);

// The number before the first backslash of a decimal string; Default when it is none.
double IEDICOMStrToFloat(std::string_view Text, double Default);

// Decodes Count PackBits bytes from the stream's position into Output (Capacity bytes), until
// Capacity bytes were produced or the input is used up. Answers the bytes produced.
int64_t IEDICOMUnpackBits(platform::TStream& Stream, uint8_t* Output, int64_t Capacity,
                          int64_t Count);

// Decodes a lossless JPEG stream (start of frame 3, Huffman-coded differences) from the next
// Count bytes of the stream: at most Samples samples, lines after one another, components of a
// pixel together, modulo 2^16, into Output16 (words) or else Output8 (bytes) - exactly one is
// given. False for a stream it cannot walk; True with nothing written for one that is not
// lossless.
bool IEDecodeLosslessJPEG(platform::TStream& Stream, uint16_t* Output16, uint8_t* Output8,
                          int64_t Count, int64_t Samples);

} // namespace imaging
