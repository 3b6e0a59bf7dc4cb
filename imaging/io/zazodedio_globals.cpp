#include "imaging/io/zazodedio_globals.h"

#include "imaging/core/iebitmap_color.h"
#include "imaging/core/iebitmap_filebuffer.h"
#include "imaging/core/neurquant.h"
#include "imaging/io/iefileformats.h"
#include "imaging/io/zazodedio_cmyk.h"

#include <cstdio>
#include <ctime>

namespace imaging {

void IEBindWinInet() {
    if (IECurl.Library.Loaded())
        return;
    if (!IECurl.Library.Load(IECurlLibraryName))
        return;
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

void IEDebugLog(const std::string& Message) {
    IEAppendLogLine(IEDebugLogFileName, Message);
}

void IEAppendLogLine(const std::string& FileName, const std::string& Message) {
    if (FileName.empty())
        return;
    FILE* file = std::fopen(FileName.c_str(), "a");
    if (!file)
        return;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[64];
    std::strftime(stamp, sizeof stamp, "%x %X", &local);
    std::fprintf(file, "%s : %s\n", stamp, Message.c_str());
    std::fclose(file);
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
    IECMYKProfileToRGB = nullptr;
    IERGBProfileToCMYK = nullptr;
    IEFreeCMYKProfile();
    IEFreeFileFormatList();
    IEUnbindWinInet();
    IEDebugLogFileName.clear();
    IETempDirectory.clear();
}

} // namespace imaging
