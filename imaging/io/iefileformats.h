#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imaging/codecs/iecodecdefs.h"
#include "platform/sys/DynamicLibrary.h"

// The file-format registry: one row per format (code, name, extensions, reader, writer,
// content test), the lookups by code and by extension, and the detection of a stream's or a
// file's format by its content.
//
// The registry is built by the I/O unit's start-up and freed by its shut-down. It takes no lock:
// rows are registered before clients run; lookups and detection only read it and may run on
// I/O threads.
namespace imaging {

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

// An external format plug-in: its library and the format code it registered.
struct TIEIOPlugin {
    platform::DynamicLibrary Library;
    TIEFileFormat FileType = iefUnknown;
};
// The loaded plug-ins, unloaded by the I/O unit's shut-down. This build loads none; a client
// that loads one itself may hand it to the list to have it unloaded with the library.
inline std::vector<TIEIOPlugin> IEIOPlugins;
// For each plug-in: unregisters its format code and unloads its library; then empties the list.
void IEFreeIOPlugins();

} // namespace imaging
