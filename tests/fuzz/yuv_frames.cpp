// Decodes a YUV frame of any layout and size from the bytes that follow a small steering
// header: nothing outside the frame may be read, nothing outside the image written.
#include "FuzzInput.h"
#include "imaging/core/iebitmap.h"
#include "imaging/core/zazodedproc_routines_yuv.h"

#include <array>
#include <vector>

using namespace imaging;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static constexpr std::array<TIEYUVDecoder, 11> decoders = {
        IEDecodeI420, IEDecodeYV12, IEDecodeYVU9, IEDecodeYUY2, IEDecodeUYVY, IEDecodeYVYU,
        IEDecodeIYU1, IEDecodeIYU2, IEDecodeY41P, IEDecodeY211, IEDecodeCLJR};
    fuzz::FuzzInput input(data, size);
    const TIEYUVDecoder decode = decoders[input.Take<uint8_t>() % decoders.size()];
    const int32_t width = 1 + input.Take<uint8_t>() % 64;
    const int32_t height = 1 + input.Take<uint8_t>() % 64;
    const bool topDown = input.Take<uint8_t>() & 1;
    const std::vector<uint8_t> frame(input.Rest(), input.Rest() + input.RestSize());
    TIEBitmap image(width, height, ie24RGB);
    decode(frame.data(), int64_t(frame.size()), image, topDown);
    return 0;
}
