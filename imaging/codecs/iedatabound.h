#pragma once

#include <cstdint>

// The bound every reader applies before it allocates an image at a size its header claims.
// How many pixels a byte can give at most is the layout's own: the rows the data holds for
// uncompressed rows, the coding's largest expansion for compressed ones. Whether a claim may run
// past that depends on the layout: a coding whose expansion is bounded fills even a flat image
// from its data, so its claim must stay within what the data can encode; uncompressed rows that
// a truncated file cuts short, and codings that can leave regions without any data, may run past
// it (the rows they lack are left blank), but only by so many pixels: beyond that, allocating,
// clearing and walking the image would cost without limit for a few bytes of header. Whatever
// the data, no side beyond kIELargestSide is taken.
namespace imaging {

// How much of the image a layout's data must encode.
enum class TIEDataCover : uint8_t {
    // All of it: runs (PackBits and the like), Deflate, LZW, Huffman-coded JPEG.
    Whole,
    // All but kIEUnbackedPixels: uncompressed rows of a truncated file, a JPEG 2000 image's flat
    // code-blocks, a fax row of one bit, BMP's end of bitmap and deltas, TIFF strips without
    // data, a GIF screen beyond its frames.
    Partial,
};

// Pixels a claim may hold beyond what its data can encode, where its data may cover it partly.
constexpr int64_t kIEUnbackedPixels = int64_t(1) << 24;

// The largest expansion of the codings: bytes (or GIF indices) that one byte of data decodes to.
// Run lengths: a 2-byte PackBits run gives 128 bytes.
constexpr double kIEPackBitsExpansion = 64;
// Deflate: a 258-byte match takes two bits at best.
constexpr double kIEDeflateExpansion = 1032;
// LZW, GIF's and TIFF's: a code of w bits stands for fewer than 2^w bytes, the most per bit at
// 12 bits (4,096 for 12 bits).
constexpr double kIELZWExpansion = 2731;
// Huffman-coded JPEG: an 8 x 8 block of a component takes at least one bit.
constexpr double kIEJPEGPixelsPerByte = 512;

// Pixels per byte of rows of Width pixels stored in RowBytes bytes each, the bytes expanded at
// most Expansion times.
constexpr double IERowPixelsPerByte(int64_t Width, int64_t RowBytes, double Expansion = 1) {
    return RowBytes > 0 ? double(Width) * Expansion / double(RowBytes) : 0;
}

// The widest and highest image a header may claim, whatever its data (libvips' bound): a side
// beyond it is no picture, and a row of it alone costs hundreds of megabytes to walk.
constexpr int64_t kIELargestSide = 10'000'000;

// Whether Units claimed over Bytes bytes of data, each giving at most UnitsPerByte units, stay
// within the bound of a layout whose data covers its image as Cover says.
constexpr bool IEDataCovers(int64_t Units, int64_t Bytes, double UnitsPerByte, TIEDataCover Cover) {
    return double(Units) - double(Bytes > 0 ? Bytes : 0) * UnitsPerByte <=
           (Cover == TIEDataCover::Partial ? double(kIEUnbackedPixels) : 0.0);
}

// The claimed-size rule: a Width x Height image is allocated only when each side lies within
// 0..kIELargestSide (so it fits the bitmap's signed 32-bit sizes) and its pixels within what
// Bytes bytes of data can encode, each giving at most PixelsPerByte pixels. Readers apply it
// to the sides as the file states them, before anything is allocated.
constexpr bool IEClaimFits(int64_t Width, int64_t Height, int64_t Bytes, double PixelsPerByte,
                           TIEDataCover Cover) {
    return Width >= 0 && Height >= 0 && Width <= kIELargestSide && Height <= kIELargestSide &&
           IEDataCovers(Width * Height, Bytes, PixelsPerByte, Cover);
}

} // namespace imaging
