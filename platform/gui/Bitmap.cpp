#include "platform/gui/Bitmap.h"

#include "platform/rtl/Exception.h"
#include "platform/rtl/Format.h"

#include <algorithm>
#include <cstring>
#include <fstream>

namespace platform {
namespace {

QImage::Format QtFormat(TPixelFormat format) {
    switch (format) {
    case pf1bit:
        return QImage::Format_Mono;
    case pf8bit:
        return QImage::Format_Indexed8;
    case pf15bit:
        return QImage::Format_RGB555;
    case pf16bit:
        return QImage::Format_RGB16;
    case pf24bit:
        return QImage::Format_BGR888;
    default:
        return QImage::Format_RGB32;
    }
}

int BitsOf(TPixelFormat format) {
    switch (format) {
    case pf1bit:
        return 1;
    case pf8bit:
        return 8;
    case pf15bit:
    case pf16bit:
        return 16;
    case pf24bit:
        return 24;
    default:
        return 32;
    }
}

int StrideOf(int width, TPixelFormat format) {
    return (width * BitsOf(format) + 31) / 32 * 4;
}

bool Indexed(TPixelFormat format) {
    return format == pf1bit || format == pf8bit;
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
    fCanvas->EndPainting();
    fPainted = false;
    fPaintCopy = QImage();
    fWidth = std::max(0, width);
    fHeight = std::max(0, height);
    fFormat = format;
    fStride = StrideOf(fWidth, format);
    fBits.assign(size_t(fStride) * size_t(fHeight), 0);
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
    const QImage rows = ConvertTo(fPaintCopy, fFormat, fPalette);
    for (int y = 0; y < fHeight; ++y)
        CopyRowPixels(self.fBits.data() + size_t(y) * size_t(fStride), rows.constScanLine(y),
                      fWidth, BitsOf(fFormat));
    fPainted = false;
    fPaintCopy = QImage();
}

QImage* TBitmap::PaintSurface() {
    if (Empty())
        return nullptr;
    if (fFormat == pf32bit)
        return &fView;
    if (!fPainted) {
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
    const std::vector<uint8_t> old = std::move(fBits);
    const int oldStride = fStride;
    const int oldWidth = fWidth;
    const int oldHeight = fHeight;
    Allocate(width, height, fFormat);
    for (int y = 0; y < std::min(oldHeight, fHeight); ++y)
        CopyRowPixels(fBits.data() + size_t(y) * size_t(fStride),
                      old.data() + size_t(y) * size_t(oldStride), std::min(oldWidth, fWidth),
                      BitsOf(fFormat));
    Changed();
}

void TBitmap::SetPixelFormat(TPixelFormat format) {
    if (format == fFormat)
        return;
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
    // Black and white in either order (Qt's reader may swap the entries of a 1-bit file).
    const QList<QRgb> table = image.colorTable();
    const bool blackWhite =
        table.size() == 2 && table.contains(qRgb(0, 0, 0)) && table.contains(qRgb(255, 255, 255));
    TPixelFormat format = pf32bit;
    switch (image.format()) {
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
    case QImage::Format_Indexed8:
        format = blackWhite ? pf1bit : pf8bit;
        break;
    case QImage::Format_RGB555:
        format = pf15bit;
        break;
    case QImage::Format_RGB16:
        format = pf16bit;
        break;
    case QImage::Format_RGB888:
    case QImage::Format_BGR888:
        format = pf24bit;
        break;
    default:
        break;
    }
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
