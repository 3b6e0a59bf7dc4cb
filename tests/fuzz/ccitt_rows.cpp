// Decodes fax rows from the input with every decoder: the width, the decoder and the fill order
// come from its first bytes. No decoder may read outside the data or write outside its row.
#include "FuzzInput.h"
#include "imaging/codecs/ieccitt_decode.h"

#include <cstdlib>
#include <vector>

using namespace imaging;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput input(data, size);
    const int32_t width = input.Take<uint16_t>() % 5000 + 1;
    const auto options = input.Take<uint8_t>();
    const int32_t fillOrder = (options & 1) ? 2 : 1;
    // A copy of exactly the data, so that reads past it are caught.
    const std::vector<uint8_t> bytes(input.Rest(), input.Rest() + input.RestSize());
    const auto dataSize = int64_t(bytes.size());
    const size_t rowBytes = size_t(width + 7) / 8;
    std::vector<uint8_t> row(rowBytes), reference(rowBytes, 0xFF);
    int64_t position = 0;
    for (int32_t r = 0; r < 64 && position < dataSize * 8; ++r) {
        int64_t next = 0;
        switch ((options >> 1) % 4) {
        case 0:
            next = position + 8 * IECCITTDecodeRowMH(row.data(), bytes.data() + position / 8,
                                                     dataSize - position / 8, fillOrder, width);
            break;
        case 1:
            next =
                IECCITTDecodeRow1D(row.data(), bytes.data(), dataSize, fillOrder, position, width);
            break;
        default:
            next = IECCITTDecodeRow2D(row.data(), bytes.data(), dataSize, (options >> 1) % 4 == 2,
                                      fillOrder, position, reference.data(), width);
            break;
        }
        if (next < position)
            std::abort();
        position = next == position ? position + 8 : next;
    }
    return 0;
}
