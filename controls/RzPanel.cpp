/*
 * Draws a framed panel with a plain, gradient or see-through interior, an optional grid and a
 * caption, and lets other windows dock inside it in equal slots. Setters store a value and go
 * through Changed, which recomputes the content margins when the frame geometry moved and
 * schedules a repaint. ShrinkByBorders is the geometry shared by the margins, the resize strips
 * and the dock slots. Docked windows sit in fDockClients in docking order, and LayoutDockClients
 * drops stale entries before it places the shown ones by DockRect. TRzPanelDockManager derives the
 * grabber, close glyph and content area from a DockRect slot, so painting and mouse hits agree.
 */
#include "controls/RzPanel.h"

#include "controls/DeletionGuard.h"
#include "controls/RzGrafx.h"
#include "platform/gui/Guard.h"

#include <QApplication>
#include <QCursor>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QResizeEvent>
#include <algorithm>

namespace controls {

using platform::TPoint;

// ---- Settings ----

TRzCustomPanel::TRzCustomPanel(QWidget* parent) : TCustomControl(parent) {
    fBorders.OuterStyle = fsRaised;
    fBorders.InnerStyle = fsNone;
    SetColor(platform::clBtnFace);
    // Comes after the styles are set, because the margins are computed from them: the raised outer
    // frame takes 2 pixels on each enabled side, the absent inner one none.
    UpdateContentsMargins();
}

// Cuts the ties that point back here: the controller's link to this control, and the drag target,
// whose handlers capture this and would otherwise outlive it.
TRzCustomPanel::~TRzCustomPanel() {
    if (fFrameController)
        fFrameController->UnlinkControl(this);
    if (fDockSite)
        platform::SetDragTarget(this, {});
}

// update() only schedules painting, so several changes in a row cost one paint, and a setter may
// still finish its work after calling this. Pass realign when the width of the frames or the
// border changes, or children stay laid out for the old one.
void TRzCustomPanel::Changed(bool realign) {
    if (realign)
        UpdateContentsMargins();
    update();
}

// An equal value returns before Changed, so setting a property to what it already is causes
// neither layout nor repaint. Code that a setter runs after Set is executed in both cases. The
// template is defined here, so it can be instantiated only from this source file.
template <typename T> void TRzCustomPanel::Set(T& field, const T& value, bool realign) {
    if (field == value)
        return;
    field = value;
    Changed(realign);
}

void TRzCustomPanel::SetAlignment(TAlignment value) {
    Set(fAlignment, value);
}
// The width is held twice: ShrinkByBorders reads fBevelWidth, the frame painter gets the copy in
// fBorders. The copy may follow Set because the repaint is only scheduled by then. SetBorderWidth
// works the same way.
void TRzCustomPanel::SetBevelWidth(int value) {
    Set(fBevelWidth, value, true);
    fBorders.BevelWidth = fBevelWidth;
}
void TRzCustomPanel::SetBorderWidth(int value) {
    Set(fBorderWidth, value, true);
    fBorders.BorderWidth = fBorderWidth;
}
void TRzCustomPanel::SetCaption(const std::string& value) {
    Set(fCaption, value);
}
void TRzCustomPanel::SetAlignmentVertical(TAlignmentVertical value) {
    Set(fAlignmentVertical, value);
}
void TRzCustomPanel::SetBorderColor(TColor value) {
    Set(fBorders.BorderColor, value);
}
// Frame styles and sides realign because ring widths depend on them (none 0, flat 1, status and
// popup the bevel width, others 2). The colour setters leave the geometry alone and only repaint.
void TRzCustomPanel::SetBorderInner(TFrameStyleEx value) {
    Set(fBorders.InnerStyle, value, true);
}
void TRzCustomPanel::SetBorderOuter(TFrameStyleEx value) {
    Set(fBorders.OuterStyle, value, true);
}
void TRzCustomPanel::SetBorderSides(TSides value) {
    Set(fBorders.Sides, value, true);
}
void TRzCustomPanel::SetBorderHighlight(TColor value) {
    Set(fBorders.Highlight, value);
}
void TRzCustomPanel::SetBorderShadow(TColor value) {
    Set(fBorders.Shadow, value);
}
void TRzCustomPanel::SetFlatColor(TColor value) {
    Set(fBorders.FlatColor, value);
}
void TRzCustomPanel::SetFlatColorAdjustment(int32_t value) {
    Set(fBorders.FlatColorAdjustment, value);
}
void TRzCustomPanel::SetGradientColorStyle(TRzGradientColorStyle value) {
    Set(fGradientColorStyle, value);
}
// Not done through Set, because an actual change must also reach the children that let the panel's
// gradient show through; repainting the panel alone would leave the old colours behind them. The
// stop colour and the direction follow the same pattern.
void TRzCustomPanel::SetGradientColorStart(TColor value) {
    if (value == fGradientColorStart)
        return;
    fGradientColorStart = value;
    Changed();
    InvalidateTransparentChildren(this);
}
void TRzCustomPanel::SetGradientColorStop(TColor value) {
    if (value == fGradientColorStop)
        return;
    fGradientColorStop = value;
    Changed();
    InvalidateTransparentChildren(this);
}
void TRzCustomPanel::SetGradientDirection(TGradientDirection value) {
    if (value == fGradientDirection)
        return;
    fGradientDirection = value;
    Changed();
    InvalidateTransparentChildren(this);
}
void TRzCustomPanel::SetGridColor(TColor value) {
    Set(fGridColor, value);
}
void TRzCustomPanel::SetGridStyle(TRzGridStyle value) {
    Set(fGridStyle, value);
}
void TRzCustomPanel::SetGridXSize(uint16_t value) {
    Set(fGridXSize, value);
}
void TRzCustomPanel::SetGridYSize(uint16_t value) {
    Set(fGridYSize, value);
}
void TRzCustomPanel::SetPaintInterior(bool value) {
    Set(fPaintInterior, value);
}
void TRzCustomPanel::SetShowGrid(bool value) {
    Set(fShowGrid, value);
}
void TRzCustomPanel::SetCaptionMargin(int value) {
    Set(fCaptionMargin, value);
}
void TRzCustomPanel::SetCaptionMarginVertical(int value) {
    Set(fCaptionMarginVertical, value);
}
void TRzCustomPanel::SetCaptionWordWrap(bool value) {
    Set(fCaptionWordWrap, value);
}
void TRzCustomPanel::SetVisualStyle(TRzVisualStyle value) {
    Set(fVisualStyle, value);
}

void TRzCustomPanel::SetTransparent(bool value) {
    if (value == fTransparent)
        return;
    fTransparent = value;
    // The attribute promises Qt that the panel paints every pixel itself. A transparent panel
    // can't promise that, so it is withdrawn.
    setAttribute(Qt::WA_OpaquePaintEvent, !value);
    Changed();
    // Direct children may show this panel's background as their own, so they are repainted along
    // with it.
    for (QObject* child : children())
        if (auto* widget = qobject_cast<QWidget*>(child))
            widget->update();
}

void TRzCustomPanel::SetFrameController(TRzFrameController* value) {
    if (value == fFrameController)
        return;
    // The old controller is reachable only through the field, so it is unlinked before the field
    // is overwritten.
    if (fFrameController)
        fFrameController->UnlinkControl(this);
    fFrameController = value; // a QPointer: a destroyed controller is forgotten
    if (value)
        value->LinkControl(this);
    Changed();
}

// A bottom- or right-aligned panel keeps its outer edge fixed when its size changes, and the
// passed top or left is then ignored. At y 100 and height 50, a new height of 80 gives top 100 +
// 50 - 80 = 70, so the bottom edge stays at 150.
void TRzCustomPanel::SetBounds(int left, int top, int width, int height) {
    if (fAlign == alBottom && height != this->height())
        top = y() + this->height() - height;
    if (fAlign == alRight && width != this->width())
        left = x() + this->width() - width;
    setGeometry(left, top, width, height);
}

// ---- Geometry ----

TRect TRzCustomPanel::ShrinkByBorders(const TRect& rect, bool includeBorderWidth) const {
    // The border width comes off all four sides, while each ring comes off only the sides in
    // fBorders.Sides. With a raised outer frame, no inner one, no border width and all sides, {0,
    // 0, 100, 40} becomes {2, 2, 98, 38}. Nothing is clamped, so a rectangle smaller than its
    // frames comes out inverted.
    TRect r = includeBorderWidth ? rect.Inflate(-fBorderWidth, -fBorderWidth) : rect;
    const auto ringWidth = [this](TFrameStyleEx style) {
        switch (style) {
        case fsNone:
            return 0;
        case fsFlat:
            return 1;
        case fsStatus:
        case fsPopup:
            return fBevelWidth;
        default:
            return 2;
        }
    };
    const TSides sides = fBorders.Sides;
    for (TFrameStyleEx style : {fBorders.OuterStyle, fBorders.InnerStyle}) {
        const int w = ringWidth(style);
        r = {r.Left + (sides.Contains(sdLeft) ? w : 0), r.Top + (sides.Contains(sdTop) ? w : 0),
             r.Right - (sides.Contains(sdRight) ? w : 0),
             r.Bottom - (sides.Contains(sdBottom) ? w : 0)};
    }
    return r;
}

// Turns the shrunken rectangle back into distances from each edge, which is the form Qt wants. It
// must run again after every change of frame style, sides, bevel width or border width.
void TRzCustomPanel::UpdateContentsMargins() {
    // Children are laid out inside the frames and the border.
    const TRect outer = ControlBounds();
    const TRect inner = ShrinkByBorders(outer, true);
    setContentsMargins(inner.Left - outer.Left, inner.Top - outer.Top, outer.Right - inner.Right,
                       outer.Bottom - inner.Bottom);
}

// The custom style uses the panel's own two colours; each other style takes its pair from the
// shared scheme and leaves the stored colours untouched, so they return when the style goes back
// to custom.
void TRzCustomPanel::GradientColors(TColor& start, TColor& stop) const {
    if (fGradientColorStyle == gcsCustom) {
        start = fGradientColorStart;
        stop = fGradientColorStop;
    } else {
        GradientColorsFor(fGradientColorStyle, start, stop);
    }
}

// A gradient panel with a scheme style takes its flat frame colour from the same scheme. The
// adjustment is then zero, because the stored one belongs to FlatColor and would shift the
// scheme's colour.
void TRzCustomPanel::FlatColors(TColor& color, int32_t& adjustment) const {
    if (fVisualStyle == vsGradient && fGradientColorStyle != gcsCustom) {
        color = FlatFrameColorFor(fGradientColorStyle);
        adjustment = 0;
    } else {
        color = fBorders.FlatColor;
        adjustment = fBorders.FlatColorAdjustment;
    }
}

// ---- Painting ----

void TRzCustomPanel::EraseBackground(TCanvas& canvas) {
    // The parent's image is copied only when the interior is to be painted at all. Paint skips its
    // own fill for a transparent panel, so what is laid down here stays visible.
    if (fTransparent && fPaintInterior)
        CopyParentBackground(this, canvas, false);
    else
        TCustomControl::EraseBackground(canvas);
}

void TRzCustomPanel::Paint(TCanvas& canvas) {
    TRect r = ControlBounds();
    // Works on a copy, so the colours that hold for this paint only, such as a scheme's flat
    // colour, don't overwrite the panel's settings.
    TPanelBorders borders = fBorders;
    FlatColors(borders.FlatColor, borders.FlatColorAdjustment);
    borders.ControlColor = Color();
    // The parent can be any widget; one that isn't a TCustomControl has no Color to ask for, so
    // button face stands in.
    const auto* parent = dynamic_cast<const TCustomControl*>(parentWidget());
    borders.ParentColor = parent ? parent->Color() : platform::clBtnFace;
    borders.Transparent = fTransparent;
    borders.SoftCorners = false;
    // From here on r is what the frames leave free. The fill, the grid and the caption all work
    // inside it, in that order, so that each lies over the one before.
    r = PaintPanelBorders(canvas, r, borders);

    if (!fTransparent && fPaintInterior) {
        const bool rounded = (fBorders.OuterStyle == fsFlatRounded &&
                              fBorders.InnerStyle == fsNone && fBorderWidth == 0) ||
                             fBorders.InnerStyle == fsFlatRounded;
        const TSides sides = fBorders.Sides;
        // With a rounded frame the fill reaches one pixel further out on each framed side, and the
        // corner pixels are then set in the frame's colour to give the round look. For r {2, 2,
        // 98, 38} the fill covers {1, 1, 99, 39} and the corners are (1, 1), (98, 1), (98, 38) and
        // (1, 38).
        if (rounded)
            r = {r.Left - (sides.Contains(sdLeft) ? 1 : 0), r.Top - (sides.Contains(sdTop) ? 1 : 0),
                 r.Right + (sides.Contains(sdRight) ? 1 : 0),
                 r.Bottom + (sides.Contains(sdBottom) ? 1 : 0)};
        if (fVisualStyle == vsGradient) {
            TColor start, stop;
            GradientColors(start, stop);
            DrawGradient(canvas, r, fGradientDirection, start, stop, 1);
        } else {
            canvas.Brush().Color = Color();
            canvas.Brush().Style = platform::bsSolid;
            canvas.FillRect(r);
        }
        if (rounded) {
            // Uses the local borders, not fBorders, so the corners match the flat colour resolved
            // for this paint.
            const TColor corner = ShadeByAmount(borders.FlatColor, borders.FlatColorAdjustment);
            if (sides.Contains(sdLeft) && sides.Contains(sdTop))
                canvas.SetPixel(r.Left, r.Top, corner);
            if (sides.Contains(sdTop) && sides.Contains(sdRight))
                canvas.SetPixel(r.Right - 1, r.Top, corner);
            if (sides.Contains(sdRight) && sides.Contains(sdBottom))
                canvas.SetPixel(r.Right - 1, r.Bottom - 1, corner);
            if (sides.Contains(sdBottom) && sides.Contains(sdLeft))
                canvas.SetPixel(r.Left, r.Bottom - 1, corner);
            // Undoes the growth, so the grid and caption get the same area as with a square frame.
            r = {r.Left + (sides.Contains(sdLeft) ? 1 : 0), r.Top + (sides.Contains(sdTop) ? 1 : 0),
                 r.Right - (sides.Contains(sdRight) ? 1 : 0),
                 r.Bottom - (sides.Contains(sdBottom) ? 1 : 0)};
        }
    }
    if (fShowGrid)
        PaintGrid(canvas, r);
    canvas.Brush().Style = platform::bsClear;
    DrawCaption(canvas, r);
    canvas.Brush().Style = platform::bsSolid;
    // Drawn after the caption, for shown clients only. DockRect gives the whole slot including the
    // grabber, which is the rectangle PaintDockFrame expects.
    if (fDockManager && fShowDockClientCaptions)
        for (QWidget* client : SlottedDockClients())
            fDockManager->PaintDockFrame(canvas, client, DockRect(client));
    // Runs last, so a handler can draw over everything the panel has painted.
    if (OnPaint)
        OnPaint(this);
}

void TRzCustomPanel::PaintGrid(TCanvas& canvas, const TRect& r) {
    // A cell size of 0 means no lines in that direction and avoids a division by zero. Lines lie
    // on the last pixel of each full cell: with r.Left 0, width 20 and cell size 8 there are two
    // columns, at x 7 and 15, and the 4 pixels left over get none.
    const int columns = fGridXSize == 0 ? 0 : r.Width() / fGridXSize;
    const int rows = fGridYSize == 0 ? 0 : r.Height() / fGridYSize;
    canvas.Pen().Color = fGridColor;
    const auto dottedLine = [&](int x1, int y1, int x2, int y2) {
        // Every second pixel, starting one after the line's start.
        if (x1 == x2)
            for (int y = y1 + 1; y < y2; y += 2)
                canvas.SetPixel(x1, y, fGridColor);
        else
            for (int x = x1 + 1; x < x2; x += 2)
                canvas.SetPixel(x, y1, fGridColor);
    };
    const auto line = [&](int x1, int y1, int x2, int y2) {
        if (fGridStyle == gsDottedLines) {
            dottedLine(x1, y1, x2, y2);
        } else {
            canvas.MoveTo(x1, y1);
            canvas.LineTo(x2, y2);
        }
    };
    // Dots appear only where a column and a row cross, so this style draws nothing if either cell
    // size is 0, while the line styles still draw the other direction.
    if (fGridStyle == gsDots) {
        for (int i = 1; i <= columns; ++i)
            for (int j = 1; j <= rows; ++j)
                canvas.SetPixel(r.Left + i * fGridXSize - 1, r.Top + j * fGridYSize - 1,
                                fGridColor);
        return;
    }
    for (int i = 1; i <= columns; ++i)
        line(r.Left + i * fGridXSize - 1, r.Top, r.Left + i * fGridXSize - 1, r.Bottom);
    for (int j = 1; j <= rows; ++j)
        line(r.Left, r.Top + j * fGridYSize - 1, r.Right, r.Top + j * fGridYSize - 1);
}

// Gives the rectangle to draw the caption in and, through flags, the text flags it was measured
// with. Drawing must use those same flags, or the text could wrap differently from its measured
// height.
TRect TRzCustomPanel::CaptionRect(TCanvas& canvas, const TRect& rect, uint32_t& flags) const {
    TRect r = rect.Inflate(-fCaptionMargin, -fCaptionMarginVertical);
    // Captions are file names and labels: an "&" in them is shown, never an accelerator.
    flags = WordWrapTextFlag(fCaptionWordWrap) | AlignmentTextFlag(fAlignment) |
            platform::DT_EXPANDTABS | platform::DT_VCENTER | platform::DT_NOPREFIX;
    // Measuring writes to the rectangle it is given, so it gets a copy; r keeps its full width,
    // which horizontal alignment needs.
    TRect measured = r;
    const int h = canvas.DrawText(fCaption, measured, flags | platform::DT_CALCRECT);
    switch (fAlignmentVertical) {
    case avTop:
        r.Bottom = std::min(r.Bottom, r.Top + h);
        break;
    case avCenter:
        // Between top 2 and bottom 38, a text 16 high gets top (2 + 38 - 16) / 2 = 12 and bottom
        // 28.
        r.Top = (r.Top + r.Bottom - h) / 2;
        r.Bottom = std::min(r.Bottom, r.Top + h);
        break;
    case avBottom:
        // The same text at the bottom gets top 38 - 16 - 1 = 21, one pixel more than its height. A
        // text taller than the area starts at the area's top.
        r.Top = std::max(r.Top, r.Bottom - h - 1);
        break;
    }
    return r;
}

void TRzCustomPanel::DrawCaption(TCanvas& canvas, TRect rect) {
    if (fCaption.empty())
        return;
    canvas.Font() = Font();
    // Has to follow the font assignment, which would overwrite the grey.
    if (!isEnabled())
        canvas.Font().Color = platform::clGrayText;
    uint32_t flags = 0;
    TRect r = CaptionRect(canvas, rect, flags);
    canvas.Brush().Style = platform::bsClear;
    DrawTextInRect(canvas, fCaption, r, flags);
}

// ---- Events ----

void TRzCustomPanel::RecordAndDisableChildren() {
    fEnabledStates.clear();
    for (QObject* child : children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (!widget)
            continue;
        fEnabledStates.emplace_back(widget, !widget->testAttribute(Qt::WA_ForceDisabled));
        widget->setEnabled(false);
    }
}

// Enables each child except those recorded as disabled in their own right. A child with no record,
// such as one added while the panel was disabled, is enabled too.
void TRzCustomPanel::RestoreChildren() {
    for (QObject* child : children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (!widget)
            continue;
        const auto recorded =
            std::find_if(fEnabledStates.begin(), fEnabledStates.end(),
                         [widget](const auto& entry) { return entry.first == widget; });
        if (recorded == fEnabledStates.end() || recorded->second)
            widget->setEnabled(true);
    }
}

void TRzCustomPanel::changeEvent(QEvent* event) {
    TCustomControl::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) {
        repaint();
        if (isEnabled())
            RestoreChildren();
        else
            RecordAndDisableChildren();
    } else if (event->type() == QEvent::ThemeChange) {
        RereadXPColorScheme();
    }
}

