// Reads a TIFF page with its pixels, the reader's options taken from the first byte: nothing
// may be read or written outside the input, the bitmap and the mask, and nothing may raise.
#include "FuzzInput.h"
#include "imaging/codecs/tiffilt.h"
#include "imaging/codecs/zazodedio_params.h"
#include "imaging/core/hyiedefs_mask.h"
#include "imaging/core/hyieutils_streams.h"
#include "imaging/core/iebitmap.h"

#include <cstdlib>
#include <memory>

using namespace imaging;

namespace {

void Read(const uint8_t* data, size_t size, uint8_t options, bool paramsOnly, TIOParamsVals& params,
          TIEBitmap* bitmap, TIEMask*& mask) {
    TIEMemStream stream(data, int64_t(size));
    params.NativePixelFormat = options & 1;
    params.TIFFTileIndex = (options & 8) ? 0 : -1;
    params.TIFFSubImageIndex = (options & 16) ? 0 : -1;
    params.TIFFImageIndex = (options >> 5) & 1;
    bool aborting = false;
    TIEProgressRecord progress;
    progress.Aborting = &aborting;
    int32_t pages = 0;
    try {
        IEReadTIFF(bitmap, stream, pages, &params, progress, paramsOnly, mask, false, options & 2,
                   options & 4);
    } catch (...) {
        std::abort(); // bad data is reported through the abort flag only
    }
}

// Twice the pixels a page may claim beyond its data.
constexpr int64_t kLargestPage = int64_t(1) << 25;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput input(data, size);
    const auto options = input.Take<uint8_t>();
    TIOParamsVals params(nullptr);
    TIEBitmap bitmap;
    TIEMask* mask = nullptr;
    if (!(options & 64)) {
        // The rows of the two-dimensional fax codings can take one bit each whatever their
        // width, so a few bytes can rightly claim a page of billions of pixels, whose decoding
        // would exhaust the fuzzer's memory and time: such pages are left unread.
        TIOParamsVals header(nullptr);
        TIEMask* headerMask = nullptr;
        Read(input.Rest(), input.RestSize(), options, true, header, &bitmap, headerMask);
        delete headerMask;
        if (int64_t(header.Width) * header.Height > kLargestPage)
            return 0;
    }
    Read(input.Rest(), input.RestSize(), options, options & 64, params, &bitmap, mask);
    std::unique_ptr<TIEMask> owned(mask);
    if (mask && mask->BitsPerPixel != 0 &&
        (mask->Width != params.Width || mask->Height != params.Height))
        std::abort();
    return 0;
}
