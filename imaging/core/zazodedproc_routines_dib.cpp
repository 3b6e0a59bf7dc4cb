/*
 * Converts between TIEBitmap images and device-independent bitmap blocks in memory: a header, a
 * colour table or masks where needed, then rows padded to four bytes. The writer builds a
 * bottom-up block from a rectangle of a bitmap. The two readers check the header, table and row
 * sizes against the given lengths first, then unpack the pixels, pass FourCC frames to a YUV
 * decoder, or have them drawn into a TIEDibbitmap. Both take plain pixels from Bits when given,
 * else from behind the table, and answer the bit count, or 0 on refusal. A separate comparison
 * tests two bitmaps for equality.
 */
#include "imaging/core/hyieutils_numeric.h"
#include "imaging/core/iebitmap_dib.h"
#include "imaging/core/ielibrary.h"
#include "imaging/core/zazodedproc_routines.h"
#include "imaging/core/zazodedproc_routines_geometry.h"
#include "imaging/core/zazodedproc_routines_yuv.h"
#include "platform/rtl/ByteOrder.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace imaging {

namespace {

constexpr int32_t HeaderSize = 40;
constexpr uint32_t BI_RGB = 0, BI_BITFIELDS = 3;

// In 64 bits: a wide header's row length does not wrap into a small or negative one.
int64_t DIBRowLength(int32_t Width, int32_t BitCount) {
    // Rounds up to whole 32-bit words: 5 pixels at 24 bits give (120 + 31) / 32 * 4 = 16 bytes for
    // 15 bytes of data.
    return (int64_t(Width) * BitCount + 31) / 32 * 4;
}

// Whether Rows rows of RowLength bytes fit in Available bytes, without forming the product.
bool RowsFit(int64_t RowLength, int64_t Rows, int64_t Available) {
    // The integer division keeps the test exact: 3 rows of 16 bytes need 48, so 50 / 3 = 16 passes
    // and 47 / 3 = 15 fails.
    return Rows <= 0 || (Available >= 0 && RowLength <= Available / Rows);
}

// Shifts right by Count, left by -Count.
uint32_t ShiftBy(uint32_t Value, int32_t Count) {
    // C++ leaves shifts by 32 or more undefined for a 32-bit value, so those counts answer 0 here.
    if (Count >= 32 || Count <= -32)
        return 0;
    return Count >= 0 ? Value >> Count : Value << -Count;
}

// A video frame of a FourCC layout from Bits: rows top-down for a positive height (the other
// way for the layouts stored bottom-up). 0 for an unknown code, no Bits or a short frame.
int32_t CopyYUVFrame(uint32_t FourCC, int32_t Width, int32_t Height, int32_t BitCount,
                     TIEBitmap& Bitmap, const uint8_t* Bits, int64_t BitsLength) {
    bool bottomUp = false;
    const TIEYUVDecoder decoder = IEYUVDecoderOf(FourCC, bottomUp);
    // INT32_MIN has no positive counterpart, so it is refused before the negation below.
    if (!decoder || !Bits || Height == 0 || Height == INT32_MIN)
        return 0;
    const int32_t rows = Height < 0 ? -Height : Height;
    // Decoding goes into a temporary, so a failed decode leaves Bitmap as it was.
    TIEBitmap frame;
    if (!frame.Allocate(Width, rows, ie24RGB) ||
        !decoder(Bits, BitsLength, frame, (Height > 0) != bottomUp))
        return 0;
    Bitmap.Assign(&frame);
    return BitCount;
}

void DebugLog(const std::string& Message) {
    if (IEDebugLogProc)
        IEDebugLogProc(Message);
}

} // namespace

