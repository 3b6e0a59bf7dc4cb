// The conversion body of a task.
#include "engine/FFmpeg.h"

namespace engine {

void TCustomFFmpeg::Transcode() {
    RaiseError("Transcoding is not available in this build");
}

} // namespace engine
