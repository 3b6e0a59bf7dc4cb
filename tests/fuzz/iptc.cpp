// Parses an IPTC block of either form; what it reads must save and parse back to the same items.
#include "imaging/core/iemarkers.h"

#include <cstdlib>

using namespace imaging;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TIEIPTCInfoList list;
    list.LoadFromBuffer(data, int32_t(size));
    std::vector<uint8_t> block;
    list.SaveToBuffer(block, true);
    TIEIPTCInfoList again;
    again.LoadFromBuffer(block.data(), int32_t(block.size()));
    int32_t kept = 0;
    for (int32_t i = 0; i < list.Count(); ++i)
        if (!(list.RecordNumber(i) == 2 && list.DataSet(i) == 0) && !list.ItemData(i).empty())
            if (list.ItemData(i) != again.ItemData(kept++))
                std::abort();
    return 0;
}
