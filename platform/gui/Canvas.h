#pragma once

#include "platform/gui/Color.h"
#include "platform/gui/Font.h"
#include "platform/gui/Rect.h"
#include "platform/gui/Region.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class TBitmap;

enum TPenStyle : uint8_t { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear };
// How a pen combines with what is there: copy, invert the destination, or exclusive-or.
enum TPenMode : uint8_t { pmCopy, pmNot, pmXor };
enum TBrushStyle : uint8_t {
    bsSolid,
    bsClear,
    bsHorizontal,
    bsVertical,
    bsFDiagonal,
    bsBDiagonal,
    bsCross,
    bsDiagCross
};

class TPen {
public:
    TColor Color = clBlack;
    int Width = 1;
    TPenStyle Style = psSolid;
    TPenMode Mode = pmCopy;
    friend bool operator==(const TPen&, const TPen&) = default;
};

class TBrush {
public:
    TColor Color = clWhite;
    TBrushStyle Style = bsSolid;
    friend bool operator==(const TBrush&, const TBrush&) = default;
};

// Raster operations of the copy calls, with the system's numbers.
constexpr uint32_t cmSrcCopy = 0x00CC0020;   // source
constexpr uint32_t cmSrcPaint = 0x00EE0086;  // source OR destination
constexpr uint32_t cmSrcAnd = 0x008800C6;    // source AND destination
constexpr uint32_t cmSrcInvert = 0x00660046; // source XOR destination

// DrawText flags, with the system's numbers.
constexpr uint32_t DT_LEFT = 0x0;
constexpr uint32_t DT_TOP = 0x0;
constexpr uint32_t DT_CENTER = 0x1;
constexpr uint32_t DT_RIGHT = 0x2;
constexpr uint32_t DT_VCENTER = 0x4; // single line only
constexpr uint32_t DT_BOTTOM = 0x8;  // single line only
constexpr uint32_t DT_WORDBREAK = 0x10;
constexpr uint32_t DT_SINGLELINE = 0x20;
constexpr uint32_t DT_EXPANDTABS = 0x40;
constexpr uint32_t DT_NOCLIP = 0x100;
constexpr uint32_t DT_CALCRECT = 0x400;
constexpr uint32_t DT_NOPREFIX = 0x800;
constexpr uint32_t DT_RTLREADING = 0x20000;

// A drawing surface with the system's drawing model, painting on a 32-bit image
// (QImage::Format_RGB32 or Format_ARGB32_Premultiplied) through QPainter:
// - coordinates are whole pixels; rectangles exclude their right and bottom edges;
// - a line paints its start pixel and leaves out its end pixel, in every direction, so that
//   joined lines paint each corner once;
// - text is placed by the top-left corner of its cell; its background is filled with the
//   brush colour unless the brush is clear;
// - copies are nearest-neighbour; a negative extent mirrors (origin o with extent -n covers
//   o - n + 1 .. o); copying part of the surface onto itself is safe;
// - all positions pass through the viewport origin; clip regions are in surface pixels.
// GUI thread only, like every QPainter on a paint device that is shown.
class TCanvas {
public:
    TCanvas() = default;
    // A canvas on an image the caller owns and keeps alive; nullptr leaves it without one.
    explicit TCanvas(QImage* surface);
    virtual ~TCanvas();
    TCanvas(const TCanvas&) = delete;
    TCanvas& operator=(const TCanvas&) = delete;

    TPen& Pen() { return fState.pen; }
    TBrush& Brush() { return fState.brush; }
    TFont& Font() { return fState.font; }
    const TPen& Pen() const { return fState.pen; }
    const TBrush& Brush() const { return fState.brush; }
    const TFont& Font() const { return fState.font; }
    uint32_t CopyMode() const { return fState.copyMode; }
    void SetCopyMode(uint32_t mode) { fState.copyMode = mode; }
    TPoint PenPos() const;
    void SetPenPos(TPoint pos) { MoveTo(pos.X, pos.Y); }
    // Logical (0, 0) lies at this surface pixel.
    TPoint ViewportOrg() const { return fState.origin; }
    void SetViewportOrg(TPoint origin) { fState.origin = origin; }

    // Surface size in pixels (0 x 0 without a surface).
    int Width() const;
    int Height() const;

    void MoveTo(int x, int y);
    // Draws from the pen position to (x, y) without the end pixel and moves the pen there.
    void LineTo(int x, int y);
    void Polyline(std::span<const TPoint> points);
    // Outline with the pen (closed), inside filled with the brush by the alternate rule.
    void Polygon(std::span<const TPoint> points);
    // Outline with the pen on the edge pixels of rect, inside filled with the brush.
    void Rectangle(const TRect& rect);
    void Rectangle(int left, int top, int right, int bottom) {
        Rectangle(TRect{left, top, right, bottom});
    }
    void RoundRect(const TRect& rect, int cornerWidth, int cornerHeight);
    void Ellipse(const TRect& rect);
    // Fills with the brush, no outline.
    void FillRect(const TRect& rect);
    // A one-pixel border in the brush colour.
    void FrameRect(const TRect& rect);
    // A dotted frame drawn by inverting every second pixel; drawing it twice removes it.
    void DrawFocusRect(const TRect& rect);

    // The colour at a pixel; clNone outside the surface.
    TColor Pixel(int x, int y) const;
    void SetPixel(int x, int y, TColor color);

