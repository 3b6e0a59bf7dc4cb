// Loads a profile from the input (its texts are read from the raw tag table) and, when Little
// CMS accepts it, converts a few pixels to sRGB with a code picked by the first byte.
#include "FuzzInput.h"
#include "imaging/core/ieicc.h"

#include <vector>

using namespace imaging;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput input(data, size);
    const uint8_t codes = input.Take<uint8_t>();
    TIEICC profile, srgb;
    profile.LoadFromBuffer(input.Rest(), int32_t(input.RestSize()));
    srgb.LoadSRGBProfile();
    std::vector<uint8_t> pixels(4 * 6, 0x5A), out(4 * 6);
    profile.TransformPixels(srgb, codes % 9, (codes / 9) % 9, 0, 0, pixels.data(), out.data(), 4);
    profile.TransformPixels(srgb, codes % 9, 1, 0, 0, pixels.data(), pixels.data(), 4);
    return 0;
}
