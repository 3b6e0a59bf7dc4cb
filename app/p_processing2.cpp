/*
 * Gives the hidden mixing editor a smaller progress window that does not stay on top.
 */
#include "app/p_processing2.h"

namespace app {

Tprocessing2::Tprocessing2(audioeditor::TAudioEditor2& editor)
    : TProcessingWindow(editor, 295, 66, false) {}

} // namespace app
