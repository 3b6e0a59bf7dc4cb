#pragma once

#include <cstdint>
#include <vector>

#include "imaging/codecs/tiflzw.h"
#include "imaging/core/hyiedefs.h"

namespace platform {
class TStream;
}

// The TIFF writer's pixel data: a page's rows laid out at the written depth and encoded strip
// by strip. Used by IEWriteTIFF only.
namespace imaging {

class TIEBitmap;
class TIEQuantizer;
struct TIEProgressRecord;

// How the samples of a page are written.
enum class TTIFFLayout : uint8_t { Gray, Palette, RGB, CMYK, Lab, Bilevel };

// TIFF compression codes the strip writer produces.
enum : uint16_t {
    tiffNone = 1,
    tiffCCITTRLE = 2,
    tiffCCITTFax3 = 3,
    tiffCCITTFax4 = 4,
    tiffLZW = 5,
    tiffOJPEG = 6,
    tiffJPEG = 7,
    tiffPackBits = 32773,
    tiffDeflate = 32946,
};

// Tags of the page layout the writer adds.
constexpr uint16_t tagNewSubfileType = 254, tagStripOffsets = 273, tagRowsPerStrip = 278,
                   tagStripByteCounts = 279, tagT6Options = 293, tagPredictor = 317,
                   tagCleanFaxData = 327, tagExtraSamples = 338, tagJPEGProc = 512,
                   tagJPEGInterchangeFormat = 513, tagJPEGInterchangeFormatLength = 514,
                   tagYCbCrSubSampling = 530;

struct TTIFFStripJob {
    TIEBitmap* Image = nullptr; // the page as written (ie1g already inverted for fax)
    TTIFFLayout Layout = TTIFFLayout::RGB;
    uint16_t Compression = tiffNone;
    int32_t BitsPerSample = 8;   // gray and palette rows
    int32_t Samples = 3;         // samples per pixel written (4 with the alpha sample)
    bool AddAlpha = false;       // RGB rows carry the alpha channel's byte
    bool Predictor = false;      // horizontal differencing of 8-bit RGB rows
    bool TwoDimensional = false; // Group 3 two-dimensional
    int32_t FillOrder = 1;       // fax codes
    int32_t DeflateSelector = 2; // TZCompressionStream level
    TTIFFLZWCompressor LZW = nullptr;
    TIEQuantizer* Quantizer = nullptr; // gray and palette rows of an ie24RGB image
};

struct TTIFFStrips {
    int32_t RowsPerStrip = 0;
    std::vector<uint32_t> Offsets, ByteCounts;
};

// Rows per strip for Height rows of RowLength bytes: all rows in one strip for JPEG and
// Deflate; else about 512 KB per strip (all rows when one row is larger).
int32_t IETIFFRowsPerStrip(int32_t Height, int64_t RowLength, uint16_t Compression);

// PackBits: runs of 4 to 128 equal bytes as (1 - length, byte), the rest as literal groups of
// at most 128 bytes (count - 1, bytes). Appends to Out.
void IEPackBitsEncode(const uint8_t* Data, int32_t Size, std::vector<uint8_t>& Out);

// Position as a TIFF offset. A position past 4 GiB - 1, which no offset of the format can name,
// refuses the page (IERefuseWrite).
uint32_t IETIFFOffset(int64_t Position, bool& Aborting);

// Writes the strips of Job.Image to Stream from its position, each at an even offset; stops at
// the first short write (Aborting set) with the strips written so far. Progress is reported
// before every row.
TTIFFStrips IEWriteTIFFStrips(platform::TStream& Stream, const TTIFFStripJob& Job,
                              TIEProgressRecord& Progress, bool& Aborting);

} // namespace imaging
