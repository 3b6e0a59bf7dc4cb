#pragma once

#include <cstdint>
#include <string>

#include "imaging/codecs/iecodecglobals.h"
#include "platform/sys/DynamicLibrary.h"

#include <curl/curl.h>

// The image I/O unit's library-wide settings (besides those the codecs read, in
// iecodecglobals.h), its start-up and shut-down, and the run-time binding of the download
// library.
//
// The settings are plain process-wide variables without a lock: clients set them before images
// are processed; the components read them whenever they run.
namespace imaging {

// Largest side in pixels of a metafile rendered into a bitmap.
inline int32_t IEMetafileMaxSize = 8000;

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

// Forgets that the video decoder's libraries were loaded (the I/O unit's start-up).
void IEResetVideoLibrariesFlag();

// The unit's start-up: the LZW coders installed, IETempDirectory and the TWAIN log's name
// cleared, the format registry built, the download library bound, the colour-row converter
// and the settings above at their start-up values, the CMYK transforms cleared.
void IEZazodEdIOUnitInit();
// The unit's shut-down: the CMYK transforms freed, the plug-ins unloaded, the registry freed,
// the download library unbound, both log file names and IETempDirectory cleared.
void IEZazodEdIOUnitFinal();

} // namespace imaging
