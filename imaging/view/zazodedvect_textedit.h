#pragma once

#include "imaging/view/zazodedview.h"

#include <QLineEdit>

#include <cstdint>
#include <functional>

// The one-line editor that the vector view lays over a text object while its text is edited
// in place (the formatted text control does the same for memos). GUI thread only.
namespace imaging {

// A frameless line edit. Every key first goes to OnKeyDown as a system key code
// (platform/gui/Keys.h); a handler that sets the key to 0 takes it, and the edit does nothing
// more with it. Tab neither moves the focus nor types. OnChange fires on every change of the
// text, setText included.
class TIEEdit : public QLineEdit {
    Q_OBJECT

public:
    explicit TIEEdit(QWidget* Parent = nullptr);

    std::function<void(TIEEdit* Sender, uint16_t& Key, TShiftState Shift)> OnKeyDown;
    std::function<void(TIEEdit* Sender)> OnChange;

protected:
    bool event(QEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;
};

} // namespace imaging
