/*
 * Provides two bitmap holders and the drawing of packed DIBs. TIEDibbitmap keeps its pixels in a
 * platform bitmap that can also be drawn on, while TIEWorkBitmap owns a bare memory block; both
 * reset their dimensions to zero when freed. IEDrawDibDraw is separate from them: it has DecodeDib
 * turn header and bits into a 32-bit image, then clips, scales and paints that image. The drawing
 * handle carries no state, so open, realize and close do no work.
 */
#include "imaging/core/iebitmap_dib.h"

#include "imaging/core/hyieutils_memory.h"
#include "imaging/core/hyieutils_numeric.h"

#include "platform/gui/Bitmap.h"

#include <QImage>
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace imaging {

// ---- TIEDibbitmap ----

TIEDibbitmap::TIEDibbitmap() = default;
TIEDibbitmap::~TIEDibbitmap() = default;

uint8_t* TIEDibbitmap::GetScanline(int32_t Row) {
    return fBitmap ? fBitmap->ScanLine(Row) : nullptr;
}

TIEPixelFormat TIEDibbitmap::GetPixelFormat() {
    // An empty bitmap has a bit count of 0 and therefore reports ieNoPixelFormat.
    return fBitCount == 1 ? ie1g : fBitCount == 24 ? ie24RGB : ieNoPixelFormat;
}

bool TIEDibbitmap::Allocate(int32_t Width, int32_t Height, TIEPixelFormat PixelFormat) {
    if (PixelFormat != ie1g && PixelFormat != ie24RGB)
        return false;
    return AllocateBits(Width, Height, PixelFormat == ie1g ? 1 : 24);
}

bool TIEDibbitmap::AllocateBits(int32_t Width, int32_t Height, int32_t BitCount) {
    // Rows whose bit length passes the integers cannot be had.
    if (Width <= 0 || Height <= 0 || (BitCount != 1 && BitCount != 24) ||
        int64_t(Width) * BitCount > INT32_MAX - 31)
        return false;
    // From here on the old image is gone, so a failure of the memory check below leaves the bitmap
    // empty.
    FreeImage();
    const int32_t rowLen = IEBitmapRowLength(Width, BitCount, 32);
    if (rowLen <= 0 || int64_t(rowLen) * Height > IEGetPhysicalMemory(false))
        return false;
    fBitmap = std::make_unique<platform::TBitmap>(
        Width, Height, BitCount == 1 ? platform::pf1bit : platform::pf24bit);
    // Set only once the bitmap exists; if its construction throws, the fields still hold the zeros
    // from FreeImage.
    fWidth = Width;
    fHeight = Height;
    fBitCount = BitCount;
    fRowLen = rowLen;
    return true;
}

void TIEDibbitmap::FreeImage() {
    fBitmap.reset();
    fWidth = fHeight = fBitCount = fRowLen = 0;
}

void TIEDibbitmap::Assign(TIEBaseBitmap* Source) {
    auto* source = dynamic_cast<TIEDibbitmap*>(Source);
    // Self-assignment must stop here, because AllocateBits would free the very bitmap to be
    // copied. A source of another class, or one without an image, leaves this bitmap unchanged.
    if (!source || source == this || !source->fBitmap)
        return;
    if (AllocateBits(source->fWidth, source->fHeight, source->fBitCount))
        fBitmap->Assign(*source->fBitmap);
}

platform::TCanvas* TIEDibbitmap::Canvas() {
    // The canvas is reached through fBitmap, so fetch it again after an allocation replaces that
    // bitmap.
    return fBitmap ? &fBitmap->Canvas() : nullptr;
}

// ---- TIEWorkBitmap ----

TIEWorkBitmap::TIEWorkBitmap(int32_t Width, int32_t Height, int32_t BitCount) {
    // A failed allocation is not reported from here; Bits tells whether there is a buffer.
    if (Width > 0 && Height > 0)
        Allocate(Width, Height, BitCount);
}

TIEWorkBitmap::~TIEWorkBitmap() {
    FreeBits();
}

bool TIEWorkBitmap::Allocate(int32_t Width, int32_t Height, int32_t BitCount) {
    // A request for the same geometry reuses the buffer with its old contents, so callers that
    // need a blank one must clear it.
    if (Bits && Width == this->Width && Height == this->Height && BitCount == this->BitCount)
        return true;
    // The old buffer goes before the new size is checked, so any failure below leaves the object
    // empty.
    FreeBits();
    const int32_t rowLen = IEBitmapRowLength(Width, BitCount, 32);
    if (Width <= 0 || Height <= 0 || rowLen <= 0)
        return false;
    Bits = static_cast<uint8_t*>(IEAllocHeapOrGlobal(int64_t(rowLen) * Height));
    if (!Bits)
        return false;
    this->Width = Width;
    this->Height = Height;
    this->BitCount = BitCount;
    RowLen = rowLen;
    return true;
}

void TIEWorkBitmap::FreeBits() {
    void* bits = Bits;
    IEFreeHeapOrGlobal(bits);
    Bits = nullptr;
    // Zeroed together with Bits so that no dimensions outlive the buffer they describe.
    Width = Height = BitCount = RowLen = 0;
}

// ---- video drawing ----

namespace {

// Copies bytes because packed headers and rows give no alignment guarantee. Values are taken in
// host byte order, which matches the DIB layout on little-endian machines.
template <typename T> T Load(const uint8_t* p) {
    T value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

// One channel of a bit-field pixel scaled to 0..255.
uint8_t FieldValue(uint32_t pixel, uint32_t mask) {
    if (mask == 0)
        return 0;
    // The lowest set bit gives the shift, and the shifted mask is the channel's largest value.
    // With mask 0x7C00 and pixel 0x4000 the shift is 10 and the result 16 * 255 / 31 = 131.
    const int shift = std::countr_zero(mask);
    const uint32_t max = mask >> shift;
    return uint8_t(((pixel & mask) >> shift) * 255 / max);
}

// The pixels of an uncompressed packed DIB as 32-bit RGB, or a null image for a layout that is
// not drawn.
QImage DecodeDib(const uint8_t* header, const uint8_t* bits) {
    const uint32_t headerSize = Load<uint32_t>(header);
    const int32_t width = Load<int32_t>(header + 4);
    const int32_t rawHeight = Load<int32_t>(header + 8);
    const int bitCount = Load<uint16_t>(header + 14);
    const uint32_t compression = Load<uint32_t>(header + 16);
    const uint32_t colorsUsed = Load<uint32_t>(header + 32);
    // Compression 3 means the channel masks are given explicitly, which applies only to 16 and 32
    // bits.
    const bool fields = compression == 3 && (bitCount == 16 || bitCount == 32);
    const bool knownDepth = bitCount == 1 || bitCount == 4 || bitCount == 8 || bitCount == 16 ||
                            bitCount == 24 || bitCount == 32;
    // INT32_MIN is refused because its absolute value does not fit in 32 bits.
    if (headerSize < 40 || width <= 0 || rawHeight == 0 || rawHeight == INT32_MIN || !knownDepth ||
        !(compression == 0 || fields))
        return QImage();
    const int32_t height = std::abs(rawHeight);
    // Rows are padded to four bytes: 5 pixels at 24 bits are 120 bits, which become 16 bytes.
    const int64_t stride = (int64_t(width) * bitCount + 31) / 32 * 4;
    const uint8_t* extra = header + headerSize;
    // Without explicit masks, 16-bit pixels have five bits per channel and 32-bit pixels have
    // eight.
    uint32_t masks[3] = {0x7C00, 0x03E0, 0x001F};
    if (bitCount == 32)
        masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
    if (fields) {
        // Either way the masks start 40 bytes in: right behind a 40-byte header, or inside a
        // longer one.
        const uint8_t* m = headerSize == 40 ? extra : header + 40;
        for (int i = 0; i < 3; ++i)
            masks[i] = Load<uint32_t>(m + 4 * i);
        if (headerSize == 40)
            extra += 12;
    }
    QRgb colors[256] = {};
    if (bitCount <= 8) {
        // A count of zero stands for the full palette, such as 16 entries at 4 bits. The cap
        // protects the array, and indexes past the count keep the zero entry and come out black.
        const uint32_t count = std::min<uint32_t>(colorsUsed ? colorsUsed : 1u << bitCount, 256);
        for (uint32_t i = 0; i < count; ++i)
            colors[i] = qRgb(extra[4 * i + 2], extra[4 * i + 1], extra[4 * i]);
    }
    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull())
        return image;
    for (int32_t y = 0; y < height; ++y) {
        // A positive height means the rows are stored bottom-up: with height 3, output row 0 reads
        // stored row 2.
        const uint8_t* row = bits + stride * (rawHeight > 0 ? height - 1 - y : y);
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int32_t x = 0; x < width; ++x) {
            switch (bitCount) {
            case 1:
                // The leftmost pixel is the highest bit: x = 10 reads byte 1 shifted right by 5.
                out[x] = colors[(row[x >> 3] >> (7 - (x & 7))) & 1];
                break;
            case 4:
                // Even columns sit in the high half of the byte.
                out[x] = colors[(row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15];
                break;
            case 8:
                out[x] = colors[row[x]];
                break;
            case 24:
                out[x] = qRgb(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
                break;
            // Only 16 and 32 bits get here, as other depths were handled above or refused earlier.
            default: {
                const uint32_t p =
                    bitCount == 16 ? Load<uint16_t>(row + 2 * x) : Load<uint32_t>(row + 4 * x);
                out[x] =
                    qRgb(FieldValue(p, masks[0]), FieldValue(p, masks[1]), FieldValue(p, masks[2]));
                break;
            }
            }
        }
    }
    return image;
}

} // namespace

intptr_t IEDrawDibOpen() {
    // Nonzero, so that a caller testing the handle against zero sees success.
    return 1;
}

bool IEDrawDibDraw(intptr_t, platform::TCanvas* Canvas, int32_t DstX, int32_t DstY,
                   int32_t DstWidth, int32_t DstHeight, const uint8_t* Header, const uint8_t* Bits,
                   int32_t SrcX, int32_t SrcY, int32_t SrcWidth, int32_t SrcHeight, uint32_t) {
    if (!Canvas || !Header || !Bits)
        return false;
    const QImage dib = DecodeDib(Header, Bits);
    if (dib.isNull())
        return false;
    // Source coordinates count from the top of the decoded image, even when the DIB is stored
    // bottom-up. Whatever remains after clipping is stretched over the full destination rectangle.
    const QRect source = QRect(SrcX, SrcY, SrcWidth, SrcHeight).intersected(dib.rect());
    // Nothing to paint counts as success; false is kept for null arguments and undecodable DIBs.
    if (source.isEmpty() || DstWidth <= 0 || DstHeight <= 0)
        return true;
    QImage part = dib.copy(source);
    // Scaling takes the nearest pixel without smoothing and is skipped when the sizes already
    // agree.
    if (part.width() != DstWidth || part.height() != DstHeight)
        part = part.scaled(DstWidth, DstHeight, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    Canvas->DrawQImage(DstX, DstY, part);
    return true;
}

uint32_t IEDrawDibRealize(intptr_t, platform::TCanvas*, bool) {
    // DecodeDib has already resolved palette colours to RGB, so there are no entries to realize.
    return 0;
}

bool IEDrawDibClose(intptr_t) {
    return true;
}

} // namespace imaging
