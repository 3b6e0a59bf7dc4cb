#include "app/p_crop.h"

#include "imaging/io/zazodedio.h"
#include "imaging/view/zazodedview.h"
#include "platform/gui/Bitmap.h"
#include "platform/gui/Guard.h"
#include "platform/rtl/FileUtils.h"

#include <QEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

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

// Character input other than digits and backspace; keys without text (arrows, Delete, Tab)
// are not character input.
bool RefusedCharacter(const QKeyEvent& key) {
    const QString text = key.text();
    if (text.isEmpty() || key.key() == Qt::Key_Backspace)
        return false;
    const QChar c = text.front();
    return c.isPrint() && !c.isDigit();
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
    ZazodEdView1->OnSelectionChanging = [this](imaging::TZazodEdView*) { SelectionChanging(); };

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

void Tsetcrop::SelectionChanging() {
    const CropSelection s = Selection();
    ed_hp->setText(QString::number(s.Left));
    ed_vp->setText(QString::number(s.Top));
    ed_w->setText(QString::number(s.Right - s.Left));
    ed_h->setText(QString::number(s.Bottom - s.Top));
}

// The new rectangle, right and bottom exclusive, by the edit typed into:
//   ed_hp  typed, y1              - x2 + 1, y2 + 1
//   ed_vp  x1, typed              - x2 + 1, y2 + 1
//   ed_w   ed_hp, ed_vp           - typed + x1 + 1, y2 + 1
//   ed_h   ed_hp, ed_vp           - x2 + 1, typed + y1 + 1
// A position moves one edge and keeps the opposite one; a size keeps the left or top.
void Tsetcrop::EditChanged(TEdit Edit) {
    QLineEdit* field = fEdits[Edit];
    if (!field->isEnabled())
        return;
    const std::optional<int32_t> typed = CropEditValue(field->text().toStdString());
    if (!typed)
        return;
    const int64_t x1 = ZazodEdView1->GetSelectionLeft(), y1 = ZazodEdView1->GetSelectionTop();
    const int64_t x2 = ZazodEdView1->GetSelectionRight(), y2 = ZazodEdView1->GetSelectionBottom();
    int64_t left = x1, top = y1, right = x2 + 1, bottom = y2 + 1;
    switch (Edit) {
    case hp:
        left = *typed;
        break;
    case vp:
        top = *typed;
        break;
    case w:
    case h: {
        const std::optional<int32_t> hpValue = CropEditValue(ed_hp->text().toStdString());
        const std::optional<int32_t> vpValue = CropEditValue(ed_vp->text().toStdString());
        if (!hpValue || !vpValue)
            return;
        left = *hpValue;
        top = *vpValue;
        if (Edit == w)
            right = *typed + x1 + 1;
        else
            bottom = *typed + y1 + 1;
        break;
    }
    }
    const auto clamp = [](int64_t v) {
        return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
    };
    ZazodEdView1->SelectionBase = imaging::iesbBitmap;
    ZazodEdView1->SelectRect(clamp(left), clamp(top), clamp(right), clamp(bottom), 0);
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
        if (Event->type() == QEvent::KeyPress && RefusedCharacter(*static_cast<QKeyEvent*>(Event)))
            return true;
        if (Event->type() == QEvent::FocusOut)
            EditLeft(edit);
    }
    return TForm::eventFilter(Watched, Event);
}

} // namespace app
