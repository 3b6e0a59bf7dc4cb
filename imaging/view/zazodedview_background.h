#pragma once

#include <cstdint>

#include "platform/gui/Canvas.h"
#include "platform/gui/Color.h"
#include "platform/gui/Rect.h"

namespace platform {
class TBitmap;
class TPicture;
} // namespace platform

// The fourteen background styles painted around and behind the view's image, with an optional
// wallpaper picture. Also used by the transition player for its frame background.
namespace imaging {

enum TIEBackgroundStyle : uint8_t {
    iebsSolid,
    iebsHorizontal,
    iebsVertical,
    iebsFDiagonal,
    iebsBDiagonal,
    iebsCross,
    iebsDiagCross,
    iebsChessboard,
    iebsDiagonals,
    iebsCropped,
    iebsCropShadow,
    iebsGradient,
    iebsSoftShadow,
    iebsPhotoLike,
};

enum TIEWallPaperStyle : uint8_t { iewoNormal, iewoStretch, iewoTile };

// Edge size of a sunken 3-D border.
constexpr int32_t IESystemEdge = 2;

// Color with all bits inverted (system colours resolved first).
platform::TColor IEInvertedColor(platform::TColor Color);

// Paints Style over Area of Canvas; Image is where the image lies (Left, Top, Right, Bottom).
// Bitmap, when given, is the 24-bit bitmap behind Canvas (the chessboard and the soft shadow
// write its pixels). WallPaper, when not empty, is drawn by WallPaperStyle. A chessboard size
// below 1 counts as 1.
void IEDrawBackground(platform::TCanvas& Canvas, platform::TBitmap* Bitmap,
                      TIEWallPaperStyle WallPaperStyle, const platform::TPicture* WallPaper,
                      platform::TColor GradientEndColor, platform::TBrushStyle ChessboardBrushStyle,
                      int32_t ChessboardSize, const platform::TRect& Image,
                      const platform::TRect& Area, platform::TColor Color,
                      TIEBackgroundStyle Style);

// Vertical (or horizontal) gradient from Color1 to Color2 over Rect.
void IEGradientFillRect(platform::TCanvas& Canvas, const platform::TRect& Rect,
                        platform::TColor Color1, bool Vertical, platform::TColor Color2);

} // namespace imaging