void TRzCustomPanel::resizeEvent(QResizeEvent* event) {
    TCustomControl::resizeEvent(event);
    UpdateContentsMargins();
    LayoutDockClients();
    const QSize old = event->oldSize();
    // A caption can move with any change of size, so it forces a full repaint. The first resize
    // has no valid old size and hence no old frame to compare with.
    if (fFullRepaint || !fCaption.empty() || !old.isValid()) {
        update();
        return;
    }
    // Only the strips where the frames were and will be need painting again.
    const TRect inner = ShrinkByBorders({0, 0, old.width(), old.height()}, true);
    const platform::TSize strip = ResizeStripSize();
    if (old.width() != width())
        update(platform::ToQRect({inner.Right - strip.cx, 0, old.width(), old.height()}));
    if (old.height() != height())
        update(platform::ToQRect({0, inner.Bottom - strip.cy, old.width(), old.height()}));
    const TRect now = ShrinkByBorders({0, 0, width(), height()}, true);
    update(platform::ToQRect({now.Right - strip.cx, 0, width(), height()}));
    update(platform::ToQRect({0, now.Bottom - strip.cy, width(), height()}));
}

void TRzCustomPanel::enterEvent(QEnterEvent* event) {
    TCustomControl::enterEvent(event);
    FireEvent(OnMouseEnter, this);
}

