#pragma once

#include <cstdint>

#include "platform/rtl/Stream.h"

// The LZW coder of TIFF strips (compression 5) and of PDF's LZWDecode streams: codes of 9 to 12
// bits packed most significant bit first, clear code 256, end code 257, the code width growing
// one code early. Both directions work a piece at a time over one strip, their state kept by
// the caller between calls.
namespace imaging {

struct TIETIFFLZWDecoderState;
struct TIETIFFLZWEncoderState;

// With State nil: creates the state over Source's SourceSize bytes (bits reversed per byte
// with FillOrder 2) and answers the first RowLength decoded bytes. With State set and Source
// not nil: answers the next RowLength bytes (Source, SourceSize and RowLength are not read
// again). With Source nil: frees the state and answers nil. Bad data answers nil; data that
// ends early leaves zero bytes in the rest of the row.
// The row answered stays part of the decoder's history, which later codes copy from: callers
// read it and must not change it.
using TTIFFLZWDecompressor = uint8_t* (*)(const uint8_t* Source, int64_t SourceSize,
                                          int32_t RowLength, TIETIFFLZWDecoderState*& State,
                                          int32_t FillOrder);
// With State nil: creates the state, emits the clear code and codes Size bytes of Source.
// With State set and Source not nil: codes Source as a continuation of the same data. With
// Source nil: emits the pending code and the end code, writes every byte held and frees the
// state. Bytes go to Stream in writes of at most 254 bytes.
using TTIFFLZWCompressor = void (*)(const uint8_t* Source, int64_t Size, platform::TStream& Stream,
                                    TIETIFFLZWEncoderState*& State);

uint8_t* TIFFLZWDecompress(const uint8_t* Source, int64_t SourceSize, int32_t RowLength,
                           TIETIFFLZWDecoderState*& State, int32_t FillOrder);
void TIFFLZWCompress(const uint8_t* Source, int64_t Size, platform::TStream& Stream,
                     TIETIFFLZWEncoderState*& State);

} // namespace imaging
