#pragma once

#include <string>
#include <vector>

#include "imaging/io/iefileformats.h"

namespace test {

// A file whose header claims far more pixels than its bytes can encode.
struct TSizeBomb {
    std::string Name;
    imaging::TIEFileFormat Format;
    std::vector<uint8_t> Bytes;
};

// One size bomb for each reader's layouts that once allocated, cleared or walked what its
// header claimed: BMP (uncompressed and RLE), icon, the anymaps, WBMP, TIFF (uncompressed,
// fax and LZW pages, a page no strip covers), an animated GIF's logical screen, a JPEG 2000
// code stream and Targa; and claims within 2^24 pixels of what their data encodes in the
// codings whose data must encode the whole image (PSD, PCX and DICOM runs, PNG's Deflate); a
// PNG chunk longer than the file; sides beyond 10,000,000 pixels (BMP, fax pages up to the
// 32-bit limit), a fax page beyond 2^31 pixels, and JPEG 2000 files (a code stream and a JP2
// file) claiming tens of thousands of tiles in a few hundred bytes, or hundreds of tiles of a
// thousand components in a few kilobytes.
std::vector<TSizeBomb> SizeBombs();

} // namespace test
