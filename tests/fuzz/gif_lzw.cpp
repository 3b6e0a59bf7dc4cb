// Decodes GIF LZW data from the fuzz input: the first bytes give the frame's width, height and
// interlace flag, the rest is the data from its minimum code size byte. The decoder never writes
// outside the frame's indexes, and it either leaves the stream where it began or moves forward.
#include "FuzzInput.h"

#include "imaging/codecs/giflzw.h"
#include "platform/rtl/Stream.h"

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput input(data, size);
    const int32_t width = input.Take<uint8_t>() % 130;
    const int32_t height = input.Take<uint8_t>() % 130;
    const bool interlaced = input.Take<uint8_t>() & 1;
    platform::TMemoryStream stream;
    if (!input.Empty())
        stream.WriteBuffer(input.Rest(), int64_t(input.RestSize()));
    stream.SetPosition(0);
    std::vector<uint8_t> pixels(size_t(width) * size_t(height));
    imaging::GIFLZWDecompress(stream, height, width, interlaced, pixels.data());
    if (stream.Position() < 0 || stream.Position() > stream.Size())
        std::abort();
    return 0;
}
