/*
 * Builds the dialog shared by both amplify directions and applies its result to the editor. The
 * slider holds the amount, and its change handler keeps the label in step. OK turns the amount
 * into a percentage by way of the sign given at construction and hands it to the editor.
 */
#include "app/p_s_amplify.h"

#include "audioeditor/AudioEditor2.h"
#include "controls/RXSlider.h"
#include "platform/gui/Dialogs.h"
#include "platform/gui/Guard.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

namespace app {

TAmplifyDialog::TAmplifyDialog(audioeditor::TAudioEditor2& editor, int sign,
                               const std::string& caption, const std::string& groupCaption,
                               int clientWidth, int clientHeight)
    : TForm(caption, clientWidth, clientHeight, TBorder::Dialog, true), fEditor(editor),
      fSign(sign) {
    auto* group = new QGroupBox(QString::fromStdString(groupCaption), this);
    group->setGeometry(8, 6, clientWidth - 16, 62);

    trackbar = new controls::TRxSlider(group);
    // The range and the value are set as one group between BeginSetup and EndSetup.
    trackbar->BeginSetup();
    trackbar->SetMinValue(0);
    trackbar->SetMaxValue(100);
    trackbar->SetValue(kDefaultAmount);
    trackbar->EndSetup();
    trackbar->setGeometry(8, 22, clientWidth - 76, 30);

    Label1 = new QLabel(group);
    QFont bold = Label1->font();
    bold.setBold(true);
    Label1->setFont(bold);
    Label1->setGeometry(clientWidth - 62, 26, 40, 20);
    const auto showValue = [this](QObject*) { Label1->setNum(trackbar->Value()); };
    trackbar->OnChange = showValue;
    // The start value was set before the handler was attached, so the label is filled once by
    // hand.
    showValue(trackbar);

    const int top = clientHeight - 34;
    ButtonOK = new QPushButton(QStringLiteral("OK"), this);
    ButtonOK->setGeometry(8, top, 72, 26);
    ButtonCancel = new QPushButton(QStringLiteral("Cancel"), this);
    ButtonCancel->setGeometry(88, top, 72, 26);
    ButtonDefault = new QPushButton(QStringLiteral("Default"), this);
    ButtonDefault->setGeometry(168, top, 72, 26);

    connect(ButtonOK, &QPushButton::clicked, this, platform::Guarded([this] { OKClick(); }));
    connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ButtonDefault, &QPushButton::clicked, this,
            platform::Guarded([this] { trackbar->SetValue(kDefaultAmount); }));
}

float TAmplifyDialog::AmplifyPercent() const {
    // An amount of 50 gives 150 percent with sign +1 and 50 percent with sign -1. At 100 the
    // results are 200 and 0, so the percentage never becomes negative within the slider's range.
    return static_cast<float>(100 + fSign * trackbar->Value());
}

void TAmplifyDialog::OKClick() {
    close();
    try {
        // Playback is stopped before the audio is changed. The dialog is closed by then, so an
        // error appears without it in front.
        fEditor.Stop();
        fEditor.Amplify(AmplifyPercent());
    } catch (const std::exception& e) {
        platform::HandleException(e);
    }
}

} // namespace app