void TRzCustomPanel::leaveEvent(QEvent* event) {
    TCustomControl::leaveEvent(event);
    FireEvent(OnMouseLeave, this);
}

bool TRzCustomPanel::event(QEvent* event) {
    // A destroyed client leaves a null QPointer, which LayoutDockClients drops so that the
    // remaining windows share its slot.
    if (event->type() == QEvent::ChildRemoved)
        LayoutDockClients();
    return TCustomControl::event(event);
}

// Takes from the controller only the properties listed in fFrameControllerNotifications, and
// nothing while its frame is not visible. The border fields are written directly, so the single
// Changed(true) at the end does the margins and the repaint for all of them.
void TRzCustomPanel::ApplyFrameController() {
    if (!fFrameController || !fFrameController->FrameVisible())
        return;
    const TRzFrameControllerNotifications n = fFrameControllerNotifications;
    const TRzFrameController& c = *fFrameController;
    if (n.Contains(fcpFrameStyle))
        fBorders.OuterStyle = c.FrameStyle();
    if (n.Contains(fcpFrameSides))
        fBorders.Sides = c.FrameSides();
    if (n.Contains(fcpFrameColor)) {
        fBorders.FlatColor = c.FrameColor();
        // With no adjustment the frame shows the controller's colour exactly.
        fBorders.FlatColorAdjustment = 0;
    }
    if (n.Contains(fcpColor))
        SetColor(c.Color());
    if (n.Contains(fcpParentColor))
        SetParentColor(c.ParentColor());
    // A separate step after both colour calls, because the two shades are computed from the colour
    // the panel ends up with.
    if (n.Contains(fcpColor)) {
        fBorders.Highlight = ShadeLighter(Color(), 100);
        fBorders.Shadow = ShadeDarker(Color(), 50);
    }
    Changed(true);
}

