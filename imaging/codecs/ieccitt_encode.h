#pragma once

#include <cstdint>
#include <memory>

namespace platform {
class TStream;
}

// The fax encoders of ITU-T T.4 and T.6: modified Huffman, Group 3 one- and two-dimensional and
// Group 4, one packed 1-bit row at a time (0 white, 1 black, first pixel in the most significant
// bit). FillOrder 1 sends each byte's first bit in its most significant bit, 2 in its least
// significant bit. Whole bytes go to Stream through IESafeWrite (a short write sets Aborting);
// the bits of a last partial byte stay pending between rows of a strip: PendingCount (0..7)
// bits in the low bits of PendingByte, both the caller's, 0 at the start of a strip. The
// two-dimensional encoders own ReferenceRow (nil at the start of a strip) until the finishing
// call, which frees it.
namespace imaging {

// One row followed by its padding to a byte boundary.
void IECCITTEncodeRowMH(const uint8_t* Row, int32_t Width, platform::TStream& Stream,
                        int32_t FillOrder, bool& Aborting);

// One one-dimensional row after an end-of-line code, continuing the bits of the previous row.
// Row nil finishes the strip: the pending bits padded with zero bits to a last byte.
void IECCITTEncodeRowG3(const uint8_t* Row, int32_t Width, platform::TStream& Stream,
                        int32_t FillOrder, bool& Aborting, int32_t& PendingCount,
                        uint8_t& PendingByte);

// The first row of a strip: end of line, tag bit 1, the row one-dimensionally; later rows: end
// of line, tag bit 0, the row two-dimensionally against the previous one. Row nil writes an end
// of line and the pending bits padded to a byte, and frees ReferenceRow.
void IECCITTEncodeRowG32D(const uint8_t* Row, int32_t Width, platform::TStream& Stream,
                          int32_t FillOrder, bool& Aborting,
                          std::unique_ptr<uint8_t[]>& ReferenceRow, int32_t& PendingCount,
                          uint8_t& PendingByte);

// Every row two-dimensionally against the previous one (the first against a white row). Row nil
// writes the end-of-facsimile block (two end-of-line codes) and the pending bits padded to a
// byte, and frees ReferenceRow.
void IECCITTEncodeRowG4(const uint8_t* Row, int32_t Width, platform::TStream& Stream,
                        int32_t FillOrder, bool& Aborting, std::unique_ptr<uint8_t[]>& ReferenceRow,
                        int32_t& PendingCount, uint8_t& PendingByte);

} // namespace imaging
