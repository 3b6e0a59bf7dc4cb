#pragma once

// The crop window: one still frame of the video in an image view, on which the user draws the
// cropping rectangle with the mouse or types its position and size. The rectangle is the
// view's selection in the frame's pixels; the Mux request and the mux pass read it through
// Selection(). GUI thread only.

#include "app/p_forms.h"
#include "app/p_main_options.h"

#include <array>
#include <optional>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace platform {
class TBitmap;
}

namespace imaging {
class TZazodEdView;
}

namespace app {

class Tsetcrop : public TForm {
public:
    Tsetcrop();

    // Saves Frame as the 24-bit Windows bitmap "test.bmp" in the work folder, loads that file
    // into the view, sets the edits for the current selection and shows the window modally.
    void ShowFrame(const platform::TBitmap& Frame);

    // The view's selection in the frame's pixels, right and bottom inclusive: the view's
    // getters as they stand (2147483647, 2147483647, 0, 0 without a selection).
    CropSelection Selection() const;

    QLabel* Label1;
    imaging::TZazodEdView* ZazodEdView1;
    QGroupBox* GroupBox1; // "Cropping Area "
    QLineEdit* ed_hp;     // horizontal position
    QLineEdit* ed_vp;     // vertical position
    QLineEdit* ed_w;      // width
    QLineEdit* ed_h;      // height
    QPushButton* Button1; // "OK"

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    enum TEdit { hp, vp, w, h };

    // The view made a selection: the edits and their labels are enabled while it has a right
    // or bottom other than 0.
    void SelectionChanged();
    // The edits show the view's selection: while the user drags, and after each typed change.
    void ShowSelection();
    // A typed value moves one edge of the selection or the whole of it (see the table in the
    // .cpp).
    void EditChanged(TEdit Edit);
    // Leaving an edit repairs its text.
    void EditLeft(TEdit Edit);

    std::array<QLineEdit*, 4> fEdits;
    std::array<QLabel*, 4> fLabels;
};

// The whole-number value of an edit's trimmed text; none when it is empty, not a number or
// too large.
std::optional<int32_t> CropEditValue(const std::string& Text);
// The text an edit keeps when it is left: a text that is not a number becomes "0" for a
// position and "1" for a size, and a size of 0 becomes "1"; other texts stay.
std::string RepairedCropText(const std::string& Text, bool IsSize);

} // namespace app
