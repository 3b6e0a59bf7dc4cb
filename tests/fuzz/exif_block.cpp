// Reads the input as an EXIF APP1 payload (and as an XMP one) into a parameter record, then
// writes the EXIF block back and reads that again.
#include "imaging/codecs/ieexif.h"
#include "imaging/codecs/zazodedio_params.h"

#include <vector>

using namespace imaging;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> block(data, data + size);
    TIOParamsVals params(nullptr);
    IEReadXMPPacket(block.data(), int32_t(block.size()), params);
    if (!IELoadEXIFFromBuffer(block.data(), int32_t(block.size()), params))
        return 0;
    std::vector<uint8_t> written;
    IESaveEXIFToBuffer(params, written);
    TIOParamsVals again(nullptr);
    IELoadEXIFFromBuffer(written.data(), int32_t(written.size()), again);
    return 0;
}