// X2 and Y2 lie just outside the rectangle, and 0 for either means the full width or height. An
// empty vector reports a failed conversion or allocation.
std::vector<uint8_t> _CopyBitmaptoDIBEx(TIEBitmap& Bitmap, int32_t X1, int32_t Y1, int32_t X2,
                                        int32_t Y2, int32_t DpiX, int32_t DpiY) {
    DebugLog("_CopyBitmaptoDIBEx: begin");
    const TIEPixelFormat format = Bitmap.PixelFormat();
    if (format != ie1g && format != ie8p && format != ie8g && format != ie24RGB) {
        DebugLog("_CopyBitmaptoDIBEx: not supported pixel format, converting to 24bit and recurse");
        TIEBitmap copy;
        copy.Assign(&Bitmap);
        copy.ChangePixelFormat(ie24RGB);
        if (copy.IsEmpty() || copy.PixelFormat() != ie24RGB)
            return {};
        // The limits go on as received, so 0 keeps its meaning. The copy is ie24RGB, so the
        // recursion is one level deep.
        return _CopyBitmaptoDIBEx(copy, X1, Y1, X2, Y2, DpiX, DpiY);
    }
    if (X2 == 0)
        X2 = Bitmap.Width();
    if (Y2 == 0)
        Y2 = Bitmap.Height();
    X1 = std::clamp(X1, 0, Bitmap.Width());
    Y1 = std::clamp(Y1, 0, Bitmap.Height());
    // X1 must be clamped first because it is the lower bound here. A reversed rectangle becomes
    // empty: in a bitmap 100 wide, X1 = 50 and X2 = 20 give X2 = 50 and width 0.
    X2 = std::clamp(X2, X1, Bitmap.Width());
    Y2 = std::clamp(Y2, Y1, Bitmap.Height());
    const int32_t width = X2 - X1, height = Y2 - Y1;
    const int32_t bitCount = format == ie1g ? 1 : format == ie24RGB ? 24 : 8;
    const int32_t tableSize = bitCount == 1 ? 8 : bitCount == 8 ? 1024 : 0;
    const int64_t rowLength = DIBRowLength(width, bitCount);
    // The block ends in four zero bytes after the rows.
    const size_t size = size_t(HeaderSize + 4 + tableSize) + size_t(rowLength) * size_t(height);
    DebugLog("_CopyBitmaptoDIBEx: allocate " + std::to_string(size) + " bytes");
    std::vector<uint8_t> block;
    try {
        // The zero fill also supplies the fields not written below, among them compression
        // (BI_RGB) and colours used (0, a full table), and the row padding.
        block.assign(size, 0);
    } catch (const std::bad_alloc&) {
        return {};
    }
    uint8_t* header = block.data();
    platform::PutLE32(header, HeaderSize);
    platform::PutLE32(header + 4, uint32_t(width));
    platform::PutLE32(header + 8, uint32_t(height));
    platform::PutLE16(header + 12, 1);
    platform::PutLE16(header + 14, uint16_t(bitCount));
    // The header holds pixels per metre: 300 dpi * 39.3700787 is stored as 11811.
    platform::PutLE32(header + 24, uint32_t(int32_t(DpiX * 39.3700787)));
    platform::PutLE32(header + 28, uint32_t(int32_t(DpiY * 39.3700787)));
    uint8_t* table = header + HeaderSize;
    DebugLog(bitCount == 1   ? "_CopyBitmaptoDIBEx: ie1g"
             : bitCount == 8 ? "_CopyBitmaptoDIBEx: ie8g or ie8p"
                             : "_CopyBitmaptoDIBEx: ie24RGB");
    if (bitCount == 1) {
        // Entry 0 stays black from the zero fill and entry 1 becomes white.
        std::memset(table + 4, 255, 4);
    } else if (bitCount == 8) {
        for (int32_t i = 0; i < 256; ++i) {
            const TIERGBPixel entry = format == ie8p
                                          ? Bitmap.GetPaletteColor(i)
                                          : TIERGBPixel{uint8_t(i), uint8_t(i), uint8_t(i)};
            table[i * 4] = entry.b;
            table[i * 4 + 1] = entry.g;
            table[i * 4 + 2] = entry.r;
        }
    }
    uint8_t* pixels = table + tableSize;
    const int32_t sourceBytes = Bitmap.RowLen();
    // The positive height in the header means bottom-up rows, so source row Y2 - 1 goes to offset
    // 0.
    for (int32_t y = Y2 - 1; y >= Y1; --y) {
        uint8_t* out = pixels + size_t(Y2 - 1 - y) * rowLength;
        const uint8_t* row = Bitmap.GetScanline(y);
        // At one bit per pixel X1 can fall inside a byte, which memcpy cannot handle.
        if (bitCount == 1)
            IECopyBits(out, row, 0, X1, width, sourceBytes);
        else
            std::memcpy(out, row + size_t(X1) * (bitCount / 8), size_t(width) * (bitCount / 8));
    }
    return block;
}

