#pragma once

// The amplify-down dialog, shown without waiting by the audio page's "Amplify -".

#include "app/p_s_amplify.h"

namespace app {

class Ts_amplify_reduce : public TAmplifyDialog {
public:
    explicit Ts_amplify_reduce(audioeditor::TAudioEditor2& editor);
};

} // namespace app