// ---- Docking ----

void TRzCustomPanel::SetDockSite(bool value) {
    if (value == fDockSite)
        return;
    fDockSite = value;
    // The manager is created once and kept when docking is switched off, so switching it on again
    // finds the same one.
    if (fDockSite && fUseDockManager && !fDockManager)
        fDockManager = std::make_unique<TRzPanelDockManager>(*this);
    // Windows dragged for docking may be dropped here.
    platform::TDragTarget target;
    if (fDockSite) {
        target.OnDragOver = [this](QWidget* source, int x, int y, platform::TDragState state,
                                   bool& accept) { DockDragOver(source, x, y, state, accept); };
        target.OnDragDrop = [this](QWidget* source, int x, int y) { DockDragDrop(source, x, y); };
    }
    // When docking is off the target is empty, which replaces the handlers set earlier.
    platform::SetDragTarget(this, std::move(target));
}

void TRzCustomPanel::SetShowDockClientCaptions(bool value) {
    Set(fShowDockClientCaptions, value);
    LayoutDockClients();
}

void TRzCustomPanel::DockClient(QWidget* window) {
    if (window)
        TakeDockClient(window, ScreenRect(*window));
}

// The passed rectangle is unused, since DockRect alone decides the place. The order matters:
// reparenting hides a Qt widget, so its state is read first, and the entry is added only after
// setParent because LayoutDockClients drops clients whose parent is another widget. Docking the
// same window again adds no second entry or filter.
void TRzCustomPanel::AddDockClient(QWidget* window, const TRect&) {
    // A hidden window stays hidden and takes a slot only once it is shown.
    const bool visible = !window->isHidden();
    window->setParent(this, Qt::Widget);
    if (std::find(fDockClients.begin(), fDockClients.end(), window) == fDockClients.end()) {
        fDockClients.emplace_back(window);
        window->installEventFilter(this);
    }
    LayoutDockClients();
    // Last, with the event filter in place: when the window is shown, eventFilter lays the slots
    // out again with it included.
    window->setVisible(visible);
    update();
}

