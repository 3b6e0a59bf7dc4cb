#pragma once

#include <memory>

#include "imaging/core/iebitmap.h"

// Working images of the palette-file writers (GIF, PNG, Targa): the caller's bitmap when it
// already has the wanted layout, else a copy held by the caller's Holder. The caller's bitmap
// is never changed. And the hand-over of a reader's finished image to the caller's bitmap.
namespace imaging {

// An ie1g image: Source itself when it is ie1g; else its two colours as 0 (the darker) and 1
// when it has exactly two; else a threshold conversion.
TIEBitmap& IEBilevelWorkImage(TIEBitmap& Source, std::unique_ptr<TIEBitmap>& Holder);

// An ie24RGB image: Source itself when it is ie24RGB, else a converted copy (alpha channel
// kept).
TIEBitmap& IERGBWorkImage(TIEBitmap& Source, std::unique_ptr<TIEBitmap>& Holder);

// Gives Target a reader's image (Image is not changed). A Target kept in a platform bitmap takes
// a format the platform bitmap cannot hold (ieCMYK, ieRGB48, ieCIELab, ie32f) as ie24RGB. When
// Target does not take a non-empty Image, the abort flag is set: the load failed.
void IEAssignReadImage(TIEBitmap& Image, TIEBitmap& Target, TIEProgressRecord& Progress);

// The bitmap a reader decodes an image of Format into for Target: Target itself, unless Target is
// kept in a platform bitmap and Format is ie16g, which a platform bitmap holds as ie8g (its rows
// half as long as the reader's). Such an image is read apart and handed to Target as 8-bit gray
// by IEAssignReadImage when the reading ends.
class TIEReadImage {
public:
    TIEReadImage(TIEBitmap& Target, TIEPixelFormat Format);
    TIEReadImage(const TIEReadImage&) = delete;
    TIEReadImage& operator=(const TIEReadImage&) = delete;

    TIEBitmap& Image() { return fApart ? *fApart : fTarget; }
    // Gives Target the image read apart, as far as it was read; nothing for one read in place.
    void HandOver(TIEProgressRecord& Progress);

private:
    TIEBitmap& fTarget;
    std::unique_ptr<TIEBitmap> fApart;
};

} // namespace imaging
