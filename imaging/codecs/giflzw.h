#pragma once

#include <cstdint>

#include "platform/rtl/Stream.h"

// The LZW coder of GIF image data: codes of 3 to 12 bits packed least significant bit first,
// carried in sub-blocks of 1 to 255 bytes after a minimum-code-size byte, ended by a 0 byte.
// Both directions place rows in GIF's interlaced order when asked (rows 0, 8, 16 …, then
// 4, 12 …, then 2, 6 …, then 1, 3, 5 …).
namespace imaging {

// Decodes one frame's data from Stream (at its minimum-code-size byte) into Pixels, Width ×
// Height palette indexes, row after row from the top. Success leaves the stream after the 0
// byte that ends the data; refused data puts the stream back where it was.
using TGIFLZWDecompressor = void (*)(platform::TStream& Stream, int32_t Height, int32_t Width,
                                     bool Interlaced, uint8_t* Pixels);
// Encodes Width × Height indexes of BitsPerPixel bits each (row after row from the top) as
// one frame's data: the minimum-code-size byte, the sub-blocks and the 0 byte.
using TGIFLZWCompressor = void (*)(platform::TStream& Stream, int32_t Height, int32_t Width,
                                   bool Interlaced, const uint8_t* Pixels, int32_t BitsPerPixel);

void GIFLZWDecompress(platform::TStream& Stream, int32_t Height, int32_t Width, bool Interlaced,
                      uint8_t* Pixels);
void GIFLZWCompress(platform::TStream& Stream, int32_t Height, int32_t Width, bool Interlaced,
                    const uint8_t* Pixels, int32_t BitsPerPixel);

} // namespace imaging
