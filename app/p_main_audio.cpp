// The audio page: transport and edit buttons, the editor's pop-up menu, and the range sliders
// kept in step with the editor's selection in both directions.
#include "app/p_main.h"

#include "app/p_main_range.h"
#include "app/p_main_rules.h"
#include "app/p_processing.h"
#include "app/p_s_amplify_plus.h"
#include "app/p_s_amplify_reduce.h"
#include "app/p_windows.h"
#include "audioeditor/AudioEditor2.h"
#include "controls/RXSlider.h"
#include "platform/gui/Dialogs.h"
#include "platform/gui/Guard.h"
#include "platform/gui/Image.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <climits>
#include <functional>
#include <utility>

namespace app {

namespace {

using audioeditor::TAudioEditor2;

QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

int32_t SliderValue(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, 0, INT32_MAX));
}

// Detaches the editor's selection event while the sliders write to the editor, so that the
// editor's echo does not move the sliders again; puts back what was attached when it ends.
class TDetachedPosition {
public:
    explicit TDetachedPosition(TAudioEditor2& editor)
        : fEditor(editor), fHandler(std::exchange(editor.OnChangePosition, nullptr)) {}
    ~TDetachedPosition() { fEditor.OnChangePosition = std::move(fHandler); }
    TDetachedPosition(const TDetachedPosition&) = delete;
    TDetachedPosition& operator=(const TDetachedPosition&) = delete;

private:
    TAudioEditor2& fEditor;
    std::function<void(TAudioEditor2*)> fHandler;
};

// An edit that changes the audio: stop playback, the operation, then the refresh.
void Edit(Tmain& main, void (TAudioEditor2::*operation)()) {
    main.AudioEditor1->Stop();
    (main.AudioEditor1->*operation)();
    main.RefreshAudio();
}

// A paste: as an edit, with the selection event detached, so the pasted range does not move
// the sliders.
void PasteEdit(Tmain& main, const std::function<void(TAudioEditor2&)>& paste) {
    main.AudioEditor1->Stop();
    TDetachedPosition detached(*main.AudioEditor1);
    paste(*main.AudioEditor1);
    main.RefreshAudio();
}

// Undo and redo do nothing at all, not even stop playback, when there is nothing to take back.
void HistoryEdit(Tmain& main, bool (TAudioEditor2::*can)() const,
                 void (TAudioEditor2::*operation)()) {
    if ((main.AudioEditor1->*can)())
        Edit(main, operation);
}

// One action of the audio page: its button's hint, its pop-up menu item (when it has one) with
// the shortcut, and what it does.
struct AudioPageAction {
    QPushButton* Tmain::*Button;
    const char* Hint;
    const char* MenuCaption; // nullptr: not in the menu
    QKeySequence Shortcut;
    void (*Run)(Tmain& main);
    bool SeparatorAfter = false;
};

const AudioPageAction kAudioActions[] = {
    {&Tmain::button_play, "Play", nullptr, {}, [](Tmain& m) { m.AudioEditor1->Play(1); }},
    {&Tmain::button_pause, "Pause", nullptr, {}, [](Tmain& m) { m.AudioEditor1->Pause(); }},
    {&Tmain::button_continue,
     "Continue",
     nullptr,
     {},
     [](Tmain& m) { m.AudioEditor1->Continue(); }},
    {&Tmain::button_stop, "Stop", nullptr, {}, [](Tmain& m) { m.AudioEditor1->Stop(); }},
    {&Tmain::button_delete, "Delete", "Delete", QKeySequence(Qt::Key_Delete),
     [](Tmain& m) { Edit(m, &TAudioEditor2::Delete); }},
    {&Tmain::button_copy, "Copy", "Copy", QKeySequence(Qt::CTRL | Qt::Key_C),
     [](Tmain& m) { Edit(m, &TAudioEditor2::Copy); }},
    {&Tmain::button_cut, "Cut", "Cut", QKeySequence(Qt::CTRL | Qt::Key_X),
     [](Tmain& m) { Edit(m, &TAudioEditor2::Cut); }},
    {&Tmain::button_paste, "Paste", "Paste", QKeySequence(Qt::CTRL | Qt::Key_V),
     [](Tmain& m) { PasteEdit(m, [](TAudioEditor2& editor) { editor.Paste(); }); }},
    {&Tmain::button_pastemix, "Paste Mix", "Mix", QKeySequence(Qt::CTRL | Qt::Key_M),
     [](Tmain& m) { PasteEdit(m, [](TAudioEditor2& editor) { editor.PasteMix(100.0, 100.0); }); },
     true},
    {&Tmain::button_undo, "Undo", "Undo", QKeySequence(Qt::CTRL | Qt::Key_Z),
     [](Tmain& m) { HistoryEdit(m, &TAudioEditor2::CanUndo, &TAudioEditor2::Undo); }},
    {&Tmain::button_redo, "Redo", "Redo", QKeySequence(Qt::CTRL | Qt::Key_Y),
     [](Tmain& m) { HistoryEdit(m, &TAudioEditor2::CanRedo, &TAudioEditor2::Redo); }, true},
    {&Tmain::btn_amplifyplus,
     "Amplify +",
     nullptr,
     {},
     [](Tmain&) { Windows().s_amplify_plus->show(); }},
    {&Tmain::btn_amplifyreduce,
     "Amplify -",
     nullptr,
     {},
     [](Tmain&) { Windows().s_amplify_reduce->show(); }},
};

