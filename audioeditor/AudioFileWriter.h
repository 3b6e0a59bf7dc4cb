#pragma once

#include <cstdint>
#include <string>

#include "audioeditor/PcmBuffer.h"

namespace audioeditor {

// The format a save asks for; 0 keeps the audio's own rate or channel count, and 16 bits.
struct TOutputFormat {
    int SampleRate = 0;
    int Channels = 0;
    int Bits = 0;
};

// Writes frames [first, first + count) of `audio` to `fileName` in the type of its extension:
// through the media libraries, VOX through libsndfile. The file is written to a temporary
// file beside it that takes its place only when complete; on a failure or a stop (progress
// throwing TOperationStopped, which passes on) the temporary file is removed and an existing
// file of that name is left untouched. Raises platform::Exception on failure.
void WriteAudioFile(const std::string& fileName, const TPcmBuffer& audio, int64_t first,
                    int64_t count, TOutputFormat format, const TProgress& progress);

} // namespace audioeditor
