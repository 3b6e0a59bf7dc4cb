/*
 * Sets up the dialog that amplifies up, from 100 to 200 percent.
 */
#include "app/p_s_amplify_plus.h"

namespace app {

Ts_amplify_plus::Ts_amplify_plus(audioeditor::TAudioEditor2& editor)
    : TAmplifyDialog(editor, +1, "Option of Amplify +", " Amplify + ", 254, 110) {}

} // namespace app
