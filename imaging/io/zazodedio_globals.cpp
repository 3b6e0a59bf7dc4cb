/*
 * Brings the library-wide settings to their start-up and shut-down states and binds libcurl at run
 * time. Start-up installs the LZW coders and colour converters, builds the format registry and
 * binds the library; shut-down clears the converters and frees the registry and plug-ins. All of
 * it works on process-wide variables.
 */
#include "imaging/io/zazodedio_globals.h"

#include "imaging/codecs/zazodedio_cmyk.h"
#include "imaging/core/iebitmap_color.h"
#include "imaging/core/iebitmap_filebuffer.h"
#include "imaging/core/neurquant.h"
#include "imaging/io/ieacquisition.h"
#include "imaging/io/iefileformats.h"

namespace imaging {

void IEBindWinInet() {
    if (IECurl.Library.Loaded())
        return;
    if (!IECurl.Library.Load(IECurlLibraryName))
        return;
    // The binding is all or nothing: one missing symbol clears this flag, and IEUnbindWinInet then
    // resets even the pointers that were found, so no half-bound table remains.
    bool complete = true;
#define IE_CURL_RESOLVE(name, ret, args)                                                           \
    IECurl.name = reinterpret_cast<ret(*) args>(IECurl.Library.Symbol(#name));                     \
    complete = complete && IECurl.name != nullptr;
    IE_CURL_ENTRY_POINTS(IE_CURL_RESOLVE)
#undef IE_CURL_RESOLVE
    if (!complete)
        IEUnbindWinInet();
}

void IEUnbindWinInet() {
#define IE_CURL_FORGET(name, ret, args) IECurl.name = nullptr;
    IE_CURL_ENTRY_POINTS(IE_CURL_FORGET)
#undef IE_CURL_FORGET
    // Unbinding forgets the handle but leaves the library mapped: libcurl and the TLS libraries
    // it pulls in keep thread-local data and exit handlers that outlive a dlclose.
    IECurl.Library.Keep();
}

void IEZazodEdIOUnitInit() {
    IEGIFLZWDecoder = GIFLZWDecompress;
    IEGIFLZWEncoder = GIFLZWCompress;
    IETIFFLZWDecoder = TIFFLZWDecompress;
    IETIFFLZWEncoder = TIFFLZWCompress;
    IETempDirectory.clear();
    IEBuildFileFormatList();
    IEBindWinInet();
    IEResetVideoLibrariesFlag();
    IETWainLogFileName.clear();
    IEICCConvertProc = IEConvertColorRow;
    IEApplyICCProfiles = false;
    IEQuantizerMethod = -1;
    IENeuralQuantizerQuality = -1;
    IEBufferedReadRelative = false;
    IEUseCMYKProfile = true;
    IEFreeCMYKProfile();
    IECMYKProfileToRGB = IECMYKPixelThroughProfile;
    IERGBProfileToCMYK = IERGBPixelThroughProfile;
    IEMetafileMaxSize = 8000;
}

void IEZazodEdIOUnitFinal() {
    // The transforms are taken out before the profile is freed, so that no caller can reach them
    // afterwards.
    IECMYKProfileToRGB = nullptr;
    IERGBProfileToCMYK = nullptr;
    IEFreeCMYKProfile();
    IEFreeIOPlugins();
    IEFreeFileFormatList();
    IEUnbindWinInet();
    IEDebugLogFileName.clear();
    IETWainLogFileName.clear();
    IETempDirectory.clear();
}

} // namespace imaging
