#pragma once

// Number fields: a key filter that lets only digits into a field (the main window's and the
// crop window's), and the main window's fields that repair their text when the user leaves
// them.

#include <QLineEdit>
#include <QSpinBox>
#include <functional>
#include <string>

namespace app {

// Swallows every key press that would put text other than digits into the field: a printable
// character that is not a digit, or a paste of a clipboard text that holds one. Keys that put
// no text pass: backspace, Delete, the arrows and Home, and the shortcuts for select-all,
// copy, cut, undo and redo. The filter is owned by widget.
void AcceptDigitsOnly(QWidget* widget);

// A line edit whose text Repair rewrites when it loses the focus.
class TRepairingEdit : public QLineEdit {
public:
    explicit TRepairingEdit(QWidget* parent = nullptr);

    std::function<std::string(std::string_view text)> Repair;

protected:
    void focusOutEvent(QFocusEvent* event) override;
};

// A spin edit whose text, when it loses the focus, becomes the decimal form of its integer
// value kept within its range (a text that is not a number reads as the minimum).
class TSpinEdit : public QSpinBox {
public:
    TSpinEdit(QWidget* parent, int minimum, int maximum, int value, int maxLength = 0);

    QLineEdit* Edit() const { return lineEdit(); }

protected:
    void focusOutEvent(QFocusEvent* event) override;
};

} // namespace app
