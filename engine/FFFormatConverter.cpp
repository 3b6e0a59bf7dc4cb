#include "engine/FFFormatConverter.h"

#include "platform/rtl/Exception.h"
#include "platform/rtl/Format.h"

#include <algorithm>
#include <cstring>
#include <thread>
#include <utility>

namespace engine {

namespace {

struct TDepth {
    int Asked;
    int BitsPixel;
    AVPixelFormat RGBPixelFormat;
    platform::TPixelFormat BitmapFormat;
};

// The bitmap's pixel layouts. 15 and 16 bits keep blue in the low bits (little-endian words);
// 8 bits are the 3-3-2 colour cube (red in the low bits) of the bitmap's default palette.
constexpr TDepth kDepths[] = {
    {8, 8, AV_PIX_FMT_BGR8, platform::pf8bit},
    {15, 16, AV_PIX_FMT_RGB555LE, platform::pf15bit},
    {16, 16, AV_PIX_FMT_RGB565LE, platform::pf16bit},
    {24, 24, AV_PIX_FMT_BGR24, platform::pf24bit},
    {32, 32, AV_PIX_FMT_BGRA, platform::pf32bit},
};

// A picture of this many pixels or more is cut into horizontal slices that the scaler's threads
// convert at once, at most kMaxScalerThreads (a 1080p picture into 3): a smaller one is not
// worth waking them for, and while an encoder keeps the other cores busy, more threads cost
// more time than they save.
constexpr int64_t kPixelsPerScalerThread = 512 * 1024;
constexpr int kMaxScalerThreads = 4;

int ScalerThreads(int width, int height) {
    const int cores = std::max(1, int(std::thread::hardware_concurrency()));
    return int(std::clamp<int64_t>(int64_t(width) * height / kPixelsPerScalerThread, 1,
                                   std::min(cores, kMaxScalerThreads)));
}

// A context for pictures of width x height from one format to another, set up through the
// scaler's options as sws_getContext does, with the threads for that size; nullptr when the
// scaler refuses it.
TSwsContextPtr NewScaler(int width, int height, AVPixelFormat from, AVPixelFormat to, int flags) {
    TSwsContextPtr context(FFSwScale.sws_alloc_context());
    if (!context)
        return nullptr;
    const std::pair<const char*, int64_t> options[] = {
        {"srcw", width},      {"srch", height},
        {"src_format", from}, {"dstw", width},
        {"dsth", height},     {"dst_format", to},
        {"sws_flags", flags}, {"threads", ScalerThreads(width, height)}};
    for (const auto& [name, value] : options) {
        if (FFAVUtil.av_opt_set_int(context.get(), name, value, 0) < 0)
            return nullptr;
    }
    if (FFSwScale.sws_init_context(context.get(), nullptr, nullptr) < 0)
        return nullptr;
    return context;
}

void FreeNothing(void*, uint8_t*) {}

// A frame over a picture whose planes the caller owns, as sws_scale_frame takes it: a frame
// with a buffer reference (else the scaler copies the source and allocates the destination),
// here one that frees nothing. nullptr when memory runs out.
TAVFramePtr FrameOver(const TFFPicture& picture, AVPixelFormat format, int width, int height) {
    TAVFramePtr frame(FFAVUtil.av_frame_alloc());
    if (!frame)
        return nullptr;
    frame->buf[0] = FFAVUtil.av_buffer_create(picture.data[0], 0, FreeNothing, nullptr, 0);
    if (!frame->buf[0])
        return nullptr;
    std::copy(std::begin(picture.data), std::end(picture.data), frame->data);
    std::copy(std::begin(picture.linesize), std::end(picture.linesize), frame->linesize);
    frame->format = format;
    frame->width = width;
    frame->height = height;
    return frame;
}

} // namespace

TFormatConverter::TFormatConverter() {
    fBitmap.Canvas().Brush().Style = platform::bsClear;
    SetBitsPixel(32);
}

TFormatConverter::~TFormatConverter() = default;

void TFormatConverter::SetBitsPixel(int bits) {
    // Compared with the depth asked, not the storage bits: 16 after 15 is a change of layout.
    if (bits == fAskedBits)
        return;
    const auto depth = std::find_if(std::begin(kDepths), std::end(kDepths),
                                    [bits](const TDepth& row) { return row.Asked == bits; });
    if (depth == std::end(kDepths))
        throw platform::Exception(platform::Format("Invalid BitsPixel %d", bits));
    fOwnPicture = {};
    fCallerPicture = {};
    fCurrent = TCurrent::None;
    fAskedBits = bits;
    fBitsPixel = depth->BitsPixel;
    fRGBPixelFormat = depth->RGBPixelFormat;
    fBitmapFormat = depth->BitmapFormat;
    EmptyBitmap();
}

void TFormatConverter::EmptyBitmap() {
    // Emptied first, so that no pixels are converted to the new layout.
    fBitmap.SetSize(0, 0);
    fBitmap.SetPixelFormat(fBitmapFormat);
}

void TFormatConverter::SizeBitmap(int width, int height) {
    // A caller may have changed the layout of the bitmap it was lent.
    if (fBitmap.PixelFormat() != fBitmapFormat)
        EmptyBitmap();
    fBitmap.SetSize(width, height);
    BitmapRows();
}

const TFFPicture& TFormatConverter::BitmapRows() {
    fOwnPicture = {};
    fOwnPicture.data[0] = fBitmap.ScanLine(0);
    fOwnPicture.linesize[0] = fBitmap.BytesPerLine();
    return fOwnPicture;
}

bool TFormatConverter::Scale(TScaler& scaler, const TFFPicture& source, AVPixelFormat sourceFormat,
                             const TFFPicture& destination, AVPixelFormat destinationFormat,
                             int height, int width, const char* failure) {
    if (!scaler.Context || scaler.Width != width || scaler.Height != height ||
        scaler.From != sourceFormat || scaler.To != destinationFormat ||
        scaler.Flags != ScalerFlags) {
        scaler.Context = NewScaler(width, height, sourceFormat, destinationFormat, ScalerFlags);
        scaler.Width = width;
        scaler.Height = height;
        scaler.From = sourceFormat;
        scaler.To = destinationFormat;
        scaler.Flags = ScalerFlags;
    }
    TAVFramePtr from = FrameOver(source, sourceFormat, width, height);
    TAVFramePtr to = FrameOver(destination, destinationFormat, width, height);
    if (!scaler.Context || !from || !to ||
        FFSwScale.sws_scale_frame(scaler.Context.get(), to.get(), from.get()) < 0) {
        fErrorText = failure;
        return false;
    }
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

const TFFPicture& TFormatConverter::Current() {
    switch (fCurrent) {
    case TCurrent::Own:
        return BitmapRows();
    case TCurrent::Caller:
        return fCallerPicture;
    case TCurrent::None:
        break;
    }
    throw platform::Exception("No picture has been converted to the bitmap");
}

void TFormatConverter::CopyRows(const TFFPicture& from, const TFFPicture& to) const {
    const size_t rowBytes = size_t(fBitmap.Width()) * size_t(fBitmap.BitsPerPixel()) / 8;
    for (int y = 0; y < fBitmap.Height(); ++y)
        std::memcpy(to.data[0] + ptrdiff_t(y) * to.linesize[0],
                    from.data[0] + ptrdiff_t(y) * from.linesize[0], rowBytes);
}

// The own picture is the bitmap's rows: only a caller's picture has rows to copy.
void TFormatConverter::CopyPictureToBitmap() {
    const TFFPicture& current = Current();
    if (&current != &fOwnPicture)
        CopyRows(current, BitmapRows());
}

void TFormatConverter::CopyBitmapToPicture() {
    const TFFPicture& current = Current();
    if (&current != &fOwnPicture)
        CopyRows(BitmapRows(), current);
}

bool TFormatConverter::ConvertFromBitmap(const TFFPicture& destination,
                                         AVPixelFormat destinationFormat, int height, int width) {
    const TFFPicture& current = Current();
    return Scale(fFromRGB, current, fRGBPixelFormat, destination, destinationFormat, height, width,
                 "Cannot initialize the fromRGB conversion context");
}

} // namespace engine
