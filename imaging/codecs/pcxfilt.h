#pragma once

#include <cstdint>
#include <vector>

namespace platform {
class TStream;
}

// PC Paintbrush images (one image a stream) and their multi-page container DCX (a table of page
// offsets, then the pages). Trouble sets *Progress.Aborting; nothing raises for bad data.
namespace imaging {

class TIEBitmap;
class TIOParamsVals;
struct TIEProgressRecord;

// Reads one image from the stream's position; Size is its byte count from the first header
// byte (never read past, nor past the stream's end). 1 bit, 1 plane gives ie1g, every other
// decoded layout ie24RGB: 1, 4 and 8 bits on one plane, 8 bits on three planes, 1 bit on four
// planes. Other layouts set the parameters and abort. Data that ends early leaves the rows
// below black and aborts. An 8-bit image's palette is the 768 bytes after the byte 12 that
// follows its rows (without that byte, the last 768 bytes): an image that ends before them
// aborts, its rows read through the entries there are.
void IEReadPCX(platform::TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params, bool ParamsOnly,
               TIEProgressRecord& Progress, int64_t Size);

// Writes Bitmap as one image at the stream's position: 1 bit when Params.BitsPerSample is 1,
// else BitsPerSample x SamplesPerPixel 4 or 8 (quantized palette) or 24 (three planes); other
// products write 24 bits. Run-length coded when Params.PCXCompression.
void IEWritePCX(platform::TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params,
                TIEProgressRecord& Progress);

// Run-length codes Count elements Source[Offset + n x Stride] into Dest (room for 2 x Count + 1
// bytes) and answers the bytes written. An odd Count gets one 0 byte more.
int32_t IEPCXEncodeRow(uint8_t* Dest, const uint8_t* Source, int32_t Count, int32_t Offset,
                       int32_t Stride);

// Whether the stream holds a DCX page table from its position whose every offset lies inside
// the stream. The position is kept.
bool IETryDCX(platform::TStream& Stream);

// The non-zero page offsets read from the stream's position: up to 1024 entries, ended by a 0.
std::vector<uint32_t> IEReadDCXPageTable(platform::TStream& Stream);

// The byte length of each page: to the next larger offset, or to End (the stream's size
// relative to the offsets' origin) for the last one.
std::vector<int64_t> IEDCXPageSizes(const std::vector<uint32_t>& Table, int64_t End);

// Reads page Params.DCXImageIndex (clamped to the pages there are, stored back as the image
// index) of the DCX at the stream's position. A table without pages aborts.
void IEReadDCX(platform::TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params, bool ParamsOnly,
               TIEProgressRecord& Progress);

// Inserts Bitmap as a page before old page Params.DCXImageIndex (clamped to 0..Count; Count
// appends) into the DCX held by the stream from its position, rebuilding the stream in place
// (an empty stream gets a new file). A stream that is not a DCX, a file of 1023 pages or a
// failed page write leave the stream unchanged and abort.
void IEWriteDCX(platform::TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params,
                TIEProgressRecord& Progress);

} // namespace imaging
