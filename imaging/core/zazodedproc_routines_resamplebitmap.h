#pragma once

#include "imaging/core/iebitmap.h"

#include <cstdint>

// The resampling entry the processing component and the rest of the library call, and the
// colouring of fully transparent pixels it does first.
namespace imaging {

// Resamples Source into Dest at Dest's own size, alpha channel included: rfNone the nearest
// pixel; a 1-bit Source gives Dest ie1g for the projections and ie24RGB for the other filters;
// every other Source goes through IEResampleFiltered. Dest takes the format it is written in at
// its own size (Source's format, except as just said); a zero side on either writes nothing.
// Dest's alpha channel is resampled from Source's (its Full flag copied) or dropped when
// Source has none. A 24-bit Source with transparent pixels is resampled from a copy whose fully
// transparent pixels are gray 128; Source itself is never changed. Progress goes to OnProgress
// with Sender. Same thread as the bitmaps.
void IEResampleBitmap(TIEBitmap& Source, TIEBitmap& Dest, TResampleFilter Filter, void* Sender,
                      const TIEProgressEvent& OnProgress);

// Allocates Dest, in Source's pixel format, at the size a resampling of Source to NewWidth x
// NewHeight gives: -1 for one side follows Source's aspect from the other, 0 keeps Source's
// side, another negative side counts by its magnitude, and no side is less than 1. False, Dest
// untouched, when Source is empty, both sides are negative or a side exceeds 32 bits.
bool IEAllocateResampled(TIEBitmap& Source, TIEBitmap& Dest, int32_t NewWidth, int32_t NewHeight);

// Gives Image the resampled pixels of Resized: a wrapped platform bitmap by copy, any other
// bitmap by taking over Resized's storage.
void IEAdoptResampled(TIEBitmap& Image, TIEBitmap& Resized);

// Resamples Image in place to NewWidth x NewHeight (sides as IEAllocateResampled takes them),
// without progress; nothing when that size cannot be had.
void IEResampleInPlace(TIEBitmap& Image, int32_t NewWidth, int32_t NewHeight,
                       TResampleFilter Filter);

// In an ie24RGB bitmap with an alpha channel every pixel whose alpha is 0 takes Color (a packed
// colour, red in bits 16-23, green 8-15, blue 0-7); other bitmaps are left alone.
void IEPaintTransparentPixels(TIEBitmap& Bitmap, uint32_t Color);

} // namespace imaging
