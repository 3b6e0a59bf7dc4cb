// The formatted text control as a widget: painting with its caret, keys, mouse and clipboard.
#include "imaging/view/ietextc.h"
#include "imaging/view/ietextc_fonts.h"

#include "imaging/core/hyieutils_system.h"
#include "platform/gui/Bitmap.h"
#include "platform/gui/ChooseDialogs.h"
#include "platform/gui/Cursors.h"
#include "platform/gui/Keys.h"
#include "platform/gui/Timer.h"

#include <QClipboard>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleHints>

#include <algorithm>
#include <array>

namespace imaging {
namespace {

// The text as Qt text, each stray byte its Windows-1252 character; line feeds as CR LF.
QString ToPlainText(std::string_view Text) {
    QString out;
    // One unit per byte is enough except for line feeds, which become two; the string then grows
    // on its own.
    out.reserve(qsizetype(Text.size()));
    for (int32_t i = 0; i < int32_t(Text.size()); i += IETextCharLength(Text, i)) {
        const char32_t code = char32_t(IETextCharCode(Text, i));
        if (code == '\n')
            out += QStringLiteral("\r\n");
        else
            out += QString::fromUcs4(&code, 1);
    }
    return out;
}

} // namespace

TIETextControl::TIETextControl(QWidget* Parent) : QWidget(Parent) {
    setFocusPolicy(Qt::StrongFocus);
    // Qt skips erasing the widget before a paint, because paintEvent covers the whole area with
    // its own image.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(platform::CursorById(platform::crIBeam));
    fBack = std::make_unique<platform::TBitmap>();
    fBlink = new platform::TTimer(this);
    fBlink->SetEnabled(false);
    fBlink->OnTimer = [this](platform::TTimer&) {
        // Each tick flips the caret and schedules a whole paintEvent, which lays the text out
        // again before drawing, so a blink costs as much as any other repaint.
        fCaretOn = !fCaretOn;
        update();
    };
    Reset();
}

// Defined here, where ietextc_fonts.h has completed FontCache: the unique_ptr members that hold
// caches cannot be destroyed while that type is only declared.
TIETextControl::~TIETextControl() = default;

// ---- painting ----

void TIETextControl::paintEvent(QPaintEvent*) {
    if (!parentWidget())
        return;
    const int32_t w = width(), h = height();
    if (fBack->Width() != w || fBack->Height() != h)
        fBack->SetSize(w, h);
    platform::TCanvas& canvas = fBack->Canvas();
    const platform::TRect client{0, 0, w, h};
    if (FrameBrush.Style != platform::bsSolid) {
        // What lies under the control shows through; with nothing given, the window colour.
        if (SeeThrough) {
            // The source rectangle is the control's place in its parent, so SeeThrough has to be a
            // picture in the parent's coordinates.
            canvas.CopyRect(client, SeeThrough->Canvas(),
                            platform::TRect{x(), y(), x() + w, y() + h});
        } else {
            canvas.Brush() = platform::TBrush{platform::clWindow, platform::bsSolid};
            canvas.FillRect(client);
        }
    }
    // A hatched brush is neither solid nor clear, so it passes both tests: the background is laid
    // first and the pattern is filled over it.
    if (FrameBrush.Style != platform::bsClear) {
        canvas.Brush() = FrameBrush;
        canvas.FillRect(client);
    }
    {
        TIECanvas ieCanvas(canvas, false);
        // Layout works in unzoomed pixels and multiplies its positions by Zoom when storing them.
        // A control 300 pixels wide at Zoom 2 is laid out 150 wide, and a character at 40 lands on
        // canvas pixel 80.
        LayOutAndDraw(ieCanvas, 0, 0, int32_t(w / Zoom), int32_t(h / Zoom));
    }
    QImage image = fBack->Image();
    // The fLaidOut test matters when auto-height has just enlarged the control: the resize runs
    // resizeEvent, which resets the stored positions to -1, so this pass draws no caret and the
    // following paint does.
    if (fCaretShown && fCaretOn && fLaidOut) {
        // The caret: a one-pixel line that inverts what is under it.
        const int32_t cx = fCaretPos.X;
        // A caret outside the width is dropped and its rows are cut to the image, since setPixel
        // needs valid coordinates. Inverting also flips the alpha byte, so it is forced back to
        // opaque: white 0xFFFFFFFF becomes 0 and then 0xFF000000, black.
        if (cx >= 0 && cx < w)
            for (int32_t cy = std::max(0, fCaretPos.Y);
                 cy < std::min(h, fCaretPos.Y + std::max(1, fCaretHeight)); ++cy)
                image.setPixel(cx, cy, ~image.pixel(cx, cy) | 0xFF000000u);
    }
    QPainter painter(this);
    painter.drawImage(0, 0, image);
}

void TIETextControl::resizeEvent(QResizeEvent*) {
    // Line breaks and alignment depend on the size, so every stored position becomes stale. This
    // is also what makes a control that grew during its own layout get laid out again.
    Update();
}

// ---- focus and caret ----

void TIETextControl::StartCaretBlink() {
    // The flash time covers a full on and off cycle, so the timer runs at half of it: 1000 ms
    // gives a flip every 500 ms. Zero or less means no blinking, and the caret then stays on.
    const int flash = QGuiApplication::styleHints()->cursorFlashTime();
    fCaretOn = true;
    if (flash > 0) {
        fBlink->SetInterval(flash / 2);
        fBlink->SetEnabled(true);
    }
}

void TIETextControl::focusInEvent(QFocusEvent* Event) {
    fCaretShown = true;
    StartCaretBlink();
    update();
    QWidget::focusInEvent(Event);
}

void TIETextControl::focusOutEvent(QFocusEvent* Event) {
    fCaretShown = false;
    fBlink->SetEnabled(false);
    update();
    QWidget::focusOutEvent(Event);
}

bool TIETextControl::focusNextPrevChild(bool) {
    return false; // Tab stays in the control
}

// ---- keyboard ----

void TIETextControl::keyPressEvent(QKeyEvent* Event) {
    int32_t key = platform::VirtualKeyFromQt(Event->key());
    TShiftState shift = IEShiftState(Event->modifiers());
    // The platform's own cut, copy and paste keys run the control's shortcuts.
    constexpr std::array<std::pair<QKeySequence::StandardKey, int32_t>, 3> kClipboardKeys{
        {{QKeySequence::Cut, 'X'}, {QKeySequence::Copy, 'C'}, {QKeySequence::Paste, 'V'}}};
    // Comes before KeyDown so that alternative bindings reach the shortcuts too. Shift+Insert,
    // where the platform has it as paste, becomes Ctrl+V here instead of toggling the insert mode.
    for (const auto& [sequence, letter] : kClipboardKeys)
        if (Event->matches(sequence)) {
            key = letter;
            shift = ssCtrl;
        }
    // Taken before KeyDown, which sets key to 0 once a shortcut has run. Zero at this point means
    // the key has no virtual code and can still carry text; zero afterwards means the key is used
    // up.
    const bool typed = key == 0;
    if (key != 0)
        KeyDown(key, shift);
    // Control-key combinations type nothing, whatever text the platform puts on them.
    if ((typed || key != 0) && (shift & (ssCtrl | ssAlt)) != ssCtrl) {
        // Ctrl together with Alt passes the test, so characters made with AltGr are typed. The
        // conversion joins surrogate pairs, so KeyPress gets one whole code point per call.
        const QList<uint> codes = Event->text().toUcs4();
        for (uint code : codes)
            KeyPress(code);
    }
    Event->accept();
}

void TIETextControl::MoveCaret(int32_t NewCaret, bool Extend) {
    NewCaret = std::clamp(NewCaret, 0, TextLength());
    const int32_t old = fCaret;
    // The selection end farther from the caret stays fixed. With 3 to 7 selected and the caret at
    // 7, a move to 6 compares distances 4 and 0, keeps 3 as the anchor and selects 3 to 6. Moving
    // past the anchor swaps the ends, which min and max put back in order.
    if (Extend) {
        int32_t anchor = old;
        if (HasSelection())
            anchor = std::abs(old - fSelStart) <= std::abs(old - fSelEnd) ? fSelEnd : fSelStart;
        fSelStart = std::min(anchor, NewCaret);
        fSelEnd = std::max(anchor, NewCaret);
    } else {
        fSelStart = fSelEnd = 0;
    }
    fCaret = NewCaret;
    FormatAt(fCaret - 1, CurrentFormat);
    PlaceCaret();
    update();
}

bool TIETextControl::RunShortcut(int32_t Key, TShiftState Shift) {
    // The modifiers must be exactly Ctrl; with Shift or Alt added, the key goes on to OnKeyDown
    // unchanged.
    if (Shift != ssCtrl)
        return false;
    struct Shortcut {
        int32_t Key;
        bool MultiFormatOnly;
        void (*Run)(TIETextControl& C);
    };
    static constexpr std::array<Shortcut, 12> kShortcuts{{
        {'L', false, [](TIETextControl& C) { C.SetParagraphAlign(ietaLeft); }},
        {'E', false, [](TIETextControl& C) { C.SetParagraphAlign(ietaCenter); }},
        {'R', false, [](TIETextControl& C) { C.SetParagraphAlign(ietaRight); }},
        {'J', false, [](TIETextControl& C) { C.SetParagraphAlign(ietaJustify); }},
        {'C', false, [](TIETextControl& C) { C.CopyToClipboard(); }},
        {'X', false,
         [](TIETextControl& C) {
             if (!C.HasSelection())
                 return;
             C.CopyToClipboard();
             C.DeleteSelection();
         }},
        {'V', false,
         [](TIETextControl& C) {
             if (C.HasSelection())
                 C.DeleteSelection();
             C.PasteFromClipboard();
         }},
        {'F', true,
         [](TIETextControl& C) {
             platform::TFont font = IECharFormatFont(C.CurrentFormat);
             if (platform::ExecuteFontDialog(font, &C))
                 C.ApplyFont(font);
         }},
        {'B', false, [](TIETextControl& C) { C.ToggleStyle(0); }},
        {'I', false, [](TIETextControl& C) { C.ToggleStyle(1); }},
        {'U', false, [](TIETextControl& C) { C.ToggleStyle(2); }},
        {'G', true,
         [](TIETextControl& C) {
             platform::TColor color = C.CurrentFormat.BackColor;
             if (platform::ExecuteColorDialog(color, &C))
                 C.SetBackColor(color);
         }},
    }};
    for (const Shortcut& s : kShortcuts)
        if (s.Key == Key) {
            // In single-format mode the font and background dialogs are not offered. Returning
            // false leaves Key as it is, so OnKeyDown still sees the letter.
            if (s.MultiFormatOnly && fSingleFormat)
                return false;
            s.Run(*this);
            return true;
        }
    return false;
}

void TIETextControl::KeyDown(int32_t& Key, TShiftState Shift) {
    using namespace platform;
    const bool shift = (Shift & ssShift) != 0;
    const bool ctrl = (Shift & ssCtrl) != 0;
    const int32_t length = TextLength();
    // Line feeds and tabs count as blanks too, so word moves run across line ends.
    auto blankAt = [this](int32_t i) { return IETextCharCode(fText, i) <= 32; };
    switch (Key) {
    case VK_BACK:
    case VK_DELETE:
        if (HasSelection())
            DeleteSelection();
        else if (Key == VK_DELETE)
            DeleteChar(fCaret);
        else if (fCaret > 0)
            fCaret = DeleteChar(PrevCharStart(fCaret));
        update();
        break;
    case VK_RETURN:
        if (HasSelection())
            DeleteSelection();
        InsertChar('\n');
        update();
        break;
    case VK_INSERT:
        fInsertMode = !fInsertMode;
        break;
    case VK_LEFT:
    case VK_RIGHT: {
        int32_t i = fCaret;
        if (Key == VK_LEFT && !ctrl) {
            i = PrevCharStart(i);
        } else if (Key == VK_RIGHT && !ctrl) {
            i = std::min(length, i + IETextCharLength(fText, i));
        } else if (Key == VK_LEFT) {
            // Blanks first, then the word, so the caret stops at a word's start: in "ab  cd" from
            // 4 it passes the blanks to 2 and then the letters to 0. The rightward case mirrors
            // this and stops at a word's end, going from 2 to 6.
            while (i > 0 && blankAt(PrevCharStart(i)))
                i = PrevCharStart(i);
            while (i > 0 && !blankAt(PrevCharStart(i)))
                i = PrevCharStart(i);
        } else {
            while (i < length && blankAt(i))
                i += IETextCharLength(fText, i);
            while (i < length && !blankAt(i))
                i += IETextCharLength(fText, i);
        }
        MoveCaret(i, shift);
        break;
    }
    case VK_HOME:
    case VK_END:
    case VK_UP:
    case VK_DOWN: {
        // Edits leave the lines and positions stale, and both are read below.
        EnsureLayout();
        const int32_t current = LineOf(fCaret);
        const Line& line = fLines[size_t(current)];
        if (ctrl && (Key == VK_HOME || Key == VK_END)) {
            MoveCaret(Key == VK_HOME ? 0 : length, shift);
        } else if (Key == VK_HOME) {
            MoveCaret(line.Start, shift);
        } else if (Key == VK_END) {
            // End is one past the line's last byte and, unless the text stops there, is already
            // the next line's first caret place. In "ab\ncd" the first line spans 0 to 3, so End
            // goes to 2; the last line spans 3 to 5 and keeps 5.
            int32_t end = line.End;
            if (end < length || (end > line.Start && fText[size_t(end - 1)] == '\n'))
                end = PrevCharStart(end); // before the line feed or the wrapped last character
            MoveCaret(std::max(end, line.Start), shift);
        } else {
            const int32_t target = current + (Key == VK_UP ? -1 : 1);
            if (target < 0 || target >= int32_t(fLines.size()))
                break;
            const Line& to = fLines[size_t(target)];
            // Every caret place of the target line: its characters, and its end when the
            // text ends there.
            const int32_t last =
                to.End == length && (to.End == to.Start || fText[size_t(to.End - 1)] != '\n')
                    ? to.End
                    : PrevCharStart(to.End);
            // The nearest place to the caret's current X wins, the earlier one on a tie: with the
            // caret at 40 and places at 0, 30 and 50, it is 30. No column is remembered between
            // presses, so crossing a short line pulls the caret in.
            int32_t best = to.Start;
            for (int32_t i = to.Start; i <= last && i <= length;
                 i += std::max(1, IETextCharLength(fText, i)))
                if (std::abs(fX[size_t(i)] - fCaretPos.X) <
                    std::abs(fX[size_t(best)] - fCaretPos.X))
                    best = i;
            MoveCaret(best, shift);
        }
        break;
    }
    case VK_F1:
    case VK_F2:
        if (Shift == ssShift)
            ResizeHeight(fSelStart, fSelEnd, Key == VK_F2 ? 1 : -1);
        break;
    default:
        if (RunShortcut(Key, Shift))
            Key = 0;
        break;
    }
    // Runs after the control's own handling, with Key at 0 when a shortcut has used it.
    if (OnKeyDown)
        OnKeyDown(this, Key, Shift);
}

void TIETextControl::KeyPress(uint32_t Ch) {
    // Enter, Backspace and Escape also arrive as control characters in the event's text. KeyDown
    // has already handled them, and without this test Enter would insert a second character.
    if (Ch < 32 || Ch == 127)
        return;
    if (HasSelection())
        DeleteSelection();
    // Overwriting spares a line feed, so typing at the end of a line lengthens it instead of
    // joining it to the next.
    if (!fInsertMode && fCaret < TextLength() && fText[size_t(fCaret)] != '\n')
        DeleteChar(fCaret);
    InsertChar(Ch);
    update();
}

// ---- mouse ----

int32_t TIETextControl::CharAtPos(int32_t X, int32_t Y) {
    EnsureLayout();
    const int32_t length = TextLength();
    // A line is passed once Y reaches its bottom, so a point in the spacing below it belongs to
    // the next line. Points above the text give the first line, points below it the last.
    size_t k = 0;
    while (k + 1 < fLines.size() && fY[size_t(fLines[k].Start)] + fH[size_t(fLines[k].Start)] <= Y)
        ++k;
    const Line& line = fLines[k];
    int32_t i = line.End;
    if (i > line.Start && (i < length || fText[size_t(i - 1)] == '\n'))
        i = PrevCharStart(i);
    // Stops at the last character starting no more than one pixel right of X. With characters at
    // 1, 11 and 21, X = 15 gives the second, so a click on a character's right half still lands
    // before it.
    while (i > line.Start && X < fX[size_t(i)] - 1)
        i = PrevCharStart(i);
    return i;
}

void TIETextControl::MouseDown(TMouseButton, TShiftState Shift, int32_t X, int32_t Y) {
    const int32_t at = CharAtPos(X, Y);
    if (Shift & ssShift) {
        // fPressIndex still holds the previous press here and serves as the anchor; it must be
        // replaced only after this call.
        SetSelection(fPressIndex, at);
    } else {
        fSelStart = fSelEnd = 0;
        fCaret = at;
    }
    fPressIndex = at;
    FormatAt(fCaret - 1, CurrentFormat);
    PlaceCaret();
    update();
    if (OnCursorMoved)
        OnCursorMoved(this);
}

void TIETextControl::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
    if (Shift & ssLeft)
        SetSelection(fPressIndex, CharAtPos(X, Y));
}

