#pragma once

#include <string>

#include "audioeditor/PcmBuffer.h"

namespace audioeditor {

// Decodes a file of the native audio list into 16-bit PCM: at the file's own rate and channel
// count when `target` is not valid, else converted to `target`. Headerless types are read with
// fixed formats (see AudioFileTypes.h). Raises platform::Exception with a clear text when the
// file cannot be read; a stop (progress throwing TOperationStopped) passes on.
TPcmBuffer ReadAudioFile(const std::string& fileName, TPcmFormat target, const TProgress& progress);

} // namespace audioeditor
