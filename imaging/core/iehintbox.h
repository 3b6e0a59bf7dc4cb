#pragma once

#include "platform/gui/Canvas.h"

#include <cstdint>
#include <memory>
#include <string_view>

namespace platform {
class TBitmap;
}

// The hint boxes of the view and the vector layer: a text in a filled box with a one-pixel
// raised bevel, the box 12 pixels larger than the text, fill and bevel starting 6 pixels in
// (the top-left 6 pixels are a margin) and the text at 9 pixels in. GUI thread only.
namespace imaging {

// Sets Canvas's font and brush; X and Y are raised to 0 and lowered so that the box ends one
// pixel inside AreaWidth x AreaHeight; SaveBitmap (made when nil) becomes a 24-bit copy of the
// canvas area the box is about to cover; then the box is painted with TopLeftColor on the left
// and top edges and BottomRightColor on the bottom and right edges.
void IEDrawHintBox(platform::TCanvas& Canvas, int32_t& X, int32_t& Y, std::string_view Text,
                   const platform::TFont& Font, const platform::TBrush& Brush,
                   std::unique_ptr<platform::TBitmap>& SaveBitmap, int32_t AreaWidth,
                   int32_t AreaHeight, platform::TColor TopLeftColor,
                   platform::TColor BottomRightColor);

// The view's translucent hint: "Arial" 9 black on light yellow at opacity 128 through the
// antialiased layer, white and gray bevel; as wide as the wider of Text and WidthText. X and Y
// are raised to 0.
void IEDrawAlphaHintBox(platform::TCanvas& Canvas, int32_t& X, int32_t& Y, std::string_view Text,
                        std::string_view WidthText);

} // namespace imaging
