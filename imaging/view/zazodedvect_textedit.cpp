// In-place text editing of the vector view: a text object is edited in a frameless line edit,
// a memo in the formatted text control, each laid over the object's box with its look; the
// text goes back into the object when editing ends.
#include "imaging/view/zazodedvect_textedit.h"

#include "imaging/core/iebitmap.h"
#include "imaging/core/ielibrary.h"
#include "imaging/view/ietextc.h"
#include "imaging/view/zazodedvect.h"
#include "platform/gui/Keys.h"

#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPalette>

#include <cmath>

namespace imaging {
namespace {

bool IsTextKind(const TIEVObject& Record) {
    return Record.Kind == vokText || Record.Kind == vokMemo;
}

// The low byte is red and the third byte is blue, the reverse of how Qt writes a colour number:
// 0x00FF8000 becomes red 0, green 128, blue 255.
QColor QtColor(platform::TColor Color) {
    const platform::TColor rgb = platform::ColorToRGB(Color);
    return QColor(int(rgb & 0xFF), int((rgb >> 8) & 0xFF), int((rgb >> 16) & 0xFF));
}

// The object's font with its colour: face, style and height of its LOGFONT.
platform::TFont ObjectFont(const TIEVObject& Record) {
    platform::TFont font;
    if (Record.Font)
        IELogFontToFont(*Record.Font, font);
    font.Color = Record.PenColor;
    return font;
}

// The editors' character set: Greek or Russian when the system speaks it, else as stored.
void ApplyCharset(TIEVObject& Record) {
    if (!Record.Font)
        return;
    // The character set is written into the object's own font record, not into a copy, so it stays
    // with the object after the edit has ended.
    const TMsgLanguage language = IESystemLanguage();
    if (language == msGreek)
        Record.Font->SetCharset(161);
    else if (language == msRussian)
        Record.Font->SetCharset(204);
}

} // namespace

// ---- the line edit ----

TIEEdit::TIEEdit(QWidget* Parent) : QLineEdit(Parent) {
    setFrame(false);
    setAutoFillBackground(true);
    // OnChange is looked up at each signal, so CommitTextEdit can take the handler away at any
    // moment without disconnecting.
    connect(this, &QLineEdit::textChanged, this, [this] {
        if (OnChange)
            OnChange(this);
    });
}

// Tab has to be caught here and not in keyPressEvent: the base class's event() uses it to move the
// focus before keyPressEvent would be called.
bool TIEEdit::event(QEvent* Event) {
    if (Event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(Event);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            // Tab stays in the edit and types nothing; its handler still sees it.
            uint16_t code = platform::VK_TAB;
            // Backtab arrives with the same code as Tab, so a handler tells them apart by Shift
            // alone. What it leaves in code is not read: the key is used up either way.
            if (OnKeyDown)
                OnKeyDown(this, code, IEShiftState(key->modifiers()));
            return true;
        }
    }
    return QLineEdit::event(Event);
}

// A key without a system code skips the handler and goes straight to the line edit, because 0
// already means "taken by the handler".
void TIEEdit::keyPressEvent(QKeyEvent* Event) {
    uint16_t code = uint16_t(platform::VirtualKeyFromQt(Event->key()));
    if (code != 0 && OnKeyDown) {
        OnKeyDown(this, code, IEShiftState(Event->modifiers()));
        if (code == 0) {
            Event->accept();
            return;
        }
    }
    QLineEdit::keyPressEvent(Event);
}

// ---- the view's side ----

void TZazodEdVect::MakeTextEditors() {
    // Each editor is made once and kept. As children of the viewport they are placed in its
    // coordinates and deleted with it. They must start hidden: CommitTextEdit finds the editor in
    // use by asking which one is not hidden.
    if (!fTextEditor) {
        fTextEditor = new TIEEdit(viewport());
        fTextEditor->hide();
    }
    if (!fMemoEditor) {
        fMemoEditor = new TIETextControl(viewport());
        fMemoEditor->hide();
    }
}

// The control's handler takes the control and this one takes the view, so the answer is a new
// wrapper around a copy of the handler. A handler set later does not reach a wrapper handed out
// earlier.
TZazodEdVect::TNotify TZazodEdVect::GetOnTextEditCursorMoved() const {
    if (!fMemoEditor || !fMemoEditor->OnCursorMoved)
        return nullptr;
    return [moved = fMemoEditor->OnCursorMoved, this](TZazodEdVect*) { moved(fMemoEditor); };
}

void TZazodEdVect::SetOnTextEditCursorMoved(TNotify Value) {
    MakeTextEditors();
    if (!Value) {
        // An empty Value has to be passed on as empty: wrapped in the lambda below it would look
        // like a set handler and throw when called.
        fMemoEditor->OnCursorMoved = nullptr;
        return;
    }
    fMemoEditor->OnCursorMoved = [Value, this](TIETextControl*) { Value(this); };
}

