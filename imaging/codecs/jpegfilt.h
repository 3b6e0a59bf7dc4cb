#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/rtl/Exception.h"

struct jpeg_decompress_struct;

namespace platform {
class TStream;
}

// The JPEG codec over libjpeg (the 6b interface): the reader and the writer with everything
// they move between a file and the parameter record, the signature test, and the scanners that
// measure a JPEG stream and collect its ICC profile. libjpeg's errors become EIEJpegException
// inside the codec; the reader turns them into the abort flag, the writer passes them on.
// Pixels travel in blue, green, red order both ways, as the library's RGB pixels are laid out.
namespace imaging {

class TIEBitmap;
class TIOParamsVals;
struct TIEProgressRecord;

class EIEJpegException : public platform::Exception {
public:
    using Exception::Exception;
};

// The text of a libjpeg message code: libjpeg's own texts for 0 to 123 with each conversion
// written as "?" (notice and version messages empty), "Corrupted" for any other code.
std::string IEJpegMessageText(int32_t Code);

// The absolute position of the first of the 150 positions from the stream's position on where
// FF D8 FF starts, or -1; the stream position is kept.
int64_t IETryJPEG(platform::TStream& Stream);

// The bytes from the stream's position to the end of the first end-of-image marker (to the
// stream's end when there is none); the stream position is kept.
int32_t IEJpegStreamLength(platform::TStream& Stream);

// Joins the ICC profile chunks of the APP2 markers before the first frame header into the
// SourceProfile of Params (when they hold any bytes); the stream position is kept.
void IEJpegReadICCProfile(platform::TStream& Stream, TIOParamsVals& Params);

// Where a read puts its rows in a caller's bitmap: the place of the image's top-left pixel.
// The bitmap keeps its size and pixel format; the parts of the image outside it are decoded
// and dropped.
struct TJpegPlacement {
    int32_t X = 0;
    int32_t Y = 0;
};

// Reads a JPEG image from Stream's position (the tables of an abbreviated stream first from
// TablesStream when given). Answers the rows delivered. Nothing raises for bad data: trouble
// sets *Progress.Aborting and the bitmap keeps the rows read so far.
//   ParamsOnly         the header alone
//   RawColors          YCbCr-labelled data without colour conversion
//   ReadMetadata       IPTC, EXIF and XMP from the kept markers
//   InvertCMYK         CMYK samples inverted before conversion to RGB
//   ConsumeICC         an applied embedded profile is marked applied and its markers dropped
//   ReadICC            the ICC profile collected before decoding
//   MaxRows            at most this many rows; negative for the bitmap's height
//   NativePixelFormat  gray as ie8g and CMYK as ieCMYK instead of ie24RGB
//   Place              the rows written at this place of Bitmap, which must already have the
//                      pixel format the read gives (else the read aborts); neither the EXIF
//                      thumbnail option nor the EXIF orientation applies then
int32_t IEReadJPEG(platform::TStream& Stream, platform::TStream* TablesStream, TIEBitmap& Bitmap,
                   TIOParamsVals& Params, TIEProgressRecord& Progress, bool ParamsOnly,
                   bool RawColors, bool ReadMetadata, bool InvertCMYK, bool ConsumeICC,
                   bool ReadICC, int32_t MaxRows, bool NativePixelFormat,
                   const TJpegPlacement* Place = nullptr);

// Writes Bitmap (any pixel format; others through an ie24RGB copy) as a JPEG stream from the
// stream's position with the JPEG options of Params, and the markers of its JPEGMarkerList
// (sorted in place) except APP14. An empty bitmap or a short write sets *Progress.Aborting (a
// short write leaves the stream without an end-of-image marker); libjpeg's errors raise
// EIEJpegException. CMYK data holds Adobe's inverted samples (255 = no ink), or with InkAmounts
// the ink amounts themselves (0 = no ink), as TIFF files keep them.
void IEWriteJPEG(platform::TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params,
                 TIEProgressRecord& Progress, bool InkAmounts = false);

// ---- The flat decoder interface ----
// libjpeg's decompressor behind plain calls, for decoders that drive it step by step. A session
// runs IEJpegNewDecompressor, IEJpegNewErrorManager, IEJpegCreateDecompress, a source
// (IEJpegSetStreamSource, or that source with IEJpegSetFillInputBuffer for a routine that feeds
// the data itself through IEJpegSetSourceBuffer), IEJpegReadHeader, IEJpegStartDecompress,
// IEJpegReadScanlines until IEJpegOutputScanline reaches IEJpegOutputHeight,
// IEJpegFinishDecompress; then IEJpegDestroyDecompress, IEJpegFreeDecompressor and
// IEJpegFreeErrorManager. The calls into libjpeg need the error manager installed: a libjpeg
// error inside one raises EIEJpegException with the message's text (but "too few scanlines",
// which libjpeg goes on from), after which the decompressor can only be destroyed. Colour
// output comes in blue, green, red order.

// libjpeg's decompressor record; the interface hands it to a feeding routine.
using TIEJpegDecompressor = ::jpeg_decompress_struct;
struct TIEJpegErrorManager;
// Refills the source: hands the next bytes over with IEJpegSetSourceBuffer and answers
// non-zero. It runs inside libjpeg's frames and must not raise.
using TIEJpegFillInputBuffer = int (*)(TIEJpegDecompressor* Decompressor);

// A decompressor record of the caller's, zero-filled.
TIEJpegDecompressor* IEJpegNewDecompressor();
// Frees the record and the stream source installed on it (after IEJpegDestroyDecompress).
void IEJpegFreeDecompressor(TIEJpegDecompressor* Decompressor);
// An error manager, without an abort flag, installed in Decompressor. The caller frees it, after
// the decompressor is destroyed.
TIEJpegErrorManager* IEJpegNewErrorManager(TIEJpegDecompressor* Decompressor);
void IEJpegFreeErrorManager(TIEJpegErrorManager* Errors);
// libjpeg's create (interface version 62) and destroy.
void IEJpegCreateDecompress(TIEJpegDecompressor* Decompressor);
void IEJpegDestroyDecompress(TIEJpegDecompressor* Decompressor);
// Feeds the decompressor from Stream's position (no abort flag); a source already installed
// is aimed at Stream. The caller keeps Stream alive while the decompressor reads.
void IEJpegSetStreamSource(TIEJpegDecompressor* Decompressor, platform::TStream& Stream);
// Replaces the stream source's refill routine; nothing without a stream source.
void IEJpegSetFillInputBuffer(TIEJpegDecompressor* Decompressor, TIEJpegFillInputBuffer Routine);
// The next Count bytes of input at Data (the caller's, kept until they are used).
void IEJpegSetSourceBuffer(TIEJpegDecompressor* Decompressor, const uint8_t* Data, size_t Count);
// libjpeg's header read: 1 a header with an image, 2 tables only, 0 suspended.
int32_t IEJpegReadHeader(TIEJpegDecompressor* Decompressor, bool RequireImage);
bool IEJpegStartDecompress(TIEJpegDecompressor* Decompressor);
uint32_t IEJpegOutputWidth(const TIEJpegDecompressor* Decompressor);
uint32_t IEJpegOutputHeight(const TIEJpegDecompressor* Decompressor);
int32_t IEJpegOutputComponents(const TIEJpegDecompressor* Decompressor);
uint32_t IEJpegOutputScanline(const TIEJpegDecompressor* Decompressor);
// Rows rows of RowBytes bytes from libjpeg's pool Pool (0 permanent, 1 the image's), freed by
// libjpeg with the pool.
uint8_t** IEJpegAllocRows(TIEJpegDecompressor* Decompressor, int32_t Pool, uint32_t RowBytes,
                          uint32_t Rows);
// Decodes up to Count rows into Rows; answers the rows decoded.
uint32_t IEJpegReadScanlines(TIEJpegDecompressor* Decompressor, uint8_t** Rows, uint32_t Count);
bool IEJpegFinishDecompress(TIEJpegDecompressor* Decompressor);

} // namespace imaging
