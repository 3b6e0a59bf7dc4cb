// Decodes one TIFF LZW strip from the fuzz input row by row: the first bytes give the row
// length, the number of rows and the fill order, the rest is the strip. The decoder never reads
// past the strip, answers whole rows or nothing, and frees its state on the last call.
#include "FuzzInput.h"

#include "imaging/codecs/tiflzw.h"

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput input(data, size);
    const int32_t rowLength = input.Take<uint16_t>() % 5000;
    const int rows = input.Take<uint8_t>() % 64 + 1;
    const int32_t fillOrder = input.Take<uint8_t>() & 1 ? 2 : 1;
    // A copy of exactly the strip's size, so that the sanitizer sees any read past it.
    const std::vector<uint8_t> strip(input.Rest(), input.Rest() + input.RestSize());
    const uint8_t* source = strip.empty() ? reinterpret_cast<const uint8_t*>("") : strip.data();
    imaging::TIETIFFLZWDecoderState* state = nullptr;
    for (int r = 0; r < rows; ++r) {
        const uint8_t* row =
            imaging::TIFFLZWDecompress(source, int64_t(strip.size()), rowLength, state, fillOrder);
        if (!row)
            break;
        volatile uint8_t sum = 0;
        for (int32_t i = 0; i < rowLength; ++i)
            sum = sum + row[i];
    }
    imaging::TIFFLZWDecompress(nullptr, 0, rowLength, state, fillOrder);
    if (state)
        std::abort();
    return 0;
}
