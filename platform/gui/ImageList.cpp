/*
 * Cuts bitmaps into images of one size and draws them by index. Add and AddMasked differ only in
 * how they mark transparent pixels: each fills a one-bit map of the bitmap's size and hands it
 * with the colours to AddPieces, which cuts both alike and appends the results. Changed() is
 * emitted after the list has been altered, so listeners see the new count.
 */
#include "platform/gui/ImageList.h"

#include "platform/gui/Bitmap.h"
#include "platform/gui/Canvas.h"

#include <algorithm>

namespace platform {
namespace {

// Gives a null image when the bitmap has no pixels; adding that still appends one image, wholly
// transparent.
QImage Pixels32(const TBitmap& bitmap) {
    const QImage* pixels = bitmap.Canvas().SourceImage();
    return pixels ? pixels->convertToFormat(QImage::Format_RGB32) : QImage();
}

// A grey copy with the same transparency, lightened halfway toward the button face.
QImage Disabled(const QImage& image) {
    // Alpha is kept apart from the colours here, so the averages below need not stay within a
    // premultiplied pixel's alpha.
    QImage grey = image.convertToFormat(QImage::Format_ARGB32);
    const QColor face = ToQColor(clBtnFace);
    for (int y = 0; y < grey.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(grey.scanLine(y));
        for (int x = 0; x < grey.width(); ++x) {
            // A level of 100 against a face component of 240 gives 170.
            const int level = qGray(row[x]);
            row[x] = qRgba((level + face.red()) / 2, (level + face.green()) / 2,
                           (level + face.blue()) / 2, qAlpha(row[x]));
        }
    }
    return grey;
}

} // namespace

TImageList::TImageList(int width, int height, QObject* parent)
    : QObject(parent), fWidth(width), fHeight(height) {}

int TImageList::AddPieces(const QImage& colours, const QImage& transparent) {
    const int first = Count();
    // The division drops a remainder: with a list width of 16, a bitmap 40 wide gives two images
    // and its last 8 columns are left out, while one 10 wide still gives one.
    const int pieces = std::max(1, colours.width() / std::max(1, fWidth));
    for (int i = 0; i < pieces; ++i) {
        QImage image(fWidth, fHeight, QImage::Format_ARGB32_Premultiplied);
        // A new QImage starts with undefined pixels, and the loops below skip masked pixels and
        // those beyond the bitmap.
        image.fill(Qt::transparent);
        for (int y = 0; y < std::min(fHeight, colours.height()); ++y)
            for (int x = 0; x < fWidth && i * fWidth + x < colours.width(); ++x)
                if (!transparent.pixelIndex(i * fWidth + x, y))
                    image.setPixel(x, y, colours.pixel(i * fWidth + x, y));
        fImages.push_back(std::move(image));
    }
    emit Changed();
    return first;
}

int TImageList::Add(const TBitmap& image, const TBitmap* mask) {
    const QImage colours = Pixels32(image);
    // Opaque unless a mask says otherwise: index 1 marks a transparent pixel below.
    QImage transparent(colours.size(), QImage::Format_Mono);
    transparent.fill(0);
    if (mask) {
        const QImage maskPixels = Pixels32(*mask);
        // Where the mask is smaller than the image, the pixels it does not reach stay opaque.
        for (int y = 0; y < std::min(colours.height(), maskPixels.height()); ++y)
            for (int x = 0; x < std::min(colours.width(), maskPixels.width()); ++x)
                if ((maskPixels.pixel(x, y) & 0xFFFFFF) == 0xFFFFFF)
                    transparent.setPixel(x, y, 1);
    }
    return AddPieces(colours, transparent);
}

int TImageList::AddMasked(const TBitmap& image, TColor maskColor) {
    const QImage colours = Pixels32(image);
    QImage transparent(colours.size(), QImage::Format_Mono);
    transparent.fill(0);
    // Only the three colour bytes are compared, because Format_RGB32 pixels carry 0xFF in the top
    // byte.
    const uint32_t key = ToPixel(maskColor) & 0xFFFFFF;
    for (int y = 0; y < colours.height(); ++y)
        for (int x = 0; x < colours.width(); ++x)
            if ((colours.pixel(x, y) & 0xFFFFFF) == key)
                transparent.setPixel(x, y, 1);
    return AddPieces(colours, transparent);
}

void TImageList::Delete(int index) {
    if (index < 0 || index >= Count())
        return;
    // Later images move down by one, so indexes held elsewhere beyond this one then name a
    // different image.
    fImages.erase(fImages.begin() + index);
    emit Changed();
}

void TImageList::Clear() {
    if (fImages.empty())
        return;
    fImages.clear();
    emit Changed();
}

void TImageList::Draw(TCanvas& canvas, int x, int y, int index, bool enabled) const {
    if (index < 0 || index >= Count())
        return;
    const QImage& image = fImages[size_t(index)];
    // The grey copy is made anew at each draw and the stored image stays as it was.
    canvas.DrawQImage(x, y, enabled ? image : Disabled(image));
}

} // namespace platform
