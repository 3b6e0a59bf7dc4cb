#pragma once

#include <cstdint>
#include <string>

#include "imaging/io/giflzw.h"
#include "imaging/io/tiflzw.h"
#include "platform/sys/DynamicLibrary.h"

#include <curl/curl.h>

// The image I/O unit's library-wide settings, its start-up and shut-down, the run-time binding
// of the download library and the optional debug log.
//
// The settings are plain process-wide variables without a lock: clients set them before images
// are processed; components and codecs read them whenever they run.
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
// Largest side in pixels of a metafile rendered into a bitmap.
inline int32_t IEMetafileMaxSize = 8000;
// The debug log's file; empty keeps IEDebugLog silent.
inline std::string IEDebugLogFileName;

// The download library ("libcurl.so.4"), bound at run time by IEBindWinInet: entries of name,
// result type and parameter list. Each entry point is nil while unbound. The URL loader extends the
// list.
#define IE_CURL_ENTRY_POINTS(X)                                                                    \
    X(curl_global_init, int, (long))                                                               \
    X(curl_global_cleanup, void, ())                                                               \
    X(curl_easy_init, CURL*, ())                                                                   \
    X(curl_easy_setopt, CURLcode, (CURL*, CURLoption, ...))                                        \
    X(curl_easy_getinfo, CURLcode, (CURL*, CURLINFO, ...))                                         \
    X(curl_easy_perform, CURLcode, (CURL*))                                                        \
    X(curl_easy_cleanup, void, (CURL*))                                                            \
    X(curl_easy_strerror, const char*, (CURLcode))

struct TIECurlBinding {
    platform::DynamicLibrary Library;
#define IE_CURL_DECLARE(name, ret, args) ret(*name) args = nullptr;
    IE_CURL_ENTRY_POINTS(IE_CURL_DECLARE)
#undef IE_CURL_DECLARE
};
inline TIECurlBinding IECurl;
// The library name IEBindWinInet loads (tests point it elsewhere).
inline std::string IECurlLibraryName = "libcurl.so.4";

// Loads the download library and resolves its entry points unless bound already. A library
// that does not load, or lacks an entry point, leaves everything unbound.
void IEBindWinInet();
// Unloads the library and forgets every entry point.
void IEUnbindWinInet();

// With IEDebugLogFileName set, appends one line to that file: the date and the time in the
// locale's short forms separated by a blank, " : " and Message. Opens and closes the file on
// every call; takes no lock.
void IEDebugLog(const std::string& Message);
// The same writer for any log: nothing when FileName is empty.
void IEAppendLogLine(const std::string& FileName, const std::string& Message);

// Forgets that the video decoder's libraries were loaded (the I/O unit's start-up).
void IEResetVideoLibrariesFlag();

// The unit's start-up: the LZW coders installed, IETempDirectory cleared, the format registry
// built, the download library bound, the colour-row converter and the settings above at their
// start-up values, the CMYK transforms cleared.
void IEZazodEdIOUnitInit();
// The unit's shut-down: the CMYK transforms and the registry freed, the download library
// unbound, the log file name and IETempDirectory cleared.
void IEZazodEdIOUnitFinal();

} // namespace imaging
