// The slider's four built-in pictures, drawn here: a thumb pointing at the ruler in a plain and
// a hatched (pressed or disabled) state, and a sunken ruler channel, on a magenta background
// that the bottom-left pixel carries as the key colour.
#include "controls/RXSlider.h"

namespace controls {

namespace {

using platform::TColor;

constexpr TColor kKey = platform::clFuchsia;
constexpr TColor kFace = platform::RGB(192, 192, 192);
constexpr TColor kLight = platform::clWhite;
constexpr TColor kShadow = platform::RGB(128, 128, 128);
constexpr TColor kDark = platform::clBlack;

// A thumb 9 pixels across and length long: a body, then a 4-pixel point toward the ruler.
// across 0 is the lit side. Hatched faces alternate light and face pixels.
TColor ThumbPixel(int across, int along, int length, bool hatched) {
    const int body = length - 4;
    int low = 0, high = 8; // the thumb's extent across at this position
    if (along >= body) {
        const int k = along - body; // 0..3
        low = k + 1;
        high = 7 - k;
        if (k == 3)
            return across == 4 ? kDark : kKey;
    }
    if (across < low || across > high)
        return kKey;
    if (across == low || (along == 0 && along < body))
        return kLight;
    if (across == high)
        return kDark;
    if (across == high - 1 || along == body - 1)
        return kShadow;
    return hatched && (across + along) % 2 == 0 ? kLight : kFace;
}

// The ruler channel, 8 pixels across: rows 2 to 5 are the sunken groove.
TColor RulerPixel(int across, int along, int length) {
    const bool last = along == length - 1;
    switch (across) {
    case 2:
        return last ? kLight : kShadow;
    case 3:
        return along == 0 ? kShadow : (last ? kLight : kDark);
    case 4:
        return along == 0 ? kShadow : (last ? kLight : kFace);
    case 5:
        return kLight;
    default:
        return kKey;
    }
}

void Paint(platform::TBitmap& bitmap, int width, int height, auto pixel) {
    bitmap.SetSize(width, height);
    platform::TCanvas& canvas = bitmap.Canvas();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            canvas.SetPixel(x, y, pixel(x, y));
}

} // namespace

void LoadBuiltInSliderImage(TSliderImage index, platform::TBitmap& bitmap) {
    switch (index) {
    case siHThumb: // two 9 x 17 pictures side by side
        Paint(bitmap, 18, 17, [](int x, int y) { return ThumbPixel(x % 9, y, 17, x >= 9); });
        break;
    case siHRuler:
        Paint(bitmap, 10, 8, [](int x, int y) { return RulerPixel(y, x, 10); });
        break;
    case siVThumb: // two 19 x 9 pictures; each keeps its first column as background
        Paint(bitmap, 38, 9, [](int x, int y) {
            const int along = x % 19 - 1;
            return along < 0 ? kKey : ThumbPixel(8 - y, along, 18, x >= 19);
        });
        break;
    case siVRuler:
        Paint(bitmap, 8, 10, [](int x, int y) { return RulerPixel(x, y, 10); });
        break;
    }
}

} // namespace controls
