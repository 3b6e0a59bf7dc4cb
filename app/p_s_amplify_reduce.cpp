#include "app/p_s_amplify_reduce.h"

namespace app {

Ts_amplify_reduce::Ts_amplify_reduce(audioeditor::TAudioEditor2& editor)
    : TAmplifyDialog(editor, -1, "Option of Amplify -", " Amplify - ", 256, 111) {
    // This dialog's window font is bold 9 point.
    QFont font = this->font();
    font.setBold(true);
    font.setPointSize(9);
    setFont(font);
}

} // namespace app