// Gives an ie1g bitmap for 1-bit input and ie24RGB for the other plain depths. The checks come
// before Allocate, so a refused block leaves Bitmap unchanged.
int32_t IECopyDIBToBitmap(const uint8_t* DIB, int64_t Length, TIEBitmap& Bitmap,
                          const uint8_t* Bits, int64_t BitsLength) {
    if (!DIB || Length < HeaderSize)
        return 0;
    // A size above INT32_MAX turns negative here and fails the HeaderSize test below.
    const int32_t headerSize = int32_t(platform::GetLE32(DIB));
    const int32_t width = int32_t(platform::GetLE32(DIB + 4));
    const int32_t height = int32_t(platform::GetLE32(DIB + 8));
    const int32_t bitCount = platform::GetLE16(DIB + 14);
    const uint32_t compression = platform::GetLE32(DIB + 16);
    const uint32_t colorsUsed = platform::GetLE32(DIB + 32);
    if (headerSize < HeaderSize || headerSize > Length || width <= 0)
        return 0;
    // This branch comes before the height test because the frame copy accepts negative heights.
    if (compression > BI_BITFIELDS)
        return CopyYUVFrame(compression, width, height, bitCount, Bitmap, Bits, BitsLength);
    if (height <= 0)
        return 0;
    // Compressed frames (FourCC codes) and the RLE codes are not decoded here.
    const bool bitFields = compression == BI_BITFIELDS && (bitCount == 16 || bitCount == 32);
    if (compression != BI_RGB && !bitFields)
        return 0;
    int64_t tableEntries = 0;
    switch (bitCount) {
    case 1:
        tableEntries = colorsUsed ? colorsUsed : 2;
        break;
    case 4:
        tableEntries = colorsUsed ? colorsUsed : 16;
        break;
    case 8:
        tableEntries = colorsUsed ? colorsUsed : 256;
        break;
    case 16:
    case 24:
    case 32:
        break;
    default:
        return 0;
    }
    const uint8_t* table = DIB + headerSize;
    // The 64-bit sum cannot wrap on a huge colours-used count, which then fails the Length test.
    // That test matters even with Bits, since the table and masks are read from DIB.
    int64_t pixelStart = headerSize + tableEntries * 4 + (bitFields ? 12 : 0);
    if (pixelStart > Length)
        return 0;
    const int64_t rowLength = DIBRowLength(width, bitCount);
    const uint8_t* pixels = DIB + pixelStart;
    int64_t available = Length - pixelStart;
    if (Bits) {
        pixels = Bits;
        available = BitsLength;
    }
    if (!RowsFit(rowLength, height, available))
        return 0;
    if (!Bitmap.Allocate(width, height, bitCount == 1 ? ie1g : ie24RGB))
        return 0;

    uint32_t masks[3] = {0x7C00, 0x03E0, 0x001F};
    if (bitFields && bitCount == 16)
        for (int32_t i = 0; i < 3; ++i)
            masks[i] = platform::GetLE32(table + 4 * i);
    // The widths move the top bit of each channel to bit 7, for fields packed red, green, blue
    // from the top. With 5-6-5 masks red shifts right by 5 + 6 + 5 - 8 = 8, green by 6 + 5 - 8 =
    // 3, and blue by 5 - 8 = -3, which is left by 3.
    const int32_t r = IEBitFieldWidth(masks[0]), g = IEBitFieldWidth(masks[1]),
                  b = IEBitFieldWidth(masks[2]);
    auto entry = [&](uint32_t Index) {
        // A table may be shorter than the pixel values allow: with 16 colours used, an 8-bit pixel
        // of 200 becomes black instead of reading past the table.
        if (Index >= tableEntries)
            return TIERGBPixel{0, 0, 0};
        const uint8_t* e = table + Index * 4;
        return TIERGBPixel{e[0], e[1], e[2]};
    };
    for (int32_t y = 0; y < height; ++y) {
        // The last stored row is the top of the image: for height 10, y = 0 reads stored row 9.
        const uint8_t* in = pixels + (height - 1 - y) * rowLength;
        uint8_t* out = Bitmap.GetScanline(y);
        if (bitCount == 1) {
            std::memcpy(out, in, size_t(std::min<int64_t>(rowLength, Bitmap.RowLen())));
            continue;
        }
        auto* px = reinterpret_cast<TIERGBPixel*>(out);
        for (int32_t x = 0; x < width; ++x) {
            switch (bitCount) {
            case 4:
                px[x] = entry(x % 2 == 0 ? in[x / 2] >> 4 : in[x / 2] & 15);
                break;
            case 8:
                px[x] = entry(in[x]);
                break;
            case 16: {
                const uint32_t v = platform::GetLE16(in + 2 * x);
                px[x].r = uint8_t(ShiftBy(v & masks[0], r + g + b - 8));
                px[x].g = uint8_t(ShiftBy(v & masks[1], g + b - 8));
                px[x].b = uint8_t(ShiftBy((v & 0xFF) & (masks[2] & 0xFF), b - 8));
                break;
            }
            case 24:
                px[x] = TIERGBPixel{in[3 * x], in[3 * x + 1], in[3 * x + 2]};
                break;
            case 32:
                px[x] = TIERGBPixel{in[4 * x], in[4 * x + 1], in[4 * x + 2]};
                break;
            }
        }
    }
    return bitCount;
}