// The bar over the audio track between the two sliders (its left only when the start moved)
// and the total time of the range.
void ShowAudioRange(Tmain& main, bool moveLeft) {
    const int64_t start = main.split_begin2->Value();
    const int64_t end = main.split_end2->Value();
    const platform::TImage& track = *main.split_position_back2;
    platform::TImage& front = *main.split_position_front2;
    const RangeBar bar =
        RangeBarOf(start, end, main.split_begin2->MaxValue(), track.x(), track.width());
    front.setGeometry(moveLeft ? int(bar.Left) : front.x(), front.y(), int(bar.Width),
                      front.height());
    main.label_totaltime2->setText(Text("< Total Time " + formatmillitime(end - start) + " >"));
}

// A change of the start slider (begin) or the end slider. A slider moved past the other is
// pulled back to it, and its own change follows; otherwise its label, the bar, the total and
// the editor's selection follow it.
void AudioSliderChanged(Tmain& main, bool begin) {
    const int64_t s = main.split_begin2->Value();
    const int64_t t = main.split_end2->Value();
    controls::TRxSlider& moved = begin ? *main.split_begin2 : *main.split_end2;
    if (t < s) {
        moved.SetValue(static_cast<int32_t>(begin ? t : s));
        return;
    }
    ShowAudioRange(main, begin);
    const int64_t value = moved.Value();
    QLabel* label = begin ? main.label_begintime2 : main.label_endtime2;
    label->setText(Text((begin ? "Start " : "End ") + formatmillitime(value)));
    TAudioEditor2& editor = *main.AudioEditor1;
    TDetachedPosition detached(editor);
    if (begin)
        editor.SetSelStart(editor.TimeToPosition(value));
    else
        editor.SetSelEnd(editor.TimeToPosition(value));
    editor.ApplyChanges(-1);
}

// Runs an action from a button or the menu: an exception ends at this edge, shown to the user.
void RunAction(Tmain& main, const AudioPageAction& action) {
    try {
        action.Run(main);
    } catch (const std::exception& e) {
        platform::HandleException(e);
    }
}

// The glyph of an icon button, in the editor's ink: a sign for the transport, a short word for
// the edits.
constexpr int kGlyphSize = 22;

QIcon Glyph(const char* hint) {
    static const std::pair<const char*, const char*> kWords[] = {
        {"Delete", "Del"}, {"Copy", "Copy"},     {"Cut", "Cut"},
        {"Paste", "Pst"},  {"Paste Mix", "Mix"}, {"Undo", "Undo"},
        {"Redo", "Redo"},  {"Amplify +", "A+"},  {"Amplify -", "A-"}};
    QPixmap pixmap(kGlyphSize, kGlyphSize);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QColor(4, 44, 79));
    painter.setBrush(QColor(4, 44, 79));
    const std::string_view name = hint;
    const QPolygon play({{7, 4}, {18, 11}, {7, 18}});
    if (name == "Play") {
        painter.drawPolygon(play);
    } else if (name == "Continue") {
        painter.drawRect(3, 4, 2, 14);
        painter.drawPolygon(play);
    } else if (name == "Pause") {
        painter.drawRect(5, 4, 4, 14);
        painter.drawRect(13, 4, 4, 14);
    } else if (name == "Stop") {
        painter.drawRect(5, 5, 12, 12);
    } else {
        QFont font = painter.font();
        font.setPixelSize(8);
        painter.setFont(font);
        for (const auto& [button, word] : kWords)
            if (name == button)
                painter.drawText(pixmap.rect(), Qt::AlignCenter, QString::fromLatin1(word));
    }
    painter.end();
    return QIcon(pixmap);
}

} // namespace

