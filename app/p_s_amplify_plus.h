#pragma once

// The amplify-up dialog, shown without waiting by the audio page's "Amplify +".

#include "app/p_s_amplify.h"

namespace app {

class Ts_amplify_plus : public TAmplifyDialog {
public:
    explicit Ts_amplify_plus(audioeditor::TAudioEditor2& editor);
};

} // namespace app
