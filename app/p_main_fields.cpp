#include "app/p_main_fields.h"

#include "app/p_main_rules.h"

#include <QKeyEvent>

namespace app {

namespace {

class DigitKeyFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            const QString text = key->text();
            const bool backspace = key->key() == Qt::Key_Backspace;
            if (!text.isEmpty() && !backspace &&
                !(text.size() == 1 && text[0].isDigit() && text[0].unicode() < 128))
                return true;
        }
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
