#include "imaging/codecs/tiffilt_read_jpeg.h"

#include "imaging/codecs/jpegfilt.h"
#include "imaging/codecs/tiffilt_read.h"
#include "imaging/codecs/zazodedio_params.h"
#include "imaging/core/hyieutils_streams.h"
#include "imaging/core/iebitmap.h"
#include "imaging/core/zazodedproc_routines.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/rtl/Stream.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace imaging {

namespace {

bool Aborted(const TIEProgressRecord& Progress) {
    return Progress.Aborting && *Progress.Aborting;
}

// Size bytes at Offset from the page's base, clipped to the stream.
std::vector<uint8_t> ReadBytes(const TTIFFPage& Page, int64_t Offset, int64_t Size) {
    platform::TStream& stream = *Page.Stream;
    const int64_t start = Page.Base + Offset;
    Size = std::min(Size, stream.Size() - start);
    if (Offset <= 0 || Size <= 0)
        return {};
    std::vector<uint8_t> bytes(static_cast<size_t>(Size));
    stream.SetPosition(start);
    bytes.resize(size_t(std::max<int64_t>(stream.Read(bytes.data(), Size), 0)));
    return bytes;
}

void Append(platform::TMemoryStream& Stream, const std::vector<uint8_t>& Bytes) {
    if (!Bytes.empty())
        Stream.WriteBuffer(Bytes.data(), int64_t(Bytes.size()));
}

// Copies the rows of an ie24RGB bitmap into Dest at (X, Y), clipped; an ie8g destination
// takes the gray level.
void CopyRows(TIEBitmap& Source, TIEBitmap& Dest, int32_t X, int32_t Y) {
    const int32_t width = std::min(Source.Width(), Dest.Width() - X);
    const int32_t rows = std::min(Source.Height(), Dest.Height() - Y);
    const bool gray = Dest.PixelFormat() == ie8g;
    if (width <= 0 || (!gray && Dest.PixelFormat() != ie24RGB))
        return;
    for (int32_t r = 0; r < rows; ++r) {
        const uint8_t* src = Source.GetScanline(r);
        uint8_t* dst = Dest.GetScanline(Y + r);
        if (gray)
            for (int32_t i = 0; i < width; ++i)
                dst[X + i] = src[3 * i];
        else
            std::memcpy(dst + 3 * int64_t(X), src, size_t(3 * int64_t(width)));
    }
}

// Swaps red and blue in the Width x Rows pixels of an ie24RGB bitmap from (X, Y), clipped.
void SwapRedBlue(TIEBitmap& Bitmap, int32_t X, int32_t Y, int32_t Width, int32_t Rows) {
    const int32_t width = std::min(Width, Bitmap.Width() - X);
    const int32_t rows = std::min(Rows, Bitmap.Height() - Y);
    for (int32_t r = 0; r < rows && width > 0; ++r)
        IESwapRedBlue(Bitmap.GetScanline(Y + r) + 3 * int64_t(X), width);
}

// The parameters a JPEG read inside a page overwrites and the page keeps.
class TSavedGeometry {
public:
    explicit TSavedGeometry(TIOParamsVals& Params)
        : fParams(Params), fDpiX(Params.DpiX()), fDpiY(Params.DpiY()), fWidth(Params.Width),
          fHeight(Params.Height), fStoredWidth(Params.StoredWidth),
          fStoredHeight(Params.StoredHeight) {}
    ~TSavedGeometry() {
        fParams.SetDpiX(fDpiX);
        fParams.SetDpiY(fDpiY);
        fParams.Width = fWidth;
        fParams.Height = fHeight;
        fParams.StoredWidth = fStoredWidth;
        fParams.StoredHeight = fStoredHeight;
    }
    TSavedGeometry(const TSavedGeometry&) = delete;
    TSavedGeometry& operator=(const TSavedGeometry&) = delete;

private:
    TIOParamsVals& fParams;
    int32_t fDpiX, fDpiY, fWidth, fHeight, fStoredWidth, fStoredHeight;
};

// Reads one JPEG strip or tile (the page's tables in front) into Target, at Place when given;
// answers the rows delivered and, in Width, the width of the stream. The page's parameter record
// keeps its resolution and sizes. Swapped tells that the rows hold R, G, B in place of B, G, R:
// a YCbCr-labelled stream of an RGB page is read without conversion.
int32_t ReadJPEGBlock(const TTIFFPage& Page, TIEBitmap& Target, const TJpegPlacement* Place,
                      bool Native, const uint8_t* Data, int64_t Size, size_t BlockCount,
                      TIEProgressRecord& Progress, int32_t& Width, bool& Swapped) {
    TIEMemStream data(Data, Size);
    TIEMemStream tables(Page.JPEGTables.data(), int64_t(Page.JPEGTables.size()));
    const bool hasTables = !Page.JPEGTables.empty();
    const bool rawColors = hasTables && Page.Photometric == 2;
    TIEProgressRecord inner = Progress;
    if (BlockCount != 1)
        inner.OnProgress = nullptr;
    TIOParamsVals& params = *Page.Params;
    TSavedGeometry saved(params);
    int32_t rows = 0;
    try {
        rows = IEReadJPEG(data, hasTables ? &tables : nullptr, Target, params, inner, false,
                          rawColors, false, true, false, true, -1, Native, Place);
    } catch (...) {
        // The reader reports its failures through the abort flag; nothing else may leave.
    }
    Swapped = rawColors && params.JPEGColorSpace == 2;
    Width = params.Width;
    return rows;
}

} // namespace

