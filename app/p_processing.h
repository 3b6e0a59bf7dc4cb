#pragma once

// The progress of the visible editor's (AudioEditor1) block operations.

#include "app/p_processing_window.h"

namespace app {

class TProcessing : public TProcessingWindow {
public:
    explicit TProcessing(audioeditor::TAudioEditor2& editor);
};

} // namespace app
