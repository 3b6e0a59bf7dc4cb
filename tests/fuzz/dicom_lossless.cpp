// Decodes the fuzz input as a lossless JPEG stream or as PackBits data: the decoders write at
// most the samples asked for and read nothing past the input.
#include "FuzzInput.h"

#include "imaging/codecs/dicomfilt.h"
#include "platform/rtl/Stream.h"

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput input(data, size);
    const auto options = input.Take<uint8_t>();
    const auto samples = int64_t(input.Take<uint16_t>() % 4096);
    platform::TMemoryStream stream;
    stream.WriteBuffer(input.Rest(), int64_t(input.RestSize()));
    stream.SetPosition(0);
    if (options & 1) {
        std::vector<uint8_t> out(static_cast<size_t>(samples));
        if (imaging::IEDICOMUnpackBits(stream, out.data(), samples, stream.Size()) > samples)
            std::abort();
    } else if (options & 2) {
        std::vector<uint16_t> out(static_cast<size_t>(samples));
        imaging::IEDecodeLosslessJPEG(stream, out.data(), nullptr, stream.Size(), samples);
    } else {
        std::vector<uint8_t> out(static_cast<size_t>(samples));
        imaging::IEDecodeLosslessJPEG(stream, nullptr, out.data(), stream.Size(), samples);
    }
    return 0;
}