void TIETextControl::DblClick() {
    auto blankAt = [this](int32_t i) { return IETextCharCode(fText, i) <= 32; };
    // Relies on the press having put the caret under the pointer. On a blank just after a word,
    // only the backward walk moves, so that word is selected; between two blanks the range is
    // empty.
    int32_t start = fCaret, end = fCaret;
    while (start > 0 && !blankAt(PrevCharStart(start)))
        start = PrevCharStart(start);
    while (end < TextLength() && !blankAt(end))
        end += IETextCharLength(fText, end);
    SetSelection(start, end);
}

void TIETextControl::mousePressEvent(QMouseEvent* Event) {
    setFocus(Qt::MouseFocusReason);
    const TMouseButton button = Event->button() == Qt::RightButton    ? mbRight
                                : Event->button() == Qt::MiddleButton ? mbMiddle
                                                                      : mbLeft;
    MouseDown(button, IEShiftState(Event->modifiers()), int32_t(Event->position().x()),
              int32_t(Event->position().y()));
}

void TIETextControl::mouseMoveEvent(QMouseEvent* Event) {
    // Keyboard modifiers carry no button state, so the left button is added by hand; MouseMove
    // extends the selection only when it sees that flag.
    TShiftState shift = IEShiftState(Event->modifiers());
    if (Event->buttons() & Qt::LeftButton)
        shift |= ssLeft;
    MouseMove(shift, int32_t(Event->position().x()), int32_t(Event->position().y()));
}

