#pragma once

#include "platform/gui/Canvas.h"

#include <cstdint>
#include <span>
#include <string_view>

// The antialiased drawing layer: TIECanvas, TIEPen and TIEBrush wrap a platform canvas with its
// pen and brush. When the layer is in use (requested, allowed and loaded by a view) lines,
// rectangles, ellipses, polygons, arcs and rounded rectangles are drawn by the canvas's own
// QPainter with antialiasing and with the pen's and brush's opacity; otherwise every call goes
// to the plain canvas. Text always goes through the plain canvas.
//
// Coordinates follow the antialiased model: pixel centres lie on whole coordinates, so a
// one-pixel line along row y covers exactly that row and a filled rectangle half-covers its
// edge pixels.
//
// GUI thread only, like the canvas; the load count is not locked.
namespace imaging {

// False: the antialiased layer is never used. Set True by IEGDIPlusUnitInit.
inline bool IEGDIPlusAllowed = true;

// The views' load count: every view constructor loads, every destructor unloads. Nothing is
// loaded here (QPainter is always at hand); only the count and the loaded state are kept.
void IEGDIPlusLoad();
void IEGDIPlusUnload();
bool IEGDIPlusLoaded();
// Allowed and loaded.
bool IEGDIPlusActive();

// Start-up slot: allowed, nothing loaded, count 0. The stop procedure does nothing.
void IEGDIPlusUnitInit();
void IEGDIPlusUnitFinal();

// Line joins of TIEPen::LineJoin.
constexpr uint8_t ieljMiter = 0;
constexpr uint8_t ieljBevel = 1;
constexpr uint8_t ieljRound = 2;

class TIECanvas;

// A pen over a platform pen. Colour, style, mode and width are written through to the platform
// pen (the width truncated); Transparency (255 opaque) and LineJoin only act antialiased.
class TIEPen {
public:
    // Takes colour, width, style and mode from Pen, which must outlive this wrapper.
    explicit TIEPen(platform::TPen& Pen);

    platform::TColor Color() const { return fColor; }
    void SetColor(platform::TColor Value);
    uint8_t Transparency() const { return fTransparency; }
    void SetTransparency(uint8_t Value) { fTransparency = Value; }
    float Width() const { return fWidth; }
    void SetWidth(float Value);
    platform::TPenStyle Style() const { return fStyle; }
    void SetStyle(platform::TPenStyle Value);
    platform::TPenMode Mode() const { return fPen.Mode; }
    void SetMode(platform::TPenMode Value) { fPen.Mode = Value; }
    uint8_t LineJoin() const { return fLineJoin; }
    void SetLineJoin(uint8_t Value) { fLineJoin = Value; }

    // The antialiased pen: flat caps, the system's dash patterns, alpha 0 for psClear.
    QPen QtPen() const;

private:
    platform::TPen& fPen;
    platform::TColor fColor;
    uint8_t fTransparency = 255;
    float fWidth;
    platform::TPenStyle fStyle;
    uint8_t fLineJoin = ieljRound;
};

// A brush over a platform brush. Colour and style are written through; Transparency (255
// opaque), BackColor and BackTransparency (the background of hatch brushes, transparent black
// at first) only act antialiased.
class TIEBrush {
public:
    explicit TIEBrush(platform::TBrush& Brush);

    platform::TColor Color() const { return fColor; }
    void SetColor(platform::TColor Value);
    uint8_t Transparency() const { return fTransparency; }
    void SetTransparency(uint8_t Value) { fTransparency = Value; }
    platform::TBrushStyle Style() const { return fStyle; }
    void SetStyle(platform::TBrushStyle Value);
    platform::TColor BackColor = platform::clBlack;
    uint8_t BackTransparency = 0;

    // Fills path with this brush: for a hatch the background first (when not fully
    // transparent), then the hatch; bsClear fills nothing.
    void Fill(QPainter& Painter, const QPainterPath& Path) const;

private:
    platform::TBrush& fBrush;
    platform::TColor fColor;
    uint8_t fTransparency = 255;
    platform::TBrushStyle fStyle;
};

// The drawing wrapper. Made for one drawing pass over a canvas that outlives it.
class TIECanvas {
public:
    // UseGDIPlus is honoured only while the layer is active. Raises platform::Exception
    // "Cannot create TIECanvas. GdipCreateFromHDC failed." when the antialiased layer is to be
    // used and the canvas has no surface to paint on.
    explicit TIECanvas(platform::TCanvas& Canvas, bool UseGDIPlus = true, bool AntiAlias = true);
    TIECanvas(const TIECanvas&) = delete;
    TIECanvas& operator=(const TIECanvas&) = delete;

    platform::TCanvas& Canvas() { return fCanvas; }
    TIEPen& Pen() { return fPen; }
    TIEBrush& Brush() { return fBrush; }
    bool UseGDIPlus() const { return fUseGDIPlus; }
    // 5 antialiased, anything else (2) without antialiasing.
    void SetSmoothingMode(int32_t Mode) { fAntiAlias = Mode == 5; }

    void SetPenPos(platform::TPoint P) { MoveTo(P.X, P.Y); }
    platform::TPoint PenPos() const { return fPos; }
    void MoveTo(int32_t X, int32_t Y);
    void LineTo(int32_t X, int32_t Y);
    void DrawLine(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);
    // Antialiased: corners ordered, filled over (left, top, right - left - 1, bottom - top - 1).
    void FillRect(const platform::TRect& R);
    void Rectangle(const platform::TRect& R) { RectangleXY(R.Left, R.Top, R.Right, R.Bottom); }
    void RectangleXY(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);
    void Ellipse(const platform::TRect& R) { EllipseXY(R.Left, R.Top, R.Right, R.Bottom); }
    void EllipseXY(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);
    // Outline with the pen, then the inside (alternate rule) with the brush.
    void Polygon(std::span<const platform::TPoint> Points);
    void Polyline(std::span<const platform::TPoint> Points);
    // Bounding box, start point and end point as for the canvas's arc.
    void Arc(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3, int32_t X4,
             int32_t Y4);
    void RoundRect(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t W, int32_t H);

    int32_t TextWidth(std::string_view S) { return fCanvas.TextWidth(S); }
    int32_t TextHeight(std::string_view S) { return fCanvas.TextHeight(S); }
    void TextOut(int32_t X, int32_t Y, std::string_view S) { fCanvas.TextOut(X, Y, S); }
    // S at (X, Y), clipped to R.
    void TextRect(const platform::TRect& R, int32_t X, int32_t Y, std::string_view S);
    platform::TFont& Font() { return fCanvas.Font(); }

private:
    // Borrows the canvas's painter for one call, set up for the antialiased model.
    class Painting;

    void StrokeAndFill(const QPainterPath& Path, bool FillFirst);

    platform::TCanvas& fCanvas;
    TIEPen fPen;
    TIEBrush fBrush;
    platform::TPoint fPos{};
    bool fUseGDIPlus;
    bool fAntiAlias = true;
};

} // namespace imaging
