// The bitmap unit's metafile content tests and its reader of headerless pixels.
#include "imaging/codecs/bmpfilt.h"

#include "imaging/codecs/iefiltstep.h"
#include "imaging/codecs/zazodedio_params.h"
#include "imaging/core/hyieutils_numeric.h"
#include "imaging/core/iebitmap.h"
#include "platform/rtl/ByteOrder.h"

#include <array>
#include <vector>

namespace imaging {

namespace {

// The value is compared with a little-endian read, so its lowest byte comes first in the stream:
// 20 45 4D 46.
constexpr uint32_t kEMFSignature = 0x464D4520; // " EMF"
constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;

// Runs Test on the stream and puts the position back.
template <typename Fn> bool Probe(platform::TStream& stream, Fn test) {
    // The test receives the start because it may have to seek again after its first read, and the
    // content need not begin at position 0.
    const int64_t start = stream.Position();
    const bool found = test(start);
    stream.SetPosition(start);
    return found;
}

// Planes of Channels samples of BytesPerSample bytes: plane k fills sample k of every pixel.
void ReadPlanes(platform::TStream& stream, TIEBitmap& bitmap, int32_t channels,
                int32_t bytesPerSample, int32_t rowAlign, TIEProgressRecord& progress) {
    const int32_t width = bitmap.Width(), height = bitmap.Height();
    // Each plane pads its own rows: at width 5 with one-byte samples and 32-bit alignment, a
    // stored row is 8 bytes, of which 5 are used.
    const size_t stored = size_t(IEBitmapRowLength(width, bytesPerSample * 8, rowAlign));
    const size_t pixelBytes = size_t(channels * bytesPerSample);
    std::vector<uint8_t> row(stored);
    for (int32_t plane = 0; plane < channels; ++plane) {
        IEFireProgress(progress, plane * 100 / channels);
        for (int32_t y = 0; y < height; ++y) {
            // The row is read into a buffer first, so an incomplete one is dropped whole and the
            // bitmap's row stays as it was.
            if (IEReadSome(stream, row.data(), int64_t(stored)) < int64_t(stored))
                break;
            uint8_t* dest = bitmap.GetScanline(y) + size_t(plane * bytesPerSample);
            // For plane 1 of two-byte samples in three channels, the copies land at bytes 2, 8, 14
            // and so on.
            for (int32_t x = 0; x < width; ++x)
                std::copy_n(row.data() + size_t(x) * size_t(bytesPerSample), bytesPerSample,
                            dest + size_t(x) * pixelBytes);
        }
    }
    IEFireProgress(progress, 100);
}

void ReadInterleaved(platform::TStream& stream, TIEBitmap& bitmap, int32_t rowAlign,
                     TIEProgressRecord& progress) {
    const int32_t height = bitmap.Height();
    const int64_t stored = IEBitmapRowLength(bitmap.Width(), bitmap.BitCount(), rowAlign);
    // The stored row and the bitmap's row may be padded differently. The shorter length is read
    // straight into the scanline, so the read cannot run past the bitmap's row.
    const int64_t taken = std::min<int64_t>(stored, bitmap.RowLen());
    TIERowProgress rows(progress, height);
    for (int32_t y = 0; y < height; ++y) {
        if (IEReadSome(stream, bitmap.GetScanline(y), taken) < taken)
            break;
        // With 16 stored bytes and a bitmap row of 12, the 4 left over are skipped; otherwise the
        // next row would start inside this one's padding.
        if (stored > taken)
            stream.Seek(stored - taken, platform::soCurrent);
        rows.Row(y);
    }
}

// Exchanges the first and third sample of every pixel.
void SwapRedBlue(TIEBitmap& bitmap, int32_t bytesPerSample) {
    // With two-byte samples, bytes 0-1 trade places with bytes 4-5 and the middle sample stays.
    const size_t pixel = size_t(3 * bytesPerSample), sample = size_t(bytesPerSample);
    for (int32_t y = 0; y < bitmap.Height(); ++y) {
        uint8_t* p = bitmap.GetScanline(y);
        for (int32_t x = 0; x < bitmap.Width(); ++x, p += pixel)
            std::swap_ranges(p, p + sample, p + 2 * sample);
    }
}

} // namespace

bool IETryEMF(platform::TStream& Stream) {
    return Probe(Stream, [&](int64_t) {
        std::array<uint8_t, 100> head{};
        // The signature occupies bytes 40 to 43, so 44 bytes are enough even though 100 are asked
        // for.
        return IEReadSome(Stream, head.data(), 100) >= 44 &&
               platform::GetLE<uint32_t>(head.data()) == 1 &&
               platform::GetLE<uint32_t>(head.data() + 40) == kEMFSignature;
    });
}

bool IETryWMF(platform::TStream& Stream) {
    return Probe(Stream, [&](int64_t start) {
        std::array<uint8_t, 20> key{};
        // Only the 4 bytes of the key are needed here; the 18-byte header is read and checked in
        // full below.
        if (IEReadSome(Stream, key.data(), 20) < 4)
            return false;
        // The placeable header is 22 bytes long. The new position counts from the start because
        // the first read has already moved the stream.
        Stream.SetPosition(start +
                           (platform::GetLE<uint32_t>(key.data()) == kPlaceableKey ? 22 : 0));
        std::array<uint8_t, 18> header{};
        return IEReadSome(Stream, header.data(), 18) == 18 &&
               platform::GetLE<uint16_t>(header.data()) == 1 &&
               platform::GetLE<uint16_t>(header.data() + 2) == 9 &&
               platform::GetLE<uint16_t>(header.data() + 16) == 0;
    });
}

void IEReadRawPixels(platform::TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params,
                     TIEProgressRecord& Progress) {
    // The checks come before the stream moves, and the height check also protects the division for
    // PerStep. Alignments of 8 or 32 pass, 12 does not.
    const int32_t align = Params.RawPixelsRowAlign;
    if (Bitmap.Width() <= 0 || Bitmap.Height() <= 0 || Params.RawPixelsHeaderSize < 0 ||
        align <= 0 || align % 8 != 0)
        return IESetAbort(Progress);
    Progress.PerStep = 100.0 / Bitmap.Height();
    Stream.Seek(Params.RawPixelsHeaderSize, platform::soCurrent);
    const TIEPixelFormat format = Bitmap.PixelFormat();
    const bool planar = Params.RawPixelsPlanar;
    switch (format) {
    case ie24RGB:
    case ieRGB48:
    case ieCMYK:
        if (planar)
            ReadPlanes(Stream, Bitmap, format == ieCMYK ? 4 : 3, format == ieRGB48 ? 2 : 1, align,
                       Progress);
        else
            ReadInterleaved(Stream, Bitmap, align, Progress);
        break;
    case ie1g:
    case ie8p:
    case ie8g:
    case ie16g:
    case ie32f:
        ReadInterleaved(Stream, Bitmap, align, Progress);
        break;
    default:
        return;
    }
    // The bitmap holds blue first, so data with red first is read as it stands and exchanged in
    // place afterwards. CMYK and single-sample formats have no such pair.
    if (!Params.RawPixelsBGR && (format == ie24RGB || format == ieRGB48))
        SwapRedBlue(Bitmap, format == ieRGB48 ? 2 : 1);
}

} // namespace imaging