void Tmain::BuildAudioEditing(QWidget* page) {
    constexpr int kTop = 12;
    constexpr int kSize = 28;
    int left = 110;
    PopupMenu1 = new QMenu(AudioEditor1);
    for (const AudioPageAction& action : kAudioActions) {
        QPushButton*& button = this->*action.Button;
        button = new QPushButton(page);
        button->setGeometry(left, kTop, kSize, kSize);
        button->setIcon(Glyph(action.Hint));
        // Shown at the glyph's own size: scaled down to the style's default, the words clip.
        button->setIconSize(QSize(kGlyphSize, kGlyphSize));
        button->setToolTip(QString::fromLatin1(action.Hint));
        left += kSize + 2 + (action.SeparatorAfter || action.Button == &Tmain::button_stop ? 8 : 0);
        connect(button, &QPushButton::clicked, this,
                platform::Guarded([this, &action] { RunAction(*this, action); }));
        if (!action.MenuCaption)
            continue;
        QAction* item = PopupMenu1->addAction(QString::fromLatin1(action.MenuCaption));
        item->setShortcut(action.Shortcut);
        // The shortcuts act while the editor has the focus, not in the window's text fields.
        item->setShortcutContext(Qt::WidgetShortcut);
        AudioEditor1->addAction(item);
        connect(item, &QAction::triggered, this,
                platform::Guarded([this, &action] { RunAction(*this, action); }));
        if (action.SeparatorAfter)
            PopupMenu1->addSeparator();
    }
    AudioEditor1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(AudioEditor1, &QWidget::customContextMenuRequested, this,
            platform::Guarded(
                [this](const QPoint& at) { PopupMenu1->popup(AudioEditor1->mapToGlobal(at)); }));

    BitBtn12 = new QPushButton(QStringLiteral("Cut Audio"), page);
    BitBtn12->setGeometry(861, 12, 98, 34);
    Label3 = new QLabel(page);
    Label3->setGeometry(192, 40, 400, 12);
    QFont italic = Label3->font();
    italic.setItalic(true);
    Label3->setFont(italic);
}

void Tmain::ConnectAudioPage() {
    split_begin2->OnChange = [this](QObject*) { split_begin2Change(); };
    split_end2->OnChange = [this](QObject*) { split_end2Change(); };
    AudioEditor1->OnChangePosition = [this](TAudioEditor2*) { AudioEditor1ChangePosition(); };
    AudioEditor1->OnBlockOperation = [](TAudioEditor2*, int percent) {
        if (TProcessing* processing = Windows().Processing)
            processing->BlockOperation(percent);
    };
    connect(BitBtn12, &QPushButton::clicked, this, platform::Guarded([this] { BitBtn12Click(); }));
}

void Tmain::RefreshAudio() {
    audiolength = AudioEditor1->PositionToTime(AudioEditor1->GetLength());
    split_begin2->SetMaxValue(SliderValue(audiolength));
    split_end2->SetMaxValue(SliderValue(audiolength));
    ShowAudioRange(*this, true);
    label_begintime2->setText(Text("Start " + formatmillitime(split_begin2->Value())));
}

void Tmain::AudioEditor1ChangePosition() {
    const int64_t selEnd = AudioEditor1->GetSelEnd();
    const int64_t selStart = AudioEditor1->GetSelStart();
    if (selEnd <= selStart)
        return; // a mere cursor move
    const int32_t start = SliderValue(AudioEditor1->PositionToTime(selStart));
    const int32_t end = SliderValue(AudioEditor1->PositionToTime(selEnd));
    // A start after the old end would be pulled back to that end: the end moves first then.
    if (start > split_end2->Value()) {
        split_end2->SetValue(end);
        split_begin2->SetValue(start);
    } else {
        split_begin2->SetValue(start);
        split_end2->SetValue(end);
    }
}

void Tmain::split_begin2Change() {
    AudioSliderChanged(*this, true);
}

void Tmain::split_end2Change() {
    AudioSliderChanged(*this, false);
}

} // namespace app
