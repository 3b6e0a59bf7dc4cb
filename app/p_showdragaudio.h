#pragma once

// The hint over the audio page while no audio file is loaded.

#include "app/p_showdrag.h"

namespace app {

class Tshowdragaudio : public TDragHint {
public:
    Tshowdragaudio();
};

} // namespace app
