#pragma once

// Colour gradients in ten layouts, computed once along a strip or over a quadrant and then
// replicated by doubling copies or mirroring; and the parent's background behind a control.

#include "controls/RzCommon.h"

#include <QImage>
#include <QRegion>
#include <cstdint>

namespace controls {

// Fills rect with a gradient from color1 to color2 (system colours resolved). colorStep sets
// how many one-step bands may merge into one (1: none). An empty rectangle draws nothing.
void DrawGradient(TCanvas& canvas, const TRect& rect, TGradientDirection direction, TColor color1,
                  TColor color2, uint8_t colorStep);
void FillGradientArea(TCanvas& canvas, TRect rect, TGradientDirection direction, TColor color1,
                      TColor color2, uint8_t colorStep);

// The building blocks, drawing on canvas at (0, 0).
// An 8-pixel-wide strip whose colour varies along x (x0 != 0) or y: from the far edge (x0 or
// y0 = -1) to index 0, or from index x0 or y0 outwards to both ends.
void GradientStrip(TCanvas& canvas, int x0, int y0, int length, TColor color1, TColor color2,
                   uint8_t colorStep);
// The top-left quadrant of a box gradient: color2 in the centre to color1 at the edges.
void GradientBoxQuadrant(TCanvas& canvas, int width, int height, int insetX, int insetY,
                         TColor color1, TColor color2, uint8_t colorStep);
// Bands at right angles to the diagonal; a negative width runs from the right edge.
void GradientDiagonal(TCanvas& canvas, int width, int height, TColor color1, TColor color2,
                      uint8_t colorStep);
// Grows the seed block at (x, y) to the target size by copying what is filled next to itself.
void DoublingFill(TCanvas& canvas, int x, int y, int targetWidth, int targetHeight, int seedWidth,
                  int seedHeight, uint32_t rop);
// Mirrors the top-left quadrant of (x, y, width, height) into the other three.
void MirrorQuadrant(TCanvas& canvas, int x, int y, int width, int height, uint32_t rop);

// Paints, on canvas, the parent's image behind control (its background and what it paints
// there, without its children); canvas covers control's client area. With invalidateParent,
// a parent that is neither a custom-drawn control nor a window is asked to repaint.
void CopyParentBackground(QWidget* control, TCanvas& canvas, bool invalidateParent);
// The parent's image behind area (control coordinates) as an image of the control's size;
// pixels outside the area are button face.
QImage ParentBackgroundImage(QWidget* control, const QRegion& area);

} // namespace controls
