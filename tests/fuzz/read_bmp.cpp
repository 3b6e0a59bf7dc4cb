// Reads a BMP from the fuzz input with the reader's options taken from its first byte: the
// reader never reads or writes outside its buffers, whatever the headers claim, and it never
// raises.
#include "FuzzInput.h"

#include "imaging/codecs/bmpfilt.h"
#include "imaging/codecs/zazodedio_params.h"
#include "imaging/core/hyiedefs_mask.h"
#include "imaging/core/iebitmap.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/rtl/Stream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// The pixels the information header claims (core or long form), read as the reader reads it:
// bytes past the end count as zero.
int64_t ClaimedPixels(const uint8_t* info, size_t size) {
    uint8_t head[12] = {};
    std::memcpy(head, info, std::min(size, sizeof head));
    if (platform::GetLE<uint32_t>(head) == 12)
        return int64_t(platform::GetLE<uint16_t>(head + 4)) * platform::GetLE<uint16_t>(head + 6);
    return std::abs(int64_t(platform::GetLE<int32_t>(head + 4))) *
           std::abs(int64_t(platform::GetLE<int32_t>(head + 8)));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput input(data, size);
    const auto options = input.Take<uint8_t>();
    const bool insideIcon = options & 4;
    // Images the size of a photograph and beyond only take time: left out.
    const size_t infoStart = insideIcon ? 0 : 14;
    if (input.RestSize() > infoStart &&
        ClaimedPixels(input.Rest() + infoStart, input.RestSize() - infoStart) > (1 << 20))
        return 0;
    platform::TMemoryStream stream;
    stream.WriteBuffer(input.Rest(), int64_t(input.RestSize()));
    stream.SetPosition(0);
    imaging::TIEBitmap bitmap;
    imaging::TIOParamsVals params(nullptr);
    params.NativePixelFormat = options & 1;
    bool aborting = false;
    imaging::TIEProgressRecord progress;
    progress.Aborting = &aborting;
    std::unique_ptr<imaging::TIEMask> mask;
    try {
        imaging::IEReadBMP(stream, bitmap, (options & 8) ? stream.Size() : 0, params, progress,
                           options & 2, insideIcon, mask, !(options & 16));
    } catch (...) {
        std::abort(); // the reader reports bad data through the abort flag only
    }
    if (mask && (mask->Width != bitmap.Width() || mask->Height != bitmap.Height()))
        std::abort();
    return 0;
}