// Expects fEditedHandle to name the object already. A refused object sets it to -1, which
// CommitTextEdit reads as no edit running.
void TZazodEdVect::StartTextEdit() {
    TIEVObject* record = GetObjectRecord(fEditedHandle);
    if (!record || !IsTextKind(*record) || !record->TextEditable) {
        fEditedHandle = -1;
        return;
    }
    MakeTextEditors();
    ApplyCharset(*record);
    if (record->Kind == vokText) {
        UpdateTextEditor();
        // The handlers and the font are in place before setText, so loading the text already runs
        // TextEditChange and an AutoSize box is fitted with the right font.
        fTextEditor->OnKeyDown = [this](TIEEdit* Sender, uint16_t& Key, TShiftState Shift) {
            TextEditKeyDown(Sender, Key, Shift);
        };
        fTextEditor->OnChange = [this](TIEEdit*) { TextEditChange(); };
        fTextEditor->setText(QString::fromStdString(record->Text));
        fTextEditor->show();
        fTextEditor->setFocus();
    } else {
        fMemoEditor->SeeThrough = GetBackBuffer();
        UpdateTextEditor();
        // The control hands over a 32-bit key and MemoEditKeyDown takes a 16-bit one. The copy
        // back is what lets a key set to 0 reach the control as taken.
        fMemoEditor->OnKeyDown = [this](TIETextControl* Sender, int32_t& Key, TShiftState Shift) {
            uint16_t key = uint16_t(Key);
            MemoEditKeyDown(Sender, key, Shift);
            Key = key;
        };
        // The text and its formats are moved into the control, not copied. Until CommitTextEdit
        // moves them back, the object's record holds none, so code that reads the record during a
        // memo edit finds it empty.
        fMemoEditor->LendBuffers(std::move(record->Text), std::move(record->CharFormatIndex),
                                 std::move(record->CharFormats));
        // A moved-from string or vector is only promised to be valid, not empty; clearing makes it
        // certain.
        record->Text.clear();
        record->CharFormatIndex.clear();
        record->CharFormats.clear();
        fMemoEditor->Reset();
        fMemoEditor->show();
        fMemoEditor->setFocus();
    }
    if (OnActivateTextEdit)
        OnActivateTextEdit(this);
}

void TZazodEdVect::UpdateTextEditor() {
    TIEVObject* record = GetObjectRecord(fEditedHandle);
    if (!record || !IsTextKind(*record) || !fTextEditor || !fMemoEditor)
        return;
    // Both corners are converted and the size is their difference, so the editor follows scrolling
    // and zoom alike.
    const int32_t left = BitmapToClientX(record->X1), top = BitmapToClientY(record->Y1);
    const int32_t width = BitmapToClientX(record->X2) - left;
    const int32_t height = BitmapToClientY(record->Y2) - top;
    platform::TFont font = ObjectFont(*record);
    if (record->Kind == vokText) {
        fTextEditor->setGeometry(left, top, width, height);
        const int32_t lfHeight = record->Font ? record->Font->Height() : 0;
        // The stored height keeps its sign and is scaled by the percent zoom: -20 at zoom 150
        // gives -30. A stored 0 takes the height of the box, and a result that rounds to 0, such
        // as 4 at zoom 10, becomes 1 below.
        font.Height = lfHeight != 0 ? int32_t(std::lround(lfHeight * ZoomY() / 100)) : height;
        if (font.Height == 0)
            font.Height = 1;
        fTextEditor->setFont(font.ToQFont());
        QPalette palette = fTextEditor->palette();
        palette.setColor(QPalette::Text, QtColor(record->PenColor));
        // The edit fills its own base, so an object without a solid brush gets the view's
        // background there.
        palette.setColor(
            QPalette::Base,
            QtColor(record->BrushStyle == platform::bsSolid ? record->BrushColor : Background()));
        fTextEditor->setPalette(palette);
        return;
    }
    TIETextControl& memo = *fMemoEditor;
    // One pixel more each way, so that the control also covers the column at X2 and the row at Y2.
    memo.setGeometry(left, top, width + 1, height + 1);
    memo.MarginLeft = record->MemoMargins[0];
    memo.MarginTop = record->MemoMargins[1];
    memo.MarginRight = record->MemoMargins[2];
    memo.MarginBottom = record->MemoMargins[3];
    memo.Font = font;
    memo.TextBrush = {record->BrushColor, record->MemoBackStyle};
    memo.TextAlign = record->TextAlign;
    memo.FrameBrush = {record->BrushColor, record->BrushStyle};
    memo.AutoHeight = record->AutoSize;
    memo.LineSpacing = record->MemoLineSpacing;
    memo.FramePen = {record->MemoBorderColor, 1, record->MemoBorderStyle, platform::pmCopy};
    memo.FixedLineHeight = record->MemoFixedLineHeight;
    // The memo's font stays unscaled and the control gets the zoom as a factor, 150 percent as
    // 1.5; the line edit's font is scaled here instead.
    memo.Zoom = ZoomY() / 100;
    memo.SetSingleFormat(record->MemoSingleFormat); // lays the text out again
}