void TIETextControl::mouseDoubleClickEvent(QMouseEvent* Event) {
    mousePressEvent(Event); // the second press, as the system reports it
    if (Event->button() == Qt::LeftButton)
        DblClick();
}

// ---- clipboard ----

void TIETextControl::SaveSelectionTo(QMimeData& Data) const {
    const std::string_view selected =
        std::string_view(fText).substr(size_t(fSelStart), size_t(fSelEnd - fSelStart));
    Data.setText(ToPlainText(selected));
    // The layout is the text, a zero byte, then one format record per byte of text, not per
    // character: 3 bytes take 3 + 1 + 3 records. The buffer starts zeroed, so the terminator is
    // made by stepping over it.
    QByteArray block(qsizetype(selected.size() + 1 + selected.size() * kIECharFormatSize), '\0');
    uint8_t* out = reinterpret_cast<uint8_t*>(block.data());
    std::copy(selected.begin(), selected.end(), out);
    out += selected.size() + 1;
    for (int32_t i = fSelStart; i < fSelEnd; ++i, out += kIECharFormatSize)
        IECharFormatToBytes(fFormats[size_t(fIndices[size_t(i)])], out);
    Data.setData(QString::fromLatin1(kIETextMemoFormatName), block);
}

void TIETextControl::CopyToClipboard() {
    // Without a selection the clipboard keeps what it had.
    if (!HasSelection() || !IEOpenClipboardRetry())
        return;
    auto* data = new QMimeData;
    SaveSelectionTo(*data);
    QGuiApplication::clipboard()->setMimeData(data); // the clipboard owns it
}

