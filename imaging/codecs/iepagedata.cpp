/*
 * Prepares bitmap data for embedding in page descriptions: pixel format, packed rows, run-length,
 * fax and ASCII85 coding, and the fitted size. The coders allocate a worst-case buffer or a memory
 * stream first and then cut the result to the bytes really written.
 */
#include "imaging/codecs/iepagedata.h"

#include "imaging/codecs/ieccitt_encode.h"
#include "imaging/core/hyieutils_text.h"
#include "imaging/core/iebitmap.h"
#include "platform/rtl/Stream.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace imaging {

// The result refers to either Bitmap or Copy, so both must live as long as it is used. Copy stays
// untouched when no conversion is needed.
TIEBitmap& IEPageImage(TIEBitmap& Bitmap, TIEBitmap& Copy) {
    const TIEPixelFormat format = Bitmap.PixelFormat();
    if (format == ie1g || format == ie24RGB)
        return Bitmap;
    Copy.Assign(&Bitmap);
    Copy.ChangePixelFormat(ie24RGB);
    return Copy;
}

std::vector<uint8_t> IEPackedBilevelRows(TIEBitmap& Bitmap) {
    // Rounds up to whole bytes and drops the scanline padding: 9 pixels take (9 + 7) / 8 = 2
    // bytes.
    const int64_t rowBytes = (int64_t(Bitmap.Width()) + 7) / 8;
    std::vector<uint8_t> rows(size_t(rowBytes * Bitmap.Height()));
    for (int32_t y = 0; y < Bitmap.Height(); ++y)
        std::memcpy(rows.data() + y * rowBytes, Bitmap.GetScanline(y), size_t(rowBytes));
    return rows;
}

std::vector<uint8_t> IERunLengthBlock(const uint8_t* Data, int64_t Length) {
    std::vector<uint8_t> coded(size_t(IERunLengthEncodeBound(Length)));
    coded.resize(size_t(IERunLengthEncode(Data, int32_t(Length), coded.data())));
    return coded;
}

std::vector<uint8_t> IEFaxBlock(TIEBitmap& Bitmap, bool G4, bool& Aborting) {
    platform::TMemoryStream coded;
    // The reference row and the unfinished byte carry over from one row to the next, so rows must
    // be encoded in order with the same variables.
    std::unique_ptr<uint8_t[]> reference;
    int32_t pendingCount = 0;
    uint8_t pendingByte = 0;
    const auto encode = G4 ? IECCITTEncodeRowG4 : IECCITTEncodeRowG32D;
    for (int32_t y = 0; y < Bitmap.Height() && !Aborting; ++y)
        encode(Bitmap.GetScanline(y), Bitmap.Width(), coded, 1, Aborting, reference, pendingCount,
               pendingByte);
    // A null row tells the encoder to finish and write out its pending bits.
    encode(nullptr, Bitmap.Width(), coded, 1, Aborting, reference, pendingCount, pendingByte);
    const auto* bytes = static_cast<const uint8_t*>(coded.Memory());
    std::vector<uint8_t> block(bytes, bytes + coded.Size());
    // Pads with zeros to a multiple of four: 5 bytes become (5 + 3) / 4 * 4 = 8.
    block.resize((block.size() + 3) / 4 * 4, 0);
    return block;
}

void IEAppendASCII85(std::string& Text, const uint8_t* Data, int64_t Length) {
    const size_t start = Text.size();
    Text.resize(start + size_t(IEASCII85EncodeBound(Length)));
    // Taken after the resize, which may move the text's storage.
    char* out = Text.data() + start;
    int32_t groups = 0;
    const int32_t written = IEASCII85Encode(Data, int32_t(Length), out, groups);
    Text.resize(start + size_t(written));
}

void IEFitToPage(int64_t Width, int64_t Height, int64_t PageWidth, int64_t PageHeight,
                 int32_t& FitWidth, int32_t& FitHeight) {
    Width = std::max<int64_t>(Width, 1);
    Height = std::max<int64_t>(Height, 1);
    int64_t w, h;
    // Compares the two ratios by cross-multiplying, so no fraction is lost. A 200 x 100 image on a
    // 600 x 800 page has 60000 <= 160000, so it becomes 600 wide and 100 * 600 / 200 = 300 high.
    if (PageWidth * Height <= PageHeight * Width) { // the width sets the factor
        w = PageWidth;
        h = Height * PageWidth / Width;
    } else {
        w = Width * PageHeight / Height;
        h = PageHeight;
    }
    // Very thin images can round down to 0, and a side of at least 1 is kept.
    FitWidth = int32_t(std::max<int64_t>(w, 1));
    FitHeight = int32_t(std::max<int64_t>(h, 1));
}

} // namespace imaging
