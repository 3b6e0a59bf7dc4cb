#pragma once

// Drawing a bitmap with one colour transparent, rectangle and memory helpers, and the
// "not yet implemented" stop.

#include "platform/gui/Bitmap.h"
#include "platform/gui/Canvas.h"
#include "platform/rtl/Exception.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace controls {

using platform::TBitmap;
using platform::TCanvas;
using platform::TColor;
using platform::TPoint;
using platform::TRect;

// The silent abort: ends the operation under way without a message. Caught where the event
// that started the operation entered (the controls' event handlers catch it).
class EAbort : public platform::Exception {
public:
    EAbort() : platform::Exception("Operation aborted") {}
};

// Copies source's rectangle stretched into dest's rectangle; source pixels of the key colour
// (RGB) leave dest as it was.
void KeyColorStretchBlit(TCanvas& dest, int x, int y, int width, int height, const TCanvas& source,
                         int sx, int sy, int sw, int sh, TColor key);

// Draws a part of bitmap stretched. A destination width or height below 1 takes the bitmap's;
// a source width or height below 1 takes the whole bitmap. key: clNone draws opaque with the
// canvas's copy mode, clDefault keys on the bitmap's bottom-left pixel, any other colour is
// the key itself; a monochrome bitmap always keys on white.
void StretchDrawBitmapKeyed(TCanvas& canvas, int x, int y, int width, int height, int sx, int sy,
                            int sw, int sh, const TBitmap& bitmap, TColor key);
void StretchDrawBitmapRectKeyed(TCanvas& canvas, int x, int y, int width, int height,
                                const TRect& source, const TBitmap& bitmap, TColor key);
void DrawBitmapRectKeyed(TCanvas& canvas, int x, int y, const TRect& source, const TBitmap& bitmap,
                         TColor key);
void DrawBitmapKeyed(TCanvas& canvas, int x, int y, const TBitmap& bitmap, TColor key);

inline int RectWidthOf(const TRect& rect) {
    return rect.Right - rect.Left;
}
inline int RectHeightOf(const TRect& rect) {
    return rect.Bottom - rect.Top;
}
// Right and bottom edges included.
inline bool IsPointInsideRect(TPoint point, const TRect& rect) {
    return point.X >= rect.Left && point.X <= rect.Right && point.Y >= rect.Top &&
           point.Y <= rect.Bottom;
}
// The colour's RGB value with the palette-relative flag.
TColor ToPaletteRelativeColor(TColor color);

// A zero-filled memory block, nullptr for a size of 0 or less; the caller frees it with
// FreeGlobalBlock, which takes nullptr and sets the variable to nullptr.
void* AllocGlobalBlock(int64_t size);
void FreeGlobalBlock(void*& block);
bool BytesEqual(const void* a, const void* b, size_t length);
inline const void* OffsetPointer(const void* pointer, ptrdiff_t bytes) {
    return static_cast<const uint8_t*>(pointer) + bytes;
}
inline void* OffsetPointer(void* pointer, ptrdiff_t bytes) {
    return static_cast<uint8_t*>(pointer) + bytes;
}
// Destination first; the ranges may overlap.
void CopyBytes(void* dest, const void* source, size_t count);
inline void AssignStringTo(const std::string& value, std::string& variable) {
    variable = value;
}

// Puts the default cursor back, tells the user "Function not yet implemented" and ends the
// operation with EAbort.
[[noreturn]] void AbortNotImplemented();

} // namespace controls
