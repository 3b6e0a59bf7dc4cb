#include "app/p_main_fields.h"

#include "app/p_main_rules.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>

#include <algorithm>

namespace app {

namespace {

bool AllDigits(const QString& text) {
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// The text a key press puts into a line edit, as the line edit itself decides: a paste puts
// the clipboard's text; a key whose text is printable puts it, unless Control (alone or with
// Shift) is held, for then it is a shortcut; other keys (backspace, arrows, Delete, Enter) put
// none.
QString InsertedText(const QKeyEvent& key) {
    if (key.matches(QKeySequence::Paste))
        return QGuiApplication::clipboard()->text();
    const QString text = key.text();
    const Qt::KeyboardModifiers modifiers = key.modifiers() & ~Qt::KeypadModifier;
    const bool shortcut =
        modifiers == Qt::ControlModifier || modifiers == (Qt::ControlModifier | Qt::ShiftModifier);
    if (text.isEmpty() || !text.front().isPrint() || shortcut)
        return {};
    return text;
}

class DigitKeyFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress &&
            !AllDigits(InsertedText(*static_cast<QKeyEvent*>(event))))
            return true;
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

void AcceptDigitsOnly(QWidget* widget) {
    widget->installEventFilter(new DigitKeyFilter(widget));
}

TRepairingEdit::TRepairingEdit(QWidget* parent) : QLineEdit(parent) {}

void TRepairingEdit::focusOutEvent(QFocusEvent* event) {
    if (Repair) {
        const std::string repaired = Repair(text().toStdString());
        if (QString::fromStdString(repaired) != text())
            setText(QString::fromStdString(repaired));
    }
    QLineEdit::focusOutEvent(event);
}

TSpinEdit::TSpinEdit(QWidget* parent, int minimum, int maximum, int value, int maxLength)
    : QSpinBox(parent) {
    setRange(minimum, maximum);
    setValue(value);
    setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    if (maxLength > 0)
        lineEdit()->setMaxLength(maxLength);
    // The spin edit passes its keys to its line edit itself, past any filter there.
    AcceptDigitsOnly(this);
}

void TSpinEdit::focusOutEvent(QFocusEvent* event) {
    const QString repaired = QString::fromStdString(
        RepairSpinText(lineEdit()->text().toStdString(), minimum(), maximum()));
    if (repaired != lineEdit()->text())
        lineEdit()->setText(repaired);
    QSpinBox::focusOutEvent(event);
}

} // namespace app
