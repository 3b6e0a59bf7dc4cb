#include "imaging/codecs/bmpfilt.h"

#include "imaging/codecs/iedatabound.h"
#include "imaging/codecs/iefiltstep.h"
#include "imaging/codecs/zazodedio_params.h"
#include "imaging/core/hyiedefs_mask.h"
#include "imaging/core/hyieutils_numeric.h"
#include "imaging/core/iebitmap.h"
#include "imaging/core/neurquant.h"
#include "imaging/core/zazodedproc_routines_bilevel.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/rtl/Round.h"
#include "platform/rtl/Stream.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

namespace imaging {

namespace {

constexpr uint32_t kCompressionNone = 0, kCompressionRLE8 = 1, kCompressionRLE4 = 2,
                   kCompressionBitFields = 3, kCompressionAlphaBitFields = 6;
constexpr TIERGBPixel kBlack{0, 0, 0}, kWhite{255, 255, 255};

// Red, green, blue and alpha masks of a pixel's bits; a zero alpha mask gives no alpha.
using TBitFieldMasks = std::array<uint32_t, 4>;

// What the file and information headers say, in 64-bit sizes.
struct TBMPHeader {
    uint32_t FileSize = 0;
    uint32_t PixelOffset = 0;
    uint32_t HeaderSize = 0;
    int64_t Width = 0, Height = 0;
    bool TopDown = false;
    uint16_t BitCount = 0;
    uint32_t Compression = kCompressionNone;
    uint32_t ImageSize = 0;
    int32_t XPelsPerMeter = 0, YPelsPerMeter = 0;
    uint32_t ColorsUsed = 0;
    TBitFieldMasks Masks{};
};

bool HasBitFields(const TBMPHeader& h) {
    return h.Compression == kCompressionBitFields || h.Compression == kCompressionAlphaBitFields;
}

uint8_t HeaderKind(uint32_t headerSize) {
    switch (headerSize) {
    case 12:
        return 2;
    case 40:
        return 1;
    case 64:
        return 3;
    default:
        return 0;
    }
}

// Pixels per metre to dots per inch, rounded half to even; 0 gives the default.
int32_t DpiFromPelsPerMeter(int32_t pels, int32_t fallback) {
    const int64_t dpi = platform::Round(pels / 100.0 * 2.54);
    return dpi == 0 ? fallback : int32_t(dpi);
}

// One progress step per row: the event fires when the truncated percent changed; answers
// False when the abort flag is set.
class TRowProgress {
public:
    TRowProgress(TIEProgressRecord& progress, int64_t rows) : fProgress(progress), fRows(rows) {
        fProgress.PerStep = rows > 0 ? 100.0 / double(rows) : 0;
    }
    bool Step(int64_t done) {
        const auto percent = int32_t(done * 100 / std::max<int64_t>(fRows, 1));
        if (fProgress.OnProgress && percent != fLast) {
            fLast = percent;
            fProgress.OnProgress(fProgress.Sender, percent);
        }
        return !IEAborted(fProgress);
    }
    TIEProgressRecord& Record() { return fProgress; }

private:
    TIEProgressRecord& fProgress;
    int64_t fRows;
    int32_t fLast = -1;
};

// The reader's state once the headers are read and the bitmap is allocated.
class TBMPDecoder {
public:
    TBMPDecoder(platform::TStream& stream, TIEBitmap& bitmap, const TBMPHeader& header,
                const std::vector<TIERGBPixel>& palette, TRowProgress& progress)
        : fStream(stream), fBitmap(bitmap), fHeader(header), fProgress(progress),
          fWidth(int32_t(header.Width)), fHeight(int32_t(header.Height)),
          fRowLen(IEBitmapRowLength(fWidth, header.BitCount, 32)),
          // ie8p, or ie8g where a platform bitmap's colour table is gray: one index a pixel.
          fIndexed(bitmap.BitCount() == 8) {
        // Indices past the file's palette give black.
        fColors.fill(TIERGBPixel{0, 0, 0});
        std::copy_n(palette.begin(), std::min<size_t>(palette.size(), 256), fColors.begin());
    }

    // Rows in file order: row i goes to image row Height - 1 - i bottom-up, i top-down.
    int32_t ImageRow(int64_t fileRow) const {
        return int32_t(fHeader.TopDown ? fileRow : fHeight - 1 - fileRow);
    }

    // Reads the uncompressed rows, one file row at a time, through Convert(fileRowBytes, row).
    // Rows the data does not reach are cleared, and the load fails.
    template <typename Convert> void ReadRows(Convert convert) {
        std::vector<uint8_t> row(static_cast<size_t>(fRowLen));
        int64_t i = 0;
        for (; i < fHeight; ++i) {
            if (!fProgress.Step(i))
                return;
            if (!IEReadImageData(fStream, row.data(), fRowLen, fProgress.Record()))
                break;
            convert(row.data(), fBitmap.GetScanline(ImageRow(i)));
        }
        ClearRowsFrom(i);
    }

    void ClearRowsFrom(int64_t fileRow) {
        for (int64_t i = fileRow; i < fHeight; ++i)
            std::memset(fBitmap.GetScanline(ImageRow(i)), 0, size_t(fBitmap.RowLen()));
    }

    void StoreIndex(uint8_t* dest, int32_t x, uint8_t index) const {
        if (fIndexed)
            dest[x] = index;
        else
            reinterpret_cast<TIERGBPixel*>(dest)[x] = fColors[index];
    }

