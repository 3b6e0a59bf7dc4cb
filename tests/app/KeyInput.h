#pragma once

// Synthetic key presses for the windows' fields, as the X server reports them: a Control
// shortcut carries its control character as its text.

#include <QCoreApplication>
#include <QKeyEvent>
#include <QString>
#include <QWidget>

#include <variant>
#include <vector>

namespace test {

struct Key {
    int Code;
    Qt::KeyboardModifiers Modifiers;
    QString Text;
};

inline const Key kSelectAll{Qt::Key_A, Qt::ControlModifier, "\x01"};
inline const Key kCopy{Qt::Key_C, Qt::ControlModifier, "\x03"};
inline const Key kCut{Qt::Key_X, Qt::ControlModifier, "\x18"};
inline const Key kPaste{Qt::Key_V, Qt::ControlModifier, "\x16"};
inline const Key kShiftInsert{Qt::Key_Insert, Qt::ShiftModifier, ""};
inline const Key kUndo{Qt::Key_Z, Qt::ControlModifier, "\x1a"};
inline const Key kRedo{Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, "\x1a"};
inline const Key kHome{Qt::Key_Home, Qt::NoModifier, ""};
inline const Key kEnd{Qt::Key_End, Qt::NoModifier, ""};
inline const Key kLeft{Qt::Key_Left, Qt::NoModifier, ""};
inline const Key kUp{Qt::Key_Up, Qt::NoModifier, ""};
inline const Key kDelete{Qt::Key_Delete, Qt::NoModifier, "\x7f"};
inline const Key kBackspace{Qt::Key_Backspace, Qt::NoModifier, "\b"};

inline void Press(QWidget* widget, const Key& key) {
    QKeyEvent press(QEvent::KeyPress, key.Code, key.Modifiers, key.Text);
    QCoreApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key.Code, key.Modifiers, key.Text);
    QCoreApplication::sendEvent(widget, &release);
}

// Types text one character at a time, without modifiers.
inline void Type(QWidget* widget, const QString& text) {
    for (const QChar c : text)
        Press(widget, {c.toUpper().unicode(), Qt::NoModifier, QString(c)});
}

// What a user does at the keyboard: keys and typed texts in turn.
using Keystrokes = std::vector<std::variant<Key, QString>>;

inline void Send(QWidget* widget, const Keystrokes& strokes) {
    for (const auto& stroke : strokes) {
        if (const Key* key = std::get_if<Key>(&stroke))
            Press(widget, *key);
        else
            Type(widget, std::get<QString>(stroke));
    }
}

} // namespace test
