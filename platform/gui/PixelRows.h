#pragma once

// Row kernels between a bitmap's 24-bit or gray 8-bit rows and its 32-bit paint copy
// (0xFFRRGGBB pixels), run on the calling thread. Each has a plain loop and, where the
// processor has SSSE3, a shuffle version giving the same bytes.
#include <cstdint>

namespace platform {

struct TPixelRowKernels {
    // Bytes blue, green, red to opaque 32-bit pixels.
    void (*ExpandBGR)(uint32_t* To, const uint8_t* From, int Pixels);
    // 32-bit pixels to bytes blue, green, red (the alpha byte is dropped).
    void (*PackBGR)(uint8_t* To, const uint32_t* From, int Pixels);
};

// The plain loops, on every processor.
const TPixelRowKernels& PlainPixelRowKernels();
// The fastest kernels this processor runs.
const TPixelRowKernels& PixelRowKernels();

// 32-bit pixels to their blue byte, the level of a gray pixel (red = green = blue); answers
// whether every pixel was gray.
bool PackGrayRow(uint8_t* To, const uint32_t* From, int Pixels);

} // namespace platform
