/*
 * Draws bitmaps, stretched or at their own size, with one colour left transparent, and supplies
 * small colour, memory and abort helpers. The simpler drawing calls fill in the missing rectangles
 * and lead to StretchDrawBitmapKeyed, which settles default sizes and the key colour. From there
 * the work ends in a plain stretch for clNone or in KeyColorStretchBlit. A block from
 * AllocGlobalBlock goes back through FreeGlobalBlock, as the two share the C heap.
 */
#include "controls/VCLUtils.h"

#include "controls/RXConst.h"
#include "platform/gui/Cursors.h"
#include "platform/gui/Dialogs.h"

#include <cstdlib>
#include <cstring>

namespace controls {

void KeyColorStretchBlit(TCanvas& dest, int x, int y, int width, int height, const TCanvas& source,
                         int sx, int sy, int sw, int sh, TColor key) {
    dest.StretchBltKeyed(x, y, width, height, source, sx, sy, sw, sh, platform::ColorToRGB(key));
}

void StretchDrawBitmapKeyed(TCanvas& canvas, int x, int y, int width, int height, int sx, int sy,
                            int sw, int sh, const TBitmap& bitmap, TColor key) {
    if (width < 1)
        width = bitmap.Width();
    if (height < 1)
        height = bitmap.Height();
    // One side below 1 is enough to discard the given source rectangle, its position included.
    if (sw < 1 || sh < 1) {
        sx = 0;
        sy = 0;
        sw = bitmap.Width();
        sh = bitmap.Height();
    }
    if (bitmap.Empty())
        return;
    const TCanvas& source = bitmap.Canvas();
    if (key == platform::clNone) {
        canvas.StretchBlt(x, y, width, height, source, sx, sy, sw, sh, canvas.CopyMode());
        return;
    }
    // The clNone case has to come before this, or a monochrome bitmap could not be drawn opaque.
    // For clDefault a colour bitmap 16 pixels high is sampled at (0, 15).
    if (bitmap.Monochrome())
        key = platform::clWhite;
    else if (key == platform::clDefault)
        key = source.Pixel(0, bitmap.Height() - 1);
    KeyColorStretchBlit(canvas, x, y, width, height, source, sx, sy, sw, sh, key);
}

void StretchDrawBitmapRectKeyed(TCanvas& canvas, int x, int y, int width, int height,
                                const TRect& source, const TBitmap& bitmap, TColor key) {
    StretchDrawBitmapKeyed(canvas, x, y, width, height, source.Left, source.Top, source.Width(),
                           source.Height(), bitmap, key);
}

void DrawBitmapRectKeyed(TCanvas& canvas, int x, int y, const TRect& source, const TBitmap& bitmap,
                         TColor key) {
    StretchDrawBitmapRectKeyed(canvas, x, y, source.Width(), source.Height(), source, bitmap, key);
}

void DrawBitmapKeyed(TCanvas& canvas, int x, int y, const TBitmap& bitmap, TColor key) {
    StretchDrawBitmapKeyed(canvas, x, y, bitmap.Width(), bitmap.Height(), 0, 0, bitmap.Width(),
                           bitmap.Height(), bitmap, key);
}

TColor ToPaletteRelativeColor(TColor color) {
    return platform::ColorToRGB(color) | 0x02000000;
}

void* AllocGlobalBlock(int64_t size) {
    if (size <= 0)
        return nullptr;
    return std::calloc(static_cast<size_t>(size), 1);
}

void FreeGlobalBlock(void*& block) {
    std::free(block);
    block = nullptr;
}

bool BytesEqual(const void* a, const void* b, size_t length) {
    // An empty range counts as equal without calling memcmp, which must not be given null pointers
    // even for a length of 0.
    return length == 0 || std::memcmp(a, b, length) == 0;
}

void CopyBytes(void* dest, const void* source, size_t count) {
    if (count > 0)
        std::memmove(dest, source, count);
}

void AbortNotImplemented() {
    platform::SetScreenCursor(platform::crDefault);
    platform::MessageBox(SNotImplemented, "", platform::MB_OK | platform::MB_ICONINFORMATION);
    throw EAbort();
}

} // namespace controls