bool TRzCustomPanel::UndockClient(QWidget* window) {
    return window && FloatDockClient(window, ScreenRect(*window));
}

bool TRzCustomPanel::HostsDockClient(QWidget* window) const {
    return window && window->parentWidget() == this &&
           std::find(fDockClients.begin(), fDockClients.end(), window) != fDockClients.end();
}

// Takes the window off the list and stops filtering it before move runs, so events it gets on the
// way out don't trigger a layout here. The remaining clients are spread out only after the move.
// The window must not be null.
void TRzCustomPanel::RemoveDockClient(QWidget* window, const std::function<void()>& move) {
    std::erase_if(fDockClients, [window](const QPointer<QWidget>& w) { return w == window; });
    window->removeEventFilter(this);
    const TDeletionGuard guard(this); // the new site's handlers may delete this panel
    move();
    if (guard.Gone())
        return;
    LayoutDockClients();
    update();
}

std::vector<QWidget*> TRzCustomPanel::DockClients() const {
    std::vector<QWidget*> clients;
    for (const QPointer<QWidget>& client : fDockClients)
        if (client && client->parentWidget() == this)
            clients.push_back(client);
    return clients;
}

// isHidden() is the window's own state, unlike isVisible(), which also depends on its parents.
// Clients therefore keep their slots while the panel itself is not on screen.
std::vector<QWidget*> TRzCustomPanel::SlottedDockClients() const {
    std::vector<QWidget*> clients = DockClients();
    std::erase_if(clients, [](const QWidget* client) { return client->isHidden(); });
    return clients;
}

