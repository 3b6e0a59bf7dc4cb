#include "app/p_crop.h"

#include "app/p_main_fields.h"
#include "imaging/io/zazodedio.h"
#include "imaging/view/zazodedview.h"
#include "platform/gui/Bitmap.h"
#include "platform/gui/Guard.h"
#include "platform/rtl/FileUtils.h"

#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string_view>

namespace app {

namespace {

std::string_view Trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

QLabel* Caption(QWidget* parent, const char* text, const QRect& place) {
    auto* label = new QLabel(QString::fromLatin1(text), parent);
    label->setGeometry(place);
    label->setEnabled(false);
    return label;
}

QLineEdit* Edit(QWidget* parent, const QRect& place) {
    auto* edit = new QLineEdit(parent);
    edit->setGeometry(place);
    edit->setEnabled(false);
    return edit;
}

// One side of the crop rectangle along one axis, both ends inclusive.
struct Span {
    int64_t From;
    int64_t To;
};

// A typed start moves the start edge and keeps the end; a start past the end moves the whole
// span and keeps its length, so the rectangle never turns inside out.
Span WithStart(Span span, int64_t start) {
    if (start > span.To)
        return {start, start + (span.To - span.From)};
    return {start, span.To};
}

} // namespace

std::optional<int32_t> CropEditValue(const std::string& Text) {
    const std::string_view text = Trimmed(Text);
    int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::string RepairedCropText(const std::string& Text, bool IsSize) {
    const std::string_view text = Trimmed(Text);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    const bool number = !text.empty() && error == std::errc() && end == text.data() + text.size();
    if (!number)
        return IsSize ? "1" : "0";
    return IsSize && value == 0 ? "1" : Text;
}

Tsetcrop::Tsetcrop() : TForm("", 695, 510, TBorder::Dialog) {
    Label1 = new QLabel(QStringLiteral("Use Your Mouse to Select the Cropping Area"), this);
    QFont font(QStringLiteral("Verdana"), 9);
    font.setBold(true);
    Label1->setFont(font);
    Label1->setStyleSheet(QStringLiteral("color: #008080"));
    Label1->setGeometry(9, 8, 676, 18);

    ZazodEdView1 = new imaging::TZazodEdView(this);
    ZazodEdView1->setGeometry(9, 31, 676, 377);
    ZazodEdView1->SetMouseInteract(imaging::IEMI(imaging::miSelect));
    ZazodEdView1->SetAutoFit(true);
    ZazodEdView1->EnableInteractionHints = true;
    ZazodEdView1->OnSelectionChange = [this](imaging::TZazodEdView*) { SelectionChanged(); };
    ZazodEdView1->OnSelectionChanging = [this](imaging::TZazodEdView*) { ShowSelection(); };

    GroupBox1 = new QGroupBox(QStringLiteral("Cropping Area "), this);
    GroupBox1->setGeometry(9, 414, 580, 88);
    fLabels = {Caption(GroupBox1, "Horizontal position", {12, 24, 120, 18}),
               Caption(GroupBox1, "Vertical position", {12, 56, 120, 18}),
               Caption(GroupBox1, "Width", {300, 24, 80, 18}),
               Caption(GroupBox1, "Height", {300, 56, 80, 18})};
    ed_hp = Edit(GroupBox1, {140, 22, 120, 22});
    ed_vp = Edit(GroupBox1, {140, 54, 120, 22});
    ed_w = Edit(GroupBox1, {390, 22, 120, 22});
    ed_h = Edit(GroupBox1, {390, 54, 120, 22});
    fEdits = {ed_hp, ed_vp, ed_w, ed_h};
    for (const TEdit edit : {hp, vp, w, h}) {
        QLineEdit* field = fEdits[edit];
        AcceptDigitsOnly(field);
        field->installEventFilter(this);
        connect(field, &QLineEdit::textChanged, this,
                platform::Guarded([this, edit] { EditChanged(edit); }));
    }

    Button1 = new QPushButton(QStringLiteral("OK"), this);
    Button1->setGeometry(610, 474, 75, 25);
    connect(Button1, &QPushButton::clicked, this, platform::Guarded([this] { accept(); }));
}

void Tsetcrop::ShowFrame(const platform::TBitmap& Frame) {
    const std::string file = platform::WorkFile("test.bmp");
    {
        // The frame as a 24-bit file, released before the view reads it.
        platform::TBitmap picture;
        picture.Assign(Frame);
        picture.SetPixelFormat(platform::pf24bit);
        picture.SaveToFile(file);
    }
    ZazodEdView1->GetAttachedIO()->LoadFromFile(file);
    SelectionChanged();
    exec();
}

CropSelection Tsetcrop::Selection() const {
    return {ZazodEdView1->GetSelectionLeft(), ZazodEdView1->GetSelectionTop(),
            ZazodEdView1->GetSelectionRight(), ZazodEdView1->GetSelectionBottom()};
}

void Tsetcrop::SelectionChanged() {
    const bool selected =
        ZazodEdView1->GetSelectionRight() != 0 || ZazodEdView1->GetSelectionBottom() != 0;
    for (QLineEdit* edit : fEdits)
        edit->setEnabled(selected);
    for (QLabel* label : fLabels)
        label->setEnabled(selected);
}

void Tsetcrop::ShowSelection() {
    const CropSelection s = Selection();
    const std::array<int64_t, 4> values{s.Left, s.Top, s.Right - s.Left, s.Bottom - s.Top};
    for (const TEdit edit : {hp, vp, w, h}) {
        QLineEdit* field = fEdits[edit];
        const QString text = QString::number(values[edit]);
        if (field->text() == text)
            continue;
        // Showing the selection is no typed change.
        const QSignalBlocker quiet(field);
        field->setText(text);
    }
}

// The new rectangle, right and bottom inclusive, by the edit typed into:
//   ed_hp  typed, y1      - x2, y2      (a left past x2 moves the rectangle: typed + x2 - x1)
//   ed_vp  x1, typed      - x2, y2      (a top past y2 moves the rectangle: typed + y2 - y1)
//   ed_w   ed_hp, ed_vp   - ed_hp + typed, y2
//   ed_h   ed_hp, ed_vp   - x2, ed_vp + typed
// A position moves one edge and keeps the opposite one; a size counts from the position its
// edit shows. The edits then show the selection as the view made it (kept inside the frame).
void Tsetcrop::EditChanged(TEdit Edit) {
    QLineEdit* field = fEdits[Edit];
    if (!field->isEnabled())
        return;
    const std::optional<int32_t> typed = CropEditValue(field->text().toStdString());
    if (!typed)
        return;
    const CropSelection s = Selection();
    Span x{s.Left, s.Right}, y{s.Top, s.Bottom};
    switch (Edit) {
    case hp:
        x = WithStart(x, *typed);
        break;
    case vp:
        y = WithStart(y, *typed);
        break;
    case w:
    case h: {
        const std::optional<int32_t> left = CropEditValue(ed_hp->text().toStdString());
        const std::optional<int32_t> top = CropEditValue(ed_vp->text().toStdString());
        if (!left || !top)
            return;
        x.From = *left;
        y.From = *top;
        Span& sized = Edit == w ? x : y;
        sized.To = sized.From + *typed;
        break;
    }
    }
    const auto clamp = [](int64_t v) {
        return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
    };
    ZazodEdView1->SelectionBase = imaging::iesbBitmap;
    ZazodEdView1->SelectRect(clamp(x.From), clamp(y.From), clamp(x.To + 1), clamp(y.To + 1), 0);
    ShowSelection();
}

void Tsetcrop::EditLeft(TEdit Edit) {
    QLineEdit* field = fEdits[Edit];
    const std::string repaired = RepairedCropText(field->text().toStdString(), Edit >= w);
    if (repaired != field->text().toStdString())
        field->setText(QString::fromStdString(repaired));
}

bool Tsetcrop::eventFilter(QObject* Watched, QEvent* Event) {
    for (const TEdit edit : {hp, vp, w, h}) {
        if (Watched != fEdits[edit])
            continue;
        if (Event->type() == QEvent::FocusOut)
            EditLeft(edit);
    }
    return TForm::eventFilter(Watched, Event);
}

} // namespace app
