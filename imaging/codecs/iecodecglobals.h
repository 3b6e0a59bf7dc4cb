#pragma once

#include <string>

#include "imaging/codecs/giflzw.h"
#include "imaging/codecs/tiflzw.h"

// The library-wide settings the codecs read, and the optional debug log they write to.
//
// The settings are plain process-wide variables without a lock: clients set them before images
// are processed; components and codecs read them whenever they run. The I/O unit's start-up
// gives them their start-up values.
namespace imaging {

// The LZW coders of the GIF and TIFF codecs, copied into every new parameter record.
inline TGIFLZWDecompressor IEGIFLZWDecoder = nullptr;
inline TGIFLZWCompressor IEGIFLZWEncoder = nullptr;
inline TTIFFLZWDecompressor IETIFFLZWDecoder = nullptr;
inline TTIFFLZWCompressor IETIFFLZWEncoder = nullptr;
// Whether readers apply embedded colour profiles.
inline bool IEApplyICCProfiles = false;
// Positioning mode of the buffered read streams the readers wrap around their input.
inline bool IEBufferedReadRelative = false;
// The debug log's file; empty keeps IEDebugLog silent.
inline std::string IEDebugLogFileName;

// With IEDebugLogFileName set, appends one line to that file: the date and the time in the
// locale's short forms separated by a blank, " : " and Message. Opens and closes the file on
// every call; takes no lock.
void IEDebugLog(const std::string& Message);
// The same writer for any log: nothing when FileName is empty.
void IEAppendLogLine(const std::string& FileName, const std::string& Message);

} // namespace imaging