// The slot includes the grabber. With an area from x 2 to 98 and three clients in a top-aligned
// panel, each slot is 96 / 3 = 32 wide and the second runs from 34 to 66. Division rounds down, so
// a width of 100 leaves one pixel unused at the end. A client without a slot gets an empty
// rectangle.
TRect TRzCustomPanel::DockRect(QWidget* client) const {
    // The shown clients share the area inside the frames: side by side across the panel's
    // alignment axis, one slot each.
    const std::vector<QWidget*> clients = SlottedDockClients();
    const auto found = std::find(clients.begin(), clients.end(), client);
    if (found == clients.end())
        return {};
    const auto index = found - clients.begin();
    const TRect area = ShrinkByBorders(ControlBounds(), true);
    const int count = std::max<int>(1, static_cast<int>(clients.size()));
    const bool alongX = fAlign == alTop || fAlign == alBottom;
    if (alongX) {
        const int slot = area.Width() / count;
        return {area.Left + static_cast<int>(index) * slot, area.Top,
                area.Left + static_cast<int>(index + 1) * slot, area.Bottom};
    }
    const int slot = area.Height() / count;
    return {area.Left, area.Top + static_cast<int>(index) * slot, area.Right,
            area.Top + static_cast<int>(index + 1) * slot};
}

