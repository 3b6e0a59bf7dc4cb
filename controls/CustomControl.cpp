/*
 * Runs the common life of a custom-drawn control: set-up, colour and font changes, painting and
 * event delivery. Both paint paths set the font, erase the background and then call the derived
 * Paint, in that order. Setters that change something end in a virtual hook, and events pass
 * through one handler that stops exceptions and survives the control's deletion.
 */
#include "controls/CustomControl.h"

#include "controls/DeletionGuard.h"
#include "controls/VCLUtils.h"
#include "platform/gui/ControlCanvas.h"
#include "platform/gui/Dialogs.h"

#include <QEvent>

namespace controls {

TCustomControl::TCustomControl(QWidget* parent) : QWidget(parent) {
    // Qt need not clear the widget first, so painting must cover every pixel, which
    // EraseBackground does.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TCustomControl::BeginSetup() {
    ++fSetupDepth;
}

void TCustomControl::EndSetup() {
    // An unmatched call is ignored, so the depth never goes below zero.
    if (fSetupDepth == 0)
        return;
    if (--fSetupDepth == 0)
        Loaded();
}

platform::TColor TCustomControl::Color() const {
    if (fParentColor) {
        // Only the direct parent is asked; it may ask its own in turn.
        if (const auto* parent = dynamic_cast<const TCustomControl*>(parentWidget()))
            return parent->Color();
        return platform::clBtnFace; // a window's colour
    }
    return fColor;
}

void TCustomControl::SetColor(platform::TColor color) {
    // Setting the same colour still counts while the parent's is followed, as it ends the
    // following.
    if (color == fColor && !fParentColor)
        return;
    fColor = color;
    fParentColor = false;
    ColorChanged();
}

void TCustomControl::SetParentColor(bool parentColor) {
    if (parentColor == fParentColor)
        return;
    fParentColor = parentColor;
    ColorChanged();
}

void TCustomControl::SetFont(const platform::TFont& font) {
    if (font == fFont)
        return;
    fFont = font;
    FontChanged();
}

void TCustomControl::EraseBackground(TCanvas& canvas) {
    canvas.Brush().Color = Color();
    canvas.Brush().Style = platform::bsSolid;
    canvas.FillRect({0, 0, width(), height()});
}

QImage TCustomControl::PaintToImage() {
    QImage image(size(), QImage::Format_RGB32);
    {
        TCanvas canvas(&image);
        canvas.Font() = fFont;
        EraseBackground(canvas);
        Paint(canvas);
    }
    return image;
}

void TCustomControl::paintEvent(QPaintEvent*) {
    // The whole control is painted off-screen and shown in one copy, so nothing flickers.
    platform::TControlCanvas canvas(this);
    canvas.Font() = fFont;
    EraseBackground(canvas);
    Paint(canvas);
}

void TCustomControl::ShowControl(QWidget*) {
    QWidget* child = this;
    // The enclosing control is handed its own direct child on the path, not this control.
    for (QWidget* parent = parentWidget(); parent; child = parent, parent = parent->parentWidget())
        if (auto* control = dynamic_cast<TCustomControl*>(parent)) {
            control->ShowControl(child);
            return;
        }
}

bool TCustomControl::event(QEvent* event) {
    // Made before the dispatch; afterwards only locals and the event are touched.
    const TDeletionGuard guard(this);
    bool handled = true;
    try {
        handled = QWidget::event(event);
    } catch (const EAbort&) {
    } catch (const std::exception& error) {
        platform::HandleException(error);
    }
    // A handler deleted this control: the event ends here, accepted, so that Qt does not hand
    // it on to the parent from a widget that is gone.
    if (guard.Gone())
        event->accept();
    return handled;
}

} // namespace controls
