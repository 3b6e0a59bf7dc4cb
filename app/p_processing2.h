#pragma once

// The progress of the hidden mixing editor's (AudioEditor2) block operations.

#include "app/p_processing_window.h"

namespace app {

class Tprocessing2 : public TProcessingWindow {
public:
    explicit Tprocessing2(audioeditor::TAudioEditor2& editor);
};

} // namespace app