void TRzCustomPanel::LayoutDockClients() {
    // Stale entries go first: destroyed windows show as null pointers, others by a different
    // parent.
    std::erase_if(fDockClients, [this](const QPointer<QWidget>& client) {
        const bool gone = !client || client->parentWidget() != this;
        if (gone && client) // moved away by other code
            client->removeEventFilter(this);
        return gone;
    });
    for (QWidget* client : SlottedDockClients()) {
        TRect r = DockRect(client);
        // The client gets the slot less the grabber, but only while captions are shown; otherwise
        // it fills the slot.
        if (fDockManager && fShowDockClientCaptions)
            r = fDockManager->AdjustDockRect(r);
        client->setGeometry(platform::ToQRect(r));
    }
}

bool TRzCustomPanel::eventFilter(QObject* watched, QEvent* event) {
    // A docked window shown or hidden takes or gives up its slot.
    const QEvent::Type type = event->type();
    // These two events report the window's own show or hide, matching the isHidden() test behind
    // the slots. The base class's result is returned, so the window still handles the event.
    if ((type == QEvent::ShowToParent || type == QEvent::HideToParent) &&
        HostsDockClient(qobject_cast<QWidget*>(watched))) {
        LayoutDockClients();
        update();
    }
    return TCustomControl::eventFilter(watched, event);
}

void TRzCustomPanel::mousePressEvent(QMouseEvent* event) {
    TCustomControl::mousePressEvent(event);
    if (!fDockManager || !fShowDockClientCaptions || event->button() != Qt::LeftButton)
        return;
    const QPoint p = event->position().toPoint();
    for (QWidget* client : SlottedDockClients()) {
        const TRect rect = DockRect(client);
        // The glyph is drawn on top of the grabber, so it is tested first; otherwise a click on it
        // could start a drag.
        if (fDockManager->CloseGlyphRect(rect).Contains(p.x(), p.y())) {
            if (UndockClient(client))
                client->hide();
            // Undocking changes the client list and can run code that deletes the panel, so
            // nothing here is touched afterwards.
            return;
        }
        // The rest of the grabber drags the window, as a docked page's tab does; the press of
        // a double click (which Qt hands on as a press) does not.
        if (fDockManager->GrabberRect(rect).Contains(p.x(), p.y())) {
            if (event->type() == QEvent::MouseButtonPress)
                DragDockClient(client);
            return;
        }
    }
}