    void Decode1Bit(bool invert) {
        const auto rowBytes = size_t(std::min(fRowLen, fBitmap.RowLen()));
        ReadRows([&](const uint8_t* src, uint8_t* dest) {
            std::memcpy(dest, src, rowBytes);
            if (invert)
                for (size_t k = 0; k < rowBytes; ++k)
                    dest[k] = uint8_t(~dest[k]);
        });
    }

    // 1 bit through a palette of two colours, most significant bit first.
    void Decode1BitColours() {
        ReadRows([&](const uint8_t* src, uint8_t* dest) {
            for (int32_t x = 0; x < fWidth; ++x)
                StoreIndex(dest, x, uint8_t((src[x >> 3] >> (7 - (x & 7))) & 1));
        });
    }

    void Decode4Bit() {
        ReadRows([&](const uint8_t* src, uint8_t* dest) {
            for (int32_t x = 0; x < fWidth; ++x) {
                const uint8_t byte = src[x >> 1];
                StoreIndex(dest, x, (x & 1) ? (byte & 0x0F) : uint8_t(byte >> 4));
            }
        });
    }

    // The whole pixel block at once, bounded by the bytes the stream holds; a block the stream
    // cuts short fails the load.
    void Decode8Bit() {
        const int64_t wanted = int64_t(fRowLen) * fHeight;
        const int64_t left = std::max<int64_t>(0, fStream.Size() - fStream.Position());
        std::vector<uint8_t> block(size_t(std::min(wanted, left)));
        const int64_t got = IEReadSome(fStream, block.data(), int64_t(block.size()));
        const int64_t rows = got / fRowLen;
        for (int64_t i = 0; i < rows; ++i) {
            if (!fProgress.Step(i))
                return;
            const uint8_t* src = block.data() + i * fRowLen;
            uint8_t* dest = fBitmap.GetScanline(ImageRow(i));
            if (fIndexed)
                std::memcpy(dest, src, size_t(fWidth));
            else
                for (int32_t x = 0; x < fWidth; ++x)
                    reinterpret_cast<TIERGBPixel*>(dest)[x] = fColors[src[x]];
        }
        ClearRowsFrom(rows);
        if (got < wanted)
            IESetAbort(fProgress.Record());
    }

    // Pixels of 2, 3 or 4 little-endian bytes through bit-field masks. Each colour field is
    // taken from its lowest set bit and scaled to 8 bits by shifting; the alpha field is scaled
    // so that its largest value is opaque. Answers whether the alpha values were all 0 or all
    // 255 (no alpha worth keeping), or True without an alpha mask.
    bool DecodeBitFields(const TBitFieldMasks& masks, TIEMask* alpha) {
        struct TField {
            uint32_t Mask;
            int Shift;
            int Width;
        };
        std::array<TField, 4> fields{};
        for (size_t c = 0; c < 4; ++c) {
            const uint32_t mask = masks[c];
            fields[c] = {mask, mask ? std::countr_zero(mask) : 0, IEBitFieldWidth(mask)};
        }
        const auto colour = [](const TField& f, uint32_t w) -> uint8_t {
            const uint32_t v = (w & f.Mask) >> f.Shift;
            return f.Width >= 8 ? uint8_t(v >> (f.Width - 8)) : uint8_t(v << (8 - f.Width));
        };
        const TField& a = fields[3];
        const uint32_t alphaMax = a.Width >= 8 ? 0 : (1u << a.Width) - 1;
        const auto opacity = [&](uint32_t w) -> uint8_t {
            const uint32_t v = (w & a.Mask) >> a.Shift;
            return a.Width >= 8 ? uint8_t(v >> (a.Width - 8))
                                : uint8_t((v * 255 + alphaMax / 2) / alphaMax);
        };
        const int bytes = fHeader.BitCount / 8;
        const bool withAlpha = alpha && a.Mask != 0;
        bool allZero = true, allOpaque = true;
        int64_t fileRow = 0;
        ReadRows([&](const uint8_t* src, uint8_t* dest) {
            auto* out = reinterpret_cast<TIERGBPixel*>(dest);
            uint8_t* alphaRow = withAlpha ? alpha->GetScanline(ImageRow(fileRow)) : nullptr;
            for (int32_t x = 0; x < fWidth; ++x, src += bytes) {
                uint32_t w = 0;
                for (int k = bytes - 1; k >= 0; --k)
                    w = w << 8 | src[k];
                out[x] =
                    TIERGBPixel{colour(fields[2], w), colour(fields[1], w), colour(fields[0], w)};
                if (alphaRow) {
                    alphaRow[x] = opacity(w);
                    allZero = allZero && alphaRow[x] == 0;
                    allOpaque = allOpaque && alphaRow[x] == 255;
                }
            }
            ++fileRow;
        });
        return allZero || allOpaque;
    }

    // Rows as they stand, straight into the image rows (both 32-bit aligned).
    void Decode24Bit() {
        int64_t i = 0;
        for (; i < fHeight; ++i) {
            if (!fProgress.Step(i))
                return;
            if (!IEReadImageData(fStream, fBitmap.GetScanline(ImageRow(i)), fRowLen,
                                 fProgress.Record()))
                break;
        }
        ClearRowsFrom(i);
    }