void TIFFDecodeJPEGBlock(const TTIFFPage& Page, TIEBitmap& Bitmap, TIEBitmap& Block,
                         const uint8_t* Data, int64_t Size, int32_t FirstRow, int32_t X,
                         int32_t Rows, int32_t Width, size_t BlockCount,
                         TIEProgressRecord& Progress) {
    // An RGB page takes the rows where they belong; a gray page (and a read asking for the EXIF
    // thumbnail, which replaces the bitmap it reads into) goes through Block.
    const bool direct = Bitmap.PixelFormat() == ie24RGB && !Page.Params->JPEGLoadEXIFThumbnail();
    if (!direct && !Block.Allocate(Width, Rows, ie24RGB))
        return;
    const TJpegPlacement place{X, FirstRow};
    bool swapped = false;
    int32_t width = 0;
    const int32_t rows = ReadJPEGBlock(Page, direct ? Bitmap : Block, direct ? &place : nullptr,
                                       false, Data, Size, BlockCount, Progress, width, swapped);
    if (direct) {
        if (swapped)
            SwapRedBlue(Bitmap, X, FirstRow, width, rows);
        return;
    }
    if (Aborted(Progress) || Block.PixelFormat() != ie24RGB)
        return;
    if (swapped)
        SwapRedBlue(Block, 0, 0, Block.Width(), Block.Height());
    CopyRows(Block, Bitmap, X, FirstRow);
}

int32_t TIFFDecodeJPEGSamples(const TTIFFPage& Page, TIEBitmap& Block, const uint8_t* Data,
                              int64_t Size, int32_t Rows, int32_t Width, size_t BlockCount,
                              TIEProgressRecord& Progress) {
    if (!Block.Allocate(Width, Rows, ieCMYK))
        return 0;
    const TJpegPlacement place{0, 0};
    bool swapped = false;
    int32_t width = 0;
    return ReadJPEGBlock(Page, Block, &place, true, Data, Size, BlockCount, Progress, width,
                         swapped);
}

void TIFFDecodeOldJPEG(const TTIFFPage& Page, TIEBitmap& Bitmap, TIEProgressRecord& Progress) {
    TIOParamsVals params(nullptr);
    params.NativePixelFormat = false;
    if (!Page.StripByteCounts.empty() && !Page.StripOffsets.empty()) {
        if (!Bitmap.Allocate(Page.Width, Page.Height, ie24RGB)) {
            if (Progress.Aborting)
                *Progress.Aborting = true;
            return;
        }
        const std::vector<uint8_t> interchange =
            ReadBytes(Page, Page.JPEGInterchangeOffset, Page.JPEGInterchangeLength);
        // Strips after the first repeat the start of image and first segment of strip 0.
        std::vector<uint8_t> head = ReadBytes(Page, Page.StripOffsets[0], 6);
        if (head.size() == 6)
            head = ReadBytes(Page, Page.StripOffsets[0], 4 + platform::GetBE16(head.data() + 4));
        const size_t strips = Page.StripOffsets.size();
        for (size_t r = 0; r < strips && !Aborted(Progress); ++r) {
            const int64_t firstRow = int64_t(r) * Page.RowsPerStrip;
            if (firstRow >= Page.Height)
                break;
            platform::TMemoryStream stream;
            Append(stream, interchange);
            if (r > 0)
                Append(stream, head);
            const int64_t count = r < Page.StripByteCounts.size() ? Page.StripByteCounts[r] : 0;
            Append(stream,
                   ReadBytes(Page, Page.StripOffsets[r], count > 0 ? count : Page.Stream->Size()));
            stream.SetPosition(0);
            TIEBitmap strip;
            TIEProgressRecord inner = Progress;
            if (strips != 1)
                inner.OnProgress = nullptr;
            int32_t rows = 0;
            try {
                rows = IEReadJPEG(stream, nullptr, strip, params, inner, false, false, false, false,
                                  true, false, Page.RowsPerStrip, false);
            } catch (...) {
                // Reported through the abort flag.
            }
            if (rows > Page.RowsPerStrip / 2 && Progress.Aborting)
                *Progress.Aborting = false;
            if (strip.PixelFormat() == ie24RGB)
                CopyRows(strip, Bitmap, 0, int32_t(firstRow));
            if (Progress.OnProgress)
                Progress.OnProgress(Progress.Sender, int32_t(double(r) / double(strips) * 100));
        }
        return;
    }
    const int64_t offset = Page.JPEGInterchangeOffset > 0 ? Page.JPEGInterchangeOffset
                           : Page.StripOffsets.empty()    ? 0
                                                          : Page.StripOffsets[0];
    platform::TStream& source = *Page.Stream;
    if (offset <= 0 || Page.Base + offset >= source.Size())
        return;
    source.SetPosition(Page.Base + offset);
    const int64_t length = IEJpegStreamLength(source);
    std::vector<uint8_t> bytes = ReadBytes(Page, offset, length);
    if (bytes.empty() || int64_t(bytes.size()) < length)
        return;
    platform::TMemoryStream stream;
    Append(stream, bytes);
    stream.SetPosition(0);
    try {
        IEReadJPEG(stream, nullptr, Bitmap, params, Progress, false, false, false, false, true,
                   false, -1, false);
    } catch (...) {
        // Reported through the abort flag.
    }
}

} // namespace imaging
