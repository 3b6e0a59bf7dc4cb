// Parses the input as a tag-32932 annotation block; what it reads must save and parse back to
// as many marks.
#include "imaging/core/ieannot.h"

#include <cstdlib>
#include <vector>

using namespace imaging;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> block(data, data + size);
    TIEImagingAnnot annot;
    annot.LoadFromBuffer(block.data(), int32_t(block.size()));
    std::vector<uint8_t> saved;
    annot.SaveToBuffer(saved);
    TIEImagingAnnot again;
    again.LoadFromBuffer(saved.data(), int32_t(saved.size()));
    if (again.Objects.size() != annot.Objects.size())
        std::abort();
    return 0;
}