void TZazodEdVect::TextEditChange() {
    TIEVObject* record = GetObjectRecord(fEditedHandle);
    if (!record || record->Kind != vokText || !fTextEditor)
        return;
    if (record->AutoSize) {
        const QFontMetrics metrics(fTextEditor->font());
        const int32_t width = metrics.horizontalAdvance(fTextEditor->text());
        fTextEditor->resize(width, fTextEditor->height());
        const double zoom = ZoomX() / 100;
        // The edit's font is already zoomed, so widths are screen pixels and are divided by the
        // zoom. Text 90 wide with an M of 15 at zoom 150 gives X2 = X1 + 70; the M leaves room for
        // the next letter.
        record->X2 = record->X1 + int32_t((width + metrics.horizontalAdvance(QChar('M'))) / zoom);
    }
    Update();
}

// The user's handler sees the key first; if it sets Key to 0, Return and Escape no longer end the
// edit here.
void TZazodEdVect::TextEditKeyDown(void* Sender, uint16_t& Key, TShiftState Shift) {
    if (OnTextKeyDown)
        OnTextKeyDown(Sender, Key, Shift);
    if (Key == platform::VK_RETURN) {
        Key = 0;
        EndInteraction();
        FireVectorialChanged();
    } else if (Key == platform::VK_ESCAPE) {
        Key = 0;
        if (fTextEditor)
            fTextEditor->undo();
        EndInteraction();
    }
}

// Return is left to the memo control, so of the two keys that end a line edit only Escape ends
// this one, and it undoes nothing.
void TZazodEdVect::MemoEditKeyDown(void* Sender, uint16_t& Key, TShiftState Shift) {
    if (OnTextKeyDown)
        OnTextKeyDown(Sender, Key, Shift);
    if (Key == platform::VK_ESCAPE) {
        Key = 0;
        EndInteraction();
    }
}

void TZazodEdVect::CommitTextEdit() {
    if (fEditedHandle < 0)
        return;
    TIEVObject* record = GetObjectRecord(fEditedHandle);
    // isHidden is asked, not isVisible: with a hidden parent window isVisible would be false for
    // an open editor and its text would not be stored.
    if (fTextEditor && !fTextEditor->isHidden()) {
        fTextEditor->OnKeyDown = nullptr;
        fTextEditor->OnChange = nullptr;
        if (record) {
            record->Text = fTextEditor->text().toStdString();
            if (!fDestroying && record->AutoSize) {
                const int32_t width =
                    QFontMetrics(fTextEditor->font()).horizontalAdvance(fTextEditor->text());
                // Back to image units, now without the room for an M: 90 pixels at zoom 150 give
                // 60.
                record->X2 = record->X1 + int32_t(width / (ZoomX() / 100));
            }
        }
        fTextEditor->hide();
        if (OnDeactivateTextEdit)
            OnDeactivateTextEdit(this);
    } else if (fMemoEditor && !fMemoEditor->isHidden()) {
        fMemoEditor->OnKeyDown = nullptr;
        fMemoEditor->DropUnusedFormats();
        std::string text;
        std::vector<int32_t> indices;
        std::vector<TIECharFormat> formats;
        if (record && !fDestroying && record->AutoSize)
            record->Y2 = record->Y1 + int32_t(fMemoEditor->height() / (ZoomY() / 100));
        // The buffers are taken even when the object no longer exists; its text is then dropped
        // with these locals.
        fMemoEditor->TakeBuffers(text, indices, formats);
        if (record) {
            record->Text = std::move(text);
            record->CharFormatIndex = std::move(indices);
            record->CharFormats = std::move(formats);
        }
        fMemoEditor->SeeThrough = nullptr;
        fMemoEditor->hide();
        if (OnDeactivateTextEdit)
            OnDeactivateTextEdit(this);
    }
    // A view being destroyed still stores the text above, but refits no box, takes no focus and
    // reports no change.
    if (!fDestroying) {
        setFocus();
        FireVectorialChanged();
    }
}

bool TZazodEdVect::StartEditingFirstSelected() {
    if (fSelection.empty())
        return false;
    const TIEVObject* first = GetObjectRecord(fSelection.front());
    if (!first || !IsTextKind(*first))
        return false;
    // Must come before fEditedHandle changes: CommitTextEdit finds its record by that handle, so
    // an edit still open would write its text into the newly chosen object.
    EndInteraction();
    fEditedHandle = fSelection.front();
    StartTextEdit();
    return true;
}

void TZazodEdVect::focusInEvent(QFocusEvent* Event) {
    TZazodEdView::focusInEvent(Event);
    if (!IsEditingText())
        return;
    // The focus belongs to the editor while it is shown.
    for (QWidget* editor : {static_cast<QWidget*>(fTextEditor), static_cast<QWidget*>(fMemoEditor)})
        if (editor && editor->isVisible() && editor->isEnabled())
            editor->setFocus();
}

} // namespace imaging
