/*
 * Gives the visible editor a progress window of 306 by 68 that stays on top.
 */
#include "app/p_processing.h"

namespace app {

TProcessing::TProcessing(audioeditor::TAudioEditor2& editor)
    : TProcessingWindow(editor, 306, 68, true) {}

} // namespace app
