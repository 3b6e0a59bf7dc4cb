#pragma once

#include "imaging/core/hyiedefs.h"

#include "platform/gui/Color.h"

#include <QDialog>
#include <cstdint>
#include <span>
#include <string>

class QPushButton;

// A small modal window that shows a palette as a grid of 16-pixel cells, 32 to a row, and lets
// the user pick an entry with the mouse. GUI thread only.
namespace imaging {

class TZazodEdPaletteDialog : public QDialog {
public:
    explicit TZazodEdPaletteDialog(QWidget* Owner = nullptr);

    // Shows the entries of Palette, at most Count of them (cut to the palette's length). The
    // entries are not copied: the caller keeps them alive while the dialog is in use.
    void SetPalette(std::span<const TIERGBPixel> Palette, int32_t Count);
    // The caption of the Cancel button ("&Cancel" at creation).
    void SetCancelCaption(const std::string& Caption);
    // Shows the window modally: True when the user clicked an entry, False for Cancel or
    // Escape (the chosen colour then stays as it was).
    bool Execute();
    // The colour of the entry clicked last.
    platform::TColor ChosenColor() const { return fChosenColor; }
    int32_t SelectedIndex() const { return fSelected; }

    // The entry under client position (X, Y), -1 for none.
    int32_t EntryAt(int32_t X, int32_t Y) const;

protected:
    void paintEvent(QPaintEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;

private:
    std::span<const TIERGBPixel> fPalette;
    int32_t fSelected = -1;
    platform::TColor fChosenColor = platform::clBlack;
    QPushButton* fCancel;
};

} // namespace imaging
