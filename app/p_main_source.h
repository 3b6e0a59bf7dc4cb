#pragma once

// What the main window's rules read of a file that a decoder component holds: its format
// text and the information records of the file and of its first video and audio streams.

#include <cstdint>
#include <string>

namespace app {

// The records as the decoder component reports them, with its starting values (what a
// decoder that holds no file reports).
struct TFileStreamInfo {
    int64_t Duration = -1; // microseconds, -1 when unknown
    int32_t BitRate = -1;  // bits per second, 0 when unknown
};

struct TRationalValue {
    int32_t num = 0;
    int32_t den = 1;
};

struct TVideoStreamInfo {
    int64_t DurationUS = -1;
    int32_t BitRate = -1;
    int32_t Height = -1;
    int32_t Width = -1;
    TRationalValue FrameRate;
};

struct TAudioStreamInfo {
    int64_t DurationUS = -1;
    int32_t BitRate = -1;
    int32_t Channels = -1;
    int32_t SampleRate = -1;
};

// A default SourceInfo is what an encoder whose decoder holds no file reports.
struct SourceInfo {
    std::string FormatText; // the decoder's format text, as it wrote it
    TFileStreamInfo File;
    TVideoStreamInfo Video; // the first video stream
    TAudioStreamInfo Audio; // the first audio stream
    int32_t FirstVideoStreamIndex = -1;
    int32_t FirstAudioStreamIndex = -1;
};

} // namespace app
