#pragma once

#include "platform/gui/Canvas.h"
#include "platform/gui/Color.h"
#include "platform/gui/Font.h"

#include <QWidget>

namespace controls {

using platform::TCanvas;

// The base of the custom-drawn controls: a widget that paints through the platform canvas
// into an off-screen buffer and copies that to the screen in one go, with a background
// colour that may follow the parent's, and a set-up bracket.
//
// Setting up: a control (or a window that builds controls in code) calls BeginSetup() before
// it sets properties that depend on each other (a range and its increment, a size and an
// orientation) and EndSetup() after; in between the controls accept values in any order and
// check nothing, and EndSetup() runs Loaded() once the values stand. The brackets nest.
//
// Events: a handler of a control's event may delete the control, even from inside a mouse or
// key event; the control then touches nothing of itself. DeletionGuard.h names the few events
// whose handlers delete with deleteLater() instead.
class TCustomControl : public QWidget {
    Q_OBJECT
public:
    explicit TCustomControl(QWidget* parent = nullptr);

    void BeginSetup();
    void EndSetup();
    // True between BeginSetup() and the matching EndSetup().
    bool Loading() const { return fSetupDepth > 0; }

    // The background colour; with ParentColor on it follows the parent control's colour (a
    // form's is clBtnFace).
    platform::TColor Color() const;
    void SetColor(platform::TColor color);
    bool ParentColor() const { return fParentColor; }
    void SetParentColor(bool parentColor);

    // The font the control draws its text with.
    const platform::TFont& Font() const { return fFont; }
    void SetFont(const platform::TFont& font);

    // Paints the whole control, as it would show, into a new image of its size.
    QImage PaintToImage();

    // Brings control, a child of this one, into view; by default by asking the nearest
    // enclosing control to show this one (a page control makes its page the active one).
    virtual void ShowControl(QWidget* control);

protected:
    // Runs when set-up ends.
    virtual void Loaded() {}
    // Draws the control; the canvas covers the client area.
    virtual void Paint(TCanvas& canvas) = 0;
    // Fills the buffer before Paint (the erase step); the default fills with Color().
    virtual void EraseBackground(TCanvas& canvas);
    // After a change of Font.
    virtual void FontChanged() { update(); }
    // After a change of Color or ParentColor.
    virtual void ColorChanged() { update(); }

    void paintEvent(QPaintEvent* event) override;
    // An exception never leaves a Qt event handler: a silent abort ends the operation
    // quietly, any other error is shown to the user. An event whose handler deleted the
    // control ends accepted.
    bool event(QEvent* event) override;

private:
    int fSetupDepth = 0;
    platform::TColor fColor = platform::clBtnFace;
    bool fParentColor = false;
    platform::TFont fFont;
};

} // namespace controls
