#pragma once

#include <memory>
#include <string>

#include "imaging/io/iefileformats.h"

namespace platform {
class TStream;
}

// The I/O component's table of built-in formats: one row per built-in code with what the
// component needs to load, read the header of and save that format. Every by-code and
// by-extension dispatch of the component goes through it. A row without a reader or writer
// acts as a format that cannot be read or written.
namespace imaging {

class TIEBitmap;
class TIEMask;
class TZazodEdIO;
struct TIEProgressRecord;

struct TIEBuiltinFormat {
    TIEFileFormat FileType;
    // How a file load opens its file: before the job (a missing file raises before anything
    // changes) or inside it (after Params.ResetInfo, with the finish notification sent); the
    // buffered form also reads the file through an 8192-byte buffer whose position 0 is the
    // file's start.
    enum TLoadForm : uint8_t { lfOpenFirst, lfOpenInside, lfOpenInsideBuffered } LoadForm;
    // Reads the stream into IO.IEBitmap() and IO.Params(); a transparency mask comes back in
    // Mask. Nil: the format is not read.
    void (*Read)(TZazodEdIO& IO, platform::TStream& Stream, TIEProgressRecord& Progress,
                 std::unique_ptr<TIEMask>& Mask);
    // Reads the header into IO.Params() only; the reader is given Image, which it leaves alone,
    // in place of the component's (which may be nil). Nil: no header-only read.
    void (*ReadParams)(TZazodEdIO& IO, TIEBitmap& Image, platform::TStream& Stream,
                       TIEProgressRecord& Progress);
    // Writes Image (the component's, or a converted copy). Nil: the format is not written.
    void (*Write)(TZazodEdIO& IO, platform::TStream& Stream, TIEBitmap& Image,
                  TIEProgressRecord& Progress);
    // Saves write an ie24RGB copy of images that are neither ie24RGB nor ie1g.
    bool SaveAs24;
    // A load ends with FixDefaultDPI, and with AdjustDPI when the component asks for it.
    bool FixDPI, AdjustDPI;
    // The lower-case extensions SaveToFile maps to this format, with dots, ";"-separated.
    const char* SaveExtensions;
    // Runs first in a file load; nil when the format has no such step.
    void (*BeforeFileLoad)(TZazodEdIO& IO) = nullptr;
    // A file save writes into a copy of an existing target (the writer adds to what is there)
    // instead of a new file.
    bool SaveIntoExisting = false;
};

// The stream header of JPEG, TIFF and PCX stream saves: four magic bytes, four zero bytes, the
// Int32 length (little-endian) of the image that follows.
constexpr int64_t kIEStreamHeaderSize = 12;

// Keeps what a format's reader answered (the TIFF reader's page count) for the load method
// that answers it.
void IESetReaderResult(TZazodEdIO& IO, int32_t Result);

// The row of a built-in code; nil for codes without one (registered formats, 0, 15, 21-23).
const TIEBuiltinFormat* IEBuiltinFormat(TIEFileFormat FileType);
// The row whose save extensions hold Ext (lower case, with its dot), tested in SaveToFile's
// order; nil when none.
const TIEBuiltinFormat* IEBuiltinFormatBySaveExtension(const std::string& Ext);

} // namespace imaging
