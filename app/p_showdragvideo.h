#pragma once

// The hint over the video page while no video file is loaded.

#include "app/p_showdrag.h"

namespace app {

class Tshowdragvideo : public TDragHint {
public:
    Tshowdragvideo();
};

} // namespace app