    // Answers whether the fourth bytes were all 0 or all 255 (no alpha worth keeping).
    bool Decode32Bit(TIEMask* alpha) {
        bool allZero = true, allOpaque = true;
        int64_t fileRow = 0;
        ReadRows([&](const uint8_t* src, uint8_t* dest) {
            auto* out = reinterpret_cast<TIERGBPixel*>(dest);
            uint8_t* alphaRow = alpha ? alpha->GetScanline(ImageRow(fileRow)) : nullptr;
            for (int32_t x = 0; x < fWidth; ++x) {
                const uint8_t* p = src + 4 * x;
                out[x] = TIERGBPixel{p[0], p[1], p[2]};
                if (alphaRow) {
                    alphaRow[x] = p[3];
                    allZero = allZero && p[3] == 0;
                    allOpaque = allOpaque && p[3] == 255;
                }
            }
            ++fileRow;
        });
        return allZero || allOpaque;
    }

    // RLE8 (Nibbles False) or RLE4 from a block of Size bytes at the stream's position. Data
    // that runs out before its end of bitmap fails the load, unless the last row was filled by
    // then (encoders may leave out the closing codes).
    void DecodeRLE(int64_t size, bool nibbles) {
        ClearRowsFrom(0);
        const int64_t left = std::max<int64_t>(0, fStream.Size() - fStream.Position());
        std::vector<uint8_t> data(size_t(std::clamp<int64_t>(size, 0, left)));
        const auto end = size_t(IEReadSome(fStream, data.data(), int64_t(data.size())));
        size_t p = 0;
        int64_t x = 0, row = 0;
        uint8_t* line = fBitmap.GetScanline(ImageRow(0));
        // Pixels past the right edge are dropped: encoders pad rows to a multiple of 4 pixels
        // and put the padding into the runs.
        const auto put = [&](uint8_t index) {
            if (x < fWidth)
                StoreIndex(line, int32_t(x), index);
            ++x;
        };
        while (p + 2 <= end) {
            const uint8_t first = data[p], second = data[p + 1];
            p += 2;
            if (first > 0 && nibbles) {
                for (int k = 0; k < first; ++k)
                    put((k & 1) ? (second & 0x0F) : uint8_t(second >> 4));
                continue;
            }
            if (first > 0) { // a run of one index, stored up to the right edge at once
                if (const int64_t stored = std::min<int64_t>(first, fWidth - x); stored > 0) {
                    if (fIndexed)
                        std::memset(line + x, second, size_t(stored));
                    else
                        std::fill_n(reinterpret_cast<TIERGBPixel*>(line) + x, stored,
                                    fColors[second]);
                }
                x += first;
                continue;
            }
            if (second == 0) { // end of line
                x = 0;
                if (++row >= fHeight || !fProgress.Step(row))
                    return;
                line = fBitmap.GetScanline(ImageRow(row));
            } else if (second == 1) { // end of bitmap
                return;
            } else if (second == 2) { // delta
                if (p + 2 > end)
                    break;
                x += data[p];
                row += data[p + 1];
                p += 2;
                if (row >= fHeight)
                    return;
                line = fBitmap.GetScanline(ImageRow(row));
            } else { // absolute run
                const size_t count = second;
                size_t bytes = nibbles ? (count + 1) / 2 : count;
                if (p + bytes > end)
                    break;
                for (size_t k = 0; k < count; ++k)
                    put(nibbles
                            ? ((k & 1) ? (data[p + k / 2] & 0x0F) : uint8_t(data[p + k / 2] >> 4))
                            : data[p + k]);
                p += bytes + (bytes & 1);
            }
        }
        if (row < fHeight - 1 || x < fWidth)
            IESetAbort(fProgress.Record());
    }

private:
    platform::TStream& fStream;
    TIEBitmap& fBitmap;
    const TBMPHeader& fHeader;
    TRowProgress& fProgress;
    int32_t fWidth, fHeight, fRowLen;
    bool fIndexed;
    std::array<TIERGBPixel, 256> fColors{};
};

// Whether bit-field masks can be decoded at BitCount bits: each mask one run of set bits
// inside the pixel, no two masks sharing a bit, and some colour.
bool BitFieldsDecodable(const TBitFieldMasks& masks, uint16_t bitCount) {
    const uint64_t pixelBits = (uint64_t(1) << bitCount) - 1;
    uint32_t taken = 0;
    for (const uint32_t mask : masks) {
        if (mask > pixelBits || (mask & taken) != 0)
            return false;
        const uint32_t field = mask ? mask >> std::countr_zero(mask) : 0;
        if ((field & (field + 1)) != 0)
            return false;
        taken |= mask;
    }
    return (masks[0] | masks[1] | masks[2]) != 0;
}

// The layouts decoded: 1 bit uncompressed, 4 and 8 bits uncompressed or run-length coded, and
// 16, 24 and 32 bits uncompressed or through bit fields. Other compression codes (embedded
// JPEG or PNG data among them) are not decoded.
bool Decodable(const TBMPHeader& h) {
    switch (h.BitCount) {
    case 1:
        return h.Compression == kCompressionNone;
    case 4:
        return h.Compression == kCompressionNone || h.Compression == kCompressionRLE4;
    case 8:
        return h.Compression == kCompressionNone || h.Compression == kCompressionRLE8;
    case 16:
    case 24:
    case 32:
        return h.Compression == kCompressionNone ||
               (HasBitFields(h) && BitFieldsDecodable(h.Masks, h.BitCount));
    default:
        return false;
    }
}

// The masks 16, 24 and 32-bit pixels are read through, none where the rows are copied as they
// stand: uncompressed 24 and 32 bits, and bit fields of that blue, green, red byte order (at
// 32 bits the fourth byte then gives the alpha when the alpha mask takes it, as in
// uncompressed files). Uncompressed 16-bit pixels are 5-5-5.
std::optional<TBitFieldMasks> PixelMasks(const TBMPHeader& h) {
    constexpr uint32_t kRed = 0xFF0000, kGreen = 0xFF00, kBlue = 0xFF, kFourthByte = 0xFF000000;
    if (h.BitCount == 16)
        return HasBitFields(h) ? h.Masks : TBitFieldMasks{0x7C00, 0x03E0, 0x001F, 0};
    const bool byteOrder = h.Masks[0] == kRed && h.Masks[1] == kGreen && h.Masks[2] == kBlue &&
                           (h.Masks[3] == 0 || h.Masks[3] == kFourthByte);
    if (!HasBitFields(h) || byteOrder)
        return std::nullopt;
    return h.Masks;
}

// Reads a palette of Count entries of EntrySize bytes (blue, green, red first).
std::vector<TIERGBPixel> ReadPalette(platform::TStream& stream, uint32_t count, int entrySize) {
    std::vector<uint8_t> raw(size_t(count) * size_t(entrySize));
    const auto got = size_t(IEReadSome(stream, raw.data(), int64_t(raw.size())));
    std::vector<TIERGBPixel> palette(got / size_t(entrySize));
    for (size_t i = 0; i < palette.size(); ++i) {
        const uint8_t* e = raw.data() + i * size_t(entrySize);
        palette[i] = TIERGBPixel{e[0], e[1], e[2]};
    }
    return palette;
}

} // namespace

bool IEIsBlackAndWhitePalette(const std::vector<TIERGBPixel>& Palette) {
    return Palette.size() >= 2 && ((Palette[0] == kBlack && Palette[1] == kWhite) ||
                                   (Palette[0] == kWhite && Palette[1] == kBlack));
}

void IEReadBMP(platform::TStream& Stream, TIEBitmap& Bitmap, int64_t DataSize,
               TIOParamsVals& Params, TIEProgressRecord& Progress, bool ParamsOnly, bool InsideIcon,
               std::unique_ptr<TIEMask>& AlphaMask, bool IgnoreAlpha) {
    const int64_t start = Stream.Position();
    TBMPHeader h;
    if (InsideIcon) {
        h.FileSize =
            uint32_t(std::min<int64_t>(Stream.Size(), std::numeric_limits<uint32_t>::max()));
    } else {
        std::array<uint8_t, 14> fileHeader{};
        IEReadSome(Stream, fileHeader.data(), 14);
        if (platform::GetLE<uint16_t>(fileHeader.data()) != 0x4D42) {
            IESetAbort(Progress);
            return;
        }
        h.FileSize = platform::GetLE<uint32_t>(fileHeader.data() + 2);
        h.PixelOffset = platform::GetLE<uint32_t>(fileHeader.data() + 10);
    }
    if (h.FileSize > 0 && DataSize <= 0)
        DataSize = h.FileSize;

    // The information header: the core form (12 bytes) or a long one, which holds at least the
    // fields up to the bit count (16 bytes). A stream that ends inside it is a file cut short.
    const int64_t infoStart = Stream.Position();
    std::array<uint8_t, 64> info{};
    if (!IEReadImageData(Stream, info.data(), 4, Progress))
        return;
    h.HeaderSize = platform::GetLE<uint32_t>(info.data());
    if ((h.HeaderSize != 12 && h.HeaderSize < 16) || infoStart + h.HeaderSize > Stream.Size()) {
        IESetAbort(Progress);
        return;
    }
    if (!IEReadImageData(Stream, info.data() + 4,
                         std::min<int64_t>(h.HeaderSize, int64_t(info.size())) - 4, Progress))
        return;
    Params.FilePalette.clear();
    Params.BMPHeaderKind = HeaderKind(h.HeaderSize);
    std::vector<TIERGBPixel> palette;
    if (h.HeaderSize == 12) {
        h.Width = platform::GetLE<uint16_t>(info.data() + 4);
        h.Height = platform::GetLE<uint16_t>(info.data() + 6);
        h.BitCount = platform::GetLE<uint16_t>(info.data() + 10);
        Params.SetDpiX(IEDefaultDPIX);
        Params.SetDpiY(IEDefaultDPIY);
        if (h.BitCount <= 8)
            palette = ReadPalette(Stream, 1u << h.BitCount, 3);
    } else {
        Stream.SetPosition(infoStart + int64_t(h.HeaderSize));
        h.Width = platform::GetLE<int32_t>(info.data() + 4);
        h.Height = platform::GetLE<int32_t>(info.data() + 8);
        if (h.Height < 0) {
            h.Height = -h.Height; // 64 bits: -2^31 stays representable and fails below
            h.TopDown = true;
        }
        h.BitCount = platform::GetLE<uint16_t>(info.data() + 14);
        h.Compression = platform::GetLE<uint32_t>(info.data() + 16);
        h.ImageSize = platform::GetLE<uint32_t>(info.data() + 20);
        h.XPelsPerMeter = platform::GetLE<int32_t>(info.data() + 24);
        h.YPelsPerMeter = platform::GetLE<int32_t>(info.data() + 28);
        h.ColorsUsed = platform::GetLE<uint32_t>(info.data() + 32);
        Params.SetDpiX(DpiFromPelsPerMeter(h.XPelsPerMeter, IEDefaultDPIX));
        Params.SetDpiY(DpiFromPelsPerMeter(h.YPelsPerMeter, IEDefaultDPIY));
        if (h.ColorsUsed > 256)
            h.ColorsUsed = 0;
        if (h.ColorsUsed == 0 && h.BitCount <= 8)
            h.ColorsUsed = 1u << h.BitCount;
        if (h.ColorsUsed > 0)
            palette = ReadPalette(Stream, h.ColorsUsed, 4);
        if (HasBitFields(h)) {
            // Headers of 52 bytes and more (but the 64-byte one) carry the red, green and blue
            // masks at bytes 40 to 51 and, from 56 bytes on, the alpha mask at 52 to 55. The
            // masks a header lacks follow the palette: three with bit fields, four with alpha
            // bit fields.
            const size_t held =
                h.HeaderSize < 52 || h.HeaderSize == 64 ? 0 : (h.HeaderSize < 56 ? 3 : 4);
            const size_t wanted = h.Compression == kCompressionAlphaBitFields ? 4 : 3;
            for (size_t c = 0; c < std::max(held, wanted); ++c) {
                std::array<uint8_t, 4> mask{};
                if (c < held)
                    std::copy_n(info.begin() + 40 + 4 * c, 4, mask.begin());
                else
                    IEReadSome(Stream, mask.data(), 4);
                h.Masks[c] = platform::GetLE<uint32_t>(mask.data());
            }
        }
    }
    Params.FilePalette = palette;
    Params.Width = int32_t(std::min<int64_t>(h.Width, std::numeric_limits<int32_t>::max()));
    Params.Height = int32_t(std::min<int64_t>(h.Height, std::numeric_limits<int32_t>::max()));
    Params.StoredWidth = Params.Width;
    Params.StoredHeight = Params.Height;
    if (h.Compression == kCompressionNone || h.Compression == kCompressionBitFields)
        Params.BMPCompression = 0;
    else if (h.Compression == kCompressionRLE8 || h.Compression == kCompressionRLE4)
        Params.BMPCompression = 1;
    switch (h.BitCount) {
    case 1:
    case 4:
    case 8:
        Params.BitsPerSample = h.BitCount;
        Params.SamplesPerPixel = 1;
        break;
    case 16:
        Params.BitsPerSample = 5;
        Params.SamplesPerPixel = 3;
        break;
    case 24:
    case 32:
        Params.BitsPerSample = 8;
        Params.SamplesPerPixel = h.BitCount / 8;
        break;
    default:
        break;
    }
    if (h.PixelOffset > 0)
        Stream.SetPosition(start + int64_t(h.PixelOffset));
    const int64_t compressedSize =
        DataSize > 0 ? DataSize - (Stream.Position() - start) : int64_t(h.ImageSize);

    if (ParamsOnly)
        return;
    // A side of 0, beyond 32 bits or negative leaves nothing to read, and a layout not decoded
    // is no image: the load fails.
    const int64_t maxSide = std::numeric_limits<int32_t>::max();
    if (h.Width <= 0 || h.Height <= 0 || h.Width > maxSide || h.Height > maxSide || !Decodable(h)) {
        IESetAbort(Progress);
        return;
    }
    // An RLE pair gives at most 255 pixels; uncompressed data holds its rows.
    const bool runLength = (h.BitCount == 8 && h.Compression == kCompressionRLE8) ||
                           (h.BitCount == 4 && h.Compression == kCompressionRLE4);
    const double pixelsPerByte =
        runLength
            ? 127.5
            : IERowPixelsPerByte(h.Width, IEBitmapRowLength(int32_t(h.Width), h.BitCount, 32));
    if (!IEClaimFits(h.Width, h.Height, Stream.Size() - Stream.Position(), pixelsPerByte,
                     TIEDataCover::Partial)) {
        IESetAbort(Progress);
        return;
    }
    // Two colours other than black and white read as colours, not as a bilevel image.
    const bool bilevel =
        h.BitCount == 1 && (palette.size() < 2 || IEIsBlackAndWhitePalette(palette));
    const bool paletted = (h.BitCount == 1 && !bilevel) || h.BitCount == 4 || h.BitCount == 8;
    const TIEPixelFormat format =
        bilevel ? ie1g : (paletted && Params.NativePixelFormat ? ie8p : ie24RGB);
    if (IEBitmapRowLength(int32_t(h.Width), 32, 32) <= 0 ||
        !Bitmap.Allocate(int32_t(h.Width), int32_t(h.Height), format)) {
        IESetAbort(Progress);
        return;
    }
    if (format == ie8p) {
        const int32_t entries = 1 << h.BitCount;
        for (int32_t i = 0; i < entries; ++i)
            Bitmap.SetPaletteColor(i, i < int32_t(palette.size()) ? palette[size_t(i)]
                                                                  : TIERGBPixel{0, 0, 0});
        Bitmap.UsedPaletteEntries = entries;
    }

    TRowProgress progress(Progress, h.Height);
    TBMPDecoder decoder(Stream, Bitmap, h, palette, progress);
    const uint32_t c = h.Compression;
    switch (h.BitCount) {
    case 1:
        if (!bilevel)
            return decoder.Decode1BitColours();
        return decoder.Decode1Bit(palette.size() >= 2 && palette[0] == kWhite);
    case 4:
        if (c == kCompressionRLE4)
            return decoder.DecodeRLE(compressedSize, true);
        return decoder.Decode4Bit();
    case 8:
        if (c == kCompressionRLE8)
            return decoder.DecodeRLE(compressedSize, false);
        return decoder.Decode8Bit();
    default: { // 16, 24, 32
        const std::optional<TBitFieldMasks> masks = PixelMasks(h);
        if (!masks && h.BitCount == 24)
            return decoder.Decode24Bit();
        // Bit fields give alpha only through an alpha mask, whatever their byte order; the
        // fourth byte of an uncompressed 32-bit pixel is its alpha.
        const bool alphaGiven = HasBitFields(h) ? h.Masks[3] != 0 : h.BitCount == 32;
        const auto decode = [&](TIEMask* alpha) {
            return masks ? decoder.DecodeBitFields(*masks, alpha) : decoder.Decode32Bit(alpha);
        };
        if (IgnoreAlpha || !alphaGiven) {
            decode(nullptr);
            return;
        }
        if (!AlphaMask)
            AlphaMask = std::make_unique<TIEMask>();
        AlphaMask->AllocateBits(int32_t(h.Width), int32_t(h.Height), 8);
        AlphaMask->Fill(255);
        if (decode(AlphaMask.get()))
            AlphaMask.reset();
        else
            AlphaMask->Full = false;
    }
    }
}

namespace {

// Writes and sets the abort flag when fewer bytes went out than asked; never clears it.
void SafeWrite(platform::TStream& stream, TIEProgressRecord& progress, const void* data,
               int64_t count) {
    if (stream.Write(data, count) < count)
        IESetAbort(progress);
}

// Cuts a literal stretch into pieces of at most 255 pixels; Emit writes each piece.
template <typename Emit>
int32_t FlushLiterals(const uint8_t* indices, int32_t from, int32_t to, uint8_t* out,
                      Emit emitPiece) {
    int32_t written = 0;
    while (from < to) {
        const int32_t n = std::min(255, to - from);
        written += emitPiece(indices + from, n, out + written);
        from += n;
    }
    return written;
}

// The walk both row encoders share: runs of equal neighbours become (length, Packed(index)),
// everything between them goes to Literal; the row ends with 0, 0.
template <typename Pack, typename Literal>
int32_t EncodeRLERow(const uint8_t* indices, int32_t count, uint8_t* out, Pack pack,
                     Literal literal) {
    int32_t written = 0, p = 0, s = 0;
    while (p < count) {
        if (p - s >= 256) {
            written += FlushLiterals(indices, s, p, out + written, literal);
            s = p;
        }
        if (p + 1 < count && indices[p] == indices[p + 1]) {
            written += FlushLiterals(indices, s, p, out + written, literal);
            int32_t run = 1;
            while (p + run < count && indices[p + run] == indices[p] && run < 255)
                ++run;
            out[written++] = uint8_t(run);
            out[written++] = pack(indices[p]);
            p += run;
            s = p;
        } else {
            ++p;
        }
    }
    written += FlushLiterals(indices, s, count, out + written, literal);
    out[written++] = 0;
    out[written++] = 0;
    return written;
}

} // namespace

int32_t IEEncodeRLE8Row(const uint8_t* Indices, int32_t Count, uint8_t* Out) {
    return EncodeRLERow(
        Indices, Count, Out, [](uint8_t v) { return v; },
        [](const uint8_t* piece, int32_t n, uint8_t* out) -> int32_t {
            if (n <= 2) {
                for (int32_t k = 0; k < n; ++k) {
                    out[2 * k] = 1;
                    out[2 * k + 1] = piece[k];
                }
                return 2 * n;
            }
            out[0] = 0;
            out[1] = uint8_t(n);
            std::memcpy(out + 2, piece, size_t(n));
            int32_t written = 2 + n;
            if (n & 1)
                out[written++] = 0;
            return written;
        });
}

int32_t IEEncodeRLE4Row(const uint8_t* Indices, int32_t Count, uint8_t* Out) {
    return EncodeRLERow(
        Indices, Count, Out, [](uint8_t v) { return uint8_t(v * 16 + v); },
        [](const uint8_t* piece, int32_t n, uint8_t* out) -> int32_t {
            if (n == 1) {
                out[0] = 1;
                out[1] = uint8_t(piece[0] * 16);
                return 2;
            }
            if (n == 2) {
                out[0] = 2;
                out[1] = uint8_t(piece[0] * 16 + piece[1]);
                return 2;
            }
            out[0] = 0;
            out[1] = uint8_t(n);
            const int32_t packed = (n + 1) / 2;
            for (int32_t k = 0; k < packed; ++k) {
                const uint8_t high = piece[2 * k];
                const uint8_t low = 2 * k + 1 < n ? piece[2 * k + 1] : 0;
                out[2 + k] = uint8_t(high * 16 + low);
            }
            int32_t written = 2 + packed;
            if (packed & 1)
                out[written++] = 0;
            return written;
        });
}

namespace {

// The headers as written; the sizes and bit count are patched once the pixels are out.
struct TBMPWriteHeader {
    uint32_t HeaderSize;
    int32_t Width, Height;
    uint16_t BitCount;
    uint32_t Compression;
    uint32_t ImageSize = 0;
    int32_t XPelsPerMeter, YPelsPerMeter;
    uint32_t ColorsUsed, ColorsImportant;
};

void WriteHeaders(platform::TStream& stream, TIEProgressRecord& progress, const TBMPWriteHeader& h,
                  uint32_t fileSize, uint32_t pixelOffset) {
    std::array<uint8_t, 14 + 64> bytes{};
    bytes[0] = 'B';
    bytes[1] = 'M';
    platform::PutLE<uint32_t>(bytes.data() + 2, fileSize);
    platform::PutLE<uint32_t>(bytes.data() + 10, pixelOffset);
    uint8_t* info = bytes.data() + 14;
    platform::PutLE<uint32_t>(info, h.HeaderSize);
    if (h.HeaderSize == 12) {
        platform::PutLE<uint16_t>(info + 4, uint16_t(h.Width));
        platform::PutLE<uint16_t>(info + 6, uint16_t(h.Height));
        platform::PutLE<uint16_t>(info + 8, 1);
        platform::PutLE<uint16_t>(info + 10, h.BitCount);
    } else {
        platform::PutLE<int32_t>(info + 4, h.Width);
        platform::PutLE<int32_t>(info + 8, h.Height);
        platform::PutLE<uint16_t>(info + 12, 1);
        platform::PutLE<uint16_t>(info + 14, h.BitCount);
        platform::PutLE<uint32_t>(info + 16, h.Compression);
        platform::PutLE<uint32_t>(info + 20, h.ImageSize);
        platform::PutLE<int32_t>(info + 24, h.XPelsPerMeter);
        platform::PutLE<int32_t>(info + 28, h.YPelsPerMeter);
        platform::PutLE<uint32_t>(info + 32, h.ColorsUsed);
        platform::PutLE<uint32_t>(info + 36, h.ColorsImportant);
    }
    SafeWrite(stream, progress, bytes.data(), 14 + int64_t(h.HeaderSize));
}

// True when every index of an ie8p image is below Count.
bool IndicesBelow(TIEBitmap& image, int32_t count) {
    const int32_t width = image.Width(), height = image.Height();
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = image.GetScanline(y);
        uint8_t top = 0;
        for (int32_t x = 0; x < width; ++x)
            top = std::max(top, row[x]);
        if (top >= count)
            return false;
    }
    return true;
}

int32_t PelsPerMeter(int32_t dpi) {
    return int32_t(platform::Round(dpi / 2.54 * 100));
}

// An ie24RGB copy of a source the writer cannot read as it is.
std::unique_ptr<TIEBitmap> Copy24(TIEBitmap& source) {
    auto copy = std::make_unique<TIEBitmap>();
    copy->Assign(&source);
    copy->ChangePixelFormat(ie24RGB);
    return copy;
}

} // namespace

