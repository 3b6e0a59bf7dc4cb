#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/codecs/tiflzw.h"
#include "imaging/core/hyiedefs.h"

namespace platform {
class TStream;
}

// The pixel half of the TIFF reader: what a page's tags say about its pixels, checked by the
// page reader, and the decoders of its strips and tiles. Every decoder reads only inside the
// data it was given and writes only inside the bitmap and the mask; rows without data keep
// their content. Failures set the abort flag of the progress record.
namespace imaging {

class TIEBitmap;
class TIEMask;
class TIOParamsVals;
struct TIEProgressRecord;

// Tags of the pixel layout.
namespace TIFFTag {
constexpr uint16_t StripOffsets = 273, RowsPerStrip = 278, StripByteCounts = 279, T6Options = 293,
                   Software = 305, Predictor = 317, TileOffsets = 324, TileByteCounts = 325,
                   ExtraSamples = 338, SampleFormat = 339, JPEGTables = 347, JPEGProc = 512,
                   JPEGInterchangeFormat = 513, JPEGInterchangeFormatLength = 514,
                   YCbCrSubSampling = 530;
}

// One page's pixel layout. Sizes are checked by the page reader before a decoder runs: Width,
// Height, Samples (1..32) and Bits (1..32) above 0.
struct TTIFFPage {
    platform::TStream* Stream = nullptr; // not owned
    int64_t Base = 0;                    // stream position the offsets count from
    bool Intel = true;
    int32_t Width = 0, Height = 0, Samples = 1, Bits = 1;
    int32_t RowsPerStrip = 0;              // 1 .. Height
    int32_t TileWidth = 0, TileLength = 0; // 0: stripped
    int32_t TileIndex = -1;                // one tile only when 0 or more
    int32_t Photometric = 2, Planar = 1, Compression = 1, Predictor = 1;
    int32_t SampleFormat = 1; // 1 unsigned integers, 2 signed, 3 floating point
    int32_t T4Options = 0, T6Options = 0, FillOrder = 1;
    int32_t YCbCrSubH = 2, YCbCrSubV = 2;
    int32_t JPEGProc = 0;
    int64_t JPEGInterchangeOffset = 0, JPEGInterchangeLength = 0;
    std::vector<uint32_t> StripOffsets, StripByteCounts, TileOffsets, TileByteCounts;
    std::vector<uint16_t> ExtraSamples; // at most 10
    std::vector<TIERGBPixel> ColorMap;
    std::vector<uint8_t> JPEGTables;
    std::string Software;
    TTIFFLZWDecompressor LZW = nullptr;
    TIOParamsVals* Params = nullptr; // not owned
    TIEMask* Mask = nullptr;         // not owned; nil when alpha is not kept

    bool IsCCITT() const { return Compression >= 2 && Compression <= 4; }
    bool IsOldJPEG() const;
    // Whether the page's size is one to decode: its sides within the shared bound, a fax page
    // within 2^31 pixels, and its pixels within what the stream's bytes can encode in its
    // compression.
    bool ClaimFits() const;
    // The pixel format of the bitmap the page is decoded into.
    TIEPixelFormat PixelFormat(bool Native) const;
    // Whether the decoders turn the page's layout (sample format, photometric, samples, bits,
    // planar configuration, compression, predictor, tiles) into its pixels in a bitmap of Format,
    // whether its alpha is kept or not. A page they cannot decode is refused before anything is
    // allocated: it would load as an image the file does not hold. (Old-style JPEG pages have a
    // decoder of their own.)
    bool Decodable(TIEPixelFormat Format) const;
};

// Decodes the page into Bitmap, allocated at Width x Height in the page's pixel format, which
// the page is Decodable into (an old-style JPEG page allocates it itself). A stripped or tiled
// page by its layout.
void TIFFDecodePage(TTIFFPage& Page, TIEBitmap& Bitmap, TIEProgressRecord& Progress);

} // namespace imaging
