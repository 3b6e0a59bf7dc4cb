/*
 * Reads and writes type 0 wireless bitmaps, whose header is four multi-byte integers followed by
 * rows of packed one-bit pixels. The reader decodes the header, fills in the parameters, and then
 * reads rows straight into the bitmap's scanlines. The writer reduces the image to one bit and to
 * the side limit before it emits the same layout. Both report failure through the progress record,
 * not through a return value.
 */
#include "imaging/codecs/wbmpfilt.h"

#include "imaging/codecs/iedatabound.h"
#include "imaging/codecs/iefiltstep.h"
#include "imaging/codecs/zazodedio_params.h"
#include "imaging/core/iebitmap.h"

#include <cstring>
#include <optional>
#include <vector>

namespace imaging {

namespace {

constexpr int32_t kMaxSide = 255;

// A multi-byte integer of at most four bytes; nil when the stream ends inside it or a fourth
// byte still says that another follows.
std::optional<int32_t> ReadMultiByte(platform::TStream& stream) {
    // Four groups of 7 bits give at most 28 bits, so the shifts cannot overflow an int32_t. The
    // bytes 0x81 0x00 give 1, then 1 << 7 | 0 = 128.
    int32_t value = 0;
    for (int32_t i = 0; i < 4; ++i) {
        uint8_t byte;
        if (stream.Read(&byte, 1) != 1)
            return std::nullopt;
        value = value << 7 | (byte & 0x7F);
        if (!(byte & 0x80))
            return value;
    }
    return std::nullopt;
}

void PutMultiByte(std::vector<uint8_t>& out, int32_t value) {
    uint8_t groups[4];
    int32_t n = 0;
    // The body runs once even for 0, which still needs one byte. 255 splits into the groups 0x7F
    // and 1 and goes out as 0x81 0x7F, lowest group last and without the continuation bit.
    do {
        groups[n++] = uint8_t(value & 0x7F);
        value >>= 7;
    } while (value > 0 && n < 4);
    while (n > 1)
        out.push_back(groups[--n] | 0x80);
    out.push_back(groups[0]);
}

} // namespace

void IEReadWBMP(platform::TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params,
                bool ParamsOnly, TIEProgressRecord& Progress) {
    const auto type = ReadMultiByte(Stream);
    const auto fixed = type ? ReadMultiByte(Stream) : std::nullopt;
    const auto width = fixed ? ReadMultiByte(Stream) : std::nullopt;
    const auto height = width ? ReadMultiByte(Stream) : std::nullopt;
    // Each read happens only if the one before it succeeded, so a set height proves that the other
    // three values are set too.
    if (!height || *type != 0 || *fixed != 0 || *width <= 0 || *height <= 0)
        return IESetAbort(Progress);
    Params.BitsPerSample = 1;
    Params.SamplesPerPixel = 1;
    Params.Width = Params.StoredWidth = *width;
    Params.Height = Params.StoredHeight = *height;
    Params.SetDpiX(IEDefaultDPIX);
    Params.SetDpiY(IEDefaultDPIY);
    Params.FilePalette.clear();
    if (ParamsOnly)
        return;
    TIERowProgress progress(Progress, *height);
    const int64_t rowBytes = (int64_t(*width) + 7) / 8;
    // The size test stands before Allocate, so a header that fails it requests no pixel memory.
    if (!IEClaimFits(*width, *height, Stream.Size() - Stream.Position(),
                     IERowPixelsPerByte(*width, rowBytes), TIEDataCover::Partial) ||
        !Bitmap.Allocate(*width, *height, ie1g))
        return IESetAbort(Progress);
    // Declared outside the loop because the zero fill starts at the row that failed, which may be
    // partly read.
    int32_t y = 0;
    for (; y < *height; ++y) {
        if (!IEReadImageData(Stream, Bitmap.GetScanline(y), rowBytes, Progress))
            break;
        progress.Row(y);
    }
    // The rows past the end of the data are black (and the load has failed).
    for (; y < *height; ++y)
        std::memset(Bitmap.GetScanline(y), 0, size_t(rowBytes));
}

void IEWriteWBMP(platform::TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals&,
                 TIEProgressRecord& Progress) {
    if (Bitmap.Width() <= 0 || Bitmap.Height() <= 0)
        return IESetAbort(Progress);
    TIEBitmap copy;
    TIEBitmap* image = &Bitmap;
    if (Bitmap.PixelFormat() != ie1g) {
        copy.Assign(&Bitmap);
        copy.ChangePixelFormat(ie1g);
        image = &copy;
    }
    // The cut keeps the top-left part: the first rows, and the first bytes of each row.
    int64_t width = image->Width(), height = image->Height();
    if (width > kMaxSide || height > kMaxSide) {
        if (height < width) {
            // The shorter side is computed while the longer one still has its old value: 1000 by
            // 500 gives 500 * 255 / 1000 = 127, then width 255. The lower bound of 1 keeps a 1000
            // by 2 image from losing its only row.
            height = std::max<int64_t>(height * kMaxSide / width, 1);
            width = kMaxSide;
        } else {
            width = std::max<int64_t>(width * kMaxSide / height, 1);
            height = kMaxSide;
        }
    }
    bool ownFlag = false;
    bool& aborting = Progress.Aborting ? *Progress.Aborting : ownFlag;
    std::vector<uint8_t> header{0, 0};
    PutMultiByte(header, int32_t(width));
    PutMultiByte(header, int32_t(height));
    IESafeWrite(Stream, aborting, header.data(), int64_t(header.size()));
    TIERowProgress progress(Progress, height);
    for (int32_t y = 0; y < height; ++y) {
        IESafeWrite(Stream, aborting, image->GetScanline(y), (width + 7) / 8);
        progress.Row(y);
    }
}

} // namespace imaging
