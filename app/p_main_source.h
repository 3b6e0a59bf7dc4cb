#pragma once

// What the main window's rules read of a file that a decoder component holds: its format
// text and the information records of the file and of its first video and audio streams.

#include <cstdint>
#include <string>

#include "engine/FFDecode.h"

namespace app {

// The main window's videoduration for a video whose length neither its container nor its
// packets tell (the decoder's value for an unknown duration): every job of the window then
// works on the whole file.
inline constexpr int64_t UnknownVideoDuration = -1;

// A default SourceInfo holds the records' starting values: what an encoder whose decoder
// holds no file reports.
struct SourceInfo {
    std::string FormatText; // the decoder's format text, as it wrote it
    engine::TFileStreamInfo File;
    engine::TVideoStreamInfo Video; // the first video stream
    engine::TAudioStreamInfo Audio; // the first audio stream
    int32_t FirstVideoStreamIndex = -1;
    int32_t FirstAudioStreamIndex = -1;
};

// Reads what decoder reports about the file it holds (the starting values when it holds
// none). The decoder's LastErrMsg is left as it was, so a caller that shows it after a
// failed step still shows that step's text. On the decoder's thread.
SourceInfo DescribeSource(engine::TCustomDecoder& decoder);

} // namespace app
