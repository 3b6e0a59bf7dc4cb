#pragma once

#include <cstdint>
#include <vector>

// Decoders of bilevel fax rows (modified Huffman, Group 3 one- and two-dimensional, Group 4)
// into packed rows of the library's 1-bit layout: first pixel in the most significant bit, 1 for
// white and 0 for black. Data is read with the fill order of its bytes (1: first bit in the
// most significant bit; 2: in the least significant one). Bad data never fails: it gives skipped
// bits, early row ends or white rows, and nothing is read outside Data's DataSize bytes (bits
// past it read as 0). The decoding tables are built once per process and only read after, so
// any thread may decode.
namespace imaging {

// Builds the decoding tables (the decoders also build them on first use).
void IECCITTUnitInit();

// One modified Huffman row from bit 0 of Data into Row (Width pixels, (Width + 7) div 8 bytes).
// Answers the bytes used: rows start on byte boundaries.
int64_t IECCITTDecodeRowMH(uint8_t* Row, const uint8_t* Data, int64_t DataSize, int32_t FillOrder,
                           int32_t Width);

// One one-dimensional row, with or without end-of-line codes, from BitPosition. Answers the bit
// position after the row.
int64_t IECCITTDecodeRow1D(uint8_t* Row, const uint8_t* Data, int64_t DataSize, int32_t FillOrder,
                           int64_t BitPosition, int32_t Width);

// One two-dimensional row against ReferenceRow (the previous row, all white for the first) from
// BitPosition; EOLMode: Group 3 two-dimensional data, whose rows start with an end-of-line code
// and a tag bit (1: the row is coded one-dimensionally). The row is copied into ReferenceRow.
// Answers the bit position after the row; an end-of-line code inside the row is left unread.
// Black pixels sent in uncompressed mode are painted black.
int64_t IECCITTDecodeRow2D(uint8_t* Row, const uint8_t* Data, int64_t DataSize, bool EOLMode,
                           int32_t FillOrder, int64_t BitPosition, uint8_t* ReferenceRow,
                           int32_t Width);

// The previous row of a two-dimensional page kept as its colour changes: the pixels that differ
// from the one before them (white lies before the first pixel), ascending. Pages decode faster
// from it than from the packed previous row: no pixels are scanned to find the changes.
struct TIECCITTReferenceRow {
    // All white.
    explicit TIECCITTReferenceRow(int32_t Width);

    int32_t Width;
    std::vector<int32_t> Changes;
    std::vector<int32_t> Decoded; // the changes of the row being decoded, kept for its memory
};

// The same row decoding against the previous row's changes, which it then replaces by its own.
int64_t IECCITTDecodeRow2D(uint8_t* Row, const uint8_t* Data, int64_t DataSize, bool EOLMode,
                           int32_t FillOrder, int64_t BitPosition, TIECCITTReferenceRow& Reference);

} // namespace imaging
