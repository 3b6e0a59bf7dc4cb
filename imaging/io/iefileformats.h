#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {
class TStream;
}

// The file-format registry: one row per format (code, name, extensions, reader, writer,
// content test), the lookups by code and by extension, and the detection of a stream's or a
// file's format by its content.
//
// The registry is built by the I/O unit's start-up and freed by its shut-down. It takes no lock:
// rows are registered before clients run; lookups and detection only read it and may run on
// I/O threads.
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

// One row of the registry. A row handed to IERegisterFileFormat belongs to the registry.
struct TIEFileFormatInfo {
    TIEFileFormat FileType = iefUnknown;
    std::string Description;
    // Upper-case extensions without dots, separated by ";"; the first is the default one.
    std::string Extensions;
    bool Internal = false; // a built-in row: the I/O component calls its codec itself
    // The save-parameters dialog's page for this format: JPEG 4, TIFF 8, GIF 16, BMP 32,
    // PCX 64, PNG 128, TGA 256, JPEG 2000 512, 0 none.
    uint16_t DialogPages = 0;
    TIEReadImageStream ReadProc;   // empty: the format cannot be read
    TIEWriteImageStream WriteProc; // empty: the format cannot be written
    TIETryImageStream TryProc;     // empty: no content test
};

// The placeholders of the built-in rows: the reader and writer do nothing, the test answers
// False.
void IEReadNone(platform::TStream&, TIEBitmap*, TIOParamsVals&, bool, TIEProgressRecord&);
void IEWriteNone(platform::TStream&, TIEBitmap*, TIOParamsVals&, TIEProgressRecord&);
bool IETryNone(platform::TStream&, TIEFileFormat);

// The rows in registration order; empty while the I/O unit is down.
const std::vector<std::unique_ptr<TIEFileFormatInfo>>& IEFileFormats();

// Makes the registry with the 24 built-in rows (replacing any rows there were).
void IEBuildFileFormatList();
// Frees every row.
void IEFreeFileFormatList();
// Appends a row; codes and extensions may repeat.
void IERegisterFileFormat(std::unique_ptr<TIEFileFormatInfo> Info);
// Removes the first row with that code; nothing when there is none.
void IEUnregisterFileFormat(TIEFileFormat FileType);

// The first row with that code, or nil. The row stays the registry's.
TIEFileFormatInfo* IEFileFormatInfoByType(TIEFileFormat FileType);
// The number of extensions of that code's row; 0 without one.
int32_t IEFileFormatExtensionCount(TIEFileFormat FileType);
// Extension Index (0-based), upper case, no dot; "" past the end or without a row.
std::string IEFileFormatExtension(TIEFileFormat FileType, int32_t Index);
// The first row, in registration order, one of whose extensions (taken through its code, so
// from the first row with that code) equals Ext without regard to case; one leading dot is
// dropped. Nil when none.
TIEFileFormatInfo* IEFileFormatInfoByExtension(const std::string& Ext);
// The code of that row, 0 when none.
TIEFileFormat IEExtensionToFileFormat(const std::string& Ext);

// The format of the stream's content from its position, 0 when not recognised. The position is
// put back, also when a content test raises (the result found so far is answered then).
TIEFileFormat IEDetectFileFormat(platform::TStream& Stream);
// The format of a file by content reconciled with its extension; 0 for an empty name or a
// missing file. With Strict a content that disagrees with the extension gives 0, except that
// icon and cursor content (one signature) take the extension's code when that is ICO or CUR.
TIEFileFormat IEFindFileFormat(const std::string& FileName, bool Strict);

// True when the stream holds "RIFF" at its position and "AVI " eight bytes further.
bool IETryAVI(platform::TStream& Stream);

} // namespace imaging