    // Text with the font, top-left of its cell at (x, y); the pen moves to its right end.
    void TextOut(int x, int y, std::string_view text);
    TSize TextExtent(std::string_view text) const;
    int TextWidth(std::string_view text) const { return TextExtent(text).cx; }
    int TextHeight(std::string_view text) const { return TextExtent(text).cy; }
    // Text in a rectangle with the DT_ flags. Without DT_SINGLELINE, CR, LF and CR LF end
    // lines; DT_WORDBREAK also breaks greedily at blanks, and only there (a word wider than
    // the rectangle stays whole on its line). Without DT_NOPREFIX "&" underlines the next
    // character and "&&" shows one "&". DT_CENTER wins over DT_RIGHT. DT_CALCRECT draws
    // nothing and sets rect's right to the widest line and its bottom to the text's height.
    // Answers the text's height (with DT_VCENTER or DT_BOTTOM, from rect's top to the text's
    // bottom).
    int DrawText(std::string_view text, TRect& rect, uint32_t flags);

    // Copies the bitmap at (x, y), keyed on its transparent colour when it is transparent.
    void Draw(int x, int y, const TBitmap& bitmap);
    void StretchDraw(const TRect& dest, const TBitmap& bitmap);
    // Copies source's rectangle into dest with the copy mode, stretched to fit.
    void CopyRect(const TRect& dest, const TCanvas& source, const TRect& sourceRect);
    // The system's stretched copy: extents may be negative (mirroring).
    void StretchBlt(int x, int y, int width, int height, const TCanvas& source, int sx, int sy,
                    int sw, int sh, uint32_t rop);
    // A stretched copy in which source pixels of the key colour (RGB) leave the destination
    // unchanged.
    void StretchBltKeyed(int x, int y, int width, int height, const TCanvas& source, int sx, int sy,
                         int sw, int sh, TColor key);

    // Draws an image with its alpha channel at (x, y), unscaled (image lists, overlays).
    void DrawQImage(int x, int y, const QImage& image);

    // Clipping. A region is in surface pixels (nullptr removes the clip); a rectangle is
    // logical and narrows the clip. ClipRect is the logical bounds of what can be painted.
    void SelectClipRegion(const TRegion* region);
    void IntersectClipRect(const TRect& rect);
    TRect ClipRect() const;

    // Saves pen, brush, font, pen position, origin, copy mode and clip; answers the new
    // depth. RestoreDC(n) goes back to the state saved at depth n, or for a negative n that
    // many states back; false for a depth that was not saved.
    int SaveDC();
    bool RestoreDC(int saved);

    // The pixels a copy reads: the surface as it stands.
    virtual const QImage* SourceImage() const { return fSurface; }

    // Lends the canvas's open painter to a drawing layer of its own (one painter per device):
    // clip applied, translated to the viewport origin, its other state saved. nullptr without
    // a surface. The borrower hands it back with ReturnPainter before any other call on this
    // canvas; the canvas then restores the painter's state and reports the change.
    QPainter* BorrowPainter();
    void ReturnPainter();

    // The 32-bit image the canvas paints on, for writing pixels directly (outline plotting):
    // the open painter is ended first and the surface made ready as for a drawing call.
    // nullptr without a surface. Valid until the next drawing call; writes through it bypass
    // the clip and the viewport origin and fire no change.
    QImage* DirectSurface();

protected:
    // The image to paint on, made ready for painting (a bitmap may switch buffers here).
    virtual QImage* AcquireSurface() { return fSurface; }
    // Called after each drawing call.
    virtual void Changed() {}
    void SetSurface(QImage* surface);
    // Ends the open QPainter; the next drawing call opens a new one.
    void EndPainting();

private:
    struct State {
        TPen pen;
        TBrush brush;
        TFont font;
        TPoint penPos;
        TPoint origin;
        uint32_t copyMode = cmSrcCopy;
        std::optional<QRegion> clip; // surface pixels
    };

    QPainter* Painter();
    void ApplyClip();
    void FillDevice(const QRect& rect, const QColor& color,
                    QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver);
    void PaintLine(TPoint from, TPoint to);
    void PaintPixels(const std::vector<QRect>& runs);
    void FillPolygon(std::span<const TPoint> points);
    QBrush QtBrush() const;
    QPainter::CompositionMode PenComposition() const;
    QColor PenColor() const;
    const QFontMetrics& Metrics() const;
    void PaintTextLine(int x, int y, const QString& line, bool expandTabs, int underline);
    int LineWidth(const QString& line, bool expandTabs) const;
    void DrawImage(const QRect& dest, const QImage& image, const QRect& source, bool mirrorX,
                   bool mirrorY, QPainter::CompositionMode mode);
    void Blit(int x, int y, int width, int height, const TCanvas& source, int sx, int sy, int sw,
              int sh, QPainter::CompositionMode mode, std::optional<TColor> key);

    QImage* fSurface = nullptr;
    std::unique_ptr<QPainter> fPainter;
    bool fClipApplied = false;
    State fState;
    std::vector<State> fSaved;
    // Metrics of the font last measured, rebuilt when the font changes.
    mutable std::optional<TFont> fMetricsFont;
    mutable std::optional<QFontMetrics> fMetrics;
    mutable QFont fQtFont;
    // The font the open painter holds.
    std::optional<TFont> fPainterFont;
    // The text of the last TextOut, whose width moves the pen: measured only when the pen
    // position is next needed, with the font the text was drawn in.
    struct PendingAdvance {
        QFont font;
        QString text;
    };
    mutable std::optional<PendingAdvance> fPendingAdvance;
};

} // namespace platform
