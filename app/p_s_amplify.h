#pragma once

// What the two amplify dialogs share: a slider of 0 to 100 percent, its value shown beside
// it, and OK, Cancel and Default. OK amplifies the editor's selection by 100 plus or minus
// the slider's value, in percent; the slider keeps its value for the next showing.

#include "app/p_forms.h"

class QLabel;
class QPushButton;

namespace audioeditor {
class TAudioEditor2;
}
namespace controls {
class TRxSlider;
}

namespace app {

class TAmplifyDialog : public TForm {
public:
    static constexpr int kDefaultAmount = 50;

    controls::TRxSlider* trackbar;
    QLabel* Label1;
    QPushButton* ButtonOK;
    QPushButton* ButtonCancel;
    QPushButton* ButtonDefault;

    // The percent OK passes to the editor for the slider's current value.
    float AmplifyPercent() const;

protected:
    // sign is +1 for the dialog that amplifies up, -1 for the one that amplifies down. The
    // editor is the visible one and outlives the dialog.
    TAmplifyDialog(audioeditor::TAudioEditor2& editor, int sign, const std::string& caption,
                   const std::string& groupCaption, int clientWidth, int clientHeight);

private:
    void OKClick();

    audioeditor::TAudioEditor2& fEditor;
    int fSign;
};

} // namespace app
