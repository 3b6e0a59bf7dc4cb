#include "engine/FFFormatConverter.h"

#include "platform/rtl/Exception.h"
#include "platform/rtl/Format.h"

#include <algorithm>
#include <cstring>

namespace engine {

namespace {

struct TDepth {
    int Asked;
    int BitsPixel;
    AVPixelFormat RGBPixelFormat;
    QImage::Format BitmapFormat;
};

// The bitmap's pixel layouts. 15 and 16 bits keep blue in the low bits (little-endian words);
// 8 bits are the 3-3-2 colour cube (red in the low bits) with its own palette.
constexpr TDepth kDepths[] = {
    {8, 8, AV_PIX_FMT_BGR8, QImage::Format_Indexed8},
    {15, 16, AV_PIX_FMT_RGB555LE, QImage::Format_RGB555},
    {16, 16, AV_PIX_FMT_RGB565LE, QImage::Format_RGB16},
    {24, 24, AV_PIX_FMT_BGR24, QImage::Format_BGR888},
    {32, 32, AV_PIX_FMT_BGRA, QImage::Format_RGB32},
};

// The palette that the 3-3-2 layout implies: index bits 0-2 red, 3-5 green, 6-7 blue.
QList<QRgb> Palette332() {
    QList<QRgb> table(256);
    for (int i = 0; i < 256; ++i)
        table[i] = qRgb((i & 7) * 255 / 7, ((i >> 3) & 7) * 255 / 7, (i >> 6) * 255 / 3);
    return table;
}

} // namespace

void TFormatConverter::TSwsFree::operator()(SwsContext* context) const {
    FFSwScale.sws_freeContext(context);
}

TFormatConverter::TFormatConverter() {
    SetBitsPixel(32);
}

TFormatConverter::~TFormatConverter() = default;

void TFormatConverter::SetBitsPixel(int bits) {
    if (bits == fBitsPixel)
        return;
    const auto depth = std::find_if(std::begin(kDepths), std::end(kDepths),
                                    [bits](const TDepth& row) { return row.Asked == bits; });
    if (depth == std::end(kDepths))
        throw platform::Exception(platform::Format("Invalid BitsPixel %d", bits));
    fOwnPicture = {};
    fCallerPicture = {};
    fCurrent = TCurrent::None;
    fBitsPixel = depth->BitsPixel;
    fRGBPixelFormat = depth->RGBPixelFormat;
    fBitmapFormat = depth->BitmapFormat;
    fBitmap = QImage();
}

void TFormatConverter::SizeBitmap(int width, int height) {
    if (fBitmap.width() != width || fBitmap.height() != height ||
        fBitmap.format() != fBitmapFormat) {
        fBitmap = QImage(width, height, fBitmapFormat);
        if (fBitmapFormat == QImage::Format_Indexed8)
            fBitmap.setColorTable(Palette332());
    }
    // bits() makes the rows the converter's own when a caller still shares them.
    fOwnPicture = {};
    fOwnPicture.data[0] = fBitmap.bits();
    fOwnPicture.linesize[0] = static_cast<int>(fBitmap.bytesPerLine());
}

bool TFormatConverter::Scale(TSwsPtr& context, const TFFPicture& source, AVPixelFormat sourceFormat,
                             const TFFPicture& destination, AVPixelFormat destinationFormat,
                             int height, int width, const char* failure) {
    SwsContext* cached = FFSwScale.sws_getCachedContext(
        context.release(), width, height, sourceFormat, width, height, destinationFormat,
        ScalerFlags, nullptr, nullptr, nullptr);
    context.reset(cached);
    if (!cached) {
        fErrorText = failure;
        return false;
    }
    FFSwScale.sws_scale(cached, source.data, source.linesize, 0, height, destination.data,
                        destination.linesize);
    return true;
}

bool TFormatConverter::ConvertToBitmap(const TFFPicture& picture, AVPixelFormat sourceFormat,
                                       bool copy, int height, int width) {
    SizeBitmap(width, height);
    const bool needed = sourceFormat != fRGBPixelFormat || (width % 2) != 0 || (height % 2) != 0 ||
                        fOwnPicture.linesize[0] != picture.linesize[0];
    if (needed) {
        if (!Scale(fToRGB, picture, sourceFormat, fOwnPicture, fRGBPixelFormat, height, width,
                   "Cannot initialize the toRGB conversion context")) {
            fCurrent = TCurrent::None;
            return false;
        }
        fCurrent = TCurrent::Own;
    } else {
        fCallerPicture = picture;
        fCurrent = TCurrent::Caller;
    }
    if (copy)
        CopyPictureToBitmap();
    return true;
}

const TFFPicture& TFormatConverter::Current() const {
    switch (fCurrent) {
    case TCurrent::Own:
        return fOwnPicture;
    case TCurrent::Caller:
        return fCallerPicture;
    case TCurrent::None:
        break;
    }
    throw platform::Exception("No picture has been converted to the bitmap");
}

void TFormatConverter::CopyRows(const TFFPicture& from, const TFFPicture& to) const {
    const size_t rowBytes = size_t(fBitmap.width()) * size_t(fBitmap.depth()) / 8;
    for (int y = 0; y < fBitmap.height(); ++y)
        std::memcpy(to.data[0] + ptrdiff_t(y) * to.linesize[0],
                    from.data[0] + ptrdiff_t(y) * from.linesize[0], rowBytes);
}

// The own picture is the bitmap's rows: only a caller's picture has rows to copy.
void TFormatConverter::CopyPictureToBitmap() {
    const TFFPicture& current = Current();
    if (&current != &fOwnPicture)
        CopyRows(current, fOwnPicture);
}

void TFormatConverter::CopyBitmapToPicture() {
    const TFFPicture& current = Current();
    if (&current != &fOwnPicture)
        CopyRows(fOwnPicture, current);
}

bool TFormatConverter::ConvertFromBitmap(const TFFPicture& destination,
                                         AVPixelFormat destinationFormat, int height, int width) {
    const TFFPicture& current = Current();
    return Scale(fFromRGB, current, fRGBPixelFormat, destination, destinationFormat, height, width,
                 "Cannot initialize the fromRGB conversion context");
}

} // namespace engine