// Unlike IECopyDIBToBitmap this accepts a negative height and leaves the pixel conversion to the
// drawing functions.
int32_t IECopyDIBToDibbitmap(const uint8_t* DIB, int64_t Length, TIEDibbitmap& Dest,
                             const uint8_t* Bits, int64_t BitsLength) {
    if (!DIB || Length < HeaderSize)
        return 0;
    const int64_t headerSize = platform::GetLE32(DIB);
    const int32_t width = int32_t(platform::GetLE32(DIB + 4));
    const int32_t height = int32_t(platform::GetLE32(DIB + 8));
    const int32_t bitCount = platform::GetLE16(DIB + 14);
    const uint32_t compression = platform::GetLE32(DIB + 16);
    const int64_t colorsUsed = platform::GetLE32(DIB + 32);
    if (headerSize < HeaderSize || headerSize > Length || width <= 0 || height == 0 ||
        height == INT32_MIN)
        return 0;
    int64_t tableEntries = 0;
    switch (bitCount) {
    case 1:
    case 4:
    case 8:
        tableEntries = colorsUsed ? colorsUsed : int64_t(1) << bitCount;
        break;
    case 16:
    case 24:
    case 32:
        break;
    default:
        return 0;
    }
    // The drawing reads the colour table and, after a plain 40-byte header, the three masks.
    const bool fields = compression == BI_BITFIELDS && (bitCount == 16 || bitCount == 32);
    const bool drawable = compression == BI_RGB || fields;
    const int64_t pixelStart = headerSize + tableEntries * 4 + (fields ? 12 : 0);
    if (pixelStart > Length)
        return 0;
    const int32_t rows = height < 0 ? -height : height;
    const uint8_t* pixels = Bits ? Bits : DIB + pixelStart;
    const int64_t available = Bits ? BitsLength : Length - pixelStart;
    // Compressed pixels are not drawn. Dest is emptied but the bit count is still answered, so a
    // non-zero result does not prove that Dest holds an image.
    if (!drawable) {
        Dest.FreeImage();
        return bitCount;
    }
    if (!RowsFit(DIBRowLength(width, bitCount), rows, available) ||
        !Dest.AllocateBits(width, rows, bitCount == 1 ? 1 : 24))
        return 0;
    const intptr_t handle = IEDrawDibOpen();
    IEDrawDibDraw(handle, Dest.Canvas(), 0, 0, width, rows, DIB, pixels, 0, 0, width, rows, 0);
    IEDrawDibClose(handle);
    return bitCount;
}

bool IEBitmapsEqual(TIEBitmap& A, TIEBitmap& B) {
    const TIEPixelFormat format = A.PixelFormat();
    if (A.Width() != B.Width() || A.Height() != B.Height() || format != B.PixelFormat() ||
        A.HasAlphaChannel() != B.HasAlphaChannel())
        return false;
    if (format == ie8p &&
        (A.GetPaletteLength() != B.GetPaletteLength() ||
         !std::equal(A.Palette(), A.Palette() + A.GetPaletteLength(), B.Palette())))
        return false;
    const auto rowsEqual = [](TIEBitmap& X, TIEBitmap& Y) {
        const int64_t bits = int64_t(X.Width()) * IEBitsPerPixel[X.PixelFormat()];
        const size_t whole = size_t(bits / 8);
        const int32_t rest = int32_t(bits % 8);
        // Masks off the unused bits of the last byte: 10 pixels at 1 bit give whole = 1, rest = 2
        // and mask 0xC0.
        const uint8_t lastMask = uint8_t(0xFF00 >> rest);
        for (int32_t y = 0; y < X.Height(); ++y) {
            const uint8_t* a = X.GetScanline(y);
            const uint8_t* b = Y.GetScanline(y);
            if (std::memcmp(a, b, whole) != 0 || (rest && ((a[whole] ^ b[whole]) & lastMask)))
                return false;
        }
        return true;
    };
    // Both bitmaps have an alpha channel or neither does by now, so testing A is enough.
    return rowsEqual(A, B) &&
           (!A.HasAlphaChannel() || rowsEqual(*A.EnsureAlphaChannel(), *B.EnsureAlphaChannel()));
}

} // namespace imaging