void TIETextControl::PasteFrom(const QMimeData& Data) {
    const QString memo = QString::fromLatin1(kIETextMemoFormatName);
    // The control's own format is tried first because plain text would lose the character formats.
    if (Data.hasFormat(memo)) {
        const QByteArray bytes = Data.data(memo);
        const TIETextMemoBlock block = IEParseTextMemoBlock(
            reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
        // The loop overwrites CurrentFormat, so the typing format is kept aside; otherwise
        // characters past the last record would take the format of the one before them.
        const TIECharFormat typing = CurrentFormat;
        for (int32_t i = 0; i < int32_t(block.Text.size());) {
            const int32_t n = IETextCharLength(block.Text, i);
            // A character without its record (a short block) takes the typing format.
            CurrentFormat = size_t(i) < block.Formats.size() ? block.Formats[size_t(i)] : typing;
            InsertText(std::string_view(block.Text).substr(size_t(i), size_t(n)));
            i += n;
        }
    } else if (Data.hasText()) {
        std::string text = Data.text().toStdString();
        // The control breaks lines with a line feed alone, so "a\r\nb" goes in as "a\nb".
        std::erase(text, '\r');
        InsertText(text);
    }
    update();
}

void TIETextControl::PasteFromClipboard() {
    if (!IEOpenClipboardRetry())
        return;
    if (const QMimeData* data = QGuiApplication::clipboard()->mimeData())
        PasteFrom(*data);
}

} // namespace imaging
