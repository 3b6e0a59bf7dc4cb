/*
 * Gives the drag hint base its text and two numbers.
 */
#include "app/p_showdragvideo.h"

namespace app {

Tshowdragvideo::Tshowdragvideo() : TDragHint("Drop a video file here", 237, 40) {}

} // namespace app
