#include "imaging/core/zazodedproc_routines_resamplebitmap.h"

#include "imaging/core/zazodedproc_routines.h"
#include "platform/gui/Color.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace imaging {

namespace {

constexpr uint32_t kTransparentGray = 0x808080;

// True when some pixel of the alpha channel is 0.
bool HasTransparentPixel(TIEBitmap& Alpha) {
    if (Alpha.Full)
        return false;
    const int32_t width = Alpha.Width();
    for (int32_t y = 0; y < Alpha.Height(); ++y)
        if (std::memchr(Alpha.GetScanline(y), 0, size_t(width)))
            return true;
    return false;
}

// The format Dest is written in.
TIEPixelFormat DestFormat(TIEPixelFormat Source, TResampleFilter Filter) {
    if (Source == ie1g && Filter != rfNone)
        return Filter == rfProjectBW || Filter == rfProjectWB ? ie1g : ie24RGB;
    return Source;
}

// The filtering resamplers write 8-bit gray and 24-bit colour, and 16-bit gray and 48-bit colour
// by area interpolation: they would leave Dest unwritten in any other format.
bool FilterTakes(TIEPixelFormat Format, TResampleFilter Filter) {
    if (Format == ie24RGB || Format == ie8g)
        return true;
    return (Filter == rfBilinear || Filter == rfBicubic) && (Format == ieRGB48 || Format == ie16g);
}

} // namespace

void IEPaintTransparentPixels(TIEBitmap& Bitmap, uint32_t Color) {
    if (Bitmap.PixelFormat() != ie24RGB || !Bitmap.HasAlphaChannel())
        return;
    TIEBitmap& alpha = *Bitmap.EnsureAlphaChannel();
    const TIERGBPixel fill{uint8_t(Color), uint8_t(Color >> 8), uint8_t(Color >> 16)};
    const int32_t width = std::min(Bitmap.Width(), alpha.Width());
    const int32_t height = std::min(Bitmap.Height(), alpha.Height());
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* a = alpha.GetScanline(y);
        auto* row = reinterpret_cast<TIERGBPixel*>(Bitmap.GetScanline(y));
        for (int32_t x = 0; x < width; ++x)
            if (a[x] == 0)
                row[x] = fill;
    }
}

bool IEAllocateResampled(TIEBitmap& Source, TIEBitmap& Dest, int32_t NewWidth, int32_t NewHeight) {
    const int64_t width = Source.Width(), height = Source.Height();
    if (width == 0 || height == 0 || (NewWidth < 0 && NewHeight < 0))
        return false;
    // In 64 bits: the aspect products of large sides do not overflow.
    int64_t w = NewWidth == -1  ? NewHeight * width / height
                : NewWidth == 0 ? width
                                : std::llabs(NewWidth);
    w = std::max<int64_t>(w, 1);
    int64_t h = NewHeight == -1  ? w * height / width
                : NewHeight == 0 ? height
                                 : std::llabs(NewHeight);
    h = std::max<int64_t>(h, 1);
    constexpr int64_t most = std::numeric_limits<int32_t>::max();
    if (w > most || h > most)
        return false;
    return Dest.Allocate(int32_t(w), int32_t(h), Source.PixelFormat());
}

void IEAdoptResampled(TIEBitmap& Image, TIEBitmap& Resized) {
    if (Image.Location() == ieTBitmap)
        Image.Assign(&Resized);
    else
        Resized.TransferImageTo(&Image);
}

void IEResampleInPlace(TIEBitmap& Image, int32_t NewWidth, int32_t NewHeight,
                       TResampleFilter Filter) {
    TIEBitmap resized;
    if (!IEAllocateResampled(Image, resized, NewWidth, NewHeight))
        return;
    IEResampleBitmap(Image, resized, Filter, nullptr, {});
    IEAdoptResampled(Image, resized);
}

void IEResampleBitmap(TIEBitmap& Source, TIEBitmap& Dest, TResampleFilter Filter, void* Sender,
                      const TIEProgressEvent& OnProgress) {
    if (Source.Width() < 1 || Source.Height() < 1 || Dest.Width() < 1 || Dest.Height() < 1 ||
        Source.PixelFormat() == ieNoPixelFormat)
        return;
    const TIEPixelFormat format = DestFormat(Source.PixelFormat(), Filter);
    if (Dest.PixelFormat() != format && !Dest.Allocate(Dest.Width(), Dest.Height(), format))
        return;

    // Fully transparent pixels turn gray before filtering, in a copy: the caller's image stays.
    TIEBitmap* from = &Source;
    TIEBitmap painted;
    if (Source.PixelFormat() == ie24RGB && Source.HasAlphaChannel() &&
        HasTransparentPixel(*Source.EnsureAlphaChannel())) {
        painted.Assign(&Source);
        if (painted.Width() == Source.Width()) {
            IEPaintTransparentPixels(painted, kTransparentGray);
            from = &painted;
        }
    }

    // Palette indices, CMYK, Lab, float and 32-bit pixels take the nearest pixel whatever the
    // filter, as do gray and colour words under a kernel.
    if (from->PixelFormat() == ie1g && Filter != rfNone)
        IEResample1Bit(*from, Dest, Filter);
    else if (FilterTakes(from->PixelFormat(), Filter) && Filter != rfNone)
        IEResampleFiltered(*from, Dest, Filter, Sender, OnProgress);
    else
        IEResampleNearest(*from, Dest, Sender, OnProgress);

    if (!Source.HasAlphaChannel()) {
        Dest.RemoveAlphaChannel(false, platform::clWhite);
        return;
    }
    TIEBitmap& sourceAlpha = *Source.EnsureAlphaChannel();
    TIEBitmap& destAlpha = *Dest.EnsureAlphaChannel();
    IEResampleGray8(sourceAlpha, destAlpha, Filter);
    destAlpha.Full = sourceAlpha.Full;
}

} // namespace imaging
