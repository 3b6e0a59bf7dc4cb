#pragma once

// The main window's number fields: they take only digits (and backspace) from the keyboard
// and repair their text when the user leaves them.

#include <QLineEdit>
#include <QSpinBox>
#include <functional>
#include <string>

namespace app {

// Swallows every key that would type a character other than a digit or backspace; keys that
// type nothing (arrows, Delete, Home) pass. The filter is owned by widget.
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
