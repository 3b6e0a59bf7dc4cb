#pragma once

#include <cstddef>
#include <cstdint>

// The JPEG-compressed pixels of TIFF pages: JPEG strips and tiles, and old-style JPEG pages.
namespace imaging {

class TIEBitmap;
struct TIEProgressRecord;
struct TTIFFPage;

// Decodes one JPEG strip or tile (Size bytes at Data; the page's JPEG tables in front) into the
// bitmap at (X, FirstRow), clipped to the bitmap: an ie24RGB bitmap takes the rows directly,
// others through Block (a bitmap the caller keeps from block to block, so that its memory is
// reused). The page's parameter record keeps its resolution and sizes. Progress is passed on
// only when the page has one block.
void TIFFDecodeJPEGBlock(const TTIFFPage& Page, TIEBitmap& Bitmap, TIEBitmap& Block,
                         const uint8_t* Data, int64_t Size, int32_t FirstRow, int32_t X,
                         int32_t Rows, int32_t Width, size_t BlockCount,
                         TIEProgressRecord& Progress);

// Decodes the samples of one JPEG strip or tile of four components (colour and an extra sample)
// into Block, allocated at Width x Rows as ieCMYK: each pixel holds the four samples as stored,
// without colour conversion. Answers the rows decoded; a stream of another component count
// sets the abort flag. Otherwise as TIFFDecodeJPEGBlock.
int32_t TIFFDecodeJPEGSamples(const TTIFFPage& Page, TIEBitmap& Block, const uint8_t* Data,
                              int64_t Size, int32_t Rows, int32_t Width, size_t BlockCount,
                              TIEProgressRecord& Progress);

// Decodes an old-style JPEG page into Bitmap, which it allocates as ie24RGB.
void TIFFDecodeOldJPEG(const TTIFFPage& Page, TIEBitmap& Bitmap, TIEProgressRecord& Progress);

} // namespace imaging
