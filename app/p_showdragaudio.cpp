/*
 * Supplies the text and the 240 by 40 size of the audio hint.
 */
#include "app/p_showdragaudio.h"

namespace app {

Tshowdragaudio::Tshowdragaudio() : TDragHint("Drop an audio file here", 240, 40) {}

} // namespace app
