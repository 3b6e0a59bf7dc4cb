#pragma once

#include <cstdint>
#include <functional>

namespace platform {
class TStream;
}

// What every codec shares with the file-format registry: the format codes and the calling
// convention of a reader, a writer and a content test.
namespace imaging {

class TIEBitmap;
class TIOParamsVals;
struct TIEProgressRecord;

// Format codes. 0 means "not recognised"; 15 (AVI) is detected but never registered; 21 is
// headerless pixel data; 22 and 23 are no format.
using TIEFileFormat = int32_t;
constexpr TIEFileFormat iefUnknown = 0;
constexpr TIEFileFormat iefTIFF = 1;
constexpr TIEFileFormat iefGIF = 2;
constexpr TIEFileFormat iefJPEG = 3;
constexpr TIEFileFormat iefPCX = 4;
constexpr TIEFileFormat iefBMP = 5;
constexpr TIEFileFormat iefICO = 6;
constexpr TIEFileFormat iefCUR = 7;
constexpr TIEFileFormat iefPNG = 8;
constexpr TIEFileFormat iefWMF = 9;
constexpr TIEFileFormat iefEMF = 10;
constexpr TIEFileFormat iefTGA = 11;
constexpr TIEFileFormat iefPXM = 12;
constexpr TIEFileFormat iefJP2 = 13;
constexpr TIEFileFormat iefJ2K = 14;
constexpr TIEFileFormat iefAVI = 15;
constexpr TIEFileFormat iefWBMP = 16;
constexpr TIEFileFormat iefPS = 17;
constexpr TIEFileFormat iefPDF = 18;
constexpr TIEFileFormat iefDCX = 19;
constexpr TIEFileFormat iefRAW = 20;
constexpr TIEFileFormat iefRawPixels = 21;
constexpr TIEFileFormat iefPSD = 24;
constexpr TIEFileFormat iefIEV = 25;
constexpr TIEFileFormat iefLYR = 26;
constexpr TIEFileFormat iefALL = 27;
constexpr TIEFileFormat iefDICOM = 28;

// The codec calling convention. A reader takes the stream at the image's first byte, fills the
// parameter record (and, unless ParamsOnly, allocates and fills the bitmap) and reports trouble
// by setting *Progress.Aborting; a writer writes from the stream's position. Neither frees the
// stream. A content test answers True when the stream holds its format and puts the position
// back. All three run on the caller's thread.
using TIEReadImageStream =
    std::function<void(platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& Params,
                       bool ParamsOnly, TIEProgressRecord& Progress)>;
using TIEWriteImageStream = std::function<void(platform::TStream& Stream, TIEBitmap* Bitmap,
                                               TIOParamsVals& Params, TIEProgressRecord& Progress)>;
using TIETryImageStream = std::function<bool(platform::TStream& Stream, TIEFileFormat FileType)>;

} // namespace imaging
