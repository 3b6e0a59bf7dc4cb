#include "platform/gui/Bitmap.h"

#include "platform/gui/PixelRows.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Format.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>

namespace platform {
namespace {

// What each pixel format is, in the order of TPixelFormat: the QImage format that wraps its
// rows, the bits per pixel, and whether a pixel is an index into the palette.
struct TPixelFormatInfo {
    QImage::Format QtFormat;
    int Bits;
    bool Indexed;
};

constexpr TPixelFormatInfo kPixelFormats[] = {
    {QImage::Format_Mono, 1, true},     // pf1bit
    {QImage::Format_Indexed8, 8, true}, // pf8bit
    {QImage::Format_RGB555, 16, false}, // pf15bit
    {QImage::Format_RGB16, 16, false},  // pf16bit
    {QImage::Format_BGR888, 24, false}, // pf24bit
    {QImage::Format_RGB32, 32, false},  // pf32bit
};
static_assert(std::size(kPixelFormats) == pf32bit + 1);

const TPixelFormatInfo& InfoOf(TPixelFormat format) {
    return kPixelFormats[std::min<size_t>(format, pf32bit)];
}

QImage::Format QtFormat(TPixelFormat format) {
    return InfoOf(format).QtFormat;
}

int BitsOf(TPixelFormat format) {
    return InfoOf(format).Bits;
}

// Bytes per row, padded to a multiple of 4. A row must stay addressable as a QImage row, whose
// bit count is an int: longer rows raise platform::Exception.
int StrideOf(int width, TPixelFormat format) {
    const int64_t bits = int64_t(width) * BitsOf(format);
    if (bits > std::numeric_limits<int>::max() - 31)
        throw Exception(
            Format("A bitmap row of %d pixels at %d bits is too long", width, BitsOf(format)));
    return int((bits + 31) / 32 * 4);
}

bool Indexed(TPixelFormat format) {
    return InfoOf(format).Indexed;
}

// The pixel format whose rows a QImage of this format has as they stand (a 1-bit or 8-bit
// image in either bit order or palette size, 24 bits in either byte order); pf32bit for the
// others, which are converted.
TPixelFormat PixelFormatOf(QImage::Format format) {
    if (format == QImage::Format_MonoLSB)
        format = QImage::Format_Mono;
    else if (format == QImage::Format_RGB888)
        format = QImage::Format_BGR888;
    for (size_t i = 0; i < std::size(kPixelFormats); ++i) {
        if (kPixelFormats[i].QtFormat == format)
            return TPixelFormat(i);
    }
    return pf32bit;
}

// Black and white for pf1bit; for pf8bit the 3-3-2 palette, in which index bits bbgggrrr
// give the colour (the layout of 8-bit BGR pictures).
std::vector<TColor> DefaultPalette(TPixelFormat format) {
    if (format == pf1bit)
        return {clBlack, clWhite};
    if (format != pf8bit)
        return {};
    std::vector<TColor> palette(256);
    for (int i = 0; i < 256; ++i)
        palette[size_t(i)] = RGB(uint8_t((i & 7) * 255 / 7), uint8_t((i >> 3 & 7) * 255 / 7),
                                 uint8_t((i >> 6) * 255 / 3));
    return palette;
}

QList<QRgb> ColorTable(const std::vector<TColor>& palette) {
    QList<QRgb> table;
    table.reserve(qsizetype(palette.size()));
    for (TColor color : palette)
        table.append(ToPixel(color));
    return table;
}

// The image converted to a bitmap layout; indexed layouts take the nearest palette entry.
QImage ConvertTo(const QImage& image, TPixelFormat format, const std::vector<TColor>& palette) {
    if (Indexed(format))
        return image.convertToFormat(QImage::Format_RGB32)
            .convertToFormat(QtFormat(format), ColorTable(palette),
                             Qt::ThresholdDither | Qt::AvoidDither);
    return image.convertToFormat(QtFormat(format));
}

// Copies the first pixels of a row; bits of a last partial byte beyond them stay clear, so
// the padding of 1-bit rows never holds stray pixels.
void CopyRowPixels(uint8_t* to, const uint8_t* from, int pixels, int bits) {
    const size_t bitCount = size_t(pixels) * size_t(bits);
    std::memcpy(to, from, bitCount / 8);
    if (const int rest = int(bitCount % 8))
        to[bitCount / 8] = uint8_t(from[bitCount / 8] & (0xFF << (8 - rest)));
}

// True when a palette is the 256 grays, each at its own index, so that a gray pixel's level
// is the index of its nearest entry.
bool IsGrayRamp(const std::vector<TColor>& palette) {
    if (palette.size() != 256)
        return false;
    for (uint32_t i = 0; i < 256; ++i)
        if (ToPixel(palette[i]) != (0xFF000000u | i * 0x010101u))
            return false;
    return true;
}

// The 32-bit copy of 24-bit rows or of 8-bit rows with a full palette, made on this thread;
// a null image for other layouts.
QImage ExpandedRows(const QImage& view, const std::vector<TColor>& palette) {
    const bool lookup = view.format() == QImage::Format_Indexed8 && palette.size() == 256;
    if (view.format() != QImage::Format_BGR888 && !lookup)
        return QImage();
    QImage expanded(view.width(), view.height(), QImage::Format_RGB32);
    uint32_t colours[256];
    for (size_t i = 0; lookup && i < 256; ++i)
        colours[i] = ToPixel(palette[i]);
    const TPixelRowKernels& kernels = PixelRowKernels();
    for (int y = 0; y < view.height(); ++y) {
        const uint8_t* from = view.constScanLine(y);
        auto* to = reinterpret_cast<uint32_t*>(expanded.scanLine(y));
        if (!lookup)
            kernels.ExpandBGR(to, from, view.width());
        else
            for (int x = 0; x < view.width(); ++x)
                to[x] = colours[from[x]];
    }
    return expanded;
}

void Put16(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(uint8_t(value >> shift));
}

} // namespace

// The canvas of a bitmap: paints the bitmap's 32-bit pixels and reports each change.
class TBitmap::BitmapCanvas : public TCanvas {
public:
    explicit BitmapCanvas(TBitmap& owner) : fOwner(owner) {}
    ~BitmapCanvas() override { EndPainting(); }
    const QImage* SourceImage() const override { return fOwner.CurrentPixels(); }
    using TCanvas::EndPainting;

protected:
    QImage* AcquireSurface() override { return fOwner.PaintSurface(); }
    void Changed() override { fOwner.Changed(); }

private:
    TBitmap& fOwner;
};

TBitmap::TBitmap() : fCanvas(std::make_unique<BitmapCanvas>(*this)) {}

TBitmap::TBitmap(int width, int height, TPixelFormat format) : TBitmap() {
    fPalette = DefaultPalette(format);
    Allocate(width, height, format);
}

TBitmap::~TBitmap() = default;

void TBitmap::Allocate(int width, int height, TPixelFormat format) {
    width = std::max(0, width);
    height = std::max(0, height);
    const int stride = StrideOf(width, format);
    // The rows first: when they cannot be had the bitmap stays as it was.
    fBits.assign(size_t(stride) * size_t(height), 0);
    fCanvas->EndPainting();
    fPainted = false;
    fPaintCopy = QImage();
    fWidth = width;
    fHeight = height;
    fFormat = format;
    fStride = stride;
    RebuildView();
}

void TBitmap::RebuildView() {
    fView = Empty() ? QImage() : Image();
}

QImage TBitmap::Image() {
    Flush();
    if (Empty())
        return QImage();
    QImage image(fBits.data(), fWidth, fHeight, fStride, QtFormat(fFormat));
    if (Indexed(fFormat))
        image.setColorTable(ColorTable(fPalette));
    return image;
}

void TBitmap::TakeImage(const QImage& image, TPixelFormat format) {
    Allocate(image.width(), image.height(), format);
    for (int y = 0; y < fHeight; ++y)
        CopyRowPixels(fBits.data() + size_t(y) * size_t(fStride), image.constScanLine(y), fWidth,
                      BitsOf(format));
}

void TBitmap::Flush() const {
    if (!fPainted)
        return;
    auto& self = const_cast<TBitmap&>(*this);
    self.fCanvas->EndPainting();
    if (!self.PackRows()) {
        const QImage rows = ConvertTo(fPaintCopy, fFormat, fPalette);
        for (int y = 0; y < fHeight; ++y)
            CopyRowPixels(self.fBits.data() + size_t(y) * size_t(fStride), rows.constScanLine(y),
                          fWidth, BitsOf(fFormat));
    }
    fPainted = false;
    fPaintCopy = QImage();
}

bool TBitmap::PackRows() {
    // Straight into the rows on this thread: no converted whole-image copy to allocate and copy
    // again. 8-bit rows only under the gray palette, while every pixel is gray.
    const bool gray = fFormat == pf8bit && IsGrayRamp(fPalette);
    if (fFormat != pf24bit && !gray)
        return false;
    const TPixelRowKernels& kernels = PixelRowKernels();
    for (int y = 0; y < fHeight; ++y) {
        uint8_t* to = fBits.data() + size_t(y) * size_t(fStride);
        const auto* from = reinterpret_cast<const uint32_t*>(fPaintCopy.constScanLine(y));
        if (!gray)
            kernels.PackBGR(to, from, fWidth);
        else if (!PackGrayRow(to, from, fWidth))
            return false;
    }
    return true;
}

QImage* TBitmap::PaintSurface() {
    if (Empty())
        return nullptr;
    if (fFormat == pf32bit)
        return &fView;
    if (!fPainted) {
        fPaintCopy = ExpandedRows(fView, fPalette);
        if (fPaintCopy.isNull())
            fPaintCopy = fView.convertToFormat(QImage::Format_RGB32);
        fPainted = true;
    }
    return &fPaintCopy;
}

const QImage* TBitmap::CurrentPixels() const {
    return fPainted ? &fPaintCopy : &fView;
}

void TBitmap::Changed() {
    if (OnChange)
        OnChange(*this);
}

void TBitmap::Assign(const TBitmap& source) {
    if (&source == this)
        return;
    source.Flush();
    fPalette = source.fPalette;
    Allocate(source.fWidth, source.fHeight, source.fFormat);
    fBits = source.fBits;
    RebuildView();
    fTransparentColor = source.fTransparentColor;
    fTransparent = source.fTransparent;
    Changed();
}

void TBitmap::SetSize(int width, int height) {
    width = std::max(0, width);
    height = std::max(0, height);
    if (width == fWidth && height == fHeight)
        return;
    Flush();
    std::vector<uint8_t> old = std::move(fBits);
    const int oldStride = fStride;
    const int oldWidth = fWidth;
    const int oldHeight = fHeight;
    try {
        Allocate(width, height, fFormat);
    } catch (...) {
        fBits = std::move(old);
        throw;
    }
    for (int y = 0; y < std::min(oldHeight, fHeight); ++y)
        CopyRowPixels(fBits.data() + size_t(y) * size_t(fStride),
                      old.data() + size_t(y) * size_t(oldStride), std::min(oldWidth, fWidth),
                      BitsOf(fFormat));
    Changed();
}

void TBitmap::SetPixelFormat(TPixelFormat format) {
    if (format == fFormat)
        return;
    StrideOf(fWidth, format); // a layout whose rows are too long raises before anything changes
    Flush();
    std::vector<TColor> palette = DefaultPalette(format);
    if (Empty()) {
        fPalette = std::move(palette);
        Allocate(fWidth, fHeight, format);
    } else {
        const QImage converted = ConvertTo(fView, format, palette);
        fPalette = std::move(palette);
        TakeImage(converted, format);
    }
    Changed();
}

int TBitmap::BitsPerPixel() const {
    return BitsOf(fFormat);
}

uint8_t* TBitmap::ScanLine(int y) {
    Flush();
    if (y < 0 || y >= fHeight)
        return nullptr;
    return fBits.data() + size_t(y) * size_t(fStride);
}

const uint8_t* TBitmap::ScanLine(int y) const {
    return const_cast<TBitmap*>(this)->ScanLine(y);
}

TCanvas& TBitmap::Canvas() {
    return *fCanvas;
}

const TCanvas& TBitmap::Canvas() const {
    return *fCanvas;
}

void TBitmap::SetPalette(const std::vector<TColor>& palette) {
    if (fFormat != pf8bit || palette == fPalette)
        return;
    Flush();
    fPalette.assign(palette.begin(), palette.begin() + std::min<ptrdiff_t>(256, palette.size()));
    RebuildView();
    Changed();
}

TColor TBitmap::TransparentColor() const {
    if (fTransparentColor != clDefault)
        return fTransparentColor;
    if (Empty())
        return clNone;
    return FromPixel(CurrentPixels()->pixel(0, fHeight - 1));
}

void TBitmap::SetTransparentColor(TColor color) {
    if (color == fTransparentColor)
        return;
    fTransparentColor = color;
    Changed();
}

void TBitmap::SetTransparent(bool transparent) {
    if (transparent == fTransparent)
        return;
    fTransparent = transparent;
    Changed();
}

void TBitmap::SetMonochrome(bool monochrome) {
    if (monochrome)
        SetPixelFormat(pf1bit);
    else if (Monochrome())
        SetPixelFormat(pf32bit);
}

void TBitmap::LoadFromFile(const std::string& path) {
    const QImage image(QString::fromStdString(path));
    if (image.isNull())
        throw Exception(Format("Cannot read the image \"%s\"", path));
    TakeLoadedImage(image);
}

void TBitmap::LoadFromBmp(const std::vector<uint8_t>& bytes) {
    QImage image;
    if (!image.loadFromData(bytes.data(), int(bytes.size()), "BMP"))
        throw Exception("Bitmap image is not valid");
    TakeLoadedImage(image);
}

void TBitmap::TakeLoadedImage(const QImage& image) {
    // Black and white in either order (Qt's reader may swap the entries of a 1-bit file).
    const QList<QRgb> table = image.colorTable();
    const bool blackWhite =
        table.size() == 2 && table.contains(qRgb(0, 0, 0)) && table.contains(qRgb(255, 255, 255));
    TPixelFormat format = PixelFormatOf(image.format());
    if (Indexed(format))
        format = blackWhite ? pf1bit : pf8bit;
    if (format == pf8bit) {
        const QImage indexed = image.convertToFormat(QImage::Format_Indexed8);
        fPalette.clear();
        for (QRgb entry : indexed.colorTable())
            fPalette.push_back(FromPixel(entry));
        TakeImage(indexed, format);
    } else {
        fPalette = DefaultPalette(format);
        TakeImage(ConvertTo(image, format, fPalette), format);
    }
    Changed();
}

void TBitmap::LoadFromResourceName(const std::string& name) {
    LoadFromFile(":/bitmaps/" + name + ".bmp");
}

std::vector<uint8_t> TBitmap::SaveToBmp() const {
    Flush();
    constexpr uint32_t fileHeaderSize = 14;
    constexpr uint32_t infoHeaderSize = 40;
    const bool bitFields = fFormat == pf16bit;
    const uint32_t tableSize = Indexed(fFormat) ? uint32_t(fPalette.size()) * 4 : 0;
    const uint32_t offset = fileHeaderSize + infoHeaderSize + (bitFields ? 12 : 0) + tableSize;
    const uint32_t imageSize = uint32_t(fStride) * uint32_t(fHeight);

    std::vector<uint8_t> out;
    out.reserve(offset + imageSize);
    out.push_back('B');
    out.push_back('M');
    Put32(out, offset + imageSize);
    Put32(out, 0); // two reserved words
    Put32(out, offset);
    Put32(out, infoHeaderSize);
    Put32(out, uint32_t(fWidth));
    Put32(out, uint32_t(fHeight)); // positive: rows stored bottom-up
    Put16(out, 1);                 // planes
    Put16(out, uint16_t(BitsOf(fFormat)));
    Put32(out, bitFields ? 3 : 0); // BI_BITFIELDS for 5-6-5, else BI_RGB (16 bits: 5-5-5)
    Put32(out, imageSize);
    Put32(out, 3780); // 96 pixels per inch, in pixels per metre
    Put32(out, 3780);
    Put32(out, Indexed(fFormat) ? uint32_t(fPalette.size()) : 0);
    Put32(out, 0);
    if (bitFields) {
        Put32(out, 0xF800);
        Put32(out, 0x07E0);
        Put32(out, 0x001F);
    }
    if (Indexed(fFormat))
        for (TColor color : fPalette) {
            out.push_back(GetBValue(color));
            out.push_back(GetGValue(color));
            out.push_back(GetRValue(color));
            out.push_back(0);
        }
    for (int y = fHeight - 1; y >= 0; --y) {
        const uint8_t* row = fBits.data() + size_t(y) * size_t(fStride);
        out.insert(out.end(), row, row + fStride);
    }
    return out;
}

void TBitmap::SaveToFile(const std::string& path) const {
    const std::vector<uint8_t> bytes = SaveToBmp();
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (file)
        file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!file)
        throw Exception(Format("Cannot write the file \"%s\"", path));
}

} // namespace platform
