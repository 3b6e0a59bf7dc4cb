// Reads the tags of a TIFF stream (page picked by the first byte, with the raw-preview reader
// and the header search beside it); nothing may be read outside the input.
#include "FuzzInput.h"
#include "imaging/codecs/ieexif.h"
#include "imaging/codecs/tiffilt.h"
#include "imaging/codecs/zazodedio_params.h"
#include "imaging/core/hyieutils_streams.h"

#include <cstdlib>
#include <vector>

using namespace imaging;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput input(data, size);
    const uint8_t page = input.Take<uint8_t>();
    const std::vector<uint8_t> tiff(input.Rest(), input.Rest() + input.RestSize());
    TIEMemStream stream(tiff.data(), int64_t(tiff.size()));
    TIOParamsVals params(nullptr);
    params.SetImageIndex(page % 4);
    bool aborting = false;
    TIEProgressRecord progress;
    progress.Aborting = &aborting;
    TIEMask* mask = nullptr;
    int32_t pages = 0;
    IEReadTIFF(nullptr, stream, pages, &params, progress, true, mask, false, true, false);

    TIEMemStream source(tiff.data(), int64_t(tiff.size()));
    TIEBufferedReadStream buffered(source, false, 256);
    const int64_t header = IEFindTIFFHeader(buffered);
    if (header >= int64_t(tiff.size()) || buffered.Position() != 0)
        std::abort();
    TIOParamsVals preview(nullptr);
    IEReadRawTIFFPreview(buffered, preview);
    if (buffered.Position() != 0)
        std::abort();
    return 0;
}
