#pragma once

// The frame format converter: a decoded picture of any pixel format into a platform bitmap of
// 8, 15, 16, 24 or 32 bits per pixel, and, after a caller has drawn on the bitmap, back into a
// picture of any pixel format. One converter belongs to one decoder or one task and is used by
// one thread at a time; the scaler converts a large picture in slices on threads of its own,
// which are done when a conversion returns.

#include "engine/FFEntries.h"
#include "engine/FFObjects.h"

#include "platform/gui/Bitmap.h"

#include <memory>
#include <string>

namespace engine {

// A picture's planes as the media libraries lay them out. The planes are not owned.
struct TFFPicture {
    uint8_t* data[AV_NUM_DATA_POINTERS] = {};
    int linesize[AV_NUM_DATA_POINTERS] = {};
};

class TFormatConverter {
public:
    TFormatConverter();
    ~TFormatConverter();
    TFormatConverter(const TFormatConverter&) = delete;
    TFormatConverter& operator=(const TFormatConverter&) = delete;

    // 8, 15, 16, 24 or 32; anything else raises "Invalid BitsPixel %d". A change of depth
    // forgets the current picture; asking for the current depth does nothing.
    void SetBitsPixel(int bits);
    // Bits of storage per pixel (16 for the 15-bit depth).
    int BitsPixel() const { return fBitsPixel; }
    // The pixel format that matches the bitmap's rows.
    AVPixelFormat RGBPixelFormat() const { return fRGBPixelFormat; }

    // Sizes the bitmap to width x height and makes picture its current picture: converted into
    // the bitmap's own rows when its format, size parity or row stride differ from the bitmap's,
    // else taken as it is (then copy decides whether its rows are copied into the bitmap now).
    // The caller keeps owning picture's planes and keeps them alive while it is current.
    // False with ErrorText() set when the scaler cannot be set up.
    bool ConvertToBitmap(const TFFPicture& picture, AVPixelFormat sourceFormat, bool copy,
                         int height, int width);
    // Copies the current picture's rows into the bitmap, and back (what a canvas painted on the
    // bitmap included). Raise when nothing was converted yet.
    void CopyPictureToBitmap();
    void CopyBitmapToPicture();
    // Converts the current picture (the bitmap's rows, or the caller's picture taken as it was)
    // into destination, which the caller owns. False with ErrorText() set on a scaler failure.
    bool ConvertFromBitmap(const TFFPicture& destination, AVPixelFormat destinationFormat,
                           int height, int width);

    // The converter's own picture: the bitmap's rows in the media libraries' layout. After
    // drawing on the bitmap's canvas, CopyBitmapToPicture brings the drawing into these rows.
    const TFFPicture* Picture() const { return &fOwnPicture; }
    // Rows top-down with the bitmap's own 4-byte-aligned stride; 8 bits use the 3-3-2 palette.
    // The converter owns it; a caller may draw on it between ConvertToBitmap and
    // CopyBitmapToPicture or ConvertFromBitmap.
    const platform::TBitmap& Bitmap() const { return fBitmap; }
    platform::TBitmap& Bitmap() { return fBitmap; }
    const std::string& ErrorText() const { return fErrorText; }

    // Flags of the scaler (SWS_BICUBIC by default); the decoder sets them from "sws_flags".
    int ScalerFlags = SWS_BICUBIC;

private:
    // An empty bitmap in the layout of the depth.
    void EmptyBitmap();
    void SizeBitmap(int width, int height);
    // The own picture over the bitmap's rows, with what a canvas painted written back first.
    const TFFPicture& BitmapRows();
    const TFFPicture& Current();
    void CopyRows(const TFFPicture& from, const TFFPicture& to) const;
    // A scaler context and what it was made for; made again when any of that changes.
    struct TScaler {
        TSwsContextPtr Context;
        int Width = 0;
        int Height = 0;
        AVPixelFormat From = AV_PIX_FMT_NONE;
        AVPixelFormat To = AV_PIX_FMT_NONE;
        int Flags = 0;
    };
    bool Scale(TScaler& scaler, const TFFPicture& source, AVPixelFormat sourceFormat,
               const TFFPicture& destination, AVPixelFormat destinationFormat, int height,
               int width, const char* failure);

    int fAskedBits = 0;
    int fBitsPixel = 0;
    AVPixelFormat fRGBPixelFormat = AV_PIX_FMT_NONE;
    platform::TPixelFormat fBitmapFormat = platform::pf32bit;
    platform::TBitmap fBitmap;
    TFFPicture fOwnPicture;
    TFFPicture fCallerPicture;
    // Which picture is current: none, the own picture (the bitmap's rows) or the caller's.
    enum class TCurrent { None, Own, Caller } fCurrent = TCurrent::None;
    TScaler fToRGB;
    TScaler fFromRGB;
    std::string fErrorText;
};

} // namespace engine