TRzPanelDockManager::TRzPanelDockManager(TRzCustomPanel& panel) : fPanel(panel) {
    fCaptionFont.Name = "Verdana";
    fCaptionFont.SetSize(8);
    // The handler captures the manager, but the connection is tied to the panel. The manager is a
    // member and dies before the panel's QObject part would cut the connection, hence the explicit
    // disconnect in the destructor.
    fFocusLink = QObject::connect(
        qApp, &QApplication::focusChanged, &panel,
        platform::Guarded([this](QWidget* old, QWidget* now) { FocusChanged(old, now); }));
}

TRzPanelDockManager::~TRzPanelDockManager() {
    QObject::disconnect(fFocusLink);
}

// Repaints only the grabbers of clients that contain the widget losing or gaining focus, as their
// active colour may change. Either widget may be null, when focus comes from or goes to nothing in
// the application.
void TRzPanelDockManager::FocusChanged(QWidget* old, QWidget* now) {
    if (!fPanel.ShowDockClientCaptions())
        return;
    for (QWidget* client : fPanel.SlottedDockClients())
        for (QWidget* focus : {old, now})
            if (focus && (focus == client || client->isAncestorOf(focus)))
                fPanel.update(platform::ToQRect(GrabberRect(fPanel.DockRect(client))));
}

// Top- and bottom-aligned panels place their clients side by side, and the grabber stands at the
// left of each slot; in other panels the slots are stacked and it lies along the top. This must
// agree with the axis chosen in DockRect.
bool TRzPanelDockManager::LeftGrabber() const {
    return fPanel.Align() == alTop || fPanel.Align() == alBottom;
}

TRect TRzPanelDockManager::AdjustDockRect(const TRect& rect) const {
    TRect r = rect;
    if (LeftGrabber())
        r.Left += kGrabberSize;
    else
        r.Top += kGrabberSize;
    return r;
}

TRect TRzPanelDockManager::GrabberRect(const TRect& r) const {
    if (LeftGrabber())
        return {r.Left, r.Top, r.Left + kGrabberSize, r.Bottom};
    return {r.Left, r.Top, r.Right, r.Top + kGrabberSize};
}

// Takes the whole slot, not the adjusted one. For {2, 2, 98, 38} a left grabber has its glyph at
// {3, 3, 14, 14}, a top one at {83, 3, 96, 14}.
TRect TRzPanelDockManager::CloseGlyphRect(const TRect& r) const {
    if (LeftGrabber())
        return {r.Left + 1, r.Top + 1, r.Left + 12, r.Top + 12};
    return {r.Right - 15, r.Top + 1, r.Right - 2, r.Top + 12};
}

void TRzPanelDockManager::PaintDockFrame(TCanvas& canvas, QWidget* client, const TRect& r) const {
    // A client counts as active when it or a widget inside it has the focus. A null client is
    // drawn as active with an empty caption.
    const bool active =
        !client || client->isAncestorOf(QApplication::focusWidget()) || client->hasFocus();
    const TColor back = active ? platform::clActiveCaption : platform::clInactiveCaption;
    const TColor text = active ? platform::clCaptionText : platform::clInactiveCaptionText;
    const std::string caption = client ? client->windowTitle().toStdString() : std::string();
    canvas.Font() = fCaptionFont;
    canvas.Brush().Color = back;
    canvas.Brush().Style = platform::bsSolid;
    const TRect grabber = GrabberRect(r);
    canvas.FillRect(grabber);
    if (LeftGrabber()) {
        canvas.Font() = CreateRotatedFont(fCaptionFont, 90);
        canvas.Font().Color = platform::clCaptionText;
        canvas.Brush().Style = platform::bsClear;
        // Read upward, baseline at the grabber's right edge.
        const int ascent = canvas.TextHeight("Pp");
        canvas.TextOut(grabber.Right - 2 - ascent, grabber.Bottom - 3, caption);
    } else {
        canvas.Font().Color = text;
        canvas.Brush().Style = platform::bsClear;
        canvas.TextOut(r.Left + 2, r.Top, caption);
    }
    // DrawText and TextOut need the clear brush so the bar shows behind the letters; the solid one
    // is put back before the glyph is painted.
    canvas.Brush().Style = platform::bsSolid;
    // The close cross is drawn with lines (no symbol font here).
    PaintCloseGlyph(canvas, CloseGlyphRect(r), 0, true, false);
}

} // namespace controls