void IEWriteBMP(platform::TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params,
                TIEProgressRecord& Progress, bool WriteAlpha) {
    const int64_t start = Stream.Position();
    const int32_t width = Bitmap.Width(), height = Bitmap.Height();
    TBMPWriteHeader h{};
    h.HeaderSize = Params.BMPHeaderKind == 2 ? 12 : (Params.BMPHeaderKind == 3 ? 64 : 40);
    h.Width = width;
    h.Height = height;
    if (Params.BitsPerSample == 1 || Params.BitsPerSample == 4)
        h.BitCount = uint16_t(Params.BitsPerSample);
    else if (Params.SamplesPerPixel == 1)
        h.BitCount = 8;
    else
        h.BitCount = Bitmap.HasAlphaChannel() ? 32 : 24;
    const bool core = h.HeaderSize == 12;
    const bool rle = Params.BMPCompression == 1 && !core && (h.BitCount == 4 || h.BitCount == 8);
    h.Compression = rle ? (h.BitCount == 4 ? kCompressionRLE4 : kCompressionRLE8) : 0;
    h.XPelsPerMeter = PelsPerMeter(Params.DpiX());
    h.YPelsPerMeter = PelsPerMeter(Params.DpiY());
    h.ColorsUsed = h.BitCount <= 8 ? 1u << h.BitCount : 0;
    h.ColorsImportant = h.BitCount == 32 ? 1 : 1u << std::min<int>(h.BitCount, 24);
    TBMPWriteHeader placeholder = h;
    placeholder.BitCount = 0;
    WriteHeaders(Stream, Progress, placeholder, 0, 0);

    const int32_t rowLen = IEBitmapRowLength(width, h.BitCount, 32);
    TRowProgress progress(Progress, height);
    std::vector<uint8_t> row(size_t(std::max(rowLen, 0)));
    int64_t pixelStart = 0;

    // Writes the image rows bottom row first; Fill(imageRow, fileRow) fills Row.
    const auto writeRows = [&](auto fill) {
        for (int32_t done = 0; done < height; ++done) {
            if (!progress.Step(done))
                return;
            std::fill(row.begin(), row.end(), uint8_t(0));
            fill(height - 1 - done, row.data());
            SafeWrite(Stream, Progress, row.data(), rowLen);
        }
    };
    const auto writePalette = [&](const std::vector<TIERGBPixel>& palette) {
        Params.FilePalette = palette;
        std::vector<uint8_t> entries;
        for (const auto& c : palette) {
            entries.insert(entries.end(), {c.b, c.g, c.r});
            if (!core)
                entries.push_back(0);
        }
        SafeWrite(Stream, Progress, entries.data(), int64_t(entries.size()));
        pixelStart = Stream.Position();
    };

    if (h.BitCount == 1) {
        std::unique_ptr<TIEBitmap> bilevel;
        std::vector<TIERGBPixel> palette{{0, 0, 0}, {255, 255, 255}};
        TIEBitmap* source = &Bitmap;
        if (Bitmap.PixelFormat() != ie1g) {
            TIERGBPixel color0{}, color1{};
            bilevel = IEMakeBilevelFromTwoColors(Bitmap, color0, color1);
            if (bilevel) {
                palette = {color0, color1};
            } else {
                bilevel = std::make_unique<TIEBitmap>();
                bilevel->Assign(&Bitmap);
                bilevel->ChangePixelFormat(ie1g);
            }
            source = bilevel.get();
        }
        writePalette(palette);
        const auto bytes = size_t((width + 7) / 8);
        writeRows([&](int32_t y, uint8_t* out) {
            std::memcpy(out, source->GetScanline(y), bytes);
            if (width % 8)
                out[bytes - 1] &= uint8_t(0xFF00 >> (width % 8));
        });
    } else if (h.BitCount == 4 || h.BitCount == 8) {
        const int32_t colors = 1 << h.BitCount;
        // An ie8p image keeps its indices when they fit; otherwise its colours are written
        // from an ie24RGB copy, as are images of other formats.
        std::unique_ptr<TIEBitmap> copy;
        TIEBitmap* work = &Bitmap;
        const bool fits = Bitmap.PixelFormat() == ie8p && IndicesBelow(Bitmap, colors);
        if (!fits && Bitmap.PixelFormat() != ie24RGB) {
            copy = Copy24(Bitmap);
            work = copy.get();
        }
        std::vector<TIERGBPixel> palette(size_t(colors), TIERGBPixel{0, 0, 0});
        TIEQuantizer quantizer(*work, palette, 0, colors);
        writePalette(palette);
        const auto index = [&](const TIERGBPixel& c) {
            return uint8_t(std::max(0, quantizer.RGBIndex(c)));
        };
        // Indices of one image row: the image's own row when its indices fit.
        std::vector<uint8_t> indices(static_cast<size_t>(width));
        const auto rowIndices = [&](int32_t y) -> const uint8_t* {
            const uint8_t* src = work->GetScanline(y);
            if (fits)
                return src;
            for (int32_t x = 0; x < width; ++x)
                indices[size_t(x)] = index(reinterpret_cast<const TIERGBPixel*>(src)[x]);
            return indices.data();
        };
        if (rle) {
            // Encoded rows gather in one buffer, written out in blocks of about 64 KB.
            const size_t rowRoom = size_t(width) * 2 + 4;
            std::vector<uint8_t> encoded(std::max<size_t>(rowRoom, 65536) + rowRoom);
            size_t pending = 0;
            for (int32_t done = 0; done < height; ++done) {
                if (!progress.Step(done))
                    break;
                const uint8_t* row = rowIndices(height - 1 - done);
                uint8_t* out = encoded.data() + pending;
                pending += size_t(h.BitCount == 8 ? IEEncodeRLE8Row(row, width, out)
                                                  : IEEncodeRLE4Row(row, width, out));
                if (pending + rowRoom > encoded.size()) {
                    SafeWrite(Stream, Progress, encoded.data(), int64_t(pending));
                    pending = 0;
                }
            }
            encoded[pending++] = 0; // end of bitmap
            encoded[pending++] = 1;
            SafeWrite(Stream, Progress, encoded.data(), int64_t(pending));
        } else {
            writeRows([&](int32_t y, uint8_t* out) {
                const uint8_t* row = rowIndices(y);
                if (h.BitCount == 8) {
                    std::memcpy(out, row, size_t(width));
                    return;
                }
                for (int32_t x = 0; x < width; ++x)
                    out[x / 2] |= (x & 1) ? row[x] : uint8_t(row[x] << 4);
            });
        }
    } else {
        pixelStart = Stream.Position();
        std::unique_ptr<TIEBitmap> copy;
        TIEBitmap* work = &Bitmap;
        if (Bitmap.PixelFormat() != ie24RGB) {
            copy = Copy24(Bitmap);
            work = copy.get();
        }
        if (h.BitCount == 24) {
            const auto bytes = size_t(width) * 3;
            writeRows(
                [&](int32_t y, uint8_t* out) { std::memcpy(out, work->GetScanline(y), bytes); });
        } else {
            TIEBitmap* alpha = WriteAlpha ? Bitmap.EnsureAlphaChannel() : nullptr;
            writeRows([&](int32_t y, uint8_t* out) {
                const auto* src = reinterpret_cast<const TIERGBPixel*>(work->GetScanline(y));
                const uint8_t* a = alpha ? alpha->GetScanline(y) : nullptr;
                for (int32_t x = 0; x < width; ++x) {
                    uint8_t* p = out + 4 * x;
                    p[0] = src[x].b;
                    p[1] = src[x].g;
                    p[2] = src[x].r;
                    p[3] = a ? a[x] : 255;
                }
            });
        }
    }

    if (Progress.Aborting && *Progress.Aborting)
        return;
    const int64_t end = Stream.Position();
    h.ImageSize = core ? 0 : uint32_t(end - pixelStart);
    Stream.SetPosition(start);
    WriteHeaders(Stream, Progress, h, uint32_t(end - start), uint32_t(pixelStart - start));
    Stream.SetPosition(end);
}

} // namespace imaging
